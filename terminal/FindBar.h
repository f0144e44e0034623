// SPDX-License-Identifier: GPL-3.0-or-later
// The find bar of every view that searches bytes (the Receive window along
// its bottom edge, the Frames window in its find row): the pattern's mode
// (hex pairs or text with escapes, read as the Send window reads its line,
// without a line ending), the pattern, previous and next, what was found
// ("n of m") and close. It only edits and tells; its controller searches.
// Threads: UI thread only.
#pragma once

#include "bytes/LineParse.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace bp {

class TFindBar : public QWidget {
public:
    // MaxChars: the longest pattern, in characters; a paste that would make
    // it longer is refused whole and told, never cut.
    explicit TFindBar(QWidget* Parent = nullptr, int MaxChars = MaxLineChars);

    QComboBox* ModeCombo = nullptr; // "Hex", "Text"
    QLineEdit* PatternEdit = nullptr;
    QToolButton* PreviousButton = nullptr;
    QToolButton* NextButton = nullptr;
    QLabel* StatusLabel = nullptr;      // "n of m", progress, or why the pattern is malformed
    QToolButton* CloseButton = nullptr; // hidden where the bar stays

    TSendMode Mode() const;
    void SetMode(TSendMode Mode);
    // The pattern as bytes, or where and why it cannot be read; empty when
    // nothing is typed.
    TParsedLine Parsed() const;
    void SetStatus(const QString& Text);
    // Focuses the pattern with all of it selected, for typing anew.
    void FocusPattern();

    std::function<void(bool Backward)> OnFind; // Enter, Shift+Enter, F3, Shift+F3, the buttons
    std::function<void()> OnClose;             // Esc, the close button
    std::function<void()> OnPatternChanged;    // the text or the mode changed

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    // Tab stays within the bar: the window it sits on takes Tab for itself.
    bool focusNextPrevChild(bool Next) override;

private:
    bool FindKey(QKeyEvent* Event);
    void ModeChanged();
};

} // namespace bp
