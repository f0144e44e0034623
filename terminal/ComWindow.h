// SPDX-License-Identifier: GPL-3.0-or-later
// A terminal window: the widget that joins the model (where its bytes are
// stored, ComModel), the painter (where they are drawn, ComPainter) and the
// save job (where they are written to disk, SaveJob), with its scroll bar,
// popup menu, keys and clicks.
// Threads: the ring calls (Count .. FollowEnd), TakeByte, QueueByte,
// QueueBytes, the entry's state and HoldLock may be called from any thread and
// take the model's lock; everything else (widgets, painting, menus, entry,
// Load) belongs to the UI thread.
#pragma once

#include "bytes/Paces.h"
#include "terminal/ComModel.h"
#include "terminal/ComPainter.h"
#include "terminal/Copy.h"
#include "terminal/RingSearch.h"

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QAction;
class QFileDialog;
class QMenu;
class QScrollBar;
class QSocketNotifier;

namespace bp {

class TFindBar;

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

    // The ring [any thread; every call takes the window's lock].
    int32_t Count();
    int32_t FreeSpace();
    int32_t BufSize();
    void Clear();
    void SetBufSize(int32_t Bytes); // [UI thread] lays the window out again
    void Append(const uint8_t* Data, int32_t Count);
    std::vector<uint8_t> Bytes(); // held bytes, oldest first
    bool AutoScroll();
    void SetAutoScroll(bool On); // [UI thread] also sets the menu's check mark

    // The view and layout as the model holds them [any thread; locked].
    int32_t Columns();
    int32_t Rows();
    int32_t Top();
    int32_t Skew();
    int32_t CharWidth();
    int32_t LineHeight();
    bool GetCursorCell(int32_t& Column, int32_t& Row);
    void FollowEnd(); // brings the cursor's line into view when auto scroll is on and no selection holds the view

    // Byte entry (the Transmit window).
    bool Editable() const { return FEditable; } // [UI thread]
    void SetEditable(bool On);                  // [UI thread]
    std::function<void(TComWindow* Sender, uint8_t Value)> OnByte;
    bool TakeByte(uint8_t& Value); // [any thread] pending byte; feeds the file's next one
    void QueueByte(uint8_t Value); // [any thread] pend, echo, raise OnByte
    // [any thread] A block of bytes to go out as typed bytes do, one after
    // the other (each echoed and raised through OnByte); see TComModel::QueueBytes.
    bool QueueBytes(std::span<const uint8_t> Bytes) { return FModel.QueueBytes(Bytes); }
    bool QueueBytes(const uint8_t* Data, size_t Count) { return FModel.QueueBytes({Data, Count}); }
    static constexpr size_t BlockLimitBytes = TComModel::MaxQueuedBytes; // most bytes a block queue holds
    // "Send line..." and F2, in the Transmit window only [UI thread].
    std::function<void(TComWindow* Sender)> OnSendLine;
    // "Frames...", shown in the popup menu when set [UI thread].
    std::function<void(TComWindow* Sender)> OnFrames;
    void ResetEntry();                  // [UI thread] drop the pending byte and block, end a feed
    TEntryMode EntryMode();             // [any thread]
    bool Pending();                     // [any thread]
    bool Feeding();                     // [any thread] a fed file is open
    bool LoadFile(const QString& Path); // [UI thread] the "Load" command after its dialog
    // Whether the port is open [UI thread; the panel tells]. While it is
    // closed, typed bytes and a Load are refused and what was pending is
    // dropped, so nothing waits to stall the pump after the next Open.
    void SetPortOpen(bool Open);

