// SPDX-License-Identifier: GPL-3.0-or-later
// The window: its layout through real resizes, what a paint leaves on its
// canvas and its scroll bar, and appends from another thread while it paints.
#include "tests/terminal/WindowFixture.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <thread>

namespace bp {
namespace {

using test::EnsureApp;
using test::FontOfWidth;
using test::ShowsAt;

class ComWindowTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        EnsureApp();
        W = std::make_unique<TComWindow>();
        if (GetParam()) {
            W->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        }
    }
    std::unique_ptr<TComWindow> W;
};

// Hidden (as created) and shown: a resize arrives differently in each.
INSTANTIATE_TEST_SUITE_P(HiddenAndShown, ComWindowTest, ::testing::Bool());

TEST_P(ComWindowTest, LayoutFitsWholeCellsAndCorrectsTheSize) {
    ASSERT_EQ(W->Model().CharWidth(), 8) << "Courier New 13 px should resolve to an 8-pixel face";
    EXPECT_EQ(W->size(), QSize(298, 257));
    EXPECT_EQ(W->Model().Columns(), 10);
    const int LineHeight = W->Model().LineHeight();
    EXPECT_EQ(W->Model().Rows(), 257 / LineHeight);

    // Heights in rows of the font in use; 0 rows stands for 3 pixels.
    struct Case {
        int CharWidth, Width, HeightRows;
        int WantWidth, WantRows, Columns;
    };
    const Case Cases[] = {
        {8, 20, 10, 45, 10, 1},                                     // no column fits: widened to one
        {9, 20, 10, 48, 10, 1},      {8, 40000, 1, 28689, 1, 1024}, // wider than the ring
        {8, 298, 0, 298, 1, 10},                                    // below one row: raised to one
        {8, 298, 200, 298, 102, 10},                                // more cells than the ring holds: cut
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(::testing::Message()
                     << "char " << C.CharWidth << " width " << C.Width << " rows " << C.HeightRows);
        W->setFont(FontOfWidth(C.CharWidth));
        ASSERT_EQ(W->Model().CharWidth(), C.CharWidth);
        const int LH = W->Model().LineHeight();
        W->resize(C.Width, C.HeightRows ? C.HeightRows * LH : 3);
        QApplication::processEvents();
        W->Image(); // a hidden window is laid out for its canvas
        EXPECT_EQ(W->width(), C.WantWidth);
        EXPECT_EQ(W->height(), C.WantRows * LH);
        EXPECT_EQ(W->Model().Columns(), C.Columns);
        EXPECT_EQ(W->Model().Rows(), C.WantRows);
    }
}

TEST_P(ComWindowTest, SmallerRingLaysTheWindowOutAgain) {
    W->setFont(FontOfWidth(8));
    W->SetBufSize(2048);
    W->resize(60000, W->Model().LineHeight());
    QApplication::processEvents();
    W->Image();
    ASSERT_EQ(W->Model().Columns(), 2048);
    W->SetBufSize(1024);
    QApplication::processEvents();
    W->Image();
    EXPECT_EQ(W->Model().Columns(), 1024);
    EXPECT_EQ(W->width(), 28689);
}

TEST_P(ComWindowTest, HexDigitsAndCharactersAtTheirCells) {
    W->setFont(FontOfWidth(9));
    W->resize(400, 200);
    QApplication::processEvents();
    W->Image();
    ASSERT_EQ(W->Model().CharWidth(), 9);
    const uint8_t Data[] = {0x12, 0x34, 0x56, 0x41, 0xE9};
    W->Append(Data, 5);
    const QImage Canvas = W->Image();
    const int Cols = W->Model().Columns();
    // Half pixels are dropped: columns start at 0, 22, 45 and their low
    // digits at 9, 31, 54.
    struct Cell {
        QString Text;
        int X;
    };
    const Cell Cells[] = {{"1", 0}, {"2", 9}, {"3", 22}, {"4", 31}, {"5", 45}, {"6", 54}, {"4", 67}, {"1", 76}};
    for (const Cell& C : Cells)
        EXPECT_TRUE(ShowsAt(Canvas, *W, C.Text, C.X, 0)) << C.Text.toStdString() << " at " << C.X;
    // The character column: the bytes through the code page, "é" for E9.
    EXPECT_TRUE(ShowsAt(Canvas, *W, "A", (5 * Cols + 2 * 3) * 9 / 2, 0));
    EXPECT_TRUE(ShowsAt(Canvas, *W, QString(QChar(0xE9)), (5 * Cols + 2 * 4) * 9 / 2, 0));
}

