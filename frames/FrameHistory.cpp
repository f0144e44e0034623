// SPDX-License-Identifier: GPL-3.0-or-later
// The frames of a live view: the feed on the port's threads and the bounded
// history the view shows.
#include "frames/FrameHistory.h"

#include "bytes/Hex.h"
#include "bytes/Printable.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace bp {

// A slot's index wraps at the size of FSlots, so the vector may grow only while the first row sits
// in slot 0. With 4 rows and FHead 2, the third row is in slot 0; adding a fifth slot without the
// rotate would make Slot(2) the new, blank slot 4. Growth may move the rows, so references to them
// don't outlive this call.
TFrameRow& TFrameRing::PushBack() {
    if (FCount == FSlots.size()) {
        // Full: the slots in order from the first row, then one more.
        std::rotate(FSlots.begin(), FSlots.begin() + static_cast<ptrdiff_t>(FHead), FSlots.end());
        FHead = 0;
        FSlots.emplace_back();
    }
    return FSlots[Slot(FCount++)];
}

// The dropped row's slot keeps its strings, and a later PushBack hands their storage out again. An
// empty ring is left as it is.
void TFrameRing::PopFront() {
    if (FCount == 0) return;
    FHead = Slot(1);
    --FCount;
}

// The rotate brings the rows held to the front, so that the resize cuts off unused slots and no
// row.
void TFrameRing::Shrink() {
    std::rotate(FSlots.begin(), FSlots.begin() + static_cast<ptrdiff_t>(FHead), FSlots.end());
    FHead = 0;
    FSlots.resize(FCount);
    FSlots.shrink_to_fit();
}

std::string GapText(const TFrameRow& Row) { return Row.HasGap ? GapText(Row.Gap) : "-"; }

std::string LineRowText(const TFrameRow& Row) {
    std::string Line = TimeOfDayText(Row.Wall);
    if (Row.Kind == rkEvent) return Line + "  --  " + FrameRowEvent(Row);
    Line += DirText(Row.Dir); // a tapped line's A and B too
    Line += DecodeText({reinterpret_cast<const uint8_t*>(Row.Bytes.data()), Row.Bytes.size()}).Text;
    return Line;
}

const char* VerdictText(TVerdict Verdict) { return Verdict == vdBad ? "bad" : Verdict == vdGood ? "good" : ""; }

std::string FrameRowHex(const TFrameRow& Row) {
    return HexText({reinterpret_cast<const uint8_t*>(Row.Bytes.data()), Row.Bytes.size()});
}

std::string FrameRowChars(const TFrameRow& Row) {
    std::string Chars = Row.Bytes;
    for (char& C : Chars) C = LogChar(static_cast<uint8_t>(C));
    return Chars;
}

std::string FrameRowEvent(const TFrameRow& Row) {
    if (Row.Kind != rkEvent) return {};
    std::string Words = MarkText(Row.Event);
    if (!Row.Detail.empty()) Words += ": " + Row.Detail;
    return Words;
}

namespace {

// The row as the splitter's record it was made from.
TFrameRecord RecordOf(const TFrameRow& Row) {
    // R.Bytes points into Row, so the record must not outlive the row or a change to its bytes.
    TFrameRecord R;
    R.Kind = Row.Kind;
    R.Dir = Row.Dir;
    R.At = Row.At;
    R.HasGap = Row.HasGap;
    R.Gap = Row.Gap;
    R.Bytes = reinterpret_cast<const uint8_t*>(Row.Bytes.data());
    R.Count = Row.Bytes.size();
    R.Event = Row.Event;
    R.Detail = Row.Detail;
    R.Decode = Row.Decode;
    R.Verdict = Row.Verdict;
    return R;
}

// Must equal the length of what TimeOfDayText writes: FrameRowTextSize adds it where FrameRowText
// writes that text.
constexpr size_t TimeOfDaySize = 12; // "HH:MM:SS.mmm"

} // namespace

