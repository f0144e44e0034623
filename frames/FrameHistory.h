// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of a port's traffic for a live view: TFrameFeed splits what the
// watcher thread reads and what is written to the port into frames (the
// capture's splitter) and keeps them until the view takes them; TFrameHistory
// is what the view holds, bounded, the oldest dropped, with a filter by
// direction. No Qt.
// Threads: TFrameFeed's calls may come from any thread; each holds its lock
// for an append or a swap only, so the thread that reads the port never waits
// for the one that shows the frames. TFrameHistory belongs to one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes/FrameReading.h"
#include "bytes/FrameText.h"

namespace bp {

// One row of the view: a frame, the continuation of the one before, or a
// port event.
struct TFrameRow {
    TRecordKind Kind = rkFrame;
    TFrameDir Dir = fdRx;
    TSteadyTime At;
    TWallTime Wall; // At on the system's clock
    bool HasGap = false;
    TSteadyDuration Gap{0};
    std::string Bytes;
    // The longest a row held when it was made: its log line pads the hex to it.
    size_t Columns = 0;
    TCaptureMark Event = cmOpened;
    std::string Detail;
    // A frame's first row, when frames are decoded or checked: the
    // decoder's words and the verdict.
    std::string Decode;
    TVerdict Verdict = vdNone;
};

// Rows in a ring of slots that are used again: a row put in the place of
// one dropped or cleared reuses its storage, so a steady stream of frames
// allocates nothing once the ring has grown to its size.
class TFrameRing {
public:
    size_t Size() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    TFrameRow& operator[](size_t Index) { return FSlots[Slot(Index)]; }
    const TFrameRow& operator[](size_t Index) const { return FSlots[Slot(Index)]; }
    const TFrameRow& Front() const { return (*this)[0]; }
    // A slot after the last row, holding whatever it held before: the
    // caller sets every field.
    TFrameRow& PushBack();
    void Push(const TFrameRow& Row) { PushBack() = Row; }
    void PopFront();
    void Clear() { FHead = FCount = 0; }
    // Gives back the slots beyond the rows held.
    void Shrink();
    // Room for Rows rows without moving those held: a ring that grows to
    // its bound row by row copies what it holds each time it doubles. The
    // room costs address space only until rows fill it.
    void Reserve(size_t Rows) { FSlots.reserve(Rows); }

private:
    size_t Slot(size_t Index) const {
        const size_t I = FHead + Index;
        return I < FSlots.size() ? I : I - FSlots.size();
    }
    std::vector<TFrameRow> FSlots;
    size_t FHead = 0;
    size_t FCount = 0;
};

// The row as the capture's log writes it in a log of the same longest
// frame, with the local time of day: "09:41:07.330  +    12.345  RX  41 54 0D 0A  AT..".
std::string FrameRowText(const TFrameRow& Row);
// The row's bytes as hex, "41 54 0D 0A"; empty for an event.
std::string FrameRowHex(const TFrameRow& Row);
// The size of FrameRowText(Row), without writing it.
size_t FrameRowTextSize(const TFrameRow& Row);
// The bytes as characters: printable ASCII, '.' for the others.
std::string FrameRowChars(const TFrameRow& Row);
// An event's words, "port lost: device gone"; empty for a frame.
std::string FrameRowEvent(const TFrameRow& Row);
// The gap as the log writes it (GapText), "-" without one.
std::string GapText(const TFrameRow& Row);
// The row as the Lines view copies it: "09:41:07.330  RX  OK\r\n", the
// bytes as text with escapes; an event "09:41:07.352  --  port lost: ...".
std::string LineRowText(const TFrameRow& Row);
// The verdict's word: "bad", "good", or empty.
const char* VerdictText(TVerdict Verdict);

class TFrameFeed {
public:
    static constexpr size_t DefaultCapacity = 100000;
    static constexpr size_t DefaultMaxFrameBytes = ViewFrameBytes;

    // Keeps at most Capacity rows not yet taken (the oldest dropped).
    explicit TFrameFeed(size_t Capacity = DefaultCapacity, size_t MaxFrameBytes = DefaultMaxFrameBytes);

