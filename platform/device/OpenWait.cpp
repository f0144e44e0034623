// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/device/OpenWait.h"

#include <cerrno>
#include <poll.h>

namespace bp {

// Hands the wait to Wait if set, else polls without timeout, polling again when a signal
// interrupts.
bool AwaitOpen(int ReadyFd, const TOpenWait& Wait) {
    if (Wait) return Wait(ReadyFd);
    pollfd P{ReadyFd, POLLIN, 0};
    while (::poll(&P, 1, -1) < 0 && errno == EINTR) {}
    return true;
}

} // namespace bp
