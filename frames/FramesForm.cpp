// SPDX-License-Identifier: GPL-3.0-or-later
// The Frames window: its model over the bounded history, the refresh at the
// screen's frame rate, the filter, the search in slices and the copies.
#include "frames/FramesForm.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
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

#include "bytes/Hex.h"
#include "bytes/LineParse.h"
#include "bytes/Paces.h"
#include "bytes/Printable.h"
#include "platform/gui/Application.h"
#include "platform/gui/MessageBox.h"
#include "terminal/ComWindow.h"
#include "terminal/Copy.h"

namespace bp {

namespace {
constexpr int DesignedClientWidth = 900;
constexpr int DesignedClientHeight = 320;
constexpr int FramesHelpContext = 6;
// The longest find pattern, in characters: a text as long as a Send block
// may be. A paste that would make it longer is refused, never cut.
constexpr int MaxPatternChars = 1 << 20;

// A search of the rows, from the current one, for the next or previous row
// holding the pattern's bytes or an event's words.
class TRowsSearch final : public TFindSearch {
public:
    TRowsSearch(std::vector<uint8_t> Pattern, QTableView* Table, const TFramesModel* Model, std::optional<size_t> From,
                bool Backward)
        : FTable(Table), FModel(Model), FJob(std::move(Pattern), Model->History(), From, Backward) {}
    std::optional<bool> Step(uint64_t Units) override {
        if (!FJob.Step(FModel->History(), Units)) return std::nullopt;
        const std::optional<size_t> Found = FJob.Match(FModel->History());
        if (!Found) return false;
        const QModelIndex At = FModel->index(static_cast<int>(*Found), 0);
        FTable->selectionModel()->setCurrentIndex(At, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        FTable->scrollTo(At, QAbstractItemView::PositionAtCenter);
        return true;
    }

private:
    QTableView* FTable;
    const TFramesModel* FModel;
    TFrameFind FJob;
};
constexpr int CellMarginPx = 3;
constexpr int EventRole = Qt::UserRole; // true for a port event's row
const QColor RxColor(0, 0, 160);
const QColor TxColor(160, 0, 0);
// A tapped line: the port's bytes as received ones, the tap's their own.
const QColor AColor = RxColor;
const QColor BColor(0, 120, 0);
const QColor EventColor(96, 96, 96);
// A frame whose check or decoding failed.
const QColor BadBackground(255, 216, 216);
// Paints a cell's text as a run of glyphs looked up once per font: the cells
// hold ASCII (times, hex pairs, the characters with dots for the rest), so
// they need no shaping and no layout, and only the characters the cell has
// room for are drawn. Shaping every cell of the rows in view was most of what
// the window cost while frames come. A text with a character outside Latin-1
// (an event's reason) is drawn as text. A text cut by its room ends in an
// ellipsis. An event's words run on from the hex column into the characters
// column, which holds nothing else for it: each of the two cells draws the
// same line, clipped to itself.
class TCellPainter final : public QStyledItemDelegate {
public:
    explicit TCellPainter(QTableView* View) : QStyledItemDelegate(View), FView(View) {}
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        const bool Event = Index.data(EventRole).toBool();
        const bool Spans =
            Event && (Index.column() == TFramesModel::colHex || Index.column() == TFramesModel::colChars);
        const QString Text = (Spans ? Index.siblingAtColumn(TFramesModel::colHex) : Index).data().toString();
        const bool Selected = Option.state.testFlag(QStyle::State_Selected);
        if (Selected) P->fillRect(Option.rect, Option.palette.highlight());
        else if (const QVariant Back = Index.data(Qt::BackgroundRole); Back.isValid())
            P->fillRect(Option.rect, Back.value<QColor>());
        if (Text.isEmpty()) return;
        const QVariant Color = Index.data(Qt::ForegroundRole);
        QRect Room = Option.rect.adjusted(CellMarginPx, 0, -CellMarginPx, 0);
        if (Spans) {
            const int Left = FView->columnViewportPosition(TFramesModel::colHex);
            const int Right =
                FView->columnViewportPosition(TFramesModel::colChars) + FView->columnWidth(TFramesModel::colChars);
            Room.setLeft(Left + CellMarginPx);
            Room.setRight(Right - 1 - CellMarginPx);
        }
        const bool Right = Index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight;
        P->save();
        P->setClipRect(Option.rect);
        P->setFont(Option.font);
        P->setPen(Selected ? Option.palette.highlightedText().color() : Color.value<QColor>());
        // Only the glyphs that reach into the view are laid out: a row's hex
        // is wider than most windows, and the rest would be clipped away one
        // glyph at a time.
        const QRect View = FView->viewport()->rect();
        if (!Run(Text, Option.font, Room, Right, View.left(), View.right() + 1)) {
            const QString Shown = QFontMetrics(Option.font).elidedText(Text, Qt::ElideRight, Room.width());
            P->drawText(Room, (Right && Shown == Text ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, Shown);
        } else {
            P->drawGlyphRun(QPointF(0, 0), FRun);
        }
        P->restore();
    }

private:
    // Lays Text out in FRun, placed in Room, cut with an ellipsis where it
    // is wider, leaving out the glyphs that lie wholly outside From..To (with
    // room for any ink beyond a glyph's advance); false when a character has
    // no glyph of its own here.
    bool Run(const QString& Text, const QFont& Font, const QRect& Room, bool Right, int From, int To) const {
        if (!FGlyphsBuilt || Font != FFont) BuildGlyphs(Font);
        if (!FRaw.isValid()) return false;
        qsizetype Count = Text.size();
        double Width = 0;
        for (qsizetype I = 0; I < Text.size(); ++I) {
            const char16_t C = Text[I].unicode();
            if (C > 0xFF || FGlyphs[C] == 0) return false;
            Width += FAdvances[C];
        }
        const double RoomWidth = Room.width();
        const bool Cut = Width > RoomWidth;
        if (Cut) {
            if (FEllipsis == 0) return false;
            // As many characters as leave room for the ellipsis after them.
            double End = 0;
            qsizetype Fit = 0;
            while (Fit < Count && End + FAdvances[Text[Fit].unicode()] + FEllipsisAdvance <= RoomWidth)
                End += FAdvances[Text[Fit++].unicode()];
            Count = Fit;
        }
        const double X0 = Right && !Cut ? Room.right() + 1 - Width : Room.left();
        double X = X0;
        FIndexes.clear();
        FPositions.clear();
        const double Baseline = Room.top() + (Room.height() - FHeight) / 2 + FAscent;
        const double Left = From - 2 * FHeight, RightEdge = To + 2 * FHeight;
        auto Place = [&](quint32 Glyph, double Advance) {
            if (X + Advance >= Left && X <= RightEdge) {
                FIndexes.push_back(Glyph);
                FPositions.push_back(QPointF(X, Baseline));
            }
            X += Advance;
        };
        for (qsizetype I = 0; I < Count && X <= RightEdge; ++I) {
            const char16_t C = Text[I].unicode();
            Place(FGlyphs[C], FAdvances[C]);
        }
        if (Cut) Place(FEllipsis, FEllipsisAdvance);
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
            FGlyphs[static_cast<size_t>(C)] = ControlCodePoint(static_cast<char32_t>(C)) ? 0 : Indexes[C];
            FAdvances[static_cast<size_t>(C)] = Advances.size() == 256 ? Advances[C].x() : 0;
        }
        const QList<quint32> Ellipsis = FRaw.glyphIndexesForString(QString(QChar(0x2026)));
        FEllipsis = Ellipsis.size() == 1 ? Ellipsis[0] : 0;
        if (FEllipsis != 0) FEllipsisAdvance = FRaw.advancesForGlyphIndexes(Ellipsis).value(0).x();
        FAscent = FRaw.ascent();
        FHeight = FRaw.ascent() + FRaw.descent();
    }

