// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of a terminal window's popup menu (clear, resize, font, auto
// scroll, save) and what closing the window does. UI thread only; the ring is
// touched through the model, under its lock, as the watcher thread appends meanwhile.
#include "terminal/ComWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>

#include <algorithm>
#include <memory>

#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageBox.h"
#include "terminal/SaveJob.h"
#include "terminal/SizeForm.h"

namespace bp {

namespace {

// The window's Save or Load dialog ("ComWindowSaveDialog",
// "ComWindowOpenDialog"), made on first use and kept, so each opens again in
// the folder last used. Its icons never come from reading a file: a path
// under /proc or a FIFO must not freeze the program.
QFileDialog* FileDialog(QWidget* Window, bool Save) {
    const QString Name = Save ? QStringLiteral("ComWindowSaveDialog") : QStringLiteral("ComWindowOpenDialog");
    if (auto* Dialog = Window->findChild<QFileDialog*>(Name, Qt::FindDirectChildrenOnly)) return Dialog;
    auto* Dialog = new QFileDialog(Window, Save ? QStringLiteral("Save") : QStringLiteral("Load"));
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
    FModel.FollowCursor();
    FAutoMenu->setChecked(true);
}

void TComWindow::LoadMenuClick() {
    if (!FEditable || FEntry->Feeding()) return;
    QFileDialog* Dialog = FileDialog(this, false);
    if (Dialog->exec() != QDialog::Accepted) return;
    const QString Path = Dialog->selectedFiles().value(0);
    if (Path.isEmpty()) return;
    FEntry->LoadFile(Path);
}

void TComWindow::SaveMenuClick() {
    QFileDialog* Dialog = FileDialog(this, true);
    if (Dialog->exec() != QDialog::Accepted) return;
    QString Path = Dialog->selectedFiles().value(0);
    if (Path.isEmpty()) return;
    // A platform dialog may not apply the default extension itself.
    if (!QFileInfo(Path).fileName().contains('.')) Path += ".bin";
    SaveToFile(Path);
}

bool TComWindow::SaveToFile(const QString& Path) {
    // The held bytes as one state, copied under the lock; the file is written
    // without it, so the receive path goes on meanwhile.
    TSaveJob Job(Path, Bytes());
    const TSaveResult Result = Job.Run(this);
    if (Result == srFailed) ShowErrorBox("Unable to save.\n" + Job.Reason(), this);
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
