// SPDX-License-Identifier: GPL-3.0-or-later
// Byte entry of the Transmit window: key and click sequences and the bytes
// they queue, the cursor overlay and caret on the canvas, and the file feed
// taken by a handler that works like the transmit pump.
#include "tests/terminal/WindowFixture.h"

#include "platform/gui/MessageBox.h"
#include "terminal/FeedFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/Probes.h"

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bp {
namespace {

using test::EnsureApp;
using test::FontOfWidth;
using test::ShowsAt;

// Takes bytes as the transmit pump does: on OnByte, every byte pending until
// TakeByte says none is left; an OnByte raised from inside its own TakeByte
// returns at once. With Taking off it only records what was raised.
struct Pump {
    bool Taking = true;
    bool Running = false;
    std::vector<uint8_t> Raised;
    std::vector<uint8_t> Taken;
    void Attach(TComWindow& W) {
        W.OnByte = [this](TComWindow* Sender, uint8_t Value) {
            Raised.push_back(Value);
            if (!Taking || Running) return;
            Running = true;
            uint8_t B = 0;
            while (Sender->TakeByte(B)) Taken.push_back(B);
            Running = false;
        };
    }
};

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        W = std::make_unique<TComWindow>();
        W->SetEditable(true);
        ASSERT_NO_FATAL_FAILURE(test::ShowTenColumns(*W));
        P = Pump();
        P.Attach(*W);
    }
    void TearDown() override { ErrorBoxHook() = nullptr; }

    // Keys and clicks, space separated: a character types itself, <Tab>,
    // <BS>, <Enter> press those keys, <Click:x> clicks the left button at x.
    void Do(const std::string& Keys) {
        std::istringstream In(Keys);
        std::string T;
        while (In >> T) {
            if (T == "<Tab>") QTest::keyClick(W.get(), Qt::Key_Tab);
            else if (T == "<BS>") QTest::keyClick(W.get(), Qt::Key_Backspace);
            else if (T == "<Enter>") QTest::keyClick(W.get(), Qt::Key_Return);
            else if (T.rfind("<Click:", 0) == 0)
                QTest::mouseClick(W.get(), Qt::LeftButton, {}, QPoint(std::stoi(T.substr(7)), 5));
            else if (T.rfind("<Right:", 0) == 0)
                QTest::mouseClick(W.get(), Qt::RightButton, {}, QPoint(std::stoi(T.substr(7)), 5));
            else {
                const QString Text = QString::fromUtf8(T.c_str());
                QKeyEvent Down(QEvent::KeyPress, 0, Qt::NoModifier, Text);
                QApplication::sendEvent(W.get(), &Down);
            }
        }
    }

    std::string WriteFile(const std::string& Name, const std::vector<uint8_t>& Data) {
        const std::string Path = Dir.filePath(QString::fromStdString(Name)).toStdString();
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
        return Path;
    }

    // Descriptors of this process open on Path.
    static int OpenCount(const std::string& Path) {
        const std::vector<test::TOpenDescriptor> Open = test::OpenDescriptors();
        return static_cast<int>(
            std::count_if(Open.begin(), Open.end(), [&](const test::TOpenDescriptor& D) { return D.Target == Path; }));
    }

    QTemporaryDir Dir;
    std::unique_ptr<TComWindow> W;
    Pump P;
};

// The character column starts at 5 * 10 * 8 / 2 = 200 pixels.
TEST_F(EntryTest, KeysAndClicksQueueBytes) {
    struct Case {
        const char* Keys;
        std::vector<uint8_t> Bytes;
        TEntryMode Mode;
    };
    const Case Cases[] = {
        {"4 1", {0x41}, emHexHigh},
        {"g", {}, emHexHigh},
        {"4 g 1", {0x41}, emHexHigh},
        {"F f", {0xFF}, emHexHigh},
        {"f 0 A b", {0xF0, 0xAB}, emHexHigh},
        {"4 <BS> 2 0", {0x20}, emHexHigh},
        {"<BS>", {}, emHexHigh},
        {"4", {}, emHexLow},
        {"4 <Tab>", {}, emChar},
        {"4 <Tab> <Tab>", {}, emHexHigh},
        {"4 <Tab> <Tab> 1 2", {0x12}, emHexHigh},
        {"4 <Click:10> 1", {0x41}, emHexHigh},
        {"4 <Click:199> 1", {0x41}, emHexHigh},
        {"4 <Click:200> z", {'z'}, emChar},
        {"4 <Right:250> 1", {0x41}, emHexHigh},
        {"<Tab> <Enter> <BS> a", {13, 8, 97}, emChar},
        {"<Tab> 4 1 <Tab> 4 1", {'4', '1', 0x41}, emHexHigh},
        {"<Tab> <Tab> 0 9", {9}, emHexHigh},
        {"<Click:250> é €", {0xE9, 0x80}, emChar},
        {"<Click:250> Ā", {}, emChar}, // no byte in the code page
        {"<Click:250> <Click:0> 7 7", {0x77}, emHexHigh},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Keys);
        SetUp();
        Do(C.Keys);
        EXPECT_EQ(P.Taken, C.Bytes);
        EXPECT_EQ(W->Bytes(), C.Bytes) << "the echo";
        EXPECT_EQ(W->Entry().EntryMode(), C.Mode);
        EXPECT_FALSE(W->Entry().Pending());
    }
}

