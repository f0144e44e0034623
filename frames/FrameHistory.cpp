// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of a live view: the feed on the port's threads and the bounded
// history the view shows.
#include "frames/FrameHistory.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

namespace bp {

namespace {
const char HexDigits[] = "0123456789ABCDEF";
} // namespace

TFrameRow& TFrameRing::PushBack() {
    if (FCount == FSlots.size()) {
        // Full: the slots in order from the first row, then one more.
        std::rotate(FSlots.begin(), FSlots.begin() + static_cast<ptrdiff_t>(FHead), FSlots.end());
        FHead = 0;
        FSlots.emplace_back();
    }
    return FSlots[Slot(FCount++)];
}

void TFrameRing::PopFront() {
    if (FCount == 0) return;
    FHead = Slot(1);
    --FCount;
}

void TFrameRing::Shrink() {
    std::rotate(FSlots.begin(), FSlots.begin() + static_cast<ptrdiff_t>(FHead), FSlots.end());
    FHead = 0;
    FSlots.resize(FCount);
    FSlots.shrink_to_fit();
}

std::string TimeOfDayText(TWallTime Wall) {
    using namespace std::chrono;
    const auto Ms = duration_cast<milliseconds>(Wall.time_since_epoch()).count();
    std::time_t Seconds = static_cast<std::time_t>(Ms / 1000 - (Ms % 1000 < 0 ? 1 : 0));
    const int Milli = static_cast<int>((Ms % 1000 + 1000) % 1000);
    std::tm Local{};
    localtime_r(&Seconds, &Local);
    char Text[16];
    std::snprintf(Text, sizeof Text, "%02d:%02d:%02d.%03d", Local.tm_hour, Local.tm_min, Local.tm_sec, Milli);
    return Text;
}

std::string GapText(const TFrameRow& Row) {
    if (!Row.HasGap) return "-";
    const auto Us = std::chrono::duration_cast<std::chrono::microseconds>(Row.Gap).count();
    char Text[32];
    std::snprintf(Text, sizeof Text, "%lld.%03lld", static_cast<long long>(Us / 1000),
                  static_cast<long long>(Us % 1000));
    return Text;
}

std::string FrameRowHex(const TFrameRow& Row) {
    std::string Hex;
    Hex.reserve(Row.Bytes.size() * 3);
    for (unsigned char C : Row.Bytes) {
        if (!Hex.empty()) Hex += ' ';
        Hex += HexDigits[C >> 4];
        Hex += HexDigits[C & 15];
    }
    return Hex;
}

std::string FrameRowChars(const TFrameRow& Row) {
    std::string Chars = Row.Bytes;
    for (char& C : Chars)
        if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) > 0x7E) C = '.';
    return Chars;
}

std::string FrameRowText(const TFrameRow& Row) {
    std::string Line = TimeOfDayText(Row.Wall) + "  ";
    if (Row.Kind == rkEvent) {
        Line += "-- ";
        Line += MarkText(Row.Event);
        if (!Row.Detail.empty()) Line += ": " + Row.Detail;
        return Line;
    }
    char Gap[24];
    if (Row.Kind == rkContinuation) std::snprintf(Gap, sizeof Gap, "%11s", "...");
    else std::snprintf(Gap, sizeof Gap, "+%10s", GapText(Row).c_str());
    Line += Gap;
    Line += Row.Dir == fdRx ? "  RX  " : "  TX  ";
    Line += FrameRowHex(Row) + "  " + FrameRowChars(Row);
    return Line;
}

TFrameFeed::TFrameFeed(size_t Capacity, size_t MaxFrameBytes)
    : FCapacity(std::max<size_t>(1, Capacity)), FSplitter(MaxFrameBytes),
      FSteadyAnchor(std::chrono::steady_clock::now()), FWallAnchor(std::chrono::system_clock::now()) {
    FSink.Feed = this;
}

void TFrameFeed::TSink::Record(const TFrameRecord& R) {
    if (Feed->FRows.Size() >= Feed->FCapacity) {
        Feed->FRows.PopFront();
        ++Feed->FDropped;
    }
    // Into a slot used before: its strings keep their room.
    TFrameRow& Row = Feed->FRows.PushBack();
    Row.Kind = R.Kind;
    Row.Dir = R.Dir;
    Row.At = R.At;
    Row.Wall = Feed->FWallAnchor + std::chrono::duration_cast<TWallTime::duration>(R.At - Feed->FSteadyAnchor);
    Row.HasGap = R.HasGap;
    Row.Gap = R.Gap;
    Row.Bytes.assign(reinterpret_cast<const char*>(R.Bytes), R.Count);
    Row.Event = R.Event;
    Row.Detail.assign(R.Detail);
}

