// SPDX-License-Identifier: GPL-3.0-or-later
// The program asked to end by a signal, as a desktop logout, kill or Ctrl+C
// ask it: it ends as Exit ends it. The real program runs on the offscreen
// platform with a pseudo-terminal as its port and a capture running.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "panel/CaptureControl.h"
#include "tests/support/PortFolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Unprivileged.h"

namespace bp::test {
namespace {

// Waits up to 30 s for Done, looking every 20 ms.
bool WaitFor(const std::function<bool()>& Done) {
    for (int I = 0; I < 1500; ++I) {
        if (Done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Done();
}

void StartProgram(QProcess& P, const QStringList& Arguments) {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment(); // the port folder's XDG_CONFIG_HOME
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    P.setProcessEnvironment(Env);
    P.start(BYTEPANE_PROGRAM, Arguments);
}

// What another program gets when it opens Path: "opened", or the error.
// Run without privileges, since root passes a terminal's exclusive mode.
std::optional<std::string> OpenedByAnother(const std::string& Path) {
    return WithoutCapabilities([Path] {
        const int Fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (Fd < 0) return std::string(std::strerror(errno));
        ::close(Fd);
        return std::string("opened");
    });
}

bool SameSettings(const termios& A, const termios& B) {
    return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag && A.c_lflag == B.c_lflag &&
           std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0 && cfgetispeed(&A) == cfgetispeed(&B) &&
           cfgetospeed(&A) == cfgetospeed(&B);
}

// The last two lines of the file at Path, one line apart.
QString LastLines(const QString& Path) {
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly)) return "<missing>";
    const QList<QByteArray> Lines = F.readAll().trimmed().split('\n');
    return QString::fromUtf8(Lines.size() < 2 ? Lines.last() : Lines[Lines.size() - 2] + '\n' + Lines.last());
}

TEST(EndSignals, EndTheProgramAsExitDoes) {
    for (int Signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(Signal));
        TPortFolder Folder;
        // The terminal side as the kernel makes it (not raw), held by the
        // program alone once it opens it.
        TPtyPair Pair(TPtyPair::psAsMade, TPtyPair::hdFarEnd);
        LinkPort(3, Pair.SlavePath);
        termios Before{}, Now{};
        ASSERT_EQ(::tcgetattr(Pair.Master, &Before), 0);
        QTemporaryDir Work;
        const QString Capture = Work.filePath("rx.bin");
        const QString Settings = QString::fromStdString(Folder.ConfigHome()) + "/bytepane/bytepane.conf";

        QProcess P;
        StartProgram(P, {"3", "-b", "4800", "--open", "--capture", Capture});
        ASSERT_TRUE(WaitFor([&] { return ::tcgetattr(Pair.Master, &Now) == 0 && cfgetospeed(&Now) == B4800; }))
            << P.readAllStandardError().toStdString();
        const std::optional<std::string> WhileOpen = OpenedByAnother(Pair.SlavePath);
        if (WhileOpen) {
            EXPECT_EQ(*WhileOpen, std::strerror(EBUSY)); // so the check below can fail
        }

        ASSERT_EQ(::kill(static_cast<pid_t>(P.processId()), Signal), 0);
        ASSERT_TRUE(P.waitForFinished(30000));
        const std::string Err = P.readAllStandardError().toStdString();

        if (WhileOpen) {
            EXPECT_EQ(OpenedByAnother(Pair.SlavePath).value_or(""), "opened");
        }
        ASSERT_EQ(::tcgetattr(Pair.Master, &Now), 0);
        EXPECT_TRUE(SameSettings(Now, Before));
        QFile Written(Settings);
        ASSERT_TRUE(Written.open(QIODevice::ReadOnly)) << Settings.toStdString() << "\n" << Err;
        EXPECT_TRUE(Written.readAll().contains("BaudRate=4800"));
        // The port closed, then the capture stopped.
        const QString Log = LastLines(CaptureTextPath(Capture));
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("-- port closed\n[0-9:.]+  -- capture stopped$")).match(Log).hasMatch())
            << Log.toStdString();
    }
}

