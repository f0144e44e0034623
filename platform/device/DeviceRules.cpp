// The worded side of the rules every device obeys.
#include "platform/device/DeviceRules.h"

namespace bp {

namespace {
thread_local std::string StateRefusal;
} // namespace

std::string DcbRefusal(const DCB& Dcb) {
    if (Dcb.BaudRate == 0) return "baud rate 0: a port runs at 1 baud or more";
    if (Dcb.ByteSize < 5 || Dcb.ByteSize > 8)
        return std::to_string(Dcb.ByteSize) + " data bits: a port takes 5 to 8";
    if (Dcb.Parity > SPACEPARITY) return "unknown parity";
    if (Dcb.StopBits > TWOSTOPBITS) return "unknown stop bits";
    if (Dcb.StopBits == ONE5STOPBITS && Dcb.ByteSize != 5) return "1.5 stop bits go only with 5 data bits";
    if (Dcb.StopBits == TWOSTOPBITS && Dcb.ByteSize == 5)
        return "2 stop bits go only with 6 to 8 data bits (with 5, a line sends 1.5)";
    return "";
}

void RecordStateRefusal(std::string Reason) { StateRefusal = std::move(Reason); }

std::string LastStateRefusal() { return StateRefusal; }

} // namespace bp
