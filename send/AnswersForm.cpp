// SPDX-License-Identifier: GPL-3.0-or-later
// The Answers window: the list of rules, its editor, its file.
#include "send/AnswersForm.h"

#include <algorithm>

#include <QAction>
#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/UserFile.h"
#include "platform/gui/AccessibleNames.h"
#include "platform/gui/Application.h"
#include "send/FormParts.h"
#include "send/SendLine.h"
#include "terminal/ComWindow.h"

namespace bp {

namespace {

// Keeps an ordered list of answer rules that the user edits, switches, reorders, imports and
// exports. Each edit builds a new list and a Same map from every old index to its new one, -1 when
// the rule is gone or starts afresh; Change stores the list, carries the shown states over by the
// map, hands both to OnChange and redraws. While the window is shown, a timer pulls fresh states
// into FShown, which runs parallel to FRules. FShowing marks the form's own writes to the tree, so
// that they are not taken for clicks.
constexpr int AnswersHelpContext = 7;
// 1 << 20 is 1,048,576 bytes, the 1 MB that ImportFile's message names.
constexpr size_t MaxRulesFileBytes = 1 << 20; // a device's rules are a few lines

// One element for each code point, so a fault's position counts a character beyond U+FFFF once,
// where QString holds it as two units.
std::u32string CodePoints(const QString& Text) { return Text.toStdU32String(); }

// The column of Answer that a fault at FilledAt of its filled line ($1, $2
// replaced) stands for: the first place whose filled prefix reaches it.
size_t AnswerColumn(std::u32string_view Answer, TSendMode Mode, std::span<const uint8_t> Captures, size_t FilledAt) {
    // A binary search over the prefixes; it relies on the filled length not shrinking as the
    // prefix grows. A fault at or past the end of the filled line gives Answer.size().
    size_t Low = 0, High = Answer.size();
    while (Low < High) {
        const size_t Mid = (Low + High) / 2;
        // With a four-character answer that fills unchanged and FilledAt 2, Mid 2 gives a length
        // of 3 and sets High to 2, then Mid 1 gives a length of 2, not above 2, and sets Low to 2,
        // the result.
        if (FillCaptures(Answer.substr(0, Mid + 1), Mode, Captures).Line.size() > FilledAt) High = Mid;
        else Low = Mid + 1;
    }
    return Low;
}

QString Plural(uint64_t N, const char* One, const char* Many) {
    // Exactly 1 takes the singular, so none reads as "0 rules".
    return QStringLiteral("%1 %2").arg(N).arg(QLatin1String(N == 1 ? One : Many));
}

} // namespace

// Builds the controls, the layout, the tab order and the menu, then ties buttons and menu entries
// to the same methods, so that both ways of giving a command behave alike. ShowRules comes near
// the end because it touches the list and the buttons, which must exist by then.
TAnswersForm::TAnswersForm() : QWidget(nullptr, Qt::Window) {
    setObjectName("AnswersForm");
    setWindowTitle(QStringLiteral("Bytepane Answers"));
    setAttribute(Qt::WA_QuitOnClose, false); // the panel's closing ends the program
    setProperty(HelpContextProperty, AnswersHelpContext);

    PauseBox = new QCheckBox(QStringLiteral("&Pause answers"), this);
    PauseBox->setObjectName("PauseBox");
    PauseBox->setToolTip(QStringLiteral("While checked no rule answers; the list stays as it is"));
    auto* ListLabel = new QLabel(QStringLiteral("Ru&les"), this);
    RuleList = new QTreeWidget(this);
    RuleList->setObjectName("RuleList");
    ListLabel->setBuddy(RuleList);
    RuleList->setHeaderLabels({QStringLiteral("On"), QStringLiteral("When"), QStringLiteral("Send"),
                               QStringLiteral("Delay"), QStringLiteral("Repeat"), QStringLiteral("State")});
    RuleList->setRootIsDecorated(false);
    RuleList->setUniformRowHeights(true);
    RuleList->setSelectionMode(QAbstractItemView::SingleSelection);
    RuleList->setFont(TComWindow::DesignedFont());
    RuleList->header()->setStretchLastSection(true);
    RuleList->setMinimumHeight(RuleList->fontMetrics().height() * 5 + 8);
    RuleList->setToolTip(QStringLiteral("Space switches the rule on or off, Enter puts it in the editor, "
                                        "Delete removes it, Ctrl+Up and Ctrl+Down move it"));

    auto* WhenLabel = new QLabel(QStringLiteral("W&hen"), this);
    WhenModeCombo = new QComboBox(this);
    WhenModeCombo->setObjectName("WhenModeCombo");
    WhenModeCombo->setAccessibleName(QStringLiteral("Pattern kind"));
    // The order is relied on: EditedRule and EditRule take index 0 as hex and 1 as text.
    WhenModeCombo->addItems({QStringLiteral("Hex"), QStringLiteral("Text")});
    WhenEdit = new QLineEdit(this);
    WhenEdit->setObjectName("WhenEdit");
    WhenEdit->setFont(TComWindow::DesignedFont());
    WhenEdit->setMaxLength(MaxLineChars);
    WhenLabel->setBuddy(WhenEdit);
    auto* SendLabel = new QLabel(QStringLiteral("&Send"), this);
    SendModeCombo = new QComboBox(this);
    SendModeCombo->setObjectName("SendModeCombo");
    SendModeCombo->setAccessibleName(QStringLiteral("Answer kind"));
    // The entries must stay in the order of TAnswerKind: EditedRule casts the index to it and
    // EditRule sets the index from it.
    SendModeCombo->addItems({QStringLiteral("Hex"), QStringLiteral("Text"), QStringLiteral("Sequence")});
    SendEdit = new QLineEdit(this);
    SendEdit->setObjectName("SendEdit");
    SendEdit->setFont(TComWindow::DesignedFont());
    SendEdit->setMaxLength(MaxLineChars);
    SendLabel->setBuddy(SendEdit);
    auto* DelayLabel = new QLabel(QStringLiteral("&Delay"), this);
    DelaySpin = new QSpinBox(this);
    DelaySpin->setObjectName("DelaySpin");
    // The box holds the delay within 0 and MaxAnswerDelayMs, so EditedRule takes its value without
    // a check of its own.
    DelaySpin->setRange(0, MaxAnswerDelayMs);
    DelaySpin->setSuffix(QStringLiteral(" ms"));
    DelayLabel->setBuddy(DelaySpin);
    OnceBox = new QCheckBox(QStringLiteral("&Once a connection"), this);
    OnceBox->setObjectName("OnceBox");
    AddButton = new QPushButton(QStringLiteral("&Add"), this);
    ChangeButton = new QPushButton(QStringLiteral("&Change"), this);
    EditButton = new QPushButton(QStringLiteral("&Edit"), this);
    RemoveButton = new QPushButton(QStringLiteral("&Remove"), this);
    UpButton = new QPushButton(QStringLiteral("Move &up"), this);
    DownButton = new QPushButton(QStringLiteral("Move dow&n"), this);
    ImportButton = new QPushButton(QStringLiteral("&Import\u2026"), this);
    ExportButton = new QPushButton(QStringLiteral("E&xport\u2026"), this);
    AddButton->setToolTip(QStringLiteral("Adds the rule of the editor at the end of the list"));
    ChangeButton->setToolTip(QStringLiteral("Puts the rule of the editor in the place of the selected one"));
    EditButton->setToolTip(QStringLiteral("Puts the selected rule in the editor"));
    for (QPushButton* B :
         {AddButton, ChangeButton, EditButton, RemoveButton, UpButton, DownButton, ImportButton, ExportButton})
        B->setAutoDefault(false);
    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName("MessageLabel");
    MessageLabel->setWordWrap(true);
    MessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* ListButtons = new QHBoxLayout;
    ListButtons->setSpacing(3);
    for (QPushButton* B : {EditButton, RemoveButton, UpButton, DownButton, ImportButton, ExportButton})
        ListButtons->addWidget(B);
    ListButtons->addStretch(1);
    auto* Editor = new QGridLayout;
    Editor->setHorizontalSpacing(4);
    Editor->addWidget(WhenLabel, 0, 0);
    Editor->addWidget(WhenModeCombo, 0, 1);
    Editor->addWidget(WhenEdit, 0, 2, 1, 4);
    Editor->addWidget(SendLabel, 1, 0);
    Editor->addWidget(SendModeCombo, 1, 1);
    Editor->addWidget(SendEdit, 1, 2, 1, 4);
    Editor->addWidget(DelayLabel, 2, 0);
    Editor->addWidget(DelaySpin, 2, 1);
    Editor->addWidget(OnceBox, 2, 2);
    Editor->setColumnStretch(3, 1);
    Editor->addWidget(AddButton, 2, 4);
    Editor->addWidget(ChangeButton, 2, 5);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(6, 6, 6, 6);
    Layout->setSpacing(4);
    Layout->addWidget(PauseBox);
    Layout->addWidget(ListLabel);
    Layout->addWidget(RuleList, 1);
    Layout->addLayout(ListButtons);
    Layout->addLayout(Editor);
    Layout->addWidget(MessageLabel);
    // The editor's widgets were made before the list's buttons, so the default order would not
    // follow the layout. Each call puts its second widget right after its first, which is why the
    // calls must run in chain order.
    setTabOrder(PauseBox, RuleList);
    setTabOrder(RuleList, EditButton);
    setTabOrder(EditButton, RemoveButton);
    setTabOrder(RemoveButton, UpButton);
    setTabOrder(UpButton, DownButton);
    setTabOrder(DownButton, ImportButton);
    setTabOrder(ImportButton, ExportButton);
    setTabOrder(ExportButton, WhenModeCombo);
    setTabOrder(WhenModeCombo, WhenEdit);
    setTabOrder(WhenEdit, SendModeCombo);
    setTabOrder(SendModeCombo, SendEdit);
    setTabOrder(SendEdit, DelaySpin);
    setTabOrder(DelaySpin, OnceBox);
    setTabOrder(OnceBox, AddButton);
    setTabOrder(AddButton, ChangeButton);

    PopupMenu = new QMenu(this);
    QAction* OnMenu = PopupMenu->addAction(QStringLiteral("Switch &on or off"));
    QAction* EditMenu = PopupMenu->addAction(QStringLiteral("&Edit"));
    QAction* RemoveMenu = PopupMenu->addAction(QStringLiteral("&Remove"));
    QAction* UpMenu = PopupMenu->addAction(QStringLiteral("Move &up"));
    QAction* DownMenu = PopupMenu->addAction(QStringLiteral("Move dow&n"));
    PopupMenu->addSeparator();
    QAction* PauseMenu = PopupMenu->addAction(QStringLiteral("&Pause answers"));
    PauseMenu->setCheckable(true);
    QAction* ImportMenu = PopupMenu->addAction(QStringLiteral("&Import\u2026"));
    QAction* ExportMenu = PopupMenu->addAction(QStringLiteral("E&xport\u2026"));
    // The entries are set for the row that is current when the menu opens. The action pointers are
    // captured by value, since the constructor's locals are gone by then.
    connect(PopupMenu, &QMenu::aboutToShow, this, [=, this] {
        const int I = CurrentRule();
        for (QAction* A : {OnMenu, EditMenu, RemoveMenu}) A->setEnabled(I >= 0);
        UpMenu->setEnabled(I > 0);
        DownMenu->setEnabled(I >= 0 && I + 1 < static_cast<int>(FRules.size()));
        // setChecked raises toggled but not triggered, so showing the state here does not call
        // SetPaused.
        PauseMenu->setChecked(Paused());
        ExportMenu->setEnabled(!FRules.empty());
    });
    connect(OnMenu, &QAction::triggered, this, [this] {
        const int I = CurrentRule();
        // SetRuleOn refuses a bad index itself, but FRules[I] is read before the call, so -1 must
        // be caught here.
        if (I >= 0) SetRuleOn(I, !FRules[I].On);
    });
    connect(EditMenu, &QAction::triggered, this, &TAnswersForm::EditRule);
    // CurrentRule may give -1 here; RemoveRule and MoveRule return on it without a change.
    connect(RemoveMenu, &QAction::triggered, this, [this] { RemoveRule(CurrentRule()); });
    connect(UpMenu, &QAction::triggered, this, [this] { MoveRule(CurrentRule(), -1); });
    connect(DownMenu, &QAction::triggered, this, [this] { MoveRule(CurrentRule(), 1); });
    connect(PauseMenu, &QAction::triggered, this, [this](bool On) { SetPaused(On); });
    connect(ImportMenu, &QAction::triggered, this, &TAnswersForm::ImportClick);
    connect(ExportMenu, &QAction::triggered, this, &TAnswersForm::ExportClick);

    // Raised by a click and by SetPaused alike, but only when the state really changes. The rows
    // are redrawn because StateText puts "paused, " before a rule's count.
    connect(PauseBox, &QCheckBox::toggled, this, [this](bool On) {
        if (OnPause) OnPause(On);
        for (int I = 0; I < static_cast<int>(FRules.size()); ++I) ShowRow(I);
    });
    connect(AddButton, &QPushButton::clicked, this, &TAnswersForm::AddRule);
    connect(ChangeButton, &QPushButton::clicked, this, &TAnswersForm::ChangeRule);
    connect(EditButton, &QPushButton::clicked, this, &TAnswersForm::EditRule);
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveRule(CurrentRule()); });
    connect(UpButton, &QPushButton::clicked, this, [this] { MoveRule(CurrentRule(), -1); });
    connect(DownButton, &QPushButton::clicked, this, [this] { MoveRule(CurrentRule(), 1); });
    connect(ImportButton, &QPushButton::clicked, this, &TAnswersForm::ImportClick);
    connect(ExportButton, &QPushButton::clicked, this, &TAnswersForm::ExportClick);
    // Return in either line adds a new rule; replacing the selected one takes the Change button.
    connect(WhenEdit, &QLineEdit::returnPressed, this, &TAnswersForm::AddRule);
    connect(SendEdit, &QLineEdit::returnPressed, this, &TAnswersForm::AddRule);
    // textEdited tells of the user's typing only, so the setText calls in EditRule leave the
    // message alone.
    for (QLineEdit* E : {WhenEdit, SendEdit}) connect(E, &QLineEdit::textEdited, this, [this] { ShowNote(QString()); });
    connect(RuleList, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    connect(RuleList, &QTreeWidget::itemDoubleClicked, this, [this] { EditRule(); });
    // The switch of a row clicked with the mouse.
    connect(RuleList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
        // ShowRow's writes raise this signal too; without FShowing they would come back as
        // switches made by the user.
        if (FShowing || Column != colOn) return;
        const int I = RuleList->indexOfTopLevelItem(Item);
        // The item already holds the new state while FRules still holds the old one, so SetRuleOn
        // sees the difference and acts on it.
        if (I >= 0) SetRuleOn(I, Item->checkState(colOn) == Qt::Checked);
    });
    // Context menu events may come to the tree or to its viewport, keys are taken from the tree
    // alone; eventFilter tells them apart by Watched.
    RuleList->installEventFilter(this);
    RuleList->viewport()->installEventFilter(this);

    FTimer = new QTimer(this);
    FTimer->setInterval(RefreshMs);
    connect(FTimer, &QTimer::timeout, this, &TAnswersForm::RefreshStates);

    GiveAccessibleNames(this);
    ShowRules();
    resize(760, 320);
}

