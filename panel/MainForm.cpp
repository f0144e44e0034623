// SPDX-License-Identifier: GPL-3.0-or-later
// The control panel: its form, the window arrangement, the settings and
// Open/Close and the line boxes. The receive path and the transmit pump are in
// Traffic.cpp.
#include "panel/MainForm.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <span>
#include <utility>

#include <poll.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextOption>
#include <QTimer>

#include "bytes/LogReplay.h"
#include "frames/FramesForm.h"
#include "panel/Arrangement.h"
#include "panel/AuthorPicture.h"
#include "panel/CaptureControl.h"
#include "panel/PanelSettings.h"
#include "panel/PortPicker.h"
#include "panel/Reopener.h"
#include "panel/ReplayForm.h"
#include "panel/Tap.h"
#include "panel/Traffic.h"
#include "platform/StrToInt.h"
#include "platform/device/CommApi.h"
#include "platform/device/DeviceRules.h"
#include "platform/device/PortNames.h"
#include "platform/gui/AccessibleNames.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"
#include "send/AnswersForm.h"
#include "send/SendForm.h"
#include "session/Answerer.h"
#include "terminal/ComWindow.h"

#ifndef BYTEPANE_VERSION
#define BYTEPANE_VERSION "0.1.0"
#endif

namespace bp {

namespace {

constexpr int PollIntervalMs = 100;

// The panel's own error boxes have no help context: made children of the
// panel, F1 on them would ask for the panel's.
QWidget* const ErrorBoxParent = nullptr;

// Runs a handler so that nothing it raises crosses Qt's event code: what it
// lets escape goes to the application's default exception box.
template <typename F> auto Guarded(F Handler) {
    return [Handler](auto&&...) {
        try {
            Handler();
        } catch (const std::exception& E) {
            if (Application()) Application()->ShowException(&E);
            else ShowErrorBox(QString::fromStdString(E.what()));
        } catch (...) {
            if (Application()) Application()->ShowException(nullptr);
            else ShowErrorBox(QStringLiteral("Unknown error"));
        }
    };
}

QString Text(const std::string& S) { return QString::fromStdString(S); }

// What the component's error says of why a device call failed; null for an
// error of another kind (a buffer size out of range, no memory).
const TCommError* CauseOf(const std::exception& E) { return CommCause(E); }

// The message of a failure the session kept, for the label's hint.
std::string MessageOf(const std::exception_ptr& Failure) {
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception& E) {
        return E.what();
    } catch (...) {
        return {};
    }
}

} // namespace

