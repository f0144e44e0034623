// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet side of a remote serial port: option negotiation, the serial
// port control option (44) with its requests and the server's notifications,
// and the doubling of 0xFF in the data. A pure codec: bytes in, data bytes,
// reply bytes and notices out, no socket. One object per connection; it is not
// thread-safe, its owner calls it from one thread at a time. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bp::telnet {

using TBytes = std::vector<uint8_t>;

// Telnet command bytes.
constexpr uint8_t SE = 240;
constexpr uint8_t NOP = 241;
constexpr uint8_t SB = 250;
constexpr uint8_t WILL = 251;
constexpr uint8_t WONT = 252;
constexpr uint8_t DO = 253;
constexpr uint8_t DONT = 254;
constexpr uint8_t IAC = 255;

// Options.
constexpr uint8_t TELOPT_BINARY = 0;
constexpr uint8_t TELOPT_ECHO = 1;
constexpr uint8_t TELOPT_SGA = 3;
constexpr uint8_t TELOPT_COM_PORT = 44;

// Requests of the serial port control option, client to server; the server
// answers and notifies with the same code plus ServerOffset.
enum TComPortCommand : uint8_t {
    cpSignature = 0,
    cpSetBaudRate = 1,
    cpSetDataSize = 2,
    cpSetParity = 3,
    cpSetStopSize = 4,
    cpSetControl = 5,
    cpNotifyLineState = 6,
    cpNotifyModemState = 7,
    cpFlowSuspend = 8,
    cpFlowResume = 9,
    cpSetLineStateMask = 10,
    cpSetModemStateMask = 11,
    cpPurgeData = 12,
};
constexpr uint8_t ServerOffset = 100;

// Values of the parity, stop size, control and purge requests.
enum : uint8_t { cpParityNone = 1, cpParityOdd = 2, cpParityEven = 3, cpParityMark = 4, cpParitySpace = 5 };
enum : uint8_t { cpStop1 = 1, cpStop2 = 2, cpStop15 = 3 };
enum : uint8_t {
    ctlOutNone = 1,
    ctlOutXonXoff = 2,
    ctlOutHardware = 3,
    ctlBreakOn = 5,
    ctlBreakOff = 6,
    ctlDtrOn = 8,
    ctlDtrOff = 9,
    ctlRtsOn = 11,
    ctlRtsOff = 12,
    ctlInNone = 14,
    ctlInXonXoff = 15,
    ctlInHardware = 16,
    ctlInDtr = 18,
    ctlOutDsr = 19,
};
enum : uint8_t { purgeRx = 1, purgeTx = 2, purgeBoth = 3 };

// Line state bits of a line state notification.
constexpr uint8_t lsOverrun = 0x02;
constexpr uint8_t lsParity = 0x04;
constexpr uint8_t lsFraming = 0x08;
constexpr uint8_t lsBreak = 0x10;
// Modem state bits of a modem state notification.
constexpr uint8_t msDeltaCts = 0x01;
constexpr uint8_t msDeltaDsr = 0x02;
constexpr uint8_t msRingEnded = 0x04;
constexpr uint8_t msDeltaDcd = 0x08;
constexpr uint8_t msCts = 0x10;
constexpr uint8_t msDsr = 0x20;
constexpr uint8_t msRing = 0x40;
constexpr uint8_t msDcd = 0x80;

// Appends Data to Out with every 0xFF doubled.
void AppendEscaped(TBytes& Out, const uint8_t* Data, size_t Count);
// Appends one serial port control request with its value (escaped).
void AppendComPort(TBytes& Out, uint8_t Command, const TBytes& Value);
// The 4-byte, most significant first, value of a speed request.
TBytes BaudValue(uint32_t Baud);

// A subnegotiation of the serial port control option that the server sent:
// its command code (server's, with the offset) and value, unescaped.
struct TComPortNotice {
    uint8_t Command = 0;
    TBytes Value;
    bool operator==(const TComPortNotice&) const = default;
};

class TCodec {
public:
    // The requests that open a session: binary both ways, suppress go-ahead,
    // and the serial port control option.
    TBytes Start();

    // Takes bytes received from the server; appends the data bytes to Data,
    // the bytes to answer with to Reply and the server's serial port control
    // subnegotiations to Notices. A command or subnegotiation may be split
    // across calls at any byte.
    void Receive(const uint8_t* In, size_t Count, TBytes& Data, TBytes& Reply, std::vector<TComPortNotice>& Notices);

    // The server has agreed to take serial port control requests / refused.
    bool ComPortAgreed() const { return FLocal[TELOPT_COM_PORT] == qYes; }
    bool ComPortRefused() const { return FLocal[TELOPT_COM_PORT] == qNo && FAsked[TELOPT_COM_PORT]; }

private:
    enum TQ : uint8_t { qNo, qYes, qWant };
    enum TState : uint8_t { sData, sIac, sOption, sSbOption, sSb, sSbIac };
    bool Wanted(uint8_t Option) const;
    void Negotiate(uint8_t Verb, uint8_t Option, TBytes& Reply);

    TState FState = sData;
    uint8_t FVerb = 0;
    uint8_t FSbOption = 0;
    bool FSbOverflow = false;
    TBytes FSb;
    TQ FLocal[256] = {};  // options we perform (WILL)
    TQ FRemote[256] = {}; // options the server performs (DO)
    bool FAsked[256] = {};
    bool FLocalRefused[256] = {};  // we answered a request to perform it with WONT
    bool FRemoteRefused[256] = {}; // we answered an offer to perform it with DONT
};

} // namespace bp::telnet
