// SPDX-License-Identifier: GPL-3.0-or-later
// The save's worker: a non-blocking descriptor written in chunks, a cancel
// that wakes its wait, and the progress dialog of a save that takes a while.
#include "terminal/SaveJob.h"

#include "platform/UserFile.h"

#include <QEventLoop>
#include <QFile>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <span>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bp {

namespace {

// Bytes per write, so a cancel is seen between writes to a slow disk too.
constexpr size_t SaveChunkBytes = 1 << 20;

// Writes Data to the non-blocking descriptor Fd, waiting for room when a
// pipe or terminal is full, until all is written, a write fails or CancelFd
// becomes readable. Runs on the save's worker thread; Written counts progress,
// Error takes the errno of a failure.
TSaveResult WriteAll(int Fd, int CancelFd, std::span<const uint8_t> Data, std::atomic<size_t>& Written, int& Error) {
    // A reader that went away must fail the write (EPIPE), not end the
    // process, whatever the process does with SIGPIPE: a pipe's signal goes
    // to the writing thread, and one blocked here dies with this thread.
    sigset_t Pipe;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &Pipe, nullptr);
    while (!Data.empty()) {
        pollfd Wait[2] = {{Fd, POLLOUT, 0}, {CancelFd, POLLIN, 0}};
        if (::poll(Wait, 2, -1) < 0) {
            if (errno == EINTR) continue;
            Error = errno;
            return srFailed;
        }
        if (Wait[1].revents != 0) return srCancelled;
        if (Wait[0].revents == 0) continue;
        const ssize_t Done = ::write(Fd, Data.data(), std::min(Data.size(), SaveChunkBytes));
        if (Done < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (Done <= 0) {
            Error = Done < 0 ? errno : EIO;
            return srFailed;
        }
        Data = Data.subspan(static_cast<size_t>(Done));
        Written += static_cast<size_t>(Done);
    }
    return srSaved;
}

QString ErrorText(int Error) { return QString::fromLocal8Bit(ReasonText(Error)); }

// Where the bytes go. For a regular file (or a new name) that is a new file
// beside it, Temp, renamed onto Final once all is written; for anything else
// the target itself, opened where it is (Temp empty).
struct TTarget {
    int Fd = -1;
    QByteArray Temp;
    QByteArray Final;
};

// Opens the target without blocking: a FIFO without a reader fails at once
// (ENXIO), one whose reader stops reading only makes the worker wait. Returns
// an errno on failure, 0 on success.
int OpenTarget(const QByteArray& Name, TTarget& Target) {
    struct stat St {};
    const TFileKind Kind = FileKindAt(Name.toStdString(), &St);
    const bool Exists = Kind != fkNone;
    if (Kind == fkDirectory) return EISDIR;
    if (Exists && Kind != fkRegular) {
        TUserFile File(Name.toStdString(), O_WRONLY);
        Target.Fd = File.Release();
        return File.Error();
    }
    // A link to a file stays a link: the file it names is what is replaced.
    Target.Final = Name;
    if (Exists) {
        if (char* Real = ::realpath(Name.constData(), nullptr)) {
            Target.Final = Real;
            std::free(Real);
        }
        // A file the user may not write is not replaced behind its back.
        if (::access(Target.Final.constData(), W_OK) != 0) return errno;
    }
    const int Slash = Target.Final.lastIndexOf('/');
    const QByteArray Folder = Target.Final.left(Slash + 1);
    const QByteArray Base = Target.Final.mid(Slash + 1);
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        const QByteArray Tag = QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const QByteArray Temp = Folder + "." + Base + "." + Tag + ".part";
        TUserFile File(Temp.toStdString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                       Exists ? (St.st_mode & 07777) : 0666);
        Target.Fd = File.Release();
        if (Target.Fd >= 0) {
            Target.Temp = Temp;
            // The replaced file's permissions, not the umask's.
            if (Exists && ::fchmod(Target.Fd, St.st_mode & 07777) != 0) {
                // Written all the same, with the permissions a new file gets.
            }
            return 0;
        }
        if (File.Error() != EEXIST) return File.Error();
    }
    return EEXIST;
}

} // namespace

TSaveJob::TSaveJob(QString Path, std::vector<uint8_t> Bytes) : FPath(std::move(Path)), FBytes(std::move(Bytes)) {}

TSaveJob::~TSaveJob() = default;

void TSaveJob::Cancel() { FCancel.Ring(); }

TSaveResult TSaveJob::Run(QWidget* Parent) {
    TTarget Target;
    if (const int Error = OpenTarget(QFile::encodeName(FPath), Target)) {
        FReason = ErrorText(Error);
        return srFailed;
    }
    const int Fd = Target.Fd;
    const int CancelFd = FCancel.Fd();
    TSaveResult Result = srFailed;
    int Error = 0;
    if (CancelFd >= 0) {
        std::atomic<size_t> Written{0};
        std::atomic<bool> Finished{false};
        QEventLoop Loop;
        std::thread Worker([&] {
            Result = WriteAll(Fd, CancelFd, FBytes, Written, Error);
            // The new file's bytes reach the disk before its name replaces the
            // old file's, so a crash leaves one or the other whole.
            if (Result == srSaved && !Target.Temp.isEmpty() && ::fsync(Fd) != 0) {
                Error = errno;
                Result = srFailed;
            }
            Finished = true;
            QMetaObject::invokeMethod(&Loop, "quit", Qt::QueuedConnection);
        });
        // A short save ends without a dialog; no input is taken meanwhile, so
        // no other command starts over it.
        QTimer::singleShot(ProgressDelayMs, &Loop, &QEventLoop::quit);
        Loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!Finished) {
            QProgressDialog Progress("Saving...", "Cancel", 0, 1000, Parent);
            Progress.setWindowTitle("Save");
            Progress.setWindowModality(Qt::ApplicationModal);
            Progress.setMinimumDuration(0);
            Progress.setAutoClose(false);
            Progress.setAutoReset(false);
            // The Cancel button, Escape and the close box all end in a cancel.
            auto Cancel = [this] { this->Cancel(); };
            QObject::connect(&Progress, &QProgressDialog::canceled, Cancel);
            QTimer Update;
            QObject::connect(&Update, &QTimer::timeout, [&] {
                if (Progress.wasCanceled()) Cancel();
                else if (!FBytes.empty()) Progress.setValue(static_cast<int>(Written * 1000 / FBytes.size()));
            });
            Update.start(100);
            Progress.show();
            Loop.exec();
        }
        Worker.join();
    } else {
        Error = EMFILE;
    }
    if (::close(Fd) != 0 && Result == srSaved) {
        Result = srFailed;
        Error = errno;
    }
    if (!Target.Temp.isEmpty()) {
        if (Result == srSaved && ::rename(Target.Temp.constData(), Target.Final.constData()) != 0) {
            Result = srFailed;
            Error = errno;
        }
        // Only the file this save made goes; the old one stays as it was.
        if (Result != srSaved) ::unlink(Target.Temp.constData());
    }
    if (Result == srFailed) FReason = ErrorText(Error ? Error : EIO);
    return Result;
}

} // namespace bp
