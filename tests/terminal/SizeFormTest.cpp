// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer size dialog on its own: its controls, what SetSize shows, and how
// OK, Enter and Escape close it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "terminal/SizeForm.h"
#include "tests/support/Accessible.h"
#include "tests/support/QtApp.h"

namespace {

// Sends straight to W, so W needs no focus; sendEvent returns only after the key is handled, so
// checks can follow at once.
void Press(QWidget* W, int Key, const QString& Text = {}) {
    QKeyEvent Down(QEvent::KeyPress, Key, Qt::NoModifier, Text);
    QApplication::sendEvent(W, &Down);
}

void Type(QWidget* W, const QString& Text) {
    // Key code 0 matches no editing key, so the edit goes by the event's text alone.
    for (QChar C : Text) Press(W, 0, C);
}

// The next widget that Tab moves to.
QWidget* NextTabStop(QWidget* W) {
    // Steps before testing, so W itself comes back only after a full circle. The chain is a ring:
    // at least one widget in it must accept Tab, or the loop never ends.
    do W = W->nextInFocusChain();
    while (!(W->focusPolicy() & Qt::TabFocus));
    return W;
}

class SizeFormTest : public ::testing::Test {
protected:
    // Qt needs the application object before any widget is constructed, and SetUp runs ahead of
    // each test body.
    void SetUp() override { bp::test::EnsureApp("test_terminal"); }
};

TEST_F(SizeFormTest, ControlsAtTheirPlaces) {
    bp::TSizeForm F;
    EXPECT_EQ(F.windowTitle(), "Buffer size");
    EXPECT_EQ(F.pos(), QPoint(200, 108));
    struct Row {
        QWidget* W;
        QString Caption;
        QRect Place;
    } Rows[] = {
        {F.SizeLabel, "Size:", {8, 8, 29, 16}},     {F.SizeEdit, "0", {48, 5, 57, 24}}, // a new dialog shows 0
        {F.KbyteLabel, "Kbytes", {112, 8, 41, 16}}, {F.OK, "OK", {8, 40, 65, 25}},
        {F.Cancel, "Cancel", {88, 40, 65, 25}},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Caption.toStdString());
        EXPECT_EQ(R.W->parentWidget(), &F);
        EXPECT_EQ(R.W->geometry(), R.Place);
        QString Text;
        // QWidget has no text(), so the cast that matches the control's real type supplies it.
        if (auto* L = qobject_cast<QLabel*>(R.W)) Text = L->text();
        if (auto* E = qobject_cast<QLineEdit*>(R.W)) Text = E->text();
        if (auto* B = qobject_cast<QPushButton*>(R.W)) Text = B->text();
        EXPECT_EQ(Text, R.Caption);
    }
    EXPECT_TRUE(F.OK->isDefault());
    EXPECT_EQ(NextTabStop(F.SizeEdit), F.OK);
    EXPECT_EQ(NextTabStop(F.OK), F.Cancel);
    EXPECT_EQ(NextTabStop(F.Cancel), F.SizeEdit);
    // The edit is named by its label for assistive technology.
    EXPECT_EQ(F.SizeEdit->accessibleName(), "Size");
    EXPECT_EQ(bp::test::UnnamedControls(&F), QStringList());
}

TEST_F(SizeFormTest, TypingStopsAtSixCharactersShownSizesDoNot) {
    bp::TSizeForm F;
    F.SizeEdit->clear();
    Type(F.SizeEdit, "1234567");
    EXPECT_EQ(F.SizeEdit->text(), "123456");

    // 1048575 kilobytes can be typed as "$FFFFF"; shown again it needs seven.
    F.SetSize(1048575 * 1024);
    EXPECT_EQ(F.SizeEdit->text(), "1048575");
    Type(F.SizeEdit, "9");
    // Seven characters already exceed the typing limit of six, so the 9 is dropped, yet Backspace
    // still works.
    EXPECT_EQ(F.SizeEdit->text(), "1048575");
    Press(F.SizeEdit, Qt::Key_Backspace);
    EXPECT_EQ(F.SizeEdit->text(), "104857");
}

TEST_F(SizeFormTest, SetSizeShowsWholeKilobytes) {
    bp::TSizeForm F;
    // Division by 1024 drops the remainder toward zero: 5119 shows 4, and -1 shows 0 where
    // rounding down would give -1.
    const struct {
        int32_t Bytes;
        const char* Shown;
    } Cases[] = {
        {1024, "1"},
        {1023, "0"},
        {4096 + 1023, "4"},
        {-3072, "-3"},
        {-1, "0"},
        {999999 * 1024, "999999"},
        {INT32_MAX, "2097151"},
        {INT32_MIN, "-2097152"},
    };
    for (const auto& C : Cases) {
        F.SetSize(C.Bytes);
        // The exact byte count survives the rounded display: 1023 shows "0" but still reads back
        // as 1023.
        EXPECT_EQ(F.Size(), C.Bytes);
        EXPECT_EQ(F.SizeEdit->text(), C.Shown) << C.Bytes;
    }
}

TEST_F(SizeFormTest, EnterAcceptsWithTheTypedSizeEscapeRejects) {
    // Each case starts from 7 * 1024, so that value coming back means the typed text was not
    // taken. "$10" is hexadecimal 16, giving 16384 bytes.
    struct Case {
        const char* Text;
        int Key;
        int Result;
        int32_t Size;
    } Cases[] = {
        {"12", Qt::Key_Return, QDialog::Accepted, 12 * 1024},  {"$10", Qt::Key_Enter, QDialog::Accepted, 16 * 1024},
        {"5 ", Qt::Key_Return, QDialog::Accepted, 7 * 1024},   // not a number: caller's size stands
        {"-$10", Qt::Key_Return, QDialog::Accepted, 7 * 1024}, // hex takes no sign
        {"12", Qt::Key_Escape, QDialog::Rejected, 7 * 1024},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        bp::TSizeForm F;
        F.SetSize(7 * 1024);
        // Without show() the later isVisible() check would pass even if the key did nothing.
        F.show();
        F.SizeEdit->setText(C.Text);
        // The edit leaves Enter and Escape unconsumed, so they travel up to the dialog, which
        // closes.
        Press(F.SizeEdit, C.Key);
        EXPECT_FALSE(F.isVisible());
        EXPECT_EQ(F.result(), C.Result);
        EXPECT_EQ(F.Size(), C.Size);
    }
}

} // namespace
