// SPDX-License-Identifier: GPL-3.0-or-later
// The port list behind the button beside the port number.
#include "panel/PortPicker.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include "platform/device/PortList.h"

namespace bp {

namespace {

// Offers the ports in a menu and puts the chosen one's number into the line edit. The menu is
// rebuilt from the current ports each time it is about to show, and each entry carries its own
// port number. Key presses in the edit pass through an event filter here, which opens the same
// menu.
QString StateWord(const TPortInfo& P) { return QString::fromStdString(StateText(P)); }

// "3   /dev/ttyUSB0 (link com3)  -  available, ftdi_sio 0403:6001" (no tab:
// a menu shows what follows a tab as a shortcut).
QString Entry(const TPortInfo& P) {
    // Port 0 is shown by a word instead of a device path: "0   loopback  -  " and then its state.
    QString Device = P.Number == 0 ? QStringLiteral("loopback") : QString::fromStdString(P.Device);
    if (!P.Link.empty()) Device += QStringLiteral(" (link %1)").arg(QString::fromStdString(P.Link));
    // Device and state go in with one arg() call, so a "%3" inside a device name is not taken for
    // a place to fill.
    QString Text = QStringLiteral("%1   %2  -  %3").arg(P.Number).arg(Device, StateWord(P));
    if (!P.Driver.empty()) Text += QStringLiteral(", ") + QString::fromStdString(P.Driver);
    if (!P.UsbId.empty()) Text += QStringLiteral(" ") + QString::fromStdString(P.UsbId);
    if (!P.Product.empty()) Text += QStringLiteral(" ") + QString::fromStdString(P.Product);
    return Text;
}

} // namespace

TPortPicker::TPortPicker(QLineEdit* PortNumber, QWidget* Parent)
    : QToolButton(Parent), FPortNumber(PortNumber), FList(new QMenu(this)) {
    setObjectName("PortPicker");
    setText(QStringLiteral("\u2026"));
    setToolTip(QStringLiteral("The ports by number (Alt+Down in the port number)"));
    setFocusPolicy(Qt::NoFocus);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    setMenu(FList);
    FList->setObjectName("PortList");
    // Sent before the menu appears, so the entries are in place when it is drawn.
    connect(FList, &QMenu::aboutToShow, this, &TPortPicker::Fill);
    FPortNumber->installEventFilter(this);
}

void TPortPicker::Fill() {
    FList->clear();
    for (const TPortInfo& P : ListPorts()) {
        // A system port whose number a link takes cannot be reached by number.
        if (P.State == TPortInfo::psHidden) continue;
        QAction* A = FList->addAction(Entry(P));
        // Copied for the lambda below, which runs long after P and the list it belongs to are
        // gone.
        const unsigned Number = P.Number;
        if (!P.Problem.empty()) A->setToolTip(QString::fromStdString(P.Problem));
        connect(A, &QAction::triggered, this, [this, Number] { FPortNumber->setText(QString::number(Number)); });
    }
}

bool TPortPicker::eventFilter(QObject* Watched, QEvent* Event) {
    // With the button disabled the keys go on to the edit as usual.
    if (Watched == FPortNumber && Event->type() == QEvent::KeyPress && isEnabled()) {
        auto* Key = static_cast<QKeyEvent*>(Event);
        if (Key->key() == Qt::Key_F4 || (Key->key() == Qt::Key_Down && (Key->modifiers() & Qt::AltModifier))) {
            showMenu();
            // Keeps the key from the edit, which would otherwise handle it as well.
            return true;
        }
    }
    return QToolButton::eventFilter(Watched, Event);
}

} // namespace bp
