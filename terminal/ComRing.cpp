// SPDX-License-Identifier: GPL-3.0-or-later
// The ring's operations. Indices stay within one capacity of the valid range,
// so each wraps with a single correction; pixel and line products are checked.
#include "terminal/ComRing.h"

#include "platform/Base.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace bp {

TComRing::TComRing() { SetBufSize(1024); }

int32_t TComRing::Count() const { return WrapUp(FEnd - FStart); }

int32_t TComRing::FreeSpace() const { return WrapUp(FStart - FEnd - 1); }

void TComRing::Invalidate() const {
    if (OnInvalidate) OnInvalidate();
}

void TComRing::Clear() {
    FStart = 0;
    FEnd = 0;
    FTop = 0;
    FSkew = 0;
    ++FClears;
    FSelection = {};
    FEndedWhileSelecting = false;
    Invalidate();
}

TSeqRange TComRing::Selection() const {
    const TSeqRange Held{FirstSeq(), FEndSeq};
    const TSeqRange S{std::max(FSelection.Begin, Held.Begin), std::min(FSelection.End, Held.End)};
    return S.Empty() ? TSeqRange{} : S;
}

void TComRing::SetSelection(TSeqRange Range) {
    Range = {std::max(Range.Begin, FirstSeq()), std::min(Range.End, FEndSeq)};
    if (Range.Empty()) Range = {};
    FAnchor = Range.Begin;
    FFocus = Range.End - 1;
    if (Range == FSelection) return;
    const bool Ended = Range.Empty() && !Selection().Empty();
    FSelection = Range;
    Invalidate();
    if (!Ended) return;
    // The end of a selection lets the view follow new bytes again; during a
    // press, once the button is let go.
    if (FSelecting) FEndedWhileSelecting = true;
    else FollowEnd();
}

void TComRing::Select(int64_t Anchor, int64_t Focus) {
    SetSelection({std::min(Anchor, Focus), std::max(Anchor, Focus) + 1});
    if (FSelection.Empty()) return;
    FAnchor = std::clamp(Anchor, FSelection.Begin, FSelection.End - 1);
    FFocus = std::clamp(Focus, FSelection.Begin, FSelection.End - 1);
}

int32_t TComRing::LineOf(int64_t Seq) const { return static_cast<int32_t>((Seq - FirstSeq() + FSkew) / FColumns); }

int64_t TComRing::LineStart(int32_t Line) const {
    return std::max(FirstSeq() - FSkew + static_cast<int64_t>(Line) * FColumns, FirstSeq());
}

void TComRing::ExtendSelection(TSelectMove Move) {
    if (Count() == 0) return;
    const int64_t First = FirstSeq(), Last = FEndSeq - 1;
    const bool Back =
        Move == smByteBack || Move == smRowBack || Move == smPageBack || Move == smRowStart || Move == smFirst;
    int64_t Anchor = SelectionAnchor(), Focus = std::clamp(FFocus, First, Last);
    if (Selection().Empty()) {
        const int64_t Top = std::clamp(TopSeq(), First, Last);
        Anchor = Focus = Back ? std::clamp(Top + static_cast<int64_t>(FRows) * FColumns - 1, Top, Last) : Top;
    }
    const int64_t Page = static_cast<int64_t>(std::max(FRows, 1)) * FColumns;
    switch (Move) {
    case smByteBack: --Focus; break;
    case smByteOn: ++Focus; break;
    case smRowBack: Focus -= FColumns; break;
    case smRowOn: Focus += FColumns; break;
    case smPageBack: Focus -= Page; break;
    case smPageOn: Focus += Page; break;
    case smRowStart: Focus = LineStart(LineOf(Focus)); break;
    case smRowEnd: Focus = LineStart(LineOf(Focus) + 1) - 1; break;
    case smFirst: Focus = First; break;
    case smLast: Focus = Last; break;
    }
    Focus = std::clamp(Focus, First, Last);
    Select(Anchor, Focus);
    KeepInView(Focus);
}

void TComRing::ShowSeq(int64_t Seq) {
    if (Seq < FirstSeq() || Seq > FEndSeq) return;
    const int64_t Shown = WrapUp(FEnd - FTop);
    const int64_t Top = TopSeq();
    if (Seq >= Top && Seq - Top < static_cast<int64_t>(FRows) * FColumns && Seq - Top <= Shown) return;
    ScrollToLine(std::max(LineOf(Seq) - FRows / 3, 0));
}

void TComRing::KeepInView(int64_t Seq) {
    if (Seq < FirstSeq() || Seq > FEndSeq) return;
    const int32_t Line = LineOf(Seq), Top = TopLine();
    if (Line < Top) ScrollBarChange(Line);
    else if (Line >= Top + FRows) ScrollBarChange(Line - FRows + 1);
}

void TComRing::SetSelecting(bool On) {
    if (FSelecting == On) return;
    FSelecting = On;
    if (On || !std::exchange(FEndedWhileSelecting, false)) return;
    FollowEnd();
}