    QTableView* FView;
    mutable bool FGlyphsBuilt = false;
    mutable QFont FFont;
    mutable QRawFont FRaw;
    mutable std::array<quint32, 256> FGlyphs{};
    mutable std::array<double, 256> FAdvances{};
    mutable quint32 FEllipsis = 0; // none in the font: the cut text is drawn as text
    mutable double FEllipsisAdvance = 0;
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

QString TFramesModel::WholeFrameText(int Row, bool Hex) const {
    // The frame's row from its first to its last continuation.
    size_t First = static_cast<size_t>(Row);
    while (First > 0 && FHistory.Row(First).Kind == rkContinuation) --First;
    std::string Bytes = FHistory.Row(First).Bytes;
    for (size_t I = First + 1; I < static_cast<size_t>(FRows) && FHistory.Row(I).Kind == rkContinuation; ++I)
        Bytes += FHistory.Row(I).Bytes;
    if (Hex) return QString::fromStdString(HexText({reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()}));
    for (char& C : Bytes) C = LogChar(static_cast<uint8_t>(C));
    return QString::fromLatin1(Bytes);
}

int TFramesModel::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FRows; }

int TFramesModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : colCount; }

QVariant TFramesModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= FRows) return {};
    const TFrameRow& Row = FHistory.Row(static_cast<size_t>(Index.row()));
    const bool Event = Row.Kind == rkEvent;
    if (Role == EventRole) return Event;
    if (Role == Qt::ForegroundRole) {
        if (Event) return EventColor;
        switch (Row.Dir) {
        case fdTx: return TxColor;
        case fdA: return AColor;
        case fdB: return BColor;
        case fdRx: break;
        }
        return RxColor;
    }
    if (Role == Qt::BackgroundRole)
        return Row.Kind == rkFrame && Row.Verdict == vdBad ? QVariant(BadBackground) : QVariant();
    if (Role == Qt::TextAlignmentRole && (Index.column() == colGap || Index.column() == colLength))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // The hex and characters of a long row, its decoder's words, and an
    // event's whole text, may run past their columns: the tip shows them
    // whole, and a frame's with its continuation rows.
    if (Role == Qt::ToolTipRole && (Index.column() == colHex || Index.column() == colChars))
        return Event ? data(Index.siblingAtColumn(colHex), Qt::DisplayRole)
                     : WholeFrameText(Index.row(), Index.column() == colHex);
    if (Role == Qt::ToolTipRole && (Index.column() == colDecode || Index.column() == colText))
        return data(Index, Qt::DisplayRole);
    if (Role != Qt::DisplayRole) return {};
    switch (Index.column()) {
    case colTime: return QString::fromStdString(TimeOfDayText(Row.Wall));
    case colGap:
        if (Event) return {};
        return Row.Kind == rkContinuation ? QStringLiteral("...") : QString::fromStdString(GapText(Row));
    case colDir: return Event ? QStringLiteral("--") : QString::fromLatin1(DirText(Row.Dir)).trimmed();
    case colLength: return Event ? QVariant() : QVariant(static_cast<qulonglong>(Row.Bytes.size()));
    case colCheck: return Row.Kind == rkFrame ? QVariant(QString::fromLatin1(VerdictText(Row.Verdict))) : QVariant();
    case colDecode: return Row.Kind == rkFrame ? QVariant(QString::fromLatin1(Row.Decode)) : QVariant();
    case colText:
        return QString::fromStdString(
            Event ? FrameRowEvent(Row)
                  : DecodeText({reinterpret_cast<const uint8_t*>(Row.Bytes.data()), Row.Bytes.size()}).Text);
    case colHex: {
        return QString::fromStdString(Event ? FrameRowEvent(Row) : FrameRowHex(Row));
    }
    case colChars: return Event ? QVariant() : QVariant(QString::fromLatin1(FrameRowChars(Row)));
    }
    return {};
}

