// SPDX-License-Identifier: GPL-3.0-or-later
// What reading frames by their protocol costs the Frames window, counted
// rather than timed: a real Frames window offscreen, fed an NMEA receiver's
// sentences at a fixed rate in reads of a millisecond's bytes, taking its rows
// in and painting them at the screen's frame rate, either cutting by silence
// alone (the window as it always was) or by lines with the NMEA decoder (or
// another reading). Run under callgrind by framesread.py, which reads the
// instructions of the fed seconds alone (instrumentation is on only around
// them) and sets the two side by side.
//
//     bench_frames_read <framing> <decoder> <check> <bytes per second> <seconds>
//
// The reads are dated on a clock of the bench's own that lies an hour behind
// the system's, so every look of the window finds the silence of a frame cut
// by it run out, the same in every run however slowly it runs.
#include "frames/FramesForm.h"

#include <valgrind/callgrind.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The receiver's sentences, as a GPS module sends them each second.
const char* const Sentences[] = {
    "$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n",
    "$GPGSA,A,3,10,07,05,02,29,04,08,13,,,,,1.72,1.03,1.38*0A\r\n",
    "$GPRMC,092750.000,A,5321.6802,N,00630.3372,W,0.02,31.66,280511,,,A*43\r\n",
    "$GPVTG,31.66,T,,M,0.02,N,0.04,K,A*09\r\n",
    "$GPGLL,5321.6802,N,00630.3372,W,092750.000,A,A*47\r\n",
};

__attribute__((noinline)) void Feed(bp::TFramesForm& Form, const std::string& Stream, size_t& At, size_t Bytes,
                                    bp::TSteadyTime When) {
    std::string Read;
    while (Read.size() < Bytes) {
        const size_t N = std::min(Bytes - Read.size(), Stream.size() - At);
        Read.append(Stream, At, N);
        At = (At + N) % Stream.size();
    }
    Form.Feed().Received(reinterpret_cast<const uint8_t*>(Read.data()), Read.size(), When);
}

} // namespace

int main(int Argc, char** Argv) {
    if (Argc != 6) {
        std::fprintf(stderr, "usage: %s <framing> <decoder> <check> <bytes per second> <seconds>\n", Argv[0]);
        return 2;
    }
    bp::TFrameReading Reading;
    std::string Error;
    if (!bp::ReadFraming(Argv[1], Reading, Error) || !bp::ReadDecoder(Argv[2], Reading, Error) ||
        !bp::ReadCheck(Argv[3], Reading, Error)) {
        std::fprintf(stderr, "%s\n", Error.c_str());
        return 2;
    }
    const long Rate = std::atol(Argv[4]);
    const double Seconds = std::atof(Argv[5]);
    QApplication App(Argc, Argv);
    bp::TFramesForm Form;
    Form.Feed().SetTiming(bp::FrameTimingFor(std::chrono::microseconds(87))); // 115200 baud
    Form.SetReading(Reading);
    // Wide enough for every column whole: the columns a reading adds take no
    // room from the hex in the count.
    Form.resize(3200, 320);
    Form.show();
    QApplication::processEvents();

    std::string Stream;
    for (const char* S : Sentences) Stream += S;
    size_t At = 0;
    const size_t PerMs = static_cast<size_t>(Rate / 1000);
    bp::TSteadyTime Clock = std::chrono::steady_clock::now() - 1h;
    // A screen frame: sixteen reads, then the window's look and paint.
    auto Frame = [&] {
        for (int Ms = 0; Ms < 16; ++Ms) Feed(Form, Stream, At, PerMs, Clock += 1ms);
        Form.Refresh();
        QApplication::processEvents();
    };
    for (int I = 0; I < 30; ++I) Frame(); // glyphs made, the first paints done
    const int Frames = static_cast<int>(Seconds * 1000 / 16);
    CALLGRIND_START_INSTRUMENTATION;
    for (int I = 0; I < Frames; ++I) Frame();
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("frames %d rows %d bytes %zu\n", Frames, Form.Model()->rowCount(),
                static_cast<size_t>(Frames) * 16 * PerMs);
    return 0;
}
