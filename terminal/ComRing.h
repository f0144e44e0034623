// SPDX-License-Identifier: GPL-3.0-or-later
// The byte ring of a terminal window with its view position and layout values:
// which bytes are held, how they are cut into lines, which line is at the top.
// No Qt and no lock: the window that holds it serializes every call.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace bp {

// A client size the layout asks the window for; -1 where it asks nothing.
struct TLayoutRequest {
    int32_t Width = -1;
    int32_t Height = -1;
    bool Any() const { return Width >= 0 || Height >= 0; }
};

// Bytes by their sequence numbers (see TComRing::EndSeq): Begin up to, not
// including, End.
struct TSeqRange {
    int64_t Begin = 0;
    int64_t End = 0;
    bool Empty() const { return End <= Begin; }
    bool Contains(int64_t Seq) const { return Seq >= Begin && Seq < End; }
    bool operator==(const TSeqRange&) const = default;
};

// The three places of a cell on a row: its hex digits and its character.
enum TCellPart : uint8_t { cpHexHigh, cpHexLow, cpChar };

class TComRing {
public:
    static constexpr int32_t ScrollBarWidth = 16; // pixels at the right edge

    TComRing();

    int32_t Count() const;
    int32_t FreeSpace() const;
    void Clear();
    // Empties the ring. Raises what the allocation raises and then keeps the
    // old storage, capacity and contents.
    void SetBufSize(int32_t Size);
    void Append(const uint8_t* Data, int32_t N);
    void ScrollToLine(int32_t Line);
    void FollowEnd();
    bool GetCursorCell(int32_t& Column, int32_t& Row) const;

    // The line that holds the cursor: the scroll bar's maximum.
    int32_t LastLine() const;
    // The line at FTop: what painting gives the scroll bar as its position.
    int32_t TopLine() const;
    // The scroll bar reports a new position; a line past the last one (after
    // a capacity change, before the next paint) means the last one.
    void ScrollBarChange(int32_t Position);

    // Fits whole cells into a client area for the given character metrics.
    // The values it sets never leave FColumns or FRows at 0 or FColumns above
    // FBufSize; the size it returns is what the window must become for them
    // to fit exactly, after which the layout runs again.
    TLayoutRequest Layout(int32_t ClientWidth, int32_t ClientHeight, int32_t CharWidth, int32_t LineHeight);

    // Held bytes, oldest first.
    std::vector<uint8_t> Bytes() const;
    // The same bytes where they lie in the ring: the part up to the ring's
    // end, then the part that wrapped to its start (empty when none did).
    // Valid until the next change of the ring.
    std::array<std::span<const uint8_t>, 2> HeldSpans() const;

    // Calls Cell(Column, Row, Byte) for every cell the view shows, row by row.
    template <typename F> void ForEachShownCell(F&& Cell) const { ForEachShownCellFrom(0, FRows, Cell); }
    // The same from the cell Offset cells after FTop up to the end of row
    // LastRow - 1 (or the cursor, if sooner).
    template <typename F> void ForEachShownCellFrom(int64_t Offset, int32_t LastRow, F&& Cell) const {
        const int64_t Shown = WrapUp(FEnd - FTop);
        if (Offset < 0 || Offset >= Shown) return;
        int32_t I = static_cast<int32_t>((FTop + Offset) % FBufSize);
        int32_t Column = static_cast<int32_t>(Offset % FColumns);
        for (int32_t Row = static_cast<int32_t>(Offset / FColumns); Row < std::min(LastRow, FRows); ++Row) {
            for (; Column < FColumns && I != FEnd; ++Column) {
                Cell(Column, Row, FBuffer[static_cast<size_t>(I)]);
                I = WrapDown(I + 1);
            }
            Column = 0;
        }
    }

    // Every byte ever appended has a sequence number, counted from 0 and never
    // reused; a byte's value never changes while the view can show it, so a
    // painter that remembers the numbers it drew knows what changed since.
    // The number one past the newest byte, and that of the byte at FTop.
    int64_t EndSeq() const { return FEndSeq; }
    int64_t TopSeq() const { return FEndSeq - WrapUp(FEnd - FTop); }
    // How many times the ring was emptied: the numbers before it mean nothing after.
    uint64_t Clears() const { return FClears; }
    // The number of the oldest byte held.
    int64_t FirstSeq() const { return FEndSeq - Count(); }

