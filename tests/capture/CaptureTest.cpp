// SPDX-License-Identifier: GPL-3.0-or-later
// The capture: the raw file whole and in order, the text log's lines and
// their order across threads, and how a full disk, a disk that cannot keep
// up or a FIFO that nobody reads ends a capture without blocking the
// producer or the owner.
#include "capture/Capture.h"
#include "bytes/LogReplay.h"
#include "serial/PortSettings.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bp::test {
namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<uint8_t>;

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) Out.push_back(L);
    return Out;
}

// A frame line's direction and bytes, read back from its hex column.
struct TFrame {
    std::string Dir;
    TBytes Bytes;
};
TFrame ParseFrame(const std::string& Line, size_t MaxFrameBytes = LogFrameBytes) {
    TFrame F{Line.substr(27, 2), {}};
    std::istringstream Hex(Line.substr(31, 3 * MaxFrameBytes));
    for (unsigned V; Hex >> std::hex >> V;) F.Bytes.push_back(static_cast<uint8_t>(V));
    return F;
}

// The frame and continuation lines of a log (its header, day and event
// lines left out).
std::vector<std::string> FrameLines(const std::string& Text) {
    std::vector<std::string> Out;
    for (const std::string& L : Lines(Text))
        if (!L.starts_with("#") && L.find("  -- ") == std::string::npos) Out.push_back(L);
    return Out;
}

// Waits (at most a minute, so a fault fails instead of hanging) until Done.
template <class F> bool WaitUntil(F Done) {
    for (int I = 0; I < 60000 && !Done(); ++I) std::this_thread::sleep_for(1ms);
    return Done();
}

// Runs Call on a thread of its own and says whether it returned within a
// generous watchdog; a call that hangs is left behind (the test has failed).
template <class F> bool Returns(F Call) {
    auto Done = std::make_shared<std::promise<void>>();
    std::future<void> Ended = Done->get_future();
    std::thread([Done, Call]() mutable {
        Call();
        Done->set_value();
    }).detach();
    return Ended.wait_for(30s) == std::future_status::ready;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
        Raw = Dir + "/capture.bin";
        Text = Dir + "/capture.txt";
        Capture.OnStopped = [this] { ++StoppedCalls; };
    }
    // Stopped before the folder goes.
    void TearDown() override { Capture.Stop(); }

    // Feeds Data in chunks of random size, waiting while more than Ahead
    // bytes are not yet in the raw file (a line that the disk keeps up with).
    void FeedPaced(const TBytes& Data, size_t Ahead) {
        std::mt19937 Gen(7);
        size_t Done = 0;
        while (Done < Data.size()) {
            size_t N = std::min<size_t>(Data.size() - Done, 1 + Gen() % 4096);
            while (Done - Capture.BytesCaptured() > Ahead && Capture.Running()) std::this_thread::sleep_for(100us);
            Capture.Received(Data.data() + Done, N);
            Done += N;
        }
    }

    TTempFolder Folder{"bytepane-capture"};
    const std::string Dir = Folder.Path();
    std::string Raw, Text;
    TCapture Capture;
    std::atomic<int> StoppedCalls{0};
    const TSteadyTime T0 = TSteadyTime(1000h);
    const TWallTime W0 = TWallTime(12h + 34min + 56s + 789ms);
};

