// SPDX-License-Identifier: GPL-3.0-or-later
// The decoders on recorded frames: what each says and its verdict, the
// pairing of a Modbus request with its answer, and the check at a frame's end.
#include "bytes/Decoders.h"

#include "bytes/Hex.h"
#include "bytes/LineParse.h"
#include "tests/bytes/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bp {
namespace {

using namespace std::chrono_literals;

// Feeds recorded frames to the decoders and compares words and verdict exactly, so a change of
// wording fails here as surely as a wrong checksum. The Modbus steps share one TFrameDecoder,
// which carries what it has seen from call to call, so their order and times are part of the test.
// DecodeNmea and DecodeText are handed one frame at a time with no decoder object. CheckFrameEnd
// gives a verdict without words, on frames built with AppendChecksum or written out.
std::vector<uint8_t> Text(const std::string& S) { return {S.begin(), S.end()}; }

TEST(ModbusRtu, SaysWhatEachFrameMeansAndPairsAnswersWithRequests) {
    // Shared by all the steps: an answer's words depend on the request decoded before it, so
    // moving or dropping a row can change what later rows must say.
    TFrameDecoder D(dkModbusRtu);
    const auto T0 = TFrameDecoder::TTime{} + 1s;
    struct Step {
        const char* Frame;
        // The two 11 06 frames are byte for byte the same, so their bytes alone cannot tell
        // request from answer.
        bool Sent;
        // Counted from T0, not from the step before: the answer at 31000us to the request at
        // 30000us reads "after 1.0 ms". The exception at 20000us follows a request already
        // answered at 12500us, and its words give no delay.
        std::chrono::microseconds After;
        const char* Says;
        TVerdict Verdict;
    } Steps[] = {
        {"01 03 00 00 00 02 C4 0B", true, 0us,
         "unit 1 Read Holding Registers request: start 0 (0x0000), count 2, CRC good", vdGood},
        {"01 03 04 00 2A 00 2B 9B E4", false, 12500us,
         "unit 1 Read Holding Registers answer: 42 (0x002A), 43 (0x002B), after 12.5 ms, CRC good", vdGood},
        {"01 83 02 C0 F1", false, 20000us, "unit 1 Read Holding Registers exception: Illegal Data Address, CRC good",
         vdGood},
        {"11 06 00 01 00 03 9A 9B", true, 30000us,
         "unit 17 Write Single Register request: register 1 (0x0001) = 3 (0x0003), CRC good", vdGood},
        {"11 06 00 01 00 03 9A 9B", false, 31000us,
         "unit 17 Write Single Register answer: register 1 (0x0001) = 3 (0x0003), after 1.0 ms, CRC good", vdGood},
        {"01 10 00 01 00 02 04 00 0A 01 02 92 30", true, 40000us,
         "unit 1 Write Multiple Registers request: start 1 (0x0001), count 2: 10 (0x000A), 258 (0x0102), CRC good",
         vdGood},
        {"01 10 00 01 00 02 10 08", false, 45000us,
         "unit 1 Write Multiple Registers answer: start 1 (0x0001), count 2, after 5.0 ms, CRC good", vdGood},
        // One byte changed on the line.
        {"01 03 00 00 00 03 C4 0B", true, 50000us,
         "unit 1 Read Holding Registers request: start 0 (0x0000), count 3, CRC bad", vdBad},
        {"01 03", true, 60000us, "too short for Modbus RTU (2 bytes)", vdBad},
    };
    for (const Step& S : Steps) {
        SCOPED_TRACE(S.Frame);
        const TDecoded R = D.Decode(Hex(S.Frame), S.Sent, T0 + S.After);
        EXPECT_EQ(R.Text, S.Says);
        EXPECT_EQ(R.Verdict, S.Verdict);
    }
}

TEST(Nmea, NamesTheFieldsOfTheKnownSentencesAndChecksTheirChecksum) {
    struct Case {
        const char* Sentence;
        // Empty fields are left out: the GGA sentence ends in "M,,*47" and its words stop at
        // "unit=M". ZDA's fields are listed without names.
        const char* Says;
        // A missing checksum counts as bad, just like a wrong one.
        TVerdict Verdict;
    } Cases[] = {
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
         "GP GGA time=123519 lat=4807.038 N/S=N lon=01131.000 E/W=E quality=1 satellites=08 hdop=0.9 "
         "altitude=545.4 unit=M geoid=46.9 unit=M, checksum good",
         vdGood},
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
         "GP RMC time=123519 status=A lat=4807.038 N/S=N lon=01131.000 E/W=E knots=022.4 course=084.4 "
         "date=230394 variation=003.1 E/W=W, checksum good",
         vdGood},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n",
         "GP GLL lat=4916.45 N/S=N lon=12311.12 E/W=W time=225444 status=A, checksum good", vdGood},
        {"$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n",
         "GP VTG course=054.7 T=T magnetic=034.4 M=M knots=005.5 N=N km/h=010.2 K=K, checksum good", vdGood},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*32\r\n",
         "GP GLL lat=4916.45 N/S=N lon=12311.12 E/W=W time=225444 status=A, checksum bad", vdBad},
        {"$GPZDA,201530.00,04,07,2002,00,00", "GP ZDA 201530.00 04 07 2002 00 00, no checksum", vdBad},
        {"hello", "not an NMEA sentence", vdBad},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Sentence);
        const TDecoded R = DecodeNmea(Text(C.Sentence));
        EXPECT_EQ(R.Text, C.Says);
        EXPECT_EQ(R.Verdict, C.Verdict);
    }
}

