// SPDX-License-Identifier: GPL-3.0-or-later
// Marked terminal input decoded back to the bytes sent, with the breaks and
// the bytes in error counted; every case is fed whole, split at every pair
// of positions, and byte by byte, since a read can end inside a mark.
#include "platform/device/ParityMarks.h"

#include <gtest/gtest.h>

#include <string>

namespace bp::test {
namespace {

struct TDecoded {
    std::string Bytes;
    unsigned Breaks = 0, Errors = 0;
    bool Holding = false;
};

// Feeds Raw to a fresh decoder in the pieces that Cuts (ascending
// positions) make.
TDecoded Feed(const std::string& Raw, std::initializer_list<size_t> Cuts) {
    TParityMarks Marks;
    std::vector<uint8_t> Out;
    TDecoded D;
    size_t From = 0;
    auto Run = [&](size_t To) {
        const auto* In = reinterpret_cast<const uint8_t*>(Raw.data()) + From;
        const TParityMarks::TEvents Ev = Marks.Decode(In, To - From, Out);
        D.Breaks += Ev.Breaks;
        D.Errors += Ev.Errors;
        From = To;
    };
    for (size_t Cut : Cuts) Run(Cut);
    Run(Raw.size());
    D.Bytes.assign(Out.begin(), Out.end());
    D.Holding = Marks.Holding();
    return D;
}

TEST(ParityMarksTest, MarksDecodeToBytesBreaksAndErrors) {
    using namespace std::string_literals;
    const struct {
        const char* Name;
        std::string Raw;
        TDecoded Want;
    } Cases[] = {
        {"plain bytes", "A\x00\x7f\xfe"s, {"A\x00\x7f\xfe"s}},
        {"doubled 0xFF", "\xff\xff"s, {"\xff"s}},
        {"several 0xFF",
         "\xff\xff\xff\xff"
         "B\xff\xff"s,
         {"\xff\xff"
          "B\xff"s}},
        {"byte in error",
         "\xff\x00"
         "A"s,
         {"A", 0, 1}},
        {"0xFF in error", "\xff\x00\xff"s, {"\xff"s, 0, 1}},
        {"break", "\xff\x00\x00"s, {"", 1, 0}},
        {"two breaks", "\xff\x00\x00\xff\x00\x00"s, {"", 2, 0}},
        {"mixed",
         "A\xff\xff\xff\x00\x00"
         "B\xff\x00"
         "C\xff\xff\x00"s,
         {"A\xff"
          "BC\xff\x00"s,
          1, 1}},
        {"error after a 0xFF", "\xff\xff\xff\x00\xff\xff\xff"s, {"\xff\xff\xff"s, 0, 1}},
        // A 0xFF that no mark follows came in before marking was on: kept.
        {"unmarked 0xFF",
         "\xff"
         "A"s,
         {"\xff"
          "A"s}},
        {"mark begun", "A\xff"s, {"A", 0, 0, true}},
        {"mark half through", "A\xff\x00"s, {"A", 0, 0, true}},
    };
    for (const auto& Case : Cases) {
        const size_t N = Case.Raw.size();
        for (size_t I = 0; I <= N; ++I) {
            for (size_t J = I; J <= N; ++J) {
                SCOPED_TRACE(testing::Message() << Case.Name << ", cut at " << I << " and " << J);
                const TDecoded Got = Feed(Case.Raw, {I, J});
                EXPECT_EQ(Got.Bytes, Case.Want.Bytes);
                EXPECT_EQ(Got.Breaks, Case.Want.Breaks);
                EXPECT_EQ(Got.Errors, Case.Want.Errors);
                EXPECT_EQ(Got.Holding, Case.Want.Holding);
            }
        }
        SCOPED_TRACE(testing::Message() << Case.Name << ", byte by byte");
        TParityMarks Marks;
        std::vector<uint8_t> Out;
        unsigned Breaks = 0, Errors = 0;
        for (char C : Case.Raw) {
            const auto B = static_cast<uint8_t>(C);
            const TParityMarks::TEvents Ev = Marks.Decode(&B, 1, Out);
            Breaks += Ev.Breaks;
            Errors += Ev.Errors;
        }
        EXPECT_EQ(std::string(Out.begin(), Out.end()), Case.Want.Bytes);
        EXPECT_EQ(Breaks, Case.Want.Breaks);
        EXPECT_EQ(Errors, Case.Want.Errors);
    }
}

// A purge throws away a mark begun: what follows is read afresh.
TEST(ParityMarksTest, ResetForgetsAMarkBegun) {
    TParityMarks Marks;
    std::vector<uint8_t> Out;
    const uint8_t Begun[] = {0xFF, 0x00};
    Marks.Decode(Begun, 2, Out);
    Marks.Reset();
    EXPECT_FALSE(Marks.Holding());
    const uint8_t After[] = {0x00, 0x41};
    const TParityMarks::TEvents Ev = Marks.Decode(After, 2, Out);
    EXPECT_EQ(std::string(Out.begin(), Out.end()), std::string("\x00"
                                                               "A",
                                                               2));
    EXPECT_EQ(Ev.Breaks, 0u);
    EXPECT_EQ(Ev.Errors, 0u);
}

} // namespace
} // namespace bp::test
