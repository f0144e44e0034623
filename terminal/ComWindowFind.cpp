// SPDX-License-Identifier: GPL-3.0-or-later
// Find in the Receive window: the bar along the bottom edge, its keys, the
// next or previous match selected and scrolled into view, the matches in view
// marked for the painter, and "n of m" from a count kept up to date.
// The bar takes its height from the client area the rows are laid out in, so
// opening it shows fewer rows (the newest byte stays in view as the layout
// keeps it) and never resizes the window unless not one row would fit.
// Searching holds the model's lock for one piece (about a megabyte) at a time
// and lets it go between pieces, so the receive path never waits for more
// than one piece; pieces run from the event loop a few milliseconds at a time.
#include "terminal/ComWindow.h"

#include "terminal/FindBar.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace bp {

namespace {
constexpr int64_t FindPieceBytes = 1 << 20;
constexpr int FindSliceMs = 8;         // searching before the event loop runs again
constexpr int FindRefreshMs = 250;     // how often the count follows new bytes
constexpr size_t MaxFoundMarks = 4096; // joined matches marked in view
} // namespace

bool TComWindow::FindKey(QKeyEvent* Event) {
    if (FEditable) return false; // the Transmit window's keys are bytes, Ctrl+F included
    const Qt::KeyboardModifiers Mods = Event->modifiers() & ~Qt::KeypadModifier;
    switch (Event->key()) {
    case Qt::Key_F:
        if (Mods != Qt::ControlModifier) return false;
        OpenFind();
        return true;
    case Qt::Key_F3:
        if (Mods != Qt::NoModifier && Mods != Qt::ShiftModifier) return false;
        FindNext(Mods == Qt::ShiftModifier);
        return true;
    case Qt::Key_Escape:
        if (Mods != Qt::NoModifier || !FFindBar || FFindBar->isHidden()) return false;
        CloseFind();
        return true;
    default: return false;
    }
}

int32_t TComWindow::FindBarHeight() const {
    return FFindBar && !FFindBar->isHidden() ? FFindBar->sizeHint().height() : 0;
}

void TComWindow::PlaceFindBar() {
    const int32_t Bar = FindBarHeight();
    ComWindowScrollBar->setGeometry(width() - TComRing::ScrollBarWidth, 0, TComRing::ScrollBarWidth,
                                    std::max(height() - Bar, 0));
    if (Bar > 0) FFindBar->setGeometry(0, height() - Bar, width(), Bar);
}

void TComWindow::ShowFindBar() {
    if (!FFindBar) {
        FFindBar = new TFindBar(this);
        FFindBar->hide();
        FFindBar->OnFind = [this](bool Backward) { FindNext(Backward); };
        FFindBar->OnClose = [this] { CloseFind(); };
        FFindBar->OnPatternChanged = [this] { FindPatternChanged(); };
        FFindTimer = new QTimer(this);
        FFindTimer->setSingleShot(true);
        connect(FFindTimer, &QTimer::timeout, this, &TComWindow::FindWork);
    }
    if (!FFindBar->isHidden()) return;
    FFindBar->show();
    PlaceFindBar();
    SizeChanged();
    FindPatternChanged(); // counted afresh: the ring moved on while the bar was closed
}

void TComWindow::OpenFind() {
    if (FEditable) return;
    ShowFindBar();
    FFindBar->FocusPattern();
}

void TComWindow::CloseFind() {
    if (!FFindBar || FFindBar->isHidden()) return;
    FFindBar->hide();
    FFindTimer->stop();
    FFindJob.reset();
    FMatchCount.reset();
    PlaceFindBar();
    SizeChanged();
    setFocus(Qt::OtherFocusReason);
    FClock->Mark(); // the marks go with the bar
}

bool TComWindow::FindBusy() const { return FFindJob || (FMatchCount && !FCountDone); }

void TComWindow::FindPatternChanged() {
    FFindJob.reset();
    FFoundCurrent = {};
    FFindMissed = false;
    const TParsedLine Parsed = FFindBar->Parsed();
    FFindPattern = Parsed.Ok ? Parsed.Bytes : std::vector<uint8_t>();
    FMatchCount = FFindPattern.empty() ? nullptr : std::make_unique<TMatchCount>(FFindPattern);
    FCountDone = false;
    FClock->Mark(); // the marks change with the pattern
    ShowFindStatus();
    if (FMatchCount && !FFindBar->isHidden()) FFindTimer->start(0);
}