TMainForm::TMainForm()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName("MainForm");
    CreateControls();
    FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::CreateControls() {
    setWindowTitle("Bytepane Control");
    setProperty(HelpContextProperty, 2);
    QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans", "Sans Serif"});
    QFont FormFont("MS Sans Serif");
    FormFont.setPixelSize(11);
    setFont(FormFont);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    resize(369, 188);

    auto Place = [this](QWidget* W, const char* Name, int Left, int Top, int Width, int Height) {
        W->setObjectName(Name);
        W->setGeometry(Left, Top, Width, Height);
        return W;
    };
    auto MakeLabel = [&](const char* Name, const char* Caption, int Left, int Top, int Width) {
        auto* L = new QLabel(QString::fromLatin1(Caption), this);
        // Labels size themselves to their caption: the font that stands in
        // for the form's may be wider than the one it was laid out with.
        Place(L, Name, Left, Top, std::max(Width, L->fontMetrics().horizontalAdvance(L->text()) + 1), 13);
        return L;
    };
    auto MakeBox = [&](const char* Name, const char* Caption, int Left, int Top) {
        auto* B = new QCheckBox(QString::fromLatin1(Caption), this);
        Place(B, Name, Left, Top, 65, 17);
        return B;
    };
    auto MakeButton = [&](const char* Name, const char* Caption, int Left) {
        auto* B = new QPushButton(QString::fromLatin1(Caption), this);
        Place(B, Name, Left, 152, 57, 25);
        B->setAutoDefault(false);
        return B;
    };
    auto MakeCombo = [&](const char* Name, int Top, QStringList Items) {
        auto* C = new QComboBox(this);
        Place(C, Name, 72, Top, 89, 21);
        C->addItems(Items);
        return C;
    };

    // Declared order.
    OpenButton = MakeButton("OpenButton", "Open", 176);
    DTRBox = MakeBox("DTRBox", "DTR", 192, 14);
    RTSBox = MakeBox("RTSBox", "RTS", 192, 38);
    TxBreakBox = MakeBox("TxBreakBox", "Tx Break", 192, 62);
    ExitButton = MakeButton("ExitButton", "Exit", 240);
    DSRBox = MakeBox("DSRBox", "DSR", 280, 14);
    CTSBox = MakeBox("CTSBox", "CTS", 280, 38);
    RxBreakBox = MakeBox("RxBreakBox", "Rx Break", 192, 86);
    DCDBox = MakeBox("DCDBox", "DCD", 280, 62);
    RIBox = MakeBox("RIBox", "RI", 280, 86);

    AuthorImage = new QLabel(this);
    Place(AuthorImage, "AuthorImage", 272, 16, 80, 80);
    AuthorImage->setPixmap(MakeAuthorPicture(palette().color(QPalette::Button)));
    AuthorImage->setToolTip("Bytepane: click for what it is and who makes it");
    AuthorImage->setCursor(Qt::PointingHandCursor);
    AuthorImage->installEventFilter(this);

    AboutMemo = new QPlainTextEdit(this);
    Place(AboutMemo, "AboutMemo", 176, 105, 185, 72);
    AboutMemo->setReadOnly(true);
    AboutMemo->setFrameShape(QFrame::NoFrame);
    AboutMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    AboutMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AboutMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AboutMemo->setFocusPolicy(Qt::ClickFocus); // in the tab order, but no tab stop
    AboutMemo->setProperty(HelpContextProperty, 1);
    {
        QPalette Pal = AboutMemo->palette();
        Pal.setColor(QPalette::Base, palette().color(QPalette::Button));
        AboutMemo->setPalette(Pal);
        QTextOption Option = AboutMemo->document()->defaultTextOption();
        Option.setAlignment(Qt::AlignHCenter);
        Option.setWrapMode(QTextOption::NoWrap);
        AboutMemo->document()->setDefaultTextOption(Option);
        AboutMemo->setPlainText(QStringLiteral("Bytepane " BYTEPANE_VERSION "\nBytepane developers\n"
                                               "Problems: the issue tracker"));
    }

    PortNuberLabel = MakeLabel("PortNuberLabel", "Port Number", 8, 16, 59);
    BaudLabel = MakeLabel("BaudLabel", "Baud rate", 8, 40, 46);
    DataLabel = MakeLabel("DataLabel", "Data bits", 8, 64, 42);
    ParityLabel = MakeLabel("ParityLabel", "Parity", 8, 88, 26);
    StopLabel = MakeLabel("StopLabel", "Stop bits", 8, 112, 41);
    FlowLabel = MakeLabel("FlowLabel", "Flow control", 8, 136, 57);
    DirLabel = MakeLabel("DirLabel", "Dir. control", 8, 160, 51);

    PortNumber = new QLineEdit(this);
    Place(PortNumber, "PortNumber", 73, 12, 32, 21);
    BaudRate = new QLineEdit(this);
    Place(BaudRate, "BaudRate", 72, 36, 49, 21);
    DataCombo = MakeCombo("DataCombo", 60, {"5 data bits", "6 data bits", "7 data bits", "8 data bits"});
    ParityCombo =
        MakeCombo("ParityCombo", 84, {"No parity", "Odd parity", "Even parity", "Mark parity", "Space parity"});
    StopCombo = MakeCombo("StopCombo", 108, {"1 stop bit", "1.5 stop bits", "2 stop bits"});
    FlowCombo = MakeCombo("FlowCombo", 132, {"None", "XON/XOFF", "DTR/DSR", "RTS/CTS"});
    DirCombo = MakeCombo("DirCombo", 156, {"None", "RTS/CTS"});

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(PollIntervalMs);

    HelpButton = MakeButton("HelpButton", "Help", 304);

    PortPicker = new TPortPicker(PortNumber, this);
    Place(PortPicker, "PortPicker", 106, 12, 16, 21);
    PortDevice = new QLabel(this);
    Place(PortDevice, "PortDevice", 125, 16, 63, 13);
    PortDevice->setForegroundRole(QPalette::PlaceholderText);
    // The label's whole text shows on hover also while a terminal window
    // (or any other) is the active one.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    // The display boxes show, they do not take input.
    for (QCheckBox* B : {RxBreakBox, DSRBox, CTSBox, DCDBox, RIBox}) {
        B->setEnabled(false);
        B->hide();
    }
    for (QWidget* W : std::initializer_list<QWidget*>{PortNuberLabel, BaudLabel, DataLabel, ParityLabel, StopLabel,
                                                      FlowLabel, DirLabel, AuthorImage, PortDevice})
        W->setFocusPolicy(Qt::NoFocus);
    // Each setting's label is its control's buddy, which names the control
    // for assistive technology (the captions have no mnemonic, so nothing
    // drawn changes); controls without a label or caption are named here.
    const std::pair<QLabel*, QWidget*> Labelled[] = {
        {PortNuberLabel, PortNumber}, {BaudLabel, BaudRate},  {DataLabel, DataCombo}, {ParityLabel, ParityCombo},
        {StopLabel, StopCombo},       {FlowLabel, FlowCombo}, {DirLabel, DirCombo},
    };
    for (const auto& [Label, Control] : Labelled) Label->setBuddy(Control);
    PortPicker->setAccessibleName(QStringLiteral("Port list"));
    AboutMemo->setAccessibleName(QStringLiteral("About Bytepane"));
    AuthorImage->setAccessibleName(QStringLiteral("Bytepane"));
    GiveAccessibleNames(this);

    QWidget* TabOrder[] = {PortNumber, BaudRate,  DataCombo,  ParityCombo, StopCombo, FlowCombo, DirCombo,
                           DTRBox,     RTSBox,    TxBreakBox, RxBreakBox,  DSRBox,    CTSBox,    DCDBox,
                           RIBox,      AboutMemo, OpenButton, ExitButton,  HelpButton};
    for (size_t I = 1; I < std::size(TabOrder); ++I) setTabOrder(TabOrder[I - 1], TabOrder[I]);
    // The picture sits on top of the status boxes' place; it is hidden while
    // they show.
    AuthorImage->raise();
    // The memo's box reaches down over the buttons' row; its text does not.
    for (QPushButton* B : {OpenButton, ExitButton, HelpButton}) B->raise();

    connect(OpenButton, &QPushButton::clicked, this, Guarded([this] { OpenButtonClick(); }));
    connect(ExitButton, &QPushButton::clicked, this, Guarded([this] { ExitButtonClick(); }));
    connect(HelpButton, &QPushButton::clicked, this, Guarded([this] { HelpClick(); }));
    connect(DTRBox, &QCheckBox::clicked, this, Guarded([this] { DTRBoxClick(); }));
    connect(RTSBox, &QCheckBox::clicked, this, Guarded([this] { RTSBoxClick(); }));
    connect(TxBreakBox, &QCheckBox::clicked, this, Guarded([this] { TxBreakBoxClick(); }));
    connect(FlowCombo, &QComboBox::activated, this, Guarded([this] { FlowComboChange(); }));
    connect(DirCombo, &QComboBox::activated, this, Guarded([this] { DirComboChange(); }));
    connect(Timer, &QTimer::timeout, this, Guarded([this] { TimerTimer(); }));
    connect(PortNumber, &QLineEdit::textChanged, this, Guarded([this] { PortNumberChange(); }));

    // The label follows the port folder: a link made, changed or removed
    // there, or a link whose device goes away, after the panel started.
    PortWatch = new QFileSystemWatcher(this);
    connect(PortWatch, &QFileSystemWatcher::directoryChanged, this, Guarded([this] { RefreshPortDevice(); }));
    connect(PortWatch, &QFileSystemWatcher::fileChanged, this, Guarded([this] { RefreshPortDevice(); }));

    // A lost device is waited for; a setting changed meanwhile asks for
    // something else, and ends the waiting.
    FReopener = new TReopener(this);
    FReopener->OnBack = [this] { return ReopenPort(); };
    auto Changed = Guarded([this] {
        if (FReopener->Waiting()) StopReopen();
    });
    connect(BaudRate, &QLineEdit::textChanged, this, Changed);
    for (QComboBox* C : {DataCombo, ParityCombo, StopCombo, FlowCombo, DirCombo})
        connect(C, &QComboBox::currentIndexChanged, this, Changed);
}

