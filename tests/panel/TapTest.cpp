// SPDX-License-Identifier: GPL-3.0-or-later
// The tap of a line as the panel drives it: a second port, on a
// pseudo-terminal, opened and closed with the loopback port; its bytes and
// the port's as B and A rows in the Frames window beside the port's TX,
// nothing ever written to it, its loss and return as rows while the port
// goes on; and the dialog that names it.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "frames/FramesForm.h"
#include "panel/Tap.h"
#include "platform/device/LoopbackDevice.h"
#include "tests/panel/PanelFixture.h"

namespace bp::test {
namespace {

class TapTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        Far = std::make_unique<TPtyPair>(TPtyPair::psRaw, TPtyPair::hdFarEnd);
        LinkPort(TapPort, Far->SlavePath);
        Form->FramesForm()->Open();
    }
    void TearDown() override {
        PanelTest::TearDown();
        UnlinkPort(TapPort);
    }
    void SetTap(std::optional<uint8_t> Port) {
        TTapSettings S;
        S.Port = Port;
        Form->Tap()->SetSettings(S);
    }
    // The Frames window's rows as "Dir words" ("A 41", "-- tap opened"),
    // without the poll's modem rows, once at least Count have come.
    QStringList Rows(int Count) {
        QStringList Got;
        WaitFor([&] {
            TFramesModel* M = Form->FramesForm()->Model();
            Got.clear();
            for (int R = 0; R < M->rowCount(); ++R) {
                const QString Row = M->index(R, TFramesModel::colDir).data().toString() + " " +
                                    M->index(R, TFramesModel::colHex).data().toString().section(':', 0, 0);
                if (Row != "-- modem lines") Got << Row;
            }
            return Got.size() >= Count;
        });
        return Got;
    }
    static constexpr unsigned TapPort = 42;
    std::unique_ptr<TPtyPair> Far;
};

TEST_F(TapTest, BothDirectionsInOrderAndNothingWrittenToTheTap) {
    SetTap(TapPort);
    OpenPort(0);
    ASSERT_TRUE(Form->Tap()->Open());
    ASSERT_TRUE(WaitFor([&] { return Rows(2).size() >= 2; }));
    QTest::keyClicks(Tx(), "41"); // out through the pump, back on the loopback as A
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 1; }));
    QTest::qWait(30);
    ASSERT_TRUE(Far->WriteAll("B"));
    ASSERT_TRUE(WaitFor([&] { return Rows(5).size() >= 5; }));
    QTest::qWait(30);
    TLoopbackDevice::Current()->InjectReceived("a");
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 2; }));
    // The Receive window has the port's bytes only (it empties at Close).
    EXPECT_EQ(AsString(Rx()->Bytes()), "Aa");
    ClosePort();
    EXPECT_FALSE(Form->Tap()->Open());
    EXPECT_EQ(Rows(8), (QStringList{"-- port opened", "-- tap opened", "TX 41", "A 41", "B 42", "A 61", "-- tap closed",
                                    "-- port closed"}));
    // Nothing was ever written to the tap.
    EXPECT_EQ(Far->ReadExactly(1, std::chrono::milliseconds(100)), "");
    EXPECT_EQ(Form->FramesForm()->FilterCombo->count(), 5);

    // Without a tap the rows are the port's RX and TX again.
    SetTap(std::nullopt);
    EXPECT_EQ(Form->FramesForm()->FilterCombo->count(), 3);
    Form->FramesForm()->Model()->Clear();
    OpenPort(0);
    QTest::keyClicks(Tx(), "42");
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 1; }));
    ClosePort();
    EXPECT_EQ(Rows(4), (QStringList{"-- port opened", "TX 42", "RX 42", "-- port closed"}));
}

TEST_F(TapTest, LostTapIsMarkedAndReopenedWhileThePortGoesOn) {
    SetTap(TapPort);
    OpenPort(0);
    ASSERT_TRUE(Form->Tap()->Open());
    Far->CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return !Form->Tap()->Open(); }));
    EXPECT_TRUE(Form->Com()->Connected());
    TLoopbackDevice::Current()->InjectReceived("a");
    UnlinkPort(TapPort);
    Far = std::make_unique<TPtyPair>(TPtyPair::psRaw, TPtyPair::hdFarEnd);
    LinkPort(TapPort, Far->SlavePath);
    ASSERT_TRUE(WaitFor([&] { return Form->Tap()->Open(); }));
    ASSERT_TRUE(Far->WriteAll("b"));
    const QStringList Got = Rows(6);
    ASSERT_GE(Got.size(), 6) << Got.join(" | ").toStdString();
    EXPECT_EQ(Got.mid(0, 3), (QStringList{"-- port opened", "-- tap opened", "-- tap lost"}));
    EXPECT_EQ(Got.mid(3, 3), (QStringList{"A 61", "-- tap reopened", "B 62"}));
}

TEST_F(TapTest, DialogRefusesWhatNoTapCanBe) {
    TTapSettings Given;
    Given.Port = 4;
    TTapDialog Dialog(Given);
    const struct {
        bool Tap;
        const char* Port;
        bool Own;
        const char* Baud;
        const char* Error; // empty: taken
        std::optional<uint8_t> Want;
    } Cases[] = {
        {true, "5", false, "x", "", 5},              // the port's settings: its own speed is not read
        {true, "$10", true, "19200", "", 16},        // numbers as the panel reads them
        {false, "300", false, "", "", std::nullopt}, // no tap: nothing else matters
        {true, "300", false, "9600", "Invalid tap port number", std::nullopt},
        {true, "3", false, "9600", "other than the port", std::nullopt},
        {true, "5", true, "0", "Invalid baud rate", std::nullopt},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Port);
        Dialog.TapBox->setChecked(C.Tap);
        Dialog.PortNumber->setText(C.Port);
        (C.Own ? Dialog.OwnSettings : Dialog.PortsSettings)->setChecked(true);
        Dialog.BaudRate->setText(C.Baud);
        QString Error;
        const std::optional<TTapSettings> Got = Dialog.Result(uint8_t{3}, Error);
        EXPECT_TRUE(Error.contains(C.Error)) << Error.toStdString();
        EXPECT_EQ(Got.has_value(), !*C.Error);
        if (Got) {
            EXPECT_EQ(Got->Port, C.Want);
        }
    }
}

} // namespace
} // namespace bp::test
