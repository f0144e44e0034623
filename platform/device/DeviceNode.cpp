// SPDX-License-Identifier: GPL-3.0-or-later
// Device node checks and permission advice.
#include "platform/device/DeviceNode.h"

#include "platform/UserFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace bp {

std::string ErrnoText(int Errno) {
    std::string Text = ReasonText(Errno);
    if (!Text.empty()) Text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(Text[0])));
    return Text;
}

bool IsSerialDeviceNumber(unsigned Major, unsigned Minor, const std::string& Class) {
    // Pseudo-terminal slaves have no entry of their own in /sys.
    if (Major >= 136 && Major <= 143) return true;
    if (Class != "tty") return false;
    // 5:0 is the caller's controlling terminal and 5:1 the system console:
    // names for some other terminal, whose settings are not ours to change
    // (the console's UART is opened by its own name). 5:2 is the multiplexer,
    // whose every open makes a new pseudo-terminal master with no other end;
    // 5:3 writes to the kernel log.
    if (Major == 5 && Minor <= 3) return false;
    // Major 4 below minor 64 are the virtual consoles (the screen and
    // keyboard); from 64 on they are the UARTs ttyS*.
    if (Major == 4 && Minor < 64) return false;
    // Old-style pseudo-terminal masters.
    if (Major == 2) return false;
    return true;
}

namespace {

// 0 when the node St describes is a serial device, else ENOTTY.
int CheckSerialStat(const struct stat& St) {
    if (!S_ISCHR(St.st_mode)) return ENOTTY;
    const unsigned Major = major(St.st_rdev), Minor = minor(St.st_rdev);
    std::string Class;
    char Target[PATH_MAX];
    const std::string Subsystem = "/sys/dev/char/" + std::to_string(Major) + ":" + std::to_string(Minor) + "/subsystem";
    ssize_t N = ::readlink(Subsystem.c_str(), Target, sizeof Target - 1);
    if (N > 0) {
        Class.assign(Target, static_cast<size_t>(N));
        Class.erase(0, Class.rfind('/') + 1);
    }
    return IsSerialDeviceNumber(Major, Minor, Class) ? 0 : ENOTTY;
}

std::atomic<TNodeCheckedHook> NodeChecked{nullptr};

} // namespace

int CheckSerialNode(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0) return errno;
    return CheckSerialStat(St);
}

int OpenSerialNode(const std::string& Path, int Flags, int& Errno) {
    // A descriptor that only names the node: opening it so has no effect on
    // the device, and whatever the path becomes later, it stays the node
    // that was checked.
    const int Node = ::open(Path.c_str(), O_PATH | O_CLOEXEC);
    if (Node < 0) {
        Errno = errno;
        return -1;
    }
    struct stat St;
    Errno = ::fstat(Node, &St) != 0 ? errno : CheckSerialStat(St);
    if (Errno != 0) {
        ::close(Node);
        return -1;
    }
    if (TNodeCheckedHook Hook = NodeChecked.load()) Hook(Path);
    // Opened again through the descriptor, not the path: the kernel's own
    // link to the node, checked for access as an open of the path would be.
    const std::string Self = "/proc/self/fd/" + std::to_string(Node);
    const int Fd = ::open(Self.c_str(), O_RDWR | Flags);
    Errno = Fd < 0 ? errno : 0;
    ::close(Node);
    return Fd;
}

TNodeCheckedHook SetNodeCheckedHook(TNodeCheckedHook Hook) { return NodeChecked.exchange(Hook); }

std::vector<TAclEntry> ParseAcl(const std::string& Value) {
    // A little-endian version 2, then entries of tag (16 bits), permissions
    // (16 bits) and id (32 bits).
    auto Le = [&](size_t At, int Bytes) {
        uint32_t V = 0;
        for (int I = Bytes - 1; I >= 0; --I)
            V = V << 8 | static_cast<unsigned char>(Value[At + static_cast<size_t>(I)]);
        return V;
    };
    std::vector<TAclEntry> Entries;
    if (Value.size() < 4 || (Value.size() - 4) % 8 != 0 || Le(0, 4) != 2) return Entries;
    for (size_t At = 4; At < Value.size(); At += 8) {
        TAclEntry E;
        E.Tag = static_cast<uint16_t>(Le(At, 2));
        E.Perm = static_cast<uint16_t>(Le(At + 2, 2));
        E.Id = Le(At + 4, 4);
        Entries.push_back(E);
    }
    return Entries;
}

bool ReadNodeAccess(const std::string& Path, TNodeAccess& Access) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0) return false;
    Access.Uid = St.st_uid;
    Access.Gid = St.st_gid;
    Access.Mode = St.st_mode & 07777;
    Access.Acl.clear();
    char Value[1024];
    ssize_t N = ::getxattr(Path.c_str(), "system.posix_acl_access", Value, sizeof Value);
    if (N > 0) Access.Acl = ParseAcl(std::string(Value, static_cast<size_t>(N)));
    return true;
}