bool TComRing::Following() const { return FAutoScroll && !FSelecting && Selection().Empty(); }

void TComRing::ReadSeq(int64_t Seq, std::span<uint8_t> To) const {
    const int64_t N = static_cast<int64_t>(To.size());
    if (N == 0) return;
    if (Seq < FirstSeq() || N > FEndSeq - Seq) throw ERangeError();
    const int32_t From = WrapDown(FStart + static_cast<int32_t>(Seq - FirstSeq()));
    const size_t First = static_cast<size_t>(std::min<int64_t>(N, FBufSize - From));
    std::memcpy(To.data(), FBuffer.get() + From, First);
    std::memcpy(To.data() + First, FBuffer.get(), To.size() - First);
}

std::optional<TComRing::TCellHit> TComRing::HitCell(int32_t X, int32_t Y) const {
    if (Count() == 0) return std::nullopt;
    TCellHit Hit;
    Hit.Part = X < CellX(0, cpChar) ? cpHexHigh : cpChar;
    // The last column whose part starts at or left of X; the estimate from
    // the cell widths is off by at most one for the rounding of CellX.
    const int32_t HalvesPerColumn = Hit.Part == cpChar ? 2 : 5;
    const int32_t HexHalves = Hit.Part == cpChar ? CheckedMul(CheckedMul(5, FColumns), FCharWidth) : 0;
    const int32_t Halves = CheckedSub(CheckedMul(2, std::max(X, 0)), HexHalves);
    int32_t Column = std::clamp(Halves / CheckedMul(HalvesPerColumn, FCharWidth), 0, FColumns - 1);
    while (Column + 1 < FColumns && CellX(Column + 1, Hit.Part) <= X) ++Column;
    while (Column > 0 && CellX(Column, Hit.Part) > X) --Column;
    const int32_t Row = std::clamp(Y, 0, CheckedMul(FRows, FLineHeight) - 1) / FLineHeight;
    const int64_t Seq = TopSeq() + static_cast<int64_t>(Row) * FColumns + Column;
    Hit.Seq = std::clamp(Seq, FirstSeq(), FEndSeq - 1);
    return Hit;
}

void TComRing::ScrollLines(int32_t Lines) {
    const int32_t Top = TopLine();
    const int32_t Last = std::max(LastLine() - FRows + 1, Top);
    const int32_t Line = std::clamp(CheckedAdd(Top, Lines), 0, std::max(Top, Last));
    if (Line != Top) ScrollBarChange(Line);
}

void TComRing::SetBufSize(int32_t Size) {
    if (Size < 1) throw ERangeError();
    auto* Storage = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(Size), 1));
    if (!Storage) throw std::bad_alloc(); // nothing changed yet
    FBuffer.reset(Storage);
    FBufSize = Size;
    // Lines are never longer than the ring; the window lays itself out again.
    if (FColumns > FBufSize) FColumns = FBufSize;
    Clear();
}

void TComRing::DropLine() {
    // A line of a ring with as many columns as bytes can be longer than what
    // is held; dropping more than that would wrap FStart past FEnd.
    const int32_t Dropped = std::min(FColumns - FSkew, Count());
    if (FPosition == 0) {
        FStart = WrapDown(FStart + Dropped);
        ScrollToLine(0);
    } else {
        FStart = WrapDown(FStart + Dropped);
        FSkew = 0;
        Invalidate();
    }
}

void TComRing::DropLines(int32_t Lines) {
    // As many calls of DropLine, each a whole line of FColumns bytes (FSkew
    // is 0 and the ring holds them all).
    if (Lines <= 0) return;
    FStart = WrapDown(FStart + Lines * FColumns);
    if (FPosition == 0) ScrollToLine(0);
    else Invalidate();
}

void TComRing::Append(const uint8_t* Data, int32_t N) {
    // Byte by byte this is: drop line 0 when the ring is full, then write.
    // Runs of bytes that need no drop and do not wrap are copied at once.
    for (int32_t I = 0; I < N;) {
        if (FreeSpace() == 0) {
            DropLine();
            // The lines the rest will drop one by one, whole lines of what is
            // held, go at once: a flood into a small ring drops thousands of
            // lines a read, and each on its own cost a look at the view.
            const int32_t Rest = N - I - FreeSpace();
            if (Rest > FColumns && FSkew == 0) DropLines(std::min(Rest / FColumns, Count() / FColumns));
        }
        const int32_t Run = std::min({N - I, FreeSpace(), FBufSize - FEnd});
        std::memcpy(FBuffer.get() + FEnd, Data + I, static_cast<size_t>(Run));
        I += Run;
        FEnd = WrapDown(FEnd + Run);
        FEndSeq += Run;
    }
    if (N > 0) {
        // Many drops in one call can carry FStart past a scrolled-back FTop;
        // a view that now starts in the free gap would show stale bytes.
        if (WrapUp(FTop - FStart) > Count()) {
            FTop = FStart;
            FSkew = 0;
        }
        Invalidate();
    }
    FollowEnd();
}

