// SPDX-License-Identifier: GPL-3.0-or-later
// The painter: the frame clock that paces repaints, the canvas kept as a ring
// of rows, the glyph images, and bringing the canvas up to date with a ring
// (incrementally where the layout allows).
#include "terminal/ComPainter.h"

#include "bytes/Hex.h"
#include "platform/Base.h"
#include "platform/CodePage.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bp {

// --- the frame clock ------------------------------------------------------------

TFrameClock::TFrameClock(QObject* Parent) : QObject(Parent) {
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer, &QTimer::timeout, this, &TFrameClock::Tick);
}

void TFrameClock::Mark() {
    // Marks cost an atomic store while the clock runs; the first mark after
    // it stopped starts it again.
    FMarked = true;
    if (!FRunning.exchange(true)) QMetaObject::invokeMethod(this, "Requested", Qt::QueuedConnection);
}

void TFrameClock::Painted(int64_t Bytes, int64_t PageBytes) {
    // More than a page a frame, by the bytes since the last paint over the
    // time since it: the first paint after a quiet spell is never flooded.
    const int Frame = FrameMs();
    const qint64 Since = FSinceLastPaint.isValid() ? std::max<qint64>(FSinceLastPaint.elapsed(), 1) : Frame;
    FFlooded = PageBytes > 0 && Bytes * Frame > PageBytes * Since;
    FSinceLastPaint.restart();
}

void TFrameClock::Requested() {
    // Paint at most once per frame of the screen (or per flood frame): bytes
    // that arrive within it of the last paint are shown by the paint at its end.
    const int Frame = IntervalMs();
    const qint64 Since = FSinceLastPaint.isValid() ? FSinceLastPaint.elapsed() : Frame;
    if (Since >= Frame) Tick();
    else if (!FTimer->isActive()) FTimer->start(static_cast<int>(Frame - Since));
}

void TFrameClock::Tick() {
    // While marks come, a tick each frame paints what they changed and waits
    // for the next frame; a frame without a mark stops the clock.
    if (!FMarked.exchange(false)) {
        FRunning = false;
        FFlooded = false; // a frame without bytes ends a flood
        // A mark between the look and the stop would have found the clock running.
        if (FMarked && !FRunning.exchange(true)) FTimer->start(0);
        return;
    }
    // A hidden or covered-up window paints when it is shown; until then the
    // clock looks now and then whether it is.
    if (!Shown()) {
        FPaintDue = true;
        FTimer->start(UnshownTickMs);
        return;
    }
    FPaintDue = false;
    OnFrame();
    // A flood's pace counts from the paint's start: a byte waits for at most
    // that and the paint that shows it, however long paints take.
    const qint64 Spent = FFlooded && FSinceLastPaint.isValid() ? FSinceLastPaint.elapsed() : 0;
    FTimer->start(static_cast<int>(std::max<qint64>(IntervalMs() - Spent, 0)));
}

// --- the painter ----------------------------------------------------------------

TComPainter::TComPainter(QObject* Parent) : QObject(Parent) { FCaret = new TCaret(this); }

// The glyphs are made again by the next paint.
void TComPainter::SetFont(const QFont& Font) {
    FFont = Font;
    FGlyphRatio = 0;
}

void TComPainter::SetPalette(const QPalette& Palette) {
    FPalette = Palette;
    FGlyphRatio = 0;
}

void TComPainter::SetRatio(qreal Ratio) {
    FRatio = Ratio;
    FFullDue = true;
}

QImage TComPainter::Image() const {
    if (FOrigin == 0) return FImage.copy();
    QImage Shown(FImage.size(), FImage.format());
    Shown.setDevicePixelRatio(FImage.devicePixelRatio());
    for (int32_t Y = 0; Y < FImage.height(); ++Y)
        std::memcpy(Shown.scanLine(Y), FImage.constScanLine(CanvasLine(Y)), static_cast<size_t>(FImage.bytesPerLine()));
    return Shown;
}

QImage TComPainter::DigitGlyph(int Digit) const {
    const TGlyphSet& Set = FSets[gsPlain];
    return Set.Built ? Set.Images[static_cast<size_t>(Digit & 15)] : QImage();
}

QImage TComPainter::PairGlyph(uint8_t B) const {
    const TGlyphSet& Set = FSets[gsPlain];
    return Set.Built && Set.PairStep >= 0 ? Set.PairImages[B] : QImage();
}

int32_t TComPainter::CaretCanvasShift(int32_t Y) const {
    int32_t Shift = 0;
    ForEachCanvasPiece(QRect(0, Y, 1, 1), [&](const QRect&, int32_t S) { Shift = S; });
    return Shift;
}

void TComPainter::CaretChanged(const QRect& Rect) {
    if (OnCaretChanged) OnCaretChanged(Rect);
}

