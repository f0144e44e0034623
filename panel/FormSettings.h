// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered settings as the panel shows them: read off the panel and its
// windows, and put back into them as a user would.
// Threads: UI thread only.
#pragma once

#include "panel/PanelSettings.h"

namespace bp {

class TMainForm;

// The settings the panel and its windows show now.
TPanelSettings ShownSettings(const TMainForm& Form);
// Fills the panel's controls as a user would type and pick them (their change
// handlers run), the windows' fonts, buffer sizes and auto scroll, and puts
// the windows where they were when that place still lies on a screen.
void ApplySettings(TMainForm& Form, const TPanelSettings& Settings);

} // namespace bp
