// SPDX-License-Identifier: GPL-3.0-or-later
// Hex pairs.
#include "bytes/Hex.h"

namespace bp {

std::string HexText(std::span<const uint8_t> Bytes) {
    // Without bytes the size below would wrap around; three bytes take 3 * 3 - 1 = 8 characters.
    if (Bytes.empty()) return {};
    std::string S(Bytes.size() * 3 - 1, ' ');
    char* Out = S.data();
    for (uint8_t B : Bytes) Out = PutHexPair(Out, B) + 1;
    return S;
}

} // namespace bp
