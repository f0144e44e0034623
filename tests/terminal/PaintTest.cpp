// SPDX-License-Identifier: GPL-3.0-or-later
// The window's painting as the screen gets it: a plain append shows only
// where its cells went, moves of the view reach the screen as the canvas has
// them, and a canvas with two pixels per layout pixel puts glyphs and the
// caret at exactly twice their layout positions.
#include "tests/terminal/WindowFixture.h"

#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <map>
#include <random>
#include <string>

namespace bp {
namespace {

using test::EnsureApp;
using test::FontOfWidth;

// A shown window sends the screen only what a paint changed: after an
// append of one byte, the paint event covers that cell's two places.
TEST(PaintShown, AnAppendShowsOnlyItsCell) {
    EnsureApp();
    TComWindow W;
    W.setFont(FontOfWidth(8));
    W.resize(298, 257);
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    const uint8_t Data[] = {0x41, 0x42, 0x43};
    W.Append(Data, 2);
    QTest::qWait(50);
    struct Recorder : QObject {
        QRegion Painted;
        bool eventFilter(QObject*, QEvent* E) override {
            if (E->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(E)->region();
            return false;
        }
    } R;
    W.installEventFilter(&R);
    W.Append(Data + 2, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!R.Painted.isEmpty(), 2000);
    QApplication::processEvents();
    W.removeEventFilter(&R);
    // Column 2: hex digits at 5 * 2 * 8 / 2 = 40, the character at
    // (5 * 10 + 2 * 2) * 8 / 2 = 216, each in row 0.
    const int LH = W.Model().LineHeight();
    EXPECT_TRUE(R.Painted.contains(QRect(40, 0, 16, LH)));
    EXPECT_TRUE(R.Painted.contains(QRect(216, 0, 8, LH)));
    EXPECT_EQ(R.Painted.boundingRect().height(), LH);
    EXPECT_FALSE(R.Painted.contains(QPoint(100, 0)));
}

// What the screen shows follows the canvas: moves of the view are moved on
// the screen rather than sent again, and the result is the same picture.
TEST(PaintShown, TheScreenShowsTheCanvas) {
    EnsureApp();
    TComWindow W;
    W.setFont(FontOfWidth(8));
    W.SetBufSize(100000); // nothing dropped: the view's top is its line times the columns
    W.resize(298, 257);
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    std::mt19937 Rng(17u);
    std::vector<uint8_t> Data(700);
    for (uint8_t& B : Data) B = static_cast<uint8_t>(Rng());
    const QRect Cells(0, 0, W.ScrollBar()->x(), W.height());
    auto Screen = [&] {
        return W.screen()->grabWindow(W.winId()).toImage().convertToFormat(QImage::Format_RGB32).copy(Cells);
    };
    auto Shows = [&] { return Screen() == W.Image().copy(Cells); };
    const uint64_t Full = W.Painter()->FullRedrawCount();
    for (int Step = 0; Step < 60; ++Step) {
        SCOPED_TRACE(Step);
        const uint64_t Paints = W.Painter()->PaintCount();
        // Now and then half a page at once: a move of many lines.
        const int Half = W.Model().Rows() * W.Model().Columns() / 2;
        const int N = 1 + static_cast<int>(Rng() % (Step % 10 == 9 ? Half : 25));
        W.Append(Data.data() + Rng() % (Data.size() - N), N);
        if (Step % 15 == 0) W.FollowEnd();
        // The window's own frame paints first; then its region reaches the screen.
        QDeadlineTimer Deadline(2000);
        while (W.Painter()->PaintCount() == Paints && !Deadline.hasExpired()) QTest::qWait(5);
        if (Step % 15 == 14) {
            // Two clicks on the scroll bar's arrow up: two lines back from
            // what the view shows, however far the slider lags behind it.
            const int Top = W.Model().Top();
            QTest::mouseClick(W.ScrollBar(), Qt::LeftButton, {}, QPoint(W.ScrollBar()->width() / 2, 4), 300);
            QTest::mouseClick(W.ScrollBar(), Qt::LeftButton, {}, QPoint(W.ScrollBar()->width() / 2, 4), 300);
            ASSERT_EQ(W.Model().Top(), Top - 2 * W.Model().Columns());
        }
        QTest::qWait(5);
        while (!Shows() && !Deadline.hasExpired()) QTest::qWait(5);
        ASSERT_TRUE(Shows());
    }
    EXPECT_EQ(W.Painter()->FullRedrawCount(), Full) << "each step should have kept the canvas";
}

// At two pixels per layout pixel, each layout position is doubled exactly,
// the glyphs are drawn at that resolution, and so is the caret.
TEST(PaintRatio, TwiceEveryLayoutPosition) {
    EnsureApp();
    TComWindow W;
    W.SetEditable(true);
    W.Entry().SetPortOpen(true);
    W.SetCanvasRatio(2);
    W.setFont(FontOfWidth(9));
    W.resize(400, 200);
    W.Image();
    ASSERT_EQ(W.Model().CharWidth(), 9);
    const int Cols = W.Model().Columns();
    const uint8_t Data[] = {0x12, 0x34, 0x41};
    W.Append(Data, 3);
    TCaret* C = W.Painter()->Caret();
    C->SetInterval(1000000);
    QImage Canvas = W.Image();
    ASSERT_EQ(Canvas.size(), QSize(800, 400));
    if (C->Drawn()) {
        C->BlinkTick();
        Canvas = W.Painter()->CaretCanvas().copy();
    }

    // Glyphs as the window's font draws them at the doubled resolution.
    auto ShowsAt = [&](const QString& Text, int X, int Y) {
        QImage G = test::Glyph(W, Text, 2);
        G.setDevicePixelRatio(1);
        QImage Part = Canvas.copy(X, Y, G.width(), G.height());
        Part.setDevicePixelRatio(1);
        return Part == G;
    };
    // Column 1's low digit at layout x 31 (half pixels dropped), the
    // character of column 2 after all hex columns.
    EXPECT_TRUE(ShowsAt("4", 62, 0));
    EXPECT_TRUE(ShowsAt("3", 44, 0));
    EXPECT_TRUE(ShowsAt("A", 2 * ((5 * Cols + 2 * 2) * 9 / 2), 0));
    EXPECT_FALSE(ShowsAt("4", 61, 0)) << "the glyph must sit at the doubled position, not near it";

    // The caret: at the cursor's high digit (column 3, layout x 67), a third
    // of a character wide and a line high, each layout pixel two by two.
    ASSERT_TRUE(C->Enabled());
    ASSERT_EQ(C->X(), 67);
    C->BlinkTick();
    ASSERT_TRUE(C->Drawn());
    const QImage WithCaret = W.Painter()->CaretCanvas().copy();
    const QRect Expected(2 * C->X(), 2 * C->Y(), 2 * C->Width(), 2 * C->Height());
    int Inside = 0, Outside = 0;
    for (int Y = 0; Y < Canvas.height(); ++Y)
        for (int X = 0; X < Canvas.width(); ++X) {
            const bool Changed = Canvas.pixel(X, Y) != WithCaret.pixel(X, Y);
            if (Expected.contains(X, Y))
                Inside += Changed && (WithCaret.pixel(X, Y) & 0xFFFFFF) == (~Canvas.pixel(X, Y) & 0xFFFFFF);
            else Outside += Changed;
        }
    EXPECT_EQ(Inside, Expected.width() * Expected.height());
    EXPECT_EQ(Outside, 0);
}

// A byte without a glyph shows the same dot at any ratio, each layout pixel
// two by two at ratio 2, like every other glyph.
TEST(PaintRatio, PlaceholderScalesWithTheCanvas) {
    EnsureApp();
    QImage Cells[2];
    for (int Ratio : {1, 2}) {
        TComWindow W;
        W.SetCanvasRatio(Ratio);
        W.setFont(FontOfWidth(9));
        W.resize(400, 200);
        W.Image();
        const uint8_t Control = 0x01;
        W.Append(&Control, 1);
        const int X = 5 * W.Model().Columns() * 9 / 2;
        Cells[Ratio - 1] = W.Image().copy(X * Ratio, 0, 9 * Ratio, W.Model().LineHeight() * Ratio);
        Cells[Ratio - 1].setDevicePixelRatio(1);
    }
    EXPECT_EQ(Cells[1], Cells[0].scaled(Cells[1].size()));
}

} // namespace
} // namespace bp
