// SPDX-License-Identifier: GPL-3.0-or-later
// The Frames window over a feed: the rows and their columns, following new
// rows unless scrolled back or a row is selected, the filter, and the copies.
#include "frames/FramesForm.h"
#include "capture/Capture.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QuietScrollBar.h"
#include "serial/PortSettings.h"
#include "terminal/Copy.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bp::test {
namespace {

using namespace std::chrono_literals;

void EnsureApp() {
    static int Argc = 1;
    static char Name[] = "test_frames";
    static char* Argv[] = {Name, nullptr};
    if (!QApplication::instance()) new QApplication(Argc, Argv);
}

class FramesFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        Make(1000);
    }
    void Make(size_t Capacity) {
        Form = std::make_unique<TFramesForm>(Capacity);
        Form->Feed().SetTiming(FrameTimingFor(CharacterTime(115200, 8, prNone, sbOneStopBit)));
        Form->show();
    }
    QString Cell(int Row, int Column) const { return Form->Model()->index(Row, Column).data().toString(); }
    // N frames of one byte, alternating RX and TX, 10 ms apart.
    void Frames(int N) {
        for (int I = 0; I < N; ++I) {
            const uint8_t B = static_cast<uint8_t>(I);
            At += 10ms;
            I % 2 ? Form->Feed().Sent(&B, 1, At) : Form->Feed().Received(&B, 1, At);
        }
        Form->Feed().Marked(cmBreak, {}, At + 10ms); // ends the last one
        Form->Refresh();
        QApplication::processEvents(); // the view lays its rows out
    }
    std::unique_ptr<TFramesForm> Form;
    TSteadyTime At = std::chrono::steady_clock::now();
};

TEST_F(FramesFormTest, AnswerFollowsItsQuestionWithItsGap) {
    EXPECT_TRUE(Form->Feeding());
    const std::string Ask = "AT\r", Answer = "OK\r\n";
    const TSteadyTime T = std::chrono::steady_clock::now();
    Form->Feed().Sent(reinterpret_cast<const uint8_t*>(Ask.data()), Ask.size(), T);
    Form->Feed().Received(reinterpret_cast<const uint8_t*>(Answer.data()), Answer.size(), T + 12345us);
    Form->Feed().Marked(cmLost, "device gone", T + 1s);
    Form->Refresh();
    TFramesModel* M = Form->Model();
    ASSERT_EQ(M->rowCount(), 3);
    using C = TFramesModel;
    EXPECT_EQ(Cell(0, C::colDir), "TX");
    EXPECT_EQ(Cell(0, C::colGap), "-");
    EXPECT_EQ(Cell(0, C::colHex), "41 54 0D");
    EXPECT_EQ(Cell(1, C::colDir), "RX");
    EXPECT_EQ(Cell(1, C::colGap), "12.345");
    EXPECT_EQ(Cell(1, C::colLength), "4");
    EXPECT_EQ(Cell(1, C::colChars), "OK..");
    EXPECT_EQ(Cell(2, C::colHex), "port lost: device gone");
    // What runs past a column shows whole in its tip.
    EXPECT_EQ(M->index(2, C::colHex).data(Qt::ToolTipRole).toString(), "port lost: device gone");
    EXPECT_EQ(M->index(1, C::colChars).data(Qt::ToolTipRole).toString(), "OK..");
    EXPECT_NE(M->index(0, 0).data(Qt::ForegroundRole), M->index(1, 0).data(Qt::ForegroundRole));
    Form->hide();
    EXPECT_FALSE(Form->Feeding());
}

TEST_F(FramesFormTest, FollowsUnlessScrolledBackOrSelected) {
    QScrollBar* Bar = Form->Table->verticalScrollBar();
    Frames(200);
    ASSERT_GT(Bar->maximum(), 0);
    EXPECT_EQ(Bar->value(), Bar->maximum());
    Bar->setValue(0); // scrolled back: stays
    Frames(50);
    EXPECT_EQ(Bar->value(), 0);
    Bar->setValue(Bar->maximum());
    Frames(50);
    EXPECT_EQ(Bar->value(), Bar->maximum());
    Form->Table->selectRow(Form->Model()->rowCount() - 1); // a row selected: stays
    const int Value = Bar->value();
    Frames(50);
    EXPECT_EQ(Bar->value(), Value);
    EXPECT_LT(Value, Bar->maximum());
}

TEST_F(FramesFormTest, FilterShowsOneDirectionWithTheEvents) {
    Frames(6);                             // RX TX RX TX RX TX, break
    Form->FilterCombo->setCurrentIndex(2); // TX
    ASSERT_EQ(Form->Model()->rowCount(), 4);
    for (int R = 0; R < 3; ++R) EXPECT_EQ(Cell(R, TFramesModel::colDir), "TX");
    EXPECT_EQ(Cell(3, TFramesModel::colHex), "break");
    Form->FilterCombo->setCurrentIndex(0);
    EXPECT_EQ(Form->Model()->rowCount(), 7);
}

