// The terminal window: form, layout, the scroll bar and the popup menu.
// Painting into its own canvas is in ComWindowPaint.cpp, byte entry and the
// file feed in ComEntry.cpp, the menu commands in ComWindowCommands.cpp.
#include "terminal/ComWindow.h"

#include "platform/Base.h"
#include "terminal/FeedFile.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSocketNotifier>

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
    FClearMenu = ComWindowPopupMenu->addAction(QStringLiteral("Clear buffer"));
    FBufferMenu = ComWindowPopupMenu->addAction(QStringLiteral("Resize buffer"));
    FFontMenu = ComWindowPopupMenu->addAction(QStringLiteral("Font"));
    FAutoMenu = ComWindowPopupMenu->addAction(QStringLiteral("Auto scroll"));
    FAutoMenu->setCheckable(true);
    FAutoMenu->setChecked(true);
    FSaveMenu = ComWindowPopupMenu->addAction(QStringLiteral("Save"));
    FLoadMenu = ComWindowPopupMenu->addAction(QStringLiteral("Load"));
    FLoadMenu->setVisible(false);
    FSendLineMenu = ComWindowPopupMenu->addAction(QStringLiteral("Send line\u2026"));
    FSendLineMenu->setVisible(false);
    FFramesMenu = ComWindowPopupMenu->addAction(QStringLiteral("Frames\u2026"));
    FFramesMenu->setVisible(false);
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

    FFrameTimer = new QTimer(this);
    FFrameTimer->setSingleShot(true);
    FFrameTimer->setTimerType(Qt::PreciseTimer);
    connect(FFrameTimer, &QTimer::timeout, this, &TComWindow::FrameTick);
    FBarTimer = new QTimer(this);
    FBarTimer->setSingleShot(true);
    connect(FBarTimer, &QTimer::timeout, this, &TComWindow::ShowScrollBar);
    ComWindowScrollBar->installEventFilter(this);

    FRing.OnInvalidate = [this] { Changed(); };
    FEntry.OnByte = [this](uint8_t Value) {
        if (OnByte) OnByte(this, Value);
    };
    FEntry.OnChange = [this] { Changed(); };
    FEntry.OnFeedWaiting = [this] { QMetaObject::invokeMethod(this, "ArmFeed", Qt::QueuedConnection); };
    FEntry.OnFeedEnded = [this](std::unique_ptr<TFeedFile> File) { FeedEnded(std::move(File)); };
    FRing.SetBufSize(1024);
    FCaret = new TCaret(this); // before the first layout, which sizes it
    FCreated = true;
    RebuildGlyphs();
    SizeChanged();
}

TComWindow::~TComWindow() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FRing.OnInvalidate = nullptr;
    FEntry.OnChange = nullptr;
    FEntry.OnFeedEnded = nullptr;
    FFeedNotifier.reset(); // before the feed's file closes with the model
    FEntry.EndFeed();
    FEndedFeeds.clear();
}


// --- the ring, locked -------------------------------------------------------

int32_t TComWindow::Count() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.Count();
}

int32_t TComWindow::FreeSpace() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.FreeSpace();
}

int32_t TComWindow::BufSize() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.FBufSize;
}

void TComWindow::Clear() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FRing.Clear();
}

void TComWindow::SetBufSize(int32_t Bytes) {
    {
        std::lock_guard<std::recursive_mutex> Guard(FLock);
        FRing.SetBufSize(Bytes);
    }
    // A smaller ring may hold fewer cells than the window shows.
    SizeChanged();
}

void TComWindow::Append(const uint8_t* Data, int32_t N) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FRing.Append(Data, N);
}

std::vector<uint8_t> TComWindow::Bytes() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.Bytes();
}

bool TComWindow::AutoScroll() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.FAutoScroll;
}

void TComWindow::SetAutoScroll(bool On) {
    {
        std::lock_guard<std::recursive_mutex> Guard(FLock);
        FRing.SetAutoScroll(On);
    }
    FAutoMenu->setChecked(On);
}

int32_t TComWindow::Columns() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.FColumns;
}

int32_t TComWindow::Rows() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.FRows;
}

int32_t TComWindow::Top() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.FTop;
}

int32_t TComWindow::Skew() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.FSkew;
}

int32_t TComWindow::CharWidth() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.FCharWidth;
}

int32_t TComWindow::LineHeight() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.FLineHeight;
}

bool TComWindow::GetCursorCell(int32_t& Column, int32_t& Row) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    return FRing.GetCursorCell(Column, Row);
}

void TComWindow::FollowEnd() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FRing.FollowEnd();
}

void TComWindow::ComWindowScrollBarChange(int Position) {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    FRing.ScrollBarChange(Position);
}

void TComWindow::SetBarPosition(int32_t Position) {
    Position = std::clamp(Position, 0, FBarMax);
    if (Position != FRing.FPosition) FRing.ScrollBarChange(Position);
}

void TComWindow::SetBarMax(int32_t Max) {
    FBarMax = std::max(Max, 0);
    if (FRing.FPosition > FBarMax) SetBarPosition(FBarMax);
}

bool TComWindow::eventFilter(QObject* Watched, QEvent* Event) {
    // The user scrolls from what the view shows, not from a slider that has
    // not caught up with it yet.
    if (Watched == ComWindowScrollBar && FBarTimer->isActive()) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            ShowScrollBar();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TComWindow::ShowScrollBar() {
    FBarTimer->stop();
    FSinceBarShown.restart();
    int32_t Rows = 0, Max = 0, Position = 0;
    {
        std::lock_guard<std::recursive_mutex> Guard(FLock);
        Rows = FRing.FRows;
        Max = FBarMax;
        Position = FRing.FPosition;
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
        std::lock_guard<std::recursive_mutex> Guard(FLock);
        Request = FRing.Layout(width(), height(), Metrics.horizontalAdvance(QLatin1Char('H')), Metrics.height());
        FCaret->SetSize(FRing.FCharWidth / 3, FRing.FLineHeight);
    }
    if (!Request.Any() || FLayoutDepth > 2) return;
    // The layout holds values that fit at once; the window now takes the size
    // that fits exactly, and that resize lays it out again. A hidden window
    // takes the size without a resize event, so it is laid out here.
    const QSize Wanted(Request.Width >= 0 ? Request.Width : width(), Request.Height >= 0 ? Request.Height : height());
    ++FLayoutDepth;
    const uint64_t Before = FLayoutsRun;
    resize(Wanted);
    if (FLayoutsRun == Before && size() == Wanted) SizeChanged();
    --FLayoutDepth;
}

void TComWindow::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    ComWindowScrollBar->setGeometry(width() - TComRing::ScrollBarWidth, 0, TComRing::ScrollBarWidth, height());
    ++FLayoutsRun;
    SizeChanged();
}

void TComWindow::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (!FCreated) return;
    if (Event->type() == QEvent::FontChange) {
        RebuildGlyphs();
        SizeChanged();
    } else if (Event->type() == QEvent::PaletteChange) {
        RebuildGlyphs();
        Invalidate();
    }
}

// --- popup menu ---------------------------------------------------------------

void TComWindow::contextMenuEvent(QContextMenuEvent* Event) {
    ComWindowPopupMenu->popup(Event->globalPos());
}

void TComWindow::ComWindowPopupMenuPopup() {
    FLoadMenu->setVisible(FEditable);
    FSendLineMenu->setVisible(FEditable);
    FFramesMenu->setVisible(static_cast<bool>(OnFrames));
}

} // namespace bp
