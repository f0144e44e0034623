// SPDX-License-Identifier: GPL-3.0-or-later
// The painter alone, on a ring and entry of its own: a canvas brought up to
// date step by step shows exactly what a full redraw of the same state shows,
// a paint draws only what changed, and the picture follows from the state.
#include "terminal/ComPainter.h"
#include "terminal/ByteEntry.h"
#include "terminal/ComRing.h"

#include "tests/terminal/WindowFixture.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace bp {
namespace {

using test::EnsureApp;
using test::FontOfWidth;

// What a window does around its painter: lays the ring out for a client size
// (taking the size the layout asks for), sizes the caret, keeps the scroll
// bar's range and position, and hands the entry's state to each paint.
class TRig {
public:
    explicit TRig(qreal Ratio) {
        EnsureApp();
        Painter.SetRatio(Ratio);
        Palette = QApplication::palette();
        Painter.SetPalette(Palette);
        Entry.OnByte = [this](uint8_t) {
            uint8_t B = 0;
            while (Entry.TakeByte(B)) {}
        };
        SetFont(FontOfWidth(8));
        Resize(298, 257);
    }
    void SetFont(const QFont& Font) {
        FFont = Font;
        Painter.SetFont(Font);
        Layout();
    }
    void Resize(int Width, int Height) {
        State.Size = QSize(Width, Height);
        Layout();
    }
    void SetBufSize(int32_t Bytes) {
        Ring.SetBufSize(Bytes);
        Layout();
    }
    // The scroll bar's range goes from 0 to the last line; a position set
    // past it means the last line, as the widget would clamp it.
    void Scroll(int32_t Line) { Ring.ScrollBarChange(std::clamp(Line, 0, BarMax)); }
    QRegion Paint() {
        const int32_t Top = Ring.TopLine();
        if (Top <= BarMax) {
            SetBarPosition(Top);
            SetBarMax(Ring.LastLine());
        } else {
            SetBarMax(Ring.LastLine());
            SetBarPosition(Top);
        }
        State.Mode = Entry.Mode();
        State.EntryByte = Entry.EntryByte();
        State.Pending = Entry.Pending();
        return Painter.Paint(Ring, State);
    }
    QImage Image() {
        Paint();
        return Painter.Image();
    }

