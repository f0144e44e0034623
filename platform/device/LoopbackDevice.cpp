// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback plug. The line is simulated lazily: each call first moves the
// bytes whose time has come from the transmit queue to the receive queue, and
// a waiter sleeps until the next byte is due or something changes. No thread
// of its own.
#include "platform/device/LoopbackDevice.h"

#include "platform/device/DeviceRules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bp {

namespace {

// Simulates a serial line looped back on itself with two queues, a mutex and the steady clock.
// Write puts bytes in FTx, Advance moves those whose time has passed to FRx, and Read takes them
// from there; the modem lines are worked out on demand from the settings and the queues.
// LinesChanged raises modem events from a Lines() value taken before the change, and FChanged
// wakes the readers, writers and event waiters that sleep on it. FLock guards one plug,
// CurrentLock the socket; where both are held, CurrentLock is taken first.
std::mutex CurrentLock;
std::weak_ptr<TLoopbackDevice> CurrentPlug;
bool PlugIn = true; // CurrentLock held

} // namespace

TLoopbackDevice::TLoopbackDevice() : FDcb(DefaultDcb()) { FDtr = FRts = true; }

std::shared_ptr<TLoopbackDevice> TLoopbackDevice::Open(int& Errno) {
    std::lock_guard<std::mutex> Guard(CurrentLock);
    if (!PlugIn) {
        Errno = ENOENT;
        return nullptr;
    }
    // A test may still hold the last plug; it counts as free once closed.
    if (auto Last = CurrentPlug.lock()) {
        std::lock_guard<std::mutex> G(Last->FLock);
        if (!Last->FClosed) {
            Errno = EBUSY;
            return nullptr;
        }
    }
    // CurrentLock is still held here, so two threads opening at once cannot both get past the
    // checks and make a plug.
    auto Plug = std::make_shared<TLoopbackDevice>();
    CurrentPlug = Plug;
    Errno = 0;
    return Plug;
}

std::shared_ptr<TLoopbackDevice> TLoopbackDevice::Current() {
    std::lock_guard<std::mutex> Guard(CurrentLock);
    auto Plug = CurrentPlug.lock();
    if (Plug) {
        std::lock_guard<std::mutex> G(Plug->FLock);
        if (Plug->FClosed) return nullptr;
    }
    return Plug;
}

std::chrono::nanoseconds TLoopbackDevice::ByteTime() const {
    return CharacterTime(FDcb.BaudRate, FDcb.ByteSize, FDcb.Parity, FDcb.StopBits);
}

bool TLoopbackDevice::EffectiveRts() const {
    // In handshake mode RTS follows the room left for input: with a queue of 4096 and XoffLim 512
    // it is on up to 3583 waiting bytes and off from 3584. FRts counts only in the default case.
    switch (FDcb.fRtsControl) {
    case RTS_CONTROL_HANDSHAKE: return FRx.size() + FDcb.XoffLim < FInQueueSize;
    case RTS_CONTROL_TOGGLE: return !FTx.Empty();
    default: return FRts;
    }
}

DWORD TLoopbackDevice::Lines() const {
    if (FForcedLines) return *FForcedLines;
    DWORD Bits = 0;
    if (EffectiveRts()) Bits |= MS_CTS_ON;
    if (FDtr) Bits |= MS_DSR_ON | MS_RLSD_ON;
    return Bits;
}

void TLoopbackDevice::Raise(DWORD Events) {
    FEvents.Raise(Events);
    FChanged.notify_all();
}

void TLoopbackDevice::LinesChanged(DWORD Before) {
    const DWORD After = Lines();
    if (const DWORD Ev = LineChangeEvents(Before, After)) Raise(Ev);
    // A change that maps to no event must still wake sleepers, as it may hold or free the
    // transmitter.
    if (Before != After) FChanged.notify_all();
}

bool TLoopbackDevice::TxHeld() const {
    if (FBreak) return true;
    // CTS is normally fed by our own RTS, so with RTS handshake and CTS flow both set a filling
    // receive queue stops the transmitter until it is read or cleared.
    if (FDcb.fOutxCtsFlow && !(Lines() & MS_CTS_ON)) return true;
    return DsrFlow(FDcb) && !(Lines() & MS_DSR_ON);
}

