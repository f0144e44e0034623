// SPDX-License-Identifier: GPL-3.0-or-later
// Shared helpers of the window tests: the application object, fonts of a
// chosen character width, and pixel checks on a window's canvas.
#pragma once

#include "terminal/ComWindow.h"
#include "tests/support/QtApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QtMath>

#include <memory>
#include <string>

namespace bp::test {

inline void EnsureApp() { EnsureApp("test_terminal"); }

// The window's font at the pixel size whose "H" is CharWidth pixels wide.
inline QFont FontOfWidth(int CharWidth) {
    QFont F(QStringLiteral("Courier New"));
    F.setStyleHint(QFont::TypeWriter);
    F.setFixedPitch(true);
    for (int Px = 1; Px < 80; ++Px) {
        F.setPixelSize(Px);
        if (QFontMetrics(F).horizontalAdvance(QLatin1Char('H')) == CharWidth) return F;
    }
    ADD_FAILURE() << "no font size gives a character width of " << CharWidth;
    return F;
}

// Shows W with an 8-pixel font at its designed size: ten columns, the
// character column from 200 pixels.
inline void ShowTenColumns(TComWindow& W) {
    W.setFont(FontOfWidth(8));
    W.resize(298, 257);
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    W.Image();
    ASSERT_EQ(W.Model().Columns(), 10);
}

// Text as the window's font draws it with its top-left corner at (0, 0) on
// the window colour, one line high, at Ratio pixels per layout pixel.
inline QImage Glyph(const QWidget& W, const QString& Text, qreal Ratio = 1) {
    const QFontMetrics M(W.font());
    QImage G(qCeil(M.horizontalAdvance(Text) * Ratio), qCeil(M.height() * Ratio), QImage::Format_RGB32);
    G.setDevicePixelRatio(Ratio);
    G.fill(W.palette().color(QPalette::Base));
    QPainter P(&G);
    P.setFont(W.font());
    P.setPen(W.palette().color(QPalette::Text));
    P.drawText(0, M.ascent(), Text);
    return G;
}

// True when the canvas shows Text drawn with its top-left corner at (X, Y).
inline bool ShowsAt(const QImage& Canvas, const QWidget& W, const QString& Text, int X, int Y) {
    const QImage G = Glyph(W, Text);
    if (X + G.width() > Canvas.width() || Y + G.height() > Canvas.height()) return false;
    return Canvas.copy(X, Y, G.width(), G.height()) == G;
}

// The number of pixels that differ between two canvases of the same size.
inline int DifferentPixels(const QImage& A, const QImage& B) {
    int N = 0;
    for (int Y = 0; Y < A.height(); ++Y)
        for (int X = 0; X < A.width(); ++X) N += A.pixel(X, Y) != B.pixel(X, Y);
    return N;
}

} // namespace bp::test
