// SPDX-License-Identifier: GPL-3.0-or-later
// The popup commands of a terminal window, driven through their real modal
// dialogs: resize, save, font, auto scroll, and closing the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "terminal/Caret.h"
#include "terminal/ComWindow.h"
#include "terminal/SaveJob.h"
#include "terminal/SizeForm.h"
#include "tests/support/Bytes.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using bp::test::ReadFileBytes;

// Acts on modal dialogs while a command runs its nested event loop: each
// step gets the next dialog that comes up. A dialog with no step left is
// counted as unexpected and closed, so a stray question cannot hang a test.
class TModalDriver {
public:
    TModalDriver() {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
    }
    TModalDriver& Then(std::function<void(QWidget*)> Step) {
        FSteps.push_back(std::move(Step));
        return *this;
    }
    bool AllDone() const { return FSteps.empty(); }
    int Unexpected = 0;

private:
    void Tick() {
        QWidget* Modal = QApplication::activeModalWidget();
        if (!Modal || !Modal->isVisible() || Modal == FLast) return;
        if (qobject_cast<QProgressDialog*>(Modal)) return; // a long save's progress asks nothing
        FLast = Modal;
        if (FSteps.empty()) {
            ++Unexpected;
            Modal->close();
            return;
        }
        auto Step = std::move(FSteps.front());
        FSteps.pop_front();
        Step(Modal);
    }

    QTimer FTimer;
    std::deque<std::function<void(QWidget*)>> FSteps;
    QPointer<QWidget> FLast;
};

// A step that expects the error box, keeps its text and presses its one OK.
std::function<void(QWidget*)> AnswerErrorBox(QString& Text) {
    return [&Text](QWidget* Modal) {
        auto* Box = qobject_cast<QMessageBox*>(Modal);
        ASSERT_NE(Box, nullptr);
        Text = Box->text();
        EXPECT_EQ(Box->icon(), QMessageBox::Critical);
        EXPECT_EQ(Box->buttons().size(), 1);
        Box->button(QMessageBox::Ok)->click();
    };
}

std::vector<uint8_t> Sequence(size_t N, uint8_t Seed = 0) {
    std::vector<uint8_t> V(N);
    for (size_t I = 0; I < N; ++I) V[I] = static_cast<uint8_t>(I * 7 + Seed);
    return V;
}

void AppendAll(bp::TComWindow& W, const std::vector<uint8_t>& Data) {
    W.Append(Data.data(), static_cast<int32_t>(Data.size()));
}

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override { bp::test::EnsureApp("test_terminal"); }

    bp::test::TTempFolder Folder{"bp_cmds"};
    const fs::path Dir = Folder.Path();
};

TEST_F(CommandsTest, ResizeBufferTakesKilobytesFromTheDialog) {
    struct Case {
        int32_t Start; // capacity before the command; 0 = as created
        const char* Typed;
        bool Ok;           // OK, else Cancel
        const char* Shown; // what the dialog showed first
        int32_t Capacity;
        bool Emptied;
    } Cases[] = {
        {0, "4", true, "1", 4096, true},
        {8192, "0", true, "8", 1024, true},
        {8192, "-3", true, "8", 1024, true},
        {8192, "1", true, "8", 1024, true},
        {8192, "999999", true, "8", 999999 * 1024, true},
        {8192, "abc", true, "8", 8192, true}, // not a number: same capacity, still emptied
        {8192, "", true, "8", 8192, true},
        {8192, "5 ", true, "8", 8192, true},
        {8192, " 5", true, "8", 5120, true},
        {8192, "$10", true, "8", 16384, true},
        {8192, "4", false, "8", 8192, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Typed);
        bp::TComWindow W;
        if (C.Start) W.SetBufSize(C.Start);
        AppendAll(W, Sequence(10));
        QString Shown;
        TModalDriver Driver;
        Driver.Then([&](QWidget* Modal) {
            auto* Form = qobject_cast<bp::TSizeForm*>(Modal);
            ASSERT_NE(Form, nullptr);
            Shown = Form->SizeEdit->text();
            EXPECT_EQ(Form->pos(), QPoint(200, 108)); // its own place, not centred on the window
            Form->SizeEdit->setText(C.Typed);
            (C.Ok ? Form->OK : Form->Cancel)->click();
        });
        W.BufferMenuClick();
        EXPECT_TRUE(Driver.AllDone());
        EXPECT_EQ(Shown, C.Shown);
        EXPECT_EQ(W.BufSize(), C.Capacity);
        EXPECT_EQ(W.Count(), C.Emptied ? 0 : 10);
        EXPECT_TRUE(W.findChildren<bp::TSizeForm*>().isEmpty()); // freed after use
    }
}

