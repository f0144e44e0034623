// SPDX-License-Identifier: GPL-3.0-or-later
// The Frames window: its model over the bounded history, the refresh at the
// screen's frame rate, the filter and the copies.
#include "frames/FramesForm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/gui/Application.h"
#include "send/SendLine.h"
#include "terminal/ComWindow.h"

namespace bp {

namespace {
constexpr int DesignedClientWidth = 900; // the columns of a 16-byte row, and the characters after them
constexpr int DesignedClientHeight = 320;
constexpr int DefaultFrameMs = 16; // a 60 Hz screen's frame, when the screen does not say
// While the line is quiet the view looks for new rows this often, so a frame
// after a silence (a question, or its answer) shows within a tenth of a
// second; never more than once per screen frame.
constexpr int MinRefreshMs = 100;
// While rows come at every look, the view is brought up to date four times a
// second instead: each take scrolls the rows shown and paints the new ones,
// and a stream of rows reads the same at that rate, for less than half the
// cost.
constexpr int StreamRefreshMs = 250;
// While each take brings a page of rows or more, every take paints the whole
// view anew and no row stays in view long enough to be read before the next
// one replaces it: twice a second then, and every row is kept to scroll back
// to.
constexpr int FloodRefreshMs = 500;
constexpr int FramesHelpContext = 6;
const QColor RxColor(0, 0, 160);
const QColor TxColor(160, 0, 0);
const QColor EventColor(96, 96, 96);
// Paints a cell's text as a run of glyphs looked up once per font: the cells
// hold ASCII (times, hex pairs, the characters with dots for the rest), so
// they need no shaping and no layout, and only the characters the cell has
// room for are drawn (a long frame's hex runs far past its column). Shaping
// every cell of the rows in view was most of what the window cost while
// frames come. A text with a character outside Latin-1 (an event's reason)
// is drawn as text.
class TCellPainter final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const QString Text = Index.data(Qt::DisplayRole).toString();
        const bool Selected = Option.state.testFlag(QStyle::State_Selected);
        if (Selected) P->fillRect(Option.rect, Option.palette.highlight());
        if (Text.isEmpty()) return;
        const QVariant Color = Index.data(Qt::ForegroundRole);
        const QRect Room = Option.rect.adjusted(CellMarginPx, 0, -CellMarginPx, 0);
        const bool Right = Index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
        P->save();
        P->setClipRect(Option.rect);
        P->setFont(Option.font);
        P->setPen(Selected ? Option.palette.highlightedText().color() : Color.value<QColor>());
        if (!Run(Text, Option.font, Room, Right)) {
            P->drawText(Room, (Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, Text);
        } else {
            P->drawGlyphRun(QPointF(0, 0), FRun);
        }
        P->restore();
    }

private:
    // Lays Text out in FRun, placed in Room; false when a character has no
    // glyph of its own here.
    bool Run(const QString& Text, const QFont& Font, const QRect& Room, bool Right) const {
        if (!FGlyphsBuilt || Font != FFont) BuildGlyphs(Font);
        if (!FRaw.isValid()) return false;
        // The characters that fall in the room, from the aligned end.
        qsizetype First = 0, Count = Text.size();
        double Width = 0;
        for (qsizetype I = 0; I < Text.size(); ++I) {
            const char16_t C = Text[I].unicode();
            if (C > 0xFF || FGlyphs[C] == 0) return false;
            Width += FAdvances[C];
        }
        const double X0 = Right ? Room.right() + 1 - Width : Room.left();
        double X = X0;
        if (Right) {
            while (First < Count && X + FAdvances[Text[First].unicode()] <= Room.left())
                X += FAdvances[Text[First++].unicode()];
        } else {
            double End = X;
            qsizetype Fit = 0;
            while (Fit < Count && End < Room.right() + 1) End += FAdvances[Text[Fit++].unicode()];
            Count = Fit;
        }
        FIndexes.resize(Count - First);
        FPositions.resize(Count - First);
        const double Baseline = Room.top() + (Room.height() - FHeight) / 2 + FAscent;
        for (qsizetype I = First; I < Count; ++I) {
            const char16_t C = Text[I].unicode();
            FIndexes[I - First] = FGlyphs[C];
            FPositions[I - First] = QPointF(X, Baseline);
            X += FAdvances[C];
        }
        FRun.setRawFont(FRaw);
        FRun.setGlyphIndexes(FIndexes);
        FRun.setPositions(FPositions);
        return true;
    }
    void BuildGlyphs(const QFont& Font) const {
        FFont = Font;
        FGlyphsBuilt = true;
        FRaw = QRawFont::fromFont(Font);
        FGlyphs.fill(0);
        FAdvances.fill(0);
        if (!FRaw.isValid()) return;
        QString All;
        for (int C = 0; C < 256; ++C) All += QChar(C);
        const QList<quint32> Indexes = FRaw.glyphIndexesForString(All);
        if (Indexes.size() != 256) return;
        const QList<QPointF> Advances = FRaw.advancesForGlyphIndexes(Indexes);
        for (int C = 0; C < 256; ++C) {
            // Control characters never reach a cell; a glyph of their own
            // would be the font's empty box anyway.
            FGlyphs[static_cast<size_t>(C)] = C < 0x20 || (C >= 0x7F && C < 0xA0) ? 0 : Indexes[C];
            FAdvances[static_cast<size_t>(C)] = Advances.size() == 256 ? Advances[C].x() : 0;
        }
        FAscent = FRaw.ascent();
        FHeight = FRaw.ascent() + FRaw.descent();
    }

