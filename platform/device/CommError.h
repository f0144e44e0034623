// SPDX-License-Identifier: GPL-3.0-or-later
// Why a call of the serial device API failed, made where the failure happens
// and handed to the caller that asked for it: the call, its error number, the
// setting the device refused and the reason in words. A plain value: any
// thread. No Qt.
#pragma once

#include <string>

namespace bp {

struct TCommError {
    std::string Call;    // the call that failed: "CreateFileA", "SetCommState", ...
    int Errno = 0;       // its error number (an errno value)
    std::string Setting; // the setting the device refused ("1.5 stop bits with 8 data bits"); else empty
    // One sentence for the user, with what to do about it where that is
    // known ("/dev/ttyUSB0 is in use by another program"); empty when the
    // call did not fail.
    std::string Reason;
    bool operator==(const TCommError&) const = default;
};

} // namespace bp