    // Holds the window's re-entrant lock for the guard's life [any thread]:
    // the transmit pump holds it across a run so that a run and a new byte
    // cannot interleave. Never hold it across I/O that can wait.
    TComModel::TLock HoldLock() { return FModel.HoldLock(); }
    QImage Image(); // [UI thread] copy of the window's canvas
    TCaret* Caret() const { return FPainter->Caret(); }
    TComModel& Model() { return FModel; }
    TComPainter* Painter() const { return FPainter; }
    // The canvas the painter draws and the caret blinks on [UI thread].
    QImage& CaretCanvas() { return FPainter->CaretCanvas(); }
    QScrollBar* ScrollBar() const { return ComWindowScrollBar; }
    QMenu* PopupMenu() const { return ComWindowPopupMenu; }
    QAction* LoadMenu() const { return FLoadMenu; }
    QAction* AutoMenu() const { return FAutoMenu; }
    QAction* SendLineMenu() const { return FSendLineMenu; }
    QAction* FramesMenu() const { return FFramesMenu; }
    // What painting did [UI thread], for tests and benchmarks: paints of any
    // kind (counted against frames), redraws of the whole canvas, and cells
    // drawn by either.
    uint64_t FormPaintCount() const { return FPainter->PaintCount(); }
    uint64_t FullRedrawCount() const { return FPainter->FullRedrawCount(); }
    uint64_t CellsDrawn() const { return FPainter->CellsDrawn(); }
    // The canvas's pixels per layout pixel: the screen's device pixel ratio,
    // or the ratio a test set [UI thread]. SetCanvasRatio(0) returns to the screen's.
    qreal CanvasRatio() const;
    void SetCanvasRatio(qreal Ratio);

    // Window commands, defined with the window's other commands.
    void ClearMenuClick();
    void BufferMenuClick();
    void FontMenuClick();
    void AutoMenuClick();
    void SaveMenuClick();
    // The window's Save or Load dialog ("ComWindowSaveDialog",
    // "ComWindowOpenDialog"), made on first use and kept, so each opens again
    // in the folder last used. Its icons never come from reading a file: a
    // path under /proc or a FIFO must not freeze the program.
    QFileDialog* FileDialog(bool Save);
    bool SaveToFile(const QString& Path); // the "Save" command after its dialog; false on failure
    void LoadMenuClick();
    void ComWindowPopupMenuPopup();

    // Selection and copy, in the Receive window (not Editable) [UI thread;
    // defined in ComWindowSelect.cpp]. The mouse selects in either column
    // (press and drag, Shift+click extends), Ctrl+A selects every byte held
    // and Ctrl+C copies as the column the selection was made in shows it.
    void SelectAll();
    // Puts the selection on the clipboard; false (with an error box for a
    // selection over MaxCopyBytes) when nothing was copied.
    bool CopySelection(TCopyFormat Format);
    TCopyFormat SelectionFormat() const { return FSelectPart == cpChar ? cfText : cfHex; }
    QAction* CopyHexMenu() const { return FCopyHexMenu; }
    QAction* CopyTextMenu() const { return FCopyTextMenu; }
    QAction* CopyCArrayMenu() const { return FCopyCArrayMenu; }
    QAction* SelectAllMenu() const { return FSelectAllMenu; }
    // What the window holds and what is selected, in words, for a screen
    // reader: "40 bytes held; 4 selected from byte 20: DE AD BE EF".
    QString AccessibleSummary();
    // Shift+F10 and the Menu key: the popup menu at the cursor's cell in the
    // Transmit window, else at the top-left corner, its first item active.
    void PopupFromKeyboard();

    // Marks the canvas for a full redraw [any thread]: a flood of calls posts
    // one repaint.
    void Invalidate();

    // Find, in the Receive window only (ComWindowFind.cpp) [UI thread]. Ctrl+F
    // opens the bar along the bottom edge, F3 / Shift+F3 (Enter / Shift+Enter
    // in the bar) select the next / previous match and scroll it into view,
    // wrapping round all the ring holds; Esc closes the bar.
    TFindBar* FindBar() const { return FFindBar; }
    void OpenFind();
    void CloseFind();
    void FindNext(bool Backward);
    bool FindBusy() const; // a search or the count of matches is under way
    // The bytes of the matches the last paint marked in view, and a number
    // that changes whenever they do.
    const std::vector<TSeqRange>& FoundMarks() const { return FFoundMarks; }
    uint64_t FoundMarksVersion() const { return FFoundVersion; }

protected:
    void closeEvent(QCloseEvent* Event) override; // minimizes
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override; // the scroll bar's input
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;

private:
    void SizeChanged();
    // Brings the canvas up to date with the model (under its lock) and the
    // scroll bar with the view; returns what changed, as the painter does.
    QRegion FormPaint(TComPainter::TScreenMove* Move = nullptr);
    void ComWindowScrollBarChange(int Position);
    // The scroll bar as the window's model holds it: painting sets its Max
    // and Position by the scroll bar's rules (Position within 0 .. Max; a
    // change of Position scrolls at once) [UI thread, under the lock].
    void SetBarPosition(int32_t Position);
    void SetBarMax(int32_t Max);
    // Brings the scroll bar widget to the model's values, without its change
    // handler: the model already made that change [UI thread].
    void ShowScrollBar();
    int FrameMs() const;
    void FrameTick();

