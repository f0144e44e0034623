// SPDX-License-Identifier: GPL-3.0-or-later
// Received bytes held ahead of the readers.
#include "platform/device/ReadAhead.h"

#include <algorithm>
#include <cstring>

namespace bp {

void TReadAhead::Compact() {
    // With 10 bytes stored and FHead at 4, this leaves 6, so Fill, which sizes its read from
    // FBytes.size(), gains 4 bytes of room.
    FBytes.erase(FBytes.begin(), FBytes.begin() + static_cast<std::ptrdiff_t>(FHead));
    FHead = 0;
    FBytes.reserve(CapacityBytes);
}

void TReadAhead::Keep(const uint8_t* Raw, size_t Count, bool Marking, TParityMarks::TEvents& Ev) {
    if (!Marking) {
        FBytes.insert(FBytes.end(), Raw, Raw + Count);
        return;
    }
    const TParityMarks::TEvents Now = FMarks.Decode(Raw, Count, FBytes);
    Ev.Breaks += Now.Breaks;
    Ev.Errors += Now.Errors;
}

size_t TReadAhead::Take(uint8_t* Out, size_t Want) {
    const size_t N = std::min(Want, Count());
    if (N == 0) return 0;
    std::memcpy(Out, FBytes.data() + FHead, N);
    FHead += N;
    // Dropping the spent bytes once the last is given out leaves the next Compact nothing to move.
    if (FHead == FBytes.size()) {
        FBytes.clear();
        FHead = 0;
    }
    return N;
}

void TReadAhead::Clear() {
    FBytes.clear();
    FHead = 0;
    // Otherwise a mark begun before the purge would be continued with bytes that arrive after it.
    FMarks.Reset();
}

} // namespace bp
