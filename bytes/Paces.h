// SPDX-License-Identifier: GPL-3.0-or-later
// Every pace at which the windows show what keeps coming, in one place with
// why each is what it is. Bytes may arrive faster than anyone can read and
// faster than a screen can show; each view shows the newest at a pace that
// reads the same as every change and costs a fraction of it. No Qt: plain
// numbers for the windows' timers.
#pragma once

#include <algorithm>
#include <cmath>

namespace bp::pace {

// The screen's frame, the shortest wait between two paints of a view: one
// refresh of the screen, from its rate in Hz; a screen that does not tell
// its rate (0, or a nonsense below 1 Hz) is taken as 60 Hz.
inline constexpr double DefaultScreenHz = 60.0;
inline int ScreenFrameMs(double RefreshHz) {
    const double Hz = RefreshHz > 1.0 ? RefreshHz : DefaultScreenHz;
    return std::max(1, static_cast<int>(std::lround(1000.0 / Hz)));
}

// The byte windows' painter: while more than a page arrives per screen
// frame, a paint that replaces the whole page before it can be read costs
// the most and shows nothing more, so paints come every FloodFrameMs then (at
// least 25 a second: a byte still shows within this and a paint's time). A
// window that is not shown is looked at every UnshownTickMs instead.
inline constexpr int FloodFrameMs = 40;
inline constexpr int UnshownTickMs = 250;

// Scroll bars of views whose rows keep coming: while they come the handle
// moves by a pixel or two a line, and the style's drawing of the bar costs
// more than the rows. A handle that moves is drawn at most every
// ScrollBarMs, and at most every FollowScrollBarMs while the view follows
// the end (the handle only creeps then); the user's own input shows at once.
inline constexpr int ScrollBarMs = 250;
inline constexpr int FollowScrollBarMs = 1000;

// The Frames window's takes of new rows. While the line is quiet it looks
// every QuietTakeMs (never more than once a screen frame), so a frame after
// a silence (a question, or its answer) shows within a tenth of a second.
// While rows come at every look it takes every StreamTakeMs: each take
// scrolls the rows shown and paints the new ones, and a stream reads the same
// at that rate for less than half the cost. While each take brings a page of
// rows or more, no row stays in view long enough to be read before the next
// replaces it: every FloodTakeMs then (a second, as a following scroll bar's
// pace: each such take paints a page of new rows), and every row is kept to
// scroll back to.
inline constexpr int QuietTakeMs = 100;
inline constexpr int StreamTakeMs = 250;
inline constexpr int FloodTakeMs = 1000;

// A find in a view that holds more than one look can read (a ring of many
// megabytes, a long history of rows) searches in slices of FindSliceMs from
// the event loop, so typing and painting go on between them; a count of
// matches shown follows the bytes that keep coming every FindRefreshMs.
inline constexpr int FindSliceMs = 8;
inline constexpr int FindRefreshMs = 250;

} // namespace bp::pace