// A FIFO with a reader that never reads: the test's end closes it.
struct TStalledFifo {
    explicit TStalledFifo(const std::string& FifoPath) : Path(FifoPath) {
        signal(SIGPIPE, SIG_IGN);
        if (mkfifo(Path.c_str(), 0600) == 0) Reader = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~TStalledFifo() {
        if (Reader >= 0) close(Reader);
    }
    std::string Path;
    int Reader = -1;
};

TEST_F(CaptureTest, RawFileHoldsEveryReceivedByteInOrder) {
    TBytes Data = RandomBytes(20 << 20, 1);
    ASSERT_TRUE(Capture.Start(Raw, "", TCaptureOptions{}));
    EXPECT_TRUE(Capture.Running());
    FeedPaced(Data, 2 << 20);
    Capture.Stop();
    EXPECT_FALSE(Capture.Running());
    EXPECT_EQ(Capture.LastError(), "");
    EXPECT_EQ(Capture.BytesCaptured(), Data.size());
    EXPECT_TRUE(ReadFileString(Raw) == AsString(Data)) << "the raw file differs from what was received";
    EXPECT_EQ(StoppedCalls, 0);
}

// Received bytes from one thread, sent bytes from another and port events
// from a third, all dated as they are queued: the raw file and the log's RX
// lines hold the received bytes, its TX lines the sent ones, each in order,
// the events come in the order given, and no line's time is earlier than
// the one above it.
TEST_F(CaptureTest, FloodBothWaysKeepsBytesAndTimesInOrder) {
    const TBytes In = RandomBytes(4 << 20, 2), Out = RandomBytes(4 << 20, 3);
    TCaptureOptions Options;
    Options.Timing = FrameTimingFor(CharacterTime(115200, 8, prNone, sbOneStopBit));
    Options.IncludeSent = true;
    Options.QueueBytes = size_t{512} << 20; // no pacing: the queue holds the whole flood
    ASSERT_TRUE(Capture.Start(Raw, Text, Options));
    std::atomic<int> Running{2};
    auto Feed = [&](const TBytes& Data, bool Sent) {
        std::mt19937 Gen(Sent ? 11 : 12);
        for (size_t Done = 0; Done < Data.size();) {
            const size_t N = std::min<size_t>(Data.size() - Done, 1 + Gen() % 1024);
            if (Sent) Capture.Sent(Data.data() + Done, N);
            else Capture.Received(Data.data() + Done, N);
            Done += N;
        }
        --Running;
    };
    std::thread Sender(Feed, std::cref(Out), true);
    std::thread Marker([&] {
        for (int I = 0; Running > 0; ++I) {
            Capture.Marked(cmModem, std::to_string(I));
            std::this_thread::sleep_for(1ms);
        }
    });
    Feed(In, false);
    Sender.join();
    Marker.join();
    // Stop waits a bounded time for the writer; a slow build (a sanitizer's)
    // may not format 8 MB within it, so the writer is given the time here.
    for (int I = 0; I < 120'000 && Capture.BytesCaptured() < In.size(); ++I) std::this_thread::sleep_for(1ms);
    Capture.Stop();
    ASSERT_EQ(Capture.LastError(), "");
    EXPECT_TRUE(ReadFileString(Raw) == AsString(In));

    TBytes Rx, Tx;
    std::string Previous;
    int NextMark = 0;
    const std::vector<std::string> Log = Lines(ReadFileString(Text));
    ASSERT_FALSE(Log.empty());
    EXPECT_TRUE(Log[0].starts_with("# Bytepane capture")) << Log[0];
    for (const std::string& L : Log) {
        if (L.starts_with("#")) {
            Previous.clear(); // a new day: the time of day starts again
            continue;
        }
        const std::string Time = L.substr(0, 12);
        ASSERT_GE(Time, Previous) << L;
        Previous = Time;
        if (const size_t Mark = L.find("  -- modem lines: "); Mark != std::string::npos) {
            EXPECT_EQ(L.substr(Mark + 18), std::to_string(NextMark++));
            continue;
        }
        if (L.ends_with("  -- capture stopped")) {
            EXPECT_EQ(&L, &Log.back()) << "the stop closes the log";
            continue;
        }
        const TFrame F = ParseFrame(L);
        ASSERT_TRUE(F.Dir == "RX" || F.Dir == "TX") << L;
        ASSERT_FALSE(F.Bytes.empty()) << L;
        (F.Dir == "RX" ? Rx : Tx).insert((F.Dir == "RX" ? Rx : Tx).end(), F.Bytes.begin(), F.Bytes.end());
    }
    EXPECT_GT(NextMark, 0);
    EXPECT_TRUE(Rx == In) << "RX lines hold " << Rx.size() << " bytes of " << In.size();
    EXPECT_TRUE(Tx == Out) << "TX lines hold " << Tx.size() << " bytes of " << Out.size();

    // A replay reads the same log back: every frame, continuations joined,
    // in time order.
    const TCaptureLog Back = ReadCaptureLog(ReadFileString(Text));
    EXPECT_EQ(Back.BadLine, 0u) << Back.Error;
    TBytes BackRx, BackTx;
    for (size_t I = 0; I < Back.Frames.size(); ++I) {
        const TLogFrame& F = Back.Frames[I];
        (F.Sent ? BackTx : BackRx).insert((F.Sent ? BackTx : BackRx).end(), F.Bytes.begin(), F.Bytes.end());
        if (I) {
            ASSERT_GE(F.AtMs, Back.Frames[I - 1].AtMs);
        }
    }
    EXPECT_TRUE(BackRx == In);
    EXPECT_TRUE(BackTx == Out);
}

// The header, the line layout, continuations, the port events in their place
// among the frames, and a new day. Sent bytes are left out unless asked for.
TEST_F(CaptureTest, LogLinesAndPortEvents) {
    struct TCase {
        bool IncludeSent;
        std::vector<std::string> Lines;
    };
    const std::string Header =
        "# Bytepane capture of port 0 (loopback), 9600 baud, 8N1; started 1970-01-01 12:34:56.789 +0000 (UTC)";
    const std::vector<TCase> Cases = {
        {true,
         {Header, "12:34:56.789  -- port opened: port 0 (loopback)", "12:34:56.789  +         -  RX  41 42 01     AB.",
          "12:34:56.791  +     2.500  TX  4F 4B        OK", "12:34:56.792  -- port lost: the device went away",
          "12:34:59.792  -- port reopened", "12:35:00.791  +  4000.250  RX  7E 20 7F 30  ~ .0",
          "12:35:00.791          ...  RX  31           1", "# 1970-01-02 Friday +0000 (UTC)",
          "00:35:00.792  -- port closed", "00:35:00.792  -- capture stopped"}},
        {false,
         {Header, "12:34:56.789  -- port opened: port 0 (loopback)", "12:34:56.789  +         -  RX  41 42 01     AB.",
          "12:34:56.792  -- port lost: the device went away", "12:34:59.792  -- port reopened",
          "12:35:00.791  +  4002.750  RX  7E 20 7F 30  ~ .0", "12:35:00.791          ...  RX  31           1",
          "# 1970-01-02 Friday +0000 (UTC)", "00:35:00.792  -- port closed", "00:35:00.792  -- capture stopped"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.IncludeSent ? "with sent bytes" : "without sent bytes");
        TCaptureOptions Options;
        Options.Timing = FrameTimingFor(CharacterTime(9600, 8, prNone, sbOneStopBit));
        Options.IncludeSent = C.IncludeSent;
        Options.IdleWrite = 0ms; // frames end by the times given, not the real clock
        Options.MaxFrameBytes = 4;
        Options.Header = "port 0 (loopback), 9600 baud, 8N1";
        Options.Anchor = TClockAnchor{T0, W0};
        ASSERT_TRUE(Capture.Start(Raw, Text, Options));
        auto Rx = [&](const TBytes& B, std::chrono::microseconds At) { Capture.Received(B.data(), B.size(), T0 + At); };
        Capture.Marked(cmOpened, "port 0 (loopback)", T0);
        Rx({'A', 'B', 1}, 0us);
        const TBytes Ok = {'O', 'K'};
        Capture.Sent(Ok.data(), Ok.size(), T0 + 2500us);
        Capture.Marked(cmLost, "the device went away", T0 + 3ms);
        Capture.Marked(cmReopened, "", T0 + 3003ms);
        Rx({'~', ' ', 0x7F, '0', '1'}, 4002750us);
        Capture.Marked(cmClosed, "", T0 + 12h + 4003ms);
        Capture.Stop();
        EXPECT_EQ(Lines(ReadFileString(Text)), C.Lines);
        EXPECT_EQ(ReadFileString(Raw), std::string("AB\x01~ \x7F"
                                                   "01",
                                                   8));
    }
}

// The open mark of a port comes before the connection's first bytes, even
// when they are read before the open returns; an open that fails leaves no
// mark, or closes the one its bytes brought.
TEST_F(CaptureTest, PortOpenedComesBeforeItsBytes) {
    struct TCase {
        const char* Name;
        bool BytesDuringOpen, Fails;
        std::vector<std::string> Marks;
    };
    const std::vector<TCase> Cases = {
        {"bytes read during the open",
         true,
         false,
         {"-- port opened: port 5", "RX", "-- port closed", "-- capture stopped"}},
        {"no bytes during the open",
         false,
         false,
         {"-- port opened: port 5", "RX", "-- port closed", "-- capture stopped"}},
        {"failed open with bytes",
         true,
         true,
         {"-- port opened: port 5", "RX", "-- port closed", "-- capture stopped"}},
        {"failed open without bytes", false, true, {"-- capture stopped"}},
    };
    const TBytes Hello = {'h', 'i'};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(Capture.Start(Raw, Text, TCaptureOptions{}));
        Capture.PortOpening(cmOpened, "port 5", FrameTimingFor(CharacterTime(9600, 8, prNone, sbOneStopBit)));
        if (C.BytesDuringOpen) std::thread([&] { Capture.Received(Hello.data(), Hello.size()); }).join();
        if (C.Fails) {
            Capture.PortOpenFailed();
        } else {
            Capture.PortOpened();
            if (!C.BytesDuringOpen) Capture.Received(Hello.data(), Hello.size());
            Capture.Marked(cmClosed);
        }
        Capture.Stop();
        std::vector<std::string> Got;
        for (const std::string& L : Lines(ReadFileString(Text))) {
            if (L.starts_with("#")) continue;
            Got.push_back(L.find("  -- ") != std::string::npos ? L.substr(14) : ParseFrame(L).Dir);
        }
        EXPECT_EQ(Got, C.Marks);
    }
}

// A frame whose silence has run out reaches the log while the capture goes
// on, so a log being read shows the last frame without waiting for more.
TEST_F(CaptureTest, SilentFrameIsWrittenWhileRunning) {
    TCaptureOptions Options;
    Options.Timing = FrameTimingFor(CharacterTime(9600, 8, prNone, sbOneStopBit));
    Options.IdleWrite = 20ms;
    ASSERT_TRUE(Capture.Start(Raw, Text, Options));
    const TBytes Hello = {'h', 'e', 'l', 'l', 'o'};
    Capture.Received(Hello.data(), Hello.size());
    EXPECT_TRUE(WaitUntil([&] { return FrameLines(ReadFileString(Text)).size() == 1; }));
    EXPECT_TRUE(Capture.Running());
    Capture.Stop();
    const std::vector<std::string> Log = FrameLines(ReadFileString(Text));
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(ParseFrame(Log[0]).Bytes, Hello);
}

// A file that cannot be opened, or a FIFO that nobody reads (which would
// hold an open that waits for ever), is refused at once with the reason.
TEST_F(CaptureTest, StartFailsOnAFileThatCannotBeOpened) {
    const std::string Missing = Dir + "/no/such/folder/x";
    const std::string Fifo = Dir + "/unread";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    const std::string NoSuchFile = "Cannot create the capture file " + Missing + ": No such file or directory";
    const std::string NoReader = "Cannot create the capture file " + Fifo + ": no program reads this FIFO";
    struct TCase {
        std::string RawPath, TextPath, Error;
    };
    for (const TCase& C : {TCase{Missing, "", NoSuchFile}, TCase{Raw, Missing, NoSuchFile}, TCase{Fifo, "", NoReader},
                           TCase{Raw, Fifo, NoReader}}) {
        SCOPED_TRACE(C.RawPath + " " + C.TextPath);
        bool Started = true;
        ASSERT_TRUE(Returns([&] { Started = Capture.Start(C.RawPath, C.TextPath, TCaptureOptions{}); }));
        EXPECT_FALSE(Started);
        EXPECT_FALSE(Capture.Running());
        EXPECT_EQ(Capture.LastError(), C.Error);
    }
}

// A file that cannot take more stops the capture on the writer's own: the
// error says which file and why, the owner is told once, and Stop returns.
TEST_F(CaptureTest, FullDiskEndsTheCapture) {
    struct TCase {
        std::string RawPath, TextPath, Failed;
    };
    const std::vector<TCase> Cases = {{"/dev/full", "", "/dev/full"}, {Raw, "/dev/full", "/dev/full"}};
    TBytes Data = RandomBytes(1 << 20, 4);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.RawPath + " " + C.TextPath);
        StoppedCalls = 0;
        ASSERT_TRUE(Capture.Start(C.RawPath, C.TextPath, TCaptureOptions{}));
        for (size_t Done = 0; Done < Data.size() && Capture.Running(); Done += 1024) {
            Capture.Received(Data.data() + Done, 1024);
            std::this_thread::sleep_for(10us);
        }
        ASSERT_TRUE(WaitUntil([&] { return StoppedCalls > 0; }));
        EXPECT_FALSE(Capture.Running());
        EXPECT_EQ(Capture.LastError(), "Capture stopped: cannot write " + C.Failed + ": No space left on device");
        Capture.Received(Data.data(), 10);
        Capture.Stop();
        EXPECT_EQ(StoppedCalls, 1);
    }
}

