// SPDX-License-Identifier: GPL-3.0-or-later
// The Replay window.
#include "panel/ReplayForm.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/gui/AccessibleNames.h"

namespace bp {

namespace {
// Replays a capture log on the open port from a small window. Start checks the file name, speed
// and port, then a thread reads the log and posts its frames back to the window's thread, where
// they go to the replayer. From there a timer polls the replayer for progress until it no longer
// runs, and the buttons return to their idle state. Widgets are touched on the window's thread
// only, and two flags, one for reading and one for sending, keep a second replay from starting.
// The text here is both a list entry and what the speed is compared with.
const char* const LineSpeed = "as fast as the line takes";
// How often the progress is looked at while a replay runs.
constexpr int ProgressMs = 100;
} // namespace

TReplayForm::TReplayForm(TReplayer& Replayer, std::function<bool()> PortOpen, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FReplayer(Replayer), FPortOpen(std::move(PortOpen)) {
    setWindowTitle(QStringLiteral("Bytepane Replay"));
    auto* FileLabel = new QLabel(QStringLiteral("&Log:"), this);
    FileEdit = new QLineEdit(this);
    FileEdit->setObjectName("FileEdit");
    FileEdit->setPlaceholderText(QStringLiteral("a capture log"));
    FileEdit->setMinimumWidth(320);
    FileLabel->setBuddy(FileEdit);
    BrowseButton = new QPushButton(QStringLiteral("&Browse…"), this);
    auto* SideLabel = new QLabel(QStringLiteral("&Frames:"), this);
    SideCombo = new QComboBox(this);
    SideCombo->addItems(
        {QStringLiteral("TX, the side that sent them"), QStringLiteral("RX, the far end's side played back")});
    SideLabel->setBuddy(SideCombo);
    auto* SpeedLabel = new QLabel(QStringLiteral("&Speed:"), this);
    SpeedCombo = new QComboBox(this);
    SpeedCombo->setEditable(true);
    // A speed typed by hand is used but not added to the list.
    SpeedCombo->setInsertPolicy(QComboBox::NoInsert);
    SpeedCombo->addItems({"x0.1", "x0.5", "x1", "x2", "x5", "x10", "x100", LineSpeed});
    // Index 2 is "x1", the log's own pace; it must follow any change in the list above.
    SpeedCombo->setCurrentIndex(2);
    SpeedCombo->setToolTip(QStringLiteral("The log's gaps divided by this: x0.1 to x100"));
    SpeedLabel->setBuddy(SpeedCombo);
    Progress = new QProgressBar(this);
    // Not 0 to 0, which Qt draws as a moving busy bar.
    Progress->setRange(0, 1);
    Progress->setValue(0);
    Progress->setFormat(QString()); // no count until a log is read
    Status = new QLabel(this);
    Status->setWordWrap(true);
    Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StartButton = new QPushButton(QStringLiteral("S&tart"), this);
    StartButton->setDefault(true);
    PauseButton = new QPushButton(QStringLiteral("&Pause"), this);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* CloseButton = new QPushButton(QStringLiteral("Close"), this);

    auto* Grid = new QGridLayout;
    Grid->addWidget(FileLabel, 0, 0);
    Grid->addWidget(FileEdit, 0, 1);
    Grid->addWidget(BrowseButton, 0, 2);
    Grid->addWidget(SideLabel, 1, 0);
    Grid->addWidget(SideCombo, 1, 1, 1, 2);
    Grid->addWidget(SpeedLabel, 2, 0);
    Grid->addWidget(SpeedCombo, 2, 1, 1, 2);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    for (QPushButton* B : {StartButton, PauseButton, CancelButton, CloseButton}) Buttons->addWidget(B);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Grid);
    Layout->addWidget(Progress);
    Layout->addWidget(Status);
    Layout->addLayout(Buttons);
    GiveAccessibleNames(this);

    FTimer = new QTimer(this);
    FTimer->setInterval(ProgressMs);
    connect(FTimer, &QTimer::timeout, this, &TReplayForm::ShowProgress);
    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        const QString Path =
            QFileDialog::getOpenFileName(this, QStringLiteral("Replay a capture log"), FileEdit->text(),
                                         QStringLiteral("Capture logs (*.log *.txt);;All files (*)"));
        // A cancelled dialog gives an empty path, and the name already there stays.
        if (!Path.isEmpty()) FileEdit->setText(Path);
    });
    connect(StartButton, &QPushButton::clicked, this, &TReplayForm::StartReplay);
    connect(FileEdit, &QLineEdit::returnPressed, this, &TReplayForm::StartReplay);
    connect(PauseButton, &QPushButton::clicked, this, &TReplayForm::TogglePause);
    connect(CancelButton, &QPushButton::clicked, this, &TReplayForm::Cancel);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    SetRunning(false);
}

