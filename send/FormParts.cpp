// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces of the Send and Answers windows.
#include "send/FormParts.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTreeWidget>

#include "platform/UserFile.h"
#include "platform/gui/FileDialogs.h"

namespace bp {

// Helpers for marking faults, showing messages and windows, and picking and writing files. Fault
// places count code points while QString counts UTF-16 units, so Utf16Position steps over a
// surrogate pair as one: in an emoji followed by "ab", N = 2 gives 3. An N past the end gives the
// text's length.
int Utf16Position(const QString& Text, size_t N) {
    int Pos = 0;
    for (size_t I = 0; I < N && Pos < Text.size(); ++I) Pos += Text.at(Pos).isHighSurrogate() ? 2 : 1;
    return std::min<int>(Pos, static_cast<int>(Text.size()));
}

void MarkFault(QLineEdit* Edit, size_t At, size_t Length) {
    const QString Text = Edit->text();
    const int Start = Utf16Position(Text, At);
    const int End = Utf16Position(Text, At + Length);
    Edit->setFocus();
    // A fault of no length, or at the text's end, leaves nothing to select, so the cursor marks
    // it.
    if (End > Start) Edit->setSelection(Start, End - Start);
    else Edit->setCursorPosition(Start);
}

void ShowMessage(QLabel* Label, const QString& Text, bool Error) {
    // The empty style sheet takes away the red of an earlier error.
    Label->setStyleSheet(Error ? QStringLiteral("color: #c00000") : QString());
    Label->setText(Text);
}

void ShowPlaced(QWidget* Window, bool& Placed, const std::function<void()>& Place, QWidget* Focus) {
    // Place runs before show(), so the window does not appear elsewhere and then jump.
    if (!Placed) {
        Placed = true;
        if (Place) Place();
    }
    // Clears the minimized bit alone, so a maximized window stays maximized.
    Window->setWindowState(Window->windowState() & ~Qt::WindowMinimized);
    Window->show();
    Window->raise();
    Window->activateWindow();
    Focus->setFocus();
}

QString PickFile(QWidget* Parent, const QString& Title, const QString& Kind, bool Save) {
    QFileDialog Dialog(Parent, Title);
    PrepareFileDialog(&Dialog);
    if (Save) {
        Dialog.setAcceptMode(QFileDialog::AcceptSave);
        Dialog.setDefaultSuffix(QStringLiteral("txt"));
    } else {
        Dialog.setFileMode(QFileDialog::ExistingFile);
    }
    Dialog.setNameFilters({Kind + QStringLiteral(" (*.txt)"), QStringLiteral("All files (*)")});
    // Cancelling gives a null string, which callers must tell from a path.
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return QString();
    return Dialog.selectedFiles().constFirst();
}

bool WriteSmallFile(const QString& Path, const QByteArray& Bytes) {
    const TFileKind Kind = FileKindAt(QFile::encodeName(Path).toStdString());
    QSaveFile File(Path);
    // The kind is tested before anything is opened. QSaveFile writes to a temporary file that
    // replaces the target at commit(), so a short write leaves the old file as it was.
    return (Kind == fkNone || Kind == fkRegular) && File.open(QIODevice::WriteOnly) &&
           File.write(Bytes) == Bytes.size() && File.commit();
}

QPoint MenuPlace(QTreeWidget* List, const QContextMenuEvent& Event) {
    if (Event.reason() != QContextMenuEvent::Keyboard) return Event.globalPos();
    QTreeWidgetItem* Item = List->currentItem();
    // From the keyboard the menu opens at the middle of the current row, or of the whole list when
    // no row is current.
    const QRect R = Item ? List->visualItemRect(Item) : List->viewport()->rect();
    return List->viewport()->mapToGlobal(R.center());
}

} // namespace bp
