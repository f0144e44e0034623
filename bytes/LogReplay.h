// SPDX-License-Identifier: GPL-3.0-or-later
// A capture's text log read back for replay: its frames with the direction
// and time of each (continuation lines joined to their frame), and the steps
// that send one direction's frames again with the log's times between them,
// at a speed factor. Event lines and comments are passed over. No Qt; any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bp {

struct TLogFrame {
    bool Sent = false; // TX; RX (or a tapped line's A) when false
    int64_t AtMs = 0;  // the time of day of its first byte, in ms, growing past midnight
    std::vector<uint8_t> Bytes;
    // A tapped line's B: what the tap read, which neither side replays.
    bool Tapped = false;
    bool operator==(const TLogFrame&) const = default;
};

struct TCaptureLog {
    std::vector<TLogFrame> Frames;
    size_t BadLine = 0; // the first line that is not a log's (1-based); 0: none
    std::string Error;
    bool operator==(const TCaptureLog&) const = default;
};

// Reads a log's text. A line that is neither a frame, an event, a comment nor
// blank ends the reading with BadLine and Error; the frames before it stay.
TCaptureLog ReadCaptureLog(std::string_view Text);

// The slowest and fastest a replay may go: a tenth of the log's pace to a
// hundred times it.
constexpr double MinReplaySpeed = 0.1;
constexpr double MaxReplaySpeed = 100;

struct TReplayStep {
    std::chrono::microseconds After{0}; // from the start of the replay
    const TLogFrame* Frame = nullptr;
};

// The frames of one direction (Sent: the TX frames) with when each goes out,
// the first at once and each next one after the log's time between their
// first bytes divided by Speed (held to MinReplaySpeed..MaxReplaySpeed);
// Speed 0: every one at once, as fast as the line takes them.
std::vector<TReplayStep> ReplaySteps(const TCaptureLog& Log, bool Sent, double Speed);

} // namespace bp