void TComPainter::PlaceCaret(const TComRing& Ring, int32_t Column, int32_t Row, TEntryMode Mode) {
    TCellPart Part = cpHexHigh;
    switch (Mode) {
    case emHexHigh: Part = cpHexHigh; break;
    case emHexLow: Part = cpHexLow; break;
    case emChar: Part = cpChar; break;
    }
    FCaret->SetPos(Ring.CellX(Column, Part), Ring.RowY(Row));
    FCaret->Show();
}

namespace {
// A found byte's background: a soft yellow under the window's text colour.
constexpr QRgb FoundColour = 0xFFFFE680;

// Halfway between a background and its text colour: what marks a byte without a glyph.
QColor PlaceholderColour(const QColor& Back, const QColor& Text) {
    return QColor((Back.red() + Text.red()) / 2, (Back.green() + Text.green()) / 2, (Back.blue() + Text.blue()) / 2);
}

// A layout position in canvas pixels.
int32_t ToCanvas(int32_t V, qreal Ratio) { return Ratio == 1 ? V : static_cast<int32_t>(std::lround(V * Ratio)); }

// Copies a glyph line of Bytes bytes (whole pixels) to the canvas. A line is a
// few dozen bytes and a full redraw copies millions of them a second: 16-byte
// moves, the last one overlapping the one before, cost less than a call each.
inline void CopyPixels(uchar* To, const uchar* From, size_t Bytes) {
    if (Bytes < 16) {
        for (size_t I = 0; I < Bytes; I += 4) __builtin_memcpy(To + I, From + I, 4);
        return;
    }
    for (size_t I = 0; I + 16 < Bytes; I += 16) __builtin_memcpy(To + I, From + I, 16);
    __builtin_memcpy(To + Bytes - 16, From + Bytes - 16, 16);
}

// The same for the first Count of a band's lines (Lines, each its first
// pixel) from byte At: a glyph's lines, FromLineBytes apart. The widths a
// font's glyphs have (a digit, a pair, a character: 16 to 64 bytes at ratio
// 1) take two or four moves a line and no loop.
inline void CopyLines(uchar* const* Lines, size_t At, const uchar* From, size_t FromLineBytes, int32_t Count,
                      size_t Bytes) {
    if (Bytes >= 32 && Bytes <= 64) {
        const size_t Tail = Bytes - 32;
        for (int32_t L = 0; L < Count; ++L, From += FromLineBytes) {
            uchar* To = Lines[L] + At;
            __builtin_memcpy(To, From, 32);
            __builtin_memcpy(To + Tail, From + Tail, 32);
        }
    } else if (Bytes >= 16 && Bytes < 32) {
        const size_t Tail = Bytes - 16;
        for (int32_t L = 0; L < Count; ++L, From += FromLineBytes) {
            uchar* To = Lines[L] + At;
            __builtin_memcpy(To, From, 16);
            __builtin_memcpy(To + Tail, From + Tail, 16);
        }
    } else {
        for (int32_t L = 0; L < Count; ++L, From += FromLineBytes) CopyPixels(Lines[L] + At, From, Bytes);
    }
}

// Fills Bytes bytes (whole pixels) from byte At of the first Count of a
// band's lines with Colour, 16 bytes a move, the last overlapping the one
// before.
inline void FillLines(uchar* const* Lines, size_t At, int32_t Count, size_t Bytes, QRgb Colour) {
    if (Bytes == 0) return;
    const QRgb Four[4] = {Colour, Colour, Colour, Colour};
    if (Bytes < 16) {
        for (int32_t L = 0; L < Count; ++L)
            for (size_t I = 0; I < Bytes; I += 4) __builtin_memcpy(Lines[L] + At + I, Four, 4);
        return;
    }
    for (int32_t L = 0; L < Count; ++L) {
        uchar* To = Lines[L] + At;
        for (size_t I = 0; I + 16 < Bytes; I += 16) __builtin_memcpy(To + I, Four, 16);
        __builtin_memcpy(To + Bytes - 16, Four, 16);
    }
}
} // namespace

void TComPainter::RebuildGlyphs() {
    // Drawn at the canvas's ratio, so that text is as sharp as the screen allows.
    FGlyphRatio = FRatio;
    ++FGlyphsBuilt;
    FGlyphAscent = QFontMetrics(FFont).ascent();
    for (TGlyphSet& Set : FSets) Set = TGlyphSet();
    BuildSet(gsPlain);
}

const TComPainter::TGlyphSet& TComPainter::GlyphSet(uint8_t Style) {
    TGlyphSet& Set = FSets[Style];
    if (!Set.Built) BuildSet(Style);
    if (Set.PairStep != FPairStep) BuildPairs(Set, FPairStep);
    return Set;
}

