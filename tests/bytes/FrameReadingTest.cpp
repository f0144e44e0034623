// SPDX-License-Identifier: GPL-3.0-or-later
// Frames read by their protocol: each framing through the reader with bytes
// split across reads, garbage between frames and framing faults; each
// decoder's and the check's verdict reaching the record and its line; and
// with nothing chosen, the splitter's records unchanged.
#include "bytes/FrameReading.h"

#include "bytes/FrameText.h"
#include "bytes/Hex.h"
#include "bytes/LineParse.h"
#include "tests/bytes/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bp {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

TFrameReading Reading(const std::string& Framing, const std::string& Decoder = "none",
                      const std::string& Check = "none") {
    TFrameReading R;
    std::string Error;
    EXPECT_TRUE(ReadFraming(Framing, R, Error)) << Error;
    EXPECT_TRUE(ReadDecoder(Decoder, R, Error)) << Error;
    EXPECT_TRUE(ReadCheck(Check, R, Error)) << Error;
    return R;
}

// Every record as text: "RX 41 42 | words | bad", "... 43" for a
// continuation, "-- port closed" for an event.
struct TRecords final : TFrameSink {
    std::vector<std::string> Out;
    std::vector<TFrameRecord> Kept; // without their bytes
    void Record(const TFrameRecord& R) override {
        Kept.push_back(R);
        if (R.Kind == rkEvent) {
            Out.push_back(std::string("-- ") + MarkText(R.Event));
            return;
        }
        std::string S = R.Kind == rkContinuation ? "..." : R.Dir == fdTx ? "TX" : "RX";
        S += " " + HexText({R.Bytes, R.Count});
        if (!R.Decode.empty()) S += " | " + std::string(R.Decode);
        if (R.Verdict != vdNone) S += R.Verdict == vdBad ? " | bad" : " | good";
        Out.push_back(S);
    }
};

struct TRead {
    TFrameDir Dir;
    std::vector<uint8_t> Bytes;
};

// Feeds the reads 1 ms apart (well inside a silence) and ends.
std::vector<std::string> ReadAll(const TFrameReading& R, const std::vector<TRead>& Reads, size_t MaxBytes = 64) {
    TFrameReader Reader(MaxBytes, FrameTimingFor(100us), R);
    TRecords Out;
    const TSteadyTime T0(1000h);
    for (size_t I = 0; I < Reads.size(); ++I)
        Reader.Bytes(Reads[I].Dir, Reads[I].Bytes.data(), Reads[I].Bytes.size(), T0 + I * 100us, Out);
    Reader.End(Out);
    return Out.Out;
}

TEST(FrameReading, EachFramingJoinsReadsAndMarksFaults) {
    struct TCase {
        const char* Framing;
        std::vector<TRead> Reads;
        std::vector<std::string> Records;
    };
    const std::vector<TCase> Cases = {
        // A line split over reads, the two directions apart, a line's end
        // in the middle of a read, and what never ended.
        {"crlf",
         {{fdRx, Bytes("AT")},
          {fdTx, Bytes("O")},
          {fdRx, Bytes("\r\nAT+")},
          {fdTx, Bytes("K\r\n")},
          {fdRx, Bytes("X")}},
         {"RX 41 54 0D 0A", "TX 4F 4B 0D 0A", "RX 41 54 2B 58 | incomplete | bad"}},
        // Garbage before the first delimiter is a frame of its own.
        {"hex:7E", {{fdRx, Hex("FF FF 7E 01")}, {fdRx, Hex("02 7E")}}, {"RX FF FF 7E", "RX 01 02 7E"}},
        // SLIP: escapes decoded, back-to-back ENDs make nothing, an escape
        // of nothing is a framing error, the frame after it clean.
        {"slip",
         {{fdRx, Hex("C0 C0 01 DB")}, {fdRx, Hex("DC 02 C0 03 DB 05 C0 04 C0")}},
         {"RX 01 C0 02", "RX 03 05 | framing error | bad", "RX 04"}},
        {"cobs",
         {{fdRx, Hex("03 11 22 02")}, {fdRx, Hex("33 00 05 11 00")}},
         {"RX 11 22 00 33", "RX 11 | framing error | bad"}},
        {"length:3",
         {{fdRx, Hex("01 02")}, {fdRx, Hex("03 04 05 06 07")}},
         {"RX 01 02 03", "RX 04 05 06", "RX 07 | incomplete | bad"}},
        // A length field that cannot cover itself.
        {"length:0,1,be,0",
         {{fdRx, Hex("03 AA BB 00 05")}},
         {"RX 03 AA BB", "RX 00 | bad length | bad", "RX 05 | incomplete | bad"}},
    };
    for (const TCase& C : Cases) EXPECT_EQ(ReadAll(Reading(C.Framing), C.Reads), C.Records) << C.Framing;
}