TAnswersForm::~TAnswersForm() = default;

void TAnswersForm::Open() {
    ShowPlaced(
        this, FPlaced,
        [this] {
            if (OnPlace) OnPlace(this);
        },
        RuleList);
}

// The check box is the only place the paused state is kept. SetPaused goes through it, so a change
// reaches OnPause by way of the toggled signal.
bool TAnswersForm::Paused() const { return PauseBox->isChecked(); }
void TAnswersForm::SetPaused(bool P) { PauseBox->setChecked(P); }

// -1 means no current row; a caller must rule it out before it indexes FRules.
int TAnswersForm::CurrentRule() const {
    QTreeWidgetItem* Item = RuleList->currentItem();
    return Item ? RuleList->indexOfTopLevelItem(Item) : -1;
}

void TAnswersForm::ShowError(const QString& Text) { ShowMessage(MessageLabel, Text, true); }

void TAnswersForm::ShowNote(const QString& Text) { ShowMessage(MessageLabel, Text, false); }

// --- the editor -----------------------------------------------------------------

std::optional<TAnswerRule> TAnswersForm::EditedRule() {
    // The checks run in a fixed order and stop at the first fault with a message and nullopt, the
    // list untouched. The pattern comes first because the answer's check needs the number of its
    // wildcards.
    TAnswerRule Rule;
    Rule.WhenMode = WhenModeCombo->currentIndex() == 1 ? smText : smHex;
    // A combo box with nothing chosen has index -1, which the clamp turns into 0.
    const TAnswerKind Kind = static_cast<TAnswerKind>(std::clamp(SendModeCombo->currentIndex(), 0, 2));
    Rule.SendSequence = Kind == akSequence;
    // A sequence rule carries smHex here as well, so SendSequence has to be looked at before
    // SendMode, as EditRule and ShowRow do.
    Rule.SendMode = Kind == akText ? smText : smHex;
    Rule.DelayMs = DelaySpin->value();
    Rule.Once = OnceBox->isChecked();
    Rule.On = true;
    // Hex and a name are kept without the blanks around them, as a rules
    // file reads them; text is kept as typed.
    const QString When = WhenEdit->text();
    const QString Send = SendEdit->text();
    Rule.When = CodePoints(Rule.WhenMode == smHex ? When.trimmed() : When);
    // The untrimmed text is parsed so that the fault's place fits the field. After two leading
    // blanks, a fault at the second hex character has ErrorAt 3; counted in the trimmed text it
    // would be 1 and the mark would sit two places too far left.
    const TParsedPattern Pattern = ParsePattern(CodePoints(When), Rule.WhenMode);
    if (!Pattern.Fault.Ok) {
        // ErrorAt counts from 0 and the message from 1, so a fault at the very start is column 1.
        ShowError(QStringLiteral("When, column %1: %2.")
                      .arg(Pattern.Fault.ErrorAt + 1)
                      .arg(QString::fromStdString(Pattern.Fault.Error)));
        MarkFault(WhenEdit, Pattern.Fault.ErrorAt, Pattern.Fault.ErrorLength);
        return std::nullopt;
    }
    if (Rule.SendSequence) {
        const std::optional<std::string> Name = SequenceName(Send.trimmed().toStdString());
        if (!Name) {
            ShowError(
                QStringLiteral("Send: a stored sequence's name is needed; it may not hold '=' or start with '#'."));
            // The name is refused as a whole, so the whole field is marked.
            MarkFault(SendEdit, 0, CodePoints(Send).size());
            return std::nullopt;
        }
        Rule.Send = CodePoints(QString::fromStdString(*Name));
    } else {
        const std::u32string Answer = CodePoints(Send);
        // The captured bytes are known only when the pattern matches; to check the answer's form
        // beforehand, one zero byte is filled in for each wildcard.
        const std::vector<uint8_t> Zeros(Pattern.Pattern.Wildcards(), 0);
        TFilledAnswer Filled = FillCaptures(Answer, Rule.SendMode, Zeros);
        TParsedLine Fault = Filled.Fault;
        if (Fault.Ok) {
            Fault = ParseLine(Filled.Line, Rule.SendMode, leNone, lfChecksums);
            // Where filling changed nothing, the columns are already those of the typed text and
            // need no mapping.
            if (!Fault.Ok && Filled.Line != Answer) {
                // The fault's place in what was typed, not in the filled line.
                const size_t Start = AnswerColumn(Answer, Rule.SendMode, Zeros, Fault.ErrorAt);
                const size_t End = AnswerColumn(Answer, Rule.SendMode, Zeros, Fault.ErrorAt + Fault.ErrorLength);
                Fault.ErrorAt = Start;
                // Start 1 and End 3 give a length of 2. When both ends map to the same column the
                // length is 0; the test also keeps the unsigned subtraction from wrapping.
                Fault.ErrorLength = End > Start ? End - Start : 0;
            }
            // An answer can be well formed and still give no bytes; such a rule would match and
            // send nothing.
            if (Fault.Ok && Fault.Bytes.empty()) Fault = LineFault(0, Answer.size(), "The rule has nothing to send");
        }
        if (!Fault.Ok) {
            ShowError(
                QStringLiteral("Send, column %1: %2.").arg(Fault.ErrorAt + 1).arg(QString::fromStdString(Fault.Error)));
            MarkFault(SendEdit, Fault.ErrorAt, Fault.ErrorLength);
            return std::nullopt;
        }
        // What is stored is the answer as typed, with its $1 and $2, not the line filled with
        // zeros for the check.
        Rule.Send = Rule.SendMode == smHex ? CodePoints(Send.trimmed()) : Answer;
    }
    // The list is kept as a rules file's lines: what a line cannot say
    // back is refused here rather than changed there.
    const TParsedRule Back = ParseAnswerRule(FormatAnswerRule(Rule));
    // A line marked Skip is refused as well: ImportFile passes over such lines without a message,
    // so an exported rule would be lost on its way back.
    if (!Back.Fault.Ok || Back.Skip || !(Back.Rule == Rule)) {
        ShowError(QStringLiteral("This rule cannot be written as a line of a rules file: %1.")
                      .arg(Back.Fault.Ok ? QStringLiteral("it reads back otherwise")
                                         : QString::fromStdString(Back.Fault.Error)));
        return std::nullopt;
    }
    return Rule;
}

