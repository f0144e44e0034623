// SPDX-License-Identifier: GPL-3.0-or-later
// Find over a Receive window's ring, searched the way the window does it (in
// pieces of a megabyte, the window's lock taken for each), beside memmem
// over the same bytes where they lie; the counts must agree.
//   bench_find [megabytes, default 1024] [runs, default 3]
// A ring of 1 GB filled with pseudo-random bytes and planted matches, wrapped
// once round, searched for a 4-byte and a 16-byte pattern: each rate and its
// ratio to memmem's.
//   bench_find long [megabytes, default 64] [runs, default 3]
// Long patterns (4, 256 and 2000 bytes): in a ring of one repeated byte, where
// every place starts a match of the byte repeated, the longest hold of the
// lock by one piece of the count, of F3 round the ring for a pattern that is
// not there (which matches all but its last byte everywhere) and of the
// marks for a view; then in a ring of pseudo-random bytes of the same size
// the rates beside memmem's.
// A ring the machine's available memory cannot hold is made smaller, and said so.
#include "terminal/ComModel.h"
#include "terminal/RingSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// The ring's size for the megabytes asked, made to fit the memory available.
int32_t RingSize(int64_t Megabytes) {
    const int64_t Available = AvailableMegabytes();
    // The ring, and room for everything else the machine runs.
    if (Available > 0 && Megabytes > Available - 512) {
        const int64_t Fits = std::max<int64_t>(Available - 512, 16);
        std::printf("only %lld MB available: a ring of %lld MB instead of %lld MB\n", static_cast<long long>(Available),
                    static_cast<long long>(Fits), static_cast<long long>(Megabytes));
        Megabytes = Fits;
    }
    Megabytes = std::clamp<int64_t>(Megabytes, 1, 2047);
    return static_cast<int32_t>(std::min<int64_t>(Megabytes << 20, (int64_t{1} << 31) - 1));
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
    void Fill(uint8_t* Data, size_t N) {
        for (size_t I = 0; I < N; I += 8) {
            const uint64_t R = Next();
            std::memcpy(Data + I, &R, std::min<size_t>(8, N - I));
        }
    }
};

// Fills the ring with an eighth more than it holds, so that it has wrapped
// and dropped lines; Make(Chunk, Done) gives the bytes from byte Done on.
template <typename F> void Fill(bp::TComModel& Model, int32_t Size, F&& Make) {
    Model.SetBufSize(Size);
    Model.Layout(1200, 800, 8, 16); // lines of the width a large window has
    std::vector<uint8_t> Chunk(PieceBytes);
    const int64_t Total = static_cast<int64_t>(Size) + Size / 8;
    const auto Start = TClock::now();
    for (int64_t Done = 0; Done < Total;) {
        const int64_t N = std::min<int64_t>(PieceBytes, Total - Done);
        Make(std::span<uint8_t>(Chunk.data(), static_cast<size_t>(N)), Done);
        Model.Append(Chunk.data(), static_cast<int32_t>(N));
        Done += N;
    }
    const auto Hold = Model.HoldLock();
    std::printf("ring: %d bytes, %d held from byte %lld, wrapped at %zu; filled in %.2f s\n", Size,
                Model.Ring().Count(), static_cast<long long>(Model.Ring().FirstSeq()),
                Model.Ring().HeldSpans()[0].size(), Seconds(Start));
}

// Plants P in Chunk (the bytes from byte Done on) a little before each
// multiple of PlantEvery it holds.
void Plant(std::span<uint8_t> Chunk, int64_t Done, const std::vector<uint8_t>& P) {
    const int64_t At = (Done / PlantEvery + 1) * PlantEvery - static_cast<int64_t>(P.size()) - 4;
    if (At >= Done && At + static_cast<int64_t>(P.size()) <= Done + static_cast<int64_t>(Chunk.size()))
        std::memcpy(Chunk.data() + (At - Done), P.data(), P.size());
}

int64_t Held(bp::TComModel& Model) {
    const auto Hold = Model.HoldLock();
    return Model.Ring().Count();
}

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

// A search run as the window runs it: Step(Ring) under the lock, once a
// piece, until it says it is done. The best time of the runs and the longest
// single hold of all of them.
struct TPieces {
    double Seconds = 1e30;
    double LongestMs = 0;
    double LongestWorkMs = 0; // in processor time
    void Add(double S, double Longest, double LongestWork) {
        Seconds = std::min(Seconds, S);
        LongestMs = std::max(LongestMs, Longest);
        LongestWorkMs = std::max(LongestWorkMs, LongestWork);
    }
};

