// SPDX-License-Identifier: GPL-3.0-or-later
// What the Answers window remembers between runs: its place, the rules (as
// a rules file's lines) and the switch that pauses them all, in the
// program's settings file under [Answers].
// Threads: UI thread only.
#pragma once

#include <optional>
#include <vector>

#include <QRect>

#include "bytes/Answers.h"

class QSettings;

namespace bp {

struct TAnswersSettings {
    std::optional<QRect> Geometry; // client area on the desktop, once shown
    std::vector<TAnswerRule> Rules;
    bool Paused = false;
    bool operator==(const TAnswersSettings&) const = default;
};

// Reads the [Answers] group into Settings; false, with Settings as it was,
// when any value there is unreadable (a rule that is not a rules file's
// line). A missing group reads as true.
bool ReadAnswersSettings(QSettings& File, TAnswersSettings& Settings);
void WriteAnswersSettings(QSettings& File, const TAnswersSettings& Settings);

} // namespace bp
