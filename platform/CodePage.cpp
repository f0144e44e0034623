// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1252 in both directions: 0x00-0x7F and 0xA0-0xFF are Latin-1, the
// 0x80-0x9F block holds the typographic characters below.
#include "platform/CodePage.h"

namespace bp {

namespace {

constexpr char32_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char32_t ByteToChar(uint8_t B) {
    if (B >= 0x80 && B < 0xA0) return High[B - 0x80];
    return B;
}

std::optional<uint8_t> CharToByte(char32_t C) {
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return static_cast<uint8_t>(C);
    for (int I = 0; I < 32; ++I)
        if (High[I] == C) return static_cast<uint8_t>(0x80 + I);
    return std::nullopt;
}

} // namespace bp