// Catches the line up in one go however late the call comes. With 1 ms per byte, FTxStart at 0 and
// Now at 3.5 ms, three bytes move and FTxStart ends at 3 ms, so the fourth is due at 4 ms.
void TLoopbackDevice::Advance(TClock::time_point Now) {
    DWORD Before = Lines();
    const auto Byte = ByteTime();
    while (!FTx.Empty()) {
        // Asked again for each byte, since the one just received may have switched RTS, and with
        // it CTS, off.
        if (TxHeld()) {
            FTxStart = Now; // the next byte starts once the line is free again
            break;
        }
        auto Done = FTxStart + Byte;
        if (Done > Now) break;
        // A line of fewer data bits carries only the low ones.
        const uint8_t B = static_cast<uint8_t>(FTx.First() & ((1u << FDcb.ByteSize) - 1));
        FTx.Pop(1);
        // Done, not Now: counting from the call would add its lateness to the next byte and slow
        // the line down.
        FTxStart = Done;
        if (FRx.size() < FInQueueSize) {
            FRx.push_back(B);
            Raise(EV_RXCHAR);
        } else {
            FErrors |= CE_RXOVER;
        }
    }
    // FTxPending makes this fire once per drained queue; without it each Advance on an idle line
    // would raise EV_TXEMPTY again.
    if (FTx.Empty() && FTxPending) {
        FTxPending = false;
        Raise(EV_TXEMPTY);
    }
    LinesChanged(Before);
}

bool TLoopbackDevice::Usable() { return UsableForReading(FCancelled || FClosed, FHungUp, FRx.size()); }

bool TLoopbackDevice::GetState(DCB& Dcb) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    Dcb = FDcb;
    return true;
}

bool TLoopbackDevice::SetState(const DCB& Dcb) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    if (!ValidDcb(Dcb)) {
        errno = EINVAL;
        return false;
    }
    // Bytes already due must move while FDcb still holds the old speed and byte size, which
    // ByteTime and the data mask read.
    Advance(TClock::now());
    DWORD Before = Lines();
    FDcb = Dcb;
    FDtr = Dcb.fDtrControl != DTR_CONTROL_DISABLE;
    if (Dcb.fRtsControl == RTS_CONTROL_ENABLE || Dcb.fRtsControl == RTS_CONTROL_DISABLE)
        FRts = Dcb.fRtsControl == RTS_CONTROL_ENABLE;
    LinesChanged(Before);
    return true;
}

bool TLoopbackDevice::GetTimeouts(COMMTIMEOUTS& Timeouts) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    Timeouts = FTimeouts;
    return true;
}

bool TLoopbackDevice::SetTimeouts(const COMMTIMEOUTS& Timeouts) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    FTimeouts = Timeouts;
    return true;
}

bool TLoopbackDevice::Setup(DWORD InQueue, DWORD OutQueue) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    if (InQueue > TTransmitQueue::LargestBytes) {
        errno = ENOMEM;
        return false;
    }
    // The step that can fail comes before FInQueueSize changes. An InQueue of 0 keeps the old
    // limit, and a smaller one drops nothing already in FRx.
    if (!FTx.SetSize(OutQueue)) return false;
    if (InQueue > 0) FInQueueSize = InQueue;
    return true;
}

bool TLoopbackDevice::SetMask(DWORD Mask) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    Advance(TClock::now());
    FEvents.SetMask(Mask);
    FChanged.notify_all();
    return true;
}

TLoopbackDevice::TClock::time_point TLoopbackDevice::NextArrival(size_t Bytes, TClock::time_point Now) const {
    // Time alone moves nothing here, so the sleeper depends on a notify of FChanged.
    if (FTx.Empty() || TxHeld()) return TClock::time_point::max();
    Bytes = std::min(Bytes, FTx.Count());
    // With 2 bytes queued at 1 ms each, a wish for 10 gives FTxStart plus 2 ms. Now is the floor
    // when that moment has already passed.
    return std::max(FTxStart + ByteTime() * static_cast<long>(Bytes), Now);
}

bool TLoopbackDevice::WaitEvent(DWORD& Mask) {
    // Gives the shared wait loop access to the private state, and keeps Guard so that the sleep in
    // Await can let go of FLock.
    struct TWatcher {
        TLoopbackDevice& D;
        std::unique_lock<std::mutex>& Guard;
        bool Usable() { return D.Usable(); }
        uint64_t MaskGen() { return D.FEvents.MaskGen(); }
        bool Collect(DWORD& Events) {
            D.Advance(TClock::now());
            Events = D.FEvents.Collect(!D.FRx.empty());
            return true;
        }
        bool Await() {
            // At high speeds bytes are taken in batches of a millisecond or
            // so, as a UART's receive FIFO hands them on.
            const auto Now = TClock::now();
            const auto Next = D.NextArrival(1, Now);
            WaitUntil(D.FChanged, Guard,
                      Next == TClock::time_point::max() ? Next : std::max(Next, Now + std::chrono::milliseconds(1)));
            return true;
        }
    };
    std::unique_lock<std::mutex> Guard(FLock);
    TWatcher Watcher{*this, Guard};
    return WaitForEvents(Watcher, Mask);
}