// Bytes without a glyph show as a dim dot of our own in the middle of their
// character cell; their hex digits are drawn as for any byte.
TEST_P(ComWindowTest, BytesWithoutAGlyphShowAPlaceholder) {
    W->setFont(FontOfWidth(9));
    W->resize(400, 200);
    QApplication::processEvents();
    W->Image();
    const uint8_t Data[] = {0x00, 0x1B, 0x7F, 0xB7, 0x41};
    W->Append(Data, sizeof Data);
    const QImage Canvas = W->Image();
    const int Cols = W->Model().Columns(), LH = W->Model().LineHeight();
    const QRgb Text = W->palette().color(QPalette::Text).rgb();
    auto CharCell = [&](int Column) { return Canvas.copy((5 * Cols + 2 * Column) * 9 / 2, 0, 9, LH); };
    auto Count = [](const QImage& I, QRgb C) {
        int N = 0;
        for (int Y = 0; Y < I.height(); ++Y)
            for (int X = 0; X < I.width(); ++X) N += I.pixel(X, Y) == C;
        return N;
    };
    const QImage Dot = CharCell(0);
    const QRgb Dim = Dot.pixel(4, LH / 2);
    EXPECT_NE(Dim, W->palette().color(QPalette::Base).rgb()) << "a dot in the middle of the cell";
    EXPECT_NE(Dim, Text) << "dimmer than text";
    EXPECT_EQ(Count(Dot, Text), 0);
    EXPECT_GT(Count(Dot, Dim), 0);
    for (int Column : {1, 2}) EXPECT_EQ(CharCell(Column), Dot) << "column " << Column;
    EXPECT_NE(CharCell(3), Dot) << "the font's own middle dot is a character";
    EXPECT_TRUE(ShowsAt(Canvas, *W, "A", (5 * Cols + 2 * 4) * 9 / 2, 0));
    const struct {
        QString Text;
        int X;
    } Hex[] = {{"0", 0}, {"0", 9}, {"1", 22}, {"B", 31}, {"7", 45}, {"F", 54}};
    for (const auto& H : Hex) EXPECT_TRUE(ShowsAt(Canvas, *W, H.Text, H.X, 0)) << H.Text.toStdString() << " at " << H.X;
    EXPECT_EQ(W->Bytes(), std::vector<uint8_t>(std::begin(Data), std::end(Data))) << "the bytes are kept as they came";
}

// A window that follows the end and showed its newest byte still shows it
// after a re-layout, on its last row with the rows above full; with auto
// scroll off the byte at the top left stays there.
TEST_P(ComWindowTest, RelayoutKeepsTheEndOrTheTopInView) {
    W->setFont(FontOfWidth(8));
    W->SetBufSize(64 * 1024);
    std::vector<uint8_t> Data(64 * 1024);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I);
    W->Append(Data.data(), static_cast<int32_t>(Data.size()));
    const struct {
        int Width, Height;
    } Sizes[] = {{369, 257}, {400, 257}, {600, 257}, {600, 500}, {300, 200}, {900, 800}};
    for (const bool Auto : {true, false}) {
        W->SetAutoScroll(Auto);
        const int32_t Top = W->Model().Top();
        for (const auto& S : Sizes) {
            SCOPED_TRACE(testing::Message() << (Auto ? "auto scroll " : "") << S.Width << "x" << S.Height);
            W->resize(S.Width, S.Height);
            QApplication::processEvents();
            W->Image();
            int32_t Column = 0, Row = 0;
            if (Auto) {
                ASSERT_TRUE(W->GetCursorCell(Column, Row));
                EXPECT_EQ(Row, W->Model().Rows() - 1);
            } else {
                EXPECT_EQ(W->Model().Top(), Top);
            }
        }
    }
}