void TComPainter::BuildSet(uint8_t Style) {
    const QFontMetrics Metrics(FFont);
    QColor Back = FPalette.color(QPalette::Base);
    QColor Text = FPalette.color(QPalette::Text);
    if (Style == gsSelected) {
        Back = FPalette.color(QPalette::Highlight);
        Text = FPalette.color(QPalette::HighlightedText);
    } else if (Style == gsFound) {
        Back = QColor::fromRgb(FoundColour);
    }
    const int Height = std::max(Metrics.height(), 1);
    const int Fallback = std::max(Metrics.horizontalAdvance(QLatin1Char('H')), 1);
    const qreal Ratio = FGlyphRatio;
    auto Render = [&](char32_t C) {
        const QString S = QString::fromUcs4(&C, 1);
        const int Advance = Metrics.horizontalAdvance(S);
        QImage Glyph(qCeil((Advance > 0 ? Advance : Fallback) * Ratio), qCeil(Height * Ratio), QImage::Format_RGB32);
        Glyph.setDevicePixelRatio(Ratio);
        Glyph.fill(Back);
        QPainter P(&Glyph);
        P.setFont(FFont);
        P.setPen(Text);
        P.drawText(0, FGlyphAscent, S);
        return Glyph;
    };
    // A byte whose character has no glyph (a control character) shows as a
    // dot of our own in the middle of its cell, dimmer than text, so it is
    // told apart from a space and from the font's own middle dot.
    auto Placeholder = [&] {
        QImage Glyph(qCeil(Fallback * Ratio), qCeil(Height * Ratio), QImage::Format_RGB32);
        Glyph.setDevicePixelRatio(Ratio);
        Glyph.fill(Back);
        const int Side = std::max(2, (Fallback + 2) / 4);
        QPainter P(&Glyph);
        P.fillRect((Fallback - Side) / 2, (Height - Side) / 2, Side, Side, PlaceholderColour(Back, Text));
        return Glyph;
    };
    TGlyphSet& Set = FSets[Style];
    Set = TGlyphSet();
    for (int I = 0; I < 16; ++I) Set.Images.push_back(Render(static_cast<char32_t>(HexDigits[I])));
    for (int B = 0; B < 256; ++B) {
        const char32_t C = ByteToChar(static_cast<uint8_t>(B));
        Set.Images.push_back(QChar::isPrint(C) ? Render(C) : Placeholder());
    }
    // Drawing copies the glyphs' lines many thousand times a frame: their
    // pixels and sizes are read once here. All are as high as one another.
    auto View = [Ratio](const QImage& Image) {
        return TGlyph{Image.constBits(), static_cast<size_t>(Image.bytesPerLine()), Image.width(), Image.height(),
                      qCeil(Image.width() / Ratio)};
    };
    for (int I = 0; I < 16; ++I) Set.Hex.push_back(View(Set.Images[static_cast<size_t>(I)]));
    for (int B = 0; B < 256; ++B) Set.Chars.push_back(View(Set.Images[static_cast<size_t>(16 + B)]));
    Set.Back = Back.rgb();
    Set.Built = true;
}

void TComPainter::BuildPairs(TGlyphSet& Set, int32_t Step) const {
    // The high digit, then the low one Step pixels to its right over it
    // where they overlap, as a cell's two copies leave them; a gap between
    // them has the background, as the canvas has there.
    const QRgb Back = Set.Back;
    Set.PairImages.clear();
    Set.Pairs.clear();
    Set.PairImages.reserve(256);
    for (int B = 0; B < 256; ++B) {
        const TGlyph& High = Set.Hex[static_cast<size_t>(B >> 4)];
        const TGlyph& Low = Set.Hex[static_cast<size_t>(B & 15)];
        QImage Pair(std::max(High.Width, Step + Low.Width), High.Height, QImage::Format_RGB32);
        Pair.setDevicePixelRatio(FGlyphRatio);
        Pair.fill(Back);
        for (int32_t L = 0; L < High.Height; ++L) {
            uchar* Line = Pair.scanLine(L);
            std::memcpy(Line, High.Bits + static_cast<size_t>(L) * High.LineBytes, static_cast<size_t>(High.Width) * 4);
            std::memcpy(Line + static_cast<size_t>(Step) * 4, Low.Bits + static_cast<size_t>(L) * Low.LineBytes,
                        static_cast<size_t>(Low.Width) * 4);
        }
        Set.PairImages.push_back(std::move(Pair));
    }
    for (const QImage& Image : Set.PairImages)
        Set.Pairs.push_back(TGlyph{Image.constBits(), static_cast<size_t>(Image.bytesPerLine()), Image.width(),
                                   Image.height(), qCeil(Image.width() / FGlyphRatio)});
    Set.PairStep = Step;
}

// --- marks ------------------------------------------------------------------------

