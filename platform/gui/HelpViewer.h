// SPDX-License-Identifier: GPL-3.0-or-later
// The help window: shows the program's HTML help file at the anchor of a help
// context ("context1", "context2", ...). UI thread only.
#pragma once

#include <QString>
#include <QTextBrowser>

namespace bp {

class THelpViewer : public QTextBrowser {
public:
    THelpViewer();

    // Loads File (a path relative to the working directory or absolute) unless
    // it is already shown, scrolls to Context's anchor and brings the window up.
    void ShowContext(const QString& File, int Context);

    int Context() const { return FContext; }
    static QString AnchorName(int Context);

protected:
    void keyPressEvent(QKeyEvent* Event) override; // Esc closes the window
    // Every page wraps at the window's width, its examples and long names
    // included: the help is read without a horizontal scroll bar.
    void doSetSource(const QUrl& Name, QTextDocument::ResourceType Type) override;

private:
    QString FFile;
    int FContext = 0;
};

} // namespace bp
