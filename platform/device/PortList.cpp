// SPDX-License-Identifier: GPL-3.0-or-later
// The port list.
#include "platform/device/PortList.h"

#include "platform/device/DeviceNode.h"
#include "platform/device/LoopbackDevice.h"
#include "platform/device/PortNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bp {

namespace {

std::string RealPath(const std::string& Path) {
    char Buf[PATH_MAX];
    return ::realpath(Path.c_str(), Buf) ? std::string(Buf) : std::string();
}

std::string LinkText(const std::string& Path) {
    char Buf[PATH_MAX];
    ssize_t N = ::readlink(Path.c_str(), Buf, sizeof Buf);
    return N > 0 ? std::string(Buf, static_cast<size_t>(N)) : std::string();
}

std::string FirstLine(const std::string& Path) {
    std::ifstream In(Path);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

std::string BaseName(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

// The numbers of the comN links in the port folder (only the names port
// numbers look up: "com3", not "com03").
std::set<unsigned> LinkNumbers() {
    std::set<unsigned> Numbers;
    DIR* Dir = ::opendir(PortFolder().c_str());
    if (!Dir) return Numbers;
    while (dirent* E = ::readdir(Dir)) {
        const std::string Name = E->d_name;
        const std::string Digits = Name.size() > 3 && Name.compare(0, 3, "com") == 0 ? Name.substr(3) : "";
        unsigned Port = 0;
        if (Digits.empty() || !ParseDeviceName("\\\\.\\COM" + Digits, Port) || std::to_string(Port) != Digits ||
            Port == 0)
            continue;
        Numbers.insert(Port);
    }
    ::closedir(Dir);
    return Numbers;
}

// The lowest number of a process this user may look at that has the device
// Real open, found through /proc/PID/fd; 0 when there is none.
long HoldingProcess(const std::string& Real) {
    DIR* Proc = ::opendir("/proc");
    if (!Proc) return 0;
    long Lowest = 0;
    while (dirent* P = ::readdir(Proc)) {
        if (P->d_name[0] < '0' || P->d_name[0] > '9') continue;
        const long Pid = std::strtol(P->d_name, nullptr, 10);
        if (Lowest != 0 && Pid > Lowest) continue;
        const std::string FdDir = std::string("/proc/") + P->d_name + "/fd";
        DIR* Fds = ::opendir(FdDir.c_str());
        if (!Fds) continue; // another user's process, or one that just ended
        while (dirent* F = ::readdir(Fds)) {
            if (F->d_name[0] == '.') continue;
            if (LinkText(FdDir + "/" + F->d_name) == Real) {
                Lowest = Pid;
                break;
            }
        }
        ::closedir(Fds);
    }
    ::closedir(Proc);
    return Lowest;
}

// The process that a lock file in the usual lock folders names for the
// device, when it still runs; 0 when there is none.
long LockingProcess(const std::string& Name) {
    for (const char* Folder : {"/run/lock", "/var/lock"}) {
        std::ifstream Lock(std::string(Folder) + "/LCK.." + Name);
        long Pid = 0;
        if (Lock >> Pid && Pid > 0 && (::kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM)) return Pid;
    }
    return 0;
}

void HeldBy(TPortInfo& Info, long Pid, TPortInfo::TState State = TPortInfo::psInUse) {
    Info.State = State;
    Info.HolderPid = Pid;
    // As ps shows it; empty when the process has ended meanwhile.
    Info.HolderName = FirstLine("/proc/" + std::to_string(Pid) + "/comm");
}

// 0 when Bytepane's open of Device would succeed now, else the errno it
// fails with: EBUSY when the terminal is held exclusively (TIOCEXCL) or
// locked (flock), as Bytepane holds its ports. Opened without waiting and
// closed at once; only for a device another program has open already, whose
// lines that program has set up: its first open is not this one.
int OpenRefusal(const std::string& Device) {
    int Errno = 0;
    const int Fd = OpenSerialNode(Device, O_NOCTTY | O_NONBLOCK | O_CLOEXEC, Errno);
    if (Fd < 0) return Errno;
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) Errno = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(Fd); // the lock, if taken, goes with it
    return Errno;
}

// Whether Device is the far end of a pseudo-terminal, which has no modem
// lines: opening it changes nothing its holder set up.
bool IsPseudoTerminal(const std::string& Device) {
    struct stat St {};
    if (::stat(Device.c_str(), &St) != 0 || !S_ISCHR(St.st_mode)) return false;
    const unsigned Major = major(St.st_rdev);
    return Major >= 136 && Major <= 143; // the pseudo-terminal slaves' majors
}

// Whether some process holds a lock (flock) on Device, as the kernel's lock
// table tells, without opening it: Bytepane's open of it is then refused.
bool LockHeld(const std::string& Device) {
    struct stat St {};
    if (::stat(Device.c_str(), &St) != 0) return false;
    char Node[64];
    std::snprintf(Node, sizeof Node, "%02x:%02x:%lu", major(St.st_dev), minor(St.st_dev),
                  static_cast<unsigned long>(St.st_ino));
    std::ifstream In("/proc/locks");
    std::string Line;
    while (std::getline(In, Line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:321 0 EOF"; waiters ("1: -> FLOCK ...") hold nothing.
        std::istringstream Fields(Line);
        std::string Number, Kind, Mode, Access, Pid, Where;
        if (Fields >> Number >> Kind >> Mode >> Access >> Pid >> Where && Kind == "FLOCK" && Where == Node) return true;
    }
    return false;
}

// Whether the serial device Device can be opened by this user now, and who
// has it open besides. A device nobody has open is not opened to find out:
// opening a terminal raises DTR and RTS, and many boards reset on that.
void ProbeState(TPortInfo& Info, const std::string& Device) {
    if (::access(Device.c_str(), R_OK | W_OK) != 0) {
        Info.State = errno == EACCES || errno == EPERM ? TPortInfo::psNotPermitted : TPortInfo::psMissing;
        return;
    }
    const std::string Real = RealPath(Device);
    long Pid = HoldingProcess(Real);
    const bool Locked = Pid == 0 && (Pid = LockingProcess(BaseName(Real))) != 0;
    if (Pid == 0) return;
    // This program's own port: held exclusively, and not to be opened again
    // (an open of an open UART raises DTR, which the user may have dropped).
    // A pseudo-terminal is opened for a moment to learn whether it is held
    // exclusively. A real port is not: every open raises DTR and RTS, which
    // its holder may have lowered; its lock tells, while an exclusive hold
    // (TIOCEXCL) cannot be seen from outside, and an Open then says so.
    int Refusal = 0;
    if (Pid == ::getpid()) Refusal = EBUSY;
    else if (IsPseudoTerminal(Real)) Refusal = OpenRefusal(Device);
    else if (LockHeld(Real)) Refusal = EBUSY;
    if (Refusal == 0 || Refusal == EBUSY) {
        HeldBy(Info, Pid, Refusal == 0 ? TPortInfo::psShared : TPortInfo::psInUse);
        Info.Locked = Locked;
        return;
    }
    Info.State = TPortInfo::psRefused;
    Info.Problem = ErrnoText(Refusal);
}

// Fills in what Path (a device or a link) is and, when Probe, whether it can
// be opened.
void Describe(TPortInfo& Info, const std::string& Path, bool Probe) {
    if (!Info.Link.empty()) Info.Target = LinkText(Path);
    const std::string Real = RealPath(Path);
    Info.Device = Real.empty() ? (Info.Link.empty() ? Path : Info.Target) : Real;
    switch (int Error = CheckSerialNode(Path)) {
    case 0:
        if (Probe) ProbeState(Info, Path);
        break;
    case ENOTTY: Info.State = TPortInfo::psNotSerial; break;
    case ENOENT: Info.State = TPortInfo::psMissing; break;
    default:
        Info.State = TPortInfo::psRefused;
        Info.Problem = ErrnoText(Error);
        break;
    }
    if (Real.empty()) return;
    TTtyIdentity Id = ReadTtyIdentity(BaseName(Real));
    Info.Driver = Id.Driver;
    Info.UsbId = Id.UsbId;
    Info.Product = Id.Product;
    Info.Serial = Id.Serial;
    Info.ById = ByIdNames(Real);
}

} // namespace

TTtyIdentity ReadTtyIdentity(const std::string& Name, const std::string& SysRoot) {
    TTtyIdentity Id;
    if (Name.empty() || Name.find('/') != std::string::npos) return Id;
    const std::string Device = RealPath(SysRoot + "/class/tty/" + Name + "/device");
    if (Device.empty()) return Id;
    // Folders from the terminal's device up to the top of the device tree.
    const std::string Top = RealPath(SysRoot + "/devices");
    std::vector<std::string> Up;
    for (std::string Dir = Device; !Top.empty() && Dir.size() > Top.size() && Dir.compare(0, Top.size(), Top) == 0;
         Dir.erase(Dir.rfind('/')))
        Up.push_back(Dir);
    // The driver is the nearest one that is not the serial core's own
    // port and controller layer (which newer kernels put under every UART).
    for (const std::string& Dir : Up) {
        const std::string Driver = LinkText(Dir + "/driver");
        if (Driver.empty() || Driver.find("/serial-base/") != std::string::npos) continue;
        Id.Driver = BaseName(Driver);
        break;
    }
    // The USB device is the nearest folder that has the vendor and product
    // numbers (the interface and the adapter's port sit below it).
    for (const std::string& Dir : Up) {
        const std::string Vendor = FirstLine(Dir + "/idVendor"), Product = FirstLine(Dir + "/idProduct");
        if (Vendor.empty() || Product.empty()) continue;
        Id.UsbId = Vendor + ":" + Product;
        Id.Product = FirstLine(Dir + "/product");
        Id.Serial = FirstLine(Dir + "/serial");
        break;
    }
    return Id;
}

std::vector<std::string> ByIdNames(const std::string& Device, const std::string& Folder) {
    std::vector<std::string> Names;
    const std::string Real = RealPath(Device);
    DIR* Dir = Real.empty() ? nullptr : ::opendir(Folder.c_str());
    if (!Dir) return Names;
    while (dirent* E = ::readdir(Dir)) {
        if (E->d_name[0] == '.') continue;
        const std::string Path = Folder + "/" + E->d_name;
        if (RealPath(Path) == Real) Names.push_back(Path);
    }
    ::closedir(Dir);
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::vector<TPortInfo> ListPorts() {
    std::vector<TPortInfo> List(1);
    if (TLoopbackDevice::Current()) HeldBy(List[0], ::getpid()); // only ever this program's
    const std::vector<std::string> System = FindSystemPorts();
    std::set<unsigned> Numbers = LinkNumbers();
    for (unsigned N = 1; N <= System.size(); ++N) Numbers.insert(N);
    std::vector<TPortInfo> Hidden;
    for (unsigned N : Numbers) {
        const TPortTarget Target = ResolvePort(N);
        TPortInfo Info;
        Info.Number = N;
        Info.Link = Target.Link;
        if (Target.Kind == TPortTarget::pkDevice) {
            Describe(Info, Target.Path, true);
        } else if (Target.Kind == TPortTarget::pkRemote) {
            Info.Device = Target.Path; // the address; whether it answers is known only by connecting
            Info.State = TPortInfo::psRemote;
        } else {
            Info.State = TPortInfo::psRefused;
            Info.Problem = DescribePort(N);
        }
        List.push_back(Info);
        if (!Target.Link.empty() && N <= System.size()) {
            TPortInfo Behind;
            Behind.Number = N;
            Describe(Behind, System[N - 1], false);
            Behind.State = TPortInfo::psHidden;
            Behind.HiddenBy = Target.Link;
            Hidden.push_back(Behind);
        }
    }
    List.insert(List.end(), Hidden.begin(), Hidden.end());
    return List;
}

namespace {

// "socat (pid 1234)".
std::string Holder(const TPortInfo& Port) {
    return (Port.HolderName.empty() ? std::string("a process") : Port.HolderName) + " (pid " +
           std::to_string(Port.HolderPid) + ")";
}

} // namespace

std::string StateText(const TPortInfo& Port) {
    switch (Port.State) {
    case TPortInfo::psAvailable: return "available";
    case TPortInfo::psInUse:
        if (Port.HolderPid == 0) return "in use";
        return "in use by " + Holder(Port);
    case TPortInfo::psShared: return (Port.Locked ? "locked by " : "also open in ") + Holder(Port);
    case TPortInfo::psNotPermitted: return "not permitted";
    case TPortInfo::psMissing: return "missing";
    case TPortInfo::psNotSerial: return "not a serial device";
    case TPortInfo::psRefused: return "refused";
    case TPortInfo::psHidden: return "number taken by " + Port.HiddenBy;
    case TPortInfo::psRemote: return "remote";
    }
    return "";
}

std::string FormatPortList(const std::vector<TPortInfo>& Ports) {
    // Columns: port, device, state, driver, USB identity; the by-id names
    // and the reason of a refusal go on lines of their own below.
    using TRow = std::vector<std::string>;
    std::vector<std::pair<TRow, std::vector<std::string>>> Rows;
    Rows.push_back({{"PORT", "DEVICE", "STATE", "DRIVER", "USB"}, {}});
    for (const TPortInfo& P : Ports) {
        std::string Device = P.Number == 0 && P.State != TPortInfo::psHidden ? "loopback" : P.Device;
        if (!P.Link.empty()) {
            if (Device.empty()) Device = "link " + P.Link;
            else Device.append(" (link ").append(P.Link).append(")");
        }
        if (Device.empty()) Device.push_back('-');
        std::string Usb = P.UsbId;
        if (!P.Product.empty()) Usb.append(" ").append(P.Product);
        if (!P.Serial.empty()) Usb.append(" (serial ").append(P.Serial).append(")");
        std::vector<std::string> More = P.ById;
        if (!P.Problem.empty()) More.insert(More.begin(), P.Problem);
        Rows.push_back(
            {{P.State == TPortInfo::psHidden ? "-" : std::to_string(P.Number), Device, StateText(P), P.Driver, Usb},
             More});
    }
    std::vector<size_t> Width(5, 0);
    for (const auto& R : Rows)
        for (size_t C = 0; C < Width.size(); ++C) Width[C] = std::max(Width[C], R.first[C].size());
    std::string Text;
    for (const auto& R : Rows) {
        std::string Line;
        for (size_t C = 0; C < Width.size(); ++C) {
            Line += R.first[C];
            if (C + 1 < Width.size()) Line += std::string(Width[C] - R.first[C].size() + 2, ' ');
        }
        Line.erase(Line.find_last_not_of(' ') + 1);
        Text += Line + "\n";
        for (const std::string& M : R.second) Text += std::string(Width[0] + 2, ' ') + M + "\n";
    }
    return Text;
}

} // namespace bp
