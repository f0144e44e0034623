// SPDX-License-Identifier: GPL-3.0-or-later
// Byte patterns.
#include "tests/support/Bytes.h"

#include <fstream>
#include <iterator>
#include <random>

namespace bp::test {

// Builds byte blocks, counted up or drawn from a seeded generator, and reads whole files into the
// same vector type.
std::vector<uint8_t> AllByteValues(size_t Rounds) {
    std::vector<uint8_t> Out;
    Out.reserve(Rounds * 256);
    for (size_t R = 0; R < Rounds; ++R)
        for (int V = 0; V < 256; ++V) Out.push_back(static_cast<uint8_t>(V));
    return Out;
}

std::vector<uint8_t> RandomBytes(size_t Count, uint32_t Seed) {
    std::mt19937 Random(Seed);
    std::vector<uint8_t> Out(Count);
    // One draw per byte, low eight bits kept; the standard fixes mt19937's sequence, so a seed
    // repeats everywhere.
    for (uint8_t& B : Out) B = static_cast<uint8_t>(Random() & 0xFF);
    return Out;
}

std::string RandomString(size_t Count, uint32_t Seed) { return AsString(RandomBytes(Count, Seed)); }

std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    // An unopened file yields equal iterators, hence an empty vector.
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

} // namespace bp::test