QVariant TFramesModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    static const char* const Names[colCount] = {"Time",   "Gap ms", "Dir",        "Length", "Check",
                                                "Decode", "Hex",    "Characters", "Text"};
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

    auto* ViewLabel = new QLabel(QStringLiteral("&View"), this);
    ViewCombo = new QComboBox(this);
    ViewCombo->setObjectName("ViewCombo");
    ViewCombo->addItems({QStringLiteral("Frames"), QStringLiteral("Lines")});
    ViewCombo->setToolTip(QStringLiteral("Lines: one row per line received or sent, as text with its time"));
    ViewLabel->setBuddy(ViewCombo);
    auto* FramingLabel = new QLabel(QStringLiteral("Fra&ming"), this);
    FramingCombo = new QComboBox(this);
    FramingCombo->setObjectName("FramingCombo");
    FramingCombo->setEditable(true);
    FramingCombo->setInsertPolicy(QComboBox::NoInsert);
    FramingCombo->setCompleter(nullptr); // a name is taken as typed, never completed
    FramingCombo->addItems({QStringLiteral("gap"), QStringLiteral("cr"), QStringLiteral("lf"), QStringLiteral("crlf"),
                            QStringLiteral("slip"), QStringLiteral("cobs")});
    FramingCombo->setMinimumContentsLength(14);
    FramingCombo->setToolTip(QStringLiteral("How frames are cut: gap (silence), gap:5ms, cr, lf, crlf, hex:7E, slip, "
                                            "cobs, length:8, length:OFFSET,SIZE,be|le,ADD; Enter takes a typed one"));
    FramingLabel->setBuddy(FramingCombo);
    auto* DecodeLabel = new QLabel(QStringLiteral("&Decode"), this);
    DecodeCombo = new QComboBox(this);
    DecodeCombo->setObjectName("DecodeCombo");
    for (TDecoderKind K : {dkNone, dkModbusRtu, dkNmea, dkText})
        DecodeCombo->addItem(QString::fromLatin1(DecoderName(K).data(), static_cast<qsizetype>(DecoderName(K).size())));
    DecodeLabel->setBuddy(DecodeCombo);
    auto* CheckLabel = new QLabel(QStringLiteral("C&heck"), this);
    CheckCombo = new QComboBox(this);
    CheckCombo->setObjectName("CheckCombo");
    CheckCombo->addItem(QStringLiteral("none"));
    for (const TChecksum& C : Checksums())
        CheckCombo->addItem(QString::fromLatin1(C.Name.data(), static_cast<qsizetype>(C.Name.size())));
    CheckCombo->setToolTip(QStringLiteral("The checksum at each frame's end, in its own byte order"));
    CheckLabel->setBuddy(CheckCombo);
    ReadingStatus = new QLabel(this);
    ReadingStatus->setObjectName("ReadingStatus");

    auto* FindLabel = new QLabel(QStringLiteral("&Find"), this);
    FFind = new TFindController(*this, this, true, MaxPatternChars);
    FindModeCombo = FFind->Bar()->ModeCombo;
    FindEdit = FFind->Bar()->PatternEdit;
    FindEdit->setClearButtonEnabled(true);
    FindStatus = FFind->Bar()->StatusLabel;
    FindLabel->setBuddy(FindEdit);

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
    // The hex of a long row is wider than the window: it scrolls by pixels,
    // not by whole columns.
    Table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    SizeColumns(LengthSpin->value());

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
    auto* ReadingRow = new QHBoxLayout;
    ReadingRow->addWidget(ViewLabel);
    ReadingRow->addWidget(ViewCombo);
    ReadingRow->addSpacing(12);
    ReadingRow->addWidget(FramingLabel);
    ReadingRow->addWidget(FramingCombo);
    ReadingRow->addSpacing(12);
    ReadingRow->addWidget(DecodeLabel);
    ReadingRow->addWidget(DecodeCombo);
    ReadingRow->addSpacing(12);
    ReadingRow->addWidget(CheckLabel);
    ReadingRow->addWidget(CheckCombo);
    ReadingRow->addSpacing(12);
    ReadingRow->addWidget(ReadingStatus, 1);
    auto* FindRow = new QHBoxLayout;
    FindRow->addWidget(FindLabel);
    FindRow->addWidget(FFind->Bar(), 1);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(6, 6, 6, 6);
    Layout->setSpacing(4);
    Layout->addLayout(Top);
    Layout->addLayout(ReadingRow);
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
    QAction* BadMenu = PopupMenu->addAction(QStringLiteral("Find &bad frame"));
    BadMenu->setShortcut(QKeySequence(Qt::Key_F4));
    BadMenu->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    PopupMenu->addSeparator();
    QAction* ClearMenu = PopupMenu->addAction(QStringLiteral("C&lear"));
    PopupMenu->addSeparator();
    ReplayMenu = PopupMenu->addAction(QStringLiteral("R&eplay…"));
    QAction* TapMenu = PopupMenu->addAction(QStringLiteral("&Tap…"));
    TapMenu->setObjectName("TapMenu");
    RecordMenu = PopupMenu->addAction(QStringLiteral("&Record while closed"));
    RecordMenu->setCheckable(true);
    RecordMenu->setChecked(true);
    // The shortcuts hold anywhere in the window; Ctrl+C in the table is the
    // event filter's (the table would copy its current cell).
    addActions({CopyMenu, FindMenu, NextMenu, PreviousMenu, BadMenu});
    // The table would copy its current cell: Ctrl+C there copies the rows.
    Table->installEventFilter(this);
    connect(PopupMenu, &QMenu::aboutToShow, this, [=, this] {
        const bool Any = Table->selectionModel()->hasSelection();
        CopyMenu->setEnabled(Any);
        CopyHexMenu->setEnabled(Any);
    });
    connect(CopyMenu, &QAction::triggered, this, [this] { CopySelected(false); });
    connect(CopyHexMenu, &QAction::triggered, this, [this] { CopySelected(true); });
    connect(FindMenu, &QAction::triggered, FFind, &TFindController::Open);
    connect(NextMenu, &QAction::triggered, this, [this] { FindNext(false); });
    connect(PreviousMenu, &QAction::triggered, this, [this] { FindNext(true); });
    connect(BadMenu, &QAction::triggered, this, [this] { FindBad(); });
    connect(ClearMenu, &QAction::triggered, FModel, &TFramesModel::Clear);
    connect(ReplayMenu, &QAction::triggered, this, [this] {
        if (OnReplay) OnReplay();
    });
    connect(RecordMenu, &QAction::toggled, this,
            [this](bool On) { FRecordClosed.store(On, std::memory_order_relaxed); });
    connect(TapMenu, &QAction::triggered, this, [this] {
        if (OnTap) OnTap(this);
    });
    connect(ClearButton, &QPushButton::clicked, FModel, &TFramesModel::Clear);
    connect(Table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { PopupMenu->popup(Table->viewport()->mapToGlobal(At)); });
    connect(FilterCombo, &QComboBox::currentIndexChanged, this, [this](int I) {
        static const TFrameFilter Filters[] = {ffBoth, ffRx, ffTx, ffA, ffB};
        FModel->SetFilter(I >= 0 && I < 5 ? Filters[I] : ffBoth);
        if (!Table->selectionModel()->hasSelection()) Table->scrollToBottom();
    });
    connect(LengthSpin, &QSpinBox::valueChanged, this, [this](int Bytes) {
        if (!FModel->Lines()) FFeed.SetMaxFrameBytes(static_cast<size_t>(Bytes));
        SizeColumns(Bytes);
    });
    connect(KeepSpin, &QSpinBox::valueChanged, this, [this](int Rows) {
        FFeed.SetCapacity(static_cast<size_t>(Rows));
        FModel->SetCapacity(static_cast<size_t>(Rows));
    });
    // A framing is taken when chosen from the list or typed and entered.
    connect(FramingCombo, &QComboBox::activated, this, [this] { FramingChosen(); });
    connect(FramingCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] { FramingChosen(); });
    connect(ViewCombo, &QComboBox::activated, this, [this](int I) { SetLinesView(I == 1); });
    connect(DecodeCombo, &QComboBox::activated, this, [this](int I) {
        TFrameReading R = FFeed.Reading();
        std::string Error;
        ReadDecoder(DecodeCombo->itemText(I).toStdString(), R, Error);
        SetReading(R);
    });
    connect(CheckCombo, &QComboBox::activated, this, [this](int I) {
        TFrameReading R = FFeed.Reading();
        std::string Error;
        ReadCheck(CheckCombo->itemText(I).toStdString(), R, Error);
        SetReading(R);
    });
    setProperty(HelpContextProperty, FramesHelpContext);
    FBadTimer = new QTimer(this);
    FBadTimer->setInterval(0);
    connect(FBadTimer, &QTimer::timeout, this, &TFramesForm::BadSlice);
    ShowReading();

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

