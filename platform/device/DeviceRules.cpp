// SPDX-License-Identifier: GPL-3.0-or-later
// The worded side of the rules every device obeys.
#include "platform/device/DeviceRules.h"

namespace bp {

// Puts into words the first setting of a DCB that breaks the rules, testing speed, data bits,
// parity and stop bits in that order. Its conditions mirror ValidDcb, so a change to one needs the
// same change in the other.
TCommError DcbRefusal(const DCB& Dcb) {
    const std::string Bits = std::to_string(Dcb.ByteSize) + " data bits";
    auto Refused = [](std::string Setting, std::string Reason) {
        TCommError E;
        E.Setting = std::move(Setting);
        E.Reason = std::move(Reason);
        return E;
    };
    if (Dcb.BaudRate == 0) return Refused("baud rate 0", "baud rate 0: a port runs at 1 baud or more");
    if (Dcb.ByteSize < 5 || Dcb.ByteSize > 8) return Refused(Bits, Bits + ": a port takes 5 to 8");
    if (Dcb.Parity > SPACEPARITY) return Refused("parity " + std::to_string(Dcb.Parity), "unknown parity");
    if (Dcb.StopBits > TWOSTOPBITS) return Refused("stop bits " + std::to_string(Dcb.StopBits), "unknown stop bits");
    // Each value is in range by now and only the pairing is left: 8 data bits with ONE5STOPBITS
    // stop here.
    if (Dcb.StopBits == ONE5STOPBITS && Dcb.ByteSize != 5)
        return Refused("1.5 stop bits with " + Bits, "1.5 stop bits go only with 5 data bits");
    if (Dcb.StopBits == TWOSTOPBITS && Dcb.ByteSize == 5)
        return Refused("2 stop bits with " + Bits,
                       "2 stop bits go only with 6 to 8 data bits (with 5, a line sends 1.5)");
    return {};
}

} // namespace bp
