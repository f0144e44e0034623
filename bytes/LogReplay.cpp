// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a capture's log back.
#include "bytes/LogReplay.h"

#include <algorithm>

namespace bp {

namespace {

constexpr int64_t DayMs = 24 * 3600 * 1000;

bool Digit(char C) { return C >= '0' && C <= '9'; }

int HexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

// "hh:mm:ss.mmm" at the start of Line, in ms of the day; -1 when not.
int64_t TimeOfDay(std::string_view Line) {
    if (Line.size() < 12) return -1;
    static constexpr std::string_view Shape = "00:00:00.000";
    // A '0' in Shape stands for any digit; the colons and the dot have to match as they are.
    for (size_t I = 0; I < Shape.size(); ++I)
        if (Shape[I] == '0' ? !Digit(Line[I]) : Line[I] != Shape[I]) return -1;
    auto N = [&](size_t At, size_t Count) {
        int64_t V = 0;
        for (size_t I = At; I < At + Count; ++I) V = V * 10 + (Line[I] - '0');
        return V;
    };
    const int64_t H = N(0, 2), M = N(3, 2), S = N(6, 2);
    // A second of 60 is let through, as a leap second has it.
    if (H > 23 || M > 59 || S > 60) return -1;
    // "01:02:03.004" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
    return ((H * 60 + M) * 60 + S) * 1000 + N(9, 3);
}

} // namespace

TCaptureLog ReadCaptureLog(std::string_view Text) {
    TCaptureLog Log;
    int64_t Previous = -1, Days = 0;
    size_t Number = 0;
    while (!Text.empty()) {
        const size_t End = Text.find('\n');
        std::string_view Line = Text.substr(0, End);
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        // Counts blank lines and comments too, so BadLine is the line's place in the text.
        ++Number;
        if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
        if (Line.empty() || Line.front() == '#') continue;
        auto Bad = [&](const char* Why) {
            Log.BadLine = Number;
            Log.Error = Why;
        };
        const int64_t Tod = TimeOfDay(Line);
        if (Tod < 0) {
            Bad("no time of day (hh:mm:ss.mmm) at the start");
            break;
        }
        // The log goes forward; a time before the last is the next day.
        if (Previous >= 0 && Tod + Days * DayMs < Previous - DayMs / 2) ++Days;
        // After 23:59:59.000 (86399000), a time of 00:00:01.000 is below 86399000 - 43200000, so
        // Days becomes 1 and At is 86401000. A step back of up to half a day keeps its day.
        const int64_t At = Tod + Days * DayMs;
        // Set for event lines too, ahead of the skip below, so a midnight between two events is
        // not missed.
        Previous = At;
        std::string_view Rest = Line.substr(12);
        if (Rest.starts_with("  -- ")) continue; // a port event
        // Gap (11 characters), then "  RX  " or "  TX  " (a tapped line's
        // "  A   " or "  B   "), then the hex pairs.
        if (Rest.size() < 2 + 11 + 6 || !Rest.starts_with("  ")) {
            Bad("neither a frame nor an event");
            break;
        }
        const std::string_view Gap = Rest.substr(2, 11);
        const std::string_view Dir = Rest.substr(13, 6);
        if (Dir != "  RX  " && Dir != "  TX  " && Dir != "  A   " && Dir != "  B   ") {
            Bad("no RX, TX, A or B after the gap");
            break;
        }
        const bool Sent = Dir == "  TX  ";
        // A tapped line's A leaves both flags false and so reads as RX.
        const bool Tapped = Dir == "  B   ";
        const bool Continues = Gap == "        ...";
        std::string_view Hex = Rest.substr(19);
        std::vector<uint8_t> Bytes;
        // Pairs one blank apart; two blanks end them (the characters follow).
        while (Hex.size() >= 2 && HexValue(Hex[0]) >= 0 && HexValue(Hex[1]) >= 0 &&
               (Hex.size() == 2 || Hex[2] == ' ')) {
            Bytes.push_back(static_cast<uint8_t>(HexValue(Hex[0]) << 4 | HexValue(Hex[1])));
            // Takes the pair and the blank after it, if there is one. In "7E 01  41" a second
            // blank is then in front, so 7E and 01 are the bytes and 41 is left as characters.
            Hex.remove_prefix(std::min<size_t>(3, Hex.size()));
            if (!Hex.empty() && Hex[0] == ' ') break;
        }
        if (Bytes.empty()) {
            Bad("a frame without bytes");
            break;
        }
        // Joined just to a last frame of the same direction, whose time stays; otherwise, as at
        // the log's start, the line becomes a frame of its own.
        if (Continues && !Log.Frames.empty() && Log.Frames.back().Sent == Sent && Log.Frames.back().Tapped == Tapped) {
            TLogFrame& Last = Log.Frames.back();
            Last.Bytes.insert(Last.Bytes.end(), Bytes.begin(), Bytes.end());
            continue;
        }
        Log.Frames.push_back({Sent, At, std::move(Bytes), Tapped});
    }
    return Log;
}

// The steps point into Log.Frames, so Log has to outlive them with its frames unchanged.
std::vector<TReplayStep> ReplaySteps(const TCaptureLog& Log, bool Sent, double Speed) {
    // Read before the clamp, which lifts 0 to MinReplaySpeed.
    const bool Flat = Speed == 0;
    Speed = std::clamp(Speed, MinReplaySpeed, MaxReplaySpeed);
    std::vector<TReplayStep> Steps;
    int64_t First = 0;
    for (const TLogFrame& F : Log.Frames) {
        // A tapped line's B has Sent false and would pass for RX without the second test.
        if (F.Sent != Sent || F.Tapped) continue;
        if (Steps.empty()) First = F.AtMs;
        // At Speed 2, a frame 500 ms after the first gets 500 * 1000 / 2 = 250000 microseconds.
        const double Us = Flat ? 0.0 : static_cast<double>(F.AtMs - First) * 1000.0 / Speed;
        // The cast cuts off the fraction, so adding 0.5 first rounds to the nearest microsecond.
        Steps.push_back({std::chrono::microseconds(static_cast<int64_t>(Us + 0.5)), &F});
    }
    return Steps;
}

} // namespace bp