TEST_F(FramesFormTest, CopiesSelectedRowsAsLinesOrHex) {
    Frames(4);
    Form->Table->selectRow(1);
    Form->Table->selectionModel()->select(Form->Model()->index(4, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    QTest::keyClick(Form->Table, Qt::Key_C, Qt::ControlModifier);
    const QStringList Lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(Lines.size(), 2);
    // The log's line: the hex padded with blank columns to the longest row.
    EXPECT_TRUE(
        Lines[0].endsWith("+    10.000  TX  01 " + QString(3 * (TFrameFeed::DefaultMaxFrameBytes - 1), ' ') + " ."))
        << Lines[0].toStdString();
    EXPECT_TRUE(Lines[1].endsWith("-- break")) << Lines[1].toStdString();
    const QList<QAction*> Menu = Form->PopupMenu->actions();
    ASSERT_GE(Menu.size(), 2);
    Menu[1]->trigger(); // Copy as hex: the frame's bytes, no event
    EXPECT_EQ(QApplication::clipboard()->text(), "01\n");
}

// The rows' copy is the capture log's lines for the same traffic, at the
// same longest frame: times, gaps (rounded alike), padded hex, characters,
// continuations and events.
TEST_F(FramesFormTest, CopyGivesTheLogsLines) {
    setenv("TZ", "UTC0", 1);
    tzset();
    TTempFolder Dir;
    const std::string Raw = Dir.Path() + "/capture.bin", Log = Dir.Path() + "/capture.txt";
    TCapture Capture;
    TCaptureOptions Options;
    Options.Timing = FrameTimingFor(CharacterTime(115200, 8, prNone, sbOneStopBit));
    Options.IncludeSent = true;
    Options.IdleWrite = 0ms;
    Options.MaxFrameBytes = Form->Feed().MaxFrameBytes();
    Options.Anchor = Form->Feed().Anchor();
    ASSERT_TRUE(Capture.Start(Raw, Log, Options));
    const std::string Ask = "AT\r", Answer = "OK\r\n", Long(70, '\x7F');
    auto Both = [&](TFrameDir Dir, const std::string& Bytes, TSteadyTime T) {
        const auto* Data = reinterpret_cast<const uint8_t*>(Bytes.data());
        if (Dir == fdTx) {
            Capture.Sent(Data, Bytes.size(), T);
            Form->Feed().Sent(Data, Bytes.size(), T);
        } else {
            Capture.Received(Data, Bytes.size(), T);
            Form->Feed().Received(Data, Bytes.size(), T);
        }
    };
    Both(fdTx, Ask, At);
    Both(fdRx, Answer, At + 6234567ns);
    Both(fdRx, Long, At + 2s);
    Capture.Marked(cmLost, "input/output error", At + 3s);
    Form->Feed().Marked(cmLost, "input/output error", At + 3s);
    Capture.Stop();
    std::vector<std::string> Want;
    std::istringstream In(ReadFileString(Log));
    for (std::string L; std::getline(In, L);)
        if (!L.starts_with("#") && !L.ends_with("-- capture stopped")) Want.push_back(L);
    ASSERT_EQ(Want.size(), 5u);
    EXPECT_TRUE(Want[1].find("+     6.235  RX") != std::string::npos) << Want[1];

    Form->Refresh();
    Form->Table->selectAll();
    QApplication::clipboard()->clear();
    QTest::keyClick(Form->Table, Qt::Key_C, Qt::ControlModifier);
    std::vector<std::string> Got;
    for (const QString& L : QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts))
        Got.push_back(L.toStdString());
    EXPECT_EQ(Got, Want);
}

// Find from the pattern field: Enter selects the next row holding the bytes
// and shows it, F3 goes on round, Shift+F3 back; text and hex patterns, a
// malformed one says why and moves nothing.
TEST_F(FramesFormTest, FindSelectsAndShowsTheRow) {
    Frames(200); // bytes 0..199, one per row
    QScrollBar* Bar = Form->Table->verticalScrollBar();
    auto Current = [&] { return Form->Table->currentIndex().row(); };
    QTest::keyClick(Form->Table, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(Form->FindEdit->hasFocus());
    QTest::keyClicks(Form->FindEdit, "0a");
    QTest::keyClick(Form->FindEdit, Qt::Key_Return);
    EXPECT_EQ(Current(), 10);
    EXPECT_TRUE(Form->Table->selectionModel()->isRowSelected(10));
    EXPECT_LT(Bar->value(), Bar->maximum()); // scrolled up to it, and stays
    Frames(5);
    EXPECT_EQ(Current(), 10);
    EXPECT_EQ(Form->Table->selectionModel()->selectedRows().size(), 1);
    QTest::keyClick(Form->FindEdit, Qt::Key_F3, Qt::ShiftModifier); // the only one: round to itself
    EXPECT_EQ(Current(), 10);
    Form->FindModeCombo->setCurrentIndex(1); // text: "A" is 0x41
    Form->FindEdit->setText("A");
    QTest::keyClick(Form->Table, Qt::Key_F3);
    EXPECT_EQ(Current(), 0x41);
    Form->FindEdit->setText("\\x02"); // after row 0x41, only in the second batch
    EXPECT_TRUE(Form->FindNext(false));
    EXPECT_EQ(Current(), 203);        // a break row ends the first batch
    Form->FindEdit->setText("break"); // an event, by its words
    EXPECT_TRUE(Form->FindNext(false));
    EXPECT_EQ(Current(), 206);
    Form->FindEdit->setText("\\xFF");
    EXPECT_FALSE(Form->FindNext(false));
    EXPECT_EQ(Form->FindStatus->text(), "No matches"); // the Receive window's words
    EXPECT_EQ(Current(), 206);
}

// The find bar is the Receive window's: a pattern that cannot be read says
// in which column and why, at once and again on Enter, and moves nothing; a
// readable one clears it.
TEST_F(FramesFormTest, MalformedPatternTellsItsColumn) {
    Frames(20);
    Form->Table->selectRow(3);
    const int Current = 3;
    const struct {
        int Mode;
        const char* Pattern;
        const char* Starts;
    } Cases[] = {{0, "4G", "Column 2: "}, {0, "0D 0", "Column 4: "}, {1, "ab\\q", "Column 3: "}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Pattern);
        Form->FindModeCombo->setCurrentIndex(C.Mode);
        Form->FindEdit->setText(C.Pattern);
        EXPECT_TRUE(Form->FindStatus->text().startsWith(C.Starts)) << Form->FindStatus->text().toStdString();
        QTest::keyClick(Form->FindEdit, Qt::Key_Return);
        EXPECT_TRUE(Form->FindStatus->text().startsWith(C.Starts)) << Form->FindStatus->text().toStdString();
        EXPECT_FALSE(Form->Searching());
        EXPECT_EQ(Form->Table->currentIndex().row(), Current);
    }
    Form->FindModeCombo->setCurrentIndex(0);
    Form->FindEdit->setText("05");
    EXPECT_TRUE(Form->FindStatus->text().isEmpty());
}

// A search over many rows runs in slices from the event loop: the key returns
// with "Searching..." and nothing selected, rows still come in and other
// events run between slices, and a later slice selects the row. Esc or a new
// pattern ends a search before it finds anything.
TEST_F(FramesFormTest, FindRunsInSlices) {
    Make(20000);
    std::vector<uint8_t> Zeros(64, 0);
    for (int I = 0; I < 5000; ++I) Form->Feed().Received(Zeros.data(), Zeros.size(), At += 10ms);
    const uint8_t Sought[] = {0x7E, 0x01, 0x02};
    Form->Feed().Received(Sought, sizeof Sought, At += 10ms);
    Frames(3);
    const int Row = 5000;
    ASSERT_EQ(Cell(Row, TFramesModel::colHex), "7E 01 02");
    Form->SetFindPace(1000, 0); // a slice does a thousandth of the bytes
    Form->FindEdit->setText("7E 01 02");
    auto Start = [&] {
        Form->Table->clearSelection();
        Form->Table->setCurrentIndex({});
        EXPECT_FALSE(Form->FindNext(false));
        EXPECT_TRUE(Form->Searching());
        EXPECT_EQ(Form->FindStatus->text(), QStringLiteral("Searching\u2026"));
        EXPECT_FALSE(Form->Table->selectionModel()->hasSelection());
    };
    Start();
    bool Ran = false;
    QTimer::singleShot(0, [&] { Ran = true; });
    Frames(2); // rows come while it searches
    int Slices = 0;
    for (; Form->Searching() && Slices < 100000; ++Slices) QApplication::processEvents();
    EXPECT_GT(Slices, 10);
    EXPECT_TRUE(Ran);
    EXPECT_FALSE(Form->Searching());
    EXPECT_EQ(Form->Table->currentIndex().row(), Row);
    EXPECT_TRUE(Form->FindStatus->text().isEmpty());

    Start();
    QTest::keyClick(Form->FindEdit, Qt::Key_Escape);
    EXPECT_FALSE(Form->Searching());
    Start();
    Form->FindEdit->setText("7E 01");
    EXPECT_FALSE(Form->Searching());
    for (int I = 0; I < 100; ++I) QApplication::processEvents();
    EXPECT_FALSE(Form->Table->selectionModel()->hasSelection());
}

// A copy larger than one copy takes is refused with a message and leaves the
// clipboard as it was; the size it is judged on is the text's own.
TEST_F(FramesFormTest, CopyOverTheBoundIsRefused) {
    Make(20000);
    Form->LengthSpin->setValue(256);
    std::vector<uint8_t> Frame(256, 0x41);
    const size_t LineBytes = 1060; // a 256-byte row's line, about
    const int Rows = static_cast<int>(MaxCopyBytes / LineBytes) + 100;
    for (int I = 0; I < Rows; ++I) Form->Feed().Received(Frame.data(), Frame.size(), At += 10ms);
    Frames(1);
    QStringList Errors;
    ErrorBoxHook() = [&](const QString& Text) { Errors << Text; };
    QApplication::clipboard()->setText("before");
    Form->Table->setFocus();
    QTest::keyClick(Form->Table, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form->Table, Qt::Key_C, Qt::ControlModifier);
    ErrorBoxHook() = nullptr;
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("16 MiB")) << Errors[0].toStdString();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    // At the bound exactly, it is copied.
    for (const bool Hex : {false, true}) {
        const std::optional<std::string> All = Form->SelectedText(Hex, SIZE_MAX);
        ASSERT_TRUE(All);
        EXPECT_TRUE(Form->SelectedText(Hex, All->size()));
        EXPECT_FALSE(Form->SelectedText(Hex, All->size() - 1));
    }
}

