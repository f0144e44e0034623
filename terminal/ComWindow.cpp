// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal window: form, layout, the scroll bar, the popup menu, the keys
// it hands its role's parts and the paints it asks the painter for. The menu
// commands are in ComWindowCommands.cpp.
#include "terminal/ComWindow.h"

#include "bytes/Paces.h"
#include "platform/gui/QuietScrollBar.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bp {

namespace {
constexpr int32_t DesignedClientWidth = 298;
constexpr int32_t DesignedClientHeight = 257;
constexpr int DesignedHelpContext = 1;

// The scroll bar as the window's model holds it: painting sets its Max and
// Position by the scroll bar's rules (Position within 0 .. Max; a change of
// Position scrolls at once) [UI thread, under the lock].
void SetBarPosition(TComModel& Model, int32_t BarMax, int32_t Position) {
    Position = std::clamp(Position, 0, BarMax);
    if (Position != Model.Ring().Position()) Model.ScrollBarChange(Position);
}

void SetBarMax(TComModel& Model, int32_t& BarMax, int32_t Max) {
    BarMax = std::max(Max, 0);
    if (Model.Ring().Position() > BarMax) SetBarPosition(Model, BarMax, BarMax);
}

// The canvas's pixels per layout pixel: the ratio a test set, or the screen's.
qreal CanvasRatio(qreal Set, const QWidget* Window) { return Set > 0 ? Set : Window->devicePixelRatioF(); }

int FrameMs(const QWidget* Window) {
    const QScreen* Screen = Window->screen();
    return pace::ScreenFrameMs(Screen ? Screen->refreshRate() : 0.0);
}

// Shift+F10 and the Menu key: the popup menu at the cursor's cell in the
// Transmit window, else at the top-left corner, its first item active.
void PopupFromKeyboard(TComWindow& Window) {
    QPoint At(0, 0);
    if (Window.Editable()) {
        TComModel& Model = Window.Model();
        const auto Hold = Model.HoldLock();
        const TComRing& Ring = Model.Ring();
        int32_t Column = 0, Row = 0;
        if (Ring.GetCursorCell(Column, Row))
            At = QPoint(Ring.CellX(Column, Model.EntryMode() == emChar ? cpChar : cpHexHigh), Ring.RowY(Row + 1));
    }
    QMenu* Menu = Window.PopupMenu();
    Menu->popup(Window.mapToGlobal(At));
    for (QAction* A : Menu->actions())
        if (A->isVisible() && A->isEnabled() && !A->isSeparator()) {
            Menu->setActiveAction(A);
            break;
        }
}

bool MenuKey(const QKeyEvent* Event) {
    // Neither key has a character, so neither was ever a byte.
    return Event->key() == Qt::Key_Menu || (Event->key() == Qt::Key_F10 && Event->modifiers() == Qt::ShiftModifier);
}
} // namespace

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
    QAction* LoadMenu = ComWindowPopupMenu->addAction(QStringLiteral("&Load"));
    LoadMenu->setVisible(false);
    // The program's own windows, apart from the items every window has.
    FWindowsSeparator = ComWindowPopupMenu->addSeparator();
    FWindowsSeparator->setVisible(false);
    QAction* SendLineMenu = ComWindowPopupMenu->addAction(QStringLiteral("Se&nd line\u2026"));
    SendLineMenu->setVisible(false);
    FFramesMenu = ComWindowPopupMenu->addAction(QStringLiteral("Fra&mes\u2026"));
    FFramesMenu->setVisible(false);
    connect(ComWindowPopupMenu, &QMenu::aboutToShow, this, &TComWindow::ComWindowPopupMenuPopup);
    connect(FClearMenu, &QAction::triggered, this, &TComWindow::ClearMenuClick);
    connect(FBufferMenu, &QAction::triggered, this, &TComWindow::BufferMenuClick);
    connect(FFontMenu, &QAction::triggered, this, &TComWindow::FontMenuClick);
    connect(FAutoMenu, &QAction::triggered, this, &TComWindow::AutoMenuClick);
    connect(FSaveMenu, &QAction::triggered, this, &TComWindow::SaveMenuClick);
    connect(LoadMenu, &QAction::triggered, this, &TComWindow::LoadMenuClick);
    connect(SendLineMenu, &QAction::triggered, this, [this] {
        if (OnSendLine) OnSendLine(this);
    });
    connect(FFramesMenu, &QAction::triggered, this, [this] {
        if (OnFrames) OnFrames(this);
    });

    ComWindowScrollBar = new TQuietScrollBar(Qt::Vertical, pace::ScrollBarMs, pace::FollowScrollBarMs, this);
    ComWindowScrollBar->setRange(0, 0);
    ComWindowScrollBar->setPageStep(1);
    ComWindowScrollBar->setSingleStep(1);
    ComWindowScrollBar->setFocusPolicy(Qt::NoFocus);
    connect(ComWindowScrollBar, &QScrollBar::valueChanged, this, &TComWindow::ComWindowScrollBarChange);
    ComWindowScrollBar->Values = [this] {
        const auto Hold = FModel.HoldLock();
        return TQuietScrollBar::TValues{FBarMax, FModel.Ring().Position(), FModel.Ring().Rows()};
    };

    FPainter = new TComPainter(this);
    FPainter->SetPalette(palette());
    FPainter->SetFont(font());
    FPainter->OnCaretChanged = [this](const QRect& Rect) { update(Rect); };
    FClock = new TFrameClock(this);
    FClock->FrameMs = [this] { return FrameMs(this); };
    FClock->Shown = [this] {
        const QWindow* Handle = windowHandle();
        return isVisible() && Handle && Handle->isExposed();
    };
    FClock->OnFrame = [this] {
        TComPainter::TScreenMove Move;
        const QRegion Dirty = FormPaint(&Move);
        // Out of the model's lock: moving what the screen shows is a request
        // to the window system, which the receive path must not wait for.
        if (Move.Up != 0) scroll(0, -Move.Up, Move.Area);
        // Shown at once: this is the frame's paint.
        if (!Dirty.isEmpty()) repaint(Dirty);
    };

    FModel.OnChanged = [this] { FClock->Mark(); };
    FModel.OnByte = [this](uint8_t Value) {
        if (OnByte) OnByte(this, Value);
    };
    // The role's parts: each acts only in its own role's window.
    FEntry = std::make_unique<TComEntry>(FModel, this, [this] { return FEditable; });
    FEntry->LoadMenu = LoadMenu;
    FEntry->SendLineMenu = SendLineMenu;
    FEntry->OnSendLine = [this] {
        if (OnSendLine) OnSendLine(this);
    };
    // Copy, in the Receive window only (ComWindowPopupMenuPopup).
    FSelection = std::make_unique<TComSelection>(FModel, this, ComWindowPopupMenu, [this] { return !FEditable; });
    FFind = std::make_unique<TComFind>(FModel, this, ComWindowScrollBar);
    FFind->OnLayout = [this] { SizeChanged(); };
    FFind->OnMarks = [this] { FClock->Mark(); };
    FCreated = true;
    SizeChanged();
}

