// SPDX-License-Identifier: GPL-3.0-or-later
// The port list: numbers as port names resolve them, states, identities.
#include "platform/device/PortList.h"
#include "platform/device/DeviceMaker.h"
#include "platform/device/PortNames.h"
#include "tests/support/PortFolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bp::test {
namespace {

namespace fs = std::filesystem;

const TPortInfo* Find(const std::vector<TPortInfo>& List, unsigned Number) {
    for (const TPortInfo& P : List)
        if (P.Number == Number && P.State != TPortInfo::psHidden) return &P;
    return nullptr;
}

TEST(PortListTest, ListsLinksAndSystemPortsWithTheirState) {
    TPortFolder Folder;
    TPtyPair Free, Held, Locked;
    // A port counts as held while any program has it open: the fixtures'
    // own ends of the free ports are closed.
    for (TPtyPair* P : {&Free, &Locked}) P->CloseSlave();
    LinkPort(1, Free.SlavePath);
    LinkPort(2, Free.SlavePath);
    LinkPort(3, Held.SlavePath);
    LinkPort(4, "/dev/ttyUSB_gone");
    LinkPort(5, "/dev/null");
    LinkPort(6, "com6");
    LinkPort(7, Locked.SlavePath);
    // Names that no port number looks up.
    fs::create_symlink(Free.SlavePath, Folder.Path() + "/com08");
    fs::create_symlink(Free.SlavePath, Folder.Path() + "/comX");
    std::ofstream(Folder.Path() + "/notes") << "";
    int Errno = 0;
    std::shared_ptr<TCommDevice> Device = OpenSystemDevice("\\\\.\\COM3", Errno);
    ASSERT_TRUE(Device) << Errno;

    const std::vector<TPortInfo> List = ListPorts();
    ASSERT_FALSE(List.empty());
    EXPECT_EQ(List[0].Number, 0u);
    EXPECT_EQ(List[0].Device, "");
    EXPECT_EQ(List[0].State, TPortInfo::psAvailable);
    struct TCase {
        unsigned Number;
        std::string Device;
        TPortInfo::TState State;
        const char* Problem;
    } Cases[] = {
        {1, Free.SlavePath, TPortInfo::psAvailable, ""},   {2, Free.SlavePath, TPortInfo::psAvailable, ""},
        {3, Held.SlavePath, TPortInfo::psInUse, ""},       {4, "/dev/ttyUSB_gone", TPortInfo::psMissing, ""},
        {5, "/dev/null", TPortInfo::psNotSerial, ""},      {6, "", TPortInfo::psRefused, "the link com6 in "},
        {7, Locked.SlavePath, TPortInfo::psAvailable, ""}, // root may open it
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Number);
        const TPortInfo* P = Find(List, Case.Number);
        ASSERT_NE(P, nullptr);
        EXPECT_EQ(P->Link, "com" + std::to_string(Case.Number));
        EXPECT_EQ(P->Device, Case.Device);
        EXPECT_EQ(P->State, Case.State) << StateText(*P);
        EXPECT_NE(P->Problem.find(Case.Problem), std::string::npos) << P->Problem;
    }
    EXPECT_EQ(Find(List, 4)->Target, "/dev/ttyUSB_gone");
    EXPECT_EQ(Find(List, 8), nullptr);

    // Every number once and in order; a system port comes under its number
    // unless a link takes it, and is then listed as hidden behind the link.
    const std::vector<std::string> System = FindSystemPorts();
    unsigned Last = 0;
    for (size_t I = 1; I < List.size(); ++I) {
        const TPortInfo& P = List[I];
        if (P.State == TPortInfo::psHidden) {
            ASSERT_LE(P.Number, System.size());
            EXPECT_EQ(P.HiddenBy, "com" + std::to_string(P.Number));
            EXPECT_EQ(P.Device, System[P.Number - 1]);
            continue;
        }
        EXPECT_GT(P.Number, Last);
        Last = P.Number;
        if (P.Link.empty()) {
            ASSERT_LE(P.Number, System.size());
            EXPECT_EQ(P.Device, System[P.Number - 1]);
        }
    }
    EXPECT_EQ(List.size(), 1 + std::max<size_t>(7, System.size()) + std::min<size_t>(7, System.size()));

