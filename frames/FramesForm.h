// SPDX-License-Identifier: GPL-3.0-or-later
// The "Bytepane Frames" window: the port's traffic as timed frames, one row
// each (time of day, gap, direction, length, hex, characters), received and
// sent interleaved, with the port's events between them. It follows new
// frames unless scrolled back or a row is selected; a filter shows RX, TX or
// both; Find (hex pairs or text, as the Send window reads its line, without
// a line ending) selects the next or previous row holding the bytes or an
// event's words, searching from the event loop a slice at a time; Ctrl+C
// and the popup menu copy the selected rows as the capture log's lines or
// their bytes as hex, up to the bound of one copy. The hex and characters
// columns are as wide as the longest row, with a horizontal scroll bar.
// The Framing, Decode and Check choices say how frames are cut, read and
// checked from the next frame on; then a Check column says "bad" where a
// check or decoding failed (the row coloured) and a Decode column what the
// frame means, and F4 ("Find bad frame") selects the next bad row.
// Threads: the window and its model belong to the UI thread. Feed() may be
// called from any thread (the watcher thread's reads, the pump's writes) and
// never waits for this one; Feeding() and Recording() too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QWidget>

#include "frames/FrameHistory.h"
#include "frames/FramesSettings.h"
#include "frames/FramesTable.h"
#include "terminal/FindController.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTimer;

namespace bp {

class TFramesModel : public QAbstractTableModel {
public:
    // colText: the Lines view's one column, the row's bytes as text with
    // escapes (an event's words).
    enum TColumn { colTime, colGap, colDir, colLength, colCheck, colDecode, colHex, colChars, colText, colCount };

    explicit TFramesModel(size_t Capacity, QObject* Parent = nullptr);

    // Takes what the feed holds into the rows shown: how many left the front
    // and how many came at the end.
    TFrameHistory::TChange Pull(TFrameFeed& Feed);
    void SetFilter(TFrameFilter Filter);
    // Keeps at most Rows rows, the oldest dropped.
    void SetCapacity(size_t Rows);
    void Clear();
    const TFrameHistory& History() const { return FHistory; }
    // The bytes of the frame that shown row Row is part of, whole (its
    // first row and its continuations), as hex or as characters.
    QString WholeFrameText(int Row, bool Hex) const;
    // The Lines view: the text column holds the rows.
    void SetLines(bool Lines) { FLines = Lines; }
    bool Lines() const { return FLines; }

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    TFrameHistory FHistory;
    TFrameRing FTaken; // the rows of the last take, their slots used again by the next
    int FRows = 0;     // the rows the view was told of
    bool FLines = false;
};

class TFramesForm : public QWidget, private TFindTarget {
public:
    explicit TFramesForm(size_t Capacity = TFrameFeed::DefaultCapacity);
    ~TFramesForm() override;

    TFramesTable* Table = nullptr;
    QComboBox* FilterCombo = nullptr;   // "Both", "RX", "TX"; with a tap "All", "RX", "TX", "A", "B"
    QSpinBox* LengthSpin = nullptr;     // the longest a row holds
    QSpinBox* KeepSpin = nullptr;       // the rows kept
    QComboBox* ViewCombo = nullptr;     // "Frames", "Lines"
    QComboBox* FramingCombo = nullptr;  // a framing's name, as ParseFraming reads it (typed or chosen)
    QComboBox* DecodeCombo = nullptr;   // "none", "modbus-rtu", "nmea", "text"
    QComboBox* CheckCombo = nullptr;    // "none" and the checksums' names
    QLabel* ReadingStatus = nullptr;    // why a typed framing cannot be read
    QComboBox* FindModeCombo = nullptr; // "Hex", "Text"
    QLineEdit* FindEdit = nullptr;
    QLabel* FindStatus = nullptr; // the find bar's: searching, no matches, or why the pattern is malformed
    QMenu* PopupMenu = nullptr;
    QAction* RecordMenu = nullptr; // "Record while closed", checked
    QAction* ReplayMenu = nullptr; // "Replay…": OnReplay
    std::function<void()> OnReplay;

