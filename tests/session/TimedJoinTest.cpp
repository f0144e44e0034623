// SPDX-License-Identifier: GPL-3.0-or-later
// Two sessions' reads joined by when they returned: what far ends write
// alternately to two pseudo-terminals comes out in the order written, each
// chunk dated, with the bytes a live side pushes in between.
#include "session/TimedJoin.h"

#include "tests/session/SessionFixture.h"
#include "tests/support/PortFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bp::test {
namespace {

using namespace std::chrono_literals;

class TJoined final : public TTimedOut {
public:
    void Chunk(size_t Side, const uint8_t* Data, size_t Count, TSteadyTime At) override {
        std::lock_guard<std::mutex> Hold(FLock);
        // Chunks of one side may hold several of its frames, or part of one:
        // the text is kept by side changes.
        const std::string Bytes(reinterpret_cast<const char*>(Data), Count);
        if (!FRuns.empty() && FSides.back() == Side) FRuns.back() += Bytes;
        else {
            FRuns.push_back(Bytes);
            FSides.push_back(Side);
        }
        FTimes.push_back(At);
        FBytes += Count;
    }
    std::vector<std::string> Runs() {
        std::lock_guard<std::mutex> Hold(FLock);
        return FRuns;
    }
    size_t Bytes() {
        std::lock_guard<std::mutex> Hold(FLock);
        return FBytes;
    }
    std::vector<TSteadyTime> Times() {
        std::lock_guard<std::mutex> Hold(FLock);
        return FTimes;
    }

private:
    std::mutex FLock;
    std::vector<std::string> FRuns;
    std::vector<size_t> FSides;
    std::vector<TSteadyTime> FTimes;
    size_t FBytes = 0;
};

TEST(TimedJoin, AlternateWritesOnTwoPortsComeOutInTheOrderWritten) {
    TPortFolder Folder;
    TJoined Out;
    TLine One(7), Two(8);
    TTimedJoin Join(3, Out);
    Join.SetLive(2);
    One.Session.AddSink(&Join.Reads(0));
    Two.Session.AddSink(&Join.Reads(1));
    Join.SetRunning(true);
    One.Session.Open();
    Two.Session.Open();
    // Gaps far above what a loaded machine delays a watcher by, so that the
    // order written is the order read.
    std::vector<std::string> Written;
    size_t Total = 0;
    for (int I = 1; I <= 8; ++I) {
        const std::string A = "A" + std::to_string(I), B = "B" + std::to_string(I);
        ASSERT_TRUE(One.Pty.WriteAll(A));
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(Two.Pty.WriteAll(B));
        std::this_thread::sleep_for(20ms);
        Written.push_back(A);
        Written.push_back(B);
        Total += A.size() + B.size();
    }
    ASSERT_TRUE(WaitFor([&] { return Out.Bytes() >= Total; })) << Out.Bytes();
    EXPECT_EQ(Out.Runs(), Written);
    const std::vector<TSteadyTime> Times = Out.Times();
    EXPECT_TRUE(std::is_sorted(Times.begin(), Times.end()));
    // The sessions' own sinks still have their bytes as before.
    EXPECT_EQ(Text(One.Sink.Got()).size() + Text(Two.Sink.Got()).size(), Total);
    EXPECT_EQ(Join.Late(), 0u);
    // Closed before the join goes: a watcher still reading would push into it.
    One.Session.Close();
    Two.Session.Close();
}

TEST(TimedJoin, AClosedSideKeepsNothingWaitingAndFlushHandsOutWhatIsHeld) {
    TJoined Out;
    // A hold far longer than the test: only absence or a flush lets go.
    TTimedJoin Join(2, Out, 1h);
    const uint8_t A[] = {'a'}, B[] = {'b'};
    const auto T0 = std::chrono::steady_clock::now();
    Join.Push(0, T0, A, 1);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Out.Bytes(), 0u);
    Join.SetPresent(1, false);
    ASSERT_TRUE(WaitFor([&] { return Out.Bytes() == 1; }));
    Join.SetPresent(1, true);
    Join.Push(0, T0 + 1ms, A, 1);
    Join.Push(0, T0 + 2ms, B, 1);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Out.Bytes(), 1u);
    Join.Flush();
    EXPECT_EQ(Out.Bytes(), 3u);
    EXPECT_EQ(Out.Runs(), std::vector<std::string>{"aab"});
}

} // namespace
} // namespace bp::test
