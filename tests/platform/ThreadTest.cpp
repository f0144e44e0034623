// SPDX-License-Identifier: GPL-3.0-or-later
// The thread stand-in: suspended start, priority in the normal class,
// terminate flag, waiting for the end.
#include "platform/thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace bp::test {
namespace {

class TProbe : public TThread {
public:
    explicit TProbe(bool Suspended) : TThread(Suspended) {}
    ~TProbe() override {
        Terminate();
        WaitFor();
    }
    std::atomic<bool> Ran{false};
    std::atomic<int> Nice{99};
    std::atomic<int> Policy{-1};

protected:
    void Execute() override {
        errno = 0;
        Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        Policy = sched_getscheduler(0);
        Ran = true;
        while (!SleepUnlessTerminated(60000)) {}
    }
};

TEST(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
    TProbe T(true);
    EXPECT_FALSE(T.Ran);
    EXPECT_FALSE(T.Finished());
    T.Resume();
    while (!T.Ran) std::this_thread::yield();
    T.Terminate();
    T.WaitFor();
    EXPECT_TRUE(T.Finished());
}

TEST(ThreadTest, TimeCriticalIsTheTopOfTheNormalClass) {
    TProbe T(true);
    T.SetPriority(tpTimeCritical);
    T.Resume();
    while (!T.Ran) std::this_thread::yield();
    EXPECT_EQ(T.Policy, SCHED_OTHER);
    if (geteuid() == 0) {
        EXPECT_EQ(T.Nice, -20);
    }
    EXPECT_EQ(T.Nice, T.NiceValue());
}

// Drops root, keeping NiceLimit as RLIMIT_NICE, starts a time-critical
// thread and exits with the nice value it got, plus 20 (255 when the thread's
// record of it is not what it has).
[[noreturn]] void RunUnprivileged(rlim_t NiceLimit) {
    rlimit Limit{NiceLimit, NiceLimit};
    if (setrlimit(RLIMIT_NICE, &Limit) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
        _exit(254);
    int Nice, Recorded;
    {
        TProbe T(true);
        T.SetPriority(tpTimeCritical);
        T.Resume();
        while (!T.Ran) std::this_thread::yield();
        Nice = T.Nice;
        Recorded = T.NiceValue();
    }
    _exit(Nice == Recorded ? Nice + 20 : 255);
}

// A user without the right to raise priorities gets what RLIMIT_NICE allows,
// and never a lower priority than it had: a watcher must not end up idle.
// Each case runs in a child process that drops root first.
TEST(ThreadTest, TimeCriticalWithoutPrivilegeStaysAtLeastNormal) {
    if (geteuid() != 0) GTEST_SKIP() << "dropping privileges needs root";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    errno = 0;
    const int Current = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    ASSERT_EQ(errno, 0);
    struct TCase {
        rlim_t NiceLimit; // lowest nice allowed: 20 - NiceLimit
        int Expected;
    } Cases[] = {
        {0, Current},
        {30, std::min(Current, -10)},
    };
    rlimit Hard{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &Hard), 0);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.NiceLimit);
        // A limit above the hard one may not be granted here; the child
        // could not set it up.
        if (Hard.rlim_max != RLIM_INFINITY && Case.NiceLimit > Hard.rlim_max) continue;
        EXPECT_EXIT(RunUnprivileged(Case.NiceLimit), ::testing::ExitedWithCode(Case.Expected + 20), "");
    }
}

} // namespace
} // namespace bp::test
