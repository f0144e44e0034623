// The capture as the panel drives it: the Receive window's commands, bytes
// from the watcher into the raw file while the window's ring keeps only the
// tail, the port's events in the text log, a capture whose disk fails, and
// the command line's capture.
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "panel/CaptureControl.h"
#include "platform/device/LoopbackDevice.h"
#include "tests/panel/PanelFixture.h"
#include "app/StartSettings.h"

namespace bp::test {
namespace {

// A file that cannot be opened reads as an empty string, because the iterator over the failed
// stream is at its end from the start. The dialog test relies on this when it searches a text log
// that was not written.
std::string ReadFile(const QString& Path) {
    std::ifstream In(QFile::encodeName(Path).toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// The " -- ..." port event lines of a text log, in order.
QStringList Marks(const std::string& Log) {
    // The marker searched for is five characters long, so At + 5 is where the event's own words
    // begin. In "12  -- port opened" the marker is at 2 and the mark starts at 7, giving "port
    // opened". Lines without the marker, such as the RX and TX lines, are passed over.
    QStringList Found;
    for (const QString& Line : QString::fromStdString(Log).split('\n')) {
        const qsizetype At = Line.indexOf(QStringLiteral("  -- "));
        if (At >= 0) Found << Line.mid(At + 5);
    }
    return Found;
}

TEST(CaptureNamesTest, TextLogPathAndTitle) {
    // Only the last extension of the file name itself gives way to .txt. A dot in a folder name
    // does not count, nor does the leading dot of .capture. A raw name that already ends in .txt,
    // in either case, gets .log added instead, so the log can never land on the raw file.
    const struct {
        const char* Raw;
        const char* Text;
    } Paths[] = {
        {"/tmp/a/cap.bin", "/tmp/a/cap.txt"},
        {"/tmp/a/cap", "/tmp/a/cap.txt"},
        {"/tmp/a.d/cap", "/tmp/a.d/cap.txt"},
        {"/tmp/a/cap.txt", "/tmp/a/cap.txt.log"},
        {"/tmp/a/cap.TXT", "/tmp/a/cap.TXT.log"},
        {"/tmp/a/cap.tar.bin", "/tmp/a/cap.tar.txt"},
        {"/tmp/a/.capture", "/tmp/a/.capture.txt"},
    };
    for (const auto& P : Paths) EXPECT_EQ(CaptureTextPath(P.Raw), QString(P.Text)) << P.Raw;
    const struct {
        uint64_t Bytes;
        const char* Title;
    } Titles[] = {
        {0, "Bytepane Receive \u2013 capturing 0 bytes"},
        {1234567, "Bytepane Receive \u2013 capturing 1.2 MB"},
    };
    for (const auto& T : Titles) EXPECT_EQ(CaptureTitle(T.Bytes), QString::fromUtf8(T.Title)) << T.Bytes;
}

TEST_F(PanelTest, CaptureCommandsFollowTheWindowsOwnAndTakeTurns) {
    // The expected menu is built from a window outside the panel, so a new command in the window's
    // own menu needs no change here. Got writes separators as "-", and the expected list adds its
    // one separator by hand.
    QStringList Own;
    {
        TComWindow Plain(nullptr);
        for (QAction* A : Plain.PopupMenu()->actions()) Own << A->text();
    }
    QStringList Got;
    for (QAction* A : Rx()->PopupMenu()->actions()) Got << (A->isSeparator() ? QStringLiteral("-") : A->text());
    ASSERT_FALSE(Own.isEmpty());
    EXPECT_EQ(Got, (Own + QStringList{"-", QStringLiteral("Capture to file\u2026"), "Stop capture"}));
    // The Transmit window's menu is its own.
    EXPECT_EQ(Tx()->PopupMenu()->actions().size(), Own.size());

    TCaptureControl* C = Form->Capture();
    QTemporaryDir Dir;
    OpenPort(0);
    EXPECT_TRUE(C->StartAction()->isEnabled());
    EXPECT_FALSE(C->StopAction()->isEnabled());
    ASSERT_TRUE(C->Start(Dir.filePath("c.bin"), true, true));
    EXPECT_FALSE(C->StartAction()->isEnabled());
    EXPECT_TRUE(C->StopAction()->isEnabled());
    // A typed byte goes out through the pump and comes back on the loopback.
    QTest::keyClicks(Tx(), "41");
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 1; }));
    // 1501 is the echoed byte plus these 1500.
    TLoopbackDevice::Current()->InjectReceived(RandomString(1500, 3));
    ASSERT_TRUE(WaitFor([&] { return Rx()->windowTitle() == CaptureTitle(1501); })) << Rx()->windowTitle().toStdString();
    C->StopAction()->trigger();
    EXPECT_FALSE(C->Running());
    EXPECT_TRUE(C->StartAction()->isEnabled());
    EXPECT_FALSE(C->StopAction()->isEnabled());
    EXPECT_EQ(Rx()->windowTitle(), "Bytepane Receive");
    // The sent "A" is in the file once, as received. The second call of RandomString must give the
    // same bytes as the first, hence the same seed.
    EXPECT_EQ(ReadFile(Dir.filePath("c.bin")), "A" + RandomString(1500, 3));
    const std::string Log = ReadFile(Dir.filePath("c.txt"));
    // The port was open before the capture started, and the log still begins with its opening.
    EXPECT_EQ(Marks(Log), QStringList{"port opened"}) << Log;
    EXPECT_NE(Log.find("TX  41 "), std::string::npos) << Log;
    EXPECT_NE(Log.find("RX  41 "), std::string::npos) << Log;
}

// The dialog asks for the raw file and, below the file list, for the text
// log and the sent bytes; what is ticked is what the capture writes.
TEST_F(PanelTest, CaptureDialogStartsWhatItsBoxesSay) {
    const struct {
        bool TextLog;
        bool Sent;
        bool TxInLog;
    } Cases[] = {{false, false, false}, {true, false, false}, {true, true, true}};
    OpenPort(0);
    QTemporaryDir Dir;
    int Round = 0;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Round);
        // A new name for each round keeps the check for the text log from finding one left by an
        // earlier round.
        const QString Raw = Dir.filePath(QStringLiteral("d%1.bin").arg(Round++));
        bool Seen = false;
        // The timer is armed before the trigger because Seen is checked straight after it: the
        // lambda has to run while the trigger is still inside the dialog.
        QTimer::singleShot(0, Rx(), [&] {
            auto* Dialog = Rx()->findChild<QFileDialog*>("CaptureDialog");
            if (!Dialog) return;
            auto* TextBox = Dialog->findChild<QCheckBox*>("CaptureTextBox");
            auto* SentBox = Dialog->findChild<QCheckBox*>("CaptureSentBox");
            Seen = TextBox && SentBox && TextBox->isVisible() && SentBox->isVisible() &&
                   Dialog->testOption(QFileDialog::DontUseNativeDialog);
            if (TextBox) TextBox->setChecked(Case.TextLog);
            if (SentBox) SentBox->setChecked(Case.Sent);
            Dialog->selectFile(Raw);
            // QFileDialog makes accept protected, while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(Dialog)->accept(); // as the Save button does
        });
        Form->Capture()->StartAction()->trigger();
        ASSERT_TRUE(Seen);
        ASSERT_TRUE(Form->Capture()->Running());
        QTest::keyClicks(Tx(), "5A");
        ASSERT_TRUE(WaitFor([&] { return Form->Capture()->BytesCaptured() == 1; }));
        Form->Capture()->Stop();
        // One "Z" in each round, also when sent bytes are asked for: those go to the text log and
        // neither into the raw file nor into the count.
        EXPECT_EQ(ReadFile(Raw), "Z");
        EXPECT_EQ(QFile::exists(CaptureTextPath(Raw)), Case.TextLog);
        EXPECT_EQ(ReadFile(CaptureTextPath(Raw)).find("TX  5A") != std::string::npos, Case.TxInLog);
    }
}

