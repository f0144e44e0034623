// A terminal window: shows a byte ring as hex and character rows, follows the
// newest byte, and in the Transmit window turns typed keys and fed files into
// bytes for the transmit pump.
// Threads: the ring calls (Count .. SetAutoScroll), TakeByte and QueueByte may
// be called from any thread and take the window's re-entrant lock; everything
// else (widgets, painting, menus, entry, Load) belongs to the UI thread.
#pragma once

#include "terminal/ByteEntry.h"
#include "terminal/Caret.h"
#include "terminal/ComRing.h"

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QFileDialog;
class QMenu;
class QPainter;
class QScrollBar;
class QSocketNotifier;

namespace bp {

class TComWindow : public QWidget, public TCaretHost {
    Q_OBJECT
public:
    explicit TComWindow(QWidget* Parent = nullptr);
    static QFont DesignedFont(); // a new window's font [UI thread]
    ~TComWindow() override; // closes a running feed's file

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
    void FollowEnd(); // brings the cursor's line into view when auto scroll is on

    // Byte entry (the Transmit window).
    bool Editable() const { return FEditable; }        // [UI thread]
    void SetEditable(bool On);                         // [UI thread]
    std::function<void(TComWindow* Sender, uint8_t Value)> OnByte;
    bool TakeByte(uint8_t& Value); // [any thread] pending byte; feeds the file's next one
    void QueueByte(uint8_t Value); // [any thread] pend, echo, raise OnByte
    // [any thread] Queues a block after what is already waiting, echoed and
    // announced through OnByte like a typed byte; TakeByte hands its bytes out
    // back to back, before a byte typed meanwhile. Refused (false, nothing
    // queued) while the port is closed, while a typed or fed byte is pending
    // (the block would overtake it), and past BlockLimitBytes waiting.
    bool QueueBytes(const uint8_t* Data, size_t Count);
    static constexpr size_t BlockLimitBytes = 64 * 1024;
    // "Send line..." and F2, in the Transmit window only [UI thread].
    std::function<void(TComWindow* Sender)> OnSendLine;
    // "Frames...", shown in the popup menu when set [UI thread].
    std::function<void(TComWindow* Sender)> OnFrames;
    void ResetEntry();             // [UI thread] drop pending byte and typed digit, end a feed
    TEntryMode EntryMode();        // [any thread]
    bool Pending();                // [any thread]
    bool Feeding();                // [any thread] a fed file is open
    bool LoadFile(const QString& Path); // [UI thread] the "Load" command after its dialog
    // Whether the port is open [UI thread; the panel tells]. While it is
    // closed, typed bytes and a Load are refused and what was pending is
    // dropped, so nothing waits to stall the pump after the next Open.
    void SetPortOpen(bool Open);

    // Holds the window's re-entrant lock for the guard's life [any thread]:
    // the transmit pump holds it across a run so that a run and a new byte
    // cannot interleave. Never hold it across I/O that can wait.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> HoldLock() { return std::unique_lock<std::recursive_mutex>(FLock); }
    QImage Image(); // [UI thread] copy of the window's canvas
    TCaret* Caret() const { return FCaret; }
    QScrollBar* ScrollBar() const { return ComWindowScrollBar; }
    QMenu* PopupMenu() const { return ComWindowPopupMenu; }
    QAction* LoadMenu() const { return FLoadMenu; }
    QAction* AutoMenu() const { return FAutoMenu; }
    QAction* SendLineMenu() const { return FSendLineMenu; }
    QAction* FramesMenu() const { return FFramesMenu; }
    // What painting did [UI thread], for tests and benchmarks: paints of any
    // kind (counted against frames), redraws of the whole canvas, and cells
    // drawn by either.
    uint64_t FormPaintCount() const { return FFormPaintCount; }
    uint64_t FullRedrawCount() const { return FFullRedraws; }
    uint64_t CellsDrawn() const { return FCellsDrawn; }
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

    // Marks the canvas for a full redraw [any thread]: a flood of calls posts
    // one repaint.
    void Invalidate();

