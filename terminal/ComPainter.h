// SPDX-License-Identifier: GPL-3.0-or-later
// Where a terminal window's bytes are drawn: the canvas (kept as a ring of
// rows), the glyph table, the row and cell drawing that brings the canvas up
// to date with a ring, the caret that blinks on it, and the frame clock that
// paces repaints. Qt's image types only: no widget, so it is tested alone.
// UI thread only, except TFrameClock::Mark.
#pragma once

#include "bytes/Paces.h"
#include "terminal/ByteEntry.h"
#include "terminal/Caret.h"
#include "terminal/ComRing.h"

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;

namespace bp {

// Paces repaints to the screen: a mark from any thread starts the clock, a
// tick each frame runs OnFrame while marks come, and a frame without a mark
// stops it. A window that is not shown is looked at now and then instead.
class TFrameClock : public QObject {
    Q_OBJECT
public:
    explicit TFrameClock(QObject* Parent = nullptr);

    // Something changed [any thread]: a flood of marks costs an atomic store each.
    void Mark();
    // Takes the mark, as a paint outside the clock does [UI thread].
    bool TakeMark() { return FMarked.exchange(false); }
    // A frame came while the window was not shown: the next showing paints.
    bool PaintDue() const { return FPaintDue; }
    void ClearPaintDue() { FPaintDue = false; }
    // A paint was made now, showing Bytes bytes that arrived since the last
    // one, where a page of the window holds PageBytes: the next paint waits
    // IntervalMs() from here.
    void Painted(int64_t Bytes = 0, int64_t PageBytes = 0);
    // The wait between paints: a screen frame, or FloodFrameMs while more
    // than a page arrives per frame, as frames that replace the whole page
    // before it can be read cost the most and show nothing more.
    int IntervalMs() const { return FFlooded ? std::max(FrameMs(), FloodFrameMs) : FrameMs(); }
    bool Flooded() const { return FFlooded; }

    std::function<int()> FrameMs;  // the screen's frame, in ms
    std::function<bool()> Shown;   // the window can show a paint now
    std::function<void()> OnFrame; // paint what the marks changed

    static constexpr int UnshownTickMs = pace::UnshownTickMs;
    static constexpr int FloodFrameMs = pace::FloodFrameMs;

private:
    Q_INVOKABLE void Requested();
    void Tick();

    std::atomic<bool> FMarked{false};
    std::atomic<bool> FRunning{false}; // ticking, or its start is posted
    QElapsedTimer FSinceLastPaint;
    QTimer* FTimer = nullptr;
    bool FPaintDue = false;
    bool FFlooded = false;
};

// How marked bytes are drawn: the user's selection, and the matches of a find
// (the current one drawn as selected).
enum TMarkStyle : uint8_t { msSelected, msFound };
struct TMark {
    TSeqRange Bytes;
    TMarkStyle Style = msSelected;
};

// What a paint draws besides the ring: the window's size and the Transmit
// window's cursor overlay.
struct TPaintState {
    QSize Size;            // client area, layout pixels, scroll bar included
    bool Shown = false;    // a move of the view may be left to the screen
    bool Editable = false; // draws the cursor overlay and places the caret
    TEntryMode Mode = emHexHigh;
    uint8_t EntryByte = 0;
    bool Pending = false;
    // Marked bytes, by sequence number, in any order; where two overlap the
    // selection wins. MarksVersion changes whenever Marks do, so a paint
    // redraws the cells whose marks changed.
    std::vector<TMark> Marks;
    uint64_t MarksVersion = 0;
};

class TComPainter : public QObject, public TCaretHost {
    Q_OBJECT
public:
    explicit TComPainter(QObject* Parent = nullptr);

    // The glyphs are made anew from these.
    void SetFont(const QFont& Font);
    void SetPalette(const QPalette& Palette);
    // Canvas pixels per layout pixel.
    qreal Ratio() const { return FRatio; }
    void SetRatio(qreal Ratio);
    // The next paint draws the whole canvas.
    void Invalidate() { FFullDue = true; }

    // Brings the canvas up to date with Ring and returns the part of it that
    // changed, in layout pixels, without the scroll bar's strip. Given Move, a
    // move of the view by whole lines is left to the caller to show by moving
    // what the screen shows (one copy where the window system keeps it), so
    // the rows it kept are not part of the change.
    struct TScreenMove {
        QRect Area;     // the rows, without the scroll bar
        int32_t Up = 0; // layout pixels
    };
    QRegion Paint(const TComRing& Ring, const TPaintState& State, TScreenMove* Move = nullptr);