    // Dated now, under the lock, so that rows fed from several threads come
    // out in the order they were fed and their times never go back.
    void Received(const uint8_t* Data, size_t Count);
    void Sent(const uint8_t* Data, size_t Count);
    void Marked(TCaptureMark Kind, std::string_view Detail = {});
    // The same with the caller's times (taken as the latest time fed when
    // earlier).
    void Received(const uint8_t* Data, size_t Count, TSteadyTime At);
    void Sent(const uint8_t* Data, size_t Count, TSteadyTime At);
    void Marked(TCaptureMark Kind, std::string_view Detail, TSteadyTime At);
    // Bytes of any direction (a tapped line's fdA and fdB) read at At.
    void Bytes(TFrameDir Dir, const uint8_t* Data, size_t Count, TSteadyTime At);
    // The port is about to open (Kind cmOpened or cmReopened) at a line with
    // Timing: its mark comes at the first byte or at PortOpened, whichever
    // comes first, so it is always above the connection's bytes;
    // PortOpenFailed drops a mark not yet made.
    void PortOpening(TCaptureMark Kind, std::string_view Detail, TFrameTiming Timing);
    void PortOpened();
    void PortOpenFailed();
    // Frames from now on end by this line's gap.
    void SetTiming(TFrameTiming Timing);
    // How frames are cut, decoded and checked from the next frame on (the
    // open one ends).
    void SetReading(const TFrameReading& Reading);
    TFrameReading Reading() const;
    // The longest a row holds from the next frame on (the open frame ends).
    void SetMaxFrameBytes(size_t Bytes);
    size_t MaxFrameBytes() const;
    // Keeps at most Capacity rows not yet taken from now on.
    void SetCapacity(size_t Capacity);
    // Bytes come this long after they were read (a tapped line's are held to
    // be put in order): a frame ends by silence only once the silence ran out
    // this long before the take.
    void SetHoldBack(TSteadyDuration HoldBack);
    // Where the rows' wall times are counted from (made with the feed).
    const TClockAnchor& Anchor() const { return FAnchor; }

    // Moves the rows fed since the last call to Out (which it empties
    // first), after ending a frame whose silence ran out by Now. Returns how
    // many rows were dropped unseen since the last call.
    size_t Take(TFrameRing& Out, TSteadyTime Now);
    size_t Take(TFrameRing& Out) { return Take(Out, std::chrono::steady_clock::now()); }

private:
    struct TSink final : TFrameSink {
        TFrameFeed* Feed;
        void Record(const TFrameRecord& R) override;
    };
    void Add(TFrameDir Dir, const uint8_t* Data, size_t Count, const TSteadyTime* At);
    void AddMark(TCaptureMark Kind, std::string_view Detail, const TSteadyTime* At);
    void MarkOpen(TSteadyTime At); // the open's mark, when one waits [under FLock]

    mutable std::mutex FLock;
    size_t FCapacity;
    TFrameReader FReader;
    TSink FSink;
    TFrameRing FRows;
    size_t FDropped = 0;
    TSteadyDuration FHoldBack{0};
    bool FOpenWaits = false;
    bool FOpenByBytes = false; // the open's mark came with bytes before PortOpened
    TCaptureMark FOpenKind = cmOpened;
    std::string FOpenDetail;
    // Wall times are counted from here along the steady clock.
    TClockAnchor FAnchor;
};

// ffBoth shows every direction; ffA and ffB a tapped line's.
enum TFrameFilter : uint8_t { ffBoth, ffRx, ffTx, ffA, ffB };

// What the view shows: rows by number, the oldest dropped past Capacity;
// events show under every filter, continuations with their frame.
class TFrameHistory {
public:
    explicit TFrameHistory(size_t Capacity = TFrameFeed::DefaultCapacity);

    // Adds the rows; returns how many of the rows shown before were dropped
    // from the front (their numbers go to the rows after them).
    struct TChange {
        size_t Dropped = 0; // rows shown that left the front
        size_t Added = 0;   // rows shown that came at the end
    };
    TChange Append(const TFrameRing& Rows);
    void SetFilter(TFrameFilter Filter);
    TFrameFilter Filter() const { return FFilter; }
    // Keeps at most Capacity rows (at least 1), the oldest dropped at once.
    void SetCapacity(size_t Capacity);
    void Clear();

    size_t Size() const { return FShown.size(); }
    const TFrameRow& Row(size_t Index) const { return FAll[static_cast<size_t>(FShown[Index] - FFirst)]; }
    size_t Capacity() const { return FCapacity; }

    // Every row added has a number that stays with it while it is held,
    // whatever leaves the front or the filter hides: Number of a shown row,
    // the first shown row numbered Number or later (Size() when none), and
    // the number the next row added will have.
    uint64_t Number(size_t Index) const { return FShown[Index]; }
    size_t IndexOf(uint64_t Number) const;
    uint64_t EndNumber() const { return FFirst + FAll.Size(); }

