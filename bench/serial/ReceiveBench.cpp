// SPDX-License-Identifier: GPL-3.0-or-later
// Receive throughput through the serial component (watcher, RxQue, Read of at
// most 1024 bytes per character-received event into a sink) beside a plain
// poll-and-read loop, each on a fresh pseudo-terminal pair whose master side
// writes as fast as it can. Prints both rates and their ratio.
//   bench_serial [megabytes per run, default 64] [runs, default 5]
#include "serial/SerialCom.h"
#include "tests/support/PortFolder.h"
#include "tests/support/PtyPair.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double RawRate(size_t Total) {
    bp::test::TPtyPair Pair;
    const int Slave = Pair.Slave;
    fcntl(Slave, F_SETFL, fcntl(Slave, F_GETFL) | O_NONBLOCK); // a reader that polls first
    auto Start = TClock::now();
    std::thread Writer = bp::test::StartFlood(Pair.Master, Total, 65536);
    std::vector<char> Buf(4096);
    size_t Got = 0;
    while (Got < Total) {
        pollfd P{Slave, POLLIN, 0};
        if (poll(&P, 1, 1000) <= 0) break;
        ssize_t N = read(Slave, Buf.data(), Buf.size());
        if (N > 0) Got += static_cast<size_t>(N);
    }
    double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    Writer.join();
    return static_cast<double>(Got) / Seconds;
}

double ComponentRate(size_t Total) {
    bp::test::TPtyPair Pair(bp::test::TPtyPair::psRaw, bp::test::TPtyPair::hdFarEnd);
    bp::test::TPortLink Link(9, Pair.SlavePath);
    bp::TSerialCom Com;
    Com.SetPort(9);
    Com.SetBaudRate(115200);
    std::mutex Lock;
    std::condition_variable Done;
    size_t Got = 0;
    std::vector<char> Sink(1024);
    Com.OnRxChar = [&](bp::TObject*) {
        int32_t N = std::min(Com.RxQue(), 1024);
        int32_t R = Com.Read(Sink.data(), N);
        std::lock_guard<std::mutex> Guard(Lock);
        Got += static_cast<size_t>(R);
        if (Got >= Total) Done.notify_all();
    };
    Com.SetEvents({bp::evRxChar, bp::evBreak, bp::evError});
    Com.Open();
    auto Start = TClock::now();
    std::thread Writer = bp::test::StartFlood(Pair.Master, Total, 65536);
    double Seconds;
    {
        std::unique_lock<std::mutex> Guard(Lock);
        Done.wait_for(Guard, std::chrono::seconds(120), [&] { return Got >= Total; });
        Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    }
    Writer.join();
    Com.Close();
    return static_cast<double>(Got) / Seconds;
}

} // namespace

int main(int Argc, char** Argv) {
    size_t Megabytes = Argc > 1 ? std::strtoul(Argv[1], nullptr, 10) : 64;
    int Runs = std::max(1, Argc > 2 ? std::atoi(Argv[2]) : 5);
    size_t Total = Megabytes << 20;
    bp::test::TPortFolder Ports;
    double BestRaw = 0, BestCom = 0;
    std::vector<double> Ratios;
    for (int I = 0; I < Runs; ++I) {
        double Raw = RawRate(Total);
        double Com = ComponentRate(Total);
        std::printf("run %d: plain read loop %.1f MB/s, component %.1f MB/s, ratio %.2f\n", I + 1, Raw / 1e6, Com / 1e6,
                    Com / Raw);
        Ratios.push_back(Com / Raw);
        BestRaw = std::max(BestRaw, Raw);
        BestCom = std::max(BestCom, Com);
    }
    // Runs side by side share the machine's load; the median ratio is the figure.
    std::sort(Ratios.begin(), Ratios.end());
    std::printf("best: plain read loop %.1f MB/s, component %.1f MB/s; median ratio %.2f\n", BestRaw / 1e6,
                BestCom / 1e6, Ratios[Ratios.size() / 2]);
    return 0;
}
