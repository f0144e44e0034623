// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and end of the panel's remembered settings.
#include "app/StartSettings.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "panel/CaptureControl.h"
#include "panel/FormSettings.h"
#include "panel/MainForm.h"
#include "panel/Tap.h"
#include "send/AnswersForm.h"

namespace bp {

TPanelSettings MergeOptions(TPanelSettings S, const TCommandLineOptions& O) {
    if (O.Port) S.Port = *O.Port;
    if (O.BaudRate) S.BaudRate = *O.BaudRate;
    if (O.DataBits) S.DataIndex = *O.DataBits - 5;
    if (O.Parity) S.ParityIndex = *O.Parity;
    if (O.StopBits) S.StopIndex = *O.StopBits;
    if (O.Flow) {
        S.FlowIndex = *O.Flow;
        ExcludeRtsConflict(S.FlowIndex, S.DirIndex, true);
    }
    if (O.Dir) {
        S.DirIndex = *O.Dir;
        ExcludeRtsConflict(S.FlowIndex, S.DirIndex, false);
    }
    if (O.NoReopen) S.Reopen = false;
    // The Frames window's choices, which a capture reads its frames by too.
    if (O.Framing) S.Frames.Framing = *O.Framing;
    if (O.Decode) S.Frames.Decode = *O.Decode;
    if (O.Check) S.Frames.Check = *O.Check;
    return S;
}

TSettingsSource StartPanel(TMainForm& Form, const TCommandLineOptions& Options, const QString& Path) {
    // The defaults have no places: the column is laid out afresh.
    TPanelSettings Defaults = ShownSettings(Form);
    Defaults.PanelGeometry.reset();
    Defaults.Receive.Geometry.reset();
    Defaults.Transmit.Geometry.reset();
    TLoadedSettings Loaded{Defaults, ssMissing};
    if (!Options.Defaults) Loaded = LoadSettings(Path, Defaults);
    ApplySettings(Form, MergeOptions(Loaded.Settings, Options));
    // The capture holds the first byte of the first connection, whether the
    // command line or the user opens it.
    if (Options.CaptureFile) Form.Capture()->StartAtOpen(*Options.CaptureFile, Options.Overwrite);
    // The file's rules fill the Answers list and answer from the first
    // connection on (after the settings, so a rule may name a remembered
    // sequence).
    if (!Options.Answers.empty()) {
        Form.AnswersForm()->SetPaused(false);
        Form.AnswersForm()->SetRules(Options.Answers);
    }
    // The tap opens with the port, at the port's settings.
    if (Options.Tap) {
        TTapSettings Tap;
        Tap.Port = *Options.Tap;
        Form.Tap()->SetSettings(Tap);
    }
    if (Options.ReplayFile) Form.ReplayAtOpen(Options.ReplayLog, !Options.ReplayRx, Options.ReplaySpeed);
    // Pressed once the message loop runs: the panel is shown and its windows
    // laid out by then.
    if (Options.Open) QTimer::singleShot(0, &Form, [&Form] { Form.OpenButton->click(); });
    return Loaded.Source;
}

bool RememberPanel(const TMainForm& Form, const QString& Path) { return SaveSettings(Path, ShownSettings(Form)); }

QString RememberedPortLine(const QString& Path) {
    // A FIFO would hold the list until a writer came.
    if (IsNotRegularFile(Path)) return QStringLiteral("%1 is not a regular file: it holds no settings.\n").arg(Path);
    if (!QFileInfo::exists(Path)) return QStringLiteral("%1 holds no settings yet.\n").arg(Path);
    const QSettings File(Path, QSettings::IniFormat);
    bool Ok = false;
    const int Port = File.value(QStringLiteral("Port/Number")).toInt(&Ok);
    if (File.status() != QSettings::NoError || !Ok || Port < 0 || Port > 255)
        return QStringLiteral("%1 remembers no port that can be read.\n").arg(Path);
    return QStringLiteral("%1 remembers port %2.\n").arg(Path).arg(Port);
}

} // namespace bp
