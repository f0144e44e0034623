// SPDX-License-Identifier: GPL-3.0-or-later
// TTimedMerge: one stream of timed chunks made from several, each side's
// chunks dated by its own reader as its reads return, in that side's order.
// The merged stream is in the order of those dates across the sides: a chunk
// is held until no other side can bring an earlier one any more, which is
// when every other side that is present has brought one dated as late or
// later, or when the chunk has been held for the hold bound. A side that is
// silent thus delays the others' chunks by at most the hold; a side that is
// absent (its port closed or lost) delays nothing. A chunk that comes dated
// earlier than one already handed out (its reader was held up for longer
// than the hold) is late: it goes out next with its own date, and is counted.
// Equal dates go out in the order of the sides. No Qt.
// Threads: one object belongs to one thread at a time; its owner serializes
// the calls and gives the times.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "bytes/FrameSplitter.h"

namespace bp {

class TTimedMerge {
public:
    // Long enough for a reader that was put off by the scheduler between the
    // return of its read and its push; short enough not to be seen.
    static constexpr TSteadyDuration DefaultHold = std::chrono::milliseconds{20};
    // What all sides may hold together before the earliest chunks go out
    // whatever the others may still bring.
    static constexpr size_t DefaultMaxHeldBytes = size_t{1} << 20;

    struct TChunk {
        size_t Side = 0;
        TSteadyTime At;
        std::vector<uint8_t> Bytes;
    };

    // Sides are numbered from 0; all start present.
    explicit TTimedMerge(size_t Sides, TSteadyDuration Hold = DefaultHold, size_t MaxHeldBytes = DefaultMaxHeldBytes);

    size_t Sides() const { return FSides.size(); }
    TSteadyDuration Hold() const { return FHold; }

    // A chunk of Side read at At (a date earlier than the side's previous
    // one is taken as that). Empty chunks are ignored.
    void Push(size_t Side, TSteadyTime At, const uint8_t* Data, size_t Count);
    // A side that is absent brings nothing until it is present again, and no
    // chunk waits for it; what it brought before still goes out in order.
    void SetPresent(size_t Side, bool Present);
    bool Present(size_t Side) const { return FSides[Side].Present; }
    // A side whose chunks are dated as they are pushed (its owner reads the
    // clock under the lock that serializes the calls) can bring none dated
    // before the Now of a release: it keeps no other side's chunk waiting.
    void SetLive(size_t Side, bool Live);

    // Hands each chunk that may go out by Now to Out(TChunk&&), in order.
    template <class TOut> void Release(TSteadyTime Now, TOut&& Out) {
        while (const std::optional<size_t> Side = Due(Now, false)) Out(Pop(*Side));
    }
    // Hands out every chunk held, in order, whatever the others may bring.
    template <class TOut> void Flush(TOut&& Out) {
        while (const std::optional<size_t> Side = Due({}, true)) Out(Pop(*Side));
    }

    // When the earliest chunk held may go out at the latest (its date plus the
    // hold); nothing when none is held.
    std::optional<TSteadyTime> NextDeadline() const;
    bool Empty() const { return FHeldChunks == 0; }
    size_t HeldBytes() const { return FHeldBytes; }
    // Chunks handed out after a later one, since the merge was made.
    uint64_t Late() const { return FLate; }

private:
    struct TSide {
        std::deque<TChunk> Held;
        bool Present = true;
        bool Live = false;
        bool HaveLast = false;
        TSteadyTime Last; // the side's latest date
    };
    // The side whose first chunk goes out next, if one may by Now.
    std::optional<size_t> Due(TSteadyTime Now, bool All) const;
    TChunk Pop(size_t Side);

    std::vector<TSide> FSides;
    TSteadyDuration FHold;
    size_t FMaxHeldBytes;
    size_t FHeldBytes = 0;
    size_t FHeldChunks = 0;
    bool FHaveOut = false;
    TSteadyTime FLastOut; // the latest date handed out
    uint64_t FLate = 0;
};

} // namespace bp
