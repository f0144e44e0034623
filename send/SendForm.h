// SPDX-License-Identifier: GPL-3.0-or-later
// The "Bytepane Send" window: a line of hex or text sent to the Transmit
// window as one block (Enter), the lines sent (Up/Down), and named sequences
// sent by a click or Ctrl+1..Ctrl+9, once or every so many milliseconds.
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "send/SendLine.h"
#include "send/SendSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace bp {

class TComWindow;
class TLinePreview;

class TSendForm : public QWidget {
public:
    // Blocks go to Transmit; PortOpen tells whether the port is open now.
    TSendForm(TComWindow* Transmit, std::function<bool()> PortOpen);
    ~TSendForm() override;

    QComboBox* ModeCombo = nullptr;   // "Hex", "Text"
    QComboBox* EndingCombo = nullptr; // "None", "CR", "LF", "CR LF" (text only)
    QLineEdit* LineEdit = nullptr;
    QPushButton* SendButton = nullptr;
    QLabel* PreviewLabel = nullptr; // what a line with a checksum field sends; hidden otherwise
    QLabel* MessageLabel = nullptr; // why a line was not sent, under the line
    QTreeWidget* SequenceList = nullptr;
    QPushButton* StoreButton = nullptr;
    QPushButton* RepeatButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QPushButton* ImportButton = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* StopButton = nullptr;
    QLabel* RepeatLabel = nullptr; // what repeats now
    QMenu* PopupMenu = nullptr;    // the sequence list's commands

    // Shows the window with the line focused; the first time, with no place
    // remembered, OnPlace puts it where it belongs.
    void Open();
    std::function<void(TSendForm* Sender)> OnPlace;
    // "Answers..." in the list's menu, or F6: the Answers window.
    std::function<void()> OnAnswers;
    // Where the blocks are queued to go out (the port's session, which
    // starts its pump); false when they were refused. Unset, they go
    // straight into the Transmit window's entry.
    std::function<bool(std::span<const uint8_t> Bytes)> Queue;

    // Enter: the line as one block. False, with the reason under the line
    // (and a malformed part selected), when nothing was sent.
    bool SendLine();
    TSendMode Mode() const;
    void SetMode(TSendMode Mode);
    TLineEnding Ending() const;
    // Up and Down: older and newer lines sent; past the newest, what was
    // being typed comes back.
    void HistoryUp();
    void HistoryDown();
    // Ctrl+V: the clipboard's text as if typed in the current mode (line
    // breaks and tabs become escapes in text, blanks in hex); refused whole,
    // with the reason under the line, when the line would pass MaxLineChars.
    void PasteText(const QString& Text);

    // Stores the line as it would be sent under Name (an existing one of
    // that name is replaced); false with a reason under the line.
    bool StoreSequence(const QString& Name);
    // A click or Ctrl+N: sends the sequence, or for one with a repeat
    // interval starts repeating it, or stops it when it repeats.
    void ActivateSequence(int Index);
    void SetRepeat(int Index, int32_t Ms); // 0: sent once
    void DeleteSequence(int Index);
    bool Repeating(int Index) const;
    void StopRepeats();
    // The port closed or its device went away: nothing repeats any more.
    void PortClosed();
    // The shared sequence file: imported sequences join the list (a name
    // already there is replaced); false with the reason under the line.
    bool ImportFile(const QString& Path);
    bool ExportFile(const QString& Path);

    TSendSettings Settings() const;
    void ApplySettings(const TSendSettings& Settings);
    const std::vector<TSequence>& Sequences() const { return FSequences; }
    const std::vector<THistoryLine>& History() const { return FHistory; }

protected:
    void closeEvent(QCloseEvent* Event) override; // stops what repeats
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void UpdatePreview();
    void ShowError(const QString& Text);
    void ShowNote(const QString& Text);
    // Whether Added, put in place of the selection, keeps the line within its
    // length; if not, says so under the line.
    bool Fits(const QString& Added);
    bool SendBytes(const std::vector<uint8_t>& Bytes);
    void Remember(TSendMode Mode, const QString& Text);
    void ShowHistoryLine(size_t Index);
    void RepeatTick(int Index);
    void ShowSequences();
    void ModeChanged();
    int CurrentSequence() const;
    // Stores Bytes under Name, replacing one of that name; its index.
    int PutSequence(const std::string& Name, const std::vector<uint8_t>& Bytes);
    void StoreClick();
    void RepeatClick();
    void ImportClick();
    void ExportClick();

    bool QueueBlock(std::span<const uint8_t> Bytes);

    TComWindow* FTransmit;
    std::function<bool()> FPortOpen;
    std::vector<THistoryLine> FHistory;
    // Where Up/Down stand in the history: FHistory.size() is past the newest,
    // where FDraft (what was being typed) is.
    size_t FHistoryPos = 0;
    THistoryLine FDraft;
    std::vector<TSequence> FSequences;
    std::vector<QTimer*> FRepeats; // one per sequence; null while it does not repeat
    bool FPlaced = false;          // shown once, or given a remembered place
    std::unique_ptr<TLinePreview> FPreview;
};

} // namespace bp