// Waits for a log still being read, so destroying the window can take as long as the rest of that
// reading.
TReplayForm::~TReplayForm() {
    // The reader posts its result to this window last: once it is joined,
    // what it posted goes with the window.
    if (FReader.joinable()) FReader.join();
}

void TReplayForm::Open() {
    show();
    raise();
    activateWindow();
}

// Gives 0.0 for the line-speed entry, the factor for a number in range, and nothing after showing
// a message. "x2", "×2" and "2" all give 2.0.
std::optional<double> TReplayForm::Speed() {
    QString Text = SpeedCombo->currentText().trimmed();
    if (Text == QLatin1String(LineSpeed)) return 0.0;
    if (Text.startsWith('x') || Text.startsWith(QChar(0xD7))) Text.remove(0, 1);
    bool Ok = false;
    // Reads a decimal point whatever the user's locale: "0,5" is refused.
    const double V = Text.toDouble(&Ok);
    // "nan" can parse as a number, but it fails both comparisons and is refused too.
    if (Ok && V >= MinReplaySpeed && V <= MaxReplaySpeed) return V;
    Status->setText(QStringLiteral("The speed is x0.1 to x100, or %1.").arg(LineSpeed));
    return std::nullopt;
}

// FReading lasts from the start until LogRead, FSending from there until ShowProgress sees that
// the replayer has ended.
bool TReplayForm::Busy() const { return FReading || FSending; }

void TReplayForm::StartReplay() {
    // Needed although Start is disabled meanwhile: Enter in the file name comes here too.
    if (Busy()) return;
    const QString Path = FileEdit->text();
    if (Path.isEmpty()) {
        Status->setText(QStringLiteral("Name a capture log to replay."));
        FileEdit->setFocus();
        return;
    }
    const std::optional<double> Factor = Speed();
    if (!Factor) {
        SpeedCombo->setFocus();
        return;
    }
    // Asked again in LogRead, since the port may close while the log is read.
    if (!FPortOpen()) {
        Status->setText(QStringLiteral("Open the port first: a replay sends on it."));
        return;
    }
    // Assigning a new thread to one that is still joinable would terminate the program.
    if (FReader.joinable()) FReader.join(); // the last one ended: it posted its result
    // Set before SetRunning, which looks at it to keep Pause and Cancel off during the reading.
    FReading = true;
    SetRunning(true);
    Status->setText(QStringLiteral("Reading %1…").arg(Path));
    // Index 0 is the TX entry. It is read here because the thread must not touch the widgets.
    const bool Sent = SideCombo->currentIndex() == 0;
    // The thread works on its own copies of the name, side and speed, so edits made in the window
    // meanwhile do not reach it; it uses this only to post the result.
    FReader = std::thread([this, File = QFile::encodeName(Path).toStdString(), Sent, Speed = *Factor] {
        TCaptureLog Log;
        std::string Error;
        const bool Ok = ReadReplayLog(File, Sent, Log, Error);
        // Holds copies of the bytes, since Log ends with this function while the frames travel on.
        std::vector<TReplayer::TFrame> Frames;
        if (Ok)
            for (const TReplayStep& Step : ReplaySteps(Log, Sent, Speed))
                Frames.push_back({Step.After, Step.Frame->Bytes});
        // Queued, so LogRead runs later on the window's thread. The lambda is mutable because a
        // const one could not move its frames out.
        QMetaObject::invokeMethod(
            this, [this, Ok, Error, Frames = std::move(Frames)]() mutable { LogRead(Ok, Error, std::move(Frames)); },
            Qt::QueuedConnection);
    });
}

