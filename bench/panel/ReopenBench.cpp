// How soon a lost port is open and showing bytes again: a pseudo-terminal's
// far end closes, the panel waits, and the port's link is made again to a new
// pair; the time from the link's making to the first byte shown in the
// Receive window, over a number of cycles (median and max).
// Run: build/bench/bench_reopen [cycles]  (QT_QPA_PLATFORM=offscreen)
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/gui/Application.h"
#include "terminal/ComWindow.h"
#include "panel/MainForm.h"
#include "panel/Reopener.h"

namespace {

using TClock = std::chrono::steady_clock;

// Asleep until there is work, with a 10 ms wake-up to see the caller's flags.
void WaitForEvents() {
    QTimer WakeUp;
    WakeUp.setSingleShot(true);
    WakeUp.start(10);
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

template <typename F>
bool WaitUntil(F Done, double LimitSeconds = 10) {
    const auto Start = TClock::now();
    while (!Done()) {
        if (std::chrono::duration<double>(TClock::now() - Start).count() > LimitSeconds) return false;
        WaitForEvents();
    }
    return true;
}

// A new pair; only its master is kept (the panel opens the slave).
int NewMaster(std::string& Name) {
    char Buf[128] = {};
    termios Raw{};
    cfmakeraw(&Raw);
    int Master = -1, Slave = -1;
    if (openpty(&Master, &Slave, Buf, &Raw, nullptr) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    close(Slave);
    Name = Buf;
    return Master;
}

} // namespace

int main(int argc, char** argv) {
    const int Cycles = argc > 1 ? std::atoi(argv[1]) : 20;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir Config;
    setenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit().constData(), 1);
    const std::filesystem::path Ports = Config.path().toStdString() + "/bytepane/ports";
    std::filesystem::create_directories(Ports);
    const std::filesystem::path Link = Ports / "com5";
    bp::TApplication App(argc, argv);
    App.SetTitle("Bytepane");

    std::string Name;
    int Master = NewMaster(Name);
    std::filesystem::create_symlink(Name, Link);
    bp::TMainForm Form;
    Form.show();
    Form.PortNumber->setText("5");
    Form.BaudRate->setText("115200");
    Form.OpenButtonClick();
    if (!Form.Com()->Connected()) {
        std::fprintf(stderr, "could not open the pseudo-terminal\n");
        return 1;
    }
    std::vector<double> Times;
    for (int Cycle = 0; Cycle < Cycles; ++Cycle) {
        close(Master);
        if (!WaitUntil([&] { return Form.Reopener()->Waiting(); })) {
            std::fprintf(stderr, "cycle %d: the loss was not seen\n", Cycle);
            return 1;
        }
        std::filesystem::remove(Link);
        Master = NewMaster(Name);
        const int32_t Before = Form.ReceiveWindow()->Count();
        const auto Start = TClock::now();
        std::filesystem::create_symlink(Name, Link);
        bool Written = false;
        if (!WaitUntil([&] {
                if (!Written && Form.Com()->Connected()) Written = write(Master, "x", 1) == 1;
                return Form.ReceiveWindow()->Count() > Before;
            })) {
            std::fprintf(stderr, "cycle %d: not reopened\n", Cycle);
            return 1;
        }
        Times.push_back(std::chrono::duration<double>(TClock::now() - Start).count() * 1000);
    }
    close(Master);
    std::sort(Times.begin(), Times.end());
    std::printf("reopen, link made to first byte shown, %d cycles: median %.1f ms, max %.1f ms\n", Cycles,
                Times[Times.size() / 2], Times.back());
    return 0;
}
