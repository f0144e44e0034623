// SPDX-License-Identifier: GPL-3.0-or-later
// What the process uses, read off the kernel: CPU time of the process and
// of the calling thread, its resident memory, and the descriptors it has open. For checks that
// nothing spins and nothing is left behind. Any thread; each call reads the
// kernel's counters afresh. No Qt.
#pragma once

#include <string>
#include <vector>

namespace bp::test {

// CPU time (user and system) of all the process's threads, in seconds.
double ProcessCpuSeconds();
// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds();
// The share of one processor the process's other threads (a watcher, say)
// use while the calling thread sleeps for Ms milliseconds.
double CpuShareWhileSleeping(int Ms);

// The process's resident memory now, in bytes.
long ResidentBytes();

// One open descriptor and what it leads to ("/dev/pts/3",
// "anon_inode:[eventfd]", "?" when that cannot be read).
struct TOpenDescriptor {
    int Fd = -1;
    std::string Target;
};
// The process's open descriptors in descriptor order, without the one this
// reading itself uses.
std::vector<TOpenDescriptor> OpenDescriptors();
int OpenDescriptorCount();

} // namespace bp::test