    // Shows the window; the first time, OnPlace puts it where it belongs.
    void Open();
    std::function<void(TFramesForm* Sender)> OnPlace;
    // "Tap…" in the popup menu: the panel asks for the tap's port.
    std::function<void(TFramesForm* Sender)> OnTap;
    // A tap is set: the filter offers its two directions, "A" and "B".
    void SetTapped(bool Tapped);

    // True while the window is shown.
    bool Feeding() const { return FFeeding.load(std::memory_order_relaxed); }
    // True while the panel feeds it: while it is shown, and while it is
    // closed unless "Record while closed" is off (the feed keeps the rows
    // "Keep" says until the window takes them).
    bool Recording() const { return Feeding() || FRecordClosed.load(std::memory_order_relaxed); }
    TFrameFeed& Feed() { return FFeed; }
    TFramesModel* Model() const { return FModel; }

    // Takes what the feed holds and follows the last row unless the user
    // scrolled back or selected a row (the refresh timer calls it).
    void Refresh();
    // The selected rows as the log's lines, or their bytes as hex; one line
    // each, in the rows' order. Nothing when the text would be larger than
    // MaxBytes.
    std::optional<std::string> SelectedText(bool Hex, size_t MaxBytes) const;
    // Puts the selected rows on the clipboard; more than one copy takes is
    // refused with an error box and copies nothing.
    bool CopySelected(bool Hex);
    // Searches for the next (previous) row after (before) the current one
    // that holds the find pattern, round past the end, a slice at once and
    // the rest from the event loop, and selects and scrolls to it; true when
    // the first slice found it. The status says what goes on or went wrong.
    bool FindNext(bool Backward);
    // Selects the next row whose check or decoding failed after the current
    // one, round past the end, a slice at once and the rest from the event
    // loop (F4); true when the first slice found it.
    bool FindBad();
    bool SearchingBad() const { return FBadFind != nullptr; }
    // How frames are read from the next frame on, as the choices show it.
    void SetReading(const TFrameReading& Reading);
    TFrameReading Reading() const { return FFeed.Reading(); }
    // The Lines view: one row per line received or sent, its time,
    // direction and text (control characters as escapes), cut by the line
    // ending the framing names (LF when it names none); the Frames view
    // again takes back the framing it had.
    void SetLinesView(bool Lines);
    bool LinesView() const { return FModel->Lines(); }
    // Ends a search still running (Esc, a new pattern).
    void StopFind();
    bool Searching() const;
    // How much one piece of a search does (units of TFrameFind::Step), and
    // how long pieces run before the event loop runs again (tests).
    void SetFindPace(uint64_t PieceUnits, int SliceMs);
    // Sizes the hex and characters columns for rows of Bytes bytes.
    void SizeColumns(int Bytes);
    // Opens the popup menu at the current row (Shift+F10, the Menu key).
    void PopupAtCurrent();

    // What the window shows now (its place once it was shown or given
    // one), and the same put back, as a user would set it.
    TFramesSettings Settings() const;
    void ApplySettings(const TFramesSettings& Settings);

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    std::unique_ptr<TFindSearch> StartSearch(const std::vector<uint8_t>& Pattern, bool Backward) override;
    // The selected rows as ascending, disjoint ranges [first, last].
    std::vector<std::pair<int, int>> SelectedRows() const;
    // The choices as the feed's reading says; the columns they need shown.
    void ShowReading();
    // The typed or chosen framing taken, when it can be read.
    void FramingChosen();
    void BadSlice();

    TFrameFeed FFeed;
    std::atomic<bool> FFeeding{false};
    std::atomic<bool> FRecordClosed{true};
    TFramesModel* FModel = nullptr;
    QTimer* FTimer = nullptr;
    int FRefreshMs = 100;                        // between looks for new rows while none come
    bool FPlaced = false;                        // shown once, or given a remembered place
    TFindController* FFind = nullptr;            // the find bar and its searches
    std::unique_ptr<TBadFind> FBadFind;          // F4's search while it runs
    std::optional<TFraming> FFramingBeforeLines; // the framing the Lines view replaced
    QTimer* FBadTimer = nullptr;
};

} // namespace bp
