// SPDX-License-Identifier: GPL-3.0-or-later
// Find in the Receive window through its keys: the bar and the layout it
// leaves, next and previous wrapping round the ring, "n of m", the marks in
// view, hex and text patterns, a malformed one, and a count that runs in
// slices while the ring drops what it counted; the Transmit window's Ctrl+F
// stays a byte.
#include "tests/terminal/WindowFixture.h"

#include "terminal/FindBar.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace bp {
namespace {

using test::EnsureApp;
using test::FontOfWidth;

void Append(TComWindow& W, const std::vector<uint8_t>& Data) {
    W.Append(Data.data(), static_cast<int32_t>(Data.size()));
}

std::vector<uint8_t> Zeros(size_t N) { return std::vector<uint8_t>(N, 0); }

// Waits until the count and any search are done, as the event loop runs them.
void Settle(TComWindow& W) {
    QTRY_VERIFY_WITH_TIMEOUT(!W.Find().Busy(), 20000);
    W.Image(); // a paint marks what is in view
}

QString Status(TComWindow& W) { return W.Find().Bar()->StatusLabel->text(); }

// The find bar typed into as a user does.
void TypePattern(TComWindow& W, const QString& Pattern) {
    QLineEdit* Edit = W.Find().Bar()->PatternEdit;
    Edit->clear();
    QTest::keyClicks(Edit, Pattern);
}

class FindTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        EnsureApp();
        W = std::make_unique<TComWindow>();
        W->setFont(FontOfWidth(8));
        W->resize(298, 257);
        if (GetParam()) {
            W->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        }
        W->Image();
    }
    std::unique_ptr<TComWindow> W;
};

// Hidden (as created) and shown: a resize arrives differently in each.
INSTANTIATE_TEST_SUITE_P(HiddenAndShown, FindTest, ::testing::Bool());