// The hex is padded to the width stored in the row, so a later SetMaxFrameBytes leaves the text of
// older rows as it was.
std::string FrameRowText(const TFrameRow& Row) {
    std::string Line = TimeOfDayText(Row.Wall);
    AppendRecordText(Line, RecordOf(Row), Row.Columns);
    return Line;
}

size_t FrameRowTextSize(const TFrameRow& Row) { return TimeOfDaySize + RecordTextSize(RecordOf(Row), Row.Columns); }

// A capacity of zero is raised to one; with zero, Record would count a drop for a row that was
// never there.
TFrameFeed::TFrameFeed(size_t Capacity, size_t MaxFrameBytes)
    : FCapacity(std::max<size_t>(1, Capacity)), FReader(MaxFrameBytes), FAnchor(TClockAnchor::Now()) {
    FSink.Feed = this;
}

// Called by FReader from inside the feed's calls, so FLock is held already and must not be taken
// here. The slot from PushBack still holds an older row, which is why every field is set, also
// those that mean nothing for this kind of record; a new field of TFrameRow needs its line here.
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
    Row.Wall = Feed->FAnchor.WallAt(R.At);
    Row.HasGap = R.HasGap;
    Row.Gap = R.Gap;
    Row.Bytes.assign(reinterpret_cast<const char*>(R.Bytes), R.Count);
    Row.Columns = Feed->FReader.MaxFrameBytes();
    Row.Event = R.Event;
    Row.Detail.assign(R.Detail);
    Row.Decode.assign(R.Decode);
    Row.Verdict = R.Verdict;
}

// With At null the time is taken after the lock, so threads that wait for it are dated in the
// order they get in. Zero bytes return before the open's mark is looked at: an empty read doesn't
// bring the mark. The mark gets the time of the first bytes and goes in ahead of them.
void TFrameFeed::Add(TFrameDir Dir, const uint8_t* Data, size_t Count, const TSteadyTime* At) {
    if (Count == 0) return;
    std::lock_guard<std::mutex> Hold(FLock);
    const TSteadyTime Read = At ? *At : std::chrono::steady_clock::now();
    if (FOpenWaits) {
        MarkOpen(Read);
        FOpenByBytes = true;
    }
    FReader.Bytes(Dir, Data, Count, Read, FSink);
}

// The caller holds FLock, which is not recursive. Clearing FOpenWaits first makes the mark come
// once for each PortOpening.
void TFrameFeed::MarkOpen(TSteadyTime At) {
    FOpenWaits = false;
    FReader.Event(FOpenKind, FOpenDetail, At, FSink);
}

void TFrameFeed::PortOpening(TCaptureMark Kind, std::string_view Detail, TFrameTiming Timing) {
    std::lock_guard<std::mutex> Hold(FLock);
    // The frame still open belongs to the connection before, so it ends before the new line's
    // timing is set and before new bytes can join it.
    FReader.End(FSink);
    FReader.SetTiming(Timing);
    FOpenWaits = true;
    FOpenByBytes = false;
    FOpenKind = Kind;
    FOpenDetail = Detail;
}

// When bytes already brought the mark, FOpenWaits is false and no second one is made. Clearing
// FOpenByBytes keeps a later PortOpenFailed from adding a close.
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
    if (std::exchange(FOpenByBytes, false)) FReader.Event(cmClosed, {}, std::chrono::steady_clock::now(), FSink);
}

// Does not touch a waiting open mark: an event marked between PortOpening and the first byte
// stands above the open's row.
void TFrameFeed::AddMark(TCaptureMark Kind, std::string_view Detail, const TSteadyTime* At) {
    std::lock_guard<std::mutex> Hold(FLock);
    FReader.Event(Kind, Detail, At ? *At : std::chrono::steady_clock::now(), FSink);
}