void TFramesForm::SizeColumns(int Bytes) {
    const int Char = Table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int Slack = 2 * CellMarginPx + 2;
    // In characters: a time of day, a gap up to 99999.999 ms, RX or TX, a
    // length, the hex and the characters of the longest row (at least as
    // wide as their titles); an event's words run across the last two.
    const int Widths[TFramesModel::colCount] = {13, 10, 4, 7, 5, 64, std::max(3 * Bytes - 1, 3), std::max(Bytes, 10),
                                                80};
    for (int C = 0; C < TFramesModel::colCount; ++C) Table->setColumnWidth(C, Widths[C] * Char + Slack);
}

void TFramesForm::SetReading(const TFrameReading& Reading) {
    FFeed.SetReading(Reading);
    ShowReading();
}

void TFramesForm::ShowReading() {
    const TFrameReading R = FFeed.Reading();
    FramingCombo->setCurrentText(QString::fromStdString(FramingName(R.Framing)));
    DecodeCombo->setCurrentIndex(
        std::max(0, DecodeCombo->findText(QString::fromLatin1(DecoderName(R.Decoder).data()))));
    CheckCombo->setCurrentIndex(std::max(0, CheckCombo->findText(QString::fromStdString(CheckName(R)))));
    ReadingStatus->clear();
    // Frames only cut by silence have nothing to say there: the columns of
    // a window that never reads frames stay as they were. The Lines view
    // shows the time, the direction, a verdict when something judges the
    // lines, and the text.
    const bool Lines = FModel->Lines();
    ViewCombo->setCurrentIndex(Lines ? 1 : 0);
    for (int C = 0; C < TFramesModel::colCount; ++C) {
        bool Hidden = false;
        if (C == TFramesModel::colCheck) Hidden = R.OnlyCut() || (Lines && R.Decoder == dkNone && !R.Check);
        else if (C == TFramesModel::colDecode) Hidden = R.OnlyCut() || Lines;
        else if (C == TFramesModel::colText) Hidden = !Lines;
        else if (Lines) Hidden = C != TFramesModel::colTime && C != TFramesModel::colDir;
        Table->setColumnHidden(C, Hidden);
    }
}