int32_t TComRing::LastLine() const { return (Count() + FSkew) / FColumns; }

int32_t TComRing::TopLine() const { return CheckedAdd(WrapUp(FTop - FStart), FColumns - 1) / FColumns; }

void TComRing::ScrollToLine(int32_t Line) {
    // Lines outside 0 .. LastLine would put FTop outside the ring.
    Line = std::clamp(Line, 0, LastLine());
    if (Line == 0) FSkew = 0;
    const int32_t T = WrapDown(CheckedAdd(CheckedSub(CheckedMul(Line, FColumns), FSkew), FStart));
    if (T != FTop) {
        FTop = T;
        Invalidate();
    }
}

void TComRing::FollowEnd() {
    if (!Following()) return;
    int32_t Column = 0, Row = 0;
    if (GetCursorCell(Column, Row)) return;
    ScrollToLine(std::max(LastLine() - FRows + 1, 0));
}

bool TComRing::GetCursorCell(int32_t& Column, int32_t& Row) const {
    const int32_t Offset = WrapUp(FEnd - FTop);
    Column = Offset % FColumns;
    Row = Offset / FColumns;
    return Row < FRows;
}

void TComRing::ScrollBarChange(int32_t Position) {
    FPosition = Position;
    ScrollToLine(Position);
}

TLayoutRequest TComRing::Layout(int32_t ClientWidth, int32_t ClientHeight, int32_t CharWidth, int32_t LineHeight) {
    TLayoutRequest Request;
    // A view that follows the end (Following) and showed the newest
    // byte keeps showing it, with the rows above it full, whatever the new
    // grid: a wider or taller window would otherwise keep its top line and
    // show mostly empty rows. Any other view stays on the bytes it showed.
    int32_t CursorColumn = 0, CursorRow = 0;
    const bool ShowedEnd = Following() && GetCursorCell(CursorColumn, CursorRow);
    CharWidth = std::max(CharWidth, 1);
    LineHeight = std::max(LineHeight, 1);
    FCharWidth = CharWidth;
    // A column takes 7 half-characters; half a pixel must remain beside the
    // scroll bar. Division truncates toward zero, as for a negative width.
    const int32_t ColumnHalves = CheckedMul(7, CharWidth);
    int32_t Columns = CheckedSub(CheckedMul(2, ClientWidth), 2 * ScrollBarWidth + 1) / ColumnHalves;
    if (Columns <= 0) {
        Columns = 1;
        Request.Width = CheckedAdd(ColumnHalves, 2 * ScrollBarWidth + 2) / 2;
    } else if (Columns > FBufSize) {
        Columns = FBufSize;
        Request.Width = CheckedAdd(CheckedMul(ColumnHalves, FBufSize), 2 * ScrollBarWidth + 2) / 2;
    }
    FLineHeight = LineHeight;
    int32_t Rows = std::max(ClientHeight, 0) / LineHeight;
    if (Rows <= 0) {
        Rows = 1;
        Request.Height = LineHeight;
    } else if (CheckedMul(Columns, Rows) > FBufSize) {
        Rows = FBufSize / Columns;
        Request.Height = CheckedMul(Rows, LineHeight);
    }
    FColumns = Columns;
    FRows = Rows;
    // Keep FTop a line start under the new width by laying the grid out
    // backwards from it.
    const int32_t D = WrapUp(FTop - FStart);
    FSkew = (FColumns - D % FColumns) % FColumns;
    if (ShowedEnd) ScrollToLine(std::max(LastLine() - FRows + 1, 0));
    else FollowEnd();
    Invalidate();
    return Request;
}

std::array<std::span<const uint8_t>, 2> TComRing::HeldSpans() const {
    const uint8_t* Data = FBuffer.get();
    if (FEnd >= FStart) return {std::span<const uint8_t>(Data + FStart, static_cast<size_t>(FEnd - FStart)), {}};
    return {std::span<const uint8_t>(Data + FStart, static_cast<size_t>(FBufSize - FStart)),
            std::span<const uint8_t>(Data, static_cast<size_t>(FEnd))};
}

std::vector<uint8_t> TComRing::Bytes() const {
    const auto Spans = HeldSpans();
    std::vector<uint8_t> Out;
    Out.reserve(Spans[0].size() + Spans[1].size());
    for (const auto& S : Spans) Out.insert(Out.end(), S.begin(), S.end());
    return Out;
}

int32_t TComRing::CellX(int32_t Column, TCellPart Part) const {
    int32_t Halves = 0;
    switch (Part) {
    case cpHexHigh: Halves = CheckedMul(5, Column); break;
    case cpHexLow: Halves = CheckedAdd(CheckedMul(5, Column), 2); break;
    case cpChar: Halves = CheckedAdd(CheckedMul(5, FColumns), CheckedMul(2, Column)); break;
    }
    return CheckedMul(Halves, FCharWidth) / 2;
}

int32_t TComRing::RowY(int32_t Row) const { return CheckedMul(Row, FLineHeight); }

} // namespace bp
