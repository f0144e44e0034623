// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/ComSelection.h"

#include "platform/gui/MessageBox.h"
#include "terminal/ComModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <optional>

namespace bp {

namespace {

// What a navigation key of the Receive window does: with Shift it moves the
// selection's free end (Move), without it scrolls the view (Lines, or to the
// first or last line).
struct TNavigation {
    TComRing::TSelectMove Move;
    int32_t Lines; // lines to scroll; INT32_MIN / INT32_MAX: to the first / last
};

std::optional<TNavigation> NavigationKey(const QKeyEvent* Event, int32_t Rows) {
    const Qt::KeyboardModifiers Mods = Event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const bool Ctrl = Mods == Qt::ControlModifier;
    if (Mods != Qt::NoModifier && !Ctrl) return std::nullopt;
    constexpr int32_t ToFirst = INT32_MIN, ToLast = INT32_MAX;
    switch (Event->key()) {
    case Qt::Key_Left: return Ctrl ? std::nullopt : std::optional<TNavigation>({TComRing::smByteBack, 0});
    case Qt::Key_Right: return Ctrl ? std::nullopt : std::optional<TNavigation>({TComRing::smByteOn, 0});
    case Qt::Key_Up: return TNavigation{TComRing::smRowBack, -1};
    case Qt::Key_Down: return TNavigation{TComRing::smRowOn, 1};
    case Qt::Key_PageUp: return TNavigation{TComRing::smPageBack, -Rows};
    case Qt::Key_PageDown: return TNavigation{TComRing::smPageOn, Rows};
    case Qt::Key_Home: return TNavigation{Ctrl ? TComRing::smFirst : TComRing::smRowStart, ToFirst};
    case Qt::Key_End: return TNavigation{Ctrl ? TComRing::smLast : TComRing::smRowEnd, ToLast};
    default: return std::nullopt;
    }
}

} // namespace

TComSelection::TComSelection(TComModel& Model, QWidget* Window, QMenu* Menu, std::function<bool()> Active)
    : FModel(Model), FWindow(Window), FActive(std::move(Active)) {
    FCopySeparator = Menu->addSeparator();
    FCopyHexMenu = Menu->addAction(QStringLiteral("Copy as &hex"));
    FCopyTextMenu = Menu->addAction(QStringLiteral("Copy as &text"));
    FCopyCArrayMenu = Menu->addAction(QStringLiteral("Cop&y as C array"));
    FSelectAllMenu = Menu->addAction(QStringLiteral("S&elect all"));
    connect(FCopyHexMenu, &QAction::triggered, this, [this] { CopySelection(cfHex); });
    connect(FCopyTextMenu, &QAction::triggered, this, [this] { CopySelection(cfText); });
    connect(FCopyCArrayMenu, &QAction::triggered, this, [this] { CopySelection(cfCArray); });
    connect(FSelectAllMenu, &QAction::triggered, this, &TComSelection::SelectAll);
    FDragTimer = new QTimer(this);
    FDragTimer->setInterval(DragScrollMs);
    connect(FDragTimer, &QTimer::timeout, this, &TComSelection::DragTick);
    Window->installEventFilter(this);
}

void TComSelection::ShowMenuItems(bool Receive) {
    TSeqRange Selected;
    int32_t Held = 0;
    {
        const auto Hold = FModel.HoldLock();
        Selected = FModel.Ring().Selection();
        Held = FModel.Ring().Count();
    }
    for (QAction* A : {FCopySeparator, FCopyHexMenu, FCopyTextMenu, FCopyCArrayMenu, FSelectAllMenu})
        A->setVisible(Receive);
    for (QAction* A : {FCopyHexMenu, FCopyTextMenu, FCopyCArrayMenu}) A->setEnabled(!Selected.Empty());
    FSelectAllMenu->setEnabled(Held > 0);
}

bool TComSelection::Key(QKeyEvent* Event) {
    // The Transmit window's Ctrl+A and Ctrl+C stay the bytes 01 and 03.
    if (!FActive()) return false;
    if (Event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return true;
    }
    if (Event->matches(QKeySequence::Copy)) {
        CopySelection(SelectionFormat());
        return true;
    }
    const auto Hold = FModel.HoldLock();
    const auto Nav = NavigationKey(Event, FModel.Ring().Rows());
    if (!Nav) return false;
    // The scroll bar's steps, or moves of the selection's free end.
    if (Event->modifiers() & Qt::ShiftModifier) FModel.ExtendSelection(Nav->Move);
    else if (Nav->Lines == INT32_MIN) FModel.ScrollBarChange(0);
    else if (Nav->Lines == INT32_MAX) FModel.ScrollLines(FModel.Ring().LastLine());
    else if (Nav->Lines != 0) FModel.ScrollLines(Nav->Lines);
    return true;
}

bool TComSelection::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FWindow) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress: Press(static_cast<QMouseEvent*>(Event)); break;
        case QEvent::MouseMove: Move(static_cast<QMouseEvent*>(Event)); break;
        case QEvent::MouseButtonRelease: Release(static_cast<QMouseEvent*>(Event)); break;
        default: break;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

