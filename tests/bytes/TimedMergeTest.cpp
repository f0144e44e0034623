// SPDX-License-Identifier: GPL-3.0-or-later
// The merge of two timed streams, as scripts of pushes, absences and looks
// at the clock, each with what must have come out by then and in which order.
#include "bytes/TimedMerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bp::test {
namespace {

using namespace std::chrono_literals;

// One step: 'A'/'B' pushes Label on that side dated At ms; 'a'/'b' makes the
// side absent, 'p'/'q' present again; 'r' releases by At ms; 'f' flushes.
// Out is what the step adds to the merged stream, labels in order.
struct TStep {
    char Op;
    int At = 0;
    const char* Label = "";
    std::vector<std::string> Out = {};
};

struct TScript {
    const char* Name;
    std::vector<TStep> Steps;
    uint64_t Late = 0;
};

const TSteadyTime T0{};
TSteadyTime Ms(int At) { return T0 + std::chrono::milliseconds{At}; }

// Runs the script with a hold of 20 ms; after a push the merge is released
// by the push's own date, as the owner does when a chunk comes in.
void RunScript(const TScript& S) {
    SCOPED_TRACE(S.Name);
    TTimedMerge Merge(2, 20ms);
    std::vector<std::string> Out;
    TSteadyTime LastOut{};
    auto Take = [&](TTimedMerge::TChunk&& C) {
        Out.emplace_back(C.Bytes.begin(), C.Bytes.end());
        LastOut = C.At;
    };
    for (size_t I = 0; I < S.Steps.size(); ++I) {
        const TStep& Step = S.Steps[I];
        SCOPED_TRACE("step " + std::to_string(I));
        Out.clear();
        const std::string Label = Step.Label;
        switch (Step.Op) {
        case 'A':
        case 'B':
            Merge.Push(Step.Op == 'A' ? 0 : 1, Ms(Step.At), reinterpret_cast<const uint8_t*>(Label.data()),
                       Label.size());
            Merge.Release(Ms(Step.At), Take);
            break;
        case 'a': Merge.SetPresent(0, false); break;
        case 'b': Merge.SetPresent(1, false); break;
        case 'p': Merge.SetPresent(0, true); break;
        case 'q': Merge.SetPresent(1, true); break;
        case 'r': Merge.Release(Ms(Step.At), Take); break;
        case 'f': Merge.Flush(Take); break;
        default: FAIL() << "no such step";
        }
        EXPECT_EQ(Out, Step.Out);
    }
    EXPECT_EQ(Merge.Late(), S.Late);
    EXPECT_TRUE(Merge.Empty());
    EXPECT_EQ(Merge.HeldBytes(), 0u);
}

TEST(TimedMerge, Scripts) {
    const TScript Scripts[] = {
        {"alternating sides come out as each is overtaken by the other",
         {{'A', 0, "A1"},
          {'B', 5, "B1", {"A1"}},
          {'A', 10, "A2", {"B1"}},
          {'B', 15, "B2", {"A2"}},
          {'r', 34, "", {}},
          {'r', 35, "", {"B2"}}}},
        {"equal dates: the first side first, whichever was pushed first",
         {{'B', 7, "B1"}, {'A', 7, "A1", {"A1"}}, {'r', 26, "", {}}, {'r', 27, "", {"B1"}}}},
        {"equal dates on both sides, then one side moves on",
         {{'A', 7, "A1"},
          {'B', 7, "B1", {"A1"}},
          {'B', 8, "B2", {}},
          {'A', 9, "A2", {"B1", "B2"}},
          {'f', 0, "", {"A2"}}}},
        {"one side silent: the other's chunks wait the hold, no longer",
         {{'A', 0, "A1"},
          {'A', 3, "A2"},
          {'r', 19, "", {}},
          {'r', 20, "", {"A1"}},
          {'A', 30, "A3", {"A2"}},
          {'r', 50, "", {"A3"}}}},
        {"a late arrival within the hold is put in its place",
         {{'A', 10, "A1"}, {'B', 4, "B1", {"B1"}}, {'r', 29, "", {}}, {'r', 30, "", {"A1"}}}},
        {"a late arrival past the hold goes out at once, counted",
         {{'A', 10, "A1"}, {'r', 31, "", {"A1"}}, {'B', 4, "B1", {"B1"}}, {'A', 40, "A2", {}}, {'f', 0, "", {"A2"}}},
         1},
        {"one side lost: the other goes out at once; back, it is waited for again",
         {{'A', 0, "A1"},
          {'b', 0, "", {}},
          {'r', 1, "", {"A1"}},
          {'A', 2, "A2", {"A2"}},
          {'q', 0, "", {}},
          {'A', 3, "A3", {}},
          {'B', 5, "B1", {"A3"}},
          {'f', 0, "", {"B1"}}}},
        {"a side lost with chunks held still has them go out in order",
         {{'B', 1, "B1"},
          {'A', 2, "A1", {"B1"}},
          {'B', 3, "B2", {"A1"}},
          {'b', 0, "", {}},
          {'A', 9, "A2", {"B2", "A2"}}}},
        {"a side whose dates go back is held to its latest",
         {{'A', 10, "A1"}, {'A', 5, "A2"}, {'B', 10, "B1", {"A1", "A2"}}, {'f', 0, "", {"B1"}}}},
    };
    for (const TScript& S : Scripts) RunScript(S);
}

TEST(TimedMerge, ALiveSideKeepsNothingWaitingAndTakesItsPlace) {
    // The port's received bytes, the tap's, and what the port sends, dated
    // as it is written: a send keeps no read waiting, and goes out between
    // the reads by its date.
    TTimedMerge Merge(3, 20ms);
    Merge.SetLive(2, true);
    std::string Out;
    auto Take = [&](TTimedMerge::TChunk&& C) { Out.append(C.Bytes.begin(), C.Bytes.end()); };
    const uint8_t A = 'a', B = 'b', T = 't';
    Merge.Push(0, Ms(1), &A, 1);
    Merge.Push(1, Ms(2), &B, 1);
    Merge.Release(Ms(2), Take);
    EXPECT_EQ(Out, "a");
    Merge.Push(2, Ms(3), &T, 1);
    Merge.Push(0, Ms(4), &A, 1);
    Merge.Push(1, Ms(5), &B, 1);
    Merge.Release(Ms(5), Take);
    EXPECT_EQ(Out, "abta");
    Merge.Flush(Take);
    EXPECT_EQ(Out, "abtab");
}

TEST(TimedMerge, DeadlineIsTheEarliestHeldPlusTheHold) {
    TTimedMerge Merge(2, 20ms);
    EXPECT_FALSE(Merge.NextDeadline());
    const uint8_t Byte = 0x41;
    Merge.Push(1, Ms(7), &Byte, 1);
    Merge.Push(0, Ms(9), &Byte, 1);
    ASSERT_TRUE(Merge.NextDeadline());
    EXPECT_EQ(*Merge.NextDeadline(), Ms(27));
}

TEST(TimedMerge, TooMuchHeldGoesOutWithoutWaiting) {
    // A side that floods while the other is silent holds no more than the
    // bound: the earliest chunks go out before the hold has run.
    TTimedMerge Merge(2, 20ms, 10);
    const std::vector<uint8_t> Bytes(4, 0x55);
    size_t Out = 0;
    for (int I = 0; I < 10; ++I) {
        Merge.Push(0, Ms(I), Bytes.data(), Bytes.size());
        Merge.Release(Ms(I), [&](TTimedMerge::TChunk&&) { ++Out; });
        EXPECT_LE(Merge.HeldBytes(), 10u);
    }
    EXPECT_EQ(Out, 8u);
}

} // namespace
} // namespace bp::test