    static constexpr int CellMarginPx = 3;
    mutable bool FGlyphsBuilt = false;
    mutable QFont FFont;
    mutable QRawFont FRaw;
    mutable std::array<quint32, 256> FGlyphs{};
    mutable std::array<double, 256> FAdvances{};
    mutable double FAscent = 0, FHeight = 0;
    mutable QList<quint32> FIndexes;
    mutable QList<QPointF> FPositions;
    mutable QGlyphRun FRun;
};

} // namespace

TFramesModel::TFramesModel(size_t Capacity, QObject* Parent) : QAbstractTableModel(Parent), FHistory(Capacity) {}

TFrameHistory::TChange TFramesModel::Pull(TFrameFeed& Feed) {
    Feed.Take(FTaken);
    if (FTaken.Empty()) return {};
    const TFrameHistory::TChange C = FHistory.Append(FTaken);
    // The history has changed already; the view asks for no row between a
    // begin and its end, and counts from FRows.
    if (C.Dropped > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(C.Dropped) - 1);
        FRows -= static_cast<int>(C.Dropped);
        endRemoveRows();
    }
    if (C.Added > 0) {
        beginInsertRows(QModelIndex(), FRows, FRows + static_cast<int>(C.Added) - 1);
        FRows += static_cast<int>(C.Added);
        endInsertRows();
    }
    return C;
}

void TFramesModel::SetFilter(TFrameFilter Filter) {
    if (Filter == FHistory.Filter()) return;
    beginResetModel();
    FHistory.SetFilter(Filter);
    FRows = static_cast<int>(FHistory.Size());
    endResetModel();
}

void TFramesModel::SetCapacity(size_t Rows) {
    if (Rows == FHistory.Capacity()) return;
    beginResetModel();
    FHistory.SetCapacity(Rows);
    FRows = static_cast<int>(FHistory.Size());
    endResetModel();
}

void TFramesModel::Clear() {
    beginResetModel();
    FHistory.Clear();
    FRows = 0;
    endResetModel();
}

int TFramesModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FRows; }

int TFramesModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : colCount; }

