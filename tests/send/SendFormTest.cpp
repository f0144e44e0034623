// SPDX-License-Identifier: GPL-3.0-or-later
// The Send window against a Transmit window whose bytes are taken as the
// transmit pump takes them: blocks in order with typed bytes, refusals, the
// history, sequences and their repeats, the remembered settings, and the
// window's place under the Transmit window.
#include "send/SendForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <numeric>
#include <string>

#include "send/LinePreview.h"
#include "terminal/ComWindow.h"
#include "tests/support/Accessible.h"
#include "tests/support/QtApp.h"

namespace bp {
namespace {

using Bytes = std::vector<uint8_t>;

class SendFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        bp::test::EnsureApp("test_send");
        Transmit = std::make_unique<TComWindow>();
        Transmit->SetEditable(true);
        // Like the pump: every byte waiting, unless the port's queue is full.
        Transmit->OnByte = [this](TComWindow* W, uint8_t) {
            if (!Taking || Running) return;
            Running = true;
            uint8_t B = 0;
            while (W->TakeByte(B)) Taken.push_back(B);
            Running = false;
        };
        Transmit->show();
        Form = std::make_unique<TSendForm>(Transmit.get(), [this] { return Open; });
    }
    void TearDown() override {
        Form.reset();
        Transmit.reset();
    }
    void TakeAll() {
        uint8_t B = 0;
        while (Transmit->TakeByte(B)) Taken.push_back(B);
    }
    bool SendLine(TSendMode Mode, const QString& Line, TLineEnding Ending = leNone) {
        Form->SetMode(Mode);
        Form->EndingCombo->setCurrentIndex(Ending);
        Form->LineEdit->setText(Line);
        return Form->SendLine();
    }

    std::unique_ptr<TComWindow> Transmit;
    std::unique_ptr<TSendForm> Form;
    bool Open = true, Taking = true, Running = false;
    Bytes Taken;
};

// Blocks go out whole and in the order they were queued, and show in the
// window in the order they go out; a key typed while a block's byte is
// pending sends nothing, as for any pending byte.
TEST_F(SendFormTest, BlocksGoOutWholeInTheirOrder) {
    Taking = false;
    const Bytes First{0x7E, 0x01, 0x02}, Second{0x03, 0x04};
    ASSERT_TRUE(Transmit->Entry().QueueBytes(First.data(), First.size()));
    EXPECT_TRUE(Transmit->Entry().Pending());
    QTest::keyClick(Transmit.get(), Qt::Key_Tab); // the character column
    QTest::keyClicks(Transmit.get(), "A");
    ASSERT_TRUE(Transmit->Entry().QueueBytes(Second.data(), Second.size()));
    TakeAll();
    EXPECT_EQ(Taken, (Bytes{0x7E, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(Transmit->Bytes(), Taken);
}

TEST_F(SendFormTest, ClosedPortAndResetDropBlocks) {
    Taking = false;
    const Bytes Block{1, 2, 3};
    ASSERT_TRUE(Transmit->Entry().QueueBytes(Block.data(), Block.size()));
    Transmit->Entry().SetPortOpen(false); // a Close drops what waits
    TakeAll();
    EXPECT_TRUE(Taken.empty());
    EXPECT_FALSE(Transmit->Entry().QueueBytes(Block.data(), Block.size()));
    Transmit->Entry().SetPortOpen(true);
    // What waits is bounded: the limit in the queue and one byte pending.
    const Bytes Big(TComEntry::BlockLimitBytes, 0x55);
    EXPECT_TRUE(Transmit->Entry().QueueBytes(Big.data(), Big.size()));
    EXPECT_TRUE(Transmit->Entry().QueueBytes(Block.data(), 1)) << "the pending byte left room for one";
    EXPECT_FALSE(Transmit->Entry().QueueBytes(Block.data(), 1)) << "what waits is bounded";
}

// A line with a checksum field shows what it will send as it is typed; any
// other line leaves the window as it was. The newest text wins, and a line
// of the largest block shows its start and its end.
TEST_F(SendFormTest, PreviewShowsWhatAFieldMakes) {
    QLabel* Preview = Form->PreviewLabel;
    const auto Shows = [&](const QString& Text) {
        return QTest::qWaitFor([&] { return !Preview->isHidden() && Preview->text() == Text; }, 10000);
    };
    Form->SetMode(smHex);
    Form->LineEdit->setText("01 03 00 00 00 02");
    EXPECT_TRUE(Preview->isHidden());
    Form->LineEdit->setText("01 03 00 00 00 02 {CRC-16/MOD");
    Form->LineEdit->setText("01 03 00 00 00 02 {CRC-16/MODBUS}");
    EXPECT_TRUE(Shows("Sends 8 bytes: 01 03 00 00 00 02 C4 0B"));
    Form->LineEdit->setText("01 03 00 00 00 02 {CRC-16/FOO}");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Preview->isHidden(); }, 10000)) << "a bad field shows no bytes";

    Form->SetMode(smText);
    Form->EndingCombo->setCurrentIndex(leCRLF);
    Form->LineEdit->setText("$GPGLL,4916.45,N,12311.12,W,225444,A*{NMEA}");
    EXPECT_TRUE(Shows("Sends 41 bytes: 24 47 50 47 4C 4C 2C 34 39 31 36 2E 34 35 2C 4E 2C 31 32 33 31 31 2E 31 32 2C "
                      "57 2C 32 32 35 34 34 34 2C 41 2A 33 31 0D 0A"))
        << Preview->text().toStdString();
    Form->LineEdit->setText("AT");
    EXPECT_TRUE(Preview->isHidden());

    Form->SetMode(smHex);
    QString Long;
    for (size_t I = 1; I < TComEntry::BlockLimitBytes; ++I) Long += QStringLiteral("01 ");
    Form->LineEdit->setText(Long + QStringLiteral("{SUM8}"));
    QString Head, Tail;
    for (size_t I = 0; I < TLinePreview::HeadBytes; ++I) Head += QStringLiteral(" 01");
    for (size_t I = 1; I < TLinePreview::TailBytes; ++I) Tail += QStringLiteral(" 01");
    EXPECT_TRUE(Shows(QStringLiteral("Sends %1 bytes:").arg(TComEntry::BlockLimitBytes) + Head +
                      QStringLiteral(" \u2026") + Tail + QStringLiteral(" FF")))
        << Preview->text().left(80).toStdString();
    EXPECT_TRUE(SendLine(smHex, Long + QStringLiteral("{SUM8}")));
    EXPECT_EQ(Taken.size(), TComEntry::BlockLimitBytes);
    EXPECT_EQ(Taken.back(), 0xFF);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Preview->isHidden(); }, 10000)) << "the sent line is gone";
}

