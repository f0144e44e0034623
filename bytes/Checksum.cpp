// SPDX-License-Identifier: GPL-3.0-or-later
// Checksums: one table-driven CRC for every model, a byte at a time.
#include "bytes/Checksum.h"

#include "bytes/Hex.h"
#include "platform/StrToInt.h"

#include <algorithm>
#include <array>

namespace bp {

namespace {

constexpr TChecksum Known[] = {
    {"CRC-8/SMBUS", ckCrc, {8, 0x07, 0x00, false, 0x00}, coHighFirst, 0xF4},
    {"CRC-8/MAXIM-DOW", ckCrc, {8, 0x31, 0x00, true, 0x00}, coHighFirst, 0xA1},
    {"CRC-16/MODBUS", ckCrc, {16, 0x8005, 0xFFFF, true, 0x0000}, coLowFirst, 0x4B37},
    {"CRC-16/IBM-3740", ckCrc, {16, 0x1021, 0xFFFF, false, 0x0000}, coHighFirst, 0x29B1},
    {"CRC-16/XMODEM", ckCrc, {16, 0x1021, 0x0000, false, 0x0000}, coHighFirst, 0x31C3},
    {"CRC-16/KERMIT", ckCrc, {16, 0x1021, 0x0000, true, 0x0000}, coHighFirst, 0x2189},
    {"CRC-16/ARC", ckCrc, {16, 0x8005, 0x0000, true, 0x0000}, coHighFirst, 0xBB3D},
    {"CRC-32/ISO-HDLC", ckCrc, {32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF}, coHighFirst, 0xCBF43926},
    {"CRC-32/ISCSI", ckCrc, {32, 0x1EDC6F41, 0xFFFFFFFF, true, 0xFFFFFFFF}, coHighFirst, 0xE3069283},
    {"SUM8", ckSum8, {}, coHighFirst, 0xDD},
    {"XOR8", ckXor8, {}, coHighFirst, 0x31},
    {"LRC", ckLrc, {}, coHexText, 0x23},
    {"NMEA", ckNmea, {}, coHexText, 0x31},
};
constexpr size_t KnownCount = std::size(Known);

constexpr uint32_t Mask(uint8_t Width) { return Width >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << Width) - 1; }

constexpr uint32_t Reflect(uint32_t V, uint8_t Width) {
    uint32_t R = 0;
    for (uint8_t I = 0; I < Width; ++I, V >>= 1) R = R << 1 | (V & 1);
    return R;
}

// One byte's worth of the register's shifting, for each value of the byte
// that enters: reflected models shift right with the reflected polynomial,
// the others left with the top byte entering.
using TCrcTable = std::array<uint32_t, 256>;

TCrcTable MakeTable(const TCrcModel& M) {
    TCrcTable T{};
    const uint32_t Top = uint32_t{1} << (M.Width - 1);
    const uint32_t Reflected = Reflect(M.Poly, M.Width);
    for (uint32_t I = 0; I < 256; ++I) {
        uint32_t R = M.Reflected ? I : I << (M.Width - 8);
        for (int Bit = 0; Bit < 8; ++Bit) {
            if (M.Reflected) R = R & 1 ? (R >> 1) ^ Reflected : R >> 1;
            else R = R & Top ? (R << 1) ^ M.Poly : R << 1;
        }
        T[I] = R & Mask(M.Width);
    }
    return T;
}

// The tables of all known CRCs, made on first use (by any thread: a
// function's static is made once).
const TCrcTable& TableOf(const TChecksum& Sum) {
    static const auto Tables = [] {
        std::array<TCrcTable, KnownCount> All{};
        for (size_t I = 0; I < KnownCount; ++I)
            if (Known[I].Kind == ckCrc) All[I] = MakeTable(Known[I].Crc);
        return All;
    }();
    return Tables[static_cast<size_t>(&Sum - Known)];
}

uint32_t CrcByTable(const TCrcModel& M, const TCrcTable& T, std::span<const uint8_t> Bytes) {
    const uint32_t Mk = Mask(M.Width);
    if (M.Reflected) {
        uint32_t R = Reflect(M.Init, M.Width);
        for (uint8_t B : Bytes) R = T[(R ^ B) & 0xFF] ^ (R >> 8);
        return (R ^ M.XorOut) & Mk;
    }
    const int Shift = M.Width - 8;
    uint32_t R = M.Init;
    for (uint8_t B : Bytes) R = (T[((R >> Shift) ^ B) & 0xFF] ^ (R << 8)) & Mk;
    return (R ^ M.XorOut) & Mk;
}

char AsciiLower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

} // namespace