TComWindow::~TComWindow() {
    const auto Hold = FModel.HoldLock();
    FModel.OnChanged = nullptr;
    FFind.reset();  // its bar's keys call the find
    FEntry.reset(); // the feed's file closes before the model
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

bool TComWindow::GetCursorCell(int32_t& Column, int32_t& Row) { return FModel.GetCursorCell(Column, Row); }
void TComWindow::FollowEnd() { FModel.FollowEnd(); }
void TComWindow::ComWindowScrollBarChange(int Position) { FModel.ScrollBarChange(Position); }
QScrollBar* TComWindow::ScrollBar() const { return ComWindowScrollBar; }

// --- the role -------------------------------------------------------------------

void TComWindow::SetEditable(bool On) {
    FEditable = On;
    Invalidate(); // the cursor overlay comes or goes
}

void TComWindow::QueueByte(uint8_t Value) { FModel.QueueByte(Value); }
bool TComWindow::TakeByte(uint8_t& Value) { return FModel.TakeByte(Value); }

// Tab reaches the window: it switches the column instead of moving focus.
bool TComWindow::event(QEvent* Event) {
    if (Event->type() == QEvent::KeyPress && FEntry && FEntry->FormShortCut(static_cast<QKeyEvent*>(Event)))
        return true;
    return QWidget::event(Event);
}

bool TComWindow::focusNextPrevChild(bool) { return false; }

void TComWindow::keyPressEvent(QKeyEvent* Event) {
    // Keys that are commands, not bytes: the popup menu's, then the Receive
    // window's selection and find; the Transmit window's keys are bytes,
    // Ctrl+A, Ctrl+C and Ctrl+F included.
    if (MenuKey(Event)) {
        PopupFromKeyboard(*this);
        return;
    }
    if (!FEditable && (FSelection->Key(Event) || FFind->Controller().Key(Event))) return;
    FEntry->KeyPress(Event);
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
        Request = FModel.Layout(width(), height() - FFind->BarHeight(), Metrics.horizontalAdvance(QLatin1Char('H')),
                                Metrics.height());
        FPainter->Caret()->SetSize(FModel.Ring().CharWidth() / 3, FModel.Ring().LineHeight());
    }
    if (!Request.Any() || FLayoutDepth > 2) return;
    // The layout holds values that fit at once; the window now takes the size
    // that fits exactly, and that resize lays it out again. A hidden window
    // takes the size without a resize event, so it is laid out here.
    const QSize Wanted(Request.Width >= 0 ? Request.Width : width(),
                       Request.Height >= 0 ? Request.Height + FFind->BarHeight() : height());
    ++FLayoutDepth;
    const uint64_t Before = FLayoutsRun;
    resize(Wanted);
    if (FLayoutsRun == Before && size() == Wanted) SizeChanged();
    --FLayoutDepth;
}