TEST_F(SendFormTest, EnterSendsTheLineAsOneBlock) {
    EXPECT_TRUE(SendLine(smHex, "7E 01 02"));
    EXPECT_TRUE(SendLine(smText, "AT\\x41", leCRLF));
    EXPECT_EQ(Taken, (Bytes{0x7E, 0x01, 0x02, 'A', 'T', 'A', '\r', '\n'}));
    EXPECT_TRUE(Form->LineEdit->text().isEmpty());

    // A malformed line: the reason under it, the fault selected, nothing sent.
    Taken.clear();
    EXPECT_FALSE(SendLine(smHex, "7E 0G 01"));
    EXPECT_TRUE(Form->MessageLabel->text().startsWith("Column 5:")) << Form->MessageLabel->text().toStdString();
    EXPECT_EQ(Form->LineEdit->selectedText(), "G");
    EXPECT_EQ(Form->LineEdit->text(), "7E 0G 01") << "kept for mending";
    Open = false;
    EXPECT_FALSE(SendLine(smHex, "01"));
    EXPECT_EQ(Form->MessageLabel->text(), "Unable to send: the port is closed.");
    EXPECT_TRUE(Taken.empty());
}

TEST_F(SendFormTest, UpAndDownWalkTheLinesSent) {
    ASSERT_TRUE(SendLine(smHex, "01 02"));
    ASSERT_TRUE(SendLine(smText, "hello\\r"));
    Form->LineEdit->setText("draft");
    QTest::keyClick(Form->LineEdit, Qt::Key_Up);
    EXPECT_EQ(Form->LineEdit->text(), "hello\\r");
    EXPECT_EQ(Form->Mode(), smText);
    QTest::keyClick(Form->LineEdit, Qt::Key_Up);
    EXPECT_EQ(Form->LineEdit->text(), "01 02");
    EXPECT_EQ(Form->Mode(), smHex);
    QTest::keyClick(Form->LineEdit, Qt::Key_Up); // the oldest stays
    EXPECT_EQ(Form->LineEdit->text(), "01 02");
    QTest::keyClick(Form->LineEdit, Qt::Key_Down);
    QTest::keyClick(Form->LineEdit, Qt::Key_Down);
    EXPECT_EQ(Form->LineEdit->text(), "draft");
    EXPECT_EQ(Form->Mode(), smText);

    for (int I = 0; I < 250; ++I) ASSERT_TRUE(SendLine(smHex, QString::number(I % 100 + 100, 16)));
    EXPECT_EQ(Form->History().size(), TSendSettings::HistoryLimit);
    EXPECT_EQ(Form->History().back().Text, QString::number(249 % 100 + 100, 16).toStdString());
}

