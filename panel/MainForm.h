// SPDX-License-Identifier: GPL-3.0-or-later
// The control panel: the port settings and the Open/Close button, the modem
// line boxes and their poll, and the port session that carries the traffic
// between the port and the Receive and Transmit windows.
// Threads: everything here runs on the UI thread; the session's receive path
// and transmit-empty pump runs are its watcher thread's (see PortSession.h),
// and reach the windows only through their locked ring and entry calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "serial/SerialCom.h"
#include "session/Replayer.h"

class QCheckBox;
class QComboBox;
class QEventLoop;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace bp {

class TPortPicker;
class TAnswerer;
struct TCaptureLog;
struct TAnswerRule;
class TPortSession;
struct TTrafficJoints;

class TCaptureControl;
class TComWindow;
class TReopener;
class TSendForm;
class TFramesForm;
class TReplayForm;
class TAnswersForm;
class TTap;
class TWindowArranger;
enum TCaptureMark : uint8_t;

class TMainForm : public QWidget {
public:
    TMainForm();
    ~TMainForm() override;

    // The controls of the form, in their declared order.
    QPushButton* OpenButton = nullptr;
    QCheckBox* DTRBox = nullptr;
    QCheckBox* RTSBox = nullptr;
    QCheckBox* TxBreakBox = nullptr;
    QPushButton* ExitButton = nullptr;
    QCheckBox* DSRBox = nullptr;
    QCheckBox* CTSBox = nullptr;
    QCheckBox* RxBreakBox = nullptr;
    QCheckBox* DCDBox = nullptr;
    QCheckBox* RIBox = nullptr;
    QLabel* AuthorImage = nullptr;
    QPlainTextEdit* AboutMemo = nullptr;
    QLabel* PortNuberLabel = nullptr;
    QLabel* BaudLabel = nullptr;
    QLabel* DataLabel = nullptr;
    QLabel* ParityLabel = nullptr;
    QLabel* StopLabel = nullptr;
    QLabel* FlowLabel = nullptr;
    QLabel* DirLabel = nullptr;
    QLineEdit* PortNumber = nullptr;
    QLineEdit* BaudRate = nullptr;
    QComboBox* DataCombo = nullptr;
    QComboBox* ParityCombo = nullptr;
    QComboBox* StopCombo = nullptr;
    QComboBox* FlowCombo = nullptr;
    QComboBox* DirCombo = nullptr;
    QTimer* Timer = nullptr;
    QPushButton* HelpButton = nullptr;
    // What the port number stands for (a device path, the loopback), kept
    // current as the number is edited.
    QLabel* PortDevice = nullptr;
    TPortPicker* PortPicker = nullptr; // the list of ports beside the number
    QFileSystemWatcher* PortWatch = nullptr;

    // A remote port's connection is being made: Open waits for it while the
    // panel goes on answering, and the button (showing "Close") gives it up.
    bool Opening() const { return FOpening; }

    TComWindow* ReceiveWindow() const { return FReceiveWindow; }
    TComWindow* TransmitWindow() const { return FTransmitWindow; }
    TSerialCom* Com() const { return FCom; }
    // The port's traffic: what it receives and the queue the pump empties.
    TPortSession* Session() const { return FSession.get(); }
    // The rules that answer what the port receives (none: no answers); a
    // rule's stored sequence is the Send window's of that name [UI thread].
    void SetAnswers(const std::vector<TAnswerRule>& Rules);
    // The same for the list changed while the port may be receiving: Same[R]
    // is the new place of the rule that was R, or -1 (see TAnswerer).
    void SetAnswers(const std::vector<TAnswerRule>& Rules, const std::vector<int>& Same);
    TAnswerer* Answerer() const { return FAnswerer.get(); }
    // Sends the log's frames of one direction (Sent: TX) again once the port
    // is open (at once when it is), at Speed times the log's pace (0: as fast
    // as the line takes) [UI thread].
    void ReplayAtOpen(const TCaptureLog& Log, bool Sent, double Speed);
    TReplayer* Replayer() const { return FReplayer.get(); }
    // The Replay window, made and shown (the Frames window's "Replay…").
    TReplayForm* OpenReplay();
    // The Send window (F2 or "Send line..." in the Transmit window).
    TSendForm* SendForm() const { return FSendForm; }
    // The Frames window ("Frames..." in the Receive window).
    TFramesForm* FramesForm() const { return FFramesForm; }
    // The Answers window ("Answers..." or F6 in the Send window): the list
    // of rules the answerer uses, kept as the list is changed.
    TAnswersForm* AnswersForm() const { return FAnswersForm; }
    // The tap of the line by a second port ("Tap…" in the Frames window).
    TTap* Tap() const { return FTap; }