TEST_P(FindTest, BarTakesRowsNotTheNewestBytes) {
    W->SetBufSize(4096);
    Append(*W, Zeros(1000));
    W->Image();
    const QSize Size = W->size();
    const int32_t Rows = W->Model().Rows();
    int32_t Column = 0, Row = 0;
    ASSERT_TRUE(W->GetCursorCell(Column, Row));

    QTest::keyClick(W.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_NE(W->Find().Bar(), nullptr);
    ASSERT_FALSE(W->Find().Bar()->isHidden());
    W->Image();
    const int Bar = W->Find().Bar()->height();
    EXPECT_GT(Bar, 0);
    EXPECT_EQ(W->size(), Size) << "the window keeps its size";
    EXPECT_EQ(W->Model().Rows(), (Size.height() - Bar) / W->Model().LineHeight());
    EXPECT_LT(W->Model().Rows(), Rows);
    EXPECT_LE(W->Model().Rows() * W->Model().LineHeight(), W->Find().Bar()->y()) << "no row lies under the bar";
    EXPECT_TRUE(W->GetCursorCell(Column, Row)) << "the newest byte is still in view";

    QTest::keyClick(W->Find().Bar()->PatternEdit, Qt::Key_Escape);
    EXPECT_TRUE(W->Find().Bar()->isHidden());
    W->Image();
    EXPECT_EQ(W->size(), Size);
    EXPECT_EQ(W->Model().Rows(), Rows);
    EXPECT_TRUE(W->GetCursorCell(Column, Row));

    // A window one row high grows by the bar, once, and shows its row.
    const int LH = W->Model().LineHeight();
    W->resize(298, LH);
    QApplication::processEvents();
    W->Image();
    ASSERT_EQ(W->height(), LH);
    W->Find().Open();
    for (int I = 0; I < 3; ++I) {
        QApplication::processEvents();
        W->Image();
        EXPECT_EQ(W->height(), LH + W->Find().Bar()->height());
        EXPECT_EQ(W->Model().Rows(), 1);
    }
}

TEST_P(FindTest, NextAndPreviousWrapSelectAndShowTheMatch) {
    W->SetBufSize(1 << 20);
    // "AB" at 100 and 100102, the view at the end, far from both.
    std::vector<uint8_t> Data = Zeros(120000);
    for (size_t At : {100u, 100102u}) Data[At] = 'A', Data[At + 1] = 'B';
    Append(*W, Data);
    W->Image();

    QTest::keyClick(W.get(), Qt::Key_F, Qt::ControlModifier);
    TypePattern(*W, "41 42");
    Settle(*W);
    EXPECT_EQ(Status(*W), "2 matches");
    EXPECT_TRUE(W->Find().FoundMarks().empty()) << "none in view";

    struct TStep {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        bool InBar;
        int64_t Begin;
        const char* Status;
    };
    const TStep Steps[] = {
        {Qt::Key_Return, Qt::NoModifier, true, 100, "1 of 2"}, // from the view on: wraps to the oldest
        {Qt::Key_Return, Qt::NoModifier, true, 100102, "2 of 2"},
        {Qt::Key_F3, Qt::NoModifier, false, 100, "1 of 2"}, // wraps again
        {Qt::Key_Return, Qt::ShiftModifier, true, 100102, "2 of 2"},
        {Qt::Key_F3, Qt::ShiftModifier, false, 100, "1 of 2"},
    };
    for (const TStep& S : Steps) {
        SCOPED_TRACE(::testing::Message() << "to " << S.Begin);
        QTest::keyClick(S.InBar ? static_cast<QWidget*>(W->Find().Bar()->PatternEdit) : W.get(), S.Key, S.Mods);
        Settle(*W);
        EXPECT_EQ(W->Model().Selection(), (TSeqRange{S.Begin, S.Begin + 2}));
        EXPECT_EQ(Status(*W), S.Status);
        // Scrolled into view, and marked there.
        const int64_t Top = W->Model().Ring().TopSeq();
        EXPECT_GE(S.Begin, Top);
        EXPECT_LT(S.Begin + 2, Top + int64_t{W->Model().Rows()} * W->Model().Columns());
        EXPECT_EQ(W->Find().FoundMarks(), (std::vector<TSeqRange>{{S.Begin, S.Begin + 2}}));
    }

    // Esc closes the bar and takes the marks away; the selection stays.
    const uint64_t Version = W->Find().FoundMarksVersion();
    QTest::keyClick(W.get(), Qt::Key_Escape);
    W->Image();
    EXPECT_TRUE(W->Find().FoundMarks().empty());
    EXPECT_NE(W->Find().FoundMarksVersion(), Version);
    EXPECT_EQ(W->Model().Selection(), (TSeqRange{100, 102}));
}

TEST_P(FindTest, PatternsAsHexOrTextAndWhyOneIsMalformed) {
    W->SetBufSize(4096);
    Append(*W, {'x', 'A', '\r', '\n', 'A', 'A', 'A', 'y'});
    W->Find().Open();
    struct TCase {
        TSendMode Mode;
        const char* Pattern;
        const char* Status;
        std::vector<TSeqRange> Marks;
    };
    const TCase Cases[] = {
        {smHex, "0D 0A", "1 match", {{2, 4}}},
        {smHex, "0x41,0x41", "2 matches", {{4, 7}}}, // overlapping matches marked as one stretch
        {smText, "\\r\\nA", "1 match", {{2, 5}}},
        {smText, "A", "4 matches", {{1, 2}, {4, 7}}},
        {smHex, "0D 0", "Column 4: ", {}},
        {smText, "\\q", "Column 1: ", {}},
        {smHex, "", "", {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Pattern);
        W->Find().Bar()->SetMode(C.Mode);
        TypePattern(*W, C.Pattern);
        Settle(*W);
        EXPECT_EQ(Status(*W).left(static_cast<qsizetype>(strlen(C.Status))), C.Status) << Status(*W).toStdString();
        EXPECT_EQ(W->Find().FoundMarks(), C.Marks);
    }
    // A malformed pattern finds nothing, and leaves the selection alone.
    W->Model().SetSelection({1, 2});
    TypePattern(*W, "4");
    QTest::keyClick(W->Find().Bar()->PatternEdit, Qt::Key_Return);
    Settle(*W);
    EXPECT_EQ(W->Model().Selection(), (TSeqRange{1, 2}));
}

// The count runs in slices from the event loop; bytes the ring drops between
// them leave the count, new ones join it.
TEST_P(FindTest, CountInSlicesFollowsTheRing) {
    const int32_t Size = 64 << 20;
    W->SetBufSize(Size);
    std::vector<uint8_t> Data(static_cast<size_t>(Size) - 1, 0x55);
    for (size_t At = 1000; At + 2 < Data.size(); At += 1 << 20) Data[At] = 0x7E, Data[At + 1] = 0x81;
    Append(*W, Data);
    W->Find().Open();
    TypePattern(*W, "7E 81");
    ASSERT_TRUE(W->Find().Busy()) << "a 64 MB count is left to the event loop";
    EXPECT_TRUE(Status(*W).startsWith("Counting"));
    QApplication::processEvents(); // a slice, or more
    // The ring is full: 4 MB more drop the oldest 4 matches and bring 1.
    std::vector<uint8_t> More(4 << 20, 0x55);
    More[123] = 0x7E, More[124] = 0x81;
    Append(*W, More);
    // A count that ended within the slice follows the bytes at its next refresh.
    QTRY_COMPARE_WITH_TIMEOUT(Status(*W), QStringLiteral("61 matches"), 20000);
}

// The receive path appends on its own thread while the count and searches
// run: every match found is the pattern, and the count ends right.
TEST_P(FindTest, AppendsFromAnotherThreadWhileFinding) {
    W->SetBufSize(4 << 20);
    W->Find().Open();
    TypePattern(*W, "7E 81 7E");
    std::atomic<bool> Done{false};
    std::thread Receive([&] {
        std::vector<uint8_t> Block(1024, 0x55);
        Block[500] = 0x7E, Block[501] = 0x81, Block[502] = 0x7E;
        for (int I = 0; I < 12 * 1024; ++I) W->Append(Block.data(), static_cast<int32_t>(Block.size()));
        Done = true;
    });
    for (int I = 0; !Done; ++I) {
        W->Find().FindNext(I % 3 == 0);
        QApplication::processEvents();
        const auto Hold = W->HoldLock();
        const TComRing& Ring = W->Model().Ring();
        const TSeqRange S = Ring.Selection();
        // What the ring dropped since leaves the selection.
        if (S.Empty() || (S.Begin == Ring.FirstSeq() && S.End - S.Begin < 3)) continue;
        const auto Held = Ring.Bytes();
        const auto At = Held.begin() + (S.Begin - Ring.FirstSeq());
        ASSERT_EQ(S.End - S.Begin, 3);
        ASSERT_EQ(std::vector<uint8_t>(At, At + 3), (std::vector<uint8_t>{0x7E, 0x81, 0x7E}));
    }
    Receive.join();
    W->Model().SetSelection({});
    Settle(*W);
    const int64_t Held = W->Count();
    QTest::qWait(300); // the count follows the last bytes at its next refresh
    Settle(*W);
    EXPECT_EQ(Status(*W), QStringLiteral("%1 matches").arg(Held / 1024 + (Held % 1024 >= 524 ? 1 : 0)));
}

TEST(FindTransmit, CtrlFAndF3StayKeysOfTheTransmitWindow) {
    EnsureApp();
    TComWindow W;
    W.SetEditable(true);
    QTest::keyClick(&W, Qt::Key_Tab); // the character column
    std::vector<uint8_t> Sent;
    W.OnByte = [&](TComWindow*, uint8_t Value) { Sent.push_back(Value); };
    // As the window system gives them: Ctrl+F with its control character.
    QKeyEvent CtrlF(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier, QString(QChar(6)));
    QApplication::sendEvent(&W, &CtrlF);
    QTest::keyClick(&W, Qt::Key_F3);
    EXPECT_EQ(W.Find().Bar(), nullptr);
    EXPECT_EQ(Sent, std::vector<uint8_t>{0x06});
}

} // namespace
} // namespace bp