std::span<const TChecksum> Checksums() { return Known; }

const TChecksum* FindChecksum(std::string_view Name) {
    for (const TChecksum& S : Known)
        if (S.Name.size() == Name.size() && std::equal(Name.begin(), Name.end(), S.Name.begin(),
                                                       [](char A, char B) { return AsciiLower(A) == AsciiLower(B); }))
            return &S;
    return nullptr;
}

uint32_t CrcBitwise(const TCrcModel& M, std::span<const uint8_t> Bytes) {
    const uint32_t Mk = Mask(M.Width);
    const uint32_t Top = uint32_t{1} << (M.Width - 1);
    uint32_t R = M.Init;
    for (uint8_t B : Bytes) {
        // Each bit of the byte in the order it goes on the wire.
        for (int Bit = 0; Bit < 8; ++Bit) {
            const uint32_t In = M.Reflected ? (B >> Bit) & 1 : (B >> (7 - Bit)) & 1;
            const bool Feedback = ((R & Top) != 0) != (In != 0);
            R = (R << 1) & Mk;
            if (Feedback) R ^= M.Poly;
        }
    }
    if (M.Reflected) R = Reflect(R, M.Width);
    return (R ^ M.XorOut) & Mk;
}

uint32_t ChecksumValue(const TChecksum& Sum, std::span<const uint8_t> Bytes) {
    uint32_t V = 0;
    switch (Sum.Kind) {
    case ckCrc: return CrcByTable(Sum.Crc, TableOf(Sum), Bytes);
    case ckSum8:
        for (uint8_t B : Bytes) V += B;
        return V & 0xFF;
    case ckXor8:
        for (uint8_t B : Bytes) V ^= B;
        return V;
    case ckLrc: {
        // A Modbus ASCII frame (':' and hex pairs) sums the bytes its pairs
        // stand for; any other run of bytes sums as it is.
        const auto Colon = std::find(Bytes.rbegin(), Bytes.rend(), uint8_t{':'});
        const auto Pairs = Colon == Bytes.rend() ? Bytes.end() : Colon.base();
        const size_t Digits = static_cast<size_t>(Bytes.end() - Pairs);
        const bool Frame = Colon != Bytes.rend() && Digits % 2 == 0 &&
                           std::all_of(Pairs, Bytes.end(), [](uint8_t B) { return HexDigitValue(B) >= 0; });
        if (Frame)
            for (auto I = Pairs; I != Bytes.end(); I += 2)
                V += static_cast<uint32_t>(HexDigitValue(I[0]) << 4 | HexDigitValue(I[1]));
        else
            for (uint8_t B : Bytes) V += B;
        return (0u - V) & 0xFF;
    }
    case ckNmea: {
        // A sentence runs from after its '$' (or '!' for the encapsulated
        // ones) to its '*'; several on one line: the last one's.
        const auto Start = std::find_if(Bytes.rbegin(), Bytes.rend(), [](uint8_t B) { return B == '$' || B == '!'; });
        const auto From = Start == Bytes.rend() ? Bytes.begin() : Start.base();
        const auto To = std::find(From, Bytes.end(), uint8_t{'*'});
        for (auto I = From; I != To; ++I) V ^= *I;
        return V;
    }
    }
    return 0;
}

void AppendChecksum(std::vector<uint8_t>& Out, const TChecksum& Sum, uint32_t Value, TChecksumOrder Order) {
    if (Order == coHexText) {
        char Pair[2];
        PutHexPair(Pair, static_cast<uint8_t>(Value));
        Out.insert(Out.end(), Pair, Pair + 2);
        return;
    }
    const size_t N = Sum.Size();
    for (size_t I = 0; I < N; ++I) {
        const size_t Shift = 8 * (Order == coLowFirst ? I : N - 1 - I);
        Out.push_back(static_cast<uint8_t>(Value >> Shift));
    }
}

} // namespace bp