TEST_P(ComWindowTest, PaintCoversEverythingDrawnBefore) {
    const QColor Back = W->palette().color(QPalette::Base);
    for (int N : {0, 25}) {
        SCOPED_TRACE(N);
        std::vector<uint8_t> Data(N, 0x30);
        W->Clear();
        W->Append(Data.data(), N);
        W->Image();
        W->Painter()->CaretCanvas().fill(Qt::red); // anything left from before
        W->Invalidate();
        const QImage Canvas = W->Image();
        int Red = 0, NotBack = 0;
        for (int Y = 0; Y < Canvas.height(); ++Y)
            for (int X = 0; X < Canvas.width(); ++X) {
                Red += Canvas.pixelColor(X, Y) == QColor(Qt::red);
                NotBack += Canvas.pixelColor(X, Y) != Back;
            }
        EXPECT_EQ(Red, 0);
        if (N == 0) {
            EXPECT_EQ(NotBack, 0) << "an empty ring draws no cell";
            continue;
        }
        EXPECT_GT(NotBack, 0);
        // 25 bytes in 10 columns: row 2 ends after 5 cells; nothing is drawn
        // after the cursor, in either area, nor in the rows below.
        const int LH = W->Model().LineHeight(), CW = W->Model().CharWidth();
        ASSERT_EQ(W->Model().Columns(), 10);
        auto Blank = [&](int X0, int Y0, int X1, int Y1) {
            for (int Y = Y0; Y < Y1; ++Y)
                for (int X = X0; X < X1; ++X)
                    if (Canvas.pixelColor(X, Y) != Back) return false;
            return true;
        };
        EXPECT_TRUE(Blank(5 * 5 * CW / 2, 2 * LH, 5 * 10 * CW / 2, 3 * LH));
        EXPECT_TRUE(Blank((5 * 10 + 2 * 5) * CW / 2, 2 * LH, Canvas.width(), 3 * LH));
        EXPECT_TRUE(Blank(0, 3 * LH, Canvas.width(), Canvas.height()));
        EXPECT_FALSE(Blank(0, 2 * LH, 5 * 5 * CW / 2, 3 * LH)) << "the last row's cells";
    }
}

TEST_P(ComWindowTest, ScrollBarAfterAPaint) {
    const int Rows = W->Model().Rows();
    std::vector<uint8_t> Data(1000, 0x20);
    W->Append(Data.data(), 1000);
    W->Image();
    QScrollBar* Bar = W->ScrollBar();
    EXPECT_EQ(Bar->maximum(), 100);
    EXPECT_EQ(Bar->value(), 100 - Rows + 1);
    EXPECT_EQ(Bar->pageStep(), Rows);
    // The user scrolls back; a clear then brings the bar back to 0.
    Bar->setValue(3);
    EXPECT_EQ(W->Model().Top(), 30);
    W->Clear();
    W->Image();
    EXPECT_EQ(Bar->maximum(), 0);
    EXPECT_EQ(Bar->value(), 0);
    EXPECT_EQ(W->Model().Top(), 0);
}

TEST_P(ComWindowTest, PopupMenuItems) {
    QStringList Captions;
    for (QAction* A : W->PopupMenu()->actions()) Captions << (A->isSeparator() ? "-" : A->text().remove('&'));
    EXPECT_EQ(Captions, QStringList({"Clear buffer", "Resize buffer", "Font", "Auto scroll", "Save", "Load", "-",
                                     QStringLiteral("Send line\u2026"), QStringLiteral("Frames\u2026"), "-",
                                     "Copy as hex", "Copy as text", "Copy as C array", "Select all"}));
    EXPECT_TRUE(W->AutoMenu()->isCheckable());
    EXPECT_TRUE(W->AutoMenu()->isChecked());
    EXPECT_TRUE(W->AutoScroll());
}

