// SPDX-License-Identifier: GPL-3.0-or-later
// The "Bytepane Replay" window: a capture log's frames sent again on the
// open port, one direction's (the TX frames, or the RX frames to play a
// device's side back to a master), with the log's gaps at a speed factor or
// as fast as the line takes, with a progress bar, pause and cancel. A log
// that does not read is refused with its line and the reason, and nothing
// is sent. The frames go out as every sent byte does, so the Transmit
// window, the Frames window and the capture show them as TX.
// Threads: UI thread only. The log is read on a thread of its own (it may be
// a long session's, up to 256 MB), joined when the window goes.
#pragma once

#include <functional>
#include <thread>

#include <QWidget>

#include "session/Replayer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace bp {

class TReplayForm : public QWidget {
public:
    // Replays on Replayer; PortOpen says whether the port is open now.
    TReplayForm(TReplayer& Replayer, std::function<bool()> PortOpen, QWidget* Parent = nullptr);
    ~TReplayForm() override;

    QLineEdit* FileEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QComboBox* SideCombo = nullptr;  // the log's TX frames, or its RX frames
    QComboBox* SpeedCombo = nullptr; // "x0.1" .. "x100", "as fast as the line takes"; editable
    QProgressBar* Progress = nullptr;
    QLabel* Status = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* PauseButton = nullptr; // "Pause" / "Resume"
    QPushButton* CancelButton = nullptr;

    // Shows the window, raised.
    void Open();
    // Reads the log named (on its own thread) and, once read, starts
    // sending; what is wrong shows in Status and nothing is sent.
    void StartReplay();
    void TogglePause();
    // Ends the replay; frames already queued still go out.
    void Cancel();
    // The speed in the Speed box: 0 for as fast as the line takes; nothing
    // when it is not one (Status says why).
    std::optional<double> Speed();
    // Reading the log or sending it.
    bool Busy() const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void LogRead(bool Ok, const std::string& Error, std::vector<TReplayer::TFrame> Frames);
    void ShowProgress();
    void SetRunning(bool Running);

    TReplayer& FReplayer;
    std::function<bool()> FPortOpen;
    std::thread FReader;
    bool FReading = false;
    bool FSending = false; // a replay this window started has not been seen to end
    QTimer* FTimer = nullptr;
};

} // namespace bp
