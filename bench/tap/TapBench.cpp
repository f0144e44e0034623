// SPDX-License-Identifier: GPL-3.0-or-later
// How well a tapped line's two directions keep their order and their gaps.
//
//     bench_tap [FRAMES]
//
// Two socat pairs; ports 7 and 8 are one end of each, read by two sessions
// whose dated reads a TTimedJoin merges, as the panel's tap does. A writer
// thread writes FRAMES frames to each far end ("A1;" to the first, then
// "B1;" to the second, ...), each write at its own time from the start, with
// gaps of 1, 5 and 50 ms in turn. For each gap: how many neighbours of the
// order written came out the other way round, and the error of each gap seen
// (median and 99th percentile), first for the join, then for a plain loop
// that polls both ports' devices on one thread and dates each read, in the
// same run, as the floor a reader can reach on this machine. Between them,
// the two sessions' dated reads put in order afterwards, without the join:
// what the sessions cost, apart from the join.
#include "session/TimedJoin.h"

#include "tests/support/PortFolder.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace bp;
using namespace bp::test;
using TClock = std::chrono::steady_clock;

// One socat pair: Near (a port's device) and Far (where the writer writes).
struct TPair {
    pid_t Pid = -1;
    std::string Near, Far;
    TPair(const std::string& Folder, const std::string& Name) {
        Near = Folder + "/" + Name + "-near";
        Far = Folder + "/" + Name + "-far";
        const std::string A = "pty,raw,echo=0,link=" + Near, B = "pty,raw,echo=0,link=" + Far;
        char* Argv[] = {const_cast<char*>("socat"), const_cast<char*>(A.c_str()), const_cast<char*>(B.c_str()),
                        nullptr};
        if (posix_spawnp(&Pid, "socat", nullptr, nullptr, Argv, environ) != 0) {
            std::fprintf(stderr, "bench_tap: socat cannot be started\n");
            std::exit(77);
        }
        for (int I = 0; I < 200 && !(std::filesystem::exists(Near) && std::filesystem::exists(Far)); ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~TPair() {
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            ::waitpid(Pid, nullptr, 0);
        }
    }
};

int OpenRaw(const std::string& Path) {
    const int Fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY);
    termios T{};
    if (Fd >= 0 && ::tcgetattr(Fd, &T) == 0) {
        ::cfmakeraw(&T);
        ::tcsetattr(Fd, TCSANOW, &T);
    }
    return Fd;
}

// Frames as they came out: each frame's side-and-number and the time of
// the chunk that held its first byte.
class TSeen final : public TTimedOut {
public:
    void Chunk(size_t Side, const uint8_t* Data, size_t Count, TSteadyTime At) override {
        std::lock_guard<std::mutex> Hold(FLock);
        Add(Side, Data, Count, At);
    }
    void Add(size_t Side, const uint8_t* Data, size_t Count, TSteadyTime At) {
        std::string& Open = FOpen[Side];
        for (size_t I = 0; I < Count; ++I) {
            if (Open.empty()) FStart[Side] = At;
            if (Data[I] == ';') {
                Frames.push_back(Open);
                Times.push_back(FStart[Side]);
                Open.clear();
            } else {
                Open += static_cast<char>(Data[I]);
            }
        }
    }
    size_t Count() {
        std::lock_guard<std::mutex> Hold(FLock);
        return Frames.size();
    }
    std::vector<std::string> Frames;
    std::vector<TSteadyTime> Times;

private:
    std::mutex FLock;
    std::map<size_t, std::string> FOpen;
    std::map<size_t, TSteadyTime> FStart;
};

struct TWritten {
    std::vector<std::string> Frames;
    std::vector<TSteadyTime> Times;
};

// Writes Frames frames to each far end alternately, write N at Start + N * Gap.
TWritten Write(int FarA, int FarB, int Frames, std::chrono::microseconds Gap) {
    TWritten W;
    const auto Start = TClock::now() + std::chrono::milliseconds(20);
    for (int I = 1; I <= Frames; ++I) {
        for (int Side = 0; Side < 2; ++Side) {
            const auto Due = Start + Gap * static_cast<int64_t>(W.Frames.size());
            std::this_thread::sleep_until(Due);
            const std::string Name = std::string(Side == 0 ? "A" : "B") + std::to_string(I);
            const std::string Text = Name + ";";
            W.Times.push_back(TClock::now());
            if (::write(Side == 0 ? FarA : FarB, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size()))
                std::fprintf(stderr, "bench_tap: a write fell short\n");
            W.Frames.push_back(Name);
        }
    }
    return W;
}

double Percentile(std::vector<double> V, double P) {
    if (V.empty()) return NAN;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size() - 1) + 0.5))];
}

void Report(const char* Who, const TWritten& W, const std::vector<std::string>& Frames,
            const std::vector<TSteadyTime>& Times) {
    std::map<std::string, size_t> Index;
    for (size_t I = 0; I < Frames.size(); ++I) Index[Frames[I]] = I;
    size_t Swapped = 0, Missing = 0;
    std::vector<double> Errors;
    for (size_t I = 0; I < W.Frames.size(); ++I) {
        if (!Index.count(W.Frames[I])) {
            ++Missing;
            continue;
        }
        if (I == 0 || !Index.count(W.Frames[I - 1])) continue;
        const size_t Now = Index[W.Frames[I]], Before = Index[W.Frames[I - 1]];
        if (Now < Before) ++Swapped;
        const double Seen = std::chrono::duration<double, std::micro>(Times[Now] - Times[Before]).count();
        const double Wrote = std::chrono::duration<double, std::micro>(W.Times[I] - W.Times[I - 1]).count();
        Errors.push_back(std::fabs(Seen - Wrote));
    }
    std::printf("  %-10s out of order %4zu of %4zu (%5.1f%%), missing %zu; gap error median %8.1f us, "
                "99th percentile %8.1f us\n",
                Who, Swapped, W.Frames.size() - 1,
                100.0 * static_cast<double>(Swapped) / static_cast<double>(W.Frames.size() - 1), Missing,
                Percentile(Errors, 0.5), Percentile(Errors, 0.99));
}

