// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit queue a device owns, with the rules every device applies to
// it: its size is SetupComm's transmit size, a write copies in as much as
// there is room for, PURGE_TXCLEAR empties it and PURGE_TXABORT ends the
// writes that wait for room. Bytes leave from the front, in order. Not
// thread-safe: the owning device guards it with its own lock. No Qt.
#pragma once

#include "platform/device/CommTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bp {

class TTransmitQueue {
public:
    // The size a queue has before SetupComm gives one, and the largest it takes.
    static constexpr DWORD DefaultBytes = 4096;
    static constexpr DWORD LargestBytes = 1u << 24;

    TTransmitQueue() : FBytes(DefaultBytes) {}

    // A new size; 0 keeps the one there is. Bytes already queued stay, even
    // past a smaller size (there is no room until they have gone). False
    // (errno ENOMEM) for a size past the largest.
    bool SetSize(DWORD Size);
    DWORD Size() const { return FSize; }
    size_t Count() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    size_t Room() const { return FCount < FSize ? FSize - FCount : 0; }

    // Copies as many of Count bytes as there is room for; returns how many.
    size_t Put(const uint8_t* Bytes, size_t Count);
    // The first bytes queued, as one contiguous run (Length 0: none).
    const uint8_t* Front(size_t& Length) const;
    uint8_t First() const { return FBytes[FHead]; }
    // Drops the first Count bytes (no more than there are).
    void Pop(size_t Count);

    // Applies the transmit flags of a purge.
    void Purge(DWORD Flags);
    // Changes with every PURGE_TXABORT: a write that waits for room and sees
    // it change gives up.
    uint64_t AbortGen() const { return FAbortGen; }

private:
    std::vector<uint8_t> FBytes; // a ring; its capacity is at least FSize
    DWORD FSize = DefaultBytes;
    size_t FHead = 0;
    size_t FCount = 0;
    uint64_t FAbortGen = 0;
};

} // namespace bp
