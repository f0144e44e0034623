// SPDX-License-Identifier: GPL-3.0-or-later
// Which bytes show as characters. The capture's log and the Frames window's
// characters column show printable ASCII and '.' for the rest, so a line
// reads the same in any editor; the windows' code page shows every code
// point but the controls. No Qt; any thread.
#pragma once

#include <cstdint>

namespace bp {

// Printable ASCII, 0x20 to 0x7E.
inline constexpr bool PrintableAscii(uint8_t B) { return B >= 0x20 && B < 0x7F; }
// B as a character of a log line: itself when printable, '.' otherwise.
inline constexpr char LogChar(uint8_t B) { return PrintableAscii(B) ? static_cast<char>(B) : '.'; }

// A code point that is a control (C0, DEL or C1): it has no glyph of its
// own, and a copy writes it as an escape.
inline constexpr bool ControlCodePoint(char32_t C) { return C < 0x20 || (C >= 0x7F && C < 0xA0); }

} // namespace bp
