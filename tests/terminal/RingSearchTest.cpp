// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern search over a ring: a table of rings and patterns (the ring's
// wrap, piece seams, the ends, overlaps, none, a pattern longer than what is
// held) searched whole and in pieces of every small size, long runs of one
// byte where matches overlap by all but a byte and straddle pieces and the
// wrap, bytes dropped while a search or count is under way, and random runs
// against a plain search of the held bytes.
#include "terminal/RingSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace bp {
namespace {

std::vector<uint8_t> B(const std::string& S) { return {S.begin(), S.end()}; }

void Append(TComRing& R, const std::vector<uint8_t>& Data) { R.Append(Data.data(), static_cast<int32_t>(Data.size())); }

// Every match among the held bytes, by a plain look at each place.
std::vector<int64_t> Reference(const TComRing& R, const std::vector<uint8_t>& P) {
    const auto Held = R.Bytes();
    std::vector<int64_t> Out;
    if (P.empty()) return Out;
    for (size_t I = 0; I + P.size() <= Held.size(); ++I)
        if (std::equal(P.begin(), P.end(), Held.begin() + static_cast<std::ptrdiff_t>(I)))
            Out.push_back(R.FirstSeq() + static_cast<int64_t>(I));
    return Out;
}

// The marks of a view [From, To): the matches that show a byte of it,
// clipped to it, overlapping and touching ones joined.
std::vector<TSeqRange> ExpectedMarks(const std::vector<int64_t>& All, int64_t Length, int64_t From, int64_t To) {
    std::vector<TSeqRange> Out;
    for (const int64_t At : All) {
        const TSeqRange R{std::max(At, From), std::min(At + Length, To)};
        if (R.Empty()) continue;
        if (!Out.empty() && R.Begin <= Out.back().End) Out.back().End = std::max(Out.back().End, R.End);
        else Out.push_back(R);
    }
    return Out;
}

std::optional<int64_t> ExpectedNext(const std::vector<int64_t>& All, int64_t From, bool Backward) {
    if (All.empty()) return std::nullopt;
    if (!Backward) {
        const auto It = std::lower_bound(All.begin(), All.end(), From);
        return It != All.end() ? *It : All.front();
    }
    const auto It = std::lower_bound(All.begin(), All.end(), From);
    return It != All.begin() ? *(It - 1) : All.back();
}

std::optional<int64_t> RunFind(const TComRing& R, const std::vector<uint8_t>& P, int64_t From, bool Backward,
                               int64_t Piece) {
    TRingFind F(P, From, Backward);
    for (int Guard = 0; !F.Step(R, Piece); ++Guard)
        if (Guard > 100000) return -1; // never ends
    return F.Match();
}

int64_t RunCount(const TComRing& R, const std::vector<uint8_t>& P, int64_t Piece, TMatchCount* Count = nullptr) {
    TMatchCount Own(P);
    TMatchCount& C = Count ? *Count : Own;
    for (int Guard = 0; !C.Step(R, Piece); ++Guard)
        if (Guard > 100000) return -1;
    return C.Total();
}

struct TCase {
    const char* Name;
    int32_t BufSize;
    std::string Data; // appended in one go; one column, so the ring drops a byte at a time
    std::string Pattern;
    std::vector<int64_t> Matches;
};

// A ring of 8 holds 7 bytes: after "0123456789AB" it holds seq 5..11, "567"
// up to the ring's end and "89AB" from its start.
const TCase Cases[] = {
    {"AtStartAndEnd", 64, "ABxxxxAB", "AB", {0, 6}},
    {"Overlapping", 64, "xAAAAx", "AA", {1, 2, 3}},
    {"None", 64, "abcdef", "xy", {}},
    {"PatternLongerThanHeld", 64, "abc", "abcd", {}},
    {"PatternIsAllHeld", 64, "abcd", "abcd", {0}},
    {"OneByte", 64, "a-b-c-", "-", {1, 3, 5}},
    {"AcrossTheWrap", 8, "0123456789AB", "6789", {6}},
    {"JustAcrossTheWrap", 8, "0123456789AB", "78", {7}},
    {"FirstAfterTheWrap", 8, "0123456789AB", "89", {8}},
    {"AllAroundTheWrap", 8, "0123456789AB", "56789AB", {5}},
    {"DroppedIsNotFound", 8, "AB0123456789", "AB", {}},
    {"OverlappingAcrossTheWrap", 8, "xxxxxAAAAAAA", "AAA", {5, 6, 7, 8, 9}},
    {"RunAllAroundTheWrap", 16, "xxxxxxxxxxxxAAAAAAAAAAAAAAA", "AAAAA", {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
    {"AllButTheLastByteOfARun", 16, "xxxxxxxxxxAAAAAAAAAAAAAB", "AAAAAB", {18}},
    {"AllButTheFirstByteOfARun", 16, "xxxxxxxxxxxBAAAAAAAAAAAAA", "BAAAAA", {11}},
    {"PeriodicAcrossTheWrap", 16, "xxxxxxxxxxxABAABAABAABAAB", "ABAABA", {11, 14, 17}},
};

void PrintTo(const TCase& C, std::ostream* Out) { *Out << C.Name; }

class RingSearchTable : public ::testing::TestWithParam<TCase> {};

TEST_P(RingSearchTable, WholeAndInPiecesOfEverySize) {
    const TCase& C = GetParam();
    TComRing R;
    R.SetBufSize(C.BufSize);
    Append(R, B(C.Data));
    const auto P = B(C.Pattern);
    ASSERT_EQ(Reference(R, P), C.Matches) << "the fixture itself";
    const int64_t First = R.FirstSeq(), End = R.EndSeq();

    EXPECT_EQ(CountMatches(R, P, First, End), static_cast<int64_t>(C.Matches.size()));
    EXPECT_EQ(FirstMatch(R, P, First, End), C.Matches.empty() ? std::nullopt : std::optional(C.Matches.front()));
    EXPECT_EQ(LastMatch(R, P, First, End), C.Matches.empty() ? std::nullopt : std::optional(C.Matches.back()));
    // Any piece size cuts matches at some seam; none may be lost or doubled.
    for (int64_t Piece = 1; Piece <= 9; ++Piece) {
        SCOPED_TRACE("piece " + std::to_string(Piece));
        EXPECT_EQ(RunCount(R, P, Piece), static_cast<int64_t>(C.Matches.size()));
        for (int64_t From = First; From <= End; ++From)
            for (bool Backward : {false, true})
                EXPECT_EQ(RunFind(R, P, From, Backward, Piece), ExpectedNext(C.Matches, From, Backward))
                    << "from " << From << (Backward ? " backward" : " forward");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RingSearchTable, ::testing::ValuesIn(Cases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RingSearch, MatchedBytesJoinsAndClipsToTheView) {
    TComRing R;
    R.SetBufSize(64);
    Append(R, B("ABABxxABxAB"));
    const auto P = B("AB");
    // Touching matches join, a match cut by the view's edges is clipped.
    EXPECT_EQ(MatchedBytes(R, P, 0, 11, 10), (std::vector<TSeqRange>{{0, 4}, {6, 8}, {9, 11}}));
    EXPECT_EQ(MatchedBytes(R, P, 1, 7, 10), (std::vector<TSeqRange>{{1, 4}, {6, 7}}));
    EXPECT_EQ(MatchedBytes(R, P, 0, 11, 2), (std::vector<TSeqRange>{{0, 4}, {6, 8}}));
    EXPECT_TRUE(MatchedBytes(R, P, 4, 6, 10).empty());
}

// Runs of one byte many times longer than the pieces, the pattern all or
// all but one byte of the run: every place in a run starts a match, which
// straddles several pieces, and the ring's wrap falls inside a run. Counts,
// ranks, the next and previous match from places around the wrap and in a
// run, and the marks of views.
TEST(RingSearch, LongRunsOfOneByte) {
    TComRing R;
    R.SetBufSize(1000); // one column: it holds 999 and drops a byte at a time
    std::vector<uint8_t> Data(1500, 'A');
    for (size_t I = 300; I < Data.size(); I += 301) Data[I] = 'B';
    Append(R, Data);
    const int64_t First = R.FirstSeq(), End = R.EndSeq();
    const int64_t Seam = First + static_cast<int64_t>(R.HeldSpans()[0].size());
    ASSERT_TRUE(Seam > First && Seam < End && Data[static_cast<size_t>(Seam)] == 'A' &&
                Data[static_cast<size_t>(Seam) - 1] == 'A')
        << "the wrap inside a run";
    auto Run = [](size_t N, std::string Before = {}, std::string After = {}) {
        return B(Before + std::string(N, 'A') + After);
    };
    const std::vector<uint8_t> Patterns[] = {
        Run(1), Run(2), Run(64), Run(300), Run(301), Run(299, "", "B"), Run(150, "B"), Run(299, "B", "B")};
    for (const auto& P : Patterns) {
        const auto All = Reference(R, P);
        const int64_t L = static_cast<int64_t>(P.size());
        SCOPED_TRACE(std::to_string(P.size()) + "-byte pattern, " + std::to_string(All.size()) + " matches");
        EXPECT_EQ(CountMatches(R, P, First, End), static_cast<int64_t>(All.size()));
        for (const int64_t View : {First, Seam - 20, Seam + 200, End - 40})
            EXPECT_EQ(MatchedBytes(R, P, View, View + 40, 16), ExpectedMarks(All, L, View, View + 40))
                << "view " << View;
        for (const int64_t Piece : {int64_t{1}, int64_t{7}, int64_t{64}, int64_t{1000}}) {
            SCOPED_TRACE("piece " + std::to_string(Piece));
            TMatchCount C(P);
            ASSERT_EQ(RunCount(R, P, Piece, &C), static_cast<int64_t>(All.size()));
            for (size_t I = 0; I < All.size(); I += 37) EXPECT_EQ(C.Before(R, All[I]), static_cast<int64_t>(I));
            for (const int64_t From : {First, Seam - L, Seam - 1, Seam, Seam + 1, First + 450, End - L, End})
                for (bool Backward : {false, true})
                    EXPECT_EQ(RunFind(R, P, From, Backward, Piece), ExpectedNext(All, From, Backward))
                        << "from " << From << (Backward ? " backward" : " forward");
        }
    }
}

// Bytes the ring drops between two pieces are never reported as a match,
// nor counted: neither a match dropped whole nor one whose first byte was
// read before the drop and the rest after it.
TEST(RingSearch, DropsDuringAFindOrACount) {
    struct TDrop {
        const char* Name;
        bool Backward;
        int Steps;         // pieces of a byte before the drop
        const char* Added; // the bytes whose coming drops the oldest ones
    };
    // "AB" at 0 and at 20 in a ring that holds 31 bytes; the search starts
    // between them and wraps. In pieces of a byte, forward reads 22..26, then
    // turns to the oldest byte (the sixth piece reads its "A"); backward
    // reads 10 and 9 on its way down to 0. Five bytes more drop only byte 0.
    const TDrop Drops[] = {
        {"ForwardWhole", false, 5, "123456789"},
        {"ForwardHalfRead", false, 6, "12345"},
        {"BackwardWhole", true, 2, "123456789"},
    };
    for (const TDrop& D : Drops) {
        SCOPED_TRACE(D.Name);
        TComRing R;
        R.SetBufSize(32);
        Append(R, B("AB000000000000000000AB00000"));
        TRingFind F(B("AB"), D.Backward ? 10 : 22, D.Backward);
        TMatchCount C(B("AB"));
        for (int I = 0; I < D.Steps; ++I) ASSERT_FALSE(F.Step(R, 1));
        ASSERT_FALSE(C.Step(R, 1)); // the count reads the first "A"
        Append(R, B(D.Added));
        ASSERT_GE(R.FirstSeq(), 1);
        while (!F.Step(R, 1)) {}
        EXPECT_EQ(F.Match(), std::optional<int64_t>(20));
        EXPECT_EQ(RunCount(R, B("AB"), 1, &C), 1);
    }
}

TEST(RingSearch, CountFollowsDropsAndNewBytes) {
    constexpr int64_t Block = TMatchCount::BlockBytes;
    TComRing R;
    R.SetBufSize(static_cast<int32_t>(3 * Block + 64));
    // Matches in three blocks, one across the seam of the first two.
    std::vector<uint8_t> Data(3 * Block, '.');
    for (int64_t At : {int64_t{5}, int64_t{100}, Block - 1, Block + 20, 2 * Block + 7})
        Data[static_cast<size_t>(At)] = 'A', Data[static_cast<size_t>(At) + 1] = 'B';
    Append(R, Data);
    const auto P = B("AB");
    TMatchCount C(P);
    EXPECT_FALSE(C.Step(R, 4096)) << "a piece covers only part";
    EXPECT_GT(C.Covered(R), 0.0);
    EXPECT_LT(C.Covered(R), 1.0);
    EXPECT_EQ(RunCount(R, P, 1 << 16, &C), 5);
    EXPECT_EQ(C.Before(R, 100), 1);
    EXPECT_EQ(C.Before(R, Block + 20), 3);
    EXPECT_EQ(C.Before(R, 2 * Block + 8), 5);
    // A block and 200 bytes more drop the first block whole and cut the
    // second: four matches go, one comes.
    std::vector<uint8_t> More(static_cast<size_t>(Block) + 200, '.');
    More[50] = 'A', More[51] = 'B';
    Append(R, More);
    ASSERT_EQ(R.FirstSeq(), Block + 137);
    EXPECT_EQ(RunCount(R, P, 1 << 16, &C), 2);
    EXPECT_EQ(C.Before(R, 2 * Block + 7), 0);
    EXPECT_EQ(C.Before(R, 2 * Block + 8), 1);
    // Emptied: nothing is left to count.
    R.Clear();
    EXPECT_EQ(RunCount(R, P, 1 << 16, &C), 0);
}

// Random rings of two letters, random patterns and pieces, bytes appended
// (and dropped) while a count runs, checked against a plain search. Every
// other round the letters come in long runs and the patterns are longer, so
// that most places start a match or all but one byte of one.
TEST(RingSearch, RandomAgainstAPlainSearch) {
    std::mt19937 Rng(4711);
    bool Runs = false;
    auto Letters = [&](int N) {
        std::vector<uint8_t> V(static_cast<size_t>(N));
        for (size_t I = 0; I < V.size(); ++I)
            V[I] = Runs && I > 0 && Rng() % 8 != 0 ? V[I - 1] : static_cast<uint8_t>('A' + Rng() % 2);
        return V;
    };
    for (int Round = 0; Round < 600; ++Round) {
        Runs = Round % 2 == 1;
        TComRing R;
        R.SetBufSize(static_cast<int32_t>(4 + Rng() % 40));
        R.Layout(400, 100, 8, 16); // several columns: the ring drops whole lines
        Append(R, Letters(static_cast<int>(Rng() % 80)));
        const auto P = Letters(static_cast<int>(1 + Rng() % (Runs ? 12 : 4)));
        const int64_t Piece = 1 + Rng() % 6;
        TMatchCount C(P);
        C.Step(R, Piece);
        Append(R, Letters(static_cast<int>(Rng() % 30)));
        const auto All = Reference(R, P);
        ASSERT_EQ(RunCount(R, P, Piece, &C), static_cast<int64_t>(All.size())) << "round " << Round;
        for (size_t I = 0; I < All.size(); ++I) ASSERT_EQ(C.Before(R, All[I]), static_cast<int64_t>(I));
        const int64_t From = R.FirstSeq() + static_cast<int64_t>(Rng() % (R.Count() + 1));
        for (bool Backward : {false, true})
            ASSERT_EQ(RunFind(R, P, From, Backward, Piece), ExpectedNext(All, From, Backward)) << "round " << Round;
        const int64_t View = From - 2 + static_cast<int64_t>(Rng() % 5);
        ASSERT_EQ(MatchedBytes(R, P, View, View + 8, 16),
                  ExpectedMarks(All, static_cast<int64_t>(P.size()), View, View + 8))
            << "round " << Round;
    }
}

} // namespace
} // namespace bp
