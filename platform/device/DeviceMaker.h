// SPDX-License-Identifier: GPL-3.0-or-later
// The one place devices are made: CreateFileA asks it for the device behind a
// "\\.\COMn" name. It resolves the name and hands the target to the first
// backend that takes it (the loopback plug, the POSIX terminal); tests put an
// opener of their own in front. Any thread. No Qt.
#pragma once

#include "platform/device/CommDevice.h"

#include <functional>
#include <memory>
#include <string>

namespace bp {

// Opens a device by its "\\.\COMn" name; on failure returns null and sets
// Errno. Tests replace it to plug in a device of their own.
using TDeviceOpener = std::function<std::shared_ptr<TCommDevice>(const std::string& Name, int& Errno)>;

// Installs the opener MakeDevice uses and returns the one it replaces; an
// empty opener restores the system's.
TDeviceOpener SetDeviceOpener(TDeviceOpener Opener);

// The system's opener, for a replacement that wants to pass some names on:
// resolves the name and opens it with its backend.
std::shared_ptr<TCommDevice> OpenSystemDevice(const std::string& Name, int& Errno);

// The installed opener if there is one, else the system's.
std::shared_ptr<TCommDevice> MakeDevice(const std::string& Name, int& Errno);

// How a thread waits for an open that takes long (a remote port's lookup,
// connect and negotiation run on a thread of their own): Wait(ReadyFd)
// returns true once ReadyFd is readable, or false to give the open up. It is
// installed for the calling thread alone (the panel keeps the user-interface
// thread answering with it); an empty one removes it. Returns the one
// installed before.
using TOpenWait = std::function<bool(int ReadyFd)>;
TOpenWait SetOpenWait(TOpenWait Wait);

// The backends' side: waits for ReadyFd with the wait installed for this
// thread, else blocks until it is readable. False: the open is given up.
bool AwaitOpen(int ReadyFd);

} // namespace bp
