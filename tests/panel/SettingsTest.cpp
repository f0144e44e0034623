// SPDX-License-Identifier: GPL-3.0-or-later
// The settings controls, Open/Close and the panel's two states.
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include "platform/device/PortNames.h"
#include "tests/panel/PanelFixture.h"

namespace bp::test {
namespace {

// Checks how the panel's texts and lists reach the serial component, and what the panel shows when
// an Open succeeds, is refused or fails. OpenButtonClick() reads the controls, copies them to the
// component and opens the port; while connected, the same click closes it. Messages land in
// Errors.Texts, which the tests compare with the wording they expect. Rows of a table share one
// panel, so each loop must set again, or close, what the row before it left behind. The last tests
// follow the port's description, which changes with the typed number and with the link behind it.
TEST_F(PanelTest, ParameterTexts) {
    struct Row {
        const char* Port;
        const char* Baud;
        bool Valid;
        int WantPort;
        uint32_t WantBaud;
    };
    // A leading blank and the prefixes $ and 0x are taken ("$10" is 16), a trailing blank is not.
    // The baud rate must fit a signed 32-bit number, so 2147483647 passes and 2147483648 does not.
    const Row Rows[] = {
        {"300", "9600", false, 0, 0},
        {"-1", "9600", false, 0, 0},
        {"255", "9600", true, 255, 9600},
        {" 5", "9600", true, 5, 9600},
        {"5 ", "9600", false, 0, 0},
        {"", "9600", false, 0, 0},
        {"$10", "9600", true, 16, 9600},
        {"0x0", "115200", true, 0, 115200},
        {"7", "2147483647", true, 7, 2147483647u},
        {"7", "2147483648", false, 0, 0},
        {"7", "-9600", false, 0, 0},
        {"7", "$FFFFFFFF", false, 0, 0}, // -1 as a 32-bit number
        {"7", "9600x", false, 0, 0},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(std::string(R.Port) + " / " + R.Baud);
        Errors.Texts.clear();
        // No row uses 99 or 1, so these values show whether a refused text reached the component.
        // With "7" and "-9600" the port must stay 99 although its own text is good.
        Form->Com()->SetPort(99);
        Form->Com()->SetBaudRate(1);
        Form->PortNumber->setText(R.Port);
        Form->BaudRate->setText(R.Baud);
        Form->OpenButtonClick();
        if (R.Valid) {
            // Only this message is ruled out: a valid number may still name a port that cannot be
            // opened, which gives another message.
            EXPECT_FALSE(Errors.Texts.contains("Invalid parameters."));
            EXPECT_EQ(Form->Com()->Port(), R.WantPort);
            EXPECT_EQ(Form->Com()->BaudRate(), R.WantBaud);
        } else {
            EXPECT_EQ(Errors.Texts, QStringList{"Invalid parameters."});
            EXPECT_EQ(Form->Com()->Port(), 99); // nothing copied, nothing opened
        }
        // A valid row may have opened the port; the second click closes it, so the next row's
        // click is an Open again.
        if (Form->Com()->Connected()) Form->OpenButtonClick();
        EXPECT_EQ(Form->OpenButton->text(), "Open");
    }
}

TEST_F(PanelTest, CombosMapOntoTheComponent) {
    struct Row {
        int Data, Parity, Stop, Flow, Dir;
        TDataBits WantData;
        TParity WantParity;
        TStopBits WantStop;
        TDTRControl WantDtr;
        TRTSControl WantRts;
        bool WantXon;
    };
    // The stop bits are paired with data bits a port accepts: 1.5 only with 5, and 2 with 6. The
    // last two rows join direction control on RTS with a flow control that leaves RTS free.
    const Row Rows[] = {
        {0, 1, 1, 0, 0, 5, prOdd, sbOneHalfStopBits, dtrNone, rtsNone, false},
        {1, 2, 2, 1, 0, 6, prEven, sbTwoStopBits, dtrNone, rtsNone, true},
        {2, 3, 0, 2, 0, 7, prMark, sbOneStopBit, dtrFlow, rtsNone, false},
        {3, 4, 0, 3, 0, 8, prSpace, sbOneStopBit, dtrNone, rtsFlow, false},
        {3, 0, 0, 2, 1, 8, prNone, sbOneStopBit, dtrFlow, rtsDirection, false},
        {3, 0, 0, 1, 1, 8, prNone, sbOneStopBit, dtrNone, rtsDirection, true},
    };
    for (const Row& R : Rows) {
        // Setting an index from code does not emit activated(), so the panel's handling of a
        // user's pick plays no part here.
        Form->DataCombo->setCurrentIndex(R.Data);
        Form->ParityCombo->setCurrentIndex(R.Parity);
        Form->StopCombo->setCurrentIndex(R.Stop);
        Form->FlowCombo->setCurrentIndex(R.Flow);
        Form->DirCombo->setCurrentIndex(R.Dir);
        OpenPort(0);
        TSerialCom* C = Form->Com();
        EXPECT_EQ(C->DataBits(), R.WantData);
        EXPECT_EQ(C->Parity(), R.WantParity);
        EXPECT_EQ(C->StopBits(), R.WantStop);
        EXPECT_EQ(C->DTRControl(), R.WantDtr);
        EXPECT_EQ(C->RTSControl(), R.WantRts);
        EXPECT_EQ(C->XONXOFFControl(), R.WantXon);
        // While connected a line that flow or direction control drives has no box.
        EXPECT_EQ(Form->DTRBox->isVisible(), R.WantDtr == dtrNone);
        EXPECT_EQ(Form->RTSBox->isVisible(), R.WantRts == rtsNone);
        ClosePort();
        // Closing brings both boxes back, also in the rows that hid one or both.
        EXPECT_TRUE(Form->DTRBox->isVisible());
        EXPECT_TRUE(Form->RTSBox->isVisible());
    }
}

// Flow row 3 and direction row 1 both need the RTS line, so the later pick wins and the other list
// falls back to row 0.
TEST_F(PanelTest, FlowAndDirectionCannotBothBeRtsCts) {
    // Qt emits activated() only for a user's choice, so the helper emits it itself after setting
    // the index.
    auto Pick = [](QComboBox* C, int Index) {
        C->setCurrentIndex(Index);
        emit C->activated(Index);
    };
    Pick(Form->FlowCombo, 3);
    Pick(Form->DirCombo, 1);
    EXPECT_EQ(Form->FlowCombo->currentIndex(), 0);
    EXPECT_EQ(Form->DirCombo->currentIndex(), 1);
    Pick(Form->FlowCombo, 3);
    EXPECT_EQ(Form->FlowCombo->currentIndex(), 3);
    EXPECT_EQ(Form->DirCombo->currentIndex(), 0);
    // Other rows leave the other list alone.
    Pick(Form->FlowCombo, 2);
    // DTR flow control leaves RTS free, so both picks stand; so does XON/XOFF below, which uses no
    // line at all.
    Pick(Form->DirCombo, 1);
    EXPECT_EQ(Form->FlowCombo->currentIndex(), 2);
    Pick(Form->FlowCombo, 1);
    EXPECT_EQ(Form->DirCombo->currentIndex(), 1);
}

// Goes through Open and Close twice, because the second Open must also undo what the user did to
// the windows during the first.
TEST_F(PanelTest, StateTableBothWays) {
    QWidget* Settings[] = {Form->PortNuberLabel, Form->BaudLabel, Form->DataLabel,  Form->ParityLabel, Form->StopLabel,
                           Form->FlowLabel,      Form->DirLabel,  Form->PortNumber, Form->BaudRate,    Form->DataCombo,
                           Form->ParityCombo,    Form->StopCombo, Form->FlowCombo,  Form->DirCombo};
    QWidget* Status[] = {Form->DSRBox, Form->CTSBox, Form->RxBreakBox, Form->DCDBox, Form->RIBox};
    Form->DTRBox->setChecked(false);
    // The leading blank is valid input and would vanish if Open or Close wrote the number back as
    // "0".
    Form->PortNumber->setText(" 0");
    for (bool Connected : {true, false, true, false}) {
        SCOPED_TRACE(Connected);
        Form->OpenButtonClick();
        // Every check below depends on this state, so the test stops here if the click did not
        // change it.
        ASSERT_EQ(Form->Com()->Connected(), Connected);
        EXPECT_EQ(Form->OpenButton->text(), Connected ? "Close" : "Open");
        EXPECT_EQ(Form->AuthorImage->isVisible(), !Connected);
        for (QWidget* W : Settings) EXPECT_EQ(W->isEnabled(), !Connected) << W->objectName().toStdString();
        for (QWidget* W : Status) EXPECT_EQ(W->isVisible(), Connected) << W->objectName().toStdString();
        EXPECT_EQ(Form->Timer->isActive(), Connected);
        EXPECT_EQ(Rx()->isVisible(), Connected);
        EXPECT_EQ(Tx()->isVisible(), Connected);
        if (Connected) {
            // Shown restored, although the user had minimized them before
            // the last Close.
            EXPECT_FALSE(Rx()->isMinimized());
            EXPECT_FALSE(Tx()->isMinimized());
            // Minimized while connected, so that the next Open, two rounds on, has something to
            // restore.
            Rx()->showMinimized();
            Tx()->showMinimized();
        }
        // Left alone in both states.
        EXPECT_TRUE(Form->TxBreakBox->isVisible() && Form->TxBreakBox->isEnabled());
        EXPECT_FALSE(Form->DTRBox->isChecked());
        EXPECT_EQ(Form->PortNumber->text(), " 0");
    }
}

// Settings a port refuses are named on the message's second line.
TEST_F(PanelTest, RefusedSettingsSayWhich) {
    struct Row {
        const char* Baud;
        int DataIndex, StopIndex; // combo positions: 5..8 data bits; 1, 1.5, 2 stop bits
        const char* Reason;
    };
    // All of these are well-formed numbers, so they pass the check behind "Invalid parameters."
    // and are refused only when the port is opened.
    const Row Rows[] = {
        {"0", 3, 0, "baud rate 0: a port runs at 1 baud or more"},
        {"9600", 3, 1, "1.5 stop bits go only with 5 data bits"},
        {"9600", 0, 2, "2 stop bits go only with 6 to 8 data bits (with 5, a line sends 1.5)"},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Reason);
        Errors.Texts.clear();
        Form->PortNumber->setText("0");
        Form->BaudRate->setText(R.Baud);
        Form->DataCombo->setCurrentIndex(R.DataIndex);
        Form->StopCombo->setCurrentIndex(R.StopIndex);
        Form->OpenButtonClick();
        EXPECT_FALSE(Form->Com()->Connected());
        // The whole list is compared, so a second message would fail the row too.
        EXPECT_EQ(Errors.Texts, QStringList{QStringLiteral("Unable to open port with these parameters.\n") + R.Reason});
    }
}

TEST_F(PanelTest, FailedOpenSaysWhyAndChangesNothing) {
    // A link to a device that is not there.
    LinkPort(9, "/nonexistent/ttyBytepane");
    Form->PortNumber->setText("9");
    // The description names the missing device as soon as the number is set, before any Open.
    EXPECT_TRUE(Form->PortDevice->toolTip().contains("/nonexistent/ttyBytepane"));
    Form->OpenButtonClick();
    // Stops the test here, since Errors.Texts[0] below needs an entry.
    ASSERT_EQ(Errors.Texts.size(), 1);
    QStringList Lines = Errors.Texts[0].split('\n');
    EXPECT_EQ(Lines[0], "Unable to open port with these parameters.");
    // The reason must be there before Lines[1] is read.
    ASSERT_EQ(Lines.size(), 2);
    EXPECT_EQ(Lines[1], "no such device: /nonexistent/ttyBytepane (link com9)");
    EXPECT_FALSE(Form->Com()->Connected());
    EXPECT_EQ(Form->OpenButton->text(), "Open");
    EXPECT_TRUE(Form->PortNumber->isEnabled());
    EXPECT_FALSE(Rx()->isVisible());
    UnlinkPort(9);
}

// Numbers too large for 32 bits still count as out of range, not as text that is no number. An
// empty field has no description at all.
TEST_F(PanelTest, PortDescriptionFollowsTheText) {
    struct Row {
        const char* Text;
        std::string Want;
    };
    const Row Rows[] = {
        {"0", DescribePort(0)},
        {"$0", DescribePort(0)},
        {"42", DescribePort(42)},
        {"300", "out of range: 0 to 255"},
        {"-1", "out of range: 0 to 255"},
        {"99999999999", "out of range: 0 to 255"},
        {"$1FFFFFFFF", "out of range: 0 to 255"},
        {"x", "not a number"},
        {"5 ", "not a number"},
        {"", ""},
    };
    for (const Row& R : Rows) {
        // The field is emptied and filled by keystrokes, as a user would do it. The last row types
        // nothing, so it checks what the deletion alone leaves.
        QTest::keyClick(Form->PortNumber, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Form->PortNumber, Qt::Key_Delete);
        QTest::keyClicks(Form->PortNumber, R.Text);
        EXPECT_EQ(Form->PortDevice->toolTip().toStdString(), R.Want) << R.Text;
    }
}

// The label is narrow: what does not fit loses the link's name (the number
// beside it says that) or its middle, never the device's name; the whole
// text shows on hover even while another window is the active one.
TEST_F(PanelTest, DeviceLabelKeepsTheDeviceAndShowsTheWholeOnHover) {
    TPtyPair Pair;
    LinkPort(200, Pair.SlavePath);
    Form->PortNumber->setText("200");
    // Dropping five characters removes "/dev/": "/dev/pts/3" shows as "pts/3".
    EXPECT_EQ(Form->PortDevice->text().toStdString(), Pair.SlavePath.substr(5)); // "pts/N"
    EXPECT_EQ(Form->PortDevice->toolTip().toStdString(), Pair.SlavePath + " (link com200)");

    Rx()->show();
    Rx()->activateWindow();
    // The window system changes the active window in its own time, and the hover below must happen
    // while the panel is not active.
    ASSERT_TRUE(WaitFor([&] { return Rx()->isActiveWindow() && !Form->isActiveWindow(); }));
    // From elsewhere: a move to where the pointer already is moves nothing.
    QTest::mouseMove(Form.get(), QPoint(1, 1));
    QTest::mouseMove(Form->PortDevice);
    // A tip appears only after a delay, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text().toStdString(), Form->PortDevice->toolTip().toStdString());
    // Qt keeps one tip for the whole application, so it is put away before the test ends.
    QToolTip::hideText();
    UnlinkPort(200);
}

TEST_F(PanelTest, PortDescriptionFollowsTheLinkAfterStart) {
    // Each step changes the port folder or the link's device behind the
    // panel's back; the label follows without the number being edited.
    QTemporaryDir Dir;
    // An empty plain file is enough to stand for a device, because the port is only described
    // here, never opened.
    auto Touch = [&](const QString& Name) {
        QFile F(Dir.filePath(Name));
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        return Dir.filePath(Name).toStdString();
    };
    const std::string First = Touch("first"), Second = Touch("second");
    // The first step must start from "no such port", so any link already there goes first.
    UnlinkPort(5);
    Form->PortNumber->setText("5");
    EXPECT_TRUE(Form->PortDevice->toolTip().startsWith("no such port")) << Form->PortDevice->toolTip().toStdString();
    struct Row {
        const char* What;
        std::function<void()> Change;
        std::string Want;
    };
    // The rows build on each other and must keep their order: the second removes the file that the
    // first one linked, the third points the same link at the other file, and the fourth takes the
    // link away.
    const Row Rows[] = {
        {"link made", [&] { LinkPort(5, First); }, First + " (link com5)"},
        {"device removed", [&] { QFile::remove(QString::fromStdString(First)); },
         First + " (link com5), which does not exist"},
        {"link changed", [&] { LinkPort(5, Second); }, Second + " (link com5)"},
        {"link removed", [&] { UnlinkPort(5); }, "no such port"},
    };
    for (const Row& R : Rows) {
        R.Change();
        // Only the start of the text is compared. The first row's text also begins the second
        // row's, but the first row sets out from "no such port", so the old text cannot satisfy
        // its wait.
        EXPECT_TRUE(WaitFor([&] { return Form->PortDevice->toolTip().startsWith(QString::fromStdString(R.Want)); }))
            << R.What << ": " << Form->PortDevice->toolTip().toStdString();
    }
}

} // namespace
} // namespace bp::test
