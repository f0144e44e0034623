// SPDX-License-Identifier: GPL-3.0-or-later
// The file a Transmit window feeds to the port, handed out one byte at a time
// as the transmit pump takes them. No Qt. One thread at a time: the window
// calls it under its own lock (UI thread for Load, watcher thread for the pump).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Base.h"

namespace bp {

enum TFeedResult { frByte, frWouldBlock, frEnd };

// Reads through a small buffer, so a file of any size is never held in memory
// and the pump does not make one system call per byte. Nothing here ever
// blocks: a FIFO or terminal with nothing to read yet answers frWouldBlock,
// and Handle() is what a readiness notifier watches to know when to ask again.
class TFeedFile {
public:
    // Opens Path read-only; raises bp::Exception for a directory, a missing or
    // an unreadable file.
    explicit TFeedFile(const std::string& Path);
    ~TFeedFile();
    TFeedFile(const TFeedFile&) = delete;
    TFeedFile& operator=(const TFeedFile&) = delete;

    // The next byte of the file; frEnd at its end or on a read error (a feed
    // stops there as it would at the end), frWouldBlock when the source has
    // no byte yet but may have later.
    TFeedResult Next(uint8_t& Byte);

    int Handle() const { return FHandle; }

private:
    static constexpr size_t BufferBytes = 4096;

    int FHandle = -1;
    bool FFifo = false;
    bool FEnded = false;
    size_t FPos = 0;
    size_t FLen = 0;
    std::array<uint8_t, BufferBytes> FBuffer{};
};

} // namespace bp