void TFrameFeed::Received(const uint8_t* Data, size_t Count) { Add(fdRx, Data, Count, nullptr); }
void TFrameFeed::Sent(const uint8_t* Data, size_t Count) { Add(fdTx, Data, Count, nullptr); }
void TFrameFeed::Marked(TCaptureMark Kind, std::string_view Detail) { AddMark(Kind, Detail, nullptr); }
void TFrameFeed::Received(const uint8_t* Data, size_t Count, TSteadyTime At) { Add(fdRx, Data, Count, &At); }
void TFrameFeed::Sent(const uint8_t* Data, size_t Count, TSteadyTime At) { Add(fdTx, Data, Count, &At); }
void TFrameFeed::Marked(TCaptureMark Kind, std::string_view Detail, TSteadyTime At) { AddMark(Kind, Detail, &At); }
void TFrameFeed::Bytes(TFrameDir Dir, const uint8_t* Data, size_t Count, TSteadyTime At) { Add(Dir, Data, Count, &At); }

void TFrameFeed::SetTiming(TFrameTiming Timing) {
    std::lock_guard<std::mutex> Hold(FLock);
    FReader.SetTiming(Timing);
}

void TFrameFeed::SetMaxFrameBytes(size_t Bytes) {
    std::lock_guard<std::mutex> Hold(FLock);
    FReader.SetMaxFrameBytes(Bytes, FSink);
}

void TFrameFeed::SetReading(const TFrameReading& Reading) {
    std::lock_guard<std::mutex> Hold(FLock);
    // Setting the same reading again must not cut the frame that is still open.
    if (Reading == FReader.Reading()) return;
    FReader.SetReading(Reading, FSink);
}

TFrameReading TFrameFeed::Reading() const {
    std::lock_guard<std::mutex> Hold(FLock);
    return FReader.Reading();
}

// Rows dropped here count as unseen too, and the next Take reports them.
void TFrameFeed::SetCapacity(size_t Capacity) {
    std::lock_guard<std::mutex> Hold(FLock);
    FCapacity = std::max<size_t>(1, Capacity);
    for (; FRows.Size() > FCapacity; ++FDropped) FRows.PopFront();
    FRows.Shrink();
}

void TFrameFeed::SetHoldBack(TSteadyDuration HoldBack) {
    std::lock_guard<std::mutex> Hold(FLock);
    FHoldBack = HoldBack;
}

size_t TFrameFeed::MaxFrameBytes() const {
    std::lock_guard<std::mutex> Hold(FLock);
    return FReader.MaxFrameBytes();
}

// Out is emptied before the lock is taken, so it must belong to the caller alone. A frame that
// ends by silence is recorded into FRows before the swap and so goes out with this take. With a
// hold-back of 50 ms, a take at 1000 ms judges silence as of 950 ms, since bytes read after that
// may still be on their way. The swap exchanges storage without copying rows, which keeps the lock
// short.
size_t TFrameFeed::Take(TFrameRing& Out, TSteadyTime Now) {
    Out.Clear();
    std::lock_guard<std::mutex> Hold(FLock);
    FReader.EndIfSilent(Now - FHoldBack, FSink);
    std::swap(Out, FRows); // the feed goes on in the taker's slots
    return std::exchange(FDropped, 0);
}

TFrameHistory::TFrameHistory(size_t Capacity) : FCapacity(std::max<size_t>(1, Capacity)) { FAll.Reserve(FCapacity); }

// Kind is tested first because an event row carries a Dir as well. ffRx matches fdRx alone, so a
// tapped line's rows are hidden under it.
bool TFrameHistory::Passes(const TFrameRow& Row) const {
    switch (FFilter) {
    case ffBoth: return true;
    case ffRx: return Row.Kind == rkEvent || Row.Dir == fdRx;
    case ffTx: return Row.Kind == rkEvent || Row.Dir == fdTx;
    case ffA: return Row.Kind == rkEvent || Row.Dir == fdA;
    case ffB: return Row.Kind == rkEvent || Row.Dir == fdB;
    }
    return true;
}

