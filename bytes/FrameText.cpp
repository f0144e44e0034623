// SPDX-License-Identifier: GPL-3.0-or-later
// Frames as text: time of day, gaps and the record's line.
#include "bytes/FrameText.h"

#include "bytes/Hex.h"
#include "bytes/Printable.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace bp {

namespace {

using std::chrono::milliseconds;

// Floors towards the past, so a time before 1970 still falls in the millisecond that contains it.
int64_t FloorMs(TWallTime Wall) { return std::chrono::floor<milliseconds>(Wall.time_since_epoch()).count(); }

// The gap's whole microseconds, as the text shows them.
int64_t GapMicros(TSteadyDuration Gap) {
    // Adding 500 ns rounds to the nearest microsecond: 12345500 ns becomes 12346 us.
    // AppendRecordText and RecordTextSize both go through here, so they count the same digits.
    return std::max<int64_t>(0, (std::chrono::duration_cast<std::chrono::nanoseconds>(Gap).count() + 500) / 1000);
}

// "12.345" at Out; returns the place after it.
char* PutGap(char* Out, char* End, int64_t Us) {
    // Us must not be negative, or the decimals would not be digits; GapMicros sees to that. Only
    // to_chars checks End, so the buffer needs four more characters for the point and decimals;
    // the callers' 32 are ample.
    Out = std::to_chars(Out, End, Us / 1000).ptr;
    const int Frac = static_cast<int>(Us % 1000);
    *Out++ = '.';
    *Out++ = char('0' + Frac / 100);
    *Out++ = char('0' + Frac / 10 % 10);
    *Out++ = char('0' + Frac % 10);
    return Out;
}

// The gap column: "+" and the gap right-aligned in ten, at least.
constexpr size_t GapColumn = 11;

} // namespace

TClockAnchor TClockAnchor::Now() { return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()}; }

const std::tm& TLocalClock::Local(TWallTime Wall) {
    const int64_t Ms = FloorMs(Wall);
    // Plain division would round towards zero: for Ms = -1 this gives second -1, and
    // AppendTimeOfDay shows 999 ms of it.
    const auto Second = static_cast<time_t>(Ms >= 0 ? Ms / 1000 : (Ms - 999) / 1000);
    // FLocal and FPrefix both belong to FSecond, so a call within the same second skips the
    // conversion and the formatting.
    if (FValid && Second == FSecond) return FLocal;
    localtime_r(&Second, &FLocal);
    std::snprintf(FPrefix, sizeof FPrefix, "%02d:%02d:%02d.", FLocal.tm_hour, FLocal.tm_min, FLocal.tm_sec);
    FSecond = Second;
    FValid = true;
    return FLocal;
}

void TLocalClock::AppendTimeOfDay(std::string& Out, TWallTime Wall) {
    // Called for its effect: it brings FPrefix up to Wall's second before the nine characters
    // "HH:MM:SS." are copied.
    Local(Wall);
    Out.append(FPrefix, 9);
    const int Milli = static_cast<int>(((FloorMs(Wall) % 1000) + 1000) % 1000);
    const char Digits[3] = {char('0' + Milli / 100), char('0' + Milli / 10 % 10), char('0' + Milli % 10)};
    Out.append(Digits, 3);
}

std::string TimeOfDayText(TWallTime Wall) {
    std::string Text;
    TLocalClock().AppendTimeOfDay(Text, Wall);
    return Text;
}

std::string GapText(TSteadyDuration Gap) {
    char Text[32];
    return std::string(Text, PutGap(Text, Text + sizeof Text, GapMicros(Gap)));
}

const char* DirText(TFrameDir Dir) {
    // Each text is six characters wide, which RecordTextSize counts on as a plain 6.
    switch (Dir) {
    case fdTx: return "  TX  ";
    case fdA: return "  A   ";
    case fdB: return "  B   ";
    case fdRx: break;
    }
    return "  RX  ";
}

