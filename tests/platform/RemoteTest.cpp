// SPDX-License-Identifier: GPL-3.0-or-later
// Remote ports: the Telnet codec on its own, the device against a scripted
// server on 127.0.0.1 (requests on the wire, notifications, queues, loss),
// and against a real ser2net with a pseudo-terminal behind it.
#include "platform/device/DeviceMaker.h"
#include "platform/device/PortList.h"
#include "platform/device/PortNames.h"
#include "platform/device/RemoteDevice.h"
#include "platform/device/Rfc2217.h"
#include "tests/support/Bytes.h"
#include "tests/support/PortFolder.h"
#include "tests/support/Probes.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/Ser2net.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace bp::test {
namespace {

using namespace telnet;
using TClock = std::chrono::steady_clock;

// Builds wire bytes from decimal protocol numbers and character literals mixed in one list. Each
// int is cut to its low eight bits, so 255 arrives as 0xFF and 'z' as 0x7A.
TBytes B(std::initializer_list<int> L) {
    TBytes Out;
    for (int V : L) Out.push_back(static_cast<uint8_t>(V));
    return Out;
}

// ---------------------------------------------------------------- codec

TEST(RemoteCodec, DoublesIacInData) {
    // Only 255 is doubled. In the last row 254 and 240 go through as they are, because they are
    // Telnet commands only right after a 255; doubling the 255 between them keeps the 240 from
    // being read as one.
    struct TCase {
        TBytes Data, Wire;
    } Cases[] = {
        {{}, {}},
        {B({1, 2, 3}), B({1, 2, 3})},
        {B({255}), B({255, 255})},
        {B({255, 255, 0}), B({255, 255, 255, 255, 0})},
        {B({254, 255, 240}), B({254, 255, 255, 240})},
    };
    for (const TCase& C : Cases) {
        TBytes Wire;
        AppendEscaped(Wire, C.Data.data(), C.Data.size());
        EXPECT_EQ(Wire, C.Wire);
        // and back again
        TCodec Codec;
        TBytes Data, Reply;
        std::vector<TComPortNotice> Notices;
        Codec.Receive(Wire.data(), Wire.size(), Data, Reply, Notices);
        EXPECT_EQ(Data, C.Data);
    }
    TBytes Request;
    // The value goes out as four bytes, highest first, and the doubling reaches into the request
    // too. The last value byte here is 0xFF: sent once, it would pair up with the 255 of the
    // closing 255 240 and the request would have no end.
    AppendComPort(Request, cpSetBaudRate, BaudValue(0x0001C2FF));
    EXPECT_EQ(Request, B({255, 250, 44, 1, 0x00, 0x01, 0xC2, 0xFF, 0xFF, 255, 240}));
}

// The codec has to carry its parsing state from one Receive to the next, since a read from a
// socket may stop inside a mark or a subnegotiation. Every row therefore has to give the same data
// and notices in one piece as in many, and none of them calls for a reply.
TEST(RemoteCodec, DecodesTheSameWhereverAReadSplitsIt) {
    // A notice from the server carries the command number raised by ServerOffset, and the codec
    // hands it on with the offset still in it, which is why the expected notices use the same
    // sums.
    const uint8_t Line = ServerOffset + cpNotifyLineState;
    const uint8_t Modem = ServerOffset + cpNotifyModemState;
    // Four opening bytes, a hundred value bytes, then the end and a 'z'. The codec must give up
    // keeping the contents yet go on looking for the end: neither a cut-off notice nor leftover
    // 0x30 bytes may come out, and the 'z' must still arrive as data.
    TBytes Overlong = B({255, 250, 44, Modem});
    Overlong.resize(Overlong.size() + 100, 0x30);
    Overlong.insert(Overlong.end(), {255, 240, 'z'});
    struct TCase {
        const char* Name;
        TBytes Wire;
        TBytes Data;
        std::vector<TComPortNotice> Notices;
    } Cases[] = {
        {"plain data", B({'a', 'b', 0}), B({'a', 'b', 0}), {}},
        {"escaped 0xFF", B({'a', 255, 255, 'b'}), B({'a', 255, 'b'}), {}},
        {"line state", B({'x', 255, 250, 44, Line, 0x10, 255, 240, 'y'}), B({'x', 'y'}), {{Line, {0x10}}}},
        {"modem state with 0xFF value", B({255, 250, 44, Modem, 255, 255, 255, 240}), {}, {{Modem, {0xFF}}}},
        {"two notices back to back",
         B({255, 250, 44, Line, 2, 255, 240, 255, 250, 44, Modem, 0x30, 255, 240}),
         {},
         {{Line, {2}}, {Modem, {0x30}}}},
        {"other option's subnegotiation", B({255, 250, 24, 1, 255, 240, 'q'}), B({'q'}), {}},
        {"no-operation and go-ahead", B({'a', 255, 241, 255, 249, 'b'}), B({'a', 'b'}), {}},
        {"subnegotiation broken off by a command", B({255, 250, 44, Line, 4, 255, 241, 'k'}), B({'k'}), {}},
        {"overlong subnegotiation dropped", Overlong, B({'z'}), {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Whole, then split in two at every place, then byte by byte.
        std::vector<std::vector<size_t>> Splits{{}};
        // Cuts start at 1 and stop short of the size, so no piece is empty. The three bytes of the
        // first row give four runs: uncut, cut after 1, cut after 2, and cut at both.
        for (size_t At = 1; At < C.Wire.size(); ++At) Splits.push_back({At});
        std::vector<size_t> Each;
        for (size_t At = 1; At < C.Wire.size(); ++At) Each.push_back(At);
        Splits.push_back(Each);
        for (const auto& Split : Splits) {
            // A new codec for each way of cutting, so that nothing half parsed in one run can help
            // or spoil the next.
            TCodec Codec;
            TBytes Data, Reply;
            std::vector<TComPortNotice> Notices;
            size_t From = 0;
            // Receive appends to Data and Notices, so the pieces add up to one result. With cuts
            // {1, 2} this loop hands over bytes 0 and 1, and the call after it the rest; with no
            // cut that last call takes the whole wire.
            for (size_t At : Split) {
                Codec.Receive(C.Wire.data() + From, At - From, Data, Reply, Notices);
                From = At;
            }
            Codec.Receive(C.Wire.data() + From, C.Wire.size() - From, Data, Reply, Notices);
            // The message names the first cut only, so a failure in the byte-by-byte run reads
            // "split after 1", like the run with a single cut there.
            EXPECT_EQ(Data, C.Data) << "split after " << (Split.empty() ? 0 : Split[0]);
            EXPECT_EQ(Notices, C.Notices) << "split after " << (Split.empty() ? 0 : Split[0]);
            EXPECT_TRUE(Reply.empty());
        }
    }
}

// In these bytes 251 to 254 are WILL, WONT, DO and DONT, each followed by an option number, and 44
// is the serial port control option. An answer is due only when a request changes something; two
// ends that answered every repeat could go on answering each other without end.
TEST(RemoteCodec, AnswersEachNegotiationOnce) {
    struct TCase {
        const char* Name;
        TBytes FromServer;
        TBytes Reply;
        bool Agreed, Refused;
    } Cases[] = {
        {"server agrees to what we asked", B({255, 253, 44, 255, 253, 0, 255, 251, 0, 255, 251, 3}), {}, true, false},
        {"server refuses the control option", B({255, 254, 44}), {}, false, true},
        {"server offers echo: refused once", B({255, 251, 1}), B({255, 254, 1}), false, false},
        {"server asks us for an unknown option", B({255, 253, 24}), B({255, 252, 24}), false, false},
        {"server asks again for what it has", B({255, 253, 44, 255, 253, 44}), {}, true, false},
        {"server withdraws after agreeing", B({255, 253, 0, 255, 254, 0}), B({255, 252, 0}), false, false},
        {"server withdraws what was never on", B({255, 252, 1}), {}, false, false},
        {"server offers to do the control option itself", B({255, 251, 44}), B({255, 254, 44}), false, false},
        {"server asks again and again for what was refused: one answer",
         B({255, 253, 24, 255, 253, 24, 255, 254, 24, 255, 253, 24}), B({255, 252, 24}), false, false},
        {"server offers echo again and again: one answer", B({255, 251, 1, 255, 251, 1}), B({255, 254, 1}), false,
         false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TCodec Codec;
        // Start comes first because the right reply depends on what was asked. DO 44 answers the
        // WILL 44 sent here and needs no reply, whereas DO 24 comes unasked and gets a WONT 24.
        EXPECT_EQ(Codec.Start(), B({255, 251, 0, 255, 251, 3, 255, 251, 44, 255, 253, 0, 255, 253, 3}));
        TBytes Data, Reply;
        std::vector<TComPortNotice> Notices;
        Codec.Receive(C.FromServer.data(), C.FromServer.size(), Data, Reply, Notices);
        // Reply gathers answers over the whole row. DO 24, DO 24, DONT 24, DO 24 must leave one
        // WONT 24, so the codec has to remember a refusal even when the server takes its request
        // back in between.
        EXPECT_EQ(Reply, C.Reply);
        EXPECT_EQ(Codec.ComPortAgreed(), C.Agreed);
        EXPECT_EQ(Codec.ComPortRefused(), C.Refused);
        EXPECT_TRUE(Data.empty());
    }
}

// The port has to be a plain number from 1 to 65535, and an IPv6 address has to stand in brackets:
// in "::1:2000" nothing tells the colons of the host from the one before the port. The scheme
// alone decides Control, which is true for rfc2217 and false for tcp.
TEST(RemoteUrl, ParsesSchemeHostAndPort) {
    struct TCase {
        const char* Url;
        bool Ok;
        bool Control;
        const char* Host;
        uint16_t Port;
    } Cases[] = {
        {"rfc2217://127.0.0.1:2000", true, true, "127.0.0.1", 2000},
        {"tcp://localhost:65535", true, false, "localhost", 65535},
        {"rfc2217://[::1]:7000", true, true, "::1", 7000},
        {"rfc2217://host.example:1", true, true, "host.example", 1},
        {"rfc2217://127.0.0.1", false, false, "", 0},
        {"rfc2217://127.0.0.1:", false, false, "", 0},
        {"rfc2217://127.0.0.1:0", false, false, "", 0},
        {"rfc2217://127.0.0.1:65536", false, false, "", 0},
        {"rfc2217://127.0.0.1:12a", false, false, "", 0},
        {"rfc2217://:2000", false, false, "", 0},
        {"rfc2217://::1:2000", false, false, "", 0},
        {"rfc2217://[::1]2000", false, false, "", 0},
        {"rfc2217://a/b:2000", false, false, "", 0},
        {"telnet://127.0.0.1:23", false, false, "", 0},
        {"/dev/ttyUSB0", false, false, "", 0},
        {"tcp://", false, false, "", 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Url);
        TRemoteAddress A;
        ASSERT_EQ(ParseRemoteUrl(C.Url, A), C.Ok);
        // After a refusal the address is not looked at; the empty host and the port 0 in those
        // rows are mere filling.
        if (!C.Ok) continue;
        EXPECT_EQ(A.Control, C.Control);
        EXPECT_EQ(A.Host, C.Host);
        EXPECT_EQ(A.Port, C.Port);
    }
}

// A link whose target text is a network address names a remote port, which
// the port list shows with its address; an address the device cannot take
// still names the port, and opening it says why.
TEST(RemoteUrl, LinkTargetNamesARemotePort) {
    TPortFolder Folder;
    struct TCase {
        unsigned Port;
        const char* Target;
        TPortTarget::TKind Kind;
        // Zero means that the open is not tried, not that it would succeed: no server of this test
        // listens at those addresses.
        int OpenErrno; // for a remote port
    } Cases[] = {
        {1, "rfc2217://127.0.0.1:2000", TPortTarget::pkRemote, 0},
        {2, "tcp://[::1]:7", TPortTarget::pkRemote, 0},
        {3, "/dev/ttyUSB0", TPortTarget::pkDevice, 0},
        {4, "rfc2217://127.0.0.1", TPortTarget::pkRemote, EINVAL},
    };
    for (const TCase& C : Cases) LinkPort(C.Port, C.Target);
    // One list is taken after all four links are in place, so the rows are checked against the
    // same picture of the folder.
    const std::vector<TPortInfo> List = ListPorts();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Target);
        const TPortTarget T = ResolvePort(C.Port);
        EXPECT_EQ(T.Kind, C.Kind);
        if (C.Kind != TPortTarget::pkRemote) continue;
        EXPECT_EQ(T.Path, C.Target);
        EXPECT_EQ(DescribePort(C.Port), std::string(C.Target) + " (link com" + std::to_string(C.Port) + ")");
        auto Listed = std::find_if(List.begin(), List.end(), [&](const TPortInfo& P) { return P.Number == C.Port; });
        ASSERT_NE(Listed, List.end());
        EXPECT_EQ(Listed->Device, C.Target);
        EXPECT_EQ(Listed->State, TPortInfo::psRemote);
        // The last target has a known scheme but no port number. Resolving, describing and listing
        // go by the scheme and accept it as remote; the open needs the whole address and gives
        // EINVAL.
        if (C.OpenErrno) {
            int Errno = 0;
            EXPECT_EQ(OpenSystemDevice("\\\\.\\COM" + std::to_string(C.Port), Errno), nullptr);
            EXPECT_EQ(Errno, C.OpenErrno);
        }
    }
}

// ------------------------------------------------------ scripted server

// Waits for events until one in Want came; collects them all in Got; errno
// tells why a wait failed. A wait
// that never ends cancels the device after 10 s, so a lost event fails the
// test instead of hanging it.
bool WaitFor(TCommDevice& Device, DWORD Want, DWORD& Got) {
    Got = 0;
    // errno belongs to a thread, so the value set in the waiting thread would be lost with it. It
    // travels out in Err and is put back in the caller's errno after get(), which could itself
    // have changed it.
    int Err = 0;
    auto Waiting = std::async(std::launch::async, [&] {
        DWORD Ev = 0;
        // WaitEvent may return with events that are not in Want. They are added to Got and the
        // wait goes on, so a caller can also check that nothing else was raised.
        while (!(Got & Want)) {
            if (!Device.WaitEvent(Ev)) return Err = errno, false;
            Got |= Ev;
        }
        return true;
    });
    // Cancel makes the pending WaitEvent fail, which lets get() return. Got and Err are written by
    // the other thread, so they are read only after get() has seen it finish.
    if (Waiting.wait_for(std::chrono::seconds(10)) != std::future_status::ready) Device.Cancel();
    const bool Ok = Waiting.get();
    errno = Err;
    return Ok;
}

// Gives each test an open device whose negotiation the server has already agreed to, with the
// server's records emptied of what the opening sent.
class RemoteScripted : public ::testing::Test {
protected:
    void SetUp() override {
        int Errno = 0;
        Device = Server.Open(AgreeOptions(), Errno);
        ASSERT_TRUE(Device) << "open failed: " << std::strerror(Errno);
        // The masks a session starts with, then a clean slate.
        ASSERT_TRUE(Server.ReadUntil([&] { return Server.Requests.size() >= 2; }));
        EXPECT_TRUE(Server.HasRequest({cpSetLineStateMask, {lsOverrun | lsParity | lsFraming | lsBreak}}));
        EXPECT_TRUE(Server.HasRequest({cpSetModemStateMask, {0xFF}}));
        Server.Requests.clear();
        Server.Data.clear();
        // Wire counts raw bytes, and tests compare it with an exact number, so the bytes of the
        // negotiation must not be in it.
        Server.Wire = 0;
    }
    void TearDown() override {
        // Device is null when the open in SetUp failed, as TearDown runs then too. Cancel goes
        // before Close so that a call still waiting in another thread is ended first.
        if (Device) {
            Device->Cancel();
            Device->Close();
        }
    }
    // Starts from zeroed settings, so flow control is off, and has both lines on. Applying the
    // result therefore also asks for DTR and RTS on, as the first row of the settings test
    // expects.
    DCB Dcb(uint32_t Baud, uint8_t Size, uint8_t Parity, uint8_t Stop) {
        DCB D{};
        D.DCBlength = sizeof D;
        D.BaudRate = Baud;
        D.ByteSize = Size;
        D.Parity = Parity;
        D.StopBits = Stop;
        D.fDtrControl = DTR_CONTROL_ENABLE;
        D.fRtsControl = RTS_CONTROL_ENABLE;
        return D;
    }
    // Members are destroyed in reverse order, so the fixture lets go of Device before the server
    // it is connected to.
    TScriptedServer Server;
    std::shared_ptr<TCommDevice> Device;
};

TEST_F(RemoteScripted, SettingsLinesAndPurgeBecomeRequests) {
    using TAction = std::function<bool(TCommDevice&)>;
    // The settings are captured by copy. The rows keep what Dtr held when the table was built,
    // although its fOutxDsrFlow is changed further down.
    auto State = [](DCB D) { return TAction([D](TCommDevice& Dev) { return Dev.SetState(D); }); };
    auto Escape = [](DWORD F) { return TAction([F](TCommDevice& Dev) { return Dev.Escape(F); }); };
    auto Purge = [](DWORD F) { return TAction([F](TCommDevice& Dev) { return Dev.Purge(F); }); };
    DCB Xon = Dcb(9600, 8, NOPARITY, ONESTOPBIT);
    Xon.fOutX = Xon.fInX = 1;
    DCB Rts = Dcb(9600, 8, NOPARITY, ONESTOPBIT);
    Rts.fOutxCtsFlow = 1;
    Rts.fRtsControl = RTS_CONTROL_HANDSHAKE;
    DCB Dtr = Dcb(9600, 8, NOPARITY, ONESTOPBIT);
    Dtr.fOutxDsrFlow = 1;
    Dtr.fDtrControl = DTR_CONTROL_HANDSHAKE;
    DCB LinesOff = Dcb(9600, 8, NOPARITY, ONESTOPBIT);
    LinesOff.fDtrControl = DTR_CONTROL_DISABLE;
    LinesOff.fRtsControl = RTS_CONTROL_DISABLE;
    struct TCase {
        const char* Name;
        TAction Action;
        // Not a full record: a row lists the requests that matter to it, and others may come
        // between them. "even" names one parity request although SetState deals with the speed and
        // size as well.
        std::vector<TComPortNotice> Expected; // in this order
    } Cases[] = {
        {"115200 8N1",
         State(Dcb(115200, 8, NOPARITY, ONESTOPBIT)),
         {{cpSetBaudRate, BaudValue(115200)},
          {cpSetDataSize, {8}},
          {cpSetParity, {cpParityNone}},
          {cpSetStopSize, {cpStop1}},
          {cpSetControl, {ctlOutNone}},
          {cpSetControl, {ctlInNone}},
          {cpSetControl, {ctlDtrOn}},
          {cpSetControl, {ctlRtsOn}}}},
        {"speed with 0xFF in it, 7 odd 2",
         State(Dcb(0x0100FF, 7, ODDPARITY, TWOSTOPBITS)),
         {{cpSetBaudRate, BaudValue(0x0100FF)},
          {cpSetDataSize, {7}},
          {cpSetParity, {cpParityOdd}},
          {cpSetStopSize, {cpStop2}}}},
        {"5 mark 1.5",
         State(Dcb(300, 5, MARKPARITY, ONE5STOPBITS)),
         {{cpSetDataSize, {5}}, {cpSetParity, {cpParityMark}}, {cpSetStopSize, {cpStop15}}}},
        {"even and space", State(Dcb(300, 6, SPACEPARITY, ONESTOPBIT)), {{cpSetParity, {cpParitySpace}}}},
        {"even", State(Dcb(300, 8, EVENPARITY, ONESTOPBIT)), {{cpSetParity, {cpParityEven}}}},
        {"xon/xoff", State(Xon), {{cpSetControl, {ctlOutXonXoff}}, {cpSetControl, {ctlInXonXoff}}}},
        {"rts/cts",
         State(Rts),
         {{cpSetControl, {ctlOutHardware}}, {cpSetControl, {ctlInHardware}}, {cpSetControl, {ctlDtrOn}}}},
        {"dtr/dsr", State(Dtr), {{cpSetControl, {ctlOutDsr}}, {cpSetControl, {ctlInDtr}}, {cpSetControl, {ctlRtsOn}}}},
        {"lines off", State(LinesOff), {{cpSetControl, {ctlDtrOff}}, {cpSetControl, {ctlRtsOff}}}},
        {"dtr on", Escape(SETDTR), {{cpSetControl, {ctlDtrOn}}}},
        {"dtr off", Escape(CLRDTR), {{cpSetControl, {ctlDtrOff}}}},
        {"rts on", Escape(SETRTS), {{cpSetControl, {ctlRtsOn}}}},
        {"rts off", Escape(CLRRTS), {{cpSetControl, {ctlRtsOff}}}},
        {"break on", Escape(SETBREAK), {{cpSetControl, {ctlBreakOn}}}},
        {"break off", Escape(CLRBREAK), {{cpSetControl, {ctlBreakOff}}}},
        {"purge receive", Purge(PURGE_RXABORT | PURGE_RXCLEAR), {{cpPurgeData, {purgeRx}}}},
        {"purge transmit", Purge(PURGE_TXABORT | PURGE_TXCLEAR), {{cpPurgeData, {purgeTx}}}},
        {"purge both", Purge(PURGE_TXCLEAR | PURGE_RXCLEAR), {{cpPurgeData, {purgeBoth}}}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Without this a request left from an earlier row, such as the DTR on that several rows
        // share, could satisfy the wait before this action has sent anything.
        Server.Requests.clear();
        ASSERT_TRUE(C.Action(*Device));
        // The last expected request comes last of all; the rest in order before it.
        ASSERT_TRUE(Server.ReadUntil([&] { return Server.HasRequest(C.Expected.back()); }));
        auto At = Server.Requests.begin();
        for (const TComPortNotice& E : C.Expected) {
            // The search goes on from the previous match, so a request that came too early is not
            // found. Once one is missing, At stays at the end and the rows after it are reported
            // as well.
            At = std::find(At, Server.Requests.end(), E);
            EXPECT_NE(At, Server.Requests.end()) << "missing or out of order: request " << int(E.Command);
        }
        // Requests travel inside subnegotiations; a badly framed one would spill bytes into the
        // data stream and show up here.
        EXPECT_TRUE(Server.Data.empty());
    }
    // Bad settings are refused without a word to the server.
    EXPECT_FALSE(Device->SetState(Dcb(9600, 9, NOPARITY, ONESTOPBIT)));
    EXPECT_EQ(errno, EINVAL);
    // DTR as the handshake's other half holds output while DSR is off.
    ASSERT_TRUE(Device->SetState(Dtr));
    // XOFF keeps the byte written below in the queue, so there is output waiting when the hold is
    // asked for. The server has reported no modem state in this test, so DSR counts as off.
    ASSERT_TRUE(Device->Escape(SETXOFF));
    const uint8_t Byte = 'h';
    DWORD Done = 0, Errors = 0;
    ASSERT_TRUE(Device->Write(&Byte, 1, Done));
    // The hold must show with fOutxDsrFlow set and without it, which proves that the DTR handshake
    // alone is enough to bring it about.
    for (bool OutxDsrFlow : {true, false}) {
        Dtr.fOutxDsrFlow = OutxDsrFlow;
        ASSERT_TRUE(Device->SetState(Dtr));
        COMSTAT Stat{};
        ASSERT_TRUE(Device->ClearError(Errors, &Stat));
        EXPECT_TRUE(Stat.fDsrHold) << "fOutxDsrFlow " << OutxDsrFlow;
    }
    // A function number the device does not know is refused, not passed over in silence.
    EXPECT_FALSE(Device->Escape(77));
}

// The rows build on each other: a modem notice carries the whole state of the lines, and the
// status lasts until the next one. The row "all off" brings it to 0, which the line state rows
// after it count on, so the order of the table matters.
TEST_F(RemoteScripted, NotificationsRaiseEventsLinesAndErrors) {
    const uint8_t Line = ServerOffset + cpNotifyLineState;
    const uint8_t Modem = ServerOffset + cpNotifyModemState;
    struct TCase {
        const char* Name;
        uint8_t Command, Value;
        // Events follow the delta bits, the status follows the level bits. In the second row CTS
        // is on without its delta bit, so MS_CTS_ON stays in the status but EV_CTS is not raised.
        // Ringing has no such pair: both its start and its end raise EV_RING.
        DWORD Events; // raised with every event in the mask
        DWORD Status; // modem status after
        DWORD Errors; // ClearError after
    } Cases[] = {
        {"cts on", Modem, msDeltaCts | msCts, EV_CTS, MS_CTS_ON, 0},
        {"dsr and dcd on, cts stays", Modem, msDeltaDsr | msDeltaDcd | msCts | msDsr | msDcd, EV_DSR | EV_RLSD,
         MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON, 0},
        {"ring", Modem, msRing | msCts | msDsr | msDcd, EV_RING, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON, 0},
        {"all off, ring ended", Modem, msDeltaCts | msDeltaDsr | msDeltaDcd | msRingEnded,
         EV_CTS | EV_DSR | EV_RLSD | EV_RING, 0, 0},
        {"framing error", Line, lsFraming, EV_ERR, 0, CE_FRAME},
        {"parity and overrun", Line, lsParity | lsOverrun, EV_ERR, 0, CE_RXPARITY | CE_OVERRUN},
        {"break", Line, lsBreak, EV_BREAK, 0, CE_BREAK},
        {"data ready alone is nothing", Line, 0x01, 0, 0, 0},
    };
    const DWORD All = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR | EV_BREAK;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(Device->SetMask(All | EV_RXCHAR));
        TBytes Notice;
        AppendComPort(Notice, C.Command, {C.Value});
        Server.Send(Notice);
        // A byte after the notice: once it is in, the notice was taken.
        Server.Send(B({'.'}));
        DWORD Got = 0;
        ASSERT_TRUE(WaitFor(*Device, EV_RXCHAR, Got));
        // EV_RXCHAR comes from the dot and is not part of All, so it drops out of the comparison.
        EXPECT_EQ(Got & All, C.Events);
        DWORD Status = 0, Errors = 0;
        EXPECT_TRUE(Device->ModemStatus(Status));
        EXPECT_EQ(Status, C.Status);
        COMSTAT Stat{};
        EXPECT_TRUE(Device->ClearError(Errors, &Stat));
        EXPECT_EQ(Errors, C.Errors);
        // Just the dot is queued; the notice before it must not count as input. Reading the dot
        // below leaves the queue empty for the next row.
        EXPECT_EQ(Stat.cbInQue, 1u);
        uint8_t Dot;
        DWORD Done;
        EXPECT_TRUE(Device->Read(&Dot, 1, Done));
        EXPECT_TRUE(Device->ClearError(Errors, nullptr));
        EXPECT_EQ(Errors, 0u) << "errors are reported once";
    }
    // Events outside the mask are not kept for later.
    ASSERT_TRUE(Device->SetMask(EV_RXCHAR));
    TBytes Notice;
    AppendComPort(Notice, Modem, {msDeltaCts | msCts});
    Server.Send(Notice);
    Server.Send(B({'.'}));
    uint8_t Dot;
    DWORD Done, Ev = 0;
    ASSERT_TRUE(Device->SetTimeouts(COMMTIMEOUTS{0, 0, 5000, 0, 0}));
    // Reading the dot, with up to five seconds to arrive, proves that the CTS notice was handled
    // while the mask held EV_RXCHAR alone. Widening the mask sooner could let the change be raised
    // rightly and spoil the check.
    ASSERT_TRUE(Device->Read(&Dot, 1, Done));
    ASSERT_EQ(Done, 1u);
    ASSERT_TRUE(Device->SetMask(EV_RXCHAR | EV_CTS));
    // Gives the wait something to end on. If the earlier CTS change had been kept, it would turn
    // up in Ev beside EV_RXCHAR.
    Server.Send(B({'!'}));
    ASSERT_TRUE(WaitFor(*Device, EV_RXCHAR | EV_CTS, Ev));
    EXPECT_EQ(Ev, DWORD{EV_RXCHAR});
}

TEST_F(RemoteScripted, DataEscapedOnTheWireAndBack) {
    const TBytes Sent = AllByteValues(4);
    DWORD Done = 0;
    ASSERT_TRUE(Device->Write(Sent.data(), static_cast<DWORD>(Sent.size()), Done));
    EXPECT_EQ(Done, Sent.size());
    ASSERT_TRUE(Server.ReadUntil([&] { return Server.Data.size() >= Sent.size(); }));
    EXPECT_EQ(Server.Data, Sent);
    // Four rounds of the 256 byte values are 1024 bytes with four 0xFF among them, so 1028 bytes
    // cross the wire. Comparing the data alone would not notice needless bytes that the server's
    // parser takes out.
    EXPECT_EQ(Server.Wire, Sent.size() + 4) << "each 0xFF doubled, nothing else added";

    TBytes Wire;
    AppendEscaped(Wire, Sent.data(), Sent.size());
    Server.Send(Wire);
    TBytes Got(Sent.size());
    COMMTIMEOUTS T{0, 0, 5000, 0, 0};
    // The third field bounds the whole read at 5000 ms. The read asks for all 1024 bytes in one
    // call, and a lost byte shows as a smaller Done, not as a test that hangs.
    ASSERT_TRUE(Device->SetTimeouts(T));
    ASSERT_TRUE(Device->Read(Got.data(), static_cast<DWORD>(Got.size()), Done));
    ASSERT_EQ(Done, Got.size());
    EXPECT_EQ(Got, Sent);
}

TEST_F(RemoteScripted, TransmitQueueTakesWhatFitsAndWaitsForRoom) {
    // Output held as by a received XOFF: nothing leaves the queue, whatever
    // the socket could take.
    constexpr DWORD QueueBytes = 1024;
    ASSERT_TRUE(Device->Setup(4096, QueueBytes));
    ASSERT_TRUE(Device->Escape(SETXOFF));
    // Eight rounds of 256 make 2048 bytes, twice the queue: the first half fills it and the second
    // half is what has to wait.
    const TBytes Block = AllByteValues(2 * QueueBytes / 256);
    DWORD Done = 0, Errors = 0;
    // What fits is taken at once; the rest waits for room up to the time-out.
    ASSERT_TRUE(Device->SetTimeouts(COMMTIMEOUTS{0, 0, 0, 0, 50}));
    ASSERT_TRUE(Device->Write(Block.data(), static_cast<DWORD>(Block.size()), Done));
    // The write succeeds although half of the block was not taken. A time-out is no error, so a
    // caller has to go by Done to know where to continue.
    EXPECT_EQ(Done, QueueBytes);
    COMSTAT Stat{};
    ASSERT_TRUE(Device->ClearError(Errors, &Stat));
    EXPECT_EQ(Stat.cbOutQue, QueueBytes);
    EXPECT_TRUE(Stat.fXoffHold);

    // With no time-out a write waits for room: the hold ending lets it finish,
    auto WriteRest = [&](DWORD Count) {
        // Writes from the second half of the block in a thread of its own, because the call is
        // meant to block. errno is returned with the result, since the test's thread would not see
        // it.
        return std::async(std::launch::async, [this, &Block, Count] {
            DWORD D = 0;
            bool Ok = Device->Write(Block.data() + QueueBytes, Count, D);
            return std::tuple{Ok, D, errno};
        });
    };
    ASSERT_TRUE(Device->SetTimeouts(COMMTIMEOUTS{}));
    auto Blocked = WriteRest(QueueBytes);
    // Still waiting after 100 ms shows that the full queue holds the write back. Without this
    // check, a write that wrongly returned at once could pass for one that was let go by SETXON.
    EXPECT_EQ(Blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    ASSERT_TRUE(Device->Escape(SETXON));
    auto [Ok, Written, Err] = Blocked.get();
    EXPECT_TRUE(Ok);
    EXPECT_EQ(Written, QueueBytes);
    // The first half came from the timed write and the second from the blocked one, so equality
    // with Block covers the seam between the two calls as well.
    ASSERT_TRUE(Server.ReadUntil([&] { return Server.Data.size() >= Block.size(); }));
    EXPECT_EQ(Server.Data, Block) << "in order, nothing lost or doubled";

    // and Cancel ends it.
    ASSERT_TRUE(Device->Escape(SETXOFF));
    // The server has received everything, so the queue has room for exactly these 1024 bytes and
    // this write returns despite the hold. The ten bytes after it then find no room.
    ASSERT_TRUE(Device->Write(Block.data(), QueueBytes, Done));
    auto Cancelled = WriteRest(10);
    EXPECT_EQ(Cancelled.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    Device->Cancel();
    std::tie(Ok, Written, Err) = Cancelled.get();
    EXPECT_FALSE(Ok);
    EXPECT_EQ(Err, ECANCELED);
}

TEST_F(RemoteScripted, TransmitEmptyWhenTheServerHasEverything) {
    // One write that the queue takes whole, as the transmit pump makes them.
    const TBytes Sent = AllByteValues(64);
    // The queue is made as large as the block, 64 rounds or 16384 bytes, so the write can hand
    // over everything without waiting for room.
    ASSERT_TRUE(Device->Setup(4096, static_cast<DWORD>(Sent.size())));
    // Set before the write: an event outside the mask is not kept, so with a later mask the queue
    // could run empty unnoticed. Set now, the event is still there when WaitFor asks after the
    // server has read everything.
    ASSERT_TRUE(Device->SetMask(EV_TXEMPTY));
    DWORD Done = 0, Ev = 0;
    ASSERT_TRUE(Device->Write(Sent.data(), static_cast<DWORD>(Sent.size()), Done));
    ASSERT_TRUE(Server.ReadUntil([&] { return Server.Data.size() >= Sent.size(); }));
    ASSERT_TRUE(WaitFor(*Device, EV_TXEMPTY, Ev));
    EXPECT_EQ(Ev, DWORD{EV_TXEMPTY});
    COMSTAT Stat{};
    DWORD Errors;
    ASSERT_TRUE(Device->ClearError(Errors, &Stat));
    EXPECT_EQ(Stat.cbOutQue, 0u);
}

TEST(RemoteGone, EveryCallFailsAsOnAPulledOutAdapter) {
    struct TCase {
        const char* Name;
        std::function<void(int)> Go; // what the server does to the connection
    } Cases[] = {
        {"end of stream", [](int Fd) { ::shutdown(Fd, SHUT_WR); }},
        {"reset",
         [](int Fd) {
             linger L{1, 0};
             ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &L, sizeof L);
             ::shutdown(Fd, SHUT_RDWR);
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScriptedServer Server;
        int Errno = 0;
        auto Device = Server.Open(AgreeOptions(), Errno);
        ASSERT_TRUE(Device) << std::strerror(Errno);
        ASSERT_TRUE(Device->SetMask(EV_RXCHAR | EV_CTS));
        C.Go(Server.Conn);
        DWORD Ev = 0;
        // EIO also tells a noticed loss from WaitFor's own rescue: had the device missed it, the
        // wait would have ended through Cancel after ten seconds and not with this error.
        EXPECT_FALSE(WaitFor(*Device, EV_RXCHAR, Ev));
        EXPECT_EQ(errno, EIO);
        // Every later call fails at once, the same way.
        DCB D{};
        DWORD W = 0;
        uint8_t Byte = 0;
        COMSTAT Stat{};
        const std::pair<const char*, std::function<bool()>> Calls[] = {
            {"GetState", [&] { return Device->GetState(D); }},
            {"SetMask", [&] { return Device->SetMask(EV_RXCHAR); }},
            {"WaitEvent", [&] { return Device->WaitEvent(W); }},
            {"ClearError", [&] { return Device->ClearError(W, &Stat); }},
            {"ModemStatus", [&] { return Device->ModemStatus(W); }},
            {"Escape", [&] { return Device->Escape(SETDTR); }},
            {"Read", [&] { return Device->Read(&Byte, 1, W); }},
            {"Write", [&] { return Device->Write(&Byte, 1, W); }},
        };
        for (const auto& [Name, Call] : Calls) {
            // Cleared before each call, since an EIO left by the previous one would otherwise hide
            // a call that fails without giving its reason.
            errno = 0;
            EXPECT_FALSE(Call()) << Name;
            EXPECT_EQ(errno, EIO) << Name;
        }
        Device->Close();
    }
}

TEST(RemoteOpen, FailsWithTheReason) {
    struct TCase {
        const char* Name;
        TBytes Answer;
        int Errno;
    } Cases[] = {
        {"server refuses the control option", B({255, 254, 44}), EPROTONOSUPPORT},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TScriptedServer Server;
        int Errno = 0;
        EXPECT_FALSE(Server.Open(C.Answer, Errno));
        EXPECT_EQ(Errno, C.Errno);
    }
    int Errno = 0;
    // The port number comes from FreeLocalPort and has no listener, so the refusal by the system
    // has to reach the caller unchanged. The address without a port below fails as a bad argument
    // instead.
    EXPECT_FALSE(OpenRemoteDevice("rfc2217://127.0.0.1:" + std::to_string(FreeLocalPort()), Errno));
    EXPECT_EQ(Errno, ECONNREFUSED);
    EXPECT_FALSE(OpenRemoteDevice("rfc2217://127.0.0.1", Errno));
    EXPECT_EQ(Errno, EINVAL);
}

// A server that floods negotiation requests and never reads. A request
// repeated for an option already refused is not answered again, so it makes
// the device hold nothing; requests that each change the option's state must
// be answered, and once the answers it does not take reach the bound the
// server is no longer read, and then cut off as a lost device.
TEST(RemoteFlood, HeldWithinABoundAndCutOffWhenTheServerDoesNotRead) {
    // Both rows send well-formed requests without pause while the server reads nothing. They
    // differ in whether an answer is owed: DO 5 is refused once and then ignored, whereas DO 0
    // followed by DONT 0 switches the option back and forth.
    struct TCase {
        const char* Name;
        TBytes Request; // sent over and over
        bool CutOff;
    } Cases[] = {
        {"the same refused request", B({255, 253, 5}), false},
        {"binary on and off", B({255, 253, 0, 255, 254, 0}), true},
    };
    constexpr size_t FloodBytes = 256u << 20; // far past any bound the device may keep
    constexpr long BoundBytes = 64L << 20;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Taken before the server and the device exist, so their own memory counts towards the
        // bound as well.
        const long Before = ResidentBytes();
        TScriptedServer Server;
        int Errno = 0;
        auto Device = Server.Open(AgreeOptions(), Errno);
        ASSERT_TRUE(Device) << std::strerror(Errno);
        ASSERT_TRUE(Device->SetTimeouts(COMMTIMEOUTS{0, 0, 30000, 0, 0}));
        // A count of copies, not bytes. The row that must be cut off may send up to 256 MiB, or
        // 44739242 copies of six bytes; the harmless one sends about 8 MiB, as all of it has to be
        // read through.
        const size_t Copies = C.CutOff ? FloodBytes / C.Request.size() : (8u << 20) / C.Request.size();
        // Sending needs its own thread because send blocks once the device stops reading. A failed
        // send ends the loop, and MSG_NOSIGNAL turns a closed connection into an error instead of
        // a signal that would kill the test. The final 'z' is the one data byte in the flood.
        std::thread Flood([&] {
            TBytes Block;
            for (int I = 0; I < 4096; ++I) Block.insert(Block.end(), C.Request.begin(), C.Request.end());
            for (size_t Sent = 0; Sent < Copies; Sent += 4096)
                if (::send(Server.Conn, Block.data(), Block.size(), MSG_NOSIGNAL) <= 0) return;
            ::send(Server.Conn, "z", 1, MSG_NOSIGNAL);
        });
        uint8_t Got = 0;
        DWORD Done = 0;
        // Negotiation yields no data, so this read stays waiting until the 'z' comes through, the
        // device is declared lost, or 30 seconds pass.
        const bool Read = Device->Read(&Got, 1, Done);
        // Saved at once, because measuring the memory next may change errno.
        const int ReadErrno = errno;
        EXPECT_LT(ResidentBytes() - Before, BoundBytes);
        if (C.CutOff) {
            // Lost, with the reason; the flood ends with the connection.
            EXPECT_FALSE(Read);
            EXPECT_EQ(ReadErrno, RemoteNotReading);
            EXPECT_EQ(ExplainRemoteError(ReadErrno), "the server does not read");
            DWORD Status = 0;
            EXPECT_FALSE(Device->ModemStatus(Status));
            EXPECT_EQ(errno, RemoteNotReading);
        } else {
            // Read through, answered once, and the device goes on.
            ASSERT_TRUE(Read) << std::strerror(ReadErrno);
            EXPECT_EQ(Got, 'z');
            // Until now the server has read nothing of what the device sent during the flood. The
            // mark goes out behind any answers, so when it arrives they are all in Raw and can be
            // counted.
            const uint8_t Mark = 'm';
            ASSERT_TRUE(Device->Write(&Mark, 1, Done));
            ASSERT_TRUE(Server.ReadUntil([&] { return !Server.Data.empty(); }));
            const TBytes Refusal = B({255, 252, 5});
            size_t Answers = 0;
            for (auto At = Server.Raw.begin();
                 (At = std::search(At, Server.Raw.end(), Refusal.begin(), Refusal.end())) != Server.Raw.end(); ++At)
                ++Answers;
            EXPECT_EQ(Answers, 1u);
        }
        // Closing comes before the join: a sender still blocked in send is released by the end of
        // the connection, while joining first could wait for it without end.
        Device->Cancel();
        Device->Close();
        Flood.join();
    }
}

// An open given up by the thread that waits for it ends at once, and the
// connection it made is closed.
TEST(RemoteOpen, GivenUpWhileTheServerIsSilent) {
    uint16_t Port = 0;
    const int Listen = ListenLocal(Port);
    int Accepted = -1;
    // Called while the open waits; returning false gives the open up. It accepts the connection
    // first, so the test holds the other end and can watch what becomes of it.
    const TOpenWait GiveUp = [&](int) {
        // The connection is made (the kernel accepts it); nobody answers.
        pollfd P{Listen, POLLIN, 0};
        if (::poll(&P, 1, 5000) == 1) Accepted = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC);
        return false;
    };
    int Errno = 0;
    EXPECT_FALSE(OpenRemoteDevice("rfc2217://127.0.0.1:" + std::to_string(Port), Errno, GiveUp));
    EXPECT_EQ(Errno, ECANCELED);
    ASSERT_GE(Accepted, 0);
    // The device's side closes: the rest of what it sent, then the end.
    pollfd P{Accepted, POLLIN, 0};
    char Buf[256];
    // Starts at 1 to enter the loop, which reads off whatever the device sent on opening. Zero
    // then means that the other side has closed; a poll that runs out after ten seconds leaves N
    // positive and fails the check below.
    ssize_t N = 1;
    while (N > 0 && ::poll(&P, 1, 10000) == 1) N = ::recv(Accepted, Buf, sizeof Buf, 0);
    EXPECT_EQ(N, 0);
    ::close(Accepted);
    ::close(Listen);
}

TEST(RemoteOpen, RawTcpMovesBytesAndTakesSettingsAsNoOps) {
    TScriptedServer Server;
    int Errno = 0;
    // The list of answers is empty because a plain tcp connection negotiates nothing.
    auto Device = Server.Open({}, Errno, "tcp");
    ASSERT_TRUE(Device) << std::strerror(Errno);
    DCB D{};
    ASSERT_TRUE(Device->GetState(D));
    D.BaudRate = 115200;
    EXPECT_TRUE(Device->SetState(D));
    EXPECT_TRUE(Device->Escape(SETBREAK));
    // Preset to 1 so that the 0 expected below proves the call filled it in: without the control
    // option no modem lines are known.
    DWORD Status = 1;
    EXPECT_TRUE(Device->ModemStatus(Status));
    EXPECT_EQ(Status, 0u);
    const TBytes Sent = AllByteValues(2);
    DWORD Done = 0;
    ASSERT_TRUE(Device->Write(Sent.data(), static_cast<DWORD>(Sent.size()), Done));
    // Raw: the server sees the bytes as they are, 0xFF single. (The scripted
    // server parses as Telnet, so count the wire instead.)
    ASSERT_TRUE(Server.ReadUntil([&] { return Server.Wire >= Sent.size(); }));
    // Two rounds are 512 bytes. Telnet doubling would have made it 514, and a settings request
    // from the calls above would have added more.
    EXPECT_EQ(Server.Wire, Sent.size());
    Server.Send(Sent);
    TBytes Got(Sent.size());
    ASSERT_TRUE(Device->SetTimeouts(COMMTIMEOUTS{0, 0, 5000, 0, 0}));
    ASSERT_TRUE(Device->Read(Got.data(), static_cast<DWORD>(Got.size()), Done));
    EXPECT_EQ(Got, Sent);
    Device->Cancel();
    Device->Close();
}

// ------------------------------------------------------------- ser2net

class RemoteSer2net : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, so the tests may use Server without
        // checking it for null.
        if (!TSer2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh installs it)";
        Server = std::make_unique<TSer2net>(Pty.SlavePath, RawPty.SlavePath);
    }
    std::shared_ptr<TCommDevice> Open(bool Control) {
        int Errno = 0;
        auto D = OpenRemoteDevice(Server->Url(Control), Errno);
        EXPECT_TRUE(D) << std::strerror(Errno);
        // Reads and writes are both limited to five seconds in total, so a server that stops
        // moving data fails a test instead of blocking it.
        if (D) D->SetTimeouts(COMMTIMEOUTS{0, 0, 5000, 0, 5000});
        return D;
    }
    // The terminals are declared before the server: their paths exist when SetUp starts it, and
    // they outlast it when the fixture is torn down.
    TPtyPair Pty;
    TPtyPair RawPty;
    std::unique_ptr<TSer2net> Server;
};

TEST_F(RemoteSer2net, SettingsReachTheTerminal) {
    auto Device = Open(true);
    ASSERT_TRUE(Device);
    // A pseudo-terminal keeps the speed, the stop bits and the parity's
    // odd and stick bits; it forces 8 bits and no parity enable, so the data
    // size and even-or-none are only seen on the wire (the scripted server),
    // and with no parity the odd and stick bits mean nothing.
    struct TCase {
        uint32_t Baud;
        uint8_t Size, Parity, Stop;
        speed_t Speed;
        tcflag_t Cflag;
    } Cases[] = {
        {115200, 8, NOPARITY, ONESTOPBIT, 115200, 0},
        {9600, 7, EVENPARITY, TWOSTOPBITS, 9600, CSTOPB},
        {19200, 7, ODDPARITY, ONESTOPBIT, 19200, PARODD},
        {38400, 6, NOPARITY, TWOSTOPBITS, 38400, CSTOPB},
        {1200, 5, NOPARITY, ONE5STOPBITS, 1200, CSTOPB},
        {250000, 8, ODDPARITY, ONESTOPBIT, 250000, PARODD},
        // Last: this ser2net leaves the stick bit on for odd and even after
        // mark or space.
        {4800, 8, SPACEPARITY, TWOSTOPBITS, 4800, CMSPAR | CSTOPB},
        {57600, 8, MARKPARITY, ONESTOPBIT, 57600, PARODD | CMSPAR},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Baud);
        DCB D{};
        // Reading the state first leaves the fields that a row does not name, flow control among
        // them, as the device has them.
        ASSERT_TRUE(Device->GetState(D));
        D.BaudRate = C.Baud;
        D.ByteSize = C.Size;
        D.Parity = C.Parity;
        D.StopBits = C.Stop;
        ASSERT_TRUE(Device->SetState(D));
        // Without parity only the stop bits are compared. With parity, the odd and stick bits must
        // match as well: the mark row wants both set and CSTOPB clear, the space row the stick bit
        // without the odd one.
        const tcflag_t Bits = C.Parity == NOPARITY ? CSTOPB : PARODD | CMSPAR | CSTOPB;
        termios2 T{};
        // SetState returns before the server has applied the requests, so the terminal is looked
        // at up to 100 times, 50 ms apart, for five seconds at most. The last reading stays in T,
        // and a mismatch is reported with the values found.
        for (int I = 0; I < 100; ++I) {
            ASSERT_EQ(::ioctl(Pty.Slave, TCGETS2, &T), 0);
            if (T.c_ospeed == C.Speed && (T.c_cflag & Bits) == C.Cflag) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(T.c_ospeed, C.Speed);
        EXPECT_EQ(T.c_cflag & Bits, C.Cflag);
    }
}

TEST_F(RemoteSer2net, AllByteValuesBothWaysUnchanged) {
    for (bool Control : {true, false}) {
        SCOPED_TRACE(Control ? "rfc2217" : "tcp");
        auto Device = Open(Control);
        ASSERT_TRUE(Device);
        // The server offers each terminal in one way: Pty behind the controlled port and RawPty
        // behind the plain one.
        TPtyPair& Far = Control ? Pty : RawPty;
        const TBytes Sent = AllByteValues(16);
        DWORD Done = 0;
        ASSERT_TRUE(Device->Write(Sent.data(), static_cast<DWORD>(Sent.size()), Done));
        std::string AtTerminal = Far.ReadExactly(Sent.size());
        EXPECT_EQ(TBytes(AtTerminal.begin(), AtTerminal.end()), Sent);

        ASSERT_TRUE(Far.WriteAll(AsString(Sent)));
        TBytes Got(Sent.size());
        ASSERT_TRUE(Device->Read(Got.data(), static_cast<DWORD>(Got.size()), Done));
        // Cut to what was read, so a short read fails on its length and does not show up as a run
        // of zero bytes.
        Got.resize(Done);
        EXPECT_EQ(Got, Sent);
        Device->Cancel();
        Device->Close();
    }
}

TEST_F(RemoteSer2net, KilledServerIsALostDevice) {
    auto Device = Open(true);
    ASSERT_TRUE(Device);
    ASSERT_TRUE(Device->SetMask(EV_RXCHAR));
    // The wait runs beside the test so that the server can be stopped under it. Should Stop win
    // the race, the result is the same, since calls made after the loss fail with EIO too.
    auto Waiting = std::async(std::launch::async, [&] {
        DWORD Ev = 0;
        bool Ok = Device->WaitEvent(Ev);
        return std::pair{Ok, errno};
    });
    Server->Stop();
    auto [Ok, Err] = Waiting.get();
    EXPECT_FALSE(Ok);
    EXPECT_EQ(Err, EIO);
    uint8_t Byte = 0;
    DWORD Done = 0;
    EXPECT_FALSE(Device->Write(&Byte, 1, Done));
    EXPECT_EQ(errno, EIO);
    // And a server that comes back takes a new connection.
    Server->Start();
    // The old device stays lost, so coming back means opening a new one. The terminals belong to
    // the fixture and outlive the restart, which lets the zero byte written here arrive at the
    // same Pty.
    auto Again = Open(true);
    ASSERT_TRUE(Again);
    ASSERT_TRUE(Again->Write(&Byte, 1, Done));
    EXPECT_EQ(Pty.ReadExactly(1), std::string(1, '\0'));
}

} // namespace
} // namespace bp::test