std::vector<TComPainter::TStyleSpan> TComPainter::StyleSpans(const std::vector<TMark>& Marks) {
    // A sweep over where marks begin and end, counting the marks of each
    // style that cover the bytes between: the selection wins over a find.
    struct TEdge {
        int64_t At;
        int Delta;
        TMarkStyle Style;
    };
    std::vector<TEdge> Edges;
    Edges.reserve(Marks.size() * 2);
    for (const TMark& M : Marks)
        if (!M.Bytes.Empty()) {
            Edges.push_back({M.Bytes.Begin, 1, M.Style});
            Edges.push_back({M.Bytes.End, -1, M.Style});
        }
    std::sort(Edges.begin(), Edges.end(), [](const TEdge& A, const TEdge& B) { return A.At < B.At; });
    std::vector<TStyleSpan> Spans;
    int Covering[2] = {0, 0};
    for (size_t I = 0; I < Edges.size();) {
        const int64_t At = Edges[I].At;
        for (; I < Edges.size() && Edges[I].At == At; ++I) Covering[Edges[I].Style == msFound] += Edges[I].Delta;
        if (I == Edges.size()) break;
        const int Style = Covering[0] > 0 ? gsSelected : Covering[1] > 0 ? gsFound : gsPlain;
        if (Style == gsPlain) continue;
        const int64_t Next = Edges[I].At;
        if (!Spans.empty() && Spans.back().End == At && Spans.back().Style == Style) Spans.back().End = Next;
        else Spans.push_back({At, Next, static_cast<uint8_t>(Style)});
    }
    return Spans;
}

void TComPainter::StylesOf(const std::vector<TStyleSpan>& Spans, int64_t First, int32_t Count, uint8_t* Out) {
    std::fill(Out, Out + Count, static_cast<uint8_t>(gsPlain));
    const int64_t Last = First + Count;
    auto It = std::upper_bound(Spans.begin(), Spans.end(), First,
                               [](int64_t Seq, const TStyleSpan& S) { return Seq < S.End; });
    for (; It != Spans.end() && It->Begin < Last; ++It)
        std::fill(Out + (std::max(It->Begin, First) - First), Out + (std::min(It->End, Last) - First), It->Style);
}

bool TComPainter::TakeMarks(const TPaintState& State) {
    if (FMarksTaken && State.MarksVersion == FMarksVersion) return false;
    FMarksTaken = true;
    FMarksVersion = State.MarksVersion;
    FOldSpans = std::move(FSpans);
    FSpans = StyleSpans(State.Marks);
    return !(FOldSpans.empty() && FSpans.empty());
}

const uint8_t* TComPainter::RowStyles(const TComRing& Ring, int32_t Row) {
    if (FSpans.empty()) return nullptr;
    const int32_t Columns = Ring.Columns();
    FRowStyles.resize(static_cast<size_t>(Columns));
    StylesOf(FSpans, Ring.TopSeq() + static_cast<int64_t>(Row) * Columns, Columns, FRowStyles.data());
    return FRowStyles.data();
}

void TComPainter::TakeCanvas() {
    FCanvas = {FImage.bits(), static_cast<size_t>(FImage.bytesPerLine()), FImage.width(), FImage.height(),
               FImage.devicePixelRatio()};
}

void TComPainter::FillCanvas(const QRect& Rect, QRgb Color) {
    const qreal Ratio = FCanvas.Ratio;
    const int32_t X0 = std::max(ToCanvas(Rect.left(), Ratio), 0);
    const int32_t Y0 = std::max(ToCanvas(Rect.top(), Ratio), 0);
    const int32_t X1 = std::min(ToCanvas(CheckedAdd(Rect.left(), Rect.width()), Ratio), FCanvas.Width);
    const int32_t Y1 = std::min(ToCanvas(CheckedAdd(Rect.top(), Rect.height()), Ratio), FCanvas.Height);
    if (X1 <= X0) return;
    ForEachCanvasLine(Y0, Y1 - Y0, [&](int32_t, int32_t Line) {
        QRgb* Pixels = reinterpret_cast<QRgb*>(FCanvas.Bits + static_cast<size_t>(Line) * FCanvas.LineBytes);
        std::fill(Pixels + X0, Pixels + X1, Color);
    });
}

template <typename F> void TComPainter::ForEachCanvasLine(int32_t Y, int32_t Count, F&& Line) const {
    // Lines within one row, or all below the rows, lie in one run.
    const int32_t First = CanvasLine(Y);
    if (Y >= FBandLines || (Y + Count <= FBandLines && First + Count <= FBandLines)) {
        for (int32_t L = 0; L < Count; ++L) Line(L, First + L);
    } else {
        for (int32_t L = 0; L < Count; ++L) Line(L, CanvasLine(Y + L));
    }
}

