// SPDX-License-Identifier: GPL-3.0-or-later
// The Answers window: rules added, changed, moved and removed through the
// editor and the list's keys, with what each change hands on (which rules
// stayed the same); a bad pattern or answer refused at its column with
// nothing lost; the pause switch; the rules file refused whole or read
// back equal; what the State column says; the remembered settings.
#include "send/AnswersForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "tests/support/Accessible.h"
#include "tests/support/QtApp.h"

namespace bp {
namespace {

class AnswersFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        bp::test::EnsureApp("test_send");
        Form = std::make_unique<TAnswersForm>();
        Form->OnChange = [this](const std::vector<TAnswerRule>& Rules, const std::vector<int>& Same) {
            Handed = Rules;
            LastSame = Same;
            ++Changes;
        };
        Form->OnPause = [this](bool P) { PausedTold.push_back(P); };
    }

    // Types a rule into the editor as a user would pick and type it.
    void Edit(int WhenMode, const QString& When, int SendKind, const QString& Send, int Delay = 0, bool Once = false) {
        Form->WhenModeCombo->setCurrentIndex(WhenMode);
        Form->WhenEdit->setText(When);
        Form->SendModeCombo->setCurrentIndex(SendKind);
        Form->SendEdit->setText(Send);
        Form->DelaySpin->setValue(Delay);
        Form->OnceBox->setChecked(Once);
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> L;
        for (const TAnswerRule& R : Form->Rules())
            L.push_back(QString::fromStdU32String(FormatAnswerRule(R)).toStdString());
        return L;
    }
    void Key(int K, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        QTest::keyClick(Form->RuleList, static_cast<Qt::Key>(K), Mods);
    }

    std::unique_ptr<TAnswersForm> Form;
    std::vector<TAnswerRule> Handed;
    std::vector<int> LastSame;
    int Changes = 0;
    std::vector<bool> PausedTold;
};

using Strings = std::vector<std::string>;