void TFramesForm::SetLinesView(bool Lines) {
    if (Lines == FModel->Lines()) return;
    TFrameReading R = FFeed.Reading();
    if (Lines && R.Framing.Kind != fgDelimiter) {
        FFramingBeforeLines = R.Framing;
        R.Framing = TFraming();
        R.Framing.Kind = fgDelimiter;
        R.Framing.Delimiter = {'\n'};
    } else if (!Lines && FFramingBeforeLines) {
        // The framing the Lines view chose goes back; one the user chose
        // since stays.
        if (R.Framing.Kind == fgDelimiter && R.Framing.Delimiter == std::vector<uint8_t>{'\n'})
            R.Framing = *FFramingBeforeLines;
        FFramingBeforeLines.reset();
    }
    FModel->SetLines(Lines);
    // A line is one row up to the longest a row can hold (an NMEA sentence
    // of 82 characters whole), whatever "Longest row" says for the hex.
    FFeed.SetMaxFrameBytes(Lines ? TFrameSplitter::MaxFrameLimit : static_cast<size_t>(LengthSpin->value()));
    FFeed.SetReading(R);
    ShowReading();
    Table->viewport()->update();
}

void TFramesForm::FramingChosen() {
    TFrameReading R = FFeed.Reading();
    std::string Error;
    if (!ReadFraming(FramingCombo->currentText().trimmed().toStdString(), R, Error)) {
        // The framing in use stays; the typed name stays to be mended.
        ReadingStatus->setText(QString::fromStdString(Error));
        return;
    }
    SetReading(R);
}

