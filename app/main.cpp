// Program entry of Bytepane: reads the command line, then runs the
// application object with its title, the control panel as the main form, and
// the message loop until the panel closes.
#include <cstdio>

#include <QStringList>

#include "Application.h"
#include "CommandLine.h"
#include "MainForm.h"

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
    // The panel does not take the options yet: they are checked above and
    // otherwise left unused. Qt's own options are not passed on either (the
    // parser has already refused them); its environment variables still work.
    int QtArgc = 1;
    bp::TApplication App(QtArgc, argv);
    App.SetTitle("Bytepane");
    // Lets the desktop match the windows to the installed menu entry and icon.
    App.setDesktopFileName("org.bytepane.Bytepane");
    int Result = 0;
    {
        bp::TMainForm MainForm;
        App.SetMainForm(&MainForm);
        Result = App.Run();
        App.SetMainForm(nullptr);
    }
    return Result;
}
