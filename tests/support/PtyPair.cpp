// SPDX-License-Identifier: GPL-3.0-or-later
// The pseudo-terminal pair of tests and benchmarks.
#include "tests/support/PtyPair.h"

#include "tests/support/Bytes.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace bp::test {

// Opens a pseudo-terminal pair and moves bytes through its master side, either as exact strings or
// as a patterned flood. The constructor unlocks the master before it opens the terminal side, then
// sets raw mode if asked, and only then lets the terminal side go for hdFarEnd, because the mode
// is set through that descriptor. Both close methods leave -1 behind, so they can be called again
// and the destructor can follow them.
TPtyPair::TPtyPair(TStart Start, THold Hold) {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) {
        CloseMaster();
        throw std::runtime_error("no pseudo-terminal pair");
    }
    SlavePath = ::ptsname(Master);
    Slave = ::open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A constructor that throws gets no destructor call, so the master has to be closed here.
    if (Slave < 0) {
        CloseMaster();
        throw std::runtime_error("cannot open " + SlavePath);
    }
    if (Start == psRaw) {
        termios Raw{};
        if (::tcgetattr(Slave, &Raw) == 0) {
            ::cfmakeraw(&Raw);
            ::tcsetattr(Slave, TCSANOW, &Raw);
        }
    }
    if (Hold == hdFarEnd) CloseSlave();
}

TPtyPair::~TPtyPair() {
    CloseMaster();
    CloseSlave();
}

void TPtyPair::CloseMaster() {
    if (Master >= 0) ::close(Master);
    Master = -1;
}

void TPtyPair::CloseSlave() {
    if (Slave >= 0) ::close(Slave);
    Slave = -1;
}

// A write may take only part of the bytes, so Done advances by what was taken and the rest is
// offered again. Empty input succeeds without a write.
bool TPtyPair::WriteAll(std::string_view Bytes) const {
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(Master, Bytes.data() + Done, Bytes.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        Done += static_cast<size_t>(N);
    }
    return true;
}

std::string TPtyPair::ReadExactly(size_t Count, std::chrono::milliseconds Limit) const {
    std::string Got;
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (Got.size() < Count && std::chrono::steady_clock::now() < Deadline) {
        pollfd P{Master, POLLIN, 0};
        // Polls in slices of 100 ms so that the deadline is looked at again; the wait can
        // therefore run past Limit by about one slice.
        if (::poll(&P, 1, 100) <= 0) continue;
        char Buf[4096];
        // Asks for no more than is still missing, so later bytes stay queued for the next call.
        const ssize_t N = ::read(Master, Buf, std::min(sizeof Buf, Count - Got.size()));
        if (N < 0 && errno == EINTR) continue;
        // An end of file or an error, such as the hangup of the terminal side, ends the wait early
        // with what has come so far.
        if (N <= 0) break;
        Got.append(Buf, static_cast<size_t>(N));
    }
    return Got;
}

bool WriteFlood(int Fd, size_t Total, size_t Block) {
    // One pattern period more than a block, so that a write can start at any
    // offset and the stream stays FloodByte(Offset) after a short write.
    std::vector<char> Chunk(Block + FloodPeriodBytes);
    for (size_t I = 0; I < Chunk.size(); ++I) Chunk[I] = FloodByte(I);
    size_t Done = 0;
    while (Done < Total) {
        // The start within Chunk follows the phase of the stream: after FloodPeriodBytes + 3 bytes
        // the next write begins at Chunk[3]. The spare period keeps Block bytes available from any
        // such start.
        const ssize_t N = ::write(Fd, Chunk.data() + Done % FloodPeriodBytes, std::min(Block, Total - Done));
        // EAGAIN is retried at once, so a full non-blocking Fd keeps this thread busy until there
        // is room.
        if (N > 0) Done += static_cast<size_t>(N);
        else if (N == 0 || (errno != EINTR && errno != EAGAIN)) return false;
    }
    return true;
}

std::thread StartFlood(int Fd, size_t Total, size_t Block) {
    // The arguments are captured by value, but Fd is only a number: it must stay open until the
    // thread is joined. The result of WriteFlood is dropped.
    return std::thread([=] { WriteFlood(Fd, Total, Block); });
}

} // namespace bp::test