TEST_F(AnswersFormTest, RulesAreAddedChangedMovedAndRemovedWithWhatStayedTheSame) {
    Edit(0, " 01 03 ?? ?? ", 0, "01 03 02 $1 $2 {CRC-16/MODBUS}");
    QTest::mouseClick(Form->AddButton, Qt::LeftButton);
    Edit(1, "PING\\r\\n", 1, "PONG \"$$\"\\r\\n", 20, true);
    QTest::keyClick(Form->SendEdit, Qt::Key_Return); // Enter in the editor adds
    Edit(0, "05", 2, " ping ");
    ASSERT_TRUE(Form->AddRule());
    EXPECT_EQ(Lines(), (Strings{"when 01 03 ?? ?? send 01 03 02 $1 $2 {CRC-16/MODBUS}",
                                "once after 20 ms when \"PING\\r\\n\" send \"PONG \\\"$$\\\"\\r\\n\"",
                                "when 05 send sequence ping"}));
    EXPECT_EQ(Handed, Form->Rules());
    EXPECT_EQ(LastSame, (std::vector<int>{0, 1}));
    EXPECT_EQ(Form->RuleList->topLevelItemCount(), 3);
    EXPECT_EQ(Form->RuleList->topLevelItem(1)->text(TAnswersForm::colRepeat), "once");
    EXPECT_EQ(Form->RuleList->topLevelItem(2)->text(TAnswersForm::colSend), "sequence ping");

    // Enter on a row puts it in the editor; Change puts it back changed.
    Form->RuleList->setFocus();
    Form->RuleList->setCurrentItem(Form->RuleList->topLevelItem(1));
    Key(Qt::Key_Return);
    EXPECT_EQ(Form->WhenEdit->text(), "PING\\r\\n");
    EXPECT_EQ(Form->SendModeCombo->currentIndex(), TAnswersForm::akText);
    EXPECT_EQ(Form->DelaySpin->value(), 20);
    Form->DelaySpin->setValue(0);
    ASSERT_TRUE(Form->ChangeRule());
    EXPECT_EQ(Lines()[1], "once when \"PING\\r\\n\" send \"PONG \\\"$$\\\"\\r\\n\"");
    EXPECT_EQ(LastSame, (std::vector<int>{0, -1, 2}));

    // Keys of the list: move down, switch off, remove.
    Form->RuleList->setCurrentItem(Form->RuleList->topLevelItem(0));
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(LastSame, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(Form->CurrentRule(), 1);
    Key(Qt::Key_Space);
    EXPECT_FALSE(Form->Rules()[1].On);
    EXPECT_EQ(LastSame, (std::vector<int>{0, -1, 2})) << "a rule switched off starts afresh";
    EXPECT_EQ(Form->RuleList->topLevelItem(1)->checkState(TAnswersForm::colOn), Qt::Unchecked);
    EXPECT_EQ(Form->StateText(1), "off");
    EXPECT_EQ(Lines()[1].rfind("off when 01 03", 0), 0u);
    Key(Qt::Key_Delete);
    EXPECT_EQ(LastSame, (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(Lines(),
              (Strings{"once when \"PING\\r\\n\" send \"PONG \\\"$$\\\"\\r\\n\"", "when 05 send sequence ping"}));
    EXPECT_EQ(Handed, Form->Rules());
    EXPECT_TRUE(test::UnnamedControls(Form.get()).isEmpty())
        << test::UnnamedControls(Form.get()).join(", ").toStdString();
}

// A pattern or answer that cannot be read is refused at its column, the
// faulty part selected; nothing in the editor or the list changes.
TEST_F(AnswersFormTest, ABadPatternOrAnswerIsRefusedAtItsColumn) {
    Edit(0, "01", 0, "02");
    ASSERT_TRUE(Form->AddRule());
    const int Before = Changes;
    const struct {
        int WhenMode;
        const char* When;
        int SendKind;
        const char* Send;
        const char* Message; // how the message starts
        const char* Selected;
    } Rows[] = {
        {0, "01 0G", 0, "02", "When, column 5: Not a hex digit", "G"},
        {0, "01 ?0", 0, "02", "When, column 4: ?? stands for any one byte", "?0"},
        {0, "", 0, "02", "When, column 1: A pattern needs at least one byte", ""},
        {0, "01 ??", 0, "02 $2", "Send, column 4: The pattern has 1 ??: no $2", "$2"},
        {0, "01", 0, "02 {CRC-99}", "Send, column 5:", "CRC-99"},
        // After a $1 the column is the typed line's, not the filled one's.
        {0, "??", 1, "$1\\q", "Send, column 3:", "\\q"},
        {0, "01", 0, "  ", "Send, column 1: The rule has nothing to send", "  "},
        {0, "01", 2, "", "Send: a stored sequence's name is needed", ""},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(R.When) + " / " + R.Send);
        Edit(R.WhenMode, QString::fromUtf8(R.When), R.SendKind, QString::fromUtf8(R.Send));
        EXPECT_FALSE(Form->AddRule());
        EXPECT_TRUE(Form->MessageLabel->text().startsWith(QString::fromUtf8(R.Message)))
            << Form->MessageLabel->text().toStdString();
        QLineEdit* Faulty = Form->MessageLabel->text().startsWith("When") ? Form->WhenEdit : Form->SendEdit;
        EXPECT_EQ(Faulty->selectedText().toStdString(), R.Selected);
        EXPECT_EQ(Form->WhenEdit->text().toStdString(), R.When);
        EXPECT_EQ(Form->SendEdit->text().toStdString(), R.Send);
    }
    Form->RuleList->setCurrentItem(Form->RuleList->topLevelItem(0));
    Edit(0, "01 0G", 0, "02");
    EXPECT_FALSE(Form->ChangeRule());
    EXPECT_EQ(Changes, Before);
    EXPECT_EQ(Lines(), (Strings{"when 01 send 02"}));
}

// One switch pauses all rules; the State column says what each rule did,
// as pulled, and a held rule is told in the message line.
TEST_F(AnswersFormTest, PauseSwitchAndStates) {
    Form->SetRules({ParseAnswerRule(U"when 01 send 02").Rule, ParseAnswerRule(U"when 03 send 04").Rule,
                    ParseAnswerRule(U"when 05 send sequence gone").Rule});
    std::vector<TAnswerShown> Pulled = {{1, "", "", ""},
                                        {150, "held: more than 100 answers a second", "", ""},
                                        {0, "", "", "no stored sequence of that name"}};
    Form->StateSource = [&] { return Pulled; };
    Form->RefreshStates();
    EXPECT_EQ(Form->StateText(0), "answered 1 time");
    EXPECT_EQ(Form->StateText(1), "held: more than 100 answers a second");
    EXPECT_EQ(Form->StateText(2), "not used: no stored sequence of that name");
    EXPECT_EQ(Form->RuleList->topLevelItem(1)->text(TAnswersForm::colState), "held: more than 100 answers a second");

    Form->Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::keyClick(Form->RuleList, Qt::Key_P, Qt::AltModifier);
    // The check box's mnemonic clicks it a moment later, as a user sees.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Paused(); }, 5000));
    EXPECT_EQ(PausedTold, (std::vector<bool>{true}));
    EXPECT_EQ(Form->RuleList->topLevelItem(0)->text(TAnswersForm::colState), "paused, answered 1 time");
    Form->SetPaused(false);
    EXPECT_EQ(PausedTold, (std::vector<bool>{true, false}));

    // Pulled at a pace while shown: a count that grows shows without a call.
    Pulled[0].Answered = 7;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->StateText(0) == "answered 7 times"; }, 5000));
    Form->Held(1, "held: more than 100 answers a second");
    EXPECT_EQ(Form->MessageLabel->text(), "Rule 2 held: more than 100 answers a second.");
}