// --- the mouse ------------------------------------------------------------------

void TComSelection::Press(QMouseEvent* Event) {
    if (!FActive() || Event->button() != Qt::LeftButton) return;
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
        // Extends the selection from its anchor, wherever the selection
        // came from (a drag, Ctrl+A, a find, the keys); without one, starts here.
        if (Ring.Selection().Empty()) {
            FSelectAnchor = Hit->Seq;
            FSelectPart = Hit->Part;
        } else {
            FSelectAnchor = Ring.SelectionAnchor();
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

void TComSelection::Move(QMouseEvent* Event) {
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

void TComSelection::Release(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton || !FPressed) return;
    FPressed = false;
    FDragging = false;
    FDragTimer->stop();
    FModel.SetSelecting(false);
}

void TComSelection::SelectTo(QPoint Point) {
    const auto Hit = FModel.Ring().HitCell(Point.x(), Point.y());
    if (!Hit) return;
    FModel.Select(FSelectAnchor, Hit->Seq);
}

void TComSelection::DragTick() {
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

void TComSelection::SelectAll() {
    if (!FActive()) return;
    FModel.SelectAll();
}

bool TComSelection::CopySelection(TCopyFormat Format) {
    if (!FActive()) return false;
    const TComModel::TSelectionCopy Copy = FModel.CopySelection(MaxCopyBytes);
    if (Copy.TooBig) {
        ShowErrorBox(QStringLiteral("Unable to copy: the selection holds %1 bytes, more than one copy takes (%2 MiB). "
                                    "Save the buffer to a file instead.")
                         .arg(Copy.Selected)
                         .arg(MaxCopyBytes >> 20),
                     FWindow);
        return false;
    }
    if (Copy.Bytes.empty()) return false;
    QGuiApplication::clipboard()->setText(QString::fromStdString(CopyText(Copy.Bytes, Format)));
    return true;
}

QString TComSelection::Summary() {
    // The first bytes of a selection are told as hex; a long one is cut,
    // and says so, since a screen reader reads it all aloud.
    constexpr int64_t ToldBytes = 32;
    const auto Hold = FModel.HoldLock();
    const TComRing& Ring = FModel.Ring();
    QString Text = QStringLiteral("%1 bytes held").arg(Ring.Count());
    const TSeqRange Selected = Ring.Selection();
    if (!Selected.Empty()) {
        const int64_t N = Selected.End - Selected.Begin;
        std::vector<uint8_t> Told(static_cast<size_t>(std::min(N, ToldBytes)));
        Ring.ReadSeq(Selected.Begin, Told);
        Text += QStringLiteral("; %1 selected from byte %2: %3%4")
                    .arg(N)
                    .arg(Selected.Begin - Ring.FirstSeq())
                    .arg(QString::fromStdString(CopyText(Told, cfHex)))
                    .arg(N > ToldBytes ? QStringLiteral(" \u2026") : QString());
    }
    return Text;
}

void TComSelection::Mark(const TComRing& Ring, TPaintState& State) {
    const TSeqRange Selected = Ring.Selection();
    if (!Selected.Empty()) State.Marks.push_back({Selected, msSelected});
    if (Selected != FMarkedSelection) {
        FMarkedSelection = Selected;
        ++FMarksVersion;
    }
    State.MarksVersion = FMarksVersion;
}

} // namespace bp
