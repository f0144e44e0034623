// SPDX-License-Identifier: GPL-3.0-or-later
// The types of a port's line settings: data bits, parity, stop bits and the
// flow and direction control of DTR and RTS. Plain values. No Qt.
#pragma once

#include <cstdint>

namespace bp {

using TDataBits = uint8_t; // 5..8

enum TParity : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits : uint8_t { sbOneStopBit, sbOneHalfStopBits, sbTwoStopBits };
enum TDTRControl : uint8_t { dtrNone, dtrFlow };
enum TRTSControl : uint8_t { rtsNone, rtsFlow, rtsDirection };

} // namespace bp