// On false the list is unchanged and EditedRule has already shown why. The editor keeps its
// contents either way, so a similar rule can be added next.
bool TAnswersForm::AddRule() {
    const std::optional<TAnswerRule> Rule = EditedRule();
    if (!Rule) return false;
    std::vector<TAnswerRule> Rules = FRules;
    // The old rules keep their indexes and the new one has no old index, so it gets no entry: with
    // two rules Same is {0, 1}.
    std::vector<int> Same(FRules.size());
    for (size_t I = 0; I < Same.size(); ++I) Same[I] = static_cast<int>(I);
    Rules.push_back(*Rule);
    // FRules still has its old size here, which is the new rule's index; after Change it has grown
    // by one. With two rules before, row 2 becomes current and the note says "Rule 3 added."
    Change(std::move(Rules), std::move(Same), static_cast<int>(FRules.size()));
    ShowNote(QStringLiteral("Rule %1 added.").arg(FRules.size()));
    return true;
}

bool TAnswersForm::ChangeRule() {
    const int I = CurrentRule();
    if (I < 0) {
        ShowNote(QStringLiteral("Pick a rule in the list first."));
        return false;
    }
    std::optional<TAnswerRule> Rule = EditedRule();
    if (!Rule) return false;
    Rule->On = FRules[I].On; // the switch is the list's
    std::vector<TAnswerRule> Rules = FRules;
    std::vector<int> Same(FRules.size());
    for (size_t K = 0; K < Same.size(); ++K) Same[K] = static_cast<int>(K);
    // An unchanged rule keeps its index in Same and with it the state shown; an edited one gets -1
    // and drops it. The switch was copied from the list above, so it does not count as an edit.
    if (!(Rules[I] == *Rule)) Same[I] = -1;
    Rules[I] = *Rule;
    Change(std::move(Rules), std::move(Same), I);
    ShowNote(QStringLiteral("Rule %1 changed.").arg(I + 1));
    return true;
}

