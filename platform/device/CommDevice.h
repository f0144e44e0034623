// SPDX-License-Identifier: GPL-3.0-or-later
// The one interface behind every serial device handle: the POSIX device, the
// loopback plug and the test doubles implement it. Each call is made from any
// thread, also while another thread is blocked in WaitEvent, Read or Write, so
// an implementation serializes its own state. A false result means failure;
// the caller's errno tells why (the API hands it to its caller). No Qt.
#pragma once

#include "platform/device/CommError.h"
#include "platform/device/CommTypes.h"

namespace bp {

class TCommDevice {
public:
    virtual ~TCommDevice() = default;

    virtual bool GetState(DCB& Dcb) = 0;
    virtual bool SetState(const DCB& Dcb) = 0;
    // What the last SetState refused, when the device knows more than the
    // rule every device obeys (a speed its driver cannot make): the setting
    // and the reason; empty otherwise. Asked right after a refused SetState.
    virtual TCommError StateRefusal() const { return {}; }
    virtual bool GetTimeouts(COMMTIMEOUTS& Timeouts) = 0;
    virtual bool SetTimeouts(const COMMTIMEOUTS& Timeouts) = 0;
    virtual bool Setup(DWORD InQueue, DWORD OutQueue) = 0;
    // Ends a wait in progress (it succeeds with no events); later waits use Mask.
    virtual bool SetMask(DWORD Mask) = 0;
    virtual bool WaitEvent(DWORD& Mask) = 0;
    virtual bool ClearError(DWORD& Errors, COMSTAT* Stat) = 0;
    virtual bool ModemStatus(DWORD& Status) = 0;
    virtual bool Escape(DWORD Func) = 0;
    virtual bool Purge(DWORD Flags) = 0;
    virtual bool Read(void* Buffer, DWORD Count, DWORD& Done) = 0;
    virtual bool Write(const void* Buffer, DWORD Count, DWORD& Done) = 0;
    // Ends every call in progress; every later call fails at once.
    virtual void Cancel() = 0;
    // Releases the device; called once, when its handle is closed.
    virtual void Close() = 0;
};

} // namespace bp
