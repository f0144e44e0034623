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

#include "capture/FrameSplitter.h"
#include "serial/SerialCom.h"

namespace bp {

using TWallTime = std::chrono::system_clock::time_point;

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
    TCaptureMark Event = cmOpened;
    std::string Detail;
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

// The row as a line of the capture's text log, with the local time of day:
// "09:41:07.330  +    12.345  RX  41 54 0D 0A  AT..".
std::string FrameRowText(const TFrameRow& Row);
// The row's bytes as hex, "41 54 0D 0A"; empty for an event.
std::string FrameRowHex(const TFrameRow& Row);
// The bytes as characters: printable ASCII, '.' for the others.
std::string FrameRowChars(const TFrameRow& Row);
// "HH:MM:SS.mmm" of the local time of day.
std::string TimeOfDayText(TWallTime Wall);
// The gap in milliseconds with three decimals, "-" without one.
std::string GapText(const TFrameRow& Row);

// The port events that a poll of the line shows: a break, line errors
// (named), and the modem lines when they differ from Last (bits of the lines
// last told, -1 after an open: the state then is told too). Tell is called
// with each event in order.
template <class TTell>
void LineStateMarks(TComErrors Errors, bool DSR, bool CTS, bool DCD, bool RI, int& Last, TTell&& Tell) {
    if (Errors.Contains(ceBreak)) Tell(cmBreak, std::string());
    std::string Kinds;
    static const std::pair<TComError, const char*> Names[] = {
        {ceFrame, "framing"}, {ceParity, "parity"}, {ceOverrun, "overrun"}};
    for (const auto& [Error, Name] : Names)
        if (Errors.Contains(Error)) Kinds += (Kinds.empty() ? "" : ", ") + std::string(Name);
    if (!Kinds.empty()) Tell(cmLineError, Kinds);
    const int Lines = (DSR ? 1 : 0) | (CTS ? 2 : 0) | (DCD ? 4 : 0) | (RI ? 8 : 0);
    if (Lines == Last) return;
    Last = Lines;
    auto State = [](const char* Name, bool On) { return std::string(Name) + (On ? " on" : " off"); };
    Tell(cmModem, State("DSR", DSR) + ", " + State("CTS", CTS) + ", " + State("DCD", DCD) + ", " + State("RI", RI));
}

class TFrameFeed {
public:
    static constexpr size_t DefaultCapacity = 100000;
    static constexpr size_t DefaultMaxFrameBytes = 64;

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
    // The port is about to open (Kind cmOpened or cmReopened) at a line with
    // Timing: its mark comes at the first byte or at PortOpened, whichever
    // comes first, so it is always above the connection's bytes;
    // PortOpenFailed drops a mark not yet made.
    void PortOpening(TCaptureMark Kind, std::string_view Detail, TFrameTiming Timing);
    void PortOpened();
    void PortOpenFailed();
    // Frames from now on end by this line's gap.
    void SetTiming(TFrameTiming Timing);
    // The longest a row holds from the next frame on (the open frame ends).
    void SetMaxFrameBytes(size_t Bytes);
    size_t MaxFrameBytes() const;
    // Keeps at most Capacity rows not yet taken from now on.
    void SetCapacity(size_t Capacity);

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
    TFrameSplitter FSplitter;
    TSink FSink;
    TFrameRing FRows;
    size_t FDropped = 0;
    bool FOpenWaits = false;
    bool FOpenByBytes = false; // the open's mark came with bytes before PortOpened
    TCaptureMark FOpenKind = cmOpened;
    std::string FOpenDetail;
    // Wall times are counted from here along the steady clock.
    TSteadyTime FSteadyAnchor;
    TWallTime FWallAnchor;
};

enum TFrameFilter : uint8_t { ffBoth, ffRx, ffTx };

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

    // The next shown row after From (before it when Backward; from the first
    // or the last row without From) whose bytes hold Pattern, going round
    // past the end. A match may run on into the continuation rows after its
    // row: a frame's bytes are found whole. Nothing for an empty pattern or
    // one found nowhere.
    std::optional<size_t> Find(std::span<const uint8_t> Pattern, std::optional<size_t> From, bool Backward) const;

private:
    bool Passes(const TFrameRow& Row) const;
    bool Holds(size_t Index, std::string_view Pattern, std::string& Joined) const;

    size_t FCapacity;
    TFrameFilter FFilter = ffBoth;
    TFrameRing FAll;
    uint64_t FFirst = 0;         // the number of FAll's first row
    std::deque<uint64_t> FShown; // numbers of the rows that pass the filter
};

} // namespace bp
