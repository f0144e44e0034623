// SPDX-License-Identifier: GPL-3.0-or-later
// What the Frames window remembers between runs: its place, the filter, the
// longest row, the rows kept, how frames are read (the framing, decoder and
// check by name) and whether it records while closed, in the program's
// settings file under
// [Frames].
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QRect>

#include "frames/FrameHistory.h"

class QSettings;

namespace bp {

struct TFramesSettings {
    static constexpr int32_t MinKeptRows = 1000;
    static constexpr int32_t MaxKeptRows = 1000000;
    std::optional<QRect> Geometry; // client area on the desktop, once shown
    TFrameFilter Filter = ffBoth;
    int32_t MaxFrameBytes = static_cast<int32_t>(TFrameFeed::DefaultMaxFrameBytes);
    int32_t KeptRows = static_cast<int32_t>(TFrameFeed::DefaultCapacity);
    std::string Framing = "gap"; // as ReadFraming reads them
    std::string Decode = "none";
    std::string Check = "none";
    bool Lines = false; // the Lines view
    // The rows are recorded while the window is closed too, so what came
    // before it was opened is there.
    bool RecordClosed = true;
    bool operator==(const TFramesSettings&) const = default;
};

// Reads the [Frames] group into Settings; false, with Settings as it was,
// when any value there is unreadable or out of range. A missing group reads
// as true.
bool ReadFramesSettings(QSettings& File, TFramesSettings& Settings);
void WriteFramesSettings(QSettings& File, const TFramesSettings& Settings);

} // namespace bp