bool TFramesForm::FindBad() {
    const QModelIndex Current = Table->currentIndex();
    std::optional<size_t> From;
    if (Current.isValid()) From = static_cast<size_t>(Current.row());
    FBadFind = std::make_unique<TBadFind>(FModel->History(), From);
    FindStatus->setText(QStringLiteral("Searching..."));
    BadSlice();
    return FBadFind == nullptr && FindStatus->text().isEmpty();
}

void TFramesForm::BadSlice() {
    if (!FBadFind) {
        FBadTimer->stop();
        return;
    }
    // Rows at a time until the slice's time is up: the event loop runs
    // between slices, and frames go on coming.
    QElapsedTimer Slice;
    Slice.start();
    while (!FBadFind->Step(FModel->History(), 4096))
        if (Slice.elapsed() >= pace::FindSliceMs) {
            FBadTimer->start();
            return;
        }
    FBadTimer->stop();
    const std::optional<size_t> Found = FBadFind->Match(FModel->History());
    FBadFind.reset();
    if (!Found) {
        FindStatus->setText(QStringLiteral("No bad frames"));
        return;
    }
    FindStatus->clear();
    const QModelIndex At = FModel->index(static_cast<int>(*Found), 0);
    Table->selectionModel()->setCurrentIndex(At, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Table->scrollTo(At, QAbstractItemView::PositionAtCenter);
}

void TFramesForm::SetFindPace(uint64_t PieceUnits, int SliceMs) { FFind->SetPace(PieceUnits, SliceMs); }
void TFramesForm::StopFind() { FFind->Close(); }
bool TFramesForm::Searching() const { return FFind->Searching(); }
bool TFramesForm::FindNext(bool Backward) { return FFind->FindNext(Backward); }

std::unique_ptr<TFindSearch> TFramesForm::StartSearch(const std::vector<uint8_t>& Pattern, bool Backward) {
    const QModelIndex Current = Table->currentIndex();
    std::optional<size_t> From;
    if (Current.isValid()) From = static_cast<size_t>(Current.row());
    return std::make_unique<TRowsSearch>(Pattern, Table, FModel, From, Backward);
}

void TFramesForm::keyPressEvent(QKeyEvent* Event) {
    if (FFind->Key(Event)) return; // Esc stops a search
    QWidget::keyPressEvent(Event);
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
    FRefreshMs = std::max(pace::ScreenFrameMs(S ? S->refreshRate() : 0.0), pace::QuietTakeMs);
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
    const int Next = C.Added >= static_cast<size_t>(Page) ? pace::FloodTakeMs
                     : C.Added > 0                        ? std::max(pace::StreamTakeMs, FRefreshMs)
                                                          : FRefreshMs;
    if (FTimer->isActive() && FTimer->interval() != Next) FTimer->setInterval(Next);
}

std::vector<std::pair<int, int>> TFramesForm::SelectedRows() const {
    // From the selection's ranges, not its rows one by one: all of a long
    // history may be selected.
    std::vector<std::pair<int, int>> Rows;
    for (const QItemSelectionRange& R : Table->selectionModel()->selection()) Rows.emplace_back(R.top(), R.bottom());
    std::sort(Rows.begin(), Rows.end());
    // A frame's continuation rows go with it: a copy holds frames whole.
    const TFrameHistory& History = FModel->History();
    for (auto& R : Rows)
        while (static_cast<size_t>(R.second) + 1 < History.Size() &&
               History.Row(static_cast<size_t>(R.second) + 1).Kind == rkContinuation)
            ++R.second;
    std::vector<std::pair<int, int>> Joined;
    for (const auto& R : Rows) {
        if (!Joined.empty() && R.first <= Joined.back().second + 1)
            Joined.back().second = std::max(Joined.back().second, R.second);
        else Joined.push_back(R);
    }
    return Joined;
}

std::optional<std::string> TFramesForm::SelectedText(bool Hex, size_t MaxBytes) const {
    const TFrameHistory& History = FModel->History();
    const std::vector<std::pair<int, int>> Rows = SelectedRows();
    // Measured before it is written, so a copy too large takes no memory.
    size_t Size = 0;
    for (const auto& [First, Last] : Rows)
        for (int R = First; R <= Last; ++R) {
            const TFrameRow& Row = History.Row(static_cast<size_t>(R));
            if (Hex && Row.Kind == rkEvent) continue;
            if (!Hex && FModel->Lines()) {
                Size += LineRowText(Row).size() + 1;
                if (Size > MaxBytes) return std::nullopt;
                continue;
            }
            const size_t N = Row.Bytes.size();
            // As hex, a frame is one line: a blank instead of the newline
            // before each of its continuations, the same size.
            Size += (Hex ? (N > 0 ? 3 * N - 1 : 0) : FrameRowTextSize(Row)) + 1;
            if (Size > MaxBytes) return std::nullopt;
        }
    std::string Text;
    Text.reserve(Size);
    for (const auto& [First, Last] : Rows)
        for (int R = First; R <= Last; ++R) {
            const TFrameRow& Row = History.Row(static_cast<size_t>(R));
            if (Hex && Row.Kind == rkEvent) continue;
            if (Hex && Row.Kind == rkContinuation && R > First && !Text.empty()) Text.back() = ' ';
            Text += Hex ? FrameRowHex(Row) : FModel->Lines() ? LineRowText(Row) : FrameRowText(Row);
            Text += '\n';
        }
    return Text;
}

bool TFramesForm::CopySelected(bool Hex) {
    const std::optional<std::string> Text = SelectedText(Hex, MaxCopyBytes);
    if (!Text) {
        size_t Rows = 0;
        for (const auto& [First, Last] : SelectedRows()) Rows += static_cast<size_t>(Last - First + 1);
        ShowErrorBox(QStringLiteral("Unable to copy: the %1 selected rows make more text than one copy takes (%2 MiB). "
                                    "Select fewer rows, or capture the traffic to a file instead.")
                         .arg(Rows)
                         .arg(MaxCopyBytes >> 20),
                     this);
        return false;
    }
    if (Text->empty()) return false;
    QApplication::clipboard()->setText(QString::fromStdString(*Text));
    return true;
}

} // namespace bp