TEST(FrameReading, VerdictsOfDecodersAndChecksReachTheRecord) {
    struct TCase {
        const char* Framing;
        const char* Decoder;
        const char* Check;
        std::vector<TRead> Reads;
        std::vector<std::string> Records;
    };
    const std::vector<TCase> Cases = {
        // A request and its answer, paired, then one whose CRC is wrong,
        // an exception and a frame too short to be one.
        {"gap",
         "modbus-rtu",
         "none",
         {{fdTx, Hex("01 03 00 00 00 02 C4 0B")}},
         {"TX 01 03 00 00 00 02 C4 0B | unit 1 Read Holding Registers request: start 0 (0x0000), count 2, CRC good | "
          "good"}},
        {"gap",
         "modbus-rtu",
         "none",
         {{fdRx, Hex("01 03 00 00 00 02 C4 0C")}},
         {"RX 01 03 00 00 00 02 C4 0C | unit 1 Read Holding Registers request: start 0 (0x0000), count 2, CRC bad | "
          "bad"}},
        {"gap",
         "modbus-rtu",
         "none",
         {{fdRx, Hex("01 83 02 C0 F1")}},
         {"RX 01 83 02 C0 F1 | unit 1 Read Holding Registers exception: Illegal Data Address, CRC good | good"}},
        {"gap",
         "modbus-rtu",
         "none",
         {{fdRx, Hex("01 03 00")}},
         {"RX 01 03 00 | too short for Modbus RTU (3 bytes) | bad"}},
        // NMEA by lines, one good and one bad sentence in one read.
        {"crlf",
         "nmea",
         "none",
         {{fdRx, Bytes("$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n$GPGLL,4916.45,N,12311.12,W,225444,A*32\r\n")}},
         {"RX " + HexText(Bytes("$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n")) +
              " | GP GLL lat=4916.45 N/S=N lon=12311.12 E/W=W time=225444 status=A, checksum good | good",
          "RX " + HexText(Bytes("$GPGLL,4916.45,N,12311.12,W,225444,A*32\r\n")) +
              " | GP GLL lat=4916.45 N/S=N lon=12311.12 E/W=W time=225444 status=A, checksum bad | bad"}},
        // A check alone: a verdict, no words.
        {"gap",
         "none",
         "CRC-16/MODBUS",
         {{fdRx, Hex("01 03 00 00 00 02 C4 0B")}},
         {"RX 01 03 00 00 00 02 C4 0B | good"}},
        {"gap",
         "none",
         "crc-16/modbus",
         {{fdRx, Hex("01 03 00 00 00 02 0B C4")}},
         {"RX 01 03 00 00 00 02 0B C4 | bad"}},
        // Control characters as escapes; nothing to judge.
        {"lf", "text", "none", {{fdRx, Bytes("OK\r\n")}}, {"RX 4F 4B 0D 0A | OK\\r\\n"}},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(ReadAll(Reading(C.Framing, C.Decoder, C.Check), C.Reads), C.Records)
            << C.Framing << " " << C.Decoder << " " << C.Check;
}

// A frame longer than a record holds is decoded whole: its first record
// has the words, the rest go on in continuations, by a framing and by
// silence alike; the answer's words name how long after its request it came.
TEST(FrameReading, LongFramesAreDecodedWholeAndAnswersPaired) {
    const std::vector<uint8_t> Answer = Hex("01 03 04 00 2A 00 2B 9B E4");
    const std::vector<std::string> Expected = {
        "TX 01 03 00 00 | unit 1 Read Holding Registers request: start 0 (0x0000), count 2, CRC good | good",
        "... 00 02 C4 0B",
        "RX 01 03 04 00 | unit 1 Read Holding Registers answer: 42 (0x002A), 43 (0x002B), after "
        "0.2 ms, CRC good | good",
        "... 2A 00 2B 9B", "... E4"};
    // By silence: the request in two reads, the answer after a silence.
    TFrameReader Reader(4, FrameTimingFor(100us), Reading("gap", "modbus-rtu"));
    TRecords Out;
    const TSteadyTime T0(1000h);
    const std::vector<uint8_t> Request = Hex("01 03 00 00 00 02 C4 0B");
    Reader.Bytes(fdTx, Request.data(), 5, T0, Out);
    Reader.Bytes(fdTx, Request.data() + 5, 3, T0 + 10us, Out);
    EXPECT_TRUE(Reader.Open());
    Reader.Bytes(fdRx, Answer.data(), Answer.size(), T0 + 200us, Out);
    Reader.EndIfSilent(T0 + 10ms, Out);
    EXPECT_FALSE(Reader.Open());
    EXPECT_EQ(Out.Out, Expected);
    ASSERT_EQ(Out.Kept.size(), 5u);
    EXPECT_TRUE(Out.Kept[2].HasGap);
    EXPECT_EQ(Out.Kept[2].Gap, 190us);
}

// A new decoder, or a new longest record, lets a line under way go on; a
// new framing hands it out as it is.
TEST(FrameReading, ChangesApplyFromTheNextFrame) {
    TFrameReader Reader(64, FrameTimingFor(100us), Reading("crlf"));
    TRecords Out;
    const TSteadyTime T0(1000h);
    auto Feed = [&](const std::string& Text) {
        const std::vector<uint8_t> B = Bytes(Text);
        Reader.Bytes(fdRx, B.data(), B.size(), T0, Out);
    };
    Feed("AB");
    Reader.SetReading(Reading("crlf", "text"), Out);
    Reader.SetMaxFrameBytes(3, Out);
    Feed("C\r\nXY");
    Reader.SetReading(Reading("gap"), Out);
    EXPECT_EQ(Out.Out,
              (std::vector<std::string>{"RX 41 42 43 | ABC\\r\\n", "... 0D 0A", "RX 58 59 | incomplete: XY | bad"}));
}

// With nothing chosen, the reader hands out exactly the splitter's records.
TEST(FrameReading, NothingChosenIsTheSplitterUnchanged) {
    TFrameSplitter Splitter(4, FrameTimingFor(100us));
    TFrameReader Reader(4, FrameTimingFor(100us));
    TRecords A, B;
    const TSteadyTime T0(1000h);
    const std::vector<uint8_t> Data = Hex("01 02 03 04 05 06");
    for (auto* Sink : {&A, &B}) {
        auto Feed = [&](auto& Cut) {
            Cut.Bytes(fdRx, Data.data(), 6, T0, *Sink);
            Cut.Bytes(fdTx, Data.data(), 2, T0 + 1ms, *Sink);
            Cut.Event(cmBreak, "", T0 + 2ms, *Sink);
            Cut.Bytes(fdRx, Data.data(), 1, T0 + 3ms, *Sink);
            Cut.EndIfSilent(T0 + 4ms, *Sink);
        };
        if (Sink == &A) Feed(Splitter);
        else Feed(Reader);
    }
    EXPECT_EQ(A.Out, B.Out);
    ASSERT_EQ(A.Kept.size(), B.Kept.size());
    for (size_t I = 0; I < A.Kept.size(); ++I) {
        EXPECT_EQ(A.Kept[I].At, B.Kept[I].At) << I;
        EXPECT_EQ(A.Kept[I].Gap, B.Kept[I].Gap) << I;
    }
}

// The log line of a read frame ends in its verdict and words; nothing a
// peer sends in a field may break the line.
TEST(FrameReading, LineEndsInVerdictAndSafeWords) {
    TFrameReader Reader(8, FrameTimingFor(100us), Reading("lf", "nmea"));
    struct TLines final : TFrameSink {
        std::vector<std::string> Out;
        void Record(const TFrameRecord& R) override {
            Out.emplace_back();
            AppendRecordText(Out.back(), R, 8);
            EXPECT_EQ(Out.back().size(), RecordTextSize(R, 8));
        }
    } Lines;
    const std::vector<uint8_t> Bad = Bytes("$GPVTG,\r1\x01*00\n");
    Reader.Bytes(fdRx, Bad.data(), Bad.size(), TSteadyTime(1000h), Lines);
    ASSERT_EQ(Lines.Out.size(), 2u);
    EXPECT_EQ(Lines.Out[0],
              "  +         -  RX  24 47 50 56 54 47 2C 0D  $GPVTG,.  bad  GP VTG course=.1., checksum bad");
    EXPECT_EQ(Lines.Out[1].find("bad"), std::string::npos);
}

TEST(FrameReading, BadNamesSayWhy) {
    TFrameReading R;
    std::string Error;
    EXPECT_FALSE(ReadFraming("hex:ZZ", R, Error));
    EXPECT_NE(Error.find("hex"), std::string::npos);
    EXPECT_FALSE(ReadDecoder("modbus", R, Error));
    EXPECT_NE(Error.find("modbus-rtu"), std::string::npos);
    EXPECT_FALSE(ReadCheck("CRC-99", R, Error));
    EXPECT_NE(Error.find("CRC-16/MODBUS"), std::string::npos);
    EXPECT_TRUE(R.OnlyCut()); // left as it was
}

} // namespace
} // namespace bp
