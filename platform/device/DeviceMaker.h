// SPDX-License-Identifier: GPL-3.0-or-later
// The one place devices are made: CreateFileA asks it for the device behind a
// "\\.\COMn" name. It resolves the name and hands the target to the first
// backend that takes it (the loopback plug, the POSIX terminal); tests put an
// opener of their own in front. Any thread. No Qt.
#pragma once

#include "platform/device/CommDevice.h"
#include "platform/device/OpenWait.h"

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
// resolves the name and opens it with its backend. A backend whose open
// takes long (a remote port) waits for it with Wait (see AwaitOpen).
std::shared_ptr<TCommDevice> OpenSystemDevice(const std::string& Name, int& Errno, const TOpenWait& Wait = {});

// The installed opener if there is one, else the system's.
std::shared_ptr<TCommDevice> MakeDevice(const std::string& Name, int& Errno, const TOpenWait& Wait = {});

} // namespace bp
