// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern search over a ring: a table of rings and patterns (the ring's
// wrap, piece seams, the ends, overlaps, none, a pattern longer than what is
// held) searched whole and in pieces of every small size, bytes dropped while
// a search or count is under way, and a random run against a plain search of
// the held bytes.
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

// Bytes the ring drops between two pieces are never reported as a match.
TEST(RingSearch, DropsDuringAFind) {
    for (bool Backward : {false, true}) {
        SCOPED_TRACE(Backward ? "backward" : "forward");
        TComRing R;
        R.SetBufSize(32);
        // "AB" at 0 and at 20; the search starts between them and wraps.
        Append(R, B("AB000000000000000000AB00000"));
        TRingFind F(B("AB"), Backward ? 10 : 22, Backward);
        // In pieces of a byte, forward looks at 22..26 and then turns to the
        // oldest byte; backward looks at 9 and 8 on its way down to 0.
        for (int I = 0; I < (Backward ? 2 : 5); ++I) ASSERT_FALSE(F.Step(R, 1));
        // Now the ring drops the first match and takes in 9 bytes.
        Append(R, B("123456789"));
        ASSERT_GT(R.FirstSeq(), 1);
        while (!F.Step(R, 1)) {}
        EXPECT_EQ(F.Match(), std::optional<int64_t>(20));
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
// (and dropped) while a count runs, checked against a plain search.
TEST(RingSearch, RandomAgainstAPlainSearch) {
    std::mt19937 Rng(4711);
    auto Letters = [&](int N) {
        std::vector<uint8_t> V(static_cast<size_t>(N));
        for (auto& X : V) X = static_cast<uint8_t>('A' + Rng() % 2);
        return V;
    };
    for (int Round = 0; Round < 300; ++Round) {
        TComRing R;
        R.SetBufSize(static_cast<int32_t>(4 + Rng() % 40));
        R.Layout(400, 100, 8, 16); // several columns: the ring drops whole lines
        Append(R, Letters(static_cast<int>(Rng() % 80)));
        const auto P = Letters(static_cast<int>(1 + Rng() % 4));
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
    }
}

} // namespace
} // namespace bp
