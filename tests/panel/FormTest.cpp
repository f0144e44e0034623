// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's form: its controls, the window arrangement, the keys, the help
// contexts and the application's error handling.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "panel/Arrangement.h"
#include "platform/gui/Application.h"
#include "platform/gui/HelpViewer.h"
#include "tests/panel/PanelFixture.h"
#include "tests/support/Accessible.h"

namespace bp::test {
namespace {

// Checks a freshly built panel against tables of expected places, captions, focus order and help
// contexts, driving it with simulated clicks and keys. The PanelTest cases get a shown form and an
// error hook that collects texts, so a refused open is read from Errors instead of a dialog.
// HelpTest adds a working directory in the source tree, set before the form is built, and reads
// the current help context through Shown. Tests that need the real modal box queue a zero timer
// first, because the call that shows the box returns only after the box is closed.
TEST_F(PanelTest, WindowsPlacedAboveAndBelowThePanel) {
    // The expected places are computed from the live screen and the panel's own framed size, so
    // the test does not depend on one resolution or window frame.
    const TColumn C =
        ArrangeColumn(QGuiApplication::primaryScreen()->availableGeometry(), Form->frameGeometry().size());
    EXPECT_EQ(Form->frameGeometry().topLeft(), C.Panel.topLeft());
    for (auto [W, Place] : {std::tuple{Rx(), C.Receive}, std::tuple{Tx(), C.Transmit}}) {
        EXPECT_FALSE(W->isVisible());
        W->show();
        EXPECT_EQ(W->frameGeometry().topLeft(), Place.topLeft());
        EXPECT_EQ(W->frameGeometry().width(), Form->frameGeometry().width());
        // A window may give up part of a line to show whole lines.
        EXPECT_LE(W->frameGeometry().height(), Place.height());
        // Less than two lines may be missing: with a line height of 16 and a place 300 high,
        // heights from 269 to 300 pass.
        EXPECT_GT(W->frameGeometry().height(), Place.height() - 2 * W->Model().LineHeight());
    }
    EXPECT_EQ(Rx()->windowTitle(), "Bytepane Receive");
    EXPECT_EQ(Tx()->windowTitle(), "Bytepane Transmit");
    EXPECT_FALSE(Rx()->Editable());
    EXPECT_TRUE(Tx()->Editable());
}

TEST_F(PanelTest, ControlsAndCaptions) {
    // One control's expected look before a port is opened. In Caption, square brackets mark a
    // checked box or a combo's current item, and bars separate a combo's items, so [None]|RTS/CTS
    // means two items with the first one chosen.
    struct Row {
        const char* Name;
        const char* Kind;
        QRect Place;
        const char* Caption;
        bool Visible, Enabled;
    };
    // Names are looked up as Qt object names and must match the form's letter for letter. The
    // picture's rectangle overlaps those of DSRBox, CTSBox, DCDBox and RIBox, which works here
    // because those boxes are hidden.
    const Row Rows[] = {
        {"PortNuberLabel", "QLabel", {8, 16, 59, 13}, "Port Number", true, true},
        {"BaudLabel", "QLabel", {8, 40, 46, 13}, "Baud rate", true, true},
        {"DataLabel", "QLabel", {8, 64, 42, 13}, "Data bits", true, true},
        {"ParityLabel", "QLabel", {8, 88, 26, 13}, "Parity", true, true},
        {"StopLabel", "QLabel", {8, 112, 41, 13}, "Stop bits", true, true},
        {"FlowLabel", "QLabel", {8, 136, 57, 13}, "Flow control", true, true},
        {"DirLabel", "QLabel", {8, 160, 51, 13}, "Dir. control", true, true},
        {"PortNumber", "QLineEdit", {73, 12, 32, 21}, "1", true, true},
        {"BaudRate", "QLineEdit", {72, 36, 49, 21}, "9600", true, true},
        {"DataCombo", "QComboBox", {72, 60, 89, 21}, "5 data bits|6 data bits|7 data bits|[8 data bits]", true, true},
        {"ParityCombo",
         "QComboBox",
         {72, 84, 89, 21},
         "[No parity]|Odd parity|Even parity|Mark parity|Space parity",
         true,
         true},
        {"StopCombo", "QComboBox", {72, 108, 89, 21}, "[1 stop bit]|1.5 stop bits|2 stop bits", true, true},
        {"FlowCombo", "QComboBox", {72, 132, 89, 21}, "[None]|XON/XOFF|DTR/DSR|RTS/CTS", true, true},
        {"DirCombo", "QComboBox", {72, 156, 89, 21}, "[None]|RTS/CTS", true, true},
        {"DTRBox", "QCheckBox", {192, 14, 65, 17}, "[DTR]", true, true},
        {"RTSBox", "QCheckBox", {192, 38, 65, 17}, "[RTS]", true, true},
        {"TxBreakBox", "QCheckBox", {192, 62, 65, 17}, "Tx Break", true, true},
        {"RxBreakBox", "QCheckBox", {192, 86, 65, 17}, "Rx Break", false, false},
        {"DSRBox", "QCheckBox", {280, 14, 65, 17}, "DSR", false, false},
        {"CTSBox", "QCheckBox", {280, 38, 65, 17}, "CTS", false, false},
        {"DCDBox", "QCheckBox", {280, 62, 65, 17}, "DCD", false, false},
        {"RIBox", "QCheckBox", {280, 86, 65, 17}, "RI", false, false},
        {"AuthorImage", "QLabel", {272, 16, 80, 80}, "", true, true},
        {"AboutMemo", "QPlainTextEdit", {176, 105, 185, 72}, "", true, true},
        {"OpenButton", "QPushButton", {176, 152, 57, 25}, "Open", true, true},
        {"ExitButton", "QPushButton", {240, 152, 57, 25}, "Exit", true, true},
        {"HelpButton", "QPushButton", {304, 152, 57, 25}, "Help", true, true},
    };
    EXPECT_EQ(Form->windowTitle(), "Bytepane Control");
    EXPECT_EQ(Form->size(), QSize(369, 188));
    EXPECT_FALSE(Form->windowFlags() & Qt::WindowMaximizeButtonHint);
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Name);
        auto* W = Form->findChild<QWidget*>(R.Name);
        ASSERT_NE(W, nullptr);
        // This compares the exact class name, so a subclass that declares its own meta-object
        // would fail even though the casts below accept it.
        EXPECT_STREQ(W->metaObject()->className(), R.Kind);
        if (qobject_cast<QLabel*>(W) && W != Form->AuthorImage) {
            // A label's width follows its caption in the font at hand.
            EXPECT_EQ(W->pos(), R.Place.topLeft());
            EXPECT_EQ(W->height(), R.Place.height());
            EXPECT_GE(W->width(), R.Place.width());
            // A label narrower than its size hint would cut off its caption.
            EXPECT_GE(W->width(), W->sizeHint().width());
        } else {
            EXPECT_EQ(W->geometry(), R.Place);
        }
        EXPECT_EQ(W->isVisible(), R.Visible);
        EXPECT_EQ(W->isEnabled(), R.Enabled);
        // A control matches at most one of the kinds below. The memo matches none, so its caption
        // stays empty, as its row expects; its text is checked after the loop.
        QString Caption;
        if (auto* L = qobject_cast<QLabel*>(W)) Caption = L->text();
        if (auto* E = qobject_cast<QLineEdit*>(W)) Caption = E->text();
        if (auto* B = qobject_cast<QAbstractButton*>(W))
            Caption = B->isCheckable() && B->isChecked() ? "[" + B->text() + "]" : B->text();
        if (auto* C = qobject_cast<QComboBox*>(W)) {
            QStringList Items;
            for (int I = 0; I < C->count(); ++I)
                Items << (I == C->currentIndex() ? "[" + C->itemText(I) + "]" : C->itemText(I));
            Caption = Items.join("|");
        }
        EXPECT_EQ(Caption, QString::fromLatin1(R.Caption));
    }
    // Nothing covers a control that is shown (the memo's box reaches over the buttons).
    for (QWidget* W : std::initializer_list<QWidget*>{Form->OpenButton, Form->ExitButton, Form->HelpButton,
                                                      Form->AuthorImage, Form->PortNumber})
        EXPECT_EQ(Form->childAt(W->geometry().center()), W) << W->objectName().toStdString();
    EXPECT_EQ(Form->AuthorImage->pixmap().size(), QSize(80, 80));
    EXPECT_FALSE(Form->AuthorImage->toolTip().isEmpty());
    QStringList About = Form->AboutMemo->toPlainText().split('\n');
    // The size is asserted because the lines are indexed next. The first line is compared by its
    // beginning only, and the third is not compared.
    ASSERT_EQ(About.size(), 3);
    EXPECT_TRUE(About[0].startsWith("Bytepane "));
    EXPECT_EQ(About[1], "Bytepane developers");
    EXPECT_TRUE(Form->AboutMemo->isReadOnly());
    EXPECT_FALSE(Form->Timer->isActive());
    EXPECT_EQ(Form->Timer->interval(), 100);
    // With nothing to send, evTxEmpty is not among the events.
    EXPECT_EQ(Form->Com()->Events(), (TEvents{evRxChar, evBreak, evError}));
}