void TAnswersForm::EditRule() {
    const int I = CurrentRule();
    if (I < 0) {
        ShowNote(QStringLiteral("Pick a rule in the list first."));
        return;
    }
    // R refers into FRules and stays valid only while nothing here calls Change; the calls below
    // fill the editor alone.
    const TAnswerRule& R = FRules[I];
    WhenModeCombo->setCurrentIndex(R.WhenMode == smText ? 1 : 0);
    WhenEdit->setText(QString::fromStdU32String(R.When));
    SendModeCombo->setCurrentIndex(R.SendSequence ? akSequence : R.SendMode == smText ? akText : akHex);
    SendEdit->setText(QString::fromStdU32String(R.Send));
    DelaySpin->setValue(R.DelayMs);
    OnceBox->setChecked(R.Once);
    ShowNote(QStringLiteral("Rule %1 is in the editor: Change puts it back, Add adds it as a new one.").arg(I + 1));
    WhenEdit->setFocus();
}

// --- the list -------------------------------------------------------------------

void TAnswersForm::Change(std::vector<TAnswerRule> Rules, std::vector<int> Same, int Current) {
    // What stays keeps what it did so far until the next pull.
    std::vector<TAnswerShown> Shown(Rules.size());
    // Moves each state to its rule's new index. With the first of three rules removed, Same is
    // {-1, 0, 1}: FShown[1] goes to slot 0, FShown[2] to slot 1, and FShown[0] is dropped. A rule
    // with no old index starts with a default state.
    for (size_t R = 0; R < Same.size() && R < FShown.size(); ++R)
        if (Same[R] >= 0 && static_cast<size_t>(Same[R]) < Shown.size()) Shown[Same[R]] = FShown[R];
    // Both lists are replaced before OnChange runs, so a handler that asks the form for its rules
    // or settings gets the new ones.
    FRules = std::move(Rules);
    FShown = std::move(Shown);
    // Same has one entry for each old rule, not for each new one, so the receiver can tell which
    // old rules are kept and where they went.
    if (OnChange) OnChange(FRules, Same);
    ShowRules();
    // The row items are reused, so the current item stays at its row and does not follow its rule;
    // this moves it to the index the caller worked out. -1 leaves it alone.
    if (Current >= 0 && Current < RuleList->topLevelItemCount())
        RuleList->setCurrentItem(RuleList->topLevelItem(Current));
    // Making the row current that already is raises no signal, yet its neighbours may have
    // changed, so the buttons are set here in any case.
    UpdateButtons();
}