// Numbers rise by one per row added, and FShown holds them in ascending order, so a dropped row
// can only be at its front. For example, with capacity 3, rows 0 and 1 held and shown, and five
// more appended: 0 and 1 leave (Dropped 2), then 2 and 3 come and leave within the call and cancel
// out, so Added is 3. The size before, less Dropped, plus Added, is the size after.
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

// Walks all rows held. Their numbers don't change, so a place remembered by number still holds,
// while one remembered by index does not.
void TFrameHistory::SetFilter(TFrameFilter Filter) {
    FFilter = Filter;
    FShown.clear();
    for (size_t I = 0; I < FAll.Size(); ++I)
        if (Passes(FAll[I])) FShown.push_back(FFirst + I);
}

// With rows 4, 7 and 9 shown, 5 gives index 1 and 10 gives 3, which is Size(). A caller that wants
// exactly this row must compare Number at the result.
size_t TFrameHistory::IndexOf(uint64_t Number) const {
    return static_cast<size_t>(std::lower_bound(FShown.begin(), FShown.end(), Number) - FShown.begin());
}

std::optional<size_t> TFrameHistory::Find(std::span<const uint8_t> Pattern, std::optional<size_t> From,
                                          bool Backward) const {
    TFrameFind Search(std::vector<uint8_t>(Pattern.begin(), Pattern.end()), *this, From, Backward);
    while (!Search.Step(*this, UINT64_MAX)) {}
    return Search.Match(*this);
}

// Shown rows may leave the front here without a TChange to tell of it, so indexes held by the
// caller are stale afterwards.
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
    // Before FAll.Clear, which sets the size to zero. Numbers go on from where they were, so one
    // kept by a search can't come to mean a row added later.
    FFirst += FAll.Size();
    FAll.Clear();
    FShown.clear();
}

TBadFind::TBadFind(const TFrameHistory& History, std::optional<size_t> From) {
    FEnd = History.EndNumber();
    if (History.Size() == 0) {
        FDone = true;
        return;
    }
    // From is held to the last shown row. FStart is at least 1 with a From, so 0 stands for a
    // search without one, which needs no second pass.
    if (From) FStart = History.Number(std::min(*From, History.Size() - 1)) + 1;
    FNext = FStart;
}

// The first pass covers the numbers from FStart up to FEnd, the second those from 0 up to FStart.
// With rows 0 to 9 and From 6, it looks at 7, 8, 9, then 0 to 6, so the row it started from comes
// last. The turn between passes costs a unit of Budget as well.
bool TBadFind::Step(const TFrameHistory& History, uint64_t Budget) {
    for (; !FDone && Budget > 0; --Budget) {
        // Looked up anew each time, since rows may have left the front or been hidden since the
        // last Step.
        const size_t I = History.IndexOf(FNext);
        const uint64_t Limit = FWrapped ? FStart : FEnd;
        if (I >= History.Size() || History.Number(I) >= Limit) {
            if (FWrapped || FStart == 0) FDone = true;
            FWrapped = true;
            FNext = 0;
            continue;
        }
        const TFrameRow& Row = History.Row(I);
        if (Row.Kind == rkFrame && Row.Verdict == vdBad) {
            FFound = History.Number(I);
            FDone = true;
        }
        FNext = History.Number(I) + 1;
    }
    return FDone;
}

std::optional<size_t> TBadFind::Match(const TFrameHistory& History) const {
    if (!FDone || !FFound) return std::nullopt;
    const size_t At = History.IndexOf(*FFound);
    // IndexOf gives the next shown row when the found one is gone or hidden, hence the comparison.
    if (At >= History.Size() || History.Number(At) != *FFound) return std::nullopt;
    return At;
}