    // The bytes the user selected, as far as the ring still holds them: bytes
    // the ring drops leave the selection, and emptying the ring ends it.
    TSeqRange Selection() const;
    // Selects Range (clipped to the bytes held); an empty range ends the
    // selection. Its first byte becomes the anchor an extension grows from,
    // its last the free end.
    void SetSelection(TSeqRange Range);
    // Selects from byte Anchor to byte Focus, both included, in either order;
    // an extension then grows from Anchor.
    void Select(int64_t Anchor, int64_t Focus);
    // The byte the selection grows from and its free end; while nothing is
    // selected, both are meaningless.
    int64_t SelectionAnchor() const { return std::clamp(FAnchor, FirstSeq(), std::max(FEndSeq - 1, FirstSeq())); }
    int64_t SelectionFocus() const { return FFocus; }
    // Moves the selection's free end by a key's step and scrolls as little as
    // needed to keep it in view. With nothing selected, it starts from the
    // first byte in view (moving on) or the last (moving back).
    enum TSelectMove : uint8_t {
        smByteBack,
        smByteOn,
        smRowBack,
        smRowOn,
        smPageBack,
        smPageOn,
        smRowStart,
        smRowEnd,
        smFirst,
        smLast
    };
    void ExtendSelection(TSelectMove Move);
    // Scrolls as little as needed for byte Seq's line to be in view.
    void KeepInView(int64_t Seq);
    // Scrolls the view, when it does not show it already, so that the line
    // holding byte Seq is in view (about a third of the way down).
    void ShowSeq(int64_t Seq);
    // The user is pressing the mouse to make a selection: the view holds
    // still meanwhile. Letting go follows the end again (when Following says
    // so) only if the press ended a selection that held the view: a plain
    // click leaves the view where it is until a byte arrives.
    void SetSelecting(bool On);
    bool Selecting() const { return FSelecting; }
    // Whether new bytes scroll the view to the end: auto scroll is on, and no
    // selection exists or is being made (a selection holds the view as a
    // view scrolled back does).
    bool Following() const;
    // Copies the held bytes Seq .. Seq + To.size() - 1 into To; a range
    // not wholly held raises ERangeError.
    void ReadSeq(int64_t Seq, std::span<uint8_t> To) const;

    // The held byte under a point of the client area (layout pixels), the
    // point taken to the nearest shown row and column and the byte to the
    // bytes held (a point after the newest byte gives the newest byte), with
    // the column it lies in: cpHexHigh for the hex column, cpChar for the
    // characters. Nothing while the ring is empty.
    struct TCellHit {
        int64_t Seq = 0;
        TCellPart Part = cpHexHigh;
    };
    std::optional<TCellHit> HitCell(int32_t X, int32_t Y) const;
    // Scrolls the view by Lines lines as the scroll bar would: up as far as
    // line 0, down as far as the view that shows the cursor's line last.
    void ScrollLines(int32_t Lines);

    // Where a cell part starts, in pixels from the left: a column takes five
    // half-characters of hex (two digits and a gap), the character column
    // starts after all hex columns and gives each byte one character.
    int32_t CellX(int32_t Column, TCellPart Part) const;
    int32_t RowY(int32_t Row) const;

    // The "Auto scroll" state; switching it on does not scroll by itself.
    void SetAutoScroll(bool On) { FAutoScroll = On; }

    // The ring, view and layout values, read only: they change through the
    // operations above.
    const uint8_t* Buffer() const { return FBuffer.get(); }
    int32_t BufSize() const { return FBufSize; }
    int32_t Start() const { return FStart; }
    int32_t End() const { return FEnd; }
    int32_t Top() const { return FTop; }
    int32_t Columns() const { return FColumns; }
    int32_t Rows() const { return FRows; }
    int32_t CharWidth() const { return FCharWidth; }
    int32_t LineHeight() const { return FLineHeight; }
    int32_t Skew() const { return FSkew; }
    // The scroll bar's position and the "Auto scroll" check mark, mirrored
    // here so that appends on another thread never read a widget.
    int32_t Position() const { return FPosition; }
    bool AutoScroll() const { return FAutoScroll; }

    // Called whenever what the window shows changes.
    std::function<void()> OnInvalidate;

private:
    // Taken zeroed from the system and untouched until written, so a ring of
    // a gigabyte costs memory only as bytes arrive in it.
    std::unique_ptr<uint8_t[], void (*)(void*)> FBuffer{nullptr, std::free};
    int32_t FBufSize = 0;
    int32_t FStart = 0;
    int32_t FEnd = 0;
    int32_t FTop = 0;
    int32_t FColumns = 1;
    int32_t FRows = 1;
    int32_t FCharWidth = 8;
    int32_t FLineHeight = 16;
    int32_t FSkew = 0;
    int32_t FPosition = 0;
    bool FAutoScroll = true;
    int64_t FEndSeq = 0;
    uint64_t FClears = 0;
    TSeqRange FSelection;
    int64_t FAnchor = 0;
    int64_t FFocus = 0;
    bool FSelecting = false;
    bool FEndedWhileSelecting = false; // a press ended a selection
    // The line holding byte Seq, and the first byte of a line.
    int32_t LineOf(int64_t Seq) const;
    int64_t LineStart(int32_t Line) const;
    void Invalidate() const;
    void DropLine();
    void DropLines(int32_t Lines);
    int32_t WrapUp(int32_t V) const { return V < 0 ? V + FBufSize : V; }
    int32_t WrapDown(int32_t V) const { return V >= FBufSize ? V - FBufSize : V; }
};

} // namespace bp
