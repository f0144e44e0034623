// SPDX-License-Identifier: GPL-3.0-or-later
// A line of bytes as the user writes it: hex pairs, or text through the code
// page with escapes and a line ending. The Send window's line, the find bars'
// patterns and the sequence file all read bytes this one way. No Qt; any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bp {

// How the line is read.
enum TSendMode : uint8_t { smHex, smText };
// What a text line gets at its end.
enum TLineEnding : uint8_t { leNone, leCR, leLF, leCRLF };

// A line read into bytes, or where and why it could not be. Positions count
// characters (code points) of the line from 0.
struct TParsedLine {
    std::vector<uint8_t> Bytes;
    bool Ok = true;
    size_t ErrorAt = 0;     // first character of the fault
    size_t ErrorLength = 0; // characters it covers, at least 1 unless at the end
    std::string Error;      // the reason, for the user
};

// Hex: pairs of digits, with or without separators (blanks, ',', ';', ':',
// '-'), each group optionally opened by 0x: "7E 01 02", "7e0102", "0x7E,0x01".
// A group of an odd number of digits is an error over the whole group.
TParsedLine ParseHexLine(std::u32string_view Line);
// Text: every character through the code page, escapes \r \n \t \\ \xNN,
// then the line ending.
TParsedLine ParseTextLine(std::u32string_view Line, TLineEnding Ending);
TParsedLine ParseLine(std::u32string_view Line, TSendMode Mode, TLineEnding Ending);

// The most characters a line (or a find pattern) may hold: eight for each
// byte of the largest block a Transmit window queues (1 MiB), room for any
// way of writing that block ("0x7E, ", "\xNN"). A line edit's own default
// would cut a pasted line short without a word.
constexpr int MaxLineChars = 8 << 20;

} // namespace bp
