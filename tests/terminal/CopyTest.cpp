// SPDX-License-Identifier: GPL-3.0-or-later
// The copy formats on a small fixture that has a byte of each kind.
#include "terminal/Copy.h"

#include "bytes/LineParse.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <vector>

namespace bp {
namespace {

TEST(Copy, Formats) {
    // Letters, CR LF, NUL, tab, backslash, DEL, a byte the code page leaves
    // undefined, the euro sign, e acute, a blank, y diaeresis.
    const std::vector<uint8_t> Bytes = {0x41, 0x42, 0x0D, 0x0A, 0x00, 0x09, 0x5C, 0x7F, 0x81, 0x80, 0xE9, 0x20, 0xFF};
    const struct {
        TCopyFormat Format;
        const char* Text;
    } Cases[] = {
        {cfHex, "41 42 0D 0A 00 09 5C 7F 81 80 E9 20 FF"},
        {cfText, "AB\r\n\\x00\t\\\\\\x7F\\x81\xE2\x82\xAC\xC3\xA9 \xC3\xBF"},
        {cfCArray, "unsigned char bytes[13] = {\n"
                   "    0x41, 0x42, 0x0D, 0x0A, 0x00, 0x09, 0x5C, 0x7F, 0x81, 0x80, 0xE9, 0x20,\n"
                   "    0xFF\n"
                   "};\n"},
    };
    for (const auto& C : Cases) EXPECT_EQ(CopyText(Bytes, C.Format), C.Text) << int(C.Format);
    EXPECT_EQ(CopyText(std::vector<uint8_t>{0xAB}, cfHex), "AB");
    EXPECT_EQ(CopyText(std::vector<uint8_t>(12, 1), cfCArray),
              "unsigned char bytes[12] = {\n"
              "    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01\n"
              "};\n");
}

// Copied text reads back through the Send window's text line into the same
// bytes, a brace before a letter included (which a line reads as a checksum
// field unless it is escaped).
TEST(Copy, TextReadsBackAsTheSameBytes) {
    std::vector<uint8_t> Every(256);
    for (int B = 0; B < 256; ++B) Every[B] = static_cast<uint8_t>(B);
    const std::string Brace = "{SUM8} {\"id\":1} {x{{A}";
    for (const std::vector<uint8_t>& Bytes : {Every, std::vector<uint8_t>(Brace.begin(), Brace.end())}) {
        const std::string Text = CopyText(Bytes, cfText);
        std::u32string Line;
        for (size_t I = 0; I < Text.size();) {
            // The copy is UTF-8 of the code page's characters.
            const auto Lead = static_cast<unsigned char>(Text[I]);
            const int Length = Lead < 0x80 ? 1 : Lead < 0xE0 ? 2 : 3;
            char32_t C = Length == 1 ? Lead : Length == 2 ? Lead & 0x1F : Lead & 0x0F;
            for (int K = 1; K < Length; ++K) C = C << 6 | (static_cast<unsigned char>(Text[I + K]) & 0x3F);
            Line += C;
            I += static_cast<size_t>(Length);
        }
        const TParsedLine Back = ParseTextLine(Line, leNone, lfChecksums);
        ASSERT_TRUE(Back.Ok) << Back.Error << " at " << Back.ErrorAt;
        EXPECT_EQ(Back.Bytes, Bytes);
    }
    EXPECT_EQ(CopyText(std::vector<uint8_t>(Brace.begin(), Brace.begin() + 6), cfText), "\\{SUM8}");
}

} // namespace
} // namespace bp
