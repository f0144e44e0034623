// SPDX-License-Identifier: GPL-3.0-or-later
// The small button beside the port number: it lists the ports by number, as
// `bytepane --list` prints them, and fills the number in with the one chosen.
// Alt+Down or F4 in the port number opens the list from the keyboard; the
// button itself takes no focus, so the panel's Tab order stays as it is.
// UI thread only.
#pragma once

#include <QToolButton>

class QLineEdit;
class QMenu;

namespace bp {

class TPortPicker : public QToolButton {
    Q_OBJECT
public:
    TPortPicker(QLineEdit* PortNumber, QWidget* Parent);
    // Fills the list anew from the ports as they are now (it is filled each
    // time it opens).
    void Fill();
    QMenu* List() const { return FList; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QLineEdit* FPortNumber;
    QMenu* FList;
};

} // namespace bp
