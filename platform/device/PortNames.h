// SPDX-License-Identifier: GPL-3.0-or-later
// Which device a port number names, and why a port could not be opened.
// COM0 is the loopback plug; COMn is the link "comN" in the port folder
// ($XDG_CONFIG_HOME/bytepane/ports, default ~/.config/bytepane/ports) when
// there is one, else the n-th serial port of the system (UARTs that report a
// port type, then USB adapters, then ACM modems, each in numeric order). A
// port folder that cannot be searched, or a link that cannot be followed,
// refuses the port: only a folder without that link lets the number count the
// system's ports.
// Any thread; the functions look at the file system each time. No Qt.
#pragma once

#include "platform/device/DeviceNode.h"

#include <string>
#include <vector>

namespace bp {

struct TPortTarget {
    enum TKind { pkNone, pkLoopback, pkDevice, pkRemote };
    TKind Kind = pkNone;
    // The device path to open (the link itself when linked), or for a remote
    // port the address its link names ("rfc2217://host:4001").
    std::string Path;
    std::string Link;    // "com3" when a link in the port folder names it (refused or not), else empty
    std::string Problem; // why the port is refused (Kind pkNone), empty when there is no such port
};

// The port folder links are looked up in.
std::string PortFolder();
// The serial ports found on the system, in the order port numbers count them.
std::vector<std::string> FindSystemPorts();
TPortTarget ResolvePort(unsigned Port);
// "\\.\COM12" -> 12; false for any other text.
bool ParseDeviceName(const std::string& Name, unsigned& Port);

// What a port number resolves to right now: "loopback", "/dev/ttyUSB0 (link
// com3)", "/dev/ttyS0", or a sentence saying that there is no such port.
std::string DescribePort(unsigned Port);
// "1 serial port found", "3 serial ports found".
std::string PortsFoundText(size_t Count);
// Why opening the device Name ("\\.\COM5") failed with Errno, in one
// sentence with what to do about it; it looks at what the port resolves to.
std::string ExplainDeviceOpenError(const std::string& Name, int Errno);
// The sentence for one errno of opening Device.
std::string ExplainOpenError(int Errno, const std::string& Device);

} // namespace bp
