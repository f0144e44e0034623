// SPDX-License-Identifier: GPL-3.0-or-later
// The ring and view model alone: the documented walk-through, the view left
// inside a line by one long append, layouts, and a long random run against a
// plain deque.
#include "terminal/ComRing.h"

#include "platform/Base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace bp {
namespace {

// What a paint does to the scroll bar: its maximum becomes the last line (a
// position above it falls to it), then its position the line at FTop; every
// change of the position reaches the ring.
void Paint(TComRing& R) {
    const int32_t Max = R.LastLine();
    if (R.Position() > Max) R.ScrollBarChange(Max);
    const int32_t Position = std::min(R.TopLine(), Max);
    if (Position != R.Position()) R.ScrollBarChange(Position);
}

// The cells the window shows, row by row: "04 05 06 07 / 08 09 _ _".
std::string Shown(const TComRing& R) {
    std::string Out;
    int32_t I = R.Top();
    char Hex[4];
    for (int32_t Row = 0; Row < R.Rows(); ++Row) {
        if (Row) Out += " /";
        for (int32_t Col = 0; Col < R.Columns(); ++Col) {
            if (I != R.End()) {
                snprintf(Hex, sizeof Hex, "%02X", R.Buffer()[I]);
                Out += (Out.empty() ? "" : " ") + std::string(Hex);
                I = (I + 1) % R.BufSize();
            } else {
                Out += Out.empty() ? "_" : " _";
            }
        }
    }
    return Out;
}

void AppendRange(TComRing& R, uint8_t From, uint8_t To) {
    std::vector<uint8_t> Data;
    for (int B = From; B <= To; ++B) Data.push_back(static_cast<uint8_t>(B));
    R.Append(Data.data(), static_cast<int32_t>(Data.size()));
}

// Client widths that give 4 and 3 columns with an 8-pixel character.
constexpr int32_t Width4 = 130, Width3 = 110, Height2 = 32;

TEST(ComRing, WorkedExample) {
    TComRing R;
    R.SetBufSize(16);
    R.Layout(Width4, Height2, 8, 16);
    ASSERT_EQ(R.Columns(), 4);
    ASSERT_EQ(R.Rows(), 2);
    struct Step {
        std::function<void(TComRing&)> Action;
        int32_t Start, End, Top, Skew, Count;
        std::string Shows;
        int32_t LastLine, Position;
    };
    const Step Steps[] = {
        {[](TComRing& R) { AppendRange(R, 0x00, 0x09); }, 0, 10, 4, 0, 10, "04 05 06 07 / 08 09 _ _", 2, 1},
        {[](TComRing& R) { R.Layout(Width3, Height2, 8, 16); }, 0, 10, 7, 2, 10, "07 08 09 / _ _ _", 4, 3},
        {[](TComRing& R) { AppendRange(R, 0x0A, 0x0E); }, 0, 15, 10, 2, 15, "0A 0B 0C / 0D 0E _", 5, 4},
        {[](TComRing& R) { AppendRange(R, 0x0F, 0x0F); }, 1, 0, 13, 0, 15, "0D 0E 0F / _ _ _", 5, 4},
        {[](TComRing& R) { R.ScrollBarChange(0); }, 1, 0, 1, 0, 15, "01 02 03 / 04 05 06", 5, 0},
        {[](TComRing& R) {
             R.SetAutoScroll(false);
             AppendRange(R, 0x10, 0x10);
         },
         4, 1, 4, 0, 13, "04 05 06 / 07 08 09", 4, 0},
    };
    int N = 0;
    for (const Step& S : Steps) {
        SCOPED_TRACE("step " + std::to_string(++N));
        S.Action(R);
        EXPECT_EQ(R.Start(), S.Start);
        EXPECT_EQ(R.End(), S.End);
        EXPECT_EQ(R.Top(), S.Top);
        EXPECT_EQ(R.Skew(), S.Skew);
        EXPECT_EQ(R.Count(), S.Count);
        EXPECT_EQ(Shown(R), S.Shows);
        Paint(R);
        EXPECT_EQ(R.LastLine(), S.LastLine);
        EXPECT_EQ(R.Position(), S.Position);
        EXPECT_EQ(R.Top(), S.Top) << "the paint moved the view";
    }
}

TEST(ComRing, OneLongAppendLeavesTheViewInsideALine) {
    TComRing R;
    R.SetBufSize(16);
    R.Layout(Width3, Height2, 8, 16);
    R.SetAutoScroll(false);
    AppendRange(R, 0x00, 0x0E);
    ASSERT_EQ(R.FreeSpace(), 0);
    R.ScrollBarChange(1);
    ASSERT_EQ(R.Top(), 3);
    AppendRange(R, 0x20, 0x2F);
    EXPECT_EQ(R.Start(), 2);
    EXPECT_EQ(R.Top(), 3);
    EXPECT_EQ(R.Count(), 13);
    EXPECT_EQ(Shown(R), "24 25 26 / 27 28 29");
    Paint(R); // the line at FTop is still 1: nothing moves
    EXPECT_EQ(R.Top(), 3);

    // The next byte drops the line FTop lies in. The bytes left there are
    // stale, so the view goes to the oldest byte held instead of showing them.
    AppendRange(R, 0x30, 0x32);
    EXPECT_EQ(R.Start(), 5);
    EXPECT_EQ(R.Top(), 5);
    EXPECT_EQ(R.Skew(), 0);
    EXPECT_EQ(Shown(R), "26 27 28 / 29 2A 2B");
}

// A line as long as the ring is longer than what the ring can hold; dropping
// it must empty the ring, not wrap FStart onto FEnd and lose the count.
TEST(ComRing, DroppingALineAsLongAsTheRing) {
    TComRing R;
    R.SetBufSize(1024);
    R.Layout(40000, 16, 8, 16);
    ASSERT_EQ(R.Columns(), 1024);
    std::vector<uint8_t> Data(1025);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 7);
    R.Append(Data.data(), 1023);
    ASSERT_EQ(R.FreeSpace(), 0);
    R.Append(Data.data() + 1023, 2);
    EXPECT_EQ(R.Bytes(), std::vector<uint8_t>(Data.begin() + 1023, Data.end()));
}

