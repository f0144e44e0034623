// SPDX-License-Identifier: GPL-3.0-or-later
// End-to-end rates of the panel, each beside the raw device rate of the same
// kind of pseudo-terminal pair measured in the same run:
//  - receive: bytes per second from a pty master into the Receive window while
//    it paints, against a plain read loop on a pty slave;
//  - paints per second of the Receive window during that flood, against the
//    screen's frame rate;
//  - transmit: a file fed through the Transmit window and the pump to the far
//    end, against a plain write loop on a pty slave.
// With "capture" (raw file only) or "capture-log" (raw file and text log) as
// the third argument, every receive round runs with a capture to a file in a
// temporary folder, and each round's raw file is checked to hold the flood
// whole and in order. With "frames", the Frames window is open and fed
// through every receive round.
// Run: build-panel/bench/bench_panel [megabytes [ring bytes [capture|capture-log|frames]]]  (QT_QPA_PLATFORM=offscreen)
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include "bench/panel/BenchPanel.h"
#include "frames/FramesForm.h"
#include "panel/CaptureControl.h"
#include "terminal/ComWindow.h"
#include "tests/support/Bytes.h"
#include "tests/support/PtyPair.h"

namespace {

using bp::bench::WaitForEvents;
using bp::test::FloodByte;
using bp::test::TPtyPair;
using bp::test::WriteFlood;

using TClock = std::chrono::steady_clock;

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

double Seconds(TClock::time_point From) { return std::chrono::duration<double>(TClock::now() - From).count(); }

// Reads until Total bytes have come from Fd, at most Chunk bytes per read.
void ReadAll(int Fd, size_t Total, size_t Chunk = 16384) {
    std::vector<char> Buf(Chunk);
    size_t Done = 0;
    while (Done < Total) {
        pollfd P{Fd, POLLIN, 0};
        if (poll(&P, 1, 5000) <= 0) break;
        ssize_t N = read(Fd, Buf.data(), Buf.size());
        if (N > 0) Done += static_cast<size_t>(N);
        else if (N < 0 && errno != EINTR && errno != EAGAIN) break;
    }
}

double RawReadRate(size_t Total, size_t Chunk) {
    TPtyPair P;
    auto Start = TClock::now();
    std::thread Writer = bp::test::StartFlood(P.Master, Total);
    ReadAll(P.Slave, Total, Chunk);
    double T = Seconds(Start);
    Writer.join();
    return Total / T;
}

double RawWriteRate(size_t Total) {
    TPtyPair P;
    auto Start = TClock::now();
    std::thread Reader(ReadAll, P.Master, Total, 16384);
    WriteFlood(P.Slave, Total);
    Reader.join();
    return Total / Seconds(Start);
}

// Whether the file at Path holds exactly the Total bytes of the flood.
bool HoldsFlood(const QString& Path, size_t Total) {
    FILE* F = std::fopen(Path.toLocal8Bit().constData(), "rb");
    if (!F) return false;
    std::vector<char> Buf(1 << 20);
    size_t Offset = 0;
    bool Same = true;
    for (size_t N; Same && (N = std::fread(Buf.data(), 1, Buf.size(), F)) > 0; Offset += N)
        for (size_t I = 0; I < N && Same; ++I) Same = Buf[I] == FloodByte(Offset + I);
    std::fclose(F);
    return Same && Offset == Total;
}

} // namespace