    TComRing Ring;
    TByteEntry Entry{Ring};
    TComPainter Painter;
    TPaintState State;
    QPalette Palette;
    int32_t BarMax = 0;

private:
    void Layout() {
        const QFontMetrics M(FFont);
        for (int Pass = 0; Pass < 3; ++Pass) {
            const TLayoutRequest R =
                Ring.Layout(State.Size.width(), State.Size.height(), M.horizontalAdvance(QLatin1Char('H')), M.height());
            if (!R.Any()) break;
            State.Size =
                QSize(R.Width >= 0 ? R.Width : State.Size.width(), R.Height >= 0 ? R.Height : State.Size.height());
        }
        Painter.Caret()->SetSize(Ring.CharWidth() / 3, Ring.LineHeight());
    }
    void SetBarPosition(int32_t Position) {
        Position = std::clamp(Position, 0, BarMax);
        if (Position != Ring.Position()) Ring.ScrollBarChange(Position);
    }
    void SetBarMax(int32_t Max) {
        BarMax = std::max(Max, 0);
        if (Ring.Position() > BarMax) SetBarPosition(BarMax);
    }
    QFont FFont;
};

// The canvas as it is brought up to date, then as a full redraw of the same
// state draws it; the next step goes on from the second, which equals the first.
::testing::AssertionResult SameAsFullRedraw(TRig& R) {
    const uint64_t Full = R.Painter.FullRedrawCount();
    const QImage Incremental = R.Image();
    R.Painter.Invalidate();
    const QImage Redrawn = R.Image();
    if (R.Painter.FullRedrawCount() == Full) return ::testing::AssertionFailure() << "no full redraw was made";
    if (Incremental.size() != Redrawn.size()) return ::testing::AssertionFailure() << "canvas sizes differ";
    const int N = test::DifferentPixels(Incremental, Redrawn);
    if (N != 0) return ::testing::AssertionFailure() << N << " pixels differ";
    return ::testing::AssertionSuccess();
}

class ComPainterTest : public ::testing::TestWithParam<qreal> {};

// The comparisons with a full redraw also run at 1.5: there a full redraw
// draws cell by cell while the rows a move uncovers are drawn line by line,
// so the two ways are held against each other. A row lies whole on that
// canvas only where the font's line height is even, so fewer paints keep it.
class ComPainterCompareTest : public ComPainterTest {};

INSTANTIATE_TEST_SUITE_P(Ratios, ComPainterTest, ::testing::Values(1.0, 2.0));
INSTANTIATE_TEST_SUITE_P(Ratios, ComPainterCompareTest, ::testing::Values(1.0, 1.5, 2.0));

bool WholeRatio(qreal Ratio) { return Ratio == std::floor(Ratio); }

// The designed window (10 columns of 8-pixel characters) through the steps
// that change what it shows, each checked against a full redraw.
TEST_P(ComPainterCompareTest, StepsMatchFullRedraws) {
    TRig R(GetParam());
    R.Image();
    ASSERT_EQ(R.Ring.Columns(), 10);
    const int Rows = R.Ring.Rows();
    std::vector<uint8_t> Data(1000);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 37);
    struct Step {
        const char* What;
        std::function<void()> Do;
    };
    const Step Steps[] = {
        {"25 bytes", [&] { R.Ring.Append(Data.data(), 25); }},
        {"one more", [&] { R.Ring.Append(Data.data() + 25, 1); }},
        {"fill the view but one cell", [&] { R.Ring.Append(Data.data(), Rows * 10 - 27); }},
        {"the view moves one line", [&] { R.Ring.Append(Data.data() + 3, 2); }},
        {"three lines and a half", [&] { R.Ring.Append(Data.data() + 7, 35); }},
        {"more than a page", [&] { R.Ring.Append(Data.data(), 400); }},
        {"the ring overflows", [&] { R.Ring.Append(Data.data(), 1000); }},
        {"the user scrolls back", [&] { R.Scroll(3); }},
        {"bytes while scrolled back", [&] { R.Ring.Append(Data.data(), 40); }},
        {"the user scrolls a line down", [&] { R.Scroll(4); }},
        {"and a line up", [&] { R.Scroll(3); }},
        {"the ring overflows under the view", [&] { R.Ring.Append(Data.data(), 990); }},
        {"back to the end", [&] { R.Scroll(R.BarMax); }},
        {"a narrower window", [&] { R.Resize(200, 257); }},
        {"a wider font", [&] { R.SetFont(FontOfWidth(9)); }},
        {"cleared", [&] { R.Ring.Clear(); }},
        {"5 bytes after the clear", [&] { R.Ring.Append(Data.data(), 5); }},
    };
    for (const Step& S : Steps) {
        S.Do();
        EXPECT_TRUE(SameAsFullRedraw(R)) << S.What;
    }
}

