// SPDX-License-Identifier: GPL-3.0-or-later
// How a DCB's line settings and flow control become the flags of a terminal,
// and how the driver's error counters become line errors and events: the
// parts of the terminal device that need no device, kept apart so that they
// can be checked one by one (a pseudo-terminal forces 8 data bits and no
// parity, and has no counters). Any thread. No Qt.
#pragma once

#include "platform/device/CommTypes.h"

#include <asm/termbits.h>
#include <linux/serial.h>

namespace bp {

// The CBAUD code of a speed: its B constant where it has one, else BOTHER.
tcflag_t SpeedCode(DWORD Speed);

// Whether the speed a driver reports it set (Got) is the one asked for,
// within the 2 % a line tolerates.
bool SpeedAccepted(DWORD Asked, DWORD Got);

// Sets the speed, character size, parity, stop bits, RTS/CTS flow and
// XON/XOFF (with the DCB's characters) of T from Dcb, and how errors and
// breaks show in the input: marked (INPCK, PARMRK) while parity is checked,
// else breaks left out (IGNBRK); every other flag stays as it was. Dcb must
// hold a valid size (5..8), parity and stop bits.
void ApplyDcbToTermios(const DCB& Dcb, termios2& T);

// The CE_* flags of the error counters that moved from Base to Now: frame,
// parity, overrun, break, and the receive buffer's overflow (CE_RXOVER).
DWORD CounterErrors(const serial_icounter_struct& Base, const serial_icounter_struct& Now);
// The events of the same counters: EV_ERR for a line error (frame, parity,
// overrun; not the buffer's overflow, which is no line error), EV_BREAK.
DWORD CounterEvents(const serial_icounter_struct& Base, const serial_icounter_struct& Now);

} // namespace bp
