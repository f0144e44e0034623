// SPDX-License-Identifier: GPL-3.0-or-later
// Each checksum over the same pseudo-random bytes: its rate, and for a CRC
// its ratio to the same CRC computed bit by bit (the plain loop a datasheet
// gives); the values must agree.
//   bench_checksum [megabytes, default 16] [runs, default 3]
// Also the time a Send-window line of the largest block (1 MiB) with a
// checksum field at its end takes to read, beside reading it without one.
#include "bytes/Checksum.h"
#include "bytes/LineParse.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point Since) { return std::chrono::duration<double>(TClock::now() - Since).count(); }

// The best of Runs timings of F; what F returned last in Result.
template <typename F> double Best(int Runs, uint32_t& Result, F&& Fn) {
    double Best = 1e30;
    for (int Run = 0; Run < Runs; ++Run) {
        const auto Start = TClock::now();
        Result = Fn();
        Best = std::min(Best, Seconds(Start));
    }
    return Best;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const size_t Megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
    const int Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<uint8_t> Bytes(Megabytes << 20);
    uint64_t S = 0x9E3779B97F4A7C15ull;
    for (uint8_t& B : Bytes) {
        S ^= S << 13;
        S ^= S >> 7;
        S ^= S << 17;
        B = static_cast<uint8_t>(S);
    }
    // One long sentence for NMEA: no '$', '!' or '*' to cut it short.
    std::vector<uint8_t> Sentence(Bytes);
    for (uint8_t& B : Sentence)
        if (B == '$' || B == '!' || B == '*') B = ',';
    const double Mb = static_cast<double>(Bytes.size()) / 1e6;
    bool Agree = true;
    std::printf("%zu MB, best of %d runs\n", Megabytes, Runs);
    for (const bp::TChecksum& Sum : bp::Checksums()) {
        uint32_t Value = 0, Plain = 0;
        const auto& Over = Sum.Kind == bp::ckNmea ? Sentence : Bytes;
        const double Table = Best(Runs, Value, [&] { return bp::ChecksumValue(Sum, Over); });
        if (Sum.Kind != bp::ckCrc) {
            std::printf("%-16s %8.0f MB/s\n", std::string(Sum.Name).c_str(), Mb / Table);
            continue;
        }
        const double Bitwise = Best(Runs, Plain, [&] { return bp::CrcBitwise(Sum.Crc, Bytes); });
        std::printf("%-16s %8.0f MB/s, bit by bit %6.0f MB/s, ratio %.1f\n", std::string(Sum.Name).c_str(), Mb / Table,
                    Mb / Bitwise, Bitwise / Table);
        Agree = Agree && Value == Plain;
    }

    // The largest line the Send window takes, as hex pairs, with and without a field at its end.
    std::u32string Line;
    for (size_t I = 0; I < (size_t{1} << 20); ++I) {
        const char Pair[] = {"0123456789ABCDEF"[Bytes[I] >> 4], "0123456789ABCDEF"[Bytes[I] & 15], ' '};
        Line.append(Pair, Pair + 3);
    }
    uint32_t Size = 0;
    const double Without = Best(Runs, Size, [&] { return static_cast<uint32_t>(bp::ParseHexLine(Line).Bytes.size()); });
    Line += U"{CRC-32/ISO-HDLC}";
    const double With =
        Best(Runs, Size, [&] { return static_cast<uint32_t>(bp::ParseHexLine(Line, bp::lfChecksums).Bytes.size()); });
    std::printf("1 MiB hex line: %.2f ms, with a CRC-32 field at its end %.2f ms, ratio %.2f\n", Without * 1e3,
                With * 1e3, With / Without);
    if (!Agree) std::printf("the values differ\n");
    return Agree ? 0 : 1;
}
