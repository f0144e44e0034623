// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's side of the traffic: the receive path and the transmit pump,
// which run on the component's watcher thread (the pump also on the UI thread
// from a typed or loaded byte), and the wrapper the watcher runs them through.
#include "panel/MainForm.h"

#include <exception>
#include <mutex>
#include <thread>

#include <QThread>

#include "frames/FramesForm.h"
#include "panel/CaptureControl.h"
#include "terminal/ComWindow.h"

namespace bp {

namespace {
constexpr int32_t RxChunkBytes = 1024; // at most this many bytes per receive event
constexpr int32_t TxChunkBytes = 128;  // at most this many bytes per pump run
} // namespace

// A handler that fails ends the watcher, and then nothing receives or pumps
// any more although the device may still answer every query: the failure is
// kept so that the poll closes the port and says why.
void TMainForm::RunWatcherHandler(void (TMainForm::*Handler)()) {
    try {
        (this->*Handler)();
    } catch (const std::exception& E) {
        std::lock_guard<std::mutex> Hold(FWatcherErrorLock);
        FWatcherError = *E.what() ? E.what() : "Unknown error";
        throw;
    } catch (...) {
        std::lock_guard<std::mutex> Hold(FWatcherErrorLock);
        FWatcherError = "Unknown error";
        throw;
    }
}

// Watcher thread: touches no widget, only the Receive window's locked ring.
void TMainForm::ComRxChar() {
    int32_t N = FCom->RxQue();
    if (N > RxChunkBytes) N = RxChunkBytes;
    if (N <= 0) return;
    if (FClearReceive.load(std::memory_order_relaxed)) {
        const auto Hold = FReceiveWindow->HoldLock();
        if (FClearReceive.exchange(false)) FReceiveWindow->Clear();
    }
    uint8_t Buffer[RxChunkBytes];
    int32_t Got = FCom->Read(Buffer, N);
    if (Got <= 0) return;
    // The capture dates the bytes as it queues them, right after the read;
    // without a capture the receive path reads no clock.
    if (FCaptureControl->Running()) FCaptureControl->Received(Buffer, static_cast<size_t>(Got));
    if (FFramesForm->Feeding()) FFramesForm->Feed().Received(Buffer, static_cast<size_t>(Got));
    FReceiveWindow->Append(Buffer, Got);
}

// UI thread, from the Transmit window's OnByte. The window's lock is held
// from the test of the running flag to the end of the run, so a byte made
// pending here cannot slip between a watcher-thread run's last TakeByte and
// its removal of evTxEmpty.
void TMainForm::TransmitByte() {
    const auto Hold = FTransmitWindow->HoldLock();
    if (FCom->Events().Contains(evTxEmpty)) return;
    FCom->SetEvents(FCom->Events() + TEvents{evTxEmpty});
    ComTxEmpty();
}

// One run of the pump: on the UI thread from TransmitByte, on the watcher
// thread for every transmit-empty event. A run that fails (the device refused
// the status query or the write, or the port closed underneath) leaves the
// pump idle: a kept evTxEmpty or a byte left pending would keep every later
// byte, even after the next Open, from being sent.
void TMainForm::ComTxEmpty() {
    {
        const auto Hold = FTransmitWindow->HoldLock();
        try {
            RunPump();
        } catch (...) {
            FCom->SetEvents(FCom->Events() - TEvents{evTxEmpty});
            // The entry belongs to the UI thread. On the watcher thread the
            // failure ends the watcher, and the poll's close of the port drops
            // the pending byte and the feed (IdlePump).
            if (QThread::currentThread() == thread()) FTransmitWindow->Entry().ResetEntry();
            throw;
        }
    }
    // Toward a far end that reads as fast as it gets bytes, the watcher
    // would take the window's lock again at once, run after run, and the
    // user-interface thread, waiting to paint the window, would rarely get
    // it: let it in between two runs.
    if (QThread::currentThread() != thread()) std::this_thread::yield();
}

void TMainForm::RunPump() {
    int32_t Room = CheckedSub(FCom->TxBufSize(), FCom->TxQue());
    if (Room > TxChunkBytes) Room = TxChunkBytes;
    uint8_t Buffer[TxChunkBytes];
    int32_t N = 0;
    while (N < Room) {
        uint8_t Value = 0;
        if (!FTransmitWindow->TakeByte(Value)) {
            FCom->SetEvents(FCom->Events() - TEvents{evTxEmpty});
            break;
        }
        Buffer[N++] = Value;
    }
    if (N <= 0) return;
    const int32_t Written = FCom->Write(Buffer, N);
    if (Written > 0 && FCaptureControl->Running()) FCaptureControl->Sent(Buffer, static_cast<size_t>(Written));
    if (Written > 0 && FFramesForm->Feeding()) FFramesForm->Feed().Sent(Buffer, static_cast<size_t>(Written));
}

} // namespace bp
