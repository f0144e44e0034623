// SPDX-License-Identifier: GPL-3.0-or-later
// TTimedJoin: the reads of several port sessions, each dated on its own
// watcher thread as the read returned, handed on as one stream in the order
// of those dates (a TTimedMerge), by a thread of its own, so that no watcher
// waits for whoever takes the stream. A side may also be "live": its chunks
// are dated as they are pushed (the bytes written to a port, from whichever
// thread runs the pump), and it keeps no other side waiting. No Qt.
// Threads: the owner's makes and frees the join and adds sides' sinks to
// sessions while they are closed; Push, SetPresent and Flush from any thread.
// TTimedOut's Chunk runs on the join's thread, or on a thread that calls
// Flush, one call at a time and never under the merge's lock.
// Locks: FLock guards the merge, held for a push or a take only; FOutLock is
// held while chunks taken go out, so that two takers cannot swap them.
#pragma once

#include "bytes/TimedMerge.h"
#include "session/PortSession.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bp {

// Where the joined stream goes.
class TTimedOut {
public:
    virtual void Chunk(size_t Side, const uint8_t* Data, size_t Count, TSteadyTime At) = 0;

protected:
    ~TTimedOut() = default;
};

class TTimedJoin {
public:
    // Sides numbered from 0 (Live ones dated as pushed); Out must outlive the
    // join.
    TTimedJoin(size_t Sides, TTimedOut& Out, TSteadyDuration Hold = TTimedMerge::DefaultHold);
    // Ends the join's thread; what is still held goes out first.
    ~TTimedJoin();
    TTimedJoin(const TTimedJoin&) = delete;
    TTimedJoin& operator=(const TTimedJoin&) = delete;

    // [owner, no pushes under way] A side dated as pushed.
    void SetLive(size_t Side);
    // A sink for a session's dated reads (the session dates its reads once
    // this is added), pushed to Side; Running tells whether it is fed.
    TByteSink& Reads(size_t Side);
    // Running: whether the sinks of Reads are fed at all.
    void SetRunning(bool Running) { FRunning.store(Running, std::memory_order_relaxed); }
    bool Running() const { return FRunning.load(std::memory_order_relaxed); }

    // A chunk of Side, read at At.
    void Push(size_t Side, TSteadyTime At, const uint8_t* Data, size_t Count);
    // A chunk of a live side, dated now.
    void PushNow(size_t Side, const uint8_t* Data, size_t Count);
    // A side whose port closed or was lost: nothing waits for it.
    void SetPresent(size_t Side, bool Present);
    // Hands out everything held now, on the caller's thread, before an event
    // that is to come after it (a port closed, a line's state).
    void Flush();
    // Chunks handed out after a later one (their readers were held up for
    // longer than the hold).
    uint64_t Late() const;
    TSteadyDuration Hold() const { return FHold; }

private:
    class TReads final : public TByteSink {
    public:
        TReads(TTimedJoin& Join, size_t Side) : FJoin(Join), FSide(Side) {}
        bool Running() override { return FJoin.Running(); }
        bool Dated() override { return true; }
        void Received(const uint8_t* Data, size_t Count) override { FJoin.PushNow(FSide, Data, Count); }
        void ReceivedAt(const uint8_t* Data, size_t Count, TSteadyTime At) override {
            FJoin.Push(FSide, At, Data, Count);
        }

    private:
        TTimedJoin& FJoin;
        size_t FSide;
    };
    void Run();
    // Takes what is due (everything when All) and hands it out [FOutLock held].
    void Emit(bool All);

    TTimedOut& FOut;
    const TSteadyDuration FHold;
    std::vector<std::unique_ptr<TReads>> FReads;
    std::atomic<bool> FRunning{false};
    mutable std::mutex FLock;
    std::condition_variable FWake;
    TTimedMerge FMerge;   // under FLock
    bool FStop = false;   // under FLock
    bool FPushed = false; // under FLock: a chunk came since the thread last looked
    std::mutex FOutLock;
    std::vector<TTimedMerge::TChunk> FTaken; // under FOutLock
    std::thread FThread;
};

} // namespace bp
