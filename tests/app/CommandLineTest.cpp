// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: good and bad command lines through the parser,
// the program's exit codes and output before any window exists, and where the
// program finds its help file once installed.
#include <cstring>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "app/CommandLine.h"
#include "platform/gui/Application.h"

namespace bp::test {
namespace {

// Puts the program name in front, so the list has the shape of a real argument vector. The row
// with no arguments expects a run with default options, so the parser must not take this first
// entry for a port.
QStringList Args(std::initializer_list<const char*> List) {
    QStringList Result{"bytepane"};
    for (const char* A : List) Result << QString::fromUtf8(A);
    return Result;
}

TEST(CommandLine, GoodCommandLines) {
    // Builds the expected options from a default object and lets Set change it, so a row names
    // only what its command line changes. Everything else is then expected to keep its default.
    auto With = [](auto Set) {
        TCommandLineOptions O;
        Set(O);
        return O;
    };
    // The arguments are an initializer_list, which only refers to its elements. Their array lives
    // as long as Rows because the rows are initialized in place with braces; a Row assigned from a
    // temporary list would be left dangling.
    struct Row {
        std::initializer_list<const char*> Arguments;
        TCommandLineOptions Want;
    };
    // Limits appear here as accepted values and in BadCommandLines as refused neighbours: port 255
    // against 256, baud rate 2147483647 against 2147483648. Hex is taken with either prefix: $10
    // is 16, and 0x1C200 is 65536 + 49152 + 512 = 115200. A leading blank is allowed, while the
    // bad rows refuse a trailing one.
    const Row Rows[] = {
        {{}, {}},
        {{"0"}, With([](auto& O) { O.Port = 0; })},
        {{"255"}, With([](auto& O) { O.Port = 255; })},
        // Numbers as the panel's edit boxes read them.
        {{" 5"}, With([](auto& O) { O.Port = 5; })},
        {{"$10"}, With([](auto& O) { O.Port = 16; })},
        {{"-b", "2147483647"}, With([](auto& O) { O.BaudRate = 2147483647u; })},
        {{"-b0x1C200"}, With([](auto& O) { O.BaudRate = 115200u; })},
        {{"--baud=1"}, With([](auto& O) { O.BaudRate = 1u; })},
        {{"-b", "9600", "-b", "19200"}, With([](auto& O) { O.BaudRate = 19200u; })},
        {{"-d", "5", "-p", "mark", "-s", "1.5"}, With([](auto& O) {
             O.DataBits = 5;
             O.Parity = prMark;
             O.StopBits = sbOneHalfStopBits;
         })},
        {{"--data-bits", "8", "--parity", "none", "--stop-bits", "2"}, With([](auto& O) {
             O.DataBits = 8;
             O.Parity = prNone;
             O.StopBits = sbTwoStopBits;
         })},
        {{"-f", "dtrdsr", "--dir", "rtscts"}, With([](auto& O) {
             // Flow control on DTR/DSR leaves RTS/CTS free for direction control, so this pair is
             // accepted. BadCommandLines has the refused case, where both options ask for rtscts.
             O.Flow = fcDtrDsr;
             O.Dir = dcRtsCts;
         })},
        {{"--flow", "rtscts", "--dir", "none"}, With([](auto& O) {
             // An explicit "none" counts as no direction control, so it does not clash with
             // RTS/CTS flow control.
             O.Flow = fcRtsCts;
             O.Dir = dcNone;
         })},
        {{"--open", "--list", "--defaults", "--no-reopen", "--capture", "rx.bin"}, With([](auto& O) {
             O.Open = O.List = O.Defaults = O.NoReopen = true;
             O.CaptureFile = "rx.bin";
         })},
        {{"3", "-b", "115200", "-d", "7", "-p", "even", "-s", "1", "-f", "xonxoff", "--open"}, With([](auto& O) {
             O.Port = 3;
             O.BaudRate = 115200u;
             O.DataBits = 7;
             O.Parity = prEven;
             O.StopBits = sbOneStopBit;
             O.Flow = fcXonXoff;
             O.Open = true;
         })},
        {{"--settings", "b.conf", "--settings=c.conf"}, With([](auto& O) { O.SettingsFile = "c.conf"; })},
        // How frames are read: names as the Frames window takes them, the last one counting.
        {{"--framing", "cr", "--framing", "hex:7E", "--decode", "modbus-rtu", "--check", "crc-16/modbus"},
         With([](auto& O) {
             // The "cr" given first is replaced, not added to.
             O.Framing = "hex:7E";
             O.Decode = "modbus-rtu";
             O.Check = "crc-16/modbus";
         })},
        {{"3", "--tap", "4"}, With([](auto& O) {
             // The tap must differ from the port: 3 with 4 passes here, 5 with 5 is refused below.
             O.Port = 3;
             O.Tap = 4;
         })},
        {{"--tap=$0A"}, With([](auto& O) { O.Tap = 10; })},
        // A value that looks like one of Qt's options is a value.
        {{"--capture", "-style"}, With([](auto& O) { O.CaptureFile = "-style"; })},
        // A port number after the options and "--".
        {{"--open", "--", "7"}, With([](auto& O) {
             O.Port = 7;
             O.Open = true;
         })},
    };
    // Each row gets a fresh TCommandLine, so no option or error text can carry over from the row
    // before.
    for (const Row& R : Rows) {
        QStringList A = Args(R.Arguments);
        TCommandLine C;
        EXPECT_EQ(C.Parse(A), TCommandLine::caRun) << A.join(' ').toStdString() << ": " << C.ErrorText().toStdString();
        // The whole object is compared, so a row also fails when its option disturbs a setting it
        // should leave alone.
        EXPECT_TRUE(C.Options() == R.Want) << A.join(' ').toStdString();
    }
}

TEST(CommandLine, BadCommandLines) {
    // Says is looked for anywhere in the error text, so a row quotes just the part that proves its
    // case and leaves the rest of the wording free to change.
    struct Row {
        std::initializer_list<const char*> Arguments;
        const char* Says;
    };
    // The same word can fail for different reasons. A bare -1 gets the message about negative
    // numbers, while -1 after "--" is an ordinary operand and fails the range 0 to 255. Some rows
    // have values that are good one by one and fail only together, such as port 5 with tap 5.
    const Row Rows[] = {
        {{"300"}, "port number '300'"},
        {{"256"}, "port number '256'"},
        {{"5 "}, "port number '5 '"},
        {{""}, "port number ''"},
        {{"-1"}, "port number '-1': a negative number is not a port"},
        {{"-$10"}, "port number '-$10': a negative number is not a port"},
        {{"1", "2"}, "'2'"},
        {{"-b", "2147483648"}, "baud rate '2147483648'"},
        {{"-b", "-1"}, "baud rate '-1'"},
        {{"-b", "0"}, "baud rate '0': 1 to 2147483647"}, // Open would refuse it
        {{"-b", "9600x"}, "baud rate '9600x'"},
        {{"-b", ""}, "baud rate ''"},
        // Every value is checked, not only the one that counts.
        {{"-b", "x", "-b", "9600"}, "baud rate 'x'"},
        {{"-b"}, "Missing value"},
        {{"-d", "4"}, "data bits '4'"},
        {{"-d", "9"}, "data bits '9'"},
        {{"-p", "odd2"}, "parity 'odd2'"},
        {{"-s", "3"}, "stop bits '3'"},
        {{"-f", "hardware"}, "flow control 'hardware'"},
        {{"--dir", "dtrdsr"}, "direction control 'dtrdsr'"},
        {{"-f", "rtscts", "--dir", "rtscts"}, "cannot be used together"},
        {{"--capture", ""}, "--capture"},
        {{"--settings", ""}, "Missing file name after '--settings'"},
        {{"--tap", "256"}, "Invalid tap port number '256': 0 to 255"},
        {{"--tap", "x"}, "Invalid tap port number 'x'"},
        {{"--tap"}, "Missing value"},
        {{"5", "--tap", "5"}, "the tap is a port other than the port"},
        {{"--bogus"}, "Unknown option 'bogus'"},
        {{"--framing", "hex:"}, "Invalid --framing 'hex:': hex takes the delimiter's bytes"},
        {{"--framing", "length:8", "--framing", "stx"}, "Invalid --framing 'stx': Unknown framing"},
        {{"--decode", "modbus"}, "Invalid --decode 'modbus': Unknown decoder 'modbus': modbus-rtu, nmea, text or none"},
        {{"--check", "CRC-17"}, "Invalid --check 'CRC-17': Unknown checksum 'CRC-17': CRC-8/SMBUS,"},
        {{"--check"}, "Missing value"},
        {{"--open=yes"}, "Unexpected value"},
        // Qt's own options, which the program does not hand to Qt.
        {{"-platform", "offscreen"}, "Qt's options go through environment variables: QT_QPA_PLATFORM=offscreen"},
        {{"3", "-style", "Fusion", "--open"}, "variables: QT_STYLE_OVERRIDE=Fusion bytepane"},
        {{"--style=Fusion"}, "variables: QT_STYLE_OVERRIDE=Fusion bytepane"},
        {{"-reverse"}, "'-reverse' is an option of Qt"},
        // A value or a word after "--" is what it says.
        {{"--", "-1"}, "port number '-1': 0 to 255"},
    };
    for (const Row& R : Rows) {
        QStringList A = Args(R.Arguments);
        TCommandLine C;
        EXPECT_EQ(C.Parse(A), TCommandLine::caError) << A.join(' ').toStdString();
        EXPECT_TRUE(C.ErrorText().contains(QString::fromUtf8(R.Says)))
            << A.join(' ').toStdString() << ": " << C.ErrorText().toStdString();
        // A refused command line must leave the options at their defaults, including values read
        // before the error. In "--framing length:8 --framing stx" the good first value must not
        // remain, nor may port 5 in "5 --tap 5".
        EXPECT_TRUE(C.Options() == TCommandLineOptions()) << A.join(' ').toStdString();
    }
}

TEST(CommandLine, HelpAndVersion) {
    struct Row {
        std::initializer_list<const char*> Arguments;
        TCommandLine::TAction Want;
    };
    // Help and version win over the rest of the line. With "-b x --help" the bad baud rate, an
    // error on its own, must not keep the user from the help.
    const Row Rows[] = {
        {{"--help"}, TCommandLine::caHelp},
        {{"-h"}, TCommandLine::caHelp},
        {{"-b", "x", "--help"}, TCommandLine::caHelp},
        {{"--version"}, TCommandLine::caVersion},
        {{"3", "--version"}, TCommandLine::caVersion},
    };
    for (const Row& R : Rows) {
        TCommandLine C;
        EXPECT_EQ(C.Parse(Args(R.Arguments)), R.Want) << Args(R.Arguments).join(' ').toStdString();
    }
}

// The program itself, with no display to reach: a window or application
// object made before the command line is read would end it in another way.
TEST(CommandLine, ProgramEndsBeforeAnyWindow) {
    // Out and Err are the expected beginnings of the two streams, not their full text. An empty
    // string matches any output, so the loop checks separately that the other stream is empty.
    struct Row {
        QStringList Arguments;
        int ExitCode;
        const char* Out;
        const char* Err;
    };
    // Exit code 0 goes with text on standard output, 2 with a message on standard error. The
    // --list row stops at the heading, since the ports below it depend on the machine.
    const Row Rows[] = {
        {{"--version"}, 0, "Bytepane " BYTEPANE_VERSION "\n", ""},
        {{"--help"}, 0, "Usage: bytepane [options] [PORT]", ""},
        {{"--list"}, 0, "PORT  DEVICE", ""},
        {{"300"}, 2, "", "bytepane: Invalid port number '300': 0 to 255.\n"},
        {{"-p", "even", "--dir", "half"}, 2, "", "bytepane: Invalid direction control 'half'"},
        {{"-b", "0", "--open"}, 2, "", "bytepane: Invalid baud rate '0': 1 to 2147483647.\n"},
        {{"-style", "Fusion"}, 2, "", "bytepane: '-style' is an option of Qt"},
        {{"--tap", "-1"}, 2, "", "bytepane: Invalid"},
        {{"--nonsense"}, 2, "", "bytepane: Unknown option 'nonsense'."},
    };
    for (const Row& R : Rows) {
        QProcess P;
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.remove("DISPLAY");
        Env.remove("WAYLAND_DISPLAY");
        // Set outright, so that a value inherited from the test run, such as offscreen, cannot
        // supply a platform that needs no display. With xcb and no DISPLAY, a Qt GUI application
        // object aborts the process, which the exit status check below reports.
        Env.insert("QT_QPA_PLATFORM", "xcb");
        P.setProcessEnvironment(Env);
        P.start(BYTEPANE_PROGRAM, R.Arguments);
        // False means that the program did not start or was still running after 30 seconds. There
        // is no exit code to look at then, so the test stops here.
        ASSERT_TRUE(P.waitForFinished(30000)) << R.Arguments.join(' ').toStdString();
        QString Out = QString::fromUtf8(P.readAllStandardOutput());
        QString Err = QString::fromUtf8(P.readAllStandardError());
        std::string Name = R.Arguments.join(' ').toStdString();
        // Checked apart from the exit code, which means nothing after a crash.
        EXPECT_EQ(P.exitStatus(), QProcess::NormalExit) << Name;
        EXPECT_EQ(P.exitCode(), R.ExitCode) << Name << ": " << Err.toStdString();
        // strlen counts bytes and left() counts UTF-16 units. The two agree only for ASCII, so an
        // expected text with other characters would cut the output at the wrong place.
        EXPECT_EQ(Out.left(int(strlen(R.Out))), QString::fromUtf8(R.Out)) << Name;
        EXPECT_EQ(Err.left(int(strlen(R.Err))), QString::fromUtf8(R.Err)) << Name;
        // Exactly one stream may carry text: a successful run must not write to standard error,
        // and a refused one must not write to standard output.
        if (R.ExitCode == 0) EXPECT_TRUE(Err.isEmpty()) << Name << ": " << Err.toStdString();
        else EXPECT_TRUE(Out.isEmpty()) << Name << ": " << Out.toStdString();
    }
}

// An earlier capture (the raw file or its text log) is refused unless
// --overwrite is given; a FIFO is written to, not replaced. The program
// itself ends with 2 and says why.
TEST(CommandLine, ExistingCaptureNeedsOverwrite) {
    QTemporaryDir Dir;
    // Each pair is a capture file and its text log, which has the same name with .txt in place of
    // .bin. The pairs cover a raw file alone, a text log alone and both together.
    const QString Raw = Dir.filePath("raw.bin"), RawText = Dir.filePath("raw.txt");
    const QString Log = Dir.filePath("log.bin"), LogText = Dir.filePath("log.txt");
    const QString Both = Dir.filePath("both.bin"), BothText = Dir.filePath("both.txt");
    const QString Fifo = Dir.filePath("fifo");
    // Empty files are enough, since existence alone is what gets a capture refused. Log is left
    // out on purpose, so that only its text log stands in the way and the message has to name that
    // file.
    for (const QString& F : {Raw, LogText, Both, BothText}) {
        QFile File(F);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    const struct {
        QString File;
        bool Overwrite;
        QString Says; // empty: accepted
    } Rows[] = {
        {Dir.filePath("new.bin"), false, {}},
        {Raw, false, "Capture file '" + Raw + "' already exists; give --overwrite to replace it."},
        {Log, false, "Capture file '" + LogText + "' already exists; give --overwrite to replace it."},
        {Both, false, "Capture file '" + Both + "' and '" + BothText + "' already exists"},
        {Both, true, {}},
        {Fifo, false, {}},
    };
    for (const auto& R : Rows) {
        QStringList A{"bytepane", "--capture", R.File};
        if (R.Overwrite) A << "--overwrite";
        TCommandLine C;
        const TCommandLine::TAction Got = C.Parse(A);
        EXPECT_EQ(Got, R.Says.isEmpty() ? TCommandLine::caRun : TCommandLine::caError) << A.join(' ').toStdString();
        // For an accepted row Says is empty and any text starts with it, so there the action
        // compared above is the real check.
        EXPECT_TRUE(C.ErrorText().startsWith(R.Says)) << C.ErrorText().toStdString();
        if (Got == TCommandLine::caRun) {
            EXPECT_EQ(C.Options().CaptureFile, R.File);
        }
    }
    QProcess P;
    // The same refusal through the real program, to show that the parser's error becomes exit code
    // 2 and a message with the program's name in front.
    P.start(BYTEPANE_PROGRAM, {"--capture", Raw});
    ASSERT_TRUE(P.waitForFinished(30000));
    EXPECT_EQ(P.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(P.readAllStandardError()).startsWith("bytepane: Capture file '" + Raw + "'"));
    // The file was created empty, so a size of 0 shows that the refused run wrote nothing into it.
    EXPECT_EQ(QFileInfo(Raw).size(), 0);
}

// The installed layout: PREFIX/bin/bytepane and PREFIX/share/bytepane/Bytepane.hlp.
// A file of the test's folder with Text in it; its path.
QString WriteFile(const QTemporaryDir& Dir, const char* Name, const QByteArray& Text) {
    QFile F(Dir.filePath(Name));
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
    // only in a function returning void.
    EXPECT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Text);
    // F is closed as the function returns, which flushes the text, so the caller gets the path of
    // a complete file.
    return F.fileName();
}

// An answers file is read whole at start: its rules, or the first line that
// is wrong with its column; a file that cannot be one ends the program.
TEST(CommandLine, AnswersFileIsReadAndCheckedAtStart) {
    QTemporaryDir Dir;
    auto Write = [&](const char* Name, const QByteArray& Text) { return WriteFile(Dir, Name, Text); };
    // Mixes CRLF and LF line ends, a comment and a blank line, none of which may add a rule or end
    // up in one. Two rules remain, the second switched off by its leading "off".
    const QString Good = Write("good.txt", "# a slave\r\nwhen 50 49 4E 47 send 50 4F 4E 47\r\n\n"
                                           "off when 01 03 ?? ?? send 01 83 02 {CRC-16/MODBUS}\n");
    const QString Bad = Write("bad.txt", "when 01 send 02\nwhen 01 send 0G\n");
    const QString Empty = Write("empty.txt", "# nothing\n");
    const QString Fifo = Dir.filePath("fifo");
    // Opening a FIFO for reading normally blocks until a writer appears. The parser has to turn it
    // down by its file type, or the start would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
    const struct {
        QString File;
        QString Says; // empty: read
    } Rows[] = {
        {Good, {}},
        {Bad, "Answers file '" + Bad + "', line 2, column 15: Not a hex digit."},
        {Empty, "The answers file '" + Empty + "' holds no rule."},
        {Fifo, "Cannot read the answers file '" + Fifo + "': not a regular file."},
        {Dir.filePath("none.txt"), "Cannot read the answers file '" + Dir.filePath("none.txt") + "': No such file"},
    };
    for (const auto& R : Rows) {
        TCommandLine C;
        const TCommandLine::TAction Got = C.Parse({"bytepane", "--answers", R.File});
        EXPECT_EQ(Got, R.Says.isEmpty() ? TCommandLine::caRun : TCommandLine::caError) << R.File.toStdString();
        EXPECT_TRUE(C.ErrorText().startsWith(R.Says)) << C.ErrorText().toStdString();
        if (Got != TCommandLine::caRun) continue;
        // Fatal on a wrong count, because the next lines index both rules.
        ASSERT_EQ(C.Options().Answers.size(), 2u);
        // The pattern is kept as text in the file's own spelling, without the word "when" or the
        // carriage return that ended the line.
        EXPECT_EQ(C.Options().Answers[0].When, U"50 49 4E 47");
        EXPECT_FALSE(C.Options().Answers[1].On);
    }
}

// A log to replay is read and checked at start: its frames of the direction
// asked for, or the line that is no log's; the speed is 0.1 to 100 or line.
TEST(CommandLine, ReplayLogIsReadAndCheckedAtStart) {
    QTemporaryDir Dir;
    auto Write = [&](const char* Name, const QByteArray& Text) { return WriteFile(Dir, Name, Text); };
    // The two frames are 250 ms apart by time of day, but the second line's own difference column
    // says 249.000. The two disagree so that the last check of this test can tell which one the
    // reader uses.
    const QString Log = Write("log.txt", "# Bytepane capture\n"
                                         "12:00:00.000  +         -  TX  01 02  ..\n"
                                         "12:00:00.250  +   249.000  TX  03  .\n");
    const QString Bad = Write("bad.txt", "12:00:00.000  +         -  TX  01  .\nnot a log line\n");
    // Speed is 1 when no --replay-speed is given, and 0 stands for "line". In the refused rows it
    // is only a filler, as the loop moves on before comparing it.
    const struct {
        QStringList Arguments;
        QString Says; // empty: read
        double Speed;
    } Rows[] = {
        {{"--replay", Log}, {}, 1},
        {{"--replay", Log, "--replay-speed", "2.5"}, {}, 2.5},
        {{"--replay", Log, "--replay-speed", "line"}, {}, 0},
        {{"--replay-rx", Log}, "The replay log '" + Log + "' holds no RX frames.", 1},
        {{"--replay", Bad}, "Replay log '" + Bad + "', line 2: no time of day", 1},
        {{"--replay", Log, "--replay-speed", "200"}, "Invalid replay speed '200'", 1},
        {{"--replay", Log, "--replay-rx", Log}, "--replay and --replay-rx cannot be used together.", 1},
    };
    for (const auto& R : Rows) {
        TCommandLine C;
        const TCommandLine::TAction Got = C.Parse(QStringList{"bytepane"} + R.Arguments);
        EXPECT_EQ(Got, R.Says.isEmpty() ? TCommandLine::caRun : TCommandLine::caError)
            << R.Arguments.join(' ').toStdString();
        EXPECT_TRUE(C.ErrorText().startsWith(R.Says)) << C.ErrorText().toStdString();
        if (Got != TCommandLine::caRun) continue;
        // Exact comparison of doubles is fine here, since 0, 1 and 2.5 all have exact binary
        // forms.
        EXPECT_EQ(C.Options().ReplaySpeed, R.Speed);
        ASSERT_EQ(C.Options().ReplayLog.Frames.size(), 2u);
        // 250 comes from the clock times 12:00:00.000 and 12:00:00.250. A reader that went by the
        // difference column would give 249.
        EXPECT_EQ(C.Options().ReplayLog.Frames[1].AtMs - C.Options().ReplayLog.Frames[0].AtMs, 250);
    }
}

TEST(HelpFile, FoundFromTheInstalledProgram) {
    QTemporaryDir Work, Prefix;
    ASSERT_TRUE(QDir(Prefix.path()).mkpath("bin"));
    ASSERT_TRUE(QDir(Prefix.path()).mkpath("share/bytepane"));
    const QString ProgramDir = Prefix.filePath("bin");
    // The expected path is absolute and has no ".." in it. The results are compared as strings, so
    // an answer spelled bin/../share would fail even though it names the same file.
    const QString Installed = QDir(Prefix.filePath("share/bytepane")).absoluteFilePath("Bytepane.hlp");
    // The working directory belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that run later.
    const QString Saved = QDir::currentPath();
    // Starts in an empty folder, so that a Help folder where the tests happen to be run cannot be
    // found instead.
    ASSERT_TRUE(QDir::setCurrent(Work.path()));
    // Relative names resolve against the working directory, so the later "Help/Bytepane.hlp" lands
    // in Work. The temporary QFile closes the file at the end of the statement.
    auto Touch = [](const QString& Name) { QFile(Name).open(QIODevice::WriteOnly); };

    // Neither place holds the file yet, and the answer for that is an empty string.
    EXPECT_EQ(TApplication::FindHelpFile(ProgramDir), "");
    Touch(Installed);
    EXPECT_EQ(TApplication::FindHelpFile(ProgramDir), Installed);
    // The installed file exists by now, but without a program folder there is nothing to find it
    // from.
    EXPECT_EQ(TApplication::FindHelpFile(QString()), ""); // no program folder known
    // What the working directory holds comes first.
    QDir().mkdir("Help");
    Touch("Help/Bytepane.hlp");
    // The installed copy is still there, so this shows the order of the search and not just a
    // second place. The path comes back relative, and holds only while the working directory stays
    // the same.
    EXPECT_EQ(TApplication::FindHelpFile(ProgramDir), "Help/Bytepane.hlp");
    // Done before Work is destroyed, so the process is not left in a folder that is being deleted.
    // The checks since the change are EXPECTs, which do not return early, so a failed one still
    // reaches this line.
    QDir::setCurrent(Saved);
}

} // namespace
} // namespace bp::test
