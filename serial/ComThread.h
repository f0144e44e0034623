// SPDX-License-Identifier: GPL-3.0-or-later
// TComThread: the event watcher of a connected TSerialCom. It waits in the
// device's event wait and calls the component's handlers on its own thread,
// in a fixed order. It sees the component only through TComWatched, the side
// the component turns to its watcher. Created and freed only by its component
// (Open/Close), on the component's owner thread. No Qt.
#pragma once

#include "platform/device/CommApi.h"
#include "platform/thread/Thread.h"

namespace bp {

// What the watcher needs of the component it serves.
class TComWatched {
public:
    // The device handle; read on each pass of the loop.
    virtual HANDLE WatchedHandle() const = 0;
    // Takes and keeps the device's pending line errors (as ComErrors would).
    virtual void TakeLineErrors() = 0;
    // Calls the handler of one device event bit (EV_RXCHAR, ...) if it is
    // assigned, with the component as sender.
    virtual void Notify(DWORD EventBit) = 0;

protected:
    ~TComWatched() = default;
};

class TComThread : public TThread {
public:
    // Starts watching at once, at time-critical priority.
    explicit TComThread(TComWatched* ACom);
    // Sets the terminate flag, ends the wait in progress and waits for the
    // thread; the device's event mask is left empty.
    ~TComThread() override;

protected:
    void Execute() override;

private:
    void DispatchEvents();

    TComWatched* FCom;
    DWORD FEventMask = 0;
};

} // namespace bp
