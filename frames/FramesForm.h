// SPDX-License-Identifier: GPL-3.0-or-later
// The "Bytepane Frames" window: the port's traffic as timed frames, one row
// each (time of day, gap, direction, length, hex, characters), received and
// sent interleaved, with the port's events between them. It follows new
// frames unless scrolled back or a row is selected; a filter shows RX, TX or
// both; Ctrl+C and the popup menu copy the selected rows as the capture log's
// lines or their bytes as hex.
// Threads: the window and its model belong to the UI thread. Feed() may be
// called from any thread (the watcher thread's reads, the pump's writes) and
// never waits for this one; Feeding() too.
#pragma once

#include <atomic>
#include <deque>
#include <functional>

#include <QAbstractTableModel>
#include <QWidget>

#include "frames/FrameHistory.h"

class QComboBox;
class QMenu;
class QSpinBox;
class QTableView;
class QTimer;

namespace bp {

class TFramesModel : public QAbstractTableModel {
public:
    enum TColumn { colTime, colGap, colDir, colLength, colHex, colChars, colCount };

    explicit TFramesModel(size_t Capacity, QObject* Parent = nullptr);

    // Takes what the feed holds into the rows shown; true when rows came.
    bool Pull(TFrameFeed& Feed);
    void SetFilter(TFrameFilter Filter);
    void Clear();
    const TFrameHistory& History() const { return FHistory; }

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    TFrameHistory FHistory;
    std::deque<TFrameRow> FTaken;
    int FRows = 0; // the rows the view was told of
};

class TFramesForm : public QWidget {
public:
    explicit TFramesForm(size_t Capacity = TFrameFeed::DefaultCapacity);
    ~TFramesForm() override;

    QTableView* Table = nullptr;
    QComboBox* FilterCombo = nullptr; // "Both", "RX", "TX"
    QSpinBox* LengthSpin = nullptr;   // the longest a row holds
    QMenu* PopupMenu = nullptr;

    // Shows the window; the first time, OnPlace puts it where it belongs.
    void Open();
    std::function<void(TFramesForm* Sender)> OnPlace;

    // True while the window is shown: the panel feeds it only then.
    bool Feeding() const { return FFeeding.load(std::memory_order_relaxed); }
    TFrameFeed& Feed() { return FFeed; }
    TFramesModel* Model() const { return FModel; }

    // Takes what the feed holds and follows the last row unless the user
    // scrolled back or selected a row (the refresh timer calls it).
    void Refresh();
    // The selected rows as the log's lines, or their bytes as hex; one line
    // each, in the rows' order.
    QString SelectedText(bool Hex) const;
    void CopySelected(bool Hex);

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TFrameFeed FFeed;
    std::atomic<bool> FFeeding{false};
    TFramesModel* FModel = nullptr;
    QTimer* FTimer = nullptr;
    bool FPlaced = false;
};

} // namespace bp