// A pasted pattern longer than the line edit's default cap is kept whole and
// searched; one longer than a pattern takes is not pasted, and the status
// says so.
TEST_F(FramesFormTest, LongPastedPatternKeptWhole) {
    std::vector<uint8_t> Frame(16383, 0);
    Frame.back() = 1;
    Form->LengthSpin->setValue(256);
    Form->Feed().Received(Frame.data(), Frame.size(), At += 10ms);
    Frames(1);
    QString Pattern = QStringLiteral("00 ").repeated(16382) + QStringLiteral("01");
    QApplication::clipboard()->setText(Pattern);
    Form->FindEdit->setFocus();
    QTest::keyClick(Form->FindEdit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Form->FindEdit->text(), Pattern);
    Form->SetFindPace(UINT64_MAX, 0);
    EXPECT_TRUE(Form->FindNext(false));
    EXPECT_EQ(Form->Table->currentIndex().row(), 0);
    QApplication::clipboard()->setText(QString((1 << 20) - Pattern.size() + 1, QLatin1Char('0')));
    QTest::keyClick(Form->FindEdit, Qt::Key_End);
    QTest::keyClick(Form->FindEdit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Form->FindEdit->text(), Pattern);
    EXPECT_TRUE(Form->FindStatus->text().contains("Not pasted")) << Form->FindStatus->text().toStdString();
    // The same from the line's context menu.
    Form->FindStatus->clear();
    QContextMenuEvent Menu(QContextMenuEvent::Mouse, QPoint(5, 5), Form->FindEdit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Form->FindEdit, &Menu);
    QAction* Paste = nullptr;
    for (QMenu* M : Form->FindEdit->findChildren<QMenu*>())
        for (QAction* A : M->actions())
            if (A->text().startsWith("&Paste")) Paste = A;
    ASSERT_NE(Paste, nullptr);
    Paste->trigger();
    EXPECT_EQ(Form->FindEdit->text(), Pattern);
    EXPECT_TRUE(Form->FindStatus->text().contains("Not pasted"));
    if (QWidget* Popup = QApplication::activePopupWidget()) Popup->close();
}

