// How a DCB's line settings and flow control become the flags of a terminal:
// the part of the terminal device that needs no device, kept apart so that it
// can be checked flag by flag (a pseudo-terminal forces 8 data bits and no
// parity, so it cannot show them). Any thread. No Qt.
#pragma once

#include "CommApi.h"

#include <asm/termbits.h>

namespace bp {

// Sets the speed, character size, parity, stop bits, RTS/CTS flow and
// XON/XOFF (with the DCB's characters) of T from Dcb; every other flag stays
// as it was. Dcb must hold a valid size (5..8), parity and stop bits.
void ApplyDcbToTermios(const DCB& Dcb, termios2& T);

} // namespace bp
