// The save's worker: a non-blocking descriptor written in chunks, a cancel
// that wakes its wait, and the progress dialog of a save that takes a while.
#include "terminal/SaveJob.h"

#include <QEventLoop>
#include <QFile>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <span>
#include <sys/eventfd.h>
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

QString ErrorText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

} // namespace

TSaveResult TSaveJob::Run(QWidget* Parent) {
    // Non-blocking, so a FIFO without a reader fails at once and one whose
    // reader stops reading only makes the worker wait.
    const QByteArray Name = QFile::encodeName(FPath);
    const int Fd = ::open(Name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (Fd < 0) {
        FReason = ErrorText(errno);
        return srFailed;
    }
    const int CancelFd = ::eventfd(0, EFD_CLOEXEC);
    TSaveResult Result = srFailed;
    int Error = 0;
    if (CancelFd >= 0) {
        std::atomic<size_t> Written{0};
        std::atomic<bool> Finished{false};
        QEventLoop Loop;
        std::thread Worker([&] {
            Result = WriteAll(Fd, CancelFd, FBytes, Written, Error);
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
            auto Cancel = [CancelFd] {
                const uint64_t One = 1;
                [[maybe_unused]] const ssize_t Ignored = ::write(CancelFd, &One, sizeof One);
            };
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
        ::close(CancelFd);
    } else {
        Error = errno;
    }
    if (::close(Fd) != 0 && Result == srSaved) {
        Result = srFailed;
        Error = errno;
    }
    if (Result == srCancelled) {
        ::unlink(Name.constData()); // a cancelled save leaves no partial file
        return Result;
    }
    if (Result == srFailed) FReason = ErrorText(Error ? Error : EIO);
    return Result;
}

} // namespace bp