TEST_F(PanelTest, FloodIsCapturedWholeWhileTheRingKeepsTheTail) {
    // 20 MiB is 320 times the ring, so the window must drop nearly all of it while the file keeps
    // everything.
    constexpr size_t Total = size_t{20} << 20;
    constexpr int32_t Ring = 64 * 1024;
    const std::string Flood = RandomString(Total, 20);
    TPtyPair Pty;
    TPortLink Link(7, Pty.SlavePath);
    Rx()->SetBufSize(Ring);
    QTemporaryDir Dir;
    const QString Raw = Dir.filePath("flood.bin");
    OpenPort(7);
    ASSERT_TRUE(Form->Capture()->Start(Raw, false, false));
    std::atomic<bool> Written{false};
    // A pty buffers only a little, so writing blocks until the other side reads. The writer
    // therefore has its own thread while this one waits.
    std::thread Writer([&] { Written = Pty.WriteAll(Flood); });
    // The wait also ends when the capture stops by itself, so a failure is reported at once with
    // its message instead of after the full time limit.
    const bool AllIn = WaitFor([&] { return Form->Capture()->BytesCaptured() >= Total || !Form->Capture()->Running(); },
                               180000);
    // Join before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    Writer.join();
    ASSERT_TRUE(Written);
    ASSERT_TRUE(AllIn);
    ASSERT_TRUE(Form->Capture()->Running())
        << (Form->Capture()->Message() ? Form->Capture()->Message()->text().toStdString() : std::string());
    Form->Capture()->Stop();
    EXPECT_EQ(Form->Capture()->BytesCaptured(), Total);
    const std::string Got = ReadFile(Raw);
    ASSERT_EQ(Got.size(), Total);
    // Compared inside EXPECT_TRUE so that a difference does not print both 20 MiB strings.
    EXPECT_TRUE(Got == Flood) << "the raw file differs from what was sent";
    EXPECT_FALSE(QFile::exists(Dir.filePath("flood.txt")));
    // The ring holds the newest bytes, whole lines of them, less than its size.
    auto IsTail = [&] {
        const std::vector<uint8_t> Bytes = Rx()->Bytes();
        const std::string Held(Bytes.begin(), Bytes.end());
        return !Held.empty() && Held.size() < size_t{Ring} && Flood.ends_with(Held);
    };
    // Polled, as the window may still be taking in bytes that the capture has already counted.
    EXPECT_TRUE(WaitFor(IsTail)) << Rx()->Count();
}

