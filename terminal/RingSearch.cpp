// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern search over a ring's held bytes. The bytes lie in at most two
// spans (up to the ring's end, then from its start); each is searched where it
// lies, and the few bytes on either side of the seam between them are copied
// out to find the matches that cross it, so nothing else is ever copied.
#include "terminal/RingSearch.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace bp {

namespace {

// Calls Found(Offset) for each match in Data[0, N), overlapping ones
// included, in order, until Found returns false; false when it did.
template <typename F> bool ScanBuffer(const uint8_t* Data, size_t N, std::span<const uint8_t> Pattern, F&& Found) {
    const size_t L = Pattern.size();
    size_t I = 0;
    while (N - I >= L) {
        const void* Hit = memmem(Data + I, N - I, Pattern.data(), L);
        if (!Hit) return true;
        const size_t At = static_cast<size_t>(static_cast<const uint8_t*>(Hit) - Data);
        if (!Found(At)) return false;
        I = At + 1;
    }
    return true;
}

// Calls Found(Seq) for each match starting in [From, To) that lies wholly in
// the held bytes, in order, until Found returns false.
template <typename F>
void ScanRing(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To, F&& Found) {
    const int64_t L = static_cast<int64_t>(Pattern.size());
    if (L == 0) return;
    const int64_t First = Ring.FirstSeq();
    From = std::max(From, First);
    To = std::min(To, Ring.EndSeq() - L + 1);
    if (To <= From) return;
    const auto Spans = Ring.HeldSpans();
    const int64_t Head = static_cast<int64_t>(Spans[0].size());
    // The bytes to look at, as offsets from the oldest byte held.
    const int64_t A = From - First;
    const int64_t B = To - First + L - 1;
    if (A < Head) {
        const int64_t End = std::min(B, Head);
        if (!ScanBuffer(Spans[0].data() + A, static_cast<size_t>(End - A), Pattern,
                        [&](size_t At) { return Found(From + static_cast<int64_t>(At)); }))
            return;
    }
    if (B <= Head) return;
    if (A < Head && L > 1) {
        // The matches that start before the seam and end after it.
        const int64_t S = std::max(A, Head - L + 1);
        const int64_t E = std::min(B, Head + L - 1);
        std::vector<uint8_t> Seam(static_cast<size_t>(E - S));
        std::memcpy(Seam.data(), Spans[0].data() + S, static_cast<size_t>(Head - S));
        std::memcpy(Seam.data() + (Head - S), Spans[1].data(), static_cast<size_t>(E - Head));
        bool Stopped = false;
        ScanBuffer(Seam.data(), Seam.size(), Pattern, [&](size_t At) {
            if (S + static_cast<int64_t>(At) >= Head) return false; // lies after the seam: found below
            Stopped = !Found(First + S + static_cast<int64_t>(At));
            return !Stopped;
        });
        if (Stopped) return;
    }
    const int64_t Lo = std::max(A, Head) - Head;
    ScanBuffer(Spans[1].data() + Lo, static_cast<size_t>(B - Head - Lo), Pattern,
               [&](size_t At) { return Found(First + Head + Lo + static_cast<int64_t>(At)); });
}

} // namespace

std::optional<int64_t> FirstMatch(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To) {
    std::optional<int64_t> Match;
    ScanRing(Ring, Pattern, From, To, [&](int64_t Seq) {
        Match = Seq;
        return false;
    });
    return Match;
}

std::optional<int64_t> LastMatch(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To) {
    std::optional<int64_t> Match;
    ScanRing(Ring, Pattern, From, To, [&](int64_t Seq) {
        Match = Seq;
        return true;
    });
    return Match;
}

int64_t CountMatches(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To) {
    int64_t N = 0;
    ScanRing(Ring, Pattern, From, To, [&](int64_t) {
        ++N;
        return true;
    });
    return N;
}

std::vector<TSeqRange> MatchedBytes(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To,
                                    size_t MaxRanges) {
    std::vector<TSeqRange> Out;
    const int64_t L = static_cast<int64_t>(Pattern.size());
    if (L == 0 || To <= From || MaxRanges == 0) return Out;
    ScanRing(Ring, Pattern, From - L + 1, To, [&](int64_t Seq) {
        const TSeqRange R{std::max(Seq, From), std::min(Seq + L, To)};
        if (!Out.empty() && R.Begin <= Out.back().End) {
            Out.back().End = std::max(Out.back().End, R.End);
            return true;
        }
        if (Out.size() == MaxRanges) return false;
        Out.push_back(R);
        return true;
    });
    return Out;
}

// --- next and previous ------------------------------------------------------

TRingFind::TRingFind(std::vector<uint8_t> Pattern, int64_t From, bool Backward)
    : FPattern(std::move(Pattern)), FFrom(From), FBackward(Backward) {}

void TRingFind::Finish(std::optional<int64_t> Match) {
    FMatch = Match;
    FPhase = phDone;
}