    bool FormShortCut(QKeyEvent* Event);
    void FormKeyDown(QKeyEvent* Event);
    void FormKeyPress(char32_t Char);
    void FormMouseDown(QMouseEvent* Event);
    void SetEntryMode(TEntryMode Mode);

    // Keys that are commands, not bytes: the popup menu's, and the Receive
    // window's selection and copy. True when Event was one.
    bool CommandKey(QKeyEvent* Event);
    void SelectPress(QMouseEvent* Event);
    // Selects from the anchor to the byte under Point [under the lock].
    void SelectTo(QPoint Point);
    // A drag held past the top or bottom edge scrolls, a tick at a time.
    void DragTick();
    // Adds the selection to a paint's marks [under the lock].
    void MarkSelection(const TComRing& Ring, TPaintState& State);

    // An ended feed's file with the notifier that watched it: both go from
    // the event loop, the notifier first, as the notifier belongs to the UI
    // thread and may be the one whose signal ended the feed.
    struct TFeed {
        std::unique_ptr<TFeedFile> File;
        std::unique_ptr<QSocketNotifier> Notifier;
        ~TFeed();
    };
    void FeedEnded(std::unique_ptr<TFeedFile> File);
    // Posted from any thread by name, so nothing crosses threads but Qt's own
    // event (a posted functor would be built on one thread and run on another).
    Q_INVOKABLE void ReleaseEndedFeeds();
    Q_INVOKABLE void ArmFeed();
    void FeedReadable(QSocketNotifier* Notifier);

    TComModel FModel;
    bool FEditable = false;
    // The notifier that resumes the running feed when its FIFO or terminal
    // has a byte, and ended feeds waiting to go; under the model's lock.
    std::unique_ptr<QSocketNotifier> FFeedNotifier;
    std::vector<std::unique_ptr<TFeed>> FEndedFeeds;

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
    QAction* FLoadMenu = nullptr;
    QAction* FWindowsSeparator = nullptr;
    QAction* FSendLineMenu = nullptr;
    QAction* FFramesMenu = nullptr;
    QAction* FCopySeparator = nullptr;
    QAction* FCopyHexMenu = nullptr;
    QAction* FCopyTextMenu = nullptr;
    QAction* FCopyCArrayMenu = nullptr;
    QAction* FSelectAllMenu = nullptr;
    QScrollBar* ComWindowScrollBar = nullptr;
    int32_t FBarMax = 0;
    // While bytes stream in, the scroll bar's slider moves by a pixel or two a
    // line, and drawing it costs more than the rows: the widget follows the
    // model at most every BarIntervalMs, and every FollowBarIntervalMs while
    // the view follows the end (the slider only creeps then, and a tall bar's
    // drawing cost more than a slow line's rows); Image() and the user's
    // input show it at once.
    static constexpr int BarIntervalMs = pace::ScrollBarMs;
    static constexpr int FollowBarIntervalMs = pace::FollowScrollBarMs;
    QTimer* FBarTimer = nullptr;
    QElapsedTimer FSinceBarShown;
    // The font the "Font" command's dialog starts from: the last one chosen
    // in this window.
    QFont FFontDialogFont;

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
    // Find (ComWindowFind.cpp). Searches run in pieces of the model's lock
    // from the event loop, a few milliseconds at a time.
    bool FindKey(QKeyEvent* Event);
    int32_t FindBarHeight() const; // 0 while the bar is closed
    void PlaceFindBar();
    void ShowFindBar();
    void FindPatternChanged();
    void FindWork();
    void FindFinished(); // under the lock
    void ShowFindStatus();
    void AddFoundMarks(TPaintState& State); // under the lock, in FormPaint
    TFindBar* FFindBar = nullptr;           // made on first use
    QTimer* FFindTimer = nullptr;
    std::vector<uint8_t> FFindPattern;   // empty: nothing to find
    std::unique_ptr<TRingFind> FFindJob; // the next or previous match being sought
    std::unique_ptr<TMatchCount> FMatchCount;
    bool FCountDone = false;
    bool FFindMissed = false; // the last search found nothing
    TSeqRange FFoundCurrent;  // the match the last search selected
    std::vector<TSeqRange> FFoundMarks;
    uint64_t FFoundVersion = 0;
};

} // namespace bp