TEST(ComRing, Layout) {
    struct Case {
        int32_t BufSize, Width, Height, CharWidth, LineHeight;
        int32_t Columns, Rows, WantWidth, WantHeight;
    };
    const Case Cases[] = {
        {1024, 298, 257, 8, 16, 10, 16, -1, -1}, // the designed client area
        {1024, 20, 257, 8, 16, 1, 16, 45, -1},   // no column fits: widened to one
        {1024, 20, 257, 9, 16, 1, 16, 48, -1},
        {1024, 45, 257, 8, 16, 1, 16, -1, -1}, // the narrowest width is enough
        {1024, 44, 257, 8, 16, 1, 16, 45, -1},
        {1024, 48, 257, 9, 16, 1, 16, -1, -1},
        {1024, 47, 257, 9, 16, 1, 16, 48, -1},
        {1024, 30000, 16, 8, 16, 1024, 1, 28689, -1}, // wider than the ring
        {1024, 298, 5, 8, 16, 10, 1, -1, 16},         // below one row: raised to one
        {1024, 298, 0, 8, 16, 10, 1, -1, 16},
        {1024, 298, 2000, 8, 16, 10, 102, -1, 1632}, // more cells than bytes: cut
        {2048, 298, 2000, 8, 16, 10, 125, -1, -1},
        {1024, 0, 0, 0, 0, 1, 1, 20, 1}, // degenerate metrics still divide safely
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(::testing::Message() << C.BufSize << " " << C.Width << "x" << C.Height << " cell " << C.CharWidth
                                          << "x" << C.LineHeight);
        TComRing R;
        R.SetBufSize(C.BufSize);
        const TLayoutRequest Q = R.Layout(C.Width, C.Height, C.CharWidth, C.LineHeight);
        EXPECT_EQ(R.Columns(), C.Columns);
        EXPECT_EQ(R.Rows(), C.Rows);
        EXPECT_EQ(Q.Width, C.WantWidth);
        EXPECT_EQ(Q.Height, C.WantHeight);
        if (Q.Width >= 0) {
            // The requested width is exactly what the wanted columns need.
            TComRing Again;
            Again.SetBufSize(C.BufSize);
            Again.Layout(Q.Width, C.Height, C.CharWidth, C.LineHeight);
            EXPECT_EQ(Again.Columns(), C.Columns);
            const bool Asks = Again.Layout(Q.Width - 1, C.Height, C.CharWidth, C.LineHeight).Width >= 0;
            EXPECT_TRUE(Asks || Again.Columns() < C.Columns) << "not the narrowest";
        }
    }
}

