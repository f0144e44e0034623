// SPDX-License-Identifier: GPL-3.0-or-later
// Port number to device resolution, and the diagnosis of failed opens.
#include "platform/device/PortNames.h"

#include "platform/ConfigFolder.h"
#include "platform/device/RemoteDevice.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace bp {

namespace {

bool AllDigits(const std::string& Text) {
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Names in /dev that start with Prefix and go on with digits only, by number.
std::vector<std::string> NumberedDevices(const std::string& Prefix) {
    std::vector<std::pair<unsigned long, std::string>> Found;
    if (DIR* Dir = opendir("/dev")) {
        while (dirent* E = readdir(Dir)) {
            std::string Name = E->d_name;
            if (Name.size() <= Prefix.size() || Name.compare(0, Prefix.size(), Prefix) != 0) continue;
            std::string Digits = Name.substr(Prefix.size());
            if (Digits.size() > 6 || !AllDigits(Digits)) continue;
            Found.emplace_back(std::stoul(Digits), "/dev/" + Name);
        }
        closedir(Dir);
    }
    std::sort(Found.begin(), Found.end());
    std::vector<std::string> Paths;
    for (auto& F : Found) Paths.push_back(F.second);
    return Paths;
}

// A ttyS node exists for every possible UART; only those whose driver found a
// port report a type other than 0 (unknown).
bool UartPresent(const std::string& DevPath) {
    std::string Name = DevPath.substr(DevPath.rfind('/') + 1);
    std::ifstream Type("/sys/class/tty/" + Name + "/type");
    int Value = 0;
    return Type >> Value && Value != 0;
}

std::string LinkTargetText(const std::string& Path) {
    char Buf[PATH_MAX];
    if (char* Real = realpath(Path.c_str(), Buf)) return Real;
    ssize_t N = readlink(Path.c_str(), Buf, sizeof Buf - 1);
    if (N < 0) return Path;
    return std::string(Buf, static_cast<size_t>(N));
}

} // namespace

std::string PortFolder() { return ConfigFolder() + "/ports"; }

std::vector<std::string> FindSystemPorts() {
    std::vector<std::string> Ports;
    for (const std::string& P : NumberedDevices("ttyS"))
        if (UartPresent(P)) Ports.push_back(P);
    for (const char* Prefix : {"ttyUSB", "ttyACM"})
        for (const std::string& P : NumberedDevices(Prefix)) Ports.push_back(P);
    return Ports;
}

TPortTarget ResolvePort(unsigned Port) {
    TPortTarget T;
    if (Port == 0) {
        T.Kind = TPortTarget::pkLoopback;
        return T;
    }
    const std::string Folder = PortFolder();
    const std::string Link = "com" + std::to_string(Port);
    const std::string LinkPath = Folder + "/" + Link;
    struct stat St;
    if (::lstat(LinkPath.c_str(), &St) == 0) {
        // A link that exists but cannot be followed (a loop, a folder on the
        // way that cannot be searched) is the user's port all the same: say
        // why instead of opening something else. A link to nothing (a device
        // unplugged, or a remote target such as rfc2217://host:port, which no
        // file answers) stays the port, reported as missing when opened.
        if (::stat(LinkPath.c_str(), &St) != 0 && errno != ENOENT) {
            T.Problem = "the link " + Link + " in " + Folder + " cannot be followed: " + ErrnoText(errno);
            T.Link = Link;
            return T;
        }
        // A link whose target text is a network address names a remote port.
        const std::string Target = LinkTargetText(LinkPath);
        const bool Remote = Target.rfind("rfc2217://", 0) == 0 || Target.rfind("tcp://", 0) == 0;
        T.Kind = Remote ? TPortTarget::pkRemote : TPortTarget::pkDevice;
        T.Path = Remote ? Target : LinkPath;
        T.Link = Link;
        return T;
    }
    if (errno != ENOENT) {
        // The folder may hold the link: never fall back to another device.
        T.Problem = "the port folder " + Folder + " cannot be read: " + ErrnoText(errno);
        return T;
    }
    std::vector<std::string> Ports = FindSystemPorts();
    if (Port <= Ports.size()) {
        T.Kind = TPortTarget::pkDevice;
        T.Path = Ports[Port - 1];
    }
    return T;
}

bool ParseDeviceName(const std::string& Name, unsigned& Port) {
    static const std::string Prefix = "\\\\.\\COM";
    if (Name.size() <= Prefix.size() || Name.size() > Prefix.size() + 6) return false;
    if (Name.compare(0, Prefix.size(), Prefix) != 0) return false;
    std::string Digits = Name.substr(Prefix.size());
    if (!AllDigits(Digits)) return false;
    Port = static_cast<unsigned>(std::stoul(Digits));
    return true;
}

std::string DescribePort(unsigned Port) {
    TPortTarget T = ResolvePort(Port);
    switch (T.Kind) {
    case TPortTarget::pkLoopback: return "loopback";
    case TPortTarget::pkDevice:
        if (T.Link.empty()) return T.Path;
        {
            struct stat St;
            std::string Text = LinkTargetText(T.Path) + " (link " + T.Link + ")";
            if (::stat(T.Path.c_str(), &St) != 0) Text += ", which does not exist";
            return Text;
        }
    case TPortTarget::pkRemote: return T.Path + " (link " + T.Link + ")";
    case TPortTarget::pkNone:
        if (!T.Problem.empty()) return T.Problem;
        break;
    }
    return "no such port: no link com" + std::to_string(Port) + " in " + PortFolder() + " and " +
           PortsFoundText(FindSystemPorts().size());
}

std::string PortsFoundText(size_t Count) {
    return std::to_string(Count) + (Count == 1 ? " serial port found" : " serial ports found");
}

std::string ExplainOpenError(int Errno, const std::string& Device) {
    switch (Errno) {
    case 0: return "";
    case ENOENT:
    case ENODEV:
    case ENXIO: return "no such device: " + Device;
    case EACCES:
    case EPERM: {
        TNodeAccess Access;
        if (!ReadNodeAccess(Device, Access))
            return "permission denied on " + Device +
                   ": check its permissions and those of the folders on its way (namei -l " + Device + ")";
        return "permission denied on " + Device + ": " + PermissionAdvice(Access, Device);
    }
    case EBUSY: return Device + " is in use by another program";
    case ENOTTY: return Device + " is not a serial device";
    case EIO: return Device + " does not answer (input/output error)";
    default: return "cannot open " + Device + ": " + std::strerror(Errno);
    }
}

std::string ExplainDeviceOpenError(const std::string& Name, int Errno) {
    unsigned Port = 0;
    if (Errno == 0) return "";
    if (!ParseDeviceName(Name, Port)) return ExplainOpenError(Errno, Name);
    TPortTarget T = ResolvePort(Port);
    if (T.Kind == TPortTarget::pkNone) return DescribePort(Port);
    if (T.Kind == TPortTarget::pkLoopback) return ExplainOpenError(Errno, "the loopback port");
    if (T.Kind == TPortTarget::pkRemote) return T.Path + " (link " + T.Link + "): " + ExplainRemoteError(Errno);
    std::string Device = T.Link.empty() ? T.Path : LinkTargetText(T.Path) + " (link " + T.Link + ")";
    if (Errno == EACCES || Errno == EPERM) Device = LinkTargetText(T.Path);
    return ExplainOpenError(Errno, Device);
}

} // namespace bp