QVariant TFramesModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= FRows) return {};
    const TFrameRow& Row = FHistory.Row(static_cast<size_t>(Index.row()));
    const bool Event = Row.Kind == rkEvent;
    if (Role == Qt::ForegroundRole) return Event ? EventColor : Row.Dir == fdRx ? RxColor : TxColor;
    if (Role == Qt::TextAlignmentRole && (Index.column() == colGap || Index.column() == colLength))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // The hex and characters of a long row, and an event's whole text, run
    // past their columns: the tip shows them whole.
    if (Role == Qt::ToolTipRole && (Index.column() == colHex || Index.column() == colChars))
        return data(Index, Qt::DisplayRole);
    if (Role != Qt::DisplayRole) return {};
    switch (Index.column()) {
    case colTime: return QString::fromStdString(TimeOfDayText(Row.Wall));
    case colGap:
        if (Event) return {};
        return Row.Kind == rkContinuation ? QStringLiteral("...") : QString::fromStdString(GapText(Row));
    case colDir: return Event ? QStringLiteral("--") : Row.Dir == fdRx ? QStringLiteral("RX") : QStringLiteral("TX");
    case colLength: return Event ? QVariant() : QVariant(static_cast<qulonglong>(Row.Bytes.size()));
    case colHex: {
        if (!Event) return QString::fromStdString(FrameRowHex(Row));
        QString Text = QString::fromLatin1(MarkText(Row.Event));
        if (!Row.Detail.empty()) Text += QStringLiteral(": ") + QString::fromStdString(Row.Detail);
        return Text;
    }
    case colChars: return Event ? QVariant() : QVariant(QString::fromLatin1(FrameRowChars(Row)));
    }
    return {};
}

QVariant TFramesModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    static const char* const Names[colCount] = {"Time", "Gap ms", "Dir", "Length", "Hex", "Characters"};
    return Section >= 0 && Section < colCount ? QString::fromLatin1(Names[Section]) : QVariant();
}

