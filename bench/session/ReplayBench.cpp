// SPDX-License-Identifier: GPL-3.0-or-later
// How true a replay keeps the log's gaps at the far end.
//
//     bench_replay [FRAMES] [SPEED]
//
// A capture log of FRAMES (300 by default) TX frames of 8 bytes, the gaps
// between them drawn from 1 to 100 ms, is read back as a replay reads it and
// sent on a pseudo-terminal at SPEED (1 by default); the far end dates the
// first byte of each frame as it reads it. Printed: the error of each gap
// seen against the log's divided by the speed (its size: median, 99th
// percentile, largest), and whether every frame came whole and in order.
#include "bytes/FrameText.h"
#include "bytes/LogReplay.h"
#include "session/Replayer.h"

#include "tests/session/SessionFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

using namespace bp;
using namespace bp::test;
using TClock = std::chrono::steady_clock;

constexpr size_t FrameBytes = 8;

// The log a capture writes of Frames TX frames at the given times (ms from
// 09:00:00.000), each frame's bytes its number.
std::string Log(const std::vector<int64_t>& AtMs) {
    std::string Text = "# Bytepane capture of port 3; started 2026-12-18 09:00:00.000 +0000 (UTC)\n";
    for (size_t I = 0; I < AtMs.size(); ++I) {
        const int64_t Ms = (9 * 3600 * 1000 + AtMs[I]) % (24 * 3600 * 1000);
        char Time[32];
        std::snprintf(Time, sizeof Time, "%02d:%02d:%02d.%03d", static_cast<int>(Ms / 3600000),
                      static_cast<int>(Ms / 60000 % 60), static_cast<int>(Ms / 1000 % 60), static_cast<int>(Ms % 1000));
        Bytes B(FrameBytes, static_cast<uint8_t>(I));
        TFrameRecord R;
        R.Dir = fdTx;
        R.HasGap = I > 0;
        R.Gap = std::chrono::milliseconds(I > 0 ? AtMs[I] - AtMs[I - 1] : 0);
        R.Bytes = B.data();
        R.Count = B.size();
        Text += Time;
        AppendRecordText(Text, R, FrameBytes);
        Text += '\n';
    }
    return Text;
}

double Percentile(std::vector<double> V, double P) {
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

} // namespace

int main(int argc, char** argv) {
    const size_t Frames = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 300;
    const double Speed = argc > 2 ? std::atof(argv[2]) : 1.0;
    std::mt19937 Random(7);
    std::uniform_int_distribution<int> GapMs(1, 100);
    std::vector<int64_t> AtMs{0};
    while (AtMs.size() < Frames) AtMs.push_back(AtMs.back() + GapMs(Random));

    const TCaptureLog Read = ReadCaptureLog(Log(AtMs));
    if (Read.BadLine) {
        std::fprintf(stderr, "the log does not read back: line %zu: %s\n", Read.BadLine, Read.Error.c_str());
        return 1;
    }
    std::vector<TReplayer::TFrame> Steps;
    for (const TReplayStep& S : ReplaySteps(Read, true, Speed)) Steps.push_back({S.After, S.Frame->Bytes});

    TPortFolder Folder;
    TLine Line(3);
    Line.Session.Com().SetBaudRate(921600); // a frame's own time well under a millisecond
    TReplayer Replay(Line.Session);
    Line.Session.Open();
    Replay.Start(Steps);
    std::vector<TClock::time_point> Seen;
    Bytes Got;
    const auto Limit =
        TClock::now() + std::chrono::duration<double>(static_cast<double>(AtMs.back()) / 1000.0 / Speed + 10);
    while (Got.size() < Frames * FrameBytes && TClock::now() < Limit) {
        pollfd P{Line.Pty.Master, POLLIN, 0};
        if (::poll(&P, 1, 100) != 1) continue;
        const auto Now = TClock::now();
        uint8_t Buf[256];
        const ssize_t N = ::read(Line.Pty.Master, Buf, sizeof Buf);
        for (ssize_t K = 0; K < N; ++K) {
            if (Got.size() % FrameBytes == 0) Seen.push_back(Now);
            Got.push_back(Buf[K]);
        }
    }
    Replay.Stop();
    Line.Session.Close();

    bool Whole = Got.size() == Frames * FrameBytes;
    for (size_t I = 0; Whole && I < Got.size(); ++I) Whole = Got[I] == static_cast<uint8_t>(I / FrameBytes);
    std::vector<double> Errors;
    for (size_t I = 1; I < Seen.size(); ++I) {
        const double Gap = std::chrono::duration<double, std::milli>(Seen[I] - Seen[I - 1]).count();
        Errors.push_back(std::fabs(Gap - static_cast<double>(AtMs[I] - AtMs[I - 1]) / Speed));
    }
    if (Errors.empty()) {
        std::printf("replay of %zu frames at x%g: nothing arrived\n", Frames, Speed);
        return 1;
    }
    // The largest errors with the log's gap each came after: a pattern
    // (small gaps only, say) points at its cause.
    std::vector<size_t> Order(Errors.size());
    for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
    std::sort(Order.begin(), Order.end(), [&](size_t A, size_t B) { return Errors[A] > Errors[B]; });
    std::printf("largest errors (log gap):");
    for (size_t I = 0; I < std::min<size_t>(5, Order.size()); ++I)
        std::printf(" %.3f ms (%lld ms)", Errors[Order[I]],
                    static_cast<long long>(AtMs[Order[I] + 1] - AtMs[Order[I]]));
    std::printf("\n");
    std::printf("replay of %zu frames at x%g (gaps 1-100 ms in the log): %zu gaps seen, error median %.3f ms, "
                "p99 %.3f ms, largest %.3f ms; frames %s\n",
                Frames, Speed, Errors.size(), Percentile(Errors, 0.5), Percentile(Errors, 0.99),
                Percentile(Errors, 1.0), Whole ? "whole and in order" : "NOT whole or out of order");
    return Whole ? 0 : 1;
}