void TComWindow::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    if (FFind) FFind->Place(); // the find bar, and the scroll bar beside the rows above it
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
    if (FPainter->Ratio() != CanvasRatio(FRatio, this)) FPainter->SetRatio(CanvasRatio(FRatio, this));
    // The scroll bar; each change of its position scrolls the view at once.
    // The position goes in first when it fits the old range: a lower maximum
    // set first would drag the old position down to the last line and so
    // scroll a view that the layout left showing its end to one partial row.
    const int32_t TopLine = Ring.TopLine();
    if (TopLine <= FBarMax) {
        SetBarPosition(FModel, FBarMax, TopLine);
        SetBarMax(FModel, FBarMax, Ring.LastLine());
    } else {
        SetBarMax(FModel, FBarMax, Ring.LastLine());
        SetBarPosition(FModel, FBarMax, TopLine);
    }
    TPaintState State;
    State.Size = size();
    State.Shown = isVisible();
    State.Editable = FEditable;
    State.Mode = FModel.EntryMode();
    State.EntryByte = FModel.EntryByte();
    State.Pending = FModel.Pending();
    // Marked bytes; a change of any bumps the version.
    FSelection->Mark(Ring, State);
    FFind->AddMarks(State);
    const QRegion Dirty = FPainter->Paint(Ring, State, Move);
    // The scroll bar widget follows; in a stream of frames, at its own pace.
    if (ComWindowScrollBar->maximum() != FBarMax || ComWindowScrollBar->value() != Ring.Position() ||
        ComWindowScrollBar->pageStep() != Ring.Rows())
        ComWindowScrollBar->Follow(!Move, Ring.Following());
    return Dirty;
}

