// SPDX-License-Identifier: GPL-3.0-or-later
// Capture throughput: the same data, in the receive path's chunks of 1024
// bytes, written by a plain write() loop and fed through the capture (raw
// file alone, then raw file and text log) until Stop has closed the files.
// The producer waits only when the writer is 2 MB behind, as a line would.
// Prints the rates, their ratio to the plain loop, and what one producer call
// costs the thread that reads the port.
//   bench_capture [megabytes per run, default 64] [runs, default 5] [folder, default /tmp]
#include "capture/Capture.h"
#include "serial/PortSettings.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr size_t ChunkBytes = 1024;

double Seconds(TClock::time_point Since) { return std::chrono::duration<double>(TClock::now() - Since).count(); }

double PlainRate(const std::vector<uint8_t>& Data, const std::string& Path) {
    auto Start = TClock::now();
    int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0) return 0;
    for (size_t Done = 0; Done < Data.size(); Done += ChunkBytes)
        if (write(Fd, Data.data() + Done, std::min(ChunkBytes, Data.size() - Done)) < 0) break;
    close(Fd);
    return static_cast<double>(Data.size()) / Seconds(Start);
}

struct TCaptureRun {
    double Rate = 0;
    double CallNs = 0; // mean time inside one Received call
    bool Complete = false;
};

TCaptureRun CaptureRate(const std::vector<uint8_t>& Data, const std::string& Raw, const std::string& Text) {
    bp::TCapture Capture;
    TCaptureRun Run;
    auto Start = TClock::now();
    bp::TCaptureOptions Options;
    Options.Timing = bp::FrameTimingFor(bp::CharacterTime(115200, 8, bp::prNone, bp::sbOneStopBit));
    if (!Capture.Start(Raw, Text, Options)) return Run;
    double InCalls = 0;
    size_t Calls = 0;
    for (size_t Done = 0; Done < Data.size() && Capture.Running(); Done += ChunkBytes, ++Calls) {
        while (Done - Capture.BytesCaptured() > (2u << 20) && Capture.Running())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        auto Before = TClock::now();
        Capture.Received(Data.data() + Done, std::min(ChunkBytes, Data.size() - Done));
        InCalls += Seconds(Before);
    }
    Capture.Stop();
    Run.Rate = static_cast<double>(Data.size()) / Seconds(Start);
    Run.CallNs = Calls ? InCalls * 1e9 / static_cast<double>(Calls) : 0;
    Run.Complete = Capture.LastError().empty() && Capture.BytesCaptured() == Data.size() &&
                   std::filesystem::file_size(Raw) == Data.size();
    if (!Run.Complete) std::printf("  capture incomplete: %s\n", Capture.LastError().c_str());
    return Run;
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

} // namespace

int main(int Argc, char** Argv) {
    size_t Megabytes = Argc > 1 ? std::strtoul(Argv[1], nullptr, 10) : 64;
    int Runs = std::max(1, Argc > 2 ? std::atoi(Argv[2]) : 5);
    const bp::test::TTempFolder Folder("bytepane-bench", Argc > 3 ? Argv[3] : "/tmp");
    const std::string& Dir = Folder.Path();
    std::vector<uint8_t> Data(Megabytes << 20);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 131 + (I >> 11));

    std::vector<double> RawRatios, TextRatios, CallNs;
    for (int I = 0; I < Runs; ++I) {
        double Plain = PlainRate(Data, Dir + "/plain.bin");
        TCaptureRun Raw = CaptureRate(Data, Dir + "/raw.bin", "");
        TCaptureRun Both = CaptureRate(Data, Dir + "/both.bin", Dir + "/both.txt");
        std::printf("run %d: plain write loop %.1f MB/s; capture raw %.1f MB/s (ratio %.2f%s), "
                    "raw + text log %.1f MB/s (ratio %.2f%s); %.0f ns per producer call\n",
                    I + 1, Plain / 1e6, Raw.Rate / 1e6, Raw.Rate / Plain, Raw.Complete ? "" : ", INCOMPLETE",
                    Both.Rate / 1e6, Both.Rate / Plain, Both.Complete ? "" : ", INCOMPLETE", Raw.CallNs);
        RawRatios.push_back(Raw.Rate / Plain);
        TextRatios.push_back(Both.Rate / Plain);
        CallNs.push_back(Raw.CallNs);
    }
    std::printf("median: capture raw ratio %.2f, raw + text log ratio %.2f, %.0f ns per producer call\n",
                Median(RawRatios), Median(TextRatios), Median(CallNs));
    return 0;
}
