// SPDX-License-Identifier: GPL-3.0-or-later
// TPortSession: one port's traffic, below the windows. It owns the port's
// component, reads what arrives in chunks and hands each chunk to its sinks
// (the Receive window, the capture, the Frames feed), and runs the transmit
// pump that empties the one outgoing queue into the port. A session holds
// nothing global: a second session on a second port runs beside the first
// without touching it. No Qt.
//
// Threads:
// - The owner's thread (the user interface's) makes and frees the session,
//   adds sinks and sets the queue while the port is closed, and calls Open,
//   Close, IdlePump, Queue and Transmit.
// - The component's watcher thread runs RxCharEvent (sinks' Received) and TxEmptyEvent
//   (a pump run, sinks' Sent).
// - Transmit may also come from any other thread but the watcher; a run it
//   starts is that thread's, and so is what the run raises.
// - TakeFailure: any thread.
// Locks: a pump run holds the queue's lock (TOutgoing's lock) from the test of
// the running flag (evTxEmpty) to its end, across the device write, so that a
// byte made pending cannot slip between a run's last take and its removal of
// evTxEmpty. Nothing else is held across a device call. The sinks are called
// with no lock of the session's held, the Sent ones under the queue's lock.
#pragma once

#include "serial/SerialCom.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace bp {

// Whoever reads a port's traffic: each chunk received, each chunk written.
class TByteSink {
public:
    // A sink that is not running (a capture stopped, the Frames window
    // closed) is not fed.
    virtual bool Running() { return true; }
    // [watcher thread] Bytes read from the port, in the order they came.
    virtual void Received(const uint8_t* Data, size_t Count) = 0;
    // A sink that orders reads by when they returned (a tap's join) wants
    // them dated: while one such sink runs, each read is dated as it returns,
    // before any sink has it, and handed to ReceivedAt.
    virtual bool Dated() { return false; }
    // [watcher thread] Received, with the time the read returned.
    virtual void ReceivedAt(const uint8_t* Data, size_t Count, std::chrono::steady_clock::time_point) {
        Received(Data, Count);
    }
    // [the pump's thread, under the queue's lock] Bytes written to the port.
    virtual void Sent(const uint8_t*, size_t) {}

protected:
    ~TByteSink() = default;
};

// The one queue of bytes waiting to go out (the Transmit window's entry:
// the pending byte, queued blocks, the file feed). Its lock is re-entrant:
// a pump run holds it while it takes bytes, and taking a byte may make the
// next one pending, which asks for a run again on the same thread.
class TOutgoing {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // The next byte to go out; false when none is waiting.
    virtual bool TakeByte(uint8_t& Value) = 0;
    // Bytes to go out after what waits; false when the queue refuses them
    // (the port closed, a feed running, too much waiting), and then nothing
    // of them is queued.
    virtual bool QueueBytes(std::span<const uint8_t> Bytes) = 0;
    // Drops everything waiting: nothing may wait for a pump that does not run.
    virtual void Drop() = 0;

protected:
    ~TOutgoing() = default;
};

class TPortSession {
public:
    static constexpr int32_t RxChunkBytes = 1024; // at most this many bytes per receive event
    static constexpr int32_t TxChunkBytes = 128;  // at most this many bytes per pump run

    TPortSession();
    // Closes the port first, so no watcher-thread call reaches a freed sink.
    ~TPortSession();
    TPortSession(const TPortSession&) = delete;
    TPortSession& operator=(const TPortSession&) = delete;

    // The port: its settings, lines and queues.
    TSerialCom& Com() { return FCom; }

    // [owner, port closed] Sinks are fed in the order they were added.
    void AddSink(TByteSink* Sink);
    // [owner, port closed]
    void SetOutgoing(TOutgoing* Queue) { FOutgoing = Queue; }

    // Opens the port with the component's settings; a failure kept from an
    // earlier connection and whatever was pending while closed are dropped
    // first. Raises what the component's Open raises.
    void Open();
    // Closes the port; a close that fails still leaves it closed. The pump
    // goes idle and a kept failure is dropped.
    void Close();
    // No byte pending, no feed, evTxEmpty removed: a kept evTxEmpty would
    // keep the next Open's pump from starting.
    void IdlePump();

    // Queues Bytes and starts the pump; false (nothing queued) when the
    // queue refuses them. Raises what a pump run raises.
    bool Queue(std::span<const uint8_t> Bytes);
    // A byte became pending: starts the pump unless it runs (then the run,
    // or the next transmit-empty event, takes it). A run that fails leaves
    // the pump idle, with nothing pending, and raises.
    void Transmit();

    // [watcher thread] The component's receive and transmit-empty events,
    // as its handlers run them (the session installs them; an owner that
    // wires handlers of its own calls these from them): what a run raises is
    // kept for TakeFailure and raised on, so that the watcher ends.
    void RxCharEvent();
    void TxEmptyEvent();

    // The failure that ended the watcher (a handler raised), handed over
    // once; null while none.
    std::exception_ptr TakeFailure();

private:
    // One receive: at most RxChunkBytes read and handed to the sinks.
    void RxChar();
    // One pump run for a transmit-empty event.
    void TxEmpty();
    // Runs a watcher handler; what it raises is kept, then leaves so that
    // the watcher ends.
    template <typename F> void Watch(F Handler);
    // One run under the queue's lock: as many bytes as the device's transmit
    // queue has room for, at most TxChunkBytes.
    void RunPump();

    TSerialCom FCom;
    TOutgoing* FOutgoing = nullptr;
    std::vector<TByteSink*> FSinks;
    std::mutex FFailureLock;
    std::exception_ptr FFailure;
};

// Why a port was lost, in words for the device label and the "port lost"
// row: the reason the failing device call gave ("input/output error"), or
// the error's own message where it carries none.
std::string LossReason(const std::exception& E);
std::string LossReason(const std::exception_ptr& Failure);

} // namespace bp
