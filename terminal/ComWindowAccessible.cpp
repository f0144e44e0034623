// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal windows' accessible interface (see ComWindowAccessible.h).
#include "terminal/ComWindowAccessible.h"

#include "terminal/ComWindow.h"

#include <QAccessibleWidget>

namespace bp {

namespace {

class TComWindowAccessible : public QAccessibleWidget {
public:
    explicit TComWindowAccessible(TComWindow* Window) : QAccessibleWidget(Window, QAccessible::Client) {}
    QString text(QAccessible::Text Kind) const override {
        auto* Window = static_cast<TComWindow*>(widget());
        if (Kind == QAccessible::Description) return Window->AccessibleSummary();
        if (Kind == QAccessible::Name && Window->accessibleName().isEmpty()) return Window->windowTitle();
        return QAccessibleWidget::text(Kind);
    }
};

QAccessibleInterface* MakeAccessible(const QString& ClassName, QObject* Object) {
    if (ClassName == QLatin1String("bp::TComWindow") && Object && Object->isWidgetType())
        return new TComWindowAccessible(static_cast<TComWindow*>(Object));
    return nullptr;
}

} // namespace

void InstallComWindowAccessible() {
    static const bool Installed = [] {
        QAccessible::installFactory(MakeAccessible);
        return true;
    }();
    (void)Installed;
}

} // namespace bp