TEST_F(PanelTest, TabOrder) {
    // Tab moves through the controls that take focus, in the form's order.
    const char* Want[] = {"PortNumber", "BaudRate",   "DataCombo",  "ParityCombo", "StopCombo",
                          "FlowCombo",  "DirCombo",   "DTRBox",     "RTSBox",      "TxBreakBox",
                          "OpenButton", "ExitButton", "HelpButton", "PortNumber"};
    QWidget* W = Form->PortNumber;
    // The walk starts on the first name, so comparing begins at index 1. The last name is the
    // first one again, which proves that the order closes into a ring.
    for (size_t I = 1; I < std::size(Want); ++I) {
        // Qt's focus chain also holds widgets that Tab passes over, such as labels and the hidden
        // Rx Break box, so the walk steps on until it meets one that Tab would stop at.
        do W = W->nextInFocusChain();
        while (!(W->focusPolicy() & Qt::TabFocus) || !W->isVisible() || !W->isEnabled());
        EXPECT_EQ(W->objectName(), Want[I]) << "after " << Want[I - 1];
    }
}

// Every control has a name for assistive technology: a setting's is its
// label's caption.
TEST_F(PanelTest, ControlsHaveAccessibleNames) {
    EXPECT_EQ(UnnamedControls(Form.get()), QStringList());
    EXPECT_EQ(Form->BaudRate->accessibleName(), "Baud rate");
    EXPECT_EQ(Form->DirCombo->accessibleName(), "Dir. control");
}

