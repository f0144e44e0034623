// SPDX-License-Identifier: GPL-3.0-or-later
// Selection and copy in the Receive window through its mouse and keys, the
// popup menu's copy commands and keys, and the Transmit window, whose keys
// stay bytes.
#include "tests/terminal/WindowFixture.h"

#include "platform/gui/MessageBox.h"
#include "terminal/FindBar.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bp {
namespace {

using test::EnsureApp;

// Each test gets a fresh window laid out ten columns wide, so while the first byte held is number
// 0, the byte at a cell is row * 10 + column. The helpers turn cells into pixels and send the
// window real mouse events, and the tests then compare the model's selection, a half-open range of
// sequence numbers: {2, 4} means bytes 2 and 3.
class SelectWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        W = std::make_unique<TComWindow>();
        ASSERT_NO_FATAL_FAILURE(test::ShowTenColumns(*W));
        // Known text lets a test tell a refused copy, which leaves it in place, from one that
        // replaced the clipboard.
        QApplication::clipboard()->setText("before");
    }
    // The hook outlives the test, while the function a test stores in it may refer to that test's
    // locals, so it is emptied here even after a failed assertion.
    void TearDown() override { ErrorBoxHook() = nullptr; }

    void Append(const std::string& Bytes) {
        W->Append(reinterpret_cast<const uint8_t*>(Bytes.data()), static_cast<int32_t>(Bytes.size()));
    }
    void AppendCount(int32_t N) { Append(std::string(static_cast<size_t>(N), 'x')); }

    // The middle of a cell's part, on the row Row of the view.
    QPoint Cell(int32_t Column, int32_t Row, TCellPart Part = cpHexHigh) {
        const auto Hold = W->HoldLock();
        const TComRing& R = W->Model().Ring();
        // The offsets move the point off the cell's edges. A row or column beyond the bytes held
        // is allowed, and several cases point there on purpose.
        return {R.CellX(Column, Part) + 3, R.RowY(Row) + R.LineHeight() / 2};
    }
    void Mouse(QEvent::Type Type, QPoint At, Qt::KeyboardModifiers Modifiers = {}) {
        // Button is the one that caused the event and Buttons those down after it. A move
        // therefore has no button of its own but reports the left one held, and a release names
        // the left one but reports none held.
        const Qt::MouseButton Button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons Buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent E(Type, QPointF(At), W->mapToGlobal(QPointF(At)), Button, Buttons, Modifiers);
        // sendEvent delivers the event before it returns, so the selection can be checked straight
        // after a helper call.
        QApplication::sendEvent(W.get(), &E);
    }
    void Drag(QPoint From, QPoint To) {
        Mouse(QEvent::MouseButtonPress, From);
        Mouse(QEvent::MouseMove, To);
        Mouse(QEvent::MouseButtonRelease, To);
    }
    void Click(QPoint At, Qt::KeyboardModifiers Modifiers = {}) {
        Mouse(QEvent::MouseButtonPress, At, Modifiers);
        Mouse(QEvent::MouseButtonRelease, At, Modifiers);
    }
    TSeqRange Selection() { return W->Model().Selection(); }
    int64_t TopSeq() {
        const auto Hold = W->HoldLock();
        return W->Model().Ring().TopSeq();
    }
    // Takes bytes as the transmit pump does: all that wait, in one run at a time.
    static std::function<void(TComWindow*, uint8_t)> TakeAll(std::vector<uint8_t>& Sent) {
        // Running stops a nested call: if taking a byte makes the window call the handler again,
        // that call returns at once and the outer loop goes on taking. Sent is held by reference
        // and has to outlive the handler.
        return [&Sent, Running = false](TComWindow* Sender, uint8_t) mutable {
            if (std::exchange(Running, true)) return;
            uint8_t B = 0;
            while (Sender->TakeByte(B)) Sent.push_back(B);
            Running = false;
        };
    }
    static QString Clipboard() { return QApplication::clipboard()->text(); }
    // Polls for at most five seconds. qWait keeps the event loop running, so the window's timers
    // can fire between checks, and the last call of Done decides the result even when time ran
    // out.
    static bool WaitFor(const std::function<bool()>& Done) {
        QElapsedTimer Clock;
        Clock.start();
        while (!Done() && Clock.elapsed() < 5000) QTest::qWait(10);
        return Done();
    }

    std::unique_ptr<TComWindow> W;
};