// At the window's first size, the hex and characters columns hold a row of
// the longest length whole (the view scrolls sideways to them), and an
// event's words run whole across the two; a longer row length widens them.
TEST_F(FramesFormTest, LongestRowShowsWhole) {
    const std::string Nmea = "$GPRMC,092750,A,5321.68,N,00630.337,W,0.02,31.66,280511,,,A*6D\r\n";
    ASSERT_EQ(Nmea.size(), 64u);
    ASSERT_EQ(Form->LengthSpin->value(), 64);
    Form->Feed().Received(reinterpret_cast<const uint8_t*>(Nmea.data()), Nmea.size(), At += 10ms);
    Form->Feed().Marked(cmOpened, "port 5 (/dev/pts/0 (link com5)), 115200 baud, 8N1, no flow control", At += 10ms);
    Form->Refresh();
    QApplication::processEvents();
    const QFontMetrics Metrics(Form->Table->font());
    auto Fits = [&](int Row, int Column) {
        const int Room = Form->Table->columnWidth(Column) - 6;
        return Metrics.horizontalAdvance(Cell(Row, Column)) <= Room;
    };
    EXPECT_TRUE(Fits(0, TFramesModel::colHex));
    EXPECT_TRUE(Fits(0, TFramesModel::colChars));
    const int EventRoom =
        Form->Table->columnWidth(TFramesModel::colHex) + Form->Table->columnWidth(TFramesModel::colChars) - 6;
    EXPECT_LE(Metrics.horizontalAdvance(Cell(1, TFramesModel::colHex)), EventRoom);
    QScrollBar* Bar = Form->Table->horizontalScrollBar();
    const int Columns = Form->Table->horizontalHeader()->length();
    EXPECT_EQ(Bar->maximum(), Columns - Form->Table->viewport()->width());
    EXPECT_GT(Bar->maximum(), 0);
    Form->LengthSpin->setValue(256);
    const std::string Long(256, 'x');
    Form->Feed().Received(reinterpret_cast<const uint8_t*>(Long.data()), Long.size(), At += 10ms);
    Frames(1);
    EXPECT_TRUE(Fits(2, TFramesModel::colHex));
    EXPECT_TRUE(Fits(2, TFramesModel::colChars));
}