// A re-layout keeps the byte at the top left, a line start through FSkew;
// only a view that follows the end (auto scroll on) and showed it keeps the
// newest byte on its last row with the rows above full. From a 10 x 17 view
// of 300 bytes with FTop 140 and the cursor on row 16:
TEST(ComRing, RelayoutKeepsTheTopUnlessFollowingTheEnd) {
    struct Case {
        const char* What;
        bool Auto;
        int32_t Width, Height, CharWidth;
        int32_t Top;
    } Cases[] = {
        {"taller, auto scroll off", false, 298, 400, 8, 140},
        {"taller, following the end", true, 298, 400, 8, 60},
        {"a wider font, auto scroll off", false, 298, 272, 10, 140},
        {"wider, auto scroll off", false, 400, 272, 8, 140},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TComRing R;
        R.Layout(298, 17 * 16, 8, 16);
        std::vector<uint8_t> Data(300, 0x41);
        R.Append(Data.data(), 300);
        int32_t Column = 0, Row = 0;
        ASSERT_TRUE(R.GetCursorCell(Column, Row));
        ASSERT_EQ(R.Top(), 140);
        ASSERT_EQ(Row, 16);
        R.SetAutoScroll(C.Auto);
        R.Layout(C.Width, C.Height, C.CharWidth, 16);
        EXPECT_EQ(R.Top(), C.Top);
        if (C.Auto) {
            ASSERT_TRUE(R.GetCursorCell(Column, Row));
            EXPECT_EQ(Row, R.Rows() - 1);
        }
        EXPECT_EQ(R.TopLine() * R.Columns() - R.Skew(), R.Top() - R.Start()) << "FTop is a line start";
    }
}

TEST(ComRing, ViewAfterCapacityChangeAndClear) {
    TComRing R;
    R.SetBufSize(4096);
    R.Layout(298, 160, 8, 16); // 10 x 10
    std::vector<uint8_t> Data(4000, 0x55);
    R.SetAutoScroll(false);
    R.Append(Data.data(), 4000);
    R.ScrollBarChange(300);
    ASSERT_EQ(R.Top(), 3000);
    // A scroll bar still holding the old range asks for a line the smaller
    // ring does not have; FTop must stay inside the ring.
    R.SetBufSize(1024);
    R.ScrollBarChange(300);
    EXPECT_EQ(R.Top(), 0);
    EXPECT_EQ(R.Position(), 300);
    Paint(R);
    EXPECT_EQ(R.Position(), 0);
    // Clear keeps capacity, auto scroll and layout.
    R.Append(Data.data(), 500);
    R.Clear();
    EXPECT_EQ(R.BufSize(), 1024);
    EXPECT_FALSE(R.AutoScroll());
    EXPECT_EQ(R.Columns(), 10);
    EXPECT_EQ(R.Count(), 0);
    EXPECT_EQ(R.FreeSpace(), 1023);
    int32_t Col = -1, Row = -1;
    EXPECT_TRUE(R.GetCursorCell(Col, Row));
    EXPECT_EQ(Col, 0);
    EXPECT_EQ(Row, 0);
}

