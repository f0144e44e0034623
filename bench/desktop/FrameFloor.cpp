// SPDX-License-Identifier: GPL-3.0-or-later
// The floor on a desktop: the bare window of FloorWindow.h, fed by the clock
// at a given rate once a frame of the screen. What it costs is the reference
// Bytepane's cost at the same rate is set against (rates.py runs both in the
// same desktop).
//
//     bench_frame_floor <bytes per second> <width> <height>
//
// Everything runs on the UI thread.
#include "bench/desktop/FloorWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <bytes per second> <width> <height>\n", argv[0]);
        return 2;
    }
    const double Rate = std::atof(argv[1]);
    bp::TFloorWindow Window(std::atoi(argv[2]), std::atoi(argv[3]));
    Window.show();
    QElapsedTimer Clock;
    QTimer Timer;
    Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer, &QTimer::timeout, &Window, [&] {
        Window.Frame(static_cast<long long>(Rate * static_cast<double>(Clock.nsecsElapsed()) / 1e9));
    });
    const QScreen* Screen = Window.screen();
    const double Refresh = Screen && Screen->refreshRate() > 1 ? Screen->refreshRate() : 60.0;
    Clock.start();
    Timer.start(std::max(1, static_cast<int>(1000.0 / Refresh + 0.5)));
    return App.exec();
}
