// SPDX-License-Identifier: GPL-3.0-or-later
// The component on a real terminal: a pseudo-terminal pair reached through a
// comN link. Settings read back from the terminal, bytes both ways, bursts,
// closing while waiting or writing, and the far end going away.
#include "platform/device/CommApi.h"
#include "platform/device/PortNames.h"
#include "serial/SerialCom.h"
#include "tests/serial/IoctlCount.h"
#include "tests/support/PortFolder.h"
#include "tests/support/Probes.h"
#include "tests/support/PtyPair.h"

#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace bp::test {
namespace {

constexpr uint8_t PortNumber = 7;

// The terminal settings of Fd, as the test reads them back.
struct TTermSettings {
    uint32_t Speed;
    uint32_t SpeedCode; // the CBAUD code that programs reading old-style settings see
    bool TwoStopBits, RtsCts, XonOut, XoffIn, Raw;
    uint8_t StartChar, StopChar;
    unsigned LocalFlags;
};

TTermSettings ReadSettings(int Fd) {
    termios2 T{};
    if (::ioctl(Fd, TCGETS2, &T) != 0) throw std::runtime_error("TCGETS2");
    TTermSettings S{};
    S.Speed = T.c_ospeed;
    S.SpeedCode = T.c_cflag & CBAUD;
    S.TwoStopBits = T.c_cflag & CSTOPB;
    S.RtsCts = T.c_cflag & CRTSCTS;
    S.XonOut = T.c_iflag & IXON;
    S.XoffIn = T.c_iflag & IXOFF;
    S.Raw = !(T.c_lflag & (ICANON | ECHO | ISIG)) && !(T.c_oflag & OPOST) && !(T.c_iflag & (ICRNL | ISTRIP));
    S.StartChar = T.c_cc[VSTART];
    S.StopChar = T.c_cc[VSTOP];
    S.LocalFlags = T.c_lflag;
    return S;
}

// The terminal starts as the kernel makes it, not raw, so that what the
// component changes and gives back shows.
class PtyTest : public ::testing::Test {
protected:
    PtyTest() {
        LinkPort(PortNumber, Pty.SlavePath);
        Com.SetPort(PortNumber);
    }
    TPortFolder Folder;
    TPtyPair Pty{TPtyPair::psAsMade};
    TSerialCom Com;
};

TEST_F(PtyTest, SettingsReachTheTerminal) {
    struct TCase {
        uint32_t Baud;
        TStopBits Stop;
        TRTSControl Rts;
        bool XonXoff;
        uint32_t SpeedCode;
        TDataBits Data;
    } Cases[] = {
        {9600, sbOneStopBit, rtsNone, false, B9600, 8},
        {250000, sbTwoStopBits, rtsFlow, false, BOTHER, 8},
        {1234567, sbOneHalfStopBits, rtsNone, true, BOTHER, 5},
        {115200, sbOneStopBit, rtsDirection, true, B115200, 8},
    };
    TTermSettings Before = ReadSettings(Pty.Slave);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Baud);
        Com.SetBaudRate(Case.Baud);
        Com.SetStopBits(Case.Stop);
        Com.SetDataBits(Case.Data);
        Com.SetRTSControl(Case.Rts);
        Com.SetXONXOFFControl(Case.XonXoff);
        Com.Open();
        TTermSettings S = ReadSettings(Pty.Slave);
        EXPECT_EQ(S.Speed, Case.Baud);
        EXPECT_EQ(S.SpeedCode, Case.SpeedCode);
        EXPECT_EQ(S.TwoStopBits, Case.Stop != sbOneStopBit);
        EXPECT_EQ(S.RtsCts, Case.Rts == rtsFlow);
        EXPECT_EQ(S.XonOut, Case.XonXoff);
        EXPECT_EQ(S.XoffIn, Case.XonXoff);
        EXPECT_EQ(S.StartChar, 0x11);
        EXPECT_EQ(S.StopChar, 0x13);
        EXPECT_TRUE(S.Raw);
        Com.Close();
    }
    // Closing gives the terminal back as it was found.
    TTermSettings After = ReadSettings(Pty.Slave);
    EXPECT_EQ(After.LocalFlags, Before.LocalFlags);
    EXPECT_EQ(After.Speed, Before.Speed);
}

