// SPDX-License-Identifier: GPL-3.0-or-later
// CPU and descriptor probes.
#include "tests/support/Probes.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace bp::test {

namespace {
// Takes readings of the running process from the kernel: CPU clocks through clock_gettime, memory
// and descriptors through /proc/self. The CPU share is worked out from the two clock readings, and
// the descriptor count from the full list. Nothing is kept between calls, so a check for growth
// compares two readings held by the caller.
double ClockSeconds(clockid_t Clock) {
    timespec Ts{};
    ::clock_gettime(Clock, &Ts);
    return static_cast<double>(Ts.tv_sec) + static_cast<double>(Ts.tv_nsec) / 1e9;
}
} // namespace

double ProcessCpuSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

double ThreadCpuSeconds() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The second field of statm is the resident set in pages: 2500 pages of 4096 bytes give 10240000.
// When the file cannot be opened or parsed the result is 0.
long ResidentBytes() {
    long Pages = 0, Resident = 0;
    if (FILE* F = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(F, "%ld %ld", &Pages, &Resident) != 2) Resident = 0;
        std::fclose(F);
    }
    return Resident * ::sysconf(_SC_PAGESIZE);
}

double CpuShareWhileSleeping(int Ms) {
    // Process time less the caller's own leaves the other threads: 0.20 s before and 0.25 s after
    // a 0.1 s sleep give a share of 0.5. Several busy threads can push it above 1.
    const double Others0 = ProcessCpuSeconds() - ThreadCpuSeconds();
    const auto Wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
    const double Others = ProcessCpuSeconds() - ThreadCpuSeconds() - Others0;
    // Divides by the measured time, since a sleep may last longer than Ms.
    return Others / std::chrono::duration<double>(std::chrono::steady_clock::now() - Wall0).count();
}

std::vector<TOpenDescriptor> OpenDescriptors() {
    std::vector<TOpenDescriptor> Open;
    if (DIR* D = ::opendir("/proc/self/fd")) {
        while (dirent* E = ::readdir(D)) {
            if (E->d_name[0] == '.') continue;
            const int Fd = std::atoi(E->d_name);
            // The directory stream has a descriptor of its own, which is listed too but gone once
            // this returns.
            if (Fd == ::dirfd(D)) continue;
            char Target[512] = {};
            const std::string Link = std::string("/proc/self/fd/") + E->d_name;
            // readlink writes no terminator, so the string is built from N; a target longer than
            // 511 bytes is cut.
            const ssize_t N = ::readlink(Link.c_str(), Target, sizeof Target - 1);
            Open.push_back({Fd, N > 0 ? std::string(Target, static_cast<size_t>(N)) : "?"});
        }
        ::closedir(D);
    }
    std::sort(Open.begin(), Open.end(), [](const TOpenDescriptor& A, const TOpenDescriptor& B) { return A.Fd < B.Fd; });
    return Open;
}

int OpenDescriptorCount() { return static_cast<int>(OpenDescriptors().size()); }

} // namespace bp::test