void TMainForm::FormCreate() {
    // The port's session and its component.
    FSession = std::make_unique<TPortSession>();
    FCom = &FSession->Com();
    FCom->OnRxChar = [this](TObject*) { ComRxChar(); };
    FCom->OnTxEmpty = [this](TObject*) { ComTxEmpty(); };
    FCom->SetEvents(TEvents{evRxChar, evBreak, evError});

    // The settings controls start from the component's defaults.
    PortNumber->setText(QString::number(FCom->Port()));
    BaudRate->setText(QString::number(FCom->BaudRate()));
    DataCombo->setCurrentIndex(FCom->DataBits() - 5);
    ParityCombo->setCurrentIndex(FCom->Parity());
    StopCombo->setCurrentIndex(FCom->StopBits());
    if (FCom->DTRControl() == dtrFlow) FlowCombo->setCurrentIndex(2);
    else if (FCom->RTSControl() == rtsFlow) FlowCombo->setCurrentIndex(3);
    else if (FCom->XONXOFFControl()) FlowCombo->setCurrentIndex(1);
    else FlowCombo->setCurrentIndex(0);
    DirCombo->setCurrentIndex(FCom->RTSControl() == rtsDirection ? 1 : 0);
    DTRBox->setChecked(FCom->DTRState());
    RTSBox->setChecked(FCom->RTSState());
    TxBreakBox->setChecked(FCom->TxBreak());
    PortNumberChange();

    // The native windows are made first, so that their frames can be asked
    // for; the column of the three windows is laid out by the arranger.
    winId();
    auto MakeWindow = [&](const char* Name, const char* Caption, int Context) {
        auto* W = new TComWindow(nullptr);
        W->setObjectName(Name);
        W->setWindowTitle(QString::fromLatin1(Caption));
        // The panel's closing ends the program; a terminal window's never does.
        W->setAttribute(Qt::WA_QuitOnClose, false);
        W->winId();
        W->setProperty(HelpContextProperty, Context);
        return W;
    };
    FReceiveWindow = MakeWindow("ReceiveWindow", "Bytepane Receive", 3);
    FTransmitWindow = MakeWindow("TransmitWindow", "Bytepane Transmit", 4);
    FTransmitWindow->SetEditable(true);
    FTransmitWindow->OnByte = [this](TComWindow*, uint8_t) { TransmitByte(); };
    // The panel at the left edge, vertically centred, the Receive window above
    // it and the Transmit window below, all three as wide as the panel; laid
    // out again by the frames the window manager gives, once it gives them.
    FArranger = new TWindowArranger(this, FReceiveWindow, FTransmitWindow);
    FArranger->Arrange();
    FCaptureControl = new TCaptureControl(FReceiveWindow, FCom);
    FSendForm = new TSendForm(FTransmitWindow, [this] { return FCom->Connected(); });
    FSendForm->Queue = [this](std::span<const uint8_t> Bytes) { return FSession->Queue(Bytes); };
    FSendForm->OnPlace = [this](TSendForm* Send) { FArranger->PlaceSend(Send); };
    FTransmitWindow->OnSendLine = [this](TComWindow*) { FSendForm->Open(); };
    FFramesForm = new TFramesForm;
    FFramesForm->OnPlace = [this](TFramesForm* Frames) { FArranger->PlaceFrames(Frames); };
    // A capture's log reads frames as the Frames window does.
    FCaptureControl->Reading = [this] { return FFramesForm ? FFramesForm->Reading() : TFrameReading(); };
    FReceiveWindow->OnFrames = [this](TComWindow*) { FFramesForm->Open(); };
    FFramesForm->OnReplay = [this] { OpenReplay(); };
    // What the port receives goes to the capture, the Frames feed and the
    // Receive window; what it sends comes from the Transmit window's entry.
    FJoints = std::make_unique<TTrafficJoints>(*FReceiveWindow, *FTransmitWindow, *FCaptureControl, *FFramesForm,
                                               FClearReceive);
    // With a tap of the line the capture and the Frames feed have the
    // port's and the tap's bytes in the order they were read instead; the
    // tap's sink, added first, dates each read as it returns.
    FTap = new TTap(*FSession, *FCaptureControl, *FFramesForm, this);
    FTap->OnMark = [this](TCaptureMark Kind, const QString& Detail) { CaptureMark(Kind, Detail); };
    FTap->ReopenWanted = [this] { return Reopen; };
    FTap->PortNumber = [this]() -> std::optional<uint8_t> {
        const std::optional<int32_t> Port = TryStrToInt(PortNumber->text().toStdString());
        if (!Port || *Port < 0 || *Port > 255) return std::nullopt;
        return static_cast<uint8_t>(*Port);
    };
    FFramesForm->OnTap = Guarded([this] { FTap->Ask(FFramesForm); });
    FCaptureControl->OnBeforeMark = [this] { FTap->Settle(); };
    FSession->AddSink(&FTap->Untapped(FJoints->Capture));
    FSession->AddSink(&FTap->Untapped(FJoints->Frames));
    FSession->AddSink(&FJoints->Receive);
    FSession->SetOutgoing(&FJoints->Entry);
    // Answers match what came last, after every other reader has it; each
    // goes out marked in the capture's log and the Frames window, its rule
    // named, before its bytes.
    FReplayer = std::make_unique<TReplayer>(*FSession);
    FAnswerer = std::make_unique<TAnswerer>(*FSession);
    FSession->AddSink(FAnswerer.get());
    auto MarkAnswer = [this](const std::string& Detail) {
        FTap->Settle(); // the bytes answered come before the answer
        if (FCaptureControl->Running()) FCaptureControl->Marked(cmAnswer, Detail);
        if (FFramesForm->Recording()) FFramesForm->Feed().Marked(cmAnswer, Detail);
    };
    FAnswerer->OnAnswer = [MarkAnswer](size_t Rule) { MarkAnswer("rule " + std::to_string(Rule + 1)); };
    // The list of rules: each change reaches the answerer at once; what the
    // rules did is pulled at the list's pace, and a rule held on the
    // watcher thread is told to the list through the event loop.
    FAnswersForm = new TAnswersForm;
    FAnswersForm->OnPlace = [this](TAnswersForm* Answers) { FArranger->PlaceAnswers(Answers); };
    FAnswersForm->OnChange = [this](const std::vector<TAnswerRule>& Rules, const std::vector<int>& Same) {
        if (FAnswerer) SetAnswers(Rules, Same);
    };
    FAnswersForm->OnPause = [this](bool Paused) {
        if (FAnswerer) FAnswerer->SetPaused(Paused);
    };
    FAnswersForm->StateSource = [this] {
        std::vector<TAnswerShown> Shown;
        if (!FAnswerer) return Shown;
        for (TAnswerer::TRuleState& S : FAnswerer->State())
            Shown.push_back({S.Answered, std::move(S.Held), std::move(S.Failed), std::move(S.Fault)});
        return Shown;
    };
    FSendForm->OnAnswers = [this] { OpenAnswers(); };
    TAnswersForm* List = FAnswersForm;
    FAnswerer->OnHeld = [MarkAnswer, List](size_t Rule, const std::string& Why) {
        MarkAnswer("rule " + std::to_string(Rule + 1) + " " + Why);
        QMetaObject::invokeMethod(
            List, [List, Rule, Text = QString::fromStdString(Why)] { List->Held(Rule, Text); }, Qt::QueuedConnection);
    };

    if (Application()) Application()->SetHelpFile(TApplication::FindHelpFile());
    // A remote port's connection is made on a thread of its own; this
    // thread waits for it in the event loop.
    FCom->OpenWait = [this](int ReadyFd) { return WaitForOpen(ReadyFd); };
}

