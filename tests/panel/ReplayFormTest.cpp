// SPDX-License-Identifier: GPL-3.0-or-later
// The Replay window as the panel drives it: opened from the Frames window's
// menu, a malformed log refused with its line and nothing sent, a log's
// frames sent on the loopback and shown as TX, and pause and cancel.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "frames/FramesForm.h"
#include "panel/ReplayForm.h"
#include "tests/panel/PanelFixture.h"

namespace bp::test {
namespace {

// Drives the replay window over the loopback port and checks its status texts, its buttons and the
// frames that come of it. Replay() is the shared way in: it writes a log into the test's temporary
// folder, opens the window from the Frames window's menu, fills in the fields and clicks Start. It
// does not wait for the replay, so each test waits for the status or the byte count it needs.
// Opening the port is left to the tests, since one case needs it closed when Start is clicked.
class ReplayFormTest : public PanelTest {
protected:
    // Writes Text as the log and asks the window to replay it.
    TReplayForm* Replay(const QByteArray& Text, int Side = 0, const QString& Speed = "x1") {
        // The name is fixed, so a later call overwrites the earlier log and LogPath() stays right
        // for the messages.
        const QString Path = Dir.filePath("session.log");
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Text);
        // Closed before Start is clicked, so that the buffered text is on disk when the log is
        // read.
        F.close();
        Form->FramesForm()->ReplayMenu->trigger();
        TReplayForm* R = Form->OpenReplay(); // the one the menu made
        EXPECT_TRUE(R->isVisible());
        R->FileEdit->setText(Path);
        R->SideCombo->setCurrentIndex(Side);
        R->SpeedCombo->setEditText(Speed);
        R->StartButton->click();
        return R;
    }
    QString LogPath() const { return Dir.filePath("session.log"); }
    QTemporaryDir Dir;
};

const QByteArray Header = "# Bytepane capture of port 0; started 2026-12-18 09:00:00.000 +0000 (UTC)\n";

TEST_F(ReplayFormTest, RefusesWhatItCannotSendAndSendsNothing) {
    struct Case {
        const char* Name;
        bool Open;
        QByteArray Log;
        QString Speed;
        QString Want; // the status's start
    };
    const Case Cases[] = {
        {"port closed", false, Header + "09:00:00.000  +         -  TX  41  A\n", "x1",
         "Open the port first: a replay sends on it."},
        {"malformed line", true, Header + "09:00:00.000  +         -  TX  41  A\nnot a log's line\n", "x1",
         "Replay log '%1', line 3: "},
        {"no frames of the side", true, Header + "09:00:00.000  +         -  RX  41  A\n", "x1",
         "The replay log '%1' holds no TX frames."},
        {"speed out of range", true, Header + "09:00:00.000  +         -  TX  41  A\n", "x1000",
         "The speed is x0.1 to x100, or as fast as the line takes."},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The port stays open from the second case on, so the Receive window still holds anything
        // an earlier case let out.
        if (C.Open != Form->Com()->Connected()) C.Open ? OpenPort(0) : ClosePort();
        TReplayForm* R = Replay(C.Log, 0, C.Speed);
        const QString Want = C.Want.contains("%1") ? C.Want.arg(LogPath()) : C.Want;
        EXPECT_TRUE(WaitFor([&] { return !R->Busy() && R->Status->text().startsWith(Want); }))
            << R->Status->text().toStdString();
        EXPECT_TRUE(R->StartButton->isEnabled());
    }
    // A byte sent by mistake needs time to come back, so a count taken at once would prove little.
    QTest::qWait(100);
    EXPECT_EQ(Rx()->Count(), 0) << "nothing was sent";
}

// Side 1 picks the RX frames: of the three logged, "41 42" and "43" go out and the TX frame 01 is
// skipped.
TEST_F(ReplayFormTest, SendsTheLogsFramesWhichShowAsSent) {
    OpenPort(0);
    TReplayForm* R = Replay(Header + "09:00:00.000  +         -  RX  41 42  AB\n"
                                     "09:00:00.020  +    19.000  TX  01  .\n"
                                     "09:00:00.050  +    29.000  RX  43  C\n",
                            1, "as fast as the line takes");
    ASSERT_TRUE(WaitFor([&] { return !R->Busy(); }));
    EXPECT_EQ(R->Status->text(), "Replayed 2 frames.");
    // Count() is in bytes, not frames: 2 + 1 = 3.
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 3; })); // back on the loopback
    Form->FramesForm()->Refresh();
    TFramesModel* M = Form->FramesForm()->Model();
    QStringList Sent;
    for (int Row = 0; Row < M->rowCount(); ++Row)
        if (M->index(Row, TFramesModel::colDir).data().toString() == "TX")
            Sent << M->index(Row, TFramesModel::colHex).data().toString();
    // Joined and simplified, so the result does not depend on how the bytes are split into rows.
    EXPECT_EQ(Sent.join(" ").simplified(), "41 42 43");
}

// The second frame is due 30 seconds after the first at x1, which holds the replay at 1 of 2 while
// the buttons are tried.
TEST_F(ReplayFormTest, PausesAndCancels) {
    OpenPort(0);
    TReplayForm* R = Replay(Header + "09:00:00.000  +         -  TX  41  A\n"
                                     "09:00:30.000  + 29999.000  TX  42  B\n");
    // Pausing earlier could give "Paused after 0 of 2 frames."
    ASSERT_TRUE(WaitFor([&] { return Form->Replayer()->Sent() == 1; }));
    R->PauseButton->click();
    EXPECT_TRUE(WaitFor([&] { return R->Status->text() == "Paused after 1 of 2 frames."; }))
        << R->Status->text().toStdString();
    EXPECT_EQ(R->PauseButton->text(), "&Resume");
    R->PauseButton->click();
    EXPECT_TRUE(WaitFor([&] { return R->Status->text() == "Sent 1 of 2 frames."; }));
    R->CancelButton->click();
    EXPECT_TRUE(WaitFor([&] { return !R->Busy(); }));
    EXPECT_EQ(R->Status->text(), "Stopped after 1 of 2 frames.");
    // Closing the port ends a replay too, and says so.
    R->StartButton->click();
    // The count is 1 again, not 2: Start begins the log anew after a cancel.
    ASSERT_TRUE(WaitFor([&] { return R->Status->text() == "Sent 1 of 2 frames."; }));
    ClosePort();
    EXPECT_TRUE(WaitFor([&] { return !R->Busy(); }));
    EXPECT_EQ(R->Status->text(), "Stopped after 1 of 2 frames: the port closed.");
}

} // namespace
} // namespace bp::test
