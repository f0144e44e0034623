// A serial port on another machine behind a port handle: "rfc2217://HOST:PORT"
// (Telnet with the serial port control option: settings, lines, break,
// notifications, purge) or "tcp://HOST:PORT" (raw bytes, no control; settings
// and lines are accepted and change nothing). Thread rules are those of
// TCommDevice: every call from any thread. No Qt.
#pragma once

#include "platform/device/CommDevice.h"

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

// Connects (a few seconds at most) and, for rfc2217, negotiates the serial
// port control option. Null with Errno set on failure: the resolver's or the
// connection's error, ETIMEDOUT, or EPROTONOSUPPORT when the server will not
// take serial port control. Any thread.
std::shared_ptr<TCommDevice> OpenRemoteDevice(const std::string& Url, int& Errno);

} // namespace bp
