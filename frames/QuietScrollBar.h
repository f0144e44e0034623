// SPDX-License-Identifier: GPL-3.0-or-later
// A scroll bar for a view whose rows keep coming. Its view sets its range and
// steps at each layout, and lays out the bars in a way that repaints both of
// them each time; the style then draws the whole bar again. This one asks
// for a paint only when what it shows changes (the handle, or an end reached),
// and while the mouse is away from it shows its last drawing again instead
// of having the style draw the same thing.
// Threads: UI thread only, as any widget.
#pragma once

#include <QPixmap>
#include <QScrollBar>

class QStyleOptionSlider;

namespace bp {

class TQuietScrollBar final : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // How many paints the style drew (the others showed the last drawing).
    int Drawn() const { return FDrawn; }

protected:
    void sliderChange(SliderChange Change) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    // What decides the drawing: the size, the handle, the ends (whose arrows
    // a style may grey out), the state and the colours.
    struct TLook {
        QSize Size;
        qreal Ratio = 1;
        QRect Handle;
        bool AtMin = false, AtMax = false;
        int State = 0;
        qint64 Palette = 0;
        bool operator==(const TLook&) const = default;
    };
    TLook Look(const QStyleOptionSlider& Option) const;
    TLook Look() const;
    TLook FDrawnLook; // of the drawing kept
    QPixmap FDrawing; // the last the style drew, while the mouse was away
    int FDrawn = 0;
};

} // namespace bp