// A capacity change never leaves lines longer than the ring.
TEST(ComRing, CapacityNeverBelowTheColumns) {
    TComRing R;
    R.SetBufSize(2048);
    R.Layout(60000, 16, 8, 16);
    ASSERT_EQ(R.Columns(), 2048);
    R.SetBufSize(1024);
    EXPECT_EQ(R.Columns(), 1024);
    std::vector<uint8_t> Data(3000);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I);
    R.Append(Data.data(), 3000);
    // Each time the ring is full its single line, all 1023 bytes, goes.
    EXPECT_EQ(R.Bytes(), std::vector<uint8_t>(Data.begin() + 2046, Data.end()));
}

// Random appends, scrolls, layouts, clears and capacity changes against a
// deque that keeps what the ring must hold: the oldest bytes go a line at a
// time, never more than needed, and the view stays on held bytes.
// Where each part of a cell is drawn: five half-characters per hex column,
// the character column after all hex columns; odd widths truncate.
TEST(ComRing, CellGeometry) {
    struct Case {
        int32_t CharWidth, Column;
        TCellPart Part;
        int32_t X;
    } Cases[] = {
        {8, 0, cpHexHigh, 0}, {8, 0, cpHexLow, 8},   {8, 3, cpHexHigh, 60}, {8, 3, cpHexLow, 68}, {8, 0, cpChar, 200},
        {8, 3, cpChar, 224},  {9, 1, cpHexHigh, 22}, {9, 1, cpHexLow, 31},  {9, 1, cpChar, 234},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.CharWidth << " " << C.Column << " " << int(C.Part));
        TComRing R;
        R.Layout(16 + (7 * C.CharWidth * 10 + 1) / 2 + 1, 64, C.CharWidth, 16);
        ASSERT_EQ(R.Columns(), 10);
        EXPECT_EQ(R.CellX(C.Column, C.Part), C.X);
        EXPECT_EQ(R.RowY(3), 48);
    }
}

// A long append leaves the ring as the same bytes appended one at a time do
// (one at a time, each full ring drops a single line): what it holds, where
// the view is and where its lines start, following the end or scrolled back,
// in rings that take a block a few times over and ones of a line or two.
TEST(ComRing, LongAppendDropsAsByteByByte) {
    struct TCase {
        int32_t BufSize, Width, Height;
        int32_t Position; // -1: following the end
        std::vector<int32_t> Blocks;
    };
    const TCase Cases[] = {
        {1024, 130, 32, -1, {5, 1024, 3000, 17, 700}}, {1024, 2000, 600, -1, {1023, 1, 4096, 50}},
        {1024, 130, 32, 3, {2, 900, 5000, 333}},       {64, 130, 32, -1, {63, 64, 65, 1000}},
        {20, 1000, 32, -1, {19, 20, 21, 100}},
    };
    std::mt19937 Rng(35u);
    for (const TCase& C : Cases) {
        TComRing Long, Single;
        for (TComRing* R : {&Long, &Single}) {
            R->SetBufSize(C.BufSize);
            R->Layout(C.Width, C.Height, 8, 16);
        }
        SCOPED_TRACE(testing::Message() << C.BufSize << " bytes, " << Long.Columns() << " columns");
        for (const int32_t N : C.Blocks) {
            std::vector<uint8_t> Data(static_cast<size_t>(N));
            for (uint8_t& B : Data) B = static_cast<uint8_t>(Rng());
            Long.Append(Data.data(), N);
            for (const uint8_t B : Data) Single.Append(&B, 1);
            ASSERT_EQ(Long.Bytes(), Single.Bytes()) << N;
            ASSERT_EQ(Long.Start(), Single.Start()) << N;
            ASSERT_EQ(Long.Top(), Single.Top()) << N;
            ASSERT_EQ(Long.Skew(), Single.Skew()) << N;
            ASSERT_EQ(Long.TopLine(), Single.TopLine()) << N;
            ASSERT_EQ(Long.LastLine(), Single.LastLine()) << N;
            if (C.Position >= 0 && Long.Position() == 0 && Long.LastLine() > C.Position) {
                // Scrolled back from here on.
                Long.ScrollBarChange(C.Position);
                Single.ScrollBarChange(C.Position);
            }
        }
    }
}