TEST(TextLines, ShowControlCharactersAsEscapes) {
    // The NUL is added as a string of its own, because appending a char pointer would stop at it;
    // the 10 counts the characters before it.
    const TDecoded R = DecodeText(Text(std::string("AT+CSQ\r\n\t\\", 10) + std::string(1, '\0') + "\x7F"));
    // A backslash comes out doubled, so one in the data cannot be taken for the start of an
    // escape.
    EXPECT_EQ(R.Text, "AT+CSQ\\r\\n\\t\\\\\\x00\\x7F");
    EXPECT_EQ(R.Verdict, vdNone);
    EXPECT_EQ(FindDecoder("modbus-rtu"), dkModbusRtu);
    // An unknown name gives nullopt rather than dkNone, which has a name of its own and must
    // survive the round trip below.
    EXPECT_EQ(FindDecoder("MODBUS"), std::nullopt);
    for (TDecoderKind K : {dkNone, dkModbusRtu, dkNmea, dkText}) EXPECT_EQ(FindDecoder(DecoderName(K)), K);
}

TEST(CheckFrameEnd, EveryChecksumAtTheEndOfAFrameInItsOrder) {
    const std::vector<uint8_t> Body = Text("123456789");
    for (const TChecksum& Sum : Checksums()) {
        SCOPED_TRACE(std::string(Sum.Name));
        if (Sum.Kind == ckNmea) continue; // a sentence of its own, below
        std::vector<uint8_t> Frame = Body;
        AppendChecksum(Frame, Sum, ChecksumValue(Sum, Body), Sum.Order);
        EXPECT_EQ(CheckFrameEnd(Sum, Sum.Order, Frame), vdGood) << HexText(Frame);
        // Changes a covered byte, '1' to '0', and leaves the checksum alone: SUM8 of the body
        // drops from DD to DC while the frame still ends in DD.
        Frame.front() ^= 1;
        EXPECT_EQ(CheckFrameEnd(Sum, Sum.Order, Frame), vdBad);
        // For SUM8 the single zero byte would match the sum of no bytes, yet a frame with nothing
        // but a checksum must be bad.
        EXPECT_EQ(CheckFrameEnd(Sum, Sum.Order, std::vector<uint8_t>(Sum.Size(), 0)), vdBad); // nothing before it
    }
    const TChecksum& Nmea = *FindChecksum("NMEA");
    EXPECT_EQ(CheckFrameEnd(Nmea, coHexText, Text("$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n")), vdGood);
    EXPECT_EQ(CheckFrameEnd(Nmea, coHexText, Text("$GPGLL,4916.45,N,12311.12,W,225444,A*31")), vdGood);
    // The digits 31 are still at the end, but without the '*' before them they do not count as a
    // checksum.
    EXPECT_EQ(CheckFrameEnd(Nmea, coHexText, Text("$GPGLL,4916.45,N,12311.12,W,225444,A,31")), vdBad);
    // Modbus RTU's CRC is low byte first; read high first, it is bad.
    const TChecksum& Crc = *FindChecksum("CRC-16/MODBUS");
    // C4 0B is 0x0BC4 read low byte first and 0xC40B read high byte first; the first is the CRC of
    // the six bytes before it.
    EXPECT_EQ(CheckFrameEnd(Crc, coLowFirst, Hex("01 03 00 00 00 02 C4 0B")), vdGood);
    EXPECT_EQ(CheckFrameEnd(Crc, coHighFirst, Hex("01 03 00 00 00 02 C4 0B")), vdBad);
}

} // namespace
} // namespace bp
