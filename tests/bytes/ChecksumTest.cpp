// SPDX-License-Identifier: GPL-3.0-or-later
// Every checksum against the catalogue's check value, the table-driven CRCs
// against the bit-by-bit ones, and each one's bytes on the line.
#include "bytes/Checksum.h"

#include <gtest/gtest.h>

#include <string_view>

namespace bp {
namespace {

std::span<const uint8_t> Ascii(std::string_view S) { return {reinterpret_cast<const uint8_t*>(S.data()), S.size()}; }

// The check values, written out here rather than read from the table under test.
struct CheckCase {
    const char* Name;
    uint32_t Check;
    std::vector<uint8_t> OnLine; // the check value as the line carries it
};
const CheckCase CheckCases[] = {
    {"CRC-8/SMBUS", 0xF4, {0xF4}},
    {"CRC-8/MAXIM-DOW", 0xA1, {0xA1}},
    {"CRC-16/MODBUS", 0x4B37, {0x37, 0x4B}},
    {"CRC-16/IBM-3740", 0x29B1, {0x29, 0xB1}},
    {"CRC-16/XMODEM", 0x31C3, {0x31, 0xC3}},
    {"CRC-16/KERMIT", 0x2189, {0x21, 0x89}},
    {"CRC-16/ARC", 0xBB3D, {0xBB, 0x3D}},
    {"CRC-32/ISO-HDLC", 0xCBF43926, {0xCB, 0xF4, 0x39, 0x26}},
    {"CRC-32/ISCSI", 0xE3069283, {0xE3, 0x06, 0x92, 0x83}},
    {"SUM8", 0xDD, {0xDD}},
    {"XOR8", 0x31, {0x31}},
    {"LRC", 0x23, {'2', '3'}},
    {"NMEA", 0x31, {'3', '1'}},
};

TEST(ChecksumTest, CheckValueOfEveryName) {
    EXPECT_EQ(Checksums().size(), std::size(CheckCases));
    for (const CheckCase& C : CheckCases) {
        SCOPED_TRACE(C.Name);
        const TChecksum* Sum = FindChecksum(C.Name);
        ASSERT_NE(Sum, nullptr);
        const uint32_t Value = ChecksumValue(*Sum, Ascii("123456789"));
        EXPECT_EQ(Value, C.Check);
        EXPECT_EQ(Sum->Check, C.Check);
        std::vector<uint8_t> Line;
        AppendChecksum(Line, *Sum, Value, Sum->Order);
        EXPECT_EQ(Line, C.OnLine);
        EXPECT_EQ(Line.size(), Sum->Size());
        if (Sum->Kind == ckCrc) {
            EXPECT_EQ(CrcBitwise(Sum->Crc, Ascii("123456789")), C.Check);
        }
    }
}

TEST(ChecksumTest, NamesInAnyCaseOnly) {
    EXPECT_EQ(FindChecksum("crc-16/modbus"), FindChecksum("CRC-16/MODBUS"));
    EXPECT_EQ(FindChecksum("Nmea"), FindChecksum("NMEA"));
    for (const char* Wrong : {"", "CRC-16", "CRC-16/MODBUS ", "CRC16/MODBUS", "SUM"})
        EXPECT_EQ(FindChecksum(Wrong), nullptr) << Wrong;
}

// The table must agree with the register shifted bit by bit over every
// length and byte value, not just over the check string.
TEST(ChecksumTest, TableAgreesWithBitwise) {
    std::vector<uint8_t> Bytes;
    uint32_t S = 0x12345678;
    for (int I = 0; I < 300; ++I) {
        S = S * 1664525u + 1013904223u;
        Bytes.push_back(static_cast<uint8_t>(S >> 24));
    }
    for (const TChecksum& Sum : Checksums()) {
        if (Sum.Kind != ckCrc) continue;
        SCOPED_TRACE(Sum.Name);
        for (size_t N : {size_t{0}, size_t{1}, size_t{7}, size_t{300}}) {
            const auto Part = std::span<const uint8_t>(Bytes).first(N);
            EXPECT_EQ(ChecksumValue(Sum, Part), CrcBitwise(Sum.Crc, Part)) << N;
        }
    }
}

TEST(ChecksumTest, SumsAndSentences) {
    const TChecksum& Lrc = *FindChecksum("LRC");
    const TChecksum& Nmea = *FindChecksum("NMEA");
    // Modbus ASCII "slave 1, read 2 registers from 0": LRC FA.
    EXPECT_EQ(ChecksumValue(Lrc, std::vector<uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x02}), 0xFAu);
    EXPECT_EQ(ChecksumValue(Lrc, {}), 0x00u);
    // A Modbus ASCII frame: the pairs after the last ':' are the bytes summed;
    // anything else after it (an odd digit, a letter past F) sums as it is.
    EXPECT_EQ(ChecksumValue(Lrc, Ascii(":0103000000")), 0xFCu);
    EXPECT_EQ(ChecksumValue(Lrc, Ascii("xx:F9\r\n:010300000002")), 0xFAu);
    EXPECT_EQ(ChecksumValue(Lrc, Ascii(":1")), (0u - ':' - '1') & 0xFF);
    EXPECT_EQ(ChecksumValue(Lrc, Ascii(":0G")), (0u - ':' - '0' - 'G') & 0xFF);
    EXPECT_EQ(ChecksumValue(*FindChecksum("SUM8"), std::vector<uint8_t>{0xFF, 0x02}), 0x01u);
    // A sentence: between '$' and '*'; the last of several; '!' starts one too.
    EXPECT_EQ(ChecksumValue(Nmea, Ascii("$GPGLL,4916.45,N,12311.12,W,225444,A*")), 0x31u);
    EXPECT_EQ(ChecksumValue(Nmea, Ascii("$GPGLL,4916.45,N,12311.12,W,225444,A")), 0x31u);
    EXPECT_EQ(ChecksumValue(Nmea, Ascii("$XX*58\r\n$GPGLL,4916.45,N,12311.12,W,225444,A*")), 0x31u);
    EXPECT_EQ(ChecksumValue(Nmea, Ascii("!AB*")), static_cast<uint32_t>('A' ^ 'B'));
}

} // namespace
} // namespace bp
