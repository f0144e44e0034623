// SPDX-License-Identifier: GPL-3.0-or-later
// The splitter alone: where frames end (silence, direction, events), long
// frames and their continuations, the gaps it reports, and times that never
// go back.
#include "bytes/FrameSplitter.h"
#include "serial/PortSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bp::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// One record as a short text: "RX 3 +-" (a first frame), "TX 2 +4793" (a
// frame and its gap in us), "RX ...8" (a continuation), "-- port lost: gone".
struct TRecorder final : TFrameSink {
    std::vector<std::string> Texts;
    std::vector<TSteadyTime> Times;
    void Record(const TFrameRecord& R) override {
        Times.push_back(R.At);
        if (R.Kind == rkEvent) {
            Texts.push_back(std::string("-- ") + MarkText(R.Event) + (R.Detail.empty() ? "" : ": ") +
                            std::string(R.Detail));
            return;
        }
        std::string T = R.Dir == fdTx ? "TX " : "RX ";
        if (R.Kind == rkContinuation) T += "...";
        T += std::to_string(R.Count);
        if (R.Kind == rkFrame)
            T += R.HasGap ? " +" + std::to_string(std::chrono::duration_cast<microseconds>(R.Gap).count()) : " +-";
        Texts.push_back(T);
    }
};

// One input: bytes read (RX) or written (TX), an event, or a look at the
// clock with nothing new (Idle); After is the time since the input before.
struct TInput {
    enum { Rx, Tx, Event, Idle } Kind;
    microseconds After;
    size_t Count = 0;
};

struct TCase {
    const char* Name;
    uint32_t BaudRate;
    size_t MaxFrameBytes;
    std::vector<TInput> Inputs;
    std::vector<std::string> Records;
};

