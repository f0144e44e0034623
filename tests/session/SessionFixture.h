// SPDX-License-Identifier: GPL-3.0-or-later
// What the session's tests share: a sink that records, an outgoing queue of
// plain blocks, and one session on one pseudo-terminal reached as a port.
#pragma once

#include "session/PortSession.h"

#include "tests/support/PortFolder.h"
#include "tests/support/PtyPair.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace bp::test {

using Bytes = std::vector<uint8_t>;

// Records what a session hands it; Running says whether it is fed at all.
class TRecorder final : public TByteSink {
public:
    std::atomic<bool> On{true};
    bool Running() override { return On; }
    void Received(const uint8_t* Data, size_t Count) override {
        std::lock_guard<std::mutex> Hold(FLock);
        FReceived.insert(FReceived.end(), Data, Data + Count);
    }
    void Sent(const uint8_t* Data, size_t Count) override {
        std::lock_guard<std::mutex> Hold(FLock);
        FSent.insert(FSent.end(), Data, Data + Count);
    }
    Bytes Got() {
        std::lock_guard<std::mutex> Hold(FLock);
        return FReceived;
    }
    size_t ReceivedCount() {
        std::lock_guard<std::mutex> Hold(FLock);
        return FReceived.size();
    }
    Bytes Gone() {
        std::lock_guard<std::mutex> Hold(FLock);
        return FSent;
    }

private:
    std::mutex FLock;
    Bytes FReceived, FSent;
};

// An outgoing queue of plain blocks.
class TBlockQueue final : public TOutgoing {
public:
    void lock() override { FLock.lock(); }
    void unlock() override { FLock.unlock(); }
    bool TakeByte(uint8_t& Value) override {
        std::lock_guard<std::recursive_mutex> Hold(FLock);
        if (FWaiting.empty()) return false;
        Value = FWaiting.front();
        FWaiting.pop_front();
        return true;
    }
    bool QueueBytes(std::span<const uint8_t> Bytes) override {
        std::lock_guard<std::recursive_mutex> Hold(FLock);
        FWaiting.insert(FWaiting.end(), Bytes.begin(), Bytes.end());
        return true;
    }
    void Drop() override {
        std::lock_guard<std::recursive_mutex> Hold(FLock);
        FWaiting.clear();
    }
    size_t Waiting() {
        std::lock_guard<std::recursive_mutex> Hold(FLock);
        return FWaiting.size();
    }

private:
    std::recursive_mutex FLock;
    std::deque<uint8_t> FWaiting;
};

inline bool WaitFor(const std::function<bool()>& Done) {
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::string Text(const Bytes& B) { return std::string(B.begin(), B.end()); }

// One session on one pseudo-terminal, reached as port Number.
struct TLine {
    TLine(unsigned Number, TPtyPair::THold Hold = TPtyPair::hdBothEnds) : Pty(TPtyPair::psRaw, Hold) {
        LinkPort(Number, Pty.SlavePath);
        Session.Com().SetPort(static_cast<uint8_t>(Number));
        Session.Com().SetBaudRate(115200);
        Session.Com().SetEvents(TEvents{evRxChar, evBreak, evError});
        Session.AddSink(&Sink);
        Session.SetOutgoing(&Queue);
    }
    TPtyPair Pty;
    TRecorder Sink;
    TBlockQueue Queue;
    TPortSession Session; // last: closed before its sink and queue go
};

} // namespace bp::test
