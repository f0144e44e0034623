// SPDX-License-Identifier: GPL-3.0-or-later
// The window's model under its lock, and the handlers told once it is let go.
#include "terminal/ComModel.h"

#include <algorithm>

namespace bp {

// The ring's and the entry's callbacks run in the middle of a change, under the lock. They only
// note what happened in flags and lists, which Release looks at when the outermost hold ends; many
// changes in one hold thus make one OnChanged.
TComModel::TComModel() {
    FRing.OnInvalidate = [this] { FChanged = true; };
    FEntry.OnChange = [this] { FChanged = true; };
    // Under a holder's own TLock (the transmit pump's run, taking the bytes
    // it raises for) OnByte is raised at once, as the pump's nested handler
    // returns at once; from a call of the model's own it is raised by that
    // call once it has let the lock go.
    FEntry.OnByte = [this](uint8_t Value) {
        // Raising holds the lock once itself, so a depth of 1 means no caller holds it. A pump
        // that holds a TLock and calls TakeByte arrives here at depth 2.
        if (FDepth > 1) {
            if (OnByte) OnByte(Value);
        } else {
            FRaised.push_back(Value);
        }
    };
    FEntry.OnFeedWaiting = [this] { FWaiting = true; };
    FEntry.OnFeedEnded = [this](std::unique_ptr<TFeedFile> File) { FEnded.push_back(std::move(File)); };
    // No lock is held here: a change noted now stays noted until the first hold ends.
    FRing.SetBufSize(1024);
}

TComModel::~TComModel() {
    OnFeedEnded = nullptr;
    // FEnded is declared after FEntry and so is destroyed before it; ending the feed here lets its
    // file reach FEnded while that list still lives.
    FEntry.EndFeed(); // its file closes with the model
}

// Entered from Release with the mutex locked and FDepth already 0, and returns with it unlocked.
// As it is noexcept, a handler that throws ends the program.
void TComModel::Tell() noexcept {
    // Taken with copies of their handlers, which are set and cleared under
    // the lock let go here.
    std::function<void()> Changed, Waiting;
    // The flag is cleared before the handler runs, so a change made by the handler, or by another
    // thread meanwhile, is noted afresh and told by its own release.
    if (std::exchange(FChanged, false)) Changed = OnChanged;
    if (std::exchange(FWaiting, false)) Waiting = OnFeedWaiting;
    std::vector<std::unique_ptr<TFeedFile>> Ended;
    Ended.swap(FEnded);
    const auto EndedHandler = Ended.empty() ? nullptr : OnFeedEnded;
    // From here other threads may change the model, so a handler sees the state as it is when it
    // asks, not as it was when the change was noted.
    FMutex.unlock();
    for (auto& File : Ended)
        if (EndedHandler) EndedHandler(std::move(File));
    Ended.clear(); // files nobody took close here, out of the lock
    if (Changed) Changed();
    if (Waiting) Waiting();
}

// Gives back what Do returned. The order is fixed: Do runs, the gathered bytes are taken, the lock
// goes (which may run OnChanged and the feed handlers), and OnByte comes last.
template <typename F> bool TComModel::Raising(F Do) {
    std::vector<uint8_t> Raised;
    std::function<void(uint8_t)> ByteHandler;
    bool Result = false;
    {
        const TLock Hold(*this);
        Result = Do();
        // Under a caller's own hold the bytes were raised at once.
        if (FDepth == 1 && !FRaised.empty()) {
            // Taken before Hold ends, since Release clears FRaised and the bytes would never be
            // raised.
            Raised.swap(FRaised);
            ByteHandler = OnByte;
        }
    }
    if (ByteHandler)
        for (uint8_t Value : Raised) ByteHandler(Value);
    return Result;
}

// --- the ring -------------------------------------------------------------------

int32_t TComModel::Count() {
    // The value is that of this moment. A caller that needs several values to agree holds a TLock
    // round the calls, which the recursive mutex allows.
    const TLock Hold(*this);
    return FRing.Count();
}

int32_t TComModel::FreeSpace() {
    const TLock Hold(*this);
    return FRing.FreeSpace();
}

int32_t TComModel::BufSize() {
    const TLock Hold(*this);
    return FRing.BufSize();
}

void TComModel::Clear() {
    const TLock Hold(*this);
    FRing.Clear();
}

void TComModel::SetBufSize(int32_t Bytes) {
    const TLock Hold(*this);
    FRing.SetBufSize(Bytes);
}

void TComModel::Append(const uint8_t* Data, int32_t N) {
    const TLock Hold(*this);
    FRing.Append(Data, N);
}

std::vector<uint8_t> TComModel::Bytes() {
    const TLock Hold(*this);
    return FRing.Bytes();
}

bool TComModel::AutoScroll() {
    const TLock Hold(*this);
    return FRing.AutoScroll();
}

void TComModel::SetAutoScroll(bool On) {
    const TLock Hold(*this);
    FRing.SetAutoScroll(On);
}

int32_t TComModel::Columns() {
    const TLock Hold(*this);
    return FRing.Columns();
}

int32_t TComModel::Rows() {
    const TLock Hold(*this);
    return FRing.Rows();
}

int32_t TComModel::Top() {
    const TLock Hold(*this);
    return FRing.Top();
}

int32_t TComModel::Skew() {
    const TLock Hold(*this);
    return FRing.Skew();
}

int32_t TComModel::CharWidth() {
    const TLock Hold(*this);
    return FRing.CharWidth();
}

int32_t TComModel::LineHeight() {
    const TLock Hold(*this);
    return FRing.LineHeight();
}

bool TComModel::GetCursorCell(int32_t& Column, int32_t& Row) {
    const TLock Hold(*this);
    return FRing.GetCursorCell(Column, Row);
}

void TComModel::FollowEnd() {
    const TLock Hold(*this);
    FRing.FollowEnd();
}

void TComModel::FollowCursor() {
    const TLock Hold(*this);
    FRing.SetAutoScroll(true);
    // The user's own command: it scrolls even while a selection holds the view.
    int32_t Column = 0, Row = 0;
    if (!FRing.GetCursorCell(Column, Row)) FRing.ScrollToLine(std::max(FRing.LastLine() - FRing.Rows() + 1, 0));
}

void TComModel::ScrollBarChange(int32_t Position) {
    const TLock Hold(*this);
    FRing.ScrollBarChange(Position);
}

TSeqRange TComModel::Selection() {
    const TLock Hold(*this);
    return FRing.Selection();
}

void TComModel::SetSelection(TSeqRange Range) {
    const TLock Hold(*this);
    FRing.SetSelection(Range);
}

void TComModel::Select(int64_t Anchor, int64_t Focus) {
    const TLock Hold(*this);
    FRing.Select(Anchor, Focus);
}

void TComModel::ExtendSelection(TComRing::TSelectMove Move) {
    const TLock Hold(*this);
    FRing.ExtendSelection(Move);
}

void TComModel::SelectAll() {
    const TLock Hold(*this);
    // Both ends are read in one hold; bytes that arrive later are not part of the selection.
    FRing.SetSelection({FRing.FirstSeq(), FRing.EndSeq()});
}

void TComModel::SetSelecting(bool On) {
    const TLock Hold(*this);
    FRing.SetSelecting(On);
}

void TComModel::ScrollLines(int32_t Lines) {
    const TLock Hold(*this);
    FRing.ScrollLines(Lines);
}

// Works on the range as it was at the start, so a selection changed during the copy has no effect
// on it. Selected keeps the size at the start even when drops leave fewer bytes in the copy.
TComModel::TSelectionCopy TComModel::CopySelection(size_t MaxBytes) {
    TSelectionCopy Out;
    TSeqRange Range;
    uint64_t Clears = 0;
    {
        const TLock Hold(*this);
        Range = FRing.Selection();
        // The count of clears is read with the range, so that a ring emptied between two pieces is
        // noticed.
        Clears = FRing.Clears();
    }
    Out.Selected = Range.End - Range.Begin;
    if (Range.Empty()) return Out;
    if (static_cast<uint64_t>(Out.Selected) > MaxBytes) {
        Out.TooBig = true;
        return Out;
    }
    // Reserved before the loop and without the lock: the copy never outgrows this, so no piece has
    // to move the earlier ones while the receive path waits.
    Out.Bytes.reserve(static_cast<size_t>(Out.Selected));
    for (int64_t Next = Range.Begin; Next < Range.End;) {
        const TLock Hold(*this);
        if (FRing.Clears() != Clears) {
            Out.Bytes.clear();
            break;
        }
        // Drops take the oldest bytes first: what was copied went before
        // them, and the copy starts again at the oldest byte still held.
        if (Next < FRing.FirstSeq()) {
            // With a range from 1000, the first piece ends at 1049576. If the oldest byte held is
            // then 1500000, there would be a hole between, so the piece is thrown away. An oldest
            // byte at or before Next leaves the copy whole.
            Out.Bytes.clear();
            Next = FRing.FirstSeq();
            // The whole rest of the selection was dropped, and the copy stays empty.
            if (Next >= Range.End) break;
        }
        // A selection of 2500000 bytes goes as two pieces of 1048576 and one of 402848.
        const size_t N = static_cast<size_t>(std::min<int64_t>(Range.End - Next, CopyPieceBytes));
        const size_t At = Out.Bytes.size();
        Out.Bytes.resize(At + N);
        FRing.ReadSeq(Next, std::span<uint8_t>(Out.Bytes.data() + At, N));
        Next += static_cast<int64_t>(N);
    }
    return Out;
}

void TComModel::ShowSeq(int64_t Seq) {
    const TLock Hold(*this);
    FRing.ShowSeq(Seq);
}

TLayoutRequest TComModel::Layout(int32_t ClientWidth, int32_t ClientHeight, int32_t CharWidth, int32_t LineHeight) {
    const TLock Hold(*this);
    return FRing.Layout(ClientWidth, ClientHeight, CharWidth, LineHeight);
}

// --- entry ----------------------------------------------------------------------

TEntryMode TComModel::EntryMode() {
    const TLock Hold(*this);
    return FEntry.Mode();
}

uint8_t TComModel::EntryByte() {
    const TLock Hold(*this);
    return FEntry.EntryByte();
}

bool TComModel::Pending() {
    const TLock Hold(*this);
    return FEntry.Pending();
}

bool TComModel::Feeding() {
    const TLock Hold(*this);
    return FEntry.Feeding();
}

void TComModel::SetEntryMode(TEntryMode Mode) {
    const TLock Hold(*this);
    FEntry.SetMode(Mode);
}

void TComModel::DropHighDigit() {
    const TLock Hold(*this);
    FEntry.DropHighDigit();
}

void TComModel::TypeNibble(uint8_t Value) {
    Raising([&] {
        // The test and the entry share one hold, so no other thread can make a byte pending in
        // between. A digit typed while one is pending is ignored, not kept for later.
        if (FPortOpen && !FEntry.Pending()) FEntry.EnterNibble(Value);
        return true;
    });
}

void TComModel::TypeByte(uint8_t Value) {
    Raising([&] {
        if (FPortOpen && !FEntry.Pending()) FEntry.QueueByte(Value);
        return true;
    });
}

void TComModel::QueueByte(uint8_t Value) {
    Raising([&] {
        // Unlike TypeByte, passed on without a look at the port or at a pending byte.
        FEntry.QueueByte(Value);
        return true;
    });
}

bool TComModel::QueueBytes(std::span<const uint8_t> Bytes) {
    // A closed port stops before the entry is touched. OnByte has run by the time this returns, so
    // the first bytes may already be taken.
    return Raising([&] { return FPortOpen && FEntry.QueueBlock(Bytes); });
}

bool TComModel::TakeByte(uint8_t& Value) {
    // Goes through Raising because taking a byte can make the next one of a block or feed pending,
    // which has to raise OnByte in turn.
    return Raising([&] { return FEntry.TakeByte(Value); });
}

void TComModel::ResetEntry() {
    const TLock Hold(*this);
    FEntry.ResetEntry();
}

bool TComModel::StartFeed(std::unique_ptr<TFeedFile>& File) {
    return Raising([&] { return FEntry.StartFeed(File); });
}

bool TComModel::FeedWaiting() {
    const TLock Hold(*this);
    return FEntry.FeedWaiting();
}

int TComModel::FeedHandle() {
    const TLock Hold(*this);
    return FEntry.FeedHandle();
}

void TComModel::ResumeFeed() {
    Raising([&] {
        FEntry.ResumeFeed();
        return true;
    });
}

void TComModel::EndFeed() {
    const TLock Hold(*this);
    // The ended file reaches OnFeedEnded when Hold ends, so it is not closed under the lock.
    FEntry.EndFeed();
}

bool TComModel::PortOpen() {
    const TLock Hold(*this);
    return FPortOpen;
}

void TComModel::SetPortOpen(bool Open) {
    const TLock Hold(*this);
    // Flag and reset share one hold, so QueueBytes or a typed byte cannot slip in after the reset
    // and wait on a closed port.
    FPortOpen = Open;
    if (!Open) FEntry.ResetEntry();
}

} // namespace bp
