// SPDX-License-Identifier: GPL-3.0-or-later
// The component on the loopback plug: echo paced like a line, the queue
// counts and transmit-empty, the wired modem lines, breaks, injected line
// errors and a plug pulled out.
#include "platform/device/LoopbackDevice.h"
#include "serial/SerialCom.h"
#include "tests/support/Probes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace bp::test {
namespace {

// Collects handler calls by name, for waiting on them.
class TEventLog {
public:
    TNotifyEvent Handler(const std::string& Name) {
        return [this, Name](TObject*) {
            std::lock_guard<std::mutex> Guard(FLock);
            FNames.push_back(Name);
            FChanged.notify_all();
        };
    }
    // Waits until Name was called Times times in all; false if it never is.
    bool WaitFor(const std::string& Name, size_t Times = 1) {
        std::unique_lock<std::mutex> Guard(FLock);
        return FChanged.wait_for(Guard, std::chrono::seconds(10), [&] {
            return static_cast<size_t>(std::count(FNames.begin(), FNames.end(), Name)) >= Times;
        });
    }
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> Guard(FLock);
        return FNames;
    }
    void Clear() {
        std::lock_guard<std::mutex> Guard(FLock);
        FNames.clear();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::string> FNames;
};

class LoopbackTest : public ::testing::Test {
protected:
    LoopbackTest() { Com.SetPort(0); }
    void OpenWith(TEvents Events) {
        Com.SetEvents(Events);
        Com.Open();
        Plug = TLoopbackDevice::Current();
        ASSERT_TRUE(Plug);
    }
    TEventLog Log; // outlives Com: its handlers run until Com is closed
    TSerialCom Com;
    std::shared_ptr<TLoopbackDevice> Plug;
};

TEST_F(LoopbackTest, EchoIsPacedByTheLineSpeed) {
    Com.SetBaudRate(300); // 10 bits a byte: 30 bytes a second
    Com.SetTxBufSize(64);
    std::atomic<int32_t> TxAtEmpty{-1}, RxAtEmpty{-1};
    Com.OnTxEmpty = [&](TObject* S) {
        TxAtEmpty = Com.TxQue();
        RxAtEmpty = Com.RxQue();
        Log.Handler("TxEmpty")(S);
    };
    OpenWith({evTxEmpty});
    const std::string Out = "0123456789";
    EXPECT_EQ(Com.WriteString(Out), 10);
    // The queue counts down a byte at a time and never jumps back up.
    int32_t Last = Com.TxQue();
    EXPECT_GT(Last, 0);
    bool SawBetween = false;
    while (Last > 0) {
        int32_t Now = Com.TxQue();
        EXPECT_LE(Now, Last);
        EXPECT_GE(Now + Com.RxQue(), 10); // no byte lost between the queues
        if (Now > 0 && Now < 10) SawBetween = true;
        Last = Now;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(SawBetween);
    ASSERT_TRUE(Log.WaitFor("TxEmpty"));
    EXPECT_EQ(TxAtEmpty, 0);
    EXPECT_EQ(RxAtEmpty, 10);
    std::string Back;
    EXPECT_EQ(Com.ReadString(Back, 10), 10);
    EXPECT_EQ(Back, Out);
    EXPECT_EQ(Log.Names(), std::vector<std::string>{"TxEmpty"});
}

// The plug behaves like a line of the configured data bits: the bits above
// them are lost on the way.
TEST_F(LoopbackTest, EchoKeepsOnlyTheDataBits) {
    struct TCase {
        TDataBits Bits;
        std::string Back;
    } Cases[] = {
        {5, std::string("\x1f\x15\x00\x0a", 4)},
        {6, std::string("\x3f\x15\x00\x2a", 4)},
        {7, std::string("\x7f\x55\x00\x2a", 4)},
        {8, std::string("\xff\x55\x80\xaa", 4)},
    };
    Com.SetBaudRate(1000000);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(static_cast<int>(Case.Bits));
        Com.SetDataBits(Case.Bits);
        Com.Open();
        EXPECT_EQ(Com.WriteString(std::string("\xff\x55\x80\xaa", 4)), 4);
        std::string Back;
        EXPECT_EQ(Com.ReadString(Back, 4), 4);
        EXPECT_EQ(Back, Case.Back);
        Com.Close();
    }
}

// Stop bits the line cannot send are refused rather than replaced: one and
// a half only with 5 data bits, two only with more.
TEST_F(LoopbackTest, StopBitsTheLineCannotSendAreRefused) {
    struct TCase {
        TDataBits Data;
        TStopBits Stop;
        bool Ok;
    } Cases[] = {
        {5, sbOneStopBit, true},       {5, sbOneHalfStopBits, true}, {5, sbTwoStopBits, false},
        {6, sbOneHalfStopBits, false}, {6, sbTwoStopBits, true},     {8, sbOneHalfStopBits, false},
        {8, sbTwoStopBits, true},      {8, sbOneStopBit, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(testing::Message() << int{Case.Data} << " bits, stop " << int{Case.Stop});
        Com.SetDataBits(Case.Data);
        Com.SetStopBits(Case.Stop);
        if (Case.Ok) {
            EXPECT_NO_THROW(Com.Open());
            EXPECT_TRUE(Com.Connected());
        } else {
            EXPECT_THROW(Com.Open(), EComState);
            EXPECT_FALSE(Com.Connected());
        }
        Com.Close();
    }
}

TEST_F(LoopbackTest, ReceivedBytesAreReportedUntilAllAreRead) {
    Com.SetBaudRate(1000000);
    std::string Received;
    std::mutex Lock;
    std::condition_variable Done;
    Com.OnRxChar = [&](TObject*) {
        std::string Chunk;
        Com.ReadString(Chunk, std::min(Com.RxQue(), 100));
        std::lock_guard<std::mutex> Guard(Lock);
        Received += Chunk;
        Done.notify_all();
    };
    OpenWith({evRxChar});
    std::string Data;
    for (int I = 0; I < 1000; ++I) Data.push_back(static_cast<char>(I));
    Plug->InjectReceived(Data);
    std::unique_lock<std::mutex> Guard(Lock);
    Done.wait_for(Guard, std::chrono::seconds(10), [&] { return Received.size() >= Data.size(); });
    EXPECT_EQ(Received, Data);
}

TEST_F(LoopbackTest, OutputLinesDriveTheInputLines) {
    struct TCase {
        bool Dtr, Rts;
        bool Dsr, Dcd, Cts;
    } Cases[] = {
        {true, true, true, true, true},
        {false, true, false, false, true},
        {true, false, true, true, false},
        {false, false, false, false, false},
    };
    Com.OnDSR = Log.Handler("DSR");
    Com.OnDCD = Log.Handler("DCD");
    Com.OnCTS = Log.Handler("CTS");
    OpenWith({evCTS, evDSR, evDCD});
    size_t Dsr = 0, Dcd = 0, Cts = 0;
    TCase Last = Cases[0];
    for (const TCase& Case : Cases) {
        Com.SetDTRState(Case.Dtr);
        Com.SetRTSState(Case.Rts);
        EXPECT_EQ(Com.DSRState(), Case.Dsr);
        EXPECT_EQ(Com.DCDState(), Case.Dcd);
        EXPECT_EQ(Com.CTSState(), Case.Cts);
        EXPECT_FALSE(Com.RIState());
        // Each line that changed raised its event.
        if (Case.Dsr != Last.Dsr) {
            EXPECT_TRUE(Log.WaitFor("DSR", ++Dsr));
        }
        if (Case.Dcd != Last.Dcd) {
            EXPECT_TRUE(Log.WaitFor("DCD", ++Dcd));
        }
        if (Case.Cts != Last.Cts) {
            EXPECT_TRUE(Log.WaitFor("CTS", ++Cts));
        }
        Last = Case;
    }
}

TEST_F(LoopbackTest, ForcedModemLinesRaiseTheirEvents) {
    Com.OnRI = Log.Handler("RI");
    Com.OnCTS = Log.Handler("CTS");
    OpenWith({evRing, evCTS});
    Plug->ForceModemLines(MS_RING_ON | MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
    ASSERT_TRUE(Log.WaitFor("RI"));
    EXPECT_TRUE(Com.RIState());
    Plug->ForceModemLines(MS_RING_ON);
    ASSERT_TRUE(Log.WaitFor("CTS"));
    EXPECT_FALSE(Com.CTSState());
    Plug->ReleaseModemLines();
    EXPECT_TRUE(Com.CTSState());
}

TEST_F(LoopbackTest, TransmittedBreakComesBackAsABreak) {
    Com.OnRxBreak = Log.Handler("RxBreak");
    OpenWith({evRxChar, evBreak, evError});
    Com.SetTxBreak(true);
    EXPECT_TRUE(Plug->BreakOn());
    ASSERT_TRUE(Log.WaitFor("RxBreak"));
    // The dispatch took the break from the device; ComErrors still reports it.
    EXPECT_EQ(Com.ComErrors(), TComErrors({ceBreak}));
    EXPECT_TRUE(Com.ComErrors().Empty());
    Com.SetTxBreak(false);
    EXPECT_FALSE(Plug->BreakOn());
}

TEST_F(LoopbackTest, BreakSetBeforeOpenIsOnOnceOpen) {
    Com.SetTxBreak(true);
    OpenWith({});
    EXPECT_TRUE(Plug->BreakOn());
}

TEST_F(LoopbackTest, InjectedLineErrorsAreDispatchedAndReported) {
    Com.OnError = Log.Handler("Error");
    Com.OnRxBreak = Log.Handler("RxBreak");
    OpenWith({evBreak, evError});
    Plug->InjectLineErrors(CE_FRAME | CE_BREAK);
    ASSERT_TRUE(Log.WaitFor("RxBreak"));
    EXPECT_EQ(Log.Names(), (std::vector<std::string>{"Error", "RxBreak"}));
    EXPECT_EQ(Com.ComErrors(), TComErrors({ceFrame, ceBreak}));
    EXPECT_TRUE(Com.ComErrors().Empty());
    Plug->InjectLineErrors(CE_RXOVER);
    EXPECT_TRUE(Com.ComErrors().Empty());
    Plug->InjectLineErrors(CE_OVERRUN | CE_RXPARITY);
    EXPECT_EQ(Com.RxQue(), 0); // takes the errors, which stay kept
    EXPECT_EQ(Com.ComErrors(), TComErrors({ceOverrun, ceParity}));
}

TEST_F(LoopbackTest, DirectionControlRaisesRtsOnlyWhileSending) {
    Com.SetBaudRate(1200);
    Com.SetRTSControl(rtsDirection);
    Com.OnTxEmpty = Log.Handler("TxEmpty");
    OpenWith({evTxEmpty});
    EXPECT_FALSE(Com.CTSState());
    Com.WriteString("abc");
    EXPECT_TRUE(Com.CTSState());
    ASSERT_TRUE(Log.WaitFor("TxEmpty"));
    EXPECT_FALSE(Com.CTSState());
}

// With RTS/CTS flow control the plug stops sending when its receive queue
// has less room than the XOFF limit, and goes on once it is read.
TEST_F(LoopbackTest, FlowControlHoldsTheLineWhileTheReceiverIsFull) {
    Com.SetBaudRate(1000000);
    Com.SetRxBufSize(64); // XOFF limit 16: room for 48 bytes
    Com.SetRTSControl(rtsFlow);
    Com.OnTxEmpty = Log.Handler("TxEmpty");
    OpenWith({evTxEmpty});
    std::string Data;
    for (int I = 0; I < 100; ++I) Data.push_back(static_cast<char>(I));
    EXPECT_EQ(Com.WriteString(Data), 100);
    while (Com.RxQue() < 48) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // 2500 byte times
    EXPECT_EQ(Com.RxQue(), 48);
    EXPECT_EQ(Com.TxQue(), 52);
    EXPECT_FALSE(Com.CTSState());
    std::string Got, Chunk;
    while (Got.size() < Data.size()) {
        Com.ReadString(Chunk, std::min(Com.RxQue(), 10));
        Got += Chunk;
    }
    EXPECT_EQ(Got, Data);
    EXPECT_TRUE(Log.WaitFor("TxEmpty"));
}

TEST_F(LoopbackTest, PulledPlugFailsEveryCallAndCloseFinishes) {
    OpenWith({evRxChar, evBreak, evError});
    Plug->InjectHangUp();
    EXPECT_LT(CpuShareWhileSleeping(300), 0.1);
    EXPECT_THROW(Com.TxQue(), EComStatus);
    EXPECT_THROW(Com.WriteString("x"), EWriteError);
    std::string Got;
    EXPECT_THROW(Com.ReadString(Got, 1), EWriteError);
    EXPECT_THROW(Com.SetDTRState(false), EComStatus);
    Com.Close();
    EXPECT_FALSE(TLoopbackDevice::Current());
}

TEST_F(LoopbackTest, ThePlugOpensOnce) {
    OpenWith({});
    TSerialCom Second;
    Second.SetPort(0);
    EXPECT_THROW(Second.Open(), EComOpen);
    Com.Close();
    EXPECT_FALSE(TLoopbackDevice::Current());
    Second.Open();
    EXPECT_TRUE(TLoopbackDevice::Current());
}

TEST_F(LoopbackTest, PurgeEmptiesTheQueues) {
    Com.SetBaudRate(300);
    OpenWith({});
    Com.WriteString("abcdef");
    Plug->InjectReceived("xyz");
    Com.TxPurge();
    EXPECT_EQ(Com.TxQue(), 0);
    Com.RxPurge();
    EXPECT_EQ(Com.RxQue(), 0);
}

// Bytes that arrive after a purge are news, also when fewer arrive than the
// purge discarded.
TEST_F(LoopbackTest, BytesAfterAPurgeAreReported) {
    Com.OnRxChar = Log.Handler("RxChar");
    OpenWith({evRxChar});
    Plug->InjectReceived("ten unread");
    ASSERT_TRUE(Log.WaitFor("RxChar"));
    Com.RxPurge();
    Plug->InjectReceived("ab");
    EXPECT_TRUE(Log.WaitFor("RxChar", 2));
    EXPECT_EQ(Com.RxQue(), 2);
}

// Opens the plug in a process that can make no more threads (its address
// space is held to about what it uses, so no thread stack fits) and exits
// with 0 when Open raised EComOpen and left nothing open.
[[noreturn]] void OpenWithoutThreads() {
    alarm(20); // an Open that hangs ends the child: the test fails, not waits
    TSerialCom Com;
    Com.SetPort(0);
    long Pages = 0;
    std::ifstream("/proc/self/statm") >> Pages;
    const rlim_t Bytes = static_cast<rlim_t>(Pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
    const rlimit Limit{Bytes, Bytes};
    if (setrlimit(RLIMIT_AS, &Limit) != 0) _exit(10);
    int Code = 0;
    try {
        Com.Open();
        Code = 1;
    } catch (const EComOpen& E) {
        if (E.Message() != "Unable to open serial port") Code = 2;
    } catch (...) {
        Code = 3;
    }
    if (Com.Connected()) Code = 4;
    if (TLoopbackDevice::Current()) Code = 5; // the plug is still open
    _exit(Code);
}

TEST(LoopbackOpenTest, NoWatcherThreadMeansOpenFailsAndLeavesNothingOpen) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpenWithoutThreads(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace bp::test
