// SPDX-License-Identifier: GPL-3.0-or-later
// Find in the Receive window: the shared find controller over the window's
// ring. Ctrl+F opens the bar along the bottom edge, F3 / Shift+F3 (Enter /
// Shift+Enter in the bar) select the next / previous match and scroll it
// into view, wrapping round all the ring holds; Esc closes the bar. The
// matches in view are marked for the painter, and "n of m" comes from a
// count kept up to date.
// The bar takes its height from the client area the rows are laid out in, so
// opening it shows fewer rows (the newest byte stays in view as the layout
// keeps it) and never resizes the window unless not one row would fit.
// Searching holds the model's lock for one piece (about a megabyte) at a time
// and lets it go between pieces, so the receive path never waits for more
// than one piece.
// Threads: UI thread only.
#pragma once

#include "terminal/ComPainter.h"
#include "terminal/FindController.h"
#include "terminal/RingSearch.h"

#include <cstdint>
#include <functional>
#include <vector>

class QScrollBar;
class QWidget;

namespace bp {

class TComModel;

class TComFind final : public TFindTarget {
public:
    TComFind(TComModel& Model, QWidget* Window, QScrollBar* Bar);

    TFindController& Controller() { return *FController; }
    TFindBar* Bar() const { return FController->Bar(); }
    void Open() { FController->Open(); }
    void Close() { FController->Close(); }
    void FindNext(bool Backward) { FController->FindNext(Backward); }
    bool Busy() const { return FController->Busy(); }
    // The bytes of the matches the last paint marked in view, and a number
    // that changes whenever they do.
    const std::vector<TSeqRange>& FoundMarks() const { return FFoundMarks; }
    uint64_t FoundMarksVersion() const { return FFoundVersion; }

    // The window's part: the height the bar takes from the rows (0 while
    // closed), placing it and the scroll bar beside the rows above it, and
    // the marks a paint adds [under the lock, in the paint].
    int32_t BarHeight() const;
    void Place();
    void AddMarks(TPaintState& State);
    // The window lays out again and paints, when the bar or the marks change.
    std::function<void()> OnLayout;
    std::function<void()> OnMarks;

    std::unique_ptr<TFindSearch> StartSearch(const std::vector<uint8_t>& Pattern, bool Backward) override;
    std::unique_ptr<TFindCount> StartCount(const std::vector<uint8_t>& Pattern) override;
    void FindChanged() override;

private:
    class TSearch;
    class TCount;
    TComModel& FModel;
    QWidget* FWindow;
    QScrollBar* FScrollBar;
    TFindController* FController;
    bool FBarWasShown = false;
    TSeqRange FFoundCurrent; // the match the last search selected
    std::vector<TSeqRange> FFoundMarks;
    uint64_t FFoundVersion = 0;
};

} // namespace bp
