// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered settings as the panel shows them: read off the panel and its
// windows, and put back into them.
#include "panel/FormSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include "frames/FramesForm.h"
#include "panel/Arrangement.h"
#include "panel/CaptureControl.h"
#include "panel/MainForm.h"
#include "platform/StrToInt.h"
#include "send/AnswersForm.h"
#include "send/SendForm.h"
#include "terminal/ComWindow.h"

namespace bp {

namespace {

TWindowSettings ShownWindow(TComWindow* W) {
    TWindowSettings S;
    S.Font = W->font();
    S.BufSize = W->BufSize();
    S.AutoScroll = W->AutoScroll();
    S.Geometry = W->geometry();
    return S;
}

// A remembered place is used only where some screen still shows it.
bool OnAScreen(const std::optional<QRect>& R) {
    if (!R) return false;
    for (QScreen* S : QGuiApplication::screens())
        if (S->availableGeometry().contains(*R)) return true;
    return false;
}

void ApplyWindow(TComWindow* W, const TWindowSettings& S) {
    W->setFont(S.Font);
    try {
        W->SetBufSize(S.BufSize);
    } catch (...) {
        // No memory for the ring remembered: the window keeps the one it has.
    }
    W->SetAutoScroll(S.AutoScroll);
}

} // namespace

TPanelSettings ShownSettings(const TMainForm& Form) {
    TPanelSettings S;
    // The edits hold what was typed; a text that is not a number in range
    // keeps the default rather than being remembered as something else.
    const std::optional<int32_t> Port = TryStrToInt(Form.PortNumber->text().toStdString());
    if (Port && *Port >= 0 && *Port <= 255) S.Port = static_cast<uint8_t>(*Port);
    const std::optional<int32_t> Baud = TryStrToInt(Form.BaudRate->text().toStdString());
    if (Baud && *Baud >= 0) S.BaudRate = static_cast<uint32_t>(*Baud);
    S.DataIndex = Form.DataCombo->currentIndex();
    S.ParityIndex = Form.ParityCombo->currentIndex();
    S.StopIndex = Form.StopCombo->currentIndex();
    S.FlowIndex = Form.FlowCombo->currentIndex();
    S.DirIndex = Form.DirCombo->currentIndex();
    S.DTR = Form.DTRBox->isChecked();
    S.RTS = Form.RTSBox->isChecked();
    S.Reopen = Form.Reopen;
    S.CaptureSent = Form.Capture()->IncludeSent();
    S.Send = Form.SendForm()->Settings();
    S.Frames = Form.FramesForm()->Settings();
    S.Answers = Form.AnswersForm()->Settings();
    S.PanelGeometry = Form.geometry();
    S.Receive = ShownWindow(Form.ReceiveWindow());
    S.Transmit = ShownWindow(Form.TransmitWindow());
    return S;
}

void ApplySettings(TMainForm& Form, const TPanelSettings& S) {
    Form.PortNumber->setText(QString::number(S.Port)); // its change handler runs
    Form.BaudRate->setText(QString::number(S.BaudRate));
    Form.DataCombo->setCurrentIndex(S.DataIndex);
    Form.ParityCombo->setCurrentIndex(S.ParityIndex);
    Form.StopCombo->setCurrentIndex(S.StopIndex);
    // Picked in this order, the interlock leaves the direction's choice
    // standing where both ask for RTS/CTS.
    Form.FlowCombo->setCurrentIndex(S.FlowIndex);
    Form.FlowComboChange();
    Form.DirCombo->setCurrentIndex(S.DirIndex);
    Form.DirComboChange();
    if (Form.DTRBox->isChecked() != S.DTR) Form.DTRBox->click();
    if (Form.RTSBox->isChecked() != S.RTS) Form.RTSBox->click();
    Form.Reopen = S.Reopen;
    Form.Capture()->SetIncludeSent(S.CaptureSent);
    ApplyWindow(Form.ReceiveWindow(), S.Receive);
    ApplyWindow(Form.TransmitWindow(), S.Transmit);
    // The Send and Frames windows' places count only beside the column's own.
    TSendSettings Send = S.Send;
    const bool Remembered =
        OnAScreen(S.PanelGeometry) && OnAScreen(S.Receive.Geometry) && OnAScreen(S.Transmit.Geometry);
    if (!Remembered || !OnAScreen(Send.Geometry)) Send.Geometry.reset();
    Form.SendForm()->ApplySettings(Send);
    TFramesSettings Frames = S.Frames;
    if (!Remembered || !OnAScreen(Frames.Geometry)) Frames.Geometry.reset();
    Form.FramesForm()->ApplySettings(Frames);
    TAnswersSettings Answers = S.Answers;
    if (!Remembered || !OnAScreen(Answers.Geometry)) Answers.Geometry.reset();
    Form.AnswersForm()->ApplySettings(Answers);
    // The column is laid out afresh unless all three places are remembered
    // and still on a screen.
    if (Remembered) {
        Form.Arranger()->Stop();
        Form.setGeometry(*S.PanelGeometry);
        Form.ReceiveWindow()->setGeometry(*S.Receive.Geometry);
        Form.TransmitWindow()->setGeometry(*S.Transmit.Geometry);
    } else {
        Form.Arranger()->Arrange();
    }
}

} // namespace bp
