// SPDX-License-Identifier: GPL-3.0-or-later
// Accessible names from captions.
#include "platform/gui/AccessibleNames.h"

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

namespace bp {

namespace {

// "&Mode" and "Size:" as they are read: "Mode", "Size".
QString Caption(QString Text) {
    static const QRegularExpression Mnemonic(QStringLiteral("&(.)")); // "&&" is a plain '&'
    Text.replace(Mnemonic, QStringLiteral("\\1"));
    Text = Text.trimmed();
    if (Text.endsWith(u':')) Text.chop(1);
    return Text;
}

} // namespace

void GiveAccessibleNames(QWidget* Form) {
    for (QWidget* W : Form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* Label = qobject_cast<QLabel*>(W);
            Label && Label->buddy() && Label->buddy()->accessibleName().isEmpty())
            Label->buddy()->setAccessibleName(Caption(Label->text()));
        if (auto* Button = qobject_cast<QAbstractButton*>(W); Button && Button->accessibleName().isEmpty())
            Button->setAccessibleName(Caption(Button->text()));
    }
}

} // namespace bp