TEST_F(CommandsTest, SaveWritesTheHeldBytesOldestFirst) {
    const auto Arrived = Sequence(1500, 3); // more than a 1024-byte ring holds: it wraps
    struct Case {
        const char* Name;
        size_t Appended;
        std::string Existing;
    } Cases[] = {
        {"empty", 0, ""},
        {"short", 5, ""},
        {"wrapped", Arrived.size(), ""},
        {"replaced", 3, std::string(5000, 'x')}, // an older, longer file is replaced whole
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        bp::TComWindow W;
        AppendAll(W, std::vector<uint8_t>(Arrived.begin(), Arrived.begin() + C.Appended));
        const fs::path P = Dir / C.Name;
        if (!C.Existing.empty()) std::ofstream(P) << C.Existing;
        TModalDriver Driver; // no box may come up
        EXPECT_TRUE(W.SaveToFile(QString::fromStdString(P.string())));
        EXPECT_EQ(Driver.Unexpected, 0);
        // Whatever the ring kept, it is the newest bytes in the order they came.
        const size_t Held = static_cast<size_t>(W.Count());
        ASSERT_LE(Held, C.Appended);
        const std::vector<uint8_t> Want(Arrived.begin() + C.Appended - Held, Arrived.begin() + C.Appended);
        EXPECT_TRUE(ReadFileBytes(P) == Want) << "file of " << fs::file_size(P) << " bytes";
    }
}

TEST_F(CommandsTest, SaveWhileBytesArriveWritesOneConsistentState) {
    // Another thread appends a running count, as the receive path does. Every
    // saved file must be one unbroken run of it: a save that read the ends and
    // the bytes at different moments would show a jump.
    bp::TComWindow W;
    // Stopped and joined on every way out, before the window goes.
    std::jthread Receiver([&](std::stop_token Stop) {
        uint8_t Next = 0;
        uint8_t Chunk[7];
        while (!Stop.stop_requested()) {
            for (auto& B : Chunk) B = Next++;
            W.Append(Chunk, sizeof Chunk);
        }
    });
    const fs::path P = Dir / "live.bin";
    for (int Save = 0; Save < 500; ++Save) {
        ASSERT_TRUE(W.SaveToFile(QString::fromStdString(P.string())));
        const auto Got = ReadFileBytes(P);
        ASSERT_LT(Got.size(), 1024u);
        for (size_t I = 1; I < Got.size(); ++I) {
            ASSERT_EQ(Got[I], static_cast<uint8_t>(Got[I - 1] + 1)) << "save " << Save << ", byte " << I;
        }
    }
}

TEST_F(CommandsTest, SaveFailureShowsTheErrorBox) {
    fs::create_directory(Dir / "folder");
    std::ofstream(Dir / "plain") << "p";
    ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
    const fs::path Cases[] = {
        Dir / "missing" / "f.bin", // no such folder
        Dir / "plain" / "f.bin",   // below a regular file
        Dir / "folder",            // a folder is not a file
        "/dev/full",               // opens, but every write fails
        Dir / "fifo",              // nobody reads it: must fail, not hang
    };
    for (const auto& P : Cases) {
        SCOPED_TRACE(P.string());
        bp::TComWindow W;
        AppendAll(W, Sequence(100));
        QString Text;
        TModalDriver Driver;
        Driver.Then(AnswerErrorBox(Text));
        EXPECT_FALSE(W.SaveToFile(QString::fromStdString(P.string())));
        EXPECT_TRUE(Driver.AllDone());
        // The message, then why on a line of its own.
        const QStringList Lines = Text.split('\n');
        ASSERT_EQ(Lines.size(), 2) << Text.toStdString();
        EXPECT_EQ(Lines[0], "Unable to save.");
        EXPECT_FALSE(Lines[1].isEmpty());
    }
    // Nothing was left beside the targets.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 3);
}

