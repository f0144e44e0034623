// SPDX-License-Identifier: GPL-3.0-or-later
// What one copy of the largest selection costs the user-interface thread:
// taking the bytes from the ring in pieces of the model's lock (and the
// longest hold of it, which the receive path may wait for), then each text
// format, each as a ratio to one plain memcpy of the same bytes in the same run.
//   bench_copy [MiB]   (default: the most one copy takes)
#include "terminal/ComModel.h"
#include "terminal/Copy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace bp;
using Clock = std::chrono::steady_clock;

namespace {

template <typename F> double BestMs(F&& Run) {
    double Best = 1e300;
    for (int I = 0; I < 5; ++I) {
        const auto Start = Clock::now();
        Run();
        Best = std::min(Best, std::chrono::duration<double, std::milli>(Clock::now() - Start).count());
    }
    return Best;
}

} // namespace

int main(int Argc, char** Argv) {
    const size_t Bytes = Argc > 1 ? static_cast<size_t>(std::atoi(Argv[1])) << 20 : MaxCopyBytes;
    TComModel Model;
    Model.SetBufSize(static_cast<int32_t>(Bytes + Bytes / 2));
    std::vector<uint8_t> Data(Bytes + Bytes / 4);
    for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I * 131 + (I >> 9));
    // Twice over, so the held bytes wrap past the ring's end.
    Model.Append(Data.data(), static_cast<int32_t>(Data.size()));
    Model.Append(Data.data(), static_cast<int32_t>(Data.size()));
    const int64_t End = Model.Ring().EndSeq();
    Model.SetSelection({End - static_cast<int64_t>(Bytes), End});

    std::vector<uint8_t> Plain(Bytes);
    const double MemcpyMs = BestMs([&] { std::memcpy(Plain.data(), Data.data(), Bytes); });
    std::vector<uint8_t> Copied;
    const double TakeMs = BestMs([&] { Copied = Model.CopySelection(Bytes).Bytes; });
    if (Copied.size() != Bytes) {
        std::fprintf(stderr, "copied %zu bytes of %zu\n", Copied.size(), Bytes);
        return 1;
    }
    std::vector<uint8_t> Piece(TComModel::CopyPieceBytes);
    const double HoldMs = BestMs([&] {
        const auto Hold = Model.HoldLock();
        Model.Ring().ReadSeq(End - static_cast<int64_t>(Bytes), Piece);
    });
    std::printf("%zu bytes: memcpy %.2f ms\n", Bytes, MemcpyMs);
    std::printf("  taken from the ring in pieces  %8.2f ms  (%.1f x memcpy); one piece's hold of the lock %.3f ms\n",
                TakeMs, TakeMs / MemcpyMs, HoldMs);
    const struct {
        const char* Name;
        TCopyFormat Format;
    } Formats[] = {{"hex", cfHex}, {"text", cfText}, {"C array", cfCArray}};
    for (const auto& F : Formats) {
        size_t Size = 0;
        const double Ms = BestMs([&] { Size = CopyText(Copied, F.Format).size(); });
        std::printf("  as %-8s %10zu bytes of text %8.2f ms  (%.1f x memcpy)\n", F.Name, Size, Ms, Ms / MemcpyMs);
    }
    return 0;
}
