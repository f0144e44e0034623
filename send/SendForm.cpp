// SPDX-License-Identifier: GPL-3.0-or-later
// The Send window: the line and its history, the sequences and their repeats.
#include "send/SendForm.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/UserFile.h"
#include "platform/gui/AccessibleNames.h"
#include "platform/gui/Application.h"
#include "send/FormParts.h"
#include "send/LinePreview.h"
#include "terminal/ComWindow.h"

namespace bp {

namespace {

// Turns a typed line into bytes and queues them for the port, and keeps named byte sequences that
// can be sent once or on a timer. A line goes from the edit through ParseLine to SendBytes, which
// checks port and size, and on to QueueBlock; clicks and Ctrl keys reach SendBytes through
// ActivateSequence. FSequences and FRepeats run in parallel, index for index, and the list's rows
// follow them: change both together, then call ShowSequences. A non-null FRepeats entry is the
// running timer of that sequence. The timers run on the UI thread like the rest, so no lock is
// needed here.
constexpr int SendHelpContext = 5;
// 1 << 20 is 1048576 bytes; ImportFile's message words this limit as 1 MB, so the two change
// together.
constexpr size_t MaxSequenceFileBytes = 1 << 20; // a shared set is a few lines
// Allows 8 characters of line for each byte of a full block: a block of 100 bytes would need 800.
// Changing either limit alone stops the build.
static_assert(size_t{MaxLineChars} == 8 * TComEntry::BlockLimitBytes, "a line holds any writing of a whole block");

// The values are column indexes, in the order of the header labels given in the constructor.
// ShowSequences loops from colKey to colRepeat, so they must stay consecutive.
enum TColumn { colKey, colName, colBytes, colRepeat };

// ParseLine gets code points rather than UTF-16 units, so a character outside the basic plane
// counts as one column, not two. MarkFault counts the same way and turns the position back for the
// edit.
std::u32string CodePoints(const QString& Text) {
    std::u32string S;
    for (uint C : Text.toUcs4()) S += static_cast<char32_t>(C);
    return S;
}

// A small text file read without waiting: a FIFO or device is refused, not opened for a read that may never end.
} // namespace

// Parentless, so it is a window of its own. PortOpen is called without a check for each send and
// each repeat, so it must hold a function.
TSendForm::TSendForm(TComWindow* Transmit, std::function<bool()> PortOpen)
    : QWidget(nullptr, Qt::Window), FTransmit(Transmit), FPortOpen(std::move(PortOpen)) {
    setObjectName("SendForm");
    setWindowTitle(QStringLiteral("Bytepane Send"));
    setAttribute(Qt::WA_QuitOnClose, false); // the panel's closing ends the program
    setProperty(HelpContextProperty, SendHelpContext);

    auto* ModeLabel = new QLabel(QStringLiteral("&Mode"), this);
    ModeCombo = new QComboBox(this);
    ModeCombo->setObjectName("ModeCombo");
    ModeCombo->addItems({QStringLiteral("Hex"), QStringLiteral("Text")});
    ModeLabel->setBuddy(ModeCombo);
    auto* EndingLabel = new QLabel(QStringLiteral("E&nding"), this);
    EndingCombo = new QComboBox(this);
    EndingCombo->setObjectName("EndingCombo");
    // The order is the meaning: Ending() casts the index to TLineEnding and ApplySettings sets the
    // index from it, so items and enum values must stay in step.
    EndingCombo->addItems(
        {QStringLiteral("None"), QStringLiteral("CR"), QStringLiteral("LF"), QStringLiteral("CR LF")});
    EndingLabel->setBuddy(EndingCombo);
    // The line's own mnemonic: Tab from the Mode box reaches it after a
    // varying number of stops (the Ending box is off in hex).
    auto* LineLabel = new QLabel(QStringLiteral("&Line"), this);
    LineEdit = new QLineEdit(this);
    LineEdit->setObjectName("LineEdit");
    LineLabel->setBuddy(LineEdit);
    LineEdit->setFont(TComWindow::DesignedFont());
    // QLineEdit cuts what goes beyond this length without a word, which is why pastes and drops
    // are measured by Fits first.
    LineEdit->setMaxLength(MaxLineChars);
    SendButton = new QPushButton(QStringLiteral("&Send"), this);
    SendButton->setAutoDefault(false);
    PreviewLabel = new QLabel(this);
    PreviewLabel->setObjectName("PreviewLabel");
    PreviewLabel->setFont(TComWindow::DesignedFont());
    PreviewLabel->setWordWrap(true);
    PreviewLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Must exist before the signals below are connected, since UpdatePreview uses it unchecked. As
    // a member it is destroyed, and its thread joined, before the QWidget base deletes the label
    // that thread refers to.
    FPreview = std::make_unique<TLinePreview>(PreviewLabel);
    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName("MessageLabel");
    MessageLabel->setWordWrap(true);
    MessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    SequenceList = new QTreeWidget(this);
    SequenceList->setObjectName("SequenceList");
    SequenceList->setAccessibleName(QStringLiteral("Sequences"));
    SequenceList->setHeaderLabels(
        {QStringLiteral("Key"), QStringLiteral("Name"), QStringLiteral("Bytes"), QStringLiteral("Repeat")});
    SequenceList->setRootIsDecorated(false);
    SequenceList->setUniformRowHeights(true);
    SequenceList->setSelectionMode(QAbstractItemView::SingleSelection);
    SequenceList->header()->setStretchLastSection(false);
    SequenceList->header()->setSectionResizeMode(colBytes, QHeaderView::Stretch);
    SequenceList->setMinimumHeight(SequenceList->fontMetrics().height() * 4 + 8); // a header and a few rows
    SequenceList->setToolTip(QStringLiteral("Click a sequence (or press its key) to send it; "
                                            "one with a repeat interval repeats until clicked again"));
    StoreButton = new QPushButton(QStringLiteral("S&tore\u2026"), this);
    RepeatButton = new QPushButton(QStringLiteral("&Repeat\u2026"), this);
    DeleteButton = new QPushButton(QStringLiteral("&Delete"), this);
    ImportButton = new QPushButton(QStringLiteral("&Import\u2026"), this);
    ExportButton = new QPushButton(QStringLiteral("E&xport\u2026"), this);
    StopButton = new QPushButton(QStringLiteral("Sto&p"), this);
    for (QPushButton* B : {StoreButton, RepeatButton, DeleteButton, ImportButton, ExportButton, StopButton})
        B->setAutoDefault(false);
    RepeatLabel = new QLabel(this);
    RepeatLabel->setObjectName("RepeatLabel");
    RepeatLabel->setWordWrap(true);

    auto* Top = new QHBoxLayout;
    Top->addWidget(ModeLabel);
    Top->addWidget(ModeCombo);
    Top->addSpacing(12);
    Top->addWidget(EndingLabel);
    Top->addWidget(EndingCombo);
    Top->addStretch(1);
    auto* LineRow = new QHBoxLayout;
    LineRow->addWidget(LineLabel);
    LineRow->addWidget(LineEdit, 1);
    LineRow->addWidget(SendButton);
    // One row of buttons as narrow as their captions allow, so the window is
    // no wider and little taller than the column's foot it takes.
    auto* Buttons = new QHBoxLayout;
    Buttons->setSpacing(3);
    for (QPushButton* B : {StoreButton, RepeatButton, StopButton, DeleteButton, ImportButton, ExportButton}) {
        // The '&' only marks the mnemonic and is not drawn, so it is taken out before the caption
        // is measured; 14 pixels are added for the button's frame.
        B->setMinimumWidth(B->fontMetrics().horizontalAdvance(QString(B->text()).remove(u'&')) + 14);
        Buttons->addWidget(B);
    }
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(6, 6, 6, 6);
    Layout->setSpacing(4);
    Layout->addLayout(Top);
    Layout->addLayout(LineRow);
    Layout->addWidget(PreviewLabel);
    Layout->addWidget(MessageLabel);
    Layout->addWidget(SequenceList, 1);
    Layout->addLayout(Buttons);
    Layout->addWidget(RepeatLabel);

    PopupMenu = new QMenu(this);
    QAction* SendMenu = PopupMenu->addAction(QStringLiteral("&Send"));
    QAction* RepeatMenu = PopupMenu->addAction(QStringLiteral("Set &repeat\u2026"));
    QAction* StopMenu = PopupMenu->addAction(QStringLiteral("Sto&p repeating"));
    QAction* DeleteMenu = PopupMenu->addAction(QStringLiteral("&Delete"));
    PopupMenu->addSeparator();
    QAction* StoreMenu = PopupMenu->addAction(QStringLiteral("S&tore line\u2026"));
    QAction* ImportMenu = PopupMenu->addAction(QStringLiteral("&Import\u2026"));
    QAction* ExportMenu = PopupMenu->addAction(QStringLiteral("E&xport\u2026"));
    PopupMenu->addSeparator();
    QAction* AnswersMenu = PopupMenu->addAction(QStringLiteral("&Answers\u2026"));
    AnswersMenu->setShortcut(QKeySequence(Qt::Key_F6));
    AnswersMenu->setShortcutContext(Qt::WindowShortcut);
    addAction(AnswersMenu); // F6 anywhere in the window, the menu shut
    // F6 works without the menu being opened, so the handler checks for itself that OnAnswers is
    // set.
    connect(AnswersMenu, &QAction::triggered, this, [this] {
        if (OnAnswers) OnAnswers();
    });
    // The items' states are worked out as the menu opens, from the current row, the running timers
    // and the stored sequences, so changes elsewhere need not update them.
    connect(PopupMenu, &QMenu::aboutToShow, this, [=, this] {
        const int I = CurrentSequence();
        for (QAction* A : {SendMenu, RepeatMenu, DeleteMenu}) A->setEnabled(I >= 0);
        StopMenu->setEnabled(std::any_of(FRepeats.begin(), FRepeats.end(), [](QTimer* T) { return T; }));
        ExportMenu->setEnabled(!FSequences.empty());
        AnswersMenu->setVisible(static_cast<bool>(OnAnswers));
    });
    // Takes the same way as a click on the row, so Send on a repeating sequence stops it.
    connect(SendMenu, &QAction::triggered, this, [this] { ActivateSequence(CurrentSequence()); });
    connect(RepeatMenu, &QAction::triggered, this, &TSendForm::RepeatClick);
    connect(StopMenu, &QAction::triggered, this, &TSendForm::StopRepeats);
    connect(DeleteMenu, &QAction::triggered, this, [this] { DeleteSequence(CurrentSequence()); });
    connect(StoreMenu, &QAction::triggered, this, &TSendForm::StoreClick);
    connect(ImportMenu, &QAction::triggered, this, &TSendForm::ImportClick);
    connect(ExportMenu, &QAction::triggered, this, &TSendForm::ExportClick);

    connect(LineEdit, &QLineEdit::returnPressed, this, &TSendForm::SendLine);
    // textEdited comes from the user's edits and not from setText, so recalling a history line
    // does not by itself wipe the message.
    connect(LineEdit, &QLineEdit::textEdited, this, [this] { ShowNote(QString()); });
    connect(SendButton, &QPushButton::clicked, this, &TSendForm::SendLine);
    connect(ModeCombo, &QComboBox::currentIndexChanged, this, &TSendForm::ModeChanged);
    connect(LineEdit, &QLineEdit::textChanged, this, &TSendForm::UpdatePreview);
    connect(ModeCombo, &QComboBox::currentIndexChanged, this, &TSendForm::UpdatePreview);
    connect(EndingCombo, &QComboBox::currentIndexChanged, this, &TSendForm::UpdatePreview);
    connect(SequenceList, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* Item) { ActivateSequence(SequenceList->indexOfTopLevelItem(Item)); });
    connect(StoreButton, &QPushButton::clicked, this, &TSendForm::StoreClick);
    connect(RepeatButton, &QPushButton::clicked, this, &TSendForm::RepeatClick);
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteSequence(CurrentSequence()); });
    connect(ImportButton, &QPushButton::clicked, this, &TSendForm::ImportClick);
    connect(ExportButton, &QPushButton::clicked, this, &TSendForm::ExportClick);
    connect(StopButton, &QPushButton::clicked, this, &TSendForm::StopRepeats);
    // Ctrl+1 to Ctrl+9 stand for indexes 0 to 8, as ShowSequences labels the rows. A key with no
    // sequence behind it is ignored by ActivateSequence.
    for (int N = 1; N <= 9; ++N) {
        auto* Key = new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + N)), this);
        connect(Key, &QShortcut::activated, this, [this, N] { ActivateSequence(N - 1); });
    }
    // The line's Up, Down and paste, and the popup menus by Shift+F10 too.
    LineEdit->installEventFilter(this);
    SequenceList->installEventFilter(this);
    // A scroll area's mouse events arrive at its viewport, its key presses at the list itself, so
    // both are watched.
    SequenceList->viewport()->installEventFilter(this);
    setTabOrder(LineEdit, SendButton);
    GiveAccessibleNames(this);
    // The Mode box took its first index from addItems, before its signal was connected, so the
    // matching state is set by hand.
    ModeChanged();
    // With no sequences yet, this writes "Nothing repeats." and turns Stop and Export off.
    ShowSequences();
    resize(369, 260);
}