TEST_F(SendFormTest, ControlsHaveAccessibleNames) {
    EXPECT_EQ(test::UnnamedControls(Form.get()), QStringList());
    EXPECT_EQ(Form->EndingCombo->accessibleName(), "Ending");
    EXPECT_EQ(Form->StoreButton->accessibleName(), "Store\u2026");
}

// Alt+L reaches the line from the Mode box in either mode, however many Tab
// stops lie between.
TEST_F(SendFormTest, AltLReachesTheLine) {
    Form->Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    for (TSendMode M : {smHex, smText}) {
        SCOPED_TRACE(M == smHex ? "hex" : "text");
        Form->SetMode(M);
        Form->ModeCombo->setFocus();
        ASSERT_TRUE(Form->ModeCombo->hasFocus());
        QTest::keyClick(Form->ModeCombo, Qt::Key_L, Qt::AltModifier);
        EXPECT_TRUE(Form->LineEdit->hasFocus());
    }
}

TEST_F(SendFormTest, PasteIsTakenAsTyped) {
    Form->SetMode(smText);
    Form->PasteText("a\tb\r\nc\\n");
    EXPECT_EQ(Form->LineEdit->text(), "a\\tb\\r\\nc\\n");
    Form->LineEdit->clear();

    // The line's own menu pastes the same way.
    QGuiApplication::clipboard()->setText("x\ny");
    QContextMenuEvent Menu(QContextMenuEvent::Mouse, QPoint(2, 2), Form->LineEdit->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(Form->LineEdit, &Menu);
    QAction* Paste = nullptr;
    for (QWidget* W : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(W) && !Paste) Paste = W->findChild<QAction*>("edit-paste");
    ASSERT_TRUE(Paste);
    Paste->trigger();
    EXPECT_EQ(Form->LineEdit->text(), "x\\ny");
    Form->LineEdit->clear();

    Form->SetMode(smHex);
    Form->PasteText("01\r\n02\t03");
    EXPECT_TRUE(Form->SendLine());
    EXPECT_EQ(Taken, (Bytes{1, 2, 3}));
}

// A pasted line goes out whole, up to the most a block may hold; a longer
// line, or a paste the line cannot hold, is refused whole with the reason.
TEST_F(SendFormTest, PastedLineGoesOutWholeOrNotAtAll) {
    const size_t Limit = TComEntry::BlockLimitBytes;
    auto Text = [](size_t Count) {
        QString T(static_cast<qsizetype>(Count), u'a');
        for (size_t I = 0; I < Count; ++I) T[static_cast<qsizetype>(I)] = QChar(static_cast<char16_t>(u'a' + I % 26));
        return T;
    };
    auto Latin1 = [](const QString& T) {
        const QByteArray L = T.toLatin1();
        return Bytes(L.begin(), L.end());
    };
    QString Hex;
    Bytes HexBytes;
    for (size_t I = 0; I < Limit; ++I) {
        Hex += QStringLiteral("%1 ").arg(I % 256, 2, 16, QChar(u'0'));
        HexBytes.push_back(static_cast<uint8_t>(I));
    }
    const QString Whole = Text(Limit);
    const struct {
        const char* Name;
        TSendMode Mode;
        QString Clipboard;
        Bytes Want;       // empty: nothing sent
        const char* Says; // what the window says once Enter is pressed
    } Cases[] = {
        {"text of the whole limit", smText, Whole, Latin1(Whole), "Sent 1048576 bytes."},
        {"hex of the whole limit", smHex, Hex, HexBytes, "Sent 1048576 bytes."},
        {"one byte past the limit",
         smText,
         Text(Limit + 1),
         {},
         "Unable to send: 1048577 bytes are more than the 1048576 a block may hold."},
        // The paste itself is refused: the line stays empty.
        {"more than the line holds", smText, Text(size_t{MaxLineChars} + 1), {}, "Nothing to send."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Taken.clear();
        Form->LineEdit->clear();
        Form->SetMode(C.Mode);
        QGuiApplication::clipboard()->setText(C.Clipboard);
        QTest::keyClick(Form->LineEdit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(Form->LineEdit, Qt::Key_Return);
        EXPECT_TRUE(Taken == C.Want) << Taken.size() << " bytes sent, not " << C.Want.size();
        EXPECT_EQ(Form->MessageLabel->text().toStdString(), C.Says);
    }
    // A paste the line cannot hold says so and leaves the line as it was.
    Form->LineEdit->setText("kept");
    QTest::keyClick(Form->LineEdit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Form->LineEdit->text(), "kept");
    EXPECT_TRUE(Form->MessageLabel->text().startsWith("Unable to paste")) << Form->MessageLabel->text().toStdString();
}

TEST_F(SendFormTest, SequencesSendAndRepeatUntilStopped) {
    Form->SetMode(smHex);
    Form->LineEdit->setText("AA 55");
    ASSERT_TRUE(Form->StoreSequence(" ping "));
    Form->LineEdit->setText("01");
    ASSERT_TRUE(Form->StoreSequence("one"));
    ASSERT_TRUE(Form->StoreSequence("ping")) << "a name stored again is replaced";
    ASSERT_EQ(Form->Sequences().size(), 2u);
    EXPECT_EQ(Form->Sequences()[0].Bytes, Bytes{1});
    EXPECT_FALSE(Form->StoreSequence("a=b"));

    Form->Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::keyClick(Form->LineEdit, Qt::Key_2, Qt::ControlModifier);
    Form->ActivateSequence(1);
    EXPECT_EQ(Taken, (Bytes{1, 1}));

    Taken.clear();
    Form->SetRepeat(0, 10);
    Form->ActivateSequence(0);
    EXPECT_TRUE(Form->Repeating(0));
    EXPECT_TRUE(Form->RepeatLabel->text().contains("ping")) << Form->RepeatLabel->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Taken.size() >= 3; }, 10000));
    Form->close();
    EXPECT_FALSE(Form->Repeating(0));
    const size_t Sent = Taken.size();
    QTest::qWait(50);
    EXPECT_EQ(Taken.size(), Sent) << "Close stops the repeat";

    // A repeat at a closed port ends itself.
    Form->ActivateSequence(0);
    Open = false;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form->Repeating(0); }, 10000));
}

