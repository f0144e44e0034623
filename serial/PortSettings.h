// SPDX-License-Identifier: GPL-3.0-or-later
// The types of a port's line settings: data bits, parity, stop bits and the
// flow and direction control of DTR and RTS. Plain values. No Qt.
#pragma once

#include <chrono>
#include <cstdint>

namespace bp {

using TDataBits = uint8_t; // 5..8

enum TParity : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum TStopBits : uint8_t { sbOneStopBit, sbOneHalfStopBits, sbTwoStopBits };
enum TDTRControl : uint8_t { dtrNone, dtrFlow };
enum TRTSControl : uint8_t { rtsNone, rtsFlow, rtsDirection };

// The time one character takes on a line with these settings: start bit,
// data bits, a parity bit unless prNone, and the stop bits; rounded up to
// whole microseconds, zero at speed 0.
std::chrono::microseconds CharacterTime(uint32_t BaudRate, TDataBits DataBits, TParity Parity, TStopBits StopBits);

} // namespace bp
