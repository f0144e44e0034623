// SPDX-License-Identifier: GPL-3.0-or-later
// The control panel: the port settings and the Open/Close button, the modem
// line boxes and their poll, and the joints between the serial component and
// the Receive and Transmit windows (the receive path and the transmit pump).
// Threads: everything runs on the UI thread except ComRxChar and the
// transmit-empty runs of ComTxEmpty, which the component's watcher thread
// calls; they touch no widget, only the windows' locked ring and entry calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <QWidget>

#include "serial/SerialCom.h"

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

class TCaptureControl;
class TComWindow;
class TReopener;
class TSendForm;
class TFramesForm;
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
    // The Send window (F2 or "Send line..." in the Transmit window).
    TSendForm* SendForm() const { return FSendForm; }
    // The Frames window ("Frames..." in the Receive window).
    TFramesForm* FramesForm() const { return FFramesForm; }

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
    void ComRxChar();
    void ComTxEmpty();
    void RunPump();  // one run of ComTxEmpty, under the Transmit window's lock
    void IdlePump(); // [UI thread] no byte pending, no feed, evTxEmpty removed
    void TransmitByte();
    void WatcherEnded(const QString& Reason);
    // Opens the lost port again with the settings and lines it had and goes
    // on appending to the windows; 0, or the errno of the failed open.
    int ReopenPort();
    void StopReopen(); // a user's Close or a changed setting ends the waiting
    // The open wait of the user-interface thread: runs the event loop until
    // ReadyFd is readable (true) or the open is given up (false) by Close,
    // Exit or the program's end.
    bool WaitForOpen(int ReadyFd);
    void GiveUpOpen();
    // Watcher thread: runs one of the handlers above; what it raises is kept
    // for the poll and then leaves, so that the watcher ends as it would
    // without the panel.
    void RunWatcherHandler(void (TMainForm::*Handler)());

    bool FOpening = false;     // inside WaitForOpen
    bool FOpenGivenUp = false; // the open being waited for was given up
    QEventLoop* FOpenLoop = nullptr;
    TSerialCom* FCom = nullptr;
    TComWindow* FReceiveWindow = nullptr;
    TComWindow* FTransmitWindow = nullptr;
    TSendForm* FSendForm = nullptr;
    TFramesForm* FFramesForm = nullptr;
    void FramesOpening(TCaptureMark Kind);
    int FFramesLines = -1; // the modem lines last shown in the Frames window (bits), -1 after an open
    // Why a handler on the watcher thread failed (and the watcher ended);
    // empty while it runs. Set on the watcher thread, read and cleared by the
    // poll and by closing the port.
    std::mutex FWatcherErrorLock;
    std::string FWatcherError;
    // Why the last connection was lost, shown beside the port number until
    // the next Open or a new port number; UI thread.
    QString FClosedReason;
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
};

} // namespace bp
