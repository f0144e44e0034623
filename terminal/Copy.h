// SPDX-License-Identifier: GPL-3.0-or-later
// The text a copy of selected bytes puts on the clipboard: hex pairs, text
// through the code page, or a C array. No Qt; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace bp {

enum TCopyFormat : uint8_t {
    // "41 42 0D 0A": upper-case pairs one blank apart, on one line.
    cfHex,
    // The characters the bytes stand for in the code page, written so that
    // the Send window's text mode reads them back into the same bytes: tab,
    // CR and LF as themselves (a paste there makes them \t, \r and \n), a
    // backslash doubled, and every other control byte (NUL included, DEL,
    // and the five bytes the code page leaves undefined) as \xNN.
    cfText,
    // unsigned char bytes[N] = { 0x41, ... }; twelve bytes a line.
    cfCArray,
};

// The most bytes one copy takes: a larger selection is refused rather than
// spend the memory of its text several times over (the C array takes six
// characters a byte, held once by the program and once by the clipboard).
constexpr size_t MaxCopyBytes = size_t{16} << 20;

// The clipboard text for Bytes, UTF-8.
std::string CopyText(std::span<const uint8_t> Bytes, TCopyFormat Format);

} // namespace bp