// A capture that cannot go on says why without taking the keyboard, and the
// port and the window go on as before.
TEST_F(PanelTest, FailedCaptureEndsWithItsMessageAndThePortGoesOn) {
    // On Linux /dev/full opens normally and then refuses each write for lack of space, so the
    // first case fails while running and the second already at creation. Only the start of the
    // message is compared.
    const struct {
        const char* Name;
        const char* Path;
        const char* Message;
    } Cases[] = {
        {"disk full", "/dev/full", "Capture stopped: cannot write /dev/full"},
        {"no such folder", "/nonexistent-folder/c.bin", "Cannot create the capture file /nonexistent-folder/c.bin"},
    };
    OpenPort(0);
    // Large enough for the 1501 bytes of a round, so Count is not cut by the ring.
    Rx()->SetBufSize(8192);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TCaptureControl* C = Form->Capture();
        Rx()->Clear();
        C->Start(Case.Path, false, false);
        TLoopbackDevice::Current()->InjectReceived(RandomString(1500, 5));
        ASSERT_TRUE(WaitFor([&] { return C->Message() && C->Message()->isVisible() && !C->Running(); }));
        EXPECT_TRUE(C->Message()->text().startsWith(Case.Message)) << C->Message()->text().toStdString();
        EXPECT_FALSE(C->Message()->isModal());
        EXPECT_TRUE(Errors.Texts.isEmpty()) << Errors.Texts.join(" | ").toStdString();
        ASSERT_TRUE(WaitFor([&] { return C->StartAction()->isEnabled(); }));
        EXPECT_FALSE(C->StopAction()->isEnabled());
        EXPECT_EQ(Rx()->windowTitle(), "Bytepane Receive");
        EXPECT_TRUE(Form->Com()->Connected());
        ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 1500; })) << Rx()->Count();
        TLoopbackDevice::Current()->InjectReceived("Z");
        ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 1501; })) << Rx()->Count();
        // Left visible, this message would satisfy the next round's wait before that round had
        // failed.
        C->Message()->hide();
    }
}

// --capture FILE starts with the first Open, and the log marks the port's
// opening, the user's close, the next opening and the loss of the device.
TEST_F(PanelTest, CommandLineCaptureStartsAtOpenAndMarksThePort) {
    QTemporaryDir Dir;
    const QString Raw = Dir.filePath("line.bin");
    TCommandLineOptions Options;
    Options.Defaults = true;
    Options.Port = 0;
    Options.Open = true;
    Options.CaptureFile = Raw;
    StartPanel(*Form, Options, Dir.filePath("settings.ini"));
    // StartPanel returns before the port is open; the connection comes during the wait below.
    EXPECT_FALSE(Form->Capture()->Running()); // not before the port opens
    ASSERT_TRUE(WaitFor([&] { return Form->Com()->Connected(); }));
    EXPECT_TRUE(Form->Capture()->Running());
    TLoopbackDevice::Current()->InjectReceived("ABC");
    ASSERT_TRUE(WaitFor([&] { return Form->Capture()->BytesCaptured() == 3; }));
    ClosePort();
    OpenPort(0);
    TLoopbackDevice::Current()->InjectReceived("DE");
    // Five is the earlier three plus these two: closing and reopening the port neither restarts
    // the count nor begins a new file.
    ASSERT_TRUE(WaitFor([&] { return Form->Capture()->BytesCaptured() == 5; }));
    TLoopbackDevice::Current()->InjectHangUp();
    ASSERT_TRUE(WaitFor([&] { return !Form->Com()->Connected(); }));
    // The capture outlives the connection: the user stops it.
    EXPECT_TRUE(Form->Capture()->Running());
    Form->Capture()->Stop();
    EXPECT_EQ(ReadFile(Raw), "ABCDE");
    const std::string Log = ReadFile(Dir.filePath("line.txt"));
    // The hang-up is marked "port lost", apart from the "port closed" of the user's own close.
    EXPECT_EQ(Marks(Log), (QStringList{"port opened", "port closed", "port opened", "port lost"})) << Log;
    EXPECT_NE(Log.find("RX  41 42 43"), std::string::npos) << Log;
    EXPECT_TRUE(Errors.Texts.isEmpty()) << Errors.Texts.join(" | ").toStdString();
}

} // namespace
} // namespace bp::test