TEST_F(SelectWindowTest, DragSelectsAndCtrlCCopiesAsItsColumnShows) {
    // The length is given because the string holds a zero byte, at which a plain C string would
    // end. The bytes are numbered 0 to 7, with the zero at 4.
    Append(std::string("AB\r\n\0xyz", 8));
    // Both end cells belong to the selection whichever way the drag went: from cell 3 back to cell
    // 1 gives {1, 4}. A drag that ends below the bytes stops at the newest, so from byte 6 to cell
    // (9, 3) gives {6, 8}. In the character column CR and LF are copied as they are and the zero
    // byte as an escape.
    const struct {
        QPoint From, To;
        TSeqRange Selected;
        const char* Copied;
    } Cases[] = {
        {Cell(0, 0), Cell(3, 0), {0, 4}, "41 42 0D 0A"},
        {Cell(3, 0), Cell(1, 0), {1, 4}, "42 0D 0A"},
        {Cell(0, 0, cpChar), Cell(4, 0, cpChar), {0, 5}, "AB\r\n\\x00"},
        // The column the drag began in decides, wherever it ends.
        {Cell(5, 0), Cell(7, 0, cpChar), {5, 8}, "78 79 7A"},
        {Cell(6, 0, cpChar), Cell(9, 3), {6, 8}, "yz"},
    };
    for (const auto& C : Cases) {
        Drag(C.From, C.To);
        EXPECT_EQ(Selection(), C.Selected) << C.Copied;
        QTest::keyClick(W.get(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(Clipboard().toStdString(), C.Copied);
    }
}

TEST_F(SelectWindowTest, ClicksShiftClicksAndSelectAll) {
    // Two full rows and a third with bytes 20 to 24.
    AppendCount(25);
    struct Step {
        const char* What;
        std::function<void()> Do;
        TSeqRange Selected;
    };
    // The order matters, since a step starts from the selection the one before left. The drag
    // within one cell moves just the start distance and selects byte 12, which becomes the anchor:
    // Shift+click on byte 16 gives {12, 17}, and on byte 0 gives {0, 13}, the anchor still
    // included. Cell (9, 4) lies past the bytes and counts as the newest, 24.
    const Step Steps[] = {
        {"a drag", [&] { Drag(Cell(2, 0), Cell(3, 0)); }, {2, 4}},
        {"a click ends it", [&] { Click(Cell(3, 0)); }, {}},
        {"a drag within one cell",
         [&] { Drag(Cell(2, 1), Cell(2, 1) + QPoint(QApplication::startDragDistance(), 0)); },
         {12, 13}},
        {"Shift+click extends after", [&] { Click(Cell(6, 1), Qt::ShiftModifier); }, {12, 17}},
        {"and before the anchor", [&] { Click(Cell(0, 0), Qt::ShiftModifier); }, {0, 13}},
        {"Shift+click with none starts one",
         [&] {
             Click(Cell(4, 0));
             Click(Cell(7, 0), Qt::ShiftModifier);
         },
         {7, 8}},
        {"past the newest byte", [&] { Click(Cell(9, 4), Qt::ShiftModifier); }, {7, 25}},
        {"Ctrl+A: all held", [&] { QTest::keyClick(W.get(), Qt::Key_A, Qt::ControlModifier); }, {0, 25}},
        {"then Shift+click from the first", [&] { Click(Cell(1, 1), Qt::ShiftModifier); }, {0, 12}},
        {"Clear ends it", [&] { W->ClearMenuClick(); }, {}},
    };
    for (const Step& S : Steps) {
        S.Do();
        EXPECT_EQ(Selection(), S.Selected) << S.What;
    }
}

// However a selection was made, Shift+click and Shift with a key extend it
// from the byte it grew from: a drag's first byte, Ctrl+A's oldest byte, a
// find's match, the first key's byte.
TEST_F(SelectWindowTest, EveryWayOfSelectingSetsTheAnchorThatAnExtensionGrowsFrom) {
    // The pattern takes bytes 20 to 23, the start of the third row, and occurs once, so a find can
    // match only there.
    std::string Bytes(40, 'x');
    Bytes.replace(20, 4, "\xDE\xAD\xBE\xEF");
    Append(Bytes); // rows of ten, all in view
    const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
    // Key and ShiftClick return an action and do nothing themselves, so the table below can hold
    // them until its loop runs them.
    auto Key = [this](Qt::Key K, Qt::KeyboardModifiers Mods = Qt::ShiftModifier) {
        return [this, K, Mods] { QTest::keyClick(W.get(), K, Mods); };
    };
    auto ShiftClick = [this](int32_t Column, int32_t Row) {
        return [this, Column, Row] { Click(Cell(Column, Row), Qt::ShiftModifier); };
    };
    auto Find = [this] {
        W->Find().Open();
        QLineEdit* Edit = W->Find().Bar()->PatternEdit;
        // Find runs several times in this test, and typed keys would be added to the pattern left
        // from the time before.
        Edit->clear();
        QTest::keyClicks(Edit, "DE AD BE EF");
        QTest::keyClick(Edit, Qt::Key_Return);
        // The search may still be running after Return, so the selection is looked at only once it
        // is done.
        QTRY_VERIFY(!W->Find().Busy());
        QTest::keyClick(Edit, Qt::Key_Escape);
    };
    struct Case {
        const char* What;
        std::function<void()> Make;
        TSeqRange Made;
        std::function<void()> Extend;
        TSeqRange Extended;
    };
    // Made alone doesn't show the anchor, but Extended does. Drags from 2 to 5 and from 5 to 2
    // both select bytes 2 to 5, yet the second grows from 5, so Shift+click on byte 30 gives {5,
    // 31}. Three Shift+Left after a drag from 5 to 6 take the free end over the anchor to 3,
    // giving {3, 6}. After a find the free end is the match's last byte, 23, so Shift+Up moves it
    // to 13 and gives {13, 21}.
    const Case Cases[] = {
        {"a drag", [&] { Drag(Cell(2, 0), Cell(5, 0)); }, {2, 6}, ShiftClick(8, 1), {2, 19}},
        {"a drag backwards", [&] { Drag(Cell(5, 0), Cell(2, 0)); }, {2, 6}, ShiftClick(0, 3), {5, 31}},
        {"a drag, Shift+Left past its start",
         [&] { Drag(Cell(5, 0), Cell(6, 0)); },
         {5, 7},
         [&] {
             for (int I = 0; I < 3; ++I) Key(Qt::Key_Left)();
         },
         {3, 6}},
        {"Shift+click with none", [&] { Click(Cell(7, 0), Shift); }, {7, 8}, ShiftClick(3, 0), {3, 8}},
        {"Ctrl+A", Key(Qt::Key_A, Qt::ControlModifier), {0, 40}, ShiftClick(8, 1), {0, 19}},
        {"a find", Find, {20, 24}, ShiftClick(6, 2), {20, 27}},
        {"a find, then Shift+Right", Find, {20, 24}, Key(Qt::Key_Right), {20, 25}},
        {"a find, then Shift+Up", Find, {20, 24}, Key(Qt::Key_Up), {13, 21}},
        {"a key with none", Key(Qt::Key_Right), {0, 2}, ShiftClick(5, 0), {0, 6}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        // The selection is emptied through the model, without a click, so the cases that start
        // with none really do, whatever ran before.
        W->Model().SetSelection({});
        C.Make();
        EXPECT_EQ(Selection(), C.Made);
        C.Extend();
        EXPECT_EQ(Selection(), C.Extended);
    }
    // The match and the byte after it, as the column of the last press shows them.
    Find();
    Key(Qt::Key_Right)();
    QTest::keyClick(W.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard().toStdString(), "DE AD BE EF 78");
    // A screen reader is told the same.
    W->setWindowTitle("Receive");
    QAccessibleInterface* Told = QAccessible::queryAccessibleInterface(W.get());
    ASSERT_TRUE(Told);
    EXPECT_EQ(Told->text(QAccessible::Name), "Receive");
    EXPECT_EQ(Told->text(QAccessible::Description), "40 bytes held; 5 selected from byte 20: DE AD BE EF 78");
}

// Without Shift the keys scroll as the scroll bar does; with it they move
// the selection's free end a byte, a row, a page, or to a row's or the
// ring's ends, scrolling as little as keeps it in view.
TEST_F(SelectWindowTest, NavigationKeysScrollAndExtendTheSelection) {
    const int32_t Rows = W->Model().Rows(), Page = Rows * 10;
    ASSERT_GE(Rows, 4);
    AppendCount(800); // lines 0 .. 80, the cursor's the last
    W->Image();
    const int32_t End = 80 - Rows + 1; // the top line while the end shows
    auto TopLine = [this] { return static_cast<int32_t>(TopSeq() / W->Model().Columns()); };
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        int32_t Top;
        TSeqRange Selected;
    } Steps[] = {
        {Qt::Key_PageUp, {}, End - Rows, {}},
        {Qt::Key_Up, {}, End - Rows - 1, {}},
        {Qt::Key_Down, {}, End - Rows, {}},
        {Qt::Key_PageDown, {}, End, {}},
        {Qt::Key_PageDown, {}, End, {}},
        {Qt::Key_Home, Qt::ControlModifier, 0, {}},
        {Qt::Key_End, {}, End, {}},
        {Qt::Key_Home, {}, 0, {}},
        {Qt::Key_Right, {}, 0, {}},
        {Qt::Key_Down, Qt::ShiftModifier, 0, {0, 11}},
        {Qt::Key_End, Qt::ShiftModifier, 0, {0, 20}},
        {Qt::Key_PageDown, Qt::ShiftModifier, 2, {0, 20 + Page}},
        {Qt::Key_Home, Qt::ShiftModifier, 2, {0, 10 + Page + 1}},
        {Qt::Key_Up, Qt::ShiftModifier, 2, {0, Page + 1}},
        {Qt::Key_PageUp, Qt::ShiftModifier, 0, {0, 1}},
        {Qt::Key_Left, Qt::ShiftModifier, 0, {0, 1}},
        {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, End - 1, {0, 800}},
        {Qt::Key_Left, Qt::ShiftModifier, End - 1, {0, 799}},
        // Plain keys scroll and leave the selection be.
        {Qt::Key_Home, Qt::ControlModifier, 0, {0, 799}},
    };
    int N = 0;
    for (const auto& S : Steps) {
        SCOPED_TRACE(testing::Message() << "step " << ++N);
        QTest::keyClick(W.get(), S.Key, S.Mods);
        W->Image();
        EXPECT_EQ(TopLine(), S.Top);
        EXPECT_EQ(Selection(), S.Selected);
    }
    EXPECT_EQ(W->ScrollBar()->value(), 0) << "the scroll bar did not follow the keys";
}

// A click that selects nothing leaves a view scrolled back where it is;
// the next byte brings it to the end, as auto scroll says.
TEST_F(SelectWindowTest, APlainClickLeavesAScrolledBackView) {
    AppendCount(3000);
    W->Image();
    // Five lines up from the end leaves the cursor's line out of view, so a jump back to the end
    // would change the top.
    for (int I = 0; I < 5; ++I) W->ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    W->Image();
    const int64_t Top = TopSeq();
    Click(Cell(3, 2));
    W->Image();
    EXPECT_EQ(TopSeq(), Top) << "a click moved the view";
    EXPECT_TRUE(Selection().Empty());
    AppendCount(1);
    W->Image();
    // GetCursorCell returns true while the cursor is in view, which here means the view shows the
    // end. The cell itself isn't used.
    int32_t Column = 0, Row = 0;
    EXPECT_TRUE(W->GetCursorCell(Column, Row)) << "a byte did not bring the view to the end";
}

TEST_F(SelectWindowTest, ASelectionHoldsTheViewUntilAClickEndsIt) {
    ASSERT_TRUE(W->AutoScroll());
    const int32_t Page = W->Model().Columns() * W->Model().Rows();
    // More than one page, so the view has moved on from the first byte and Top isn't 0.
    AppendCount(3 * Page);
    W->Image();
    const int64_t Top = TopSeq();
    // From Top + 1 to two rows and four columns below the top, Top + 24, whose byte is included:
    // hence the end at Top + 25.
    Drag(Cell(1, 0), Cell(4, 2));
    AppendCount(Page);
    W->Image();
    EXPECT_EQ(TopSeq(), Top) << "new bytes moved a view that has a selection";
    EXPECT_EQ(Selection(), (TSeqRange{Top + 1, Top + 25}));
    Click(Cell(0, 0));
    W->Image();
    int32_t Column = 0, Row = 0;
    EXPECT_TRUE(W->GetCursorCell(Column, Row)) << "the view did not follow again";
}

TEST_F(SelectWindowTest, ADragPastAnEdgeScrolls) {
    // With auto scroll off, the drag is what moves the view in this test, and the bytes appended
    // at the end must not.
    W->SetAutoScroll(false);
    const int32_t Page = W->Model().Columns() * W->Model().Rows();
    AppendCount(4 * Page);
    W->Model().ScrollBarChange(0);
    W->Image();
    Mouse(QEvent::MouseButtonPress, Cell(3, 0));
    // The pointer goes below the window and stays there. No more mouse events come, so the
    // scrolling awaited next has to go on by itself while the event loop runs.
    Mouse(QEvent::MouseMove, QPoint(20, W->height() + 40));
    // Scrolled down, the selection following the pointer to the last row.
    ASSERT_TRUE(WaitFor([&] { return TopSeq() >= 2 * W->Model().Columns(); }));
    EXPECT_EQ(Selection().Begin, 3);
    // The right side is the first byte of the last row in view, so the selection reaches at least
    // that row, while its start stays on the pressed byte 3.
    EXPECT_GE(Selection().End, TopSeq() + Page - W->Model().Columns());
    Mouse(QEvent::MouseMove, QPoint(20, -30));
    const int64_t Lowest = TopSeq();
    ASSERT_TRUE(WaitFor([&] { return TopSeq() == 0; }));
    EXPECT_LT(TopSeq(), Lowest);
    // Back at the top, the pointer's x of 20 falls on byte 1. The free end has crossed the anchor,
    // byte 3, which stays selected.
    EXPECT_EQ(Selection(), (TSeqRange{1, 4}));
    Mouse(QEvent::MouseButtonRelease, QPoint(20, -30));
    AppendCount(Page);
    // Waits with the event loop running, so that a scroll timer still active after the release
    // would have time to move the view.
    QTest::qWait(3 * 50);
    EXPECT_EQ(TopSeq(), 0) << "the view moved after the button was let go";
}

TEST_F(SelectWindowTest, PopupCommands) {
    // Lists what the user sees: hidden items are left out, separators become a dash and the letter
    // marks are removed. text() returns a copy, so the items keep their marks.
    auto Captions = [](QMenu* M) {
        QStringList Out;
        for (QAction* A : M->actions())
            if (A->isVisible()) Out << (A->isSeparator() ? QStringLiteral("-") : A->text().remove('&'));
        return Out;
    };
    QMenu* Menu = W->PopupMenu();
    QTest::keyClick(W.get(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(Menu->isVisible());
    EXPECT_EQ(Captions(Menu), QStringList({"Clear buffer", "Resize buffer", "Font", "Auto scroll", "Save", "-",
                                           "Copy as hex", "Copy as text", "Copy as C array", "Select all"}));
    EXPECT_EQ(Menu->activeAction(), Menu->actions().value(0)) << "the keyboard's menu has no item to start from";
    for (QAction* A : {W->Selection().CopyHexMenu(), W->Selection().CopyTextMenu(), W->Selection().CopyCArrayMenu(),
                       W->Selection().SelectAllMenu()})
        EXPECT_FALSE(A->isEnabled()) << A->text().toStdString() << " with nothing held";
    Menu->hide();

    // Bytes are held but none selected: there is something for Select all to take and nothing yet
    // to copy.
    Append("\x01\x02\x03");
    QTest::keyClick(W.get(), Qt::Key_Menu);
    ASSERT_TRUE(Menu->isVisible());
    EXPECT_TRUE(W->Selection().SelectAllMenu()->isEnabled());
    EXPECT_FALSE(W->Selection().CopyHexMenu()->isEnabled());
    Menu->hide();
    // trigger does nothing on a disabled action, so this works only because Select all became
    // enabled once bytes were held. The copy commands below depend in the same way on the
    // selection it makes.
    W->Selection().SelectAllMenu()->trigger();
    QTest::keyClick(W.get(), Qt::Key_Menu);
    EXPECT_TRUE(W->Selection().CopyHexMenu()->isEnabled());
    Menu->hide();
    const struct {
        QAction* Command;
        const char* Copied;
    } Copies[] = {
        {W->Selection().CopyHexMenu(), "01 02 03"},
        {W->Selection().CopyTextMenu(), "\\x01\\x02\\x03"},
        {W->Selection().CopyCArrayMenu(), "unsigned char bytes[3] = {\n    0x01, 0x02, 0x03\n};\n"},
    };
    for (const auto& C : Copies) {
        C.Command->trigger();
        EXPECT_EQ(Clipboard().toStdString(), C.Copied);
    }
    // Each visible item of a menu has a letter of its own.
    QSet<QChar> Letters;
    for (QAction* A : Menu->actions()) {
        if (!A->isVisible() || A->isSeparator()) continue;
        const qsizetype At = A->text().indexOf('&');
        ASSERT_GE(At, 0) << A->text().toStdString();
        // Letters are compared in lower case, since a menu takes F and f as the same key.
        EXPECT_FALSE(Letters.contains(A->text().at(At + 1).toLower())) << A->text().toStdString();
        Letters.insert(A->text().at(At + 1).toLower());
    }
    // The program's own windows stand apart from the window's own items.
    Menu->hide();
    // An empty handler is enough, as setting OnFrames is what makes the extra item and its
    // separator appear.
    W->OnFrames = [](TComWindow*) {};
    QTest::keyClick(W.get(), Qt::Key_Menu);
    EXPECT_EQ(Captions(Menu), QStringList({"Clear buffer", "Resize buffer", "Font", "Auto scroll", "Save", "-",
                                           QStringLiteral("Frames\u2026"), "-", "Copy as hex", "Copy as text",
                                           "Copy as C array", "Select all"}));
    Menu->hide();
}

TEST_F(SelectWindowTest, TooLargeASelectionIsRefused) {
    QStringList Boxes;
    // The hook collects the error texts in Boxes, so the test can count and read them.
    ErrorBoxHook() = [&](const QString& Text) { Boxes << Text; };
    // The buffer is larger than the copy limit, so no byte is dropped and Ctrl+A selects exactly
    // one more than may be copied: 16777217 against 16777216.
    W->SetBufSize(static_cast<int32_t>(MaxCopyBytes) + 1024 * 1024);
    AppendCount(static_cast<int32_t>(MaxCopyBytes) + 1);
    QTest::keyClick(W.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(W.get(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Unable to copy: the selection holds 16777217 bytes")) << Boxes[0].toStdString();
    EXPECT_EQ(Clipboard(), "before");
}

// The Transmit window's keys stay bytes; the menu keys open its menu and
// send nothing; its menu has no copy commands.
TEST_F(SelectWindowTest, TransmitWindowKeysStayBytes) {
    W->SetEditable(true);
    std::vector<uint8_t> Sent;
    // Bytes are taken as soon as the window reports them, so Sent holds them in the order of the
    // keys.
    W->OnByte = TakeAll(Sent);
    // A click in the character column sets the entry mode to characters, so the keys below are not
    // read as hex digits.
    QTest::mouseClick(W.get(), Qt::LeftButton, {}, Cell(0, 0, cpChar));
    ASSERT_EQ(W->Entry().EntryMode(), emChar);
    // As the window system gives them: Ctrl+C and Ctrl+A carry their control characters.
    for (const auto& [Key, Char] : {std::pair{Qt::Key_C, 0x03}, std::pair{Qt::Key_A, 0x01}}) {
        QKeyEvent Down(QEvent::KeyPress, Key, Qt::ControlModifier, QString(QChar(Char)));
        QApplication::sendEvent(W.get(), &Down);
    }
    QTest::keyClick(W.get(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(W->PopupMenu()->isVisible());
    for (QAction* A : {W->Selection().CopyHexMenu(), W->Selection().CopyTextMenu(), W->Selection().CopyCArrayMenu(),
                       W->Selection().SelectAllMenu()})
        EXPECT_FALSE(A->isVisible()) << A->text().toStdString();
    W->PopupMenu()->hide();
    QTest::keyClick(W.get(), Qt::Key_Menu);
    ASSERT_TRUE(W->PopupMenu()->isVisible());
    W->PopupMenu()->hide();
    // Checked after both menu keys, so it also shows that neither of them added a byte.
    EXPECT_EQ(Sent, (std::vector<uint8_t>{0x03, 0x01}));
    // The same gesture that selects in the Receive window leaves nothing selected while the window
    // is editable.
    Drag(Cell(0, 0), Cell(1, 0));
    EXPECT_TRUE(Selection().Empty());
}

} // namespace
} // namespace bp
