// SPDX-License-Identifier: GPL-3.0-or-later
// Find in a view of bytes, one way for every view: the controller reads the
// bar's pattern, runs the view's search a piece at a time from the event
// loop (a few milliseconds a slice, so the view's other work and the bytes
// that come go on between slices), keeps the view's count of matches up to
// date where the view counts, and tells in the bar what goes on in one set
// of words: why a pattern cannot be read and in which column, "Searching...",
// "Counting n %", "n of m", "n matches", "No matches".
// The view (TFindTarget) knows what it searches: the Receive window's ring,
// the Frames window's rows. A bar that closes (the Receive window's) opens
// on Ctrl+F and goes with Esc; a bar that stays (the Frames window's) stops
// a search on Esc.
// Threads: UI thread only.
#pragma once

#include "bytes/Paces.h"

#include <QObject>
#include <QPointer>

#include "terminal/FindBar.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QTimer;
class QWidget;

namespace bp {

// One search, from where the view stands, for the next or previous match.
class TFindSearch {
public:
    virtual ~TFindSearch() = default;
    // Searches about Units more; nothing while not done, else whether a
    // match was found, which is then selected and shown.
    virtual std::optional<bool> Step(uint64_t Units) = 0;
};

// The count of all matches a view holds, followed as its bytes change.
class TFindCount {
public:
    virtual ~TFindCount() = default;
    virtual bool Step(uint64_t Units) = 0; // true when counted up to now
    virtual int Percent() const = 0;       // how much is counted
    virtual int64_t Total() const = 0;
    // Which match the view's selection is (0 for the first), when it is the
    // one the last search selected.
    virtual std::optional<int64_t> Current() const = 0;
};

class TFindTarget {
public:
    virtual std::unique_ptr<TFindSearch> StartSearch(const std::vector<uint8_t>& Pattern, bool Backward) = 0;
    // Nothing where the view does not count.
    virtual std::unique_ptr<TFindCount> StartCount(const std::vector<uint8_t>&) { return nullptr; }
    // The pattern or the bar's showing changed: the view's marks and layout follow.
    virtual void FindChanged() {}

protected:
    ~TFindTarget() = default;
};

class TFindController : public QObject {
public:
    // A bar that Stays is made at once and never closes; the caller places it.
    TFindController(TFindTarget& Target, QWidget* Host, bool Stays, int MaxChars);
    ~TFindController() override;

    TFindBar* Bar() const { return FBar.data(); } // nothing until a closing bar is first opened
    bool Shown() const;
    void Open(); // shows the bar and focuses its pattern
    void Close();
    // Searches for the next (previous) match; true when the first slice found it.
    bool FindNext(bool Backward);
    bool Busy() const; // a search or the count is under way
    bool Searching() const { return FSearch != nullptr; }
    // The pattern's bytes; empty while none is typed or it cannot be read.
    const std::vector<uint8_t>& Pattern() const { return FPattern; }
    // How much a piece of work does and how long slices run (tests).
    void SetPace(uint64_t PieceUnits, int SliceMs);
    // The host's keys: Ctrl+F, F3, Shift+F3 and Esc while the bar shows.
    bool Key(QKeyEvent* Event);

private:
    void MakeBar(int MaxChars);
    void ShowBar();
    void PatternChanged();
    bool Work(); // one slice; true when it found a match
    void ShowStatus();

    TFindTarget& FTarget;
    QWidget* FHost;
    bool FStays;
    int FMaxChars;
    QPointer<TFindBar> FBar;
    QTimer* FTimer = nullptr;
    uint64_t FPieceUnits = 1 << 20;
    int FSliceMs = pace::FindSliceMs;
    std::vector<uint8_t> FPattern;
    std::unique_ptr<TFindSearch> FSearch;
    std::unique_ptr<TFindCount> FCount;
    bool FCounted = false;
    bool FMissed = false;  // the last search found nothing
    bool FStopped = false; // Esc stopped the last search
};

} // namespace bp
