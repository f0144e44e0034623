// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of a hex line as the Send window reads it, for the tables of the
// bytes floor's tests ("01 03 ?? ..." is not one: a failed read fails the test).
#pragma once

#include "bytes/LineParse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bp {

inline std::vector<uint8_t> Hex(const std::string& Text) {
    const TParsedLine L = ParseHexLine(std::u32string(Text.begin(), Text.end()));
    EXPECT_TRUE(L.Ok) << Text;
    return L.Bytes;
}

} // namespace bp
