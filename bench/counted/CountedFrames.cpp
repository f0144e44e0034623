// SPDX-License-Identifier: GPL-3.0-or-later
// Showing a stream, counted instead of timed: a real Receive window (or the
// floor, the bare window of FloorWindow.h; or the Receive window with the
// Frames window open beside it) fed a fixed byte pattern at a fixed rate,
// frame by frame of the screen, offscreen. Run under
// callgrind by counted.py, which reads the instructions of the frames alone
// (instrumentation is on only around them); this program counts what the
// window hands the window system: the area its paints cover and the area it
// asks to be shown (flushed).
//
//     bench_counted program|floor|frames <width> <height> <buffer bytes> <bytes per second> <frames>
//
// A width and height of 0 keep the window's own size. The Frames window has
// its own size, and is fed as a paced peer sends: a slice of the bytes every
// 10 ms, each slice a frame (rows of up to 64 bytes) at a 4 Mbaud line's gap. The program runs on a
// clock of its own that stands still except that each frame moves it on by a
// frame, so everything that goes by the clock (the window's frame clock and
// flood pace, the scroll bar's pace) happens at the same frames in every run,
// however slowly the instrumented program runs. BYTEPANE_COUNTED_PLANT=N adds
// a loop of N iterations (two instructions each) to every frame: a change of
// known size, to show that the count sees it.
#include "bench/desktop/FloorWindow.h"
#include "frames/FramesForm.h"
#include "terminal/ComWindow.h"

#include <valgrind/callgrind.h>

#include <QApplication>
#include <QBackingStore>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Frames before the counted ones: the glyphs made, the first full paint, the
// scroll bar's first showing and the clock's first pace all lie behind them.
constexpr int64_t WarmUpFrames = 120;
// The receive path hands a window at most this much per read.
constexpr int32_t ReadBytes = 1024;
// A paced peer sends a slice of its bytes this often (as rates.py's does).
constexpr int64_t SliceMs = 10;

// The program's clock: it starts at the whole second after the system's
// monotonic clock at the first look, and stands still but for the frames'
// steps. Every timer the toolkit and the window set is so at the same place
// in every run (coarse timers are lined up with the clock's place in its
// second, and repeating ones keep their first phase).
int64_t GNowNs = 0;

int64_t ClockNs() {
    if (GNowNs == 0) {
        timespec Now{};
        syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &Now);
        GNowNs = (static_cast<int64_t>(Now.tv_sec) + 1) * 1'000'000'000;
    }
    return GNowNs;
}

int64_t Area(const QRegion& Region) {
    int64_t Sum = 0;
    for (const QRect& R : Region) Sum += static_cast<int64_t>(R.width()) * R.height();
    return Sum;
}

int64_t GPaintedPixels = 0;
int64_t GFlushedPixels = 0;
int64_t GPaints = 0;

// Counts the area of every paint event of every widget: the window's and its
// scroll bar's.
class TPaintCounter : public QObject {
protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Paint) {
            ++GPaints;
            GPaintedPixels += Area(static_cast<QPaintEvent*>(Event)->region());
        }
        return QObject::eventFilter(Watched, Event);
    }
};

void Plant(long Iterations) {
    if (Iterations <= 0) return;
#if defined(__x86_64__)
    asm volatile("1: dec %0\n\tjnz 1b" : "+r"(Iterations));
#else
    for (volatile long I = Iterations; I > 0; I = I - 1) {}
#endif
}

} // namespace

// The clocks that time goes by (monotonic ones) are the program's own; the
// others are the system's. Defined here, they stand
// in for the C library's for the toolkit as well.
extern "C" int clock_gettime(clockid_t Clock, struct timespec* Time) {
    const bool Monotonic = Clock == CLOCK_MONOTONIC || Clock == CLOCK_MONOTONIC_RAW ||
                           Clock == CLOCK_MONOTONIC_COARSE || Clock == CLOCK_BOOTTIME;
    if (!Monotonic) return static_cast<int>(syscall(SYS_clock_gettime, Clock, Time));
    const int64_t Now = ClockNs();
    Time->tv_sec = Now / 1'000'000'000;
    Time->tv_nsec = Now % 1'000'000'000;
    return 0;
}

