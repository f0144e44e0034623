// SPDX-License-Identifier: GPL-3.0-or-later
// The DCB to terminal flags mapping, flag by flag: the character formats and
// parities a pseudo-terminal cannot show (it forces 8 data bits, no parity);
// and the error counters, which a pseudo-terminal does not have.
#include "platform/device/TermiosMapping.h"

#include <gtest/gtest.h>

namespace bp::test {
namespace {

struct TMapCase {
    const char* Name;
    DWORD Baud;
    BYTE Size, Parity, Stop;
    bool CtsFlow, XonXoff;
    tcflag_t Cflag;         // CSIZE, parity, stop and flow bits wanted
    tcflag_t Iflag;         // flow, parity check, marking and break bits wanted
    bool Unchecked = false; // parity sent but not checked (fParity off)
};

TEST(TermiosMappingTest, LineSettingsBecomeTerminalFlags) {
    const TMapCase Cases[] = {
        // Checked parity marks errors and breaks in the input; without, a
        // break is left out of the data.
        {"8N1", 9600, 8, NOPARITY, ONESTOPBIT, false, false, CS8, IGNBRK},
        {"7O2", 250000, 7, ODDPARITY, TWOSTOPBITS, false, false, CS7 | PARENB | PARODD | CSTOPB, INPCK | PARMRK},
        {"6E1", 1234567, 6, EVENPARITY, ONESTOPBIT, false, false, CS6 | PARENB, INPCK | PARMRK},
        {"5 mark 1.5", 110, 5, MARKPARITY, ONE5STOPBITS, false, false, CS5 | PARENB | CMSPAR | PARODD | CSTOPB,
         INPCK | PARMRK},
        {"8 space 1", 19200, 8, SPACEPARITY, ONESTOPBIT, false, false, CS8 | PARENB | CMSPAR, INPCK | PARMRK},
        {"7E1 unchecked", 9600, 7, EVENPARITY, ONESTOPBIT, false, false, CS7 | PARENB, IGNBRK, true},
        {"rts/cts", 115200, 8, NOPARITY, ONESTOPBIT, true, false, CS8 | CRTSCTS, IGNBRK},
        {"xon/xoff", 115200, 8, NOPARITY, ONESTOPBIT, false, true, CS8, IXON | IXOFF | IGNBRK},
    };
    const tcflag_t CflagBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    // IGNPAR would drop a byte in error and BRKINT turn a break into a
    // signal: never wanted, so set beforehand they must go.
    const tcflag_t IflagBits = IXON | IXOFF | IXANY | INPCK | PARMRK | IGNBRK | BRKINT | IGNPAR;
    for (const TMapCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        DCB Dcb{};
        Dcb.BaudRate = Case.Baud;
        Dcb.fBinary = 1;
        Dcb.fParity = !Case.Unchecked;
        Dcb.ByteSize = Case.Size;
        Dcb.Parity = Case.Parity;
        Dcb.StopBits = Case.Stop;
        Dcb.fOutxCtsFlow = Case.CtsFlow;
        Dcb.fRtsControl = Case.CtsFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        Dcb.fOutX = Dcb.fInX = Case.XonXoff;
        Dcb.XonChar = 0x11;
        Dcb.XoffChar = 0x13;
        // A terminal that had every mapped flag set the other way, and flags
        // of its own that must stay.
        termios2 T{};
        T.c_cflag = (CflagBits & ~Case.Cflag) | CREAD | CLOCAL | HUPCL | B38400;
        T.c_iflag = (IflagBits & ~Case.Iflag) | ICRNL;
        T.c_lflag = ECHO;
        T.c_cc[VSTART] = 1;
        T.c_cc[VSTOP] = 2;
        ApplyDcbToTermios(Dcb, T);
        EXPECT_EQ(T.c_cflag & CflagBits, Case.Cflag);
        EXPECT_EQ(T.c_iflag & IflagBits, Case.Iflag);
        EXPECT_EQ(T.c_cflag & (CBAUD | (CBAUD << IBSHIFT)), SpeedCode(Case.Baud));
        EXPECT_EQ(T.c_ospeed, Case.Baud);
        EXPECT_EQ(T.c_ispeed, Case.Baud);
        EXPECT_EQ(T.c_cflag & (CREAD | CLOCAL | HUPCL), tcflag_t{CREAD | CLOCAL | HUPCL});
        EXPECT_EQ(T.c_iflag & ICRNL, tcflag_t{ICRNL});
        EXPECT_EQ(T.c_lflag, tcflag_t{ECHO});
        EXPECT_EQ(T.c_cc[VSTART], 0x11);
        EXPECT_EQ(T.c_cc[VSTOP], 0x13);
    }
}

// Speeds with a code of their own are set by it (other programs read only
// the code); every other speed by BOTHER and the rate.
TEST(TermiosMappingTest, StandardSpeedsUseTheirCode) {
    const struct {
        DWORD Speed;
        tcflag_t Code;
    } Cases[] = {
        {50, B50},         {134, B134},         {9600, B9600},      {38400, B38400}, {115200, B115200},
        {921600, B921600}, {4000000, B4000000}, {0, BOTHER},        {9601, BOTHER},  {250000, BOTHER},
        {1234567, BOTHER}, {4000001, BOTHER},   {12000000, BOTHER},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Speed);
        DCB Dcb{};
        Dcb.BaudRate = Case.Speed;
        Dcb.ByteSize = 8;
        termios2 T{};
        T.c_cflag = BOTHER | (B300 << IBSHIFT);
        ApplyDcbToTermios(Dcb, T);
        EXPECT_EQ(T.c_cflag & (CBAUD | (CBAUD << IBSHIFT)), Case.Code);
        EXPECT_EQ(T.c_ospeed, Case.Speed);
    }
}

// The speed a driver reports back is taken within 2 % of the one asked
// for; further off (a UART whose clock cannot make it) it is refused.
TEST(TermiosMappingTest, SpeedReadBackWithinTwoPercent) {
    const struct {
        DWORD Asked, Got;
        bool Ok;
    } Cases[] = {
        {9600, 9600, true},    {115200, 117504, true}, {115200, 117505, false},    {115200, 112896, true},
        {250000, 9600, false}, {250000, 255000, true}, {250000, 255001, false},    {100, 98, true},
        {100, 97, false},      {4000000, 0, false},    {MAXDWORD, MAXDWORD, true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.Asked << " -> " << Case.Got);
        EXPECT_EQ(SpeedAccepted(Case.Asked, Case.Got), Case.Ok);
    }
}

// The flow-control characters are the DCB's own, whatever they are.
TEST(TermiosMappingTest, FlowCharactersComeFromTheDcb) {
    DCB Dcb{};
    Dcb.BaudRate = 9600;
    Dcb.ByteSize = 8;
    Dcb.fOutX = 1;
    Dcb.XonChar = 0x41;
    Dcb.XoffChar = static_cast<char>(0xC3);
    termios2 T{};
    ApplyDcbToTermios(Dcb, T);
    EXPECT_EQ(T.c_cc[VSTART], 0x41);
    EXPECT_EQ(T.c_cc[VSTOP], 0xC3);
}

// Each counter that moves is its own error; only frame, parity and overrun
// are line errors that raise EV_ERR, and a break raises EV_BREAK.
TEST(TermiosMappingTest, MovedCountersAreErrorsAndEvents) {
    struct TCase {
        const char* Name;
        int serial_icounter_struct::*Counter;
        DWORD Errors, Events;
    } Cases[] = {
        {"frame", &serial_icounter_struct::frame, CE_FRAME, EV_ERR},
        {"parity", &serial_icounter_struct::parity, CE_RXPARITY, EV_ERR},
        {"overrun", &serial_icounter_struct::overrun, CE_OVERRUN, EV_ERR},
        {"break", &serial_icounter_struct::brk, CE_BREAK, EV_BREAK},
        {"buffer overflow", &serial_icounter_struct::buf_overrun, CE_RXOVER, 0},
        {"modem line", &serial_icounter_struct::cts, 0, 0},
        {"received bytes", &serial_icounter_struct::rx, 0, 0},
    };
    serial_icounter_struct Base{};
    Base.frame = Base.parity = Base.overrun = Base.brk = Base.buf_overrun = 7;
    EXPECT_EQ(CounterErrors(Base, Base), 0u);
    EXPECT_EQ(CounterEvents(Base, Base), 0u);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        serial_icounter_struct Now = Base;
        Now.*Case.Counter += 2;
        EXPECT_EQ(CounterErrors(Base, Now), Case.Errors);
        EXPECT_EQ(CounterEvents(Base, Now), Case.Events);
    }
}

} // namespace
} // namespace bp::test
