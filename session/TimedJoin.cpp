// SPDX-License-Identifier: GPL-3.0-or-later
// The join's thread: it wakes for each chunk pushed and at the earliest
// held chunk's deadline, and hands out what the merge lets go.
#include "session/TimedJoin.h"

namespace bp {

TTimedJoin::TTimedJoin(size_t Sides, TTimedOut& Out, TSteadyDuration Hold)
    : FOut(Out), FHold(Hold), FMerge(Sides, Hold) {
    for (size_t I = 0; I < FMerge.Sides(); ++I) FReads.push_back(std::make_unique<TReads>(*this, I));
    FThread = std::thread([this] { Run(); });
}

TTimedJoin::~TTimedJoin() {
    {
        std::lock_guard<std::mutex> Hold(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
    Flush();
}

void TTimedJoin::SetLive(size_t Side) {
    std::lock_guard<std::mutex> Hold(FLock);
    FMerge.SetLive(Side, true);
}

TByteSink& TTimedJoin::Reads(size_t Side) { return *FReads.at(Side); }

void TTimedJoin::Push(size_t Side, TSteadyTime At, const uint8_t* Data, size_t Count) {
    if (Count == 0) return;
    {
        std::lock_guard<std::mutex> Hold(FLock);
        FMerge.Push(Side, At, Data, Count);
        FPushed = true;
    }
    FWake.notify_one();
}

void TTimedJoin::PushNow(size_t Side, const uint8_t* Data, size_t Count) {
    if (Count == 0) return;
    {
        // Dated under the lock: no chunk of this side pushed later can be
        // dated earlier than a release that looked at the clock before it.
        std::lock_guard<std::mutex> Hold(FLock);
        FMerge.Push(Side, std::chrono::steady_clock::now(), Data, Count);
        FPushed = true;
    }
    FWake.notify_one();
}

void TTimedJoin::SetPresent(size_t Side, bool Present) {
    {
        std::lock_guard<std::mutex> Hold(FLock);
        FMerge.SetPresent(Side, Present);
        FPushed = true;
    }
    FWake.notify_one();
}

uint64_t TTimedJoin::Late() const {
    std::lock_guard<std::mutex> Hold(FLock);
    return FMerge.Late();
}

void TTimedJoin::Flush() {
    std::lock_guard<std::mutex> Out(FOutLock);
    Emit(true);
}

void TTimedJoin::Emit(bool All) {
    FTaken.clear();
    {
        std::lock_guard<std::mutex> Hold(FLock);
        auto Take = [this](TTimedMerge::TChunk&& C) { FTaken.push_back(std::move(C)); };
        // The clock is read under the lock, after every push that the live
        // sides' dates must be compared with.
        if (All) FMerge.Flush(Take);
        else FMerge.Release(std::chrono::steady_clock::now(), Take);
    }
    for (const TTimedMerge::TChunk& C : FTaken) FOut.Chunk(C.Side, C.Bytes.data(), C.Bytes.size(), C.At);
    FTaken.clear();
}

void TTimedJoin::Run() {
    for (;;) {
        {
            std::unique_lock<std::mutex> Hold(FLock);
            for (;;) {
                if (FStop) return;
                if (std::exchange(FPushed, false)) break;
                const std::optional<TSteadyTime> Deadline = FMerge.NextDeadline();
                if (!Deadline) FWake.wait(Hold);
                else if (FWake.wait_until(Hold, *Deadline) == std::cv_status::timeout) break;
            }
        }
        std::lock_guard<std::mutex> Out(FOutLock);
        Emit(false);
    }
}

} // namespace bp