// A small file system that fills up: what was written before stays, and is
// exactly the start of what came in.
TEST_F(CaptureTest, FilledFileSystemKeepsWhatWasWritten) {
    const std::string Mount = Dir + "/small";
    std::filesystem::create_directory(Mount);
    if (mount("tmpfs", Mount.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct TUnmount {
        std::string Path;
        ~TUnmount() { umount(Path.c_str()); }
    } Unmount{Mount};
    TBytes Data = RandomBytes(1 << 20, 5);
    ASSERT_TRUE(Capture.Start(Mount + "/capture.bin", "", TCaptureOptions{}));
    FeedPaced(Data, 64 << 10);
    ASSERT_TRUE(WaitUntil([&] { return StoppedCalls > 0; }));
    Capture.Stop();
    EXPECT_EQ(Capture.LastError(), "Capture stopped: cannot write " + Mount + "/capture.bin: No space left on device");
    std::string Kept = ReadFileString(Mount + "/capture.bin");
    EXPECT_GT(Kept.size(), 0u);
    EXPECT_LT(Kept.size(), Data.size());
    EXPECT_EQ(Kept.size(), Capture.BytesCaptured());
    EXPECT_TRUE(Kept == AsString(Data).substr(0, Kept.size())) << "the kept part is not the start of the data";
}

// A writer that cannot get rid of its bytes (a pipe nobody reads): the
// producer never blocks, the capture stops with its message, and what was
// queued before still comes out whole once the pipe is read.
TEST_F(CaptureTest, FullQueueStopsTheCaptureInsteadOfBlocking) {
    TStalledFifo Fifo(Dir + "/fifo");
    ASSERT_GE(Fifo.Reader, 0);
    TCaptureOptions Options;
    Options.QueueBytes = 256 << 10;
    ASSERT_TRUE(Capture.Start(Fifo.Path, "", Options));
    TBytes Data = RandomBytes(4 << 20, 6);
    for (size_t Done = 0; Done < Data.size(); Done += 1024) Capture.Received(Data.data() + Done, 1024);
    ASSERT_FALSE(Capture.Running());
    // Which it says depends on whether the writer had found the pipe full yet.
    const std::string Error = Capture.LastError();
    EXPECT_TRUE(Error == "Capture stopped: the disk cannot keep up" ||
                Error == "Capture stopped: " + Fifo.Path + " takes nothing (nothing reads it)")
        << Error;

    fcntl(Fifo.Reader, F_SETFL, 0);
    std::string Out;
    char Buf[65536];
    for (ssize_t N; (N = read(Fifo.Reader, Buf, sizeof Buf)) > 0;) Out.append(Buf, static_cast<size_t>(N));
    Capture.Stop();
    EXPECT_EQ(StoppedCalls, 1);
    EXPECT_GE(Out.size(), Options.QueueBytes / 2);
    EXPECT_LT(Out.size(), Data.size());
    EXPECT_EQ(Out.size(), Capture.BytesCaptured());
    EXPECT_TRUE(Out == AsString(Data).substr(0, Out.size())) << "what came out is not the start of the data";
}

// A FIFO whose reader stops reading: the capture ends on its own after the
// stall limit with the reason, or Stop and destruction end it at once with
// what was not written; neither waits for the reader.
TEST_F(CaptureTest, StalledFifoNeverHoldsTheOwner) {
    enum TEnd { teByItself, teStop, teDestroy };
    const struct {
        const char* Name;
        TEnd End;
        std::chrono::milliseconds StallLimit;
    } Cases[] = {{"stall limit", teByItself, 300ms}, {"Stop", teStop, 600s}, {"destruction", teDestroy, 600s}};
    const TBytes Data = RandomBytes(1 << 20, 8); // more than a pipe holds
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TStalledFifo Fifo(Dir + "/fifo" + std::to_string(C.End));
        ASSERT_GE(Fifo.Reader, 0);
        auto Own = std::make_unique<TCapture>();
        std::atomic<int> Told{0};
        Own->OnStopped = [&Told] { ++Told; };
        TCaptureOptions Options;
        Options.StallLimit = C.StallLimit;
        ASSERT_TRUE(Own->Start(Fifo.Path, "", Options));
        Own->Received(Data.data(), Data.size());
        // The writer has filled the pipe and waits for it.
        ASSERT_TRUE(WaitUntil([&] { return Own->BytesCaptured() > 0 || !Own->Running(); }));
        std::string Error;
        switch (C.End) {
        case teByItself:
            ASSERT_TRUE(WaitUntil([&] { return Told > 0; }));
            EXPECT_EQ(Own->LastError(), "Capture stopped: nothing was read from " + Fifo.Path + " for 0.3 s");
            ASSERT_TRUE(Returns([&] { Own->Stop(); }));
            break;
        case teStop:
            ASSERT_TRUE(Returns([&] { Own->Stop(); }));
            EXPECT_FALSE(Own->Running());
            Error = Own->LastError();
            EXPECT_TRUE(Error.starts_with("Capture stopped: " + Fifo.Path + " did not take the last ")) << Error;
            EXPECT_EQ(Told, 0);
            break;
        case teDestroy:
            ASSERT_TRUE(Returns([&] { Own.reset(); }));
            EXPECT_EQ(Told, 0);
            break;
        }
        EXPECT_LT(Own ? Own->BytesCaptured() : 0, Data.size());
    }
}

} // namespace
} // namespace bp::test

