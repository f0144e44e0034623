// SPDX-License-Identifier: GPL-3.0-or-later
// The backends and the opener hook. A new backend is one file with its Takes
// and Open, and one line in the table below.
#include "platform/device/DeviceMaker.h"

#include "platform/device/LoopbackDevice.h"
#include "platform/device/PortNames.h"
#include "platform/device/PosixDevice.h"
#include "platform/device/RemoteDevice.h"

#include <cerrno>
#include <mutex>

namespace bp {

namespace {

// Turns a port name into an open device: the name is parsed to a port number, resolved to a
// target, and handed to the first table entry whose Takes accepts it. An opener installed through
// SetDeviceOpener goes ahead of all this and gets the name unparsed. That opener is shared between
// threads under OpenerLock.
struct TBackend {
    bool (*Takes)(const TPortTarget& Target);
    std::shared_ptr<TCommDevice> (*Open)(const TPortTarget& Target, int& Errno, const TOpenWait& Wait);
};

const TBackend Backends[] = {
    {[](const TPortTarget& T) { return T.Kind == TPortTarget::pkLoopback; },
     [](const TPortTarget&, int& Errno, const TOpenWait&) -> std::shared_ptr<TCommDevice> {
         return TLoopbackDevice::Open(Errno);
     }},
    {[](const TPortTarget& T) { return T.Kind == TPortTarget::pkDevice; },
     [](const TPortTarget& T, int& Errno, const TOpenWait&) -> std::shared_ptr<TCommDevice> {
         // A non-zero result of the check skips the open and is itself the errno the caller gets.
         return (Errno = CheckSerialNode(T.Path)) ? nullptr : TPosixDevice::Open(T.Path, Errno);
     }},
    {[](const TPortTarget& T) { return T.Kind == TPortTarget::pkRemote; },
     [](const TPortTarget& T, int& Errno, const TOpenWait& Wait) -> std::shared_ptr<TCommDevice> {
         return OpenRemoteDevice(T.Path, Errno, Wait);
     }},
};

std::mutex OpenerLock;
TDeviceOpener Installed;

} // namespace

TDeviceOpener SetDeviceOpener(TDeviceOpener Opener) {
    std::lock_guard<std::mutex> Guard(OpenerLock);
    // After the swap the parameter holds the former opener, which the caller can install again
    // later.
    std::swap(Installed, Opener);
    return Opener;
}

std::shared_ptr<TCommDevice> OpenSystemDevice(const std::string& Name, int& Errno, const TOpenWait& Wait) {
    unsigned Port = 0;
    if (!ParseDeviceName(Name, Port)) {
        Errno = ENOENT;
        return nullptr;
    }
    const TPortTarget Target = ResolvePort(Port);
    std::shared_ptr<TCommDevice> Device;
    // Stands when no entry takes the target; a match clears it before its Open runs.
    Errno = ENOENT;
    for (const TBackend& B : Backends) {
        if (!B.Takes(Target)) continue;
        Errno = 0;
        Device = B.Open(Target, Errno, Wait);
        break;
    }
    return Device;
}

std::shared_ptr<TCommDevice> MakeDevice(const std::string& Name, int& Errno, const TOpenWait& Wait) {
    TDeviceOpener Opener;
    {
        // Copied under the lock but called after its release, so a slow open holds up no other
        // thread and an opener may call SetDeviceOpener without deadlock.
        std::lock_guard<std::mutex> Guard(OpenerLock);
        Opener = Installed;
    }
    return Opener ? Opener(Name, Errno) : OpenSystemDevice(Name, Errno, Wait);
}

} // namespace bp
