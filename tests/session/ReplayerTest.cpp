// SPDX-License-Identifier: GPL-3.0-or-later
// A recorded conversation sent again on a real line: the far end gets every
// frame whole, in order, with the times between them.
#include "session/Replayer.h"

#include "tests/session/SessionFixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

namespace bp::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

class ReplayerTest : public ::testing::Test {
protected:
    TPortFolder Folder;
};

TEST_F(ReplayerTest, FramesArriveWholeInOrderWithTheirGaps) {
    TLine Line(8);
    TReplayer Replay(Line.Session);
    Line.Session.Open();
    const std::vector<std::chrono::microseconds> At = {0us, 80ms, 200ms, 210ms};
    std::vector<TReplayer::TFrame> Frames;
    for (size_t I = 0; I < At.size(); ++I) Frames.push_back({At[I], Bytes(3, static_cast<uint8_t>('a' + I))});
    Replay.Start(Frames);
    // The far end dates the first byte of each frame as it reads it.
    Bytes Got;
    std::vector<TClock::time_point> Seen;
    const auto Limit = TClock::now() + 5s;
    while (Got.size() < 12 && TClock::now() < Limit) {
        pollfd P{Line.Pty.Master, POLLIN, 0};
        if (::poll(&P, 1, 100) != 1) continue;
        uint8_t Buf[64];
        const ssize_t N = ::read(Line.Pty.Master, Buf, sizeof Buf);
        for (ssize_t K = 0; K < N; ++K) {
            if (Got.size() % 3 == 0) Seen.push_back(TClock::now());
            Got.push_back(Buf[K]);
        }
    }
    EXPECT_EQ(Text(Got), "aaabbbcccddd");
    ASSERT_EQ(Seen.size(), 4u);
    for (size_t I = 1; I < Seen.size(); ++I) {
        const auto Gap = std::chrono::duration_cast<std::chrono::milliseconds>(Seen[I] - Seen[I - 1]);
        const auto Want = std::chrono::duration_cast<std::chrono::milliseconds>(At[I] - At[I - 1]);
        // Generous: a loaded machine may wake a thread late; the benchmark
        // measures how close it is.
        EXPECT_NEAR(Gap.count(), Want.count(), 40) << "gap " << I;
    }
    EXPECT_TRUE(WaitFor([&] { return !Replay.Running(); }));
    EXPECT_EQ(Replay.Sent(), 4u);
    EXPECT_EQ(Line.Sink.Gone().size(), 12u);
    Line.Session.Close();
}

TEST_F(ReplayerTest, StopEndsTheReplayAndAClosedPortTakesNothing) {
    TLine Line(9);
    TReplayer Replay(Line.Session);
    Line.Session.Open();
    Replay.Start({{0us, Bytes{1}}, {300ms, Bytes{2}}});
    ASSERT_TRUE(WaitFor([&] { return Replay.Sent() == 1; }));
    Replay.Stop();
    EXPECT_FALSE(Replay.Running());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(Line.Sink.Gone(), Bytes{1});
    Line.Session.Close();
}

// A pause holds what is not yet due; after it the replay goes on with the
// log's gaps, not at once to catch up.
TEST_F(ReplayerTest, PauseHoldsTheRestAndKeepsTheGaps) {
    TLine Line(10);
    TReplayer Replay(Line.Session);
    Line.Session.Open();
    Replay.Start({{0us, Bytes{1}}, {300ms, Bytes{2}}, {450ms, Bytes{3}}});
    ASSERT_TRUE(WaitFor([&] { return Replay.Sent() == 1; }));
    Replay.Pause(true);
    EXPECT_TRUE(Replay.Paused());
    std::this_thread::sleep_for(600ms); // past every frame's time
    EXPECT_EQ(Replay.Sent(), 1u);
    const auto Resumed = TClock::now();
    Replay.Pause(false);
    ASSERT_TRUE(WaitFor([&] { return Replay.Sent() == 2; }));
    EXPECT_GE(TClock::now() - Resumed, 100ms) << "the second frame kept the rest of its gap";
    EXPECT_EQ(Replay.Sent(), 2u);
    ASSERT_TRUE(WaitFor([&] { return !Replay.Running(); }));
    EXPECT_TRUE(WaitFor([&] { return Line.Sink.Gone() == Bytes({1, 2, 3}); }));
    Line.Session.Close();
}

} // namespace
} // namespace bp::test
