// SPDX-License-Identifier: GPL-3.0-or-later
// The checksums a protocol puts at the end of its frames: the catalogue's
// CRCs, a plain sum, an XOR, the Modbus ASCII LRC and the NMEA sentence's
// XOR. Each is found by its name (in any case), computed over a run of bytes
// and written in its own byte order. No Qt; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace bp {

// How a checksum's value becomes bytes on the line.
enum TChecksumOrder : uint8_t {
    coLowFirst,  // least significant byte first
    coHighFirst, // most significant byte first
    coHexText,   // two upper-case hex characters ("31"), as the text protocols write it
};

// A CRC in the catalogue's terms: width in bits, polynomial, initial value,
// whether bytes go in (and the result comes out) least significant bit
// first, and what the result is XORed with.
struct TCrcModel {
    uint8_t Width;
    uint32_t Poly;
    uint32_t Init;
    bool Reflected;
    uint32_t XorOut;
};

enum TChecksumKind : uint8_t { ckCrc, ckSum8, ckXor8, ckLrc, ckNmea };

struct TChecksum {
    std::string_view Name; // as the catalogue spells it: "CRC-16/MODBUS"
    TChecksumKind Kind;
    TCrcModel Crc; // for ckCrc
    TChecksumOrder Order;
    uint32_t Check; // the value over ASCII "123456789"
    // The bytes the value takes on the line: 1, 2 or 4, or 2 characters.
    size_t Size() const { return Kind == ckCrc ? Crc.Width / 8u : Order == coHexText ? 2 : 1; }
};

// Every checksum known, in the order the manual lists them.
std::span<const TChecksum> Checksums();
// The checksum of that name, in any case; null when there is none.
const TChecksum* FindChecksum(std::string_view Name);

// The checksum's value over Bytes. NMEA covers what lies between the last
// '$' or '!' and the '*' after it (all of Bytes when neither is there). LRC
// over a Modbus ASCII frame, a ':' and hex pairs to the end, sums the bytes
// the pairs after the last ':' stand for; over anything else, the bytes.
uint32_t ChecksumValue(const TChecksum& Sum, std::span<const uint8_t> Bytes);
// Appends Value to Out in Order (coHexText: its low byte as two characters).
void AppendChecksum(std::vector<uint8_t>& Out, const TChecksum& Sum, uint32_t Value, TChecksumOrder Order);

// The same CRC bit by bit, the way a datasheet writes it: the measure the
// table-driven one is checked and timed against.
uint32_t CrcBitwise(const TCrcModel& Model, std::span<const uint8_t> Bytes);

} // namespace bp