void TMainForm::FormDestroy() {
    // The port closes first, so no watcher-thread handler can reach a window
    // that is being freed; nothing reopens it afterwards.
    if (FReopener) FReopener->Stop();
    if (FOpening) GiveUpOpen();
    ClosePort();
    // The tap closed with the port; its join hands out what it held to the
    // capture and the Frames feed, still there.
    delete FTap;
    FTap = nullptr;
    // Closed, the session calls none of the parts freed next, and the
    // answerer, ended first, queues nothing on it.
    FAnswerer.reset();
    delete FReplayForm; // it drives the replayer
    FReplayForm = nullptr;
    FReplayer.reset();
    if (FSession) FSession->SetOutgoing(nullptr);
    delete FCaptureControl;
    FCaptureControl = nullptr;
    delete FSendForm;
    FSendForm = nullptr;
    delete FFramesForm;
    FFramesForm = nullptr;
    delete FAnswersForm;
    FAnswersForm = nullptr;
    delete FReceiveWindow;
    FReceiveWindow = nullptr;
    delete FTransmitWindow;
    FTransmitWindow = nullptr;
    FSession.reset();
    FCom = nullptr;
    FJoints.reset();
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == AuthorImage && Event->type() == QEvent::MouseButtonRelease) {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        if (Mouse->button() == Qt::LeftButton && AuthorImage->rect().contains(Mouse->position().toPoint()))
            Guarded([this] { AuthorClick(); })();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TMainForm::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A focused button takes Enter itself; anywhere else it is the
        // default button's.
        auto* Focused = qobject_cast<QPushButton*>(focusWidget());
        (Focused && Focused->isEnabled() ? Focused : OpenButton)->click();
        return;
    }
    case Qt::Key_Escape: ExitButton->click(); return;
    default: QWidget::keyPressEvent(Event);
    }
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    Guarded([this] { FormClose(); })();
    Event->accept();
}

