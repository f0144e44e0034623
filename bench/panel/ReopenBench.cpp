// SPDX-License-Identifier: GPL-3.0-or-later
// How soon a lost port is open and showing bytes again: a pseudo-terminal's
// far end closes, the panel waits, and the port's link is made again to a new
// pair; the time from the link's making to the first byte shown in the
// Receive window, over a number of cycles (median and max).
// Run: build/bench/bench_reopen [cycles]  (QT_QPA_PLATFORM=offscreen)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/panel/BenchPanel.h"
#include "panel/Reopener.h"
#include "terminal/ComWindow.h"
#include "tests/support/PortFolder.h"
#include "tests/support/PtyPair.h"

namespace {

using TClock = std::chrono::steady_clock;
using bp::bench::WaitForEvents;

template <typename F> bool WaitUntil(F Done, double LimitSeconds = 10) {
    const auto Start = TClock::now();
    while (!Done()) {
        if (std::chrono::duration<double>(TClock::now() - Start).count() > LimitSeconds) return false;
        WaitForEvents();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int Cycles = argc > 1 ? std::atoi(argv[1]) : 20;
    bp::bench::TBenchApp Bench(argc, argv);

    // Only the far end is kept: the panel opens the terminal side.
    auto Far = std::make_unique<bp::test::TPtyPair>(bp::test::TPtyPair::psRaw, bp::test::TPtyPair::hdFarEnd);
    bp::test::LinkPort(5, Far->SlavePath);
    bp::TMainForm Form;
    if (!bp::bench::OpenPanel(Form, 5)) return 1;
    std::vector<double> Times;
    for (int Cycle = 0; Cycle < Cycles; ++Cycle) {
        Far->CloseMaster();
        if (!WaitUntil([&] { return Form.Reopener()->Waiting(); })) {
            std::fprintf(stderr, "cycle %d: the loss was not seen\n", Cycle);
            return 1;
        }
        bp::test::UnlinkPort(5);
        Far = std::make_unique<bp::test::TPtyPair>(bp::test::TPtyPair::psRaw, bp::test::TPtyPair::hdFarEnd);
        const int32_t Before = Form.ReceiveWindow()->Count();
        const auto Start = TClock::now();
        bp::test::LinkPort(5, Far->SlavePath);
        bool Written = false;
        if (!WaitUntil([&] {
                if (!Written && Form.Com()->Connected()) Written = write(Far->Master, "x", 1) == 1;
                return Form.ReceiveWindow()->Count() > Before;
            })) {
            std::fprintf(stderr, "cycle %d: not reopened\n", Cycle);
            return 1;
        }
        Times.push_back(std::chrono::duration<double>(TClock::now() - Start).count() * 1000);
    }
    Far->CloseMaster();
    std::sort(Times.begin(), Times.end());
    std::printf("reopen, link made to first byte shown, %d cycles: median %.1f ms, max %.1f ms\n", Cycles,
                Times[Times.size() / 2], Times.back());
    return 0;
}