TEST_F(EntryTest, KeysWhileAByteIsPendingAreLost) {
    P.Taking = false;
    Do("4 1 4 2 <Tab> a");
    EXPECT_EQ(P.Raised, std::vector<uint8_t>{0x41});
    EXPECT_TRUE(W->Entry().Pending());
    EXPECT_EQ(W->Entry().EntryMode(), emChar) << "Tab still switches";
    uint8_t B = 0;
    EXPECT_TRUE(W->TakeByte(B));
    EXPECT_EQ(B, 0x41);
    EXPECT_FALSE(W->Entry().Pending());
    // TakeByte with nothing pending leaves its out value alone.
    B = 0x5A;
    EXPECT_FALSE(W->TakeByte(B));
    EXPECT_EQ(B, 0x5A);
    EXPECT_EQ(P.Raised, std::vector<uint8_t>{0x41});
}

TEST_F(EntryTest, ReceiveWindowIgnoresEntryButEatsTab) {
    W->SetEditable(false);
    Do("4 1 <BS> <Click:250> a <Tab> 7");
    EXPECT_TRUE(P.Raised.empty());
    EXPECT_EQ(W->Count(), 0);
    EXPECT_EQ(W->Entry().EntryMode(), emHexHigh);
    // Tab does not move the focus on, even with another control to go to.
    QLineEdit Other(W.get());
    Other.show();
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    W->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), W.get());
    for (auto Modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Modifiers);
        EXPECT_EQ(QApplication::focusWidget(), W.get());
    }
    W->ComWindowPopupMenuPopup();
    EXPECT_FALSE(W->Entry().LoadMenu->isVisible());
    W->Image();
    EXPECT_FALSE(W->Painter()->Caret()->Enabled()) << "no cursor in the Receive window";
    W->SetEditable(true);
    W->ComWindowPopupMenuPopup();
    EXPECT_TRUE(W->Entry().LoadMenu->isVisible());
}

TEST_F(EntryTest, TypedBytesAndTheHighDigitOnTheCanvas) {
    Do("4 1");
    QImage Canvas = W->Image();
    EXPECT_TRUE(ShowsAt(Canvas, *W, "4", 0, 0));
    EXPECT_TRUE(ShowsAt(Canvas, *W, "1", 8, 0));
    EXPECT_TRUE(ShowsAt(Canvas, *W, "A", 200, 0));
    int32_t Col = -1, Row = -1;
    ASSERT_TRUE(W->GetCursorCell(Col, Row));
    EXPECT_EQ(Col, 1);
    EXPECT_FALSE(ShowsAt(Canvas, *W, "7", 20, 0));
    Do("7");
    Canvas = W->Image();
    EXPECT_TRUE(ShowsAt(Canvas, *W, "7", 20, 0)) << "the typed high digit at the cursor cell";
    Do("<BS>");
    Canvas = W->Image();
    EXPECT_FALSE(ShowsAt(Canvas, *W, "7", 20, 0)) << "Backspace drops it";
}

