// SPDX-License-Identifier: GPL-3.0-or-later
// What counts as a serial device, decided before anything is opened.
#include "platform/device/DeviceNode.h"
#include "platform/device/DeviceMaker.h"
#include "platform/device/PortNames.h"
#include "tests/support/PortFolder.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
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
    TPortFolder Folder;
    TPtyPair Pty;
    const std::string Dir = Folder.Path() + "/..";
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
        LinkPort(5, Case.Target);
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
        const std::string Why = ExplainDeviceOpenError("\\\\.\\COM5", Errno);
        EXPECT_NE(Why.find(Case.Diagnosis), std::string::npos) << Why;
        EXPECT_EQ(Why.empty(), Case.Errno == 0) << Why;
    }
}

// What the link is switched to between the check of its node and the open.
std::string SwitchTarget;

void SwitchLink(const std::string&) { LinkPort(5, SwitchTarget); }

// A link switched after its node was checked is not followed again: the
// terminal checked is the one opened, and the node the link names by then is
// never opened, neither a FIFO nor another terminal.
TEST(DeviceNodeTest, ALinkSwitchedAfterTheCheckIsNotFollowed) {
    TPortFolder Folder;
    TPtyPair Checked, Other;
    const std::string Fifo = Folder.Path() + "/../fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    for (const std::string& Target : {Fifo, Other.SlavePath}) {
        SCOPED_TRACE(Target);
        LinkPort(5, Checked.SlavePath);
        SwitchTarget = Target;
        int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(Watch, 0);
        ASSERT_GE(::inotify_add_watch(Watch, Target.c_str(), IN_OPEN), 0);
        const TNodeCheckedHook Before = SetNodeCheckedHook(&SwitchLink);
        int Errno = -1;
        std::shared_ptr<TCommDevice> Device = OpenSystemDevice("\\\\.\\COM5", Errno);
        SetNodeCheckedHook(Before);
        char Events[4096];
        EXPECT_LT(::read(Watch, Events, sizeof Events), 0) << "the link's new target was opened";
        ::close(Watch);
        EXPECT_EQ(std::filesystem::read_symlink(PortLinkPath(5)), Target) << "the link was not switched";
        ASSERT_TRUE(Device) << ErrnoText(Errno);
        // What the device sends comes out of the terminal that was checked.
        DWORD Done = 0;
        EXPECT_TRUE(Device->Write("checked", 7, Done));
        EXPECT_EQ(Checked.ReadExactly(7, std::chrono::seconds(2)), "checked");
        Device->Close();
    }
}

// An access ACL attribute as the kernel stores it.
std::string AclValue(const std::vector<TAclEntry>& Entries) {
    std::string V;
    auto Put = [&](uint32_t X, int Bytes) {
        for (int I = 0; I < Bytes; ++I) V += static_cast<char>(X >> (8 * I) & 0xFF);
    };
    Put(2, 4);
    for (const TAclEntry& E : Entries) {
        Put(E.Tag, 2);
        Put(E.Perm, 2);
        Put(E.Id, 4);
    }
    return V;
}

