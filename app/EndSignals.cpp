// SPDX-License-Identifier: GPL-3.0-or-later
// Ending on SIGTERM, SIGHUP and SIGINT as on Exit, through a self-pipe into
// the message loop.
#include "app/EndSignals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

namespace bp {

namespace {

constexpr int Signals[] = {SIGTERM, SIGHUP, SIGINT};

// Written by the handler, read by the UI thread; set up before any handler
// is installed and never closed (the process ends with them open).
int WakeRead = -1, WakeWrite = -1;
volatile std::sig_atomic_t CaughtSignal = 0;

extern "C" void OnEndSignal(int Signal) {
    const int SavedErrno = errno;
    if (CaughtSignal != 0) {
        // The first one is still being handled and the user asks again.
        ::signal(Signal, SIG_DFL);
        ::raise(Signal); // delivered when the handler returns
    } else {
        CaughtSignal = Signal;
        const char Byte = 1;
        // The pipe is non-blocking: when it is full a wake-up is already due.
        [[maybe_unused]] ssize_t N = ::write(WakeWrite, &Byte, 1);
    }
    errno = SavedErrno;
}

} // namespace

void CatchEndSignals() {
    if (WakeRead >= 0) return;
    int Pipe[2];
    // Without the pipe the signals keep their default action.
    if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    WakeRead = Pipe[0];
    WakeWrite = Pipe[1];
    for (int Signal : Signals) {
        struct sigaction Old {};
        if (::sigaction(Signal, nullptr, &Old) == 0 && Old.sa_handler == SIG_IGN) continue;
        struct sigaction Action {};
        Action.sa_handler = OnEndSignal;
        sigemptyset(&Action.sa_mask);
        // A signal during a blocking call (a device write, a poll) makes it
        // return EINTR only where it would on any other signal.
        Action.sa_flags = SA_RESTART;
        ::sigaction(Signal, &Action, nullptr);
    }
}

int EndSignal() { return CaughtSignal; }

TEndSignalWatch::TEndSignalWatch(QWidget* Form) : QObject(Form), FForm(Form) {
    if (WakeRead < 0) return;
    FNotifier = new QSocketNotifier(WakeRead, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TEndSignalWatch::Caught);
    // A signal that came before the loop ran is handled once it runs.
}

void TEndSignalWatch::Caught() {
    char Bytes[16];
    while (::read(WakeRead, Bytes, sizeof Bytes) > 0) {}
    if (EndSignal() == 0) return;
    FNotifier->setEnabled(false);
    // As the Exit button: the panel's close puts the port and the capture
    // back. A dialog's own loop (an error box, a file dialog) would keep the
    // main loop from ending: every loop is asked to end.
    FForm->close();
    QCoreApplication::exit(0);
}

void EndBySignal() {
    const int Signal = EndSignal();
    if (Signal == 0) return;
    std::fflush(nullptr);
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
}

} // namespace bp
