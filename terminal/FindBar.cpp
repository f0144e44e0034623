// SPDX-License-Identifier: GPL-3.0-or-later
// The find bar's controls and keys.
#include "terminal/FindBar.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

namespace bp {

namespace {

// The find pattern's line. Its length is held to the bar's longest pattern,
// and a paste (keys, the context menu, the middle button, a drop) that would
// make it longer is refused whole and told, where the line edit would cut it
// silently.
class TPatternEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void(qsizetype Chars)> OnRefused; // the characters the line would have had

protected:
    // Measures the paste before the line edit sees the key. Returning here without passing the key
    // on leaves the text, cursor and selection as they were.
    void keyPressEvent(QKeyEvent* Event) override {
        if (Event->matches(QKeySequence::Paste) && Refused(Clipboard(QClipboard::Clipboard), true)) return;
        QLineEdit::keyPressEvent(Event);
    }
    // Rebuilds nothing: the line edit's own menu is shown, with only its paste action rewired to
    // go through Refused first.
    void contextMenuEvent(QContextMenuEvent* Event) override {
        QMenu* Menu = createStandardContextMenu();
        for (QAction* A : Menu->actions()) {
            // Known by its words, as the line edit names it (its shortcut follows).
            if (!A->text().startsWith(QCoreApplication::translate("QLineEdit", "&Paste"))) continue;
            // Cuts the action's own link to the line edit's paste. Left in place, it would paste
            // besides the lambda below, twice for a text that fits and cut to length for one that
            // was refused.
            disconnect(A, &QAction::triggered, nullptr, nullptr);
            connect(A, &QAction::triggered, this, [this] {
                // The clipboard is measured at the click and not when the menu opens, since its
                // text may change while the menu is up.
                if (!Refused(Clipboard(QClipboard::Clipboard), true)) paste();
            });
        }
        // popup() returns at once, so nothing here can delete the menu after use; it deletes
        // itself when it closes.
        Menu->setAttribute(Qt::WA_DeleteOnClose);
        Menu->popup(Event->globalPos());
    }
    void mouseReleaseEvent(QMouseEvent* Event) override {
        // The middle button pastes the selection, after clearing the line's own.
        if (Event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection() &&
            Refused(Clipboard(QClipboard::Selection), false)) {
            // The release goes no further, so the line edit never gets to insert the selection.
            // The false above counts the line's selected text as staying, because it is deselected
            // and not replaced.
            Event->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(Event);
    }
    void dropEvent(QDropEvent* Event) override {
        if (Event->mimeData()->hasText() && Refused(Event->mimeData()->text().size(), false)) {
            Event->ignore();
            return;
        }
        QLineEdit::dropEvent(Event);
    }

private:
    static qsizetype Clipboard(QClipboard::Mode Mode) { return QGuiApplication::clipboard()->text(Mode).size(); }
    // Tells whether a paste would overrun maxLength(), and reports the length it would have given;
    // on true the caller must not paste. With a limit of 10 and 8 characters of which 3 are
    // selected, pasting 5 over the selection gives 8 - 3 + 5 = 10 and is let through, while
    // inserting them beside it gives 13 and is refused. Lengths are QString sizes, so a character
    // outside the basic plane counts as two.
    bool Refused(qsizetype Pasted, bool ReplacesSelection) {
        const qsizetype Chars = text().size() - (ReplacesSelection ? selectedText().size() : 0) + Pasted;
        if (Chars <= maxLength()) return false;
        if (OnRefused) OnRefused(Chars);
        return true;
    }
};

} // namespace

TFindBar::TFindBar(QWidget* Parent, int MaxChars) : QWidget(Parent) {
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true); // it sits over the window's canvas
    ModeCombo = new QComboBox(this);
    ModeCombo->setObjectName(QStringLiteral("FindModeCombo"));
    ModeCombo->addItems({QStringLiteral("Hex"), QStringLiteral("Text")});
    ModeCombo->setToolTip(QStringLiteral("Hex pairs or text with escapes"));
    auto* Edit = new TPatternEdit(this);
    // The header knows only QLineEdit; the local Edit keeps the derived type, which is needed to
    // set OnRefused.
    PatternEdit = Edit;
    PatternEdit->setObjectName(QStringLiteral("FindPatternEdit"));
    PatternEdit->setClearButtonEnabled(false);
    PatternEdit->setMaxLength(MaxChars); // a pasted pattern is not cut at the edit's default
    Edit->OnRefused = [this, MaxChars](qsizetype Chars) {
        SetStatus(
            QStringLiteral("Not pasted: the pattern would have %1 characters, more than %2.").arg(Chars).arg(MaxChars));
    };
    PatternEdit->setMinimumWidth(60);
    PreviousButton = new QToolButton(this);
    PreviousButton->setArrowType(Qt::UpArrow);
    PreviousButton->setToolTip(QStringLiteral("Previous (Shift+F3)"));
    PreviousButton->setAccessibleName(QStringLiteral("Previous"));
    // A click on a button must not take the keyboard from the pattern, so that typing, Enter and
    // Esc go on working there. It also leaves the mode and the pattern as the two places Tab moves
    // between.
    PreviousButton->setFocusPolicy(Qt::NoFocus);
    NextButton = new QToolButton(this);
    NextButton->setArrowType(Qt::DownArrow);
    NextButton->setToolTip(QStringLiteral("Next (F3)"));
    NextButton->setAccessibleName(QStringLiteral("Next"));
    NextButton->setFocusPolicy(Qt::NoFocus);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("FindStatusLabel"));
    StatusLabel->setMinimumWidth(20);
    // The text's width is ignored by the layout, so a long message cannot widen the bar; the label
    // gets its share of the stretch, 2 parts to the pattern's 3.
    StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    CloseButton = new QToolButton(this);
    CloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    CloseButton->setToolTip(QStringLiteral("Close (Esc)"));
    CloseButton->setAccessibleName(QStringLiteral("Close"));
    CloseButton->setAutoRaise(true);
    CloseButton->setFocusPolicy(Qt::NoFocus);

    auto* Row = new QHBoxLayout(this);
    Row->setContentsMargins(2, 2, 2, 2);
    Row->setSpacing(2);
    Row->addWidget(ModeCombo);
    Row->addWidget(PatternEdit, 3);
    Row->addWidget(PreviousButton);
    Row->addWidget(NextButton);
    Row->addWidget(StatusLabel, 2);
    Row->addWidget(CloseButton);
    // Focus given to the bar as a whole lands in the pattern.
    setFocusProxy(PatternEdit);

    PatternEdit->installEventFilter(this);
    connect(ModeCombo, &QComboBox::currentIndexChanged, this, &TFindBar::ModeChanged);
    connect(PatternEdit, &QLineEdit::textChanged, this, [this] {
        if (OnPatternChanged) OnPatternChanged();
    });
    connect(PreviousButton, &QToolButton::clicked, this, [this] {
        if (OnFind) OnFind(true);
    });
    connect(NextButton, &QToolButton::clicked, this, [this] {
        if (OnFind) OnFind(false);
    });
    connect(CloseButton, &QToolButton::clicked, this, [this] {
        if (OnClose) OnClose();
    });
    // Sets the first placeholder. The owner can assign its callbacks only after construction, so
    // OnPatternChanged is still empty and nobody is called from here.
    ModeChanged();
}