TFramesForm::TFramesForm(size_t Capacity) : QWidget(nullptr, Qt::Window), FFeed(Capacity) {
    setObjectName("FramesForm");
    setWindowTitle(QStringLiteral("Bytepane Frames"));
    setAttribute(Qt::WA_QuitOnClose, false); // the panel's closing ends the program

    auto* FilterLabel = new QLabel(QStringLiteral("&Show"), this);
    FilterCombo = new QComboBox(this);
    FilterCombo->setObjectName("FilterCombo");
    FilterCombo->addItems({QStringLiteral("Both"), QStringLiteral("RX"), QStringLiteral("TX")});
    FilterLabel->setBuddy(FilterCombo);
    auto* LengthLabel = new QLabel(QStringLiteral("&Longest row"), this);
    LengthSpin = new QSpinBox(this);
    LengthSpin->setObjectName("LengthSpin");
    LengthSpin->setRange(1, static_cast<int>(TFrameSplitter::MaxFrameLimit));
    LengthSpin->setValue(static_cast<int>(FFeed.MaxFrameBytes()));
    LengthSpin->setSuffix(QStringLiteral(" bytes"));
    LengthSpin->setToolTip(QStringLiteral("A longer frame goes on in rows marked \"...\""));
    LengthLabel->setBuddy(LengthSpin);
    auto* KeepLabel = new QLabel(QStringLiteral("&Keep"), this);
    KeepSpin = new QSpinBox(this);
    KeepSpin->setObjectName("KeepSpin");
    KeepSpin->setRange(TFramesSettings::MinKeptRows, TFramesSettings::MaxKeptRows);
    KeepSpin->setSingleStep(10000);
    KeepSpin->setGroupSeparatorShown(true);
    KeepSpin->setValue(
        static_cast<int>(std::clamp<size_t>(Capacity, TFramesSettings::MinKeptRows, TFramesSettings::MaxKeptRows)));
    KeepSpin->setSuffix(QStringLiteral(" rows"));
    KeepSpin->setToolTip(QStringLiteral("The newest rows kept; older ones are dropped"));
    KeepLabel->setBuddy(KeepSpin);
    auto* ClearButton = new QPushButton(QStringLiteral("&Clear"), this);
    ClearButton->setAutoDefault(false);

    auto* FindLabel = new QLabel(QStringLiteral("&Find"), this);
    FindModeCombo = new QComboBox(this);
    FindModeCombo->setObjectName("FindModeCombo");
    FindModeCombo->addItems({QStringLiteral("Hex"), QStringLiteral("Text")});
    FindModeCombo->setToolTip(QStringLiteral("Hex pairs or text with escapes"));
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName("FindEdit");
    FindEdit->setPlaceholderText(QStringLiteral("7E 01 02"));
    FindEdit->setClearButtonEnabled(true);
    FindLabel->setBuddy(FindEdit);
    auto* PreviousButton = new QPushButton(QStringLiteral("&Previous"), this);
    PreviousButton->setAutoDefault(false);
    PreviousButton->setToolTip(QStringLiteral("Previous (Shift+F3)"));
    auto* NextButton = new QPushButton(QStringLiteral("&Next"), this);
    NextButton->setAutoDefault(false);
    NextButton->setToolTip(QStringLiteral("Next (F3)"));
    FindStatus = new QLabel(this);
    FindStatus->setObjectName("FindStatus");

    FModel = new TFramesModel(Capacity, this);
    Table = new TFramesTable(this);
    Table->setObjectName("FramesTable");
    Table->setModel(FModel);
    Table->setItemDelegate(new TCellPainter(Table));
    Table->setFont(TComWindow::DesignedFont());
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setWordWrap(false);
    Table->setShowGrid(false);
    Table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows of one height, columns sized once: nothing is measured per row.
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 2);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Table->horizontalHeader()->setStretchLastSection(true);
    const int Char = Table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // In characters: a time of day, a gap up to 99999.999 ms, RX or TX, a
    // length, the hex of 16 bytes; the characters column takes the rest of
    // the window as it opens.
    const int Widths[TFramesModel::colCount] = {13, 10, 4, 7, 3 * 16 + 1, 16};
    for (int C = 0; C < TFramesModel::colCount; ++C) Table->setColumnWidth(C, Widths[C] * Char + 8);

    auto* Top = new QHBoxLayout;
    Top->addWidget(FilterLabel);
    Top->addWidget(FilterCombo);
    Top->addSpacing(12);
    Top->addWidget(LengthLabel);
    Top->addWidget(LengthSpin);
    Top->addSpacing(12);
    Top->addWidget(KeepLabel);
    Top->addWidget(KeepSpin);
    Top->addStretch(1);
    Top->addWidget(ClearButton);
    auto* FindRow = new QHBoxLayout;
    FindRow->addWidget(FindLabel);
    FindRow->addWidget(FindModeCombo);
    FindRow->addWidget(FindEdit, 1);
    FindRow->addWidget(PreviousButton);
    FindRow->addWidget(NextButton);
    FindRow->addWidget(FindStatus, 1);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(6, 6, 6, 6);
    Layout->setSpacing(4);
    Layout->addLayout(Top);
    Layout->addLayout(FindRow);
    Layout->addWidget(Table, 1);

    PopupMenu = new QMenu(this);
    QAction* CopyMenu = PopupMenu->addAction(QStringLiteral("&Copy"));
    CopyMenu->setShortcut(QKeySequence::Copy);
    CopyMenu->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QAction* CopyHexMenu = PopupMenu->addAction(QStringLiteral("Copy as &hex"));
    PopupMenu->addSeparator();
    QAction* FindMenu = PopupMenu->addAction(QStringLiteral("&Find"));
    FindMenu->setShortcut(QKeySequence::Find);
    FindMenu->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QAction* NextMenu = PopupMenu->addAction(QStringLiteral("Find &next"));
    NextMenu->setShortcut(QKeySequence(Qt::Key_F3));
    NextMenu->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QAction* PreviousMenu = PopupMenu->addAction(QStringLiteral("Find &previous"));
    PreviousMenu->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    PreviousMenu->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    PopupMenu->addSeparator();
    QAction* ClearMenu = PopupMenu->addAction(QStringLiteral("C&lear"));
    // The shortcuts hold anywhere in the window; Ctrl+C in the table is the
    // event filter's (the table would copy its current cell).
    addActions({CopyMenu, FindMenu, NextMenu, PreviousMenu});
    // The table would copy its current cell: Ctrl+C there copies the rows.
    Table->installEventFilter(this);
    connect(PopupMenu, &QMenu::aboutToShow, this, [=, this] {
        const bool Any = Table->selectionModel()->hasSelection();
        CopyMenu->setEnabled(Any);
        CopyHexMenu->setEnabled(Any);
    });
    connect(CopyMenu, &QAction::triggered, this, [this] { CopySelected(false); });
    connect(CopyHexMenu, &QAction::triggered, this, [this] { CopySelected(true); });
    connect(FindMenu, &QAction::triggered, this, [this] {
        FindEdit->setFocus(Qt::ShortcutFocusReason);
        FindEdit->selectAll();
    });
    connect(NextMenu, &QAction::triggered, this, [this] { FindNext(false); });
    connect(PreviousMenu, &QAction::triggered, this, [this] { FindNext(true); });
    connect(NextButton, &QPushButton::clicked, this, [this] { FindNext(false); });
    connect(PreviousButton, &QPushButton::clicked, this, [this] { FindNext(true); });
    connect(FindEdit, &QLineEdit::returnPressed, this,
            [this] { FindNext(QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); });
    connect(FindEdit, &QLineEdit::textChanged, FindStatus, &QLabel::clear);
    connect(FindModeCombo, &QComboBox::currentIndexChanged, this, [this](int I) {
        FindStatus->clear();
        FindEdit->setPlaceholderText(I == 1 ? QStringLiteral("text, \\r \\n \\xNN") : QStringLiteral("7E 01 02"));
    });
    connect(ClearMenu, &QAction::triggered, FModel, &TFramesModel::Clear);
    connect(ClearButton, &QPushButton::clicked, FModel, &TFramesModel::Clear);
    connect(Table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { PopupMenu->popup(Table->viewport()->mapToGlobal(At)); });
    connect(FilterCombo, &QComboBox::currentIndexChanged, this, [this](int I) {
        FModel->SetFilter(I == 1 ? ffRx : I == 2 ? ffTx : ffBoth);
        if (!Table->selectionModel()->hasSelection()) Table->scrollToBottom();
    });
    connect(LengthSpin, &QSpinBox::valueChanged, this,
            [this](int Bytes) { FFeed.SetMaxFrameBytes(static_cast<size_t>(Bytes)); });
    connect(KeepSpin, &QSpinBox::valueChanged, this, [this](int Rows) {
        FFeed.SetCapacity(static_cast<size_t>(Rows));
        FModel->SetCapacity(static_cast<size_t>(Rows));
    });
    setProperty(HelpContextProperty, FramesHelpContext);

    FTimer = new QTimer(this);
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer, &QTimer::timeout, this, &TFramesForm::Refresh);
    resize(DesignedClientWidth, DesignedClientHeight);
}

