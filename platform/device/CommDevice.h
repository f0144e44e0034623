// The one interface behind every serial device handle: the POSIX device, the
// loopback plug and the test doubles implement it. Each call is made from any
// thread, also while another thread is blocked in WaitEvent, Read or Write, so
// an implementation serializes its own state. A false result means failure;
// the caller's errno tells why (the API keeps it for GetLastError). No Qt.
#pragma once

#include "CommTypes.h"

#include <algorithm>
#include <cstdint>

namespace bp {

// The total time-out in ms of a transfer of Count bytes from its multiplier
// and constant; 0 is none. Held far below what the clock can add, so a huge
// one never wraps round to a deadline already past.
inline uint64_t TotalTimeoutMs(DWORD Multiplier, DWORD Constant, DWORD Count) {
    constexpr uint64_t kLongestMs = uint64_t{1} << 40; // some 35 years
    return std::min(uint64_t{Multiplier} * Count + Constant, kLongestMs);
}

// The same for a read. Interval and multiplier both MAXDWORD with a constant
// in between: return what is there, else wait up to the constant alone for
// the first byte.
inline uint64_t ReadTotalTimeoutMs(const COMMTIMEOUTS& T, DWORD Count) {
    if (T.ReadIntervalTimeout == MAXDWORD && T.ReadTotalTimeoutMultiplier == MAXDWORD &&
        T.ReadTotalTimeoutConstant > 0 && T.ReadTotalTimeoutConstant < MAXDWORD)
        return T.ReadTotalTimeoutConstant;
    return TotalTimeoutMs(T.ReadTotalTimeoutMultiplier, T.ReadTotalTimeoutConstant, Count);
}

class TCommDevice {
public:
    virtual ~TCommDevice() = default;

    virtual bool GetState(DCB& Dcb) = 0;
    virtual bool SetState(const DCB& Dcb) = 0;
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
