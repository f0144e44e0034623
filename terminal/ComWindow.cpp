// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal window: form, layout, the scroll bar, the popup menu and the
// paints it asks the painter for. Keys, clicks and the feed's readiness are in
// ComEntry.cpp, the menu commands in ComWindowCommands.cpp.
#include "terminal/ComWindow.h"

#include "platform/Base.h"
#include "terminal/FeedFile.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QWindow>

#include <algorithm>

namespace bp {

namespace {
constexpr int32_t DesignedClientWidth = 298;
constexpr int32_t DesignedClientHeight = 257;
constexpr int DesignedHelpContext = 1;
} // namespace

TComWindow::TFeed::~TFeed() {
    Notifier.reset(); // before the descriptor it watches is closed
    File.reset();
}

QFont TComWindow::DesignedFont() {
    QFont Font(QStringLiteral("Courier New"));
    Font.setPixelSize(13);
    Font.setStyleHint(QFont::TypeWriter);
    Font.setFixedPitch(true);
    return Font;
}

TComWindow::TComWindow(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    InstallComWindowAccessible();
    setWindowTitle(QStringLiteral("ComWindow"));
    setProperty("helpContext", DesignedHelpContext);
    // Painting covers the whole client area itself; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    const QFont Font = DesignedFont();
    setFont(Font);
    FFontDialogFont = Font;
    resize(DesignedClientWidth, DesignedClientHeight);

    ComWindowPopupMenu = new QMenu(this);
    // Each item has a letter of its own (the Receive and the Transmit
    // window's items apart), so a keyboard-opened menu is driven by letters.
    FClearMenu = ComWindowPopupMenu->addAction(QStringLiteral("&Clear buffer"));
    FBufferMenu = ComWindowPopupMenu->addAction(QStringLiteral("&Resize buffer"));
    FFontMenu = ComWindowPopupMenu->addAction(QStringLiteral("&Font"));
    FAutoMenu = ComWindowPopupMenu->addAction(QStringLiteral("&Auto scroll"));
    FAutoMenu->setCheckable(true);
    FAutoMenu->setChecked(true);
    FSaveMenu = ComWindowPopupMenu->addAction(QStringLiteral("&Save"));
    FLoadMenu = ComWindowPopupMenu->addAction(QStringLiteral("&Load"));
    FLoadMenu->setVisible(false);
    // The program's own windows, apart from the items every window has.
    FWindowsSeparator = ComWindowPopupMenu->addSeparator();
    FWindowsSeparator->setVisible(false);
    FSendLineMenu = ComWindowPopupMenu->addAction(QStringLiteral("Se&nd line\u2026"));
    FSendLineMenu->setVisible(false);
    FFramesMenu = ComWindowPopupMenu->addAction(QStringLiteral("Fra&mes\u2026"));
    FFramesMenu->setVisible(false);
    // Copy, in the Receive window only (ComWindowPopupMenuPopup).
    FCopySeparator = ComWindowPopupMenu->addSeparator();
    FCopyHexMenu = ComWindowPopupMenu->addAction(QStringLiteral("Copy as &hex"));
    FCopyTextMenu = ComWindowPopupMenu->addAction(QStringLiteral("Copy as &text"));
    FCopyCArrayMenu = ComWindowPopupMenu->addAction(QStringLiteral("Cop&y as C array"));
    FSelectAllMenu = ComWindowPopupMenu->addAction(QStringLiteral("S&elect all"));
    connect(FCopyHexMenu, &QAction::triggered, this, [this] { CopySelection(cfHex); });
    connect(FCopyTextMenu, &QAction::triggered, this, [this] { CopySelection(cfText); });
    connect(FCopyCArrayMenu, &QAction::triggered, this, [this] { CopySelection(cfCArray); });
    connect(FSelectAllMenu, &QAction::triggered, this, &TComWindow::SelectAll);
    connect(ComWindowPopupMenu, &QMenu::aboutToShow, this, &TComWindow::ComWindowPopupMenuPopup);
    connect(FClearMenu, &QAction::triggered, this, &TComWindow::ClearMenuClick);
    connect(FBufferMenu, &QAction::triggered, this, &TComWindow::BufferMenuClick);
    connect(FFontMenu, &QAction::triggered, this, &TComWindow::FontMenuClick);
    connect(FAutoMenu, &QAction::triggered, this, &TComWindow::AutoMenuClick);
    connect(FSaveMenu, &QAction::triggered, this, &TComWindow::SaveMenuClick);
    connect(FLoadMenu, &QAction::triggered, this, &TComWindow::LoadMenuClick);
    connect(FSendLineMenu, &QAction::triggered, this, [this] {
        if (OnSendLine) OnSendLine(this);
    });
    connect(FFramesMenu, &QAction::triggered, this, [this] {
        if (OnFrames) OnFrames(this);
    });

    ComWindowScrollBar = new QScrollBar(Qt::Vertical, this);
    ComWindowScrollBar->setRange(0, 0);
    ComWindowScrollBar->setPageStep(1);
    ComWindowScrollBar->setSingleStep(1);
    ComWindowScrollBar->setFocusPolicy(Qt::NoFocus);
    connect(ComWindowScrollBar, &QScrollBar::valueChanged, this, &TComWindow::ComWindowScrollBarChange);

    FBarTimer = new QTimer(this);
    FBarTimer->setSingleShot(true);
    connect(FBarTimer, &QTimer::timeout, this, &TComWindow::ShowScrollBar);
    ComWindowScrollBar->installEventFilter(this);
    FDragTimer = new QTimer(this);
    FDragTimer->setInterval(DragScrollMs);
    connect(FDragTimer, &QTimer::timeout, this, &TComWindow::DragTick);

    FPainter = new TComPainter(this);
    FPainter->SetPalette(palette());
    FPainter->SetFont(font());
    FPainter->OnCaretChanged = [this](const QRect& Rect) { update(Rect); };
    FClock = new TFrameClock(this);
    FClock->FrameMs = [this] { return FrameMs(); };
    FClock->Shown = [this] {
        const QWindow* Handle = windowHandle();
        return isVisible() && Handle && Handle->isExposed();
    };
    FClock->OnFrame = [this] { FrameTick(); };

    FModel.OnChanged = [this] { FClock->Mark(); };
    FModel.OnByte = [this](uint8_t Value) {
        if (OnByte) OnByte(this, Value);
    };
    FModel.OnFeedWaiting = [this] { QMetaObject::invokeMethod(this, "ArmFeed", Qt::QueuedConnection); };
    FModel.OnFeedEnded = [this](std::unique_ptr<TFeedFile> File) { FeedEnded(std::move(File)); };
    FCreated = true;
    SizeChanged();
}

TComWindow::~TComWindow() {
    const auto Hold = FModel.HoldLock();
    FModel.OnChanged = nullptr;
    FModel.OnFeedEnded = nullptr;
    FFeedNotifier.reset(); // before the feed's file closes with the model
    FModel.EndFeed();
    FEndedFeeds.clear();
}

// --- the ring, in the model -----------------------------------------------------

int32_t TComWindow::Count() { return FModel.Count(); }
int32_t TComWindow::FreeSpace() { return FModel.FreeSpace(); }
int32_t TComWindow::BufSize() { return FModel.BufSize(); }
void TComWindow::Clear() { FModel.Clear(); }

void TComWindow::SetBufSize(int32_t Bytes) {
    FModel.SetBufSize(Bytes);
    // A smaller ring may hold fewer cells than the window shows.
    SizeChanged();
}

void TComWindow::Append(const uint8_t* Data, int32_t N) { FModel.Append(Data, N); }
std::vector<uint8_t> TComWindow::Bytes() { return FModel.Bytes(); }
bool TComWindow::AutoScroll() { return FModel.AutoScroll(); }

void TComWindow::SetAutoScroll(bool On) {
    FModel.SetAutoScroll(On);
    FAutoMenu->setChecked(On);
}

int32_t TComWindow::Columns() { return FModel.Columns(); }
int32_t TComWindow::Rows() { return FModel.Rows(); }
int32_t TComWindow::Top() { return FModel.Top(); }
int32_t TComWindow::Skew() { return FModel.Skew(); }
int32_t TComWindow::CharWidth() { return FModel.CharWidth(); }
int32_t TComWindow::LineHeight() { return FModel.LineHeight(); }
bool TComWindow::GetCursorCell(int32_t& Column, int32_t& Row) { return FModel.GetCursorCell(Column, Row); }
void TComWindow::FollowEnd() { FModel.FollowEnd(); }
void TComWindow::ComWindowScrollBarChange(int Position) { FModel.ScrollBarChange(Position); }

void TComWindow::SetBarPosition(int32_t Position) {
    Position = std::clamp(Position, 0, FBarMax);
    if (Position != FModel.Ring().Position()) FModel.ScrollBarChange(Position);
}

void TComWindow::SetBarMax(int32_t Max) {
    FBarMax = std::max(Max, 0);
    if (FModel.Ring().Position() > FBarMax) SetBarPosition(FBarMax);
}

bool TComWindow::eventFilter(QObject* Watched, QEvent* Event) {
    // The user scrolls from what the view shows, not from a slider that has
    // not caught up with it yet.
    if (Watched == ComWindowScrollBar && FBarTimer->isActive()) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress: ShowScrollBar(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TComWindow::ShowScrollBar() {
    FBarTimer->stop();
    FSinceBarShown.restart();
    int32_t Rows = 0, Max = 0, Position = 0;
    {
        const auto Hold = FModel.HoldLock();
        Rows = FModel.Ring().Rows();
        Max = FBarMax;
        Position = FModel.Ring().Position();
    }
    const QSignalBlocker Quiet(ComWindowScrollBar);
    ComWindowScrollBar->setPageStep(Rows);
    ComWindowScrollBar->setRange(0, Max);
    ComWindowScrollBar->setValue(Position);
}

// --- layout -----------------------------------------------------------------

void TComWindow::SizeChanged() {
    if (!FCreated) return;
    const QFontMetrics Metrics(font());
    FLaidOutSize = size();
    TLayoutRequest Request;
    {
        const auto Hold = FModel.HoldLock();
        // The rows end above the find bar, when it is open.
        Request = FModel.Layout(width(), height() - FindBarHeight(), Metrics.horizontalAdvance(QLatin1Char('H')),
                                Metrics.height());
        Caret()->SetSize(FModel.Ring().CharWidth() / 3, FModel.Ring().LineHeight());
    }
    if (!Request.Any() || FLayoutDepth > 2) return;
    // The layout holds values that fit at once; the window now takes the size
    // that fits exactly, and that resize lays it out again. A hidden window
    // takes the size without a resize event, so it is laid out here.
    const QSize Wanted(Request.Width >= 0 ? Request.Width : width(),
                       Request.Height >= 0 ? Request.Height + FindBarHeight() : height());
    ++FLayoutDepth;
    const uint64_t Before = FLayoutsRun;
    resize(Wanted);
    if (FLayoutsRun == Before && size() == Wanted) SizeChanged();
    --FLayoutDepth;
}

void TComWindow::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    PlaceFindBar(); // and the scroll bar beside the rows above it
    ++FLayoutsRun;
    SizeChanged();
}

void TComWindow::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (!FCreated) return;
    if (Event->type() == QEvent::FontChange) {
        FPainter->SetFont(font());
        SizeChanged();
    } else if (Event->type() == QEvent::PaletteChange) {
        FPainter->SetPalette(palette());
        Invalidate();
    }
}

// --- painting -------------------------------------------------------------------

void TComWindow::Invalidate() {
    FPainter->Invalidate();
    FClock->Mark();
}

int TComWindow::FrameMs() const { return pace::ScreenFrameMs(screen() ? screen()->refreshRate() : 0.0); }

void TComWindow::FrameTick() {
    TComPainter::TScreenMove Move;
    const QRegion Dirty = FormPaint(&Move);
    // Out of the model's lock: moving what the screen shows is a request to
    // the window system, which the receive path must not wait for.
    if (Move.Up != 0) scroll(0, -Move.Up, Move.Area);
    // Shown at once: this is the frame's paint.
    if (!Dirty.isEmpty()) repaint(Dirty);
}

qreal TComWindow::CanvasRatio() const { return FRatio > 0 ? FRatio : devicePixelRatioF(); }

void TComWindow::SetCanvasRatio(qreal Ratio) {
    FRatio = Ratio;
    Invalidate();
}

QRegion TComWindow::FormPaint(TComPainter::TScreenMove* Move) {
    const auto Hold = FModel.HoldLock();
    const TComRing& Ring = FModel.Ring();
    // The bytes since the last paint set the pace of the next ones.
    FClock->Painted(Ring.EndSeq() - FPaintedEnd, static_cast<int64_t>(Ring.Columns()) * Ring.Rows());
    FPaintedEnd = Ring.EndSeq();
    if (FPainter->Ratio() != CanvasRatio()) FPainter->SetRatio(CanvasRatio());
    // The scroll bar; each change of its position scrolls the view at once.
    // The position goes in first when it fits the old range: a lower maximum
    // set first would drag the old position down to the last line and so
    // scroll a view that the layout left showing its end to one partial row.
    const int32_t TopLine = Ring.TopLine();
    if (TopLine <= FBarMax) {
        SetBarPosition(TopLine);
        SetBarMax(Ring.LastLine());
    } else {
        SetBarMax(Ring.LastLine());
        SetBarPosition(TopLine);
    }
    TPaintState State;
    State.Size = size();
    State.Shown = isVisible();
    State.Editable = FEditable;
    State.Mode = FModel.EntryMode();
    State.EntryByte = FModel.EntryByte();
    State.Pending = FModel.Pending();
    // Marked bytes; a change of any bumps the version.
    MarkSelection(Ring, State);
    State.MarksVersion = FMarksVersion;
    AddFoundMarks(State);
    const QRegion Dirty = FPainter->Paint(Ring, State, Move);
    // The scroll bar widget follows; in a stream of frames, at its own pace.
    if (ComWindowScrollBar->maximum() != FBarMax || ComWindowScrollBar->value() != Ring.Position() ||
        ComWindowScrollBar->pageStep() != Ring.Rows()) {
        const int Interval = Ring.Following() ? FollowBarIntervalMs : BarIntervalMs;
        const qint64 Since = FSinceBarShown.isValid() ? FSinceBarShown.elapsed() : Interval;
        const int Left = static_cast<int>(Interval - Since);
        // A wait set while the view followed is cut short once it no longer does.
        if (!Move || Since >= Interval) ShowScrollBar();
        else if (!FBarTimer->isActive() || FBarTimer->remainingTime() > Left) FBarTimer->start(Left);
    }
    return Dirty;
}

void TComWindow::paintEvent(QPaintEvent* Event) {
    // Other paint events (an expose, the scroll bar, the caret) only show the
    // canvas; a canvas that no longer fits the window is redrawn at once.
    const QImage& Canvas = FPainter->Canvas();
    if (FClock->PaintDue() || Canvas.deviceIndependentSize().toSize() != size() ||
        Canvas.devicePixelRatio() != CanvasRatio()) {
        FClock->ClearPaintDue();
        FClock->TakeMark();
        const QRegion Dirty = FormPaint() - Event->region();
        if (!Dirty.isEmpty()) update(Dirty);
    }
    // In bands of a few dozen lines: a larger copy is handed out to worker
    // threads, which costs more than the copy itself at these sizes.
    QPainter P(this);
    const qreal Ratio = Canvas.devicePixelRatio();
    const int Band = std::max(1, static_cast<int>(48 / Ratio));
    for (const QRect& R : Event->region())
        FPainter->ForEachCanvasPiece(R, [&](const QRect& Piece, int32_t Shift) {
            for (int Y = Piece.top(); Y <= Piece.bottom(); Y += Band) {
                const QRect Part(Piece.x(), Y, Piece.width(), std::min(Band, Piece.bottom() + 1 - Y));
                P.drawImage(
                    Part, Canvas,
                    QRectF(Part.x() * Ratio, (Part.y() + Shift) * Ratio, Part.width() * Ratio, Part.height() * Ratio));
            }
        });
}

QImage TComWindow::Image() {
    // A hidden window gets its resize events only when shown.
    if (size() != FLaidOutSize) SizeChanged();
    if (FClock->TakeMark() || FClock->PaintDue() || !FPainter->Valid() ||
        FPainter->Canvas().deviceIndependentSize().toSize() != size()) {
        FClock->ClearPaintDue();
        // What changed still goes to the screen of a shown window.
        const QRegion Dirty = FormPaint();
        if (!Dirty.isEmpty() && isVisible()) update(Dirty);
    }
    if (FBarTimer->isActive()) ShowScrollBar();
    return FPainter->Image();
}

// --- popup menu ---------------------------------------------------------------

void TComWindow::contextMenuEvent(QContextMenuEvent* Event) {
    // The window system's own menu key comes here as well as to the key press.
    if (Event->reason() == QContextMenuEvent::Keyboard) {
        if (!ComWindowPopupMenu->isVisible()) PopupFromKeyboard();
        return;
    }
    ComWindowPopupMenu->popup(Event->globalPos());
}

void TComWindow::ComWindowPopupMenuPopup() {
    FLoadMenu->setVisible(FEditable);
    FSendLineMenu->setVisible(FEditable);
    FFramesMenu->setVisible(static_cast<bool>(OnFrames));
    FWindowsSeparator->setVisible(FSendLineMenu->isVisible() || FFramesMenu->isVisible());
    TSeqRange Selected;
    int32_t Held = 0;
    {
        const auto Hold = FModel.HoldLock();
        Selected = FModel.Ring().Selection();
        Held = FModel.Ring().Count();
    }
    for (QAction* A : {FCopySeparator, FCopyHexMenu, FCopyTextMenu, FCopyCArrayMenu, FSelectAllMenu})
        A->setVisible(!FEditable);
    for (QAction* A : {FCopyHexMenu, FCopyTextMenu, FCopyCArrayMenu}) A->setEnabled(!Selected.Empty());
    FSelectAllMenu->setEnabled(Held > 0);
}

} // namespace bp