TEST_F(EntryTest, CaretMarksWhereTheNextInputGoes) {
    W->setFont(FontOfWidth(9));
    W->resize(400, 200);
    QApplication::processEvents();
    W->Image();
    const int Cols = W->Model().Columns();
    const int LH = W->Model().LineHeight();
    ASSERT_EQ(W->Model().CharWidth(), 9);
    for (int I = 0; I < 11; ++I) Do("<Tab> <Tab> 2 1");
    // The cursor is in column 11 mod Cols of the row after.
    int32_t Col = 0, Row = 0;
    ASSERT_TRUE(W->GetCursorCell(Col, Row));
    struct Case {
        const char* Keys;
        int X;
    };
    const Case Cases[] = {
        {"", (5 * Col * 9) / 2},
        {"5", ((5 * Col + 2) * 9) / 2},
        {"<Tab>", ((5 * Cols + 2 * Col) * 9) / 2},
        {"<Tab>", (5 * Col * 9) / 2},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Keys);
        Do(C.Keys);
        W->Image();
        EXPECT_TRUE(W->Painter()->Caret()->Enabled());
        EXPECT_EQ(W->Painter()->Caret()->X(), C.X);
        EXPECT_EQ(W->Painter()->Caret()->Y(), Row * LH);
        EXPECT_EQ(W->Painter()->Caret()->Width(), 3);
        EXPECT_EQ(W->Painter()->Caret()->Height(), LH);
    }
    // While a byte is pending the caret is not placed, and not left blinking.
    P.Taking = false;
    Do("6 6");
    W->Image();
    EXPECT_FALSE(W->Painter()->Caret()->Enabled());
    // Scrolled away from the cursor, neither.
    uint8_t B;
    W->TakeByte(B);
    W->SetAutoScroll(false);
    std::vector<uint8_t> Many(W->Model().Columns() * W->Model().Rows() * 2, 0x11);
    W->Append(Many.data(), static_cast<int32_t>(Many.size()));
    W->Image();
    W->ScrollBar()->setValue(0);
    W->Image();
    ASSERT_FALSE(W->GetCursorCell(Col, Row));
    EXPECT_FALSE(W->Painter()->Caret()->Enabled());
}

TEST_F(EntryTest, CaretWidthFollowsTheCharacterWidth) {
    for (auto [CharWidth, CaretWidth] : {std::pair{2, 1}, std::pair{9, 3}, std::pair{8, 2}}) {
        SCOPED_TRACE(CharWidth);
        W->setFont(FontOfWidth(CharWidth));
        W->Image();
        EXPECT_EQ(W->Painter()->Caret()->Width(), CaretWidth);
        EXPECT_EQ(W->Painter()->Caret()->Height(), W->Model().LineHeight());
    }
}

// A blink changes the shown pixels by copying the canvas; the rows are not
// painted again for it.
TEST_F(EntryTest, BlinkShowsWithoutPainting) {
    TCaret* C = W->Painter()->Caret();
    C->SetInterval(1000000); // the test steps the blink itself
    W->Image();
    ASSERT_TRUE(C->Enabled());
    if (C->Drawn()) C->BlinkTick();
    const QImage Before = W->Painter()->CaretCanvas().copy();
    const uint64_t Paints = W->Painter()->PaintCount();
    C->BlinkTick();
    QApplication::processEvents();
    ASSERT_TRUE(C->Drawn());
    EXPECT_EQ(test::DifferentPixels(Before, W->Painter()->CaretCanvas()), C->Width() * C->Height());
    C->BlinkTick();
    QApplication::processEvents();
    EXPECT_EQ(test::DifferentPixels(Before, W->Painter()->CaretCanvas()), 0);
    EXPECT_EQ(W->Painter()->PaintCount(), Paints);
}

TEST_F(EntryTest, FeedSendsWholeFilesInOrder) {
    for (size_t Size : {size_t(0), size_t(3), size_t(3 * 1024 * 1024 + 17)}) {
        SCOPED_TRACE(Size);
        SetUp();
        const std::vector<uint8_t> Data = test::RandomBytes(Size, 99);
        const std::string Path = WriteFile("feed" + std::to_string(Size), Data);
        EXPECT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
        EXPECT_EQ(P.Taken, Data);
        EXPECT_FALSE(W->Entry().Feeding());
        EXPECT_FALSE(W->Entry().Pending());
        EXPECT_EQ(OpenCount(Path), 0);
        const std::vector<uint8_t> Echo = W->Bytes();
        EXPECT_TRUE(std::equal(Echo.begin(), Echo.end(), Data.end() - Echo.size()))
            << "the echo holds the latest bytes";
    }
}

