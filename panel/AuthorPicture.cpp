// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's picture, drawn at start instead of stored as a bitmap.
#include "panel/AuthorPicture.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace bp {

// The panel's picture: a nine-pin serial plug above a row of hex digits.
QPixmap MakeAuthorPicture(const QColor& Face) {
    QPixmap Picture(80, 80);
    Picture.fill(Face);
    QPainter P(&Picture);
    P.setRenderHint(QPainter::Antialiasing);

    // The plug's shell: a trapezoid, wider at the top, with rounded corners.
    QPainterPath Shell;
    Shell.moveTo(8, 14);
    Shell.lineTo(72, 14);
    Shell.lineTo(64, 46);
    Shell.lineTo(16, 46);
    Shell.closeSubpath();
    P.setPen(QPen(QColor(40, 40, 48), 2));
    P.setBrush(QColor(150, 156, 168));
    P.drawPath(Shell);
    // The pins: five above, four below.
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(230, 190, 60));
    for (int I = 0; I < 5; ++I) P.drawEllipse(QPointF(18 + I * 11, 24), 3.2, 3.2);
    for (int I = 0; I < 4; ++I) P.drawEllipse(QPointF(23.5 + I * 11, 36), 3.2, 3.2);
    // The screws either side.
    P.setBrush(QColor(70, 70, 80));
    P.drawEllipse(QPointF(4, 30), 3, 3);
    P.drawEllipse(QPointF(76, 30), 3, 3);

    // Bytes on the line.
    QFont Mono("Courier New");
    Mono.setStyleHint(QFont::Monospace);
    Mono.setPixelSize(13);
    Mono.setBold(true);
    P.setFont(Mono);
    P.setPen(QColor(0, 0, 128));
    P.drawText(QRect(0, 52, 80, 14), Qt::AlignCenter, QStringLiteral("42 50"));
    P.setPen(QColor(128, 0, 0));
    P.drawText(QRect(0, 65, 80, 14), Qt::AlignCenter, QStringLiteral("0D 0A"));
    return Picture;
}

} // namespace bp