// At 9600 8N1 a character takes 1042 us and the gap is 3.5 of them (3647
// us); at 115200 3.5 characters are less than the 1 ms floor. A read of N
// bytes leaves a silence of its time since the read before less N characters.
TEST(FrameSplitterTest, FramesGapsAndContinuations) {
    using I = TInput;
    const std::vector<TCase> Cases = {
        {"9600 back to back", 9600, 32, {{I::Rx, 0us, 1}, {I::Rx, 1042us, 1}, {I::Rx, 1042us, 1}}, {"RX 3 +-"}},
        {"9600 silence of 3.4 characters", 9600, 32, {{I::Rx, 0us, 1}, {I::Rx, 1042us + 3543us, 1}}, {"RX 2 +-"}},
        {"9600 silence of 3.6 characters",
         9600,
         32,
         {{I::Rx, 0us, 1}, {I::Rx, 1042us + 3751us, 1}},
         {"RX 1 +-", "RX 1 +4793"}},
        {"9600 chunks read as they filled", 9600, 32, {{I::Rx, 0us, 8}, {I::Rx, 8 * 1042us, 8}}, {"RX 16 +-"}},
        {"9600 chunks with a silence before",
         9600,
         32,
         {{I::Rx, 0us, 8}, {I::Rx, 12 * 1042us, 8}},
         {"RX 8 +-", "RX 8 +12504"}},
        {"115200 silence of 0.9 ms", 115200, 32, {{I::Rx, 0us, 1}, {I::Rx, 87us + 900us, 1}}, {"RX 2 +-"}},
        {"115200 silence of 1.1 ms",
         115200,
         32,
         {{I::Rx, 0us, 1}, {I::Rx, 87us + 1100us, 1}},
         {"RX 1 +-", "RX 1 +1187"}},
        {"a 28-byte text line is one frame", 115200, 32, {{I::Rx, 0us, 28}}, {"RX 28 +-"}},
        {"a long read continues its frame", 9600, 16, {{I::Rx, 0us, 40}}, {"RX 16 +-", "RX ...16", "RX ...8"}},
        {"a frame full at a read's end goes out at once, and continues",
         115200,
         16,
         {{I::Rx, 0us, 10}, {I::Rx, 870us, 6}, {I::Rx, 522us, 6}, {I::Rx, 522us, 4}},
         {"RX 16 +-", "RX ...10"}},
        {"a silence after a continuation starts a new frame",
         115200,
         4,
         {{I::Rx, 0us, 6}, {I::Rx, 5000us, 2}},
         {"RX 4 +-", "RX ...2", "RX 2 +5000"}},
        {"the longest frame a view shows", 115200, 64, {{I::Rx, 0us, 64}, {I::Rx, 87us, 1}}, {"RX 64 +-", "RX ...1"}},
        {"a change of direction ends a frame",
         9600,
         32,
         {{I::Rx, 0us, 3}, {I::Tx, 100us, 2}, {I::Rx, 100us, 1}},
         {"RX 3 +-", "TX 2 +100", "RX 1 +100"}},
        {"an event ends a frame without a silence",
         9600,
         32,
         {{I::Rx, 0us, 3}, {I::Event, 10us}, {I::Rx, 20us, 2}, {I::Event, 10us}},
         {"RX 3 +-", "-- port lost: gone", "RX 2 +30", "-- port lost: gone"}},
        {"events with no frame between",
         9600,
         32,
         {{I::Event, 0us}, {I::Event, 10us}},
         {"-- port lost: gone", "-- port lost: gone"}},
        {"an idle look ends a frame only once its silence ran out",
         9600,
         32,
         {{I::Rx, 0us, 5}, {I::Idle, 3000us}, {I::Rx, 1000us, 1}, {I::Idle, 4700us}, {I::Rx, 100us, 1}},
         {"RX 6 +-", "RX 1 +4800"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFrameSplitter Splitter(C.MaxFrameBytes, FrameTimingFor(CharacterTime(C.BaudRate, 8, prNone, sbOneStopBit)));
        TRecorder Out;
        TSteadyTime At{1000h};
        uint8_t Next = 0;
        for (const TInput& In : C.Inputs) {
            At += In.After;
            std::vector<uint8_t> Bytes(In.Count);
            for (uint8_t& B : Bytes) B = Next++;
            switch (In.Kind) {
            case I::Rx:
            case I::Tx: Splitter.Bytes(In.Kind == I::Tx ? fdTx : fdRx, Bytes.data(), Bytes.size(), At, Out); break;
            case I::Event: Splitter.Event(cmLost, "gone", At, Out); break;
            case I::Idle: Splitter.EndIfSilent(At, Out); break;
            }
        }
        Splitter.End(Out);
        EXPECT_EQ(Out.Texts, C.Records);
        EXPECT_FALSE(Splitter.Open());
    }
}

// The bytes of the records are the bytes given, in order, however the reads
// and the longest frame cut them.
TEST(FrameSplitterTest, RecordsHoldEveryByteInOrder) {
    struct TBytesSink final : TFrameSink {
        std::vector<uint8_t> Bytes;
        void Record(const TFrameRecord& R) override { Bytes.insert(Bytes.end(), R.Bytes, R.Bytes + R.Count); }
    };
    for (size_t Max : {1u, 7u, 32u, 256u}) {
        SCOPED_TRACE(Max);
        TFrameSplitter Splitter(Max, FrameTimingFor(CharacterTime(9600, 8, prNone, sbOneStopBit)));
        TBytesSink Out;
        std::vector<uint8_t> In;
        TSteadyTime At{1h};
        for (size_t Read = 1; Read < 300; ++Read) {
            std::vector<uint8_t> Chunk(Read % 37 + 1);
            for (uint8_t& B : Chunk) {
                B = static_cast<uint8_t>(In.size() * 31 + Read);
                In.push_back(B);
            }
            At += microseconds(Read % 5 == 0 ? 20000 : 1042 * Chunk.size());
            Splitter.Bytes(fdRx, Chunk.data(), Chunk.size(), At, Out);
        }
        Splitter.End(Out);
        EXPECT_EQ(Out.Bytes, In);
    }
}

// A time earlier than one already given (a thread that was late to hand its
// read over) is taken as the latest: records never go back, and the gap is
// never negative.
TEST(FrameSplitterTest, TimesNeverGoBack) {
    TFrameSplitter Splitter(32, FrameTimingFor(CharacterTime(115200, 8, prNone, sbOneStopBit)));
    TRecorder Out;
    const TSteadyTime T{1h};
    const uint8_t B[2] = {1, 2};
    Splitter.Bytes(fdRx, B, 2, T + 5ms, Out);
    Splitter.Bytes(fdTx, B, 1, T + 3ms, Out);
    Splitter.Event(cmBreak, {}, T + 1ms, Out);
    Splitter.Bytes(fdRx, B, 1, T + 4ms, Out);
    Splitter.Event(cmClosed, {}, T + 6ms, Out);
    EXPECT_EQ(Out.Texts, (std::vector<std::string>{"RX 2 +-", "TX 1 +0", "-- break", "RX 1 +0", "-- port closed"}));
    EXPECT_EQ(Out.Times, (std::vector<TSteadyTime>{T + 5ms, T + 5ms, T + 5ms, T + 5ms, T + 6ms}));
}

TEST(FrameSplitterTest, GapIsThreeAndAHalfCharactersAndAtLeastOneMs) {
    struct TTimingCase {
        uint32_t Baud;
        TDataBits Data;
        TParity Parity;
        TStopBits Stop;
        int64_t CharUs, GapUs;
    };
    const std::vector<TTimingCase> Cases = {
        {9600, 8, prNone, sbOneStopBit, 1042, 3647},      {9600, 8, prEven, sbTwoStopBits, 1250, 4375},
        {1200, 7, prOdd, sbOneHalfStopBits, 8750, 30625}, {115200, 8, prNone, sbOneStopBit, 87, 1000},
        {19200, 8, prNone, sbOneStopBit, 521, 1824},      {0, 8, prNone, sbOneStopBit, 0, 1000},
    };
    for (const TTimingCase& C : Cases) {
        SCOPED_TRACE(C.Baud);
        const TFrameTiming T = FrameTimingFor(CharacterTime(C.Baud, C.Data, C.Parity, C.Stop));
        EXPECT_EQ(T.CharTime.count(), C.CharUs);
        EXPECT_EQ(T.FrameGap.count(), C.GapUs);
    }
}

} // namespace
} // namespace bp::test
