// SPDX-License-Identifier: GPL-3.0-or-later
// The port session on pseudo-terminals reached through comN links: received
// bytes reach every running sink whole and in order, queued blocks go out
// whole and in order, two sessions on two ports keep apart, and a failure
// keeps its cause.
#include "session/PortSession.h"

#include "platform/device/DeviceNode.h"
#include "tests/session/SessionFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/PortFolder.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace bp::test {
namespace {

class SessionTest : public ::testing::Test {
protected:
    TPortFolder Folder;
};

TEST_F(SessionTest, ReceivedBytesReachEveryRunningSinkInOrder) {
    TLine Line(7);
    TRecorder Second, Stopped;
    Stopped.On = false;
    Line.Session.AddSink(&Second);
    Line.Session.AddSink(&Stopped);
    Line.Session.Open();
    // More than many receive chunks, written in pieces of odd sizes.
    const std::string Data = RandomString(50000, 31);
    for (size_t At = 0; At < Data.size(); At += 3001) ASSERT_TRUE(Line.Pty.WriteAll(Data.substr(At, 3001)));
    ASSERT_TRUE(WaitFor([&] { return Second.Got().size() >= Data.size(); })) << Second.Got().size();
    EXPECT_TRUE(Text(Line.Sink.Got()) == Data);
    EXPECT_TRUE(Text(Second.Got()) == Data);
    EXPECT_TRUE(Stopped.Got().empty());
    EXPECT_TRUE(Line.Sink.Gone().empty());
}

TEST_F(SessionTest, QueuedBlocksGoOutWholeAndInOrder) {
    TLine Line(7);
    Line.Session.Open();
    // Far more than one run takes: the first run is this thread's, the rest
    // the watcher's as the port's queue empties.
    const Bytes First = RandomBytes(40000, 32), Then = RandomBytes(777, 33);
    ASSERT_TRUE(Line.Session.Queue(First));
    ASSERT_TRUE(Line.Session.Queue(Then));
    const std::string Arrived = Line.Pty.ReadExactly(First.size() + Then.size());
    EXPECT_TRUE(Arrived == Text(First) + Text(Then)) << Arrived.size();
    ASSERT_TRUE(WaitFor([&] { return Line.Sink.Gone().size() == Arrived.size(); }));
    EXPECT_TRUE(Text(Line.Sink.Gone()) == Arrived);
    // Done, the pump is idle: a byte queued now starts a run of its own.
    ASSERT_TRUE(WaitFor([&] { return !Line.Session.Com().Events().Contains(evTxEmpty); }));
    ASSERT_TRUE(Line.Session.Queue(Bytes{0x5A}));
    EXPECT_EQ(Line.Pty.ReadExactly(1), "\x5A");
}

TEST_F(SessionTest, TwoSessionsOnTwoPortsKeepApart) {
    TLine One(7), Two(8);
    One.Session.Open();
    Two.Session.Open();
    ASSERT_TRUE(One.Pty.WriteAll("to one"));
    ASSERT_TRUE(Two.Pty.WriteAll("to two"));
    ASSERT_TRUE(One.Session.Queue(Bytes{'f', 'r', 'o', 'm', '1'}));
    ASSERT_TRUE(Two.Session.Queue(Bytes{'f', 'r', 'o', 'm', '2'}));
    EXPECT_EQ(One.Pty.ReadExactly(5), "from1");
    EXPECT_EQ(Two.Pty.ReadExactly(5), "from2");
    ASSERT_TRUE(WaitFor([&] { return One.Sink.Got().size() == 6 && Two.Sink.Got().size() == 6; }));
    EXPECT_EQ(Text(One.Sink.Got()), "to one");
    EXPECT_EQ(Text(Two.Sink.Got()), "to two");
    // One closing leaves the other working.
    One.Session.Close();
    ASSERT_TRUE(Two.Pty.WriteAll("!"));
    ASSERT_TRUE(Two.Session.Queue(Bytes{'?'}));
    EXPECT_EQ(Two.Pty.ReadExactly(1), "?");
    ASSERT_TRUE(WaitFor([&] { return Two.Sink.Got().size() == 7; }));
    EXPECT_EQ(Text(One.Sink.Got()), "to one");
}

// The far end gone (an adapter pulled out): the failed run raises the
// component's error with the device call's errno and reason, leaves the
// pump idle with nothing waiting, and the words for the "port lost" row are
// the reason's.
TEST_F(SessionTest, FailedRunKeepsItsCauseAndLeavesThePumpIdle) {
    TLine Line(7, TPtyPair::hdFarEnd);
    Line.Session.Open();
    Line.Pty.CloseMaster();
    try {
        Line.Session.Queue(RandomBytes(1000, 34));
        ADD_FAILURE() << "a run toward a far end that is gone succeeded";
    } catch (const std::exception& E) {
        const TCommError* Cause = CommCause(E);
        ASSERT_NE(Cause, nullptr) << E.what();
        EXPECT_EQ(Cause->Errno, EIO) << Cause->Call;
        EXPECT_EQ(Cause->Reason, ErrnoText(EIO));
        EXPECT_EQ(LossReason(E), "input/output error");
        EXPECT_EQ(LossReason(std::current_exception()), "input/output error");
    }
    EXPECT_EQ(Line.Queue.Waiting(), 0u);
    EXPECT_FALSE(Line.Session.Com().Events().Contains(evTxEmpty));
    // A write itself carries its cause as well, as the transfer error.
    try {
        Line.Session.Com().WriteString("x");
        ADD_FAILURE();
    } catch (const EWriteError& E) {
        EXPECT_EQ(E.Message(), "Unable to write serial port");
        ASSERT_NE(CommCause(E), nullptr);
        EXPECT_EQ(CommCause(E)->Call, "WriteFile");
        EXPECT_EQ(CommCause(E)->Errno, EIO);
    }
    EXPECT_EQ(Line.Session.TakeFailure(), nullptr); // nothing failed on the watcher
}

} // namespace
} // namespace bp::test
