// SPDX-License-Identifier: GPL-3.0-or-later
// The copy formats on a small fixture that has a byte of each kind.
#include "terminal/Copy.h"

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

} // namespace
} // namespace bp
