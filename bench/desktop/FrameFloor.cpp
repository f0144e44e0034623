// SPDX-License-Identifier: GPL-3.0-or-later
// The least a window pays to show a stream at a given rate: a bare Qt window
// of the Receive window's size, font and rows that, once a frame of the
// screen, moves its rows up by the lines the stream filled since the last
// frame and paints the rows that came into view and the row being filled,
// from a ready image; once a frame's bytes fill more than the window, it
// paints all of it. It reads no byte and draws no glyph, so what it costs is
// what the toolkit and the window system take for the frames alone: the
// reference Bytepane's cost at the same rate is set against (rates.py runs
// both in the same desktop).
//
//     bench_frame_floor <bytes per second> <width> <height>
//
// Everything runs on the UI thread.
#include "terminal/ComRing.h"
#include "terminal/ComWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

class TFloorWindow : public QWidget {
public:
    TFloorWindow(double Rate, int Width, int Height) : FRate(Rate) {
        setWindowTitle(QStringLiteral("Frame floor"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        // The Receive window's font, and its layout of that font.
        const QFont Font = bp::TComWindow::DesignedFont();
        setFont(Font);
        const QFontMetrics Metrics(Font);
        // A ring that holds more than any window shows, so the rows are all
        // the window's height holds (the Receive window shows at most its ring).
        bp::TComRing Ring;
        Ring.SetBufSize(1 << 24);
        Ring.Layout(Width, Height, Metrics.horizontalAdvance(QLatin1Char('H')), Metrics.height());
        FColumns = Ring.Columns();
        FRows = Ring.Rows();
        FLineHeight = Ring.LineHeight();
        FRowsWidth = Width - bp::TComRing::ScrollBarWidth;
        // One row of hex and characters, drawn once: each paint copies it.
        FRow = QImage(FRowsWidth, FLineHeight, QImage::Format_RGB32);
        FRow.fill(Qt::white);
        QPainter P(&FRow);
        P.setFont(Font);
        P.drawText(0, Metrics.ascent(),
                   QStringLiteral("5A C3 0F 7E 11 A0 "
                                  "5A C3 0F 7E 11 A0 5A C3 0F 7E 11 A0 5A C3 0F 7E 11 A0"));
        resize(Width, Height);
        connect(&FTimer, &QTimer::timeout, this, &TFloorWindow::Frame);
        FTimer.setTimerType(Qt::PreciseTimer);
    }

    void Start() {
        const double Refresh = screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60.0;
        FClock.start();
        FTimer.start(std::max(1, static_cast<int>(1000.0 / Refresh + 0.5)));
    }

protected:
    void paintEvent(QPaintEvent* Event) override {
        QPainter P(this);
        for (const QRect& R : Event->region())
            for (int Y = R.top() - R.top() % FLineHeight; Y <= R.bottom(); Y += FLineHeight) P.drawImage(0, Y, FRow);
    }

private:
    void Frame() {
        // The lines the stream has filled so far, and the move that shows them.
        const long long Bytes = static_cast<long long>(FRate * static_cast<double>(FClock.nsecsElapsed()) / 1e9);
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

    double FRate;
    int FColumns = 1, FRows = 1, FLineHeight = 1, FRowsWidth = 1;
    long long FLines = 0, FBytes = 0;
    QImage FRow;
    QTimer FTimer;
    QElapsedTimer FClock;
};

} // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <bytes per second> <width> <height>\n", argv[0]);
        return 2;
    }
    TFloorWindow Window(std::atof(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    Window.show();
    Window.Start();
    return App.exec();
}
