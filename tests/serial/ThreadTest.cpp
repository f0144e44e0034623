// The thread stand-in: suspended start, priority in the normal class,
// terminate flag, waiting for the end.
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bp::test {
namespace {

// A probe thread stores its own nice value and scheduling policy, sets Ran and then idles until
// terminated. The tests create it suspended, resume it and spin on Ran, so what they compare was
// stored before the flag.
class TProbe : public TThread {
public:
    explicit TProbe(bool Suspended) : TThread(Suspended) {}
    ~TProbe() override {
        // Joined here, while the atomics that Execute writes still exist; they are gone before the
        // base destructor runs.
        Terminate();
        WaitFor();
    }
    std::atomic<bool> Ran{false};
    std::atomic<int> Nice{99};
    std::atomic<int> Policy{-1};

protected:
    void Execute() override {
        errno = 0;
        // Linux keeps nice values per thread, hence the kernel thread id.
        Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        Policy = sched_getscheduler(0);
        Ran = true;
        while (!SleepUnlessTerminated(60000)) {
        }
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

} // namespace
} // namespace bp::test