TEST(DeviceNodeTest, AclAttributesParse) {
    const std::vector<TAclEntry> Entries = {
        {TAclEntry::atUserObj, 6, 0xFFFFFFFF}, {TAclEntry::atGroup, 6, 70000}, {TAclEntry::atMask, 4, 0xFFFFFFFF}};
    const std::string Good = AclValue(Entries);
    std::vector<TAclEntry> Parsed = ParseAcl(Good);
    ASSERT_EQ(Parsed.size(), 3u);
    EXPECT_EQ(Parsed[1].Tag, TAclEntry::atGroup);
    EXPECT_EQ(Parsed[1].Perm, 6);
    EXPECT_EQ(Parsed[1].Id, 70000u);
    EXPECT_EQ(Parsed[2].Perm, 4);
    std::string WrongVersion = Good;
    WrongVersion[0] = 1;
    for (const std::string& Bad : {std::string(), Good.substr(0, 3), Good.substr(0, Good.size() - 1), WrongVersion})
        EXPECT_TRUE(ParseAcl(Bad).empty()) << Bad.size();

    // The attribute of a real file reads back (where the file system keeps ACLs).
    TPortFolder Folder;
    const std::string File = Folder.Path() + "/node";
    std::ofstream(File) << "";
    ASSERT_EQ(::chmod(File.c_str(), 0640), 0);
    const std::string Full = AclValue({{TAclEntry::atUserObj, 6, 0xFFFFFFFF},
                                       {TAclEntry::atGroupObj, 4, 0xFFFFFFFF},
                                       {TAclEntry::atGroup, 6, 20},
                                       {TAclEntry::atMask, 6, 0xFFFFFFFF},
                                       {TAclEntry::atOther, 0, 0xFFFFFFFF}});
    if (::setxattr(File.c_str(), "system.posix_acl_access", Full.data(), Full.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on this file system";
    TNodeAccess Access;
    ASSERT_TRUE(ReadNodeAccess(File, Access));
    ASSERT_EQ(Access.Acl.size(), 5u);
    EXPECT_EQ(Access.Acl[2].Id, 20u);
    EXPECT_EQ(Access.Mode, 0660u); // the group bits are the mask
}

// The advice names a group only when it may read and write the node, never
// 'tty' or root's group; else it says who may and how to find the rule.
TEST(DeviceNodeTest, PermissionAdviceFollowsTheModeAndAcl) {
    const std::map<uint32_t, std::string> Groups = {{0, "root"}, {5, "tty"}, {14, "uucp"}, {20, "dialout"}};
    const std::map<uint32_t, std::string> Users = {{0, "root"}, {1000, "alice"}};
    auto Lookup = [](const std::map<uint32_t, std::string>& Names) {
        return [&Names](uint32_t Id) {
            auto It = Names.find(Id);
            return It == Names.end() ? std::string() : It->second;
        };
    };
    const uint16_t None = 0xFFFF; // no ACL entry of this kind
    auto Acl = [&](uint16_t GroupObj, std::vector<TAclEntry> More, uint16_t Mask) {
        std::vector<TAclEntry> A = {{TAclEntry::atUserObj, 6, 0}, {TAclEntry::atGroupObj, GroupObj, 0}};
        A.insert(A.end(), More.begin(), More.end());
        if (Mask != None) A.push_back({TAclEntry::atMask, Mask, 0});
        A.push_back({TAclEntry::atOther, 0, 0});
        return A;
    };
    const std::string Rule = "udevadm info -q path -n /dev/ttyX";
    struct TCase {
        const char* Name;
        TNodeAccess Access;
        std::vector<std::string> Has, HasNot;
    } Cases[] = {
        {"root:dialout 660", {0, 20, 0660, {}}, {"join the 'dialout' group", "usermod -aG dialout"}, {Rule}},
        {"root:tty 620", {0, 5, 0620, {}}, {"allow no one but its owner (root) to read", Rule}, {"group tty", "join"}},
        {"root:tty 660", {0, 5, 0660, {}}, {"no one but its owner (root) and group tty", Rule}, {"join"}},
        {"root:root 000", {0, 0, 0000, {}}, {"allow no one to read and write", Rule}, {"dialout", "join"}},
        {"root:root 660", {0, 0, 0660, {}}, {"and group root", Rule}, {"join"}},
        {"root:tty 060", {0, 5, 0060, {}}, {"allow no one but group tty to", Rule}, {"join", "owner"}},
        {"root:dialout 640", {0, 20, 0640, {}}, {"no one but its owner (root) to", Rule}, {"join"}},
        {"unnamed group 660", {0, 4242, 0660, {}}, {"group 4242", Rule}, {"join"}},
        {"everyone 666", {0, 20, 0666, {}}, {"let everyone read and write"}, {"join", Rule}},
        {"ACL group uucp",
         {0, 20, 0660, Acl(4, {{TAclEntry::atGroup, 6, 14}}, 6)},
         {"join the 'uucp' group"},
         {"dialout"}},
        {"ACL group masked to read", {0, 20, 0640, Acl(6, {{TAclEntry::atGroup, 6, 14}}, 4)}, {Rule}, {"join", "uucp"}},
        {"ACL without mask",
         {0, 5, 0600, Acl(0, {{TAclEntry::atGroup, 6, 20}}, None)},
         {"join the 'dialout' group"},
         {"group tty"}},
        {"ACL two groups",
         {0, 20, 0660, Acl(6, {{TAclEntry::atGroup, 6, 14}}, 6)},
         {"join the 'dialout' group", "'uucp' may read and write it too"},
         {Rule}},
        {"ACL group tty", {0, 0, 0660, Acl(0, {{TAclEntry::atGroup, 6, 5}}, 6)}, {"group tty", Rule}, {"join"}},
        {"ACL seat user",
         {0, 0, 0660, Acl(0, {{TAclEntry::atUser, 6, 1000}}, 6)},
         {"no one but its owner (root) and user alice", Rule},
         {"join"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string Advice = PermissionAdvice(Case.Access, "/dev/ttyX", Lookup(Groups), Lookup(Users));
        for (const std::string& Part : Case.Has) EXPECT_NE(Advice.find(Part), std::string::npos) << Advice;
        for (const std::string& Part : Case.HasNot) EXPECT_EQ(Advice.find(Part), std::string::npos) << Advice;
    }
}

} // namespace
} // namespace bp::test
