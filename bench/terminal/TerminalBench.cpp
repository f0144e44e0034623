// SPDX-License-Identifier: GPL-3.0-or-later
// How fast a terminal window takes bytes in, measured beside a plain copy of
// the same blocks into a ring, and what one full paint of a large window costs.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_terminal
#include "terminal/ComRing.h"
#include "terminal/ComWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstring>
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
    const uint64_t Before = W.FormPaintCount();
    for (auto _ : State) {
        W.Invalidate();
        const QImage Canvas = W.Image();
        benchmark::DoNotOptimize(Canvas.constBits());
    }
    State.counters["cells"] = W.Columns() * W.Rows();
    State.counters["paints"] = static_cast<double>(W.FormPaintCount() - Before);
    QApplication::processEvents(); // the repaint requests the loop posted
}
BENCHMARK(BM_FullPaint1920x1080)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