// The timers are children and would go with the QWidget base, but only after the members their
// handler uses. They are deleted here while FRepeats and the list still exist.
TSendForm::~TSendForm() { StopRepeats(); }

// FPlaced makes the placing happen once; it is also what tells Settings that the geometry is worth
// saving.
void TSendForm::Open() {
    ShowPlaced(
        this, FPlaced,
        [this] {
            if (OnPlace) OnPlace(this);
        },
        LineEdit);
}

// Only index 1 is text; any other index, -1 for no choice included, reads as hex.
TSendMode TSendForm::Mode() const { return ModeCombo->currentIndex() == 1 ? smText : smHex; }
// The box signals only a real change, so setting the mode it already has leaves message and
// preview alone.
void TSendForm::SetMode(TSendMode M) { ModeCombo->setCurrentIndex(M == smText ? 1 : 0); }
TLineEnding TSendForm::Ending() const {
    // An index of -1, nothing chosen, is raised to 0, so the cast stays within the four items of
    // the box.
    return static_cast<TLineEnding>(std::clamp(EndingCombo->currentIndex(), 0, 3));
}

// Runs on a change of mode and once from the constructor. The Ending box is only disabled and
// keeps its choice for when Text comes back.
void TSendForm::ModeChanged() {
    EndingCombo->setEnabled(Mode() == smText); // a hex line is sent as written
    LineEdit->setPlaceholderText(Mode() == smHex ? QStringLiteral("7E 01 02  or  7e0102  or  0x7E,0x01")
                                                 : QStringLiteral("text with \\r \\n \\t \\\\ \\xNN"));
    // A fault shown for the line was found under the other mode's rules and may no longer hold.
    ShowNote(QString());
}