// Every old rule maps to -1, so even a rule that is equal in the new list starts afresh.
void TAnswersForm::SetRules(const std::vector<TAnswerRule>& Rules) {
    Change(Rules, std::vector<int>(FRules.size(), -1), Rules.empty() ? -1 : 0);
}

void TAnswersForm::RemoveRule(int Index) {
    if (Index < 0 || static_cast<size_t>(Index) >= FRules.size()) return;
    std::vector<TAnswerRule> Rules = FRules;
    std::vector<int> Same(FRules.size());
    // Rules after the removed one move up a row: removing index 1 of four gives {0, -1, 1, 2}. The
    // loop first gives the removed rule Index - 1, which the line after it replaces with -1.
    for (size_t K = 0; K < Same.size(); ++K)
        Same[K] = static_cast<int>(K) < Index ? static_cast<int>(K) : static_cast<int>(K) - 1;
    Same[Index] = -1;
    Rules.erase(Rules.begin() + Index);
    // FRules still counts the removed rule, so the last row of the shorter list is size - 2.
    // Removing the last of three gives min(2, 1) = 1; removing the only one gives min(0, -1) = -1,
    // no row.
    Change(std::move(Rules), std::move(Same), std::min(Index, static_cast<int>(FRules.size()) - 2));
    ShowNote(QStringLiteral("Rule %1 removed.").arg(Index + 1));
}

