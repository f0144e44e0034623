// SPDX-License-Identifier: GPL-3.0-or-later
// Port numbers to devices, bad port links, and why an open failed.
#include "platform/device/PortNames.h"
#include "platform/device/CommApi.h"
#include "serial/SerialCom.h"
#include "tests/support/PortFolder.h"
#include "tests/support/Probes.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bp::test {
namespace {

// Checks how a port number is resolved to a device and how a refused port is explained. The tests
// link comN names in a port folder to a pseudo-terminal, a file or a missing node, then call
// DescribePort, ResolvePort or Open and compare the text, or the cause carried by the exception.
// Checks that depend on permission bits run inside WithoutCapabilities, since a privileged process
// would pass those bits, and are skipped where it gives no result.
bool Contains(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// Works on its own copy of Text and searches from the start after each replacement. Mark must not
// be empty and By must not contain it, or the loop would never end.
std::string Replaced(std::string Text, const std::string& Mark, const std::string& By) {
    for (size_t At; (At = Text.find(Mark)) != std::string::npos;) Text.replace(At, Mark.size(), By);
    return Text;
}

// The one form is the prefix in capitals followed by decimal digits alone. COM0 is valid, while a
// sign, a trailing letter or no digits at all is refused. 99999999999 does not fit an unsigned, so
// it must be refused and not wrapped to some other port.
TEST(PortNamesTest, DeviceNamesParseOnlyInTheirOneForm) {
    struct TCase {
        const char* Name;
        bool Ok;
        unsigned Port;
    } Cases[] = {
        {"\\\\.\\COM1", true, 1},     {"\\\\.\\COM0", true, 0},
        {"\\\\.\\COM255", true, 255}, {"COM1", false, 0},
        {"\\\\.\\COM", false, 0},     {"\\\\.\\COM1x", false, 0},
        {"/dev/ttyS0", false, 0},     {"\\\\.\\com1", false, 0},
        {"\\\\.\\COM-1", false, 0},   {"\\\\.\\COM99999999999", false, 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // No row expects this value, so a parse that reports success without setting Port is
        // caught.
        unsigned Port = 12345;
        EXPECT_EQ(ParseDeviceName(Case.Name, Port), Case.Ok);
        if (Case.Ok) {
            EXPECT_EQ(Port, Case.Port);
        }
    }
    // A path is never opened as it is: only port names are.
    HANDLE H = CreateFileA("/dev/null", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // /dev/null exists and can be opened, so the refusal must come from the form of the name.
    EXPECT_EQ(H, INVALID_HANDLE_VALUE);
}

TEST(PortNamesTest, DescribeSaysWhatAPortResolvesTo) {
    TPortFolder Folder;
    TPtyPair Pty;
    LinkPort(3, Pty.SlavePath);
    EXPECT_EQ(DescribePort(0), "loopback");
    EXPECT_EQ(DescribePort(3), Pty.SlavePath + " (link com3)");
    EXPECT_TRUE(Contains(DescribePort(250), "no such port")) << DescribePort(250);
    LinkPort(4, "/dev/ttyUSB_gone");
    // A link whose target is gone still describes that target, so the user sees which device is
    // missing.
    EXPECT_EQ(DescribePort(4), "/dev/ttyUSB_gone (link com4), which does not exist");
    // Without a link, a port number counts the system's ports.
    std::vector<std::string> System = FindSystemPorts();
    // The machine may have no serial ports, which leaves nothing to compare. Only com3 and com4
    // are linked here, so port 1 is counted among the system's ports, from 1, and matches index 0.
    if (!System.empty()) {
        EXPECT_EQ(DescribePort(1), System[0]);
    }
}

// Every way an Open fails carries its cause on the caught exception: the
// message stays the component's, the call, errno, the setting refused and the
// reason ride along. No descriptor is left open, no port connected.
TEST(PortNamesTest, OpenFailuresCarryTheirCause) {
    TPortFolder Folder;
    std::string Regular = Folder.Path() + "/../plain-file";
    std::ofstream(Regular) << "not a port";
    struct TCase {
        const char* Name;
        std::string Target; // what com5 links to; empty: no link
        unsigned Port;
        TStopBits StopBits;
        const char* Message;
        const char* Call;
        int Errno;
        const char* Setting;
        std::vector<std::string> Reason; // parts of the reason
    } Cases[] = {
        {"regular file",
         Regular,
         5,
         sbOneStopBit,
         "Unable to open serial port",
         "CreateFileA",
         ENOTTY,
         "",
         {"is not a serial device", "link com5"}},
        {"missing device",
         "/dev/ttyUSB_no_such_device",
         5,
         sbOneStopBit,
         "Unable to open serial port",
         "CreateFileA",
         ENOENT,
         "",
         {"no such device: /dev/ttyUSB_no_such_device (link com5)"}},
        {"directory",
         "/tmp",
         5,
         sbOneStopBit,
         "Unable to open serial port",
         "CreateFileA",
         ENOTTY,
         "",
         {"/tmp (link com5) is not a serial device"}},
        {"character device that is no terminal",
         "/dev/null",
         5,
         sbOneStopBit,
         "Unable to open serial port",
         "CreateFileA",
         ENOTTY,
         "",
         {"/dev/null (link com5) is not a serial device"}},
        {"no such port",
         "",
         250,
         sbOneStopBit,
         "Unable to open serial port",
         "CreateFileA",
         ENOENT,
         "",
         {"no such port: no link com250 in " + Folder.Path()}},
        {"a setting every port refuses",
         "",
         0,
         sbOneHalfStopBits,
         "Unable to set parameters of serial port",
         "SetCommState",
         EINVAL,
         "1.5 stop bits with 8 data bits",
         {"1.5 stop bits go only with 5 data bits"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The rows reuse com5, so each link has to take the place of the one before. Rows with no
        // target use port 250, which has no link, or port 0, the loopback, which needs none.
        if (!Case.Target.empty()) LinkPort(5, Case.Target);
        // Counted before the component exists and compared while it is still alive, so a failed
        // Open must close its descriptors itself; the destructor cannot do it for the check.
        int FdsBefore = OpenDescriptorCount();
        TSerialCom Com;
        Com.SetPort(static_cast<uint8_t>(Case.Port));
        // The data bits stay at their default, which the last row expects to be 8. There the
        // loopback opens first and the setting is refused afterwards, so Open has to undo a device
        // it already holds.
        Com.SetStopBits(Case.StopBits);
        try {
            Com.Open();
            // Not fatal: the checks after the catch still run for this row.
            ADD_FAILURE() << "opened";
        } catch (const EComError& E) {
            EXPECT_EQ(E.Message(), Case.Message);
            EXPECT_EQ(E.Cause().Call, Case.Call);
            EXPECT_EQ(E.Cause().Errno, Case.Errno);
            EXPECT_EQ(E.Cause().Setting, Case.Setting);
            for (const std::string& Part : Case.Reason)
                EXPECT_TRUE(Contains(E.Cause().Reason, Part)) << E.Cause().Reason;
        }
        EXPECT_FALSE(Com.Connected());
        EXPECT_EQ(OpenDescriptorCount(), FdsBefore);
    }
}

// The text is built from the error number and the path alone, so /dev/ttyUSB7 need not exist.
// EACCES has two rows because its one message must hold both the cause and the command to run.
TEST(PortNamesTest, OpenErrorsExplainWhatToDo) {
    struct TCase {
        int Errno;
        const char* Part;
    } Cases[] = {
        {ENOENT, "no such device: /dev/ttyUSB7"},
        {EACCES, "permission denied on /dev/ttyUSB7"},
        {EACCES, "namei -l /dev/ttyUSB7"},
        {EBUSY, "/dev/ttyUSB7 is in use by another program"},
        {ENOTTY, "/dev/ttyUSB7 is not a serial device"},
        {EIO, "input/output error"},
    };
    for (const TCase& Case : Cases) EXPECT_TRUE(Contains(ExplainOpenError(Case.Errno, "/dev/ttyUSB7"), Case.Part));
    // Error number 0 means nothing failed, so there is nothing to explain.
    EXPECT_EQ(ExplainOpenError(0, "/dev/ttyUSB7"), "");
}

TEST(PortNamesTest, PermissionDeniedIsDiagnosed) {
    TPortFolder Folder;
    TPtyPair Pty;
    LinkPort(9, Pty.SlavePath);
    // Mode 0 shuts out the owner too, but not a process whose capabilities override permission
    // bits, hence the wrapper below.
    ASSERT_EQ(::chmod(Pty.SlavePath.c_str(), 0), 0);
    std::optional<std::string> Why = WithoutCapabilities([] {
        TSerialCom Com;
        Com.SetPort(9);
        try {
            Com.Open();
        } catch (const EComOpen& E) {
            // Any other outcome comes back as text, such as "errno 2" or "opened", so the final
            // check fails and prints what happened.
            return E.Cause().Errno == EACCES ? E.Cause().Reason : "errno " + std::to_string(E.Cause().Errno);
        }
        return std::string("opened");
    });
    // Must come before Why is dereferenced: it is empty when the capabilities could not be
    // dropped.
    if (!Why) GTEST_SKIP() << "cannot drop capabilities here";
    // The node is root:tty with no permissions at all: no group to join.
    EXPECT_TRUE(Contains(*Why, "permission denied") && Contains(*Why, "udevadm") && !Contains(*Why, "'tty'")) << *Why;
}

// A port folder or link that cannot be read refuses the port with the reason;
// only a folder without the link lets the number count the system's ports.
TEST(PortNamesTest, FolderAndLinkErrorsRefuseThePort) {
    TPtyPair Pty;
    const std::vector<std::string> System = FindSystemPorts();
    // The text expected by the last row, taken before this test makes a port folder: the first
    // system port or, where there is none, the refusal of port 250.
    const std::string Fallback = System.empty() ? DescribePort(250) : System[0];
    // Returns a setup step instead of making the link now, because the folder exists only inside
    // the loop. Target is captured by copy, since the step runs long after the argument is gone.
    auto Link = [](const std::string& Target) {
        return [Target](const std::string& Ports) { std::filesystem::create_symlink(Target, Ports + "/com1"); };
    };
    struct TCase {
        const char* Name;
        unsigned Port;
        std::function<void(const std::string& Ports)> Setup;
        TPortTarget::TKind Kind;
        std::string Described; // {F} stands for the port folder
    } Cases[] = {
        {"folder that cannot be searched, link in it", 1,
         [&](const std::string& Ports) {
             // The link goes in before the folder is locked; with mode 0 an unprivileged user
             // could no longer add it.
             Link(Pty.SlavePath)(Ports);
             ::chmod(Ports.c_str(), 0);
         },
         TPortTarget::pkNone, "the port folder {F} cannot be read: permission denied"},
        {"folder that cannot be searched, no link", 5, [](const std::string& Ports) { ::chmod(Ports.c_str(), 0); },
         TPortTarget::pkNone, "the port folder {F} cannot be read: permission denied"},
        {"folder that is a file", 1,
         [](const std::string& Ports) {
             // The folder has to go first, as a file cannot be created under a name that a
             // directory holds.
             std::filesystem::remove(Ports);
             std::ofstream(Ports) << "com1";
         },
         TPortTarget::pkNone, "the port folder {F} cannot be read: not a directory"},
        {"link to itself", 1, Link("com1"), TPortTarget::pkNone,
         "the link com1 in {F} cannot be followed: too many levels of symbolic links"},
        {"link through a folder that cannot be searched", 1,
         [&](const std::string& Ports) {
             std::filesystem::create_directory(Ports + "/../locked");
             // ttyUSB0 is never created, yet the expected answer is "permission denied" and not a
             // missing device: the walk stops at the locked folder, so nothing can be said about
             // what lies in it.
             Link(Ports + "/../locked/ttyUSB0")(Ports);
             ::chmod((Ports + "/../locked").c_str(), 0);
         },
         TPortTarget::pkNone, "the link com1 in {F} cannot be followed: permission denied"},
        {"link through a file", 1, Link("/proc/self/status/ttyUSB0"), TPortTarget::pkNone,
         "the link com1 in {F} cannot be followed: not a directory"},
        {"link to a terminal", 1, Link(Pty.SlavePath), TPortTarget::pkDevice, Pty.SlavePath + " (link com1)"},
        {"link to nothing", 1, Link("/dev/ttyUSB_gone"), TPortTarget::pkDevice,
         "/dev/ttyUSB_gone (link com1), which does not exist"},
        {"link to a remote port", 1, Link("rfc2217://localhost:2217"), TPortTarget::pkRemote,
         "rfc2217://localhost:2217 (link com1)"},
        {"no port folder", 1, [](const std::string& Ports) { std::filesystem::remove(Ports); },
         System.empty() ? TPortTarget::pkNone : TPortTarget::pkDevice, Fallback},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Made anew for each row, because the setups lock, remove or replace the folder.
        TPortFolder Folder;
        Case.Setup(Folder.Path());
        std::optional<std::string> Seen = WithoutCapabilities([&] {
            TPortTarget T = ResolvePort(Case.Port);
            // Packs the whole result into one string: the kind as its number, a colon and the
            // description. A refused port that still carries a path gets " with a path" added,
            // which no expected text contains, so such a row fails.
            return std::to_string(T.Kind) + (T.Kind == TPortTarget::pkNone && !T.Path.empty() ? " with a path" : "") +
                   ": " + DescribePort(Case.Port);
        });
        // Leaves the whole test, not just this row.
        if (!Seen) GTEST_SKIP() << "cannot drop capabilities here";
        EXPECT_EQ(*Seen, std::to_string(Case.Kind) + ": " + Replaced(Case.Described, "{F}", Folder.Path()));
    }
}

TEST(PortNamesTest, CountOfPortsFound) {
    const std::pair<size_t, const char*> Rows[] = {{0, "0 serial ports found"},
                                                   {1, "1 serial port found"},
                                                   {2, "2 serial ports found"},
                                                   {21, "21 serial ports found"}};
    // Only a count of exactly 1 takes the singular; 21 shows that the last digit does not decide.
    for (const auto& [Count, Want] : Rows) EXPECT_EQ(PortsFoundText(Count), Want);
}

} // namespace
} // namespace bp::test