    // The next shown row after From (before it when Backward; from the first
    // or the last row without From) that holds Pattern, going round past the
    // end, found in one go (TFrameFind finds it in pieces). Nothing for an
    // empty pattern or one found nowhere.
    std::optional<size_t> Find(std::span<const uint8_t> Pattern, std::optional<size_t> From, bool Backward) const;

private:
    bool Passes(const TFrameRow& Row) const;

    size_t FCapacity;
    TFrameFilter FFilter = ffBoth;
    TFrameRing FAll;
    uint64_t FFirst = 0;         // the number of FAll's first row
    std::deque<uint64_t> FShown; // numbers of the rows that pass the filter
};

// Finding the next row whose check or decoding failed, after shown row From
// (from the first without it), going round past the end, in pieces of
// bounded work, so a view searches a long history from its event loop.
// Rows are followed by their numbers, as TFrameFind does. No Qt; one thread.
class TBadFind {
public:
    TBadFind(const TFrameHistory& History, std::optional<size_t> From);
    // Looks at Budget rows more at most; true when the search is over.
    bool Step(const TFrameHistory& History, uint64_t Budget);
    bool Done() const { return FDone; }
    // The shown row found, once done: nothing when no row is bad (or the
    // one found has left the history since).
    std::optional<size_t> Match(const TFrameHistory& History) const;

private:
    uint64_t FStart = 0; // the number after From's: the second pass ends there
    uint64_t FNext = 0;  // the number looked at next
    uint64_t FEnd = 0;   // the first pass ends at the rows held when it began
    bool FWrapped = false;
    bool FDone = false;
    std::optional<uint64_t> FFound;
};

// Finding the row that holds a pattern, in pieces of bounded work, so that a
// view searches a long history from its event loop a few milliseconds at a
// time. A frame row holds the bytes of a match that starts in it, and a match
// may run on into the continuation rows after it, so a frame's bytes are found
// whole; an event row holds its words (FrameRowEvent). Bytes are compared by a
// prefix table, so the work is linear in the bytes looked at and the
// pattern's length, whatever either holds. Rows are followed by their
// numbers: rows that leave the front between pieces are left out, rows added
// after the search began are looked at only where a match runs on into them.
// No Qt; one thread, with the history it searches.
class TFrameFind {
public:
    // A backward search goes down in blocks of this many rows, each
    // searched from its first row up for its last match.
    static constexpr size_t DefaultBlockRows = 16384;

    // Next after shown row From, or previous before it when Backward, as
    // TFrameHistory::Find.
    TFrameFind(std::vector<uint8_t> Pattern, const TFrameHistory& History, std::optional<size_t> From, bool Backward,
               size_t BlockRows = DefaultBlockRows);

    // Does at most Budget units of work more (a byte compared, a row or a
    // table entry taken); true when the search is over.
    bool Step(const TFrameHistory& History, uint64_t Budget);
    bool Done() const { return FDone; }
    // The shown row found, once done: nothing when none holds the pattern
    // (or the row found has left the history since).
    std::optional<size_t> Match(const TFrameHistory& History) const;
    // The units of work done so far.
    uint64_t Work() const { return FWork; }
    bool Backward() const { return FBackward; }

private:
    // Rows numbered [Lo, Hi) in which a match may start, the first match
    // wanted or the last.
    struct TPass {
        uint64_t Lo = 0, Hi = 0;
        bool Last = false;
    };

    bool BuildTable(uint64_t& Units);
    void StartBlock(const TFrameHistory& History);
    // Scans the block; true when it ended.
    bool ScanBlock(const TFrameHistory& History, uint64_t& Units);
    bool EndBlock(const TFrameHistory& History);
    const std::string& Haystack(const TFrameRow& Row);
    uint64_t MatchStart(const TFrameHistory& History, size_t Index, size_t Offset, uint64_t& Units);

    std::string FPattern;
    std::vector<uint32_t> FTable; // for each prefix, the longest proper border
    size_t FBuilt = 1;            // the table holds this many entries
    uint32_t FBorder = 0;         // the border of the prefix being built
    bool FBackward;
    size_t FBlockRows;
    std::vector<TPass> FPasses; // still to search, the next one last
    uint64_t FBlockLo = 0, FBlockHi = 0;
    // Where the block's scan is: the row's number, the next byte in it, the
    // pattern's bytes matched up to there, and past the block's end the bytes
    // looked at there.
    uint64_t FRow = 0;
    size_t FOffset = 0;
    uint32_t FMatched = 0;
    bool FRowStarted = false;
    size_t FPastEnd = 0;
    std::optional<uint64_t> FFound; // the number of the row a match starts in
    std::string FEventWords;
    bool FDone = false;
    uint64_t FWork = 0;
};

} // namespace bp