TFramesForm::~TFramesForm() = default;

bool TFramesForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched != Table || (Event->type() != QEvent::KeyPress && Event->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(Watched, Event);
    auto* Key = static_cast<QKeyEvent*>(Event);
    const bool Copy = Key->matches(QKeySequence::Copy);
    const bool Menu =
        Key->key() == Qt::Key_Menu || (Key->key() == Qt::Key_F10 && Key->modifiers() == Qt::ShiftModifier);
    if (!Copy && !Menu) return QWidget::eventFilter(Watched, Event);
    if (Event->type() == QEvent::KeyPress) {
        if (Copy) CopySelected(false);
        else PopupAtCurrent();
    }
    Event->accept();
    return true;
}

void TFramesForm::PopupAtCurrent() {
    const QModelIndex Current = Table->currentIndex();
    QRect Cell = Current.isValid() ? Table->visualRect(Current) : QRect();
    if (!Cell.isValid() || !Table->viewport()->rect().intersects(Cell)) Cell = QRect(0, 0, 1, 1);
    PopupMenu->popup(Table->viewport()->mapToGlobal(Cell.bottomLeft()));
}

bool TFramesForm::FindNext(bool Backward) {
    const QString Typed = FindEdit->text();
    std::u32string Line(Typed.toStdU32String());
    const TParsedLine P = FindModeCombo->currentIndex() == 1 ? ParseTextLine(Line, leNone) : ParseHexLine(Line);
    if (!P.Ok) {
        FindStatus->setText(QString::fromStdString(P.Error));
        return false;
    }
    if (P.Bytes.empty()) {
        FindStatus->clear();
        return false;
    }
    const QModelIndex Current = Table->currentIndex();
    std::optional<size_t> From;
    if (Current.isValid()) From = static_cast<size_t>(Current.row());
    const std::optional<size_t> Found = FModel->History().Find(P.Bytes, From, Backward);
    if (!Found) {
        FindStatus->setText(QStringLiteral("Not found"));
        return false;
    }
    FindStatus->clear();
    const QModelIndex At = FModel->index(static_cast<int>(*Found), 0);
    Table->selectionModel()->setCurrentIndex(At, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Table->scrollTo(At, QAbstractItemView::PositionAtCenter);
    return true;
}

void TFramesForm::Open() {
    if (!FPlaced) {
        FPlaced = true;
        if (OnPlace) OnPlace(this);
    }
    show();
    raise();
    activateWindow();
}

void TFramesForm::showEvent(QShowEvent* Event) {
    FFeeding.store(true, std::memory_order_relaxed);
    const QScreen* S = screen();
    const double Hz = S ? S->refreshRate() : 0.0;
    const int FrameMs = Hz >= 1.0 ? std::max(1, static_cast<int>(std::lround(1000.0 / Hz))) : DefaultFrameMs;
    FRefreshMs = std::max(FrameMs, MinRefreshMs);
    FTimer->start(FRefreshMs);
    QWidget::showEvent(Event);
}

void TFramesForm::hideEvent(QHideEvent* Event) {
    FFeeding.store(false, std::memory_order_relaxed);
    FTimer->stop();
    Refresh(); // what came before the hide stays shown
    QWidget::hideEvent(Event);
}

void TFramesForm::Refresh() {
    QScrollBar* Bar = Table->verticalScrollBar();
    const bool Follow = Bar->value() >= Bar->maximum() && !Table->selectionModel()->hasSelection();
    const TFramesTable::TShown Before = Table->Shown();
    const TFrameHistory::TChange C = FModel->Pull(FFeed);
    if (C.Dropped > 0 || C.Added > 0) Table->TookRows(Before, static_cast<int>(C.Dropped), Follow);
    const int Page =
        std::max(1, Table->viewport()->height() / std::max(1, Table->verticalHeader()->defaultSectionSize()));
    const int Next = C.Added >= static_cast<size_t>(Page) ? FloodRefreshMs
                     : C.Added > 0                        ? std::max(StreamRefreshMs, FRefreshMs)
                                                          : FRefreshMs;
    if (FTimer->isActive() && FTimer->interval() != Next) FTimer->setInterval(Next);
}

QString TFramesForm::SelectedText(bool Hex) const {
    std::set<int> Rows;
    for (const QModelIndex& I : Table->selectionModel()->selectedRows()) Rows.insert(I.row());
    QString Text;
    for (int R : Rows) {
        const TFrameRow& Row = FModel->History().Row(static_cast<size_t>(R));
        if (Hex && Row.Kind == rkEvent) continue;
        Text += QString::fromStdString(Hex ? FrameRowHex(Row) : FrameRowText(Row)) + QLatin1Char('\n');
    }
    return Text;
}

void TFramesForm::CopySelected(bool Hex) {
    const QString Text = SelectedText(Hex);
    if (!Text.isEmpty()) QApplication::clipboard()->setText(Text);
}

} // namespace bp

namespace bp {

TFramesSettings TFramesForm::Settings() const {
    TFramesSettings S;
    if (FPlaced) S.Geometry = geometry();
    S.Filter = FModel->History().Filter();
    S.MaxFrameBytes = LengthSpin->value();
    S.KeptRows = KeepSpin->value();
    return S;
}

void TFramesForm::ApplySettings(const TFramesSettings& S) {
    FilterCombo->setCurrentIndex(S.Filter == ffRx ? 1 : S.Filter == ffTx ? 2 : 0);
    LengthSpin->setValue(S.MaxFrameBytes);
    KeepSpin->setValue(S.KeptRows);
    if (S.Geometry) {
        setGeometry(*S.Geometry);
        FPlaced = true;
    }
}

} // namespace bp
