// SPDX-License-Identifier: GPL-3.0-or-later
// The sequence file a team shares, one `name = bytes` line each, read and
// written with the floor's line of bytes. No Qt; any thread.
#pragma once

#include "bytes/Hex.h"
#include "bytes/LineParse.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bp {

// A named block of bytes, sent on demand or every RepeatMs (0: once).
struct TSequence {
    std::string Name; // UTF-8, never empty, no '=' and no line break
    std::vector<uint8_t> Bytes;
    int32_t RepeatMs = 0;
    bool operator==(const TSequence&) const = default;
};

// The shared sequence file: UTF-8, one "name = 7E 01 02" line each; blank
// lines and lines starting with '#' are skipped. The bytes may hold checksum
// fields ("01 03 00 00 00 02 {CRC-16/MODBUS}"), read as the bytes they make. A repeat is the user's own
// and is not written.
std::string FormatSequenceFile(const std::vector<TSequence>& Sequences);
struct TSequenceFile {
    std::vector<TSequence> Sequences;
    size_t ErrorLine = 0; // 1-based line of the first fault; 0: none
    std::string Error;
};
TSequenceFile ParseSequenceFile(std::string_view Text);

// A name as the user typed it, trimmed; nothing when it cannot be one.
std::optional<std::string> SequenceName(std::string_view Name);

} // namespace bp
