// SPDX-License-Identifier: GPL-3.0-or-later
// The read-ahead between a device's driver and its readers: bytes come out
// in order and decoded whatever the reads, the takes and the top-ups cut, a
// fill reads on past input that decodes to nothing, and a purge forgets a
// mark begun.
#include "platform/device/ReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>

namespace bp::test {
namespace {

using namespace std::string_literals;

// A driver whose input comes in the given pieces, one read at a time (the
// rest of a piece too large for a read stays for the next); "fail" fails.
struct TScriptedDriver {
    std::deque<std::string> Pieces;
    int Reads = 0;
    long operator()(uint8_t* Buffer, size_t Count) {
        ++Reads;
        if (Pieces.empty()) return 0;
        std::string& Piece = Pieces.front();
        if (Piece == "fail") {
            errno = EIO;
            return -1;
        }
        const size_t N = std::min(Count, Piece.size());
        for (size_t I = 0; I < N; ++I) Buffer[I] = static_cast<uint8_t>(Piece[I]);
        Piece.erase(0, N);
        if (Piece.empty()) Pieces.pop_front();
        return static_cast<long>(N);
    }
};

// Marked input in several cuttings, taken by a reader in uneven bites that
// fills the read-ahead whenever it runs dry, and now and then tops it up
// while it still holds bytes.
TEST(ReadAheadTest, BytesComeOutInOrderWhateverTheCuts) {
    // Doubled 0xFF, a byte in error, a break, a 0xFF in error, plain bytes.
    const std::string Unit = "ab\xff\xff"
                             "c\xff\x00"
                             "d\xff\x00\x00"
                             "e\xff\x00\xff"s;
    const std::string UnitBytes = "ab\xff"
                                  "cde\xff"s;
    std::string Raw, Want;
    for (int I = 0; I < 6000; ++I) {
        Raw += Unit + static_cast<char>('A' + I % 26);
        Want += UnitBytes + static_cast<char>('A' + I % 26);
    }
    auto Cut = [&](size_t Size) {
        std::deque<std::string> Pieces;
        for (size_t At = 0; At < Raw.size(); At += Size) Pieces.push_back(Raw.substr(At, Size));
        return Pieces;
    };
    const struct {
        const char* Name;
        std::deque<std::string> Pieces;
    } Cases[] = {
        {"all at once, past the capacity", {Raw}},
        {"byte by byte", Cut(1)},
        {"cut inside marks", Cut(7)},
        {"pieces of a terminal's size", Cut(4095)},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TReadAhead Ahead;
        TScriptedDriver Driver{Case.Pieces};
        std::string Got;
        unsigned Breaks = 0, Errors = 0;
        uint8_t Out[112]; // bites run up to 96 + 13
        for (size_t Bite = 1, Turn = 0; Got.size() < Want.size(); Bite = Bite % 97 + 13, ++Turn) {
            if (Ahead.Empty() || Turn % 7 == 0) {
                const TReadAhead::TFill Fill = Ahead.Fill(Driver, true);
                ASSERT_FALSE(Fill.Failed);
                Breaks += Fill.Marks.Breaks;
                Errors += Fill.Marks.Errors;
            }
            ASSERT_LE(Ahead.Count(), TReadAhead::CapacityBytes);
            const size_t Held = Ahead.Count();
            if (Held == 0) break;
            const size_t N = Ahead.Take(Out, Bite);
            ASSERT_EQ(N, std::min(Bite, Held));
            EXPECT_EQ(Ahead.Count(), Held - N);
            Got.append(reinterpret_cast<const char*>(Out), N);
        }
        EXPECT_TRUE(Got == Want) << Got.size() << " of " << Want.size();
        EXPECT_EQ(Breaks, 6000u);
        EXPECT_EQ(Errors, 12000u);
    }
}

// Input that decodes to no byte (breaks, a mark begun) does not end a fill
// while more waits; a failure is told, and Clear forgets a mark begun, so
// that what follows a purge is not taken for its end.
TEST(ReadAheadTest, FillsReadOnPastMarksAndClearForgetsAMarkBegun) {
    TReadAhead Ahead;
    TScriptedDriver Driver{{"\xff\x00\x00"s, "\xff"s, "\x00\x00"s, "Z\xff"s}};
    TReadAhead::TFill Fill = Ahead.Fill(Driver, true);
    EXPECT_EQ(Driver.Reads, 4);
    EXPECT_EQ(Fill.Raw, 8u);
    EXPECT_EQ(Fill.Marks.Breaks, 2u);
    ASSERT_EQ(Ahead.Count(), 1u);
    Ahead.Clear();
    EXPECT_TRUE(Ahead.Empty());
    Driver.Pieces = {"\x00"
                     "S"s};
    Ahead.Fill(Driver, true);
    uint8_t Out[4];
    ASSERT_EQ(Ahead.Take(Out, 4), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Out), 2), "\x00S"s);

    Driver.Pieces = {"fail"};
    Fill = Ahead.Fill(Driver, false);
    EXPECT_TRUE(Fill.Failed);
    EXPECT_TRUE(Ahead.Empty());
}

} // namespace
} // namespace bp::test
