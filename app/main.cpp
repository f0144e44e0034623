// Program entry of Bytepane: reads the command line, then runs the
// application object with its title, the control panel as the main form, and
// the message loop until the panel closes.
#include <cstdio>

#include <QStringList>

#include "platform/gui/Application.h"
#include "app/CommandLine.h"
#include "panel/MainForm.h"
#include "platform/device/PortList.h"
#include "app/StartSettings.h"

int main(int argc, char** argv) {
    // The command line is read before the application object exists: help,
    // the version and a bad option need no display, and no window appears.
    QStringList Arguments;
    for (int I = 0; I < argc; ++I) Arguments << QString::fromLocal8Bit(argv[I]);
    bp::TCommandLine CommandLine;
    switch (CommandLine.Parse(Arguments)) {
    case bp::TCommandLine::caHelp:
        std::fputs(qPrintable(bp::TCommandLine::HelpText()), stdout);
        return 0;
    case bp::TCommandLine::caVersion:
        std::fputs(qPrintable(bp::TCommandLine::VersionText()), stdout);
        return 0;
    case bp::TCommandLine::caError:
        std::fprintf(stderr, "bytepane: %s\nTry 'bytepane --help' for more information.\n",
                     qPrintable(CommandLine.ErrorText()));
        return 2;
    case bp::TCommandLine::caRun: break;
    }
    if (CommandLine.Options().List) {
        std::fputs(bp::FormatPortList(bp::ListPorts()).c_str(), stdout);
        return 0;
    }
    // Qt's own options are not passed on (the parser has already refused
    // them); its environment variables still work.
    int QtArgc = 1;
    bp::TApplication App(QtArgc, argv);
    App.SetTitle("Bytepane");
    // Lets the desktop match the windows to the installed menu entry and icon.
    App.setDesktopFileName("org.bytepane.Bytepane");
    int Result = 0;
    {
        bp::TMainForm MainForm;
        const QString SettingsPath = bp::SettingsPath();
        if (bp::StartPanel(MainForm, CommandLine.Options(), SettingsPath) == bp::ssDamaged)
            std::fprintf(stderr, "bytepane: the settings in %s could not be read; they were set aside as %s.bad "
                                 "and the defaults are used.\n",
                         qPrintable(SettingsPath), qPrintable(SettingsPath));
        App.SetMainForm(&MainForm);
        Result = App.Run();
        if (!bp::RememberPanel(MainForm, SettingsPath))
            std::fprintf(stderr, "bytepane: the settings could not be written to %s.\n", qPrintable(SettingsPath));
        App.SetMainForm(nullptr);
    }
    return Result;
}
