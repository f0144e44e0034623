// SPDX-License-Identifier: GPL-3.0-or-later
// Text-to-integer and integer-to-text conversion used by every edit box that
// takes a number (port settings, buffer size). No Qt; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Base.h"

namespace bp {

// Raised by StrToInt for text that is not a whole 32-bit integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Accepts leading blanks, then either an optional sign and decimal digits, or
// one of "$", "x", "X", "0x", "0X" and hexadecimal digits (no sign);
// nothing may follow. Decimal values must fit a signed 32-bit integer;
// hexadecimal ones may use all 32 bits (so "$FFFFFFFF" is -1).
// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int HexDigitValue(char32_t C);

std::optional<int32_t> TryStrToInt(std::string_view S);

// Whether S has the shape TryStrToInt reads, whatever its size: such a text
// out of range is a number too large, not "not a number".
bool IsIntegerText(std::string_view S);

// As TryStrToInt, raising EConvertError "'S' is not a valid integer value".
int32_t StrToInt(std::string_view S);

std::string IntToStr(int64_t Value);

} // namespace bp
