// SPDX-License-Identifier: GPL-3.0-or-later
// A terminal window: a thin widget over one byte view, joining the model
// (where its bytes are stored, ComModel), the painter (where they are drawn,
// ComPainter) and the save job (where they are written to disk, SaveJob),
// with its layout, scroll bar, popup menu and commands. The tools of each
// role are parts of their own: the Receive window's selection (ComSelection)
// and find (ComFind), the Transmit window's entry and feed (ComEntry); the
// window only hands them its keys.
// Threads: the ring calls (Count .. FollowEnd), TakeByte, QueueByte and
// HoldLock may be called from any thread and take the model's lock;
// everything else (widgets, painting, menus, entry, Load) belongs to the UI
// thread.
#pragma once

#include "terminal/ComEntry.h"
#include "terminal/ComFind.h"
#include "terminal/ComModel.h"
#include "terminal/ComPainter.h"
#include "terminal/ComSelection.h"

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QFileDialog;
class QMenu;
class QPainter;

namespace bp {

class TQuietScrollBar;

// Makes the terminal windows answer a screen reader through their own
// accessible interface (ComWindowAccessible.cpp); the first call does it,
// the later ones nothing [UI thread].
void InstallComWindowAccessible();

class TComWindow : public QWidget {
    Q_OBJECT
public:
    explicit TComWindow(QWidget* Parent = nullptr);
    static QFont DesignedFont(); // a new window's font [UI thread]
    ~TComWindow() override;      // closes a running feed's file

    // The ring [any thread; every call takes the window's lock]. The view
    // and layout values are the model's (Model().Columns() and the rest).
    int32_t Count();
    int32_t FreeSpace();
    int32_t BufSize();
    void Clear();
    void SetBufSize(int32_t Bytes); // [UI thread] lays the window out again
    void Append(const uint8_t* Data, int32_t Count);
    std::vector<uint8_t> Bytes(); // held bytes, oldest first
    bool AutoScroll();
    void SetAutoScroll(bool On); // [UI thread] also sets the menu's check mark
    bool GetCursorCell(int32_t& Column, int32_t& Row);
    void FollowEnd(); // brings the cursor's line into view when auto scroll is on and no selection holds the view

    // The window's role: the Transmit window (Editable) types bytes, the
    // Receive window selects and finds [UI thread].
    bool Editable() const { return FEditable; }
    void SetEditable(bool On);
    TComEntry& Entry() { return *FEntry; }
    TComSelection& Selection() { return *FSelection; }
    TComFind& Find() { return *FFind; }

    // Byte entry's way out to the transmit pump [any thread].
    std::function<void(TComWindow* Sender, uint8_t Value)> OnByte;
    bool TakeByte(uint8_t& Value); // pending byte; feeds the file's next one
    void QueueByte(uint8_t Value); // pend, echo, raise OnByte
    // Holds the window's re-entrant lock for the guard's life [any thread]:
    // the transmit pump holds it across a run so that a run and a new byte
    // cannot interleave. Never hold it across I/O that can wait.
    TComModel::TLock HoldLock() { return FModel.HoldLock(); }
    // "Send line..." and F2, in the Transmit window only [UI thread].
    std::function<void(TComWindow* Sender)> OnSendLine;
    // "Frames...", shown in the popup menu when set [UI thread].
    std::function<void(TComWindow* Sender)> OnFrames;

    QImage Image(); // [UI thread] copy of the window's canvas
    TComModel& Model() { return FModel; }
    // The painter: its canvas, caret and what painting did (paints of any
    // kind, redraws of the whole canvas, cells drawn) [UI thread].
    TComPainter* Painter() const { return FPainter; }
    QScrollBar* ScrollBar() const;
    QMenu* PopupMenu() const { return ComWindowPopupMenu; }
    QAction* AutoMenu() const { return FAutoMenu; }
    QAction* FramesMenu() const { return FFramesMenu; }
    // The canvas's pixels per layout pixel: the screen's device pixel ratio,
    // or the ratio a test set [UI thread]. SetCanvasRatio(0) returns to the screen's.
    void SetCanvasRatio(qreal Ratio);
    // Marks the canvas for a full redraw [any thread]: a flood of calls posts
    // one repaint.
    void Invalidate();

    // Window commands, defined with the window's other commands.
    void ClearMenuClick();
    void BufferMenuClick();
    void FontMenuClick();
    void AutoMenuClick();
    void SaveMenuClick();
    bool SaveToFile(const QString& Path); // the "Save" command after its dialog; false on failure
    void LoadMenuClick();
    void ComWindowPopupMenuPopup();

protected:
    void closeEvent(QCloseEvent* Event) override; // minimizes
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;

private:
    void SizeChanged();
    // Brings the canvas up to date with the model (under its lock) and the
    // scroll bar with the view; returns what changed, as the painter does.
    QRegion FormPaint(TComPainter::TScreenMove* Move = nullptr);
    // Shows Region of the canvas by copying its pixels straight into the
    // window system's image that P paints on; false where that image is not
    // one the canvas's pixels can go to as they are.
    bool CopyToScreen(QPainter& P, const QRegion& Region);
    void ComWindowScrollBarChange(int Position);

    TComModel FModel;
    bool FEditable = false;
    TComPainter* FPainter = nullptr;
    TFrameClock* FClock = nullptr;
    // The ring's end at the last paint: the bytes each paint shows set the pace.
    int64_t FPaintedEnd = 0;
    qreal FRatio = 0; // set by a test; 0: the screen's
    bool FCreated = false;
    int FLayoutDepth = 0;
    QSize FLaidOutSize;       // the client size the last layout saw
    uint64_t FLayoutsRun = 0; // resize events seen, to tell a resize that arrived at once

    QMenu* ComWindowPopupMenu = nullptr;
    QAction* FClearMenu = nullptr;
    QAction* FBufferMenu = nullptr;
    QAction* FFontMenu = nullptr;
    QAction* FAutoMenu = nullptr;
    QAction* FSaveMenu = nullptr;
    QAction* FWindowsSeparator = nullptr;
    QAction* FFramesMenu = nullptr;
    // The scroll bar follows the model at the quiet bar's paces while bytes
    // stream in; Image() and the user's input show it at once.
    TQuietScrollBar* ComWindowScrollBar = nullptr;
    int32_t FBarMax = 0;
    // The font the "Font" command's dialog starts from: the last one chosen
    // in this window.
    QFont FFontDialogFont;

    // The role's parts, declared after the model so that they go first.
    std::unique_ptr<TComEntry> FEntry;
    std::unique_ptr<TComSelection> FSelection;
    std::unique_ptr<TComFind> FFind;
};

} // namespace bp