    // The canvas as the rows show it from row 0 down.
    QImage Image() const;
    bool Valid() const { return FShown.Valid; }
    // Calls Piece(Part, Shift) for the parts of Rect (layout pixels) that lie
    // in one piece on the canvas, Shift layout pixels further down.
    template <typename F> void ForEachCanvasPiece(const QRect& Rect, F&& Piece) const;
    const QImage& Canvas() const { return FImage; }

    TCaret* Caret() const { return FCaret; }
    // The caret changed this rectangle of the canvas outside a paint.
    std::function<void(const QRect& Rect)> OnCaretChanged;

    // What painting did, for tests and benchmarks: paints of any kind,
    // redraws of the whole canvas, and cells drawn by either.
    uint64_t PaintCount() const { return FPaintCount; }
    uint64_t FullRedrawCount() const { return FFullRedraws; }
    uint64_t CellsDrawn() const { return FCellsDrawn; }
    // The plain glyphs as drawing copies them, once a paint made them, for
    // tests: a hex digit, and a byte's two digits as one image.
    QImage DigitGlyph(int Digit) const;
    QImage PairGlyph(uint8_t B) const;

    // The caret's view of the canvas.
    QImage& CaretCanvas() override { return FImage; }
    int32_t CaretCanvasShift(int32_t Y) const override;
    void CaretChanged(const QRect& Rect) override;

private:
    // A glyph as drawing copies it: its lines, its size in canvas pixels and
    // its width in layout pixels. The pixels are held by its TGlyphSet.
    struct TGlyph {
        const uchar* Bits = nullptr;
        size_t LineBytes = 0;
        int32_t Width = 0, Height = 0;
        int32_t LayoutWidth = 0;
    };
    // How a cell is drawn: plainly, or marked.
    enum TGlyphStyle : uint8_t { gsPlain, gsSelected, gsFound };
    static constexpr int GlyphStyles = 3;
    // The glyphs of one style, drawn on its background colour, so a paint
    // copies small images instead of shaping text per cell: the hex digits,
    // each byte's two digits as one image (the low one PairStep canvas
    // pixels right of the high one, as the columns place them), and the
    // bytes' characters through the code page.
    struct TGlyphSet {
        bool Built = false;
        QRgb Back = 0;
        int32_t PairStep = -1;
        std::vector<QImage> Images;
        std::vector<QImage> PairImages;
        std::vector<TGlyph> Hex;   // "0".."F"
        std::vector<TGlyph> Pairs; // bytes 0..255
        std::vector<TGlyph> Chars; // bytes 0..255
    };
    void RebuildGlyphs();
    // The set of Style with pairs for Step, made when first needed.
    const TGlyphSet& GlyphSet(uint8_t Style);
    void BuildSet(uint8_t Style);
    void BuildPairs(TGlyphSet& Set, int32_t Step) const;
    bool CanKeepCanvas(const TComRing& Ring, QSize Size, int64_t Top) const;
    QRect DrawGlyph(const TComRing& Ring, int32_t Column, int32_t Row, TCellPart Part, const TGlyph& Glyph);
    // Draws a cell's glyphs in Style; adds where they went to Hex and Char.
    void DrawCell(const TComRing& Ring, int32_t Column, int32_t Row, uint8_t B, uint8_t Style, QRect* Hex = nullptr,
                  QRect* Char = nullptr);
    QRect DrawRow(const TComRing& Ring, int32_t Row, int32_t Width);
    void FillCanvas(const QRect& Rect, QRgb Color);
    // Takes the canvas's pixels for the drawing that follows: FImage is not
    // shared, so they stay where they are until the canvas is made anew.
    void TakeCanvas();
    void ShiftRows(int32_t Lines, int32_t LineHeight);
    void PlaceCaret(const TComRing& Ring, int32_t Column, int32_t Row, TEntryMode Mode);
    // The canvas line that holds layout line Line at the canvas's ratio.
    int32_t CanvasLine(int32_t Line) const { return Line < FBandLines ? (Line + FOrigin) % FBandLines : Line; }
    // Calls Line(I, Where) for the Count lines from line Y of the picture,
    // with the canvas line each is kept in (all in canvas pixels).
    template <typename F> void ForEachCanvasLine(int32_t Y, int32_t Count, F&& Line) const;