// Every flush of a window's backing store: the area the program asks the
// window system to show. The toolkit's own flush does the work.
void QBackingStore::flush(const QRegion& Region, QWindow* Window, const QPoint& Offset) {
    using TFlush = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);
    static const auto Next =
        reinterpret_cast<TFlush>(dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"));
    GFlushedPixels += Area(Region);
    Next(this, Region, Window, Offset);
}

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    if (argc != 7 || (std::strcmp(argv[1], "program") != 0 && std::strcmp(argv[1], "floor") != 0 &&
                      std::strcmp(argv[1], "frames") != 0)) {
        std::fprintf(stderr,
                     "usage: %s program|floor|frames <width> <height> <buffer bytes> <bytes per second> <frames>\n",
                     argv[0]);
        return 2;
    }
    const bool Floor = std::strcmp(argv[1], "floor") == 0;
    const bool WithFrames = std::strcmp(argv[1], "frames") == 0;
    const int Width = std::atoi(argv[2]), Height = std::atoi(argv[3]);
    const int32_t Buffer = std::atoi(argv[4]);
    const int64_t Rate = std::atoll(argv[5]), Frames = std::atoll(argv[6]);
    const char* PlantText = std::getenv("BYTEPANE_COUNTED_PLANT");
    const long PlantIterations = PlantText ? std::atol(PlantText) : 0;

    // The Receive window at the size asked for, as its layout snaps it to
    // whole cells; the floor takes the size the window took.
    auto Window = std::make_unique<bp::TComWindow>();
    Window->SetBufSize(Buffer);
    if (Width > 0 && Height > 0) Window->resize(Width, Height);
    const QSize Size = Window->size();
    std::unique_ptr<bp::TFloorWindow> FloorWindow;
    if (Floor) {
        Window.reset();
        FloorWindow = std::make_unique<bp::TFloorWindow>(Size.width(), Size.height());
        FloorWindow->show();
    } else {
        Window->show();
    }
    // The Frames window of a 4 Mbaud line (8N1: 2.5 us a character).
    std::unique_ptr<bp::TFramesForm> FramesWindow;
    if (WithFrames) {
        FramesWindow = std::make_unique<bp::TFramesForm>();
        FramesWindow->Feed().SetTiming(bp::FrameTimingFor(std::chrono::microseconds(3)));
        FramesWindow->Open();
    }
    App.processEvents();
    // A frame as long as the window's wait between paints (60 Hz is 17 ms to
    // it), so each frame's tick falls due at the frame that follows.
    const QScreen* Screen = Floor ? FloorWindow->screen() : Window->screen();
    const double Refresh = Screen && Screen->refreshRate() > 1 ? Screen->refreshRate() : 60.0;
    const int64_t FrameMs = std::max(1, static_cast<int>(1000.0 / Refresh + 0.5));

    // A fixed pattern: every byte value, in an order that changes the cells.
    std::vector<uint8_t> Pattern(4096);
    for (size_t I = 0; I < Pattern.size(); ++I) Pattern[I] = static_cast<uint8_t>(I * 37 + I / 256);
    int64_t Sent = 0;
    size_t At = 0;
    int64_t Start = 0;
    int64_t Slices = 0;
    size_t SliceAt = 0;
    const size_t SliceBytes = static_cast<size_t>(std::max<int64_t>(1, Rate * SliceMs / 1000));
    std::vector<uint8_t> Slice(SliceBytes);
    auto Frame = [&](int64_t Index) {
        GNowNs = Start + Index * FrameMs * 1'000'000;
        // The slices the peer sent by now, dated when it sent them.
        for (const int64_t Due = Index * FrameMs / SliceMs; FramesWindow && Slices < Due; ++Slices) {
            for (uint8_t& B : Slice) {
                B = Pattern[SliceAt];
                SliceAt = (SliceAt + 1) % Pattern.size();
            }
            const auto Dated = std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(Start + (Slices + 1) * SliceMs * 1'000'000));
            FramesWindow->Feed().Received(Slice.data(), Slice.size(), Dated);
        }
        const int64_t Due = Rate * Index * FrameMs / 1000;
        if (Floor) {
            Sent = Due;
            FloorWindow->Frame(Sent);
        } else {
            while (Sent < Due) {
                const int32_t N = static_cast<int32_t>(
                    std::min<int64_t>({Due - Sent, ReadBytes, static_cast<int64_t>(Pattern.size() - At)}));
                Window->Append(Pattern.data() + At, N);
                Sent += N;
                At = (At + static_cast<size_t>(N)) % Pattern.size();
            }
        }
        Plant(PlantIterations);
        App.processEvents();
    };

    // A full ring: the window shows a whole page and follows its end, as it
    // does once a stream has run a while.
    if (!Floor) {
        std::vector<uint8_t> Full(static_cast<size_t>(Buffer));
        for (size_t I = 0; I < Full.size(); ++I) Full[I] = Pattern[I % Pattern.size()];
        Window->Append(Full.data(), Buffer);
    }

    TPaintCounter Counter;
    App.installEventFilter(&Counter);
    Start = ClockNs();
    int64_t Index = 0;
    for (; Index < WarmUpFrames; ++Index) Frame(Index + 1);
    const int64_t SentBefore = Sent;
    GPaints = GPaintedPixels = GFlushedPixels = 0;
    CALLGRIND_START_INSTRUMENTATION;
    for (int64_t I = 0; I < Frames; ++I, ++Index) Frame(Index + 1);
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("size %d %d frame_ms %lld frames %lld bytes %lld paints %lld painted %lld flushed %lld\n", Size.width(),
                Size.height(), static_cast<long long>(FrameMs), static_cast<long long>(Frames),
                static_cast<long long>(Sent - SentBefore), static_cast<long long>(GPaints),
                static_cast<long long>(GPaintedPixels), static_cast<long long>(GFlushedPixels));
    return 0;
}
