// SPDX-License-Identifier: GPL-3.0-or-later
// The help file and the manual page say what the program does: every option
// of the program's --help is described in both (and nothing they describe is
// gone), every command of a popup menu has its place in the help, each help
// context lands on its own section, every window's keys are in the Keys
// section of each document, and the help window wraps and closes on Esc.
#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include "panel/MainForm.h"
#include "platform/gui/Application.h"
#include "platform/gui/HelpViewer.h"

namespace bp::test {
namespace {

QString SourceFile(const char* Path) {
    QFile File(QStringLiteral(BYTEPANE_SOURCE_TREE "/") + QString::fromLatin1(Path));
    EXPECT_TRUE(File.open(QIODevice::ReadOnly)) << Path;
    return QString::fromUtf8(File.readAll());
}

const char* const HelpPath = "Help/Bytepane.hlp";

// The help as a reader sees it: tags gone, entities read.
QString HelpText() {
    QTextDocument Document;
    Document.setHtml(SourceFile(HelpPath));
    return Document.toPlainText();
}

// The manual page as it prints: escaped hyphens plain, font changes gone.
QString ManualText() {
    QString Text = SourceFile("dist/bytepane.1.in");
    Text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    Text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return Text;
}

// The options in the program's own --help: "-b", "--baud", "--open", ...
std::set<QString> ProgramOptions() {
    QProcess Program;
    Program.start(QStringLiteral(BYTEPANE_PROGRAM), {QStringLiteral("--help")});
    EXPECT_TRUE(Program.waitForFinished(30000));
    const QString Help = QString::fromLocal8Bit(Program.readAllStandardOutput());
    std::set<QString> Options;
    // An option line: "  -b, --baud <BAUD>  ..." or "  --open  ...".
    static const QRegularExpression Line(QStringLiteral("^\\s+(-[A-Za-z0-9])?(?:, )?(--[a-z0-9-]+)?"),
                                         QRegularExpression::MultilineOption);
    for (auto It = Line.globalMatch(Help); It.hasNext();) {
        const QRegularExpressionMatch M = It.next();
        for (int Group : {1, 2})
            if (!M.captured(Group).isEmpty()) Options.insert(M.captured(Group));
    }
    return Options;
}

// The long options a text names ("--baud").
std::set<QString> LongOptionsIn(const QString& Text) {
    std::set<QString> Found;
    static const QRegularExpression Long(QStringLiteral("(?<![\\w-])--[a-z][a-z0-9-]*"));
    for (auto It = Long.globalMatch(Text); It.hasNext();) Found.insert(It.next().captured());
    return Found;
}

bool Names(const QString& Text, const QString& Option) {
    return Text.contains(
        QRegularExpression(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(Option) + "(?![\\w-])"));
}

TEST(Docs, EveryOptionIsDescribedAndNoOtherOne) {
    const std::set<QString> Options = ProgramOptions();
    // The parser's options that the program has had from the start: a
    // --help that lost its lines would make the check empty.
    for (const char* Known : {"-b", "--baud", "--open", "--list", "--capture", "--help", "--version"})
        ASSERT_TRUE(Options.count(QString::fromLatin1(Known))) << Known << " is not in --help";
    std::set<QString> Long;
    for (const QString& O : Options)
        if (O.startsWith("--")) Long.insert(O);

    const struct {
        const char* Name;
        QString Text;
    } Documents[] = {{"the manual page", ManualText()}, {"the help", HelpText()}};
    for (const auto& D : Documents) {
        for (const QString& O : Options) EXPECT_TRUE(Names(D.Text, O)) << O.toStdString() << " is not in " << D.Name;
        for (const QString& O : LongOptionsIn(D.Text))
            EXPECT_TRUE(Long.count(O)) << D.Name << " describes " << O.toStdString() << ", which the program lacks";
    }
}

// Each window's keys, as the documents write them.
const struct {
    const char* Window;
    std::vector<const char*> Keys;
} WindowKeys[] = {
    {"Control panel", {"Enter", "Esc", "Tab", "Alt+Down", "F4"}},
    {"Receive window",
     {"Ctrl+F", "F3", "Shift+F3", "Enter", "Shift+Enter", "Esc", "Ctrl+A", "Ctrl+C", "Up", "Down", "PageUp", "PageDown",
      "Ctrl+Home", "Ctrl+End", "Ctrl+Shift+Home", "Shift+F10"}},
    {"Transmit window", {"Tab", "Backspace", "F2", "Shift+F10"}},
    {"Send window",
     {"Enter", "Alt+L", "Up", "Down", "Ctrl+V", "Shift+Insert", "Ctrl+1", "Ctrl+9", "Shift+F10", "F6", "Esc"}},
    {"Answers window", {"Space", "Enter", "Delete", "Ctrl+Up", "Ctrl+Down", "Alt+P", "Shift+F10", "Esc"}},
    {"Frames window", {"Ctrl+F", "Enter", "F3", "Shift+F3", "F4", "Ctrl+C", "Shift+F10"}},
    {"Help window", {"Esc"}},
};

// Each document's Keys section has an entry for every window (from its mark
// to the next window's), and each entry names all of that window's keys.
TEST(Docs, EveryWindowsKeysAreDescribed) {
    auto Section = [](const QString& Text, const QString& Heading, const QString& Next) {
        const qsizetype At = Text.indexOf(Heading);
        return At < 0 ? QString() : Text.mid(At, Text.indexOf(Next, At + Heading.size()) - At);
    };
    const struct {
        const char* Name;
        QString Keys;
        const char* Mark; // how an entry starts, %1 the window
    } Documents[] = {
        {"the README", Section(SourceFile("README.md"), "\n## Keys\n", "\n## "), "| %1 |"},
        {"the manual page", Section(ManualText(), "\n.SH KEYS\n", "\n.SH "), ".B %1\n"},
        {"the help", Section(SourceFile(HelpPath).simplified(), "name=\"keys\"", "<h2"), "<td>%1</td>"},
    };
    for (const auto& D : Documents) {
        SCOPED_TRACE(D.Name);
        ASSERT_FALSE(D.Keys.isEmpty()) << "no Keys section";
        auto Mark = [&](const char* Window) { return QString::fromLatin1(D.Mark).arg(QLatin1String(Window)); };
        for (const auto& W : WindowKeys) {
            const qsizetype Start = D.Keys.indexOf(Mark(W.Window));
            ASSERT_GE(Start, 0) << W.Window << " has no entry";
            qsizetype End = D.Keys.size();
            for (const auto& Other : WindowKeys) {
                const qsizetype O = D.Keys.indexOf(Mark(Other.Window), Start + 1);
                if (O > Start) End = std::min(End, O);
            }
            QString Entry = D.Keys.mid(Start, End - Start);
            Entry.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
            for (const char* Key : W.Keys) {
                const QRegularExpression Named(QStringLiteral("(?<![\\w+])") +
                                               QRegularExpression::escape(QLatin1String(Key)) +
                                               QStringLiteral("(?![\\w+])"));
                EXPECT_TRUE(Entry.contains(Named)) << W.Window << ": " << Key;
            }
        }
    }
}

// A command's caption as the help names it: no mnemonic, no trailing dots.
QString Caption(const QAction* A) {
    QString Text = A->text();
    Text.remove(QLatin1Char('&'));
    Text.remove(QRegularExpression(QStringLiteral("(\\x{2026}|\\.\\.\\.)$")));
    return Text.trimmed();
}

TEST(Docs, EveryPopupCommandHasItsPlaceInTheHelp) {
    const QString Html = SourceFile(HelpPath).simplified();
    TMainForm Form;
    // Every menu the program made, whether shown yet or not; a command hidden
    // until its menu opens (Load) counts too.
    std::set<QString> Commands;
    for (QWidget* W : QApplication::allWidgets())
        if (auto* Menu = qobject_cast<QMenu*>(W))
            for (const QAction* A : Menu->actions())
                if (!A->isSeparator() && !Caption(A).isEmpty()) Commands.insert(Caption(A));
    for (const char* Known : {"Clear buffer", "Resize buffer", "Font", "Auto scroll", "Save", "Load"})
        ASSERT_TRUE(Commands.count(QString::fromLatin1(Known))) << Known << " is not in any menu";
    // Each command is a row of a table of commands or a bold name in the text.
    for (const QString& C : Commands) {
        const QRegularExpression Place(QStringLiteral("<(td|b)>\\s*") + QRegularExpression::escape(C) +
                                       QStringLiteral("(?![\\w ])"));
        EXPECT_TRUE(Html.contains(Place)) << '"' << C.toStdString() << "\" has no place in the help";
    }
}

TEST(Docs, HelpContextsLandOnTheirSections) {
    const QString Html = SourceFile(HelpPath).simplified();
    const struct {
        int Context;
        const char* Heading;
    } Rows[] = {
        {1, "Bytepane"},        {2, "The control panel"}, {3, "The Receive window"}, {4, "The Transmit window"},
        {5, "The Send window"}, {6, "The Frames window"}, {7, "The Answers window"}, {9, "About Bytepane"},
    };
    // Every context a window of the program asks for is one of these.
    {
        TMainForm Form;
        for (QWidget* W : QApplication::allWidgets()) {
            bool Ok = false;
            const int Context = W->property(HelpContextProperty).toInt(&Ok);
            if (!Ok || Context == 0) continue;
            const bool Listed =
                std::any_of(std::begin(Rows), std::end(Rows), [&](const auto& R) { return R.Context == Context; });
            EXPECT_TRUE(Listed) << W->objectName().toStdString() << " asks for help context " << Context
                                << ", which has no section here";
        }
    }
    for (const auto& R : Rows) {
        const QRegularExpression Heading(
            QStringLiteral("<h[1-3]><a name=\"%1\"></a>([^<]*)</h[1-3]>").arg(THelpViewer::AnchorName(R.Context)));
        EXPECT_EQ(Heading.match(Html).captured(1).toStdString(), R.Heading) << "context " << R.Context;
    }
    // And every link inside the help reaches an anchor.
    static const QRegularExpression Link(QStringLiteral("href=\"#([^\"]+)\""));
    for (auto It = Link.globalMatch(Html); It.hasNext();) {
        const QString Target = It.next().captured(1);
        EXPECT_TRUE(Html.contains("name=\"" + Target + "\"")) << "#" << Target.toStdString() << " leads nowhere";
    }
}

// At its first size the whole help wraps to the window: no example line or
// long name asks for a horizontal scroll bar.
TEST(Docs, HelpWrapsToTheWindow) {
    THelpViewer Viewer;
    Viewer.ShowContext(QStringLiteral(BYTEPANE_SOURCE_TREE "/") + HelpPath, 1);
    // The layout runs a piece at a time from the event loop: finished here.
    EXPECT_LE(Viewer.document()->size().width(), Viewer.viewport()->width());
    EXPECT_EQ(Viewer.horizontalScrollBar()->maximum(), 0);
}

TEST(Docs, EscClosesTheHelpWindow) {
    THelpViewer Viewer;
    Viewer.ShowContext(QStringLiteral(BYTEPANE_SOURCE_TREE "/") + HelpPath, 2);
    ASSERT_TRUE(Viewer.isVisible());
    QTest::keyClick(&Viewer, Qt::Key_Down);
    EXPECT_TRUE(Viewer.isVisible()) << "another key closed it";
    QTest::keyClick(&Viewer, Qt::Key_Escape);
    EXPECT_FALSE(Viewer.isVisible());
}

} // namespace
} // namespace bp::test
