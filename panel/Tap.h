// SPDX-License-Identifier: GPL-3.0-or-later
// The tap of a line: a second port, read only, that opens and closes with
// the panel's port, so that what two devices say to each other shows in one
// view. With a tap the port's received bytes are direction A and the tap's
// direction B; both, and the bytes the port sends, go to the capture's log
// and the Frames window in the order they were read (a TTimedJoin, dated on
// each port's watcher thread). The Receive window and the answers still
// have the port's bytes at once, as without a tap.
// Read only: the tap's session has no outgoing queue and watches for no
// transmit-empty event, so nothing is ever written to it; its modem lines
// are set once by the open (as any open of a serial device does) and never
// changed after; it uses no flow control, which would drive them.
// Threads: everything on the UI thread, but the sinks (the sessions'
// watcher and pump threads) and the join's output (its own thread), which
// reach the capture and the Frames feed through their thread-safe calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QObject>
#include <QString>

#include "bytes/PortMarks.h"
#include "serial/SerialCom.h"
#include "session/PortSession.h"
#include "session/TimedJoin.h"

class QCheckBox;
class QComboBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimer;

namespace bp {

class TCaptureControl;
class TFramesForm;
class TPortPicker;
class TReopener;

// Which port taps the line and at what settings.
struct TTapSettings {
    std::optional<uint8_t> Port; // none: no tap
    bool OwnSettings = false;    // else the port's speed, data bits, parity and stop bits
    uint32_t BaudRate = 9600;
    TDataBits DataBits = 8;
    TParity Parity = prNone;
    TStopBits StopBits = sbOneStopBit;
    bool operator==(const TTapSettings&) const = default;
};

class TTap : public QObject {
public:
    // Port: the panel's port session; its sinks are added here (while it is
    // closed). The capture and the Frames window have the joined stream.
    TTap(TPortSession& Port, TCaptureControl& Capture, TFramesForm& Frames, QObject* Parent = nullptr);
    ~TTap() override;

    // The sink that stands in for Inner while a tap is set: Inner is fed
    // only without one (the capture and the Frames feed, which then have
    // the joined stream instead).
    TByteSink& Untapped(TByteSink& Inner);

    const TTapSettings& Settings() const { return FSettings; }
    // A new tap (or none). While the port is open the old tap closes and the
    // new one opens at once.
    void SetSettings(const TTapSettings& Settings);
    // A tap is set: the port's bytes are direction A.
    bool Tapped() const { return FTapped.load(std::memory_order_relaxed); }
    // The tap's port is open.
    bool Open() { return FSession.Com().Connected(); }

    // [UI thread] The port opened (or reopened): the tap opens with it.
    void PortOpened();
    // [UI thread] The port closed (a Close, a loss, the end): the tap closes,
    // and what the join holds goes out before the port's own closing mark.
    void PortClosed();
    // [UI thread] Everything held goes out now: an event of the port's is
    // about to be marked after it.
    void Settle();

    // A tap row in the log and the Frames window (the panel marks it as its
    // own events).
    std::function<void(TCaptureMark Kind, const QString& Detail)> OnMark;
    // Whether a lost tap is waited for (the panel's Reopen).
    std::function<bool()> ReopenWanted;
    // The panel's port number as it stands: a tap never taps it.
    std::function<std::optional<uint8_t>()> PortNumber;

    // Opens the "Tap" dialog over Parent; true when the user took it.
    bool Ask(QWidget* Parent);

    TTimedJoin& Join() { return *FJoin; }
    TPortSession& Session() { return FSession; }

private:
    class TOut;
    class TPortSide;
    class TSwitch;
    void OpenTap(TCaptureMark Kind);
    void CloseTap(bool Mark);
    void Poll();
    void Lost(const QString& Reason);
    int Reopen();
    // A remote tap's connection is waited for in the event loop, as the
    // port's is; the port's closing gives it up.
    bool WaitForOpen(int ReadyFd);
    void GiveUpOpen();
    QEventLoop* FOpenLoop = nullptr;
    bool FOpenGivenUp = false;

    TPortSession& FPort;
    TCaptureControl& FCapture;
    TFramesForm& FFrames;
    TTapSettings FSettings;
    std::atomic<bool> FTapped{false};
    bool FPortOpen = false;
    std::unique_ptr<TOut> FOut;
    std::unique_ptr<TTimedJoin> FJoin;
    std::unique_ptr<TPortSide> FPortSide;
    std::vector<std::unique_ptr<TSwitch>> FSwitches;
    TPortSession FSession; // the tap's; closed before the join goes
    QTimer* FPoll = nullptr;
    TReopener* FReopener = nullptr;
};

// The "Tap" dialog: the tap's port from the port list, and the port's
// settings or its own.
class TTapDialog : public QDialog {
public:
    TTapDialog(const TTapSettings& Settings, QWidget* Parent = nullptr);
    QCheckBox* TapBox = nullptr;
    QLineEdit* PortNumber = nullptr;
    TPortPicker* PortPicker = nullptr;
    QRadioButton* PortsSettings = nullptr;
    QRadioButton* OwnSettings = nullptr;
    QLineEdit* BaudRate = nullptr;
    QComboBox* DataCombo = nullptr;
    QComboBox* ParityCombo = nullptr;
    QComboBox* StopCombo = nullptr;
    // What the dialog holds; nothing (with Error set) when it holds a bad
    // port number or speed, or the panel's own port (Panel).
    std::optional<TTapSettings> Result(std::optional<uint8_t> Panel, QString& Error) const;
    void accept() override;
    std::optional<uint8_t> PanelPort;

private:
    void Enable();
};

} // namespace bp
