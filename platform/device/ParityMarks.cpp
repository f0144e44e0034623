// SPDX-License-Identifier: GPL-3.0-or-later
// Marked terminal input back to the bytes as sent.
#include "platform/device/ParityMarks.h"

namespace bp {

TParityMarks::TEvents TParityMarks::Decode(const uint8_t* In, size_t Count, std::vector<uint8_t>& Out) {
    TEvents Ev;
    for (size_t I = 0; I < Count; ++I) {
        const uint8_t B = In[I];
        switch (FState) {
        case pmPlain:
            if (B == 0xFF) FState = pmAfterFF;
            else Out.push_back(B);
            break;
        case pmAfterFF:
            if (B == 0x00) {
                FState = pmAfterFF00;
            } else if (B == 0xFF) {
                Out.push_back(0xFF);
                FState = pmPlain;
            } else {
                // A 0xFF that is no mark: received before marking was on.
                // Both bytes are kept.
                Out.push_back(0xFF);
                Out.push_back(B);
                FState = pmPlain;
            }
            break;
        case pmAfterFF00:
            // 0x00 after the mark is a break, which carries no byte (the
            // terminal marks a NUL with a parity error the same way; a break
            // is by far the likelier, and a NUL is what a break looks like
            // on the line anyway). Anything else is the byte in error.
            if (B == 0x00) {
                ++Ev.Breaks;
            } else {
                Out.push_back(B);
                ++Ev.Errors;
            }
            FState = pmPlain;
            break;
        }
    }
    return Ev;
}

} // namespace bp