    // Marked bytes as the canvas shows them: disjoint spans of one style
    // each, in order, made from TPaintState::Marks when MarksVersion changes.
    struct TStyleSpan {
        int64_t Begin, End;
        uint8_t Style;
    };
    static std::vector<TStyleSpan> StyleSpans(const std::vector<TMark>& Marks);
    // The styles of the Count bytes from sequence number First, by Spans.
    static void StylesOf(const std::vector<TStyleSpan>& Spans, int64_t First, int32_t Count, uint8_t* Out);
    // Takes the paint's marks; true when the shown cells' styles may have changed.
    bool TakeMarks(const TPaintState& State);
    // The styles of row Row's cells by the current spans, into FRowStyles;
    // nullptr when no cell of it is marked.
    const uint8_t* RowStyles(const TComRing& Ring, int32_t Row);

    QFont FFont;
    QPalette FPalette;
    qreal FRatio = 1;
    std::atomic<bool> FFullDue{false};
    TCaret* FCaret = nullptr;

    // The canvas, at FRatio pixels per layout pixel, and what it shows. A
    // byte's cell shows the same pixels for as long as the view shows the
    // byte and its mark stays, so a canvas of the same layout is brought up
    // to date by moving it by the lines the view moved and drawing the rows
    // that came into view, the cells after the cursor it had, the row where
    // its cursor overlay was, and the rows whose marks changed.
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
    uint64_t FPaintCount = 0;
    uint64_t FFullRedraws = 0;
    uint64_t FCellsDrawn = 0;

    std::vector<TStyleSpan> FSpans;    // what the canvas draws marked
    std::vector<TStyleSpan> FOldSpans; // what it drew before the marks last changed
    uint64_t FMarksVersion = 0;
    bool FMarksTaken = false;
    std::vector<uint8_t> FRowStyles, FOldRowStyles;

    TGlyphSet FSets[GlyphStyles];
    int32_t FPairStep = 0; // the canvas pixels from a high digit to its low one, as most columns have it
    // The canvas's pixels while a paint draws (TakeCanvas).
    struct TCanvasPixels {
        uchar* Bits = nullptr;
        size_t LineBytes = 0;
        int32_t Width = 0, Height = 0;
        qreal Ratio = 1;
    };
    TCanvasPixels FCanvas;
    // A row's glyphs, for drawing it line by line: its hex digits (a pair a
    // cell, or two digits where a column's digits lie apart from the pairs'
    // step) and its characters, each left to right. Where each goes depends
    // on the layout alone: the lists are kept while it stays (FRowLayout),
    // and a row only sets which glyph each item copies.
    struct TRowGlyph {
        int32_t X;         // canvas pixels
        int32_t Width;     // what the canvas holds of it
        int32_t FullWidth; // the glyph's
        const uchar* Bits;
        size_t LineBytes;
    };
    std::vector<TRowGlyph> FRowHex;
    std::vector<TRowGlyph> FRowChars;
    std::vector<int32_t> FHexItem; // a column's first item in FRowHex; one more, the end
    std::vector<uchar*> FRowLines; // the canvas lines of the row being drawn
    struct TRowLayout {
        int32_t Columns = 0, CharWidth = 0, CanvasWidth = 0, PairStep = 0;
        qreal Ratio = 0;
        bool operator==(const TRowLayout&) const = default;
    };
    TRowLayout FRowLayout;
    void KeepRowLists(const TComRing& Ring);
    int FGlyphAscent = 0;
    qreal FGlyphRatio = 0;     // the canvas ratio the glyphs were drawn at
    uint64_t FGlyphsBuilt = 0; // counts rebuilds: a canvas drawn with older glyphs is redrawn
};

template <typename F> void TComPainter::ForEachCanvasPiece(const QRect& Rect, F&& Piece) const {
    if (FOrigin == 0) {
        Piece(Rect, 0);
        return;
    }
    // The origin is a whole number of rows, and rows are then whole canvas
    // lines, so these are whole layout lines.
    const qreal Ratio = FImage.devicePixelRatio();
    const int32_t Seam = static_cast<int32_t>(std::lround((FBandLines - FOrigin) / Ratio));
    const int32_t Band = static_cast<int32_t>(std::lround(FBandLines / Ratio));
    const int32_t Down = static_cast<int32_t>(std::lround(FOrigin / Ratio));
    auto Part = [&](int32_t Top, int32_t Bottom, int32_t Shift) {
        const QRect P = Rect & QRect(Rect.x(), Top, Rect.width(), Bottom - Top);
        if (!P.isEmpty()) Piece(P, Shift);
    };
    Part(std::min(Rect.top(), 0), Seam, Down);
    Part(Seam, Band, Down - Band);
    Part(Band, std::max(Band, Rect.bottom() + 1), 0);
}

} // namespace bp
