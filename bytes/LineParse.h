// SPDX-License-Identifier: GPL-3.0-or-later
// A line of bytes as the user writes it: hex pairs, or text through the code
// page with escapes and a line ending. The Send window's line, the find bars'
// patterns and the sequence file all read bytes this one way; what is sent
// may also hold checksum fields, filled in from the bytes before them. No Qt;
// any thread.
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
// What a line may hold besides bytes. What is sent takes checksum fields;
// a find pattern does not (it is matched as written, braces and all).
enum TLineFields : uint8_t { lfBytes, lfChecksums };

// A line read into bytes, or where and why it could not be. Positions count
// characters (code points) of the line from 0.
struct TParsedLine {
    std::vector<uint8_t> Bytes;
    bool Ok = true;
    size_t ErrorAt = 0;     // first character of the fault
    size_t ErrorLength = 0; // characters it covers, at least 1 unless at the end
    std::string Error;      // the reason, for the user
    size_t Checksums = 0;   // checksum fields filled in
};

// Hex: pairs of digits, with or without separators (blanks, ',', ';', ':',
// '-'), each group optionally opened by 0x: "7E 01 02", "7e0102", "0x7E,0x01".
// A group of an odd number of digits is an error over the whole group.
// With lfChecksums, "{NAME}" between groups is a checksum field.
//
// A checksum field: "{NAME}", "{NAME from N}", "{NAME le}", "{NAME be}" (from
// and the order in either order, words in any case) appends the named
// checksum of the bytes before it on the line, from byte N on (0 the
// first), in the checksum's own byte order or the one given.
TParsedLine ParseHexLine(std::u32string_view Line, TLineFields Fields = lfBytes);
// Text: every character through the code page, escapes \r \n \t \\ \{ \xNN,
// then the line ending. With lfChecksums a '{', a letter and then only
// letters, digits, blanks, '-', '/' and '_' up to a '}' is a checksum field;
// any other '{' is itself (and "\{" always is).
TParsedLine ParseTextLine(std::u32string_view Line, TLineEnding Ending, TLineFields Fields = lfBytes);
TParsedLine ParseLine(std::u32string_view Line, TSendMode Mode, TLineEnding Ending, TLineFields Fields = lfBytes);

// A blank, ',', ';', ':' or '-': what may stand between a hex line's groups.
bool IsHexSeparator(char32_t C);
// A line that could not be read: where (characters from 0), over how many,
// and why, for the user.
TParsedLine LineFault(size_t At, size_t Length, std::string Why);

// The most characters a line (or a find pattern) may hold: eight for each
// byte of the largest block a Transmit window queues (1 MiB), room for any
// way of writing that block ("0x7E, ", "\xNN"). A line edit's own default
// would cut a pasted line short without a word.
constexpr int MaxLineChars = 8 << 20;

} // namespace bp
