// SPDX-License-Identifier: GPL-3.0-or-later
// What a frame means, said in a few words, with the verdict of its check:
// Modbus RTU (address, function, registers and values, exceptions, the CRC;
// a request paired with its answer), NMEA 0183 (talker, sentence, the fields
// of GGA, RMC, GLL and VTG, the checksum) and text lines (control characters
// as escapes). Decoding reads the frame alone; the only state is the Modbus
// pairing. Also the check of a chosen checksum at a frame's end. No Qt. A
// decoder belongs to one thread at a time; the free functions are any thread.
#pragma once

#include "bytes/Checksum.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bp {

enum TDecoderKind : uint8_t { dkNone, dkModbusRtu, dkNmea, dkText };

// The decoders by the names the command line and the settings use
// ("modbus-rtu", "nmea", "text"; "none").
std::string_view DecoderName(TDecoderKind Kind);
std::optional<TDecoderKind> FindDecoder(std::string_view Name);

// good, bad, or nothing to check.
enum TVerdict : uint8_t { vdNone, vdGood, vdBad };

struct TDecoded {
    std::string Text;
    TVerdict Verdict = vdNone;
};

class TFrameDecoder {
public:
    using TTime = std::chrono::steady_clock::time_point;
    explicit TFrameDecoder(TDecoderKind Kind = dkNone) : FKind(Kind) {}
    TDecoderKind Kind() const { return FKind; }
    // Sent: the frame went out (TX); At: when its first byte was read or
    // written, for the pairing of a request with its answer.
    TDecoded Decode(std::span<const uint8_t> Frame, bool Sent, TTime At);
    // A new connection: no request waits for its answer.
    void Reset() { FPending.reset(); }

private:
    struct TRequest {
        uint8_t Address, Function;
        bool Sent;
        TTime At;
        uint16_t Start, Count;
    };
    TDecoded ModbusRtu(std::span<const uint8_t> Frame, bool Sent, TTime At);

    TDecoderKind FKind;
    std::optional<TRequest> FPending; // the last Modbus request, until its answer
};

// The NMEA sentence's fields and checksum; Modbus RTU, the others alone.
TDecoded DecodeNmea(std::span<const uint8_t> Frame);
TDecoded DecodeText(std::span<const uint8_t> Frame);

// Whether the frame ends in the right checksum of what comes before it, in
// Order (NMEA: the two characters after the '*', before any line ending).
// A frame too short to hold one is bad.
TVerdict CheckFrameEnd(const TChecksum& Sum, TChecksumOrder Order, std::span<const uint8_t> Frame);

} // namespace bp
