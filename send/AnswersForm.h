// SPDX-License-Identifier: GPL-3.0-or-later
// The "Bytepane Answers" window: the rules that answer what the port
// receives, one row each (its switch, the pattern, the answer, the delay,
// once or every time, and what it has done), a switch that pauses them all,
// and the editor that adds a rule or changes one, checked as the Send
// window checks a line. Rules move up and down (the first that matches a
// byte answers first), and go to and come from a rules file, one a line.
// Every change is handed on at once (OnChange), with which rules stayed the
// same, so the port answers by the list as it is while bytes arrive.
// Threads: UI thread only. What the rules did is pulled (StateSource) at a
// pace while the window is shown; a rule held on the thread that reads the
// port reaches Held through the event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "bytes/Answers.h"
#include "send/AnswersSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace bp {

// What one rule has done since the list last changed it.
struct TAnswerShown {
    uint64_t Answered = 0;
    std::string Held;   // why it is held, or empty
    std::string Failed; // why its last answer was not sent, or empty
    std::string Fault;  // why it cannot be used at all, or empty
};

class TAnswersForm : public QWidget {
public:
    enum TColumn { colOn, colWhen, colSend, colDelay, colRepeat, colState, colCount };
    // The kinds of answer in SendModeCombo's order.
    enum TAnswerKind { akHex, akText, akSequence };
    // How often the shown states are pulled while the window is shown.
    static constexpr int RefreshMs = 250;

    TAnswersForm();
    ~TAnswersForm() override;

    QCheckBox* PauseBox = nullptr;
    QTreeWidget* RuleList = nullptr;
    QComboBox* WhenModeCombo = nullptr; // "Hex", "Text"
    QLineEdit* WhenEdit = nullptr;
    QComboBox* SendModeCombo = nullptr; // "Hex", "Text", "Sequence"
    QLineEdit* SendEdit = nullptr;
    QSpinBox* DelaySpin = nullptr; // ms
    QCheckBox* OnceBox = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* ChangeButton = nullptr;
    QPushButton* EditButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* UpButton = nullptr;
    QPushButton* DownButton = nullptr;
    QPushButton* ImportButton = nullptr;
    QPushButton* ExportButton = nullptr;
    QLabel* MessageLabel = nullptr; // why a rule was refused, or what was done
    QMenu* PopupMenu = nullptr;     // the list's commands

    // Shows the window with the list focused; the first time, with no place
    // remembered, OnPlace puts it where it belongs.
    void Open();
    std::function<void(TAnswersForm* Sender)> OnPlace;
    // The rules changed; Same[R] is the new place of the rule that was R
    // before, or -1 where it changed or went.
    std::function<void(const std::vector<TAnswerRule>& Rules, const std::vector<int>& Same)> OnChange;
    std::function<void(bool Paused)> OnPause;
    // What each rule of the list has done, in the list's order.
    std::function<std::vector<TAnswerShown>()> StateSource;

    const std::vector<TAnswerRule>& Rules() const { return FRules; }
    // A new list (the command line's file): every rule new.
    void SetRules(const std::vector<TAnswerRule>& Rules);
    bool Paused() const;
    void SetPaused(bool Paused);

    // The editor's rule added at the end, or put in the place of the current
    // one; false, with the fault shown and selected at its column, when
    // the pattern or the answer cannot be read (the editor keeps its text).
    bool AddRule();
    bool ChangeRule();
    // The current rule into the editor.
    void EditRule();
    void RemoveRule(int Index);
    void MoveRule(int Index, int By); // -1 up, +1 down
    void SetRuleOn(int Index, bool On);
    int CurrentRule() const;

    // A rules file: refused whole (nothing changed) with its line, column
    // and reason when any line is not a rule; Replace puts its rules in the
    // list's place, else they join it at the end.
    bool ImportFile(const QString& Path, bool Replace);
    bool ExportFile(const QString& Path);

    // A rule was held on the port's thread (queued to this one).
    void Held(size_t Rule, const QString& Why);
    // Pulls the states and shows what changed.
    void RefreshStates();
    // What the State column says for a rule.
    QString StateText(size_t Rule) const;

    TAnswersSettings Settings() const;
    void ApplySettings(const TAnswersSettings& Settings);

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    std::optional<TAnswerRule> EditedRule();
    void ShowError(const QString& Text);
    void ShowNote(const QString& Text);
    // Takes Rules in place of the list and tells OnChange.
    void Change(std::vector<TAnswerRule> Rules, std::vector<int> Same, int Current);
    void ShowRules();
    void ShowRow(int Index);
    void UpdateButtons();
    void ImportClick();
    void ExportClick();

    std::vector<TAnswerRule> FRules;
    std::vector<TAnswerShown> FShown; // as last pulled, one per rule
    QTimer* FTimer = nullptr;
    bool FPlaced = false;  // shown once, or given a remembered place
    bool FShowing = false; // the list being filled: its item changes are not the user's
};

} // namespace bp
