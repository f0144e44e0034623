// SPDX-License-Identifier: GPL-3.0-or-later
// The DCB to terminal flags mapping; error counters to line errors and events.
#include "platform/device/TermiosMapping.h"

namespace bp {

namespace {

struct TSpeedCode {
    DWORD Speed;
    tcflag_t Code;
};

// The speeds that have a code of their own; 134 is the code of 134.5.
constexpr TSpeedCode SpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

tcflag_t SpeedCode(DWORD Speed) {
    for (const TSpeedCode& S : SpeedCodes)
        if (S.Speed == Speed) return S.Code;
    return BOTHER;
}

bool SpeedAccepted(DWORD Asked, DWORD Got) {
    const uint64_t Off = Got > Asked ? uint64_t{Got} - Asked : uint64_t{Asked} - Got;
    return Off * 50 <= Asked;
}

void ApplyDcbToTermios(const DCB& Dcb, termios2& T) {
    // A speed with a code of its own is set by that code, so that every
    // program that reads the settings sees it; any other by BOTHER with the
    // rate itself. The input speed follows the output.
    T.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    T.c_cflag |= SpeedCode(Dcb.BaudRate);
    T.c_ospeed = T.c_ispeed = Dcb.BaudRate;
    static const tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    T.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    T.c_cflag |= Sizes[Dcb.ByteSize - 5];
    switch (Dcb.Parity) {
    case ODDPARITY: T.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: T.c_cflag |= PARENB; break;
    case MARKPARITY: T.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: T.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // One and a half stop bits: what a UART sends for CSTOPB with 5 data bits.
    if (Dcb.StopBits != ONESTOPBIT) T.c_cflag |= CSTOPB;
    if (Dcb.fOutxCtsFlow || Dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) T.c_cflag |= CRTSCTS;
    T.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | IGNBRK | BRKINT);
    if (Dcb.fOutX) T.c_iflag |= IXON;
    if (Dcb.fInX) T.c_iflag |= IXOFF;
    // Unmarked, the terminal puts a 0x00 in place of a byte in error and of
    // a break, a byte that was never sent. With parity checked, errors and
    // breaks are marked in the input (the device decodes the marks, a real
    // 0xFF arrives doubled); without, a byte in error comes as it is and a
    // break is left out of the data. Either way the driver's counters
    // still report the error and the break. Marking only when parity is
    // checked leaves plain 8-bit streams on the terminal's fast path.
    if (Dcb.fParity && Dcb.Parity != NOPARITY) T.c_iflag |= INPCK | PARMRK;
    else T.c_iflag |= IGNBRK;
    T.c_cc[VSTART] = static_cast<cc_t>(Dcb.XonChar);
    T.c_cc[VSTOP] = static_cast<cc_t>(Dcb.XoffChar);
}

DWORD CounterErrors(const serial_icounter_struct& Base, const serial_icounter_struct& Now) {
    DWORD Errors = 0;
    if (Now.frame != Base.frame) Errors |= CE_FRAME;
    if (Now.parity != Base.parity) Errors |= CE_RXPARITY;
    if (Now.overrun != Base.overrun) Errors |= CE_OVERRUN;
    if (Now.brk != Base.brk) Errors |= CE_BREAK;
    if (Now.buf_overrun != Base.buf_overrun) Errors |= CE_RXOVER;
    return Errors;
}

DWORD CounterEvents(const serial_icounter_struct& Base, const serial_icounter_struct& Now) {
    DWORD Events = 0;
    if (Now.frame != Base.frame || Now.parity != Base.parity || Now.overrun != Base.overrun) Events |= EV_ERR;
    if (Now.brk != Base.brk) Events |= EV_BREAK;
    return Events;
}

} // namespace bp
