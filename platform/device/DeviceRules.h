// SPDX-License-Identifier: GPL-3.0-or-later
// What every device obeys, written once: which DCB and purge flags it takes,
// the state a port reports before anyone sets it, when a read ends (at once,
// at a total deadline, after a gap between bytes), when a write gives up, and
// the errno of a device that was cancelled or went away. Plain functions and
// values: any thread. No Qt.
#pragma once

#include "platform/device/CommError.h"
#include "platform/device/CommTypes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bp {

using TDeviceClock = std::chrono::steady_clock;

// A DCB a device can program: a speed, 5..8 data bits, a known parity, and
// stop bits the line can send: one and a half only with 5 data bits, two
// only with more (a UART sends the one for the other).
inline bool ValidDcb(const DCB& Dcb) {
    return Dcb.BaudRate != 0 && Dcb.ByteSize >= 5 && Dcb.ByteSize <= 8 && Dcb.Parity <= SPACEPARITY &&
           Dcb.StopBits <= TWOSTOPBITS && (Dcb.StopBits != ONE5STOPBITS || Dcb.ByteSize == 5) &&
           (Dcb.StopBits != TWOSTOPBITS || Dcb.ByteSize > 5);
}

// The setting of Dcb that ValidDcb refuses ("1.5 stop bits with 8 data
// bits") and why, in words for the user ("1.5 stop bits go only with 5 data
// bits"); both empty when it does not refuse it.
TCommError DcbRefusal(const DCB& Dcb);

// The time one character takes on the line at BaudRate bits/s: a start
// bit, ByteSize data bits, a parity bit unless Parity is NOPARITY, and the
// stop bits (ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS); rounded up to the
// nanosecond, zero at 0 bits/s.
inline std::chrono::nanoseconds CharacterTime(DWORD BaudRate, BYTE ByteSize, BYTE Parity, BYTE StopBits) {
    if (BaudRate == 0) return std::chrono::nanoseconds{0};
    const uint64_t HalfBits = 2 + 2 * uint64_t{ByteSize} + (Parity != NOPARITY ? 2 : 0) +
                              (StopBits == ONESTOPBIT     ? 2
                               : StopBits == ONE5STOPBITS ? 3
                                                          : 4);
    return std::chrono::nanoseconds((HalfBits * 500'000'000 + BaudRate - 1) / BaudRate);
}

// Whether a DCB asks for output held while DSR is off: the flag itself, or
// DTR as the handshake's other half.
inline bool DsrFlow(const DCB& Dcb) { return Dcb.fOutxDsrFlow || Dcb.fDtrControl == DTR_CONTROL_HANDSHAKE; }

// The events a change of the modem lines from Before to After (MS_ bits)
// raises: CTS, DSR and DCD on any change, RING only as the ring comes on.
// Pulsed: the events a line counter or a delta flag reports although the
// lines read the same (a change that came and went between two looks).
inline DWORD LineChangeEvents(DWORD Before, DWORD After, DWORD Pulsed = 0) {
    const DWORD Diff = Before ^ After;
    DWORD Ev = Pulsed & (EV_CTS | EV_DSR | EV_RLSD | EV_RING);
    if (Diff & MS_CTS_ON) Ev |= EV_CTS;
    if (Diff & MS_DSR_ON) Ev |= EV_DSR;
    if (Diff & MS_RLSD_ON) Ev |= EV_RLSD;
    if (Diff & After & MS_RING_ON) Ev |= EV_RING;
    return Ev;
}

inline bool ValidPurgeFlags(DWORD Flags) {
    return (Flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) == 0;
}

// 9600 bits/s, 8 data bits, no parity, one stop bit, DTR and RTS on, the
// usual XON/XOFF characters and limits.
inline DCB DefaultDcb() {
    DCB D{};
    D.DCBlength = sizeof(DCB);
    D.BaudRate = 9600;
    D.fBinary = 1;
    D.fDtrControl = DTR_CONTROL_ENABLE;
    D.fRtsControl = RTS_CONTROL_ENABLE;
    D.XonLim = 2048;
    D.XoffLim = 512;
    D.ByteSize = 8;
    D.XonChar = 0x11;
    D.XoffChar = 0x13;
    return D;
}

// False with errno set once a device was cancelled (ECANCELED) or went away
// (EIO); a call that finds it so fails at once.
inline bool Usable(bool Cancelled, bool Gone) {
    if (Cancelled) {
        errno = ECANCELED;
        return false;
    }
    if (Gone) {
        errno = EIO;
        return false;
    }
    return true;
}

// The same for a device that keeps what it received when it goes away: it
// counts as gone only once the last of those bytes (BytesLeft) has been read,
// so the last words of a far end that closed are never lost.
inline bool UsableForReading(bool Cancelled, bool Gone, size_t BytesLeft) {
    return Usable(Cancelled, Gone && BytesLeft == 0);
}

// The total time-out in ms of a transfer of Count bytes from its multiplier
// and constant; 0 is none. Held far below what the clock can add, so a huge
// one never wraps round to a deadline already past.
inline uint64_t TotalTimeoutMs(DWORD Multiplier, DWORD Constant, DWORD Count) {
    constexpr uint64_t LongestMs = uint64_t{1} << 40; // some 35 years
    return std::min(uint64_t{Multiplier} * Count + Constant, LongestMs);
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

// When a read of Count bytes that started at Start ends. A device reads what
// there is, then asks Until: no value ends the read now with what it has;
// otherwise it waits for bytes until the time given (max: no limit).
class TReadTimer {
public:
    TReadTimer(const COMMTIMEOUTS& T, DWORD Count, TDeviceClock::time_point Start)
        : FInterval(T.ReadIntervalTimeout),
          FAtOnce(T.ReadIntervalTimeout == MAXDWORD && T.ReadTotalTimeoutMultiplier == 0 &&
                  T.ReadTotalTimeoutConstant == 0) {
        const uint64_t Total = ReadTotalTimeoutMs(T, Count);
        if (!FAtOnce && Total > 0) FDeadline = Start + std::chrono::milliseconds(Total);
    }

    // Done bytes read so far, the last of them at LastByte.
    std::optional<TDeviceClock::time_point> Until(DWORD Done, TDeviceClock::time_point LastByte,
                                                  TDeviceClock::time_point Now) const {
        // "Return at once", and "return what is there" once something came.
        if (FAtOnce || (FInterval == MAXDWORD && Done > 0)) return std::nullopt;
        auto Wake = TDeviceClock::time_point::max();
        if (FDeadline) {
            if (Now >= *FDeadline) return std::nullopt;
            Wake = *FDeadline;
        }
        if (FInterval != 0 && FInterval != MAXDWORD && Done > 0) {
            const auto Gap = LastByte + std::chrono::milliseconds(FInterval);
            if (Now >= Gap) return std::nullopt;
            Wake = std::min(Wake, Gap);
        }
        return Wake;
    }

private:
    DWORD FInterval;
    bool FAtOnce;
    std::optional<TDeviceClock::time_point> FDeadline;
};

// When a write of Count bytes that started at Start gives up waiting for
// room and returns what it has done; max: never.
inline TDeviceClock::time_point WriteDeadline(const COMMTIMEOUTS& T, DWORD Count, TDeviceClock::time_point Start) {
    const uint64_t Total = TotalTimeoutMs(T.WriteTotalTimeoutMultiplier, T.WriteTotalTimeoutConstant, Count);
    return Total > 0 ? Start + std::chrono::milliseconds(Total) : TDeviceClock::time_point::max();
}

} // namespace bp