// The pixels of the table's rows as the window shows them (its backing
// store), and the height of what was painted since the last look.
class TShownRows : public QObject {
public:
    explicit TShownRows(TFramesForm& Form) : FForm(Form) { Form.Table->viewport()->installEventFilter(this); }
    QImage Image() const {
        QWidget* Rows = FForm.Table->viewport();
        const QRect Area(Rows->mapTo(&FForm, QPoint(0, 0)), Rows->size());
        return FForm.screen()->grabWindow(FForm.winId()).toImage().copy(Area);
    }
    int TakePainted() { return std::exchange(FPainted, 0); }
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint)
            FPainted += static_cast<QPaintEvent*>(Event)->region().boundingRect().height();
        return false;
    }

private:
    TFramesForm& FForm;
    int FPainted = 0;
};

// Taking rows in paints the rows that came into view and little more, and the
// window then shows what a paint of all of it would: from an empty table, past
// a full one, following with the oldest rows dropped at the kept rows' limit,
// and scrolled back at that limit (the rows in view move up as rows leave).
// At the limit the scroll bars look the same take after take, and the style
// draws them no more.
TEST_F(FramesFormTest, TakingRowsPaintsOnlyWhatCame) {
    Make(60);
    QApplication::processEvents();
    TShownRows Shown(*Form);
    QScrollBar* Bar = Form->Table->verticalScrollBar();
    const int Row = Form->Table->verticalHeader()->defaultSectionSize();
    const int Full = Form->Table->viewport()->height();
    ASSERT_GT(Full, 8 * Row);
    const std::array<TQuietScrollBar*, 2> Bars{static_cast<TQuietScrollBar*>(Form->Table->verticalScrollBar()),
                                               static_cast<TQuietScrollBar*>(Form->Table->horizontalScrollBar())};
    auto Drawn = [&] {
        int N = 0;
        for (TQuietScrollBar* B : Bars) N += B->Drawn();
        return N;
    };
    struct TStep {
        int Frames;    // one-byte frames, then a break row
        int ScrollTo;  // where the rows are scrolled first (-1: left as they are)
        int MostRows;  // the most rows painted (0: no bound)
        bool BarsKept; // the scroll bars show what they showed: the style draws nothing
    };
    const TStep Steps[] = {{3, -1, 0, false}, {40, -1, 0, false}, {2, -1, 5, false}, {30, -1, 0, false},
                           {2, -1, 5, true},  {2, 5, 5, false},   {1, -1, 3, true}};
    for (const TStep& S : Steps) {
        if (S.ScrollTo >= 0) {
            Bar->setValue(S.ScrollTo);
            QApplication::processEvents();
        }
        Shown.TakePainted();
        const int DrawnBefore = Drawn();
        Frames(S.Frames);
        const int Painted = Shown.TakePainted();
        if (S.BarsKept) {
            EXPECT_EQ(Drawn(), DrawnBefore) << S.Frames << " frames";
        }
        if (S.MostRows > 0) {
            EXPECT_LE(Painted, S.MostRows * Row) << S.Frames << " frames: painted " << Painted;
        }
        const QImage Taken = Shown.Image();
        Form->Table->viewport()->update();
        QApplication::processEvents();
        EXPECT_EQ(Shown.TakePainted(), Full);
        EXPECT_EQ(Taken, Shown.Image()) << "after " << S.Frames << " frames, the rows at " << Bar->value();
    }
    EXPECT_EQ(Form->Model()->rowCount(), 60);
    // Fewer rows kept, then a take before the view laid out its reset: the
    // window still shows what a full paint would.
    Form->Model()->SetCapacity(45);
    Frames(1);
    const QImage Taken = Shown.Image();
    Form->Table->viewport()->update();
    QApplication::processEvents();
    EXPECT_EQ(Taken, Shown.Image()) << "after fewer rows kept";
}

