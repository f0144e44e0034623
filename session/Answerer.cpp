// SPDX-License-Identifier: GPL-3.0-or-later
// Matching on the watcher thread, answering on a thread of its own.
#include "session/Answerer.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace bp {

// Matches received bytes against a book of rules and sends each rule's answer when it falls due.
// Received, on the watcher thread, puts the answers into FDue in due order; Run, on FThread,
// sleeps until the front one is due, then queues it on the session with the lock released. FLock
// guards the state both share, and FGeneration tells Run whether the book changed while it was
// unlocked. FThread is the last member, so the others exist before Run starts.
TAnswerer::TAnswerer(TPortSession& Session) : FSession(Session), FThread([this] { Run(); }) {}

TAnswerer::~TAnswerer() {
    {
        // Set under the lock so that Run cannot test FStop, miss the notify and then sleep for
        // good.
        std::lock_guard<std::mutex> Hold(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TAnswerer::SetBook(std::shared_ptr<TAnswerBook> Book) {
    std::lock_guard<std::mutex> Hold(FLock);
    FBook = std::move(Book);
    if (FBook) FBook->SetPaused(FPaused);
    ++FGeneration;
    FDue.clear();
    FStates.assign(FBook ? FBook->Rules().size() : 0, TRuleState());
    FHeldTold.assign(FStates.size(), false);
}

void TAnswerer::SetBook(std::shared_ptr<TAnswerBook> Book, const std::vector<int>& Same) {
    std::lock_guard<std::mutex> Hold(FLock);
    const size_t Rules = Book ? Book->Rules().size() : 0;
    // A rule beyond the end of Same, or mapped to -1 or outside the new book, counts as removed.
    auto Kept = [&](size_t Old) { return Old < Same.size() && Same[Old] >= 0 && size_t(Same[Old]) < Rules; };
    if (Book && FBook) Book->TakeOver(*FBook, Same);
    if (Book) Book->SetPaused(FPaused);
    std::vector<TRuleState> States(Rules);
    // With Same = {1, -1, 0}, the state of old rule 0 moves to slot 1, rule 1's is dropped and
    // rule 2's moves to slot 0.
    for (size_t R = 0; R < FStates.size(); ++R)
        if (Kept(R)) States[Same[R]] = std::move(FStates[R]);
    // Answers of the rules that stay go out as they were due, as theirs.
    std::deque<TAnswerBook::TAnswer> Due;
    // Filtering in sequence keeps FDue sorted, as the search in Received requires. Run needs no
    // wake: the new front is never due earlier than the old one.
    for (TAnswerBook::TAnswer& A : FDue) {
        if (!Kept(A.Rule)) continue;
        A.Rule = static_cast<size_t>(Same[A.Rule]);
        Due.push_back(std::move(A));
    }
    FBook = std::move(Book);
    ++FGeneration;
    FDue = std::move(Due);
    FStates = std::move(States);
    FHeldTold.assign(FStates.size(), false);
}

void TAnswerer::SetPaused(bool Paused) {
    std::lock_guard<std::mutex> Hold(FLock);
    FPaused = Paused;
    if (FBook) FBook->SetPaused(Paused);
    if (Paused) FDue.clear();
}

bool TAnswerer::Paused() {
    std::lock_guard<std::mutex> Hold(FLock);
    return FPaused;
}

void TAnswerer::Clear() {
    std::lock_guard<std::mutex> Hold(FLock);
    FDue.clear();
    if (FBook) FBook->Reset();
}

std::vector<TAnswerer::TRuleState> TAnswerer::State() {
    std::lock_guard<std::mutex> Hold(FLock);
    std::vector<TRuleState> States = FStates;
    // Held and Fault are filled into the copy from the book; FStates itself does not keep them.
    for (size_t R = 0; FBook && R < States.size(); ++R) {
        States[R].Held = FBook->Held(R);
        States[R].Fault = FBook->Fault(R);
    }
    return States;
}

bool TAnswerer::Running() {
    std::lock_guard<std::mutex> Hold(FLock);
    return FBook && !FBook->Paused();
}

void TAnswerer::Received(const uint8_t* Data, size_t Count) {
    bool Wake = false;
    std::vector<std::pair<size_t, std::string>> Held;
    {
        std::lock_guard<std::mutex> Hold(FLock);
        if (!FBook) return;
        FNew.clear();
        // Comparing this count after matching skips the scan of all rules when no new hold
        // occurred.
        const size_t Holds = FBook->Holds();
        FBook->Received({Data, Count}, TAnswerBook::TClock::now(), FNew);
        // A rule is held while matching; each is told once.
        for (size_t R = 0; FBook->Holds() != Holds && R < FHeldTold.size(); ++R) {
            if (FHeldTold[R]) continue;
            std::string Why = FBook->Held(R);
            if (Why.empty()) continue;
            FHeldTold[R] = true;
            Held.emplace_back(R, std::move(Why));
        }
        for (TAnswerBook::TAnswer& A : FNew) {
            if (FDue.size() >= MaxWaiting) {
                FStates[A.Rule].Failed = "not sent: " + std::to_string(MaxWaiting) + " answers were waiting already";
                continue;
            }
            // Kept in the order they are due; equal times in the order matched.
            auto At = std::upper_bound(FDue.begin(), FDue.end(), A.Due,
                                       [](auto Due, const TAnswerBook::TAnswer& B) { return Due < B.Due; });
            // Only a new front shortens Run's sleep: with answers due at 100 and 300, one due at
            // 200 needs no wake, one due at 50 does.
            Wake = Wake || At == FDue.begin();
            FDue.insert(At, std::move(A));
        }
    }
    if (Wake) FWake.notify_one();
    for (const auto& [Rule, Why] : Held)
        if (OnHeld) OnHeld(Rule, Why);
}

void TAnswerer::Run() {
    std::unique_lock<std::mutex> Hold(FLock);
    for (;;) {
        if (FStop) return;
        if (FDue.empty()) {
            FWake.wait(Hold);
            continue;
        }
        if (FDue.front().Due > TAnswerBook::TClock::now()) {
            // The wait can end early, so the loop starts over and tests stop, empty and due time
            // again.
            FWake.wait_until(Hold, FDue.front().Due);
            continue;
        }
        TAnswerBook::TAnswer A = std::move(FDue.front());
        FDue.pop_front();
        const uint64_t Generation = FGeneration;
        // Queue may run the pump through a device write; holding FLock across it would block
        // Received.
        Hold.unlock();
        std::string Failed;
        try {
            if (OnAnswer) OnAnswer(A.Rule);
            if (!FSession.Queue(A.Bytes))
                Failed = "not sent: the port is closed, a file is fed or earlier bytes still wait";
        } catch (const std::exception& E) {
            Failed = std::string("not sent: ") + E.what();
        }
        Hold.lock();
        // A new book (or none) since: its states are not this answer's.
        if (Generation == FGeneration) {
            if (Failed.empty()) ++FStates[A.Rule].Answered;
            // A success stores an empty text, which clears the reason of an earlier failure.
            FStates[A.Rule].Failed = Failed;
        }
    }
}

} // namespace bp