    // Handlers, public so that tests drive them as the controls do.
    void OpenButtonClick();
    void ExitButtonClick();
    void HelpClick();
    void AuthorClick();
    void FlowComboChange();
    void DirComboChange();
    void DTRBoxClick();
    void RTSBoxClick();
    void TxBreakBoxClick();
    void TimerTimer();
    void PortNumberChange();

    // Keeps the column of windows laid out while the window manager frames them.
    TWindowArranger* Arranger() const { return FArranger; }
    // Wait for a lost device to come back and open it again; remembered
    // between runs.
    bool Reopen = true;
    // Waits for a lost device to come back [UI thread].
    TReopener* Reopener() const { return FReopener; }

    // The capture of the port's traffic to files (the Receive window's
    // capture commands); lives from FormCreate until the port has closed in
    // FormDestroy.
    TCaptureControl* Capture() const { return FCaptureControl; }
    // A port event in the log of a running capture and in the Frames
    // window [UI thread].
    void CaptureMark(TCaptureMark Kind, const QString& Detail = QString());

protected:
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateControls();
    void FormCreate();
    void FormClose();
    void FormDestroy();
    bool GetParameters();
    // KeepWindows: a connection that was lost leaves both windows shown and
    // holding their bytes until the next Open.
    void ApplyState(bool Connected, bool KeepWindows = false);
    void RefreshPortDevice();     // the label beside the port number
    void WatchPortLink(int Port); // Port < 0: no number
    void NotifyPortState(bool Open);
    void ClosePort();
    void ComRxChar();    // [watcher thread] the component's receive event
    void ComTxEmpty();   // [watcher thread] the component's transmit-empty event
    void TransmitByte(); // a byte became pending in the Transmit window
    // Reason: why, in words ("input/output error"); Message: the failed
    // call's own ("Unable to write serial port").
    void WatcherEnded(const QString& Reason, const QString& Message);
    // Opens the lost port again with the settings and lines it had and goes
    // on appending to the windows; 0, or the errno of the failed open.
    int ReopenPort();
    void StopReopen(); // a user's Close or a changed setting ends the waiting
    // The open wait of the user-interface thread: runs the event loop until
    // ReadyFd is readable (true) or the open is given up (false) by Close,
    // Exit or the program's end.
    bool WaitForOpen(int ReadyFd);
    void GiveUpOpen();
    bool FOpening = false;     // inside WaitForOpen
    bool FOpenGivenUp = false; // the open being waited for was given up
    QEventLoop* FOpenLoop = nullptr;
    std::unique_ptr<TPortSession> FSession;
    TSerialCom* FCom = nullptr; // the session's
    std::unique_ptr<TTrafficJoints> FJoints;
    std::unique_ptr<TAnswerer> FAnswerer;          // after the session: it queues on it
    std::unique_ptr<TReplayer> FReplayer;          // after the session: it queues on it
    std::vector<TReplayer::TFrame> FReplayWaiting; // until the port opens
    TReplayForm* FReplayForm = nullptr;            // made when first asked for
    TComWindow* FReceiveWindow = nullptr;
    TComWindow* FTransmitWindow = nullptr;
    TSendForm* FSendForm = nullptr;
    TFramesForm* FFramesForm = nullptr;
    TAnswersForm* FAnswersForm = nullptr;
    void FramesOpening(TCaptureMark Kind);
    void OpenAnswers();
    // The Send window's stored sequences as they are now, by name.
    std::function<std::optional<std::vector<uint8_t>>(std::u32string_view)> StoredSequences() const;
    int FFramesLines = -1; // the modem lines last shown in the Frames window (bits), -1 after an open
    // Why the last connection was lost, shown beside the port number until
    // the next Open or a new port number; UI thread.
    QString FClosedReason;
    QString FClosedWhole; // the same with the failed call's message, for the hint
    // The windows still hold a lost connection's bytes [UI thread]; the
    // Receive window is to be emptied before the next connection's first
    // bytes, by whichever thread comes first (under its lock).
    bool FWindowsKept = false;
    std::atomic<bool> FClearReceive{false};
    TWindowArranger* FArranger = nullptr;
    TReopener* FReopener = nullptr;
    // "reopened after 3.2 s" beside the device until the next Open or a new
    // port number [UI thread].
    QString FReopenedNote;

    TCaptureControl* FCaptureControl = nullptr;
    TTap* FTap = nullptr; // freed once the port has closed in FormDestroy
};

} // namespace bp
