// SPDX-License-Identifier: GPL-3.0-or-later
// The ports a user can ask for by number, for the command line's list and the
// panel's: the loopback port, the links of the port folder and the system's
// serial ports, each with its number as port names resolve it, its device,
// the names that point at it, its driver and USB identity, and whether it can
// be opened now. Any thread; looks at the file system each time. A free port
// is never opened: whether another program has a port open is read from the
// open files under /proc and from lock files, since opening a terminal raises
// DTR and RTS and many boards reset on that. Only a pseudo-terminal found
// open already is opened for a moment, as Bytepane opens it, to tell whether
// it is held exclusively (an open would be refused) or merely shared; a real
// port found open is judged by its lock alone, since a second open raises
// DTR and RTS again. No Qt.
#pragma once

#include <string>
#include <vector>

namespace bp {

struct TPortInfo {
    enum TState {
        psAvailable,
        psInUse,        // another program (or this one) holds it: an open would be refused
        psShared,       // another program has it open too (or locked), but an open would succeed
        psNotPermitted, // its permissions do not let this user read and write it
        psMissing,      // no device behind the name
        psNotSerial,    // a node that is not a serial device
        psRefused,      // cannot be used for the reason in Problem
        psHidden,       // a system port whose number the link HiddenBy takes
        psRemote,       // a port on another machine; Device is its address
    };
    unsigned Number = 0;
    std::string Link;              // "com3" for a link in the port folder, else empty
    std::string Target;            // what that link names, as written in it
    std::string Device;            // the device ("/dev/ttyUSB0"); empty for the loopback port
    std::string HiddenBy;          // psHidden: the link that takes this port's number
    std::vector<std::string> ById; // /dev/serial/by-id names of the device
    std::string Driver;            // "ftdi_sio"
    std::string UsbId;             // "0403:6001" for a device on USB
    std::string Product;           // the USB device's product and serial number strings
    std::string Serial;
    TState State = psAvailable;
    std::string Problem; // psRefused: why
    // psInUse and psShared: the process that has it open (the lowest process
    // number among those this user may look at, else the one a lock file
    // names; then Locked) and its name; 0 and empty when it cannot be told.
    long HolderPid = 0;
    std::string HolderName; // "socat"
    bool Locked = false;    // the holder was found by its lock file
};

// What the sysfs tree under SysRoot says of the terminal Name ("ttyUSB0"):
// its driver, and the USB device it sits on when there is one.
struct TTtyIdentity {
    std::string Driver, UsbId, Product, Serial;
};
TTtyIdentity ReadTtyIdentity(const std::string& Name, const std::string& SysRoot = "/sys");
// The names in Folder that point at Device, in name order.
std::vector<std::string> ByIdNames(const std::string& Device, const std::string& Folder = "/dev/serial/by-id");

// The loopback port, then every port number a link or a system port gives, in
// number order, then the system ports whose numbers links take.
std::vector<TPortInfo> ListPorts();
// The list as aligned text lines (a heading first), each ending in '\n'.
std::string FormatPortList(const std::vector<TPortInfo>& Ports);
// "available", "in use by socat (pid 1234)", "also open in socat (pid 1234)", ...
std::string StateText(const TPortInfo& Port);

} // namespace bp
