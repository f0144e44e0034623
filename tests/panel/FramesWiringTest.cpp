// SPDX-License-Identifier: GPL-3.0-or-later
// The Frames window as the panel drives it: opened from the Receive window's
// menu, fed the port's events and the bytes written and read on the
// loopback, in order.
#include <QAction>
#include <QMenu>

#include "frames/FramesForm.h"
#include "platform/device/LoopbackDevice.h"
#include "tests/panel/PanelFixture.h"

namespace bp::test {
namespace {

// The rows shown as "DIR HEX", the modem lines' rows left out (the poll's,
// whenever it comes), once at least Least are there.
QStringList ShownRows(TFramesForm* Frames, qsizetype Least) {
    QStringList Rows;
    EXPECT_TRUE(WaitFor([&] {
        Frames->Refresh();
        TFramesModel* M = Frames->Model();
        Rows.clear();
        for (int R = 0; R < M->rowCount(); ++R) {
            const QString Row = M->index(R, TFramesModel::colDir).data().toString() + " " +
                                M->index(R, TFramesModel::colHex).data().toString().section(':', 0, 0);
            if (Row != "-- modem lines") Rows << Row;
        }
        return Rows.size() >= Least;
    })) << Rows.join(" | ").toStdString();
    return Rows;
}

TEST_F(PanelTest, FramesWindowShowsTheConversationWithThePortsEvents) {
    QAction* Menu = Rx()->FramesMenu();
    Rx()->PopupMenu()->popup(Rx()->mapToGlobal(QPoint(5, 5))); // the menu settles what it shows
    Rx()->PopupMenu()->hide();
    Tx()->PopupMenu()->popup(Tx()->mapToGlobal(QPoint(5, 5)));
    Tx()->PopupMenu()->hide();
    EXPECT_TRUE(Menu->isVisible());
    EXPECT_FALSE(Tx()->FramesMenu()->isVisible());
    Menu->trigger();
    TFramesForm* Frames = Form->FramesForm();
    ASSERT_TRUE(Frames->isVisible());
    EXPECT_EQ(Frames->windowTitle(), "Bytepane Frames");

    OpenPort(0);
    QTest::keyClicks(Tx(), "41"); // out through the pump, back on the loopback
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 1; }));
    ClosePort();
    const QStringList Rows = ShownRows(Frames, 4);
    EXPECT_EQ(Rows, (QStringList{"-- port opened", "TX 41", "RX 41", "-- port closed"}));
}

// The window records from the port's open whether or not it is shown, so
// the first request of a session is there when it is opened afterwards;
// with "Record while closed" off it holds only the port's events then.
TEST_F(PanelTest, FramesWindowRecordsWhileClosedUnlessToldNot) {
    for (const bool Record : {true, false}) {
        SCOPED_TRACE(Record ? "recording while closed" : "not recording while closed");
        TFramesForm* Frames = Form->FramesForm();
        ASSERT_FALSE(Frames->isVisible());
        Frames->RecordMenu->setChecked(Record);
        Frames->Model()->Clear();
        OpenPort(0);
        QTest::keyClicks(Tx(), "41");
        ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 1; }));
        ClosePort();
        Rx()->Clear();
        Frames->Open();
        const QStringList Want = Record ? QStringList{"-- port opened", "TX 41", "RX 41", "-- port closed"}
                                        : QStringList{"-- port opened", "-- port closed"};
        EXPECT_EQ(ShownRows(Frames, Want.size()), Want);
        Frames->hide();
    }
}

} // namespace
} // namespace bp::test
