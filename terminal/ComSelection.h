// SPDX-License-Identifier: GPL-3.0-or-later
// The Receive window's selection and copy. The selection is held by the
// model as byte numbers, so it stays on its bytes while the view moves; here
// are the mouse (press and drag in either column, Shift+click extends, a drag
// held past the top or bottom edge scrolls), the keys (Ctrl+A selects every
// byte held, Ctrl+C copies as the column the selection was made in shows it,
// the navigation keys scroll or, with Shift, move the selection's free end),
// the copy items of the popup menu, the clipboard and the marks a paint draws.
// It watches the window's mouse as an event filter while the window is the
// Receive window.
// Threads: UI thread only.
#pragma once

#include "terminal/ComPainter.h"
#include "terminal/Copy.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>

class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QTimer;
class QWidget;

namespace bp {

class TComModel;

class TComSelection final : public QObject {
public:
    // Adds its items to the end of Menu; Active tells whether the window is
    // the Receive window.
    TComSelection(TComModel& Model, QWidget* Window, QMenu* Menu, std::function<bool()> Active);

    void SelectAll();
    // Puts the selection on the clipboard; false (with an error box for a
    // selection over MaxCopyBytes) when nothing was copied.
    bool CopySelection(TCopyFormat Format);
    TCopyFormat SelectionFormat() const { return FSelectPart == cpChar ? cfText : cfHex; }
    QAction* CopyHexMenu() const { return FCopyHexMenu; }
    QAction* CopyTextMenu() const { return FCopyTextMenu; }
    QAction* CopyCArrayMenu() const { return FCopyCArrayMenu; }
    QAction* SelectAllMenu() const { return FSelectAllMenu; }
    // The copy items as the popup menu shows them, in the Receive window only.
    void ShowMenuItems(bool Receive);
    // Ctrl+A, Ctrl+C and the navigation keys; true when Event was one.
    bool Key(QKeyEvent* Event);
    // What the window holds and what is selected, in words, for a screen
    // reader: "40 bytes held; 4 selected from byte 20: DE AD BE EF".
    QString Summary();
    // Adds the selection to a paint's marks [under the lock].
    void Mark(const TComRing& Ring, TPaintState& State);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Press(QMouseEvent* Event);
    void Move(QMouseEvent* Event);
    void Release(QMouseEvent* Event);
    // Selects from the anchor to the byte under Point [under the lock].
    void SelectTo(QPoint Point);
    // A drag held past the top or bottom edge scrolls, a tick at a time.
    void DragTick();

    TComModel& FModel;
    QWidget* FWindow;
    std::function<bool()> FActive;
    QAction* FCopySeparator = nullptr;
    QAction* FCopyHexMenu = nullptr;
    QAction* FCopyTextMenu = nullptr;
    QAction* FCopyCArrayMenu = nullptr;
    QAction* FSelectAllMenu = nullptr;
    // The selection being made: the byte it grows from, the column it was
    // made in (which Ctrl+C copies as), and the press that may become a drag.
    int64_t FSelectAnchor = 0;
    TCellPart FSelectPart = cpHexHigh;
    bool FPressed = false;
    bool FDragging = false;
    QPoint FPressPoint;
    QPoint FDragPoint;
    static constexpr int DragScrollMs = 50;
    QTimer* FDragTimer = nullptr;
    // What the last paint marked, and the version its marks had.
    TSeqRange FMarkedSelection;
    uint64_t FMarksVersion = 0;
};

} // namespace bp