void TAnswersForm::MoveRule(int Index, int By) {
    // The two rules are exchanged, not slid past others, so this is a move by one row only for a
    // By of -1 or 1, as the callers pass.
    const int To = Index + By;
    if (Index < 0 || To < 0 || static_cast<size_t>(Index) >= FRules.size() || static_cast<size_t>(To) >= FRules.size())
        return;
    std::vector<TAnswerRule> Rules = FRules;
    std::vector<int> Same(FRules.size());
    for (size_t K = 0; K < Same.size(); ++K) Same[K] = static_cast<int>(K);
    std::swap(Rules[Index], Rules[To]);
    // Moving the first of three rules down gives {1, 0, 2}; both rules keep their states, since
    // neither entry is -1.
    std::swap(Same[Index], Same[To]);
    Change(std::move(Rules), std::move(Same), To);
}

void TAnswersForm::SetRuleOn(int Index, bool On) {
    if (Index < 0 || static_cast<size_t>(Index) >= FRules.size() || FRules[Index].On == On) {
        // Reached for a bad index too, hence the second range test. A valid row is drawn again, so
        // its check box agrees with FRules even though nothing changed.
        if (Index >= 0 && static_cast<size_t>(Index) < FRules.size()) ShowRow(Index);
        return;
    }
    std::vector<TAnswerRule> Rules = FRules;
    std::vector<int> Same(FRules.size());
    for (size_t K = 0; K < Same.size(); ++K) Same[K] = static_cast<int>(K);
    // Switched off, a rule's waiting answers go with it; switched on, it
    // starts afresh.
    Same[Index] = -1;
    Rules[Index].On = On;
    Change(std::move(Rules), std::move(Same), Index);
}

QString TAnswersForm::StateText(size_t R) const {
    if (R >= FRules.size()) return QString();
    const TAnswerShown Shown = R < FShown.size() ? FShown[R] : TAnswerShown();
    // The order of the tests is the order of weight: off, then a fault, then a reason for being
    // held, and only after these the count of answers.
    if (!FRules[R].On) return QStringLiteral("off");
    if (!Shown.Fault.empty()) return QStringLiteral("not used: ") + QString::fromStdString(Shown.Fault);
    if (!Shown.Held.empty()) return QString::fromStdString(Shown.Held);
    QString Text = QStringLiteral("answered ") + Plural(Shown.Answered, "time", "times");
    if (!Shown.Failed.empty()) Text += QStringLiteral("; ") + QString::fromStdString(Shown.Failed);
    // Added last, so only a rule that would otherwise answer reads as paused, for example "paused,
    // answered 2 times".
    if (Paused()) Text = QStringLiteral("paused, ") + Text;
    return Text;
}

void TAnswersForm::ShowRow(int I) {
    QTreeWidgetItem* Item = RuleList->topLevelItem(I);
    if (!Item || static_cast<size_t>(I) >= FRules.size()) return;
    const TAnswerRule& R = FRules[I];
    // The former value is put back at the end instead of false: ShowRules has the flag set already
    // when it calls this and needs it to stay set until it is done.
    const bool Was = FShowing;
    FShowing = true;
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(colOn, R.On ? Qt::Checked : Qt::Unchecked);
    Item->setText(colOn, QString::number(I + 1));
    const auto Quoted = [](const std::u32string& S) {
        return QStringLiteral("\"%1\"").arg(QString::fromStdU32String(S));
    };
    // The quotes tell text from hex: "41" in quotes is the two characters 4 and 1, without them it
    // is hex.
    Item->setText(colWhen, R.WhenMode == smText ? Quoted(R.When) : QString::fromStdU32String(R.When));
    Item->setText(colSend, R.SendSequence         ? QStringLiteral("sequence ") + QString::fromStdU32String(R.Send)
                           : R.SendMode == smText ? Quoted(R.Send)
                                                  : QString::fromStdU32String(R.Send));
    for (int C : {colWhen, colSend}) Item->setToolTip(C, Item->text(C)); // whole where the column cuts it
    Item->setText(colDelay, QStringLiteral("%1 ms").arg(R.DelayMs));
    Item->setText(colRepeat, R.Once ? QStringLiteral("once") : QStringLiteral("every time"));
    const QString State = StateText(static_cast<size_t>(I));
    if (Item->text(colState) != State) Item->setText(colState, State);
    const bool Trouble = R.On && I < static_cast<int>(FShown.size()) &&
                         (!FShown[I].Fault.empty() || !FShown[I].Held.empty() || !FShown[I].Failed.empty());
    // Red is for a rule that is switched on and has a fault, is held or has failed; the empty
    // brush gives the cell its usual colour back once that is over.
    Item->setForeground(colState, Trouble ? QBrush(QColor(0xc0, 0, 0)) : QBrush());
    FShowing = Was;
}

