// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/FindController.h"

#include "bytes/Paces.h"
#include "terminal/FindBar.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

namespace bp {

// Host owns the controller as its QObject parent, while Target is only referenced and must outlive
// it. Nothing here calls Target, even when the bar is made at once. The timer is single-shot
// because Work decides after each slice whether and when to run again.
TFindController::TFindController(TFindTarget& Target, QWidget* Host, bool Stays, int MaxChars)
    : QObject(Host), FTarget(Target), FHost(Host), FStays(Stays), FMaxChars(MaxChars) {
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TFindController::Work);
    if (FStays) MakeBar(MaxChars);
}

// The bar is a child of the host and may be gone already; the QPointer is then null and the delete
// does nothing.
TFindController::~TFindController() { delete FBar.data(); } // its keys call here

void TFindController::MakeBar(int MaxChars) {
    FBar = new TFindBar(FHost, MaxChars);
    FBar->OnFind = [this](bool Backward) { FindNext(Backward); };
    FBar->OnClose = [this] { Close(); };
    FBar->OnPatternChanged = [this] { PatternChanged(); };
    if (FStays) {
        FBar->CloseButton->hide();
        return;
    }
    FBar->hide();
}

// Asks isHidden() and not isVisible(), so a bar inside a window that is itself not visible still
// counts as shown.
bool TFindController::Shown() const { return FBar && !FBar->isHidden(); }

void TFindController::ShowBar() {
    if (!FBar) MakeBar(FMaxChars);
    if (Shown()) return;
    FBar->show();
    PatternChanged(); // counted afresh: the bytes moved on while the bar was closed
}

void TFindController::Open() {
    ShowBar();
    FBar->FocusPattern();
}

// Keeps the typed pattern in the bar, so opening it again finds the same text.
void TFindController::Close() {
    if (FStays) {
        // The bar stays; what it was doing stops.
        if (!FSearch) return;
        FTimer->stop();
        FSearch.reset();
        FStopped = true;
        ShowStatus();
        return;
    }
    if (!Shown()) return;
    FBar->hide();
    FTimer->stop();
    FSearch.reset();
    FCount.reset();
    // The hidden bar can no longer hold the keyboard, so the host takes it back.
    FHost->setFocus(Qt::OtherFocusReason);
    FTarget.FindChanged(); // the marks go with the bar
}

// A finished count is kept for refreshing but is not busy.
bool TFindController::Busy() const { return FSearch || (FCount && !FCounted); }

// At least one unit, so that each piece can make progress. A slice of 0 ms is valid: Work tests
// the time after a piece, so it does one piece per call.
void TFindController::SetPace(uint64_t PieceUnits, int SliceMs) {
    FPieceUnits = std::max<uint64_t>(1, PieceUnits);
    FSliceMs = std::max(0, SliceMs);
}

// Drops the work on the old pattern before starting the new. An unreadable pattern becomes an
// empty one, which starts no count.
void TFindController::PatternChanged() {
    FTimer->stop();
    FSearch.reset();
    FMissed = false;
    FStopped = false;
    const TParsedLine Parsed = FBar->Parsed();
    FPattern = Parsed.Ok ? Parsed.Bytes : std::vector<uint8_t>();
    FCount = FPattern.empty() || !Shown() ? nullptr : FTarget.StartCount(FPattern);
    FCounted = false;
    // Called once FPattern and FCount are set, so a view that asks for Pattern() here gets the new
    // one.
    FTarget.FindChanged(); // the marks change with the pattern
    ShowStatus();
    if (FCount) FTimer->start(0);
}

// Replaces a search still running with a new one. The timer is stopped because Work is called
// directly and sets it again itself.
bool TFindController::FindNext(bool Backward) {
    ShowBar();
    FTimer->stop();
    FStopped = false;
    if (FPattern.empty()) {
        FSearch.reset();
        FBar->FocusPattern();
        ShowStatus();
        return false;
    }
    FSearch = FTarget.StartSearch(FPattern, Backward);
    FMissed = false;
    return Work(); // at once for a slice: most views are searched before the key is let go
}

// A search goes before the count, which gets what is left of the slice once the search ends. The
// body runs at least once even when nothing is busy: that is how a finished count is stepped again
// on the refresh timer.
bool TFindController::Work() {
    QElapsedTimer Slice;
    Slice.start();
    bool Found = false;
    do {
        if (FSearch) {
            // Tests whether there is an answer, not what it is: an empty optional means go on,
            // while a held false means the search ended without a match.
            if (const std::optional<bool> Done = FSearch->Step(FPieceUnits)) {
                FSearch.reset();
                Found = *Done;
                FMissed = !Found;
            }
        } else if (FCount) {
            FCounted = FCount->Step(FPieceUnits);
        }
    } while (Busy() && Slice.elapsed() < FSliceMs);
    ShowStatus();
    if (!Shown()) return Found;
    // A delay of 0 lets waiting events be handled before the next slice.
    if (Busy()) FTimer->start(0);
    else if (FCount) FTimer->start(pace::FindRefreshMs); // bytes come and go
    return Found;
}

// The first case that holds wins. The line is parsed again because FPattern is empty both for
// nothing typed and for a malformed pattern. ErrorAt counts from 0, so an error at 0 is told as
// column 1.
void TFindController::ShowStatus() {
    if (!FBar) return;
    const TParsedLine Parsed = FBar->Parsed();
    QString Text;
    if (!Parsed.Ok) {
        Text = QStringLiteral("Column %1: %2.").arg(Parsed.ErrorAt + 1).arg(QString::fromStdString(Parsed.Error));
    } else if (FPattern.empty()) {
        Text.clear();
    } else if (FSearch) {
        Text = QStringLiteral("Searching\u2026");
    } else if (FStopped) {
        Text = QStringLiteral("Search stopped");
    } else if (!FCount) {
        // A view that does not count tells only a search that went round everything.
        if (FMissed) Text = QStringLiteral("No matches");
    } else if (!FCounted && FMissed) {
        // A search that went round everything knows before the count does;
        // once counted, the count tells (bytes may have come since).
        Text = QStringLiteral("No matches");
    } else if (!FCounted) {
        Text = QStringLiteral("Counting %1 %").arg(FCount->Percent());
    } else {
        const int64_t Total = FCount->Total();
        const std::optional<int64_t> Before = FCount->Current();
        // Current counts from 0: 2 with a total of 7 reads "3 of 7".
        if (Before) Text = QStringLiteral("%1 of %2").arg(*Before + 1).arg(Total);
        else if (Total == 0) Text = QStringLiteral("No matches");
        else if (Total == 1) Text = QStringLiteral("1 match");
        else Text = QStringLiteral("%1 matches").arg(Total);
    }
    FBar->SetStatus(Text);
}

bool TFindController::Key(QKeyEvent* Event) {
    const Qt::KeyboardModifiers Mods = Event->modifiers() & ~Qt::KeypadModifier;
    switch (Event->key()) {
    case Qt::Key_F:
        if (Mods != Qt::ControlModifier) return false;
        Open();
        return true;
    case Qt::Key_F3:
        if (Mods != Qt::NoModifier && Mods != Qt::ShiftModifier) return false;
        FindNext(Mods == Qt::ShiftModifier);
        return true;
    case Qt::Key_Escape:
        // Esc is taken only when there is something to close or stop; otherwise the host keeps it
        // for its own use.
        if (Mods != Qt::NoModifier || !Shown() || (FStays && !FSearch)) return false;
        Close();
        return true;
    default: return false;
    }
}

} // namespace bp
