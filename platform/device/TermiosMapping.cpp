// The DCB to terminal flags mapping; error counters to line errors and events.
#include "TermiosMapping.h"

namespace bp {

void ApplyDcbToTermios(const DCB& Dcb, termios2& T) {
    // Any speed: BOTHER with the rate itself; the input speed follows the output.
    T.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    T.c_cflag |= BOTHER;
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
    T.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (Dcb.fOutX) T.c_iflag |= IXON;
    if (Dcb.fInX) T.c_iflag |= IXOFF;
    if (Dcb.fParity && Dcb.Parity != NOPARITY) T.c_iflag |= INPCK;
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
