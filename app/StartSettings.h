// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's settings at start and at the end: the remembered ones (unless
// the command line asks for the defaults), with the command line's options
// over them, filled in as a user would; written back when the program ends.
// Threads: UI thread only.
#pragma once

#include "app/CommandLine.h"
#include "panel/PanelSettings.h"

namespace bp {

class TMainForm;

// Remembered settings with the command line's options over them. A choice the
// options make wins the flow/direction interlock over a remembered one.
TPanelSettings MergeOptions(TPanelSettings Settings, const TCommandLineOptions& Options);

// Fills a newly made panel: its own defaults, else the file at Path, then the
// options; with Options.Open, Open is pressed once the message loop runs (the
// panel shown and its windows laid out); with Options.CaptureFile, a capture
// to it (and its text log) starts at the first Open. Returns where the
// settings came from.
TSettingsSource StartPanel(TMainForm& Form, const TCommandLineOptions& Options, const QString& Path);

// The line the port list ends with for a settings file of its own: which
// port the file remembers. Reads the file only (no Qt font, no
// application object), and changes nothing, a damaged file included.
QString RememberedPortLine(const QString& Path);

// Writes what the panel and its windows show to Path; false on failure.
bool RememberPanel(const TMainForm& Form, const QString& Path);

} // namespace bp