TEST_F(PtyTest, BytesTravelBothWays) {
    Com.Open();
    const std::string Out("hello\0\xff\x13\x11", 9);
    EXPECT_EQ(Com.WriteString(Out), 9);
    EXPECT_EQ(Pty.ReadExactly(9), Out);

    const std::string In("\x00\x7f\x80\xfe", 4);
    ASSERT_TRUE(Pty.WriteAll(In));
    std::string Got;
    EXPECT_EQ(Com.ReadString(Got, 4), 4);
    EXPECT_EQ(Got, In);
    EXPECT_EQ(Com.RxQue(), 0);
    // Nothing waiting and "return at once" time-outs: a read of nothing.
    Com.Close();
    Com.SetRxToInterval(MAXDWORD);
    Com.Open();
    EXPECT_EQ(Com.ReadString(Got, 10), 0);
    EXPECT_EQ(Got, "");
}

// A terminal without an RS-485 mode gets direction control by hand: RTS
// raised around each write, which must still deliver every byte.
TEST_F(PtyTest, DirectionControlWithoutDriverSupportStillSends) {
    Com.SetRTSControl(rtsDirection);
    Com.Open();
    for (const std::string& Out : {std::string("abc"), std::string(5000, 'z')}) {
        EXPECT_EQ(Com.WriteString(Out), static_cast<int32_t>(Out.size()));
        EXPECT_TRUE(Pty.ReadExactly(Out.size()) == Out);
    }
    EXPECT_NO_THROW(Com.SetRTSState(false)); // under control: not even stored
    EXPECT_TRUE(Com.RTSState());
}

// Read time-outs end a read short: a total that elapses; "what is there,
// else wait up to the constant"; and a total too long for the clock, which
// must still wait for every byte.
TEST_F(PtyTest, ReadTimeoutsEndAShortRead) {
    struct TCase {
        const char* Name;
        DWORD Interval, Multi, Constant;
        std::string Before; // waiting when the read starts
        int32_t Count;
        std::string Later; // sent once the read runs
    } Cases[] = {
        {"total constant", 0, 0, 100, "abcd", 10, ""},
        {"what is there", MAXDWORD, MAXDWORD, 100, "ab", 10, ""},
        {"nothing there", MAXDWORD, MAXDWORD, 100, "", 10, ""},
        // MAXDWORD ms a byte: some 1.3e19 ns for the read, past what the clock holds.
        {"huge total", 0, MAXDWORD, 0, "abcd", 3000, std::string(2996, 'x')},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Com.SetRxToInterval(Case.Interval);
        Com.SetRxToMulti(Case.Multi);
        Com.SetRxToConstant(Case.Constant);
        Com.Open();
        ASSERT_TRUE(Pty.WriteAll(Case.Before));
        std::string Got;
        auto Reading = std::async(std::launch::async, [&] { return Com.ReadString(Got, Case.Count); });
        ASSERT_TRUE(Pty.WriteAll(Case.Later));
        if (Reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the read never ended";
            Com.Close(); // ends the read
        }
        EXPECT_EQ(Reading.get(), static_cast<int32_t>(Case.Before.size() + Case.Later.size()));
        EXPECT_TRUE(Got == Case.Before + Case.Later);
        Com.Close();
    }
}

// A burst larger than one handler run reaches the reader in full, in runs of
// at most 1024 bytes, without waiting for more bytes to arrive; also with
// parity checked, where every 0xFF reaches the terminal doubled and a count
// of waiting bytes that included the doubling would leave the reader
// waiting for bytes that never come.
TEST_F(PtyTest, BurstReachesTheReaderInBoundedChunks) {
    std::mutex Lock;
    std::condition_variable Done;
    std::string Received;
    size_t Largest = 0;
    Com.OnRxChar = [&](TObject*) {
        int32_t N = std::min(Com.RxQue(), 1024);
        std::string Chunk(static_cast<size_t>(N), '\0');
        Chunk.resize(static_cast<size_t>(Com.Read(Chunk.data(), N)));
        std::lock_guard<std::mutex> Guard(Lock);
        Largest = std::max(Largest, Chunk.size());
        Received += Chunk;
        Done.notify_all();
    };
    Com.SetEvents({evRxChar, evBreak, evError});
    std::string Burst;
    for (int I = 0; I < 3000; ++I) Burst.push_back(static_cast<char>(I % 5 ? I * 7 : 0xFF));
    for (TParity Parity : {prNone, prEven}) {
        SCOPED_TRACE(static_cast<int>(Parity));
        Com.SetParity(Parity);
        Com.Open();
        ASSERT_TRUE(Pty.WriteAll(Burst));
        std::unique_lock<std::mutex> Guard(Lock);
        Done.wait_for(Guard, std::chrono::seconds(10), [&] { return Received.size() >= Burst.size(); });
        EXPECT_TRUE(Received == Burst);
        EXPECT_LE(Largest, 1024u);
        Received.clear();
        Largest = 0;
        Guard.unlock();
        Com.Close();
    }
}

