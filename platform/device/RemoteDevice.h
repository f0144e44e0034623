// SPDX-License-Identifier: GPL-3.0-or-later
// A serial port on another machine behind a port handle: "rfc2217://HOST:PORT"
// (Telnet with the serial port control option: settings, lines, break,
// notifications, purge) or "tcp://HOST:PORT" (raw bytes, no control; settings
// and lines are accepted and change nothing). Thread rules are those of
// TCommDevice: every call from any thread. No Qt.
#pragma once

#include "platform/device/CommDevice.h"
#include "platform/device/OpenWait.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

namespace bp {

struct TRemoteAddress {
    bool Control = false; // rfc2217:// rather than tcp://
    std::string Host;     // without the brackets of an IPv6 literal
    uint16_t Port = 0;
};

// "rfc2217://HOST:PORT" or "tcp://HOST:PORT", HOST a name, an IPv4 address or
// a bracketed IPv6 address, PORT 1 to 65535; false for any other text.
bool ParseRemoteUrl(const std::string& Url, TRemoteAddress& Address);

// Whether a server takes a connection at Url within TimeoutMs (the connection
// is closed at once, before any negotiation). Blocks: any thread but the
// user-interface thread.
bool RemoteAnswers(const std::string& Url, int TimeoutMs);

// The errno of an open whose host name the resolver does not know, and the
// one every call of a remote port fails with once its connection ended
// because the server took nothing of what it was sent.
constexpr int RemoteHostNotFound = ENXIO;
constexpr int RemoteNotReading = ECOMM;

// Looks the host up, connects (a few seconds at most) and, for rfc2217,
// negotiates the serial port control option, all on a thread of its own;
// the calling thread waits through AwaitOpen with Wait, which can keep it
// answering and give the open up (ECANCELED at once). Null
// with Errno set on failure: RemoteHostNotFound, the connection's error,
// ETIMEDOUT, ECANCELED, or EPROTONOSUPPORT when the server will not take
// serial port control. Any thread.
std::shared_ptr<TCommDevice> OpenRemoteDevice(const std::string& Url, int& Errno, const TOpenWait& Wait = {});

// Why a remote port could not be opened or was lost, in a few words
// ("connection refused", "host not found", "timed out", "the server does
// not read"); empty for 0.
std::string ExplainRemoteError(int Errno);

} // namespace bp
