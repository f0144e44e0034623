// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's joints between its port session and the windows: the
// Transmit window's entry as the session's outgoing queue, and the capture,
// the Frames feed and the Receive window as its sinks, fed in that order.
// Threads: as TByteSink and TOutgoing say; the joints hold no state of their
// own but the Receive window's "empty first" flag, which the panel owns.
#pragma once

#include "session/PortSession.h"

#include <atomic>
#include <functional>
#include <utility>

namespace bp {

class TCaptureControl;
class TComWindow;
class TFramesForm;

// A sink made of calls: whether it runs, and where the bytes go.
class TCallSink final : public TByteSink {
public:
    using TBytes = std::function<void(const uint8_t* Data, size_t Count)>;
    TCallSink(std::function<bool()> Running, TBytes Received, TBytes Sent = nullptr)
        : FRunning(std::move(Running)), FReceived(std::move(Received)), FSent(std::move(Sent)) {}
    bool Running() override { return !FRunning || FRunning(); }
    void Received(const uint8_t* Data, size_t Count) override { FReceived(Data, Count); }
    void Sent(const uint8_t* Data, size_t Count) override {
        if (FSent) FSent(Data, Count);
    }

private:
    std::function<bool()> FRunning;
    TBytes FReceived, FSent;
};

struct TTrafficJoints {
    TTrafficJoints(TComWindow& Receive, TComWindow& Transmit, TCaptureControl& Capture, TFramesForm& Frames,
                   std::atomic<bool>& ClearReceive);

    // The capture dates the bytes as it queues them, right after the read.
    TCallSink Capture;
    TCallSink Frames;
    // Touches no widget, only the window's locked ring. What a lost
    // connection left in it goes before the next connection's first bytes.
    TCallSink Receive;

    // The Transmit window's pending byte, queued blocks and feed.
    class TEntryQueue final : public TOutgoing {
    public:
        explicit TEntryQueue(TComWindow& Window) : FWindow(Window) {}
        void lock() override;
        void unlock() override;
        bool TakeByte(uint8_t& Value) override;
        bool QueueBytes(std::span<const uint8_t> Bytes) override;
        void Drop() override;

    private:
        TComWindow& FWindow;
    } Entry;
};

} // namespace bp
