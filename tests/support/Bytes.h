// SPDX-License-Identifier: GPL-3.0-or-later
// Byte patterns for tests and benchmarks: every byte value in order, a
// fixed-seed random block (the same bytes on every run), and the flood that
// throughput runs write and check; and the bytes of a file, to compare with
// them. Any thread. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bp::test {

// 0, 1, ..., 255, Rounds times over.
std::vector<uint8_t> AllByteValues(size_t Rounds = 1);
// Count bytes of a pseudo-random sequence fixed by Seed.
std::vector<uint8_t> RandomBytes(size_t Count, uint32_t Seed);
// The same bytes as RandomBytes, as a string.
std::string RandomString(size_t Count, uint32_t Seed);

// The flood repeats every FloodPeriodBytes bytes; FloodByte(Offset) is its byte
// at Offset.
constexpr size_t FloodPeriodBytes = 256;
inline char FloodByte(size_t Offset) { return static_cast<char>(Offset * 31 + 7); }

inline std::string AsString(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// The whole of the file at Path; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& Path);
// The same, as a string.
inline std::string ReadFileString(const std::string& Path) { return AsString(ReadFileBytes(Path)); }

} // namespace bp::test
