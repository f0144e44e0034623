// SPDX-License-Identifier: GPL-3.0-or-later
// The least a window pays to show a stream: a bare Qt window of the Receive
// window's size, font and rows that, once a frame of the screen, moves its
// rows up by the lines the stream filled since the last frame and paints the
// rows that came into view and the row being filled, from a ready image; once
// a frame's bytes fill more than the window, it paints all of it. It reads no
// byte and draws no glyph, so what it costs is what the toolkit and the window
// system take for the frames alone. Whoever holds it says, each frame, how
// many bytes the stream has brought so far (the desktop floor by its clock,
// the counted benchmark by its fixed frames).
#pragma once

#include "terminal/ComRing.h"
#include "terminal/ComWindow.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace bp {

class TFloorWindow : public QWidget {
public:
    TFloorWindow(int Width, int Height) {
        setWindowTitle(QStringLiteral("Frame floor"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        // The Receive window's font, and its layout of that font.
        const QFont Font = TComWindow::DesignedFont();
        setFont(Font);
        const QFontMetrics Metrics(Font);
        // A ring that holds more than any window shows, so the rows are all
        // the window's height holds (the Receive window shows at most its ring).
        TComRing Ring;
        Ring.SetBufSize(1 << 24);
        Ring.Layout(Width, Height, Metrics.horizontalAdvance(QLatin1Char('H')), Metrics.height());
        FColumns = Ring.Columns();
        FRows = Ring.Rows();
        FLineHeight = Ring.LineHeight();
        FRowsWidth = Width - TComRing::ScrollBarWidth;
        // One row of hex and characters, drawn once: each paint copies it.
        FRow = QImage(FRowsWidth, FLineHeight, QImage::Format_RGB32);
        FRow.fill(Qt::white);
        QPainter P(&FRow);
        P.setFont(Font);
        P.drawText(0, Metrics.ascent(),
                   QStringLiteral("5A C3 0F 7E 11 A0 "
                                  "5A C3 0F 7E 11 A0 5A C3 0F 7E 11 A0 5A C3 0F 7E 11 A0"));
        resize(Width, Height);
    }

    // One frame of the screen, when the stream has brought Bytes bytes so far.
    void Frame(long long Bytes) {
        // The lines the stream has filled so far, and the move that shows them.
        const long long Lines = Bytes / FColumns;
        const int Moved = static_cast<int>(std::min<long long>(Lines - FLines, FRows));
        const bool NewCells = Bytes != FBytes;
        FLines = Lines;
        FBytes = Bytes;
        if (!NewCells) return;
        if (Moved >= FRows) {
            repaint();
            return;
        }
        const QRect Rows(0, 0, FRowsWidth, FRows * FLineHeight);
        if (Moved > 0) scroll(0, -Moved * FLineHeight, Rows);
        repaint(QRect(0, (FRows - Moved - 1) * FLineHeight, FRowsWidth, (Moved + 1) * FLineHeight));
    }

protected:
    void paintEvent(QPaintEvent* Event) override {
        QPainter P(this);
        for (const QRect& R : Event->region())
            for (int Y = R.top() - R.top() % FLineHeight; Y <= R.bottom(); Y += FLineHeight) P.drawImage(0, Y, FRow);
    }

private:
    int FColumns = 1, FRows = 1, FLineHeight = 1, FRowsWidth = 1;
    long long FLines = 0, FBytes = 0;
    QImage FRow;
};

} // namespace bp