void AppendRecordText(std::string& Out, const TFrameRecord& R, size_t Columns) {
    if (R.Kind == rkEvent) {
        Out += "  -- ";
        Out += MarkText(R.Event);
        if (!R.Detail.empty()) {
            Out += ": ";
            Out += R.Detail;
        }
        return;
    }
    Out += "  ";
    if (R.Kind == rkContinuation) {
        // This text and the one for a first frame are GapColumn (11) characters wide, so the
        // direction lines up from row to row.
        Out += "        ...";
    } else if (R.HasGap) {
        char Digits[32];
        const size_t Length = static_cast<size_t>(PutGap(Digits, Digits + sizeof Digits, GapMicros(R.Gap)) - Digits);
        Out += '+';
        // "12.345" has 6 characters and gets 4 blanks. A gap longer than ten is not cut; it pushes
        // the rest of the line to the right.
        if (Length < GapColumn - 1) Out.append(GapColumn - 1 - Length, ' ');
        Out.append(Digits, Length);
    } else {
        Out += "+         -";
    }
    Out += DirText(R.Dir);
    // Each column "XX " or three blanks, a blank, then the characters.
    const size_t Width = std::max(Columns, R.Count);
    const size_t Start = Out.size();
    // Filling with blanks first leaves the separators and unused hex columns ready: 4 bytes in 8
    // columns take 24 + 1 + 4 = 29 characters. P is taken after the resize, which may move the
    // string's storage.
    Out.resize(Start + 3 * Width + 1 + R.Count, ' ');
    char* P = Out.data() + Start;
    for (size_t I = 0; I < R.Count; ++I) PutHexPair(P + 3 * I, R.Bytes[I]);
    P += 3 * Width + 1;
    for (size_t I = 0; I < R.Count; ++I) P[I] = LogChar(R.Bytes[I]);
    AppendReadingText(Out, R);
}

void AppendReadingText(std::string& Out, const TFrameRecord& R) {
    // A verdict other than vdBad adds nothing by itself; without decoder's words the line ends at
    // its characters. ReadingTextSize repeats this condition and must change with it.
    if (R.Kind != rkFrame || (R.Verdict != vdBad && R.Decode.empty())) return;
    Out += "  ";
    if (R.Verdict == vdBad) Out += R.Decode.empty() ? "bad" : "bad  ";
    Out += R.Decode;
}

size_t ReadingTextSize(const TFrameRecord& R) {
    if (R.Kind != rkFrame || (R.Verdict != vdBad && R.Decode.empty())) return 0;
    return 2 + (R.Verdict == vdBad ? (R.Decode.empty() ? 3 : 5) : 0) + R.Decode.size();
}

size_t RecordTextSize(const TFrameRecord& R, size_t Columns) {
    // 5 is the length of "  -- " and 2 that of ": ", which is written only before a detail.
    if (R.Kind == rkEvent) return 5 + std::strlen(MarkText(R.Event)) + (R.Detail.empty() ? 0 : 2 + R.Detail.size());
    size_t Gap = GapColumn;
    if (R.Kind == rkFrame && R.HasGap) {
        size_t Digits = 1;
        // Counts the digits before the point; the 4 added below are the point and three decimals.
        // 12345 us has 2 digits, so 6 characters, and the column stays at 1 + 10 = 11.
        for (int64_t Ms = GapMicros(R.Gap) / 1000; Ms >= 10; Ms /= 10) ++Digits;
        Gap = 1 + std::max(GapColumn - 1, Digits + 4);
    }
    // Follows AppendRecordText piece by piece, so a change to the line's layout has to be made in
    // both. A frame of 4 bytes in 8 columns with a short gap and no reading is 2 + 11 + 6 + 24 + 1
    // + 4 = 48 characters.
    return 2 + Gap + 6 + 3 * std::max(Columns, R.Count) + 1 + R.Count + ReadingTextSize(R);
}

} // namespace bp
