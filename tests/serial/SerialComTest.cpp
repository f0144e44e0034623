// SPDX-License-Identifier: GPL-3.0-or-later
// The component against the recording device: the exact values it passes,
// the order of its calls, its state machine and its messages.
#include "serial/SerialCom.h"
#include "tests/serial/RecordingDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

namespace bp::test {
namespace {

using TStrings = std::vector<std::string>;

// The entries of Log that start with one of Prefixes, in order.
TStrings Only(const TStrings& Log, const TStrings& Prefixes) {
    TStrings Out;
    // The match must begin at the first character, so "Set" picks up SetCommState, SetupComm and
    // SetCommMask alike, while "Escape" picks up the call with any argument.
    for (const std::string& E : Log)
        for (const std::string& P : Prefixes)
            if (E.rfind(P, 0) == 0) {
                Out.push_back(E);
                // An entry that fits two prefixes is still listed once, which keeps the result
                // comparable with an exact list of calls.
                break;
            }
    return Out;
}

class SerialComTest : public ::testing::Test {
protected:
    // Declared before Com, so the recording opener is in place before the component exists and is
    // taken away only after the component has been destroyed.
    TDeviceDouble Double;
    TSerialCom Com;
    // Refers to the device of the latest open. Before the first Open there is none to dereference,
    // and after a reopen this names the new device, so a test that needs the old one must hold its
    // own pointer.
    TRecordingDevice& Dev() { return *Double.Device; }
};

struct TDcbCase {
    const char* Name;
    std::function<void(TSerialCom&)> Set;
    DWORD Flags;
};

// The device reports all flags set, so an exact match also proves that the remaining bits are
// cleared. 0x1093 is binary (0x1), parity (0x2), DTR enabled (0x10), transmit continues on XOFF
// (0x80) and RTS enabled (0x1000). XON/XOFF adds 0x100 and 0x200. DTR flow turns 0x10 into 0x20
// and adds the DSR output check 0x8, giving 0x10AB; RTS flow turns 0x1000 into 0x2000 and adds the
// CTS check 0x4, giving 0x2097.
TEST_F(SerialComTest, FlagWordFollowsFlowAndLineSettings) {
    const TDcbCase Cases[] = {
        {"defaults", [](TSerialCom&) {}, 0x1093},
        {"dtr and rts off",
         [](TSerialCom& C) {
             C.SetDTRState(false);
             C.SetRTSState(false);
         },
         0x83},
        {"xon/xoff", [](TSerialCom& C) { C.SetXONXOFFControl(true); }, 0x1393},
        {"dtr flow", [](TSerialCom& C) { C.SetDTRControl(dtrFlow); }, 0x10AB},
        {"dtr flow ignores dtr state",
         [](TSerialCom& C) {
             C.SetDTRControl(dtrFlow);
             C.SetDTRState(false);
         },
         0x10AB},
        {"rts flow", [](TSerialCom& C) { C.SetRTSControl(rtsFlow); }, 0x2097},
        {"rts flow ignores rts state",
         [](TSerialCom& C) {
             C.SetRTSControl(rtsFlow);
             C.SetRTSState(false);
         },
         0x2097},
        {"rts direction", [](TSerialCom& C) { C.SetRTSControl(rtsDirection); }, 0x3093},
        {"parity none keeps fParity", [](TSerialCom& C) { C.SetParity(prNone); }, 0x1093},
    };
    for (const TDcbCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A fresh component for each case, since settings outlive Close and would leak into the
        // next row. Each Open also gets a new recording device, so the flags read below belong to
        // this case alone.
        TSerialCom C;
        Case.Set(C);
        C.Open();
        EXPECT_EQ(DcbFlags(Double.Device->Dcb), Case.Flags);
        C.Close();
    }
}

TEST_F(SerialComTest, DefaultsProgramTheWholeDeviceInOrder) {
    Com.Open();
    const DCB& D = Dev().Dcb;
    EXPECT_EQ(D.BaudRate, 9600u);
    EXPECT_EQ(D.ByteSize, 8);
    EXPECT_EQ(D.Parity, 0);
    EXPECT_EQ(D.StopBits, 0);
    // A quarter of the default receive buffer: 2048 / 4 = 512, for both limits.
    EXPECT_EQ(D.XonLim, 512);
    EXPECT_EQ(D.XoffLim, 512);
    // The device reported 0x01 and 0x02 here, so these standard XON and XOFF characters can only
    // come from the component, even with XON/XOFF control off.
    EXPECT_EQ(D.XonChar, 0x11);
    EXPECT_EQ(D.XoffChar, 0x13);
    // What the component does not set keeps what the device reported.
    EXPECT_EQ(D.DCBlength, 28u);
    EXPECT_EQ(D.wReserved, 0x1234);
    EXPECT_EQ(D.ErrorChar, 0x3F);
    EXPECT_EQ(D.EofChar, 0x1A);
    EXPECT_EQ(D.EvtChar, 0x7E);
    EXPECT_EQ(D.wReserved1, 0x5678);
    // "Escape" is among the prefixes although none is expected: a default open sets the lines
    // through the state structure and makes no separate line call. The mask comes last, after
    // state, timeouts and buffers.
    EXPECT_EQ(Only(Dev().Calls(), {"Get", "Set", "Escape"}),
              (TStrings{"GetCommState", "SetCommState", "GetCommTimeouts", "SetCommTimeouts", "SetupComm 2048 256",
                        "SetCommMask 0x0000"}));
    EXPECT_EQ(Double.Names, TStrings{"\\\\.\\COM1"});
    EXPECT_TRUE(Com.Connected());
}

// A state the device could not report is built from zero, not from whatever
// the structure held.
TEST_F(SerialComTest, UnreadableStateStartsFromZero) {
    // Prepare runs inside the opener, before the component receives the device, so the failure is
    // already in force for the first call.
    Double.Prepare = [](TRecordingDevice& R) { R.Failing = {"GetCommState"}; };
    Com.Open();
    const DCB& D = Dev().Dcb;
    // The failed query leaves the caller's structure untouched, so this length is filled in by the
    // component. The refused query does not stop Open either.
    EXPECT_EQ(D.DCBlength, 28u);
    EXPECT_EQ(DcbFlags(D), 0x1093u);
    EXPECT_EQ((std::vector<int>{D.wReserved, D.ErrorChar, D.EofChar, D.EvtChar, D.wReserved1}),
              (std::vector<int>(5, 0)));
    EXPECT_TRUE(Com.Connected());
}

TEST_F(SerialComTest, LineSettingsAndTimeoutsReachTheDevice) {
    Com.SetBaudRate(250000);
    Com.SetDataBits(5);
    Com.SetParity(prMark);
    Com.SetStopBits(sbOneHalfStopBits);
    Com.SetRxToInterval(1);
    Com.SetRxToMulti(2);
    Com.SetRxToConstant(3);
    Com.SetTxToMulti(4);
    Com.SetTxToConstant(5);
    // The largest receive size that opens: 262143 / 4 is 65535 after truncation, the most a 16-bit
    // limit holds. One byte more gives 65536 and is refused, as the failure cases below show. A
    // transmit size of 0 is accepted and passed on as it is.
    Com.SetRxBufSize(262143);
    Com.SetTxBufSize(0);
    Com.Open();
    const DCB& D = Dev().Dcb;
    EXPECT_EQ(D.BaudRate, 250000u);
    EXPECT_EQ(D.ByteSize, 5);
    EXPECT_EQ(D.Parity, MARKPARITY);
    EXPECT_EQ(D.StopBits, ONE5STOPBITS);
    EXPECT_EQ(D.XonLim, 65535);
    EXPECT_EQ(D.XoffLim, 65535);
    const COMMTIMEOUTS& T = Dev().Timeouts;
    EXPECT_EQ((std::vector<DWORD>{T.ReadIntervalTimeout, T.ReadTotalTimeoutMultiplier, T.ReadTotalTimeoutConstant,
                                  T.WriteTotalTimeoutMultiplier, T.WriteTotalTimeoutConstant}),
              (std::vector<DWORD>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Only(Dev().Calls(), {"SetupComm"}), TStrings{"SetupComm 262143 0"});
    // The setter itself raises, without waiting for an Open; 5 and 8 are accepted elsewhere in
    // these tests, 4 and 9 lie just outside.
    EXPECT_THROW(Com.SetDataBits(9), ERangeError);
    EXPECT_THROW(Com.SetDataBits(4), ERangeError);
}

TEST_F(SerialComTest, DeviceNameCarriesThePortNumber) {
    // Both ends of the 8-bit range and a two-digit number. There is no Close between rounds: Open
    // on a connected port closes it first and then uses the new number.
    for (uint8_t Port : {0, 12, 255}) {
        Com.SetPort(Port);
        Com.Open();
    }
    EXPECT_EQ(Double.Names, (TStrings{"\\\\.\\COM0", "\\\\.\\COM12", "\\\\.\\COM255"}));
}

// One way for Open to fail. Set runs before Open and can act on the component or on the double,
// whose Prepare then plants the failure in the device.
struct TFailCase {
    const char* Name;
    std::function<void(TSerialCom&, TDeviceDouble&)> Set;
    std::string Message; // empty: a range error
    TStrings Calls;      // the setting-up calls made before it failed
};

// Every failed Open leaves nothing behind: the device closed, no watcher, and
// neither OnOpen nor OnClose called.
TEST_F(SerialComTest, FailedOpenLeavesNothingOpen) {
    // The call lists show where each check sits. A receive size of 262144 is caught while the
    // state is being built, so SetCommState is never reached. Negative sizes pass that step and
    // are refused only after the timeouts, just before SetupComm would be called.
    const TFailCase Cases[] = {
        {"no device", [](TSerialCom&, TDeviceDouble& D) { D.RefuseOpen = true; }, "Unable to open serial port", {}},
        {"state refused",
         [](TSerialCom&, TDeviceDouble& D) { D.Prepare = [](TRecordingDevice& R) { R.Failing = {"SetCommState"}; }; },
         "Unable to set parameters of serial port",
         {"GetCommState", "SetCommState"}},
        {"timeouts refused",
         [](TSerialCom&, TDeviceDouble& D) {
             D.Prepare = [](TRecordingDevice& R) { R.Failing = {"SetCommTimeouts"}; };
         },
         "Unable to set timeouts of serial port",
         {"GetCommState", "SetCommState", "GetCommTimeouts", "SetCommTimeouts"}},
        {"buffers refused",
         [](TSerialCom&, TDeviceDouble& D) { D.Prepare = [](TRecordingDevice& R) { R.Failing = {"SetupComm"}; }; },
         "Unable to allocate buffers for serial port",
         {"GetCommState", "SetCommState", "GetCommTimeouts", "SetCommTimeouts", "SetupComm 2048 256"}},
        {"receive buffer too large",
         [](TSerialCom& C, TDeviceDouble&) { C.SetRxBufSize(262144); },
         "",
         {"GetCommState"}},
        {"negative transmit buffer",
         [](TSerialCom& C, TDeviceDouble&) { C.SetTxBufSize(-1); },
         "",
         {"GetCommState", "SetCommState", "GetCommTimeouts", "SetCommTimeouts"}},
        {"negative receive buffer",
         [](TSerialCom& C, TDeviceDouble&) { C.SetRxBufSize(-3); },
         "",
         {"GetCommState", "SetCommState", "GetCommTimeouts", "SetCommTimeouts"}},
    };
    for (const TFailCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // This double sits on top of the fixture's: its constructor saves the opener it replaces
        // and its destructor puts it back. It is declared before the component so that it outlives
        // it.
        TDeviceDouble D;
        TSerialCom C;
        int Opened = 0, Closed = 0;
        C.OnOpen = [&](TObject*) { ++Opened; };
        C.OnClose = [&](TObject*) { ++Closed; };
        Case.Set(C, D);
        try {
            C.Open();
            ADD_FAILURE() << "Open succeeded";
        } catch (const ERangeError&) {
            // The empty message marks the range cases, so a range error in any other row fails
            // here, and a component error in a range row fails in the next handler.
            EXPECT_EQ(Case.Message, "");
        } catch (const EComError& E) {
            EXPECT_EQ(E.Message(), Case.Message);
            // Only a refused open raises EComOpen; each later setup step raises EComState. The two
            // checks together pin the class as well as the text.
            EXPECT_EQ(dynamic_cast<const EComOpen*>(&E) != nullptr, Case.Message == "Unable to open serial port");
            EXPECT_EQ(dynamic_cast<const EComState*>(&E) != nullptr, Case.Message != "Unable to open serial port");
        }
        EXPECT_FALSE(C.Connected());
        EXPECT_EQ(Opened, 0);
        EXPECT_EQ(Closed, 0);
        // With the open refused no device was ever made, so there is no log to examine.
        if (D.Device) {
            // The watcher was stopped (its wait ended by an empty mask), then
            // the device closed.
            TStrings Expected = Case.Calls;
            // For "state refused" the whole expected list is GetCommState, SetCommState,
            // SetCommMask 0x0000, CloseHandle.
            Expected.insert(Expected.end(), {"SetCommMask 0x0000", "CloseHandle"});
            EXPECT_EQ(Only(D.Device->Calls(), {"Get", "Set", "CloseHandle"}), Expected);
            EXPECT_FALSE(D.Device->InWait());
        }
        // Nothing stays behind that a later Close would have to find.
        C.Close();
        EXPECT_EQ(Closed, 0);
    }
}

// The nine events together would give 0x01FF, but evRxFlag contributes no bit, which leaves
// 0x01FD; alone it programs an empty mask. Receive 0x01, break 0x40 and error 0x80 make 0x00C1,
// and ring 0x0100 with transmit empty 0x0004 makes 0x0104.
TEST_F(SerialComTest, EventSetsMapToDeviceMasks) {
    struct TCase {
        TEvents Events;
        const char* Mask;
    } Cases[] = {
        {{evRxChar, evRxFlag, evTxEmpty, evCTS, evDSR, evDCD, evBreak, evError, evRing}, "SetCommMask 0x01FD"},
        {{evRxChar, evBreak, evError}, "SetCommMask 0x00C1"},
        {{evRxFlag}, "SetCommMask 0x0000"},
        {{evRing, evTxEmpty}, "SetCommMask 0x0104"},
    };
    // 193 is 128 + 64 + 1, one bit for each of the three members.
    EXPECT_EQ(TEvents({evRxChar, evBreak, evError}).Bits(), 193);
    for (const TCase& Case : Cases) {
        // Written while closed: only stored, programmed by Open.
        TSerialCom C;
        C.SetEvents(Case.Events);
        EXPECT_EQ(C.Events(), Case.Events);
        C.Open();
        // Compared with a one-element list, so Open must program the mask exactly once.
        EXPECT_EQ(Only(Double.Device->Calls(), {"SetCommMask"}), TStrings{Case.Mask});
        // Written while open: programmed at once.
        C.SetEvents({});
        // The set was emptied just before, so this write is a real change and not a repeat of what
        // Open programmed.
        C.SetEvents(Case.Events);
        EXPECT_EQ(Only(Double.Device->Calls(), {"SetCommMask"}).back(), Case.Mask);
    }
}

// One wait result can carry several events, and the handlers run in a fixed order whatever the bit
// order: errors, break, receive, transmit empty, then RI, CTS, DSR and DCD. Error and break share
// a single ClearCommError made before either handler. The receive flag event and an empty result
// call nothing.
TEST_F(SerialComTest, DispatchFollowsTheFixedOrder) {
    struct TCase {
        DWORD Mask;
        TStrings Expected;
    } Cases[] = {
        {EV_RXCHAR | EV_TXEMPTY, {"RxChar", "TxEmpty"}},
        {EV_BREAK, {"ClearCommError", "RxBreak"}},
        {EV_ERR | EV_BREAK, {"ClearCommError", "Error", "RxBreak"}},
        {EV_RLSD | EV_DSR | EV_CTS | EV_RING, {"RI", "CTS", "DSR", "DCD"}},
        {0x01FF, {"ClearCommError", "Error", "RxBreak", "RxChar", "TxEmpty", "RI", "CTS", "DSR", "DCD"}},
        {EV_RXFLAG, {}},
        {0, {}},
    };
    // No events are selected, yet the cases still arrive: the double's wait returns whatever was
    // queued without looking at the mask.
    Com.Open();
    // Handlers write into the device's own log, so their order relative to ClearCommError shows up
    // in one list.
    auto Handler = [this](const char* Name) {
        return [this, Name](TObject* Sender) {
            EXPECT_EQ(Sender, &Com);
            Dev().Log(Name);
        };
    };
    Com.OnRxChar = Handler("RxChar");
    Com.OnTxEmpty = Handler("TxEmpty");
    Com.OnRxBreak = Handler("RxBreak");
    Com.OnRI = Handler("RI");
    Com.OnCTS = Handler("CTS");
    Com.OnDSR = Handler("DSR");
    Com.OnDCD = Handler("DCD");
    Com.OnError = Handler("Error");
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Mask);
        Dev().ClearLog();
        Dev().Queue(Case.Mask);
        // The handlers run on the watcher's thread, so the log is complete only once the watcher
        // is waiting again.
        ASSERT_TRUE(Dev().WaitIdle());
        EXPECT_EQ(Dev().Calls(), Case.Expected);
    }
}

TEST_F(SerialComTest, HandlersThatAreNotAssignedAreSkipped) {
    Com.Open();
    Com.OnTxEmpty = [this](TObject*) { Dev().Log("TxEmpty"); };
    Dev().ClearLog();
    // Error and break are left out because they would add a ClearCommError entry; the remaining
    // 0x013F still covers every handler that is unassigned here except OnError and OnRxBreak.
    Dev().Queue(0x01FF & ~EV_ERR & ~EV_BREAK);
    ASSERT_TRUE(Dev().WaitIdle());
    EXPECT_EQ(Dev().Calls(), TStrings{"TxEmpty"});
}

TEST_F(SerialComTest, ComErrorsReportEachErrorOnce) {
    EXPECT_TRUE(Com.ComErrors().Empty()); // closed: no device call
    Com.Open();
    Dev().Errors = CE_FRAME | CE_BREAK;
    EXPECT_EQ(Com.ComErrors(), TComErrors({ceFrame, ceBreak}));
    EXPECT_TRUE(Com.ComErrors().Empty());
    // A receive overflow has no member in the result: the flag is taken from the device, as the
    // zero below shows, but the set stays empty.
    Dev().Errors = CE_RXOVER;
    EXPECT_TRUE(Com.ComErrors().Empty());
    EXPECT_EQ(Dev().Errors, 0u);
    Dev().Errors = CE_RXPARITY | CE_OVERRUN;
    EXPECT_EQ(Com.ComErrors(), TComErrors({ceParity, ceOverrun}));
}

// Errors that the dispatch or a queue count took from the device are kept
// for the next ComErrors read, so no break goes unreported.
TEST_F(SerialComTest, ErrorsTakenByOwnQueriesAreKept) {
    Com.Open();
    // Set before Queue, whose lock makes the write visible to the watcher's thread when it picks
    // up the event.
    Dev().Errors = CE_BREAK;
    Dev().Queue(EV_BREAK);
    ASSERT_TRUE(Dev().WaitIdle());
    EXPECT_EQ(Dev().Errors, 0u);
    Dev().Errors = CE_FRAME;
    Dev().Stat.cbInQue = 7;
    EXPECT_EQ(Com.RxQue(), 7);
    // The device holds no flags by now: the dispatch took the break and RxQue took the frame
    // error. Both must come from what the component kept, and reading them here uses them up.
    EXPECT_EQ(Com.ComErrors(), TComErrors({ceFrame, ceBreak}));
    EXPECT_TRUE(Com.ComErrors().Empty());
}

// A handler can run before Open has finished; what its queue count takes
// then is kept as well.
TEST_F(SerialComTest, ErrorsTakenWhileOpeningAreKept) {
    std::atomic<bool> Taken{false};
    Com.OnRxChar = [&](TObject*) {
        Com.RxQue();
        Taken = true;
    };
    // An event has to be selected, since the default mask is empty and the hook below ignores an
    // empty mask.
    Com.SetEvents({evRxChar});
    Double.Prepare = [&Taken](TRecordingDevice& R) {
        R.Errors = CE_BREAK;
        R.MaskHook = [&R, &Taken](DWORD Mask) {
            // Closing programs an empty mask, and the fixture's component closes after this test's
            // locals are gone. Returning here keeps the hook from touching Taken at that point.
            if (Mask == 0) return;
            // The hook runs on the opening thread, inside SetMask, and holds Open there until the
            // handler has finished. Queue takes the device's lock, which works because the hook is
            // called without it.
            R.Queue(EV_RXCHAR);
            for (int I = 0; I < 10000 && !Taken; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    };
    Com.Open();
    ASSERT_TRUE(Taken);
    EXPECT_EQ(Com.ComErrors(), TComErrors({ceBreak}));
}

TEST_F(SerialComTest, LineSettersInEveryState) {
    enum TState { Closed, Free, Controlled };
    // Value is what is written and Stored what is read back. They differ only where flow or
    // direction control owns the line: false is written, nothing is sent, and the default true
    // remains. While closed, a value is stored without a device call. The Escape numbers are the
    // Windows codes: 3 and 4 set and clear RTS, 5 and 6 DTR, 8 and 9 break.
    struct TCase {
        const char* Name;
        TState State;
        std::function<void(TSerialCom&, bool)> Write;
        std::function<bool(TSerialCom&)> Read;
        bool Value;
        TStrings Calls;
        bool Stored;
    } Cases[] = {
        {"DTR free on", Free, &TSerialCom::SetDTRState, &TSerialCom::DTRState, true, {"Escape 5"}, true},
        {"DTR free off", Free, &TSerialCom::SetDTRState, &TSerialCom::DTRState, false, {"Escape 6"}, false},
        {"DTR under flow", Controlled, &TSerialCom::SetDTRState, &TSerialCom::DTRState, false, {}, true},
        {"DTR closed", Closed, &TSerialCom::SetDTRState, &TSerialCom::DTRState, false, {}, false},
        {"RTS free on", Free, &TSerialCom::SetRTSState, &TSerialCom::RTSState, true, {"Escape 3"}, true},
        {"RTS free off", Free, &TSerialCom::SetRTSState, &TSerialCom::RTSState, false, {"Escape 4"}, false},
        {"RTS under control", Controlled, &TSerialCom::SetRTSState, &TSerialCom::RTSState, false, {}, true},
        {"RTS closed", Closed, &TSerialCom::SetRTSState, &TSerialCom::RTSState, false, {}, false},
        {"break on", Free, &TSerialCom::SetTxBreak, &TSerialCom::TxBreak, true, {"Escape 8"}, true},
        {"break off", Free, &TSerialCom::SetTxBreak, &TSerialCom::TxBreak, false, {"Escape 9"}, false},
        {"break closed", Closed, &TSerialCom::SetTxBreak, &TSerialCom::TxBreak, true, {}, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TDeviceDouble D;
        TSerialCom C;
        if (Case.State == Controlled) {
            C.SetDTRControl(dtrFlow);
            C.SetRTSControl(rtsDirection);
        }
        if (Case.State != Closed) {
            C.Open();
            // Drops the calls made by Open, so that only the write under test can appear.
            D.Device->ClearLog();
        }
        Case.Write(C, Case.Value);
        EXPECT_EQ(Case.Read(C), Case.Stored);
        if (D.Device) {
            EXPECT_EQ(Only(D.Device->Calls(), {"Escape"}), Case.Calls);
        }
    }
}

TEST_F(SerialComTest, StoredLinesReachTheNextOpen) {
    Com.SetDTRState(false);
    Com.SetTxBreak(true);
    Com.Open();
    EXPECT_EQ(Double.Device->Dcb.fDtrControl, DTR_CONTROL_DISABLE);
    TStrings Calls = Only(Dev().Calls(), {"SetCommMask", "Escape"});
    // The DTR choice travels in the state structure and causes no Escape; break has no place
    // there, so it is sent separately once the mask is programmed.
    EXPECT_EQ(Calls, (TStrings{"SetCommMask 0x0000", "Escape 8"}));
    // Settings changed while connected wait for the next Open.
    Com.SetBaudRate(115200);
    EXPECT_EQ(Dev().Dcb.BaudRate, 9600u);
}

TEST_F(SerialComTest, RefusedLineWriteRaisesAndKeepsTheValue) {
    Com.Open();
    Dev().Failing = {"Escape"};
    try {
        Com.SetRTSState(false);
        ADD_FAILURE();
    } catch (const EComStatus& E) {
        EXPECT_EQ(E.Message(), "Unable to control serial port");
    }
    // The line was on by default, so false is the refused value: the new setting is stored even
    // though the device call failed.
    EXPECT_FALSE(Com.RTSState());
}

TEST_F(SerialComTest, RefusedBreakAtOpenLeavesThePortConnected) {
    int Opened = 0;
    Com.OnOpen = [&](TObject*) { ++Opened; };
    Com.SetTxBreak(true);
    Double.Prepare = [](TRecordingDevice& R) { R.Failing = {"Escape"}; };
    // Break is applied after the port counts as connected and before OnOpen. Its failure therefore
    // raises without undoing the open, and the caller still has to close the port.
    EXPECT_THROW(Com.Open(), EComStatus);
    EXPECT_TRUE(Com.Connected());
    EXPECT_EQ(Opened, 0);
    Com.Close();
    EXPECT_TRUE(Dev().Closed());
}

TEST_F(SerialComTest, OpenOnAnOpenPortClosesAndReopensOnce) {
    TStrings Log;
    Com.OnOpen = [&](TObject* S) { Log.push_back(S == &Com ? "open" : "?"); };
    // The port still reads as connected inside OnClose, because the handler runs before anything
    // is torn down.
    Com.OnClose = [&](TObject* S) { Log.push_back(Com.Connected() && S == &Com ? "close" : "?"); };
    Com.Open();
    // The second Open replaces Double.Device, so this pointer keeps the first device alive for the
    // checks below.
    auto First = Double.Device;
    Com.Open();
    EXPECT_EQ(Log, (TStrings{"open", "close", "open"}));
    EXPECT_TRUE(First->Closed());
    EXPECT_EQ(Only(First->Calls(), {"SetCommMask", "CloseHandle"}).back(), "CloseHandle");
    Com.Close();
    Com.Close(); // closed: no handler, nothing raised
    EXPECT_EQ(Log, (TStrings{"open", "close", "open", "close"}));
}

TEST_F(SerialComTest, CloseStopsTheWatcherBeforeClosingTheDevice) {
    Com.Open();
    Dev().ClearLog();
    Com.Close();
    // The empty mask ends the watcher's pending wait; the handle is closed only after that.
    EXPECT_EQ(Only(Dev().Calls(), {"SetCommMask", "CloseHandle"}), (TStrings{"SetCommMask 0x0000", "CloseHandle"}));
}

TEST_F(SerialComTest, OnCloseThatRaisesLeavesThePortOpen) {
    Com.Open();
    Com.OnClose = [](TObject*) { throw Exception("refused"); };
    EXPECT_THROW(Com.Close(), Exception);
    EXPECT_TRUE(Com.Connected());
    EXPECT_FALSE(Dev().Closed());
    // With the handler still assigned, the next Close would raise again.
    Com.OnClose = nullptr;
    Com.Close();
    EXPECT_TRUE(Dev().Closed());
}

TEST_F(SerialComTest, CloseWaitsForARunningHandler) {
    Com.Open();
    std::atomic<bool> Entered{false}, Left{false};
    Com.OnRxChar = [&](TObject*) {
        Entered = true;
        // Long enough for Close to begin while the handler is still running. Left is set only
        // after the sleep, so a Close that did not wait would return with it false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Left = true;
    };
    Dev().Queue(EV_RXCHAR);
    while (!Entered) std::this_thread::yield();
    Com.Close();
    EXPECT_TRUE(Left);
}

TEST_F(SerialComTest, HandlerExceptionEndsTheWatcherQuietly) {
    Com.Open();
    std::atomic<int> Calls{0};
    Com.OnRxChar = [&](TObject*) {
        ++Calls;
        throw EWriteError("Unable to read serial port");
    };
    Dev().Queue(EV_RXCHAR);
    Dev().Queue(EV_RXCHAR);
    // The watcher ended: it never waits again, the second result stays queued.
    for (int I = 0; I < 1000 && Calls == 0; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Time for a second call to show up if the watcher were still alive. WaitIdle is no use here:
    // one result stays queued, so it would run its full ten seconds and return false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(Com.Connected());
    Com.Close();
    EXPECT_FALSE(Com.Connected());
}

TEST_F(SerialComTest, QueriesAndTransfersReportFailuresWithTheirMessages) {
    try {
        Com.RxQue();
        ADD_FAILURE();
    } catch (const EComStatus& E) {
        EXPECT_EQ(E.Message(), "Unable to read status of serial port");
    }
    EXPECT_THROW(Com.TxQue(), EComStatus);
    EXPECT_THROW(Com.RxPurge(), EComPurge);
    Com.Open();
    Dev().Stat.cbOutQue = 9;
    EXPECT_EQ(Com.TxQue(), 9);
    Dev().ClearLog();
    Com.RxPurge();
    Com.TxPurge();
    // Each purge both aborts pending transfers and clears the buffer: 0x0002 + 0x0008 for receive,
    // 0x0001 + 0x0004 for transmit.
    EXPECT_EQ(Dev().Calls(), (TStrings{"PurgeComm 0x000A", "PurgeComm 0x0005"}));
    Dev().Failing = {"ClearCommError", "PurgeComm", "ReadFile", "WriteFile", "GetCommModemStatus"};
    // The component's errors, transfers included, name the device call that
    // failed and its errno.
    struct TCase {
        std::function<void()> Call;
        std::string Message;
        std::string DeviceCall;
    } Cases[] = {
        {[&] { Com.RxQue(); }, "Unable to read status of serial port", "ClearCommError"},
        {[&] { Com.TxPurge(); }, "Unable to purge serial port", "PurgeComm"},
        {[&] {
             char B[4];
             Com.Read(B, 4);
         },
         "Unable to read serial port", "ReadFile"},
        {[&] { Com.WriteString("ab"); }, "Unable to write serial port", "WriteFile"},
    };
    for (const TCase& Case : Cases) {
        try {
            Case.Call();
            ADD_FAILURE() << Case.Message;
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Case.Message);
            const TCommError* Cause = CommCause(E);
            // Stops the test when no cause is attached, since the lines below dereference it. EIO
            // is the value the double puts in errno for each call it fails.
            ASSERT_NE(Cause, nullptr) << Case.Message;
            EXPECT_EQ(Cause->Call, Case.DeviceCall);
            EXPECT_EQ(Cause->Errno, EIO);
            EXPECT_FALSE(Cause->Reason.empty());
        }
    }
    // Reads and writes fail with the one transfer error class, a read as its
    // read kind.
    EXPECT_THROW(Com.WriteString("ab"), EWriteError);
    EXPECT_THROW(
        {
            char B[4];
            Com.Read(B, 4);
        },
        EReadError);
    // The same read again, caught this time as the write class: the read error derives from it, so
    // one handler can cover both directions.
    EXPECT_THROW(
        {
            char B[4];
            Com.Read(B, 4);
        },
        EWriteError);
    // A failed modem query is not examined: the line reads off.
    EXPECT_FALSE(Com.CTSState());
    // ClearCommError is still failing here. RxQue raises for that, whereas ComErrors answers with
    // an empty set.
    EXPECT_TRUE(Com.ComErrors().Empty());
}

TEST_F(SerialComTest, TransfersPassCountsThrough) {
    Com.Open();
    Dev().ClearLog();
    char Buf[16];
    // Refused before the device is reached: the final list holds no entry for either negative
    // count, while a count of 0 is passed on as "ReadFile 0".
    EXPECT_THROW(Com.Read(Buf, -1), ERangeError);
    EXPECT_THROW(Com.Write(Buf, -1), ERangeError);
    Dev().ReadReport = 0;
    EXPECT_EQ(Com.Read(Buf, 0), 0);
    Dev().ReadReport = 4;
    EXPECT_EQ(Com.Read(Buf, 10), 4);
    std::string Text = "earlier content";
    EXPECT_EQ(Com.ReadString(Text, 10), 4);
    // The string is cut to the count the device reported, 4, and not to the 10 asked for or its
    // earlier 15 characters.
    EXPECT_EQ(Text.size(), 4u);
    EXPECT_EQ(Com.WriteString("hello"), 5);
    EXPECT_EQ(Dev().Calls(), (TStrings{"ReadFile 0", "ReadFile 10", "ReadFile 10", "WriteFile 5"}));
}

// The first four rows set one status bit each, so a getter that tested the wrong bit would fail;
// 0xF0 is all four together.
TEST_F(SerialComTest, ModemLinesReadOneBitEach) {
    Com.Open();
    struct TCase {
        DWORD Status;
        bool Cts, Dsr, Ri, Dcd;
    } Cases[] = {
        {MS_CTS_ON, true, false, false, false},  {MS_DSR_ON, false, true, false, false},
        {MS_RING_ON, false, false, true, false}, {MS_RLSD_ON, false, false, false, true},
        {0xF0, true, true, true, true},
    };
    for (const TCase& Case : Cases) {
        Dev().Modem = Case.Status;
        EXPECT_EQ((std::vector<bool>{Com.CTSState(), Com.DSRState(), Com.RIState(), Com.DCDState()}),
                  (std::vector<bool>{Case.Cts, Case.Dsr, Case.Ri, Case.Dcd}));
    }
}

TEST_F(SerialComTest, OwnerFreesAConnectedComponentThroughClose) {
    auto* Owner = new TComponent();
    auto* C = new TSerialCom(Owner);
    int Closed = 0;
    C->OnClose = [&](TObject*) { ++Closed; };
    C->Open();
    auto Device = Double.Device;
    // Frees the component too, so C must not be used or deleted afterwards. Destruction goes
    // through the normal close, which is why OnClose is counted once.
    delete Owner;
    EXPECT_EQ(Closed, 1);
    EXPECT_TRUE(Device->Closed());
}

} // namespace
} // namespace bp::test
