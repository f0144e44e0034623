// Receive rate of the remote port device over rfc2217 beside a raw TCP reader,
// both from one local ser2net with one pseudo-terminal behind it (an rfc2217
// accepter and a plain tcp accepter for the same terminal), in the same run.
// The device is read the way the watcher reads it: wait for character-
// received, then read at most 1024 bytes at a time until the queue is empty.
//   bench_remote [megabytes per run, default 32] [runs, default 3]
#include "platform/device/RemoteDevice.h"
#include "tests/support/PtyPair.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

uint16_t FreePort() {
    int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    if (bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 ||
        getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len) != 0)
        throw std::runtime_error("bind");
    close(Fd);
    return ntohs(A.sin_port);
}

int ConnectLocal(uint16_t Port) {
    int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(Port);
    if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
        close(Fd);
        return -1;
    }
    return Fd;
}

struct TSetup {
    bp::test::TPtyPair Pair{bp::test::TPtyPair::psRaw, bp::test::TPtyPair::hdFarEnd}; // ser2net holds the terminal side
    std::string Dir;
    uint16_t ControlPort = 0, RawPort = 0;
    pid_t Pid = -1;

    TSetup() {
        const std::string& Slave = Pair.SlavePath;
        char Template[] = "/tmp/bytepane-bench-XXXXXX";
        if (!mkdtemp(Template)) throw std::runtime_error("mkdtemp");
        Dir = Template;
        ControlPort = FreePort();
        RawPort = FreePort();
        std::ofstream Config(Dir + "/ser2net.yaml");
        Config << "%YAML 1.1\n---\n"
               << "connection: &control\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << ControlPort
               << "\n  connector: serialdev," << Slave << ",115200n81,local\n"
               << "connection: &raw\n  accepter: tcp,127.0.0.1," << RawPort << "\n  connector: serialdev," << Slave
               << ",115200n81,local\n";
        Config.close();
        const std::string ConfigPath = Dir + "/ser2net.yaml", PidPath = Dir + "/pid", Log = Dir + "/log";
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, Log.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&Actions, 1, 2);
        const char* Argv[] = {"/usr/sbin/ser2net", "-n", "-d", "-c", ConfigPath.c_str(), "-P", PidPath.c_str(), nullptr};
        if (posix_spawn(&Pid, Argv[0], &Actions, nullptr, const_cast<char**>(Argv), environ) != 0)
            throw std::runtime_error("ser2net");
        posix_spawn_file_actions_destroy(&Actions);
        for (int I = 0; I < 100; ++I) {
            int Fd = ConnectLocal(RawPort);
            if (Fd >= 0) {
                close(Fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("ser2net did not come up");
    }
    ~TSetup() {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
        std::filesystem::remove_all(Dir);
    }
};

// ser2net lets go of the terminal a moment after a connection ends; the next
// connection waits for that.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }

double RawRate(TSetup& S, size_t Total) {
    int Fd = ConnectLocal(S.RawPort);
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
    auto Device = bp::OpenRemoteDevice("rfc2217://127.0.0.1:" + std::to_string(S.ControlPort), Errno);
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
    if (access("/usr/sbin/ser2net", X_OK) != 0) {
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