// A row wider than the view shows, wherever it is scrolled, the pixels a view
// wide enough for all of it has there: the glyphs left out as lying outside
// the view are only ever ones that could not show.
TEST_F(FramesFormTest, WideRowShowsTheSameScrolledAnywhere) {
    std::vector<uint8_t> Frame(64);
    for (size_t I = 0; I < Frame.size(); ++I) Frame[I] = static_cast<uint8_t>(0x21 + I * 7 % 94);
    Form->Feed().Received(Frame.data(), Frame.size(), At += 10ms);
    Form->Feed().Marked(cmBreak, {}, At + 10ms);
    Form->Refresh();
    QApplication::processEvents();
    TShownRows Shown(*Form);
    QTableView* Table = Form->Table;
    const int Columns = Table->horizontalHeader()->length();
    Form->resize(Columns + 200, Form->height());
    QApplication::processEvents();
    ASSERT_GE(Table->viewport()->width(), Columns);
    const QImage Whole = Shown.Image();
    Form->resize(420, Form->height());
    QApplication::processEvents();
    QScrollBar* Bar = Table->horizontalScrollBar();
    ASSERT_GT(Bar->maximum(), 0);
    for (int Value : {0, Bar->maximum() / 3, Bar->maximum() / 2, Bar->maximum()}) {
        Bar->setValue(Value);
        QApplication::processEvents();
        const QImage Part = Shown.Image();
        const int Offset = -Table->columnViewportPosition(0);
        EXPECT_EQ(Part, Whole.copy(Offset, 0, Part.width(), Part.height())) << "scrolled to " << Offset;
    }
}

// A handle that only shrinks as rows come is drawn at the pace, not at each
// take, and then shows where it is; an end reached shows at once.
TEST_F(FramesFormTest, ScrollBarHandleFollowsAtItsPace) {
    Frames(40);
    auto* Bar = static_cast<TQuietScrollBar*>(Form->Table->verticalScrollBar());
    ASSERT_GT(Bar->maximum(), 0);
    ASSERT_EQ(Bar->value(), Bar->maximum());
    constexpr int Never = 3600 * 1000;
    auto DrawnWithin = [&](int Ms, int Before) {
        for (int I = 0; I < Ms / 20 && Bar->Drawn() == Before; ++I) QTest::qWait(20);
        return Bar->Drawn() - Before;
    };
    Bar->SetPaceMs(Never, Never);
    const int Drawn = Bar->Drawn();
    for (int I = 0; I < 5; ++I) Frames(3);
    EXPECT_EQ(Bar->Drawn(), Drawn);
    Bar->setValue(0); // the top: at once
    QApplication::processEvents();
    EXPECT_EQ(Bar->Drawn(), Drawn + 1);
    // Following the end, the shrinking handle keeps to the follow pace...
    Bar->SetPaceMs(50, Never);
    Bar->setValue(Bar->maximum());
    QApplication::processEvents();
    EXPECT_EQ(DrawnWithin(300, Bar->Drawn()), 0) << "nothing left to draw at the end";
    const int AtEnd = Bar->Drawn();
    Frames(3);
    EXPECT_EQ(DrawnWithin(300, AtEnd), 0) << "followed at the move pace";
    // ...and a handle moved away from the end to the move pace.
    Bar->setValue(Bar->maximum() - 2); // the end left: at once
    QApplication::processEvents();
    const int Left = Bar->Drawn();
    Bar->setValue(Bar->maximum() - 4);
    EXPECT_EQ(DrawnWithin(2000, Left), 1);
    Bar->SetPaceMs(Never, 50);
    Bar->setValue(Bar->maximum());
    QApplication::processEvents();
    const int Followed = Bar->Drawn();
    Frames(3); // the handle shrinks again, within the pace of the last drawing
    EXPECT_EQ(DrawnWithin(2000, Followed), 1);
}

// The popup menu opens from the keyboard too, its items with mnemonics.
TEST_F(FramesFormTest, PopupMenuFromTheKeyboard) {
    Frames(3);
    for (const QKeyCombination Key : {QKeyCombination(Qt::ShiftModifier, Qt::Key_F10), QKeyCombination(Qt::Key_Menu)}) {
        Form->Table->setFocus();
        QTest::keyClick(Form->Table, Key.key(), Key.keyboardModifiers());
        EXPECT_TRUE(Form->PopupMenu->isVisible());
        Form->PopupMenu->hide();
    }
    for (QAction* A : Form->PopupMenu->actions()) {
        if (!A->isSeparator()) {
            EXPECT_TRUE(A->text().contains('&')) << A->text().toStdString();
        }
    }
}

} // namespace
} // namespace bp::test

