// SPDX-License-Identifier: GPL-3.0-or-later
// The tap's session beside the port's, the join of their reads, the tap's
// loss and return, and the "Tap" dialog.
#include "panel/Tap.h"

#include <cerrno>

#include <poll.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include "frames/FramesForm.h"
#include "panel/CaptureControl.h"
#include "panel/PortPicker.h"
#include "panel/Reopener.h"
#include "platform/StrToInt.h"
#include "platform/device/PortNames.h"
#include "platform/gui/AccessibleNames.h"
#include "platform/gui/MessageBox.h"

namespace bp {

namespace {

// The join's sides.
constexpr size_t SideA = 0;  // the port's received bytes
constexpr size_t SideB = 1;  // the tap's
constexpr size_t SideTx = 2; // the port's sent bytes, dated as written

constexpr int PollMs = 100; // as the panel polls its port

QString Text(const std::string& S) { return QString::fromStdString(S); }

// Whether the read or write being handed out goes to the join: the port
// side's sink, added first, decides it once per read or write, and the
// switched sinks after it on the same thread follow, so that a tap set or
// ended meanwhile neither loses nor doubles those bytes.
thread_local bool HandedToTap = false;

} // namespace

// The joined stream into the capture and the Frames feed [the join's thread].
class TTap::TOut final : public TTimedOut {
public:
    TOut(TCaptureControl& Capture, TFramesForm& Frames) : FCapture(Capture), FFrames(Frames) {}
    // Each destination is asked as the chunk comes out of the join, not when its bytes were read,
    // and independently of the other, so the log and the Frames window can start and stop
    // separately. Both get the same At, the time the join carries for the chunk.
    void Chunk(size_t Side, const uint8_t* Data, size_t Count, TSteadyTime At) override {
        if (Side == SideTx) {
            if (FCapture.Running()) FCapture.Sent(Data, Count, At);
            if (FFrames.Recording()) FFrames.Feed().Sent(Data, Count, At);
            return;
        }
        const TFrameDir Dir = Side == SideA ? fdA : fdB;
        if (FCapture.Running()) FCapture.Received(Data, Count, At, Dir);
        if (FFrames.Recording()) FFrames.Feed().Bytes(Dir, Data, Count, At);
    }

private:
    TCaptureControl& FCapture;
    TFramesForm& FFrames;
};

// The port session's reads (dated as they returned) and writes, into the
// join while a tap is set.
class TTap::TPortSide final : public TByteSink {
public:
    TPortSide(TTap& Tap) : FTap(Tap) {}
    // An assignment, not a comparison: the answer is kept for this thread as well as returned.
    // TSwitch::Running reads it later in the same round, so this sink has to be asked before the
    // switches.
    bool Running() override { return HandedToTap = FTap.Tapped(); }
    bool Dated() override { return true; }
    void Received(const uint8_t* Data, size_t Count) override { FTap.FJoin->PushNow(SideA, Data, Count); }
    // Pushes with the time the read returned, where Received has to date the bytes at the push.
    // The join orders the two ports by these times.
    void ReceivedAt(const uint8_t* Data, size_t Count, TSteadyTime At) override {
        FTap.FJoin->Push(SideA, At, Data, Count);
    }
    void Sent(const uint8_t* Data, size_t Count) override { FTap.FJoin->PushNow(SideTx, Data, Count); }

private:
    TTap& FTap;
};

// A sink fed only while no tap is set.
class TTap::TSwitch final : public TByteSink {
public:
    TSwitch(TTap& Tap, TByteSink& Inner) : FTap(Tap), FInner(Inner) {}
    // Follows the port side's stored decision and not FTap.Tapped(). Say a tap is set between the
    // two calls: the port side stored false and took nothing, this still sees false, and Inner
    // gets the bytes once. Asking Tapped() here would give true and the bytes would reach neither.
    bool Running() override { return !HandedToTap && FInner.Running(); }
    void Received(const uint8_t* Data, size_t Count) override { FInner.Received(Data, Count); }
    void Sent(const uint8_t* Data, size_t Count) override { FInner.Sent(Data, Count); }

private:
    TTap& FTap;
    TByteSink& FInner;
};

// The join is made for three sides, which SideA, SideB and SideTx index, and writes to FOut, so
// FOut is built first. The port side is added to the port's session here, ahead of the sinks that
// Untapped wraps, because their switches rely on its decision.
TTap::TTap(TPortSession& Port, TCaptureControl& Capture, TFramesForm& Frames, QObject* Parent)
    : QObject(Parent), FPort(Port), FCapture(Capture), FFrames(Frames), FOut(std::make_unique<TOut>(Capture, Frames)),
      FJoin(std::make_unique<TTimedJoin>(3, *FOut)), FPortSide(std::make_unique<TPortSide>(*this)) {
    FJoin->SetLive(SideTx);
    FJoin->SetRunning(true);
    // Both ports count as absent until they open; PortOpened and a successful open of the tap set
    // them present.
    FJoin->SetPresent(SideA, false);
    FJoin->SetPresent(SideB, false);
    FPort.AddSink(FPortSide.get());
    // Read only: no outgoing queue, and no transmit-empty event to run a pump.
    FSession.Com().SetEvents(TEvents{evRxChar, evBreak, evError});
    // The session calls back here while an open is pending, so FSession.Open() can run a nested
    // event loop before it returns.
    FSession.Com().OpenWait = [this](int ReadyFd) { return WaitForOpen(ReadyFd); };
    FSession.AddSink(&FJoin->Reads(SideB));
    FPoll = new QTimer(this);
    FPoll->setInterval(PollMs);
    connect(FPoll, &QTimer::timeout, this, [this] { Poll(); });
    FReopener = new TReopener(this);
    FReopener->OnBack = [this] { return Reopen(); };
}

// Gives up a pending open and stops the reopener before closing, so that neither opens the tap
// again. The session is closed while the join it feeds still exists.
TTap::~TTap() {
    GiveUpOpen();
    FReopener->Stop();
    FSession.Close();
}

// Each switch is held by pointer, so the reference handed out stays valid when a later call makes
// the vector grow.
TByteSink& TTap::Untapped(TByteSink& Inner) {
    FSwitches.push_back(std::make_unique<TSwitch>(*this, Inner));
    return *FSwitches.back();
}

void TTap::SetSettings(const TTapSettings& Settings) {
    if (Settings == FSettings) return;
    // A lost tap that is being waited for counts as open here, so it is shut down too. CloseTap
    // looks at the session itself and writes a closing mark only when the port really was open.
    const bool WasOpen = Open() || FReopener->Waiting();
    if (WasOpen) CloseTap(true);
    FReopener->Stop();
    // What the join holds goes out under the old labels.
    FJoin->Flush();
    FSettings = Settings;
    // The watcher threads read this flag through Tapped(). It changes only after the old tap is
    // closed and the join flushed, so bytes held for the old tap are out before the new state
    // applies.
    FTapped = Settings.Port.has_value();
    // The Frames window ends a frame by silence only once nothing held can
    // still join it.
    FFrames.Feed().SetHoldBack(Tapped() ? FJoin->Hold() : TSteadyDuration{0});
    FFrames.SetTapped(Tapped());
    // With the panel's port closed the settings are only stored, and PortOpened opens the tap
    // later.
    if (FPortOpen && Tapped()) OpenTap(cmTapOpened);
}

// FPortOpen is set before the tap opens because Lost, which a failed open calls, starts the
// reopener only when it is true.
void TTap::PortOpened() {
    FPortOpen = true;
    FJoin->SetPresent(SideA, true);
    if (Tapped()) OpenTap(cmTapOpened);
}

void TTap::PortClosed() {
    // Cleared before the pending open is given up. A wait inside WaitForOpen resumes only after
    // this call has returned to its event loop, and by then Lost and Reopen must see the port as
    // closed, or the tap would be waited for without its port.
    FPortOpen = false;
    GiveUpOpen();
    FJoin->SetPresent(SideA, false);
    FReopener->Stop();
    if (Open()) CloseTap(true);
    // CloseTap flushes as well, but it is skipped when the tap was not open, and bytes of the port
    // may still be held then.
    FJoin->Flush();
}

void TTap::Settle() { FJoin->Flush(); }

// Copies the settings afresh at each call, so a tap without its own settings picks up what the
// port uses now. Reopen does not come through here and keeps the values set last.
void TTap::OpenTap(TCaptureMark Kind) {
    if (!FSettings.Port) return;
    TSerialCom& Com = FSession.Com();
    const TSerialCom& Port = FPort.Com();
    Com.SetPort(*FSettings.Port);
    Com.SetBaudRate(FSettings.OwnSettings ? FSettings.BaudRate : Port.BaudRate());
    Com.SetDataBits(FSettings.OwnSettings ? FSettings.DataBits : Port.DataBits());
    Com.SetParity(FSettings.OwnSettings ? FSettings.Parity : Port.Parity());
    Com.SetStopBits(FSettings.OwnSettings ? FSettings.StopBits : Port.StopBits());
    // No flow control: it would drive the tap's lines and hold the far end.
    Com.SetDTRControl(dtrNone);
    Com.SetRTSControl(rtsNone);
    Com.SetXONXOFFControl(false);
    // Told before the open, since a failure goes straight to Lost, which may start the reopener.
    FReopener->Note(*FSettings.Port);
    try {
        // For a connection that takes time this runs the event loop through WaitForOpen, so other
        // UI events, PortClosed among them, can be handled before it returns.
        FSession.Open();
    } catch (const std::exception& E) {
        // A tap that cannot be opened is treated as one that was lost: it gets a mark with the
        // reason and may be waited for, and the panel's port goes on.
        Lost(Text(LossReason(E)));
        return;
    }
    FJoin->SetPresent(SideB, true);
    if (OnMark) OnMark(Kind, CapturePortText(Com));
    FPoll->start();
}

void TTap::CloseTap(bool Mark) {
    FPoll->stop();
    // Read before the close, because Open() asks the session and would be false afterwards. The
    // session closes first so that it feeds the join nothing more, then the side is taken out and
    // the join flushed, which puts the tap's last bytes ahead of the closing mark.
    const bool WasOpen = Open();
    FSession.Close();
    FJoin->SetPresent(SideB, false);
    FJoin->Flush();
    if (Mark && WasOpen && OnMark) OnMark(cmTapClosed, QString());
}

// The tap's device went away or failed: the port goes on; the tap is
// waited for as the port would be.
void TTap::Lost(const QString& Reason) {
    // No closing mark, since the loss has its own. The flush inside still brings out the bytes
    // read before the failure, so they come ahead of that mark.
    CloseTap(false);
    if (OnMark) OnMark(cmTapLost, Reason);
    // Without a ReopenWanted handler a lost tap is waited for; with one, its answer decides.
    if (FPortOpen && (!ReopenWanted || ReopenWanted())) FReopener->Start();
}

void TTap::Poll() {
    if (!Open()) return;
    // Takes a failure the session has kept, so that the loss is handled here on the UI thread,
    // where the timers and marks belong.
    if (const std::exception_ptr Failed = FSession.TakeFailure()) {
        Lost(Text(LossReason(Failed)));
        return;
    }
    try {
        // The count is not used. The call is made for its exception, which counts as the loss of
        // the device.
        FSession.Com().RxQue();
    } catch (const std::exception& E) {
        Lost(Text(LossReason(E)));
    }
}

// The reopener's attempt: 0 when the tap is open again or there is nothing to open, else an errno
// value.
int TTap::Reopen() {
    if (!FPortOpen || !FSettings.Port) return 0;
    try {
        FSession.Open();
    } catch (const std::exception& E) {
        const TCommError* Cause = CommCause(E);
        // A failure without an errno, or with errno 0, becomes EIO, as a returned 0 would read as
        // success.
        return Cause && Cause->Errno ? Cause->Errno : EIO;
    }
    FReopener->Stop();
    FJoin->SetPresent(SideB, true);
    if (OnMark) OnMark(cmTapReopened, CapturePortText(FSession.Com()));
    FPoll->start();
    return 0;
}

bool TTap::WaitForOpen(int ReadyFd) {
    auto Ready = [ReadyFd] {
        pollfd P{ReadyFd, POLLIN, 0};
        // A timeout of 0 makes this a check that never blocks the UI thread.
        return ::poll(&P, 1, 0) == 1;
    };
    if (Ready()) return true;
    if (FOpenLoop) return false; // one open at a time
    QEventLoop Loop;
    QSocketNotifier Notifier(ReadyFd, QSocketNotifier::Read);
    connect(&Notifier, &QSocketNotifier::activated, &Loop, [&Loop] { Loop.quit(); });
    // Reset for each wait: GiveUpOpen sets it even when no open is pending, as each PortClosed
    // does, and an old true would refuse this one.
    FOpenGivenUp = false;
    FOpenLoop = &Loop;
    Loop.exec();
    FOpenLoop = nullptr;
    // Giving up wins even if the connection became ready at the same moment. Otherwise the
    // descriptor is checked again, since the loop's end alone does not prove it ready.
    return !FOpenGivenUp && Ready();
}

void TTap::GiveUpOpen() {
    FOpenGivenUp = true;
    if (FOpenLoop) FOpenLoop->quit();
}

bool TTap::Ask(QWidget* Parent) {
    TTapDialog Dialog(FSettings, Parent);
    // Taken once, so that the dialog's own check in accept() and the Result call below compare
    // with the same port number.
    const std::optional<uint8_t> Panel = PortNumber ? PortNumber() : std::nullopt;
    Dialog.PanelPort = Panel;
    if (Dialog.exec() != QDialog::Accepted) return false;
    QString Error;
    const std::optional<TTapSettings> Result = Dialog.Result(Panel, Error);
    if (!Result) return false;
    SetSettings(*Result);
    return true;
}

// --- the dialog ------------------------------------------------------------------

TTapDialog::TTapDialog(const TTapSettings& Settings, QWidget* Parent) : QDialog(Parent) {
    setObjectName("TapDialog");
    setWindowTitle(QStringLiteral("Tap"));
    auto* Layout = new QVBoxLayout(this);
    TapBox = new QCheckBox(QStringLiteral("&Tap the line with port"), this);
    TapBox->setObjectName("TapBox");
    TapBox->setChecked(Settings.Port.has_value());
    PortNumber = new QLineEdit(this);
    PortNumber->setObjectName("TapPortNumber");
    PortNumber->setAccessibleName(QStringLiteral("Tap port number"));
    PortNumber->setMaximumWidth(48);
    if (Settings.Port) PortNumber->setText(QString::number(*Settings.Port));
    PortPicker = new TPortPicker(PortNumber, this);
    PortPicker->setObjectName("TapPortPicker");
    PortPicker->setAccessibleName(QStringLiteral("Port list"));
    auto* Device = new QLabel(this);
    Device->setObjectName("TapPortDevice");
    auto Describe = [this, Device] {
        const std::optional<int32_t> Port = TryStrToInt(PortNumber->text().toStdString());
        // Text that is no number from 0 to 255 clears the description: 255 is looked up, 256
        // leaves the label empty.
        Device->setText(Port && *Port >= 0 && *Port <= 255 ? Text(DescribePort(static_cast<unsigned>(*Port)))
                                                           : QString());
    };
    connect(PortNumber, &QLineEdit::textChanged, this, Describe);
    // Called once by hand because the number was filled in before the signal was connected.
    Describe();
    auto* PortRow = new QHBoxLayout;
    PortRow->addWidget(TapBox);
    PortRow->addWidget(PortNumber);
    PortRow->addWidget(PortPicker);
    PortRow->addWidget(Device, 1);
    Layout->addLayout(PortRow);

    PortsSettings = new QRadioButton(QStringLiteral("Use the &port's settings"), this);
    PortsSettings->setObjectName("TapPortsSettings");
    OwnSettings = new QRadioButton(QStringLiteral("Its &own settings:"), this);
    OwnSettings->setObjectName("TapOwnSettings");
    (Settings.OwnSettings ? OwnSettings : PortsSettings)->setChecked(true);
    Layout->addWidget(PortsSettings);
    Layout->addWidget(OwnSettings);

    auto* Form = new QFormLayout;
    BaudRate = new QLineEdit(QString::number(Settings.BaudRate), this);
    BaudRate->setObjectName("TapBaudRate");
    DataCombo = new QComboBox(this);
    DataCombo->setObjectName("TapDataCombo");
    DataCombo->addItems({"5 data bits", "6 data bits", "7 data bits", "8 data bits"});
    // The list starts at 5 data bits, so 8 data bits is index 3. Result adds the 5 back.
    DataCombo->setCurrentIndex(Settings.DataBits - 5);
    ParityCombo = new QComboBox(this);
    ParityCombo->setObjectName("TapParityCombo");
    ParityCombo->addItems({"No parity", "Odd parity", "Even parity", "Mark parity", "Space parity"});
    // The index is the enum's own value, here and for the stop bits, and Result casts it back. The
    // items must stay in the order of the enums.
    ParityCombo->setCurrentIndex(Settings.Parity);
    StopCombo = new QComboBox(this);
    StopCombo->setObjectName("TapStopCombo");
    StopCombo->addItems({"1 stop bit", "1.5 stop bits", "2 stop bits"});
    StopCombo->setCurrentIndex(Settings.StopBits);
    Form->addRow(QStringLiteral("&Baud rate"), BaudRate);
    Form->addRow(QStringLiteral("&Data bits"), DataCombo);
    Form->addRow(QStringLiteral("Pa&rity"), ParityCombo);
    Form->addRow(QStringLiteral("&Stop bits"), StopCombo);
    Form->setContentsMargins(24, 0, 0, 0);
    Layout->addLayout(Form);

    auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(TapBox, &QCheckBox::toggled, this, [this] { Enable(); });
    connect(OwnSettings, &QRadioButton::toggled, this, [this] { Enable(); });
    GiveAccessibleNames(this);
    // The boxes were set before their signals were connected, so the first enabled state is worked
    // out here.
    Enable();
}

void TTapDialog::Enable() {
    const bool Tap = TapBox->isChecked();
    for (QWidget* W : std::initializer_list<QWidget*>{PortNumber, PortPicker, PortsSettings, OwnSettings})
        W->setEnabled(Tap);
    for (QWidget* W : std::initializer_list<QWidget*>{BaudRate, DataCombo, ParityCombo, StopCombo})
        W->setEnabled(Tap && OwnSettings->isChecked());
}

std::optional<TTapSettings> TTapDialog::Result(std::optional<uint8_t> Panel, QString& Error) const {
    TTapSettings S;
    S.OwnSettings = OwnSettings->isChecked();
    // Without a tap the other fields are not looked at, so a bad number in them cannot keep the
    // dialog open. Port stays empty and the speed and format go back to their defaults.
    if (!TapBox->isChecked()) return S;
    const std::optional<int32_t> Port = TryStrToInt(PortNumber->text().toStdString());
    if (!Port || *Port < 0 || *Port > 255) {
        Error = QStringLiteral("Invalid tap port number: 0 to 255.");
        return std::nullopt;
    }
    if (Panel && *Port == *Panel) {
        Error = QStringLiteral("The tap is a port other than the port.");
        return std::nullopt;
    }
    S.Port = static_cast<uint8_t>(*Port);
    const std::optional<int32_t> Baud = TryStrToInt(BaudRate->text().toStdString());
    // The speed has to be valid only when it will be used. With the port's settings chosen, a text
    // such as "abc" is accepted and BaudRate keeps its default of 9600.
    if (S.OwnSettings && (!Baud || *Baud < 1)) {
        Error = QStringLiteral("Invalid baud rate for the tap.");
        return std::nullopt;
    }
    if (Baud && *Baud >= 1) S.BaudRate = static_cast<uint32_t>(*Baud);
    S.DataBits = static_cast<TDataBits>(DataCombo->currentIndex() + 5);
    S.Parity = static_cast<TParity>(ParityCombo->currentIndex());
    S.StopBits = static_cast<TStopBits>(StopCombo->currentIndex());
    return S;
}

void TTapDialog::accept() {
    // A bad value keeps the dialog open, with what is wrong said.
    QString Error;
    if (!Result(PanelPort, Error)) {
        ShowErrorBox(Error, this);
        return;
    }
    QDialog::accept();
}

} // namespace bp
