// SPDX-License-Identifier: GPL-3.0-or-later
// The modal error box.
#include "platform/gui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace bp {

// Sends error text to a replaceable hook or, without one, to a blocking critical box; the hook is
// one function-local object returned by reference, so an assignment holds for later calls.
TErrorBoxHook& ErrorBoxHook() {
    static TErrorBoxHook Hook;
    return Hook;
}

void ShowErrorBox(const QString& Text, QWidget* Parent) {
    if (ErrorBoxHook()) {
        ErrorBoxHook()(Text);
        return;
    }
    QMessageBox Box(QMessageBox::Critical, QApplication::applicationName(), Text, QMessageBox::Ok, Parent);
    Box.setObjectName("ErrorBox");
    Box.exec();
}

} // namespace bp
