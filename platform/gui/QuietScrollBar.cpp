// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/QuietScrollBar.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>

namespace bp {

TQuietScrollBar::TQuietScrollBar(Qt::Orientation Orientation, int PaceMs, int FollowPaceMs, QWidget* Parent)
    : QScrollBar(Orientation, Parent), FPaceMs(PaceMs), FFollowPaceMs(FollowPaceMs) {
    FPaced.setSingleShot(true);
    FPaced.setTimerType(Qt::PreciseTimer);
    connect(&FPaced, &QTimer::timeout, this, [this] { update(); });
    FValuesDue.setSingleShot(true);
    connect(&FValuesDue, &QTimer::timeout, this, &TQuietScrollBar::ShowValues);
}

void TQuietScrollBar::Follow(bool Now, bool Following) {
    const int Pace = Following ? FFollowPaceMs : FPaceMs;
    const qint64 Since = FSinceValues.isValid() ? FSinceValues.elapsed() : Pace;
    const int Left = static_cast<int>(Pace - Since);
    // A wait set while the view followed is cut short once it no longer does.
    if (Now || Since >= Pace) ShowValues();
    else if (!FValuesDue.isActive() || FValuesDue.remainingTime() > Left) FValuesDue.start(Left);
}

void TQuietScrollBar::ShowValues() {
    FValuesDue.stop();
    FSinceValues.restart();
    if (!Values) return;
    const TValues V = Values();
    const QSignalBlocker Quiet(this);
    setPageStep(V.Page);
    setRange(0, V.Max);
    setValue(V.Position);
}

bool TQuietScrollBar::event(QEvent* Event) {
    // The user scrolls from what the view shows, not from a slider that has
    // not caught up with it yet.
    if (FValuesDue.isActive()) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress: ShowValues(); break;
        default: break;
        }
    }
    return QScrollBar::event(Event);
}

TQuietScrollBar::TLook TQuietScrollBar::Look(const QStyleOptionSlider& Option) const {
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

bool TQuietScrollBar::Paced(const TLook& Now) {
    // Only the handle moved: it follows at the pace, the slower one while it
    // stays at the end; an end reached or left, a new size or state shows at
    // once, as does everything under the mouse.
    TLook Handle = Now;
    Handle.Handle = FDrawnLook.Handle;
    if (FDrawing.isNull() || Handle != FDrawnLook || underMouse() || !FSinceDrawn.isValid()) return false;
    const int Pace = Now.AtMax && FDrawnLook.AtMax ? FFollowPaceMs : FPaceMs;
    const qint64 Since = FSinceDrawn.elapsed();
    if (Since >= Pace) return false;
    const int Left = static_cast<int>(Pace - Since);
    if (!FPaced.isActive() || FPaced.remainingTime() > Left) FPaced.start(Left);
    return true;
}

void TQuietScrollBar::sliderChange(SliderChange Change) {
    if (Change == SliderOrientationChange || FDrawing.isNull()) {
        QScrollBar::sliderChange(Change);
        return;
    }
    const TLook Now = Look();
    if (Now != FDrawnLook && !Paced(Now)) QScrollBar::sliderChange(Change);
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
    // A paint for something else (the view lays its bars out again at each
    // take) shows the last drawing while the handle's own paint waits.
    if (FDrawing.isNull() || (Now != FDrawnLook && !Paced(Now))) {
        const qreal Ratio = devicePixelRatioF();
        FDrawing = QPixmap(size() * Ratio);
        FDrawing.setDevicePixelRatio(Ratio);
        FDrawing.fill(Qt::transparent);
        QPainter P(&FDrawing);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &Option, &P, this);
        FDrawnLook = Now;
        FSinceDrawn.restart();
        FPaced.stop();
        ++FDrawn;
    }
    QPainter P(this);
    P.setClipRegion(Event->region());
    P.drawPixmap(0, 0, FDrawing);
}

} // namespace bp
