// SPDX-License-Identifier: GPL-3.0-or-later
// The merge of timed streams: which held chunk goes out next, and when.
#include "bytes/TimedMerge.h"

#include <algorithm>
#include <utility>

namespace bp {

TTimedMerge::TTimedMerge(size_t Sides, TSteadyDuration Hold, size_t MaxHeldBytes)
    : FSides(std::max<size_t>(1, Sides)), FHold(Hold), FMaxHeldBytes(MaxHeldBytes) {}

void TTimedMerge::Push(size_t Side, TSteadyTime At, const uint8_t* Data, size_t Count) {
    if (Count == 0 || Side >= FSides.size()) return;
    TSide& S = FSides[Side];
    if (S.HaveLast && At < S.Last) At = S.Last;
    S.Last = At;
    S.HaveLast = true;
    S.Held.push_back(TChunk{Side, At, std::vector<uint8_t>(Data, Data + Count)});
    FHeldBytes += Count;
    ++FHeldChunks;
}

void TTimedMerge::SetPresent(size_t Side, bool Present) {
    if (Side < FSides.size()) FSides[Side].Present = Present;
}

void TTimedMerge::SetLive(size_t Side, bool Live) {
    if (Side < FSides.size()) FSides[Side].Live = Live;
}

std::optional<TSteadyTime> TTimedMerge::NextDeadline() const {
    std::optional<TSteadyTime> Earliest;
    for (const TSide& S : FSides)
        if (!S.Held.empty() && (!Earliest || S.Held.front().At < *Earliest)) Earliest = S.Held.front().At;
    if (!Earliest) return std::nullopt;
    return *Earliest + FHold;
}

std::optional<size_t> TTimedMerge::Due(TSteadyTime Now, bool All) const {
    // The earliest first chunk; on equal dates the lower side.
    std::optional<size_t> First;
    for (size_t I = 0; I < FSides.size(); ++I)
        if (!FSides[I].Held.empty() && (!First || FSides[I].Held.front().At < FSides[*First].Held.front().At))
            First = I;
    if (!First) return std::nullopt;
    const TSteadyTime At = FSides[*First].Held.front().At;
    // Too much held: the earliest goes, whatever may still come.
    if (All || FHeldBytes > FMaxHeldBytes || Now - At >= FHold) return First;
    for (size_t I = 0; I < FSides.size(); ++I) {
        if (I == *First) continue;
        const TSide& S = FSides[I];
        // A side's dates never go back: once it brought one as late as At
        // (held or handed out), nothing earlier can come from it. A side
        // that is later on equal dates may bring one equal too.
        // A live side is as late as the release's Now.
        auto AsLate = [&](TSteadyTime Latest) { return I < *First ? At < Latest : !(Latest < At); };
        const bool Settled = (S.HaveLast && AsLate(S.Last)) || (S.Live && AsLate(Now));
        if (S.Present && !Settled) return std::nullopt;
    }
    return First;
}

TTimedMerge::TChunk TTimedMerge::Pop(size_t Side) {
    TSide& S = FSides[Side];
    TChunk Chunk = std::move(S.Held.front());
    S.Held.pop_front();
    FHeldBytes -= Chunk.Bytes.size();
    --FHeldChunks;
    if (FHaveOut && Chunk.At < FLastOut) ++FLate;
    else FLastOut = Chunk.At;
    FHaveOut = true;
    return Chunk;
}

} // namespace bp