bool TRingFind::PassEnded(int64_t Restart) {
    if (FPhase == phWrapped) {
        Finish({});
        return true;
    }
    FPhase = phWrapped;
    FPos = Restart;
    return false;
}

bool TRingFind::Step(const TComRing& Ring, int64_t PieceBytes) {
    if (FPhase == phDone) return true;
    PieceBytes = std::max<int64_t>(PieceBytes, 1);
    const int64_t First = Ring.FirstSeq();
    if (FPhase == phStart) {
        if (FPattern.empty()) {
            Finish({});
            return true;
        }
        FEnd = Ring.EndSeq();
        FFrom = std::clamp(FFrom, First, FEnd);
        FPhase = phFirst;
        FPos = FFrom;
    }
    if (!FBackward) {
        // First the starts from FFrom to the end, then those from the oldest
        // byte up to FFrom; bytes dropped meanwhile are skipped.
        const int64_t Limit = FPhase == phFirst ? FEnd : FFrom;
        FPos = std::max(FPos, First);
        const int64_t Hi = std::min(FPos + PieceBytes, Limit);
        if (FPos < Hi) {
            if (const auto M = FirstMatch(Ring, FPattern, FPos, Hi)) {
                Finish(M);
                return true;
            }
            FPos = Hi;
        }
        return FPos >= Limit && PassEnded(First);
    }
    // Down from FFrom to the oldest byte, then down from the end to FFrom.
    const int64_t Floor = FPhase == phFirst ? First : std::max(FFrom, First);
    const int64_t Lo = std::max(FPos - PieceBytes, Floor);
    if (Lo < FPos) {
        if (const auto M = LastMatch(Ring, FPattern, Lo, FPos)) {
            Finish(M);
            return true;
        }
        FPos = Lo;
    }
    return FPos <= Floor && PassEnded(FEnd);
}

// --- counting -----------------------------------------------------------------

TMatchCount::TMatchCount(std::vector<uint8_t> Pattern) : FPattern(std::move(Pattern)) {}

void TMatchCount::Add(int64_t Start, int64_t Count) {
    const int64_t Index = Start / BlockBytes;
    if (FBlocks.empty() || FBlocks.back().Index != Index) FBlocks.push_back({Index, 0});
    FBlocks.back().Count += Count;
    FTotal += Count;
}

bool TMatchCount::Step(const TComRing& Ring, int64_t PieceBytes) {
    int64_t Budget = std::max<int64_t>(PieceBytes, 1);
    const int64_t First = Ring.FirstSeq();
    if (FCounted < First) {
        // Nothing counted is held any more (or nothing was counted yet).
        FBlocks.clear();
        FTotal = 0;
        FFrom = FCounted = First;
    } else if (FFrom < First) {
        // Matches that started in dropped bytes go; a block the drop cut is
        // counted again from the oldest byte held.
        while (!FBlocks.empty() && (FBlocks.front().Index + 1) * BlockBytes <= First) {
            FTotal -= FBlocks.front().Count;
            FBlocks.pop_front();
        }
        if (!FBlocks.empty() && FBlocks.front().Index * BlockBytes < First && FBlocks.front().Count > 0) {
            TBlock& Front = FBlocks.front();
            const int64_t End = std::min((Front.Index + 1) * BlockBytes, FCounted);
            const int64_t Now = CountMatches(Ring, FPattern, First, End);
            FTotal += Now - Front.Count;
            Front.Count = Now;
            Budget -= End - First;
        }
        FFrom = First;
    }
    if (FPattern.empty()) return true;
    const int64_t Limit = Ring.EndSeq() - static_cast<int64_t>(FPattern.size()) + 1;
    while (Budget > 0 && FCounted < Limit) {
        const int64_t BlockEnd = (FCounted / BlockBytes + 1) * BlockBytes;
        const int64_t Hi = std::min({FCounted + Budget, Limit, BlockEnd});
        Add(FCounted, CountMatches(Ring, FPattern, FCounted, Hi));
        Budget -= Hi - FCounted;
        FCounted = Hi;
    }
    return FCounted >= Limit;
}

double TMatchCount::Covered(const TComRing& Ring) const {
    const int64_t First = Ring.FirstSeq(), End = Ring.EndSeq();
    if (End <= First) return 1;
    return std::clamp(static_cast<double>(FCounted - First) / static_cast<double>(End - First), 0.0, 1.0);
}

std::optional<int64_t> TMatchCount::Before(const TComRing& Ring, int64_t Seq) const {
    if (Seq > FCounted) return std::nullopt;
    if (Seq <= FFrom) return 0;
    const int64_t Index = Seq / BlockBytes;
    int64_t N = 0;
    for (const TBlock& B : FBlocks) {
        if (B.Index >= Index) break;
        N += B.Count;
    }
    return N + CountMatches(Ring, FPattern, std::max(FFrom, Index * BlockBytes), Seq);
}

} // namespace bp