TFrameFind::TFrameFind(std::vector<uint8_t> Pattern, const TFrameHistory& History, std::optional<size_t> From,
                       bool Backward, size_t BlockRows)
    : FPattern(Pattern.begin(), Pattern.end()), FBackward(Backward), FBlockRows(std::max<size_t>(1, BlockRows)) {
    const size_t N = History.Size();
    if (FPattern.empty() || N == 0) {
        FDone = true;
        return;
    }
    // The first entry is final at 0, as a single byte has no proper border; BuildTable starts at
    // the second.
    FTable.assign(FPattern.size(), 0);
    const uint64_t End = History.EndNumber();
    if (!From) {
        FPasses.push_back({0, End, Backward});
    } else if (const uint64_t At = History.Number(std::min(*From, N - 1)); !Backward) {
        // After the row to the end, then from the oldest up to the row itself.
        FPasses.push_back({0, At + 1, false});
        // Pushed last, so searched first: FPasses is used as a stack. With rows 0 to 9 and From 6,
        // this is 7 to 9, and the pass under it is 0 to 6.
        FPasses.push_back({At + 1, End, false});
    } else {
        // Down from the row before it, then down from the newest to the row.
        FPasses.push_back({At, End, true});
        FPasses.push_back({0, At, true});
    }
    // StartBlock reads FBlockHi for a backward pass, so it has to be set before.
    FBlockHi = FPasses.back().Hi;
    StartBlock(History);
}

std::optional<size_t> TFrameFind::Match(const TFrameHistory& History) const {
    if (!FDone || !FFound) return std::nullopt;
    const size_t At = History.IndexOf(*FFound);
    if (At >= History.Size() || History.Number(At) != *FFound) return std::nullopt;
    return At;
}

// The table is finished before any row is scanned. Ending a block costs a unit too, so a run of
// blocks also uses up the budget.
bool TFrameFind::Step(const TFrameHistory& History, uint64_t Budget) {
    uint64_t Left = Budget;
    if (FDone) return true;
    if (!BuildTable(Left)) return false;
    while (Left > 0) {
        if (!ScanBlock(History, Left)) return false;
        if (EndBlock(History)) return true;
        --Left;
        ++FWork;
    }
    return false;
}

bool TFrameFind::BuildTable(uint64_t& Left) {
    // One comparison or one step back along the borders per unit, so that
    // a long pattern's table is built across pieces too.
    while (FBuilt < FPattern.size()) {
        if (Left == 0) return false;
        --Left;
        ++FWork;
        // FBorder is the length of the border being extended. For AABAAA the table is 0 1 0 1 2 2:
        // at the last A a border of 2 meets B, falls back to FTable[1], which is 1, and grows to 2
        // again. A fall back leaves FBuilt alone, so the same entry is tried again, in a later
        // call if the units run out.
        if (FPattern[FBuilt] == FPattern[FBorder]) FTable[FBuilt++] = ++FBorder;
        else if (FBorder == 0) FTable[FBuilt++] = 0;
        else FBorder = FTable[FBorder - 1];
    }
    return true;
}

void TFrameFind::StartBlock(const TFrameHistory& History) {
    const TPass& Pass = FPasses.back();
    FBlockLo = Pass.Lo;
    if (Pass.Last) {
        // The last match is wanted: the rows are searched from the top down,
        // a block at a time, each block from its first row up.
        const size_t Hi = History.IndexOf(FBlockHi);
        // Blocks are measured in shown rows, not numbers. With rows 0 to 39999 all shown and
        // blocks of 16384, they start at 23616, 7232 and 0.
        if (Hi > History.IndexOf(Pass.Lo) + FBlockRows) FBlockLo = History.Number(Hi - FBlockRows);
    } else {
        FBlockHi = Pass.Hi;
    }
    FRow = FBlockLo;
    FOffset = 0;
    FMatched = 0;
    FRowStarted = false;
    FPastEnd = 0;
}

bool TFrameFind::EndBlock(const TFrameHistory& History) {
    // Blocks of a backward pass go from the newest down, so the last match in the first block that
    // has one is the answer.
    if (FFound) {
        FDone = true;
        return true;
    }
    if (FPasses.back().Last && FBlockLo > FPasses.back().Lo) {
        // The upper bound is exclusive, so the next block ends right below the row this one began
        // with.
        FBlockHi = FBlockLo;
    } else {
        FPasses.pop_back();
        if (FPasses.empty()) {
            FDone = true;
            return true;
        }
        FBlockHi = FPasses.back().Hi;
    }
    StartBlock(History);
    return false;
}

