// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader is told of a terminal window: its caption as the
// name, and as the description what it holds and what is selected, read from
// the model when asked, so nothing is kept up to date while nobody asks.
// UI thread only.
#include "terminal/ComWindow.h"

#include <QAccessibleWidget>

namespace bp {

namespace {

// What the window holds and what is selected, in words, and in the Transmit
// window what typing does: "40 bytes held; 4 selected from byte 20: DE AD BE EF".
QString Summary(TComWindow& Window) {
    QString Text = Window.Selection().Summary();
    if (Window.Editable())
        Text += Window.Entry().EntryMode() == emChar ? QStringLiteral("; typing characters")
                                                     : QStringLiteral("; typing hex");
    return Text;
}

class TComWindowAccessible : public QAccessibleWidget {
public:
    explicit TComWindowAccessible(TComWindow* Window) : QAccessibleWidget(Window, QAccessible::Client) {}
    QString text(QAccessible::Text Kind) const override {
        auto* Window = static_cast<TComWindow*>(widget());
        if (Kind == QAccessible::Description) return Summary(*Window);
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