namespace bp::test {
namespace {

// A log of frames read by their protocol: NMEA by lines, each sentence one
// frame however it was read, the bad one marked; the log still replays into
// the very bytes that came.
TEST_F(CaptureTest, DecodedLogMarksBadFramesAndReplaysTheSameBytes) {
    TCaptureOptions Options;
    Options.Timing = FrameTimingFor(CharacterTime(9600, 8, prNone, sbOneStopBit));
    Options.IdleWrite = 0ms;
    Options.Anchor = TClockAnchor{T0, W0};
    std::string Error;
    ASSERT_TRUE(ReadFraming("crlf", Options.Reading, Error) && ReadDecoder("nmea", Options.Reading, Error));
    ASSERT_TRUE(Capture.Start(Raw, Text, Options));
    const std::string Good = "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";
    const std::string Bad = "$GPGLL,4916.45,N,12311.12,W,225444,A*21\r\n";
    const std::string Stream = Good + Bad + Good;
    // Pieces that cut the sentences anywhere, the line endings included.
    size_t Done = 0;
    for (size_t Piece : {5, 40, 2, 30, 50}) {
        const size_t N = std::min(Piece, Stream.size() - Done);
        Capture.Received(reinterpret_cast<const uint8_t*>(Stream.data()) + Done, N, T0 + Done * 1ms);
        Done += N;
    }
    ASSERT_EQ(Done, Stream.size());
    Capture.Stop();
    const std::string Log = ReadFileString(Text);
    std::vector<std::string> Firsts; // the frames' first lines
    for (const std::string& L : FrameLines(Log))
        if (L.find("  ...  ") == std::string::npos) Firsts.push_back(L);
    ASSERT_EQ(Firsts.size(), 3u) << Log;
    for (size_t I = 0; I < 3; ++I) {
        const bool IsBad = I == 1;
        EXPECT_NE(Firsts[I].find(IsBad ? "  bad  GP GLL lat=4916.45" : "  GP GLL lat=4916.45"), std::string::npos)
            << Firsts[I];
        EXPECT_NE(Firsts[I].find(IsBad ? ", checksum bad" : ", checksum good"), std::string::npos) << Firsts[I];
        EXPECT_EQ(Firsts[I].find("  bad  ") != std::string::npos, IsBad) << Firsts[I];
    }
    const TCaptureLog Back = ReadCaptureLog(Log);
    EXPECT_EQ(Back.BadLine, 0u) << Back.Error;
    std::string Replayed;
    for (const TLogFrame& F : Back.Frames) Replayed.append(F.Bytes.begin(), F.Bytes.end());
    EXPECT_EQ(Replayed, Stream);
    ASSERT_EQ(Back.Frames.size(), 3u);
    // Each frame is dated by the read its first byte came in.
    EXPECT_EQ(Back.Frames[1].AtMs - Back.Frames[0].AtMs, 5);
    EXPECT_EQ(Back.Frames[2].AtMs - Back.Frames[0].AtMs, 77);
}

} // namespace
} // namespace bp::test
