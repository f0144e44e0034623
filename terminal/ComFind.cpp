// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/ComFind.h"

#include "terminal/ComModel.h"
#include "terminal/FindBar.h"

#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace bp {

namespace {
constexpr size_t MaxFoundMarks = 4096; // joined matches marked in view
} // namespace

// Runs one search in pieces: Step gives nullopt while the job still has bytes to look at, false
// when it ended without a match, and true once the match is selected and scrolled to. The ring may
// grow or drop bytes between two steps, as the lock is let go after each.
class TComFind::TSearch final : public TFindSearch {
public:
    TSearch(TComFind& Find, const std::vector<uint8_t>& Pattern, int64_t From, bool Backward)
        : FFind(Find), FJob(Pattern, From, Backward) {}
    std::optional<bool> Step(uint64_t Units) override {
        const auto Hold = FFind.FModel.HoldLock();
        // Units is unsigned and the job takes a signed count, so a larger value is cut to
        // INT64_MAX instead of turning negative.
        if (!FJob.Step(FFind.FModel.Ring(), static_cast<int64_t>(std::min<uint64_t>(Units, INT64_MAX))))
            return std::nullopt;
        const auto Match = FJob.Match();
        if (!Match) return false;
        // Found under this same hold of the lock, so the ring still holds it.
        FFind.FFoundCurrent = {*Match, *Match + static_cast<int64_t>(FJob.Pattern().size())};
        // Both calls take the re-entrant lock again under Hold, so OnChanged runs once, after Hold
        // ends, with selection and scroll position both in place.
        FFind.FModel.SetSelection(FFind.FFoundCurrent);
        FFind.FModel.ShowSeq(*Match);
        return true;
    }

private:
    TComFind& FFind;
    TRingFind FJob;
};

class TComFind::TCount final : public TFindCount {
public:
    TCount(TComFind& Find, const std::vector<uint8_t>& Pattern) : FFind(Find), FCount(Pattern) {}
    bool Step(uint64_t Units) override {
        const auto Hold = FFind.FModel.HoldLock();
        return FCount.Step(FFind.FModel.Ring(), static_cast<int64_t>(std::min<uint64_t>(Units, INT64_MAX)));
    }
    int Percent() const override {
        const auto Hold = FFind.FModel.HoldLock();
        // The cast drops the fraction: 0.996 covered reads as 99 percent, not 100.
        return static_cast<int>(FCount.Covered(FFind.FModel.Ring()) * 100);
    }
    int64_t Total() const override { return FCount.Total(); }
    std::optional<int64_t> Current() const override {
        const auto Hold = FFind.FModel.HoldLock();
        const TSeqRange Found = FFind.FFoundCurrent;
        // The match has a number only while the selection is still the one the last search made; a
        // selection changed since then, or a FindChanged, leaves none to tell.
        if (Found.Empty() || FFind.FModel.Ring().Selection() != Found) return std::nullopt;
        return FCount.Before(FFind.FModel.Ring(), Found.Begin);
    }

private:
    TComFind& FFind;
    TMatchCount FCount;
};

TComFind::TComFind(TComModel& Model, QWidget* Window, QScrollBar* Bar)
    : FModel(Model), FWindow(Window), FScrollBar(Bar),
      FController(new TFindController(*this, Window, false, MaxLineChars)) {}

int32_t TComFind::BarHeight() const { return FController->Shown() ? Bar()->sizeHint().height() : 0; }

void TComFind::Place() {
    const int32_t Height = BarHeight();
    const int Width = FWindow->width(), Bottom = FWindow->height();
    // A window lower than the bar gives the scroll bar no height rather than a negative one: 20
    // less 30 becomes 0.
    FScrollBar->setGeometry(Width - TComRing::ScrollBarWidth, 0, TComRing::ScrollBarWidth,
                            std::max(Bottom - Height, 0));
    if (Height > 0) Bar()->setGeometry(0, Bottom - Height, Width, Height);
}

// Forgets the last match, so Current gives nothing until a search selects again. The layout is
// told only when the bar's visibility flipped, the marks on each call, as the pattern may differ
// with the bar unmoved.
void TComFind::FindChanged() {
    FFoundCurrent = {};
    // The bar came or went: the rows end above it now, or reach the bottom again.
    if (FController->Shown() != FBarWasShown) {
        FBarWasShown = FController->Shown();
        Place();
        if (OnLayout) OnLayout();
    }
    if (OnMarks) OnMarks();
}

std::unique_ptr<TFindSearch> TComFind::StartSearch(const std::vector<uint8_t>& Pattern, bool Backward) {
    int64_t From = 0;
    // Selection, top and end are read in one hold so that they agree; the search made here locks
    // again for its own steps.
    const auto Hold = FModel.HoldLock();
    const TComRing& Ring = FModel.Ring();
    // From the selected match on; with nothing selected, from what the view shows.
    const TSeqRange Selected = Ring.Selection();
    // With bytes 100 to 103 selected, forward starts at 101, so the same match is not found again
    // but one overlapping it can be; backward starts at 100. With no selection, a top of 1000 and
    // 20 rows of 16 start a backward search at 1320, or at the ring's end if that comes first.
    if (!Selected.Empty()) From = Backward ? Selected.Begin : Selected.Begin + 1;
    else if (!Backward) From = Ring.TopSeq();
    else From = std::min(Ring.TopSeq() + static_cast<int64_t>(Ring.Rows()) * Ring.Columns(), Ring.EndSeq());
    return std::make_unique<TSearch>(*this, Pattern, From, Backward);
}

std::unique_ptr<TFindCount> TComFind::StartCount(const std::vector<uint8_t>& Pattern) {
    return std::make_unique<TCount>(*this, Pattern);
}

void TComFind::AddMarks(TPaintState& State) {
    std::vector<TSeqRange> Found;
    const std::vector<uint8_t>& Pattern = FController->Pattern();
    // With the bar closed or no pattern Found stays empty, and the comparison below then drops the
    // marks of the paint before.
    if (FController->Shown() && !Pattern.empty()) {
        const TComRing& Ring = FModel.Ring();
        const int64_t Top = Ring.TopSeq();
        Found =
            MatchedBytes(Ring, Pattern, Top, Top + static_cast<int64_t>(Ring.Rows()) * Ring.Columns(), MaxFoundMarks);
    }
    // The version moves only when the ranges differ, as the painter works out its styles anew for
    // each new version. Marks are in sequence numbers, so a scroll that keeps the same matches in
    // view changes nothing.
    if (Found != FFoundMarks) {
        FFoundMarks = std::move(Found);
        ++FFoundVersion;
    }
    for (const TSeqRange& Bytes : FFoundMarks) State.Marks.push_back({Bytes, msFound});
    // Added, not set: the selection's own changes count as well.
    State.MarksVersion += FFoundVersion;
}

} // namespace bp