// Each change of text, mode or ending is a new request, so a result still on its way for an older
// one is not shown.
void TSendForm::UpdatePreview() { FPreview->Update(LineEdit->text(), Mode(), Ending()); }

void TSendForm::ShowError(const QString& Text) { ShowMessage(MessageLabel, Text, true); }

void TSendForm::ShowNote(const QString& Text) { ShowMessage(MessageLabel, Text, false); }

// True when the block was queued. On failure the reason is already on the message line, so callers
// just return; on success they write their own note.
bool TSendForm::SendBytes(const std::vector<uint8_t>& Bytes) {
    if (!FPortOpen()) {
        ShowError(QStringLiteral("Unable to send: the port is closed."));
        return false;
    }
    if (Bytes.size() > TComEntry::BlockLimitBytes) {
        ShowError(QStringLiteral("Unable to send: %1 bytes are more than the %2 a block may hold.")
                      .arg(Bytes.size())
                      .arg(TComEntry::BlockLimitBytes));
        return false;
    }
    if (QueueBlock(Bytes)) return true;
    // The queue only says no. Port and size were checked above, so asking afterwards whether a
    // file is being fed tells the two remaining reasons apart.
    ShowError(FTransmit->Entry().Feeding() ? QStringLiteral("Unable to send: a file is being fed.")
                                           : QStringLiteral("Unable to send: earlier bytes still wait for the port."));
    return false;
}