void TMainForm::FormClose() {
    FReopener->Stop();
    if (FOpening) GiveUpOpen();
    if (FCom && FCom->Connected()) {
        ClosePort();
        CaptureMark(cmClosed);
    }
}

void TMainForm::CaptureMark(TCaptureMark Kind, const QString& Detail) {
    // What the tap's join holds came before the event.
    if (FTap) FTap->Settle();
    if (FCaptureControl) FCaptureControl->CaptureMark(Kind, Detail);
    if (!FFramesForm) return;
    if (Kind == cmOpened || Kind == cmReopened) FFramesForm->Feed().PortOpened();
    else FFramesForm->Feed().Marked(Kind, Detail.toStdString());
}

// Just before the port opens: the Frames window's rows of this connection
// end by its line's gap, and its open mark comes before its first byte.
void TMainForm::FramesOpening(TCaptureMark Kind) {
    FFramesLines = -1;
    FFramesForm->Feed().PortOpening(Kind, CapturePortText(*FCom).toStdString(), FrameTimingOf(*FCom));
}

void TMainForm::ExitButtonClick() { close(); }

void TMainForm::HelpClick() {
    if (Application()) Application()->HelpContext(1);
}

void TMainForm::AuthorClick() {
    if (Application()) Application()->HelpContext(9);
}

void TMainForm::PortNumberChange() {
    // A new number is a new question: why the last connection ended is no
    // longer the answer the label gives.
    FClosedReason.clear();
    FReopenedNote.clear();
    if (FReopener->Waiting()) StopReopen();
    RefreshPortDevice();
}

void TMainForm::WatchPortLink(int Port) {
    // The folder, or while it is missing the nearest folder above it that
    // exists (its making shows there), and the link of the number shown: a
    // watch on a link follows it to the device, whose removal it reports.
    QString Folder = QString::fromLocal8Bit(PortFolder().c_str());
    while (!QFileInfo(Folder).isDir() && QFileInfo(Folder).dir().path() != Folder)
        Folder = QFileInfo(Folder).dir().path();
    QStringList Want{Folder};
    if (Port >= 0) {
        const QString Link =
            QString::fromLocal8Bit(PortFolder().c_str()) + QStringLiteral("/com") + QString::number(Port);
        if (QFileInfo(Link).exists()) Want << Link;
    }
    QStringList Have = PortWatch->directories() + PortWatch->files();
    for (const QString& Path : Have)
        if (!Want.contains(Path)) PortWatch->removePath(Path);
    for (const QString& Path : Want)
        if (!Have.contains(Path)) PortWatch->addPath(Path);
}

void TMainForm::RefreshPortDevice() {
    // The label is narrow: a text that does not fit loses its middle, but
    // never the device's name (Keep) where that fits; the whole text is the
    // label's hint.
    auto Show = [this](const QString& Shown, const QString& Whole, const QString& Keep = QString()) {
        PortDevice->setToolTip(Whole);
        const QFontMetrics Metrics = PortDevice->fontMetrics();
        QString Text = Metrics.elidedText(Shown, Qt::ElideMiddle, PortDevice->width());
        if (!Keep.isEmpty() && !Text.contains(Keep)) {
            const QString Side =
                Metrics.elidedText(Shown, Shown.startsWith(Keep) ? Qt::ElideRight : Qt::ElideLeft, PortDevice->width());
            if (Side.contains(Keep)) Text = Side;
        }
        PortDevice->setText(Text);
    };
    if (FReopener->Waiting()) {
        const QString Waiting = QStringLiteral("waiting for %1\u2026").arg(FReopener->DeviceName());
        PortDevice->setForegroundRole(QPalette::WindowText);
        Show(Waiting, FClosedReason.isEmpty() ? Waiting : FClosedWhole + "\n" + Waiting, FReopener->DeviceName());
        return;
    }
    if (!FClosedReason.isEmpty()) {
        PortDevice->setForegroundRole(QPalette::WindowText);
        Show(FClosedReason, FClosedWhole);
        return;
    }
    PortDevice->setForegroundRole(QPalette::PlaceholderText);
    std::optional<int32_t> Port = TryStrToInt(PortNumber->text().toStdString());
    QString Description;
    if (Port ? *Port < 0 || *Port > 255 : IsIntegerText(PortNumber->text().toStdString()))
        Description = QStringLiteral("out of range: 0 to 255");
    else if (!Port) Description = PortNumber->text().trimmed().isEmpty() ? QString() : QStringLiteral("not a number");
    else Description = Text(DescribePort(static_cast<unsigned>(*Port)));
    if (!FReopenedNote.isEmpty()) Description += QStringLiteral(", ") + FReopenedNote;
    WatchPortLink(Port && *Port >= 0 && *Port <= 255 ? static_cast<unsigned>(*Port) : -1);
    // A device shows without "/dev/" ("ttyUSB0 ...", "pts/3 ..."), and
    // without the link's name when it does not fit: that only repeats the
    // number beside it.
    QString Shown = Description.startsWith("/dev/") ? Description.mid(5) : Description;
    if (PortDevice->fontMetrics().horizontalAdvance(Shown) > PortDevice->width())
        Shown.remove(QRegularExpression(QStringLiteral(" \\(link com[0-9]+\\)")));
    Show(Shown, Description, Shown.section(QRegularExpression(QStringLiteral(", | \\(")), 0, 0));
}

