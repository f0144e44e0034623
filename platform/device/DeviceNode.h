// SPDX-License-Identifier: GPL-3.0-or-later
// What a device node is, and who may open it: the sentence for an errno, the
// check that a node is a serial device before anything opens it, and advice
// on its permissions. Any thread; the functions look at the file system each
// time they are called. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bp {

// strerror(Errno) as part of a sentence: "permission denied".
std::string ErrnoText(int Errno);

// Whether a character device of this number, in this device class (the name
// of /sys/dev/char/MAJOR:MINOR/subsystem, empty when there is none), is a
// serial port: a terminal of the tty class or a pseudo-terminal slave, but
// not the terminals that stand for something else (the controlling terminal,
// the system console, the pseudo-terminal multiplexer, the kernel's printk
// terminal, the virtual consoles, old-style pseudo-terminal masters).
bool IsSerialDeviceNumber(unsigned Major, unsigned Minor, const std::string& Class);

// 0 when Path (links followed) names a serial device, else the errno its
// open is refused with: that of stat for a node that is not there, ENOTTY
// for any other node. Decided from the node alone: nothing is opened, so a
// device whose opening has effects of its own is never touched.
int CheckSerialNode(const std::string& Path);

// Opens Path (links followed) for reading and writing, with Flags besides,
// when it names a serial device: the node is looked up once without being
// opened for any transfer, checked as CheckSerialNode checks, and then that
// very node is opened, whatever the path has come to name meanwhile. The
// descriptor; -1 with Errno as CheckSerialNode gives it, or as the open
// fails.
int OpenSerialNode(const std::string& Path, int Flags, int& Errno);

// For tests: a function called with the path after its node was checked and
// before it is opened. Returns the one it replaces; null for none.
using TNodeCheckedHook = void (*)(const std::string& Path);
TNodeCheckedHook SetNodeCheckedHook(TNodeCheckedHook Hook);

// One entry of a node's access ACL, as the kernel keeps it.
struct TAclEntry {
    enum TTag : uint16_t {
        atUserObj = 0x01,
        atUser = 0x02,
        atGroupObj = 0x04,
        atGroup = 0x08,
        atMask = 0x10,
        atOther = 0x20
    };
    uint16_t Tag = 0;
    uint16_t Perm = 0; // 4 read, 2 write, 1 execute
    uint32_t Id = 0;   // the user or group of atUser and atGroup entries
};

// Who owns a node and who may read and write it.
struct TNodeAccess {
    uint32_t Uid = 0;
    uint32_t Gid = 0;
    uint32_t Mode = 0;          // the permission bits
    std::vector<TAclEntry> Acl; // empty when the node has only its mode bits
};

// The entries of a system.posix_acl_access attribute; empty for a value that
// is not one.
std::vector<TAclEntry> ParseAcl(const std::string& Value);
// The owner, mode and ACL of Path (links followed); false when stat fails.
bool ReadNodeAccess(const std::string& Path, TNodeAccess& Access);

// What to do about a permission-denied open of Device, whose access is
// Access: join a group that may read and write it (never 'tty', which may
// only write to terminals, nor root's group), or, when there is none, that
// its permissions allow no one but its owner and how to find the rule that
// sets them. Names come from the lookups (empty for an unknown id).
using TIdName = std::function<std::string(uint32_t Id)>;
std::string PermissionAdvice(const TNodeAccess& Access, const std::string& Device, const TIdName& GroupName,
                             const TIdName& UserName);
// The same with the system's user and group names.
std::string PermissionAdvice(const TNodeAccess& Access, const std::string& Device);

} // namespace bp