    // The caret's view of the window [UI thread].
    QImage& CaretCanvas() override { return FImage; }
    int32_t CaretCanvasShift(int32_t Y) const override;
    QPainter* CaretPainter() override { return FPainter; }
    void CaretChanged(const QRect& Rect) override;

protected:
    void closeEvent(QCloseEvent* Event) override; // minimizes
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override; // the scroll bar's input
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;

private:
    void SizeChanged();
    // Brings the canvas up to date with the ring, view, layout and entry
    // state and returns the part of it that changed, in layout pixels. Given
    // Move, a move of the view by whole lines is left to the caller to show
    // by moving what the screen shows (one copy where the window system keeps
    // it), so the rows it kept are not part of the change; only a paint frame
    // asks for that.
    struct TScreenMove {
        QRect Area;     // the rows, without the scroll bar
        int32_t Up = 0; // layout pixels
    };
    QRegion FormPaint(TScreenMove* Move = nullptr);
    bool CanKeepCanvas(int64_t Top, qreal Ratio) const;
    // A glyph as drawing copies it: its lines, its size in canvas pixels and
    // its width in layout pixels. The pixels are held by FGlyphImages.
    struct TGlyph {
        const uchar* Bits = nullptr;
        size_t LineBytes = 0;
        int32_t Width = 0, Height = 0;
        int32_t LayoutWidth = 0;
    };
    QRect DrawGlyph(int32_t Column, int32_t Row, TCellPart Part, const TGlyph& Glyph);
    // Draws a cell's three glyphs; adds where they went to Hex and Char.
    void DrawCell(int32_t Column, int32_t Row, uint8_t B, QRect* Hex = nullptr, QRect* Char = nullptr);
    QRect DrawRow(int32_t Row);
    void FillCanvas(const QRect& Rect, QRgb Color);
    // Takes the canvas's pixels for the drawing that follows: FImage is not
    // shared, so they stay where they are until the canvas is made anew.
    void TakeCanvas();
    void ShiftRows(int32_t Lines);
    // The canvas line that holds layout line Line at the canvas's ratio.
    int32_t CanvasLine(int32_t Line) const { return Line < FBandLines ? (Line + FOrigin) % FBandLines : Line; }
    // Calls Piece(Part, Shift) for the parts of Rect (layout pixels) that lie
    // in one piece on the canvas, Shift layout pixels further down.
    template <typename F> void ForEachCanvasPiece(const QRect& Rect, F&& Piece) const;
    // Calls Line(I, Where) for the Count lines from line Y of the picture,
    // with the canvas line each is kept in (all in canvas pixels).
    template <typename F> void ForEachCanvasLine(int32_t Y, int32_t Count, F&& Line) const;
    // Asks for a paint of what changed [any thread]; the paint finds out what.
    void Changed();
    void RebuildGlyphs();
    void ComWindowScrollBarChange(int Position);
    // The scroll bar as the window's model holds it: painting sets its Max
    // and Position by the scroll bar's rules (Position within 0 .. Max; a
    // change of Position scrolls at once) [UI thread, under the lock].
    void SetBarPosition(int32_t Position);
    void SetBarMax(int32_t Max);
    // Brings the scroll bar widget to the model's values, without its change
    // handler: the model already made that change [UI thread].
    void ShowScrollBar();

    bool FormShortCut(QKeyEvent* Event);
    void FormKeyDown(QKeyEvent* Event);
    void FormKeyPress(char32_t Char);
    void FormMouseDown(QMouseEvent* Event);
    void SetEntryMode(TEntryMode Mode);
    void EnterNibble(uint8_t Value);
    bool LoadNextByte();
    void PlaceCaret(int32_t Column, int32_t Row);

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
    Q_INVOKABLE void RepaintRequested();
    void FeedReadable(QSocketNotifier* Notifier);

    std::recursive_mutex FLock;
    TComRing FRing;
    bool FEditable = false;
    bool FPortOpen = true;
    TByteEntry FEntry{FRing};
    std::deque<uint8_t> FBlock; // queued blocks' bytes not taken yet
    // The notifier that resumes the running feed when its FIFO or terminal
    // has a byte; UI thread only.
    std::unique_ptr<QSocketNotifier> FFeedNotifier;
    std::vector<std::unique_ptr<TFeed>> FEndedFeeds;
    TCaret* FCaret = nullptr;

