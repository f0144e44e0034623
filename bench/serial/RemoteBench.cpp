// SPDX-License-Identifier: GPL-3.0-or-later
// Receive rate of the remote port device over rfc2217 beside a raw TCP reader,
// both from one local ser2net with one pseudo-terminal behind it (an rfc2217
// accepter and a plain tcp accepter for the same terminal), in the same run.
// The device is read the way the watcher reads it: wait for character-
// received, then read at most 1024 bytes at a time until the queue is empty.
//   bench_remote [megabytes per run, default 32] [runs, default 3]
#include "platform/device/RemoteDevice.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Ser2net.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// One pseudo-terminal behind both of ser2net's accepters; only its far end
// is held here, ser2net holds the terminal side.
struct TSetup {
    bp::test::TPtyPair Pair{bp::test::TPtyPair::psRaw, bp::test::TPtyPair::hdFarEnd};
    bp::test::TSer2net Server{Pair.SlavePath, Pair.SlavePath, 115200};
};

// ser2net lets go of the terminal a moment after a connection ends; the next
// connection waits for that.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

double RawRate(TSetup& S, size_t Total) {
    int Fd = bp::test::ConnectLocal(S.Server.RawPort);
    if (Fd < 0) throw std::runtime_error("connect");
    Settle(); // ser2net opens the terminal
    auto Start = TClock::now();
    std::thread Writer = bp::test::StartFlood(S.Pair.Master, Total, 65536);
    std::vector<char> Buf(65536);
    size_t Got = 0;
    while (Got < Total) {
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, 2000) <= 0) break;
        ssize_t N = read(Fd, Buf.data(), Buf.size());
        if (N <= 0) break;
        Got += static_cast<size_t>(N);
    }
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    Writer.join();
    close(Fd);
    return static_cast<double>(Got) / Seconds;
}

double DeviceRate(TSetup& S, size_t Total) {
    int Errno = 0;
    auto Device = bp::OpenRemoteDevice(S.Server.Url(true), Errno);
    if (!Device) throw std::runtime_error("open: " + std::to_string(Errno));
    Device->Setup(65536, 4096);
    Device->SetMask(bp::EV_RXCHAR);
    bp::COMMTIMEOUTS T{bp::MAXDWORD, 0, 0, 0, 0}; // return what is there
    Device->SetTimeouts(T);
    Settle();
    auto Start = TClock::now();
    std::thread Writer = bp::test::StartFlood(S.Pair.Master, Total, 65536);
    std::vector<uint8_t> Buf(1024);
    std::atomic<size_t> Got{0};
    std::thread Stall([&] {
        // A run that stops short ends by cancel instead of hanging.
        while (Got < Total && TClock::now() - Start < std::chrono::seconds(120))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Device->Cancel();
    });
    while (Got < Total) {
        bp::DWORD Ev = 0, Done = 0;
        if (!Device->WaitEvent(Ev)) break;
        do {
            if (!Device->Read(Buf.data(), static_cast<bp::DWORD>(Buf.size()), Done)) break;
            Got += Done;
        } while (Done == Buf.size());
    }
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    const size_t Final = Got.load();
    Got = Total; // ends the stall guard
    Stall.join();
    Writer.join();
    Device->Cancel();
    Device->Close();
    return static_cast<double>(Final) / Seconds;
}

} // namespace

int main(int argc, char** argv) {
    const size_t Megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
    const int Runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t Total = Megabytes << 20;
    if (!bp::test::TSer2net::Installed()) {
        std::fprintf(stderr, "bench_remote: ser2net is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    TSetup S;
    std::vector<double> Raw, Dev;
    for (int R = 0; R < Runs; ++R) {
        Raw.push_back(RawRate(S, Total));
        Settle();
        Dev.push_back(DeviceRate(S, Total));
        Settle();
        std::printf("run %d: raw tcp %.1f MB/s, rfc2217 device %.1f MB/s, ratio %.2f\n", R + 1, Raw.back() / 1e6,
                    Dev.back() / 1e6, Dev.back() / Raw.back());
    }
    std::sort(Raw.begin(), Raw.end());
    std::sort(Dev.begin(), Dev.end());
    const double MedRaw = Raw[Raw.size() / 2], MedDev = Dev[Dev.size() / 2];
    std::printf("median: raw tcp %.1f MB/s, rfc2217 device %.1f MB/s, ratio %.2f\n", MedRaw / 1e6, MedDev / 1e6,
                MedDev / MedRaw);
    return 0;
}
