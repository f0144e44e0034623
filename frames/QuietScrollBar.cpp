// SPDX-License-Identifier: GPL-3.0-or-later
#include "frames/QuietScrollBar.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace bp {

// Compares snapshots of what decides the bar's appearance. A paint away from the mouse has the
// style draw into a pixmap only when the snapshot differs from the one stored with it, so both
// must be replaced together. A slider change is checked against the same snapshot before a repaint
// is requested.
TQuietScrollBar::TLook TQuietScrollBar::Look(const QStyleOptionSlider& Option) const {
    // The ends are tested apart from the handle: in a range of 0 to 100000, a step from 1 to 0 can
    // leave the handle on the same pixel.
    return {size(),
            devicePixelRatioF(),
            style()->subControlRect(QStyle::CC_ScrollBar, &Option, QStyle::SC_ScrollBarSlider, this),
            value() <= minimum(),
            value() >= maximum(),
            static_cast<int>(Option.state),
            palette().cacheKey()};
}

TQuietScrollBar::TLook TQuietScrollBar::Look() const {
    QStyleOptionSlider Option;
    initStyleOption(&Option);
    return Look(Option);
}

void TQuietScrollBar::sliderChange(SliderChange Change) {
    // With no drawing kept, FDrawnLook describes nothing on screen, so the change must go through.
    if (Change == SliderOrientationChange || FDrawing.isNull() || Look() != FDrawnLook)
        QScrollBar::sliderChange(Change);
}

void TQuietScrollBar::paintEvent(QPaintEvent* Event) {
    // Under the mouse the bar shows what is hovered or pressed, which only
    // the bar's own paint knows: the style draws it, and the drawing kept
    // is let go.
    if (underMouse() || isSliderDown() || QApplication::mouseButtons() != Qt::NoButton) {
        FDrawing = QPixmap();
        ++FDrawn;
        QScrollBar::paintEvent(Event);
        return;
    }
    QStyleOptionSlider Option;
    initStyleOption(&Option);
    Option.subControls = QStyle::SC_All;
    const TLook Now = Look(Option);
    if (FDrawing.isNull() || Now != FDrawnLook) {
        const qreal Ratio = devicePixelRatioF();
        // Sized in device pixels: a 17 x 400 bar at ratio 1.5 gets 26 x 600.
        FDrawing = QPixmap(size() * Ratio);
        FDrawing.setDevicePixelRatio(Ratio);
        // A new pixmap's contents are undefined until filled.
        FDrawing.fill(Qt::transparent);
        QPainter P(&FDrawing);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &Option, &P, this);
        FDrawnLook = Now;
        ++FDrawn;
    }
    QPainter P(this);
    P.setClipRegion(Event->region());
    P.drawPixmap(0, 0, FDrawing);
}

} // namespace bp