void TComWindow::paintEvent(QPaintEvent* Event) {
    // Other paint events (an expose, the scroll bar, the caret) only show the
    // canvas; a canvas that no longer fits the window is redrawn at once.
    const QImage& Canvas = FPainter->Canvas();
    if (FClock->PaintDue() || Canvas.deviceIndependentSize().toSize() != size() ||
        Canvas.devicePixelRatio() != CanvasRatio(FRatio, this)) {
        FClock->ClearPaintDue();
        FClock->TakeMark();
        const QRegion Dirty = FormPaint() - Event->region();
        if (!Dirty.isEmpty()) update(Dirty);
    }
    QPainter P(this);
    if (CopyToScreen(P, Event->region())) return;
    // In bands of a few dozen lines: a larger copy is handed out to worker
    // threads, which costs more than the copy itself at these sizes.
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

bool TComWindow::CopyToScreen(QPainter& P, const QRegion& Region) {
    // The window system's image, where the canvas's pixels go as they are:
    // one of 32 bits a pixel at the canvas's whole ratio, with the window at
    // a whole pixel. Anything else goes through the painter.
    QPaintEngine* Engine = P.paintEngine();
    QPaintDevice* Device = Engine ? Engine->paintDevice() : nullptr;
    if (!Device || Device->devType() != QInternal::Image) return false;
    auto* Screen = static_cast<QImage*>(Device);
    const QImage::Format Format = Screen->format();
    if (Format != QImage::Format_RGB32 && Format != QImage::Format_ARGB32 &&
        Format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QImage& Canvas = FPainter->Canvas();
    const qreal Ratio = Canvas.devicePixelRatio();
    const QTransform& Place = P.deviceTransform();
    if (Ratio != std::floor(Ratio) || Place.type() > QTransform::TxScale || Place.m11() != Ratio ||
        Place.m22() != Ratio || Place.dx() != std::floor(Place.dx()) || Place.dy() != std::floor(Place.dy()))
        return false;
    const int R = static_cast<int>(Ratio);
    const QPoint Origin(static_cast<int>(Place.dx()), static_cast<int>(Place.dy()));
    uchar* const ScreenBits = Screen->bits();
    const qsizetype ScreenLine = Screen->bytesPerLine();
    const QRect ScreenRect = Screen->rect();
    const QRect CanvasRect = Canvas.rect();
    for (const QRect& Rect : Region)
        FPainter->ForEachCanvasPiece(Rect, [&](const QRect& Piece, int32_t Shift) {
            // The piece in the window system's pixels, and where the canvas holds it.
            const QRect To = QRect(Piece.topLeft() * R, Piece.size() * R).translated(Origin) & ScreenRect;
            const QPoint Offset = QPoint(0, Shift * R) - Origin;
            const QRect From = To.translated(Offset) & CanvasRect;
            const size_t Bytes = static_cast<size_t>(From.width()) * 4;
            for (int Y = From.top(); Y <= From.bottom(); ++Y)
                std::memcpy(ScreenBits + (Y - Offset.y()) * ScreenLine + (From.left() - Offset.x()) * 4,
                            Canvas.constScanLine(Y) + From.left() * 4, Bytes);
        });
    return true;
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
    if (ComWindowScrollBar->ValuesWaiting()) ComWindowScrollBar->ShowValues();
    return FPainter->Image();
}

// --- popup menu ---------------------------------------------------------------

void TComWindow::contextMenuEvent(QContextMenuEvent* Event) {
    // The window system's own menu key comes here as well as to the key press.
    if (Event->reason() == QContextMenuEvent::Keyboard) {
        if (!ComWindowPopupMenu->isVisible()) PopupFromKeyboard(*this);
        return;
    }
    ComWindowPopupMenu->popup(Event->globalPos());
}

void TComWindow::ComWindowPopupMenuPopup() {
    FEntry->LoadMenu->setVisible(FEditable);
    FEntry->SendLineMenu->setVisible(FEditable);
    FFramesMenu->setVisible(static_cast<bool>(OnFrames));
    FWindowsSeparator->setVisible(FEntry->SendLineMenu->isVisible() || FFramesMenu->isVisible());
    FSelection->ShowMenuItems(!FEditable);
}

} // namespace bp
