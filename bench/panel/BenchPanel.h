// SPDX-License-Identifier: GPL-3.0-or-later
// What the panel benchmarks share: the program's application object with
// the port folder in a temporary folder, the event loop run the way the
// program runs it, and a panel opened on a linked port. UI thread only.
#pragma once

#include <cstdio>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "panel/MainForm.h"
#include "platform/gui/Application.h"
#include "tests/support/PortFolder.h"

namespace bp::bench {

// The application on the offscreen platform unless QT_QPA_PLATFORM names
// another, with a port folder of its own for its lifetime.
class TBenchApp {
public:
    TBenchApp(int& Argc, char** Argv) : App(Offscreen(Argc), Argv) { App.SetTitle("Bytepane"); }
    test::TPortFolder Ports;
    TApplication App;

private:
    // Chooses the platform before the application object starts.
    static int& Offscreen(int& Argc) {
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        return Argc;
    }
};

// Runs the event loop the way the program does: asleep until there is work.
// (A loop of processEvents calls that return at once would spin the UI thread
// and take a processor from the threads being measured.) A 10 ms wake-up
// lets the caller see its own flags.
inline void WaitForEvents() {
    QTimer WakeUp;
    WakeUp.setSingleShot(true);
    WakeUp.start(10);
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Shows Form and opens Port at 115200; false, said on stderr, when the
// panel does not connect.
inline bool OpenPanel(TMainForm& Form, int Port) {
    Form.show();
    Form.PortNumber->setText(QString::number(Port));
    Form.BaudRate->setText("115200");
    Form.OpenButtonClick();
    if (Form.Com()->Connected()) return true;
    std::fprintf(stderr, "could not open port %d\n", Port);
    return false;
}

} // namespace bp::bench