bool WaitFor(const std::function<bool()>& Done) {
    const auto Limit = TClock::now() + std::chrono::seconds(10);
    while (!Done()) {
        if (TClock::now() > Limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

int main(int Argc, char** Argv) {
    const int Frames = Argc > 1 ? std::max(2, std::atoi(Argv[1])) : 200;
    TPortFolder Folder;
    TTempFolder Work("bench-tap");
    TPair One(Work.Path(), "one"), Two(Work.Path(), "two");
    LinkPort(7, One.Near);
    LinkPort(8, Two.Near);
    const int FarA = OpenRaw(One.Far), FarB = OpenRaw(Two.Far);
    if (FarA < 0 || FarB < 0) {
        std::fprintf(stderr, "bench_tap: the far ends cannot be opened\n");
        return 1;
    }
    std::printf("bench_tap: %d frames a side, written alternately to two socat pairs\n", Frames);
    for (const int GapMs : {1, 5, 50}) {
        const auto Gap = std::chrono::microseconds(GapMs * 1000);
        std::printf("gap %d ms:\n", GapMs);
        for (const bool Joined : {true, false}) {
            // Joined: as the tap; else each session's dated reads recorded
            // as they come, which shows what the join itself adds.
            TSeen Seen;
            TPortSession A, B;
            TTimedJoin Join(2, Seen);
            struct TDirect final : TByteSink {
                TSeen* Seen;
                size_t Side;
                bool Dated() override { return true; }
                void Received(const uint8_t*, size_t) override {}
                void ReceivedAt(const uint8_t* Data, size_t Count, TSteadyTime At) override {
                    Seen->Chunk(Side, Data, Count, At);
                }
            } DirectA, DirectB;
            DirectA.Seen = DirectB.Seen = &Seen;
            DirectA.Side = 0;
            DirectB.Side = 1;
            for (auto [S, Port] : {std::pair{&A, 7}, std::pair{&B, 8}}) {
                S->Com().SetPort(static_cast<uint8_t>(Port));
                S->Com().SetBaudRate(115200);
                S->Com().SetEvents(TEvents{evRxChar});
            }
            A.AddSink(Joined ? &Join.Reads(0) : static_cast<TByteSink*>(&DirectA));
            B.AddSink(Joined ? &Join.Reads(1) : static_cast<TByteSink*>(&DirectB));
            Join.SetRunning(true);
            A.Open();
            B.Open();
            const TWritten W = Write(FarA, FarB, Frames, Gap);
            WaitFor([&] { return Seen.Count() >= W.Frames.size(); });
            A.Close();
            B.Close();
            Join.Flush();
            if (!Joined) {
                // Recorded as they came: put in the order of their dates.
                std::vector<size_t> Order(Seen.Frames.size());
                for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
                std::stable_sort(Order.begin(), Order.end(),
                                 [&](size_t X, size_t Y) { return Seen.Times[X] < Seen.Times[Y]; });
                TSeen Sorted;
                for (size_t I : Order) {
                    Sorted.Frames.push_back(Seen.Frames[I]);
                    Sorted.Times.push_back(Seen.Times[I]);
                }
                Report("sessions", W, Sorted.Frames, Sorted.Times);
            } else {
                Report("join", W, Seen.Frames, Seen.Times);
                std::printf("             late (held up past the hold): %llu\n",
                            static_cast<unsigned long long>(Join.Late()));
            }
        }
        {
            // The floor: one thread polls both devices and dates each read.
            const int NearA = OpenRaw(One.Near), NearB = OpenRaw(Two.Near);
            TSeen Seen;
            bool Stop = false;
            std::mutex StopLock;
            std::thread Reader([&] {
                pollfd P[2] = {{NearA, POLLIN, 0}, {NearB, POLLIN, 0}};
                uint8_t Buffer[1024];
                for (;;) {
                    {
                        std::lock_guard<std::mutex> Hold(StopLock);
                        if (Stop) return;
                    }
                    if (::poll(P, 2, 20) <= 0) continue;
                    for (size_t I = 0; I < 2; ++I) {
                        if (!(P[I].revents & POLLIN)) continue;
                        const ssize_t N = ::read(P[I].fd, Buffer, sizeof Buffer);
                        const auto At = TClock::now();
                        if (N > 0) Seen.Add(I, Buffer, static_cast<size_t>(N), At);
                    }
                }
            });
            const TWritten W = Write(FarA, FarB, Frames, Gap);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            {
                std::lock_guard<std::mutex> Hold(StopLock);
                Stop = true;
            }
            Reader.join();
            ::close(NearA);
            ::close(NearB);
            Report("poll loop", W, Seen.Frames, Seen.Times);
        }
    }
    ::close(FarA);
    ::close(FarB);
    UnlinkPort(7);
    UnlinkPort(8);
    return 0;
}
