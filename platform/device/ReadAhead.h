// SPDX-License-Identifier: GPL-3.0-or-later
// The received bytes a device has taken from its driver ahead of its readers,
// so that a reader asking for a few bytes at a time costs no system call for
// each: one read takes what waits, up to a bound, and the device reads the
// driver again once every byte taken has been given out. With the terminal
// marking line events in its input the bytes are kept decoded (a byte in
// error as it came, a break as no byte), so their count is exact: what a
// read of that many gets at once. Not thread-safe: the owning device guards
// it with its receive lock. No Qt.
#pragma once

#include "platform/device/ParityMarks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bp {

class TReadAhead {
public:
    // Most bytes held: beyond them bytes stay in the driver, whose flow
    // control then holds the far end.
    static constexpr size_t CapacityBytes = 64 * 1024;

    // What one fill took from the driver.
    struct TFill {
        size_t Raw = 0;              // bytes read, marks included
        TParityMarks::TEvents Marks; // breaks and errors marked in them
        bool Failed = false;         // the read failed (errno set by the reader)
    };

    // The reader of the driver: up to Count bytes into Buffer without
    // waiting; how many, 0 when none wait, -1 on failure (errno set).
    // Marking: the input is marked and is decoded as it is taken.
    template <class TRead> TFill Fill(TRead&& Read, bool Marking);

    size_t Count() const { return FBytes.size() - FHead; }
    bool Empty() const { return FHead == FBytes.size(); }

    // Moves up to Want bytes from the front to Out; how many.
    size_t Take(uint8_t* Out, size_t Want);

    // Forgets every byte held and a partly received mark (the receive queue
    // was purged).
    void Clear();
    // Forgets a partly received mark (marking went off).
    void ResetMarks() { FMarks.Reset(); }

private:
    // Moves the bytes held to the front, making all the room there is.
    void Compact();
    // Appends Count bytes read (decoded when Marking).
    void Keep(const uint8_t* Raw, size_t Count, bool Marking, TParityMarks::TEvents& Ev);

    std::vector<uint8_t> FBytes; // given out from FHead
    size_t FHead = 0;
    std::unique_ptr<uint8_t[]> FRaw; // what the driver gave, before decoding
    TParityMarks FMarks;
};

// Reads into the room left behind the bytes held: one read, and more only
// while nothing is held yet (what was read decoded to no byte at all: marks
// of breaks, the start of a mark), so that a reader is never told none wait
// while bytes do.
template <class TRead> TReadAhead::TFill TReadAhead::Fill(TRead&& Read, bool Marking) {
    TFill Done;
    if (!FRaw) FRaw = std::make_unique<uint8_t[]>(CapacityBytes);
    Compact();
    for (;;) {
        // Decoding makes at most one byte more than it is given (a 0xFF held
        // from before that turns out to be no mark).
        const size_t Room = CapacityBytes - FBytes.size();
        const size_t Most = Marking && Room > 0 ? Room - 1 : Room;
        if (Most == 0) break;
        const long N = Read(FRaw.get(), Most);
        if (N < 0) Done.Failed = true;
        if (N <= 0) break;
        Done.Raw += static_cast<size_t>(N);
        Keep(FRaw.get(), static_cast<size_t>(N), Marking, Done.Marks);
        if (!Empty()) break;
    }
    return Done;
}

} // namespace bp