// A few thousand random steps of every kind, in both windows: the Transmit
// window adds typed digits (the cursor overlay), the caret and its blink.
TEST_P(ComPainterCompareTest, RandomStepsMatchFullRedraws) {
    for (const bool Editable : {false, true}) {
        SCOPED_TRACE(Editable ? "Transmit" : "Receive");
        TRig R(GetParam());
        R.State.Editable = Editable;
        R.Painter.Caret()->SetInterval(1000000); // the steps blink it themselves
        R.Image();
        std::map<int, QFont> Fonts;
        for (int Width : {6, 8, 9, 11}) Fonts[Width] = FontOfWidth(Width);
        std::mt19937 Rng(20261217u + Editable);
        auto Below = [&](int N) { return static_cast<int>(Rng() % static_cast<unsigned>(N)); };
        std::vector<uint8_t> Data(5000);
        for (uint8_t& B : Data) B = static_cast<uint8_t>(Rng());
        uint64_t FullBefore = 0, Kept = 0, Keepable = 0;
        const int StepCount = 2500;
        for (int Step = 0; Step < StepCount; ++Step) {
            const int Kind = Below(100);
            std::string What;
            if (Kind < 40) {
                // Mostly a few bytes, sometimes lines or more than the ring holds.
                const int Sizes[] = {1, 2, 3, 7, 10, 25, 64, 333, 1500, 4999};
                const int N = Kind < 30 ? 1 + Below(12) : Sizes[Below(10)];
                R.Ring.Append(Data.data() + Below(static_cast<int>(Data.size()) - N), N);
                What = "append " + std::to_string(N);
            } else if (Kind < 52) {
                const int Max = R.BarMax;
                const int To = Below(3) == 0 ? Below(Max + 1) : std::clamp(R.Ring.Position() + Below(5) - 2, 0, Max);
                R.Scroll(To);
                What = "scroll to " + std::to_string(To);
            } else if (Kind < 56) {
                R.Ring.SetAutoScroll(!R.Ring.AutoScroll());
                What = "auto scroll";
            } else if (Kind < 62) {
                R.Resize(40 + Below(400), 3 + Below(300));
                What = "resize";
            } else if (Kind < 65) {
                auto It = std::next(Fonts.begin(), Below(static_cast<int>(Fonts.size())));
                R.SetFont(It->second);
                What = "font " + std::to_string(It->first);
            } else if (Kind < 67) {
                R.Ring.Clear();
                What = "clear";
            } else if (Kind < 68) {
                const int Sizes[] = {40, 300, 1024, 2000};
                R.SetBufSize(Sizes[Below(4)]);
                What = "buffer size";
            } else if (Kind < 85 && Editable) {
                // A hex digit, a character, Tab: what typing does to the entry.
                switch (Below(4)) {
                case 0:
                    R.Entry.EnterNibble(static_cast<uint8_t>(Below(16)));
                    What = "digit";
                    break;
                case 1:
                    R.Entry.QueueByte(static_cast<uint8_t>(Below(256)));
                    What = "character";
                    break;
                case 2:
                    R.Entry.SetMode(R.Entry.Mode() == emChar ? emHexHigh : emChar);
                    What = "tab";
                    break;
                default:
                    R.Entry.DropHighDigit();
                    What = "backspace";
                    break;
                }
            } else if (Kind < 95) {
                R.Painter.Caret()->BlinkTick();
                What = "blink";
            } else {
                What = "nothing";
            }
            FullBefore = R.Painter.FullRedrawCount();
            const QImage Incremental = R.Image();
            Kept += R.Painter.FullRedrawCount() == FullBefore;
            const qreal RowLines = R.Ring.LineHeight() * GetParam();
            Keepable += RowLines == std::floor(RowLines);
            // A comparison draws the canvas anew; between comparisons the
            // canvas goes on from itself, so moves of its rows add up.
            if (Below(4) != 0) continue;
            R.Painter.Invalidate();
            const QImage Redrawn = R.Image();
            ASSERT_EQ(Incremental.size(), Redrawn.size()) << "step " << Step << ": " << What;
            ASSERT_EQ(test::DifferentPixels(Incremental, Redrawn), 0) << "step " << Step << ": " << What;
        }
        // Most steps keep the canvas where its rows lie on whole canvas lines;
        // a painter that always redrew would pass the comparison above
        // without showing anything.
        if (WholeRatio(GetParam())) {
            EXPECT_EQ(Keepable, static_cast<uint64_t>(StepCount));
        }
        EXPECT_GT(Kept, Keepable / 2);
    }
}

