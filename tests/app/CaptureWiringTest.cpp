// SPDX-License-Identifier: GPL-3.0-or-later
// The capture as the panel drives it: the Receive window's commands, bytes
// from the watcher into the raw file while the window's ring keeps only the
// tail, the port's events in the text log, a capture whose disk fails or
// whose FIFO nobody reads, the question before a capture is replaced, and
// the command line's capture.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "app/StartSettings.h"
#include "panel/CaptureControl.h"
#include "panel/FormSettings.h"
#include "panel/PanelSettings.h"
#include "platform/device/CommTypes.h"
#include "platform/device/LoopbackDevice.h"
#include "tests/panel/PanelFixture.h"
#include "tests/support/Bytes.h"

namespace bp::test {
namespace {

// Chooses Path in a capture dialog as typing its name would: selectFile
// leaves the name field as it is while the field has the focus, which the
// dialog may give it at any time after it shows, and an empty name is not
// accepted.
void ChooseFile(QFileDialog* Dialog, const QString& Path) {
    Dialog->selectFile(Path);
    if (auto* Name = Dialog->findChild<QLineEdit*>("fileNameEdit")) Name->setText(QFileInfo(Path).fileName());
}

std::string ReadFile(const QString& Path) { return ReadFileString(QFile::encodeName(Path).toStdString()); }

// The " -- ..." event lines of a text log, in order, with what they say
// after the event's words when Whole.
QStringList Events(const std::string& Log, bool Whole) {
    QStringList Found;
    for (const QString& Line : QString::fromStdString(Log).split('\n')) {
        const qsizetype At = Line.indexOf(QStringLiteral("  -- "));
        if (At >= 0) Found << (Whole ? Line.mid(At + 5) : Line.mid(At + 5).section(':', 0, 0));
    }
    return Found;
}

// The port's opening, closing, loss and reopening in a text log, in order.
QStringList Marks(const std::string& Log) {
    return Events(Log, false).filter(QRegularExpression(QStringLiteral("^port ")));
}

// Ends the test program when the scope it guards has not ended within a
// minute, so a hang fails the test instead of holding the suite.
class TWatchdog {
public:
    TWatchdog()
        : FThread([this] {
              std::unique_lock<std::mutex> Hold(FLock);
              if (!FDone.wait_for(Hold, std::chrono::minutes(1), [this] { return FEnded; })) {
                  std::fputs("the guarded call did not return\n", stderr);
                  std::_Exit(1);
              }
          }) {}
    ~TWatchdog() {
        {
            std::lock_guard<std::mutex> Hold(FLock);
            FEnded = true;
        }
        FDone.notify_all();
        FThread.join();
    }

private:
    std::mutex FLock;
    std::condition_variable FDone;
    bool FEnded = false;
    std::thread FThread;
};

// A FIFO and a reader that never reads (closed at the end).
struct TUnreadFifo {
    explicit TUnreadFifo(const QString& FifoPath) : Path(FifoPath) {
        const QByteArray Name = QFile::encodeName(Path);
        if (mkfifo(Name.constData(), 0600) == 0) Reader = ::open(Name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~TUnreadFifo() {
        if (Reader >= 0) ::close(Reader);
    }
    QString Path;
    int Reader = -1;
};

TEST(CaptureNamesTest, TextLogPathAndTitle) {
    const struct {
        const char* Raw;
        const char* Text;
    } Paths[] = {
        {"/tmp/a/cap.bin", "/tmp/a/cap.txt"},       {"/tmp/a/cap", "/tmp/a/cap.txt"},
        {"/tmp/a.d/cap", "/tmp/a.d/cap.txt"},       {"/tmp/a/cap.txt", "/tmp/a/cap.txt.log"},
        {"/tmp/a/cap.TXT", "/tmp/a/cap.TXT.log"},   {"/tmp/a/cap.tar.bin", "/tmp/a/cap.tar.txt"},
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
    QStringList Own;
    {
        TComWindow Plain(nullptr);
        for (QAction* A : Plain.PopupMenu()->actions()) Own << (A->isSeparator() ? "-" : A->text().remove('&'));
    }
    QStringList Got;
    for (QAction* A : Rx()->PopupMenu()->actions()) Got << (A->isSeparator() ? "-" : A->text().remove('&'));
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
    TLoopbackDevice::Current()->InjectReceived(RandomString(1500, 3));
    ASSERT_TRUE(WaitFor([&] { return Rx()->windowTitle() == CaptureTitle(1501); }))
        << Rx()->windowTitle().toStdString();
    C->StopAction()->trigger();
    EXPECT_FALSE(C->Running());
    EXPECT_TRUE(C->StartAction()->isEnabled());
    EXPECT_FALSE(C->StopAction()->isEnabled());
    EXPECT_EQ(Rx()->windowTitle(), "Bytepane Receive");
    EXPECT_EQ(ReadFile(Dir.filePath("c.bin")), "A" + RandomString(1500, 3));
    const std::string Log = ReadFile(Dir.filePath("c.txt"));
    EXPECT_EQ(Marks(Log), QStringList{"port opened"}) << Log;
    EXPECT_EQ(Events(Log, true).last(), "capture stopped") << "Stop capture closes the log";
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
        const QString Raw = Dir.filePath(QStringLiteral("d%1.bin").arg(Round++));
        bool Seen = false;
        QTimer::singleShot(0, Rx(), [&] {
            auto* Dialog = Rx()->findChild<QFileDialog*>("CaptureDialog");
            if (!Dialog) return;
            auto* TextBox = Dialog->findChild<QCheckBox*>("CaptureTextBox");
            auto* SentBox = Dialog->findChild<QCheckBox*>("CaptureSentBox");
            Seen = TextBox && SentBox && TextBox->isVisible() && SentBox->isVisible() &&
                   Dialog->testOption(QFileDialog::DontUseNativeDialog);
            if (TextBox) TextBox->setChecked(Case.TextLog);
            if (SentBox) SentBox->setChecked(Case.Sent);
            ChooseFile(Dialog, Raw);
            static_cast<QDialog*>(Dialog)->accept(); // as the Save button does
        });
        Form->Capture()->StartAction()->trigger();
        ASSERT_TRUE(Seen);
        ASSERT_TRUE(Form->Capture()->Running());
        QTest::keyClicks(Tx(), "5A");
        ASSERT_TRUE(WaitFor([&] { return Form->Capture()->BytesCaptured() == 1; }));
        Form->Capture()->Stop();
        EXPECT_EQ(ReadFile(Raw), "Z");
        EXPECT_EQ(QFile::exists(CaptureTextPath(Raw)), Case.TextLog);
        EXPECT_EQ(ReadFile(CaptureTextPath(Raw)).find("TX  5A") != std::string::npos, Case.TxInLog);
    }
}

TEST_F(PanelTest, FloodIsCapturedWholeWhileTheRingKeepsTheTail) {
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
    std::thread Writer([&] { Written = Pty.WriteAll(Flood); });
    const bool AllIn =
        WaitFor([&] { return Form->Capture()->BytesCaptured() >= Total || !Form->Capture()->Running(); }, 180000);
    Writer.join();
    ASSERT_TRUE(Written);
    ASSERT_TRUE(AllIn);
    ASSERT_TRUE(Form->Capture()->Running())
        << (Form->Capture()->Message() ? Form->Capture()->Message()->text().toStdString() : std::string());
    Form->Capture()->Stop();
    EXPECT_EQ(Form->Capture()->BytesCaptured(), Total);
    const std::string Got = ReadFile(Raw);
    ASSERT_EQ(Got.size(), Total);
    EXPECT_TRUE(Got == Flood) << "the raw file differs from what was sent";
    EXPECT_FALSE(QFile::exists(Dir.filePath("flood.txt")));
    // The ring holds the newest bytes, whole lines of them, less than its size.
    auto IsTail = [&] {
        const std::vector<uint8_t> Bytes = Rx()->Bytes();
        const std::string Held(Bytes.begin(), Bytes.end());
        return !Held.empty() && Held.size() < size_t{Ring} && Flood.ends_with(Held);
    };
    EXPECT_TRUE(WaitFor(IsTail)) << Rx()->Count();
}

// A capture that cannot go on says why without taking the keyboard, and the
// port and the window go on as before.
TEST_F(PanelTest, FailedCaptureEndsWithItsMessageAndThePortGoesOn) {
    const struct {
        const char* Name;
        const char* Path;
        const char* Message;
    } Cases[] = {
        {"disk full", "/dev/full", "Capture stopped: cannot write /dev/full"},
        {"no such folder", "/nonexistent-folder/c.bin", "Cannot create the capture file /nonexistent-folder/c.bin"},
    };
    OpenPort(0);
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
    EXPECT_FALSE(Form->Capture()->Running()); // not before the port opens
    ASSERT_TRUE(WaitFor([&] { return Form->Com()->Connected(); }));
    EXPECT_TRUE(Form->Capture()->Running());
    TLoopbackDevice::Current()->InjectReceived("ABC");
    ASSERT_TRUE(WaitFor([&] { return Form->Capture()->BytesCaptured() == 3; }));
    ClosePort();
    OpenPort(0);
    TLoopbackDevice::Current()->InjectReceived("DE");
    ASSERT_TRUE(WaitFor([&] { return Form->Capture()->BytesCaptured() == 5; }));
    TLoopbackDevice::Current()->InjectHangUp();
    ASSERT_TRUE(WaitFor([&] { return !Form->Com()->Connected(); }));
    // The capture outlives the connection: the user stops it.
    EXPECT_TRUE(Form->Capture()->Running());
    Form->Capture()->Stop();
    EXPECT_EQ(ReadFile(Raw), "ABCDE");
    const std::string Log = ReadFile(Dir.filePath("line.txt"));
    EXPECT_EQ(Marks(Log), (QStringList{"port opened", "port closed", "port opened", "port lost"})) << Log;
    EXPECT_NE(Log.find("RX  41 42 43"), std::string::npos) << Log;
    // The header names the port, its settings, the date and the time zone;
    // the open marks name the port; the loss says why.
    const QString Header = QString::fromStdString(Log).section('\n', 0, 0);
    const QRegularExpression HeaderForm(
        QStringLiteral("^# Bytepane capture of port 0 \\(loopback\\), 9600 baud, 8N1, no flow control; "
                       "started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} [+-]\\d{4} \\(.+\\)$"));
    EXPECT_TRUE(HeaderForm.match(Header).hasMatch()) << Header.toStdString();
    const QStringList Whole = Events(Log, true).filter(QRegularExpression(QStringLiteral("^port ")));
    ASSERT_EQ(Whole.size(), 4);
    EXPECT_TRUE(Whole[0].startsWith("port opened: port 0 (loopback), ")) << Whole[0].toStdString();
    EXPECT_EQ(Whole[3], "port lost: input/output error");
    EXPECT_TRUE(Errors.Texts.isEmpty()) << Errors.Texts.join(" | ").toStdString();
}

// A capture file that turns up after the command line was checked and before
// the port opens is kept: the capture is refused and says which file is
// there, unless --overwrite was given. A raw file made before the log was
// found in the way is not left behind.
TEST_F(PanelTest, CommandLineCaptureKeepsAFileMadeBeforeOpen) {
    const struct {
        const char* Name;
        bool Raw, Log, Overwrite;
    } Cases[] = {
        {"both files", true, true, false},
        {"the log only", false, true, false},
        {"both files with --overwrite", true, true, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        QTemporaryDir Dir;
        const QString Raw = Dir.filePath("late.bin"), Log = Dir.filePath("late.txt");
        TCommandLineOptions Options;
        Options.Defaults = true;
        Options.Port = 0;
        Options.CaptureFile = Raw;
        Options.Overwrite = C.Overwrite;
        StartPanel(*Form, Options, Dir.filePath("settings.ini"));
        for (const auto& [Path, Make] : {std::pair{Raw, C.Raw}, std::pair{Log, C.Log}}) {
            QFile File(Path);
            if (!Make) continue;
            ASSERT_TRUE(File.open(QIODevice::WriteOnly) && File.write("theirs") == 6);
        }
        OpenPort(0);
        EXPECT_EQ(Form->Capture()->Running(), C.Overwrite);
        if (C.Overwrite) {
            Form->Capture()->Stop();
            EXPECT_TRUE(ReadFile(Log).starts_with("# Bytepane capture")) << "replaced";
        } else {
            ASSERT_TRUE(Form->Capture()->Message());
            EXPECT_EQ(Form->Capture()->Message()->text(),
                      "Cannot create the capture file " + (C.Raw ? Raw : Log) + ": it already exists");
            EXPECT_EQ(ReadFile(Log), "theirs");
            if (C.Raw) {
                EXPECT_EQ(ReadFile(Raw), "theirs");
            } else {
                EXPECT_FALSE(QFileInfo::exists(Raw));
            }
        }
        ClosePort();
    }
}

// Breaks, line errors and modem-line changes that the panel's poll sees are
// lines of the log, in the order they came.
TEST_F(PanelTest, LineEventsAreLogged) {
    QTemporaryDir Dir;
    const QString Raw = Dir.filePath("lines.bin");
    OpenPort(0);
    ASSERT_TRUE(Form->Capture()->Start(Raw, true, false));
    const QString Text = CaptureTextPath(Raw);
    auto Logged = [&](const char* What) {
        return WaitFor([&] { return ReadFile(Text).find(What) != std::string::npos; });
    };
    ASSERT_TRUE(Logged("-- modem lines: "));
    TLoopbackDevice::Current()->InjectBreak();
    ASSERT_TRUE(Logged("-- break"));
    TLoopbackDevice::Current()->InjectLineErrors(CE_FRAME | CE_OVERRUN);
    ASSERT_TRUE(Logged("-- line error"));
    Form->DTRBox->click(); // the loopback's DTR drives DSR and DCD
    ASSERT_TRUE(Logged("DSR off"));
    Form->Capture()->Stop();
    const QStringList Got = Events(ReadFile(Text), true);
    ASSERT_FALSE(Got.isEmpty());
    const QStringList Want = {"modem lines: DSR on, CTS on, DCD on, RI off", "break", "line error: framing, overrun",
                              "modem lines: DSR off, CTS on, DCD off, RI off", "capture stopped"};
    EXPECT_EQ(Got.mid(1), Want) << ReadFile(Text);
}

// An existing capture is replaced only when the user says so, and the
// question names each file that exists (here only the text log); a No goes
// back to the file dialog. The sent-bytes box is remembered.
TEST_F(PanelTest, CaptureAsksBeforeReplacingAndRemembersSentBytes) {
    OpenPort(0);
    QTemporaryDir Dir;
    const QString Raw = Dir.filePath("old.bin");
    {
        QFile Old(CaptureTextPath(Raw));
        ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
        Old.write("an earlier log\n");
    }
    EXPECT_EQ(ExistingCaptureFiles(Raw, true), QStringList{CaptureTextPath(Raw)});
    EXPECT_TRUE(ExistingCaptureFiles(Raw, false).isEmpty());
    int Dialogs = 0;
    QStringList Asked;
    QTimer Driver;
    QObject::connect(&Driver, &QTimer::timeout, [&] {
        QWidget* Modal = QApplication::activeModalWidget();
        if (auto* Dialog = qobject_cast<QFileDialog*>(Modal)) {
            ++Dialogs;
            Dialog->findChild<QCheckBox*>("CaptureSentBox")->setChecked(true);
            ChooseFile(Dialog, Raw);
            static_cast<QDialog*>(Dialog)->accept();
        } else if (auto* Box = qobject_cast<QMessageBox*>(Modal); Box && Box->objectName() == "CaptureReplaceBox") {
            Asked << Box->text();
            Box->button(Asked.size() == 1 ? QMessageBox::No : QMessageBox::Yes)->click();
        }
    });
    Driver.start(10);
    EXPECT_FALSE(Form->Capture()->IncludeSent());
    Form->Capture()->StartAction()->trigger();
    Driver.stop();
    EXPECT_EQ(Dialogs, 2);
    EXPECT_EQ(Asked, QStringList(2, QStringLiteral("old.txt already exists.\nReplace it?")));
    ASSERT_TRUE(Form->Capture()->Running());
    Form->Capture()->Stop();
    EXPECT_TRUE(ReadFile(CaptureTextPath(Raw)).starts_with("# Bytepane capture"));

    EXPECT_TRUE(Form->Capture()->IncludeSent());
    const QString Settings = Dir.filePath("settings.ini");
    ASSERT_TRUE(SaveSettings(Settings, ShownSettings(*Form)));
    const TLoadedSettings Loaded = LoadSettings(Settings, TPanelSettings{});
    EXPECT_EQ(Loaded.Source, ssFile);
    EXPECT_TRUE(Loaded.Settings.CaptureSent);
    TPanelSettings Off = Loaded.Settings;
    Off.CaptureSent = false;
    ApplySettings(*Form, Off);
    EXPECT_FALSE(Form->Capture()->IncludeSent());
}

// A FIFO that nobody reads: --capture refuses it with the reason at once,
// and the port opens all the same.
TEST_F(PanelTest, CommandLineCaptureToAnUnreadFifoLetsThePortOpen) {
    QTemporaryDir Dir;
    const QString Fifo = Dir.filePath("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    TCommandLineOptions Options;
    Options.Defaults = true;
    Options.Port = 0;
    Options.Open = true;
    Options.CaptureFile = Fifo;
    {
        TWatchdog Guard;
        StartPanel(*Form, Options, Dir.filePath("settings.ini"));
    }
    ASSERT_TRUE(WaitFor([&] { return Form->Com()->Connected(); }));
    EXPECT_FALSE(Form->Capture()->Running());
    ASSERT_TRUE(Form->Capture()->Message());
    EXPECT_EQ(Form->Capture()->Message()->text(),
              "Cannot create the capture file " + Fifo + ": no program reads this FIFO");
}

// A FIFO whose reader stops reading holds neither Stop capture, which says
// what it could not write, nor Exit.
TEST_F(PanelTest, StalledFifoHoldsNeitherStopNorExit) {
    for (bool Exit : {false, true}) {
        SCOPED_TRACE(Exit ? "Exit" : "Stop capture");
        QTemporaryDir Dir;
        TUnreadFifo Fifo(Dir.filePath("fifo"));
        ASSERT_GE(Fifo.Reader, 0);
        if (!Form) {
            Form = std::make_unique<TMainForm>();
            Form->show();
        }
        if (!Form->Com()->Connected()) OpenPort(0);
        TCaptureControl* C = Form->Capture();
        ASSERT_TRUE(C->Start(Fifo.Path, false, false));
        // More than the pipe holds, as the receive path hands it over.
        const std::string Flood = RandomString(1 << 20, 9);
        C->Received(reinterpret_cast<const uint8_t*>(Flood.data()), Flood.size());
        // The pipe is full, and the writer waits with the rest.
        const int PipeBytes = fcntl(Fifo.Reader, F_GETPIPE_SZ);
        ASSERT_GT(PipeBytes, 0);
        ASSERT_TRUE(WaitFor([&] { return C->BytesCaptured() >= uint64_t(PipeBytes); }));
        TWatchdog Guard;
        if (Exit) {
            Form->close();
            Form.reset();
        } else {
            C->StopAction()->trigger();
            EXPECT_FALSE(C->Running());
            ASSERT_TRUE(C->Message());
            EXPECT_TRUE(C->Message()->isVisible());
            EXPECT_TRUE(C->Message()->text().startsWith("Capture stopped: " + Fifo.Path + " did not take the last"))
                << C->Message()->text().toStdString();
        }
    }
}

} // namespace
} // namespace bp::test
