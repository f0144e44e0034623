// SPDX-License-Identifier: GPL-3.0-or-later
// The receive path, the transmit pump and the watcher's kept failure.
#include "session/PortSession.h"

#include "platform/device/RemoteDevice.h"

#include <algorithm>
#include <thread>

namespace bp {

TPortSession::TPortSession() {
    FCom.OnRxChar = [this](TObject*) { RxCharEvent(); };
    FCom.OnTxEmpty = [this](TObject*) { TxEmptyEvent(); };
}

void TPortSession::RxCharEvent() {
    Watch([this] { RxChar(); });
}

void TPortSession::TxEmptyEvent() {
    Watch([this] { TxEmpty(); });
}

TPortSession::~TPortSession() { Close(); }

void TPortSession::AddSink(TByteSink* Sink) { FSinks.push_back(Sink); }

template <typename F> void TPortSession::Watch(F Handler) {
    try {
        Handler();
    } catch (...) {
        {
            std::lock_guard<std::mutex> Hold(FFailureLock);
            if (!FFailure) FFailure = std::current_exception();
        }
        throw;
    }
}

std::exception_ptr TPortSession::TakeFailure() {
    std::lock_guard<std::mutex> Hold(FFailureLock);
    return std::exchange(FFailure, nullptr);
}

void TPortSession::Open() {
    // A failure kept from an earlier attempt (an Open that failed after its
    // watcher had run a handler) is not this connection's.
    TakeFailure();
    // Whatever was pending while the port was closed (a Load that the
    // closed port refused) is not sent on this connection.
    IdlePump();
    FCom.Open();
}

void TPortSession::Close() {
    try {
        FCom.Close();
    } catch (...) {
        // A close that fails still leaves the component closed; nothing to say.
    }
    // The watcher has ended: nothing pumps any more.
    IdlePump();
    TakeFailure();
}

void TPortSession::IdlePump() {
    if (FOutgoing) FOutgoing->Drop();
    FCom.SetEvents(FCom.Events() - TEvents{evTxEmpty});
}

// --- receive ----------------------------------------------------------------------

void TPortSession::RxChar() {
    int32_t N = FCom.RxQue();
    if (N > RxChunkBytes) N = RxChunkBytes;
    if (N <= 0) return;
    uint8_t Buffer[RxChunkBytes];
    const int32_t Got = FCom.Read(Buffer, N);
    if (Got <= 0) return;
    // A running sink that orders reads across ports has the read dated
    // here, as it returned. Otherwise, in the order added: the capture,
    // first, dates the bytes right after the read; without a running capture
    // the receive path reads no clock.
    bool Dating = false;
    for (TByteSink* Sink : FSinks) Dating = Dating || (Sink->Dated() && Sink->Running());
    const auto At = Dating ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    for (TByteSink* Sink : FSinks) {
        if (!Sink->Running()) continue;
        if (Dating) Sink->ReceivedAt(Buffer, static_cast<size_t>(Got), At);
        else Sink->Received(Buffer, static_cast<size_t>(Got));
    }
}

// --- transmit ---------------------------------------------------------------------

bool TPortSession::Queue(std::span<const uint8_t> Bytes) {
    if (!FOutgoing || !FOutgoing->QueueBytes(Bytes)) return false;
    Transmit();
    return true;
}

void TPortSession::Transmit() {
    if (!FOutgoing) return;
    const std::lock_guard<TOutgoing> Hold(*FOutgoing);
    if (FCom.Events().Contains(evTxEmpty)) return;
    FCom.SetEvents(FCom.Events() + TEvents{evTxEmpty});
    try {
        RunPump();
    } catch (...) {
        // A run that fails (the device refused the status query or the
        // write, or the port closed underneath) leaves the pump idle: a kept
        // evTxEmpty or a byte left pending would keep every later byte, even
        // after the next Open, from being sent.
        FCom.SetEvents(FCom.Events() - TEvents{evTxEmpty});
        FOutgoing->Drop();
        throw;
    }
}

void TPortSession::TxEmpty() {
    if (!FOutgoing) {
        FCom.SetEvents(FCom.Events() - TEvents{evTxEmpty});
        return;
    }
    {
        const std::lock_guard<TOutgoing> Hold(*FOutgoing);
        try {
            RunPump();
        } catch (...) {
            // The failure ends the watcher; the close of the port that
            // follows drops the pending byte and the feed (IdlePump), on the
            // owner's thread, which the queue's user-side parts belong to.
            FCom.SetEvents(FCom.Events() - TEvents{evTxEmpty});
            throw;
        }
    }
    // Toward a far end that reads as fast as it gets bytes, the watcher
    // would take the queue's lock again at once, run after run, and the
    // user-interface thread, waiting to paint the Transmit window, would
    // rarely get it: let it in between two runs.
    std::this_thread::yield();
}

void TPortSession::RunPump() {
    int32_t Room = CheckedSub(FCom.TxBufSize(), FCom.TxQue());
    if (Room > TxChunkBytes) Room = TxChunkBytes;
    uint8_t Buffer[TxChunkBytes];
    int32_t N = 0;
    while (N < Room) {
        uint8_t Value = 0;
        if (!FOutgoing->TakeByte(Value)) {
            FCom.SetEvents(FCom.Events() - TEvents{evTxEmpty});
            break;
        }
        Buffer[N++] = Value;
    }
    if (N <= 0) return;
    const int32_t Written = FCom.Write(Buffer, N);
    if (Written <= 0) return;
    for (TByteSink* Sink : FSinks)
        if (Sink->Running()) Sink->Sent(Buffer, static_cast<size_t>(Written));
}

// --- why a port was lost -----------------------------------------------------------

std::string LossReason(const std::exception& E) {
    if (const TCommError* Cause = CommCause(E)) {
        // A remote server that took nothing of what it was sent was cut off.
        if (Cause->Errno == RemoteNotReading) return ExplainRemoteError(RemoteNotReading);
        if (!Cause->Reason.empty()) return Cause->Reason;
    }
    return *E.what() ? E.what() : "Unknown error";
}

std::string LossReason(const std::exception_ptr& Failure) {
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception& E) {
        return LossReason(E);
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace bp
