// The watcher loop and its dispatch.
#include "serial/ComThread.h"

#include "serial/SerialCom.h"

#include <algorithm>

namespace bp {

namespace {

// Pause after a failed wait: starts small and grows, so a device that keeps
// failing (pulled out, or refusing the wait) never makes the watcher spin.
constexpr unsigned FirstBackoffMs = 1;
constexpr unsigned LastBackoffMs = 200;

} // namespace

TComThread::TComThread(TSerialCom* ACom) : TThread(true), FCom(ACom) {
    SetPriority(tpTimeCritical);
    Resume();
}

TComThread::~TComThread() {
    Terminate();
    HANDLE Handle = FCom->FHandle.load();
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
        if (WaitCommEvent(FCom->FHandle.load(), &FEventMask, nullptr)) {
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
    TSerialCom* C = FCom;
    if (M & (EV_ERR | EV_BREAK)) C->TakeLineErrors();
    auto Call = [C](const TNotifyEvent& Handler) {
        if (Handler) Handler(C);
    };
    if (M & EV_ERR) Call(C->OnError);
    if (M & EV_BREAK) Call(C->OnRxBreak);
    if (M & EV_RXCHAR) Call(C->OnRxChar);
    if (M & EV_TXEMPTY) Call(C->OnTxEmpty);
    if (M & EV_RING) Call(C->OnRI);
    if (M & EV_CTS) Call(C->OnCTS);
    if (M & EV_DSR) Call(C->OnDSR);
    if (M & EV_RLSD) Call(C->OnDCD);
}

} // namespace bp
