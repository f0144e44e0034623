// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern search over a ring's held bytes. The bytes lie in at most two
// spans (up to the ring's end, then from its start); a search reads them where
// they lie, one span after the other, carrying the reader's state across the
// seam as across pieces, so nothing is ever copied and no byte read twice.
#include "terminal/RingSearch.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace bp {

TPatternReader::TPatternReader(std::span<const uint8_t> Pattern, bool Backward)
    : FPattern(Pattern.begin(), Pattern.end()), FFail(Pattern.size() + 1, 0), FBackward(Backward) {
    if (Backward) std::reverse(FPattern.begin(), FPattern.end());
    for (size_t Q = 1, K = 0; Q < FPattern.size(); ++Q) {
        while (K > 0 && FPattern[Q] != FPattern[K]) K = FFail[K];
        if (FPattern[Q] == FPattern[K]) ++K;
        FFail[Q + 1] = static_cast<uint32_t>(K);
    }
}

template <typename F> bool TPatternReader::Read(const uint8_t* Data, size_t N, uint32_t& State, F&& Found) const {
    const size_t L = FPattern.size();
    if (L == 0) return true;
    // In locals, as Found may write anywhere as far as the compiler knows.
    const uint8_t* P = FPattern.data();
    const uint32_t* Fail = FFail.data();
    const uint32_t AfterMatch = Fail[L];
    uint32_t Q = State;
    // One step of the automaton; true when the byte completed a match.
    auto Next = [&](uint8_t C) {
        while (Q > 0 && P[Q] != C) Q = Fail[Q];
        if (P[Q] == C && ++Q == L) {
            Q = AfterMatch;
            return true;
        }
        return false;
    };
    // Where nothing is matched only the pattern's first byte can start a
    // match, and memchr goes to the next one far faster than the steps.
    bool Going = true;
    if (!FBackward) {
        for (size_t I = 0; I < N && Going;) {
            if (Q == 0) {
                const void* Hit = std::memchr(Data + I, P[0], N - I);
                if (!Hit) break;
                I = static_cast<size_t>(static_cast<const uint8_t*>(Hit) - Data);
            }
            if (Next(Data[I++])) Going = Found(static_cast<std::ptrdiff_t>(I) - static_cast<std::ptrdiff_t>(L));
        }
    } else {
        for (size_t I = N; I > 0 && Going;) {
            if (Q == 0) {
                const void* Hit = memrchr(Data, P[0], I);
                if (!Hit) break;
                I = static_cast<size_t>(static_cast<const uint8_t*>(Hit) - Data) + 1;
            }
            if (Next(Data[--I])) Going = Found(static_cast<std::ptrdiff_t>(I));
        }
    }
    State = Q;
    return Going;
}

namespace {

// Reads the held bytes [A, B) in the reader's direction, where they lie;
// calls Found(Seq) with the first byte of each match completed, in the order
// read, until Found returns false; false when it did.
template <typename F>
bool ReadRing(const TComRing& Ring, const TPatternReader& Reader, uint32_t& State, int64_t A, int64_t B, F&& Found) {
    if (B <= A) return true;
    const auto Spans = Ring.HeldSpans();
    const int64_t First = Ring.FirstSeq();
    const int64_t Seam = First + static_cast<int64_t>(Spans[0].size()); // the first byte of the second span
    auto Part = [&](int64_t Lo, int64_t Hi, int Span, int64_t SpanSeq) {
        if (Hi <= Lo) return true;
        return Reader.Read(Spans[static_cast<size_t>(Span)].data() + (Lo - SpanSeq), static_cast<size_t>(Hi - Lo),
                           State, [&](std::ptrdiff_t At) { return Found(Lo + static_cast<int64_t>(At)); });
    };
    if (!Reader.Backward()) return Part(A, std::min(B, Seam), 0, First) && Part(std::max(A, Seam), B, 1, Seam);
    return Part(std::max(A, Seam), B, 1, Seam) && Part(A, std::min(B, Seam), 0, First);
}

// The bytes to read for the matches starting in [From, To) that lie wholly
// in the held bytes: [A, B), empty when no match fits.
std::pair<int64_t, int64_t> Covering(const TComRing& Ring, int64_t Length, int64_t From, int64_t To) {
    const int64_t A = std::max(From, Ring.FirstSeq());
    const int64_t B = std::min(To + Length - 1, Ring.EndSeq());
    if (Length == 0 || B - A < Length) return {0, 0};
    return {A, B};
}

// Calls Found(Seq) for each match starting in [From, To) that lies wholly in
// the held bytes, in the reader's order, until Found returns false.
template <typename F>
void ScanRing(const TComRing& Ring, const TPatternReader& Reader, int64_t From, int64_t To, F&& Found) {
    const auto [A, B] = Covering(Ring, static_cast<int64_t>(Reader.Size()), From, To);
    uint32_t State = 0;
    ReadRing(Ring, Reader, State, A, B, Found);
}

int64_t CountMatches(const TComRing& Ring, const TPatternReader& Reader, int64_t From, int64_t To) {
    int64_t N = 0;
    ScanRing(Ring, Reader, From, To, [&](int64_t) {
        ++N;
        return true;
    });
    return N;
}

} // namespace

