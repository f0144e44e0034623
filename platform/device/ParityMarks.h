// SPDX-License-Identifier: GPL-3.0-or-later
// The received bytes of a terminal that marks line events in its input
// (PARMRK): a real 0xFF arrives as 0xFF 0xFF, a byte X received with a
// parity or framing error as 0xFF 0x00 X, and a break as 0xFF 0x00 0x00.
// The decoder turns that back into the bytes as sent and counts the events;
// a mark split between two reads is held until its rest comes. One owner
// at a time (the device guards it with its receive lock). No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bp {

class TParityMarks {
public:
    // What one run of input held besides its bytes.
    struct TEvents {
        unsigned Breaks = 0;
        unsigned Errors = 0; // bytes received with a parity or framing error
    };

    // Decodes Count raw bytes at In, appending the bytes received to Out.
    // Out grows by at most Count + 1 (a held 0xFF that no mark follows).
    TEvents Decode(const uint8_t* In, size_t Count, std::vector<uint8_t>& Out);

    // Forgets a partly received mark (the receive queue was purged).
    void Reset() { FState = pmPlain; }

    // Part of a mark is held, waiting for its rest.
    bool Holding() const { return FState != pmPlain; }

private:
    enum TState : uint8_t { pmPlain, pmAfterFF, pmAfterFF00 };
    TState FState = pmPlain;
};

} // namespace bp