// False when nothing was sent. After a fault or a refusal the line stays in the edit, out of the
// history, to be corrected or sent again.
bool TSendForm::SendLine() {
    const QString Text = LineEdit->text();
    const TParsedLine Parsed = ParseLine(CodePoints(Text), Mode(), Ending(), lfChecksums);
    if (!Parsed.Ok) {
        // ErrorAt counts from 0 and the message from 1: a fault at the first character has ErrorAt
        // 0 and reads "Column 1". MarkFault takes the count from 0.
        ShowError(QStringLiteral("Column %1: %2.").arg(Parsed.ErrorAt + 1).arg(QString::fromStdString(Parsed.Error)));
        MarkFault(LineEdit, Parsed.ErrorAt, Parsed.ErrorLength);
        return false;
    }
    if (Parsed.Bytes.empty()) {
        ShowNote(QStringLiteral("Nothing to send."));
        return false;
    }
    if (!SendBytes(Parsed.Bytes)) return false;
    // Uses the copy of the text taken at the start, with its fields as typed, so a recalled line
    // works its checksum out anew.
    Remember(Mode(), Text);
    // Clearing changes the text, so UpdatePreview runs and hides the preview of the line just
    // sent.
    LineEdit->clear();
    ShowNote(Parsed.Bytes.size() == 1 ? QStringLiteral("Sent 1 byte.")
                                      : QStringLiteral("Sent %1 bytes.").arg(Parsed.Bytes.size()));
    return true;
}

// Adds a sent line to the end of the history, the newest last, and ends any browsing: the position
// goes back past the end and the draft is emptied.
void TSendForm::Remember(TSendMode M, const QString& Text) {
    THistoryLine Line{M, Text.toStdString()};
    // Only the last entry is compared, so A, A is kept once while A, B, A keeps all three.
    if (FHistory.empty() || !(FHistory.back() == Line)) FHistory.push_back(std::move(Line));
    // The oldest go first: with a limit of 3 and 4 lines, the range erased is the first one. The
    // position is set after this, as it must match the new size.
    if (FHistory.size() > TSendSettings::HistoryLimit)
        FHistory.erase(FHistory.begin(), FHistory.end() - TSendSettings::HistoryLimit);
    FHistoryPos = FHistory.size();
    FDraft = {};
}

// An index equal to the history's size stands for the draft, the unsent line put aside by
// HistoryUp. The mode is restored with the text, since the same characters mean other bytes in the
// other mode.
void TSendForm::ShowHistoryLine(size_t Index) {
    const THistoryLine& Line = Index < FHistory.size() ? FHistory[Index] : FDraft;
    SetMode(Line.Mode);
    LineEdit->setText(QString::fromStdString(Line.Text));
    LineEdit->end(false);
}

// FHistoryPos runs from 0, the oldest, to FHistory.size(), the line being typed. With three lines
// the first Up goes from 3 to 2, and at 0 further Ups do nothing.
void TSendForm::HistoryUp() {
    if (FHistoryPos == 0 || FHistory.empty()) return;
    // The draft is saved only when leaving the typed line; later Ups would otherwise overwrite it
    // with a history line.
    if (FHistoryPos >= FHistory.size()) {
        FHistoryPos = FHistory.size();
        FDraft = {Mode(), LineEdit->text().toStdString()};
    }
    ShowHistoryLine(--FHistoryPos);
}

// With three lines, Down from 2 reaches 3 and brings the draft back. At the end it does nothing,
// so text being typed is not replaced by an older draft.
void TSendForm::HistoryDown() {
    if (FHistoryPos >= FHistory.size()) return;
    ShowHistoryLine(++FHistoryPos);
}

// Writes line breaks and tabs in a form one line can hold. In hex they become spaces, so bytes on
// separate rows stay apart; in text they become escapes, so a CR LF pair turns into the four
// characters \r\n. Backslashes already in the text are left alone and so are read as escapes.
void TSendForm::PasteText(const QString& Text) {
    QString Typed;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text.at(I);
        if (Mode() == smHex) {
            Typed += C == u'\r' || C == u'\n' || C == u'\t' ? QChar(u' ') : C;
        } else if (C == u'\r') {
            Typed += QStringLiteral("\\r");
        } else if (C == u'\n') {
            Typed += QStringLiteral("\\n");
        } else if (C == u'\t') {
            Typed += QStringLiteral("\\t");
        } else {
            Typed += C;
        }
    }
    // Measured after the conversion, since escapes make the text longer. The insertion replaces a
    // selection, which Fits has allowed for.
    if (Fits(Typed)) LineEdit->insert(Typed);
}

