// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting for a lost device: what is noted at open, when it counts as back,
// and the watches and timers that make it look.
#include "panel/Reopener.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "platform/device/LoopbackDevice.h"
#include "platform/device/PortNames.h"
#include "platform/device/RemoteDevice.h"

namespace bp {

namespace {

// The real node Path leads to; empty when it leads nowhere.
std::string RealNode(const std::string& Path) {
    if (Path.empty()) return {};
    std::unique_ptr<char, decltype(&std::free)> Real(realpath(Path.c_str(), nullptr), &std::free);
    return Real ? std::string(Real.get()) : std::string();
}

QString Local(const std::string& S) { return QString::fromLocal8Bit(S.c_str()); }

} // namespace

TReopener::TReopener(QObject* Parent) : QObject(Parent) {
    FWatch = new QFileSystemWatcher(this);
    connect(FWatch, &QFileSystemWatcher::directoryChanged, this, [this] { Look(); });
    FFallback = new QTimer(this);
    FFallback->setInterval(FallbackMs);
    connect(FFallback, &QTimer::timeout, this, [this] { Look(); });
    FRetry = new QTimer(this);
    FRetry->setSingleShot(true);
    FRetry->setInterval(PermissionRetryMs);
    connect(FRetry, &QTimer::timeout, this, [this] { Look(); });
}

std::string TReopener::FindById(const std::string& Device, const std::string& ByIdFolder) {
    const std::string Node = RealNode(Device);
    if (Node.empty()) return {};
    std::error_code Ec;
    for (std::filesystem::directory_iterator It(ByIdFolder, Ec), End; !Ec && It != End; It.increment(Ec)) {
        const std::string Link = It->path().string();
        if (RealNode(Link) == Node) return Link;
    }
    return {};
}

void TReopener::Note(unsigned Port) {
    const TPortTarget Target = ResolvePort(Port);
    FPort = Port;
    FKind = Target.Kind;
    FPath = Target.Path;
    FResolved = Target.Kind == TPortTarget::pkDevice ? RealNode(Target.Path) : std::string();
    FById = Target.Kind == TPortTarget::pkDevice ? FindById(Target.Path) : std::string();
    FNoted = Target.Kind != TPortTarget::pkNone;
}

void TReopener::Start() {
    Stop();
    if (!FNoted) return;
    FWaiting = true;
    FRefused = false;
    FSince = std::chrono::steady_clock::now();
    WatchFolders();
    FFallback->start();
}

void TReopener::Stop() {
    FWaiting = false;
    FProbe.reset();
    FFallback->stop();
    FRetry->stop();
    const QStringList Watched = FWatch->directories();
    if (!Watched.isEmpty()) FWatch->removePaths(Watched);
}

double TReopener::SecondsLost() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FSince).count();
}

QString TReopener::DeviceName() const {
    switch (FKind) {
    case TPortTarget::pkLoopback: return QStringLiteral("loopback");
    case TPortTarget::pkRemote: return Local(FPath);
    default: break;
    }
    QString Name = Local(FResolved.empty() ? FPath : FResolved);
    if (Name.startsWith("/dev/")) Name = Name.mid(5);
    return Name;
}

// The folders a returning node or link shows up in. A folder that does not
// exist yet (by-id before the first adapter) is added on a later look, once
// its making has shown in the folder above it.
void TReopener::WatchFolders() {
    if (FKind != TPortTarget::pkDevice) return;
    QStringList Want{QStringLiteral("/dev"), QStringLiteral("/dev/serial"), QStringLiteral("/dev/serial/by-id"),
                     Local(PortFolder())};
    for (const std::string& P : {FPath, FResolved})
        if (!P.empty()) Want << QFileInfo(Local(P)).absolutePath();
    const QStringList Have = FWatch->directories();
    for (const QString& Dir : Want)
        if (!Have.contains(Dir) && QFileInfo(Dir).isDir()) FWatch->addPath(Dir);
}

// Whether the noted device is there again: the loopback plugged in, the port
// number leading to an existing node again (to the node of the by-id name
// when the device had one). A remote port, once a probe found its server
// answering.
bool TReopener::Present() {
    switch (FKind) {
    case TPortTarget::pkLoopback: return TLoopbackDevice::Plugged();
    case TPortTarget::pkRemote: return RemoteAnswered();
    default: break;
    }
    const TPortTarget Now = ResolvePort(FPort);
    if (Now.Kind != TPortTarget::pkDevice) return false;
    const std::string Node = RealNode(Now.Path);
    if (Node.empty()) return false;
    return FById.empty() || RealNode(FById) == Node;
}

// A connection to a server that does not answer can take seconds: it is
// tried on a thread of its own, one at a time, never on the user-interface
// thread. The thread holds its own share of the result, so it may outlive
// the waiting (or the reopener) without harm.
bool TReopener::RemoteAnswered() {
    if (FProbe && FProbe->load() == prAnswered) {
        FProbe.reset();
        return true;
    }
    if (!FProbe || FProbe->load() == prNobody) {
        FProbe = std::make_shared<std::atomic<int>>(prRunning);
        std::thread([Probe = FProbe, Url = FPath] {
            Probe->store(RemoteAnswers(Url, RemoteProbeMs) ? prAnswered : prNobody);
        }).detach();
    }
    return false;
}

void TReopener::Look() {
    if (!FWaiting || FLooking) return;
    WatchFolders();
    if (!Present()) {
        FRefused = false;
        return;
    }
    int Errno = EIO;
    FLooking = true;
    try {
        Errno = OnBack ? OnBack() : EIO;
    } catch (...) {
        FLooking = false;
        throw;
    }
    FLooking = false;
    if (Errno == 0) {
        Stop();
        return;
    }
    if (!FWaiting) return;
    // A node that udev has not yet given its permissions: tried again soon,
    // for a few seconds from the first refusal; later only as the timer looks.
    const auto Now = std::chrono::steady_clock::now();
    if (Errno != EACCES) {
        FRefused = false;
        return;
    }
    if (!FRefused) {
        FRefused = true;
        FRefusedSince = Now;
    }
    if (Now - FRefusedSince < std::chrono::milliseconds(PermissionRetryForMs)) FRetry->start();
}

} // namespace bp
