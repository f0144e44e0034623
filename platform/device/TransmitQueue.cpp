// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit queue: a ring of bytes that grows only when its size does.
#include "platform/device/TransmitQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bp {

bool TTransmitQueue::SetSize(DWORD Size) {
    if (Size > LargestBytes) {
        errno = ENOMEM;
        return false;
    }
    if (Size == 0 || Size == FSize) return true;
    // Lay the bytes out from the start in a ring that holds the new size.
    std::vector<uint8_t> Bytes(std::max<size_t>(Size, FCount));
    for (size_t I = 0; I < FCount; ++I) Bytes[I] = FBytes[(FHead + I) % FBytes.size()];
    FBytes.swap(Bytes);
    FHead = 0;
    FSize = Size;
    return true;
}

size_t TTransmitQueue::Put(const uint8_t* Bytes, size_t Count) {
    const size_t N = std::min(Count, Room());
    size_t Tail = (FHead + FCount) % FBytes.size();
    size_t Copied = 0;
    while (Copied < N) {
        const size_t Run = std::min(N - Copied, FBytes.size() - Tail);
        std::memcpy(FBytes.data() + Tail, Bytes + Copied, Run);
        Copied += Run;
        Tail = (Tail + Run) % FBytes.size();
    }
    FCount += N;
    return N;
}

const uint8_t* TTransmitQueue::Front(size_t& Length) const {
    Length = std::min(FCount, FBytes.size() - FHead);
    return FBytes.data() + FHead;
}

void TTransmitQueue::Pop(size_t Count) {
    Count = std::min(Count, FCount);
    FHead = (FHead + Count) % FBytes.size();
    FCount -= Count;
    if (FCount == 0) FHead = 0;
}

void TTransmitQueue::Purge(DWORD Flags) {
    if (Flags & PURGE_TXABORT) ++FAbortGen;
    if (Flags & PURGE_TXCLEAR) Pop(FCount);
}

} // namespace bp
