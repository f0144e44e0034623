// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry of Bytepane: reads the command line, then runs the
// application object with its title, the control panel as the main form, and
// the message loop until the panel closes.
#include <cstdio>

#include <QStringList>

#include "app/CommandLine.h"
#include "app/EndSignals.h"
#include "app/StartSettings.h"
#include "panel/MainForm.h"
#include "platform/device/PortList.h"
#include "platform/gui/Application.h"

namespace {

// The application object and the panel, from start to the settings written
// at the end; the message loop's result.
int RunPanel(const bp::TCommandLineOptions& Options, char** argv) {
    // Qt's own options are not passed on (the parser has already refused
    // them); its environment variables still work.
    int QtArgc = 1;
    bp::TApplication App(QtArgc, argv);
    App.SetTitle("Bytepane");
    // Lets the desktop match the windows to the installed menu entry and icon.
    App.setDesktopFileName("org.bytepane.Bytepane");
    bp::TMainForm MainForm;
    const QString SettingsPath = Options.SettingsFile ? *Options.SettingsFile : bp::SettingsPath();
    switch (bp::StartPanel(MainForm, Options, SettingsPath)) {
    case bp::ssDamaged:
        std::fprintf(stderr,
                     "bytepane: the settings in %s could not be read; they were set aside as %s.bad "
                     "and the defaults are used.\n",
                     qPrintable(SettingsPath), qPrintable(SettingsPath));
        break;
    case bp::ssNotRegular:
        std::fprintf(stderr,
                     "bytepane: %s is not a regular file; the defaults are used and the settings are not "
                     "written there.\n",
                     qPrintable(SettingsPath));
        break;
    default: break;
    }
    new bp::TEndSignalWatch(&MainForm); // owned by the panel
    App.SetMainForm(&MainForm);
    const int Result = App.Run();
    if (bp::IsNotRegularFile(SettingsPath))
        std::fprintf(stderr, "bytepane: the settings were not written: %s is not a regular file.\n",
                     qPrintable(SettingsPath));
    else if (!bp::RememberPanel(MainForm, SettingsPath))
        std::fprintf(stderr, "bytepane: the settings could not be written to %s.\n", qPrintable(SettingsPath));
    App.SetMainForm(nullptr);
    return Result;
}

} // namespace

int main(int argc, char** argv) {
    // The command line is read before the application object exists: help,
    // the version and a bad option need no display, and no window appears.
    QStringList Arguments;
    for (int I = 0; I < argc; ++I) Arguments << QString::fromLocal8Bit(argv[I]);
    bp::TCommandLine CommandLine;
    switch (CommandLine.Parse(Arguments)) {
    case bp::TCommandLine::caHelp: std::fputs(qPrintable(bp::TCommandLine::HelpText()), stdout); return 0;
    case bp::TCommandLine::caVersion: std::fputs(qPrintable(bp::TCommandLine::VersionText()), stdout); return 0;
    case bp::TCommandLine::caError:
        std::fprintf(stderr, "bytepane: %s\nTry 'bytepane --help' for more information.\n",
                     qPrintable(CommandLine.ErrorText()));
        return 2;
    case bp::TCommandLine::caRun: break;
    }
    if (CommandLine.Options().List) {
        std::fputs(bp::FormatPortList(bp::ListPorts()).c_str(), stdout);
        if (CommandLine.Options().SettingsFile)
            std::fputs(qPrintable(bp::RememberedPortLine(*CommandLine.Options().SettingsFile)), stdout);
        return 0;
    }
    // From here on a signal that asks the program to end ends it as Exit does.
    bp::CatchEndSignals();
    const int Result = RunPanel(CommandLine.Options(), argv);
    bp::EndBySignal();
    return Result;
}