TEST_F(AnswersFormTest, RulesFileIsRefusedWholeOrReadBackEqual) {
    QTemporaryDir Dir;
    auto Write = [&](const char* Name, const QByteArray& Text) {
        QFile F(Dir.filePath(Name));
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Text);
        return Dir.filePath(Name);
    };
    const QString Good = Write("good.txt", "# a slave\r\n"
                                           "when 50 49 4E 47 0D 0A send 50 4F 4E 47 0D 0A\r\n"
                                           "\n"
                                           "off once after 5 ms when \"AT\\r\" send \"OK \\\"x\\\"\\r\\n\"\n"
                                           "when 01 03 ?? ?? ?? ?? ?? ?? send 01 03 04 00 2A 00 2B {CRC-16/MODBUS}\n"
                                           "when 07 send sequence my seq\n");
    ASSERT_TRUE(Form->ImportFile(Good, false));
    EXPECT_EQ(Form->Rules().size(), 4u);
    EXPECT_EQ(Form->MessageLabel->text(), "Imported 4 rules.");
    const std::vector<TAnswerRule> Before = Form->Rules();
    const int Changed = Changes;

    const QString Bad = Write("bad.txt", "when 01 send 02\nwhen 03 send 04\nwhen 0G send 05\n");
    EXPECT_FALSE(Form->ImportFile(Bad, true));
    EXPECT_EQ(Form->MessageLabel->text(), "Unable to import: line 3, column 7: Not a hex digit or ??.");
    EXPECT_FALSE(Form->ImportFile(Write("empty.txt", "# nothing\n"), true));
    EXPECT_FALSE(Form->ImportFile(Dir.filePath("missing.txt"), true));
    EXPECT_EQ(Form->Rules(), Before);
    EXPECT_EQ(Changes, Changed);

    const QString Out = Dir.filePath("out.txt");
    ASSERT_TRUE(Form->ExportFile(Out));
    ASSERT_TRUE(Form->ImportFile(Out, false)); // joins the list
    EXPECT_EQ(Form->Rules().size(), 8u);
    EXPECT_EQ(std::vector<TAnswerRule>(Form->Rules().begin() + 4, Form->Rules().end()), Before);
    EXPECT_EQ(LastSame, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_TRUE(Form->ImportFile(Out, true)); // in the list's place
    EXPECT_EQ(Form->Rules(), Before);
    EXPECT_EQ(LastSame, (std::vector<int>(8, -1)));
}

TEST_F(AnswersFormTest, SettingsKeepTheRulesAndThePause) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("bytepane.conf");
    TAnswersSettings S;
    S.Geometry = QRect(10, 20, 700, 450);
    S.Paused = true;
    for (const char32_t* Line :
         {U"when 01 03 ?? ?? send 01 $2 {CRC-16/MODBUS}",
          U"off once after 5 ms when \"a=b;[x]\" send \"\\\"\u00e9\\\"\"", U"when 05 send sequence my = seq"})
        S.Rules.push_back(ParseAnswerRule(Line).Rule);
    {
        QSettings File(Path, QSettings::IniFormat);
        WriteAnswersSettings(File, S);
    }
    TAnswersSettings Back;
    {
        QSettings File(Path, QSettings::IniFormat);
        ASSERT_TRUE(ReadAnswersSettings(File, Back));
    }
    EXPECT_EQ(Back, S);
    Form->ApplySettings(Back);
    EXPECT_EQ(Form->Settings(), S);
    EXPECT_EQ(Handed, S.Rules) << "remembered rules are handed on as they are restored";

    // A rule that is not a rules file's line, or a pause neither on nor off,
    // refuses the group whole.
    for (const auto& [Key, Value] :
         {std::pair{"Answers/Rules/2/Rule", "when 0G send 01"}, std::pair{"Answers/Paused", "1"}}) {
        SCOPED_TRACE(Key);
        {
            QSettings File(Path, QSettings::IniFormat);
            WriteAnswersSettings(File, S);
            File.setValue(Key, Value);
        }
        TAnswersSettings Read;
        QSettings File(Path, QSettings::IniFormat);
        EXPECT_FALSE(ReadAnswersSettings(File, Read));
        EXPECT_EQ(Read, TAnswersSettings());
    }
}

} // namespace
} // namespace bp
