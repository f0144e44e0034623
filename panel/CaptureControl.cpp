// The panel's capture commands, the Receive window's title while a capture
// runs, and the end of a capture that stopped on its own.
#include "panel/CaptureControl.h"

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

#include "terminal/ComWindow.h"
#include "platform/gui/FileDialogs.h"
#include "serial/SerialCom.h"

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

TCaptureControl::TCaptureControl(TComWindow* ReceiveWindow, TSerialCom* Com)
    : QObject(ReceiveWindow), FWindow(ReceiveWindow), FCom(Com), FWindowTitle(ReceiveWindow->windowTitle()) {
    setObjectName("CaptureControl");
    QMenu* Menu = FWindow->PopupMenu();
    Menu->addSeparator();
    FStartAction = Menu->addAction(QStringLiteral("Capture to file\u2026"));
    FStartAction->setObjectName("CaptureMenu");
    FStopAction = Menu->addAction(QStringLiteral("Stop capture"));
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

bool TCaptureControl::Start(const QString& RawPath, bool TextLog, bool IncludeSent) {
    TCaptureOptions Options = CaptureOptionsFor(FCom->BaudRate(), FCom->DataBits(), FCom->Parity(), FCom->StopBits());
    Options.IncludeSent = IncludeSent;
    Options.QueueBytes = QueueBytes;
    const std::string Text = TextLog ? QFile::encodeName(CaptureTextPath(RawPath)).toStdString() : std::string();
    const bool Started = FCapture.Start(QFile::encodeName(RawPath).toStdString(), Text, Options);
    if (Started) {
        if (FMessage) FMessage->hide();
        // The log begins with the port's state: its bytes follow an open.
        if (FCom->Connected()) FCapture.Marked(cmOpened);
    } else {
        ShowMessage(QString::fromStdString(FCapture.LastError()));
    }
    Refresh();
    return Started;
}

void TCaptureControl::Stop() {
    FCapture.Stop();
    Refresh();
}

void TCaptureControl::PortOpening() {
    if (FStartAtOpen.isEmpty()) return;
    const QString Path = FStartAtOpen;
    FStartAtOpen.clear();
    Start(Path, true, false);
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
        FMessage = new QMessageBox(QMessageBox::Warning, QStringLiteral("Capture"), QString(), QMessageBox::Ok, FWindow);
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
    auto* TextBox = new QCheckBox(QStringLiteral("Text log beside it (.txt)"), &Dialog);
    TextBox->setObjectName("CaptureTextBox");
    TextBox->setChecked(true);
    auto* SentBox = new QCheckBox(QStringLiteral("Include sent bytes in the log"), &Dialog);
    SentBox->setObjectName("CaptureSentBox");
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
    if (Dialog.exec() != QDialog::Accepted) return;
    const QString Path = Dialog.selectedFiles().value(0);
    if (Path.isEmpty()) return;
    Start(Path, TextBox->isChecked(), TextBox->isChecked() && SentBox->isChecked());
}

} // namespace bp
