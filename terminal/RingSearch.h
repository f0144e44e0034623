// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a byte pattern in what a terminal window's ring holds: the matches
// in a stretch of it, the next or previous match from a place (wrapping once
// round everything held), and the number of all matches, the last two done in
// pieces so that the window's lock can be let go between them. Places are byte
// sequence numbers (TComRing::EndSeq), which stay with a byte for as long as
// the ring holds it, so bytes dropped between pieces are simply left out.
// Every search reads each byte it looks at once, whatever the pattern and the
// bytes (overlapping matches over long runs of one byte included), and its
// work is at most about twice the bytes read plus the pattern's length: a
// call over [From, To) reads To - From plus the pattern's length, a piece
// about PieceBytes.
// No Qt and no lock: the caller holds the window's lock for each call that
// reads the ring, and serializes the calls on one object.
#pragma once

#include "terminal/ComRing.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace bp {

// Matches of Pattern that start in [From, To) and lie wholly in the bytes the
// ring holds (a match may run on past To); overlapping matches all count. An
// empty pattern matches nothing.
std::optional<int64_t> FirstMatch(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To);
std::optional<int64_t> LastMatch(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To);
int64_t CountMatches(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To);
// The bytes covered by matches that show any byte of [From, To), each match
// clipped to it, overlapping and touching ones joined; at most MaxRanges
// ranges (the rest left out). Reads To - From plus twice the pattern's
// length, so a long match across a small view costs little.
std::vector<TSeqRange> MatchedBytes(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To,
                                    size_t MaxRanges);

// A pattern made ready to be matched against bytes read one way, oldest first
// or newest first, in pieces of any size: the Knuth-Morris-Pratt table, which
// says how much of the pattern is still matched when a byte does not go on
// with it, so no byte is ever read twice. What a reading carries from one
// piece to the next is how much of the pattern the bytes read so far end with.
// One reader serves any number of readings, each with a state of its own.
class TPatternReader {
public:
    TPatternReader(std::span<const uint8_t> Pattern, bool Backward);
    size_t Size() const { return FPattern.size(); }
    bool Backward() const { return FBackward; }
    // Reads Data[0, N) in the reader's direction (backward: Data[N - 1]
    // first), State carried in and out; calls Found(Offset) with the offset
    // in Data of the first byte of each match completed, in the order read,
    // until Found returns false; false when it did. Forward, a match begun in
    // bytes read before starts at a negative offset.
    template <typename F> bool Read(const uint8_t* Data, size_t N, uint32_t& State, F&& Found) const;

private:
    std::vector<uint8_t> FPattern; // reversed when backward: in the order the bytes are read
    std::vector<uint32_t> FFail;   // [Q]: the longest proper border of the first Q bytes
    bool FBackward;
};

// The next match from a place, or the previous one, found in pieces. Forward:
// the first match starting at or after From among the bytes held when the
// search began, else the first from the oldest byte on. Backward: the last
// match starting before From, else the last of all.
class TRingFind {
public:
    TRingFind(std::vector<uint8_t> Pattern, int64_t From, bool Backward);

    // Looks through about PieceBytes more; true when done.
    bool Step(const TComRing& Ring, int64_t PieceBytes);
    bool Done() const { return FPhase == phDone; }
    // Where the match found starts: a byte the ring held at the last Step.
    std::optional<int64_t> Match() const { return FMatch; }
    const std::vector<uint8_t>& Pattern() const { return FPattern; }
    bool Backward() const { return FBackward; }

private:
    enum TPhase : uint8_t { phStart, phFirst, phWrapped, phDone };
    std::vector<uint8_t> FPattern;
    int64_t FFrom;
    bool FBackward;
    TPatternReader FReader;
    uint32_t FState = 0; // the reader's, carried from piece to piece
    TPhase FPhase = phStart;
    int64_t FEnd = 0; // EndSeq when the search began
    int64_t FPos = 0; // forward: the next byte to read; backward: one past it
    std::optional<int64_t> FMatch;
    void Finish(std::optional<int64_t> Match);
    // A pass reached its bound: the second ends the search with no match,
    // the first goes round, reading afresh from Restart; true when the search
    // ended.
    bool PassEnded(int64_t Restart);
};

// The number of matches among all bytes the ring holds, counted in pieces and
// then kept up to date with the bytes the ring drops and takes in. Matches
// are counted by the block of sequence numbers they start in, so a match's
// rank (for "n of m") costs at most one block of searching.
class TMatchCount {
public:
    static constexpr int64_t BlockBytes = 1 << 20;

    explicit TMatchCount(std::vector<uint8_t> Pattern);

    // Brings the count up to date with what the ring dropped, then counts
    // about PieceBytes more; true when the count covers all the ring holds.
    bool Step(const TComRing& Ring, int64_t PieceBytes);
    // Matches counted so far (all of them once Step said so).
    int64_t Total() const { return FTotal; }
    // How much of the held bytes the count covers, 0 .. 1.
    double Covered(const TComRing& Ring) const;
    // The matches that start before Seq, when the count reaches that far.
    std::optional<int64_t> Before(const TComRing& Ring, int64_t Seq) const;
    const std::vector<uint8_t>& Pattern() const { return FPattern; }

private:
    struct TBlock {
        int64_t Index; // the block of sequence numbers Index * BlockBytes ..
        int64_t Count;
    };
    std::vector<uint8_t> FPattern;
    TPatternReader FReader;
    uint32_t FState = 0;        // the reader's, carried from piece to piece
    std::deque<TBlock> FBlocks; // ascending, the first holding the oldest counted start; none without matches
    int64_t FFrom = 0;          // the oldest start the count covers
    int64_t FRead = 0;          // the next byte to read
    int64_t FTotal = 0;
    // Every match starting before this is counted.
    int64_t Counted() const;
    void Add(int64_t Index, int64_t Count);
};

} // namespace bp