bool TLoopbackDevice::ClearError(DWORD& Errors, COMSTAT* Stat) {
    std::lock_guard<std::mutex> Guard(FLock);
    Errors = 0;
    if (!Usable()) return false;
    Advance(TClock::now());
    Errors = FErrors;
    FErrors = 0;
    if (Stat) {
        Stat->cbInQue = static_cast<DWORD>(FRx.size());
        Stat->cbOutQue = static_cast<DWORD>(FTx.Count());
        Stat->fCtsHold = FDcb.fOutxCtsFlow && !(Lines() & MS_CTS_ON) && !FTx.Empty();
    }
    return true;
}

bool TLoopbackDevice::ModemStatus(DWORD& Status) {
    std::lock_guard<std::mutex> Guard(FLock);
    Status = 0;
    if (!Usable()) return false;
    Advance(TClock::now());
    Status = Lines();
    return true;
}

bool TLoopbackDevice::Escape(DWORD Func) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    auto Now = TClock::now();
    Advance(Now);
    // Taken after Advance, which reports its own line changes; an earlier value would raise them
    // twice.
    DWORD Before = Lines();
    switch (Func) {
    case SETDTR: FDtr = true; break;
    case CLRDTR: FDtr = false; break;
    case SETRTS: FRts = true; break;
    case CLRRTS: FRts = false; break;
    case SETBREAK:
        if (!FBreak) {
            FBreak = true;
            // The far end of the plug is our own receiver: it sees the break.
            FErrors |= CE_BREAK;
            Raise(EV_BREAK);
        }
        break;
    case CLRBREAK:
        if (FBreak) {
            FBreak = false;
            FTxStart = Now;
        }
        break;
    case SETXOFF:
    case SETXON: break;
    default: errno = EINVAL; return false;
    }
    LinesChanged(Before);
    FChanged.notify_all();
    return true;
}

bool TLoopbackDevice::Purge(DWORD Flags) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    if (!ValidPurgeFlags(Flags)) {
        errno = EINVAL;
        return false;
    }
    Advance(TClock::now());
    DWORD Before = Lines();
    // A counter rather than a flag: a read that remembers its starting value can tell that it was
    // aborted, and nothing has to be reset.
    if (Flags & PURGE_RXABORT) ++FRxAbortGen;
    FTx.Purge(Flags);
    if (Flags & PURGE_RXCLEAR) FRx.clear();
    LinesChanged(Before);
    FChanged.notify_all();
    return true;
}

bool TLoopbackDevice::Read(void* Buffer, DWORD Count, DWORD& Done) {
    struct TSource {
        TLoopbackDevice& D;
        std::unique_lock<std::mutex>& Guard;
        bool Usable() { return D.Usable(); }
        uint64_t RxAbortGen() { return D.FRxAbortGen; }
        // Returns 0 when nothing has arrived yet. Taking bytes may make room enough to switch a
        // handshake RTS back on, hence the LinesChanged after MoveFront.
        long Take(uint8_t* Out, DWORD Want, TClock::time_point Now) {
            D.Advance(Now);
            if (D.FRx.empty()) return 0;
            const DWORD Before = D.Lines();
            const DWORD N = MoveFront(D.FRx, Out, Want);
            D.FEvents.BytesRead();
            D.LinesChanged(Before);
            if (D.FHungUp && D.FRx.empty()) D.FChanged.notify_all(); // the last byte: the loss shows now
            return N;
        }
        bool Await(TClock::time_point Until, DWORD Wanted) {
            if (D.FHungUp) return true; // nothing more comes
            // Sleep until the bytes still wanted (or all there are) are in.
            WaitUntil(D.FChanged, Guard, std::min(Until, D.NextArrival(Wanted, TClock::now())));
            return true;
        }
    };
    std::unique_lock<std::mutex> Guard(FLock);
    TSource Source{*this, Guard};
    return ReadWithinTimeouts(Source, FTimeouts, static_cast<uint8_t*>(Buffer), Count, Done);
}