void TComWindow::FindNext(bool Backward) {
    if (FEditable) return;
    ShowFindBar();
    if (FFindPattern.empty()) {
        FFindBar->FocusPattern();
        return;
    }
    int64_t From = 0;
    {
        const auto Hold = FModel.HoldLock();
        const TComRing& Ring = FModel.Ring();
        // From the selected match on; with nothing selected, from what the view shows.
        const TSeqRange Selected = Ring.Selection();
        if (!Selected.Empty()) From = Backward ? Selected.Begin : Selected.Begin + 1;
        else if (!Backward) From = Ring.TopSeq();
        else From = std::min(Ring.TopSeq() + static_cast<int64_t>(Ring.Rows()) * Ring.Columns(), Ring.EndSeq());
    }
    FFindJob = std::make_unique<TRingFind>(FFindPattern, From, Backward);
    FFindMissed = false;
    FindWork(); // at once for a slice: most rings are searched before the key is let go
}

void TComWindow::FindFinished() {
    const auto Match = FFindJob->Match();
    const int64_t Length = static_cast<int64_t>(FFindJob->Pattern().size());
    FFindJob.reset();
    FFindMissed = !Match;
    if (!Match) return;
    // Found under this same hold of the lock, so the ring still holds it.
    FFoundCurrent = {*Match, *Match + Length};
    FModel.SetSelection(FFoundCurrent);
    FModel.ShowSeq(*Match);
}

void TComWindow::FindWork() {
    QElapsedTimer Slice;
    Slice.start();
    bool Busy = false;
    do {
        const auto Hold = FModel.HoldLock();
        const TComRing& Ring = FModel.Ring();
        if (FFindJob) {
            if (FFindJob->Step(Ring, FindPieceBytes)) FindFinished();
        } else if (FMatchCount) {
            FCountDone = FMatchCount->Step(Ring, FindPieceBytes);
        }
        Busy = FindBusy();
    } while (Busy && Slice.elapsed() < FindSliceMs);
    ShowFindStatus();
    if (!FFindBar || FFindBar->isHidden()) return;
    if (Busy) FFindTimer->start(0);
    else if (FMatchCount) FFindTimer->start(FindRefreshMs); // bytes come and go
}

void TComWindow::ShowFindStatus() {
    if (!FFindBar) return;
    const TParsedLine Parsed = FFindBar->Parsed();
    QString Text;
    if (!Parsed.Ok) {
        Text = QStringLiteral("Column %1: %2.").arg(Parsed.ErrorAt + 1).arg(QString::fromStdString(Parsed.Error));
    } else if (FFindPattern.empty()) {
        Text.clear();
    } else if (FFindJob) {
        Text = QStringLiteral("Searching\u2026");
    } else if (FMatchCount) {
        const auto Hold = FModel.HoldLock();
        const TComRing& Ring = FModel.Ring();
        // A search that went round everything knows before the count does;
        // once counted, the count tells (bytes may have come since).
        if (!FCountDone && FFindMissed) {
            Text = QStringLiteral("No matches");
        } else if (!FCountDone) {
            Text = QStringLiteral("Counting %1 %").arg(static_cast<int>(FMatchCount->Covered(Ring) * 100));
        } else {
            const int64_t Total = FMatchCount->Total();
            std::optional<int64_t> Before;
            if (!FFoundCurrent.Empty() && Ring.Selection() == FFoundCurrent)
                Before = FMatchCount->Before(Ring, FFoundCurrent.Begin);
            if (Before) Text = QStringLiteral("%1 of %2").arg(*Before + 1).arg(Total);
            else if (Total == 0) Text = QStringLiteral("No matches");
            else if (Total == 1) Text = QStringLiteral("1 match");
            else Text = QStringLiteral("%1 matches").arg(Total);
        }
    }
    FFindBar->SetStatus(Text);
}

void TComWindow::AddFoundMarks(TPaintState& State) {
    std::vector<TSeqRange> Found;
    if (FFindBar && !FFindBar->isHidden() && !FFindPattern.empty()) {
        const TComRing& Ring = FModel.Ring();
        const int64_t Top = Ring.TopSeq();
        Found = MatchedBytes(Ring, FFindPattern, Top, Top + static_cast<int64_t>(Ring.Rows()) * Ring.Columns(),
                             MaxFoundMarks);
    }
    if (Found != FFoundMarks) {
        FFoundMarks = std::move(Found);
        ++FFoundVersion;
    }
    for (const TSeqRange& Bytes : FFoundMarks) State.Marks.push_back({Bytes, msFound});
    // Added, not set: the selection's own changes count as well.
    State.MarksVersion += FFoundVersion;
}

} // namespace bp
