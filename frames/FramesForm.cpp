// SPDX-License-Identifier: GPL-3.0-or-later
// The Frames window: its model over the bounded history, the refresh at the
// screen's frame rate, the filter and the copies.
#include "frames/FramesForm.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "terminal/ComWindow.h"

namespace bp {

namespace {
constexpr int DesignedClientWidth = 760;
constexpr int DesignedClientHeight = 320;
constexpr int DefaultFrameMs = 16; // a 60 Hz screen's frame, when the screen does not say
const QColor RxColor(0, 0, 160);
const QColor TxColor(160, 0, 0);
const QColor EventColor(96, 96, 96);
} // namespace

TFramesModel::TFramesModel(size_t Capacity, QObject* Parent) : QAbstractTableModel(Parent), FHistory(Capacity) {}

bool TFramesModel::Pull(TFrameFeed& Feed) {
    Feed.Take(FTaken);
    if (FTaken.empty()) return false;
    const TFrameHistory::TChange C = FHistory.Append(std::move(FTaken));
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
    return C.Dropped > 0 || C.Added > 0;
}

void TFramesModel::SetFilter(TFrameFilter Filter) {
    if (Filter == FHistory.Filter()) return;
    beginResetModel();
    FHistory.SetFilter(Filter);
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
    auto* ClearButton = new QPushButton(QStringLiteral("&Clear"), this);
    ClearButton->setAutoDefault(false);

    FModel = new TFramesModel(Capacity, this);
    Table = new QTableView(this);
    Table->setObjectName("FramesTable");
    Table->setModel(FModel);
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
    const int Widths[TFramesModel::colCount] = {14, 12, 5, 8, 3 * 32, 16};
    for (int C = 0; C < TFramesModel::colCount; ++C) Table->setColumnWidth(C, Widths[C] * Char + 8);

    auto* Top = new QHBoxLayout;
    Top->addWidget(FilterLabel);
    Top->addWidget(FilterCombo);
    Top->addSpacing(12);
    Top->addWidget(LengthLabel);
    Top->addWidget(LengthSpin);
    Top->addStretch(1);
    Top->addWidget(ClearButton);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(6, 6, 6, 6);
    Layout->setSpacing(4);
    Layout->addLayout(Top);
    Layout->addWidget(Table, 1);

    PopupMenu = new QMenu(this);
    QAction* CopyMenu = PopupMenu->addAction(QStringLiteral("&Copy"));
    CopyMenu->setShortcut(QKeySequence::Copy);
    CopyMenu->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QAction* CopyHexMenu = PopupMenu->addAction(QStringLiteral("Copy as &hex"));
    PopupMenu->addSeparator();
    QAction* ClearMenu = PopupMenu->addAction(QStringLiteral("C&lear"));
    addAction(CopyMenu); // Ctrl+C anywhere in the window but the table
    // The table would copy its current cell: Ctrl+C there copies the rows.
    Table->installEventFilter(this);
    connect(PopupMenu, &QMenu::aboutToShow, this, [=, this] {
        const bool Any = Table->selectionModel()->hasSelection();
        CopyMenu->setEnabled(Any);
        CopyHexMenu->setEnabled(Any);
    });
    connect(CopyMenu, &QAction::triggered, this, [this] { CopySelected(false); });
    connect(CopyHexMenu, &QAction::triggered, this, [this] { CopySelected(true); });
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

    FTimer = new QTimer(this);
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer, &QTimer::timeout, this, &TFramesForm::Refresh);
    resize(DesignedClientWidth, DesignedClientHeight);
}

TFramesForm::~TFramesForm() = default;

bool TFramesForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Table && (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Copy)) {
        if (Event->type() == QEvent::KeyPress) CopySelected(false);
        Event->accept();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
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
    FTimer->start(Hz >= 1.0 ? std::max(1, static_cast<int>(std::lround(1000.0 / Hz))) : DefaultFrameMs);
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
    if (FModel->Pull(FFeed) && Follow) Table->scrollToBottom();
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
