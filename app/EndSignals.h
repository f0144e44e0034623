// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that ask the program to end (SIGTERM from kill or a desktop
// logout, SIGHUP from a closed terminal, SIGINT from Ctrl+C) end it as the
// panel's Exit button does: the port closed and its line restored, the
// capture stopped, the settings written. The handler only writes to a pipe
// that the message loop watches; the work runs on the UI thread.
// Threads: UI thread only; the handler itself runs on whatever thread the
// kernel picks and touches nothing but the pipe and a flag.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace bp {

// Installs the handlers. A signal that the program was started with ignored
// (nohup, a background job) stays ignored. A second signal while the first is
// still being handled ends the program at once, as if there were no handler:
// a disk that hangs never keeps a user from ending it.
void CatchEndSignals();

// The signal that asked the program to end; 0 while none has.
int EndSignal();

// Once the application object exists: a caught signal closes Form as its Exit
// button does and ends the message loop, even from inside a dialog's own loop.
class TEndSignalWatch : public QObject {
public:
    explicit TEndSignalWatch(QWidget* Form);

private:
    void Caught();

    QWidget* FForm;
    QSocketNotifier* FNotifier = nullptr;
};

// After everything has been put back: ends the process by the signal that
// asked for it, so that whoever started the program sees it end by that
// signal (a shell stops a script on Ctrl+C). Does nothing when none did.
void EndBySignal();

} // namespace bp
