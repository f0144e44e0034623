// SPDX-License-Identifier: GPL-3.0-or-later
// How a stream of one direction is cut into frames by its protocol rather
// than by silence: at a delimiter (a line ending or any byte sequence, kept
// in the frame), by SLIP (RFC 1055) or COBS (frames decoded), or by a length
// (fixed, or read from a field of the frame). The framing's name is what the
// command line and the settings hold. No Qt. A framer belongs to one thread
// at a time; the rest is any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bp {

enum TFramingKind : uint8_t { fgGap, fgDelimiter, fgSlip, fgCobs, fgLength };

struct TFraming {
    TFramingKind Kind = fgGap;
    // fgGap: the silence that ends a frame, in milliseconds, or in character
    // times when GapChars (0 and not GapChars: the line's own 3.5 characters).
    double Gap = 0;
    bool GapChars = false;
    std::vector<uint8_t> Delimiter; // fgDelimiter
    // fgLength: a fixed length (LengthSize 0), or a field of LengthSize bytes
    // (1 or 2) at LengthOffset, in its byte order, whose value plus
    // LengthAdd is the frame's whole length.
    size_t Length = 0;
    size_t LengthOffset = 0;
    uint8_t LengthSize = 0;
    bool LengthBigEndian = true;
    int LengthAdd = 0;
    bool operator==(const TFraming&) const = default;
};

// Reads a framing's name: "gap", "gap:5ms", "gap:3.5chars", "cr", "lf",
// "crlf", "hex:7E" (any byte sequence), "slip", "cobs", "length:N",
// "length:OFFSET,SIZE,be|le,ADD". On failure, null and Error says why.
std::optional<TFraming> ParseFraming(std::string_view Name, std::string& Error);
// The name ParseFraming reads back.
std::string FramingName(const TFraming& Framing);

// The longest frame a framer gathers: a longer one goes out as it is, marked,
// so a stream that never delimits holds no more than this.
constexpr size_t MaxFramedBytes = 64 * 1024;

// Cuts one direction's stream into frames (not for fgGap, whose frames end
// by time: that is the splitter's own rule).
class TFramer {
public:
    explicit TFramer(TFraming Framing);

    // A frame found: its bytes (decoded for SLIP and COBS), and why it is
    // not a clean one (empty when it is): "framing error", "too long".
    using THandler = std::function<void(std::span<const uint8_t> Frame, std::string_view Fault)>;
    void Feed(std::span<const uint8_t> Bytes, const THandler& Frame);
    // Bytes of a frame not yet complete.
    size_t Pending() const { return FBuf.size(); }
    // Hands out what is pending as it is (the port closed): marked
    // "incomplete" when a framing was under way.
    void Flush(const THandler& Frame);
    void Reset();

private:
    void Emit(const THandler& Frame, std::string_view Fault);
    void FeedSlip(uint8_t B, const THandler& Frame);
    void FeedCobs(uint8_t B, const THandler& Frame);
    size_t LengthWanted() const; // 0 while the field is not all here

    TFraming FFraming;
    std::vector<uint8_t> FBuf;
    bool FEscape = false; // SLIP: the byte before was ESC
    bool FFault = false;  // the frame being gathered has a framing error
};

} // namespace bp
