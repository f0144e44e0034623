// SPDX-License-Identifier: GPL-3.0-or-later
// How fast a terminal window takes bytes in, measured beside a plain copy of
// the same blocks into a ring, what one full paint of a large window costs,
// how often a window fed at a steady rate paints, and how soon a byte shows.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_terminal
#include "terminal/ComRing.h"
#include "terminal/ComWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int32_t BlockBytes = 1024;

std::vector<uint8_t> Block() {
    std::vector<uint8_t> B(BlockBytes);
    for (int32_t I = 0; I < BlockBytes; ++I) B[static_cast<size_t>(I)] = static_cast<uint8_t>(I * 31);
    return B;
}

// The floor: the same blocks copied into a ring of the same size with memcpy.
void BM_PlainRingCopy(benchmark::State& State) {
    const auto Data = Block();
    std::vector<uint8_t> Ring(static_cast<size_t>(State.range(0)));
    size_t End = 0;
    for (auto _ : State) {
        size_t Left = Data.size(), From = 0;
        while (Left) {
            const size_t N = std::min(Left, Ring.size() - End);
            std::memcpy(Ring.data() + End, Data.data() + From, N);
            End = (End + N) % Ring.size();
            From += N;
            Left -= N;
        }
        benchmark::DoNotOptimize(Ring.data());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * BlockBytes);
}
BENCHMARK(BM_PlainRingCopy)->Arg(1024)->Arg(1 << 20);

// The ring alone, full and dropping lines, 10 columns as the designed window.
void BM_RingAppend(benchmark::State& State) {
    const auto Data = Block();
    bp::TComRing Ring;
    Ring.SetBufSize(static_cast<int32_t>(State.range(0)));
    Ring.Layout(298, 257, 8, 16);
    for (auto _ : State) Ring.Append(Data.data(), BlockBytes);
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * BlockBytes);
}
BENCHMARK(BM_RingAppend)->Arg(1024)->Arg(1 << 20);

// What the receive path calls: the window's Append, with its lock and the
// repaint request.
void BM_WindowAppend(benchmark::State& State) {
    const auto Data = Block();
    bp::TComWindow W;
    W.SetBufSize(static_cast<int32_t>(State.range(0)));
    for (auto _ : State) W.Append(Data.data(), BlockBytes);
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * BlockBytes);
}
BENCHMARK(BM_WindowAppend)->Arg(1024)->Arg(1 << 20);

// One full redraw of a 1920 x 1080 client area, every cell drawn, plus one
// copy of the canvas. A paint event alone would only show the canvas: full
// redraws wait for their screen frame, so the redraw is asked for directly.
void BM_FullPaint1920x1080(benchmark::State& State) {
    bp::TComWindow W;
    W.SetBufSize(64 * 1024);
    W.resize(1920, 1080);
    W.show();
    QApplication::processEvents();
    std::vector<uint8_t> Data(64 * 1024);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 7);
    W.Append(Data.data(), static_cast<int32_t>(Data.size()));
    QApplication::processEvents();
    const uint64_t Before = W.Painter()->PaintCount();
    for (auto _ : State) {
        W.Invalidate();
        const QImage Canvas = W.Image();
        benchmark::DoNotOptimize(Canvas.constBits());
    }
    State.counters["cells"] = W.Model().Columns() * W.Model().Rows();
    State.counters["paints"] = static_cast<double>(W.Painter()->PaintCount() - Before);
    QApplication::processEvents(); // the repaint requests the loop posted
}
BENCHMARK(BM_FullPaint1920x1080)->Unit(benchmark::kMillisecond);

// A shown 1920 x 1080 window fed from another thread at a steady rate (1 KiB
// blocks; bytes per second is the argument): paints per second, and the
// longest time from one paint to the next while bytes come, which bounds how
// late a byte shows. Below a page (4824 cells) a frame, paints follow the
// screen's frames; above it, the flood pace. The gaps depend on the
// machine's load: a starved UI thread paints late at any pace.
void BM_PaintPace(benchmark::State& State) {
    const int64_t Rate = State.range(0);
    bp::TComWindow W;
    W.SetBufSize(1 << 20);
    W.resize(1920, 1080);
    W.show();
    QApplication::processEvents();
    const auto Data = Block();
    double Paints = 0, Seconds = 0;
    std::vector<double> Gaps; // ms from one paint to the next
    for (auto _ : State) {
        std::atomic<bool> Stop{false};
        std::thread Feeder([&] {
            const auto Start = std::chrono::steady_clock::now();
            for (int64_t Sent = 0; !Stop; Sent += BlockBytes) {
                std::this_thread::sleep_until(Start + std::chrono::nanoseconds(Sent * 1'000'000'000 / Rate));
                W.Append(Data.data(), BlockBytes);
            }
        });
        // The first quarter second fills the window and is not counted.
        QElapsedTimer Clock, SincePaint;
        Clock.start();
        while (Clock.elapsed() < 250) QApplication::processEvents(QEventLoop::AllEvents, 1);
        Clock.restart();
        SincePaint.start();
        uint64_t Seen = W.Painter()->PaintCount();
        const uint64_t First = Seen;
        while (Clock.elapsed() < 2000) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            if (W.Painter()->PaintCount() != Seen) {
                Seen = W.Painter()->PaintCount();
                Gaps.push_back(SincePaint.nsecsElapsed() / 1e6);
                SincePaint.restart();
            }
        }
        Stop = true;
        Feeder.join();
        Paints += static_cast<double>(Seen - First);
        Seconds += Clock.elapsed() / 1000.0;
    }
    std::sort(Gaps.begin(), Gaps.end());
    auto At = [&](double Share) { return Gaps.empty() ? 0 : Gaps[static_cast<size_t>(Share * (Gaps.size() - 1))]; };
    State.counters["paints/s"] = Paints / Seconds;
    State.counters["gap_ms_median"] = At(0.5);
    State.counters["gap_ms_p95"] = At(0.95);
    State.counters["gap_ms_max"] = At(1);
    QApplication::processEvents();
}
BENCHMARK(BM_PaintPace)->Arg(100'000)->Arg(1'000'000)->Arg(10'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// How soon one byte into an idle shown window is painted: the time from the
// append to the paint that shows it.
void BM_IdleByteLatency(benchmark::State& State) {
    bp::TComWindow W;
    W.resize(1920, 1080);
    W.show();
    QApplication::processEvents();
    const uint8_t Byte = 0x41;
    for (auto _ : State) {
        // Idle first: longer than a frame since the last paint.
        QElapsedTimer Idle;
        Idle.start();
        while (Idle.elapsed() < 50) QApplication::processEvents(QEventLoop::AllEvents, 5);
        const uint64_t Before = W.Painter()->PaintCount();
        QElapsedTimer Clock;
        Clock.start();
        W.Append(&Byte, 1);
        while (W.Painter()->PaintCount() == Before) QApplication::processEvents(QEventLoop::AllEvents, 1);
        State.SetIterationTime(Clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_IdleByteLatency)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
