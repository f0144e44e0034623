// What counts as a serial device, decided before anything is opened.
#include "DeviceMaker.h"
#include "DeviceNode.h"
#include "PortNames.h"
#include "PtyFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bp::test {
namespace {

TEST(DeviceNodeTest, SerialDeviceNumbers) {
    struct TCase {
        unsigned Major, Minor;
        const char* Class;
        bool Serial;
    } Cases[] = {
        {4, 64, "tty", true},     // ttyS0
        {188, 0, "tty", true},    // ttyUSB0
        {166, 3, "tty", true},    // ttyACM3
        {204, 64, "tty", true},   // ttyAMA0
        {136, 4, "", true},       // a pseudo-terminal slave
        {143, 1048575, "", true}, // the last slave major
        {144, 0, "", false},      // past the slaves, no class
        {5, 0, "tty", false},     // controlling terminal
        {5, 1, "tty", false},     // system console
        {5, 2, "tty", false},     // pseudo-terminal multiplexer
        {5, 3, "tty", false},     // printk terminal
        {4, 0, "tty", false},     // current virtual console
        {4, 63, "tty", false},    // last virtual console
        {2, 0, "tty", false},     // old-style pseudo-terminal master
        {1, 3, "mem", false},     // null
        {10, 130, "misc", false}, // watchdog
        {188, 0, "", false},      // a number with no class is not trusted
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Major) + ":" + std::to_string(Case.Minor) + " " + Case.Class);
        EXPECT_EQ(IsSerialDeviceNumber(Case.Major, Case.Minor, Case.Class), Case.Serial);
    }
}

// Only serial devices are opened; anything else is refused with ENOTTY and
// never opened (each node is watched for opens; opening a FIFO or a private
// copy of the multiplexer would show).
TEST(DeviceNodeTest, OnlySerialDevicesAreOpened) {
    TConfigDir Config;
    TPty Pty;
    const std::string Dir = Config.Ports() + "/..";
    std::ofstream(Dir + "/plain") << "not a port";
    ASSERT_EQ(::mkdir((Dir + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((Dir + "/fifo").c_str(), 0600), 0);
    // Private nodes of the same numbers, so that opens by other programs of
    // the system's own nodes cannot be seen here.
    auto Node = [&](const char* Name, unsigned Major, unsigned Minor, const char* System) {
        std::string Path = Dir + "/" + Name;
        return ::mknod(Path.c_str(), S_IFCHR | 0666, makedev(Major, Minor)) == 0 ? Path : std::string(System);
    };
    struct TCase {
        const char* Name;
        std::string Target;
        int Errno;
        const char* Diagnosis;
    } Cases[] = {
        {"pseudo-terminal slave", Pty.SlavePath, 0, ""},
        {"multiplexer", Node("ptmx", 5, 2, "/dev/ptmx"), ENOTTY, "is not a serial device"},
        {"null", Node("null", 1, 3, "/dev/null"), ENOTTY, "is not a serial device"},
        {"controlling terminal", Node("tty", 5, 0, "/dev/tty"), ENOTTY, "is not a serial device"},
        {"regular file", Dir + "/plain", ENOTTY, "is not a serial device"},
        {"directory", Dir + "/folder", ENOTTY, "is not a serial device"},
        {"FIFO", Dir + "/fifo", ENOTTY, "is not a serial device"},
        {"missing node", Dir + "/ttyUSB_gone", ENOENT, "no such device"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Config.Link(5, Case.Target);
        const bool Private = Case.Target.compare(0, Dir.size(), Dir) == 0 || Case.Target == Pty.SlavePath;
        int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(Watch, 0);
        const bool Watched = ::inotify_add_watch(Watch, Case.Target.c_str(), IN_OPEN) >= 0;
        int Errno = -1;
        std::shared_ptr<TCommDevice> Device = OpenSystemDevice("\\\\.\\COM5", Errno);
        EXPECT_EQ(Device != nullptr, Case.Errno == 0);
        EXPECT_EQ(Errno, Case.Errno);
        if (Device) Device->Close();
        char Events[4096];
        const bool Opened = ::read(Watch, Events, sizeof Events) > 0;
        ::close(Watch);
        if (Watched && Private) {
            EXPECT_EQ(Opened, Case.Errno == 0);
        }
        const std::string Why = DiagnoseOpenFailure(5);
        EXPECT_NE(Why.find(Case.Diagnosis), std::string::npos) << Why;
        EXPECT_EQ(Why.empty(), Case.Errno == 0) << Why;
    }
}

} // namespace
} // namespace bp::test