int main(int argc, char** argv) {
    const size_t Megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    const size_t Total = Megabytes * 1024 * 1024;
    const int32_t RingBytes = argc > 2 ? std::atoi(argv[2]) : 65536;
    const std::string CaptureMode = argc > 3 ? argv[3] : "";
    const bool Capturing = CaptureMode == "capture" || CaptureMode == "capture-log";
    const bool Frames = CaptureMode == "frames";
    if (!CaptureMode.empty() && !Capturing && !Frames) {
        std::fprintf(stderr, "the third argument is capture, capture-log or frames\n");
        return 2;
    }
    bp::bench::TBenchApp Bench(argc, argv);
    const QString Config = QString::fromStdString(Bench.Ports.ConfigHome());
    double FrameRate = QGuiApplication::primaryScreen()->refreshRate();

    // Receive: a flood from the far end into the painting Receive window,
    // measured in rounds that alternate with the raw reads, so a machine
    // busy with other work weighs on both alike; the medians are reported.
    constexpr int Rounds = 5;
    std::vector<double> RawRx, RawRx1k, PanelRx, Ratio, Paints;
    int CapturesWhole = 0;
    int FramesRows = 0;
    {
        TPtyPair P;
        bp::test::TPortLink Link(5, P.SlavePath);
        bp::TMainForm Form;
        Form.ReceiveWindow()->SetBufSize(RingBytes);
        if (!bp::bench::OpenPanel(Form, 5)) return 1;
        if (Frames) Form.FramesForm()->Open();
        for (int Round = 0; Round < Rounds; ++Round) {
            RawRx.push_back(RawReadRate(Total, 16384));
            // The panel takes at most 1024 bytes per receive event; the raw
            // rate with reads of that size shows what the chunk alone costs.
            RawRx1k.push_back(RawReadRate(Total, 1024));
            uint64_t PaintsBefore = Form.ReceiveWindow()->Painter()->PaintCount();
            const QString CaptureFile = Config + QStringLiteral("/capture%1.bin").arg(Round);
            if (Capturing && !Form.Capture()->Start(CaptureFile, CaptureMode == "capture-log", false)) {
                std::fprintf(stderr, "could not start the capture\n");
                return 1;
            }
            auto Start = TClock::now();
            std::atomic<bool> Written{false};
            std::thread Writer([&] {
                WriteFlood(P.Master, Total);
                Written = true;
            });
            // The writer is done once the panel has taken all but what the
            // pty itself buffers; the ring then holds the newest bytes.
            while (!Written && Seconds(Start) < 300) WaitForEvents();
            double T = Seconds(Start);
            Writer.join();
            PanelRx.push_back(Total / T);
            Ratio.push_back(PanelRx.back() / RawRx.back());
            Paints.push_back((Form.ReceiveWindow()->Painter()->PaintCount() - PaintsBefore) / T);
            if (Capturing) {
                // What the pty still buffered comes in; then the files close.
                auto Tail = TClock::now();
                while (Form.Capture()->Running() && Form.Capture()->BytesCaptured() < Total && Seconds(Tail) < 30)
                    WaitForEvents();
                const bool Stopped = !Form.Capture()->Running();
                Form.Capture()->Stop();
                const bool Whole = !Stopped && HoldsFlood(CaptureFile, Total);
                CapturesWhole += Whole;
                if (!Whole)
                    std::fprintf(stderr, "round %d: capture %s after %llu bytes\n", Round,
                                 Stopped ? "stopped on its own" : "incomplete",
                                 static_cast<unsigned long long>(Form.Capture()->BytesCaptured()));
                QFile::remove(CaptureFile);
                QFile::remove(bp::CaptureTextPath(CaptureFile));
            }
            if (std::getenv("BENCH_VERBOSE"))
                std::fprintf(stderr, "round %d: raw %.1f, 1k %.1f, panel %.1f MB/s, %.0f paints/s\n", Round,
                             RawRx.back() / 1e6, RawRx1k.back() / 1e6, PanelRx.back() / 1e6, Paints.back());
            QApplication::processEvents();
        }
        if (Frames) FramesRows = Form.FramesForm()->Model()->rowCount();
        Form.OpenButtonClick();
    }

    // Transmit: a file fed through the pump to the far end.
    const size_t FeedBytes = std::min<size_t>(Total, 4 * 1024 * 1024);
    double RawTx = RawWriteRate(FeedBytes);
    double PanelTx = 0;
    {
        const QString File = Config + "/feed.bin";
        {
            FILE* F = std::fopen(File.toLocal8Bit().constData(), "wb");
            std::vector<char> Data(FeedBytes, 'U');
            std::fwrite(Data.data(), 1, Data.size(), F);
            std::fclose(F);
        }
        TPtyPair P;
        bp::test::TPortLink Link(5, P.SlavePath);
        bp::TMainForm Form;
        Form.TransmitWindow()->SetBufSize(64 * 1024);
        if (!bp::bench::OpenPanel(Form, 5)) return 1;
        std::atomic<bool> Done{false};
        auto Start = TClock::now();
        std::thread Reader([&] {
            ReadAll(P.Master, FeedBytes, 16384);
            Done = true;
        });
        Form.TransmitWindow()->Entry().LoadFile(File);
        while (!Done && Seconds(Start) < 300) WaitForEvents();
        PanelTx = FeedBytes / Seconds(Start);
        Reader.join();
        Form.OpenButtonClick();
    }

    std::printf("receive  %8.2f MB/s into the painting Receive window, raw pty read %8.2f MB/s: %.2f of raw "
                "(median of %d rounds; ratios %.2f to %.2f)\n",
                Median(PanelRx) / 1e6, Median(RawRx) / 1e6, Median(Ratio), Rounds,
                *std::min_element(Ratio.begin(), Ratio.end()), *std::max_element(Ratio.begin(), Ratio.end()));
    if (Capturing)
        std::printf("capture  %s running in every round; raw file whole and in order in %d of %d rounds\n",
                    CaptureMode == "capture-log" ? "raw file and text log" : "raw file", CapturesWhole, Rounds);
    if (Frames)
        std::printf("frames   the Frames window open and fed in every round (%s)\n",
                    FramesRows > 0 ? "showing rows" : "SHOWING NOTHING");
    std::printf("         raw pty read in 1 KiB reads %8.2f MB/s\n", Median(RawRx1k) / 1e6);
    std::printf("paints   %8.1f per second during the flood (%.1f to %.1f), screen %.0f frames per second\n",
                Median(Paints), *std::min_element(Paints.begin(), Paints.end()),
                *std::max_element(Paints.begin(), Paints.end()), FrameRate);
    std::printf("transmit %8.3f MB/s of a fed file through the pump, raw pty write %8.2f MB/s: %.4f of raw\n",
                PanelTx / 1e6, RawTx / 1e6, PanelTx / RawTx);
    return 0;
}
