// SPDX-License-Identifier: GPL-3.0-or-later
// Waits for a lost port's device to come back. The device is noted when the
// port opens: its /dev/serial/by-id name when one resolves to the same node,
// else the path the port number resolves to. While waiting, the folders where
// it would appear are watched (/dev, /dev/serial/by-id, the port folder, the
// device's own folder) with a slow timer as the fallback; the loopback plug
// and remote ports, which have no node, are tried on the timer only.
// Whenever the device looks present, OnBack is asked to open it again; an open
// refused with EACCES (udev not done with the node) is retried soon, for a few
// seconds. UI thread only. Qt-dependent (file system watcher, timers).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace bp {

class TReopener : public QObject {
public:
    explicit TReopener(QObject* Parent = nullptr);

    // Notes which device port Port stands for now; called when it opens.
    void Note(unsigned Port);
    // Starts waiting for the noted device (nothing when none was noted).
    void Start();
    // Stops waiting; no OnBack call follows.
    void Stop();
    bool Waiting() const { return FWaiting; }
    // "ttyUSB0", "pts/3", "loopback", "rfc2217://host:4001": for the label.
    QString DeviceName() const;
    // Seconds since the waiting started.
    double SecondsLost() const;

    // Tries to open the port again; returns 0 when it is open, else the
    // errno of the failed open. Waiting has stopped when it is called with
    // success in mind: on failure the reopener goes on waiting.
    std::function<int()> OnBack;

    // The by-id link in ByIdFolder that resolves to the node Device resolves
    // to; empty when none does.
    static std::string FindById(const std::string& Device, const std::string& ByIdFolder = "/dev/serial/by-id");

    // How often the fallback timer looks, and how soon and for how long an
    // open refused with EACCES is tried again.
    static constexpr int FallbackMs = 500;
    static constexpr int PermissionRetryMs = 100;
    static constexpr int PermissionRetryForMs = 5000;
    // How long a probe of a remote port's server waits for it to answer.
    static constexpr int RemoteProbeMs = 1000;

private:
    bool Present();
    bool RemoteAnswered();
    void Look();
    void WatchFolders();

    unsigned FPort = 0;
    bool FNoted = false;
    int FKind = 0;         // TPortTarget::TKind of the noted port
    std::string FPath;     // the path the port resolved to (link or node), or the remote address
    std::string FResolved; // the real node it resolved to when noted
    std::string FById;     // its by-id link, or empty
    bool FWaiting = false;
    bool FLooking = false; // inside Look: a watcher signal from the open itself is ignored
    std::chrono::steady_clock::time_point FSince;
    std::chrono::steady_clock::time_point FRefusedSince; // first EACCES of this return
    bool FRefused = false;
    QFileSystemWatcher* FWatch = nullptr;
    QTimer* FFallback = nullptr;
    QTimer* FRetry = nullptr;
    // The probe of a remote port's server under way or done, if any.
    enum { prRunning, prAnswered, prNobody };
    std::shared_ptr<std::atomic<int>> FProbe;
};

} // namespace bp