QRect TComPainter::DrawGlyph(const TComRing& Ring, int32_t Column, int32_t Row, TCellPart Part, const TGlyph& Glyph) {
    // A plain copy of the glyph's lines: glyph and canvas have the same ratio
    // and format (RebuildGlyphs makes them so), and the canvas clips.
    const int32_t X = Ring.CellX(Column, Part), Y = Ring.RowY(Row);
    const int32_t DX = ToCanvas(X, FCanvas.Ratio), DY = ToCanvas(Y, FCanvas.Ratio);
    const int32_t Width = std::min(Glyph.Width, FCanvas.Width - DX);
    const int32_t Height = std::min(Glyph.Height, FCanvas.Height - DY);
    if (Width > 0) {
        uchar* Canvas = FCanvas.Bits + static_cast<size_t>(DX) * 4;
        ForEachCanvasLine(DY, Height, [&](int32_t L, int32_t Line) {
            CopyPixels(Canvas + static_cast<size_t>(Line) * FCanvas.LineBytes,
                       Glyph.Bits + static_cast<size_t>(L) * Glyph.LineBytes, static_cast<size_t>(Width) * 4);
        });
    }
    return QRect(X, Y, Glyph.LayoutWidth, Ring.LineHeight());
}

void TComPainter::DrawCell(const TComRing& Ring, int32_t Column, int32_t Row, uint8_t B, uint8_t Style, QRect* Hex,
                           QRect* Char) {
    ++FCellsDrawn;
    const TGlyphSet& Set = GlyphSet(Style);
    const qreal Ratio = FCanvas.Ratio;
    // The two digits as one copy where the column has them the pairs' step apart.
    const int32_t Step = ToCanvas(Ring.CellX(Column, cpHexLow), Ratio) - ToCanvas(Ring.CellX(Column, cpHexHigh), Ratio);
    QRect Digits;
    if (Step == Set.PairStep) {
        Digits = DrawGlyph(Ring, Column, Row, cpHexHigh, Set.Pairs[B]);
    } else {
        Digits = DrawGlyph(Ring, Column, Row, cpHexHigh, Set.Hex[B >> 4]);
        Digits |= DrawGlyph(Ring, Column, Row, cpHexLow, Set.Hex[B & 15]);
    }
    const QRect Character = DrawGlyph(Ring, Column, Row, cpChar, Set.Chars[B]);
    if (Hex) *Hex |= Digits;
    if (Char) *Char |= Character;
}

void TComPainter::KeepRowLists(const TComRing& Ring) {
    const TRowLayout Layout{Ring.Columns(), Ring.CharWidth(), FCanvas.Width, FPairStep, FCanvas.Ratio};
    if (Layout == FRowLayout && !FHexItem.empty()) return;
    FRowLayout = Layout;
    FRowHex.clear();
    FRowChars.clear();
    FHexItem.clear();
    const qreal Ratio = FCanvas.Ratio;
    for (int32_t Column = 0; Column < Ring.Columns(); ++Column) {
        FHexItem.push_back(static_cast<int32_t>(FRowHex.size()));
        const int32_t High = ToCanvas(Ring.CellX(Column, cpHexHigh), Ratio);
        const int32_t Low = ToCanvas(Ring.CellX(Column, cpHexLow), Ratio);
        FRowHex.push_back({High, 0, 0, nullptr, 0});
        if (Low - High != FPairStep) FRowHex.push_back({Low, 0, 0, nullptr, 0});
        FRowChars.push_back({ToCanvas(Ring.CellX(Column, cpChar), Ratio), 0, 0, nullptr, 0});
    }
    FHexItem.push_back(static_cast<int32_t>(FRowHex.size()));
}