// Whether Added may go in, with the message shown when not. Selected text is taken off because it
// will be replaced: with a limit of 100, 95 characters of which 10 are selected leave room for 15,
// and 16 would make 101.
bool TSendForm::Fits(const QString& Added) {
    const qsizetype Length = LineEdit->text().size() - LineEdit->selectedText().size() + Added.size();
    if (Length <= LineEdit->maxLength()) return true;
    ShowError(QStringLiteral("Unable to paste: the line would hold %1 characters, more than %2.")
                  .arg(Length)
                  .arg(LineEdit->maxLength()));
    return false;
}

// --- sequences ----------------------------------------------------------------

int TSendForm::CurrentSequence() const {
    QTreeWidgetItem* Item = SequenceList->currentItem();
    // With no current row the answer is -1, which ActivateSequence and DeleteSequence ignore and
    // RepeatClick answers with a note.
    return Item ? SequenceList->indexOfTopLevelItem(Item) : -1;
}

// Stores the line's bytes, not its text: mode, ending and checksum fields are worked out now and
// not again when the sequence is sent. The line itself stays in the edit.
bool TSendForm::StoreSequence(const QString& Name) {
    // The name that SequenceName gives back is the one stored and shown, not the text as typed.
    const std::optional<std::string> Good = SequenceName(Name.toStdString());
    if (!Good) {
        ShowError(QStringLiteral("A name is needed; it may not hold '=' or start with '#'."));
        return false;
    }
    const QString Text = LineEdit->text();
    const TParsedLine Parsed = ParseLine(CodePoints(Text), Mode(), Ending(), lfChecksums);
    if (!Parsed.Ok || Parsed.Bytes.empty()) {
        if (!Parsed.Ok) SendLine(); // shows and marks the fault without sending
        else ShowNote(QStringLiteral("Nothing to store: the line is empty."));
        return false;
    }
    const int Stored = PutSequence(*Good, Parsed.Bytes);
    // A new sequence has no row until this has run, and the next step looks its row up.
    ShowSequences();
    // The stored one is current, for Repeat... and Delete to act on.
    SequenceList->setCurrentItem(SequenceList->topLevelItem(Stored));
    ShowNote(QStringLiteral("Stored as \"%1\".").arg(QString::fromStdString(*Good)));
    return true;
}

void TSendForm::StoreClick() {
    bool Ok = false;
    const QString Name = QInputDialog::getText(this, QStringLiteral("Store line"), QStringLiteral("Name:"),
                                               QLineEdit::Normal, QString(), &Ok);
    // Ok tells a cancelled dialog from an empty name, which goes on to StoreSequence to be judged
    // there.
    if (Ok) StoreSequence(Name);
}

// Adds a sequence or replaces the bytes of the one with that name, and gives its index. A replaced
// one keeps its place, and so its Ctrl key, and its interval. The rows are left to the caller, so
// an import can add many and redraw once.
int TSendForm::PutSequence(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    const auto Same =
        std::find_if(FSequences.begin(), FSequences.end(), [&](const TSequence& S) { return S.Name == Name; });
    // Taken before push_back makes the iterator invalid. When the name is new this is the old
    // size, which is the index the new entry gets: 2 with two sequences stored.
    const size_t I = static_cast<size_t>(Same - FSequences.begin());
    if (Same == FSequences.end()) {
        FSequences.push_back({Name, Bytes, 0});
        // Keeps FRepeats as long as FSequences; the null means that the new one is not repeating.
        FRepeats.push_back(nullptr);
    } else {
        delete FRepeats[I]; // what repeats is what was clicked, not the new bytes
        FRepeats[I] = nullptr;
        Same->Bytes = Bytes;
    }
    return static_cast<int>(I);
}

// An interval alone does not count: a sequence set to repeat is repeating only while its timer
// exists.
bool TSendForm::Repeating(int Index) const {
    return Index >= 0 && static_cast<size_t>(Index) < FRepeats.size() && FRepeats[Index];
}

// What a click, a Ctrl key and the menu's Send do. A repeating sequence is stopped and nothing is
// sent; any other is sent at once and, if it has an interval, starts repeating.
void TSendForm::ActivateSequence(int Index) {
    if (Index < 0 || static_cast<size_t>(Index) >= FSequences.size()) return;
    if (Repeating(Index)) {
        delete FRepeats[Index];
        FRepeats[Index] = nullptr;
        ShowSequences();
        return;
    }
    const TSequence& S = FSequences[Index];
    // No timer is started when the first send fails, so a closed port does not leave a repeat
    // behind.
    if (!SendBytes(S.Bytes)) return;
    ShowNote(QStringLiteral("Sent \"%1\".").arg(QString::fromStdString(S.Name)));
    // The first block has just gone, so the timer brings the following ones: with 500 ms they are
    // due at 0, 500, 1000 and so on.
    if (S.RepeatMs > 0) {
        auto* Timer = new QTimer(this);
        // Qt's default coarse timer may be off by some 5 percent of the interval; this type aims
        // at the millisecond.
        Timer->setTimerType(Qt::PreciseTimer);
        Timer->setInterval(S.RepeatMs);
        // The handler finds its sequence by the timer, not by a captured index, because deleting a
        // row moves those after it: with row 0 gone, the timer of row 2 belongs to row 1.
        connect(Timer, &QTimer::timeout, this, [this, Timer] {
            const auto It = std::find(FRepeats.begin(), FRepeats.end(), Timer);
            if (It != FRepeats.end()) RepeatTick(static_cast<int>(It - FRepeats.begin()));
        });
        FRepeats[Index] = Timer;
        Timer->start();
        ShowSequences();
    }
}

