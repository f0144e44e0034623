// SPDX-License-Identifier: GPL-3.0-or-later
// The watcher loop and its dispatch.
#include "serial/ComThread.h"

#include <algorithm>

namespace bp {

namespace {

// Pause after a failed wait: starts small and grows, so a device that keeps
// failing (pulled out, or refusing the wait) never makes the watcher spin.
constexpr unsigned FirstBackoffMs = 1;
constexpr unsigned LastBackoffMs = 200;

} // namespace

TComThread::TComThread(TComWatched* ACom) : TThread(true), FCom(ACom) {
    SetPriority(tpTimeCritical);
    Resume();
}

TComThread::~TComThread() {
    Terminate();
    HANDLE Handle = FCom->WatchedHandle();
    SetCommMask(Handle, 0);
    // A handler blocked in a transfer (a write on a stalled line) would keep
    // the thread from ever seeing the flag: end every call in progress. The
    // device is closed right after this anyway.
    CancelCommIo(Handle);
    WaitFor();
}

void TComThread::Execute() {
    unsigned BackoffMs = 0;
    for (;;) {
        if (WaitCommEvent(FCom->WatchedHandle(), &FEventMask, nullptr)) {
            BackoffMs = 0;
            DispatchEvents();
        } else {
            BackoffMs = BackoffMs == 0 ? FirstBackoffMs : std::min(BackoffMs * 2, LastBackoffMs);
            if (SleepUnlessTerminated(BackoffMs)) return;
        }
        if (Terminated()) return;
    }
}

void TComThread::DispatchEvents() {
    const DWORD M = FEventMask;
    if (M & (EV_ERR | EV_BREAK)) FCom->TakeLineErrors();
    for (DWORD Bit : {EV_ERR, EV_BREAK, EV_RXCHAR, EV_TXEMPTY, EV_RING, EV_CTS, EV_DSR, EV_RLSD})
        if (M & Bit) FCom->Notify(Bit);
}

} // namespace bp