TEST(ComRing, RandomOperationsAgainstADeque) {
    std::mt19937 Rng(20261217);
    TComRing R;
    R.SetBufSize(1024);
    std::deque<uint8_t> Ref;
    auto Pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Rng); };
    for (int Op = 0; Op < 20000; ++Op) {
        const int Kind = Pick(0, 99);
        if (Kind < 60) {
            const int N = Pick(0, 1) ? Pick(0, 3) : Pick(0, 1100);
            std::vector<uint8_t> Data(N);
            for (auto& B : Data) B = static_cast<uint8_t>(Rng());
            Ref.insert(Ref.end(), Data.begin(), Data.end());
            R.Append(Data.data(), N);
            // The ring holds a suffix of everything appended, at least as much
            // as fits after dropping whole lines.
            const std::vector<uint8_t> Held = R.Bytes();
            ASSERT_LE(Held.size(), Ref.size());
            ASSERT_TRUE(std::equal(Held.begin(), Held.end(), Ref.end() - Held.size()));
            ASSERT_GE(static_cast<int32_t>(Held.size()),
                      std::min<int32_t>(static_cast<int32_t>(Ref.size()), R.BufSize() - R.Columns()));
            Ref.erase(Ref.begin(), Ref.end() - Held.size());
        } else if (Kind < 75) {
            R.ScrollBarChange(Pick(0, R.LastLine() + 5));
        } else if (Kind < 85) {
            R.Layout(Pick(0, 3000), Pick(0, 1200), Pick(1, 20), Pick(1, 30));
        } else if (Kind < 92) {
            Paint(R);
            // What a paint draws is what the view shows.
            std::string Cells;
            int32_t Drawn = 0;
            R.ForEachShownCell([&](int32_t Column, int32_t Row, uint8_t B) {
                ASSERT_EQ(Column, Drawn % R.Columns());
                ASSERT_EQ(Row, Drawn / R.Columns());
                char Hex[4];
                snprintf(Hex, sizeof Hex, "%02X", B);
                Cells += (Drawn == 0 ? "" : (Column == 0 ? " / " : " ")) + std::string(Hex);
                ++Drawn;
            });
            std::string Want = Shown(R);
            Want.erase(std::remove(Want.begin(), Want.end(), '_'), Want.end());
            while (!Want.empty() && (Want.back() == ' ' || Want.back() == '/')) Want.pop_back();
            size_t Pos;
            while ((Pos = Want.find("  ")) != std::string::npos) Want.erase(Pos, 1);
            ASSERT_EQ(Cells, Want) << "op " << Op;
        } else if (Kind < 96) {
            R.SetAutoScroll(!R.AutoScroll());
        } else if (Kind < 98) {
            R.Clear();
            Ref.clear();
        } else {
            R.SetBufSize(1024 * Pick(1, 4));
            Ref.clear();
        }
        ASSERT_EQ(R.Count(), static_cast<int32_t>(Ref.size()));
        ASSERT_EQ(R.Count() + R.FreeSpace(), R.BufSize() - 1);
        ASSERT_GE(R.Start(), 0);
        ASSERT_LT(R.Start(), R.BufSize());
        ASSERT_GE(R.End(), 0);
        ASSERT_LT(R.End(), R.BufSize());
        ASSERT_GE(R.Top(), 0);
        ASSERT_LT(R.Top(), R.BufSize());
        ASSERT_GE(R.Skew(), 0);
        ASSERT_LT(R.Skew(), R.Columns());
        ASSERT_GE(R.Columns(), 1);
        ASSERT_LE(R.Columns(), R.BufSize());
        ASSERT_GE(R.Rows(), 1);
        const int32_t D = (R.Top() - R.Start() + R.BufSize()) % R.BufSize();
        ASSERT_LE(D, R.Count()) << "the view left the held bytes at op " << Op;
        if (R.Top() == R.Start()) {
            ASSERT_EQ(R.Skew(), 0);
        }
        int32_t Col, Row;
        if (R.AutoScroll() && Kind < 60) {
            ASSERT_TRUE(R.GetCursorCell(Col, Row)) << "auto scroll lost the cursor at op " << Op;
        }
    }
}

} // namespace
} // namespace bp
