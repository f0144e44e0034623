// SPDX-License-Identifier: GPL-3.0-or-later
// A pseudo-terminal pair for tests and benchmarks: the program opens the
// terminal side (by SlavePath, or through a comN link), and the test plays
// the far end on the master side. The terminal side starts raw, as a serial
// port gives bytes, or as the kernel makes a new terminal, for a test that
// checks what the program changes and gives back.
// Threads: one thread owns a pair (makes it, closes its ends, destroys it);
// while both ends are open, one other thread may write or read the master
// (WriteAll, ReadExactly, WriteFlood) as a far end does. No Qt.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

namespace bp::test {

class TPtyPair {
public:
    enum TStart { psRaw, psAsMade };
    // Both ends held, or only the far end, so that the program alone holds
    // the terminal side once it opens it, as it holds a real port.
    enum THold { hdBothEnds, hdFarEnd };
    // Throws std::runtime_error when no pair can be made.
    explicit TPtyPair(TStart Start = psRaw, THold Hold = hdBothEnds);
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    // The far end goes away. Once the pair has let go of its terminal side
    // (CloseSlave), the program's terminal is hung up.
    void CloseMaster();
    // Lets go of the terminal side, so that only the program holds it.
    void CloseSlave();
    // Writes all of Bytes from the far end; false when the master refuses.
    bool WriteAll(std::string_view Bytes) const;
    // Reads Count bytes at the far end, waiting at most Limit for them all;
    // what came by then (shorter only when they did not).
    std::string ReadExactly(size_t Count, std::chrono::milliseconds Limit = std::chrono::seconds(10)) const;

    int Master = -1;       // the far end; -1 once closed
    int Slave = -1;        // the terminal side as the pair holds it; -1 once let go
    std::string SlavePath; // "/dev/pts/N"
};

// Writes Total bytes of the flood (FloodByte at each offset) to Fd in writes
// of at most Block bytes, as fast as Fd takes them; false when a write fails.
// Any thread: the far end of a throughput run, on a thread of its own.
bool WriteFlood(int Fd, size_t Total, size_t Block = 16384);
// WriteFlood on a thread of its own, started now; the caller joins it.
std::thread StartFlood(int Fd, size_t Total, size_t Block = 16384);

} // namespace bp::test
