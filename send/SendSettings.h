// SPDX-License-Identifier: GPL-3.0-or-later
// What the Send window remembers between runs: its place, its mode and line
// ending, the lines sent (the newest HistoryLimit) and the stored sequences,
// in the program's settings file under [Send].
// Threads: UI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QRect>

#include "send/SendLine.h"

class QSettings;

namespace bp {

// A line as it was sent: its mode and what was typed (UTF-8).
struct THistoryLine {
    TSendMode Mode = smHex;
    std::string Text;
    bool operator==(const THistoryLine&) const = default;
};

struct TSendSettings {
    static constexpr size_t HistoryLimit = 200;
    // A repeat is 0 (sent once) or from MinRepeatMs to MaxRepeatMs.
    static constexpr int32_t MinRepeatMs = 10;
    static constexpr int32_t MaxRepeatMs = 3600000;
    std::optional<QRect> Geometry; // client area on the desktop, once shown
    TSendMode Mode = smHex;
    TLineEnding Ending = leNone;
    std::vector<THistoryLine> History; // oldest first
    std::vector<TSequence> Sequences;
    bool operator==(const TSendSettings&) const = default;
};

// A window's remembered place in the current group: false when the value
// there is no rectangle a screen could show. A missing key reads as true.
bool ReadPlace(QSettings& File, std::optional<QRect>& Place);

// Reads the [Send] group into Settings; false, with Settings as it was, when
// any value there is unreadable or out of range. A missing group reads as true.
bool ReadSendSettings(QSettings& File, TSendSettings& Settings);
void WriteSendSettings(QSettings& File, const TSendSettings& Settings);

} // namespace bp
