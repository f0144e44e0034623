// SPDX-License-Identifier: GPL-3.0-or-later
// The Transmit window's feed source: a read-only, non-blocking descriptor read
// through a small buffer.
#include "terminal/FeedFile.h"

#include "platform/UserFile.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace bp {

TFeedFile::TFeedFile(const std::string& Path) {
    // Opened without waiting for a FIFO's writer or a modem's carrier.
    TUserFile File(Path, O_RDONLY);
    if (!File.Ok()) throw Exception("Unable to open " + Path + ": " + File.Reason());
    FFifo = File.Kind() == fkFifo;
    FHandle = File.Release();
}

TFeedFile::~TFeedFile() {
    if (FHandle >= 0) ::close(FHandle);
}

TFeedResult TFeedFile::Next(uint8_t& Byte) {
    if (FPos < FLen) {
        Byte = FBuffer[FPos++];
        return frByte;
    }
    if (FEnded) return frEnd;
    ssize_t Got;
    do {
        Got = ::read(FHandle, FBuffer.data(), FBuffer.size());
    } while (Got < 0 && errno == EINTR);
    if (Got > 0) {
        FLen = static_cast<size_t>(Got);
        FPos = 1;
        Byte = FBuffer[0];
        return frByte;
    }
    if (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return frWouldBlock;
    if (Got == 0 && FFifo) {
        // A FIFO reads as empty both before its first writer has opened it and
        // after its last writer has closed it; only the latter reports a hang-up.
        // Waiting in the first case lets a writer that starts later still feed.
        pollfd P{FHandle, POLLIN, 0};
        if (::poll(&P, 1, 0) == 0) return frWouldBlock;
    }
    FEnded = true;
    return frEnd;
}

} // namespace bp
