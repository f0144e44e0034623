// Port numbers to devices, bad port links, and the diagnosis of failed opens.
#include "CommApi.h"
#include "PortNames.h"
#include "PtyFixture.h"
#include "SerialCom.h"

#include <gtest/gtest.h>

#include <fstream>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bp::test {
namespace {

bool Contains(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

TEST(PortNamesTest, DeviceNamesParseOnlyInTheirOneForm) {
    struct TCase {
        const char* Name;
        bool Ok;
        unsigned Port;
    } Cases[] = {
        {"\\\\.\\COM1", true, 1},   {"\\\\.\\COM0", true, 0},   {"\\\\.\\COM255", true, 255},
        {"COM1", false, 0},         {"\\\\.\\COM", false, 0},   {"\\\\.\\COM1x", false, 0},
        {"/dev/ttyS0", false, 0},   {"\\\\.\\com1", false, 0},  {"\\\\.\\COM-1", false, 0},
        {"\\\\.\\COM99999999999", false, 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        unsigned Port = 12345;
        EXPECT_EQ(ParseDeviceName(Case.Name, Port), Case.Ok);
        if (Case.Ok) {
            EXPECT_EQ(Port, Case.Port);
        }
    }
    // A path is never opened as it is: only port names are.
    HANDLE H = CreateFileA("/dev/null", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(H, INVALID_HANDLE_VALUE);
}

TEST(PortNamesTest, DescribeSaysWhatAPortResolvesTo) {
    TConfigDir Config;
    TPty Pty;
    Config.Link(3, Pty.SlavePath);
    EXPECT_EQ(DescribePort(0), "loopback");
    EXPECT_EQ(DescribePort(3), Pty.SlavePath + " (link com3)");
    EXPECT_TRUE(Contains(DescribePort(250), "no such port")) << DescribePort(250);
    Config.Link(4, "/dev/ttyUSB_gone");
    EXPECT_EQ(DescribePort(4), "/dev/ttyUSB_gone (link com4), which does not exist");
    // Without a link, a port number counts the system's ports.
    std::vector<std::string> System = FindSystemPorts();
    if (!System.empty()) {
        EXPECT_EQ(DescribePort(1), System[0]);
    }
}

// A link to something that is not a usable terminal fails to open with the
// component's message, leaves no descriptor open, and is diagnosed.
TEST(PortNamesTest, BadLinksFailCleanlyAndAreDiagnosed) {
    TConfigDir Config;
    std::string Regular = Config.Ports() + "/../plain-file";
    std::ofstream(Regular) << "not a port";
    struct TCase {
        const char* Name;
        std::string Target;
        const char* Diagnosis;
    } Cases[] = {
        {"regular file", Regular, "is not a terminal device"},
        {"missing device", "/dev/ttyUSB_no_such_device", "no such device"},
        {"directory", "/tmp", "is not a terminal device"},
        {"character device that is no terminal", "/dev/null", "is not a terminal device"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Config.Link(5, Case.Target);
        int FdsBefore = OpenFdCount();
        TSerialCom Com;
        Com.SetPort(5);
        try {
            Com.Open();
            ADD_FAILURE() << "opened";
        } catch (const EComOpen& E) {
            EXPECT_EQ(E.Message(), "Unable to open serial port");
        }
        EXPECT_FALSE(Com.Connected());
        EXPECT_EQ(OpenFdCount(), FdsBefore);
        std::string Why = DiagnoseOpenFailure(5);
        EXPECT_TRUE(Contains(Why, Case.Diagnosis)) << Why;
        EXPECT_TRUE(Contains(Why, "link com5")) << Why;
    }
    TSerialCom Com;
    Com.SetPort(250);
    EXPECT_THROW(Com.Open(), EComOpen);
    EXPECT_TRUE(Contains(DiagnoseOpenFailure(250), "no such port"));
}

TEST(PortNamesTest, OpenErrorsExplainWhatToDo) {
    struct TCase {
        int Errno;
        const char* Part;
    } Cases[] = {
        {ENOENT, "no such device: /dev/ttyUSB7"},
        {EACCES, "permission denied on /dev/ttyUSB7"},
        {EACCES, "group"},
        {EBUSY, "/dev/ttyUSB7 is in use by another program"},
        {ENOTTY, "/dev/ttyUSB7 is not a terminal device"},
        {EIO, "input/output error"},
    };
    for (const TCase& Case : Cases) EXPECT_TRUE(Contains(ExplainOpenError(Case.Errno, "/dev/ttyUSB7"), Case.Part));
    EXPECT_EQ(ExplainOpenError(0, "/dev/ttyUSB7"), "");
}

// Root opens anything, so the refusal is seen in a child process that gave
// up its capabilities.
TEST(PortNamesTest, PermissionDeniedIsDiagnosed) {
    TConfigDir Config;
    TPty Pty;
    Config.Link(9, Pty.SlavePath);
    ASSERT_EQ(::chmod(Pty.SlavePath.c_str(), 0), 0);
    pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct Data[2]{};
        if (::syscall(SYS_capset, &Header, Data) != 0) ::_exit(2);
        TSerialCom Com;
        Com.SetPort(9);
        try {
            Com.Open();
            ::_exit(3);
        } catch (const EComOpen&) {
        }
        std::string Why = DiagnoseOpenFailure(9);
        ::_exit(Contains(Why, "permission denied") && Contains(Why, "group") ? 0 : 4);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    ASSERT_TRUE(WIFEXITED(Status));
    if (WEXITSTATUS(Status) == 2) GTEST_SKIP() << "cannot drop capabilities here";
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "3: opened anyway, 4: wrong diagnosis";
}

} // namespace
} // namespace bp::test
