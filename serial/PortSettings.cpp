// SPDX-License-Identifier: GPL-3.0-or-later
// A character's time on the line, by the device layer's rule.
#include "serial/PortSettings.h"

#include "platform/device/DeviceRules.h"

namespace bp {

std::chrono::microseconds CharacterTime(uint32_t BaudRate, TDataBits DataBits, TParity Parity, TStopBits StopBits) {
    return std::chrono::ceil<std::chrono::microseconds>(
        bp::CharacterTime(BaudRate, DataBits, static_cast<BYTE>(Parity), static_cast<BYTE>(StopBits)));
}

} // namespace bp
