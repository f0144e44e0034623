// SPDX-License-Identifier: GPL-3.0-or-later
// A server on 127.0.0.1 that plays its side of a remote port from the test:
// it takes one connection, answers the negotiation with what it is given,
// and parses what the device sends back into data and control requests.
// Threads: one thread drives a server; Port may be read from any. No Qt.
#pragma once

#include "platform/device/CommDevice.h"
#include "platform/device/Rfc2217.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bp::test {

// A listening socket on 127.0.0.1 with a free port (Backlog connections may
// wait to be accepted); throws std::runtime_error when it cannot be made.
int ListenLocal(uint16_t& Port, int Backlog = 4);

// What a server that takes serial port control answers at once: it will do
// binary, go-ahead suppression and the control option, and asks for binary
// and go-ahead suppression from the device.
const telnet::TBytes& AgreeOptions();

class TScriptedServer {
public:
    TScriptedServer();
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer&) = delete;
    TScriptedServer& operator=(const TScriptedServer&) = delete;

    // "rfc2217://127.0.0.1:PORT" (or another scheme).
    std::string Url(const char* Scheme = "rfc2217") const;
    // Opens the device while this server accepts it and answers its
    // negotiation with Answer.
    std::shared_ptr<TCommDevice> Open(const telnet::TBytes& Answer, int& Errno, const char* Scheme = "rfc2217");
    void Send(const telnet::TBytes& Bytes) const;
    // Takes in what the device sent until Done holds (5 s at most).
    bool ReadUntil(const std::function<bool()>& Done);
    bool HasRequest(const telnet::TComPortNotice& R) const;

    uint16_t Port = 0;
    int Conn = -1;
    size_t Wire = 0;    // bytes received on the wire
    telnet::TBytes Raw; // and those bytes themselves
    telnet::TBytes Data;
    std::vector<telnet::TComPortNotice> Requests;

private:
    int FListen = -1;
    telnet::TCodec FCodec;
};

} // namespace bp::test
