// TComThread: the event watcher of a connected TSerialCom. It waits in the
// device's event wait and calls the component's handlers on its own thread,
// in a fixed order. Created and freed only by its component (Open/Close), on
// the component's owner thread. No Qt.
#pragma once

#include "platform/device/CommApi.h"
#include "platform/thread/Thread.h"

namespace bp {

class TSerialCom;

class TComThread : public TThread {
public:
    // Starts watching at once, at time-critical priority.
    explicit TComThread(TSerialCom* ACom);
    // Sets the terminate flag, ends the wait in progress and waits for the
    // thread; the device's event mask is left empty.
    ~TComThread() override;

protected:
    void Execute() override;

private:
    void DispatchEvents();

    TSerialCom* FCom;
    DWORD FEventMask = 0;
};

} // namespace bp