// Received bytes are exact whatever the parity: checked parity has the
// terminal mark errors and breaks in its input (a pseudo-terminal drops the
// parity bit itself but still marks, doubling each 0xFF), unchecked leaves
// breaks out of the data. The count of waiting bytes is that of the bytes a
// read gets, not of the raw input.
TEST_F(PtyTest, ReceivedBytesAreExactWhateverTheParity) {
    using namespace std::string_literals;
    const struct {
        TParity Parity;
        bool Marked;
    } Cases[] = {{prNone, false}, {prOdd, true}, {prEven, true}, {prMark, true}, {prSpace, true}};
    // Bytes that look like marks once a 0xFF is undoubled.
    const std::string Sent = "\xff"
                             "A\xff\xff\x00\xff\x00\x00\xfe\xff"s;
    // A count too high then ends the read short instead of waiting for ever.
    Com.SetRxToConstant(1000);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(static_cast<int>(Case.Parity));
        Com.SetParity(Case.Parity);
        Com.Open();
        termios2 T{};
        ASSERT_EQ(::ioctl(Pty.Slave, TCGETS2, &T), 0);
        EXPECT_EQ((T.c_iflag & (PARMRK | INPCK)) == (PARMRK | INPCK), Case.Marked);
        EXPECT_EQ((T.c_iflag & IGNBRK) != 0, !Case.Marked);
        ASSERT_TRUE(Pty.WriteAll(Sent));
        int32_t Waiting = 0;
        for (int I = 0; I < 10000 && (Waiting = Com.RxQue()) < static_cast<int32_t>(Sent.size()); ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(Waiting, static_cast<int32_t>(Sent.size()));
        std::string Got;
        EXPECT_EQ(Com.ReadString(Got, Waiting), static_cast<int32_t>(Sent.size()));
        EXPECT_TRUE(Got == Sent);
        EXPECT_EQ(Com.RxQue(), 0);
        Com.Close();
    }
}

TEST_F(PtyTest, CloseEndsAWaitInProgress) {
    Com.SetEvents({evRxChar, evTxEmpty, evBreak, evError, evCTS});
    Com.Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Com.Close();
    EXPECT_FALSE(Com.Connected());
}