// For an event the reference is to FEventWords and holds until the next event row. A scan resumed
// in the middle of an event builds the same words again, so FOffset still fits.
const std::string& TFrameFind::Haystack(const TFrameRow& Row) {
    if (Row.Kind != rkEvent) return Row.Bytes;
    FEventWords = FrameRowEvent(Row);
    return FEventWords;
}

// Offset is where the match ends in row Index. For a pattern of 5 that ends after 2 bytes, 3 are
// needed from the rows before: a row of 8 holds them and is the start, a row of 1 leaves 2 to find
// further back. Left is unsigned and stops at zero.
uint64_t TFrameFind::MatchStart(const TFrameHistory& History, size_t Index, size_t Offset, uint64_t& Left) {
    // Back through the frame's rows the match ran across.
    size_t Need = FPattern.size();
    while (Offset < Need && Index > 0) {
        Need -= Offset;
        Offset = History.Row(--Index).Bytes.size();
        Left -= Left > 0 ? 1 : 0;
        ++FWork;
    }
    return History.Number(Index);
}

// False means the units ran out: FRow, FOffset, FMatched and FRowStarted then say where the next
// call goes on, even in the middle of a row. A forward pass returns at its first match; a backward
// one scans on, and later matches overwrite FFound.
bool TFrameFind::ScanBlock(const TFrameHistory& History, uint64_t& Left) {
    const bool Last = FPasses.back().Last;
    const size_t M = FPattern.size();
    size_t I = History.IndexOf(FRow);
    if (I >= History.Size() || History.Number(I) != FRow) {
        // The row has left the front: on from the oldest row held.
        FMatched = 0;
        FRowStarted = false;
    }
    for (; I < History.Size(); ++I) {
        const TFrameRow& Row = History.Row(I);
        const bool Past = History.Number(I) >= FBlockHi;
        if (!FRowStarted) {
            if (Left == 0) {
                FRow = History.Number(I);
                return false;
            }
            // The row itself costs a unit, so rows without bytes count against the budget as well.
            --Left;
            ++FWork;
            // A match may run on into continuations, but not from one frame or event into the
            // next.
            if (Row.Kind != rkContinuation) FMatched = 0;
            // Past the block's end only to finish a match that started in it.
            if (Past && (Row.Kind != rkContinuation || FMatched <= FPastEnd)) return true;
            FRowStarted = true;
            FOffset = 0;
            FRow = History.Number(I);
        }
        const std::string& Bytes = Haystack(Row);
        while (FOffset < Bytes.size()) {
            if (Left == 0) return false;
            --Left;
            ++FWork;
            if (FPattern[FMatched] == Bytes[FOffset]) {
                ++FMatched;
                ++FOffset;
                FPastEnd += Past ? 1 : 0;
                if (FMatched == M) {
                    FFound = MatchStart(History, I, FOffset, Left);
                    if (!Last) return true;
                    // Going on from the longest border finds overlapping matches: AA in AAA ends
                    // after the second byte and again after the third.
                    FMatched = FTable[M - 1];
                }
            } else if (FMatched == 0) {
                ++FOffset;
                FPastEnd += Past ? 1 : 0;
            } else {
                // FOffset stays, so the same byte is compared again with a shorter prefix.
                FMatched = FTable[FMatched - 1];
            }
            // The partial match began inside the block only while it is longer than the bytes
            // looked at past the end. With 4 matched and 1 of them past the end it began 3 bytes
            // before it; if it falls back to 1, it starts past the end and is not this block's.
            if (Past && FMatched <= FPastEnd) return true;
        }
        FRowStarted = false;
    }
    return true;
}

} // namespace bp