// The processor time of this thread: a piece's own work, without the time
// other processes of a busy machine took the processor from it.
double ThreadSeconds() {
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

template <typename F> void InPieces(bp::TComModel& Model, TPieces& Into, F&& Step) {
    double Longest = 0, LongestWork = 0;
    const auto Start = TClock::now();
    for (bool Done = false; !Done;) {
        const auto Hold = Model.HoldLock();
        const auto Piece = TClock::now();
        const double Work = ThreadSeconds();
        Done = Step(Model.Ring());
        LongestWork = std::max(LongestWork, (ThreadSeconds() - Work) * 1e3);
        Longest = std::max(Longest, Seconds(Piece) * 1e3);
    }
    Into.Add(Seconds(Start), Longest, LongestWork);
}

// "n of m": the count of all matches in pieces.
int64_t Count(bp::TComModel& Model, const std::vector<uint8_t>& P, TPieces& Into) {
    bp::TMatchCount C(P);
    InPieces(Model, Into, [&](const bp::TComRing& Ring) { return C.Step(Ring, PieceBytes); });
    return C.Total();
}

// F3 for a pattern that is not there: looks through everything held, from
// the end round to it. True when it found one after all.
bool FindAbsent(bp::TComModel& Model, const std::vector<uint8_t>& P, bool Backward, TPieces& Into) {
    int64_t From = 0;
    {
        const auto Hold = Model.HoldLock();
        From = Model.Ring().EndSeq();
    }
    bp::TRingFind F(P, From, Backward);
    InPieces(Model, Into, [&](const bp::TComRing& Ring) { return F.Step(Ring, PieceBytes); });
    return F.Match().has_value();
}

double Rate(int64_t Bytes, double S) { return static_cast<double>(Bytes) / S / 1e9; }

int WholeRing(int64_t Megabytes, int Runs) {
    const int32_t Size = RingSize(Megabytes);
    const std::vector<uint8_t> P4{0xA5, 0x5A, 0xC3, 0x3C};
    const std::vector<uint8_t> P16{0x7E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x7E};
    bp::TComModel Model;
    // Planted patterns every few megabytes, alternately each.
    TRandom Random;
    Fill(Model, Size, [&](std::span<uint8_t> Chunk, int64_t Done) {
        Random.Fill(Chunk.data(), Chunk.size());
        Plant(Chunk, Done, (Done / PlantEvery) % 2 ? P4 : P16);
    });
    const int64_t Bytes = Held(Model);

    bool Agree = true;
    for (const auto* P : {&P4, &P16}) {
        TPieces Plain, Counted, Find;
        int64_t PlainCount = 0, Matches = 0;
        bool FoundAbsent = false;
        std::vector<uint8_t> Absent(P->rbegin(), P->rend());
        Absent.front() ^= 0xFF;
        for (int Run = 0; Run < Runs; ++Run) {
            {
                const auto Hold = Model.HoldLock();
                const auto Start = TClock::now();
                PlainCount = MemmemCount(Model.Ring(), *P);
                Plain.Add(Seconds(Start), 0, 0);
            }
            Matches = Count(Model, *P, Counted);
            FoundAbsent = FindAbsent(Model, Absent, false, Find);
        }
        const double PlainRate = Rate(Bytes, Plain.Seconds), CountRate = Rate(Bytes, Counted.Seconds);
        std::printf("%2zu-byte pattern: memmem %.2f GB/s (%lld matches); count in pieces %.2f GB/s (%lld matches), "
                    "ratio %.2f\n",
                    P->size(), PlainRate, static_cast<long long>(PlainCount), CountRate,
                    static_cast<long long>(Matches), CountRate / PlainRate);
        std::printf("%2zu-byte pattern: F3 round the whole ring for one not there %.2f GB/s%s, ratio %.2f\n", P->size(),
                    Rate(Bytes, Find.Seconds), FoundAbsent ? " (found one by chance)" : "",
                    Rate(Bytes, Find.Seconds) / PlainRate);
        Agree = Agree && PlainCount == Matches;
    }
    if (!Agree) std::printf("the counts differ\n");
    return Agree ? 0 : 1;
}

// The longest the marks of a view take, for views spread over the ring.
double LongestMarksMs(bp::TComModel& Model, const std::vector<uint8_t>& P) {
    constexpr int Views = 4;
    const auto Hold = Model.HoldLock();
    const bp::TComRing& Ring = Model.Ring();
    const int64_t Shown = static_cast<int64_t>(Ring.Rows()) * Ring.Columns();
    double Longest = 0;
    for (int I = 0; I < Views; ++I) {
        const int64_t Top = Ring.FirstSeq() + (Ring.Count() - Shown) * I / (Views - 1);
        const auto Start = TClock::now();
        const auto Marks = bp::MatchedBytes(Ring, P, Top, Top + Shown, 4096);
        Longest = std::max(Longest, Seconds(Start) * 1e3);
        if (Marks.size() != 1) std::printf("  (%zu marks in a view)\n", Marks.size());
    }
    return Longest;
}

int LongPatterns(int64_t Megabytes, int Runs) {
    const int32_t Size = RingSize(Megabytes);
    const size_t Lengths[] = {4, 256, 2000};
    bool Agree = true;
    {
        bp::TComModel Model;
        std::printf("one repeated byte (0x00), every place a match:\n");
        Fill(Model, Size, [](std::span<uint8_t> Chunk, int64_t) { std::fill(Chunk.begin(), Chunk.end(), 0); });
        const int64_t Bytes = Held(Model);
        {
            const auto Hold = Model.HoldLock();
            std::printf("view: %d rows of %d\n", Model.Ring().Rows(), Model.Ring().Columns());
        }
        for (const size_t L : Lengths) {
            const std::vector<uint8_t> P(L, 0);
            // All but the last byte (forward) or the first (backward) match everywhere.
            std::vector<uint8_t> AbsentForward(L, 0), AbsentBackward(L, 0);
            AbsentForward.back() = AbsentBackward.front() = 1;
            TPieces Counted, Forward, Backward;
            int64_t Matches = 0;
            bool Found = false;
            for (int Run = 0; Run < Runs; ++Run) {
                Matches = Count(Model, P, Counted);
                Found = FindAbsent(Model, AbsentForward, false, Forward) || Found;
                Found = FindAbsent(Model, AbsentBackward, true, Backward) || Found;
            }
            const double MarksMs = LongestMarksMs(Model, P);
            std::printf(
                "%4zu-byte pattern: longest piece (its processor time): count %.2f ms (%.2f), F3 forward %.2f ms "
                "(%.2f), backward %.2f ms (%.2f); marks in view %.3f ms\n",
                L, Counted.LongestMs, Counted.LongestWorkMs, Forward.LongestMs, Forward.LongestWorkMs,
                Backward.LongestMs, Backward.LongestWorkMs, MarksMs);
            std::printf(
                "%4zu-byte pattern: count %.2f GB/s (%lld matches), F3 forward %.2f GB/s, backward %.2f GB/s%s\n", L,
                Rate(Bytes, Counted.Seconds), static_cast<long long>(Matches), Rate(Bytes, Forward.Seconds),
                Rate(Bytes, Backward.Seconds), Found ? " (found what is not there)" : "");
            Agree = Agree && Matches == Bytes - static_cast<int64_t>(L) + 1 && !Found;
        }
        // The longest pattern the find bar takes: its edit's 32767 characters of text.
        std::printf("32767-byte pattern: marks in view %.3f ms\n",
                    LongestMarksMs(Model, std::vector<uint8_t>(32767, 0)));
    }
    {
        bp::TComModel Model;
        std::printf("pseudo-random bytes, each pattern planted every 8 MB:\n");
        std::vector<std::vector<uint8_t>> Patterns;
        TRandom Random;
        for (const size_t L : Lengths) {
            Patterns.emplace_back(L);
            Random.Fill(Patterns.back().data(), L);
        }
        Fill(Model, Size, [&](std::span<uint8_t> Chunk, int64_t Done) {
            Random.Fill(Chunk.data(), Chunk.size());
            Plant(Chunk, Done, Patterns[static_cast<size_t>(Done / PlantEvery) % Patterns.size()]);
        });
        const int64_t Bytes = Held(Model);
        for (const auto& P : Patterns) {
            std::vector<uint8_t> Absent(P);
            Absent.back() ^= 0xFF;
            TPieces Plain, Counted, Forward, Backward;
            int64_t PlainCount = 0, Matches = 0;
            for (int Run = 0; Run < Runs; ++Run) {
                {
                    const auto Hold = Model.HoldLock();
                    const auto Start = TClock::now();
                    PlainCount = MemmemCount(Model.Ring(), P);
                    Plain.Add(Seconds(Start), 0, 0);
                }
                Matches = Count(Model, P, Counted);
                FindAbsent(Model, Absent, false, Forward);
                FindAbsent(Model, Absent, true, Backward);
            }
            const double PlainRate = Rate(Bytes, Plain.Seconds);
            auto Ratio = [&](const TPieces& T) { return Rate(Bytes, T.Seconds) / PlainRate; };
            std::printf("%4zu-byte pattern: memmem %.2f GB/s (%lld matches); ratio to it: count %.2f (%lld matches), "
                        "F3 forward %.2f, backward %.2f; longest piece %.2f ms (processor time %.2f ms)\n",
                        P.size(), PlainRate, static_cast<long long>(PlainCount), Ratio(Counted),
                        static_cast<long long>(Matches), Ratio(Forward), Ratio(Backward),
                        std::max({Counted.LongestMs, Forward.LongestMs, Backward.LongestMs}),
                        std::max({Counted.LongestWorkMs, Forward.LongestWorkMs, Backward.LongestWorkMs}));
            Agree = Agree && PlainCount == Matches;
        }
    }
    if (!Agree) std::printf("the counts differ\n");
    return Agree ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    const bool Long = argc > 1 && std::strcmp(argv[1], "long") == 0;
    const int First = Long ? 2 : 1;
    const int64_t Megabytes = argc > First ? std::atoll(argv[First]) : Long ? 64 : 1024;
    const int Runs = argc > First + 1 ? std::max(1, std::atoi(argv[First + 1])) : 3;
    return Long ? LongPatterns(Megabytes, Runs) : WholeRing(Megabytes, Runs);
}
