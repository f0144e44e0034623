// The terminal window: form, layout, painting into its own canvas, the scroll
// bar and the popup menu. Byte entry and the file feed are in ComEntry.cpp,
// the menu commands in ComWindowCommands.cpp.
#include "ComWindow.h"

#include "Base.h"
#include "CodePage.h"
#include "FeedFile.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>

#include <algorithm>

namespace bp {

namespace {
constexpr int32_t DesignedClientWidth = 298;
constexpr int32_t DesignedClientHeight = 257;
constexpr int DesignedHelpContext = 1;

// Halfway between text and window colour: what marks a byte without a glyph.
QColor PlaceholderColour(const QPalette& Palette) {
    const QColor Back = Palette.color(QPalette::Base);
    const QColor Text = Palette.color(QPalette::Text);
    return QColor((Back.red() + Text.red()) / 2, (Back.green() + Text.green()) / 2, (Back.blue() + Text.blue()) / 2);
}
} // namespace

TComWindow::TFeed::~TFeed() {
    Notifier.reset(); // before the descriptor it watches is closed
    File.reset();
}

TComWindow::TComWindow(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setWindowTitle(QStringLiteral("ComWindow"));
    setProperty("helpContext", DesignedHelpContext);
    // Painting covers the whole client area itself; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    QFont Font(QStringLiteral("Courier New"));
    Font.setPixelSize(13);
    Font.setStyleHint(QFont::TypeWriter);
    Font.setFixedPitch(true);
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
    connect(ComWindowPopupMenu, &QMenu::aboutToShow, this, &TComWindow::ComWindowPopupMenuPopup);
    connect(FClearMenu, &QAction::triggered, this, &TComWindow::ClearMenuClick);
    connect(FBufferMenu, &QAction::triggered, this, &TComWindow::BufferMenuClick);
    connect(FFontMenu, &QAction::triggered, this, &TComWindow::FontMenuClick);
    connect(FAutoMenu, &QAction::triggered, this, &TComWindow::AutoMenuClick);
    connect(FSaveMenu, &QAction::triggered, this, &TComWindow::SaveMenuClick);
    connect(FLoadMenu, &QAction::triggered, this, &TComWindow::LoadMenuClick);

    ComWindowScrollBar = new QScrollBar(Qt::Vertical, this);
    ComWindowScrollBar->setRange(0, 0);
    ComWindowScrollBar->setPageStep(1);
    ComWindowScrollBar->setSingleStep(1);
    ComWindowScrollBar->setFocusPolicy(Qt::NoFocus);
    connect(ComWindowScrollBar, &QScrollBar::valueChanged, this, &TComWindow::ComWindowScrollBarChange);

    FFrameTimer = new QTimer(this);
    FFrameTimer->setSingleShot(true);
    FFrameTimer->setTimerType(Qt::PreciseTimer);
    connect(FFrameTimer, &QTimer::timeout, this, &TComWindow::PaintDue);

    FRing.OnInvalidate = [this] { Invalidate(); };
    FEntry.OnByte = [this](uint8_t Value) {
        if (OnByte) OnByte(this, Value);
    };
    FEntry.OnChange = [this] { Invalidate(); };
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

// --- invalidation and painting ----------------------------------------------

void TComWindow::Invalidate() {
    // The first mark since the last paint posts the repaint; later marks ride
    // on it, so a flood of appends costs one paint.
    if (!FRepaintPosted.exchange(true)) QMetaObject::invokeMethod(this, "RepaintRequested", Qt::QueuedConnection);
}

void TComWindow::RepaintRequested() {
    // Paint at most once per frame of the screen: bytes that arrive within a
    // frame of the last paint are shown by the paint at the frame's end.
    const qreal Rate = screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60.0;
    const qint64 FrameMs = std::max<qint64>(1, static_cast<qint64>(1000.0 / Rate + 0.5));
    const qint64 Since = FSinceLastPaint.isValid() ? FSinceLastPaint.elapsed() : FrameMs;
    if (Since >= FrameMs) {
        PaintDue();
    } else if (!FFrameTimer->isActive()) {
        FFrameTimer->start(static_cast<int>(FrameMs - Since));
    }
}

void TComWindow::PaintDue() {
    FPaintDue = true;
    update();
}

void TComWindow::CaretChanged(const QRect& Rect) { update(Rect); }

void TComWindow::paintEvent(QPaintEvent* Event) {
    // Other paint events (an expose, the scroll bar, the caret) only show the
    // canvas; the full redraw waits for its frame.
    if (FPaintDue || FImage.size() != size()) {
        FPaintDue = false;
        FRepaintPosted = false; // a mark from now on asks for the next frame
        FormPaint();
    }
    QPainter P(this);
    P.drawImage(Event->rect(), FImage, Event->rect());
}

QImage TComWindow::Image() {
    // A hidden window gets its resize events only when shown.
    if (size() != FLaidOutSize) SizeChanged();
    if (FRepaintPosted.exchange(false) || FPaintDue || FImage.size() != size()) {
        FPaintDue = false;
        FormPaint();
    }
    return FImage.copy();
}

void TComWindow::RebuildGlyphs() {
    const QFontMetrics Metrics(font());
    const QColor Back = palette().color(QPalette::Base);
    const QColor Text = palette().color(QPalette::Text);
    const int Height = std::max(Metrics.height(), 1);
    const int Fallback = std::max(Metrics.horizontalAdvance(QLatin1Char('H')), 1);
    FGlyphAscent = Metrics.ascent();
    auto Render = [&](char32_t C) {
        const QString S = QString::fromUcs4(&C, 1);
        const int Advance = Metrics.horizontalAdvance(S);
        QImage Glyph(Advance > 0 ? Advance : Fallback, Height, QImage::Format_RGB32);
        Glyph.fill(Back);
        QPainter P(&Glyph);
        P.setFont(font());
        P.setPen(Text);
        P.drawText(0, FGlyphAscent, S);
        return Glyph;
    };
    // A byte whose character has no glyph (a control character) shows as a
    // dot of our own in the middle of its cell, dimmer than text, so it is
    // told apart from a space and from the font's own middle dot.
    auto Placeholder = [&] {
        QImage Glyph(Fallback, Height, QImage::Format_RGB32);
        Glyph.fill(Back);
        const int Side = std::max(2, (Fallback + 2) / 4);
        QPainter P(&Glyph);
        P.fillRect((Fallback - Side) / 2, (Height - Side) / 2, Side, Side, PlaceholderColour(palette()));
        return Glyph;
    };
    static const char Digits[] = "0123456789ABCDEF";
    FHexGlyphs.clear();
    for (int I = 0; I < 16; ++I) FHexGlyphs.push_back(Render(static_cast<char32_t>(Digits[I])));
    FCharGlyphs.clear();
    for (int B = 0; B < 256; ++B) {
        const char32_t C = ByteToChar(static_cast<uint8_t>(B));
        FCharGlyphs.push_back(QChar::isPrint(C) ? Render(C) : Placeholder());
    }
}

void TComWindow::DrawGlyph(int32_t Column, int32_t Row, TCellPart Part, const QImage& Glyph) {
    FPainter->drawImage(FRing.CellX(Column, Part), FRing.RowY(Row), Glyph);
}

void TComWindow::FormPaint() {
    std::lock_guard<std::recursive_mutex> Guard(FLock);
    ++FFormPaintCount;
    FSinceLastPaint.restart();
    FCaret->Repainted();
    if (FImage.size() != size()) FImage = QImage(size(), QImage::Format_RGB32);
    if (FImage.isNull()) return;
    if (FHexGlyphs.empty()) RebuildGlyphs();

    // The scroll bar; each change of its position scrolls the view at once.
    // The position goes in first when it fits the old range: a lower maximum
    // set first would drag the old position down to the last line and so
    // scroll a view that the layout left showing its end to one partial row.
    ComWindowScrollBar->setPageStep(FRing.FRows);
    const int32_t TopLine = FRing.TopLine();
    if (TopLine <= ComWindowScrollBar->maximum()) {
        ComWindowScrollBar->setValue(TopLine);
        ComWindowScrollBar->setMaximum(FRing.LastLine());
    } else {
        ComWindowScrollBar->setMaximum(FRing.LastLine());
        ComWindowScrollBar->setValue(TopLine);
    }

    QPainter P(&FImage);
    FPainter = &P;
    const QColor Back = palette().color(QPalette::Base);
    const int32_t Width = FImage.width();
    // The rows, the strip below the last whole one, and whatever a size the
    // layout could not have yet leaves uncovered; then the cells on top.
    const int32_t Below = FRing.RowY(FRing.FRows);
    P.fillRect(0, 0, Width, std::max(FImage.height(), CheckedAdd(Below, FRing.FLineHeight)), Back);
    FRing.ForEachShownCell([this](int32_t Column, int32_t Row, uint8_t B) {
        DrawGlyph(Column, Row, cpHexHigh, FHexGlyphs[B >> 4]);
        DrawGlyph(Column, Row, cpHexLow, FHexGlyphs[B & 15]);
        DrawGlyph(Column, Row, cpChar, FCharGlyphs[B]);
    });

    // The cursor overlay of the Transmit window.
    bool Placed = false;
    int32_t Column = 0, Row = 0;
    if (FEditable && FRing.GetCursorCell(Column, Row)) {
        if (FEntry.Mode() == emHexLow) DrawGlyph(Column, Row, cpHexHigh, FHexGlyphs[FEntry.EntryByte() & 15]);
        if (!FEntry.Pending()) {
            PlaceCaret(Column, Row);
            Placed = true;
        }
    }
    // A caret left enabled where this paint did not place it would blink
    // over whatever is drawn there now.
    if (!Placed) FCaret->Hide();
    FPainter = nullptr;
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

void TComWindow::ComWindowPopupMenuPopup() { FLoadMenu->setVisible(FEditable); }

} // namespace bp
