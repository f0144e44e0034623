// The remembered settings: read whole or not at all, written when the
// program ends.
#include "panel/PanelSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>

#include "panel/Arrangement.h"
#include "terminal/ComWindow.h"
#include "panel/MainForm.h"
#include "send/SendForm.h"
#include "platform/StrToInt.h"

namespace bp {

namespace {

constexpr int32_t MaxBaudRate = 2147483647; // what the panel's edit accepts
constexpr int32_t MinBufSize = 1024;        // what the buffer size dialog gives at least
constexpr int32_t MaxWindowSide = 100000;   // no screen is larger

// Reads keys one by one; the first bad value marks the whole file bad.
class TReader {
public:
    explicit TReader(QSettings& S) : FS(S) {}
    bool Bad = false;
    int Found = 0;

    template <typename T> void Number(const char* Key, int64_t Min, int64_t Max, T& Out) {
        const QVariant* V = Get(Key);
        if (!V) return;
        // Read from a file every value is text; as just written, a number.
        bool Ok = false;
        qlonglong N = 0;
        if (V->typeId() == QMetaType::QString) {
            const QString Text = V->toString();
            if (Text.trimmed() == Text) N = Text.toLongLong(&Ok, 10);
        } else if (V->typeId() == QMetaType::Int || V->typeId() == QMetaType::UInt ||
                   V->typeId() == QMetaType::LongLong) {
            N = V->toLongLong(&Ok);
        }
        if (!Ok || N < Min || N > Max) Bad = true;
        else Out = static_cast<T>(N);
    }
    void Bool(const char* Key, bool& Out) {
        const QVariant* V = Get(Key);
        if (!V) return;
        const QString Text = V->typeId() == QMetaType::QString || V->typeId() == QMetaType::Bool ? V->toString()
                                                                                                 : QString();
        if (Text == QLatin1String("true")) Out = true;
        else if (Text == QLatin1String("false")) Out = false;
        else Bad = true;
    }
    void Font(const char* Key, QFont& Out) {
        const QVariant* V = Get(Key);
        if (!V) return;
        QFont F;
        if (V->typeId() != QMetaType::QString || !F.fromString(V->toString())) Bad = true;
        else Out = F;
    }
    void Rect(const char* Key, std::optional<QRect>& Out) {
        const QVariant* V = Get(Key);
        if (!V) return;
        const QRect R = V->typeId() == QMetaType::QRect ? V->toRect() : QRect();
        const bool Fits = R.width() >= 1 && R.height() >= 1 && R.width() <= MaxWindowSide &&
                          R.height() <= MaxWindowSide && qAbs(R.x()) <= MaxWindowSide && qAbs(R.y()) <= MaxWindowSide;
        if (!Fits) Bad = true;
        else Out = R;
    }

private:
    const QVariant* Get(const char* Key) {
        if (!FS.contains(QLatin1String(Key))) return nullptr;
        ++Found;
        FValue = FS.value(QLatin1String(Key));
        return &FValue;
    }
    QSettings& FS;
    QVariant FValue;
};

void ReadWindow(TReader& R, const char* Group, TWindowSettings& W) {
    const QByteArray G(Group);
    R.Font(G + "/Font", W.Font);
    R.Number(G + "/BufferSize", MinBufSize, INT32_MAX, W.BufSize);
    R.Bool(G + "/AutoScroll", W.AutoScroll);
    R.Rect(G + "/Geometry", W.Geometry);
}

void WriteWindow(QSettings& S, const QString& Group, const TWindowSettings& W) {
    S.beginGroup(Group);
    S.setValue("Font", W.Font.toString());
    S.setValue("BufferSize", W.BufSize);
    S.setValue("AutoScroll", W.AutoScroll);
    if (W.Geometry) S.setValue("Geometry", *W.Geometry);
    S.endGroup();
}

TWindowSettings CaptureWindow(TComWindow* W) {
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

TPanelSettings CaptureSettings(const TMainForm& Form) {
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
    S.PanelGeometry = Form.geometry();
    S.Receive = CaptureWindow(Form.ReceiveWindow());
    S.Transmit = CaptureWindow(Form.TransmitWindow());
    S.Send = Form.SendForm()->Settings();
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
    ApplyWindow(Form.ReceiveWindow(), S.Receive);
    ApplyWindow(Form.TransmitWindow(), S.Transmit);
    // The Send window's place counts only beside the column's own.
    TSendSettings Send = S.Send;
    const bool Remembered =
        OnAScreen(S.PanelGeometry) && OnAScreen(S.Receive.Geometry) && OnAScreen(S.Transmit.Geometry);
    if (!Remembered || !OnAScreen(Send.Geometry)) Send.Geometry.reset();
    Form.SendForm()->ApplySettings(Send);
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

QString SettingsPath() {
    QString Base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (Base.isEmpty() || QDir::isRelativePath(Base)) Base = QDir::homePath() + QStringLiteral("/.config");
    return Base + QStringLiteral("/bytepane/bytepane.conf");
}

TLoadedSettings LoadSettings(const QString& Path, const TPanelSettings& Defaults) {
    TLoadedSettings Result{Defaults, ssMissing};
    if (!QFileInfo(Path).isFile()) return Result;
    TPanelSettings S = Defaults;
    bool Bad;
    {
        QSettings File(Path, QSettings::IniFormat);
        TReader R(File);
        R.Number("Port/Number", 0, 255, S.Port);
        R.Number("Port/BaudRate", 0, MaxBaudRate, S.BaudRate);
        int32_t DataBits = S.DataIndex + 5;
        R.Number("Port/DataBits", 5, 8, DataBits);
        S.DataIndex = DataBits - 5;
        R.Number("Port/Parity", 0, 4, S.ParityIndex);
        R.Number("Port/StopBits", 0, 2, S.StopIndex);
        R.Number("Port/Flow", 0, 3, S.FlowIndex);
        R.Number("Port/Direction", 0, 1, S.DirIndex);
        R.Bool("Port/DTR", S.DTR);
        R.Bool("Port/RTS", S.RTS);
        R.Bool("Port/Reopen", S.Reopen);
        R.Rect("Panel/Geometry", S.PanelGeometry);
        ReadWindow(R, "Receive", S.Receive);
        ReadWindow(R, "Transmit", S.Transmit);
        if (!ReadSendSettings(File, S.Send)) R.Bad = true;
        // A file that is not ours (or not INI at all) holds none of the keys.
        const bool Empty = QFileInfo(Path).size() == 0;
        Bad = File.status() != QSettings::NoError || R.Bad || (R.Found == 0 && !Empty);
    }
    if (!Bad) return {S, ssFile};
    // Set aside for the user to look at; the next end of the program writes
    // a good file in its place.
    const QString Aside = Path + QStringLiteral(".bad");
    QFile::remove(Aside);
    QFile::rename(Path, Aside);
    Result.Source = ssDamaged;
    return Result;
}

bool SaveSettings(const QString& Path, const TPanelSettings& S) {
    if (!QDir().mkpath(QFileInfo(Path).absolutePath())) return false;
    QSettings File(Path, QSettings::IniFormat);
    File.clear();
    File.beginGroup("Port");
    File.setValue("Number", S.Port);
    File.setValue("BaudRate", S.BaudRate);
    File.setValue("DataBits", S.DataIndex + 5);
    File.setValue("Parity", S.ParityIndex);
    File.setValue("StopBits", S.StopIndex);
    File.setValue("Flow", S.FlowIndex);
    File.setValue("Direction", S.DirIndex);
    File.setValue("DTR", S.DTR);
    File.setValue("RTS", S.RTS);
    File.setValue("Reopen", S.Reopen);
    File.endGroup();
    if (S.PanelGeometry) File.setValue("Panel/Geometry", *S.PanelGeometry);
    WriteWindow(File, "Receive", S.Receive);
    WriteWindow(File, "Transmit", S.Transmit);
    WriteSendSettings(File, S.Send);
    File.sync();
    return File.status() == QSettings::NoError;
}

} // namespace bp
