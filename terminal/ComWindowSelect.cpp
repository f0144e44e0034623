// SPDX-License-Identifier: GPL-3.0-or-later
// The Receive window's selection and copy, and the keys that open a terminal
// window's popup menu. The selection is held by the model as byte numbers,
// so it stays on its bytes while the view moves; here are the mouse, the
// keys, the clipboard and the marks a paint draws. UI thread only.
#include "terminal/ComWindow.h"

#include "platform/gui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace bp {

bool TComWindow::CommandKey(QKeyEvent* Event) {
    // Neither key has a character, so neither was ever a byte.
    if (Event->key() == Qt::Key_Menu || (Event->key() == Qt::Key_F10 && Event->modifiers() == Qt::ShiftModifier)) {
        PopupFromKeyboard();
        return true;
    }
    // The Transmit window's Ctrl+A and Ctrl+C stay the bytes 01 and 03.
    if (FEditable) return false;
    if (Event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return true;
    }
    if (Event->matches(QKeySequence::Copy)) {
        CopySelection(SelectionFormat());
        return true;
    }
    return false;
}

void TComWindow::PopupFromKeyboard() {
    QPoint At(0, 0);
    if (FEditable) {
        const auto Hold = FModel.HoldLock();
        const TComRing& Ring = FModel.Ring();
        int32_t Column = 0, Row = 0;
        if (Ring.GetCursorCell(Column, Row))
            At = QPoint(Ring.CellX(Column, FModel.EntryMode() == emChar ? cpChar : cpHexHigh), Ring.RowY(Row + 1));
    }
    ComWindowPopupMenu->popup(mapToGlobal(At));
    for (QAction* A : ComWindowPopupMenu->actions())
        if (A->isVisible() && A->isEnabled() && !A->isSeparator()) {
            ComWindowPopupMenu->setActiveAction(A);
            break;
        }
}

// --- the mouse ------------------------------------------------------------------

void TComWindow::SelectPress(QMouseEvent* Event) {
    if (FEditable || Event->button() != Qt::LeftButton) return;
    const QPoint Point = Event->position().toPoint();
    const auto Hold = FModel.HoldLock();
    const TComRing& Ring = FModel.Ring();
    const auto Hit = Ring.HitCell(Point.x(), Point.y());
    if (!Hit) return; // nothing held, nothing to select
    FPressed = true;
    FPressPoint = Point;
    FDragPoint = Point;
    // The view holds still until the button is let go.
    FModel.SetSelecting(true);
    if (Event->modifiers() & Qt::ShiftModifier) {
        // Extends the selection from its anchor; without one, starts here.
        if (Ring.Selection().Empty()) {
            FSelectAnchor = Hit->Seq;
            FSelectPart = Hit->Part;
        }
        FDragging = true;
        SelectTo(Point);
        return;
    }
    FSelectAnchor = Hit->Seq;
    FSelectPart = Hit->Part;
    FDragging = false;
    // A click that does not become a drag ends the selection.
    FModel.SetSelection({});
}

void TComWindow::mouseMoveEvent(QMouseEvent* Event) {
    QWidget::mouseMoveEvent(Event);
    if (!FPressed) return;
    FDragPoint = Event->position().toPoint();
    const auto Hold = FModel.HoldLock();
    const TComRing& Ring = FModel.Ring();
    if (!FDragging) {
        // A drag begins when the pointer reaches another byte or has moved
        // as far as a drag must, which selects a byte within its own cell.
        const auto Hit = Ring.HitCell(FDragPoint.x(), FDragPoint.y());
        const bool Far = (FDragPoint - FPressPoint).manhattanLength() >= QApplication::startDragDistance();
        if (!Far && (!Hit || Hit->Seq == FSelectAnchor)) return;
        FDragging = true;
    }
    SelectTo(FDragPoint);
    if ((FDragPoint.y() < 0 || FDragPoint.y() >= Ring.RowY(Ring.Rows())) && !FDragTimer->isActive())
        FDragTimer->start();
}

void TComWindow::mouseReleaseEvent(QMouseEvent* Event) {
    QWidget::mouseReleaseEvent(Event);
    if (Event->button() != Qt::LeftButton || !FPressed) return;
    FPressed = false;
    FDragging = false;
    FDragTimer->stop();
    FModel.SetSelecting(false);
}

void TComWindow::SelectTo(QPoint Point) {
    const auto Hit = FModel.Ring().HitCell(Point.x(), Point.y());
    if (!Hit) return;
    FModel.SetSelection({std::min(FSelectAnchor, Hit->Seq), std::max(FSelectAnchor, Hit->Seq) + 1});
}

void TComWindow::DragTick() {
    const auto Hold = FModel.HoldLock();
    const TComRing& Ring = FModel.Ring();
    // Farther past the edge scrolls faster: a line a tick, and one more for
    // each line's height beyond.
    const int32_t Bottom = Ring.RowY(Ring.Rows());
    int32_t Lines = 0;
    if (FDragPoint.y() < 0) Lines = -1 - (-FDragPoint.y()) / Ring.LineHeight();
    else if (FDragPoint.y() >= Bottom) Lines = 1 + (FDragPoint.y() - Bottom) / Ring.LineHeight();
    if (!FDragging || Lines == 0) {
        FDragTimer->stop();
        return;
    }
    FModel.ScrollLines(Lines);
    SelectTo(FDragPoint);
}

// --- selection and copy ---------------------------------------------------------

void TComWindow::SelectAll() {
    if (FEditable) return;
    const auto Hold = FModel.HoldLock();
    FSelectAnchor = FModel.Ring().FirstSeq();
    FModel.SelectAll();
}

bool TComWindow::CopySelection(TCopyFormat Format) {
    if (FEditable) return false;
    const TComModel::TSelectionCopy Copy = FModel.CopySelection(MaxCopyBytes);
    if (Copy.TooBig) {
        ShowErrorBox(QStringLiteral("Unable to copy: the selection holds %1 bytes, more than one copy takes (%2 MiB). "
                                    "Save the buffer to a file instead.")
                         .arg(Copy.Selected)
                         .arg(MaxCopyBytes >> 20),
                     this);
        return false;
    }
    if (Copy.Bytes.empty()) return false;
    QGuiApplication::clipboard()->setText(QString::fromStdString(CopyText(Copy.Bytes, Format)));
    return true;
}

void TComWindow::MarkSelection(const TComRing& Ring, TPaintState& State) {
    const TSeqRange Selected = Ring.Selection();
    if (!Selected.Empty()) State.Marks.push_back({Selected, msSelected});
    if (Selected != FMarkedSelection) {
        FMarkedSelection = Selected;
        ++FMarksVersion;
    }
}

} // namespace bp
