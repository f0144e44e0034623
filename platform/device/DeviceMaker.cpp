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
#include <thread>

#include <poll.h>

namespace bp {

namespace {

struct TBackend {
    bool (*Takes)(const TPortTarget& Target);
    std::shared_ptr<TCommDevice> (*Open)(const TPortTarget& Target, int& Errno);
};

const TBackend Backends[] = {
    {[](const TPortTarget& T) { return T.Kind == TPortTarget::pkLoopback; },
     [](const TPortTarget&, int& Errno) -> std::shared_ptr<TCommDevice> { return TLoopbackDevice::Open(Errno); }},
    {[](const TPortTarget& T) { return T.Kind == TPortTarget::pkDevice; },
     [](const TPortTarget& T, int& Errno) -> std::shared_ptr<TCommDevice> {
         return (Errno = CheckSerialNode(T.Path)) ? nullptr : TPosixDevice::Open(T.Path, Errno);
     }},
    {[](const TPortTarget& T) { return T.Kind == TPortTarget::pkRemote; },
     [](const TPortTarget& T, int& Errno) -> std::shared_ptr<TCommDevice> { return OpenRemoteDevice(T.Path, Errno); }},
};

std::mutex OpenerLock;
TDeviceOpener Installed;
TOpenWait InstalledWait;          // under OpenerLock
std::thread::id InstalledWaitFor; // the thread it is for

} // namespace

TDeviceOpener SetDeviceOpener(TDeviceOpener Opener) {
    std::lock_guard<std::mutex> Guard(OpenerLock);
    std::swap(Installed, Opener);
    return Opener;
}

std::shared_ptr<TCommDevice> OpenSystemDevice(const std::string& Name, int& Errno) {
    unsigned Port = 0;
    if (!ParseDeviceName(Name, Port)) {
        Errno = ENOENT;
        return nullptr;
    }
    const TPortTarget Target = ResolvePort(Port);
    std::shared_ptr<TCommDevice> Device;
    Errno = ENOENT;
    for (const TBackend& B : Backends) {
        if (!B.Takes(Target)) continue;
        Errno = 0;
        Device = B.Open(Target, Errno);
        break;
    }
    return Device;
}

std::shared_ptr<TCommDevice> MakeDevice(const std::string& Name, int& Errno) {
    TDeviceOpener Opener;
    {
        std::lock_guard<std::mutex> Guard(OpenerLock);
        Opener = Installed;
    }
    return Opener ? Opener(Name, Errno) : OpenSystemDevice(Name, Errno);
}

TOpenWait SetOpenWait(TOpenWait Wait) {
    std::lock_guard<std::mutex> Guard(OpenerLock);
    std::swap(InstalledWait, Wait);
    InstalledWaitFor = std::this_thread::get_id();
    return Wait;
}

bool AwaitOpen(int ReadyFd) {
    TOpenWait Wait;
    {
        std::lock_guard<std::mutex> Guard(OpenerLock);
        if (InstalledWaitFor == std::this_thread::get_id()) Wait = InstalledWait;
    }
    if (Wait) return Wait(ReadyFd);
    pollfd P{ReadyFd, POLLIN, 0};
    while (::poll(&P, 1, -1) < 0 && errno == EINTR) {}
    return true;
}

} // namespace bp