TSendMode TFindBar::Mode() const { return ModeCombo->currentIndex() == 1 ? smText : smHex; }
// The combo signals only a real change of index, so setting the mode it already has does not run
// ModeChanged.
void TFindBar::SetMode(TSendMode M) { ModeCombo->setCurrentIndex(M == smText ? 1 : 0); }

// Goes through UCS-4 so that a surrogate pair reaches the parser as one character. The mode picks
// the parser, and leNone keeps a text pattern free of any line ending.
TParsedLine TFindBar::Parsed() const {
    std::u32string Line;
    for (uint C : PatternEdit->text().toUcs4()) Line += static_cast<char32_t>(C);
    return Mode() == smHex ? ParseHexLine(Line) : ParseTextLine(Line, leNone);
}

void TFindBar::SetStatus(const QString& Text) {
    StatusLabel->setText(Text);
    StatusLabel->setToolTip(Text); // whole, where the bar is too narrow for it
}

void TFindBar::FocusPattern() {
    PatternEdit->setFocus(Qt::ShortcutFocusReason);
    PatternEdit->selectAll();
}

// The same text stands for other bytes in the other mode: "41" is one byte as hex and two
// characters as text. So a change of mode is reported as a change of pattern.
void TFindBar::ModeChanged() {
    PatternEdit->setPlaceholderText(Mode() == smHex ? QStringLiteral("7E 01 02")
                                                    : QStringLiteral("text, \\r \\n \\xNN"));
    if (OnPatternChanged) OnPatternChanged();
}

// The bar's keys, shared by eventFilter and keyPressEvent; true means the key was used up.
// Modifiers must match exactly, so Ctrl+F3, say, returns false and is left to others. The keypad
// flag is masked out first, as the keypad's Enter carries it and would otherwise fail the test for
// no modifiers.
bool TFindBar::FindKey(QKeyEvent* Event) {
    const Qt::KeyboardModifiers Mods = Event->modifiers() & ~Qt::KeypadModifier;
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        if (Mods != Qt::NoModifier && Mods != Qt::ShiftModifier) return false;
        if (OnFind) OnFind(Mods == Qt::ShiftModifier);
        return true;
    case Qt::Key_Escape:
        if (Mods != Qt::NoModifier) return false;
        if (OnClose) OnClose();
        return true;
    case Qt::Key_F:
        if (Mods != Qt::ControlModifier) return false;
        // The bar is already open when this key gets here, so Ctrl+F only selects the pattern for
        // typing anew.
        FocusPattern();
        return true;
    default: return false;
    }
}

bool TFindBar::eventFilter(QObject* Watched, QEvent* Event) {
    // The line edit would take Enter for itself (and pass it on unmarked).
    if (Watched == PatternEdit && Event->type() == QEvent::KeyPress && FindKey(static_cast<QKeyEvent*>(Event)))
        return true;
    // Keys FindKey did not want are let through, and the line edit handles them as usual.
    return QWidget::eventFilter(Watched, Event);
}

// Serves keys pressed outside the pattern, such as those the mode combo leaves unhandled. What
// FindKey declines goes to QWidget, which ignores it, so that it travels on to the parent.
void TFindBar::keyPressEvent(QKeyEvent* Event) {
    if (FindKey(Event)) return;
    QWidget::keyPressEvent(Event);
}

// With two stops, forward and backward lead to the same place, so the direction is not needed.
// Returning true tells Qt that the focus has moved and keeps it from looking further in the
// window.
bool TFindBar::focusNextPrevChild(bool) {
    QWidget* To = ModeCombo->hasFocus() ? static_cast<QWidget*>(PatternEdit) : ModeCombo;
    To->setFocus(Qt::TabFocusReason);
    return true;
}

} // namespace bp
