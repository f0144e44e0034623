// SPDX-License-Identifier: GPL-3.0-or-later
// The column of the panel and its two terminal windows at the left edge of the
// screen, laid out by their outer frames: the Receive window above the panel,
// the Transmit window below it, the three frames touching, all inside the
// screen's available area. A window manager frames a window only after it is
// mapped, so the column is laid out again once the real frames are known.
// Threads: UI thread only.
#pragma once

#include <cstdint>

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace bp {

// The outer rectangles of the three windows.
struct TColumn {
    QRect Panel, Receive, Transmit;
    bool operator==(const TColumn&) const = default;
};

// The column in Available for a panel whose outer size is PanelOuter: the
// panel vertically centred at the left edge (an odd pixel left over goes
// below it), the Receive window from the top of the area down to the panel,
// the Transmit window from the panel to the bottom, all three as wide as the
// panel. Raises EIntOverflow for an area no screen has.
TColumn ArrangeColumn(const QRect& Available, const QSize& PanelOuter);

// The Send window's outer rectangle under the Transmit window's (as wide),
// and the Transmit window's. Where the area has no room below it, the
// Transmit window gives way down to 100 pixels and the Send window
// takes between SendMinHeight and SendHeight; where even that does not fit,
// the Send window goes beside the Transmit window, level with its foot.
struct TSendPlace {
    QRect Transmit, Send;
    bool operator==(const TSendPlace&) const = default;
};
TSendPlace PlaceSendWindow(const QRect& Available, const QRect& TransmitOuter, int32_t SendHeight,
                           int32_t SendMinHeight);

// The Frames window's outer rectangle: beside the column, right of the
// Receive and Transmit windows and as tall as both, FramesWidth wide or what
// the area leaves; where the area leaves less than MinFramesWidth, at its
// right edge over the column.
QRect PlaceFramesWindow(const QRect& Available, const QRect& ReceiveOuter, const QRect& TransmitOuter,
                        int32_t FramesWidth);
inline constexpr int32_t MinFramesWidth = 320;

// Keeps the three windows in their column while the window manager frames
// them: each window is watched from its first showing until its frame has
// arrived (or a bounded wait has passed), and the column is laid out again
// whenever a frame turns out other than the one it was laid out with. After
// that nothing follows the windows: a user's move is the user's.
class TWindowArranger : public QObject {
public:
    TWindowArranger(QWidget* Panel, QWidget* Receive, QWidget* Transmit);

    // Lays the column out with the frames known now; a window not framed yet
    // is taken to get the panel's frame (the same window manager draws both).
    void Arrange();
    // Stops laying out (windows placed some other way, e.g. remembered).
    void Stop();
    // Puts Send under the Transmit window at its first showing.
    void PlaceSend(QWidget* Send);
    // Puts Frames beside the column at its first showing.
    void PlaceFrames(QWidget* Frames);
    // Puts Answers beside the column, level with the Transmit window, at
    // its first showing.
    void PlaceAnswers(QWidget* Answers);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    enum { wPanel, wReceive, wTransmit, wCount };
    static constexpr int WatchMs = 3000; // how long a shown window is watched for its frame
    static constexpr int PollMs = 50;
    // A window manager that keeps moving the windows is not followed forever.
    static constexpr int MaxArrangements = 16;

    QMargins FrameOf(int Index) const;
    void Place(int Index, const QRect& Outer, const QMargins& Frame);

    QWidget* FWindows[wCount];
    QMargins FUsed[wCount]; // the frame each window was laid out with
    bool FWatching[wCount] = {true, true, true};
    bool FShown[wCount] = {}; // its watch period has started
    bool FPlacing = false;    // our own moves are not the window manager's
    int FPanelTop = 0;        // the panel's outer top in the last layout
    int FArranged = 0;
};

} // namespace bp