// What a paint draws: cells, not rows or the whole canvas, unless the view
// moved by a page or the layout changed.
TEST_P(ComPainterTest, PaintsDrawWhatChanged) {
    TRig R(GetParam());
    R.Image();
    ASSERT_EQ(R.Ring.Columns(), 10);
    const int Rows = R.Ring.Rows();
    std::vector<uint8_t> Data(3000, 0x5A);
    struct Case {
        const char* What;
        std::function<void()> Do;
        int Cells; // drawn by the paint; -1: a full redraw
    };
    const Case Cases[] = {
        {"one byte", [&] { R.Ring.Append(Data.data(), 1); }, 1},
        {"eight bytes across a line end", [&] { R.Ring.Append(Data.data(), 8); }, 8},
        {"nothing new", [] {}, 0},
        {"fill the view", [&] { R.Ring.Append(Data.data(), Rows * 10 - 9 - 1); }, Rows * 10 - 10},
        // The cursor is in the last cell: a byte there and one more moves
        // the view a line, which draws the new row (one cell so far) and
        // the last cell of the row above.
        {"the view moves a line", [&] { R.Ring.Append(Data.data(), 2); }, 2},
        {"the view moves two lines", [&] { R.Ring.Append(Data.data(), 20); }, 20},
        {"the view moves a page", [&] { R.Ring.Append(Data.data(), Rows * 10); }, -1},
        {"the user scrolls a line back", [&] { R.Scroll(R.Ring.Position() - 1); }, 10},
        {"cleared", [&] { R.Ring.Clear(); }, -1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        const uint64_t Full = R.Painter.FullRedrawCount(), Cells = R.Painter.CellsDrawn();
        C.Do();
        R.Image();
        if (C.Cells < 0) {
            EXPECT_EQ(R.Painter.FullRedrawCount(), Full + 1);
        } else {
            EXPECT_EQ(R.Painter.FullRedrawCount(), Full);
            EXPECT_EQ(R.Painter.CellsDrawn() - Cells, static_cast<uint64_t>(C.Cells));
        }
    }
}

// A byte's two hex digits are copied as one image: it shows what the font
// draws for the two digits, the low one a character's width to the right.
TEST_P(ComPainterTest, PairIsItsTwoDigits) {
    TRig R(GetParam());
    R.Image();
    const qreal Ratio = GetParam();
    const QFont Font = FontOfWidth(8);
    const QFontMetrics M(Font);
    const int Step = static_cast<int>(std::lround(R.Ring.CharWidth() * Ratio));
    auto Digit = [&](int D) {
        const QString S(QLatin1Char("0123456789ABCDEF"[D]));
        QImage G(qCeil(M.horizontalAdvance(S) * Ratio), qCeil(M.height() * Ratio), QImage::Format_RGB32);
        G.setDevicePixelRatio(Ratio);
        G.fill(R.Palette.color(QPalette::Base));
        QPainter P(&G);
        P.setFont(Font);
        P.setPen(R.Palette.color(QPalette::Text));
        P.drawText(0, M.ascent(), S);
        return G;
    };
    for (int B = 0; B < 256; ++B) {
        const QImage High = Digit(B >> 4), Low = Digit(B & 15);
        QImage Expected(std::max(High.width(), Step + Low.width()), High.height(), QImage::Format_RGB32);
        Expected.fill(R.Palette.color(QPalette::Base));
        for (int Y = 0; Y < High.height(); ++Y) {
            std::memcpy(Expected.scanLine(Y), High.constScanLine(Y), static_cast<size_t>(High.width()) * 4);
            std::memcpy(Expected.scanLine(Y) + Step * 4, Low.constScanLine(Y), static_cast<size_t>(Low.width()) * 4);
        }
        QImage Pair = R.Painter.PairGlyph(static_cast<uint8_t>(B));
        Pair.setDevicePixelRatio(1);
        ASSERT_EQ(Pair, Expected) << "byte " << B;
    }
}

// Marked bytes: selected cells (digits and character) in the highlight
// colours, found ones on the find colour, the selection over a find. A
// change of the marks redraws the rows whose cells changed, and the canvas
// then equals a full redraw of the same marks.
TEST_P(ComPainterCompareTest, MarksDrawTheirCells) {
    const qreal Ratio = GetParam();
    TRig R(Ratio);
    R.SetBufSize(250);
    R.Image();
    ASSERT_EQ(R.Ring.Columns(), 10);
    const int Rows = R.Ring.Rows();
    ASSERT_GE(Rows, 8);
    // More than the ring holds, so the bytes shown lie across its end.
    const std::vector<uint8_t> Data(330, 0x41);
    R.Ring.Append(Data.data(), 330);
    R.Image();
    const int64_t Top = R.Ring.TopSeq();
    const int64_t Wrap = Top + (R.Ring.BufSize() - R.Ring.Top());
    ASSERT_GT(Wrap - Top, 30);
    ASSERT_LT(Wrap - Top, Rows * 10 - 30);
    auto Sel = [](int64_t B, int64_t E) { return TMark{{B, E}, msSelected}; };
    auto Found = [](int64_t B, int64_t E) { return TMark{{B, E}, msFound}; };
    const TMark Across = Sel(Top + 7, Top + 13);
    const TMark AtWrap = Found(Wrap - 3, Wrap + 3);
    const struct {
        const char* What;
        std::vector<TMark> Marks;
    } Cases[] = {
        {"a selection across a row end", {Across}},
        {"a find across the ring's wrap", {Across, AtWrap}},
        {"the selection over a find", {Across, AtWrap, Found(Top + 10, Top + 25)}},
        {"the selection moves", {Sel(Top + 51, Top + 53), AtWrap, Found(Top + 10, Top + 25)}},
        {"a find removed", {Sel(Top + 51, Top + 53), Found(Top + 10, Top + 25)}},
        {"the same marks again", {Sel(Top + 51, Top + 53), Found(Top + 10, Top + 25)}},
        {"all removed", {}},
    };
    const QRgb Base = R.Palette.color(QPalette::Base).rgb();
    const QRgb Highlight = R.Palette.color(QPalette::Highlight).rgb();
    const QRgb FoundBack = qRgb(0xFF, 0xE6, 0x80);
    // Each shown cell's background by the marks: the selection over a find.
    auto Backgrounds = [&](const std::vector<TMark>& Marks) {
        std::vector<QRgb> Cells(static_cast<size_t>(Rows * 10));
        for (size_t Cell = 0; Cell < Cells.size(); ++Cell) {
            const int64_t Seq = R.Ring.TopSeq() + static_cast<int64_t>(Cell);
            bool Selected = false, IsFound = false;
            for (const TMark& M : Marks) (M.Style == msSelected ? Selected : IsFound) |= M.Bytes.Contains(Seq);
            Cells[Cell] = Selected ? Highlight : IsFound ? FoundBack : Base;
        }
        return Cells;
    };
    std::vector<QRgb> Before = Backgrounds({});
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        R.State.Marks = C.Marks;
        ++R.State.MarksVersion;
        const uint64_t Cells = R.Painter.CellsDrawn();
        const QImage Shown = R.Image();
        const std::vector<QRgb> Expected = Backgrounds(C.Marks);
        // Rows drawn: those where a cell's mark changed.
        int Changed = 0;
        for (int Row = 0; Row < Rows; ++Row)
            Changed +=
                !std::equal(Expected.begin() + Row * 10, Expected.begin() + Row * 10 + 10, Before.begin() + Row * 10);
        Before = Expected;
        if (WholeRatio(Ratio)) {
            EXPECT_EQ(R.Painter.CellsDrawn() - Cells, static_cast<uint64_t>(Changed * 10));
        }
        // Each cell's digits and character on its mark's background.
        for (int Cell = 0; Cell < Rows * 10; ++Cell)
            for (const TCellPart Part : {cpHexHigh, cpHexLow, cpChar}) {
                const int X = static_cast<int>(std::lround(R.Ring.CellX(Cell % 10, Part) * Ratio));
                const int Y = static_cast<int>(std::lround(R.Ring.RowY(Cell / 10) * Ratio));
                ASSERT_EQ(Shown.pixel(X, Y) & 0xFFFFFF, Expected[static_cast<size_t>(Cell)] & 0xFFFFFF)
                    << "cell " << Cell << " part " << static_cast<int>(Part);
            }
        EXPECT_TRUE(SameAsFullRedraw(R));
    }
    // Marks are held by byte: the view moves and they move with their bytes.
    R.State.Marks = {Sel(Top + 45, Top + 47)};
    ++R.State.MarksVersion;
    R.Image();
    R.Ring.Append(Data.data(), 25);
    const QImage Moved = R.Image();
    const int64_t Cell = Top + 45 - R.Ring.TopSeq();
    ASSERT_GE(Cell, 10);
    ASSERT_LT(Cell, 35) << "the view should have moved";
    const int X = static_cast<int>(std::lround(R.Ring.CellX(static_cast<int32_t>(Cell % 10), cpChar) * Ratio));
    const int Y = static_cast<int>(std::lround(R.Ring.RowY(static_cast<int32_t>(Cell / 10)) * Ratio));
    EXPECT_EQ(Moved.pixel(X, Y) & 0xFFFFFF, Highlight & 0xFFFFFF);
    EXPECT_TRUE(SameAsFullRedraw(R));
}

