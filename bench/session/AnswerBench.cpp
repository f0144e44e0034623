// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the port answers, and what answering costs the receive path.
//
//     bench_answers [REQUESTS] [MEGABYTES]
//
// Latency: a far end on a pseudo-terminal writes a Modbus request REQUESTS
// times (1000 by default) and dates the first byte of each answer, read from
// just before its write: median and 99th percentile for the port's
// answerer, then for a plain Python loop answering on a pair of its own.
// Cost: MEGABYTES (16) of bytes no rule matches, received by a session with
// no answerer and with 100 rules on; the rate of each and their ratio.
#include "session/Answerer.h"

#include "tests/session/SessionFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace bp;
using namespace bp::test;
using TClock = std::chrono::steady_clock;

const Bytes Request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
constexpr size_t AnswerBytes = 9;

std::shared_ptr<TAnswerBook> Rules(size_t Count) {
    std::vector<TAnswerRule> R;
    for (size_t I = 0; I < Count; ++I) {
        // The first answers the request; the others wait for patterns that
        // never come (their last byte 0xFE, which the flood never holds).
        const std::string Line = I == 0 ? "when 01 03 ?? ?? ?? ?? ?? ?? send 01 03 04 00 2A 00 2B {CRC-16/MODBUS}"
                                        : "when " + std::to_string(10 + I % 80) + " 03 ?? ?? FE send 00";
        R.push_back(ParseAnswerRule(std::u32string(Line.begin(), Line.end())).Rule);
    }
    // A far end that asks as fast as it is answered asks far more than 100
    // times a second: the guard is set out of its way.
    return std::make_shared<TAnswerBook>(R, nullptr, 1 << 30);
}

// Microseconds from each request's write to the first byte of its answer.
std::vector<double> Latencies(int Fd, int Requests) {
    std::vector<double> Us;
    for (int I = 0; I < Requests; ++I) {
        // Dated before the write: a far end preempted after it would date the
        // request after its answer had come.
        const auto Sent = TClock::now();
        if (::write(Fd, Request.data(), Request.size()) != static_cast<ssize_t>(Request.size())) break;
        size_t Got = 0;
        bool First = true;
        while (Got < AnswerBytes) {
            pollfd P{Fd, POLLIN, 0};
            if (::poll(&P, 1, 2000) != 1) return Us;
            if (First) Us.push_back(std::chrono::duration<double, std::micro>(TClock::now() - Sent).count());
            First = false;
            uint8_t Buf[64];
            const ssize_t N = ::read(Fd, Buf, sizeof Buf);
            if (N <= 0) return Us;
            Got += static_cast<size_t>(N);
        }
    }
    return Us;
}

void Report(const char* Who, std::vector<double> Us) {
    if (Us.empty()) {
        std::printf("%-28s no answers\n", Who);
        return;
    }
    std::sort(Us.begin(), Us.end());
    std::printf("%-28s %5zu answers  median %7.3f ms  p99 %7.3f ms\n", Who, Us.size(), Us[Us.size() / 2] / 1000,
                Us[std::min(Us.size() - 1, Us.size() * 99 / 100)] / 1000);
}

// A plain Python loop on the slave side: read a request's 8 bytes, write
// the answer.
pid_t PythonAnswerer(const std::string& Slave) {
    const std::string Script = "import os,tty,termios\n"
                               "fd=os.open('" +
                               Slave +
                               "',os.O_RDWR|os.O_NOCTTY)\n"
                               "tty.setraw(fd,termios.TCSANOW)\n"
                               "ans=bytes.fromhex('010304002A002B9BE4')\n"
                               "buf=b''\n"
                               "while True:\n"
                               "    buf+=os.read(fd,64)\n"
                               "    while len(buf)>=8:\n"
                               "        buf=buf[8:]\n"
                               "        os.write(fd,ans)\n";
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::execl("/usr/bin/python3", "python3", "-c", Script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return Pid;
}

// Seconds for a session to receive Megabytes written by the far end.
double ReceiveSeconds(size_t Rules100, size_t Megabytes) {
    TLine Line(4);
    TAnswerer Answers(Line.Session);
    Line.Session.AddSink(&Answers);
    if (Rules100) Answers.SetBook(Rules(Rules100));
    Line.Session.Open();
    const Bytes Chunk(64 * 1024, 0x55);
    const size_t Total = Megabytes << 20;
    const auto Start = TClock::now();
    size_t Written = 0;
    while (Written < Total) {
        const ssize_t N = ::write(Line.Pty.Master, Chunk.data(), std::min(Chunk.size(), Total - Written));
        if (N > 0) Written += static_cast<size_t>(N);
        else std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    WaitFor([&] { return Line.Sink.ReceivedCount() >= Total; });
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    Line.Session.Close();
    return Seconds;
}

} // namespace

int main(int argc, char** argv) {
    const int Requests = argc > 1 ? std::atoi(argv[1]) : 1000;
    const size_t Megabytes = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 16;
    TPortFolder Folder;
    {
        TLine Line(3);
        TAnswerer Answers(Line.Session);
        Line.Session.AddSink(&Answers);
        Answers.SetBook(Rules(1));
        Line.Session.Open();
        Report("Bytepane answerer", Latencies(Line.Pty.Master, Requests));
        Line.Session.Close();
    }
    {
        TPtyPair Pair(TPtyPair::psRaw, TPtyPair::hdFarEnd);
        const pid_t Python = PythonAnswerer(Pair.SlavePath);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the interpreter starts
        Report("plain Python loop", Latencies(Pair.Master, Requests));
        ::kill(Python, SIGTERM);
        ::waitpid(Python, nullptr, 0);
    }
    // Each the best of three rounds, taken in turns: the machine's noise only
    // ever adds.
    double None = 1e9, Hundred = 1e9;
    for (int Round = 0; Round < 3; ++Round) {
        None = std::min(None, ReceiveSeconds(0, Megabytes));
        Hundred = std::min(Hundred, ReceiveSeconds(100, Megabytes));
    }
    std::printf("receive %zu MB, best of 3: no rules %.1f MB/s, 100 rules on %.1f MB/s, ratio %.2f\n", Megabytes,
                Megabytes / None, Megabytes / Hundred, None / Hundred);
    // The matching alone, without the line: what 100 rules add to each byte.
    auto Book = Rules(100);
    std::vector<TAnswerBook::TAnswer> Out;
    const Bytes Chunk(1024, 0x55);
    double Best = 1e9;
    for (int Round = 0; Round < 3; ++Round) {
        const auto Start = TClock::now();
        for (size_t Done = 0; Done < (Megabytes << 20); Done += Chunk.size()) Book->Received(Chunk, Start, Out);
        Best = std::min(Best, std::chrono::duration<double>(TClock::now() - Start).count());
    }
    std::printf("matching %zu MB against 100 rules, best of 3: %.2f ns a byte (%.0f MB/s)\n", Megabytes,
                Best * 1e9 / static_cast<double>(Megabytes << 20), Megabytes / Best);
    return 0;
}
