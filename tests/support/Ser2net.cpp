// SPDX-License-Identifier: GPL-3.0-or-later
// ser2net for remote-port tests and benchmarks.
#include "tests/support/Ser2net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

// Runs a real ser2net as a child process with a configuration written to a temporary folder. The
// constructor picks two ports, writes the file and calls Start, which spawns the program and
// returns once the raw port accepts a connection. FPid holds the one running child, or -1, so a
// further Start has to come after Stop. Ports and configuration stay the same across a restart,
// which keeps earlier Url results valid.
extern char** environ;

namespace bp::test {

namespace {
constexpr const char* Ser2netProgram = "/usr/sbin/ser2net";

sockaddr_in Local(uint16_t Port) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(Port);
    return A;
}
} // namespace

uint16_t FreeLocalPort() {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A = Local(0);
    socklen_t Len = sizeof A;
    const bool Bound = Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 &&
                       ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len) == 0;
    // The socket is closed before the number is returned, so that the server can bind the port
    // itself.
    if (Fd >= 0) ::close(Fd);
    if (!Bound) throw std::runtime_error("no free local port");
    return ntohs(A.sin_port);
}

int ConnectLocal(uint16_t Port) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return -1;
    const sockaddr_in A = Local(Port);
    if (::connect(Fd, reinterpret_cast<const sockaddr*>(&A), sizeof A) != 0) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

bool TSer2net::Installed() { return ::access(Ser2netProgram, X_OK) == 0; }

TSer2net::TSer2net(const std::string& ControlDevice, const std::string& RawDevice, unsigned Baud) {
    ControlPort = FreeLocalPort();
    RawPort = FreeLocalPort();
    // Both connections end with this text; at 9600 baud it begins "9600n81,local". kickolduser
    // lets a new connection displace one that still holds the port. The indentation is part of the
    // YAML structure.
    const std::string Line = std::to_string(Baud) + "n81,local\n  options:\n    kickolduser: true\n";
    std::ofstream Config(FDir.Path() + "/ser2net.yaml");
    Config << "%YAML 1.1\n---\n";
    Config << "connection: &control\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << ControlPort
           << "\n  connector: serialdev," << ControlDevice << "," << Line;
    Config << "connection: &raw\n  accepter: tcp,127.0.0.1," << RawPort << "\n  connector: serialdev," << RawDevice
           << "," << Line;
    // Closing flushes the text to disk, which has to happen before the server reads it.
    Config.close();
    Start();
}

TSer2net::~TSer2net() { Stop(); }

void TSer2net::Start() {
    const std::string& Dir = FDir.Path();
    const std::string Config = Dir + "/ser2net.yaml", PidFile = Dir + "/ser2net.pid", Log = Dir + "/log";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // The actions run in the order they were added: descriptor 1 is opened on the log first, then
    // 2 becomes a copy of it. O_APPEND keeps the output of earlier runs after a restart.
    posix_spawn_file_actions_addopen(&Actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    // -n keeps ser2net from detaching, so FPid stays the process that Stop has to kill.
    const char* Argv[] = {Ser2netProgram, "-n", "-d", "-c", Config.c_str(), "-P", PidFile.c_str(), nullptr};
    const int R = ::posix_spawn(&FPid, Argv[0], &Actions, nullptr, const_cast<char**>(Argv), environ);
    posix_spawn_file_actions_destroy(&Actions);
    // posix_spawn returns its error number directly instead of setting errno.
    if (R != 0) throw std::runtime_error("cannot start ser2net");
    // Ready once it accepts. The probe goes to the raw accepter: after a
    // probe of the rfc2217 one, ser2net kept a terminal shared by both
    // longer than the next connection waits.
    for (int I = 0; I < 100; ++I) {
        // Up to 100 tries with 50 ms between them give the server about 5 s to come up.
        const int Fd = ConnectLocal(RawPort);
        if (Fd >= 0) {
            ::close(Fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // When the constructor is the caller, its throw means no destructor runs, so the child has to
    // be ended here.
    Stop();
    throw std::runtime_error("ser2net did not come up");
}

void TSer2net::Stop() {
    // Makes a second Stop harmless, and matters for kill as well: a pid of -1 would signal every
    // process the user may signal. The waitpid after the kill reaps the child so that no zombie
    // stays.
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
}

std::string TSer2net::Url(bool Control) const {
    return (Control ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(Control ? ControlPort : RawPort);
}

} // namespace bp::test