TEST_F(PanelTest, EnterPressesOpenAndEscapeCloses) {
    // A port number the panel refuses makes each Enter leave one message, which proves that Open
    // was pressed without connecting.
    Form->PortNumber->setText("300");
    for (QWidget* W : {static_cast<QWidget*>(Form->PortNumber), static_cast<QWidget*>(Form->FlowCombo),
                       static_cast<QWidget*>(Form->DTRBox)}) {
        Errors.Texts.clear();
        QTest::keyClick(W, Qt::Key_Return);
        EXPECT_EQ(Errors.Texts, QStringList{"Invalid parameters."}) << W->objectName().toStdString();
    }
    // Escape ends a connected session as Exit does: the port is closed and the
    // panel closed; the windows stay as they are.
    OpenPort(0);
    QTest::keyClick(Form->BaudRate, Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Form->Com()->Connected());
    EXPECT_TRUE(Rx()->isVisible());
}

// Runs the panel with the source tree as the working directory, because the help file is found by
// a path relative to it.
class HelpTest : public PanelTest {
protected:
    void SetUp() override {
        Saved = QDir::currentPath();
        // The directory must change before the base SetUp builds the form, and it is restored only
        // after the form is gone.
        QDir::setCurrent(SourceDir());
        PanelTest::SetUp();
    }
    void TearDown() override {
        PanelTest::TearDown();
        QDir::setCurrent(Saved);
    }
    // Gives the context the help viewer shows, or 0 when there is no viewer or it is hidden. This
    // works because the contexts the tests ask for start at 1.
    int Shown() {
        THelpViewer* V = Application()->HelpViewer();
        return V && V->isVisible() ? V->Context() : 0;
    }
    QString Saved;
};

TEST_F(HelpTest, ContextsOfButtonsPictureAndF1) {
    ASSERT_EQ(Application()->HelpFile(), "Help/Bytepane.hlp");
    struct Row {
        const char* What;
        std::function<void()> Ask;
        int Context;
    };
    const Row Rows[] = {
        {"Help button", [&] { QTest::mouseClick(Form->HelpButton, Qt::LeftButton); }, 1},
        {"picture", [&] { QTest::mouseClick(Form->AuthorImage, Qt::LeftButton); }, 9},
        {"F1 in an edit", [&] { QTest::keyClick(Form->BaudRate, Qt::Key_F1); }, 2},
        {"F1 on a button", [&] { QTest::keyClick(Form->ExitButton, Qt::Key_F1); }, 2},
        {"F1 in the memo", [&] { QTest::keyClick(Form->AboutMemo, Qt::Key_F1); }, 1},
        {"F1 in Receive", [&] { QTest::keyClick(Rx(), Qt::Key_F1); }, 3},
        {"F1 in Transmit", [&] { QTest::keyClick(Tx(), Qt::Key_F1); }, 4},
    };
    for (const Row& R : Rows) {
        // Hiding the viewer makes Shown return 0 until the new request opens it. Otherwise the
        // second of two neighbouring rows that both expect 2 could pass on the first one's page.
        if (Application()->HelpViewer()) Application()->HelpViewer()->hide();
        R.Ask();
        EXPECT_EQ(Shown(), R.Context) << R.What;
    }
    // F1 in the Transmit window asks for help and types nothing.
    EXPECT_EQ(Tx()->Count(), 0);
    EXPECT_TRUE(Application()->HelpViewer()->source().path().endsWith("Help/Bytepane.hlp"));
}

