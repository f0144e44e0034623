// SPDX-License-Identifier: GPL-3.0-or-later
// TAnswerer plays a device's side of a port: a sink of the port's session
// that matches what is received against a list of rules (TAnswerBook) and
// queues each rule's answer on the session when it is due, as a Send-window
// line is queued. Matching runs on the watcher thread as bytes arrive, so an
// answer goes out while the user interface is busy (a dialog open); the
// answers themselves are queued by a thread of the answerer's own, which
// waits for each answer's delay, so the watcher never waits and never runs
// the pump outside its transmit-empty events. No Qt.
// Threads:
// - the owner's (the user interface's): make, free, SetBook, Clear, State;
// - the watcher thread: Running, Received (the sink's side);
// - the answerer's thread: queues answers on the session, and calls OnAnswer
//   just before (set OnAnswer before the port opens).
// Locks: one mutex, never held across a call out (the session, OnAnswer).
#pragma once

#include "bytes/Answers.h"
#include "session/PortSession.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bp {

class TAnswerer final : public TByteSink {
public:
    // The most answers that may wait for their delay at once; more are
    // dropped (and counted) rather than held without bound.
    static constexpr size_t MaxWaiting = 4096;

    explicit TAnswerer(TPortSession& Session);
    ~TAnswerer();
    TAnswerer(const TAnswerer&) = delete;
    TAnswerer& operator=(const TAnswerer&) = delete;

    // The rules to answer with from now on (null: none); answers of the
    // rules before that still wait are dropped.
    void SetBook(std::shared_ptr<TAnswerBook> Book);
    // The same for a list the user changed while bytes arrive: Same[R] is
    // the rule of the new book that rule R of the one before still is, or
    // -1 (changed or removed). A rule that stays keeps its count, its
    // spent once and its answers waiting for their delay; a request the
    // bytes already received had begun still matches.
    void SetBook(std::shared_ptr<TAnswerBook> Book, const std::vector<int>& Same);
    // One switch for all rules: while paused nothing received is matched
    // and no waiting answer goes out.
    void SetPaused(bool Paused);
    bool Paused();
    // A connection ended or began: waiting answers are dropped, nothing
    // received before counts, once-only rules answer again.
    void Clear();

    // What each rule of the book has done: its answers sent, why it is held,
    // why its last answer was not sent.
    struct TRuleState {
        uint64_t Answered = 0;
        std::string Held;
        std::string Failed;
        std::string Fault; // why the rule cannot be used at all
    };
    std::vector<TRuleState> State();

    // [answerer's thread] An answer of Rule is about to be queued.
    std::function<void(size_t Rule)> OnAnswer;
    // [watcher thread] Rule was just held, and why ("held: more than 100
    // answers a second"); no call out is made under the lock.
    std::function<void(size_t Rule, const std::string& Why)> OnHeld;

    bool Running() override;
    void Received(const uint8_t* Data, size_t Count) override;

private:
    void Run();

    TPortSession& FSession;
    std::mutex FLock;
    std::condition_variable FWake;
    std::shared_ptr<TAnswerBook> FBook;     // under FLock
    std::deque<TAnswerBook::TAnswer> FDue;  // answers in the order they are due, under FLock
    std::vector<TAnswerBook::TAnswer> FNew; // the watcher's scratch, under FLock
    std::vector<TRuleState> FStates;        // under FLock
    std::vector<bool> FHeldTold;            // rules whose holding OnHeld told, under FLock
    uint64_t FGeneration = 0;               // books set so far, under FLock
    bool FPaused = false;                   // under FLock
    bool FStop = false;
    std::thread FThread;
};

} // namespace bp
