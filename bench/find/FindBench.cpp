// SPDX-License-Identifier: GPL-3.0-or-later
// Find over the largest ring: a ring of 1 GB (by default) filled with
// pseudo-random bytes and planted matches, wrapped once round, searched for a
// 4-byte and a 16-byte pattern the way the Receive window does it (in pieces
// of a megabyte, the window's lock taken for each) and by memmem over the
// same bytes where they lie. Prints each rate and its ratio to memmem's; the
// counts must agree.
//   bench_find [megabytes, default 1024] [runs, default 3]
// A ring the machine's available memory cannot hold is made smaller, and said so.
#include "terminal/ComModel.h"
#include "terminal/RingSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int64_t PieceBytes = 1 << 20;
constexpr int64_t PlantEvery = 8 << 20; // a planted match every 8 MB

double Seconds(TClock::time_point Since) { return std::chrono::duration<double>(TClock::now() - Since).count(); }

int64_t AvailableMegabytes() {
    std::ifstream Info("/proc/meminfo");
    std::string Key;
    int64_t Kb = 0;
    std::string Unit;
    while (Info >> Key >> Kb >> Unit)
        if (Key == "MemAvailable:") return Kb / 1024;
    return -1;
}

// xorshift64*: fast, and the same bytes on every run.
struct TRandom {
    uint64_t S = 0x9E3779B97F4A7C15ull;
    uint64_t Next() {
        S ^= S >> 12;
        S ^= S << 25;
        S ^= S >> 27;
        return S * 0x2545F4914F6CDD1Dull;
    }
};

// The baseline: every match found by memmem in each span the ring's bytes lie in.
int64_t MemmemCount(const bp::TComRing& Ring, const std::vector<uint8_t>& P) {
    int64_t N = 0;
    for (const auto& Span : Ring.HeldSpans()) {
        const uint8_t* Data = Span.data();
        size_t Left = Span.size();
        while (Left >= P.size()) {
            const void* Hit = memmem(Data, Left, P.data(), P.size());
            if (!Hit) break;
            ++N;
            const size_t Skip = static_cast<size_t>(static_cast<const uint8_t*>(Hit) - Data) + 1;
            Data += Skip;
            Left -= Skip;
        }
    }
    return N;
}

struct TRun {
    double Seconds = 1e30;
    int64_t Count = 0;
};

} // namespace

int main(int argc, char** argv) {
    int64_t Megabytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int64_t Available = AvailableMegabytes();
    // The ring, and room for everything else the machine runs.
    if (Available > 0 && Megabytes > Available - 512) {
        const int64_t Fits = std::max<int64_t>(Available - 512, 16);
        std::printf("only %lld MB available: a ring of %lld MB instead of %lld MB\n", static_cast<long long>(Available),
                    static_cast<long long>(Fits), static_cast<long long>(Megabytes));
        Megabytes = Fits;
    }
    Megabytes = std::clamp<int64_t>(Megabytes, 1, 2047);
    const int32_t Size = static_cast<int32_t>(std::min<int64_t>(Megabytes << 20, (int64_t{1} << 31) - 1));

    const std::vector<uint8_t> P4{0xA5, 0x5A, 0xC3, 0x3C};
    const std::vector<uint8_t> P16{0x7E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x7E};
    bp::TComModel Model;
    Model.SetBufSize(Size);
    Model.Layout(1200, 800, 8, 16); // lines of the width a large window has
    // An eighth more than the ring holds, so the ring has wrapped and dropped
    // lines; planted patterns every few megabytes, alternately each.
    TRandom Random;
    std::vector<uint8_t> Chunk(PieceBytes);
    const int64_t Total = static_cast<int64_t>(Size) + Size / 8;
    const auto FillStart = TClock::now();
    for (int64_t Done = 0; Done < Total;) {
        const int64_t N = std::min<int64_t>(PieceBytes, Total - Done);
        for (int64_t I = 0; I < N; I += 8) {
            const uint64_t R = Random.Next();
            std::memcpy(Chunk.data() + I, &R, static_cast<size_t>(std::min<int64_t>(8, N - I)));
        }
        const int64_t Plant = (Done / PlantEvery + 1) * PlantEvery - 20;
        if (Plant >= Done && Plant + 16 <= Done + N) {
            const auto& P = (Plant / PlantEvery) % 2 ? P4 : P16;
            std::memcpy(Chunk.data() + (Plant - Done), P.data(), P.size());
        }
        Model.Append(Chunk.data(), static_cast<int32_t>(N));
        Done += N;
    }
    const double FillSeconds = Seconds(FillStart);
    int64_t Held = 0;
    {
        const auto Hold = Model.HoldLock();
        Held = Model.Ring().Count();
        std::printf("ring: %d bytes, %lld held from byte %lld, wrapped at %zu; filled in %.2f s\n", Size,
                    static_cast<long long>(Held), static_cast<long long>(Model.Ring().FirstSeq()),
                    Model.Ring().HeldSpans()[0].size(), FillSeconds);
    }

    bool Agree = true;
    for (const auto* P : {&P4, &P16}) {
        TRun Plain, Count, Find;
        for (int Run = 0; Run < Runs; ++Run) {
            {
                const auto Hold = Model.HoldLock();
                const auto Start = TClock::now();
                Plain.Count = MemmemCount(Model.Ring(), *P);
                Plain.Seconds = std::min(Plain.Seconds, Seconds(Start));
            }
            // "n of m": the count in pieces, the lock let go between them.
            {
                bp::TMatchCount C(*P);
                const auto Start = TClock::now();
                for (bool Done = false; !Done;) {
                    const auto Hold = Model.HoldLock();
                    Done = C.Step(Model.Ring(), PieceBytes);
                }
                Count.Seconds = std::min(Count.Seconds, Seconds(Start));
                Count.Count = C.Total();
            }
            // F3 for a pattern that is not there: looks through everything
            // held, from the view's end round to it.
            {
                std::vector<uint8_t> Absent(P->rbegin(), P->rend());
                Absent.front() ^= 0xFF;
                int64_t From = 0;
                {
                    const auto Hold = Model.HoldLock();
                    From = Model.Ring().EndSeq();
                }
                bp::TRingFind F(Absent, From, false);
                const auto Start = TClock::now();
                for (bool Done = false; !Done;) {
                    const auto Hold = Model.HoldLock();
                    Done = F.Step(Model.Ring(), PieceBytes);
                }
                Find.Seconds = std::min(Find.Seconds, Seconds(Start));
                Find.Count = F.Match() ? 1 : 0;
            }
        }
        const double Bytes = static_cast<double>(Held);
        const double PlainRate = Bytes / Plain.Seconds / 1e9, CountRate = Bytes / Count.Seconds / 1e9;
        std::printf("%2zu-byte pattern: memmem %.2f GB/s (%lld matches); count in pieces %.2f GB/s (%lld matches), "
                    "ratio %.2f\n",
                    P->size(), PlainRate, static_cast<long long>(Plain.Count), CountRate,
                    static_cast<long long>(Count.Count), CountRate / PlainRate);
        std::printf("%2zu-byte pattern: F3 round the whole ring for one not there %.2f GB/s%s, ratio %.2f\n", P->size(),
                    Bytes / Find.Seconds / 1e9, Find.Count ? " (found one by chance)" : "",
                    Bytes / Find.Seconds / 1e9 / PlainRate);
        Agree = Agree && Plain.Count == Count.Count;
    }
    if (!Agree) std::printf("the counts differ\n");
    return Agree ? 0 : 1;
}