void TReplayForm::LogRead(bool Ok, const std::string& Error, std::vector<TReplayer::TFrame> Frames) {
    // Cleared first, so that the SetRunning(true) below turns Pause and Cancel on.
    FReading = false;
    if (!Ok || !FPortOpen()) {
        Status->setText(Ok ? QStringLiteral("The port closed: nothing was sent.") : QString::fromStdString(Error));
        SetRunning(false);
        return;
    }
    // The bar counts in int, so a larger number of frames is cut to INT32_MAX.
    Progress->setRange(0, static_cast<int>(std::min<size_t>(Frames.size(), INT32_MAX)));
    Progress->setValue(0);
    Progress->setFormat(QStringLiteral("%v of %m frames"));
    FReplayer.Start(std::move(Frames));
    FSending = true;
    SetRunning(true);
    FTimer->start();
    // Shows the first count without waiting for the timer. If the replayer has already ended, this
    // also stops the timer and frees Start again.
    ShowProgress();
}

void TReplayForm::TogglePause() {
    if (!FSending) return;
    FReplayer.Pause(!FReplayer.Paused());
    ShowProgress();
}

void TReplayForm::Cancel() {
    if (!FSending) return;
    // FSending is left set: ShowProgress clears it once the replayer no longer runs, and reports
    // how many frames went out.
    FReplayer.Stop();
    ShowProgress();
}

// The one place where the end of a replay is noticed, whether it finished, was cancelled or lost
// its port. Until then it only refreshes the texts and returns.
void TReplayForm::ShowProgress() {
    const size_t Sent = FReplayer.Sent(), Total = FReplayer.Total();
    Progress->setValue(static_cast<int>(std::min<size_t>(Sent, INT32_MAX)));
    if (FReplayer.Running()) {
        const bool Paused = FReplayer.Paused();
        PauseButton->setText(Paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
        Status->setText(
            (Paused ? QStringLiteral("Paused after %1 of %2 frames.") : QStringLiteral("Sent %1 of %2 frames."))
                .arg(Sent)
                .arg(Total));
        return;
    }
    FTimer->stop();
    FSending = false;
    // Tested before the port: if all 5 of 5 frames went out and the port then closed, the replay
    // still counts as complete.
    if (Sent == Total) Status->setText(QStringLiteral("Replayed %1 frames.").arg(Total));
    else if (!FPortOpen())
        Status->setText(QStringLiteral("Stopped after %1 of %2 frames: the port closed.").arg(Sent).arg(Total));
    else Status->setText(QStringLiteral("Stopped after %1 of %2 frames.").arg(Sent).arg(Total));
    SetRunning(false);
}

// Running covers the reading as well as the sending, but during the reading there is nothing yet
// to pause or cancel.
void TReplayForm::SetRunning(bool Running) {
    StartButton->setEnabled(!Running);
    PauseButton->setEnabled(Running && !FReading);
    CancelButton->setEnabled(Running && !FReading);
    // A replay that ended while paused would otherwise leave "Resume" on the button.
    PauseButton->setText(QStringLiteral("&Pause"));
}

void TReplayForm::keyPressEvent(QKeyEvent* Event) {
    // A plain widget, unlike a dialog, does not close on Escape by itself.
    if (Event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(Event);
}

} // namespace bp
