// SPDX-License-Identifier: GPL-3.0-or-later
// A capture log read back for replay: frames, continuations, events, a new
// day, a line that is not a log's; and the steps at a speed.
#include "bytes/LogReplay.h"

#include "bytes/Hex.h"

#include <gtest/gtest.h>

namespace bp {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view Log =
    "# Bytepane capture of port 3; started 2026-12-18 23:59:59.000 +0000 (UTC)\n"
    "23:59:59.100  +         -  TX  01 03 00 00 00 02 C4 0B                                          ........\n"
    "23:59:59.113  +    11.950  RX  01 03 04 00 2A 00 2B 9B E4                                       .....*.+..\n"
    "23:59:59.500  -- modem lines: DSR on\n"
    "# 2026-12-19 Saturday +0000 (UTC)\n"
    "00:00:00.100  +   587.000  TX  41 42 43 44 45 46 47 48  ABCDEFGH\n"
    "00:00:00.100          ...  TX  49 4A  IJ\n"
    "00:00:00.350  +   249.000  TX  FF  .\n";

TEST(CaptureLogRead, FramesWithTheirTimesAcrossMidnightAndContinuationsJoined) {
    const TCaptureLog R = ReadCaptureLog(Log);
    EXPECT_EQ(R.BadLine, 0u) << R.Error;
    ASSERT_EQ(R.Frames.size(), 4u);
    const int64_t Day = 24 * 3600 * 1000;
    struct Want {
        bool Sent;
        int64_t AtMs;
        const char* Hex;
    } Wants[] = {
        {true, Day - 900, "01 03 00 00 00 02 C4 0B"},
        {false, Day - 887, "01 03 04 00 2A 00 2B 9B E4"},
        {true, Day + 100, "41 42 43 44 45 46 47 48 49 4A"},
        {true, Day + 350, "FF"},
    };
    for (size_t I = 0; I < R.Frames.size(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(R.Frames[I].Sent, Wants[I].Sent);
        EXPECT_EQ(R.Frames[I].AtMs, Wants[I].AtMs);
        EXPECT_EQ(HexText(R.Frames[I].Bytes), Wants[I].Hex);
    }

    // The TX frames at twice the log's pace; the RX one alone.
    const std::vector<TReplayStep> Tx = ReplaySteps(R, true, 2);
    ASSERT_EQ(Tx.size(), 3u);
    EXPECT_EQ(Tx[0].After, 0us);
    EXPECT_EQ(Tx[1].After, 500ms);
    EXPECT_EQ(Tx[2].After, 625ms);
    const std::vector<TReplayStep> Rx = ReplaySteps(R, false, 1000); // held to 100
    ASSERT_EQ(Rx.size(), 1u);
    EXPECT_EQ(Rx[0].Frame, &R.Frames[1]);
}

TEST(CaptureLogRead, StopsAtALineThatIsNotALogsAndKeepsWhatCameBefore) {
    struct Case {
        const char* Text;
        size_t Frames, BadLine;
    } Cases[] = {
        {"12:00:00.000  +         -  RX  01  .\nhello\n12:00:01.000  +         -  RX  02  .\n", 1, 2},
        {"12:00:00.000  +         -  XX  01  .\n", 0, 1},
        {"12:00:00.000  +         -  RX    \n", 0, 1},
        {"25:00:00.000  +         -  RX  01  .\n", 0, 1},
        {"\r\n# only a comment\r\n12:00:00.000  +         -  RX  0A  .\r\n", 1, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TCaptureLog R = ReadCaptureLog(C.Text);
        EXPECT_EQ(R.Frames.size(), C.Frames);
        EXPECT_EQ(R.BadLine, C.BadLine);
        EXPECT_EQ(R.Error.empty(), C.BadLine == 0);
    }
}

// A tapped line's log labels the port's received frames A and the tap's B:
// A replays as the port's RX, B (what the tap read) as neither side.
TEST(CaptureLogRead, TappedLinesAreReadAndOnlyThePortsSidesReplay) {
    const TCaptureLog R = ReadCaptureLog("12:00:00.000  +         -  A   01 02  ..\n"
                                         "12:00:00.000          ...  A   03  .\n"
                                         "12:00:00.020  +    19.000  B   04  .\n"
                                         "12:00:00.050  +    29.000  TX  05  .\n");
    EXPECT_EQ(R.BadLine, 0u) << R.Error;
    ASSERT_EQ(R.Frames.size(), 3u);
    EXPECT_EQ(HexText(R.Frames[0].Bytes), "01 02 03");
    EXPECT_TRUE(R.Frames[1].Tapped);
    const std::vector<TReplayStep> Rx = ReplaySteps(R, false, 1);
    ASSERT_EQ(Rx.size(), 1u);
    EXPECT_EQ(Rx[0].Frame, &R.Frames[0]);
    const std::vector<TReplayStep> Tx = ReplaySteps(R, true, 1);
    ASSERT_EQ(Tx.size(), 1u);
    EXPECT_EQ(Tx[0].Frame, &R.Frames[2]);
}

} // namespace
} // namespace bp