void TFrameFeed::Add(TFrameDir Dir, const uint8_t* Data, size_t Count, const TSteadyTime* At) {
    if (Count == 0) return;
    std::lock_guard<std::mutex> Hold(FLock);
    const TSteadyTime Read = At ? *At : std::chrono::steady_clock::now();
    if (FOpenWaits) {
        MarkOpen(Read);
        FOpenByBytes = true;
    }
    FSplitter.Bytes(Dir, Data, Count, Read, FSink);
}

void TFrameFeed::MarkOpen(TSteadyTime At) {
    FOpenWaits = false;
    FSplitter.Event(FOpenKind, FOpenDetail, At, FSink);
}

void TFrameFeed::PortOpening(TCaptureMark Kind, std::string_view Detail, TFrameTiming Timing) {
    std::lock_guard<std::mutex> Hold(FLock);
    FSplitter.End(FSink);
    FSplitter.SetTiming(Timing);
    FOpenWaits = true;
    FOpenByBytes = false;
    FOpenKind = Kind;
    FOpenDetail = Detail;
}

void TFrameFeed::PortOpened() {
    std::lock_guard<std::mutex> Hold(FLock);
    if (FOpenWaits) MarkOpen(std::chrono::steady_clock::now());
    FOpenByBytes = false;
}

void TFrameFeed::PortOpenFailed() {
    std::lock_guard<std::mutex> Hold(FLock);
    FOpenWaits = false;
    // Bytes came and made the mark of an open that then failed: the rows
    // say it is closed again.
    if (std::exchange(FOpenByBytes, false)) FSplitter.Event(cmClosed, {}, std::chrono::steady_clock::now(), FSink);
}

void TFrameFeed::AddMark(TCaptureMark Kind, std::string_view Detail, const TSteadyTime* At) {
    std::lock_guard<std::mutex> Hold(FLock);
    FSplitter.Event(Kind, Detail, At ? *At : std::chrono::steady_clock::now(), FSink);
}

void TFrameFeed::Received(const uint8_t* Data, size_t Count) { Add(fdRx, Data, Count, nullptr); }
void TFrameFeed::Sent(const uint8_t* Data, size_t Count) { Add(fdTx, Data, Count, nullptr); }
void TFrameFeed::Marked(TCaptureMark Kind, std::string_view Detail) { AddMark(Kind, Detail, nullptr); }
void TFrameFeed::Received(const uint8_t* Data, size_t Count, TSteadyTime At) { Add(fdRx, Data, Count, &At); }
void TFrameFeed::Sent(const uint8_t* Data, size_t Count, TSteadyTime At) { Add(fdTx, Data, Count, &At); }
void TFrameFeed::Marked(TCaptureMark Kind, std::string_view Detail, TSteadyTime At) { AddMark(Kind, Detail, &At); }

void TFrameFeed::SetTiming(TFrameTiming Timing) {
    std::lock_guard<std::mutex> Hold(FLock);
    FSplitter.SetTiming(Timing);
}

void TFrameFeed::SetMaxFrameBytes(size_t Bytes) {
    std::lock_guard<std::mutex> Hold(FLock);
    if (std::clamp<size_t>(Bytes, 1, TFrameSplitter::MaxFrameLimit) == FSplitter.MaxFrameBytes()) return;
    // A splitter of the new length takes over with the line's timing; the
    // open frame ends here, and the next frame has no gap before it.
    FSplitter.End(FSink);
    const TFrameTiming Timing = FSplitter.Timing();
    FSplitter = TFrameSplitter(Bytes, Timing);
}

void TFrameFeed::SetCapacity(size_t Capacity) {
    std::lock_guard<std::mutex> Hold(FLock);
    FCapacity = std::max<size_t>(1, Capacity);
    for (; FRows.Size() > FCapacity; ++FDropped) FRows.PopFront();
    FRows.Shrink();
}

size_t TFrameFeed::MaxFrameBytes() const {
    std::lock_guard<std::mutex> Hold(FLock);
    return FSplitter.MaxFrameBytes();
}

