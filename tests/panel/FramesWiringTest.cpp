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
    QStringList Rows;
    ASSERT_TRUE(WaitFor([&] {
        TFramesModel* M = Frames->Model();
        Rows.clear();
        for (int R = 0; R < M->rowCount(); ++R) {
            const QString Row = M->index(R, TFramesModel::colDir).data().toString() + " " +
                                M->index(R, TFramesModel::colHex).data().toString().section(':', 0, 0);
            if (Row != "-- modem lines") Rows << Row; // the poll's, whenever it comes
        }
        return Rows.size() >= 4;
    })) << Rows.join(" | ").toStdString();
    EXPECT_EQ(Rows, (QStringList{"-- port opened", "TX 41", "RX 41", "-- port closed"}));
}

} // namespace
} // namespace bp::test