TEST_F(EntryTest, FeedTakenOneByteAtATime) {
    P.Taking = false;
    const std::string Path = WriteFile("three", {1, 2, 3});
    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    EXPECT_EQ(P.Raised, std::vector<uint8_t>{1});
    EXPECT_FALSE(W->Entry().LoadFile(QString::fromStdString(Path))) << "Load while a feed runs";
    std::vector<uint8_t> Got;
    uint8_t B = 0;
    for (int I = 0; I < 3; ++I) {
        ASSERT_TRUE(W->TakeByte(B));
        Got.push_back(B);
    }
    EXPECT_EQ(Got, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(P.Raised, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(W->Entry().Feeding());
    EXPECT_FALSE(W->TakeByte(B));
    EXPECT_EQ(OpenCount(Path), 0);
}

TEST_F(EntryTest, TypedBytePendingWhenLoadStartsGoesFirst) {
    P.Taking = false;
    Do("4 1");
    const std::string Path = WriteFile("three", {7, 8, 9});
    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    EXPECT_EQ(P.Raised, std::vector<uint8_t>{0x41}) << "the file waits for the typed byte";
    EXPECT_TRUE(W->Entry().Feeding());
    std::vector<uint8_t> Got;
    uint8_t B = 0;
    while (W->TakeByte(B)) Got.push_back(B);
    EXPECT_EQ(Got, (std::vector<uint8_t>{0x41, 7, 8, 9}));
}

// File bytes take the place of the typed high digit, so Load drops it.
TEST_F(EntryTest, LoadDropsATypedHighDigit) {
    Do("4");
    const std::string Path = WriteFile("one", {0x10});
    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    EXPECT_EQ(W->Entry().EntryMode(), emHexHigh);
    Do("2 3");
    EXPECT_EQ(P.Taken, (std::vector<uint8_t>{0x10, 0x23}));
}

TEST_F(EntryTest, LoadFailures) {
    std::vector<QString> Boxes;
    ErrorBoxHook() = [&](const QString& Text) { Boxes.push_back(Text); };
    for (const QString& Path : {Dir.filePath("missing"), Dir.path()}) {
        SCOPED_TRACE(Path.toStdString());
        Boxes.clear();
        EXPECT_FALSE(W->Entry().LoadFile(Path));
        // The message, then why on a line of its own.
        ASSERT_EQ(Boxes.size(), 1u);
        const QStringList Lines = Boxes[0].split('\n');
        ASSERT_EQ(Lines.size(), 2) << Boxes[0].toStdString();
        EXPECT_EQ(Lines[0], "Unable to load.");
        EXPECT_FALSE(Lines[1].isEmpty());
        EXPECT_FALSE(W->Entry().Feeding());
        EXPECT_TRUE(P.Raised.empty());
    }
}

// The port closing (under the Load dialog, or at any time) refuses a feed
// with a message and typed bytes, and drops what was pending, so nothing is
// left to stall the pump after the next Open.
TEST_F(EntryTest, ClosedPortRefusesLoadAndTyping) {
    std::vector<QString> Boxes;
    ErrorBoxHook() = [&](const QString& Text) { Boxes.push_back(Text); };
    P.Taking = false;
    const std::string Path = WriteFile("three", {1, 2, 3});
    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    W->Entry().SetPortOpen(false);
    EXPECT_FALSE(W->Entry().Pending());
    EXPECT_FALSE(W->Entry().Feeding());
    EXPECT_EQ(OpenCount(Path), 0);
    P.Raised.clear();
    EXPECT_FALSE(W->Entry().LoadFile(QString::fromStdString(Path)));
    EXPECT_EQ(Boxes, std::vector<QString>{"Unable to load: the port is closed."});
    EXPECT_FALSE(W->Entry().Feeding());
    EXPECT_EQ(OpenCount(Path), 0);
    Do("4 1 <Tab> a");
    EXPECT_FALSE(W->Entry().Pending());
    EXPECT_TRUE(P.Raised.empty());
    W->Entry().SetPortOpen(true);
    Do("b");
    EXPECT_EQ(P.Raised, std::vector<uint8_t>{'b'});
}

// A block queued by the program goes out byte by byte as typed bytes do,
// each echoed and raised, ahead of a feed started after it; while it goes,
// keys are dropped. It is refused while a feed runs or the port is closed.
TEST_F(EntryTest, QueuedBlockGoesOutAsTypedBytes) {
    P.Taking = false;
    const std::vector<uint8_t> Block = {0x10, 0x20, 0x30};
    ASSERT_TRUE(W->Entry().QueueBytes(Block));
    EXPECT_EQ(P.Raised, std::vector<uint8_t>{0x10});
    Do("7 7");
    const std::string Path = WriteFile("two", {0x01, 0x02});
    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    EXPECT_FALSE(W->Entry().QueueBytes(Block)) << "refused while a feed runs";
    uint8_t B = 0;
    while (W->TakeByte(B)) P.Taken.push_back(B);
    EXPECT_EQ(P.Taken, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x01, 0x02}));
    EXPECT_EQ(P.Raised, P.Taken);
    EXPECT_EQ(W->Bytes(), P.Taken) << "each echoed";
    W->Entry().SetPortOpen(false);
    EXPECT_FALSE(W->Entry().QueueBytes(Block));
    EXPECT_EQ(W->Bytes(), P.Taken);
}

