// The commands of a terminal window's popup menu (clear, resize, font, auto
// scroll, save) and what closing the window does. UI thread only; the ring is
// touched under the window's lock, as the watcher thread appends meanwhile.
#include "ComWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "MessageBox.h"
#include "SizeForm.h"

namespace bp {

namespace {

// Writes all Count bytes, continuing after a partial write; false when the
// system refuses (disk full, I/O error).
bool WriteAll(int Fd, const uint8_t* Data, size_t Count) {
    while (Count > 0) {
        const ssize_t Done = ::write(Fd, Data, Count);
        if (Done < 0 && errno == EINTR) continue;
        if (Done <= 0) return false;
        Data += Done;
        Count -= static_cast<size_t>(Done);
    }
    return true;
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
    // One dialog per window, so it opens again in the folder last used.
    auto* Dialog = findChild<QFileDialog*>("ComWindowSaveDialog", Qt::FindDirectChildrenOnly);
    if (!Dialog) {
        Dialog = new QFileDialog(this, "Save");
        Dialog->setObjectName("ComWindowSaveDialog");
        Dialog->setAcceptMode(QFileDialog::AcceptSave);
        Dialog->setFileMode(QFileDialog::AnyFile);
        Dialog->setDefaultSuffix("bin");
        Dialog->setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (Dialog->exec() != QDialog::Accepted) return;
    QString Path = Dialog->selectedFiles().value(0);
    if (Path.isEmpty()) return;
    // A platform dialog may not apply the default extension itself.
    if (!QFileInfo(Path).fileName().contains('.')) Path += ".bin";
    SaveToFile(Path);
}

bool TComWindow::SaveToFile(const QString& Path) {
    // Non-blocking only for the open, so a FIFO without a reader fails at once
    // instead of hanging the window; the writes then block as usual.
    const int Fd = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    bool Ok = Fd >= 0 && ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (Ok) {
        // The held bytes as one state: nothing is appended or dropped between
        // reading the ends and writing both parts.
        std::lock_guard<std::recursive_mutex> Guard(FLock);
        for (const auto& Span : FRing.HeldSpans())
            if (Ok) Ok = WriteAll(Fd, Span.data(), Span.size());
    }
    if (Fd >= 0 && ::close(Fd) != 0) Ok = false;
    if (!Ok) ShowErrorBox("Unable to save.", this);
    return Ok;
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
