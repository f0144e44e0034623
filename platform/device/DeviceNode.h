// What a device node is, and who may open it: the sentence for an errno, the
// check that a node is a serial device before anything opens it, and advice
// on its permissions. Any thread; the functions look at the file system each
// time they are called. No Qt.
#pragma once

#include <string>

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

} // namespace bp
