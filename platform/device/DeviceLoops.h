// SPDX-License-Identifier: GPL-3.0-or-later
// The loops every device runs the same way around mechanics of its own: a
// read under the read time-outs, a write under the write time-outs and the
// wait for events. Each is a template over the device's side of it (how to
// take or put bytes, how to wait, whether the device is still usable), which
// runs on the calling thread with whatever lock the device holds across the
// call: a device that waits on a condition holds its lock and lets the wait
// release it; one that polls holds none. TEventHistory is the event state of
// a device whose events are raised under its lock. No Qt.
#pragma once

#include "platform/device/DeviceRules.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace bp {

// A read of up to Count bytes into Out under the time-outs T: takes what has
// arrived, then waits for more until the time-out rule ends the read (with
// success and Done bytes). A cancel, a close or a PURGE_RXABORT while it
// waits ends it with failure; a device that goes away while it waits ends it
// with the bytes it has, or with failure when it has none. Source gives:
//   bool Usable()        false with errno once cancelled, closed or gone;
//   uint64_t RxAbortGen()  moves with every PURGE_RXABORT;
//   long Take(uint8_t* Out, DWORD Want, TDeviceClock::time_point Now)
//                        moves up to Want received bytes into Out without
//                        waiting: how many, -1 on failure (errno set);
//   bool Await(TDeviceClock::time_point Until, DWORD Wanted)
//                        waits for more of the Wanted bytes, until Until at
//                        most (max: no limit); false on failure (errno set).
template <class TSource>
bool ReadWithinTimeouts(TSource& Source, const COMMTIMEOUTS& T, uint8_t* Out, DWORD Count, DWORD& Done) {
    Done = 0;
    if (!Source.Usable()) return false;
    if (Count == 0) return true;
    const TReadTimer Timer(T, Count, TDeviceClock::now());
    const uint64_t AbortGen = Source.RxAbortGen();
    auto LastByte = TDeviceClock::now();
    for (;;) {
        const auto Now = TDeviceClock::now();
        const long N = Source.Take(Out + Done, Count - Done, Now);
        if (N < 0) return false;
        if (N > 0) {
            // More may be there at once (bytes taken in two steps).
            Done += static_cast<DWORD>(N);
            LastByte = Now;
            if (Done == Count) return true;
            continue;
        }
        const auto Until = Timer.Until(Done, LastByte, TDeviceClock::now());
        if (!Until) return true;
        if (!Source.Await(*Until, Count - Done)) return false;
        // Gone after some bytes came: they are this read's, the next call fails.
        if (!Source.Usable()) return Done > 0 && errno != ECANCELED;
        if (Source.RxAbortGen() != AbortGen) {
            errno = ECANCELED;
            return false;
        }
    }
}

// A write of Count bytes from In: puts in what there is room for, then waits
// for room until Deadline (WriteDeadline of the write time-outs), when it
// ends with success and the Done bytes put in. A cancel, a close or a
// PURGE_TXABORT while it waits ends it with failure. Sink gives:
//   bool Usable()        as for a read;
//   uint64_t TxAbortGen()  moves with every PURGE_TXABORT;
//   bool Put(const uint8_t* In, DWORD Count, TDeviceClock::time_point Now, DWORD& Taken)
//                        takes as many of the Count bytes as there is room
//                        for (Taken); false on failure (errno set), with
//                        Taken the bytes that went in all the same;
//   bool Await(TDeviceClock::time_point Deadline)
//                        waits for room, until Deadline at most (max: no
//                        limit); false on failure (errno set).
template <class TSink>
bool WriteWithinTimeouts(TSink& Sink, TDeviceClock::time_point Deadline, const uint8_t* In, DWORD Count, DWORD& Done) {
    Done = 0;
    if (!Sink.Usable()) return false;
    if (Count == 0) return true;
    const uint64_t AbortGen = Sink.TxAbortGen();
    for (;;) {
        DWORD Taken = 0;
        const bool Put = Sink.Put(In + Done, Count - Done, TDeviceClock::now(), Taken);
        Done += Taken;
        if (!Put) return false;
        if (Done == Count) return true;
        if (TDeviceClock::now() >= Deadline) return true;
        if (!Sink.Await(Deadline)) return false;
        if (!Sink.Usable()) return false;
        if (Sink.TxAbortGen() != AbortGen) {
            errno = ECANCELED;
            return false;
        }
    }
}

// The wait for events: until the device has events of its mask (reported in
// Mask), until the mask changes (success with no events), or until a cancel,
// a close or a failure. Watcher gives:
//   bool Usable()        as for a read;
//   uint64_t MaskGen()   moves with every change of mask;
//   bool Collect(DWORD& Events)  the events to report now, 0 for none; false
//                        on failure (errno set);
//   bool Await()         waits for something to look at again; false on
//                        failure (errno set).
template <class TWatcher> bool WaitForEvents(TWatcher& Watcher, DWORD& Mask) {
    Mask = 0;
    if (!Watcher.Usable()) return false;
    const uint64_t Gen = Watcher.MaskGen();
    for (;;) {
        if (!Watcher.Usable()) return false;
        if (Watcher.MaskGen() != Gen) return true;
        DWORD Events = 0;
        if (!Watcher.Collect(Events)) return false;
        if (Events) {
            Mask = Events;
            return true;
        }
        if (!Watcher.Await()) return false;
    }
}

// Waits on Changed until Wake (max: until woken).
inline void WaitUntil(std::condition_variable& Changed, std::unique_lock<std::mutex>& Guard,
                      TDeviceClock::time_point Wake) {
    if (Wake == TDeviceClock::time_point::max()) Changed.wait(Guard);
    else Changed.wait_until(Guard, Wake);
}

// Moves up to Want bytes from the front of Queue to Out; how many.
inline DWORD MoveFront(std::deque<uint8_t>& Queue, uint8_t* Out, DWORD Want) {
    const DWORD N = static_cast<DWORD>(std::min<size_t>(Want, Queue.size()));
    std::copy_n(Queue.begin(), N, Out);
    Queue.erase(Queue.begin(), Queue.begin() + N);
    return N;
}

// The events of a device that raises them under its own lock: the mask, what
// happened since the last wait returned, and whether a read came meanwhile.
// Not thread-safe: every member with the device's lock held.
class TEventHistory {
public:
    DWORD Mask() const { return FMask; }
    uint64_t MaskGen() const { return FMaskGen; }

    // Events of the new mask that happened and were not collected yet stay:
    // a change of mask must not lose a transmit-empty a sender waits for.
    void SetMask(DWORD Mask) {
        FMask = Mask;
        FHistory &= Mask;
        ++FMaskGen;
    }
    void Raise(DWORD Events) { FHistory |= Events & FMask; }
    void BytesRead() { FReadSince = true; }

    // The events to report now, and forgets them. Bytes left after a read
    // (BytesWaiting) are reported again: none waits for another.
    DWORD Collect(bool BytesWaiting) {
        DWORD Events = FHistory & FMask;
        if ((FMask & EV_RXCHAR) && FReadSince && BytesWaiting) Events |= EV_RXCHAR;
        if (Events) {
            FHistory = 0;
            if (Events & EV_RXCHAR) FReadSince = false;
        }
        return Events;
    }

private:
    DWORD FMask = 0;
    DWORD FHistory = 0;
    uint64_t FMaskGen = 0;
    bool FReadSince = false;
};

} // namespace bp