TEST_F(HelpTest, ErrorBoxesHaveNoHelpContext) {
    struct Row {
        const char* Port;
        const char* Text;
    };
    const Row Rows[] = {
        {"300", "Invalid parameters."}, {"9", "Unable to open port with these parameters."}, // no such port
    };
    // The hook needs no restoring here, since the fixture's TErrorBoxes clears it anyway when it
    // is destroyed.
    ErrorBoxHook() = nullptr; // the real box, to press F1 on
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Text);
        if (Application()->HelpViewer()) Application()->HelpViewer()->hide();
        QString Text;
        // The value -1 tells a box that never appeared from a box on which F1 opened no help,
        // which gives 0.
        int Context = -1;
        // Queued before the click, this runs inside the box's own event loop while OpenButtonClick
        // is still waiting, so the captured locals are alive.
        QTimer::singleShot(0, [&] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!Box) return;
            Text = Box->text();
            QAbstractButton* Ok = Box->button(QMessageBox::Ok);
            Box->activateWindow();
            Ok->setFocus();
            QTest::keyClick(Ok, Qt::Key_F1);
            Context = Shown();
            // Without this click the box would stay open and OpenButtonClick would not return.
            Ok->click();
        });
        Form->PortNumber->setText(R.Port);
        Form->OpenButtonClick();
        EXPECT_TRUE(Text.startsWith(R.Text)) << Text.toStdString();
        EXPECT_EQ(Context, 0);
    }
}

TEST(HelpFile, HasAnAnchorForEveryContext) {
    QFile File(SourceDir() + "/Help/Bytepane.hlp");
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    QString Html = QString::fromUtf8(File.readAll());
    // These are the contexts expected in ContextsOfButtonsPictureAndF1; a new one there needs its
    // anchor checked here too.
    for (int Context : {1, 2, 3, 4, 9})
        EXPECT_TRUE(Html.contains("name=\"" + THelpViewer::AnchorName(Context) + "\"")) << Context;
}

TEST(HelpFile, WorkingDirectoryBeforeItsHelpFolder) {
    QTemporaryDir Dir;
    QString Saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    // Creates an empty file, which QFile closes on leaving the lambda. The search is tested on the
    // file's presence, not its content.
    auto Touch = [&](const QString& Name) {
        QFile F(Dir.filePath(Name));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(TApplication::FindHelpFile(), "");
    QDir(Dir.path()).mkdir("Help");
    Touch("Help/Bytepane.hlp");
    EXPECT_EQ(TApplication::FindHelpFile(), "Help/Bytepane.hlp");
    Touch("Bytepane.hlp");
    // Both files exist now, and the one directly in the working directory wins.
    EXPECT_EQ(TApplication::FindHelpFile(), "Bytepane.hlp");
    // Going back before the test ends keeps the process out of the temporary directory when
    // QTemporaryDir removes it.
    QDir::setCurrent(Saved);

    // Without a help file a help request does nothing.
    QString Before = Application()->HelpFile();
    Application()->SetHelpFile("");
    if (Application()->HelpViewer()) Application()->HelpViewer()->hide();
    Application()->HelpContext(1);
    EXPECT_TRUE(!Application()->HelpViewer() || !Application()->HelpViewer()->isVisible());
    // The application object is shared by the tests in this process, so the former help file is
    // put back.
    Application()->SetHelpFile(Before);
}

// A receiver whose handler raises.
class TThrowingObject : public QObject {
public:
    bool event(QEvent* E) override {
        // Only the User event raises; other events take QObject's normal path.
        if (E->type() == QEvent::User) throw Exception("Handler failed");
        return QObject::event(E);
    }
};

TEST(Application, DefaultExceptionBoxShowsTheMessageAndGoesOn) {
    TErrorBoxes Boxes;
    TThrowingObject Object;
    QEvent Event(QEvent::User);
    // The first event is delivered at once, so it can live on the stack. The second is queued, and
    // Qt deletes it after delivery, so it must come from the heap. Two texts show that both routes
    // catch the exception and that the first failure does not stop the second.
    QCoreApplication::sendEvent(&Object, &Event);
    QCoreApplication::postEvent(&Object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_EQ(Boxes.Texts, QStringList({"Handler failed", "Handler failed"}));
}

TEST(Application, ErrorBoxHasErrorIconAndOneOkButton) {
    QString Text, Title;
    // The starting values differ from the expected ones, so the checks fail if no box is found.
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
    QTimer::singleShot(0, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box) return;
        Text = Box->text();
        Icon = Box->icon();
        Buttons = Box->buttons().size();
        // Pressing Ok ends the modal box and lets ShowErrorBox return.
        Box->button(QMessageBox::Ok)->click();
    });
    ShowErrorBox("Unable to save.");
    EXPECT_EQ(Text, "Unable to save.");
    EXPECT_EQ(Icon, QMessageBox::Critical);
    EXPECT_EQ(Buttons, 1);
}

} // namespace
} // namespace bp::test
