// SPDX-License-Identifier: GPL-3.0-or-later
// The caret inverts with a black pen in not-xor mode: NOT(0 XOR d) = NOT d for
// every channel, so a second pass restores each pixel exactly.
#include "terminal/Caret.h"

#include "platform/Base.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTimer>

namespace bp {

TCaret::TCaret(QObject* Owner) : QObject(Owner), FForm(dynamic_cast<TCaretHost*>(Owner)) {
    if (!FForm) throw Exception("Invalid class typecast");
    FPen = QPen(Qt::black, 1, Qt::SolidLine);
    SetSize(3, 10);
    FTimer = new QTimer(this);
    FTimer->setInterval(500);
    connect(FTimer, &QTimer::timeout, this, &TCaret::BlinkTick);
    FTimer->start();
}

TCaret::~TCaret() = default;

void TCaret::SetEnabled(bool On) {
    if (On) Show();
    else Hide();
}

uint32_t TCaret::Interval() const { return static_cast<uint32_t>(FTimer->interval()); }

void TCaret::SetInterval(uint32_t Ms) { FTimer->setInterval(RangeChecked<int>(Ms)); }

void TCaret::Toggle() {
    const int32_t Right = CheckedAdd(FX, FWidth - 1);
    const int32_t Bottom = CheckedAdd(FY, FHeight - 1);
    QImage& Canvas = FForm->CaretCanvas();
    if (Canvas.isNull()) return;
    {
        QPainter P(&Canvas);
        P.translate(0, FForm->CaretCanvasShift(FY));
        P.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        // Width lines of Height pixels side by side: one rectangle, which a
        // canvas with more pixels per layout pixel scales exactly.
        P.fillRect(QRect(QPoint(FX, FY), QPoint(Right, Bottom)), FPen.color());
    }
    FForm->CaretChanged(QRect(QPoint(FX, FY), QPoint(Right, Bottom)));
}

template <typename F> void TCaret::ChangeGeometry(F Store) {
    const bool Visible = FEnabled && FDrawn;
    if (Visible) Toggle();
    Store();
    if (Visible) Toggle();
}

void TCaret::SetHeight(int32_t Value) {
    ChangeGeometry([&] { FHeight = SizeRule(Value); });
}

void TCaret::SetWidth(int32_t Value) {
    ChangeGeometry([&] { FWidth = SizeRule(Value); });
}

void TCaret::SetSize(int32_t Width, int32_t Height) {
    ChangeGeometry([&] {
        FWidth = SizeRule(Width);
        FHeight = SizeRule(Height);
    });
}

void TCaret::SetPos(int32_t X, int32_t Y) {
    ChangeGeometry([&] {
        FX = X;
        FY = Y;
    });
}

void TCaret::Show() {
    FEnabled = true;
    if (!FDrawn && FPhase) {
        Toggle();
        FDrawn = true;
    }
}

void TCaret::Hide() {
    FEnabled = false;
    if (FDrawn) Toggle();
    FDrawn = false;
}

void TCaret::Repainted() { FDrawn = false; }

void TCaret::BlinkTick() {
    FPhase = !FPhase;
    if (FPhase) {
        if (FEnabled && !FDrawn) {
            Toggle();
            FDrawn = true;
        }
    } else if (FEnabled && FDrawn) {
        Toggle();
        FDrawn = false;
    }
}

} // namespace bp
