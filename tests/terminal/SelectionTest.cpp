// SPDX-License-Identifier: GPL-3.0-or-later
// The selection in the ring and the model: it stays on its bytes across the
// ring's wrap, line drops and a new layout, holds the view still, maps points
// to bytes, and is copied in pieces while another thread appends.
#include "terminal/ComModel.h"

#include "platform/Base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace bp {
namespace {

// Every byte's value is its sequence number's low byte.
void AppendSeqs(TComRing& R, int32_t N) {
    std::vector<uint8_t> Data(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; ++I) Data[static_cast<size_t>(I)] = static_cast<uint8_t>(R.EndSeq() + I);
    R.Append(Data.data(), N);
}

std::vector<uint8_t> Selected(const TComRing& R) {
    const TSeqRange S = R.Selection();
    std::vector<uint8_t> Out(static_cast<size_t>(S.End - S.Begin));
    R.ReadSeq(S.Begin, Out);
    return Out;
}

// Client sizes that give 4 and 3 columns of an 8-pixel character, 2 rows of 16.
constexpr int32_t Width4 = 130, Width3 = 110, Height2 = 32;

TEST(Selection, StaysOnItsBytesAcrossWrapDropsAndLayout) {
    TComRing R;
    R.SetBufSize(16); // holds 15 bytes
    R.Layout(Width4, Height2, 8, 16);
    struct Step {
        const char* What;
        std::function<void(TComRing&)> Action;
        TSeqRange Expected;
    };
    const Step Steps[] = {
        {"select in a full ring",
         [](TComRing& R) {
             AppendSeqs(R, 15);
             R.SetSelection({12, 15});
         },
         {12, 15}},
        {"a line drops before it", [](TComRing& R) { AppendSeqs(R, 4); }, {12, 15}},
        {"across the ring's wrap",
         [](TComRing& R) {
             R.SetSelection({13, 17});
         },
         {13, 17}},
        {"clipped to what is held",
         [](TComRing& R) {
             R.SetSelection({0, 30});
         },
         {4, 19}},
        {"again inside",
         [](TComRing& R) {
             R.SetSelection({13, 17});
         },
         {13, 17}},
        {"three columns", [](TComRing& R) { R.Layout(Width3, Height2, 8, 16); }, {13, 17}},
        // Lines of three now: 13 .. 27 held after three drops.
        {"drops up to it", [](TComRing& R) { AppendSeqs(R, 9); }, {13, 17}},
        {"one more takes its front", [](TComRing& R) { AppendSeqs(R, 3); }, {16, 17}},
        {"and then all of it", [](TComRing& R) { AppendSeqs(R, 6); }, {}},
        {"a new selection",
         [](TComRing& R) {
             R.SetSelection({30, 33});
         },
         {30, 33}},
        {"emptied by Clear", [](TComRing& R) { R.Clear(); }, {}},
        {"nothing held, nothing selected",
         [](TComRing& R) {
             R.SetSelection({0, 100});
         },
         {}},
    };
    for (const Step& S : Steps) {
        S.Action(R);
        SCOPED_TRACE(S.What);
        ASSERT_EQ(R.Selection(), S.Expected) << R.Selection().Begin << ".." << R.Selection().End;
        // The bytes read by number are the bytes appended under those numbers.
        std::vector<uint8_t> Want;
        for (int64_t Seq = S.Expected.Begin; Seq < S.Expected.End; ++Seq) Want.push_back(static_cast<uint8_t>(Seq));
        EXPECT_EQ(Selected(R), Want);
    }
    std::vector<uint8_t> Out(2);
    AppendSeqs(R, 4);
    EXPECT_THROW(R.ReadSeq(R.FirstSeq() - 1, Out), ERangeError);
    EXPECT_THROW(R.ReadSeq(R.EndSeq() - 1, Out), ERangeError);
}

// A selection, or a press that may make one, holds the view as a view
// scrolled back is held; when the selection ends the view follows the end
// again, if auto scroll says so.
TEST(Selection, HoldsTheViewUntilItEnds) {
    for (const bool Auto : {true, false}) {
        SCOPED_TRACE(Auto ? "auto scroll on" : "auto scroll off");
        TComRing R;
        R.SetBufSize(64);
        R.Layout(Width4, Height2, 8, 16);
        R.SetAutoScroll(Auto);
        AppendSeqs(R, 6);
        int32_t Column = 0, Row = 0;
        ASSERT_TRUE(R.GetCursorCell(Column, Row));

        R.SetSelection({1, 3});
        AppendSeqs(R, 20);
        EXPECT_EQ(R.TopSeq(), 0) << "a selection let the view follow";
        EXPECT_FALSE(R.Following());
        R.SetSelection({});
        EXPECT_EQ(R.GetCursorCell(Column, Row), Auto);

        // A press that ends a selection lets the view follow once the
        // button is let go.
        R.SetSelection({1, 3});
        R.ScrollBarChange(0);
        R.SetSelecting(true);
        R.SetSelection({});
        AppendSeqs(R, 4);
        EXPECT_EQ(R.TopSeq(), 0) << "a press let the view follow";
        R.SetSelecting(false);
        EXPECT_EQ(R.GetCursorCell(Column, Row), Auto);

        // A plain click leaves the view until a byte arrives.
        R.ScrollBarChange(0);
        R.SetSelecting(true);
        R.SetSelecting(false);
        EXPECT_EQ(R.TopSeq(), 0) << "a click moved the view";
        AppendSeqs(R, 1);
        EXPECT_EQ(R.GetCursorCell(Column, Row), Auto);
    }
}

TEST(Selection, PointsToBytes) {
    TComRing R;
    R.SetBufSize(64);
    R.Layout(Width4, Height2, 8, 16);
    EXPECT_FALSE(R.HitCell(0, 0)) << "an empty ring has no byte to hit";
    AppendSeqs(R, 6);
    // Hex cells are 20 pixels wide from 0; characters 8 from 80; rows 16 high.
    const struct {
        int32_t X, Y;
        int64_t Seq;
        TCellPart Part;
    } Cases[] = {
        {0, 0, 0, cpHexHigh},
        {19, 15, 0, cpHexHigh},
        {20, 0, 1, cpHexHigh},
        {79, 0, 3, cpHexHigh},
        {80, 0, 0, cpChar},
        {87, 0, 0, cpChar},
        {88, 0, 1, cpChar},
        {300, 0, 3, cpChar},
        {-9, -9, 0, cpHexHigh},
        {25, 16, 5, cpHexHigh},
        {45, 16, 5, cpHexHigh} /* after the newest byte */,
        {99, 400, 5, cpChar} /* below the last row */,
    };
    for (const auto& C : Cases) {
        const auto Hit = R.HitCell(C.X, C.Y);
        ASSERT_TRUE(Hit);
        EXPECT_EQ(Hit->Seq, C.Seq) << C.X << "," << C.Y;
        EXPECT_EQ(Hit->Part, C.Part) << C.X << "," << C.Y;
    }
    // A new layout maps the same cell to the byte now shown there.
    R.SetAutoScroll(false);
    AppendSeqs(R, 30);
    R.ScrollBarChange(2);
    const int64_t Top = R.TopSeq();
    R.Layout(Width3, Height2, 8, 16);
    EXPECT_EQ(R.HitCell(0, 0)->Seq, R.TopSeq());
    EXPECT_EQ(R.HitCell(R.CellX(2, cpChar), 16)->Seq, R.TopSeq() + 5);
    EXPECT_EQ(R.TopSeq(), Top);
}

TEST(Selection, ScrollLinesStaysWithinTheBytes) {
    TComRing R;
    R.SetBufSize(64);
    R.Layout(Width4, Height2, 8, 16);
    AppendSeqs(R, 21); // lines 0..5, the view on lines 4 and 5
    ASSERT_EQ(R.TopLine(), 4);
    const struct { int32_t Lines, Top; } Steps[] = {{-1, 3}, {-7, 0}, {-1, 0}, {2, 2}, {9, 4}, {1, 4}};
    for (const auto& S : Steps) {
        R.ScrollLines(S.Lines);
        EXPECT_EQ(R.TopLine(), S.Top) << S.Lines;
        EXPECT_EQ(R.Position(), S.Top) << "the scroll bar does not follow";
    }
}

TEST(SelectionCopy, PiecesAcrossTheWrapAndTheBound) {
    TComModel M;
    const int32_t Size = 3 * TComModel::CopyPieceBytes;
    M.SetBufSize(Size);
    // Wrapped: the ring's end lies before its start.
    std::vector<uint8_t> Data(static_cast<size_t>(Size) * 5 / 3);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I % 251);
    M.Append(Data.data(), static_cast<int32_t>(Data.size()));
    ASSERT_LT(M.Ring().End(), M.Ring().Start());
    const int64_t First = M.Ring().FirstSeq();
    M.SetSelection({First + 7, M.Ring().EndSeq() - 3});
    const TComModel::TSelectionCopy Copy = M.CopySelection(Data.size());
    EXPECT_FALSE(Copy.TooBig);
    ASSERT_EQ(Copy.Bytes.size(), static_cast<size_t>(M.Ring().EndSeq() - 3 - First - 7));
    EXPECT_TRUE(std::equal(Copy.Bytes.begin(), Copy.Bytes.end(), Data.begin() + First + 7));