// A handler stuck in a write that the far end never takes does not keep
// Close from finishing: the write fails and the watcher ends.
TEST_F(PtyTest, CloseEndsAWriteOnAStalledLine) {
    std::atomic<bool> Writing{false};
    std::atomic<bool> Failed{false};
    Com.OnRxChar = [&](TObject*) {
        std::string Big(1 << 20, 'x');
        Writing = true;
        try {
            Com.WriteString(Big);
        } catch (const EWriteError&) {
            Failed = true;
            throw;
        }
    };
    Com.SetEvents({evRxChar});
    Com.Open();
    ASSERT_TRUE(Pty.WriteAll("!"));
    while (!Writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Com.Close();
    EXPECT_TRUE(Failed);
}

// The far end going away (a USB adapter pulled out) makes every call fail at
// once; the watcher backs off instead of spinning, and Close still finishes.
TEST_F(PtyTest, HangUpStopsTheWatcherFromSpinning) {
    Com.SetEvents({evRxChar, evBreak, evError});
    Com.Open();
    Pty.CloseMaster();
    Pty.CloseSlave();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(CpuShareWhileSleeping(500), 0.1) << "the watcher uses the processor while the device is gone";
    EXPECT_THROW(Com.RxQue(), EComStatus);
    // Transfers fail at once, each with its own message.
    char B = 0;
    for (bool Writing : {true, false}) {
        try {
            if (Writing) Com.Write(&B, 1);
            else Com.Read(&B, 1);
            ADD_FAILURE() << "a transfer on a device that is gone succeeded";
        } catch (const EWriteError& E) {
            EXPECT_EQ(E.Message(), Writing ? "Unable to write serial port" : "Unable to read serial port");
        }
    }
    Com.Close();
    EXPECT_FALSE(Com.Connected());
}

// Bytes that nobody reads are reported once, not over and over.
TEST_F(PtyTest, UnreadBytesDoNotMakeTheWatcherSpin) {
    std::atomic<int> Reports{0};
    Com.OnRxChar = [&](TObject*) { ++Reports; };
    Com.SetEvents({evRxChar});
    Com.Open();
    ASSERT_TRUE(Pty.WriteAll("unread"));
    while (Reports == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LT(CpuShareWhileSleeping(300), 0.1);
    EXPECT_EQ(Reports, 1);
    EXPECT_EQ(Com.RxQue(), 6);
    // More bytes are news again.
    ASSERT_TRUE(Pty.WriteAll("more"));
    while (Reports == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Com.Close();
}

// A slow line wakes the watcher for every few bytes: each wake-up asks the
// driver for its count once, and the read that takes the bytes, having got
// less than it asked for, leaves nothing to ask about before the next
// wake-up. Plain and parity-checked input alike.
TEST_F(PtyTest, AWakeUpAsksTheDriverForItsCountAtMostOnce) {
    std::atomic<int> Reports{0};
    std::string Received;
    Com.OnRxChar = [&](TObject*) {
        const int32_t N = std::min(Com.RxQue(), 1024);
        std::string Chunk(static_cast<size_t>(std::max(N, 0)), '\0');
        Chunk.resize(static_cast<size_t>(Com.Read(Chunk.data(), N)));
        Received += Chunk;
        ++Reports;
    };
    Com.SetEvents({evRxChar});
    for (TParity Parity : {prNone, prEven}) {
        SCOPED_TRACE(static_cast<int>(Parity));
        Com.SetParity(Parity);
        Com.Open();
        Reports = 0;
        const long Before = ReceiveCountRequests();
        constexpr int Slices = 20;
        for (int I = 0; I < Slices; ++I) {
            const int Seen = Reports;
            ASSERT_TRUE(Pty.WriteAll("slice"));
            for (int W = 0; W < 10000 && Reports == Seen; ++W)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const long Asked = ReceiveCountRequests() - Before;
        Com.Close();
        EXPECT_EQ(Received.size(), 5u * Slices);
        EXPECT_GE(Reports, Slices);
        EXPECT_LE(Asked, Reports + 1) << Reports << " wake-ups with bytes";
        Received.clear();
    }
}

// Bytes that arrive after a purge are news, also when fewer arrive than
// the purge discarded.
TEST_F(PtyTest, BytesAfterAPurgeAreReported) {
    std::atomic<int> Reports{0};
    Com.OnRxChar = [&](TObject*) { ++Reports; };
    Com.SetEvents({evRxChar});
    Com.Open();
    ASSERT_TRUE(Pty.WriteAll("ten unread"));
    while (Reports == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Com.RxPurge();
    ASSERT_TRUE(Pty.WriteAll("ab"));
    for (int I = 0; I < 10000 && Reports < 2; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Reports, 2);
    EXPECT_EQ(Com.RxQue(), 2);
    Com.Close();
}

// Bytes already counted (taken ahead of the reader, decoded when parity is
// checked) are purged with the rest: nothing from before the purge is read
// after it.
TEST_F(PtyTest, APurgeDiscardsBytesAlreadyCounted) {
    Com.SetRxToConstant(1000);
    for (TParity Parity : {prNone, prEven}) {
        SCOPED_TRACE(static_cast<int>(Parity));
        Com.SetParity(Parity);
        Com.Open();
        ASSERT_TRUE(Pty.WriteAll("old\xff"));
        for (int I = 0; I < 10000 && Com.RxQue() < 4; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(Com.RxQue(), 4);
        Com.RxPurge();
        EXPECT_EQ(Com.RxQue(), 0);
        ASSERT_TRUE(Pty.WriteAll("new"));
        std::string Got;
        EXPECT_EQ(Com.ReadString(Got, 3), 3);
        EXPECT_EQ(Got, "new");
        Com.Close();
    }
}

// Bytes taken ahead of the reader are counted with those that came after
// them, and read first, whatever the parity; a count asked again without a
// read sees new bytes come while bytes are held.
TEST_F(PtyTest, BytesTakenAheadAreCountedAndReadFirst) {
    Com.SetRxToConstant(1000);
    auto WaitForCount = [&](int32_t Count) {
        int32_t Waiting = 0;
        for (int I = 0; I < 10000 && (Waiting = Com.RxQue()) < Count; ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Waiting;
    };
    for (TParity Parity : {prNone, prEven}) {
        SCOPED_TRACE(static_cast<int>(Parity));
        Com.SetParity(Parity);
        Com.Open();
        ASSERT_TRUE(Pty.WriteAll("0123456789"));
        ASSERT_EQ(WaitForCount(10), 10);
        std::string Got;
        ASSERT_EQ(Com.ReadString(Got, 4), 4);
        EXPECT_EQ(Got, "0123");
        ASSERT_TRUE(Pty.WriteAll("abcde"));
        ASSERT_EQ(WaitForCount(11), 11);
        EXPECT_EQ(Com.ReadString(Got, 11), 11);
        EXPECT_EQ(Got, "456789abcde");
        EXPECT_EQ(Com.RxQue(), 0);
        Com.Close();
    }
}

// A transmit queue that emptied while nobody listened for it is old news:
// once transmit-empty is listened for, only the drains that follow count.
TEST_F(PtyTest, TransmitEmptyCountsFromWhenItIsListenedFor) {
    std::atomic<int> RxChars{0}, TxEmpties{0};
    Com.OnRxChar = [&](TObject*) {
        char Buffer[64];
        Com.Read(Buffer, std::min<int32_t>(Com.RxQue(), sizeof Buffer));
        ++RxChars;
    };
    Com.OnTxEmpty = [&](TObject*) { ++TxEmpties; };
    auto AwaitCount = [](std::atomic<int>& Count, int Wanted) {
        for (int I = 0; I < 10000 && Count < Wanted; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Count.load();
    };
    Com.SetEvents({evRxChar});
    Com.Open();
    EXPECT_EQ(Com.WriteString("abc"), 3);
    EXPECT_EQ(Pty.ReadExactly(3), "abc");
    while (Com.TxQue() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Com.SetEvents({evRxChar, evTxEmpty});
    // Two bytes from the far end, one after the other: once the second is
    // handled, the wait that saw the mask change has long been dispatched.
    for (int Round = 1; Round <= 2; ++Round) {
        ASSERT_TRUE(Pty.WriteAll("!"));
        ASSERT_EQ(AwaitCount(RxChars, Round), Round);
    }
    EXPECT_EQ(TxEmpties, 0);
    EXPECT_EQ(Com.WriteString("d"), 1);
    EXPECT_EQ(Pty.ReadExactly(1), "d");
    EXPECT_EQ(AwaitCount(TxEmpties, 1), 1);
    Com.Close();
}

// A write through the device API with nobody waiting for events still goes
// out: the bytes the terminal takes at once do not wait in the queue.
TEST_F(PtyTest, AWriteWithoutAnEventWaiterGoesOut) {
    const std::string Name = "\\\\.\\COM" + std::to_string(PortNumber);
    HANDLE H = CreateFileA(Name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(H, INVALID_HANDLE_VALUE);
    DWORD Done = 0;
    EXPECT_TRUE(WriteFile(H, "abc", 3, &Done, nullptr));
    EXPECT_EQ(Done, 3u);
    EXPECT_EQ(Pty.ReadExactly(3), "abc");
    CloseHandle(H);
}

// A pseudo-terminal has no modem lines: driving them does nothing and is no
// error, the input lines read off, and a break is taken.
TEST_F(PtyTest, LinesOfATerminalWithoutModemLines) {
    Com.Open();
    EXPECT_NO_THROW(Com.SetDTRState(false));
    EXPECT_NO_THROW(Com.SetRTSState(false));
    EXPECT_NO_THROW(Com.SetTxBreak(true));
    EXPECT_NO_THROW(Com.SetTxBreak(false));
    EXPECT_EQ((std::vector<bool>{Com.CTSState(), Com.DSRState(), Com.DCDState(), Com.RIState()}),
              (std::vector<bool>(4, false)));
    EXPECT_TRUE(Com.ComErrors().Empty());
}

// Closing puts exclusive use back as it was found: off for a terminal that
// was shared, on for one that another holder had made exclusive.
TEST_F(PtyTest, CloseGivesBackExclusiveUseAsFound) {
    for (bool Before : {false, true}) {
        SCOPED_TRACE(Before ? "exclusive before" : "shared before");
        if (Before && geteuid() != 0) continue; // only root opens an exclusive terminal
        if (Before) {
            ASSERT_EQ(::ioctl(Pty.Slave, TIOCEXCL), 0);
        }
        Com.Open();
        int During = 0;
        ASSERT_EQ(::ioctl(Pty.Slave, TIOCGEXCL, &During), 0);
        EXPECT_NE(During, 0);
        Com.Close();
        int After = -1;
        ASSERT_EQ(::ioctl(Pty.Slave, TIOCGEXCL, &After), 0);
        EXPECT_EQ(After != 0, Before);
        ::ioctl(Pty.Slave, TIOCNXCL);
    }
}

TEST_F(PtyTest, APortIsNotShared) {
    Com.Open();
    TSerialCom Second;
    Second.SetPort(PortNumber);
    try {
        Second.Open();
        ADD_FAILURE() << "opened twice";
    } catch (const EComOpen& E) {
        EXPECT_EQ(E.Cause().Errno, EBUSY);
        EXPECT_NE(E.Cause().Reason.find("in use by another program"), std::string::npos) << E.Cause().Reason;
    }
    EXPECT_FALSE(Second.Connected());
    Com.Close();
    Second.Open();
    EXPECT_TRUE(Second.Connected());
}

// Opening and closing again and again, with bytes flowing and a reader on the
// watcher thread, leaves no descriptor behind: not the terminal, not the
// watcher's wake-up descriptor.
TEST_F(PtyTest, OpenCloseCyclesLeaveNoDescriptor) {
    std::atomic<int> Received{0};
    Com.OnRxChar = [&](TObject*) {
        char Buffer[1024];
        const int32_t N = std::min<int32_t>(Com.RxQue(), sizeof Buffer);
        if (N > 0) Received += Com.Read(Buffer, N);
    };
    Com.SetEvents({evRxChar, evBreak, evError});
    Com.Open();
    Com.Close();
    const int Before = OpenDescriptorCount();
    for (int I = 0; I < 100; ++I) {
        Com.Open();
        const int Wanted = Received + 64;
        ASSERT_TRUE(Pty.WriteAll(std::string(64, static_cast<char>(I))));
        for (int Wait = 0; Wait < 2000 && Received < Wanted; ++Wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(Received.load(), Wanted) << "cycle " << I;
        Com.Close();
    }
    EXPECT_EQ(OpenDescriptorCount(), Before);
}

} // namespace
} // namespace bp::test

namespace bp::test {
namespace {

// A far end that does not read: the device's own transmit queue takes what
// the terminal will not, so no write waits while the bytes fit, and Close
// ends at once with output still held.
class StalledLineTest : public PtyTest {
protected:
    static constexpr int32_t QueueBytes = 1024;

    StalledLineTest() { Com.SetTxBufSize(QueueBytes); }
    ~StalledLineTest() override { Com.Close(); }

    // Bytes numbered from From, so that a lost, doubled or swapped run shows.
    static std::string Numbered(size_t From, size_t Count) {
        std::string Bytes(Count, '\0');
        for (size_t I = 0; I < Count; ++I) Bytes[I] = static_cast<char>((From + I) * 7 + (From + I) / 251);
        return Bytes;
    }

    // Runs Call on a thread of its own and tells whether it ended. The bound
    // is a guard against a hang, not a measure: a call that hangs is failed
    // and released by closing the port.
    template <typename F> bool Ends(F Call) {
        auto Running = std::async(std::launch::async, [Call] {
            try {
                Call();
            } catch (const std::exception&) {}
        });
        if (Running.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
        ADD_FAILURE() << "the call did not end";
        Com.Close();
        return false;
    }

    bool Write(const std::string& Bytes) {
        return Ends([this, Bytes] { EXPECT_EQ(Com.WriteString(Bytes), static_cast<int32_t>(Bytes.size())); });
    }

    // Writes until the terminal takes no more and bytes stay in the device's
    // queue; what was written is in Sent.
    bool Stall() {
        while (Com.TxQue() == 0) {
            if (Sent.size() > (16u << 20)) return false;
            std::string Chunk = Numbered(Sent.size(), 512);
            if (!Write(Chunk)) return false;
            Sent += Chunk;
        }
        return true;
    }

    std::string Sent;
};

// Writes up to the free room return at once while the far end does not
// read, the watcher uses no processor meanwhile, and once the far end reads,
// every byte arrives whole and in order and the queue empties. (How much the
// kernel still takes after the stall shows varies, so the counts are checked
// under XOFF below, where the kernel takes nothing.)
TEST_F(StalledLineTest, HeldBytesArriveInOrderOnceTheFarEndReads) {
    Com.SetEvents({evTxEmpty});
    Com.Open();
    ASSERT_TRUE(Stall());
    const int32_t Held = Com.TxQue();
    ASSERT_GT(Held, 0);
    ASSERT_LE(Held, QueueBytes);
    std::string Rest = Numbered(Sent.size(), static_cast<size_t>(QueueBytes - Held));
    ASSERT_TRUE(Write(Rest));
    Sent += Rest;
    EXPECT_LT(CpuShareWhileSleeping(300), 0.1) << "the watcher spins while the line is stalled";
    EXPECT_TRUE(Pty.ReadExactly(Sent.size()) == Sent);
    for (int I = 0; I < 10000 && Com.TxQue() != 0; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Com.TxQue(), 0);
}

// What ends held output: a purge empties the queue, Close discards it, and
// neither waits for the far end.
TEST_F(StalledLineTest, PurgeAndCloseDiscardHeldBytesAtOnce) {
    Com.Open();
    ASSERT_TRUE(Stall());
    ASSERT_TRUE(Ends([this] { Com.TxPurge(); }));
    EXPECT_EQ(Com.TxQue(), 0);
    ASSERT_TRUE(Stall());
    EXPECT_TRUE(Ends([this] { Com.Close(); }));
    EXPECT_FALSE(Com.Connected());
}

// XOFF from the far end stops output: a full queue of written bytes is held
// and counted, Close still ends at once, and after XON the bytes go out in
// order, followed by one transmit-empty.
TEST_F(StalledLineTest, XoffHoldsOutputUntilXon) {
    std::atomic<int> TxEmpties{0};
    Com.OnTxEmpty = [&](TObject*) { ++TxEmpties; };
    Com.SetEvents({evRxChar, evTxEmpty});
    Com.SetXONXOFFControl(true);
    const std::string Out = Numbered(0, QueueBytes);
    for (bool Resume : {false, true}) {
        SCOPED_TRACE(Resume ? "XON" : "Close");
        Com.Open();
        // The byte after XOFF is read only once XOFF has been taken.
        ASSERT_TRUE(Pty.WriteAll("\x13z"));
        std::string Got;
        ASSERT_EQ(Com.ReadString(Got, 1), 1);
        TxEmpties = 0;
        ASSERT_TRUE(Write(Out));
        EXPECT_EQ(Com.TxQue(), QueueBytes);
        if (Resume) {
            ASSERT_TRUE(Pty.WriteAll("\x11"));
            EXPECT_TRUE(Pty.ReadExactly(Out.size()) == Out);
            for (int I = 0; I < 10000 && (TxEmpties == 0 || Com.TxQue() != 0); ++I)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(Com.TxQue(), 0);
            EXPECT_EQ(TxEmpties, 1);
        }
        EXPECT_TRUE(Ends([this] { Com.Close(); }));
    }
}

} // namespace
} // namespace bp::test