size_t TFrameFeed::Take(TFrameRing& Out, TSteadyTime Now) {
    Out.Clear();
    std::lock_guard<std::mutex> Hold(FLock);
    FSplitter.EndIfSilent(Now, FSink);
    std::swap(Out, FRows); // the feed goes on in the taker's slots
    return std::exchange(FDropped, 0);
}

TFrameHistory::TFrameHistory(size_t Capacity) : FCapacity(std::max<size_t>(1, Capacity)) { FAll.Reserve(FCapacity); }

bool TFrameHistory::Passes(const TFrameRow& Row) const {
    if (Row.Kind == rkEvent || FFilter == ffBoth) return true;
    return (FFilter == ffRx) == (Row.Dir == fdRx);
}

TFrameHistory::TChange TFrameHistory::Append(const TFrameRing& Rows) {
    TChange C;
    const size_t ShownBefore = FShown.size();
    for (size_t I = 0; I < Rows.Size(); ++I) {
        const TFrameRow& Row = Rows[I];
        if (FAll.Size() >= FCapacity) {
            if (!FShown.empty() && FShown.front() == FFirst) {
                FShown.pop_front();
                // A row added in this same call that leaves again is not
                // reported at all.
                if (C.Dropped < ShownBefore) ++C.Dropped;
                else --C.Added;
            }
            FAll.PopFront();
            ++FFirst;
        }
        // Copied into the slot of a row dropped before: no allocation.
        FAll.Push(Row);
        if (Passes(Row)) {
            FShown.push_back(FFirst + FAll.Size() - 1);
            ++C.Added;
        }
    }
    return C;
}

void TFrameHistory::SetFilter(TFrameFilter Filter) {
    FFilter = Filter;
    FShown.clear();
    for (size_t I = 0; I < FAll.Size(); ++I)
        if (Passes(FAll[I])) FShown.push_back(FFirst + I);
}

// Whether a match of Pattern starts in shown row Index; Joined is the
// caller's room for the row with the start of the continuations after it.
bool TFrameHistory::Holds(size_t Index, std::string_view Pattern, std::string& Joined) const {
    const TFrameRow& R = Row(Index);
    if (R.Kind == rkEvent) return false;
    if (R.Bytes.find(Pattern) != std::string::npos) return true;
    if (Index + 1 >= Size() || Row(Index + 1).Kind != rkContinuation) return false;
    // A match that starts in this row and ends in the next ones.
    const size_t Start = R.Bytes.size() >= Pattern.size() ? R.Bytes.size() - Pattern.size() + 1 : 0;
    Joined.assign(R.Bytes, Start);
    for (size_t I = Index + 1; I < Size() && Row(I).Kind == rkContinuation; ++I) {
        Joined += Row(I).Bytes;
        if (Joined.size() >= R.Bytes.size() - Start + Pattern.size() - 1) break;
    }
    const size_t At = Joined.find(Pattern);
    return At != std::string::npos && At < R.Bytes.size() - Start;
}

std::optional<size_t> TFrameHistory::Find(std::span<const uint8_t> Pattern, std::optional<size_t> From,
                                          bool Backward) const {
    const size_t N = Size();
    if (Pattern.empty() || N == 0) return std::nullopt;
    const std::string_view P(reinterpret_cast<const char*>(Pattern.data()), Pattern.size());
    std::string Joined;
    // Steps from the row after (before) From all the way round, From last.
    size_t I = From ? std::min(*From, N - 1) : Backward ? 0 : N - 1;
    for (size_t Step = 0; Step < N; ++Step) {
        I = Backward ? (I + N - 1) % N : (I + 1) % N;
        if (Holds(I, P, Joined)) return I;
    }
    return std::nullopt;
}

void TFrameHistory::SetCapacity(size_t Capacity) {
    FCapacity = std::max<size_t>(1, Capacity);
    for (; FAll.Size() > FCapacity; ++FFirst) {
        if (!FShown.empty() && FShown.front() == FFirst) FShown.pop_front();
        FAll.PopFront();
    }
    FAll.Shrink();
    FAll.Reserve(FCapacity);
}

void TFrameHistory::Clear() {
    FFirst += FAll.Size();
    FAll.Clear();
    FShown.clear();
}

} // namespace bp