// Counts the frames the window system gives a window: each update request
// or expose is one chance to paint.
class FrameCounter : public QObject {
public:
    uint64_t Frames = 0;
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Paint || E->type() == QEvent::Expose) ++Frames;
        return false;
    }
};

// A thread floods the window while it paints: every access is serialized
// (the ThreadSanitizer build checks it) and the canvas is redrawn at most
// once per frame, however many appends came in between.
TEST(ComWindowFlood, AtMostOnePaintPerFrame) {
    EnsureApp();
    TComWindow W;
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    QApplication::processEvents();
    FrameCounter Counter;
    W.installEventFilter(&Counter);
    W.windowHandle()->installEventFilter(&Counter);
    std::atomic<bool> Stop{false};
    std::atomic<uint64_t> Blocks{0};
    std::thread Feeder([&] {
        uint8_t Block[1024];
        for (int I = 0; I < 1024; ++I) Block[I] = static_cast<uint8_t>(I);
        while (!Stop) {
            W.Append(Block, 1024);
            ++Blocks;
        }
    });
    const uint64_t PaintsBefore = W.Painter()->PaintCount();
    QElapsedTimer Clock;
    Clock.start();
    while (Blocks < 5000 || W.Painter()->PaintCount() - PaintsBefore < 3 || Clock.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    Stop = true;
    Feeder.join();
    const uint64_t Paints = W.Painter()->PaintCount() - PaintsBefore;
    const qint64 ElapsedMs = Clock.elapsed();
    // A paint draws the canvas and then asks for its frame: let the last
    // one's frame come.
    QTest::qWait(50);
    EXPECT_LE(Paints, Counter.Frames);
    // Paced to the screen: each paint after the first waits a whole frame
    // since the one before, however fast the bytes come.
    const qreal Rate = W.screen()->refreshRate() > 1 ? W.screen()->refreshRate() : 60.0;
    const qint64 FrameMs = std::max<qint64>(1, static_cast<qint64>(1000.0 / Rate + 0.5));
    EXPECT_LE(Paints, static_cast<uint64_t>(ElapsedMs / FrameMs) + 1) << ElapsedMs << " ms";
    EXPECT_LT(Paints, Blocks.load() / 10) << "appends were not coalesced";
    // The ring holds whole lines of the latest bytes, uncorrupted.
    const std::vector<uint8_t> Held = W.Bytes();
    EXPECT_GE(Held.size(), 1023u - W.Model().Columns());
    for (size_t I = 1; I < Held.size(); ++I) ASSERT_EQ(Held[I], static_cast<uint8_t>(Held[I - 1] + 1)) << I;
}

// A slow stream moves the view a line at a time: while the view follows the
// end, the scroll bar's slider, which only creeps, is brought up to date about
// once a second rather than at every line; it still ends where the view is.
TEST(ComWindowFlood, ScrollBarFollowsASlowStreamAtItsPace) {
    EnsureApp();
    TComWindow W;
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    QScrollBar* Bar = W.ScrollBar();
    std::vector<uint8_t> Line(static_cast<size_t>(W.Model().Columns()), 0x41);
    for (int I = 0; I < 2 * W.Model().Rows(); ++I) W.Append(Line.data(), static_cast<int32_t>(Line.size()));
    W.Image();
    int Changes = 0, Last = Bar->value();
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.elapsed() < 1500) {
        W.Append(Line.data(), static_cast<int32_t>(Line.size()));
        QTest::qWait(20);
        if (Bar->value() != Last) {
            ++Changes;
            Last = Bar->value();
        }
    }
    EXPECT_LE(Changes, 3) << "of about " << Clock.elapsed() / 20 << " lines";
    W.Image();
    EXPECT_EQ(Bar->value(), Bar->maximum() - W.Model().Rows() + 1) << "the bar shows the end the view follows";
}

} // namespace
} // namespace bp