// One turn of a repeat. It skips SendBytes, so a turn left out shows no error. The size needs no
// new check: the first send passed it, and PutSequence ends the repeat when the bytes change.
void TSendForm::RepeatTick(int Index) {
    if (!FPortOpen()) {
        // All repeats end, not just this one, as they send to the same port.
        StopRepeats();
        ShowError(QStringLiteral("Repeating stopped: the port is closed."));
        return;
    }
    // A line slower than the repeat, or a file being fed: this turn is left
    // out rather than piling blocks up.
    const TSequence& S = FSequences[Index];
    QueueBlock(S.Bytes);
}

// Both first sends and repeats pass here, so a function set in Queue takes the place of the
// transmit window's entry for all of them. False means that the block was not taken.
bool TSendForm::QueueBlock(std::span<const uint8_t> Bytes) {
    return Queue ? Queue(Bytes) : FTransmit->Entry().QueueBytes(Bytes);
}

// Changes the interval, and a repeat that is running with it; it does not start one. Zero or less
// means send once and ends a running repeat.
void TSendForm::SetRepeat(int Index, int32_t Ms) {
    if (Index < 0 || static_cast<size_t>(Index) >= FSequences.size()) return;
    // Zero is kept apart from the clamp, which would otherwise raise it to the shortest interval.
    // A value from 1 up to that minimum is raised to it.
    Ms = Ms <= 0 ? 0 : std::clamp(Ms, TSendSettings::MinRepeatMs, TSendSettings::MaxRepeatMs);
    FSequences[Index].RepeatMs = Ms;
    if (QTimer* T = FRepeats[Index]) {
        // Qt starts an active timer's count again here, so the next block comes a full new
        // interval from now.
        if (Ms > 0) T->setInterval(Ms);
        else {
            delete T;
            FRepeats[Index] = nullptr;
        }
    }
    ShowSequences();
}

void TSendForm::RepeatClick() {
    const int I = CurrentSequence();
    if (I < 0) {
        ShowNote(QStringLiteral("Pick a sequence in the list first."));
        return;
    }
    bool Ok = false;
    // The box allows values from 0 up, also those below the shortest interval; SetRepeat raises
    // these.
    const int Ms = QInputDialog::getInt(
        this, QStringLiteral("Repeat"),
        QStringLiteral("Send \"%1\" every (ms, 0: once):").arg(QString::fromStdString(FSequences[I].Name)),
        FSequences[I].RepeatMs, 0, TSendSettings::MaxRepeatMs, 10, &Ok);
    if (Ok) SetRepeat(I, Ms);
}

// Takes the timer, the sequence and the row out at the same index. Those after it move up by one
// and so get a new Ctrl key, while their repeats go on.
void TSendForm::DeleteSequence(int Index) {
    if (Index < 0 || static_cast<size_t>(Index) >= FSequences.size()) return;
    delete FRepeats[Index];
    FRepeats.erase(FRepeats.begin() + Index);
    FSequences.erase(FSequences.begin() + Index);
    // This very row is removed, as ShowSequences would only drop the last one. With A, B and C,
    // deleting A leaves the items of B and C, and the current row stays with its sequence.
    delete SequenceList->takeTopLevelItem(Index);
    ShowSequences();
}

// Ends all repeats but keeps their intervals, so a click starts them again. The entries are set to
// null and not erased, as FRepeats must stay as long as FSequences.
void TSendForm::StopRepeats() {
    bool Any = false;
    for (QTimer*& T : FRepeats) {
        Any = Any || T;
        delete T;
        T = nullptr;
    }
    // Only a repeat that ran changes what the list shows, so calls with nothing running cost no
    // redraw.
    if (Any) ShowSequences();
}

// Ends the repeats at once; otherwise each would wait for its next turn to find the port closed.
void TSendForm::PortClosed() { StopRepeats(); }

// Brings rows, labels and buttons in line with FSequences and FRepeats, which must be equally long
// by now. Rows are added or dropped at the end and the others reused, so the current row survives
// a redraw.
void TSendForm::ShowSequences() {
    while (SequenceList->topLevelItemCount() > static_cast<int>(FSequences.size()))
        delete SequenceList->takeTopLevelItem(SequenceList->topLevelItemCount() - 1);
    while (SequenceList->topLevelItemCount() < static_cast<int>(FSequences.size())) new QTreeWidgetItem(SequenceList);
    QStringList Running;
    for (size_t I = 0; I < FSequences.size(); ++I) {
        const TSequence& S = FSequences[I];
        QTreeWidgetItem* Item = SequenceList->topLevelItem(static_cast<int>(I));
        const QString Name = QString::fromStdString(S.Name);
        // Only the first nine have a shortcut, so the tenth row and those after it have an empty
        // key.
        Item->setText(colKey, I < 9 ? QStringLiteral("Ctrl+%1").arg(I + 1) : QString());
        Item->setText(colName, Name);
        Item->setText(colBytes, QString::fromStdString(HexText(S.Bytes)));
        QString Repeat = S.RepeatMs > 0 ? QStringLiteral("%1 ms").arg(S.RepeatMs) : QString();
        // Starts from the list's plain font each time, so a row whose repeat has ended loses its
        // bold.
        QFont Font = SequenceList->font();
        if (FRepeats[I]) {
            Repeat = QStringLiteral("\u25B6 ") + Repeat;
            Font.setBold(true);
            Running << QStringLiteral("%1 every %2 ms").arg(Name).arg(S.RepeatMs);
        }
        Item->setText(colRepeat, Repeat);
        for (int C = colKey; C <= colRepeat; ++C) Item->setFont(C, Font);
    }
    // The Bytes column is left out because it stretches over the width the others leave.
    for (int C : {colKey, colName, colRepeat}) SequenceList->resizeColumnToContents(C);
    RepeatLabel->setText(Running.isEmpty() ? QStringLiteral("Nothing repeats.")
                                           : QStringLiteral("Repeating: ") + Running.join(QStringLiteral(", ")));
    StopButton->setEnabled(!Running.isEmpty());
    ExportButton->setEnabled(!FSequences.empty());
}