    const TComModel::TSelectionCopy Big = M.CopySelection(Copy.Bytes.size() - 1);
    EXPECT_TRUE(Big.TooBig);
    EXPECT_TRUE(Big.Bytes.empty());
    EXPECT_EQ(Big.Selected, static_cast<int64_t>(Copy.Bytes.size()));
    M.SetSelection({});
    EXPECT_TRUE(M.CopySelection(Data.size()).Bytes.empty());
}

// Another thread fills the ring while whole-ring selections are copied: each
// copy is a run of bytes as they arrived, without a gap where the ring
// dropped lines between its pieces.
TEST(SelectionCopy, AppendsGoOnMeanwhile) {
    TComModel M;
    M.SetBufSize(2 * TComModel::CopyPieceBytes + 4096);
    M.Layout(500, 160, 8, 16); // lines of some length, so the ring drops lines, not bytes
    std::atomic<bool> Stop{false};
    std::thread Feeder([&] {
        uint8_t Block[4096];
        uint64_t Seq = 0;
        while (!Stop) {
            for (uint8_t& B : Block) B = static_cast<uint8_t>(Seq++ % 251);
            M.Append(Block, sizeof Block);
        }
    });
    int Copies = 0;
    while (Copies < 20) {
        M.SelectAll();
        const TComModel::TSelectionCopy Copy = M.CopySelection(size_t{1} << 30);
        if (Copy.Bytes.empty()) continue;
        ++Copies;
        for (size_t I = 1; I < Copy.Bytes.size(); ++I)
            ASSERT_EQ(Copy.Bytes[I], (Copy.Bytes[I - 1] + 1) % 251) << "copy " << Copies << " byte " << I;
    }
    Stop = true;
    Feeder.join();
}

} // namespace
} // namespace bp