std::string PermissionAdvice(const TNodeAccess& Access, const std::string& Device, const TIdName& GroupName,
                             const TIdName& UserName) {
    constexpr unsigned ReadWriteBits = 6;
    auto Quoted = [](const std::vector<std::string>& Names) {
        std::string Text;
        for (size_t I = 0; I < Names.size(); ++I)
            Text += (I == 0 ? "'" : I + 1 == Names.size() ? "' and '" : "', '") + Names[I];
        return Text + "'";
    };
    auto Named = [](const TIdName& Lookup, uint32_t Id) {
        std::string Name = Lookup(Id);
        return Name.empty() ? std::to_string(Id) : Name;
    };
    // Who may read and write, from the ACL when there is one (the mode's
    // group bits are then its mask), else from the mode.
    std::vector<uint32_t> Groups, Users;
    unsigned OwnerPerm = (Access.Mode >> 6) & 7, OtherPerm = Access.Mode & 7;
    if (Access.Acl.empty()) {
        if (((Access.Mode >> 3) & ReadWriteBits) == ReadWriteBits) Groups.push_back(Access.Gid);
    } else {
        unsigned Mask = 7;
        for (const TAclEntry& E : Access.Acl)
            if (E.Tag == TAclEntry::atMask) Mask = E.Perm;
        for (const TAclEntry& E : Access.Acl) {
            const bool ReadWrite = (E.Perm & Mask & ReadWriteBits) == ReadWriteBits;
            if (E.Tag == TAclEntry::atGroupObj && ReadWrite) Groups.push_back(Access.Gid);
            if (E.Tag == TAclEntry::atGroup && ReadWrite) Groups.push_back(E.Id);
            if (E.Tag == TAclEntry::atUser && ReadWrite) Users.push_back(E.Id);
            if (E.Tag == TAclEntry::atUserObj) OwnerPerm = E.Perm;
            if (E.Tag == TAclEntry::atOther) OtherPerm = E.Perm;
        }
    }
    if ((OtherPerm & ReadWriteBits) == ReadWriteBits)
        return "its permissions let everyone read and write " + Device +
               ", so something else refuses (a security module, or a file system mounted without devices)";
    // 'tty' may write to terminals (for messages between users), nothing
    // more; root's group is no group to join for one device.
    std::vector<std::string> Joinable, Others;
    for (uint32_t Gid : Groups) {
        std::string Name = GroupName(Gid);
        if (Name.empty() || Name == "tty" || Gid == 0) Others.push_back("group " + Named(GroupName, Gid));
        else Joinable.push_back(Name);
    }
    if (!Joinable.empty()) {
        std::string Text =
            "join the '" + Joinable[0] + "' group (sudo usermod -aG " + Joinable[0] + " $USER) and log in again";
        if (Joinable.size() > 1)
            Text += "; the groups " + Quoted({Joinable.begin() + 1, Joinable.end()}) + " may read and write it too";
        return Text;
    }
    for (uint32_t Uid : Users) Others.push_back("user " + Named(UserName, Uid));
    std::string List;
    for (size_t I = 0; I < Others.size(); ++I) List += (I ? ", " : "") + Others[I];
    std::string Who = "no one";
    if ((OwnerPerm & ReadWriteBits) == ReadWriteBits) {
        Who += " but its owner (" + Named(UserName, Access.Uid) + ")";
        if (!List.empty()) Who += " and " + List;
    } else if (!List.empty()) {
        Who += " but " + List;
    }
    const std::string Path = "udevadm info -q path -n " + Device;
    return "the permissions of " + Device + " allow " + Who +
           " to read and write it; find the udev rule that sets them with '" + Path + "' and 'udevadm test $(" + Path +
           ")', and give a group of yours read and write there";
}

std::string PermissionAdvice(const TNodeAccess& Access, const std::string& Device) {
    // The reentrant lookups: any thread may ask.
    auto Group = [](uint32_t Id) {
        group G, *Found = nullptr;
        char Buf[4096];
        return ::getgrgid_r(Id, &G, Buf, sizeof Buf, &Found) == 0 && Found ? std::string(G.gr_name) : std::string();
    };
    auto User = [](uint32_t Id) {
        passwd P, *Found = nullptr;
        char Buf[4096];
        return ::getpwuid_r(Id, &P, Buf, sizeof Buf, &Found) == 0 && Found ? std::string(P.pw_name) : std::string();
    };
    return PermissionAdvice(Access, Device, Group, User);
}

} // namespace bp