bool TMainForm::GetParameters() {
    std::optional<int32_t> Port = TryStrToInt(PortNumber->text().toStdString());
    std::optional<int32_t> Baud =
        Port && *Port >= 0 && *Port <= 255 ? TryStrToInt(BaudRate->text().toStdString()) : std::nullopt;
    if (!Baud || *Baud < 0) {
        ShowErrorBox(QStringLiteral("Invalid parameters."), ErrorBoxParent);
        return false;
    }
    FCom->SetPort(static_cast<uint8_t>(*Port));
    FCom->SetBaudRate(static_cast<uint32_t>(*Baud));
    FCom->SetDataBits(static_cast<TDataBits>(DataCombo->currentIndex() + 5));
    FCom->SetParity(static_cast<TParity>(ParityCombo->currentIndex()));
    FCom->SetStopBits(static_cast<TStopBits>(StopCombo->currentIndex()));
    switch (FlowCombo->currentIndex()) {
    case 0:
        FCom->SetDTRControl(dtrNone);
        FCom->SetRTSControl(rtsNone);
        FCom->SetXONXOFFControl(false);
        break;
    case 1:
        FCom->SetDTRControl(dtrNone);
        FCom->SetRTSControl(rtsNone);
        FCom->SetXONXOFFControl(true);
        break;
    case 2:
        FCom->SetDTRControl(dtrFlow);
        FCom->SetRTSControl(rtsNone);
        FCom->SetXONXOFFControl(false);
        break;
    case 3:
        FCom->SetDTRControl(dtrNone);
        FCom->SetRTSControl(rtsFlow);
        FCom->SetXONXOFFControl(false);
        break;
    default: break;
    }
    if (DirCombo->currentIndex() == 1) FCom->SetRTSControl(rtsDirection);
    return true;
}

namespace {

// The flow and direction lists after one of them was picked (the flow when
// FlowChosen): RTS/CTS in both leaves the other at "None".
void KeepOneRtsUse(QComboBox& Flow, QComboBox& Dir, bool FlowChosen) {
    int32_t FlowIndex = Flow.currentIndex(), DirIndex = Dir.currentIndex();
    ExcludeRtsConflict(FlowIndex, DirIndex, FlowChosen);
    Flow.setCurrentIndex(FlowIndex);
    Dir.setCurrentIndex(DirIndex);
}

} // namespace

void TMainForm::FlowComboChange() { KeepOneRtsUse(*FlowCombo, *DirCombo, true); }

void TMainForm::DirComboChange() { KeepOneRtsUse(*FlowCombo, *DirCombo, false); }

void TMainForm::ClosePort() {
    if (!FSession) return;
    // The pump goes idle: a pending byte or a running feed would otherwise
    // leave the Transmit window blocked.
    // A replay ends with the port; answers stop with it: none that waits
    // goes out on a later one.
    if (FReplayer) FReplayer->Stop();
    FSession->Close();
    if (FTap) FTap->PortClosed();
    if (FAnswerer) FAnswerer->Clear();
    NotifyPortState(false);
}

void TMainForm::SetAnswers(const std::vector<TAnswerRule>& Rules) {
    FAnswerer->SetBook(Rules.empty() ? nullptr : std::make_shared<TAnswerBook>(Rules, StoredSequences()));
}

void TMainForm::SetAnswers(const std::vector<TAnswerRule>& Rules, const std::vector<int>& Same) {
    FAnswerer->SetBook(Rules.empty() ? nullptr : std::make_shared<TAnswerBook>(Rules, StoredSequences()), Same);
}

std::function<std::optional<std::vector<uint8_t>>(std::u32string_view)> TMainForm::StoredSequences() const {
    // A rule may answer with a stored sequence of the Send window, as the
    // window holds it now.
    const std::vector<TSequence> Sequences = FSendForm->Settings().Sequences;
    return [Sequences](std::u32string_view Name) -> std::optional<std::vector<uint8_t>> {
        std::string Utf8 = QString::fromStdU32String(std::u32string(Name)).toStdString();
        for (const TSequence& S : Sequences)
            if (S.Name == Utf8) return S.Bytes;
        return std::nullopt;
    };
}

void TMainForm::OpenAnswers() {
    // A sequence stored since the list last changed is found from now on;
    // every rule stays what it was.
    const std::vector<TAnswerRule>& Rules = FAnswersForm->Rules();
    std::vector<int> Same(Rules.size());
    for (size_t R = 0; R < Same.size(); ++R) Same[R] = static_cast<int>(R);
    if (!Rules.empty()) SetAnswers(Rules, Same);
    FAnswersForm->Open();
}

