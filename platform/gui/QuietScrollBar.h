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
// A view whose position lives in a model of its own (a terminal window) hands
// the bar its values through Values and Follow: they are taken at once for
// the user's own moves, and at the same paces while rows stream in, so the
// slider that creeps a pixel a line is not set at every frame; the user's
// input on the bar takes the latest values first, so a click scrolls from
// what the view shows.
// Threads: UI thread only, as any widget.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>

#include <functional>

class QStyleOptionSlider;

namespace bp {

class TQuietScrollBar final : public QScrollBar {
public:
    // The view gives the paces (its owner's, named with the other paces of
    // the windows).
    TQuietScrollBar(Qt::Orientation Orientation, int PaceMs, int FollowPaceMs, QWidget* Parent = nullptr);
    // Tests set other paces to see a burst of changes drawn once.
    void SetPaceMs(int MoveMs, int FollowMs) {
        FPaceMs = MoveMs;
        FFollowPaceMs = FollowMs;
    }

    // How many paints the style drew (the others showed the last drawing).
    int Drawn() const { return FDrawn; }

    // The values a model-fed bar shows, read when it takes them.
    struct TValues {
        int Max = 0;
        int Position = 0;
        int Page = 1;
    };
    std::function<TValues()> Values;
    // The view's values changed: taken at once when Now, else within the
    // pace since they were last taken (the follow pace while Following).
    void Follow(bool Now, bool Following);
    // Takes the values at once, without raising valueChanged: the view
    // already made the change they tell of.
    void ShowValues();
    bool ValuesWaiting() const { return FValuesDue.isActive(); }

protected:
    bool event(QEvent* Event) override;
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
    int FPaceMs;
    int FFollowPaceMs;
    QElapsedTimer FSinceDrawn;  // since the style last drew
    QTimer FPaced;              // the handle's paint put off to the pace
    QElapsedTimer FSinceValues; // since a model-fed bar last took its values
    QTimer FValuesDue;          // its values put off to the pace
};

} // namespace bp