// Two programs side by side, each with its settings file: each reads and
// writes its own, the usual file is left alone, and the port list says which
// port each file remembers.
TEST(EndSignals, EachProgramKeepsTheSettingsFileItWasGiven) {
    TPortFolder Folder;
    QTemporaryDir Work;
    const QString Usual = QString::fromStdString(Folder.ConfigHome()) + "/bytepane/bytepane.conf";
    const QString A = Work.filePath("a.conf"), B = Work.filePath("b.conf");
    TPtyPair PairA(TPtyPair::psAsMade, TPtyPair::hdFarEnd), PairB(TPtyPair::psAsMade, TPtyPair::hdFarEnd);
    LinkPort(3, PairA.SlavePath);
    LinkPort(7, PairB.SlavePath);
    QProcess First, Second;
    StartProgram(First, {"3", "-b", "4800", "--open", "--settings", A});
    StartProgram(Second, {"7", "-b", "19200", "--open", "--settings", B});
    // Each is up once its port runs at its speed; then it ends as Exit does.
    for (auto [P, Master, Speed] :
         {std::tuple{&First, PairA.Master, speed_t{B4800}}, std::tuple{&Second, PairB.Master, speed_t{B19200}}}) {
        termios Now{};
        ASSERT_TRUE(WaitFor([&] { return ::tcgetattr(Master, &Now) == 0 && cfgetospeed(&Now) == Speed; }))
            << P->readAllStandardError().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(P->processId()), SIGTERM), 0);
        ASSERT_TRUE(P->waitForFinished(30000));
    }
    auto Read = [](const QString& Path) {
        QFile F(Path);
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
    };
    EXPECT_TRUE(Read(A).contains("BaudRate=4800")) << Read(A).toStdString();
    EXPECT_TRUE(Read(B).contains("BaudRate=19200")) << Read(B).toStdString();
    EXPECT_FALSE(QFile::exists(Usual));

    QProcess List;
    StartProgram(List, {"--list", "--settings", B});
    ASSERT_TRUE(List.waitForFinished(30000));
    EXPECT_TRUE(List.readAllStandardOutput().endsWith((B + " remembers port 7.\n").toUtf8()));
    StartProgram(List, {"--list", "--settings", Work.filePath("none.conf")});
    ASSERT_TRUE(List.waitForFinished(30000));
    EXPECT_TRUE(List.readAllStandardOutput().endsWith(" holds no settings yet.\n"));
}

// A settings file that is a FIFO neither holds up the start nor the end: the
// program says so and leaves it be.
TEST(EndSignals, SettingsFifoHoldsUpNeitherStartNorEnd) {
    TPortFolder Folder; // its configuration folder holds the settings' folder
    const QString Settings = QString::fromStdString(Folder.ConfigHome()) + "/bytepane/bytepane.conf";
    ASSERT_EQ(::mkfifo(QFile::encodeName(Settings).constData(), 0600), 0);
    QProcess P;
    StartProgram(P, {"0"});
    QByteArray Err;
    ASSERT_TRUE(WaitFor([&] {
        P.waitForReadyRead(0);
        Err += P.readAllStandardError();
        return Err.contains("not a regular file");
    })) << Err.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(P.processId()), SIGTERM), 0);
    ASSERT_TRUE(P.waitForFinished(30000));
    Err += P.readAllStandardError();
    EXPECT_TRUE(Err.contains("the settings were not written")) << Err.toStdString();
    struct stat St {};
    ASSERT_EQ(::stat(QFile::encodeName(Settings).constData(), &St), 0);
    EXPECT_TRUE(S_ISFIFO(St.st_mode));
}

} // namespace
} // namespace bp::test
