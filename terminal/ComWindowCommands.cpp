// The commands of a terminal window's popup menu (clear, resize, font, auto
// scroll, save) and what closing the window does. UI thread only; the ring is
// touched under the window's lock, as the watcher thread appends meanwhile.
#include "terminal/ComWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <span>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageBox.h"
#include "terminal/SizeForm.h"

namespace bp {

namespace {

enum TSaveResult { srSaved, srFailed, srCancelled };

// A save that has not ended by then shows its progress and can be cancelled.
constexpr int ProgressDelayMs = 500;
// Bytes per write, so a cancel is seen between writes to a slow disk too.
constexpr size_t SaveChunkBytes = 1 << 20;

// Writes Data to the non-blocking descriptor Fd, waiting for room when a
// pipe or terminal is full, until all is written, a write fails or CancelFd
// becomes readable. Runs on the save's worker thread; Written counts progress.
TSaveResult WriteAll(int Fd, int CancelFd, std::span<const uint8_t> Data, std::atomic<size_t>& Written) {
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
            return srFailed;
        }
        if (Wait[1].revents != 0) return srCancelled;
        if (Wait[0].revents == 0) continue;
        const ssize_t Done = ::write(Fd, Data.data(), std::min(Data.size(), SaveChunkBytes));
        if (Done < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (Done <= 0) return srFailed;
        Data = Data.subspan(static_cast<size_t>(Done));
        Written += static_cast<size_t>(Done);
    }
    return srSaved;
}

} // namespace

void TComWindow::ClearMenuClick() { Clear(); }

void TComWindow::BufferMenuClick() {
    // Freed on every way out, an out-of-memory error from SetBufSize included.
    std::unique_ptr<TSizeForm> Form(new TSizeForm(this));
    Form->SetSize(BufSize());
    if (Form->exec() == QDialog::Accepted) {
        SetBufSize(std::max<int32_t>(Form->Size(), 1024));
    }
}

void TComWindow::FontMenuClick() {
    // The dialog starts from the font last chosen here, not from the window's.
    // It lists installed families and point sizes only: a substituted family
    // ("Courier New") or a pixel size would show as some other font, which OK
    // would then apply. So it gets the font as it resolves.
    const QFontInfo Resolved(FFontDialogFont);
    QFont Start(FFontDialogFont);
    Start.setFamily(Resolved.family());
    Start.setPointSizeF(Resolved.pointSizeF());
    bool Ok = false;
    const QFont Chosen = QFontDialog::getFont(&Ok, Start, this, "Font");
    if (!Ok) return;
    FFontDialogFont = Chosen;
    setFont(Chosen);
}

void TComWindow::AutoMenuClick() {
    if (AutoScroll()) {
        SetAutoScroll(false);
        return;
    }
    SetAutoScroll(true);
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    int32_t Column = 0, Row = 0;
    if (!FRing.GetCursorCell(Column, Row)) FRing.FollowEnd();
}

void TComWindow::SaveMenuClick() {
    QFileDialog* Dialog = FileDialog(true);
    if (Dialog->exec() != QDialog::Accepted) return;
    QString Path = Dialog->selectedFiles().value(0);
    if (Path.isEmpty()) return;
    // A platform dialog may not apply the default extension itself.
    if (!QFileInfo(Path).fileName().contains('.')) Path += ".bin";
    SaveToFile(Path);
}

QFileDialog* TComWindow::FileDialog(bool Save) {
    const QString Name = Save ? QStringLiteral("ComWindowSaveDialog") : QStringLiteral("ComWindowOpenDialog");
    if (auto* Dialog = findChild<QFileDialog*>(Name, Qt::FindDirectChildrenOnly)) return Dialog;
    auto* Dialog = new QFileDialog(this, Save ? QStringLiteral("Save") : QStringLiteral("Load"));
    Dialog->setObjectName(Name);
    PrepareFileDialog(Dialog);
    if (Save) {
        Dialog->setAcceptMode(QFileDialog::AcceptSave);
        Dialog->setFileMode(QFileDialog::AnyFile);
        Dialog->setDefaultSuffix("bin");
        Dialog->setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        Dialog->setAcceptMode(QFileDialog::AcceptOpen);
        Dialog->setFileMode(QFileDialog::ExistingFile);
    }
    return Dialog;
}

bool TComWindow::SaveToFile(const QString& Path) {
    // Non-blocking, so a FIFO without a reader fails at once and one whose
    // reader stops reading only makes the worker wait.
    const QByteArray Name = QFile::encodeName(Path);
    const int Fd = ::open(Name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (Fd < 0) {
        ShowErrorBox("Unable to save.", this);
        return false;
    }
    // The held bytes as one state, copied under the lock; the file is written
    // without it, so the receive path goes on meanwhile.
    const std::vector<uint8_t> Held = Bytes();
    const int CancelFd = ::eventfd(0, EFD_CLOEXEC);
    TSaveResult Result = srFailed;
    if (CancelFd >= 0) {
        std::atomic<size_t> Written{0};
        std::atomic<bool> Finished{false};
        QEventLoop Loop;
        std::thread Worker([&] {
            Result = WriteAll(Fd, CancelFd, Held, Written);
            Finished = true;
            QMetaObject::invokeMethod(&Loop, "quit", Qt::QueuedConnection);
        });
        // A short save ends without a dialog; no input is taken meanwhile, so
        // no other command starts over it.
        QTimer::singleShot(ProgressDelayMs, &Loop, &QEventLoop::quit);
        Loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!Finished) {
            QProgressDialog Progress("Saving...", "Cancel", 0, 1000, this);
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
            connect(&Progress, &QProgressDialog::canceled, Cancel);
            QTimer Update;
            connect(&Update, &QTimer::timeout, [&] {
                if (Progress.wasCanceled()) Cancel();
                else if (!Held.empty()) Progress.setValue(static_cast<int>(Written * 1000 / Held.size()));
            });
            Update.start(100);
            Progress.show();
            Loop.exec();
        }
        Worker.join();
        ::close(CancelFd);
    }
    if (::close(Fd) != 0 && Result == srSaved) Result = srFailed;
    if (Result == srCancelled) {
        ::unlink(Name.constData()); // a cancelled save leaves no partial file
        return false;
    }
    if (Result != srSaved) ShowErrorBox("Unable to save.", this);
    return Result == srSaved;
}

void TComWindow::closeEvent(QCloseEvent* Event) {
    // The user's close (close box, window menu, keyboard: all come from the
    // window system) only minimizes; the window lives as long as the panel.
    // A close the program asks for itself, such as the application's quit
    // closing every window, goes through, or the program could not end.
    if (Event->spontaneous()) {
        Event->ignore();
        showMinimized();
        return;
    }
    QWidget::closeEvent(Event);
}

} // namespace bp