// Fits the number of rows to FRules by adding or removing at the end and then rewrites every row,
// so an item belongs to a position and not to a rule.
void TAnswersForm::ShowRules() {
    FShowing = true;
    // takeTopLevelItem hands the item over to the caller, so it must be deleted; an item made with
    // RuleList as its parent is appended and owned by the tree.
    while (RuleList->topLevelItemCount() > static_cast<int>(FRules.size()))
        delete RuleList->takeTopLevelItem(RuleList->topLevelItemCount() - 1);
    while (RuleList->topLevelItemCount() < static_cast<int>(FRules.size())) new QTreeWidgetItem(RuleList);
    for (int I = 0; I < static_cast<int>(FRules.size()); ++I) ShowRow(I);
    // The state column is left out, as the header stretches its last section over the room that
    // remains.
    for (int C : {colOn, colWhen, colSend, colDelay, colRepeat}) RuleList->resizeColumnToContents(C);
    // A long pattern or answer is cut in its column (whole in the editor)
    // rather than pushing the state out of sight.
    const int Widest = RuleList->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 28;
    // The limit is 28 digits' width: a column that needs 40 is cut to 28, one that needs 10 stays
    // at 10.
    for (int C : {colWhen, colSend}) RuleList->setColumnWidth(C, std::min(RuleList->columnWidth(C), Widest));
    FShowing = false;
    UpdateButtons();
}

void TAnswersForm::UpdateButtons() {
    const int I = CurrentRule();
    for (QPushButton* B : {ChangeButton, EditButton, RemoveButton}) B->setEnabled(I >= 0);
    UpButton->setEnabled(I > 0);
    // With three rules the last has I = 2, and 3 < 3 is false, so it cannot move down.
    DownButton->setEnabled(I >= 0 && I + 1 < static_cast<int>(FRules.size()));
    ExportButton->setEnabled(!FRules.empty());
}

void TAnswersForm::RefreshStates() {
    if (!StateSource) return;
    std::vector<TAnswerShown> Shown = StateSource();
    // A list changed since the pull began is shown at the next one.
    if (Shown.size() != FRules.size()) return;
    FShown = std::move(Shown);
    // Only the rows are rewritten, without ShowRules, so a timer tick does not undo column widths
    // the user has dragged.
    for (int I = 0; I < static_cast<int>(FRules.size()); ++I) ShowRow(I);
}

// Rule counts from 0 and the message from 1. The states are pulled at once, so the row does not
// wait for the next tick.
void TAnswersForm::Held(size_t Rule, const QString& Why) {
    ShowError(QStringLiteral("Rule %1 %2.").arg(Rule + 1).arg(Why));
    RefreshStates();
}

// --- the rules file -------------------------------------------------------------

bool TAnswersForm::ImportFile(const QString& Path, bool Replace) {
    // The file is parsed into a list of its own before Change is called, so one bad line refuses
    // the whole import and leaves the rules as they were.
    std::string Text;
    if (!ReadSmallFile(QFile::encodeName(Path).toStdString(), MaxRulesFileBytes, Text)) {
        ShowError(QStringLiteral("Unable to import: not a readable text file of at most 1 MB."));
        return false;
    }
    std::vector<TAnswerRule> Read;
    const QStringList Lines = QString::fromUtf8(Text).split(u'\n');
    for (qsizetype N = 0; N < Lines.size(); ++N) {
        QString Line = Lines[N];
        // A file with CR LF line ends leaves a CR on each piece, which would otherwise be parsed
        // as part of the rule.
        if (Line.endsWith(u'\r')) Line.chop(1);
        const TParsedRule R = ParseAnswerRule(Line.toStdU32String());
        if (!R.Fault.Ok) {
            ShowError(QStringLiteral("Unable to import: line %1, column %2: %3.")
                          .arg(N + 1)
                          .arg(R.Fault.ErrorAt + 1)
                          .arg(QString::fromStdString(R.Fault.Error)));
            return false;
        }
        // Skipped lines add no rule but still count in N, so a fault's line number fits the file
        // as an editor shows it.
        if (!R.Skip) Read.push_back(R.Rule);
    }
    if (Read.empty()) {
        ShowError(QStringLiteral("Unable to import: the file holds no rule."));
        return false;
    }
    std::vector<TAnswerRule> Rules = Replace ? std::vector<TAnswerRule>() : FRules;
    // With two rules there, replacing gives {-1, -1} and adding gives {0, 1}, which keeps their
    // states.
    std::vector<int> Same(FRules.size(), -1);
    for (size_t K = 0; !Replace && K < Same.size(); ++K) Same[K] = static_cast<int>(K);
    // The first imported rule becomes the current row: 0 when replacing, the old count when
    // adding.
    const int First = static_cast<int>(Rules.size());
    Rules.insert(Rules.end(), Read.begin(), Read.end());
    Change(std::move(Rules), std::move(Same), First);
    ShowNote(QStringLiteral("Imported %1.").arg(Plural(Read.size(), "rule", "rules")));
    return true;
}

bool TAnswersForm::ExportFile(const QString& Path) {
    std::u32string Text;
    // One rule to a line in the form ParseAnswerRule reads, written as UTF-8 just as ImportFile
    // decodes it.
    for (const TAnswerRule& R : FRules) Text += FormatAnswerRule(R) + U"\n";
    if (!WriteSmallFile(Path, QString::fromStdU32String(Text).toUtf8())) {
        ShowError(QStringLiteral("Unable to export."));
        return false;
    }
    ShowNote(QStringLiteral("Exported %1.").arg(Plural(FRules.size(), "rule", "rules")));
    return true;
}

