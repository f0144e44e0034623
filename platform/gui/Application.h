// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: title, main form, message loop, help file and help
// by context number, F1 help, and the default exception box that catches what
// an event handler lets escape, shows its message and goes on.
// UI thread only, except where a member says otherwise.
#pragma once

#include <memory>

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace bp {

class THelpViewer;

// Name of the dynamic property that carries a widget's help context (int);
// 0 or absent means "ask the enclosing widget".
inline constexpr char HelpContextProperty[] = "helpContext";

class TApplication : public QApplication {
public:
    TApplication(int& Argc, char** Argv);
    ~TApplication() override;

    QString Title() const { return FTitle; }
    void SetTitle(const QString& Title);

    // The form whose closing ends the message loop.
    QWidget* MainForm() const { return FMainForm; }
    void SetMainForm(QWidget* Form);

    // Shows the main form and runs the message loop until it closes.
    int Run();

    // The help file as found, relative to the working directory; empty = none.
    QString HelpFile() const { return FHelpFile; }
    void SetHelpFile(const QString& File) { FHelpFile = File; }

    // "Bytepane.hlp" when the working directory holds it, else
    // "Help/Bytepane.hlp" when that exists, else the installed copy
    // ProgramDir/../share/bytepane/Bytepane.hlp (as an absolute path) when
    // that exists, else empty.
    static QString FindHelpFile(const QString& ProgramDir);
    // As above with the folder of the running program (none before the
    // application object exists).
    static QString FindHelpFile();

    // Shows the help file at Context; does nothing without a help file.
    void HelpContext(int Context);

    // The context of W or of its nearest enclosing widget that has one; 0 = none.
    static int HelpContextOf(const QWidget* W);

    // The help window, once a help request has made it; null before.
    THelpViewer* HelpViewer() const { return FHelpViewer.get(); }

    bool notify(QObject* Receiver, QEvent* Event) override;

    // Shows the message of an exception that nobody caught, then goes on.
    void ShowException(const std::exception* E);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QString FTitle;
    QPointer<QWidget> FMainForm;
    QString FHelpFile;
    std::unique_ptr<THelpViewer> FHelpViewer;
};

// The one application object, or null before it is made (any thread may read
// the pointer; only the UI thread may use it).
TApplication* Application();

} // namespace bp
