// Receive throughput through the serial component (watcher, RxQue, Read of at
// most 1024 bytes per character-received event into a sink) beside a plain
// poll-and-read loop, each on a fresh pseudo-terminal pair whose master side
// writes as fast as it can. Prints both rates and their ratio.
//   bench_serial [megabytes per run, default 64] [runs, default 5]
#include "bench/serial/PtyWriter.h"
#include "serial/SerialCom.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

struct TPair {
    int Master = -1;
    std::string SlavePath;
    TPair() {
        Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) throw std::runtime_error("openpt");
        SlavePath = ptsname(Master);
    }
    ~TPair() { close(Master); }
};

double RawRate(size_t Total) {
    TPair Pair;
    int Slave = open(Pair.SlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios T{};
    tcgetattr(Slave, &T);
    cfmakeraw(&T);
    tcsetattr(Slave, TCSANOW, &T);
    auto Start = TClock::now();
    std::thread Writer = StartWriter(Pair.Master, Total);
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
    close(Slave);
    return static_cast<double>(Got) / Seconds;
}

double ComponentRate(size_t Total, const std::string& Ports) {
    TPair Pair;
    std::string Link = Ports + "/com9";
    std::filesystem::remove(Link);
    std::filesystem::create_symlink(Pair.SlavePath, Link);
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
    std::thread Writer = StartWriter(Pair.Master, Total);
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
    char Template[] = "/tmp/bytepane-bench-XXXXXX";
    if (!mkdtemp(Template)) return 1;
    std::string Dir = Template;
    std::filesystem::create_directories(Dir + "/bytepane/ports");
    setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
    double BestRaw = 0, BestCom = 0;
    std::vector<double> Ratios;
    for (int I = 0; I < Runs; ++I) {
        double Raw = RawRate(Total);
        double Com = ComponentRate(Total, Dir + "/bytepane/ports");
        std::printf("run %d: plain read loop %.1f MB/s, component %.1f MB/s, ratio %.2f\n", I + 1, Raw / 1e6,
                    Com / 1e6, Com / Raw);
        Ratios.push_back(Com / Raw);
        BestRaw = std::max(BestRaw, Raw);
        BestCom = std::max(BestCom, Com);
    }
    // Runs side by side share the machine's load; the median ratio is the figure.
    std::sort(Ratios.begin(), Ratios.end());
    std::printf("best: plain read loop %.1f MB/s, component %.1f MB/s; median ratio %.2f\n", BestRaw / 1e6,
                BestCom / 1e6, Ratios[Ratios.size() / 2]);
    std::filesystem::remove_all(Dir);
    return 0;
}