// All or nothing up to the parsing: a file that can't be read or has a fault in any line leaves
// the stored sequences as they were.
bool TSendForm::ImportFile(const QString& Path) {
    std::string Text;
    if (!ReadSmallFile(QFile::encodeName(Path).toStdString(), MaxSequenceFileBytes, Text)) {
        ShowError(QStringLiteral("Unable to import: not a readable text file of at most 1 MB."));
        return false;
    }
    const TSequenceFile File = ParseSequenceFile(Text);
    // Zero means no fault. Lines are thus counted from 1, and the number is shown as it is, unlike
    // the column in SendLine.
    if (File.ErrorLine) {
        ShowError(QStringLiteral("Unable to import: line %1: %2.")
                      .arg(File.ErrorLine)
                      .arg(QString::fromStdString(File.Error)));
        return false;
    }
    // A name already stored gets the new bytes, and its repeat ends; a name twice in the file ends
    // up with the later bytes. Intervals are not taken over from the file: new sequences start
    // with none.
    for (const TSequence& S : File.Sequences) PutSequence(S.Name, S.Bytes);
    ShowSequences();
    ShowNote(QStringLiteral("Imported %1 sequences.").arg(File.Sequences.size()));
    return true;
}

// WriteSmallFile writes the whole file or nothing, so after a failure an earlier export at that
// path is still there.
bool TSendForm::ExportFile(const QString& Path) {
    if (!WriteSmallFile(Path, QByteArray::fromStdString(FormatSequenceFile(FSequences)))) {
        ShowError(QStringLiteral("Unable to export."));
        return false;
    }
    ShowNote(QStringLiteral("Exported %1 sequences.").arg(FSequences.size()));
    return true;
}

void TSendForm::ImportClick() {
    const QString Path = PickFile(this, QStringLiteral("Import sequences"), QStringLiteral("Sequences"), false);
    // An empty path means that the dialog was cancelled, which needs no message.
    if (!Path.isEmpty()) ImportFile(Path);
}

void TSendForm::ExportClick() {
    const QString Path = PickFile(this, QStringLiteral("Export sequences"), QStringLiteral("Sequences"), true);
    if (!Path.isEmpty()) ExportFile(Path);
}

// --- settings -----------------------------------------------------------------

TSendSettings TSendForm::Settings() const {
    TSendSettings S;
    // A window never placed has no position worth keeping. Saving it would make ApplySettings set
    // FPlaced, and Open would then no longer place the window.
    if (FPlaced) S.Geometry = geometry();
    S.Mode = Mode();
    S.Ending = Ending();
    S.History = FHistory;
    S.Sequences = FSequences;
    return S;
}

// Replaces history and sequences as a whole. The repeats end first: the assign below overwrites
// the timer pointers, and timers still running could then no longer be stopped.
void TSendForm::ApplySettings(const TSendSettings& S) {
    StopRepeats();
    if (S.Geometry) {
        setGeometry(*S.Geometry);
        // Keeps Open from moving the window away from its restored place.
        FPlaced = true;
    }
    SetMode(S.Mode);
    EndingCombo->setCurrentIndex(S.Ending);
    FHistory = S.History;
    // Past the last line, so the first Up shows the newest one.
    FHistoryPos = FHistory.size();
    FSequences = S.Sequences;
    // Must come before ShowSequences, which reads one entry for each sequence. Nothing repeats
    // after loading, even where an interval is set.
    FRepeats.assign(FSequences.size(), nullptr);
    ShowSequences();
}

// --- keys and closing -----------------------------------------------------------

void TSendForm::closeEvent(QCloseEvent* Event) {
    // Closing only hides the window, so its timers would go on sending with nothing on screen to
    // show it.
    StopRepeats();
    Event->accept();
}

// Gets the keys that the focused control left unused. Escape goes through close(), so it ends the
// repeats too.
void TSendForm::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // For focus on a button or box: the edit and the list have their own Shift+F10 in eventFilter.
    // With no row to point at, the menu opens in the middle of the list.
    if (Event->key() == Qt::Key_F10 && Event->modifiers() == Qt::ShiftModifier) {
        PopupMenu->popup(SequenceList->mapToGlobal(SequenceList->rect().center()));
        return;
    }
    QWidget::keyPressEvent(Event);
}