// Closing the port drops the pending byte and the feed, so the window is
// never left blocked; destroying a window closes its feed's file.
TEST_F(EntryTest, ResetAndDestroyEndTheFeed) {
    P.Taking = false;
    const std::string Path = WriteFile("three", {1, 2, 3});
    Do("5");
    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    ASSERT_EQ(OpenCount(Path), 1);
    W->Entry().ResetEntry();
    EXPECT_FALSE(W->Entry().Pending());
    EXPECT_FALSE(W->Entry().Feeding());
    EXPECT_EQ(OpenCount(Path), 0);
    Do("4 1");
    EXPECT_EQ(P.Raised, (std::vector<uint8_t>{1, 0x41}));
    // A typed high digit and the entry mode outlast the port's closing.
    W->Entry().ResetEntry();
    P.Raised.clear();
    Do("5");
    W->Entry().SetPortOpen(false);
    W->Entry().SetPortOpen(true);
    EXPECT_EQ(W->Entry().EntryMode(), emHexLow);
    Do("1 <Tab>");
    W->Entry().ResetEntry();
    EXPECT_EQ(W->Entry().EntryMode(), emChar);
    Do("a");
    EXPECT_EQ(P.Raised, (std::vector<uint8_t>{0x51, 'a'}));

    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    ASSERT_EQ(OpenCount(Path), 1);
    W.reset();
    EXPECT_EQ(OpenCount(Path), 0);
}

// The pump's later runs take bytes on the watcher thread, under the window's
// lock, while the UI thread paints; the file still arrives whole and in order.
TEST_F(EntryTest, FeedTakenOnAnotherThreadWhileThePagePaints) {
    const std::vector<uint8_t> Data = test::RandomBytes(200 * 1024, 5);
    const std::string Path = WriteFile("big", Data);
    std::atomic<bool> Started{false};
    W->OnByte = [&](TComWindow*, uint8_t) { Started = true; }; // the pump is marked running
    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    std::vector<uint8_t> Got;
    std::atomic<bool> Done{false};
    std::thread Watcher([&] {
        while (!Done) {
            const auto Hold = W->HoldLock();
            uint8_t B = 0;
            for (int N = 0; N < 128; ++N) {
                if (!W->TakeByte(B)) {
                    Done = true;
                    break;
                }
                Got.push_back(B);
            }
        }
    });
    while (!Done) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        W->Image();
    }
    Watcher.join();
    EXPECT_TRUE(Started);
    EXPECT_EQ(Got, Data);
    EXPECT_FALSE(W->Entry().Feeding());
    EXPECT_EQ(OpenCount(Path), 0);
}

// A FIFO has nothing to read until its writer writes: the feed waits without
// blocking the program and goes on when the bytes come.
TEST_F(EntryTest, FeedFromAFifoWaitsForItsWriter) {
    const std::string Path = Dir.filePath("fifo").toStdString();
    ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    EXPECT_TRUE(W->Entry().Feeding());
    EXPECT_TRUE(P.Taken.empty());
    std::thread Writer([&] {
        std::ofstream Out(Path, std::ios::binary);
        Out.write("\x01\x02\x03", 3);
        Out.flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Out.write("\x04\x05", 2);
    });
    const auto Give = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((W->Entry().Feeding() || P.Taken.size() < 5) && std::chrono::steady_clock::now() < Give)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    Writer.join();
    EXPECT_EQ(P.Taken, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(W->Entry().Feeding());
}

// While a FIFO feed waits, typing is open; a high digit typed then must not
// be combined with a file byte that arrives before its low digit.
TEST_F(EntryTest, FifoByteArrivingAfterAHighDigitDropsTheDigit) {
    const std::string Path = Dir.filePath("fifo").toStdString();
    ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
    ASSERT_TRUE(W->Entry().LoadFile(QString::fromStdString(Path)));
    QApplication::processEvents();
    Do("4");
    ASSERT_EQ(W->Entry().EntryMode(), emHexLow);
    std::thread Writer([&] { std::ofstream(Path, std::ios::binary).write("\x7A", 1); });
    const auto Give = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((W->Entry().Feeding() || P.Taken.empty()) && std::chrono::steady_clock::now() < Give)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    Writer.join();
    ASSERT_EQ(P.Taken, std::vector<uint8_t>{0x7A});
    EXPECT_EQ(W->Entry().EntryMode(), emHexHigh);
    Do("2 3");
    EXPECT_EQ(P.Taken, (std::vector<uint8_t>{0x7A, 0x23}));
}

} // namespace
} // namespace bp
