// Painting: a canvas brought up to date step by step shows exactly what a
// full redraw of the same state shows; a plain append draws only its cells
// and shows only where they went; a canvas with two pixels per layout pixel
// puts glyphs and the caret at exactly twice their layout positions.
#include "tests/terminal/WindowFixture.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <map>
#include <random>
#include <string>

namespace bp {
namespace {

using test::EnsureApp;
using test::FontOfWidth;

// Types a character as a key press with that text; a tab as the Tab key.
void Type(TComWindow& W, const QString& Text) {
    QKeyEvent Down(QEvent::KeyPress, Text == "\t" ? Qt::Key_Tab : 0, Qt::NoModifier, Text);
    QApplication::sendEvent(&W, &Down);
}

// Takes every byte the window queues at once, as the transmit pump does.
void TakeBytes(TComWindow& W) {
    W.OnByte = [](TComWindow* Sender, uint8_t) {
        uint8_t B = 0;
        while (Sender->TakeByte(B)) {
        }
    };
}

// The canvas as it is brought up to date, then as a full redraw of the same
// state draws it; the next step goes on from the second, which equals the first.
::testing::AssertionResult SameAsFullRedraw(TComWindow& W) {
    const uint64_t Full = W.FullRedrawCount();
    const QImage Incremental = W.Image();
    W.Invalidate();
    const QImage Redrawn = W.Image();
    if (W.FullRedrawCount() == Full) return ::testing::AssertionFailure() << "no full redraw was made";
    if (Incremental.size() != Redrawn.size())
        return ::testing::AssertionFailure() << "canvas sizes differ";
    const int N = test::DifferentPixels(Incremental, Redrawn);
    if (N != 0) return ::testing::AssertionFailure() << N << " pixels differ";
    return ::testing::AssertionSuccess();
}

class PaintTest : public ::testing::TestWithParam<qreal> {
protected:
    void SetUp() override {
        EnsureApp();
        W = std::make_unique<TComWindow>();
        W->SetCanvasRatio(GetParam());
        W->setFont(FontOfWidth(8));
        W->resize(298, 257);
        W->Image();
    }
    std::unique_ptr<TComWindow> W;
};

// The comparisons with a full redraw also run at 1.5: there a full redraw
// draws cell by cell while the rows a move uncovers are drawn line by line,
// so the two ways are held against each other. A row lies whole on that
// canvas only where the font's line height is even, so fewer paints keep it.
class PaintCompareTest : public PaintTest {};

INSTANTIATE_TEST_SUITE_P(Ratios, PaintTest, ::testing::Values(1.0, 2.0));
INSTANTIATE_TEST_SUITE_P(Ratios, PaintCompareTest, ::testing::Values(1.0, 1.5, 2.0));

bool WholeRatio(qreal Ratio) { return Ratio == std::floor(Ratio); }

// The designed window (10 columns of 8-pixel characters) through the steps
// that change what it shows, each checked against a full redraw.
TEST_P(PaintCompareTest, WorkedExampleMatchesFullRedraws) {
    ASSERT_EQ(W->Columns(), 10);
    const int Rows = W->Rows();
    std::vector<uint8_t> Data(1000);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 37);
    struct Step {
        const char* What;
        std::function<void()> Do;
    };
    const Step Steps[] = {
        {"25 bytes", [&] { W->Append(Data.data(), 25); }},
        {"one more", [&] { W->Append(Data.data() + 25, 1); }},
        {"fill the view but one cell", [&] { W->Append(Data.data(), Rows * 10 - 27); }},
        {"the view moves one line", [&] { W->Append(Data.data() + 3, 2); }},
        {"three lines and a half", [&] { W->Append(Data.data() + 7, 35); }},
        {"more than a page", [&] { W->Append(Data.data(), 400); }},
        {"the ring overflows", [&] { W->Append(Data.data(), 1000); }},
        {"the user scrolls back", [&] { W->ScrollBar()->setValue(3); }},
        {"bytes while scrolled back", [&] { W->Append(Data.data(), 40); }},
        {"the user scrolls a line down", [&] { W->ScrollBar()->setValue(4); }},
        {"and a line up", [&] { W->ScrollBar()->setValue(3); }},
        {"the ring overflows under the view", [&] { W->Append(Data.data(), 990); }},
        {"back to the end", [&] { W->ScrollBar()->setValue(W->ScrollBar()->maximum()); }},
        {"a narrower window", [&] { W->resize(200, 257); }},
        {"a wider font", [&] { W->setFont(FontOfWidth(9)); }},
        {"cleared", [&] { W->Clear(); }},
        {"5 bytes after the clear", [&] { W->Append(Data.data(), 5); }},
    };
    for (const Step& S : Steps) {
        S.Do();
        EXPECT_TRUE(SameAsFullRedraw(*W)) << S.What;
    }
}

// A few thousand random steps of every kind, in both windows: the Transmit
// window adds typed digits (the cursor overlay), the caret and its blink.
TEST_P(PaintCompareTest, RandomStepsMatchFullRedraws) {
    for (const bool Editable : {false, true}) {
        SCOPED_TRACE(Editable ? "Transmit" : "Receive");
        SetUp();
        W->SetEditable(Editable);
        W->SetPortOpen(true);
        TakeBytes(*W);
        W->Caret()->SetInterval(1000000); // the steps blink it themselves
        std::map<int, QFont> Fonts;
        for (int Width : {6, 8, 9, 11}) Fonts[Width] = FontOfWidth(Width);
        std::mt19937 Rng(20261217u + Editable);
        auto Below = [&](int N) { return static_cast<int>(Rng() % static_cast<unsigned>(N)); };
        std::vector<uint8_t> Data(5000);
        for (uint8_t& B : Data) B = static_cast<uint8_t>(Rng());
        uint64_t FullBefore = 0, Kept = 0;
        const int StepCount = 2500;
        for (int Step = 0; Step < StepCount; ++Step) {
            const int Kind = Below(100);
            std::string What;
            if (Kind < 40) {
                // Mostly a few bytes, sometimes lines or more than the ring holds.
                const int Sizes[] = {1, 2, 3, 7, 10, 25, 64, 333, 1500, 4999};
                const int N = Kind < 30 ? 1 + Below(12) : Sizes[Below(10)];
                W->Append(Data.data() + Below(static_cast<int>(Data.size()) - N), N);
                What = "append " + std::to_string(N);
            } else if (Kind < 52) {
                const int Max = W->ScrollBar()->maximum();
                const int To = Below(3) == 0 ? Below(Max + 1) : std::clamp(W->ScrollBar()->value() + Below(5) - 2, 0, Max);
                W->ScrollBar()->setValue(To);
                What = "scroll to " + std::to_string(To);
            } else if (Kind < 56) {
                W->SetAutoScroll(!W->AutoScroll());
                What = "auto scroll";
            } else if (Kind < 62) {
                const QSize Size(40 + Below(400), 3 + Below(300));
                W->resize(Size);
                What = "resize";
            } else if (Kind < 65) {
                auto It = std::next(Fonts.begin(), Below(static_cast<int>(Fonts.size())));
                W->setFont(It->second);
                What = "font " + std::to_string(It->first);
            } else if (Kind < 67) {
                W->Clear();
                What = "clear";
            } else if (Kind < 68) {
                const int Sizes[] = {40, 300, 1024, 2000};
                W->SetBufSize(Sizes[Below(4)]);
                What = "buffer size";
            } else if (Kind < 85 && Editable) {
                const char* Keys[] = {"4", "a", "F", "0", "\t", "x", "7"};
                const char* Key = Keys[Below(7)];
                Type(*W, QString::fromLatin1(Key));
                What = std::string("type ") + Key;
            } else if (Kind < 95) {
                W->Caret()->BlinkTick();
                What = "blink";
            } else {
                What = "nothing";
            }
            FullBefore = W->FullRedrawCount();
            const QImage Incremental = W->Image();
            Kept += W->FullRedrawCount() == FullBefore;
            // A comparison draws the canvas anew; between comparisons the
            // canvas goes on from itself, so moves of its rows add up.
            if (Below(4) != 0) continue;
            W->Invalidate();
            const QImage Redrawn = W->Image();
            ASSERT_EQ(Incremental.size(), Redrawn.size()) << "step " << Step << ": " << What;
            ASSERT_EQ(test::DifferentPixels(Incremental, Redrawn), 0) << "step " << Step << ": " << What;
        }
        // Most steps keep the canvas; a painter that always redrew would pass
        // the comparison above without showing anything.
        EXPECT_GT(Kept, static_cast<uint64_t>(WholeRatio(GetParam()) ? StepCount / 2 : StepCount / 4));
    }
}

// What a paint draws: cells, not rows or the whole canvas, unless the view
// moved by a page or the layout changed.
TEST_P(PaintTest, PaintsDrawWhatChanged) {
    ASSERT_EQ(W->Columns(), 10);
    const int Rows = W->Rows();
    std::vector<uint8_t> Data(3000, 0x5A);
    struct Case {
        const char* What;
        std::function<void()> Do;
        int Cells;  // drawn by the paint; -1: a full redraw
    };
    const Case Cases[] = {
        {"one byte", [&] { W->Append(Data.data(), 1); }, 1},
        {"eight bytes across a line end", [&] { W->Append(Data.data(), 8); }, 8},
        {"nothing new", [] {}, 0},
        {"fill the view", [&] { W->Append(Data.data(), Rows * 10 - 9 - 1); }, Rows * 10 - 10},
        // The cursor is in the last cell: a byte there and one more moves
        // the view a line, which draws the new row (one cell so far) and
        // the last cell of the row above.
        {"the view moves a line", [&] { W->Append(Data.data(), 2); }, 2},
        {"the view moves two lines", [&] { W->Append(Data.data(), 20); }, 20},
        {"the view moves a page", [&] { W->Append(Data.data(), Rows * 10); }, -1},
        {"the user scrolls a line back", [&] { W->ScrollBar()->setValue(W->ScrollBar()->value() - 1); }, 10},
        {"cleared", [&] { W->Clear(); }, -1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        const uint64_t Full = W->FullRedrawCount(), Cells = W->CellsDrawn();
        C.Do();
        W->Image();
        if (C.Cells < 0) {
            EXPECT_EQ(W->FullRedrawCount(), Full + 1);
        } else {
            EXPECT_EQ(W->FullRedrawCount(), Full);
            EXPECT_EQ(W->CellsDrawn() - Cells, static_cast<uint64_t>(C.Cells));
        }
    }
}

// What a window shows follows from what it holds and how it is laid out, not
// from what it showed before: after a change, a window shows what a new
// window brought straight to the same state shows. A redraw that left the
// old picture in the gaps between glyphs would differ here, where comparing
// with a full redraw of the same window could not tell.
TEST_P(PaintTest, SameStateSamePicture) {
    std::vector<uint8_t> Data(50);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 37 + 1);
    const struct {
        const char* What;
        std::function<void(TComWindow&)> Change;
    } Cases[] = {
        {"a wider font", [](TComWindow& W) { W.setFont(FontOfWidth(11)); }},
        {"a narrower font", [](TComWindow& W) { W.setFont(FontOfWidth(6)); }},
        {"a smaller window", [](TComWindow& W) { W.resize(200, 150); }},
    };
    auto Made = [&](bool ChangeFirst, const std::function<void(TComWindow&)>& Change) {
        auto Made = std::make_unique<TComWindow>();
        Made->SetCanvasRatio(GetParam());
        Made->setFont(FontOfWidth(8));
        Made->resize(298, 257);
        if (ChangeFirst) Change(*Made);
        Made->Image();
        Made->Append(Data.data(), static_cast<int32_t>(Data.size()));
        Made->Image();
        if (!ChangeFirst) Change(*Made);
        return Made;
    };
    for (const auto& C : Cases) {
        const auto Changed = Made(false, C.Change);
        const auto Fresh = Made(true, C.Change);
        const QImage Shown = Changed->Image(), Expected = Fresh->Image();
        ASSERT_EQ(Changed->Columns(), Fresh->Columns()) << C.What;
        ASSERT_EQ(Shown.size(), Expected.size()) << C.What;
        EXPECT_EQ(test::DifferentPixels(Shown, Expected), 0) << C.What;
    }
}

// A shown window sends the screen only what a paint changed: after an
// append of one byte, the paint event covers that cell's two places.
TEST(PaintShown, AnAppendShowsOnlyItsCell) {
    EnsureApp();
    TComWindow W;
    W.setFont(FontOfWidth(8));
    W.resize(298, 257);
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    const uint8_t Data[] = {0x41, 0x42, 0x43};
    W.Append(Data, 2);
    QTest::qWait(50);
    struct Recorder : QObject {
        QRegion Painted;
        bool eventFilter(QObject*, QEvent* E) override {
            if (E->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(E)->region();
            return false;
        }
    } R;
    W.installEventFilter(&R);
    W.Append(Data + 2, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!R.Painted.isEmpty(), 2000);
    QApplication::processEvents();
    W.removeEventFilter(&R);
    // Column 2: hex digits at 5 * 2 * 8 / 2 = 40, the character at
    // (5 * 10 + 2 * 2) * 8 / 2 = 216, each in row 0.
    const int LH = W.LineHeight();
    EXPECT_TRUE(R.Painted.contains(QRect(40, 0, 16, LH)));
    EXPECT_TRUE(R.Painted.contains(QRect(216, 0, 8, LH)));
    EXPECT_EQ(R.Painted.boundingRect().height(), LH);
    EXPECT_FALSE(R.Painted.contains(QPoint(100, 0)));
}

// What the screen shows follows the canvas: moves of the view are moved on
// the screen rather than sent again, and the result is the same picture.
TEST(PaintShown, TheScreenShowsTheCanvas) {
    EnsureApp();
    TComWindow W;
    W.setFont(FontOfWidth(8));
    W.SetBufSize(100000); // nothing dropped: the view's top is its line times the columns
    W.resize(298, 257);
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    std::mt19937 Rng(17u);
    std::vector<uint8_t> Data(700);
    for (uint8_t& B : Data) B = static_cast<uint8_t>(Rng());
    const QRect Cells(0, 0, W.ScrollBar()->x(), W.height());
    auto Screen = [&] { return W.screen()->grabWindow(W.winId()).toImage().convertToFormat(QImage::Format_RGB32).copy(Cells); };
    auto Shows = [&] { return Screen() == W.Image().copy(Cells); };
    const uint64_t Full = W.FullRedrawCount();
    for (int Step = 0; Step < 60; ++Step) {
        SCOPED_TRACE(Step);
        const uint64_t Paints = W.FormPaintCount();
        // Now and then half a page at once: a move of many lines.
        const int Half = W.Rows() * W.Columns() / 2;
        const int N = 1 + static_cast<int>(Rng() % (Step % 10 == 9 ? Half : 25));
        W.Append(Data.data() + Rng() % (Data.size() - N), N);
        if (Step % 15 == 0) W.FollowEnd();
        // The window's own frame paints first; then its region reaches the screen.
        QDeadlineTimer Deadline(2000);
        while (W.FormPaintCount() == Paints && !Deadline.hasExpired()) QTest::qWait(5);
        if (Step % 15 == 14) {
            // Two clicks on the scroll bar's arrow up: two lines back from
            // what the view shows, however far the slider lags behind it.
            const int Top = W.Top();
            QTest::mouseClick(W.ScrollBar(), Qt::LeftButton, {}, QPoint(W.ScrollBar()->width() / 2, 4), 300);
            QTest::mouseClick(W.ScrollBar(), Qt::LeftButton, {}, QPoint(W.ScrollBar()->width() / 2, 4), 300);
            ASSERT_EQ(W.Top(), Top - 2 * W.Columns());
        }
        QTest::qWait(5);
        while (!Shows() && !Deadline.hasExpired()) QTest::qWait(5);
        ASSERT_TRUE(Shows());
    }
    EXPECT_EQ(W.FullRedrawCount(), Full) << "each step should have kept the canvas";
}

// At two pixels per layout pixel, each layout position is doubled exactly,
// the glyphs are drawn at that resolution, and so is the caret.
TEST(PaintRatio, TwiceEveryLayoutPosition) {
    EnsureApp();
    TComWindow W;
    W.SetEditable(true);
    W.SetPortOpen(true);
    W.SetCanvasRatio(2);
    W.setFont(FontOfWidth(9));
    W.resize(400, 200);
    W.Image();
    ASSERT_EQ(W.CharWidth(), 9);
    const int Cols = W.Columns();
    const uint8_t Data[] = {0x12, 0x34, 0x41};
    W.Append(Data, 3);
    TCaret* C = W.Caret();
    C->SetInterval(1000000);
    QImage Canvas = W.Image();
    ASSERT_EQ(Canvas.size(), QSize(800, 400));
    if (C->Drawn()) {
        C->BlinkTick();
        Canvas = W.CaretCanvas().copy();
    }

    // Glyphs as the window's font draws them at the doubled resolution.
    auto ShowsAt = [&](const QString& Text, int X, int Y) {
        QImage G = test::Glyph(W, Text, 2);
        G.setDevicePixelRatio(1);
        QImage Part = Canvas.copy(X, Y, G.width(), G.height());
        Part.setDevicePixelRatio(1);
        return Part == G;
    };
    // Column 1's low digit at layout x 31 (half pixels dropped), the
    // character of column 2 after all hex columns.
    EXPECT_TRUE(ShowsAt("4", 62, 0));
    EXPECT_TRUE(ShowsAt("3", 44, 0));
    EXPECT_TRUE(ShowsAt("A", 2 * ((5 * Cols + 2 * 2) * 9 / 2), 0));
    EXPECT_FALSE(ShowsAt("4", 61, 0)) << "the glyph must sit at the doubled position, not near it";

    // The caret: at the cursor's high digit (column 3, layout x 67), a third
    // of a character wide and a line high, each layout pixel two by two.
    ASSERT_TRUE(C->Enabled());
    ASSERT_EQ(C->X(), 67);
    C->BlinkTick();
    ASSERT_TRUE(C->Drawn());
    const QImage WithCaret = W.CaretCanvas().copy();
    const QRect Expected(2 * C->X(), 2 * C->Y(), 2 * C->Width(), 2 * C->Height());
    int Inside = 0, Outside = 0;
    for (int Y = 0; Y < Canvas.height(); ++Y)
        for (int X = 0; X < Canvas.width(); ++X) {
            const bool Changed = Canvas.pixel(X, Y) != WithCaret.pixel(X, Y);
            if (Expected.contains(X, Y))
                Inside += Changed && (WithCaret.pixel(X, Y) & 0xFFFFFF) == (~Canvas.pixel(X, Y) & 0xFFFFFF);
            else
                Outside += Changed;
        }
    EXPECT_EQ(Inside, Expected.width() * Expected.height());
    EXPECT_EQ(Outside, 0);
}

// A byte without a glyph shows the same dot at any ratio, each layout pixel
// two by two at ratio 2, like every other glyph.
TEST(PaintRatio, PlaceholderScalesWithTheCanvas) {
    EnsureApp();
    QImage Cells[2];
    for (int Ratio : {1, 2}) {
        TComWindow W;
        W.SetCanvasRatio(Ratio);
        W.setFont(FontOfWidth(9));
        W.resize(400, 200);
        W.Image();
        const uint8_t Control = 0x01;
        W.Append(&Control, 1);
        const int X = 5 * W.Columns() * 9 / 2;
        Cells[Ratio - 1] = W.Image().copy(X * Ratio, 0, 9 * Ratio, W.LineHeight() * Ratio);
        Cells[Ratio - 1].setDevicePixelRatio(1);
    }
    EXPECT_EQ(Cells[1], Cells[0].scaled(Cells[1].size()));
}

} // namespace
} // namespace bp
