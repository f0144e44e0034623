// SPDX-License-Identifier: GPL-3.0-or-later
// The Send window's line read into bytes, and the shared sequence file.
#include "send/SendLine.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

namespace bp {
namespace {

// Checks how a typed line is read into bytes, in hex and text mode, and how the sequence file is
// written and read back. One table takes ParseLine through good and malformed lines; another test
// sends all 256 byte values through HexText and both line parsers. The last two cover
// FormatSequenceFile and ParseSequenceFile. The line parsers are given UTF-32, so U32 decodes the
// UTF-8 literals first, and error positions count characters, not bytes.
std::u32string U32(const char* Utf8) {
    std::u32string S;
    for (uint C : QString::fromUtf8(Utf8).toUcs4()) S += static_cast<char32_t>(C);
    return S;
}

struct LineCase {
    const char* Name;
    TSendMode Mode;
    TLineEnding Ending;
    const char* Line; // UTF-8
    std::vector<uint8_t> Bytes;
    // For a malformed line: where, how long, and a word of the reason.
    bool Ok = true;
    // Counted in characters from 0: in "7E 123 04" the odd group 123 starts at 3 and is 3 long.
    // Compared only when Ok is false.
    size_t At = 0, Length = 0;
    const char* Reason = "";
};

// The ending is added in text mode only: "41" with leCRLF stays one byte, while an empty text line
// gives two. An error spans the whole bad escape: \x4 is 3 characters, \xg1 is 4.
const LineCase LineCases[] = {
    {"spaced pairs", smHex, leNone, "7E 01 02", {0x7E, 0x01, 0x02}},
    {"run of pairs", smHex, leNone, "7e0102", {0x7E, 0x01, 0x02}},
    {"0x with commas", smHex, leNone, "0x7E,0x01", {0x7E, 0x01}},
    {"mixed separators", smHex, leNone, " 0X0a;FF:10-20\t30 ", {0x0A, 0xFF, 0x10, 0x20, 0x30}},
    {"hex ignores the ending", smHex, leCRLF, "41", {0x41}},
    {"empty hex", smHex, leNone, "", {}},
    {"odd group", smHex, leNone, "7E 123 04", {}, false, 3, 3, "Odd"},
    {"odd after 0x", smHex, leNone, "0x7E,0x1", {}, false, 5, 3, "Odd"},
    {"bad character", smHex, leNone, "7E 0G", {}, false, 4, 1, "hex digit"},
    {"0x alone", smHex, leNone, "01 0x", {}, false, 3, 2, "0x"},
    {"text as typed", smText, leNone, "AT", {'A', 'T'}},
    {"ending CR", smText, leCR, "AT", {'A', 'T', '\r'}},
    {"ending LF", smText, leLF, "AT", {'A', 'T', '\n'}},
    {"ending CR LF", smText, leCRLF, "AT", {'A', 'T', '\r', '\n'}},
    {"ending alone", smText, leCRLF, "", {'\r', '\n'}},
    {"escapes", smText, leNone, R"(\r\n\t\\\x00\x7f\xFF)", {'\r', '\n', '\t', '\\', 0x00, 0x7F, 0xFF}},
    {"code page", smText, leNone, "\xE2\x82\xAC\xC3\xA9", {0x80, 0xE9}}, // euro sign, e acute
    {"not in the code page",
     smText,
     leNone,
     "ab\xC4\x81"
     "c",
     {},
     false,
     2,
     1,
     "code page"},
    {"position counts characters", smText, leNone, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x88\x9E", {}, false, 2, 1, "U+221E"},
    {"unknown escape", smText, leNone, R"(a\q)", {}, false, 1, 2, "escape"},
    {"escape at the end", smText, leCR, "ab\\", {}, false, 2, 1, "end"},
    {"\\x with one digit", smText, leNone, R"(\x4)", {}, false, 0, 3, "two hex"},
    {"\\x with a bad digit", smText, leNone, R"(\xg1z)", {}, false, 0, 4, "two hex"},
};

TEST(SendLineTest, LinesReadIntoBytes) {
    for (const LineCase& C : LineCases) {
        SCOPED_TRACE(C.Name);
        const TParsedLine P = ParseLine(U32(C.Line), C.Mode, C.Ending);
        EXPECT_EQ(P.Ok, C.Ok) << P.Error;
        if (C.Ok) {
            EXPECT_EQ(P.Bytes, C.Bytes);
        } else {
            EXPECT_EQ(P.ErrorAt, C.At);
            EXPECT_EQ(P.ErrorLength, C.Length);
            EXPECT_NE(P.Error.find(C.Reason), std::string::npos) << P.Error;
        }
    }
}

// Every byte goes through text mode and back out as hex unchanged: the escapes
// and the code page cover all 256.
TEST(SendLineTest, EveryByteSurvivesTextAndHex) {
    std::vector<uint8_t> All(256);
    std::string Hex;
    std::u32string Escaped;
    for (int B = 0; B < 256; ++B) {
        All[B] = static_cast<uint8_t>(B);
        // Each value becomes one four-character escape, a backslash, x and two digits, so Escaped
        // ends up 1024 characters long.
        for (char C : "\\x" + HexText(std::vector<uint8_t>{All[B]})) Escaped += static_cast<char32_t>(C);
    }
    EXPECT_EQ(ParseTextLine(Escaped, leNone).Bytes, All);
    std::u32string HexLine;
    // Hex digits and separators are ASCII, so widening each char is a full decoding and U32 is not
    // needed.
    for (char C : HexText(All)) HexLine += static_cast<char32_t>(C);
    EXPECT_EQ(ParseHexLine(HexLine).Bytes, All);
}

TEST(SendLineTest, SequenceFileRoundTrip) {
    // The payload 0D 0A would split a line if it were written raw, and the names hold a space and
    // non-ASCII letters.
    const std::vector<TSequence> Set = {
        {"ping", {0x7E, 0x01}, 250}, {"reset all", {0x00}, 0}, {"\xC3\xA9t\xC3\xA9", {0xFF, 0x0D, 0x0A}, 0}};
    const std::string Text = FormatSequenceFile(Set);
    // The 12 characters of the first entry, a newline and "res" make 16, so nothing of the 250 ms
    // repeat can stand on the line.
    EXPECT_EQ(Text.substr(0, 16), "ping = 7E 01\nres");
    const TSequenceFile Back = ParseSequenceFile(Text);
    ASSERT_EQ(Back.ErrorLine, 0u) << Back.Error;
    // Fatal, because the loop below indexes three entries.
    ASSERT_EQ(Back.Sequences.size(), 3u);
    for (size_t I = 0; I < 3; ++I) {
        EXPECT_EQ(Back.Sequences[I].Name, Set[I].Name);
        EXPECT_EQ(Back.Sequences[I].Bytes, Set[I].Bytes);
        EXPECT_EQ(Back.Sequences[I].RepeatMs, 0) << "a repeat is not shared";
    }
}

TEST(SendLineTest, SequenceFiles) {
    struct Case {
        const char* Text;
        size_t Count;
        size_t ErrorLine;
    } Cases[] = {
        {"# team set\r\n\r\n  a = 01 02\r\nb=0x03,0x04\n", 2, 0},
        {"a = 01\nno equals here\n", 0, 2},
        {" = 01\n", 0, 1},
        {"a = 01 2\n", 0, 1},
        {"a =\n", 0, 1},
        {"a = 01 \xC3\xA9\n", 0, 1},
        {"", 0, 0},
        {"a = 01 {NOPE}\n", 0, 1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TSequenceFile F = ParseSequenceFile(C.Text);
        EXPECT_EQ(F.Sequences.size(), C.Count);
        EXPECT_EQ(F.ErrorLine, C.ErrorLine) << F.Error;
    }
    // A shared request carries its checksum as a field, stored as the bytes it makes.
    const TSequenceFile F = ParseSequenceFile("read = 01 03 00 00 00 02 {CRC-16/MODBUS}\n");
    ASSERT_EQ(F.Sequences.size(), 1u) << F.Error;
    // The six request bytes come first, then the checksum with its low byte ahead: C4 0B.
    EXPECT_EQ(F.Sequences[0].Bytes, (std::vector<uint8_t>{1, 3, 0, 0, 0, 2, 0xC4, 0x0B}));
}

} // namespace
} // namespace bp
