// SPDX-License-Identifier: GPL-3.0-or-later
// The feed and the history without a window: the open mark before the
// connection's bytes, long frames in continuation rows, the bounds that drop
// the oldest, the filter, the log's line, and times and order that hold when
// several threads feed at once.
#include "frames/FrameHistory.h"
#include "serial/PortSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace bp::test {
namespace {

using namespace std::chrono_literals;

const TSteadyTime T0 = std::chrono::steady_clock::now();

// A row as a short text: "RX 3", "TX ...2", "-- port opened".
std::string Short(const TFrameRow& R) {
    if (R.Kind == rkEvent) return std::string("-- ") + MarkText(R.Event);
    static const char* const Dirs[] = {"RX ", "TX ", "A ", "B "};
    return std::string(Dirs[R.Dir]) + (R.Kind == rkContinuation ? "..." : "") + std::to_string(R.Bytes.size());
}

std::vector<std::string> Texts(TFrameFeed& Feed, TSteadyTime Now) {
    TFrameRing Rows;
    Feed.Take(Rows, Now);
    std::vector<std::string> T;
    for (size_t I = 0; I < Rows.Size(); ++I) T.push_back(Short(Rows[I]));
    return T;
}

TFrameRing RingOf(std::initializer_list<TFrameRow> Rows) {
    TFrameRing Ring;
    for (const TFrameRow& R : Rows) Ring.Push(R);
    return Ring;
}

const TFrameTiming Line9600 = FrameTimingFor(CharacterTime(9600, 8, prNone, sbOneStopBit));

// The ring against a plain deque under a fixed-seed run of pushes, pops,
// clears and shrinks: the same rows in the same order, whatever a reused
// slot held before.
TEST(FrameRing, HoldsWhatADequeHolds) {
    std::mt19937 Random(22);
    TFrameRing Ring;
    std::deque<std::string> Reference;
    for (int Step = 0; Step < 20000; ++Step) {
        const unsigned Op = Random() % 100;
        if (Op < 60) {
            const std::string Bytes(Random() % 40, static_cast<char>('a' + Step % 26));
            TFrameRow& R = Ring.PushBack();
            R.Bytes.assign(Bytes);
            Reference.push_back(Bytes);
        } else if (Op < 97) {
            Ring.PopFront();
            if (!Reference.empty()) Reference.pop_front();
        } else if (Op < 98) {
            Ring.Clear();
            Reference.clear();
        } else {
            Ring.Shrink();
        }
        ASSERT_EQ(Ring.Size(), Reference.size()) << "step " << Step;
        for (size_t I = 0; I < Reference.size(); I += 1 + Reference.size() / 8)
            ASSERT_EQ(Ring[I].Bytes, Reference[I]) << "step " << Step << ", row " << I;
    }
}

TEST(FrameFeed, OpenMarkComesBeforeTheConnectionsBytes) {
    const uint8_t Data[3] = {1, 2, 3};
    struct TCase {
        const char* Name;
        bool BytesFirst, Fails;
        std::vector<std::string> Expected;
    } Cases[] = {
        {"opened, then bytes", false, false, {"-- port opened", "RX 3"}},
        {"bytes before the open returned", true, false, {"-- port opened", "RX 3"}},
        {"failed open, no bytes", false, true, {}},
        {"failed open after bytes", true, true, {"-- port opened", "RX 3", "-- port closed"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFrameFeed Feed;
        Feed.PortOpening(cmOpened, "port 1", Line9600);
        if (C.BytesFirst) Feed.Received(Data, 3, T0);
        if (C.Fails) Feed.PortOpenFailed();
        else Feed.PortOpened();
        if (!C.BytesFirst && !C.Fails) Feed.Received(Data, 3, T0 + 1s);
        EXPECT_EQ(Texts(Feed, T0 + 10s), C.Expected);
    }
}

TEST(FrameFeed, LongRunGoesOnInContinuationRowsAndEventsEndFrames) {
    std::vector<uint8_t> Run(150, 'x');
    TFrameFeed Feed;
    Feed.SetTiming(Line9600);
    Feed.Received(Run.data(), Run.size(), T0);
    Feed.Marked(cmBreak, {}, T0 + 1ms);
    Feed.Sent(Run.data(), 10, T0 + 2ms);
    Feed.SetMaxFrameBytes(4); // ends the open frame; the next ones are cut at 4
    Feed.Sent(Run.data(), 6, T0 + 1s);
    EXPECT_EQ(Texts(Feed, T0 + 10s),
              (std::vector<std::string>{"RX 64", "RX ...64", "RX ...22", "-- break", "TX 10", "TX 4", "TX ...2"}));
}

TEST(FrameFeed, FrameShowsOnceItsSilenceHasRunOut) {
    const uint8_t Data[2] = {1, 2};
    TFrameFeed Feed;
    Feed.SetTiming(Line9600); // a gap of 3.5 characters, about 3.6 ms
    Feed.Received(Data, 2, T0);
    EXPECT_TRUE(Texts(Feed, T0 + 1ms).empty());
    EXPECT_EQ(Texts(Feed, T0 + 10ms), std::vector<std::string>{"RX 2"});
}

TEST(FrameFeed, TappedLineKeepsItsDirectionsAndEndsFramesOnlyPastTheHold) {
    const uint8_t Data[3] = {1, 2, 3};
    TFrameFeed Feed;
    Feed.SetTiming(Line9600);
    // Bytes come up to 20 ms after they were read: a frame whose silence ran
    // out at 4 ms may still get bytes dated before that until 24 ms.
    Feed.SetHoldBack(20ms);
    Feed.Bytes(fdA, Data, 2, T0);
    EXPECT_TRUE(Texts(Feed, T0 + 10ms).empty());
    Feed.Bytes(fdA, Data, 1, T0 + 1ms);
    Feed.Bytes(fdB, Data, 3, T0 + 8ms);
    Feed.Sent(Data, 1, T0 + 9ms);
    EXPECT_EQ(Texts(Feed, T0 + 40ms), (std::vector<std::string>{"A 3", "B 3", "TX 1"}));

    TFrameHistory H;
    TFrameRing Rows;
    Feed.Bytes(fdB, Data, 1, T0 + 50ms);
    Feed.Marked(cmTapLost, "gone", T0 + 51ms);
    Feed.Take(Rows, T0 + 1s);
    H.Append(Rows);
    Feed.Bytes(fdA, Data, 1, T0 + 2s);
    Feed.Take(Rows, T0 + 3s);
    H.Append(Rows);
    const std::pair<TFrameFilter, std::vector<std::string>> Filters[] = {
        {ffA, {"-- tap lost", "A 1"}},
        {ffB, {"B 1", "-- tap lost"}},
        {ffTx, {"-- tap lost"}},
        {ffBoth, {"B 1", "-- tap lost", "A 1"}},
    };
    for (const auto& [Filter, Want] : Filters) {
        H.SetFilter(Filter);
        std::vector<std::string> Shown;
        for (size_t I = 0; I < H.Size(); ++I) Shown.push_back(Short(H.Row(I)));
        EXPECT_EQ(Shown, Want) << int(Filter);
    }
}

TEST(FrameFeed, KeepsTheNewestRowsAndCountsTheDropped) {
    TFrameFeed Feed(3);
    for (int I = 0; I < 5; ++I) Feed.Marked(cmModem, std::to_string(I), T0 + I * 1ms);
    TFrameRing Rows;
    EXPECT_EQ(Feed.Take(Rows, T0 + 1s), 2u);
    ASSERT_EQ(Rows.Size(), 3u);
    EXPECT_EQ(Rows.Front().Detail, "2");
    EXPECT_EQ(Feed.Take(Rows, T0 + 1s), 0u);
    EXPECT_TRUE(Rows.Empty());
}

TEST(FrameHistory, BoundFilterAndTheChangesReported) {
    auto Row = [](TRecordKind Kind, TFrameDir Dir) {
        TFrameRow R;
        R.Kind = Kind;
        R.Dir = Dir;
        R.Bytes = Dir == fdRx ? "r" : "t";
        return R;
    };
    TFrameHistory H(4);
    auto Add = [&](std::initializer_list<TFrameRow> Rows) { return H.Append(RingOf(Rows)); };
    H.SetFilter(ffRx);
    auto C = Add({Row(rkFrame, fdRx), Row(rkFrame, fdTx), Row(rkEvent, fdRx)});
    EXPECT_EQ(C.Added, 2u);
    EXPECT_EQ(C.Dropped, 0u);
    // Three more: the first two leave, of them the RX frame was shown. Of
    // the new rows the TX frame and its continuation are hidden.
    C = Add({Row(rkFrame, fdTx), Row(rkContinuation, fdTx), Row(rkFrame, fdRx)});
    EXPECT_EQ(C.Dropped, 1u);
    EXPECT_EQ(C.Added, 1u);
    ASSERT_EQ(H.Size(), 2u);
    EXPECT_EQ(H.Row(0).Kind, rkEvent);
    EXPECT_EQ(H.Row(1).Bytes, "r");
    H.SetFilter(ffTx);
    EXPECT_EQ(H.Size(), 3u); // the event, the TX frame, its continuation
    EXPECT_EQ(H.Row(0).Kind, rkEvent);
    // More than the bound in one call: rows that come and go at once are not
    // reported.
    H.SetFilter(ffBoth);
    C = Add({Row(rkFrame, fdRx), Row(rkFrame, fdRx), Row(rkFrame, fdRx), Row(rkFrame, fdRx), Row(rkFrame, fdTx)});
    EXPECT_EQ(C.Dropped, 4u);
    EXPECT_EQ(C.Added, 4u);
    EXPECT_EQ(H.Size(), 4u);
    EXPECT_EQ(H.Row(3).Bytes, "t");
}

// Find goes round from the row after (before) the current one, finds an
// event by its words, finds a match that runs on into a frame's continuation
// rows, and looks only at the rows the filter shows.
TEST(FrameHistory, FindGoesRoundAndAcrossContinuations) {
    auto Row = [](TRecordKind Kind, TFrameDir Dir, const char* Bytes) {
        TFrameRow R;
        R.Kind = Kind;
        R.Dir = Dir;
        R.Bytes = Bytes;
        return R;
    };
    TFrameHistory H(100);
    H.Append(RingOf({Row(rkFrame, fdRx, "xAB"), Row(rkFrame, fdTx, "zzCD"), Row(rkContinuation, fdTx, "E"),
                     Row(rkContinuation, fdTx, "Fq"), Row(rkEvent, fdRx, ""), Row(rkFrame, fdRx, "ABAB")}));
    auto Find = [&](const char* Pattern, std::optional<size_t> From, bool Backward) {
        const std::string P(Pattern);
        return H.Find(std::span(reinterpret_cast<const uint8_t*>(P.data()), P.size()), From, Backward);
    };
    const std::optional<size_t> None;
    struct TCase {
        const char* Pattern;
        std::optional<size_t> From;
        bool Backward;
        std::optional<size_t> Want;
    } Cases[] = {
        {"AB", None, false, 0},     {"AB", 0, false, 5},     {"AB", 5, false, 0},        {"AB", None, true, 5},
        {"AB", 0, true, 5},         {"AB", 5, true, 0},      {"CDEF", None, false, 1},   {"DEFq", 3, false, 1},
        {"EF", None, false, 2},     {"BA", 1, true, 5},      {"ABC", None, false, None}, {"", None, false, None},
        {"Fqx", None, false, None}, // no run on into the next frame
        {"opened", 5, false, 4},    {"port", None, true, 4},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(Find(C.Pattern, C.From, C.Backward), C.Want)
            << C.Pattern << " from " << (C.From ? std::to_string(*C.From) : "none") << (C.Backward ? " back" : "");
    H.SetFilter(ffRx);
    EXPECT_EQ(Find("CD", None, false), None);
    EXPECT_EQ(Find("AB", 0, false), 2u); // the event is row 1 now
}

TEST(FrameRow, LogLineAndColumns) {
    TFrameRow R;
    R.Wall = std::chrono::system_clock::now();
    R.Bytes = std::string("AT\r\n", 4);
    R.HasGap = true;
    R.Gap = 12345us;
    const std::string Time = TimeOfDayText(R.Wall);
    EXPECT_EQ(Time.size(), 12u);
    EXPECT_EQ(FrameRowText(R), Time + "  +    12.345  RX  41 54 0D 0A  AT..");
    R.Kind = rkContinuation;
    R.Dir = fdTx;
    EXPECT_EQ(FrameRowText(R), Time + "          ...  TX  41 54 0D 0A  AT..");
    R.Kind = rkFrame;
    R.HasGap = false;
    EXPECT_EQ(FrameRowText(R), Time + "  +         -  TX  41 54 0D 0A  AT..");
    R.Kind = rkEvent;
    R.Event = cmLost;
    R.Detail = "device gone";
    EXPECT_EQ(FrameRowText(R), Time + "  -- port lost: device gone");
}

// The size of a row's log line, measured without writing it (a copy too large
// is refused on it), is the size of the line.
TEST(FrameRow, TextSizeIsTheLinesSize) {
    auto Row = [](TRecordKind Kind, std::string Bytes, std::optional<TSteadyDuration> Gap, std::string Detail = {}) {
        TFrameRow R;
        R.Kind = Kind;
        R.Wall = std::chrono::system_clock::now();
        R.Bytes = std::move(Bytes);
        R.HasGap = Gap.has_value();
        R.Gap = Gap.value_or(0us);
        R.Event = cmReopened;
        R.Detail = std::move(Detail);
        return R;
    };
    const TFrameRow Rows[] = {
        Row(rkFrame, "AT\r", 12345us),
        Row(rkFrame, "", std::nullopt),
        Row(rkFrame, std::string(256, 'x'), 999999us),
        Row(rkFrame, "1", 9999999999us),       // wider than the gap's ten places
        Row(rkFrame, "12", 123456789012345us), // and much wider
        Row(rkContinuation, "abc", 5ms),
        Row(rkEvent, "", std::nullopt),
        Row(rkEvent, "", std::nullopt, "port 5 (/dev/pts/0), 115200 baud, 8N1"),
    };
    for (const TFrameRow& R : Rows) EXPECT_EQ(FrameRowTextSize(R), FrameRowText(R).size()) << FrameRowText(R);
}

// Random histories of frames, continuations and events, over two letters so
// that matches are many and overlap, searched in pieces of a few units
// (and blocks of a few rows) against a plain search row by row: the same row
// found, from every place, both ways, under each filter.
TEST(FrameFind, FindsWhatARowByRowSearchFinds) {
    std::mt19937 Random(20240611);
    auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); };
    auto Letters = [&](int N) {
        std::string S;
        for (int I = 0; I < N; ++I) S += "AB"[Pick(2)];
        return S;
    };
    // The words of an event, and a frame's bytes with those of its
    // continuation rows, searched whole.
    auto Holds = [](const TFrameHistory& H, size_t I, const std::string& P) {
        if (H.Row(I).Kind == rkEvent) return FrameRowEvent(H.Row(I)).find(P) != std::string::npos;
        std::string Joined = H.Row(I).Bytes;
        for (size_t J = I + 1; J < H.Size() && H.Row(J).Kind == rkContinuation; ++J) Joined += H.Row(J).Bytes;
        const size_t At = Joined.find(P);
        return At != std::string::npos && At < H.Row(I).Bytes.size();
    };
    auto Reference = [&](const TFrameHistory& H, const std::string& P, std::optional<size_t> From, bool Backward) {
        const size_t N = H.Size();
        std::optional<size_t> Found;
        size_t I = From ? std::min(*From, N - 1) : Backward ? 0 : N - 1;
        for (size_t Step = 0; Step < N && !Found; ++Step) {
            I = Backward ? (I + N - 1) % N : (I + 1) % N;
            if (Holds(H, I, P)) Found = I;
        }
        return Found;
    };
    for (int Round = 0; Round < 40; ++Round) {
        TFrameHistory H(static_cast<size_t>(20 + Pick(60)));
        TFrameRing Rows;
        for (int I = 0, N = 30 + Pick(80); I < N; ++I) {
            TFrameRow R;
            const int Kind = Pick(10);
            R.Kind = Kind == 0                                                    ? rkEvent
                     : Kind < 5 && I > 0 && Rows[Rows.Size() - 1].Kind != rkEvent ? rkContinuation
                                                                                  : rkFrame;
            R.Dir = R.Kind == rkContinuation ? Rows[Rows.Size() - 1].Dir : Pick(2) ? fdRx : fdTx;
            R.Bytes = R.Kind == rkEvent ? "" : Letters(1 + Pick(4));
            R.Event = cmModem;
            R.Detail = R.Kind == rkEvent ? Letters(Pick(5)) : "";
            Rows.Push(R);
        }
        H.Append(Rows); // the oldest dropped: the first rows may be continuations
        H.SetFilter(static_cast<TFrameFilter>(Pick(3)));
        if (H.Size() == 0) continue;
        for (int Search = 0; Search < 20; ++Search) {
            const std::string P = Pick(8) == 0 ? "s: A" : Letters(1 + Pick(7));
            std::optional<size_t> From;
            if (Pick(4) != 0) From = static_cast<size_t>(Pick(static_cast<int>(H.Size())));
            const bool Backward = Pick(2);
            const size_t BlockRows = 1 + static_cast<size_t>(Pick(6)); // a backward search crosses blocks
            TFrameFind Find(std::vector<uint8_t>(P.begin(), P.end()), H, From, Backward, BlockRows);
            const uint64_t Piece = 1 + static_cast<uint64_t>(Pick(20));
            for (int Pieces = 0; !Find.Step(H, Piece); ++Pieces) ASSERT_LT(Pieces, 100000);
            const std::optional<size_t> Want = Reference(H, P, From, Backward);
            ASSERT_EQ(Find.Match(H), Want) << "round " << Round << ", " << P << (Backward ? " back" : "");
            ASSERT_EQ(H.Find(std::span(reinterpret_cast<const uint8_t*>(P.data()), P.size()), From, Backward), Want);
        }
    }
}

// A long pattern that almost matches everywhere: rows of zeros and a pattern
// of zeros ending in 01, its one match at the end of a frame of many rows. A
// piece does no more work than it is given, and the whole search costs about
// the bytes once and the pattern once, where a search row by row costs the
// pattern's length at every row.
TEST(FrameFind, PiecesAreBoundedWhateverThePattern) {
    constexpr size_t RowBytes = 64, Rows = 20000;
    TFrameHistory H(Rows);
    TFrameRing Ring;
    for (size_t I = 0; I < Rows; ++I) {
        TFrameRow R;
        R.Kind = I % 2000 == 0 ? rkFrame : rkContinuation;
        R.Bytes.assign(RowBytes, '\0');
        Ring.Push(R);
    }
    Ring[Rows - 1].Bytes.back() = '\1';
    H.Append(Ring);
    std::vector<uint8_t> Pattern(16383, 0);
    Pattern.back() = 1;
    for (const bool Backward : {false, true}) {
        TFrameFind Find(Pattern, H, 0, Backward);
        constexpr uint64_t Piece = 4096;
        uint64_t Before = 0;
        while (!Find.Step(H, Piece)) {
            ASSERT_LE(Find.Work() - Before, Piece);
            Before = Find.Work();
        }
        ASSERT_LE(Find.Work() - Before, Piece);
        // The match starts 16383 bytes before the frame's end.
        EXPECT_EQ(Find.Match(H), Rows - (Pattern.size() + RowBytes - 1) / RowBytes);
        EXPECT_LE(Find.Work(), 4 * (Rows * RowBytes + Pattern.size())) << (Backward ? "back" : "on");
    }
}

// Reads and writes from two threads and events from a third, as the watcher,
// the pump and the poll feed: no row's time is before the one above it, each
// direction's bytes come out whole and in order, and the view taking rows
// meanwhile loses none.
TEST(FrameFeed, OrderAndTimesHoldAcrossThreads) {
    constexpr size_t Total = 10 << 20; // per direction
    TFrameFeed Feed(size_t{1} << 20, 256);
    Feed.SetTiming(FrameTimingFor(CharacterTime(115200, 8, prNone, sbOneStopBit)));
    auto Writer = [&](bool Rx) {
        std::vector<uint8_t> Chunk(1000);
        for (size_t Done = 0; Done < Total;) {
            const size_t N = std::min(Chunk.size(), Total - Done);
            for (size_t I = 0; I < N; ++I) Chunk[I] = static_cast<uint8_t>((Done + I) % 251);
            Rx ? Feed.Received(Chunk.data(), N) : Feed.Sent(Chunk.data(), N);
            Done += N;
        }
    };
    std::vector<TFrameRow> All;
    TFrameRing Rows;
    auto TakeAll = [&] {
        EXPECT_EQ(Feed.Take(Rows), 0u);
        for (size_t I = 0; I < Rows.Size(); ++I) All.push_back(Rows[I]);
    };
    std::atomic<bool> Stop{false};
    std::thread Rx(Writer, true), Tx(Writer, false);
    std::thread Events([&] {
        while (!Stop.load()) {
            Feed.Marked(cmModem, "x");
            std::this_thread::sleep_for(100us);
        }
    });
    std::thread Taker([&] {
        while (!Stop.load()) {
            TakeAll();
            std::this_thread::sleep_for(1ms);
        }
    });
    Rx.join();
    Tx.join();
    Stop = true;
    Events.join();
    Taker.join();
    Feed.Marked(cmClosed); // ends the last frame
    TakeAll();
    size_t Got[2] = {0, 0};
    size_t EventRows = 0;
    for (size_t I = 0; I < All.size(); ++I) {
        const TFrameRow& R = All[I];
        if (I > 0) {
            ASSERT_GE(R.At, All[I - 1].At) << "row " << I;
        }
        if (R.Kind == rkEvent) {
            ++EventRows;
            continue;
        }
        size_t& N = Got[R.Dir == fdRx ? 0 : 1];
        for (unsigned char B : R.Bytes) ASSERT_EQ(B, N++ % 251) << "row " << I;
    }
    EXPECT_EQ(Got[0], Total);
    EXPECT_EQ(Got[1], Total);
    EXPECT_GT(EventRows, 0u);
}

} // namespace
} // namespace bp::test
