// SPDX-License-Identifier: GPL-3.0-or-later
// A record's line as the capture's log and the Frames window's copy write it:
// the gap's rounding and width, the hex padded to the longest frame, the
// characters, the events; and the time of day read from the clock anchor.
#include "bytes/FrameText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace bp::test {
namespace {

using namespace std::chrono_literals;

TEST(FrameText, RecordLines) {
    struct TCase {
        const char* Name;
        TRecordKind Kind;
        TFrameDir Dir;
        std::optional<TSteadyDuration> Gap;
        std::vector<uint8_t> Bytes;
        size_t Columns;
        TCaptureMark Event;
        const char* Detail;
        const char* Line;
    };
    const std::vector<TCase> Cases = {
        {"gap rounded to the microsecond",
         rkFrame,
         fdRx,
         6234567ns,
         {'A', 'T', '\r', '\n'},
         4,
         cmOpened,
         "",
         "  +     6.235  RX  41 54 0D 0A  AT.."},
        {"gap just under a microsecond's half",
         rkFrame,
         fdTx,
         6234499ns,
         {'O', 'K'},
         2,
         cmOpened,
         "",
         "  +     6.234  TX  4F 4B  OK"},
        {"hex padded to the columns",
         rkFrame,
         fdRx,
         12345us,
         {0x7E, 0x20, 0x7F},
         6,
         cmOpened,
         "",
         "  +    12.345  RX  7E 20 7F           ~ ."},
        {"first frame: no gap",
         rkFrame,
         fdTx,
         std::nullopt,
         {0x00, 0xFF},
         2,
         cmOpened,
         "",
         "  +         -  TX  00 FF  .."},
        {"continuation", rkContinuation, fdRx, 5ms, {'1'}, 3, cmOpened, "", "          ...  RX  31        1"},
        {"gap wider than its column",
         rkFrame,
         fdRx,
         123456789012us,
         {'x'},
         1,
         cmOpened,
         "",
         "  +123456789.012  RX  78  x"},
        {"a negative gap is none", rkFrame, fdRx, -3us, {'x'}, 1, cmOpened, "", "  +     0.000  RX  78  x"},
        {"more bytes than columns",
         rkFrame,
         fdRx,
         std::nullopt,
         {1, 2, 3},
         2,
         cmOpened,
         "",
         "  +         -  RX  01 02 03  ..."},
        {"event with its detail",
         rkEvent,
         fdRx,
         std::nullopt,
         {},
         32,
         cmLost,
         "input/output error",
         "  -- port lost: input/output error"},
        {"event alone", rkEvent, fdRx, std::nullopt, {}, 32, cmStopped, "", "  -- capture stopped"},
        // A tapped line's two directions keep the columns of an untapped one.
        {"the port's side of a tap", rkFrame, fdA, 2ms, {'A', '1'}, 3, cmOpened, "", "  +     2.000  A   41 31     A1"},
        {"the tap's side", rkContinuation, fdB, 5ms, {'B'}, 1, cmOpened, "", "          ...  B   42  B"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFrameRecord R;
        R.Kind = C.Kind;
        R.Dir = C.Dir;
        R.HasGap = C.Gap.has_value();
        R.Gap = C.Gap.value_or(0ns);
        R.Bytes = C.Bytes.data();
        R.Count = C.Bytes.size();
        R.Event = C.Event;
        R.Detail = C.Detail;
        std::string Line = "before";
        AppendRecordText(Line, R, C.Columns);
        EXPECT_EQ(Line, std::string("before") + C.Line);
        EXPECT_EQ(RecordTextSize(R, C.Columns), Line.size() - 6);
    }
    // The Frames window's gap column reads the same as the log.
    EXPECT_EQ(GapText(6234567ns), "6.235");
}

TEST(FrameText, TimeOfDayOnTheAnchorsClock) {
    setenv("TZ", "UTC0", 1);
    tzset();
    // 1970-01-01 12:34:56.789 UTC, and a steady clock that reads anything.
    const TWallTime W0{std::chrono::milliseconds(45296789)};
    const TSteadyTime T0{std::chrono::hours(1000)};
    const TClockAnchor Anchor{T0, W0};
    EXPECT_EQ(TimeOfDayText(Anchor.WallAt(T0)), "12:34:56.789");
    EXPECT_EQ(TimeOfDayText(Anchor.WallAt(T0 + 211ms + 999us)), "12:34:57.000"); // milliseconds floored
    EXPECT_EQ(TimeOfDayText(Anchor.WallAt(T0 + 12h)), "00:34:56.789");
    TLocalClock Clock; // the second it caches goes on with the time
    std::string Text;
    for (std::chrono::milliseconds At : {0ms, 100ms, 1300ms, 3600000ms}) {
        Clock.AppendTimeOfDay(Text, Anchor.WallAt(T0 + At));
        Text += ' ';
    }
    EXPECT_EQ(Text, "12:34:56.789 12:34:56.889 12:34:58.089 13:34:56.789 ");
}

} // namespace
} // namespace bp::test
