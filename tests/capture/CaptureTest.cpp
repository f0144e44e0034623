// The capture: the raw file whole and in order, the text log's frames and
// lines from the times the producer gives, and how a full disk or a disk that
// cannot keep up ends a capture without blocking the producer.
#include "capture/Capture.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

std::string ReadAll(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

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
TFrame ParseFrame(const std::string& Line) {
    TFrame F{Line.substr(27, 2), {}};
    std::istringstream Hex(Line.substr(31, 47));
    for (unsigned V; Hex >> std::hex >> V;) F.Bytes.push_back(static_cast<uint8_t>(V));
    return F;
}

// Waits (at most a minute, so a fault fails instead of hanging) until Done.
template <class F> bool WaitUntil(F Done) {
    for (int I = 0; I < 60000 && !Done(); ++I) std::this_thread::sleep_for(1ms);
    return Done();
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

    // Options for synthetic times: the writer never ends a frame by the real
    // clock, only by the times given.
    static TCaptureOptions Synthetic(TCaptureOptions O) {
        O.IdleWrite = 0ms;
        return O;
    }

    // Feeds Data in chunks of random size, waiting while more than Ahead
    // bytes are not yet in the raw file (a line that the disk keeps up with).
    void FeedPaced(const TBytes& Data, size_t Ahead) {
        std::mt19937 Gen(7);
        size_t Done = 0;
        while (Done < Data.size()) {
            size_t N = std::min<size_t>(Data.size() - Done, 1 + Gen() % 4096);
            while (Done - Capture.BytesCaptured() > Ahead && Capture.Running()) std::this_thread::sleep_for(100us);
            Capture.Received(Data.data() + Done, N, std::chrono::steady_clock::now(),
                             std::chrono::system_clock::now());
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

TEST_F(CaptureTest, RawFileHoldsEveryReceivedByteInOrder) {
    TBytes Data = RandomBytes(20 << 20, 1);
    ASSERT_TRUE(Capture.Start(Raw, "", TCaptureOptions{}));
    EXPECT_TRUE(Capture.Running());
    FeedPaced(Data, 2 << 20);
    Capture.Stop();
    EXPECT_FALSE(Capture.Running());
    EXPECT_EQ(Capture.LastError(), "");
    EXPECT_EQ(Capture.BytesCaptured(), Data.size());
    EXPECT_TRUE(ReadAll(Raw) == AsString(Data)) << "the raw file differs from what was received";
    EXPECT_EQ(StoppedCalls, 0);
}

// Received bytes from one thread and sent bytes from another: the raw file and
// the log's RX lines hold the received bytes, its TX lines the sent ones,
// each in order.
TEST_F(CaptureTest, TextLogHoldsBothDirectionsWhole) {
    TBytes In = RandomBytes(300000, 2), Out = RandomBytes(200000, 3);
    TCaptureOptions Options = CaptureOptionsFor(115200, 8, prNone, sbOneStopBit);
    Options.IncludeSent = true;
    ASSERT_TRUE(Capture.Start(Raw, Text, Options));
    auto Feed = [this](const TBytes& Data, bool Sent) {
        for (size_t Done = 0; Done < Data.size();) {
            size_t N = std::min<size_t>(Data.size() - Done, 1 + Done % 97);
            auto Call = Sent ? &TCapture::Sent : &TCapture::Received;
            (Capture.*Call)(Data.data() + Done, N, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
            Done += N;
        }
    };
    std::thread Sender(Feed, std::cref(Out), true);
    Feed(In, false);
    Sender.join();
    Capture.Stop();
    ASSERT_EQ(Capture.LastError(), "");
    EXPECT_TRUE(ReadAll(Raw) == AsString(In));
    TBytes Rx, Tx;
    for (const std::string& L : Lines(ReadAll(Text))) {
        TFrame F = ParseFrame(L);
        ASSERT_TRUE(F.Dir == "RX" || F.Dir == "TX") << L;
        ASSERT_FALSE(F.Bytes.empty()) << L;
        ASSERT_LE(F.Bytes.size(), 16u) << L;
        (F.Dir == "RX" ? Rx : Tx).insert((F.Dir == "RX" ? Rx : Tx).end(), F.Bytes.begin(), F.Bytes.end());
    }
    EXPECT_TRUE(Rx == In) << "RX lines hold " << Rx.size() << " bytes of " << In.size();
    EXPECT_TRUE(Tx == Out) << "TX lines hold " << Tx.size() << " bytes of " << Out.size();
}

// One chunk of bytes read together: how long after the previous read, and
// how many bytes.
struct TChunk {
    std::chrono::microseconds After;
    size_t Count;
};
struct TSplitCase {
    const char* Name;
    uint32_t BaudRate;
    std::vector<TChunk> Chunks;
    std::vector<size_t> FrameSizes;
};

// At 9600 8N1 a character takes 1042 us and the gap is 3.5 of them; at
// 115200 3.5 characters are less than the 1 ms floor. The delays below are
// one character plus the silence between two single bytes.
TEST_F(CaptureTest, FramesEndOnSilenceOrLength) {
    const std::vector<TSplitCase> Cases = {
        {"9600 back to back", 9600, {{0us, 1}, {1042us, 1}, {1042us, 1}}, {3}},
        {"9600 silence of 3.4 characters", 9600, {{0us, 1}, {1042us + 3543us, 1}}, {2}},
        {"9600 silence of 3.6 characters", 9600, {{0us, 1}, {1042us + 3751us, 1}}, {1, 1}},
        {"9600 silence of 10 ms", 9600, {{0us, 2}, {11042us, 3}, {1042us, 1}}, {2, 4}},
        {"9600 chunks read as they filled", 9600, {{0us, 8}, {8 * 1042us, 8}}, {16}},
        {"9600 chunks with a silence before", 9600, {{0us, 8}, {12 * 1042us, 8}}, {8, 8}},
        {"9600 longest frame", 9600, {{0us, 40}}, {16, 16, 8}},
        {"115200 silence of 3.6 characters", 115200, {{0us, 1}, {87us + 313us, 1}}, {2}},
        {"115200 silence of 0.9 ms", 115200, {{0us, 1}, {87us + 900us, 1}}, {2}},
        {"115200 silence of 1.1 ms", 115200, {{0us, 1}, {87us + 1100us, 1}}, {1, 1}},
        {"115200 burst, silence, burst", 115200, {{0us, 20}, {20 * 87us + 5000us, 3}}, {16, 4, 3}},
    };
    for (const TSplitCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(Capture.Start(Raw, Text, Synthetic(CaptureOptionsFor(C.BaudRate, 8, prNone, sbOneStopBit))));
        TSteadyTime At = T0;
        uint8_t Next = 0;
        for (const TChunk& Chunk : C.Chunks) {
            At += Chunk.After;
            TBytes Bytes(Chunk.Count);
            for (uint8_t& B : Bytes) B = Next++;
            Capture.Received(Bytes.data(), Bytes.size(), At, W0 + (At - T0));
        }
        Capture.Stop();
        std::vector<size_t> Sizes;
        for (const std::string& L : Lines(ReadAll(Text))) Sizes.push_back(ParseFrame(L).Bytes.size());
        EXPECT_EQ(Sizes, C.FrameSizes);
    }
}

// The line layout, and the port events in their place among the frames. Sent
// bytes are left out unless asked for.
TEST_F(CaptureTest, LogLinesAndPortEvents) {
    struct TCase {
        bool IncludeSent;
        std::vector<std::string> Lines;
    };
    const std::string Pad(13 * 3, ' ');
    const std::vector<TCase> Cases = {
        {true,
         {"12:34:56.789  -- port opened",
          "12:34:56.789  +         -  RX  41 42 01" + Pad + "  AB.",
          "12:34:56.791  +     2.500  TX  4F 4B   " + Pad + "  OK",
          "12:34:56.792  -- port lost",
          "12:34:59.792  -- port reopened",
          "12:35:00.791  +  4000.250  RX  7E 20 7F" + Pad + "  ~ .",
          "12:35:00.792  -- port closed"}},
        {false,
         {"12:34:56.789  -- port opened",
          "12:34:56.789  +         -  RX  41 42 01" + Pad + "  AB.",
          "12:34:56.792  -- port lost",
          "12:34:59.792  -- port reopened",
          "12:35:00.791  +  4002.750  RX  7E 20 7F" + Pad + "  ~ .",
          "12:35:00.792  -- port closed"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.IncludeSent ? "with sent bytes" : "without sent bytes");
        TCaptureOptions Options;
        Options.IncludeSent = C.IncludeSent;
        ASSERT_TRUE(Capture.Start(Raw, Text, Synthetic(Options)));
        auto Rx = [&](const TBytes& B, std::chrono::microseconds At) {
            Capture.Received(B.data(), B.size(), T0 + At, W0 + At);
        };
        Capture.Marked(cmOpened, W0);
        Rx({'A', 'B', 1}, 0us);
        TBytes Ok = {'O', 'K'};
        Capture.Sent(Ok.data(), Ok.size(), T0 + 2500us, W0 + 2500us);
        Capture.Marked(cmLost, W0 + 3ms);
        Capture.Marked(cmReopened, W0 + 3003ms);
        Rx({'~', ' ', 0x7F}, 4002750us);
        Capture.Marked(cmClosed, W0 + 4003ms);
        Capture.Stop();
        EXPECT_EQ(Lines(ReadAll(Text)), C.Lines);
        EXPECT_EQ(ReadAll(Raw), std::string("AB\x01~ \x7F", 6));
    }
}

// A frame whose silence has run out reaches the log while the capture goes
// on, so a log being read shows the last frame without waiting for more.
TEST_F(CaptureTest, SilentFrameIsWrittenWhileRunning) {
    TCaptureOptions Options = CaptureOptionsFor(9600, 8, prNone, sbOneStopBit);
    Options.IdleWrite = 20ms;
    ASSERT_TRUE(Capture.Start(Raw, Text, Options));
    TBytes Hello = {'h', 'e', 'l', 'l', 'o'};
    Capture.Received(Hello.data(), Hello.size(), std::chrono::steady_clock::now(), std::chrono::system_clock::now());
    EXPECT_TRUE(WaitUntil([&] { return Lines(ReadAll(Text)).size() == 1; }));
    EXPECT_TRUE(Capture.Running());
    Capture.Stop();
    std::vector<std::string> Log = Lines(ReadAll(Text));
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(ParseFrame(Log[0]).Bytes, Hello);
}

TEST_F(CaptureTest, StartFailsOnAFileThatCannotBeCreated) {
    const std::string Missing = Dir + "/no/such/folder/x";
    struct TCase {
        std::string RawPath, TextPath;
    };
    for (const TCase& C : {TCase{Missing, ""}, TCase{Raw, Missing}}) {
        EXPECT_FALSE(Capture.Start(C.RawPath, C.TextPath, TCaptureOptions{}));
        EXPECT_FALSE(Capture.Running());
        EXPECT_EQ(Capture.LastError(), "Cannot create the capture file " + Missing + ": No such file or directory");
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
            Capture.Received(Data.data() + Done, 1024, std::chrono::steady_clock::now(),
                             std::chrono::system_clock::now());
            std::this_thread::sleep_for(10us);
        }
        ASSERT_TRUE(WaitUntil([&] { return StoppedCalls > 0; }));
        EXPECT_FALSE(Capture.Running());
        EXPECT_EQ(Capture.LastError(), "Capture stopped: cannot write " + C.Failed + ": No space left on device");
        Capture.Received(Data.data(), 10, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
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
    std::string Kept = ReadAll(Mount + "/capture.bin");
    EXPECT_GT(Kept.size(), 0u);
    EXPECT_LT(Kept.size(), Data.size());
    EXPECT_EQ(Kept.size(), Capture.BytesCaptured());
    EXPECT_TRUE(Kept == AsString(Data).substr(0, Kept.size())) << "the kept part is not the start of the data";
}

// A writer that cannot get rid of its bytes (a pipe nobody reads): the
// producer never blocks, the capture stops with its message, and what was
// queued before still comes out whole once the pipe is read.
TEST_F(CaptureTest, FullQueueStopsTheCaptureInsteadOfBlocking) {
    const std::string Fifo = Dir + "/fifo";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    int Reader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    // Should the capture not stop, closing the pipe fails the writer's write,
    // so the test ends instead of hanging in Stop.
    signal(SIGPIPE, SIG_IGN);
    struct TCloser {
        int& Fd;
        ~TCloser() {
            if (Fd >= 0) close(Fd);
        }
    } Closer{Reader};
    TCaptureOptions Options;
    Options.QueueBytes = 256 << 10;
    ASSERT_TRUE(Capture.Start(Fifo, "", Options));
    TBytes Data = RandomBytes(4 << 20, 6);
    for (size_t Done = 0; Done < Data.size(); Done += 1024)
        Capture.Received(Data.data() + Done, 1024, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
    ASSERT_FALSE(Capture.Running());
    EXPECT_EQ(Capture.LastError(), "Capture stopped: the disk cannot keep up");

    fcntl(Reader, F_SETFL, 0);
    std::string Out;
    char Buf[65536];
    for (ssize_t N; (N = read(Reader, Buf, sizeof Buf)) > 0;) Out.append(Buf, static_cast<size_t>(N));
    Capture.Stop();
    EXPECT_EQ(StoppedCalls, 1);
    EXPECT_GE(Out.size(), Options.QueueBytes / 2);
    EXPECT_LT(Out.size(), Data.size());
    EXPECT_EQ(Out.size(), Capture.BytesCaptured());
    EXPECT_TRUE(Out == AsString(Data).substr(0, Out.size())) << "what came out is not the start of the data";
}

TEST(CaptureOptionsTest, GapIsThreeAndAHalfCharactersAndAtLeastOneMs) {
    struct TCase {
        uint32_t Baud;
        TDataBits Data;
        TParity Parity;
        TStopBits Stop;
        int64_t CharUs, GapUs;
    };
    const std::vector<TCase> Cases = {
        {9600, 8, prNone, sbOneStopBit, 1042, 3647},     {9600, 8, prEven, sbTwoStopBits, 1250, 4375},
        {1200, 7, prOdd, sbOneHalfStopBits, 8750, 30625}, {115200, 8, prNone, sbOneStopBit, 87, 1000},
        {19200, 8, prNone, sbOneStopBit, 521, 1824},     {0, 8, prNone, sbOneStopBit, 0, 1000},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Baud);
        TCaptureOptions O = CaptureOptionsFor(C.Baud, C.Data, C.Parity, C.Stop);
        EXPECT_EQ(O.CharTime.count(), C.CharUs);
        EXPECT_EQ(O.FrameGap.count(), C.GapUs);
    }
}

} // namespace
} // namespace bp::test