bool TLoopbackDevice::Write(const void* Buffer, DWORD Count, DWORD& Done) {
    struct TSink {
        TLoopbackDevice& D;
        std::unique_lock<std::mutex>& Guard;
        bool Usable() { return D.Usable(); }
        uint64_t TxAbortGen() { return D.FTx.AbortGen(); }
        bool Put(const uint8_t* In, DWORD Count, TClock::time_point Now, DWORD& Taken) {
            if (D.FHungUp) return errno = EIO, false; // only received bytes are left
            D.Advance(Now);
            if (D.FTx.Room() == 0) return true;
            const DWORD Before = D.Lines();
            // After an idle spell FTxStart is stale. If the last byte ended a second ago, at 1 ms
            // per byte up to 1000 new bytes would otherwise count as sent at once.
            if (D.FTx.Empty()) D.FTxStart = Now;
            Taken = static_cast<DWORD>(D.FTx.Put(In, Count));
            D.FTxPending = true;
            D.LinesChanged(Before);
            D.FChanged.notify_all();
            return true;
        }
        bool Await(TClock::time_point Deadline) {
            // Room comes as the next byte leaves.
            WaitUntil(D.FChanged, Guard, std::min(D.NextArrival(1, TClock::now()), Deadline));
            return true;
        }
    };
    std::unique_lock<std::mutex> Guard(FLock);
    TSink Sink{*this, Guard};
    // Fixed once from the whole Count, so a write that goes in by pieces does not gain time with
    // each piece.
    const auto Deadline = WriteDeadline(FTimeouts, Count, TClock::now());
    return WriteWithinTimeouts(Sink, Deadline, static_cast<const uint8_t*>(Buffer), Count, Done);
}

void TLoopbackDevice::Cancel() {
    std::lock_guard<std::mutex> Guard(FLock);
    // Nothing in the class clears this again. Open and Current look at FClosed alone, so a
    // cancelled plug still occupies the socket until Close.
    FCancelled = true;
    FChanged.notify_all();
}

void TLoopbackDevice::Close() {
    std::lock_guard<std::mutex> Guard(FLock);
    FClosed = true;
    FChanged.notify_all();
}

void TLoopbackDevice::InjectLineErrors(DWORD CeFlags) {
    std::lock_guard<std::mutex> Guard(FLock);
    FErrors |= CeFlags;
    if (CeFlags & (CE_FRAME | CE_OVERRUN | CE_RXPARITY)) Raise(EV_ERR);
    if (CeFlags & CE_BREAK) Raise(EV_BREAK);
    FChanged.notify_all();
}

void TLoopbackDevice::InjectBreak() { InjectLineErrors(CE_BREAK); }

void TLoopbackDevice::InjectReceived(const std::string& Bytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    Advance(TClock::now());
    for (char C : Bytes) {
        if (FRx.size() < FInQueueSize) FRx.push_back(static_cast<uint8_t>(C));
        else FErrors |= CE_RXOVER;
    }
    if (!Bytes.empty()) Raise(EV_RXCHAR);
}

void TLoopbackDevice::ForceModemLines(DWORD MsBits) {
    std::lock_guard<std::mutex> Guard(FLock);
    DWORD Before = Lines();
    // An MsBits of 0 forces all four lines off; it does not release them. TxHeld sees the forced
    // bits too, so taking CTS away stops a transmitter under CTS flow.
    FForcedLines = MsBits & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    LinesChanged(Before);
}

void TLoopbackDevice::ReleaseModemLines() {
    std::lock_guard<std::mutex> Guard(FLock);
    DWORD Before = Lines();
    FForcedLines.reset();
    LinesChanged(Before);
}

void TLoopbackDevice::InjectHangUp() {
    std::lock_guard<std::mutex> Guard(FLock);
    // FRx stays, so bytes received before the loss can still be read, while Put now fails with
    // EIO.
    FHungUp = true;
    FTx.Purge(PURGE_TXCLEAR); // what was on its way is gone with the line
    FChanged.notify_all();
}

void TLoopbackDevice::Pull() {
    std::shared_ptr<TLoopbackDevice> Plug;
    {
        std::lock_guard<std::mutex> Guard(CurrentLock);
        PlugIn = false;
        Plug = CurrentPlug.lock();
    }
    // Done after CurrentLock is released; the shared pointer keeps the plug alive meanwhile.
    if (Plug) Plug->InjectHangUp();
}

void TLoopbackDevice::PutBack() {
    std::lock_guard<std::mutex> Guard(CurrentLock);
    // A plug that was hung up stays so: use goes on with a new Open once the old one is closed or
    // gone.
    PlugIn = true;
}

bool TLoopbackDevice::Plugged() {
    std::lock_guard<std::mutex> Guard(CurrentLock);
    return PlugIn;
}

bool TLoopbackDevice::DtrOn() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FDtr;
}

bool TLoopbackDevice::RtsOn() {
    std::lock_guard<std::mutex> Guard(FLock);
    // Under handshake or toggle this follows the queues as they stand, without an Advance first,
    // and forced modem lines do not alter it.
    return EffectiveRts();
}

bool TLoopbackDevice::BreakOn() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FBreak;
}

} // namespace bp