namespace bp::test {
namespace {

// Frames read by the choices: NMEA sentences cut by lines, the Check and
// Decode columns shown once something reads them, the bad row marked and
// found by F4 round past the end, and the choices remembered.
TEST_F(FramesFormTest, DecodedRowsAndFindBadFrame) {
    EXPECT_TRUE(Form->Table->isColumnHidden(TFramesModel::colDecode));
    EXPECT_TRUE(Form->Table->isColumnHidden(TFramesModel::colCheck));
    // Chosen from the keyboard: a typed framing, the decoder by the arrows.
    Form->FramingCombo->setFocus();
    Form->FramingCombo->lineEdit()->selectAll();
    QTest::keyClicks(Form->FramingCombo, "hex:0");
    QTest::keyClick(Form->FramingCombo, Qt::Key_Return);
    EXPECT_FALSE(Form->ReadingStatus->text().isEmpty()); // not a framing: the one in use stays
    EXPECT_EQ(Form->Reading().Framing.Kind, fgGap);
    Form->FramingCombo->lineEdit()->selectAll();
    QTest::keyClicks(Form->FramingCombo, "crlf");
    QTest::keyClick(Form->FramingCombo, Qt::Key_Return);
    QTest::keyClick(Form->DecodeCombo, Qt::Key_Down);
    QTest::keyClick(Form->DecodeCombo, Qt::Key_Down); // none, modbus-rtu, nmea
    EXPECT_TRUE(Form->ReadingStatus->text().isEmpty());
    EXPECT_EQ(Form->Reading().Framing.Kind, fgDelimiter);
    EXPECT_EQ(Form->Reading().Decoder, dkNmea);
    EXPECT_FALSE(Form->Table->isColumnHidden(TFramesModel::colDecode));
    EXPECT_FALSE(Form->Table->isColumnHidden(TFramesModel::colCheck));

    const std::string Good = "$GPGLL,4916.45,N,12311.12,W,225444,A*31\r\n";
    const std::string Bad = "$GPGLL,4916.45,N,12311.12,W,225444,A*30\r\n";
    const std::string Stream = Good + Bad + Good + Bad + Good;
    for (size_t I = 0; I < Stream.size(); I += 7)
        Form->Feed().Received(reinterpret_cast<const uint8_t*>(Stream.data()) + I,
                              std::min<size_t>(7, Stream.size() - I), At += 1ms);
    Form->Refresh();
    QApplication::processEvents();
    ASSERT_EQ(Form->Model()->rowCount(), 5);
    for (int R = 0; R < 5; ++R) {
        const bool IsBad = R % 2 == 1;
        EXPECT_EQ(Cell(R, TFramesModel::colCheck), IsBad ? "bad" : "good") << R;
        EXPECT_TRUE(Cell(R, TFramesModel::colDecode).startsWith("GP GLL lat=4916.45")) << R;
        EXPECT_EQ(Form->Model()->index(R, TFramesModel::colHex).data(Qt::BackgroundRole).isValid(), IsBad) << R;
        EXPECT_EQ(Cell(R, TFramesModel::colLength), QString::number(Good.size()));
    }
    // The sentence is longer than the row: the tip has it whole.
    EXPECT_EQ(Form->Model()->index(0, TFramesModel::colChars).data(Qt::ToolTipRole).toString(),
              QString::fromStdString("$GPGLL,4916.45,N,12311.12,W,225444,A*31.."));

    Form->Table->setFocus();
    auto Selected = [&] { return Form->Table->currentIndex().row(); };
    QTest::keyClick(Form->Table, Qt::Key_F4);
    EXPECT_EQ(Selected(), 1);
    QTest::keyClick(Form->Table, Qt::Key_F4);
    EXPECT_EQ(Selected(), 3);
    QTest::keyClick(Form->Table, Qt::Key_F4); // round past the end
    EXPECT_EQ(Selected(), 1);
    EXPECT_TRUE(Form->FindStatus->text().isEmpty());

    const TFramesSettings S = Form->Settings();
    EXPECT_EQ(S.Framing, "crlf");
    EXPECT_EQ(S.Decode, "nmea");
    EXPECT_EQ(S.Check, "none");
    // Put back: the window reads by them again; "none" everywhere shows the
    // columns of a window that only cuts by silence.
    TFramesSettings Plain = S;
    Plain.Framing = "gap";
    Plain.Decode = "none";
    Form->ApplySettings(Plain);
    EXPECT_TRUE(Form->Reading().OnlyCut());
    EXPECT_TRUE(Form->Table->isColumnHidden(TFramesModel::colDecode));
    QTest::keyClick(Form->Table, Qt::Key_Home);
    Form->Table->clearSelection();
    Form->ApplySettings(S);
    EXPECT_EQ(Form->Reading().Decoder, dkNmea);
}

// The Lines view: one row per line each way, as text with escapes and its
// time; the same find and copy; the Frames view takes its framing back.
TEST_F(FramesFormTest, LinesViewShowsOneRowPerLine) {
    Form->ViewCombo->setFocus();
    QTest::keyClick(Form->ViewCombo, Qt::Key_Down);
    ASSERT_TRUE(Form->LinesView());
    EXPECT_EQ(FramingName(Form->Reading().Framing), "lf");
    for (int C : {TFramesModel::colGap, TFramesModel::colHex, TFramesModel::colChars, TFramesModel::colDecode})
        EXPECT_TRUE(Form->Table->isColumnHidden(C)) << C;
    EXPECT_FALSE(Form->Table->isColumnHidden(TFramesModel::colText));
    auto Feed = [&](TFrameDir Dir, const std::string& Bytes) {
        const auto* Data = reinterpret_cast<const uint8_t*>(Bytes.data());
        Dir == fdTx ? Form->Feed().Sent(Data, Bytes.size(), At += 1ms)
                    : Form->Feed().Received(Data, Bytes.size(), At += 1ms);
    };
    Feed(fdTx, "AT\r\n");
    Feed(fdRx, "\r\nO");
    Feed(fdRx, "K\r\nERR\tOR\x01\r\n");
    // A sentence longer than "Longest row" is still one line.
    const std::string Sentence = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    Feed(fdRx, Sentence);
    Form->Feed().Marked(cmBreak, {}, At += 1ms);
    Form->Refresh();
    ASSERT_EQ(Form->Model()->rowCount(), 6);
    const std::string Texts[] = {
        "AT\\r\\n", "\\r\\n", "OK\\r\\n", "ERR\\tOR\\x01\\r\\n", Sentence.substr(0, Sentence.size() - 2) + "\\r\\n",
        "break"};
    for (int R = 0; R < 6; ++R) EXPECT_EQ(Cell(R, TFramesModel::colText).toStdString(), Texts[R]) << R;
    EXPECT_EQ(Cell(0, TFramesModel::colDir), "TX");
    EXPECT_EQ(Cell(3, TFramesModel::colDir), "RX");

    Form->FindModeCombo->setCurrentIndex(1); // text
    Form->FindEdit->setText("ERR\\t");
    EXPECT_TRUE(Form->FindNext(false));
    EXPECT_EQ(Form->Table->currentIndex().row(), 3);
    const std::optional<std::string> Copied = Form->SelectedText(false, 1 << 20);
    ASSERT_TRUE(Copied);
    EXPECT_EQ(Copied->substr(12), "  RX  ERR\\tOR\\x01\\r\\n\n");

    const TFramesSettings S = Form->Settings();
    EXPECT_TRUE(S.Lines);
    EXPECT_EQ(S.Framing, "gap"); // what the Frames view will cut by again
    QTest::keyClick(Form->ViewCombo, Qt::Key_Up);
    EXPECT_FALSE(Form->LinesView());
    EXPECT_EQ(Form->Reading().Framing.Kind, fgGap);
    EXPECT_TRUE(Form->Table->isColumnHidden(TFramesModel::colText));
    Form->ApplySettings(S);
    EXPECT_TRUE(Form->LinesView());
    EXPECT_EQ(FramingName(Form->Reading().Framing), "lf");
}

// With no frame bad, F4 says so and selects nothing new.
TEST_F(FramesFormTest, FindBadFrameWithNoneBad) {
    Frames(5);
    Form->Table->setFocus();
    QTest::keyClick(Form->Table, Qt::Key_F4);
    EXPECT_FALSE(Form->Table->selectionModel()->hasSelection());
    EXPECT_EQ(Form->FindStatus->text(), "No bad frames");
}

// A frame longer than the row is copied whole: its continuation rows go
// with its first, and as hex it is one line.
TEST_F(FramesFormTest, CopyTakesLongFramesWhole) {
    Form->LengthSpin->setValue(4);
    const std::vector<uint8_t> Long = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Form->Feed().Received(Long.data(), Long.size(), At);
    Form->Feed().Marked(cmBreak, {}, At + 10ms);
    Form->Refresh();
    ASSERT_EQ(Form->Model()->rowCount(), 4);
    Form->Table->selectRow(0);
    ASSERT_EQ(Form->SelectedText(true, 1 << 20), "01 02 03 04 05 06 07 08 09\n");
    const std::optional<std::string> Lines = Form->SelectedText(false, 1 << 20);
    ASSERT_TRUE(Lines);
    EXPECT_EQ(std::count(Lines->begin(), Lines->end(), '\n'), 3);
    EXPECT_EQ(Form->Model()->index(1, TFramesModel::colHex).data(Qt::ToolTipRole).toString(),
              "01 02 03 04 05 06 07 08 09");
}

} // namespace
} // namespace bp::test
