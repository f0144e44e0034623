// SPDX-License-Identifier: GPL-3.0-or-later
// Frames as text, the one way the capture's log writes its lines and the
// Frames window shows and copies its rows: the time of day, the gap, the
// hex and the characters, and the clocks the times are read on. No Qt.
// Threads: the functions on any thread; a TLocalClock belongs to one.
//
// A record's line, after its time of day "HH:MM:SS.mmm":
//   "  +    12.345  RX  41 54 0D 0A        AT.."  a frame, hex padded to Columns
//   "          ...  TX  4F 4B              OK"    its continuation
//   "  +         -  RX  ..."                      the first frame: no gap
//   "  -- port lost: input/output error"          an event and its detail
// A frame that was decoded or checked (TFrameReader) has after its characters
// two blanks, "bad" and two blanks when its check or decoding failed, then
// the decoder's words: "...  $GPGLL,...  bad  GP GLL lat=4916.45 ..., checksum bad".
// A tapped line's received bytes are labelled "A " (the port) and "B " (the
// tap) in the place of "RX".
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "bytes/FrameSplitter.h"

namespace bp {

using TWallTime = std::chrono::system_clock::time_point;

// One moment on both clocks: wall times are counted from it along the
// steady clock, so they never go back when the system's clock is set.
struct TClockAnchor {
    TSteadyTime Steady;
    TWallTime Wall;

    // Both clocks now.
    static TClockAnchor Now();
    // The wall time of a steady time.
    TWallTime WallAt(TSteadyTime At) const {
        return Wall + std::chrono::duration_cast<TWallTime::duration>(At - Steady);
    }
};

// The local time of day of wall times, worked out once per second: the log
// writes many lines a second and localtime is not cheap.
class TLocalClock {
public:
    // The local time of Wall's second.
    const std::tm& Local(TWallTime Wall);
    // Appends "HH:MM:SS.mmm", Wall's local time of day.
    void AppendTimeOfDay(std::string& Out, TWallTime Wall);

private:
    bool FValid = false;
    time_t FSecond = 0;
    std::tm FLocal{};
    char FPrefix[16] = {}; // "HH:MM:SS." of FSecond
};

// "HH:MM:SS.mmm" of Wall's local time of day.
std::string TimeOfDayText(TWallTime Wall);

// A gap in milliseconds with three decimals, "12.345": rounded to the
// nearest microsecond, a negative one taken as zero.
std::string GapText(TSteadyDuration Gap);

// A direction's column with the blanks around it, "  RX  ", "  A   ".
const char* DirText(TFrameDir Dir);

// Appends R's line after its time of day, without the newline; a frame's hex
// is padded to Columns bytes (or R.Count, if more).
void AppendRecordText(std::string& Out, const TFrameRecord& R, size_t Columns);
// Appends a frame record's verdict and decoder's words as its line ends in
// them ("  bad  words", "  words"); nothing when there are none.
void AppendReadingText(std::string& Out, const TFrameRecord& R);
size_t ReadingTextSize(const TFrameRecord& R);
// The size of what AppendRecordText appends, without writing it.
size_t RecordTextSize(const TFrameRecord& R, size_t Columns);

} // namespace bp
