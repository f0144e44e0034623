// SPDX-License-Identifier: GPL-3.0-or-later
// ser2net in the foreground on 127.0.0.1, for tests and benchmarks of remote
// ports: an rfc2217 accepter and a plain tcp accepter, each with a terminal
// behind it (one terminal for both, or one each: ser2net lets go of a
// terminal only some time after its connection closed). And the two socket
// helpers such runs need.
// Threads: one thread makes, starts, stops and destroys a TSer2net; Url and
// the ports may be read from any thread while it lives. No Qt.
#pragma once

#include "tests/support/TempFolder.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace bp::test {

class TSer2net {
public:
    static bool Installed();
    // Writes the configuration for the two terminals at Baud and starts the
    // server; throws std::runtime_error when it does not come up.
    TSer2net(const std::string& ControlDevice, const std::string& RawDevice, unsigned Baud = 9600);
    // Stops the server and removes its folder.
    ~TSer2net();
    TSer2net(const TSer2net&) = delete;
    TSer2net& operator=(const TSer2net&) = delete;

    // Starts the server again after Stop; returns once it accepts.
    void Start();
    // Kills the server at once, as a crash would.
    void Stop();
    // "rfc2217://127.0.0.1:N" for the control accepter, "tcp://127.0.0.1:N"
    // for the raw one.
    std::string Url(bool Control) const;

    uint16_t ControlPort = 0, RawPort = 0;

private:
    TTempFolder FDir{"bytepane-ser2net"};
    pid_t FPid = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeLocalPort();
// A socket connected to 127.0.0.1:Port; -1 when nothing accepts there.
int ConnectLocal(uint16_t Port);

} // namespace bp::test