// A save into a FIFO waits for its reader on a worker: the reader going away
// fails the save with the error box and the program lives on.
TEST_F(CommandsTest, SaveIntoAFifoWhoseReaderGoesAwayFails) {
    const fs::path P = Dir / "fifo";
    ASSERT_EQ(mkfifo(P.c_str(), 0600), 0);
    int Reader = ::open(P.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    bp::TComWindow W;
    W.SetBufSize(1 << 20);
    AppendAll(W, Sequence(1 << 20)); // more than the pipe holds
    // The reader goes once the save has started writing, so it waits then.
    QTimer Leave;
    QObject::connect(&Leave, &QTimer::timeout, [&] {
        int Queued = 0;
        if (Reader >= 0 && ::ioctl(Reader, FIONREAD, &Queued) == 0 && Queued > 0) {
            ::close(Reader);
            Reader = -1;
        }
    });
    Leave.start(5);
    QString Text;
    TModalDriver Driver;
    Driver.Then(AnswerErrorBox(Text));
    EXPECT_FALSE(W.SaveToFile(QString::fromStdString(P.string())));
    EXPECT_EQ(Reader, -1);
    if (Reader >= 0) ::close(Reader);
    EXPECT_TRUE(Driver.AllDone());
    EXPECT_TRUE(Text.startsWith("Unable to save.\n")) << Text.toStdString();
}

// A save nobody drains shows its progress, keeps the window's lock free for
// the receive path meanwhile, and its cancel leaves the FIFO where it was.
TEST_F(CommandsTest, SaveThatCannotEndCanBeCancelled) {
    const fs::path P = Dir / "fifo";
    ASSERT_EQ(mkfifo(P.c_str(), 0600), 0);
    const int Reader = ::open(P.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // never reads
    ASSERT_GE(Reader, 0);
    bp::TComWindow W;
    W.SetBufSize(1 << 20);
    AppendAll(W, Sequence(1 << 20));
    const std::vector<uint8_t> Late = Sequence(100, 1);
    bool Appended = false;
    TModalDriver Driver; // no box may come up
    QTimer Act;
    QObject::connect(&Act, &QTimer::timeout, [&] {
        auto* Progress = W.findChild<QProgressDialog*>();
        if (!Progress || !Progress->isVisible() || Appended) return;
        // The receive path appends on its own thread while the save waits.
        auto Receive = std::async(std::launch::async, [&] { AppendAll(W, Late); });
        Appended = Receive.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        Progress->cancel();
    });
    Act.start(5);
    EXPECT_FALSE(W.SaveToFile(QString::fromStdString(P.string())));
    ::close(Reader);
    EXPECT_TRUE(Appended) << "the window's lock was held during the write";
    EXPECT_TRUE(fs::is_fifo(P)) << "a cancelled save removed what it did not create";
    EXPECT_EQ(Driver.Unexpected, 0);
    const std::vector<uint8_t> Held = W.Bytes();
    EXPECT_TRUE(std::equal(Late.begin(), Late.end(), Held.end() - Late.size())) << "bytes received meanwhile are kept";
}

// A regular file is replaced only by a whole new one: a cancelled save leaves
// the old file as it was and nothing beside it; a save through a link
// replaces the file it names and keeps the link.
TEST_F(CommandsTest, SaveReplacesARegularFileWhole) {
    const fs::path P = Dir / "old.bin";
    const std::string Old = "the old contents";
    std::ofstream(P) << Old;
    fs::permissions(P, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    bp::TSaveJob Cancelled(QString::fromStdString(P.string()), Sequence(4096));
    Cancelled.Cancel();
    EXPECT_EQ(Cancelled.Run(nullptr), bp::srCancelled);
    EXPECT_TRUE(ReadFileBytes(P) == std::vector<uint8_t>(Old.begin(), Old.end()));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1) << "a part file was left";

    fs::create_symlink(P, Dir / "link");
    bp::TSaveJob Saved(QString::fromStdString((Dir / "link").string()), Sequence(10));
    EXPECT_EQ(Saved.Run(nullptr), bp::srSaved);
    EXPECT_TRUE(fs::is_symlink(Dir / "link"));
    EXPECT_TRUE(ReadFileBytes(P) == Sequence(10));
    EXPECT_EQ(fs::status(P).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the old file's permissions";
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

TEST_F(CommandsTest, SaveCommandAddsBinAndReplacesWithoutAsking) {
    bp::TComWindow W;
    const auto Data = Sequence(40, 9);
    AppendAll(W, Data);
    std::ofstream(Dir / "dump.bin") << "older contents, longer than forty bytes, to be replaced";
    for (const char* Typed : {"dump", "dump.bin"}) {
        SCOPED_TRACE(Typed);
        TModalDriver Driver;
        Driver.Then([&](QWidget* Modal) {
            auto* Dialog = qobject_cast<QFileDialog*>(Modal);
            ASSERT_NE(Dialog, nullptr);
            Dialog->setDirectory(QString::fromStdString(Dir.string()));
            Dialog->selectFile(Typed);
            // selectFile leaves the name field alone while it has the focus.
            if (auto* Name = Dialog->findChild<QLineEdit*>("fileNameEdit")) Name->setText(Typed);
            QMetaObject::invokeMethod(Dialog, "accept"); // as its Save button does
        });
        W.SaveMenuClick();
        EXPECT_TRUE(Driver.AllDone());
        EXPECT_EQ(Driver.Unexpected, 0); // no overwrite question
        EXPECT_TRUE(ReadFileBytes(Dir / "dump.bin") == Data);
        EXPECT_FALSE(fs::exists(Dir / "dump"));
    }

    // Cancel writes nothing.
    fs::remove(Dir / "dump.bin");
    TModalDriver Driver;
    Driver.Then([](QWidget* Modal) { qobject_cast<QDialog*>(Modal)->reject(); });
    W.SaveMenuClick();
    EXPECT_TRUE(Driver.AllDone());
    EXPECT_TRUE(fs::is_empty(Dir));
}

// The Save and Load dialogs pick icons and types without opening a file: a
// FIFO or a /proc file would block the reader.
TEST_F(CommandsTest, FileDialogsDoNotReadFiles) {
    const fs::path Data = Dir / "data"; // no extension: only its contents could tell its type
    std::ofstream(Data) << "#!/bin/sh\necho\n";
    const int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(Watch, 0);
    ASSERT_GE(::inotify_add_watch(Watch, Data.c_str(), IN_OPEN | IN_ACCESS), 0);
    bp::TComWindow W;
    W.SetEditable(true);
    for (bool Save : {true, false}) {
        SCOPED_TRACE(Save ? "Save" : "Load");
        TModalDriver Driver;
        Driver.Then([&](QWidget* Modal) {
            auto* Dialog = qobject_cast<QFileDialog*>(Modal);
            ASSERT_NE(Dialog, nullptr);
            EXPECT_EQ(Dialog->objectName(), Save ? "ComWindowSaveDialog" : "ComWindowOpenDialog");
            EXPECT_TRUE(Dialog->testOption(QFileDialog::DontUseNativeDialog));
            Dialog->setDirectory(QString::fromStdString(Dir.string()));
            const QFileInfo Info(QString::fromStdString(Data.string()));
            ASSERT_NE(Dialog->iconProvider(), nullptr);
            EXPECT_FALSE(Dialog->iconProvider()->icon(Info).isNull());
            EXPECT_FALSE(Dialog->iconProvider()->type(Info).isEmpty());
            Dialog->reject();
        });
        if (Save) W.SaveMenuClick();
        else W.LoadMenuClick();
        EXPECT_TRUE(Driver.AllDone());
        char Events[4096];
        EXPECT_LE(::read(Watch, Events, sizeof Events), 0) << "the file was opened or read";
    }
    ::close(Watch);
}

TEST_F(CommandsTest, FontDialogRelaysTheWindowAndKeepsItsOwnFont) {
    bp::TComWindow W;
    const int32_t Columns = W.Model().Columns(), Rows = W.Model().Rows(), CharWidth = W.Model().CharWidth();
    const int32_t CaretWidth = W.Painter()->Caret()->Width();
    const QSize Size = W.size();
    QFont Big(W.font());
    Big.setPixelSize(W.font().pixelSize() * 2);

    QFont Started;
    {
        TModalDriver Driver;
        Driver.Then([&](QWidget* Modal) {
            auto* Dialog = qobject_cast<QFontDialog*>(Modal);
            ASSERT_NE(Dialog, nullptr);
            Started = Dialog->currentFont();
            Dialog->setCurrentFont(Big);
            Dialog->accept();
        });
        W.FontMenuClick();
        ASSERT_TRUE(Driver.AllDone());
        // The designed "Courier New" as the family it resolves to, so that OK
        // without a change keeps it.
        EXPECT_EQ(Started.family(), QFontInfo(QFont("Courier New")).family());
        EXPECT_EQ(QFontInfo(Started).pixelSize(), 13);
        EXPECT_GT(W.Model().CharWidth(), CharWidth);
        EXPECT_GT(W.Painter()->Caret()->Width(), CaretWidth);
        // Fewer cells fit the same window; a window that grew instead would do too.
        EXPECT_TRUE(W.Model().Columns() < Columns || W.size().width() > Size.width());
        EXPECT_TRUE(W.Model().Rows() < Rows || W.size().height() > Size.height());
    }

    // The dialog starts from its own last font, not the window's; Cancel
    // changes nothing.
    const QFont Chosen = W.font();
    W.setFont(QFont("Liberation Sans", 9));
    const int32_t WidthNow = W.Model().CharWidth();
    TModalDriver Again;
    Again.Then([&](QWidget* Modal) {
        auto* Dialog = qobject_cast<QFontDialog*>(Modal);
        ASSERT_NE(Dialog, nullptr);
        Started = Dialog->currentFont();
        Dialog->reject();
    });
    W.FontMenuClick();
    ASSERT_TRUE(Again.AllDone());
    EXPECT_EQ(QFontInfo(Started).family(), QFontInfo(Chosen).family());
    EXPECT_EQ(QFontInfo(Started).pixelSize(), QFontInfo(Chosen).pixelSize());
    EXPECT_EQ(W.font().family(), "Liberation Sans");
    EXPECT_EQ(W.Model().CharWidth(), WidthNow);
}

TEST_F(CommandsTest, AutoScrollOffLeavesTheViewOnBringsTheCursorBack) {
    bp::TComWindow W;
    ASSERT_TRUE(W.AutoScroll());
    int32_t Column = 0, Row = 0;

    W.AutoMenuClick(); // off: nothing moves
    EXPECT_FALSE(W.AutoScroll());
    EXPECT_FALSE(W.AutoMenu()->isChecked());
    EXPECT_EQ(W.Model().Top(), 0);

    // Far more lines than the window shows: the view stays at the first.
    AppendAll(W, Sequence(static_cast<size_t>(W.Model().Columns()) * (W.Model().Rows() + 5)));
    EXPECT_EQ(W.Model().Top(), 0);
    ASSERT_FALSE(W.GetCursorCell(Column, Row));

    W.AutoMenuClick(); // on: jumps to the cursor's row
    EXPECT_TRUE(W.AutoScroll());
    EXPECT_TRUE(W.AutoMenu()->isChecked());
    EXPECT_TRUE(W.GetCursorCell(Column, Row));
    EXPECT_EQ(Row, W.Model().Rows() - 1); // the cursor's line is the bottom row
}

TEST_F(CommandsTest, ClosingMinimizesAndBytesStillArrive) {
    bp::TComWindow W;
    W.show();
    QCloseEvent Close;
    // The close box's close comes from the window system, marked spontaneous.
    // (sendEvent would clear the mark, so it goes to notify as Qt's own do).
    QSpontaneKeyEvent::setSpontaneous(&Close);
    qApp->notify(&W, &Close);
    EXPECT_FALSE(Close.isAccepted());
    EXPECT_TRUE(W.isMinimized());
    EXPECT_TRUE(W.isVisible());

    const auto Data = Sequence(300);
    AppendAll(W, Data);
    EXPECT_TRUE(W.Bytes() == Data);
    W.ClearMenuClick();
    EXPECT_EQ(W.Count(), 0);
    EXPECT_EQ(W.BufSize(), 1024);
}

TEST_F(CommandsTest, OpenWindowsDoNotStopTheApplicationQuitting) {
    bp::TComWindow W;
    W.show();
    // The quit asks every window to close; a terminal window must not refuse.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QTimer Guard; // ends a refused quit so that the test fails instead of hanging
    Guard.setSingleShot(true);
    QObject::connect(&Guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    Guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
}

} // namespace