bool TMainForm::WaitForOpen(int ReadyFd) {
    auto Ready = [ReadyFd] {
        pollfd P{ReadyFd, POLLIN, 0};
        return ::poll(&P, 1, 0) == 1;
    };
    if (Ready()) return true;
    if (FOpening) return false; // one open at a time
    QEventLoop Loop;
    QSocketNotifier Notifier(ReadyFd, QSocketNotifier::Read);
    connect(&Notifier, &QSocketNotifier::activated, &Loop, [&Loop] { Loop.quit(); });
    // Meanwhile the button gives the open up and the settings rest, as
    // while the port is open.
    QWidget* Settings[] = {PortNumber, PortPicker, BaudRate, DataCombo, ParityCombo, StopCombo, FlowCombo, DirCombo};
    for (QWidget* W : Settings) W->setEnabled(false);
    OpenButton->setText("Close");
    FOpening = true;
    FOpenGivenUp = false;
    FOpenLoop = &Loop;
    Loop.exec(); // also ended by the program's end
    FOpenLoop = nullptr;
    FOpening = false;
    // A Close meanwhile may have ended the waiting for a lost port as well.
    OpenButton->setText(FReopener->Waiting() ? "Close" : "Open");
    for (QWidget* W : Settings) W->setEnabled(true);
    return !FOpenGivenUp && Ready();
}

void TMainForm::GiveUpOpen() {
    FOpenGivenUp = true;
    if (FOpenLoop) FOpenLoop->quit();
}

void TMainForm::OpenButtonClick() {
    if (FOpening) {
        // Close while a connection is being made: it is given up, and so is
        // waiting for a lost port when that is what made it.
        GiveUpOpen();
        if (!FReopener->Waiting()) return;
    }
    if (FCom->Connected()) {
        ClosePort();
        CaptureMark(cmClosed);
    } else if (FReopener->Waiting()) {
        // Close while waiting: no more waiting, and the windows go as at
        // any Close.
        StopReopen();
        FWindowsKept = false;
        FClearReceive = false;
        FClosedReason.clear();
        RefreshPortDevice();
    } else {
        if (!GetParameters()) return;
        FCaptureControl->PortOpening();
        FramesOpening(cmOpened);
        FOpenGivenUp = false;
        try {
            FSession->Open();
        } catch (const std::exception& E) {
            FCaptureControl->PortOpenFailed();
            FFramesForm->Feed().PortOpenFailed();
            if (FOpenGivenUp) return; // the user's Close: nothing to say
            QString Message = QStringLiteral("Unable to open port with these parameters.");
            // The reason the failing call gave, on a line of its own.
            if (const TCommError* Cause = CauseOf(E); Cause && !Cause->Reason.empty())
                Message += "\n" + Text(Cause->Reason);
            ShowErrorBox(Message, ErrorBoxParent);
            return;
        }
        CaptureMark(cmOpened);
        FTap->PortOpened();
        NotifyPortState(true);
        FReopener->Note(FCom->Port());
        FClosedReason.clear();
        FReopenedNote.clear();
        RefreshPortDevice();
        if (FWindowsKept) {
            // What a lost connection left in the windows goes now, as a
            // user's Close would have emptied them; bytes of this connection
            // that the watcher already received stay (it empties the Receive
            // window itself if it gets there first).
            FWindowsKept = false;
            FTransmitWindow->Clear();
            const auto Hold = FReceiveWindow->HoldLock();
            if (FClearReceive.exchange(false)) FReceiveWindow->Clear();
        }
    }
    ApplyState(FCom->Connected());
}

// Tells both windows whether bytes can go out: a closed port refuses Load
// and typed bytes, so nothing is left pending for a pump that will not run.
void TMainForm::NotifyPortState(bool Open) {
    for (TComWindow* W : {FReceiveWindow, FTransmitWindow})
        if (W) W->Entry().SetPortOpen(Open);
    if (FSendForm && !Open) FSendForm->PortClosed(); // a Close or a lost device ends its repeats
    // A replay waiting for the port starts now, on this connection only.
    if (Open && FReplayer && !FReplayWaiting.empty()) FReplayer->Start(std::exchange(FReplayWaiting, {}));
}

TReplayForm* TMainForm::OpenReplay() {
    if (!FReplayForm)
        FReplayForm = new TReplayForm(
            *FReplayer, [this] { return FCom && FCom->Connected(); }, this);
    FReplayForm->Open();
    return FReplayForm;
}

void TMainForm::ReplayAtOpen(const TCaptureLog& Log, bool Sent, double Speed) {
    FReplayWaiting.clear();
    for (const TReplayStep& Step : ReplaySteps(Log, Sent, Speed))
        FReplayWaiting.push_back({Step.After, Step.Frame->Bytes});
    if (FCom->Connected()) NotifyPortState(true);
}

void TMainForm::ApplyState(bool Connected, bool KeepWindows) {
    QWidget* Settings[] = {PortNuberLabel, BaudLabel,   DataLabel,  ParityLabel, StopLabel,
                           FlowLabel,      DirLabel,    PortNumber, PortPicker,  BaudRate,
                           DataCombo,      ParityCombo, StopCombo,  FlowCombo,   DirCombo};
    QCheckBox* StatusBoxes[] = {DSRBox, CTSBox, RxBreakBox, DCDBox, RIBox};
    if (Connected) {
        OpenButton->setText("Close");
        AuthorImage->hide();
        for (QWidget* W : Settings) W->setEnabled(false);
        DTRBox->setVisible(FCom->DTRControl() == dtrNone);
        RTSBox->setVisible(FCom->RTSControl() == rtsNone);
        for (QCheckBox* B : StatusBoxes) B->show();
        Timer->start();
        for (TComWindow* W : {FReceiveWindow, FTransmitWindow}) {
            // A window the user minimized (its close box minimizes) comes
            // back restored, or it could not be found without a task bar. A
            // hidden one passes through the minimized state first: one the
            // window manager restored may still carry the minimized start
            // state from then, which the next show would bring back.
            if (!W->isVisible()) W->setWindowState(W->windowState() | Qt::WindowMinimized);
            W->setWindowState(W->windowState() & ~Qt::WindowMinimized);
            W->show();
            W->raise();
        }
    } else {
        if (!KeepWindows) {
            FReceiveWindow->hide();
            FTransmitWindow->hide();
            FReceiveWindow->Clear();
            FTransmitWindow->Clear();
        }
        Timer->stop();
        OpenButton->setText("Open");
        AuthorImage->show();
        for (QWidget* W : Settings) W->setEnabled(true);
        DTRBox->show();
        RTSBox->show();
        for (QCheckBox* B : StatusBoxes) B->hide();
    }
}