// While more than a page arrives per frame, paints come at the flood pace
// (never slower than the screen's frames); a page a frame or less, and
// nothing at all, bring back the screen's pace.
TEST(FrameClock, FloodsSlowThePace) {
    EnsureApp();
    const int64_t Page = 100;
    const struct {
        const char* What;
        int FrameMs;
        int64_t Bytes; // since the last paint
        int IntervalMs;
    } Steps[] = {
        {"the first paint", 16, 0, 16},
        {"pages since the last paint", 16, 1'000'000'000, TFrameClock::FloodFrameMs},
        {"still pages", 16, 1'000'000'000, TFrameClock::FloodFrameMs},
        {"a byte", 16, 1, 16},
        {"pages on a slow screen", 100, 1'000'000'000, 100},
        {"nothing", 100, 0, 100},
    };
    TFrameClock Clock;
    int Frame = 16;
    Clock.FrameMs = [&] { return Frame; };
    for (const auto& S : Steps) {
        Frame = S.FrameMs;
        Clock.Painted(S.Bytes, Page);
        EXPECT_EQ(Clock.IntervalMs(), S.IntervalMs) << S.What;
    }
}

// What a painter shows follows from the ring and the layout, not from what it
// showed before: after a change, it shows what a new painter brought straight
// to the same state shows. A redraw that left the old picture in the gaps
// between glyphs would differ here, where comparing with a full redraw of the
// same canvas could not tell.
TEST_P(ComPainterTest, SameStateSamePicture) {
    std::vector<uint8_t> Data(50);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 37 + 1);
    const struct {
        const char* What;
        std::function<void(TRig&)> Change;
    } Cases[] = {
        {"a wider font", [](TRig& R) { R.SetFont(FontOfWidth(11)); }},
        {"a narrower font", [](TRig& R) { R.SetFont(FontOfWidth(6)); }},
        {"a smaller window", [](TRig& R) { R.Resize(200, 150); }},
    };
    auto Made = [&](bool ChangeFirst, const std::function<void(TRig&)>& Change) {
        auto R = std::make_unique<TRig>(GetParam());
        if (ChangeFirst) Change(*R);
        R->Image();
        R->Ring.Append(Data.data(), static_cast<int32_t>(Data.size()));
        R->Image();
        if (!ChangeFirst) Change(*R);
        return R;
    };
    for (const auto& C : Cases) {
        const auto Changed = Made(false, C.Change);
        const auto Fresh = Made(true, C.Change);
        const QImage Shown = Changed->Image(), Expected = Fresh->Image();
        ASSERT_EQ(Changed->Ring.Columns(), Fresh->Ring.Columns()) << C.What;
        ASSERT_EQ(Shown.size(), Expected.size()) << C.What;
        EXPECT_EQ(test::DifferentPixels(Shown, Expected), 0) << C.What;
    }
}

} // namespace
} // namespace bp
