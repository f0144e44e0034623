// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted remote-port server.
#include "tests/support/ScriptedServer.h"

#include "platform/device/RemoteDevice.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bp::test {

using namespace telnet;

// Plays the server end of a remote port over a loopback socket. The constructor starts listening
// on a port the kernel picks, Open accepts the device's connection into Conn and sends the
// scripted answer, and ReadUntil feeds what arrives through the codec into Data and Requests for
// the test to inspect. Send and ReadUntil work on Conn, so a successful Open comes first.
int ListenLocal(uint16_t& Port, int Backlog) {
    int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    // The zeroed address asks for port 0, which makes the kernel choose a free one; getsockname
    // then reads back the number it chose.
    if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || ::listen(Fd, Backlog) != 0 ||
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len) != 0) {
        if (Fd >= 0) ::close(Fd);
        throw std::runtime_error("listen");
    }
    Port = ntohs(A.sin_port);
    return Fd;
}

const TBytes& AgreeOptions() {
    static const TBytes Answer{IAC, DO,   TELOPT_BINARY, IAC, DO,   TELOPT_SGA, IAC, DO, TELOPT_COM_PORT,
                               IAC, WILL, TELOPT_BINARY, IAC, WILL, TELOPT_SGA};
    return Answer;
}

TScriptedServer::TScriptedServer() { FListen = ListenLocal(Port); }

TScriptedServer::~TScriptedServer() {
    if (Conn >= 0) ::close(Conn);
    ::close(FListen);
}

std::string TScriptedServer::Url(const char* Scheme) const {
    return std::string(Scheme) + "://127.0.0.1:" + std::to_string(Port);
}

std::shared_ptr<TCommDevice> TScriptedServer::Open(const TBytes& Answer, int& Errno, const char* Scheme) {
    // The device opens on a second thread because this one has to accept and answer meanwhile. The
    // lambda refers to Errno and Scheme in this frame, which holds because the future is waited
    // for before the frame goes.
    auto Opening = std::async(std::launch::async, [&] { return OpenRemoteDevice(Url(Scheme), Errno); });
    pollfd P{FListen, POLLIN, 0};
    // With no connection within 5 s nothing is accepted or sent, and the caller gets whatever the
    // open itself returned.
    if (::poll(&P, 1, 5000) == 1) {
        Conn = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        Send(Answer);
    }
    return Opening.get();
}

void TScriptedServer::Send(const TBytes& Bytes) const {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
    // program. A partial send throws as well.
    if (!Bytes.empty() && ::send(Conn, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Bytes.size()))
        throw std::runtime_error("send");
}

bool TScriptedServer::ReadUntil(const std::function<bool()>& Done) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Done is asked before any read, so a condition that already holds returns true without
    // touching the socket.
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= Deadline) return false;
        pollfd P{Conn, POLLIN, 0};
        if (::poll(&P, 1, 50) != 1) continue;
        uint8_t Buf[65536];
        ssize_t N = ::recv(Conn, Buf, sizeof Buf, 0);
        // A closed or failed connection gives false without waiting for the deadline.
        if (N <= 0) return false;
        // The codec's fourth argument is thrown away: this loop sends nothing back, so the device
        // hears only what the test passes to Send.
        TBytes Ignored;
        Wire += static_cast<size_t>(N);
        Raw.insert(Raw.end(), Buf, Buf + N);
        FCodec.Receive(Buf, static_cast<size_t>(N), Data, Ignored, Requests);
    }
    return true;
}

// Looks only at requests already parsed by ReadUntil; it does not read the socket.
bool TScriptedServer::HasRequest(const TComPortNotice& R) const {
    return std::find(Requests.begin(), Requests.end(), R) != Requests.end();
}

} // namespace bp::test