    // The canvas, at CanvasRatio() pixels per layout pixel, and what it shows.
    // A byte's cell shows the same pixels for as long as the view shows the
    // byte, so a canvas of the same layout is brought up to date by moving it
    // by the lines the view moved and drawing the rows that came into view,
    // the cells after the cursor it had, and the row where its cursor overlay was.
    QImage FImage;
    // The rows' canvas lines are a ring: FOrigin is the canvas line where row
    // 0 starts, always a whole number of rows, so each row lies in one piece.
    // A move of the view by k lines moves the origin instead of the pixels.
    // Lines from FBandLines down (the strip below the last row) never move.
    int32_t FBandLines = 0;
    int32_t FOrigin = 0;
    struct TShown {
        bool Valid = false;
        int64_t Top = 0; // sequence number of the byte at the top left
        int64_t End = 0; // that of the cursor
        uint64_t Clears = 0;
        uint64_t Glyphs = 0;
        int32_t Columns = 0, Rows = 0, CharWidth = 0, LineHeight = 0;
        bool Overlay = false; // a typed high digit drawn in the cursor's cell
    };
    TShown FShown;
    QPainter* FPainter = nullptr; // never set: the caret draws with its own painter
    std::atomic<bool> FMarked{false};       // the window changed since the last paint
    std::atomic<bool> FClockRunning{false}; // the frame clock ticks (or its start is posted)
    std::atomic<bool> FFullDue{false};
    qreal FRatio = 0; // set by a test; 0: the screen's
    // Frame pacing of repaints: a request that comes sooner than one frame
    // after the last paint waits for the frame instead of painting at once.
    QElapsedTimer FSinceLastPaint;
    QTimer* FFrameTimer = nullptr;
    static constexpr int UnshownTickMs = 250;
    bool FPaintDue = false; // a paint's frame came while the window was not shown
    int FrameMs() const;
    void FrameTick();
    bool FCreated = false;
    uint64_t FFormPaintCount = 0;
    uint64_t FFullRedraws = 0;
    uint64_t FCellsDrawn = 0;
    int FLayoutDepth = 0;
    QSize FLaidOutSize; // the client size the last layout saw
    uint64_t FLayoutsRun = 0; // resize events seen, to tell a resize that arrived at once
    // One image per glyph of the current font, drawn on the window colour, so
    // a paint copies small images instead of shaping text per cell.
    std::vector<QImage> FGlyphImages;
    std::vector<TGlyph> FHexGlyphs;   // "0".."F"
    std::vector<TGlyph> FCharGlyphs;  // bytes 0..255 through the code page
    // The canvas's pixels while a paint draws (TakeCanvas).
    struct TCanvasPixels {
        uchar* Bits = nullptr;
        size_t LineBytes = 0;
        int32_t Width = 0, Height = 0;
        qreal Ratio = 1;
    };
    TCanvasPixels FCanvas;
    // A row's glyphs, for drawing it line by line: its hex digits (two a
    // cell) and its characters, each left to right.
    struct TRowGlyph {
        int32_t X;         // canvas pixels
        int32_t Width;     // what the canvas holds of it
        int32_t FullWidth; // the glyph's
        const uchar* Bits;
        size_t LineBytes;
    };
    std::vector<TRowGlyph> FRowHex;
    std::vector<TRowGlyph> FRowChars;
    int FGlyphAscent = 0;
    qreal FGlyphRatio = 0;       // the canvas ratio the glyphs were drawn at
    uint64_t FGlyphsBuilt = 0;   // counts rebuilds: a canvas drawn with older glyphs is redrawn

    QMenu* ComWindowPopupMenu = nullptr;
    QAction* FClearMenu = nullptr;
    QAction* FBufferMenu = nullptr;
    QAction* FFontMenu = nullptr;
    QAction* FAutoMenu = nullptr;
    QAction* FSaveMenu = nullptr;
    QAction* FLoadMenu = nullptr;
    QAction* FSendLineMenu = nullptr;
    QAction* FFramesMenu = nullptr;
    QScrollBar* ComWindowScrollBar = nullptr;
    int32_t FBarMax = 0;
    // While bytes stream in, the scroll bar's slider moves by a pixel or two a
    // line, and drawing it costs more than the rows: the widget follows the
    // model at most every BarIntervalMs; Image() and the user's input show it at once.
    static constexpr int BarIntervalMs = 250;
    QTimer* FBarTimer = nullptr;
    QElapsedTimer FSinceBarShown;
    // The font the "Font" command's dialog starts from: the last one chosen
    // in this window.
    QFont FFontDialogFont;
};

} // namespace bp
