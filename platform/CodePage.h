// SPDX-License-Identifier: GPL-3.0-or-later
// The single-byte Western code page through which typed characters become
// bytes and bytes are shown as characters. No Qt; any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace bp {

// The Unicode code point that byte B stands for. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the
// same value, as do all control bytes to themselves.
char32_t ByteToChar(uint8_t B);

// The byte for a typed character, or nothing when the code page has none.
std::optional<uint8_t> CharToByte(char32_t C);

} // namespace bp
