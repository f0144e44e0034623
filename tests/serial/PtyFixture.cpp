// Fixture helpers that talk to terminals directly.
#include "tests/serial/PtyFixture.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <time.h>
#include <unistd.h>

namespace bp::test {

// Points XDG_CONFIG_HOME at a temporary folder, opens pseudo-terminal pairs and links them in as
// numbered ports, so a test can play the far end on the master. Link takes a path such as a pair's
// SlavePath. Other helpers read back terminal settings and measure processor time and open
// descriptors. The environment variable is process-wide, so lifetimes of the folder object must
// nest.
TConfigDir::TConfigDir() {
    char Template[] = "/tmp/bytepane-test-XXXXXX";
    if (!mkdtemp(Template)) throw std::runtime_error("mkdtemp");
    FDir = Template;
    std::filesystem::create_directories(Ports());
    if (const char* Old = std::getenv("XDG_CONFIG_HOME")) {
        // Kept apart from the value, so that a variable set to an empty string is restored as
        // empty, not unset.
        FHadOld = true;
        FOld = Old;
    }
    setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
}

TConfigDir::~TConfigDir() {
    if (FHadOld)
        setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // The error_code overload reports failure without throwing, which would end the process from a
    // destructor.
    std::error_code Ignored;
    std::filesystem::remove_all(FDir, Ignored);
}

// Removes an existing link first, because symlink fails on a path that exists.
void TConfigDir::Link(unsigned Port, const std::string& Target) const {
    std::string Path = Ports() + "/com" + std::to_string(Port);
    ::unlink(Path.c_str());
    if (::symlink(Target.c_str(), Path.c_str()) != 0) throw std::runtime_error("symlink");
}

TPty::TPty() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) throw std::runtime_error("openpt");
    SlavePath = ::ptsname(Master);
    Slave = ::open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Slave < 0) throw std::runtime_error("open slave");
}

TPty::~TPty() {
    CloseMaster();
    if (Slave >= 0) ::close(Slave);
}

void TPty::CloseMaster() {
    if (Master >= 0) ::close(Master);
    // Keeps a later call or the destructor from closing a descriptor number that may since have
    // been reused.
    Master = -1;
}

// Returns fewer than Count bytes if the deadline passes or the read fails or ends.
std::string TPty::ReadMaster(size_t Count) {
    std::string Got;
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Got.size() < Count && std::chrono::steady_clock::now() < Deadline) {
        pollfd P{Master, POLLIN, 0};
        // Waits in 100 ms slices so the deadline is checked again on a silent line.
        if (::poll(&P, 1, 100) <= 0) continue;
        char Buf[4096];
        // Never takes more than is still wanted: for 5000 bytes, at most 4096, then 904, leaving
        // the rest for the next call.
        ssize_t N = ::read(Master, Buf, std::min(sizeof Buf, Count - Got.size()));
        if (N <= 0) break;
        Got.append(Buf, static_cast<size_t>(N));
    }
    return Got;
}

void TPty::WriteMaster(const std::string& Bytes) {
    size_t Done = 0;
    while (Done < Bytes.size()) {
        ssize_t N = ::write(Master, Bytes.data() + Done, Bytes.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) throw std::runtime_error("write master");
        // A write may take only part, so the next one starts after the bytes already accepted.
        Done += static_cast<size_t>(N);
    }
}

TTermSettings ReadSettings(int Fd) {
    termios2 T{};
    if (::ioctl(Fd, TCGETS2, &T) != 0) throw std::runtime_error("TCGETS2");
    TTermSettings S{};
    S.Speed = T.c_ospeed;
    // A rate without a code of its own shows BOTHER here, while c_ospeed holds the number.
    S.SpeedCode = T.c_cflag & CBAUD;
    S.TwoStopBits = T.c_cflag & CSTOPB;
    S.RtsCts = T.c_cflag & CRTSCTS;
    S.XonOut = T.c_iflag & IXON;
    S.XoffIn = T.c_iflag & IXOFF;
    S.Raw = !(T.c_lflag & (ICANON | ECHO | ISIG)) && !(T.c_oflag & OPOST) && !(T.c_iflag & (ICRNL | ISTRIP));
    S.StartChar = T.c_cc[VSTART];
    S.StopChar = T.c_cc[VSTOP];
    S.LocalFlags = T.c_lflag;
    return S;
}

double ProcessCpuSeconds() {
    timespec Ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Ts);
    return static_cast<double>(Ts.tv_sec) + static_cast<double>(Ts.tv_nsec) / 1e9;
}

double CpuShareWhileSleeping(int Ms) {
    const double Cpu0 = ProcessCpuSeconds();
    const auto Wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
    const double Cpu = ProcessCpuSeconds() - Cpu0;
    // Divides by the measured time, since a sleep may overrun: 50 ms of processor time over 500 ms
    // gives 0.1. Several busy threads can exceed 1.
    return Cpu / std::chrono::duration<double>(std::chrono::steady_clock::now() - Wall0).count();
}

int OpenFdCount() {
    int Count = 0;
    if (DIR* D = opendir("/proc/self/fd")) {
        while (dirent* E = readdir(D))
            if (E->d_name[0] != '.') ++Count;
        closedir(D);
    }
    return Count - 1; // the directory's own descriptor
}

} // namespace bp::test