    // What a user without the permission sees.
    ASSERT_EQ(::chmod(Locked.SlavePath.c_str(), 0), 0);
    std::optional<std::string> Seen = WithoutCapabilities([] {
        const std::vector<TPortInfo> L = ListPorts();
        return StateText(*Find(L, 7)) + ", " + StateText(*Find(L, 3));
    });
    if (!Seen) GTEST_SKIP() << "cannot drop capabilities here";
    EXPECT_EQ(Seen->rfind("not permitted, in use by ", 0), 0u) << *Seen;
}

// A process of this program's name, without capabilities (so that one
// without them may look at its descriptors), that has Path open (held
// exclusively or locked as asked) until it is killed; its number once the
// port is held.
pid_t HoldInChild(const std::string& Path, bool Exclusive, bool Lock) {
    int Ready[2];
    if (::pipe(Ready) != 0) return -1;
    const pid_t Child = ::fork();
    if (Child == 0) {
        const int Fd = DropCapabilities() ? ::open(Path.c_str(), O_RDWR | O_NOCTTY) : -1;
        const bool Ok = Fd >= 0 && (!Exclusive || ::ioctl(Fd, TIOCEXCL) == 0) && (!Lock || ::flock(Fd, LOCK_EX) == 0);
        const char Said = Ok ? 'y' : 'n';
        if (::write(Ready[1], &Said, 1) != 1 || !Ok) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(Ready[1]);
    char Said = 0;
    const bool Held = Child > 0 && ::read(Ready[0], &Said, 1) == 1 && Said == 'y';
    ::close(Ready[0]);
    return Held ? Child : -1;
}

// The port list names the program that has a port open, as ps names it, and
// says "in use" only of a port an open would be refused: one held
// exclusively, or locked as Bytepane locks its own; one merely open in
// another program (socat's pseudo-terminal) can be opened too.
TEST(PortListTest, NamesTheProgramThatHasAPortOpen) {
    TPortFolder Folder;
    TPtyPair Pair(TPtyPair::psRaw, TPtyPair::hdFarEnd);
    LinkPort(1, Pair.SlavePath);
    EXPECT_EQ(StateText(*Find(ListPorts(), 1)), "available");

    // A program started with the port open on its input, as socat has it.
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, Pair.SlavePath.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t Sleeper = 0;
    char Sleep[] = "sleep", Seconds[] = "60";
    char* Argv[] = {Sleep, Seconds, nullptr};
    const int Spawned = posix_spawnp(&Sleeper, "sleep", &Actions, nullptr, Argv, environ);
    posix_spawn_file_actions_destroy(&Actions);
    ASSERT_EQ(Spawned, 0);
    // The descriptor is in place once the program runs in the child.
    std::string Seen;
    for (int I = 0; I < 500 && Seen.find("sleep") == std::string::npos; ++I) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Seen = StateText(*Find(ListPorts(), 1));
    }
    ::kill(Sleeper, SIGKILL);
    ::waitpid(Sleeper, nullptr, 0);
    EXPECT_EQ(Seen, "also open in sleep (pid " + std::to_string(Sleeper) + ")");

    std::string Name;
    std::getline(std::ifstream("/proc/self/comm"), Name);
    // Root's open is not refused by TIOCEXCL: the list is read as a user.
    const struct {
        const char* Case;
        bool Exclusive, Lock;
    } Cases[] = {{"locked", false, true}, {"held exclusively", true, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        const pid_t Holder = HoldInChild(Pair.SlavePath, C.Exclusive, C.Lock);
        if (Holder < 0) GTEST_SKIP() << "cannot drop capabilities here";
        const std::optional<std::string> Got = WithoutCapabilities([] { return StateText(*Find(ListPorts(), 1)); });
        ::kill(Holder, SIGKILL);
        ::waitpid(Holder, nullptr, 0);
        ASSERT_TRUE(Got);
        EXPECT_EQ(*Got, "in use by " + Name + " (pid " + std::to_string(Holder) + ")");
    }
    // The holders' opens came and went; the probe left nothing behind.
    EXPECT_EQ(StateText(*Find(ListPorts(), 1)), "available");
}

// A sysfs tree of a USB adapter, a USB modem and a UART, as the kernel lays
// them out, and a by-id folder pointing into a device folder.
TEST(PortListTest, IdentityFromSysfsAndById) {
    TPortFolder Folder;
    const std::string Sys = Folder.Path() + "/../sys";
    auto Dir = [&](const std::string& Path) { fs::create_directories(Sys + "/" + Path); };
    auto Link = [&](const std::string& Path, const std::string& Target) {
        fs::create_directories(fs::path(Sys + "/" + Path).parent_path());
        fs::create_symlink(Target, Sys + "/" + Path);
    };
    auto Put = [&](const std::string& Path, const std::string& Text) {
        std::ofstream(Sys + "/" + Path) << Text << "\n";
    };
    const std::string Usb = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    Dir(Usb + "/1-2:1.0/ttyUSB0/tty/ttyUSB0");
    Put(Usb + "/idVendor", "0403");
    Put(Usb + "/idProduct", "6001");
    Put(Usb + "/product", "FT232R USB UART");
    Put(Usb + "/serial", "A10K");
    Dir("bus/usb-serial/drivers/ftdi_sio");
    Link(Usb + "/1-2:1.0/ttyUSB0/driver", "../../../../../../../bus/usb-serial/drivers/ftdi_sio");
    Link(Usb + "/1-2:1.0/ttyUSB0/tty/ttyUSB0/device", "../../../ttyUSB0");
    Link("class/tty/ttyUSB0", "../../" + Usb + "/1-2:1.0/ttyUSB0/tty/ttyUSB0");

    const std::string Acm = "devices/pci0000:00/0000:00:14.0/usb1/1-3";
    Dir(Acm + "/1-3:1.0/tty/ttyACM0");
    Put(Acm + "/idVendor", "2341");
    Put(Acm + "/idProduct", "0043");
    Put(Acm + "/1-3:1.0/idVendor", ""); // an interface's empty entry is not the device
    Dir("bus/usb/drivers/cdc_acm");
    Link(Acm + "/1-3:1.0/driver", "../../../../../../bus/usb/drivers/cdc_acm");
    Link(Acm + "/1-3:1.0/tty/ttyACM0/device", "../../../1-3:1.0");
    Link("class/tty/ttyACM0", "../../" + Acm + "/1-3:1.0/tty/ttyACM0");

    Dir("devices/platform/serial8250/tty/ttyS0");
    Put("devices/idVendor", "ffff"); // above the devices: never read
    Put("devices/idProduct", "ffff");
    Dir("bus/platform/drivers/serial8250");
    Link("devices/platform/serial8250/driver", "../../../bus/platform/drivers/serial8250");
    Link("devices/platform/serial8250/tty/ttyS0/device", "../../../serial8250");
    Link("class/tty/ttyS0", "../../devices/platform/serial8250/tty/ttyS0");

    // Newer kernels put the serial core's port and controller devices between
    // the terminal and the UART's own device.
    const std::string Pnp = "devices/pnp0/00:01";
    Dir(Pnp + "/00:01:0/00:01:0.0/tty/ttyS1");
    Dir("bus/serial-base/drivers/port");
    Dir("bus/serial-base/drivers/ctrl");
    Dir("bus/pnp/drivers/serial");
    Link(Pnp + "/00:01:0/00:01:0.0/driver", "../../../../../bus/serial-base/drivers/port");
    Link(Pnp + "/00:01:0/driver", "../../../../bus/serial-base/drivers/ctrl");
    Link(Pnp + "/driver", "../../../bus/pnp/drivers/serial");
    Link(Pnp + "/00:01:0/00:01:0.0/tty/ttyS1/device", "../../../00:01:0.0");
    Link("class/tty/ttyS1", "../../" + Pnp + "/00:01:0/00:01:0.0/tty/ttyS1");

    struct TCase {
        const char* Name;
        TTtyIdentity Id;
    } Cases[] = {
        {"ttyUSB0", {"ftdi_sio", "0403:6001", "FT232R USB UART", "A10K"}},
        {"ttyACM0", {"cdc_acm", "2341:0043", "", ""}},
        {"ttyS0", {"serial8250", "", "", ""}},
        {"ttyS1", {"serial", "", "", ""}},
        {"ttyS9", {}},
        {"../ttyS0", {}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTtyIdentity Id = ReadTtyIdentity(Case.Name, Sys);
        EXPECT_EQ(Id.Driver, Case.Id.Driver);
        EXPECT_EQ(Id.UsbId, Case.Id.UsbId);
        EXPECT_EQ(Id.Product, Case.Id.Product);
        EXPECT_EQ(Id.Serial, Case.Id.Serial);
    }

    const std::string Dev = Folder.Path() + "/../dev";
    fs::create_directories(Dev + "/serial/by-id");
    std::ofstream(Dev + "/ttyUSB0") << "";
    std::ofstream(Dev + "/ttyUSB1") << "";
    fs::create_symlink("../../ttyUSB0", Dev + "/serial/by-id/usb-FTDI_A10K-if00-port0");
    fs::create_symlink("../../ttyUSB0", Dev + "/serial/by-id/usb-FTDI_A10K-alias");
    fs::create_symlink("../../ttyUSB1", Dev + "/serial/by-id/usb-Other-if00");
    fs::create_symlink("../../gone", Dev + "/serial/by-id/usb-Gone-if00");
    EXPECT_EQ(ByIdNames(Dev + "/ttyUSB0", Dev + "/serial/by-id"),
              (std::vector<std::string>{Dev + "/serial/by-id/usb-FTDI_A10K-alias",
                                        Dev + "/serial/by-id/usb-FTDI_A10K-if00-port0"}));
    EXPECT_TRUE(ByIdNames(Dev + "/gone", Dev + "/serial/by-id").empty());
}

TEST(PortListTest, FormatsAlignedLines) {
    std::vector<TPortInfo> List(7);
    List[1].Number = 1;
    List[1].Device = "/dev/ttyUSB0";
    List[1].ById = {"/dev/serial/by-id/usb-FTDI_A10K-if00-port0"};
    List[1].Driver = "ftdi_sio";
    List[1].UsbId = "0403:6001";
    List[1].Product = "FT232R USB UART";
    List[1].Serial = "A10K";
    List[2].Number = 5;
    List[2].Link = "com5";
    List[2].Device = "/dev/null";
    List[2].State = TPortInfo::psNotSerial;
    List[3].Number = 6;
    List[3].Link = "com6";
    List[3].State = TPortInfo::psRefused;
    List[3].Problem = "the link com6 in /p cannot be followed: too many levels of symbolic links";
    List[4].Number = 12;
    List[4].Device = "/dev/ttyACM0";
    List[4].State = TPortInfo::psInUse;
    List[4].Driver = "cdc_acm";
    List[4].HolderPid = 1234;
    List[4].HolderName = "socat";
    List[5].Number = 1;
    List[5].Device = "/dev/ttyS0";
    List[5].State = TPortInfo::psHidden;
    List[5].HiddenBy = "com1";
    List[6].Number = 13;
    List[6].State = TPortInfo::psRefused;
    List[6].Problem = "the port folder /p cannot be read: permission denied";
    EXPECT_EQ(FormatPortList(List), "PORT  DEVICE                 STATE                       DRIVER    USB\n"
                                    "0     loopback               available\n"
                                    "1     /dev/ttyUSB0           available                   ftdi_sio  "
                                    "0403:6001 FT232R USB UART (serial A10K)\n"
                                    "      /dev/serial/by-id/usb-FTDI_A10K-if00-port0\n"
                                    "5     /dev/null (link com5)  not a serial device\n"
                                    "6     link com6              refused\n"
                                    "      the link com6 in /p cannot be followed: too many levels of symbolic links\n"
                                    "12    /dev/ttyACM0           in use by socat (pid 1234)  cdc_acm\n"
                                    "-     /dev/ttyS0             number taken by com1\n"
                                    "13    -                      refused\n"
                                    "      the port folder /p cannot be read: permission denied\n");
}

} // namespace
} // namespace bp::test