void TMainForm::DTRBoxClick() { FCom->SetDTRState(DTRBox->isChecked()); }
void TMainForm::RTSBoxClick() { FCom->SetRTSState(RTSBox->isChecked()); }
void TMainForm::TxBreakBoxClick() { FCom->SetTxBreak(TxBreakBox->isChecked()); }

void TMainForm::TimerTimer() {
    if (!FCom->Connected()) return;
    // A handler on the watcher thread failed and the watcher ended.
    if (const std::exception_ptr Failed = FSession->TakeFailure()) {
        WatcherEnded(Text(LossReason(Failed)), Text(MessageOf(Failed)));
        return;
    }
    // A device that no longer answers a queue count has gone away (a USB
    // adapter pulled out, the far end of a pseudo-terminal closed): the watcher
    // can do nothing more with it, so the port is closed here on the UI thread.
    try {
        FCom->RxQue();
    } catch (const std::exception& E) {
        WatcherEnded(Text(LossReason(E)), Text(E.what()));
        return;
    }
    TComErrors Errors = FCom->ComErrors();
    RxBreakBox->setChecked(Errors.Contains(ceBreak));
    DSRBox->setChecked(FCom->DSRState());
    CTSBox->setChecked(FCom->CTSState());
    DCDBox->setChecked(FCom->DCDState());
    RIBox->setChecked(FCom->RIState());
    FCaptureControl->LineState(Errors, DSRBox->isChecked(), CTSBox->isChecked(), DCDBox->isChecked(),
                               RIBox->isChecked());
    if (FFramesForm->Recording())
        LineStateMarks(Errors, DSRBox->isChecked(), CTSBox->isChecked(), DCDBox->isChecked(), RIBox->isChecked(),
                       FFramesLines, [this](TCaptureMark Kind, const std::string& Detail) {
                           FTap->Settle();
                           FFramesForm->Feed().Marked(Kind, Detail);
                       });
}

// The device went away or failed: the port is closed, but both windows stay
// shown with what they hold (often the device's last words), and the reason
// shows beside the port number rather than in a box that takes the keyboard;
// the failed call's own message goes in the label's hint.
void TMainForm::WatcherEnded(const QString& Reason, const QString& Message) {
    ClosePort();
    CaptureMark(cmLost, Reason);
    FWindowsKept = true;
    FClearReceive = true;
    ApplyState(FCom->Connected(), true);
    FClosedReason = QStringLiteral("Port lost: ") + Reason;
    FClosedWhole = Message.isEmpty() || Message == Reason ? FClosedReason : FClosedReason + "\n" + Message;
    if (Reopen) {
        FReopener->Start();
        // While waiting the button closes: it ends the waiting.
        if (FReopener->Waiting()) OpenButton->setText("Close");
    }
    RefreshPortDevice();
}

void TMainForm::StopReopen() {
    FReopener->Stop();
    OpenButton->setText(FCom->Connected() ? "Close" : "Open");
    RefreshPortDevice();
}

int TMainForm::ReopenPort() {
    // The kept bytes stay: this connection's bytes are appended to them.
    FClearReceive = false;
    FCaptureControl->PortOpening(cmReopened);
    FramesOpening(cmReopened);
    try {
        FSession->Open();
    } catch (const std::exception& E) {
        FCaptureControl->PortOpenFailed();
        FFramesForm->Feed().PortOpenFailed();
        FClearReceive = true; // still kept for the next Open to empty
        const TCommError* Cause = CauseOf(E);
        return Cause && Cause->Errno ? Cause->Errno : EIO;
    }
    FReopener->Stop();
    CaptureMark(cmReopened);
    FTap->PortOpened();
    NotifyPortState(true);
    FWindowsKept = false;
    FReopenedNote = QStringLiteral("reopened after %1 s").arg(FReopener->SecondsLost(), 0, 'f', 1);
    FClosedReason.clear();
    ApplyState(true);
    RefreshPortDevice();
    return 0;
}

// From the Transmit window's OnByte, on the thread that made the byte
// pending (the user interface's, for typed and loaded bytes): the session
// starts its pump unless it runs; a failed run raises back to the key, the
// Load or the Send window that queued the byte.
void TMainForm::TransmitByte() { FSession->Transmit(); }

// Watcher thread: the session reads what came and hands it to the Receive
// window, the capture and the Frames feed.
void TMainForm::ComRxChar() { FSession->RxCharEvent(); }

// Watcher thread: a run of the session's pump for a transmit-empty event.
void TMainForm::ComTxEmpty() { FSession->TxEmptyEvent(); }

} // namespace bp
