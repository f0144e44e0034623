// SPDX-License-Identifier: GPL-3.0-or-later
// The application object.
#include "platform/gui/Application.h"

#include <csignal>
#include <exception>

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "platform/gui/HelpViewer.h"
#include "platform/gui/MessageBox.h"

namespace bp {

namespace {
TApplication* TheApplication = nullptr;
}

TApplication* Application() { return TheApplication; }

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
    TheApplication = this;
    // A write to a pipe or socket whose reader has gone fails with EPIPE and
    // is reported like any failed write, instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    // The main form decides when the program ends, not the last window.
    setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
    FHelpViewer.reset();
    TheApplication = nullptr;
}

void TApplication::SetTitle(const QString& Title) {
    FTitle = Title;
    // The application name, not the display name: a display name would be
    // appended to every window title on X11.
    setApplicationName(Title);
}

void TApplication::SetMainForm(QWidget* Form) {
    if (FMainForm) FMainForm->removeEventFilter(this);
    FMainForm = Form;
    if (Form) Form->installEventFilter(this);
}

int TApplication::Run() {
    if (!FMainForm) return 0;
    FMainForm->show();
    return exec();
}

QString TApplication::FindHelpFile(const QString& ProgramDir) {
    auto IsFile = [](const QString& Name) {
        QFileInfo Info(Name);
        return Info.exists() && Info.isFile();
    };
    for (const char* Name : {"Bytepane.hlp", "Help/Bytepane.hlp"})
        if (IsFile(QString::fromLatin1(Name))) return QString::fromLatin1(Name);
    // Where the install puts it: the program in PREFIX/bin, the help file in
    // PREFIX/share/bytepane; absolute, so a later change of directory keeps it.
    if (!ProgramDir.isEmpty()) {
        QString Installed = QDir::cleanPath(QDir(ProgramDir).absoluteFilePath("../share/bytepane/Bytepane.hlp"));
        if (IsFile(Installed)) return Installed;
    }
    return QString();
}

QString TApplication::FindHelpFile() {
    return FindHelpFile(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

void TApplication::HelpContext(int Context) {
    if (FHelpFile.isEmpty()) return;
    if (!FHelpViewer) {
        FHelpViewer = std::make_unique<THelpViewer>();
        // Beside the main form rather than over it.
        if (FMainForm) FHelpViewer->move(FMainForm->frameGeometry().right() + 1, FMainForm->frameGeometry().top());
    }
    FHelpViewer->ShowContext(FHelpFile, Context);
}

int TApplication::HelpContextOf(const QWidget* W) {
    for (; W; W = W->parentWidget()) {
        bool Ok = false;
        int Context = W->property(HelpContextProperty).toInt(&Ok);
        if (Ok && Context != 0) return Context;
    }
    return 0;
}

bool TApplication::eventFilter(QObject* Watched, QEvent* Event) {
    // Closing the main form ends the loop once the close has gone through
    // (a close handler may still refuse it).
    if (Watched == FMainForm && Event->type() == QEvent::Close) {
        QTimer::singleShot(0, this, [this] {
            if (!FMainForm || !FMainForm->isVisible()) quit();
        });
    }
    return QApplication::eventFilter(Watched, Event);
}

void TApplication::ShowException(const std::exception* E) {
    ShowErrorBox(E ? QString::fromStdString(E->what()) : QStringLiteral("Unknown error"), activeWindow());
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F1 &&
            Receiver->isWidgetType()) {
            QWidget* Target = focusWidget() ? focusWidget() : static_cast<QWidget*>(Receiver);
            if (int Context = HelpContextOf(Target)) {
                HelpContext(Context);
                return true;
            }
        }
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
        ShowException(&E);
    } catch (...) {
        ShowException(nullptr);
    }
    return false;
}

} // namespace bp
