// SPDX-License-Identifier: GPL-3.0-or-later
// TThread: a thread object created suspended or running, with a priority, a
// terminate flag and a wait for its end. Resume, Terminate, WaitFor and the
// priority are called from the owning thread; Terminated and
// SleepUnlessTerminated from Execute. No Qt.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace bp {

// The relative priorities of the normal scheduling class. Time-critical is the
// top of that class (the lowest nice value the process may set), never a
// real-time class: a real-time thread that loops can stall a processor.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
public:
    // A derived class passes true and calls Resume at the end of its own
    // constructor, so that Execute never runs on a half-built object.
    explicit TThread(bool CreateSuspended);
    // Waits for a thread still running. A derived class whose Execute uses its
    // own members must stop and wait in its own destructor already.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread; raises std::system_error when no thread can be made
    // (it is then not started, and may be resumed again).
    void Resume();
    void Terminate();
    bool Terminated() const;
    // Waits until Execute has returned (at once if it never started).
    void WaitFor();
    bool Finished() const;
    TThreadPriority Priority() const { return FPriority; }
    void SetPriority(TThreadPriority Priority);
    // The nice value the thread got for its priority, once it runs.
    int NiceValue() const;

protected:
    virtual void Execute() = 0;
    // Sleeps for Ms or until Terminate is called; true when terminated.
    bool SleepUnlessTerminated(unsigned Ms);

private:
    void Run();
    void ApplyPriority();

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::mutex FJoinLock; // two waiters must not both join
    std::thread FThread;
    bool FStarted = false;
    bool FFinished = false;
    bool FTerminated = false;
    TThreadPriority FPriority = tpNormal;
    int FTid = 0;
    int FNice = 0;
};

} // namespace bp