// Sees the events of the edit, the list and its viewport before they do; true means that the event
// ends here. Context menus come first, then pastes by mouse, and from the KeyPress check on only
// keys.
bool TSendForm::eventFilter(QObject* Watched, QEvent* Event) {
    const bool List = Watched == SequenceList || Watched == SequenceList->viewport();
    if (Event->type() == QEvent::ContextMenu && (List || Watched == LineEdit)) {
        auto* Menu = static_cast<QContextMenuEvent*>(Event);
        if (List) {
            PopupMenu->popup(MenuPlace(SequenceList, *Menu));
            return true;
        }
        // The line's own edit menu, its Paste taking the text as typed.
        auto* Edit = new QMenu(LineEdit);
        // A new menu is built for each request, so it has to free itself when it shuts.
        Edit->setAttribute(Qt::WA_DeleteOnClose);
        auto Item = [&](const QString& Text, QKeySequence::StandardKey Key, bool Enabled, auto Do) {
            const QString Shortcut = QKeySequence(Key).toString(QKeySequence::NativeText);
            // The text after the tab is drawn in the shortcut column but binds no key; the keys
            // themselves are handled by the edit or by this filter. Delete passes UnknownKey,
            // which has no text, so it gets no tab.
            QAction* A = Edit->addAction(Shortcut.isEmpty() ? Text : Text + u'\t' + Shortcut);
            A->setEnabled(Enabled);
            connect(A, &QAction::triggered, this, Do);
            return A;
        };
        // Read once for Cut, Copy and Delete, as the selection stands when the menu is built.
        const bool Selected = LineEdit->hasSelectedText();
        Item(QStringLiteral("&Undo"), QKeySequence::Undo, LineEdit->isUndoAvailable(), [this] { LineEdit->undo(); });
        Item(QStringLiteral("&Redo"), QKeySequence::Redo, LineEdit->isRedoAvailable(), [this] { LineEdit->redo(); });
        Edit->addSeparator();
        Item(QStringLiteral("Cu&t"), QKeySequence::Cut, Selected, [this] { LineEdit->cut(); });
        Item(QStringLiteral("&Copy"), QKeySequence::Copy, Selected, [this] { LineEdit->copy(); });
        // Goes through PasteText, not the edit's own paste, so line breaks are converted and an
        // overlong text is refused whole.
        Item(QStringLiteral("&Paste"), QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(), [this] {
            PasteText(QGuiApplication::clipboard()->text());
        })->setObjectName("edit-paste");
        Item(QStringLiteral("&Delete"), QKeySequence::UnknownKey, Selected, [this] { LineEdit->del(); });
        Edit->addSeparator();
        Item(QStringLiteral("Select &All"), QKeySequence::SelectAll, !LineEdit->text().isEmpty(),
             [this] { LineEdit->selectAll(); });
        Edit->popup(Menu->reason() == QContextMenuEvent::Keyboard ? LineEdit->mapToGlobal(LineEdit->rect().center())
                                                                  : Menu->globalPos());
        return true;
    }
    // The line edit's own pastes (the selection by the middle button, a
    // drop) would be cut at its length without a word: refused whole instead.
    if (Watched == LineEdit && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::MiddleButton &&
        QGuiApplication::clipboard()->supportsSelection() &&
        !Fits(QGuiApplication::clipboard()->text(QClipboard::Selection)))
        return true;
    // A drop that fits, or one without text, goes on to the edit's own handling.
    if (Watched == LineEdit && Event->type() == QEvent::Drop) {
        auto* Drop = static_cast<QDropEvent*>(Event);
        if (Drop->mimeData()->hasText() && !Fits(Drop->mimeData()->text())) {
            Drop->ignore();
            return true;
        }
    }
    if (Event->type() != QEvent::KeyPress) return QWidget::eventFilter(Watched, Event);
    auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() == Qt::Key_F10 && Key->modifiers() == Qt::ShiftModifier) {
        // The viewport counts as the list, so the call below gets one of the two widgets that the
        // context menu branch knows.
        QWidget* W = static_cast<QWidget*>(Watched == LineEdit ? Watched : SequenceList);
        // Stands in for the keyboard's menu key. The Keyboard reason makes both menus choose their
        // own place, so the empty position is not used.
        QContextMenuEvent Menu(QContextMenuEvent::Keyboard, QPoint(), W->mapToGlobal(QPoint()));
        // Goes one level deep only: the event is a ContextMenu for the edit or the list, and the
        // first branch returns for both.
        return eventFilter(W, &Menu);
    }
    if (Watched != LineEdit) return QWidget::eventFilter(Watched, Event);
    // Caught before the edit sees it, for whichever keys the platform uses to paste; its own paste
    // would skip PasteText.
    if (Key->matches(QKeySequence::Paste)) {
        PasteText(QGuiApplication::clipboard()->text());
        return true;
    }
    // Only the bare key browses the history; with Shift, Ctrl or Alt held it is left to the edit.
    if (Key->key() == Qt::Key_Up && Key->modifiers() == Qt::NoModifier) {
        HistoryUp();
        return true;
    }
    if (Key->key() == Qt::Key_Down && Key->modifiers() == Qt::NoModifier) {
        HistoryDown();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

} // namespace bp
