// SPDX-License-Identifier: GPL-3.0-or-later
// Checksum fields in hex and text lines: what they fill in, where their
// faults are reported, and the braces that stay braces.
#include "bytes/LineParse.h"

#include <gtest/gtest.h>

namespace bp {
namespace {

std::u32string U32(std::string_view Ascii) { return {Ascii.begin(), Ascii.end()}; }
std::vector<uint8_t> Bytes(std::string_view S) { return {S.begin(), S.end()}; }

struct FieldCase {
    const char* Name;
    TSendMode Mode;
    TLineEnding Ending;
    const char* Line;
    std::vector<uint8_t> Sent;
    size_t Checksums = 1;
    // For a malformed line: where, how long, and a word of the reason.
    bool Ok = true;
    size_t At = 0, Length = 0;
    const char* Reason = "";
};

const FieldCase FieldCases[] = {
    {"modbus request", smHex, leNone, "01 03 00 00 00 02 {CRC-16/MODBUS}", {1, 3, 0, 0, 0, 2, 0xC4, 0x0B}},
    {"name in any case, no blank before", smHex, leNone, "010300000002{crc-16/modbus}", {1, 3, 0, 0, 0, 2, 0xC4, 0x0B}},
    {"order overridden", smHex, leNone, "01 03 00 00 00 02 {CRC-16/MODBUS be}", {1, 3, 0, 0, 0, 2, 0x0B, 0xC4}},
    {"big-endian CRC made little",
     smHex,
     leNone,
     "31 32 33 34 35 36 37 38 39 {CRC-16/XMODEM LE}",
     {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xC3, 0x31}},
    {"from skips a start byte", smHex, leNone, "7E 01 02 {SUM8 from 1} 7E", {0x7E, 1, 2, 3, 0x7E}},
    {"from and order either way", smHex, leNone, "FF 01 00 {CRC-16/ARC le from 1}", {0xFF, 1, 0, 0x01, 0x90}},
    {"from at the end: nothing covered", smHex, leNone, "01 {SUM8 from 1}", {1, 0}},
    {"a later field covers the earlier", smHex, leNone, "01 {XOR8} {SUM8}", {1, 1, 2}, 2},
    {"nothing before", smHex, leNone, "{CRC-16/MODBUS}", {0xFF, 0xFF}},
    {"nmea sentence", smText, leCRLF, "$GPGLL,4916.45,N,12311.12,W,225444,A*{NMEA}",
     Bytes("$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n")},
    // Modbus ASCII: the LRC of the bytes the pairs after ':' stand for.
    {"modbus ascii", smText, leCRLF, ":010300000002{LRC}", Bytes(":010300000002FA\r\n")},
    {"lrc of plain bytes", smHex, leNone, "01 03 00 00 00 02 {LRC}", {1, 3, 0, 0, 0, 2, 'F', 'A'}},
    {"text bytes with escapes",
     smText,
     leNone,
     "\\x01\\x03\\x00\\x00\\x00\\x02{CRC-16/MODBUS}",
     {1, 3, 0, 0, 0, 2, 0xC4, 0x0B}},
    // A brace that does not open a field form is itself; \{ always is.
    {"json stays text", smText, leLF, "{\"id\":1}", Bytes("{\"id\":1}\n"), 0},
    {"brace and digit", smText, leNone, "{1} {", Bytes("{1} {"), 0},
    {"escaped brace", smText, leNone, "\\{SUM8}", Bytes("{SUM8}"), 0},
    {"unclosed in text", smText, leNone, "a{SUM8", Bytes("a{SUM8"), 0},
    // Faults, at their column.
    {"unknown name in hex", smHex, leNone, "01 02 {CRC-16/FOO}", {}, 0, false, 7, 10, "Unknown checksum"},
    {"unknown name in text", smText, leCR, "AT{crc}", {}, 0, false, 3, 3, "\\{ sends a plain brace"},
    {"unclosed in hex", smHex, leNone, "01 {SUM8 02", {}, 0, false, 3, 8, "'}'"},
    {"empty field", smHex, leNone, "01 { }", {}, 0, false, 3, 3, "No checksum"},
    {"from past the bytes", smHex, leNone, "01 02 {SUM8 from 3}", {}, 0, false, 17, 1, "past the 2 bytes"},
    {"from without a number", smHex, leNone, "01 {SUM8 from}", {}, 0, false, 9, 4, "byte number"},
    {"from not a number", smHex, leNone, "01 {SUM8 from -1}", {}, 0, false, 14, 2, "byte number"},
    {"hex-text checksum has no order", smText, leNone, "$A*{NMEA le}", {}, 0, false, 9, 2, "no byte order"},
    {"stray word", smHex, leNone, "01 {SUM8 le be}", {}, 0, false, 12, 2, "from N, le, be"},
    {"fault after a good field", smHex, leNone, "01 {SUM8} 0G", {}, 0, false, 11, 1, "hex digit"},
};

TEST(ChecksumFieldTest, FieldsFilledIn) {
    for (const FieldCase& C : FieldCases) {
        SCOPED_TRACE(C.Name);
        const TParsedLine P = ParseLine(U32(C.Line), C.Mode, C.Ending, lfChecksums);
        EXPECT_EQ(P.Ok, C.Ok) << P.Error;
        if (C.Ok) {
            EXPECT_EQ(P.Bytes, C.Sent);
            EXPECT_EQ(P.Checksums, C.Checksums);
        } else {
            EXPECT_EQ(P.ErrorAt, C.At);
            EXPECT_EQ(P.ErrorLength, C.Length);
            EXPECT_NE(P.Error.find(C.Reason), std::string::npos) << P.Error;
        }
    }
}

// A find pattern is matched as written: no field is filled in, a hex brace
// is the fault it always was, a text brace is a brace.
TEST(ChecksumFieldTest, PatternsTakeNoFields) {
    const TParsedLine Hex = ParseHexLine(U32("01 {SUM8}"));
    EXPECT_FALSE(Hex.Ok);
    EXPECT_EQ(Hex.ErrorAt, 3u);
    EXPECT_EQ(ParseTextLine(U32("a{SUM8}"), leNone).Bytes, Bytes("a{SUM8}"));
    EXPECT_EQ(ParseTextLine(U32("a\\{"), leNone).Bytes, Bytes("a{"));
}

} // namespace
} // namespace bp