std::optional<int64_t> FirstMatch(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To) {
    std::optional<int64_t> Match;
    ScanRing(Ring, TPatternReader(Pattern, false), From, To, [&](int64_t Seq) {
        Match = Seq;
        return false;
    });
    return Match;
}

std::optional<int64_t> LastMatch(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To) {
    std::optional<int64_t> Match;
    ScanRing(Ring, TPatternReader(Pattern, true), From, To, [&](int64_t Seq) {
        Match = Seq;
        return false;
    });
    return Match;
}

int64_t CountMatches(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To) {
    return CountMatches(Ring, TPatternReader(Pattern, false), From, To);
}

std::vector<TSeqRange> MatchedBytes(const TComRing& Ring, std::span<const uint8_t> Pattern, int64_t From, int64_t To,
                                    size_t MaxRanges) {
    std::vector<TSeqRange> Out;
    const int64_t L = static_cast<int64_t>(Pattern.size());
    if (L == 0 || To <= From || MaxRanges == 0) return Out;
    ScanRing(Ring, TPatternReader(Pattern, false), From - L + 1, To, [&](int64_t Seq) {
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
    : FPattern(std::move(Pattern)), FFrom(From), FBackward(Backward), FReader(FPattern, Backward) {}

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
    FState = 0;
    return false;
}

bool TRingFind::Step(const TComRing& Ring, int64_t PieceBytes) {
    if (FPhase == phDone) return true;
    PieceBytes = std::max<int64_t>(PieceBytes, 1);
    const int64_t First = Ring.FirstSeq();
    const int64_t L = static_cast<int64_t>(FPattern.size());
    if (FPhase == phStart) {
        if (FPattern.empty()) {
            Finish({});
            return true;
        }
        FEnd = Ring.EndSeq();
        FFrom = std::clamp(FFrom, First, FEnd);
        FPhase = phFirst;
        FPos = FBackward ? std::min(FFrom + L - 1, FEnd) : FFrom;
    }
    std::optional<int64_t> Match;
    const auto Found = [&](int64_t Seq) {
        if (Seq < First) return true; // begun in bytes dropped since
        Match = Seq;
        return false;
    };
    if (!FBackward) {
        // First the starts from FFrom to the end, then those from the oldest
        // byte up to FFrom, each pass read up to the last byte of a match
        // starting just before its bound; bytes dropped meanwhile are skipped.
        if (FPos < First) {
            FPos = First;
            FState = 0;
        }
        const int64_t Stop = std::min((FPhase == phFirst ? FEnd : FFrom) + L - 1, Ring.EndSeq());
        const int64_t Hi = std::min(FPos + PieceBytes, Stop);
        if (FPos < Hi) {
            if (!ReadRing(Ring, FReader, FState, FPos, Hi, Found)) {
                Finish(Match);
                return true;
            }
            FPos = Hi;
        }
        return FPos >= Stop && PassEnded(First);
    }
    // Down from FFrom to the oldest byte, then down from the end to FFrom,
    // each pass read from the last byte of a match starting just before its
    // top. Bytes are dropped only below what was read.
    const int64_t Floor = FPhase == phFirst ? First : std::max(FFrom, First);
    const int64_t Lo = std::max(FPos - PieceBytes, Floor);
    if (Lo < FPos) {
        if (!ReadRing(Ring, FReader, FState, Lo, FPos, Found)) {
            Finish(Match);
            return true;
        }
        FPos = Lo;
    }
    return FPos <= Floor && PassEnded(std::min(FEnd + L - 1, Ring.EndSeq()));
}

// --- counting -----------------------------------------------------------------

TMatchCount::TMatchCount(std::vector<uint8_t> Pattern) : FPattern(std::move(Pattern)), FReader(FPattern, false) {}

int64_t TMatchCount::Counted() const { return std::max(FFrom, FRead - static_cast<int64_t>(FPattern.size()) + 1); }

void TMatchCount::Add(int64_t Index, int64_t Count) {
    if (FBlocks.empty() || FBlocks.back().Index != Index) FBlocks.push_back({Index, 0});
    FBlocks.back().Count += Count;
    FTotal += Count;
}

bool TMatchCount::Step(const TComRing& Ring, int64_t PieceBytes) {
    int64_t Budget = std::max<int64_t>(PieceBytes, 1);
    const int64_t First = Ring.FirstSeq();
    if (FRead < First) {
        // Nothing read is held any more (or nothing was read yet).
        FBlocks.clear();
        FTotal = 0;
        FFrom = FRead = First;
        FState = 0;
    } else if (FFrom < First) {
        // Matches that started in dropped bytes go; a block the drop cut is
        // counted again from the oldest byte held. Matches begun before the
        // drop and not yet complete are left out as they complete.
        while (!FBlocks.empty() && (FBlocks.front().Index + 1) * BlockBytes <= First) {
            FTotal -= FBlocks.front().Count;
            FBlocks.pop_front();
        }
        if (!FBlocks.empty() && FBlocks.front().Index * BlockBytes < First) {
            TBlock& Front = FBlocks.front();
            const int64_t End = std::min((Front.Index + 1) * BlockBytes, Counted());
            const int64_t Now = CountMatches(Ring, FReader, First, End);
            FTotal += Now - Front.Count;
            Front.Count = Now;
            Budget -= End - First;
        }
        FFrom = First;
    }
    if (FPattern.empty()) return true;
    const int64_t Hi = std::min(FRead + Budget, Ring.EndSeq());
    if (FRead < Hi) {
        // Matches come oldest first: each block's are added at once.
        int64_t Index = -1, Count = 0;
        ReadRing(Ring, FReader, FState, FRead, Hi, [&](int64_t Seq) {
            if (Seq < First) return true; // begun in bytes dropped since
            if (Seq / BlockBytes != Index) {
                if (Count > 0) Add(Index, Count);
                Index = Seq / BlockBytes;
                Count = 0;
            }
            ++Count;
            return true;
        });
        if (Count > 0) Add(Index, Count);
        FRead = Hi;
    }
    return FRead >= Ring.EndSeq();
}

double TMatchCount::Covered(const TComRing& Ring) const {
    const int64_t First = Ring.FirstSeq(), End = Ring.EndSeq();
    if (End <= First) return 1;
    return std::clamp(static_cast<double>(Counted() - First) / static_cast<double>(End - First), 0.0, 1.0);
}

std::optional<int64_t> TMatchCount::Before(const TComRing& Ring, int64_t Seq) const {
    if (Seq > Counted()) return std::nullopt;
    if (Seq <= FFrom) return 0;
    const int64_t Index = Seq / BlockBytes;
    int64_t N = 0;
    for (const TBlock& B : FBlocks) {
        if (B.Index >= Index) break;
        N += B.Count;
    }
    return N + CountMatches(Ring, FReader, std::max(FFrom, Index * BlockBytes), Seq);
}

} // namespace bp
