// Device node checks and permission advice.
#include "DeviceNode.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bp {

std::string ErrnoText(int Errno) {
    std::string Text = std::strerror(Errno);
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

int CheckSerialNode(const std::string& Path) {
    struct stat St;
    if (::stat(Path.c_str(), &St) != 0) return errno;
    if (!S_ISCHR(St.st_mode)) return ENOTTY;
    const unsigned Major = major(St.st_rdev), Minor = minor(St.st_rdev);
    std::string Class;
    char Target[PATH_MAX];
    const std::string Subsystem =
        "/sys/dev/char/" + std::to_string(Major) + ":" + std::to_string(Minor) + "/subsystem";
    ssize_t N = ::readlink(Subsystem.c_str(), Target, sizeof Target - 1);
    if (N > 0) {
        Class.assign(Target, static_cast<size_t>(N));
        Class.erase(0, Class.rfind('/') + 1);
    }
    return IsSerialDeviceNumber(Major, Minor, Class) ? 0 : ENOTTY;
}

} // namespace bp
