// SPDX-License-Identifier: GPL-3.0-or-later
// What assistive technology hears of a form's controls. Header only and
// outside the support library, which stays free of Qt. UI thread only.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace bp::test {

// The controls of Form (its own children) that take the focus, and the
// buttons, that have no accessible name: a screen reader would announce them
// as nothing but their kind. Labels are what names them, not controls.
inline QStringList UnnamedControls(QWidget* Form) {
    QStringList Unnamed;
    for (QWidget* W : Form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QLabel*>(W) || (W->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton*>(W)))
            continue;
        if (W->accessibleName().trimmed().isEmpty())
            Unnamed << W->objectName() + QStringLiteral(" (") + QString::fromLatin1(W->metaObject()->className()) +
                           QLatin1Char(')');
    }
    return Unnamed;
}

} // namespace bp::test