void TAnswersForm::ImportClick() {
    const QString Path = PickFile(this, QStringLiteral("Import rules"), QStringLiteral("Rules"), false);
    if (Path.isEmpty()) return;
    bool Replace = false;
    if (!FRules.empty()) {
        // The rules there are not dropped without asking.
        QMessageBox Ask(QMessageBox::Question, QStringLiteral("Import rules"),
                        QStringLiteral("The list holds %1. Replace them with the file's rules, or add the file's "
                                       "rules after them?")
                            .arg(Plural(FRules.size(), "rule", "rules")),
                        QMessageBox::Cancel, this);
        // Both buttons have the accept role, so the choice is told by comparing clickedButton and
        // not by the role.
        QPushButton* ReplaceButton = Ask.addButton(QStringLiteral("&Replace"), QMessageBox::AcceptRole);
        QPushButton* AddToButton = Ask.addButton(QStringLiteral("&Add"), QMessageBox::AcceptRole);
        // Return picks the choice that keeps the present rules.
        Ask.setDefaultButton(AddToButton);
        Ask.exec();
        // Cancel, Escape and closing the box all end here, before the file is read.
        if (Ask.clickedButton() != ReplaceButton && Ask.clickedButton() != AddToButton) return;
        Replace = Ask.clickedButton() == ReplaceButton;
    }
    ImportFile(Path, Replace);
}

void TAnswersForm::ExportClick() {
    const QString Path = PickFile(this, QStringLiteral("Export rules"), QStringLiteral("Rules"), true);
    if (!Path.isEmpty()) ExportFile(Path);
}

// --- settings -------------------------------------------------------------------

TAnswersSettings TAnswersForm::Settings() const {
    TAnswersSettings S;
    // Until the window has been placed, its geometry is only what the constructor set and is not
    // worth keeping.
    if (FPlaced) S.Geometry = geometry();
    S.Rules = FRules;
    S.Paused = Paused();
    return S;
}

void TAnswersForm::ApplySettings(const TAnswersSettings& S) {
    if (S.Geometry) {
        setGeometry(*S.Geometry);
        // Marks the restored place as a real one, so Settings stores it again even if the window
        // is not opened in this run.
        FPlaced = true;
    }
    // The pause is set before the rules, so OnPause has been told by the time OnChange hands them
    // over; the other way round they would arrive unpaused first.
    SetPaused(S.Paused);
    SetRules(S.Rules);
}

// --- showing, keys --------------------------------------------------------------

void TAnswersForm::showEvent(QShowEvent* Event) {
    // The timer's first tick comes only after RefreshMs, so the states are pulled once now instead
    // of showing old ones until then.
    RefreshStates();
    FTimer->start();
    QWidget::showEvent(Event);
}

void TAnswersForm::hideEvent(QHideEvent* Event) {
    // No states are pulled while the window is hidden; FShown keeps the last ones until it is
    // shown again.
    FTimer->stop();
    QWidget::hideEvent(Event);
}

void TAnswersForm::keyPressEvent(QKeyEvent* Event) {
    // Keys arrive here when the focused child has not used them, so a child that handles Escape
    // itself comes first.
    if (Event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (Event->key() == Qt::Key_F10 && Event->modifiers() == Qt::ShiftModifier) {
        PopupMenu->popup(RuleList->mapToGlobal(RuleList->rect().center()));
        return;
    }
    QWidget::keyPressEvent(Event);
}

bool TAnswersForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != RuleList && Watched != RuleList->viewport()) return QWidget::eventFilter(Watched, Event);
    if (Event->type() == QEvent::ContextMenu) {
        PopupMenu->popup(MenuPlace(RuleList, *static_cast<QContextMenuEvent*>(Event)));
        return true;
    }
    if (Event->type() != QEvent::KeyPress || Watched != RuleList) return QWidget::eventFilter(Watched, Event);
    auto* Key = static_cast<QKeyEvent*>(Event);
    const int I = CurrentRule();
    // The keypad's Enter and arrows carry KeypadModifier; with it masked out they compare equal to
    // the plain combinations below.
    const Qt::KeyboardModifiers Mods = Key->modifiers() & ~Qt::KeypadModifier;
    if (Key->key() == Qt::Key_F10 && Mods == Qt::ShiftModifier) {
        // Passes a keyboard menu event through the branch above, so that Shift+F10 has its place
        // chosen by MenuPlace too.
        QContextMenuEvent Menu(QContextMenuEvent::Keyboard, QPoint(), RuleList->mapToGlobal(QPoint()));
        return eventFilter(RuleList, &Menu);
    }
    if (Key->key() == Qt::Key_Space && Mods == Qt::NoModifier && I >= 0) {
        SetRuleOn(I, !FRules[I].On);
        return true;
    }
    if ((Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) && Mods == Qt::NoModifier && I >= 0) {
        EditRule();
        return true;
    }
    if (Key->key() == Qt::Key_Delete && Mods == Qt::NoModifier && I >= 0) {
        RemoveRule(I);
        return true;
    }
    // The key is used up even at the ends of the list, where MoveRule does nothing, so the tree
    // does not act on it instead.
    if ((Key->key() == Qt::Key_Up || Key->key() == Qt::Key_Down) && Mods == Qt::ControlModifier && I >= 0) {
        MoveRule(I, Key->key() == Qt::Key_Up ? -1 : 1);
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

} // namespace bp