namespace bp {

void TFramesForm::SetTapped(bool Tapped) {
    if (Tapped == (FilterCombo->count() > 3)) return;
    if (Tapped) {
        FilterCombo->addItems({QStringLiteral("A"), QStringLiteral("B")});
        FilterCombo->setItemText(0, QStringLiteral("All"));
    } else {
        // A filter of a direction gone shows everything.
        if (FilterCombo->currentIndex() > 2) FilterCombo->setCurrentIndex(0);
        FilterCombo->removeItem(4);
        FilterCombo->removeItem(3);
        FilterCombo->setItemText(0, QStringLiteral("Both"));
    }
}

TFramesSettings TFramesForm::Settings() const {
    TFramesSettings S;
    if (FPlaced) S.Geometry = geometry();
    // A tap's directions are not kept: the next run may have no tap.
    S.Filter = FModel->History().Filter();
    if (S.Filter == ffA || S.Filter == ffB) S.Filter = ffBoth;
    S.MaxFrameBytes = LengthSpin->value();
    S.KeptRows = KeepSpin->value();
    S.RecordClosed = RecordMenu->isChecked();
    const TFrameReading R = FFeed.Reading();
    S.Framing = FramingName(R.Framing);
    S.Decode = std::string(DecoderName(R.Decoder));
    S.Check = CheckName(R);
    S.Lines = FModel->Lines();
    if (S.Lines && FFramingBeforeLines) S.Framing = FramingName(*FFramingBeforeLines);
    return S;
}

void TFramesForm::ApplySettings(const TFramesSettings& S) {
    FilterCombo->setCurrentIndex(S.Filter == ffRx ? 1 : S.Filter == ffTx ? 2 : 0);
    LengthSpin->setValue(S.MaxFrameBytes);
    KeepSpin->setValue(S.KeptRows);
    RecordMenu->setChecked(S.RecordClosed);
    // Names the settings file read and checked already; the view after
    // them, which may cut by lines.
    FModel->SetLines(false);
    FFramingBeforeLines.reset();
    TFrameReading R;
    std::string Error;
    if (ReadFraming(S.Framing, R, Error) && ReadDecoder(S.Decode, R, Error) && ReadCheck(S.Check, R, Error))
        SetReading(R);
    SetLinesView(S.Lines);
    if (S.Geometry) {
        setGeometry(*S.Geometry);
        FPlaced = true;
    }
}

} // namespace bp
