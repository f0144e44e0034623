// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback plug behind port 0: what is written comes back, paced at the
// configured speed, so queue counts and transmit-empty behave as on a line.
// DTR drives DSR and DCD, RTS drives CTS, a transmitted break comes back as a
// break. Tests (of any subsystem) reach the open plug through Current() and
// inject line errors, breaks, modem changes, bytes and a hang-up. Every
// member may be called from any thread. No Qt.
#pragma once

#include "platform/device/CommDevice.h"
#include "platform/device/DeviceLoops.h"
#include "platform/device/TransmitQueue.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bp {

class TLoopbackDevice : public TCommDevice, public std::enable_shared_from_this<TLoopbackDevice> {
public:
    // The plug is one device: a second open while it is open fails (EBUSY).
    static std::shared_ptr<TLoopbackDevice> Open(int& Errno);
    // The plug while a handle has it open, else null.
    static std::shared_ptr<TLoopbackDevice> Current();

    // Test hooks. Line errors are CE_* flags (CE_FRAME, CE_RXPARITY, ...).
    void InjectLineErrors(DWORD CeFlags);
    // A break received from the far end.
    void InjectBreak();
    // Bytes received from the far end, at once.
    void InjectReceived(const std::string& Bytes);
    // Overrides the modem input lines with MS_* bits until ReleaseModemLines;
    // the lines that change raise their events.
    void ForceModemLines(DWORD MsBits);
    void ReleaseModemLines();
    // The plug pulled out: every later call fails at once.
    void InjectHangUp();
    // The plug taken out of its socket (the open plug hangs up, and opens
    // fail with ENOENT) and put back in; it starts plugged in.
    static void Pull();
    static void PutBack();
    static bool Plugged();
    // What the plug's own lines are: DTR, RTS and break as last driven.
    bool DtrOn();
    bool RtsOn();
    bool BreakOn();

    bool GetState(DCB& Dcb) override;
    bool SetState(const DCB& Dcb) override;
    bool GetTimeouts(COMMTIMEOUTS& Timeouts) override;
    bool SetTimeouts(const COMMTIMEOUTS& Timeouts) override;
    bool Setup(DWORD InQueue, DWORD OutQueue) override;
    bool SetMask(DWORD Mask) override;
    bool WaitEvent(DWORD& Mask) override;
    bool ClearError(DWORD& Errors, COMSTAT* Stat) override;
    bool ModemStatus(DWORD& Status) override;
    bool Escape(DWORD Func) override;
    bool Purge(DWORD Flags) override;
    bool Read(void* Buffer, DWORD Count, DWORD& Done) override;
    bool Write(const void* Buffer, DWORD Count, DWORD& Done) override;
    void Cancel() override;
    void Close() override;

    TLoopbackDevice();

private:
    using TClock = std::chrono::steady_clock;

    // Moves the bytes whose last bit has gone by Now from the line to the
    // receive queue, and records what that changes. Lock held.
    void Advance(TClock::time_point Now);
    std::chrono::nanoseconds ByteTime() const;
    bool EffectiveRts() const;       // lock held
    bool TxHeld() const;             // break or flow control stops the line; lock held
    DWORD Lines() const;             // MS_* bits as the plug wires them; lock held
    void LinesChanged(DWORD Before); // records modem events; lock held
    void Raise(DWORD Events);        // lock held
    // When the line next moves bytes worth waiting for: the first byte still
    // to go (Bytes 1) or the Bytes-th, no earlier than Now; max when nothing
    // moves. Lock held.
    TClock::time_point NextArrival(size_t Bytes, TClock::time_point Now) const;
    bool Usable(); // lock held; sets errno

    std::mutex FLock;
    std::condition_variable FChanged;
    DCB FDcb{};
    COMMTIMEOUTS FTimeouts{};
    DWORD FInQueueSize = 4096;
    std::deque<uint8_t> FRx;
    TTransmitQueue FTx;
    TClock::time_point FTxStart{}; // when the first byte of FTx started
    bool FTxPending = false;       // bytes were written and not all sent yet
    bool FDtr = false;
    bool FRts = false;
    bool FBreak = false;
    std::optional<DWORD> FForcedLines;
    DWORD FErrors = 0;
    TEventHistory FEvents;
    uint64_t FRxAbortGen = 0;
    bool FCancelled = false;
    bool FHungUp = false;
    bool FClosed = false;
};

} // namespace bp
