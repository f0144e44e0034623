// SPDX-License-Identifier: GPL-3.0-or-later
// A scroll bar for a view whose rows keep coming. Its view sets its range and
// steps at each layout, and lays out the bars in a way that repaints both of
// them each time; the style then draws the whole bar again. This one asks
// for a paint only when what it shows changes (the handle, or an end reached),
// and while the mouse is away from it shows its last drawing again instead
// of having the style draw the same thing. A handle that only moves is
// drawn at most every PaceMs, and one that only shrinks at the end of the
// bar while its view follows the rows coming at most every FollowPaceMs:
// at a slow line that would be every take, and the style's drawing of a tall
// bar (its fills handed to worker threads) cost more than the rows.
// Threads: UI thread only, as any widget.
#pragma once

#include "bytes/Paces.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>

class QStyleOptionSlider;

namespace bp {

class TQuietScrollBar final : public QScrollBar {
public:
    static constexpr int PaceMs = pace::ScrollBarMs;
    static constexpr int FollowPaceMs = pace::FollowScrollBarMs;

    explicit TQuietScrollBar(Qt::Orientation Orientation, QWidget* Parent = nullptr);
    // Tests set other paces to see a burst of changes drawn once.
    void SetPaceMs(int MoveMs, int FollowMs) {
        FPaceMs = MoveMs;
        FFollowPaceMs = FollowMs;
    }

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
    // True when Now differs from the drawing only in its handle and the
    // last drawing is younger than the pace: a paint is set for the pace's end.
    bool Paced(const TLook& Now);
    TLook FDrawnLook; // of the drawing kept
    QPixmap FDrawing; // the last the style drew, while the mouse was away
    int FDrawn = 0;
    int FPaceMs = PaceMs;
    int FFollowPaceMs = FollowPaceMs;
    QElapsedTimer FSinceDrawn; // since the style last drew
    QTimer FPaced;             // the handle's paint put off to the pace
};

} // namespace bp