QRect TComPainter::DrawRow(const TComRing& Ring, int32_t Row, int32_t Width) {
    const QRect Band(0, Ring.RowY(Row), Width, Ring.LineHeight());
    const QRgb Back = FPalette.color(QPalette::Base).rgb();
    const qreal Ratio = FCanvas.Ratio;
    const int32_t Top = ToCanvas(Band.top(), Ratio);
    const int32_t Bottom = ToCanvas(CheckedAdd(Band.top(), Band.height()), Ratio);
    const int32_t Right = std::min(ToCanvas(Band.width(), Ratio), FCanvas.Width);
    const int64_t First = static_cast<int64_t>(Row) * Ring.Columns();
    const uint8_t* Styles = RowStyles(Ring, Row);
    const TGlyphSet& Plain = GlyphSet(gsPlain);
    if (Plain.Hex[0].Height > Bottom - Top) {
        // Glyphs taller than the row: they reach into the next one, cell by cell.
        FillCanvas(Band, Back);
        Ring.ForEachShownCellFrom(First, Row + 1, [&](int32_t Column, int32_t R, uint8_t B) {
            DrawCell(Ring, Column, R, B, Styles ? Styles[Column] : uint8_t{gsPlain});
        });
        return Band;
    }
    // The row's glyphs, then each gets its lines and the gaps between them
    // the window colour. Glyphs are as high as one another.
    KeepRowLists(Ring);
    auto Take = [&](TRowGlyph& Item, const TGlyph& G) {
        Item.Width = std::min(G.Width, FCanvas.Width - Item.X);
        Item.FullWidth = G.Width;
        Item.Bits = G.Bits;
        Item.LineBytes = G.LineBytes;
    };
    int32_t Cells = 0;
    Ring.ForEachShownCellFrom(First, Row + 1, [&](int32_t Column, int32_t, uint8_t B) {
        ++FCellsDrawn;
        const TGlyphSet& Set = Styles ? GlyphSet(Styles[Column]) : Plain;
        const int32_t Item = FHexItem[static_cast<size_t>(Column)];
        if (FHexItem[static_cast<size_t>(Column) + 1] - Item == 1) {
            Take(FRowHex[static_cast<size_t>(Item)], Set.Pairs[B]);
        } else {
            Take(FRowHex[static_cast<size_t>(Item)], Set.Hex[B >> 4]);
            Take(FRowHex[static_cast<size_t>(Item) + 1], Set.Hex[B & 15]);
        }
        Take(FRowChars[static_cast<size_t>(Column)], Set.Chars[B]);
        Cells = Column + 1;
    });
    const TRowGlyph* const Hex = FRowHex.data();
    const TRowGlyph* const Chars = FRowChars.data();
    const int32_t HexItems = FHexItem[static_cast<size_t>(Cells)];
    // Glyphs that do not overlap, left to right: the hex digits, then the
    // characters. Then every pixel is either a glyph's or the window
    // colour's, and only the gaps between glyphs are filled.
    bool Apart = true;
    int32_t Reach = 0;
    for (const auto& [Items, Count] : {std::pair{Hex, HexItems}, std::pair{Chars, Cells}})
        for (int32_t I = 0; I < Count; ++I) {
            Apart = Apart && Items[I].X >= Reach;
            Reach = Items[I].X + Items[I].FullWidth;
        }
    const int32_t End = std::min(Bottom, FCanvas.Height);
    if (Right <= 0 || Top >= End) return Band;
    // Glyph by glyph, each copying all its lines: what a glyph costs to set
    // up (its place, its pixels, its width) is paid once a row instead of
    // once a line. The row's lines are a few dozen, so they stay in the cache.
    const int32_t Lines = End - Top;
    FRowLines.resize(static_cast<size_t>(Lines));
    ForEachCanvasLine(Top, Lines, [&](int32_t L, int32_t Line) {
        FRowLines[static_cast<size_t>(L)] = FCanvas.Bits + static_cast<size_t>(Line) * FCanvas.LineBytes;
    });
    uchar* const* const RowLines = FRowLines.data();
    const int32_t GlyphLines = std::min(Plain.Hex[0].Height, Lines);
    auto Fill = [&](int32_t From, int32_t To) {
        FillLines(RowLines, static_cast<size_t>(From) * 4, GlyphLines, static_cast<size_t>(To - From) * 4, Back);
    };
    auto Copy = [&](const TRowGlyph& G) {
        CopyLines(RowLines, static_cast<size_t>(G.X) * 4, G.Bits, G.LineBytes, GlyphLines,
                  static_cast<size_t>(G.Width) * 4);
    };
    // Below the glyphs, the window colour.
    if (GlyphLines < Lines)
        FillLines(RowLines + GlyphLines, 0, Lines - GlyphLines, static_cast<size_t>(Right) * 4, Back);
    if (Apart) {
        int32_t Filled = 0;
        for (const auto& [Items, Count] : {std::pair{Hex, HexItems}, std::pair{Chars, Cells}})
            for (int32_t I = 0; I < Count; ++I) {
                const TRowGlyph& G = Items[I];
                if (G.Width <= 0) continue;
                const int32_t Gap = std::min(G.X, Right);
                if (Gap > Filled) Fill(Filled, Gap);
                Copy(G);
                Filled = G.X + G.Width;
            }
        if (Filled < Right) Fill(Filled, Right);
    } else {
        // Overlapping glyphs go over the window colour in the order cells
        // are drawn, so that they overlap as a cell by cell redraw has them.
        Fill(0, Right);
        for (int32_t C = 0; C < Cells; ++C) {
            for (int32_t I = FHexItem[static_cast<size_t>(C)]; I < FHexItem[static_cast<size_t>(C) + 1]; ++I)
                if (Hex[I].Width > 0) Copy(Hex[I]);
            if (Chars[C].Width > 0) Copy(Chars[C]);
        }
    }
    return Band;
}

void TComPainter::ShiftRows(int32_t Lines, int32_t LineHeight) {
    // The ring of rows turns by the lines the view moved: the rows the view
    // kept stay where they are, and the ones it uncovers are drawn after.
    const int32_t Step = ToCanvas(CheckedMul(std::abs(Lines), LineHeight), FImage.devicePixelRatio());
    FOrigin = (FOrigin + (Lines > 0 ? Step : FBandLines - Step)) % FBandLines;
}