TEST_F(SendFormTest, SettingsKeepLinesAndSequences) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("bytepane.conf");
    TSendSettings S;
    S.Mode = smText;
    S.Ending = leCRLF;
    S.Geometry = QRect(10, 20, 300, 200);
    S.History = {{smText, "a = b \\r ; [x] \xC3\xA9"}, {smHex, "@01"}};
    S.Sequences = {{"ping", {0x7E, 0x00}, 100}, {"\xC3\xA9 # [a]", {1}, 0}};
    {
        QSettings File(Path, QSettings::IniFormat);
        WriteSendSettings(File, S);
    }
    TSendSettings Back;
    {
        QSettings File(Path, QSettings::IniFormat);
        ASSERT_TRUE(ReadSendSettings(File, Back));
    }
    EXPECT_EQ(Back, S);
    // A value out of range, or one the window would not take, refuses the
    // group whole.
    const struct {
        const char* Key;
        const char* Value;
    } Bad[] = {
        {"Send/Mode", "0=1"},
        {"Send/Sequences/1/Name", "0=1"},
        {"Send/Sequences/2/Bytes", "0=1"},
        {"Send/Sequences/1/RepeatMs", "9"},
        {"Send/Sequences/1/RepeatMs", "3600001"},
    };
    for (const auto& [Key, Value] : Bad) {
        SCOPED_TRACE(std::string(Key) + " = " + Value);
        {
            QSettings File(Path, QSettings::IniFormat);
            WriteSendSettings(File, S);
            File.setValue(Key, Value);
        }
        TSendSettings Read;
        QSettings File(Path, QSettings::IniFormat);
        EXPECT_FALSE(ReadSendSettings(File, Read));
        EXPECT_EQ(Read, TSendSettings());
    }
}

#include <numeric>
#include <string>

} // namespace
} // namespace bp
