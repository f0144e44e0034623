// SPDX-License-Identifier: GPL-3.0-or-later
// How the opening thread waits for an open that takes long (a remote port's
// lookup, connect and negotiation run on a thread of their own). The caller
// of the open hands its wait down with the open; nothing is kept per thread
// or per process. Any thread. No Qt.
#pragma once

#include <functional>

namespace bp {

// Wait(ReadyFd) returns true once ReadyFd is readable, or false to give the
// open up (the panel keeps the user-interface thread answering in it, and
// its Close gives the open up).
using TOpenWait = std::function<bool(int ReadyFd)>;

// Waits for ReadyFd with Wait, or without one blocks until it is readable.
// False: the open is given up.
bool AwaitOpen(int ReadyFd, const TOpenWait& Wait);

} // namespace bp