bool TComPainter::CanKeepCanvas(const TComRing& Ring, QSize Size, int64_t Top) const {
    const qreal Ratio = FRatio;
    // Anything but the bytes and the view position draws the canvas anew, and
    // so does a move of the view by a part of a line or by a whole page.
    const TShown& S = FShown;
    if (!S.Valid || S.Clears != Ring.Clears() || S.Glyphs != FGlyphsBuilt || S.Columns != Ring.Columns() ||
        S.Rows != Ring.Rows() || S.CharWidth != Ring.CharWidth() || S.LineHeight != Ring.LineHeight())
        return false;
    if (FImage.devicePixelRatio() != Ratio || FImage.deviceIndependentSize().toSize() != Size) return false;
    // The rows must lie whole on the canvas, and a move must be whole canvas lines.
    const qreal RowLines = Ring.LineHeight() * Ratio;
    if (RowLines != std::floor(RowLines) || Ring.RowY(Ring.Rows()) * Ratio > FImage.height()) return false;
    if (Ring.EndSeq() < S.End) return false;
    const int64_t Moved = Top - S.Top;
    return Moved % Ring.Columns() == 0 && std::abs(Moved / Ring.Columns()) < Ring.Rows();
}

QRegion TComPainter::Paint(const TComRing& Ring, const TPaintState& State, TScreenMove* Move) {
    ++FPaintCount;
    const qreal Ratio = FRatio;
    if (!FSets[gsPlain].Built || FGlyphRatio != Ratio) RebuildGlyphs();
    FPairStep = ToCanvas(Ring.CharWidth(), Ratio);
    const bool MarksChanged = TakeMarks(State);
    const int32_t Width = State.Size.width(), Height = State.Size.height();
    const QRect Client(QPoint(0, 0), State.Size);

    const int64_t Top = Ring.TopSeq();
    const int64_t End = Ring.EndSeq();
    const int64_t Cells = static_cast<int64_t>(Ring.Columns()) * Ring.Rows();
    const bool Full = FFullDue.exchange(false) || !CanKeepCanvas(Ring, State.Size, Top);
    QRegion Dirty;
    if (Full) {
        const QSize Device(qCeil(Width * Ratio), qCeil(Height * Ratio));
        if (FImage.size() != Device || FImage.devicePixelRatio() != Ratio) {
            FImage = QImage(Device, QImage::Format_RGB32);
            FImage.setDevicePixelRatio(Ratio);
        }
        TakeCanvas();
        FShown.Valid = false;
        FCaret->Repainted();
        FOrigin = 0;
        FBandLines = std::min(ToCanvas(Ring.RowY(Ring.Rows()), Ratio), FImage.height());
        if (FImage.isNull()) return {};
        ++FFullRedraws;
        // The rows, the strip below the last whole one, and whatever a size the
        // layout could not have yet leaves uncovered; then the cells on top.
        // At a whole ratio with glyphs no taller than a row, row by row: each
        // row's fill is still in the cache when its cells go over it.
        const bool ByRows = Ratio == std::floor(Ratio) &&
                            ToCanvas(Ring.LineHeight(), Ratio) >= GlyphSet(gsPlain).Hex[0].Height &&
                            ToCanvas(Ring.RowY(Ring.Rows()), Ratio) <= FImage.height();
        if (ByRows) {
            const QRgb Back = FPalette.color(QPalette::Base).rgb();
            const int32_t RowsBottom = Ring.RowY(Ring.Rows());
            FillCanvas(QRect(0, RowsBottom, Width, std::max(0, Height - RowsBottom)), Back);
            for (int32_t Row = 0; Row < Ring.Rows(); ++Row) DrawRow(Ring, Row, Width);
        } else {
            FImage.fill(FPalette.color(QPalette::Base));
            const uint8_t* Styles = nullptr;
            int32_t StyledRow = -1;
            Ring.ForEachShownCell([&](int32_t Column, int32_t Row, uint8_t B) {
                if (Row != StyledRow) Styles = RowStyles(Ring, StyledRow = Row);
                DrawCell(Ring, Column, Row, B, Styles ? Styles[Column] : uint8_t{gsPlain});
            });
        }
        Dirty = Client;
    } else {
        TakeCanvas();
        // The caret's inverted pixels go first, so that nothing is drawn or
        // moved under them.
        const QRect OldCaret =
            FCaret->Drawn() ? QRect(FCaret->X(), FCaret->Y(), FCaret->Width(), FCaret->Height()) : QRect();
        Dirty += OldCaret;
        FCaret->Hide();
        const int32_t Lines = static_cast<int32_t>((Top - FShown.Top) / Ring.Columns());
        // Rows drawn whole: those the move uncovered, and the one that held
        // the cursor overlay, as that drew over the window colour.
        int32_t FirstNew = Ring.Rows(), LastNew = Ring.Rows();
        if (Lines != 0) {
            ShiftRows(Lines, Ring.LineHeight());
            const int32_t Moved = CheckedMul(Lines, Ring.LineHeight());
            if (Move && State.Shown) {
                // The screen's copy of the kept rows moves with them, the
                // caret's inverted pixels too until they are shown restored.
                *Move = {QRect(0, 0, Width - TComRing::ScrollBarWidth, Ring.RowY(Ring.Rows())), Moved};
                Dirty += OldCaret.translated(0, -Moved);
            } else {
                Dirty += QRect(0, 0, Width, Ring.RowY(Ring.Rows()));
            }
            if (Lines > 0) FirstNew = Ring.Rows() - Lines;
            else LastNew = -Lines, FirstNew = 0;
        }
        const int64_t OverlayOffset = FShown.End - Top;
        const int32_t OverlayRow = FShown.Overlay && OverlayOffset >= 0 && OverlayOffset < Cells
                                       ? static_cast<int32_t>(OverlayOffset / Ring.Columns())
                                       : -1;
        // Kept rows where a byte's mark changed are drawn whole too.
        std::vector<bool> Remarked;
        if (MarksChanged) {
            const int32_t Columns = Ring.Columns();
            Remarked.assign(static_cast<size_t>(Ring.Rows()), false);
            FRowStyles.resize(static_cast<size_t>(Columns));
            FOldRowStyles.resize(static_cast<size_t>(Columns));
            for (int32_t Row = 0; Row < Ring.Rows(); ++Row) {
                const int64_t First = Top + static_cast<int64_t>(Row) * Columns;
                if (First >= FShown.End) break;
                StylesOf(FOldSpans, First, Columns, FOldRowStyles.data());
                StylesOf(FSpans, First, Columns, FRowStyles.data());
                Remarked[static_cast<size_t>(Row)] = FOldRowStyles != FRowStyles;
            }
        }
        auto New = [&](int32_t Row) { return Row >= FirstNew && Row < LastNew; };
        auto Whole = [&](int32_t Row) {
            return New(Row) || Row == OverlayRow || (!Remarked.empty() && Remarked[static_cast<size_t>(Row)]);
        };
        for (int32_t Row = 0; Row < Ring.Rows(); ++Row)
            if (Whole(Row)) Dirty += DrawRow(Ring, Row, Width);
        // The cells after the cursor the canvas had, in the order a full
        // redraw draws them, so that they overlap as they would there.
        if (End > FShown.End) {
            // Shown as two spans a row: its new hex digits and its new characters.
            QRect Hex, Char;
            int32_t SpanRow = -1;
            const uint8_t* Styles = nullptr;
            Ring.ForEachShownCellFrom(
                std::max<int64_t>(FShown.End - Top, 0), Ring.Rows(), [&](int32_t Column, int32_t Row, uint8_t B) {
                    if (Whole(Row)) return;
                    if (Row != SpanRow) {
                        Dirty += Hex;
                        Dirty += Char;
                        Hex = Char = QRect();
                        SpanRow = Row;
                        Styles = RowStyles(Ring, Row);
                    }
                    DrawCell(Ring, Column, Row, B, Styles ? Styles[Column] : uint8_t{gsPlain}, &Hex, &Char);
                });
            Dirty += Hex;
            Dirty += Char;
        }
    }

    // The cursor overlay of the Transmit window.
    bool Placed = false, Overlay = false;
    int32_t Column = 0, Row = 0;
    if (State.Editable && Ring.GetCursorCell(Column, Row)) {
        if (State.Mode == emHexLow) {
            Dirty += DrawGlyph(Ring, Column, Row, cpHexHigh, GlyphSet(gsPlain).Hex[State.EntryByte & 15]);
            Overlay = true;
        }
        if (!State.Pending) {
            PlaceCaret(Ring, Column, Row, State.Mode);
            Placed = true;
        }
    }
    // A caret left enabled where this paint did not place it would blink
    // over whatever is drawn there now.
    if (!Placed) FCaret->Hide();
    if (FCaret->Drawn()) Dirty += QRect(FCaret->X(), FCaret->Y(), FCaret->Width(), FCaret->Height());
    FShown = {
        true,   Top, End, Ring.Clears(), FGlyphsBuilt, Ring.Columns(), Ring.Rows(), Ring.CharWidth(), Ring.LineHeight(),
        Overlay};
    // The scroll bar covers its strip and paints itself.
    return (Dirty & Client) - QRect(Width - TComRing::ScrollBarWidth, 0, TComRing::ScrollBarWidth, Height);
}
} // namespace bp
