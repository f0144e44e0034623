// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's capture commands, the Receive window's title while a capture
// runs, the port's events in the log, and the end of a capture that stopped
// on its own.
#include "panel/CaptureControl.h"

#include "frames/FrameHistory.h"

#include <string>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include "platform/device/PortNames.h"
#include "platform/gui/FileDialogs.h"
#include "serial/SerialCom.h"
#include "terminal/ComWindow.h"

namespace bp {

namespace {

constexpr int TitleIntervalMs = 250;
// What the capture may hold back while its writer is off the processor: a
// pseudo-terminal floods at tens of MB/s, and on a busy machine the writer
// may wait a good part of a second for its turn.
constexpr size_t QueueBytes = size_t{32} << 20;

} // namespace

QString CaptureTextPath(const QString& RawPath) {
    const QFileInfo Info(RawPath);
    const bool EndsInTxt = Info.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0;
    if (EndsInTxt) return RawPath + QStringLiteral(".log");
    // A name that is all extension (".capture") keeps it: the log is not to
    // be a hidden ".txt".
    const bool KeepWhole = Info.suffix().isEmpty() || Info.completeBaseName().isEmpty();
    const QString Base = KeepWhole ? RawPath : RawPath.left(RawPath.size() - Info.suffix().size() - 1);
    return Base + QStringLiteral(".txt");
}

QString CaptureTitle(uint64_t Bytes) {
    return QStringLiteral("Bytepane Receive \u2013 capturing ") +
           QLocale::c().formattedDataSize(static_cast<qint64>(Bytes), 1, QLocale::DataSizeSIFormat);
}

QStringList ExistingCaptureFiles(const QString& RawPath, bool TextLog) {
    QStringList Existing;
    for (const QString& Path : {RawPath, TextLog ? CaptureTextPath(RawPath) : QString()})
        if (!Path.isEmpty() && QFileInfo(Path).isFile()) Existing << Path;
    return Existing;
}

TFrameTiming FrameTimingOf(const TSerialCom& Com) {
    return FrameTimingFor(CharacterTime(Com.BaudRate(), Com.DataBits(), Com.Parity(), Com.StopBits()));
}

QString CapturePortText(const TSerialCom& Com) {
    static const char Parities[] = "NOEMS";
    static const char* const Stops[] = {"1", "1.5", "2"};
    QString Flow = QStringLiteral("no flow control");
    if (Com.DTRControl() == dtrFlow) Flow = QStringLiteral("DTR/DSR flow control");
    else if (Com.RTSControl() == rtsFlow) Flow = QStringLiteral("RTS/CTS flow control");
    else if (Com.XONXOFFControl()) Flow = QStringLiteral("XON/XOFF flow control");
    if (Com.RTSControl() == rtsDirection) Flow += QStringLiteral(", RTS direction control");
    return QStringLiteral("port %1 (%2), %3 baud, %4%5%6, %7")
        .arg(int(Com.Port()))
        .arg(QString::fromStdString(DescribePort(Com.Port())))
        .arg(Com.BaudRate())
        .arg(int(Com.DataBits()))
        .arg(QLatin1Char(Parities[Com.Parity() % 5]))
        .arg(QLatin1String(Stops[Com.StopBits() % 3]))
        .arg(Flow);
}

TCaptureControl::TCaptureControl(TComWindow* ReceiveWindow, TSerialCom* Com)
    : QObject(ReceiveWindow), FWindow(ReceiveWindow), FCom(Com), FWindowTitle(ReceiveWindow->windowTitle()) {
    setObjectName("CaptureControl");
    QMenu* Menu = FWindow->PopupMenu();
    Menu->addSeparator();
    FStartAction = Menu->addAction(QStringLiteral("Ca&pture to file\u2026"));
    FStartAction->setObjectName("CaptureMenu");
    FStopAction = Menu->addAction(QStringLiteral("St&op capture"));
    FStopAction->setObjectName("StopCaptureMenu");
    connect(FStartAction, &QAction::triggered, this, [this] { ChooseAndStart(); });
    connect(FStopAction, &QAction::triggered, this, [this] { Stop(); });
    FTitleTimer = new QTimer(this);
    FTitleTimer->setInterval(TitleIntervalMs);
    connect(FTitleTimer, &QTimer::timeout, this, [this] { Refresh(); });
    // The writer thread only posts; the capture is stopped (its thread
    // joined) before this object goes, so nothing is posted to a freed one.
    FCapture.OnStopped = [this] { QMetaObject::invokeMethod(this, "StoppedByItself", Qt::QueuedConnection); };
    Refresh();
}

TCaptureControl::~TCaptureControl() { FCapture.Stop(); }

bool TCaptureControl::Start(const QString& RawPath, bool TextLog, bool IncludeSent, bool KeepExisting) {
    TCaptureOptions Options;
    Options.Timing = FrameTimingOf(*FCom);
    Options.IncludeSent = IncludeSent;
    Options.KeepExisting = KeepExisting;
    if (Reading) Options.Reading = Reading();
    Options.QueueBytes = QueueBytes;
    const QString Port = CapturePortText(*FCom);
    Options.Header = Port.toStdString();
    const std::string Text = TextLog ? QFile::encodeName(CaptureTextPath(RawPath)).toStdString() : std::string();
    const bool Started = FCapture.Start(QFile::encodeName(RawPath).toStdString(), Text, Options);
    FOpening = false;
    FLines = -1;
    if (Started) {
        if (FMessage) FMessage->hide();
        // The log begins with the port's state: its bytes follow an open.
        if (FCom->Connected()) FCapture.Marked(cmOpened, Port.toStdString());
    } else {
        ShowMessage(QString::fromStdString(FCapture.LastError()));
    }
    Refresh();
    return Started;
}

void TCaptureControl::Stop() {
    const bool WasRunning = FCapture.Running();
    FCapture.Stop();
    Refresh();
    // What Stop could not write (a FIFO nobody reads, a disk that hangs).
    const QString Reason = QString::fromStdString(FCapture.LastError());
    if (WasRunning && !Reason.isEmpty()) ShowMessage(Reason);
}

void TCaptureControl::PortOpening(TCaptureMark Kind) {
    if (!FStartAtOpen.isEmpty()) {
        const QString Path = FStartAtOpen;
        FStartAtOpen.clear();
        Start(Path, true, FIncludeSent, !FOverwriteAtOpen);
    }
    FLines = -1;
    FOpening = FCapture.Running();
    if (FOpening) FCapture.PortOpening(Kind, CapturePortText(*FCom).toStdString(), FrameTimingOf(*FCom));
}

void TCaptureControl::PortOpenFailed() {
    FOpening = false;
    FCapture.PortOpenFailed();
}

void TCaptureControl::CaptureMark(TCaptureMark Kind, const QString& Detail) {
    if ((Kind == cmOpened || Kind == cmReopened) && FOpening) {
        FOpening = false;
        FCapture.PortOpened();
        return;
    }
    FCapture.Marked(Kind, Detail.toStdString());
}

void TCaptureControl::LineState(TComErrors Errors, bool DSR, bool CTS, bool DCD, bool RI) {
    if (!FCapture.Running()) return;
    LineStateMarks(Errors, DSR, CTS, DCD, RI, FLines, [this](TCaptureMark Kind, const std::string& Detail) {
        if (OnBeforeMark) OnBeforeMark();
        FCapture.Marked(Kind, Detail);
    });
}

void TCaptureControl::StoppedByItself() {
    // The writer has closed the files; Stop joins its thread.
    const QString Reason = QString::fromStdString(FCapture.LastError());
    FCapture.Stop();
    Refresh();
    if (!Reason.isEmpty()) ShowMessage(Reason);
}

// Not modal: the port goes on and the windows keep taking input.
void TCaptureControl::ShowMessage(const QString& Text) {
    if (!FMessage) {
        FMessage =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Capture"), QString(), QMessageBox::Ok, FWindow);
        FMessage->setObjectName("CaptureMessage");
        FMessage->setModal(false);
    }
    FMessage->setText(Text);
    FMessage->show();
}

void TCaptureControl::Refresh() {
    const bool Running = FCapture.Running();
    FStartAction->setEnabled(!Running);
    FStopAction->setEnabled(Running);
    FWindow->setWindowTitle(Running ? CaptureTitle(FCapture.BytesCaptured()) : FWindowTitle);
    if (Running && !FTitleTimer->isActive()) FTitleTimer->start();
    else if (!Running) FTitleTimer->stop();
}

void TCaptureControl::ChooseAndStart() {
    QFileDialog Dialog(FWindow, QStringLiteral("Capture to file"));
    Dialog.setObjectName("CaptureDialog");
    PrepareFileDialog(&Dialog);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setDefaultSuffix("bin");
    // Asked below about both files the capture would replace.
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    auto* TextBox = new QCheckBox(QStringLiteral("Text log beside it (.txt)"), &Dialog);
    TextBox->setObjectName("CaptureTextBox");
    TextBox->setChecked(true);
    auto* SentBox = new QCheckBox(QStringLiteral("Include sent bytes in the log"), &Dialog);
    SentBox->setObjectName("CaptureSentBox");
    SentBox->setChecked(FIncludeSent);
    connect(TextBox, &QCheckBox::toggled, SentBox, &QWidget::setEnabled);
    // The non-native dialog lays itself out on a grid: the boxes go below it.
    if (auto* Grid = qobject_cast<QGridLayout*>(Dialog.layout())) {
        const int Row = Grid->rowCount();
        Grid->addWidget(TextBox, Row, 0, 1, -1);
        Grid->addWidget(SentBox, Row + 1, 0, 1, -1);
    } else if (Dialog.layout()) {
        Dialog.layout()->addWidget(TextBox);
        Dialog.layout()->addWidget(SentBox);
    }
    QString Path;
    do {
        if (Dialog.exec() != QDialog::Accepted) return;
        Path = Dialog.selectedFiles().value(0);
        if (Path.isEmpty()) return;
        // A No goes back to the dialog for another name.
    } while (!ConfirmReplace(ExistingCaptureFiles(Path, TextBox->isChecked())));
    FIncludeSent = SentBox->isChecked();
    Start(Path, TextBox->isChecked(), TextBox->isChecked() && SentBox->isChecked());
}

bool TCaptureControl::ConfirmReplace(const QStringList& Existing) {
    if (Existing.isEmpty()) return true;
    QStringList Names;
    for (const QString& Path : Existing) Names << QFileInfo(Path).fileName();
    const QString Text =
        Existing.size() == 1
            ? QStringLiteral("%1 already exists.\nReplace it?").arg(Names.first())
            : QStringLiteral("%1 already exist.\nReplace them?").arg(Names.join(QStringLiteral(" and ")));
    QMessageBox Box(QMessageBox::Question, QStringLiteral("Capture to file"), Text, QMessageBox::Yes | QMessageBox::No,
                    FWindow);
    Box.setObjectName("CaptureReplaceBox");
    Box.setDefaultButton(QMessageBox::No);
    return Box.exec() == QMessageBox::Yes;
}

} // namespace bp
