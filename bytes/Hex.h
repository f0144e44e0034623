// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes written as hex pairs, the one way every window, copy and log writes
// them: upper-case digits, "7E 01 02". No Qt; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bp {

inline constexpr char HexDigits[] = "0123456789ABCDEF";

// Writes B's two digits at Out; returns the place after them.
inline char* PutHexPair(char* Out, uint8_t B) {
    *Out++ = HexDigits[B >> 4];
    *Out++ = HexDigits[B & 15];
    return Out;
}

// "7E 01 02": upper-case pairs, one blank apart.
std::string HexText(std::span<const uint8_t> Bytes);

} // namespace bp
