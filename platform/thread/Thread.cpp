// SPDX-License-Identifier: GPL-3.0-or-later
// The thread stand-in on std::thread; priorities become nice values of the
// thread itself (Linux sets nice per thread).
#include "platform/thread/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bp {

namespace {

int NiceFor(TThreadPriority P) {
    switch (P) {
    case tpIdle: return 19;
    case tpLowest: return 10;
    case tpLower: return 5;
    case tpNormal: return 0;
    case tpHigher: return -5;
    case tpHighest: return -10;
    case tpTimeCritical: return -20;
    }
    return 0;
}

// Sets the nice value of one thread, as close to Wanted as the process may go.
// Where it may not go as far, the thread never ends up further from Wanted
// than it started: a clamp must not turn a raise into a drop.
int SetThreadNice(int Tid, int Wanted) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(Tid), Wanted) == 0) return Wanted;
    errno = 0;
    int Current = getpriority(PRIO_PROCESS, static_cast<id_t>(Tid));
    if (errno != 0) Current = 0;
    // Without the capability, RLIMIT_NICE bounds how far down we may go.
    rlimit Limit{};
    if (Wanted < Current && getrlimit(RLIMIT_NICE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY) {
        int Floor = 20 - static_cast<int>(std::min<rlim_t>(Limit.rlim_cur, 40));
        int Best = std::max(Wanted, Floor);
        if (Best < Current && setpriority(PRIO_PROCESS, static_cast<id_t>(Tid), Best) == 0) return Best;
    }
    return Current;
}

} // namespace

TThread::TThread(bool CreateSuspended) {
    if (!CreateSuspended) Resume();
}

TThread::~TThread() {
    Terminate();
    WaitFor();
}

void TThread::Resume() {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FStarted) return;
    // Started only once the thread exists: when none can be made (the
    // std::system_error passes on), there is nothing for WaitFor to wait for.
    FThread = std::thread([this] { Run(); });
    FStarted = true;
}

void TThread::Run() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FTid = static_cast<int>(syscall(SYS_gettid));
    }
    ApplyPriority();
    try {
        Execute();
    } catch (...) {
        // An exception that leaves Execute ends the thread quietly.
    }
    std::lock_guard<std::mutex> Guard(FLock);
    FFinished = true;
    FWake.notify_all();
}

void TThread::ApplyPriority() {
    int Tid;
    TThreadPriority P;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        Tid = FTid;
        P = FPriority;
    }
    if (Tid == 0) return;
    int Got = SetThreadNice(Tid, NiceFor(P));
    std::lock_guard<std::mutex> Guard(FLock);
    FNice = Got;
}

void TThread::SetPriority(TThreadPriority Priority) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FPriority = Priority;
    }
    ApplyPriority();
}

int TThread::NiceValue() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FNice;
}

void TThread::Terminate() {
    std::lock_guard<std::mutex> Guard(FLock);
    FTerminated = true;
    FWake.notify_all();
}

bool TThread::Terminated() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FTerminated;
}

bool TThread::Finished() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FFinished;
}

void TThread::WaitFor() {
    std::unique_lock<std::mutex> Guard(FLock);
    if (!FStarted) return;
    FWake.wait(Guard, [this] { return FFinished; });
    Guard.unlock();
    std::lock_guard<std::mutex> Join(FJoinLock);
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

bool TThread::SleepUnlessTerminated(unsigned Ms) {
    std::unique_lock<std::mutex> Guard(FLock);
    FWake.wait_for(Guard, std::chrono::milliseconds(Ms), [this] { return FTerminated; });
    return FTerminated;
}

} // namespace bp
