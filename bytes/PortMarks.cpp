// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the port's events.
#include "bytes/PortMarks.h"

namespace bp {

// Returns string literals, so the pointer stays valid for the whole program and the caller must
// not free it.
const char* MarkText(TCaptureMark Kind) {
    switch (Kind) {
    case cmOpened: return "port opened";
    case cmClosed: return "port closed";
    case cmLost: return "port lost";
    case cmReopened: return "port reopened";
    case cmBreak: return "break";
    case cmLineError: return "line error";
    case cmModem: return "modem lines";
    case cmStopped: return "capture stopped";
    case cmAnswer: return "answer";
    case cmTapOpened: return "tap opened";
    case cmTapClosed: return "tap closed";
    case cmTapLost: return "tap lost";
    case cmTapReopened: return "tap reopened";
    }
    // Reached only by a value with no case above: the enum's uint8_t base can hold 13, one past
    // cmTapReopened, which gives these words.
    return "port event";
}

} // namespace bp
