// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, read with QCommandLineParser; numbers are read
// the way the panel's edit boxes read them.
#include "app/CommandLine.h"

#include "platform/UserFile.h"
#include "session/Replayer.h"

#include <cerrno>
#include <iterator>
#include <tuple>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>

#include "panel/CaptureControl.h"
#include "platform/StrToInt.h"

#ifndef BYTEPANE_VERSION
// Stands in when the build defines no version. It must stay a string literal, since VersionText
// joins it to its neighbours by literal concatenation.
#define BYTEPANE_VERSION "0.0.0"
#endif

namespace bp {

namespace {

// A word of the command line and the value it stands for. One table of these feeds the help text,
// the range named in an error and the conversion itself, so a new row reaches all three.
template <typename T> struct TWord {
    const char* Text;
    T Value;
};

// The values are the bit counts themselves, not list rows: MergeOptions takes 5 off, so "8"
// becomes 8 here and row 3 in the panel.
constexpr TWord<TDataBits> DataWords[] = {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}};
// MergeOptions stores these values unchanged as the panel's list index, so here the enum's numbers
// and the list's rows have to agree.
constexpr TWord<TParity> ParityWords[] = {
    {"none", prNone}, {"odd", prOdd}, {"even", prEven}, {"mark", prMark}, {"space", prSpace}};
constexpr TWord<TStopBits> StopWords[] = {{"1", sbOneStopBit}, {"1.5", sbOneHalfStopBits}, {"2", sbTwoStopBits}};
constexpr TWord<TFlowChoice> FlowWords[] = {
    {"none", fcNone}, {"xonxoff", fcXonXoff}, {"dtrdsr", fcDtrDsr}, {"rtscts", fcRtsCts}};
constexpr TWord<TDirChoice> DirWords[] = {{"none", dcNone}, {"rtscts", dcRtsCts}};

// Joins the words in table order, so DirWords gives "none|rtscts". The array is taken by reference
// to let the compiler deduce N.
template <typename T, size_t N> QString Choices(const TWord<T> (&Words)[N]) {
    QStringList List;
    for (const auto& W : Words) List << QString::fromLatin1(W.Text);
    return List.join(QLatin1Char('|'));
}

// The options, built once for parsing and once for the help text.
struct TParser {
    QCommandLineParser Parser;
    // The third argument, the value's name, is what makes an option take a value. MisreadWord
    // relies on the same name to know that the next word belongs to the option.
    QCommandLineOption Baud{{"b", "baud"}, "Baud rate: 1 to 2147483647, decimal or hexadecimal ($, 0x).", "BAUD"};
    QCommandLineOption Data{{"d", "data-bits"}, "Data bits: " + Choices(DataWords) + ".", "BITS"};
    QCommandLineOption Parity{{"p", "parity"}, "Parity: " + Choices(ParityWords) + ".", "PARITY"};
    QCommandLineOption Stop{{"s", "stop-bits"}, "Stop bits: " + Choices(StopWords) + ".", "STOP"};
    QCommandLineOption Flow{{"f", "flow"}, "Flow control: " + Choices(FlowWords) + ".", "FLOW"};
    QCommandLineOption Dir{"dir", "Direction control: " + Choices(DirWords) + ".", "DIR"};
    // With no value name this is a plain switch: Parse asks isSet and never looks for a value.
    QCommandLineOption Open{"open", "Open the port at start."};
    QCommandLineOption List{
        "list", "List the ports by number with their device and state (available, in use, missing, ...), then end."};
    QCommandLineOption Defaults{"defaults", "Start from the default settings, not the remembered ones."};
    QCommandLineOption NoReopen{"no-reopen", "Do not wait for a lost device to come back."};
    QCommandLineOption Capture{
        "capture",
        "From the first Open, write every received byte to FILE and a timed text log beside it (FILE with .txt).",
        "FILE"};
    QCommandLineOption Overwrite{"overwrite", "Let --capture replace an existing FILE and its text log."};
    QCommandLineOption Settings{"settings",
                                "Read the remembered settings from FILE and write them there at the end, instead of "
                                "$XDG_CONFIG_HOME/bytepane/bytepane.conf: give each program on a port of its own its "
                                "own FILE.",
                                "FILE"};
    QCommandLineOption Answers{"answers",
                               "Answer what the port receives by the rules in FILE, one a line: "
                               "[off] [once] [after N ms] when PATTERN send ANSWER.",
                               "FILE"};
    QCommandLineOption Replay{"replay",
                              "Once the port opens, send the TX frames of the capture log FILE again, with the "
                              "log's times between them.",
                              "FILE"};
    QCommandLineOption ReplayRx{"replay-rx",
                                "Once the port opens, send the RX frames of the capture log FILE again (a device's "
                                "side played back to a master).",
                                "FILE"};
    QCommandLineOption ReplaySpeed{"replay-speed",
                                   "The replay's pace: 0.1 to 100 times the log's, or 'line' for as fast as the line "
                                   "takes the frames.",
                                   "SPEED"};
    QCommandLineOption Framing{"framing",
                               "How the capture log and the Frames window cut frames: gap (silence, the default), "
                               "gap:5ms, gap:3.5chars, cr, lf, crlf, hex:7E, slip, cobs, length:8, "
                               "length:OFFSET,SIZE,be|le,ADD.",
                               "NAME"};
    QCommandLineOption Decode{"decode",
                              "Say what each frame means in the capture log and the Frames window: modbus-rtu, "
                              "nmea, text or none.",
                              "NAME"};
    QCommandLineOption Check{"check",
                             "Check the checksum at each frame's end (CRC-16/MODBUS, NMEA, ... or none); the capture "
                             "log writes \"bad\" on a frame whose check fails.",
                             "NAME"};
    QCommandLineOption Tap{"tap",
                           "Tap the line with port N, opened and closed with the port and never written to: "
                           "the port's received bytes are direction A, port N's direction B, in the Frames "
                           "window and the capture's log.",
                           "N"};
    // Help and version are ordinary options here, so parsing only records them. Parse turns them
    // into caHelp and caVersion, and the caller does the printing and ending.
    QCommandLineOption Help{{"h", "help"}, "Show this help, then end."};
    QCommandLineOption Version{"version", "Show the version, then end."};

    // The members above are initialised before this body runs, so the options are complete when
    // the parser takes its copies. An option left out of the addOptions list would be reported as
    // unknown.
    TParser() {
        Parser.setApplicationDescription("Bytepane, a hex terminal for serial links.");
        Parser.addPositionalArgument("PORT", "Port number, 0 to 255 (0 is the built-in loopback port).", "[PORT]");
        Parser.addOptions({Baud,        Data,     Parity,  Stop,      Flow,     Dir,     Open,   List,
                           Defaults,    NoReopen, Capture, Overwrite, Settings, Answers, Replay, ReplayRx,
                           ReplaySpeed, Framing,  Decode,  Check,     Tap,      Help,    Version});
    }
};

// The last of the option's values, each checked by Convert (a value
// or nullopt); an empty result with Error set when one is bad.
template <typename T, typename F>
std::optional<T> LastValue(const QCommandLineParser& Parser, const QCommandLineOption& Option, const QString& What,
                           const QString& Range, F Convert, QString& Error) {
    // Stays empty when the option was not given, which is no error. Callers therefore tell the two
    // empty results apart by Error, not by the result.
    std::optional<T> Result;
    for (const QString& Text : Parser.values(Option)) {
        // Earlier values are converted too, though the last one counts: "--baud x --baud 9600"
        // fails on "x".
        Result = Convert(Text);
        if (!Result) {
            // The three texts go in with one arg call, so a "%2" typed by the user inside Text is
            // not taken for a placeholder.
            Error = QStringLiteral("Invalid %1 '%2': %3.").arg(What, Text, Range);
            return std::nullopt;
        }
    }
    return Result;
}

// Makes the Convert function for a word table. The lambda keeps a reference to the table, so the
// table must outlive it; the ones here are constants at namespace scope. The comparison is exact,
// case included: "Odd" is not "odd".
template <typename T, size_t N> auto WordOf(const TWord<T> (&Words)[N]) {
    return [&Words](const QString& Text) -> std::optional<T> {
        for (const auto& W : Words)
            if (Text == QLatin1String(W.Text)) return W.Value;
        return std::nullopt;
    };
}

// A number as the panel's edit boxes read it, within Low..High.
auto NumberIn(int32_t Low, int32_t High) {
    // The bounds are captured by value, so the returned function can outlive this call. Both ends
    // are included: with 0 and 255, "$FF" gives 255 and "256" gives nullopt.
    return [Low, High](const QString& Text) -> std::optional<int32_t> {
        std::optional<int32_t> Value = TryStrToInt(Text.toStdString());
        // The test for an empty Value has to come first, because the comparisons after it
        // dereference it.
        if (!Value || *Value < Low || *Value > High) return std::nullopt;
        return Value;
    };
}

// Qt's own command-line options, which its application object would read from
// the command line, with the environment variable that does the same where
// there is one. The program gives Qt no arguments.
struct TQtOption {
    // Written without dashes, because MisreadWord strips one or two of them before comparing.
    const char* Name;
    // Null where there is no such variable; the message then ends without suggesting a
    // replacement.
    const char* Variable;
};
constexpr TQtOption QtOptions[] = {
    {"platform", "QT_QPA_PLATFORM"},
    {"platformpluginpath", "QT_QPA_PLATFORM_PLUGIN_PATH"},
    {"platformtheme", "QT_QPA_PLATFORMTHEME"},
    {"plugin", "QT_QPA_GENERIC_PLUGINS"},
    {"style", "QT_STYLE_OVERRIDE"},
    {"display", "DISPLAY"},
    {"qwindowgeometry", nullptr},
    {"qwindowicon", nullptr},
    {"qwindowtitle", nullptr},
    {"reverse", nullptr},
    {"session", nullptr},
    {"stylesheet", nullptr},
    {"widgetcount", nullptr},
    {"geometry", nullptr},
    {"title", nullptr},
    {"name", nullptr},
    {"visual", nullptr},
    {"nograb", nullptr},
    {"dograb", nullptr},
    {"sync", nullptr},
    {"qmljsdebugger", nullptr},
    {"testability", nullptr},
};

// The error for a word that the parser reads as something it is not: a Qt
// option ("-style Fusion" would read as stop bits "tyle" and port "Fusion")
// or a negative port number ("-1" would read as an option named 1). Words
// after "--" and the values of options are not looked at. Empty when there
// is no such word.
QString MisreadWord(const QStringList& Arguments, const QList<QCommandLineOption>& Options) {
    // Says whether a name belongs to one of Options and takes a value. A name not found there
    // counts as taking none, so the word after it is examined on its own.
    auto TakesValue = [&](const QString& Name) {
        for (const QCommandLineOption& O : Options)
            if (O.names().contains(Name)) return !O.valueName().isEmpty();
        return false;
    };
    // A minus followed by decimal digits, or by a hexadecimal prefix and digits, up to the word's
    // end. "-1" and "-$1F" match; "-b" does not, since letters need the prefix. Static, so the
    // pattern is built once.
    static const QRegularExpression Negative(QStringLiteral("^-([0-9]+|(\\$|0[xX]|[xX])[0-9A-Fa-f]+)$"));
    // Starts at 1 because word 0 is the program's name.
    for (qsizetype I = 1; I < Arguments.size(); ++I) {
        const QString& Word = Arguments.at(I);
        if (Word == QLatin1String("--")) break;
        // A word without a dash is a port or a stray argument, which Parse checks itself. A lone
        // "-" is passed over as well.
        if (!Word.startsWith(QLatin1Char('-')) || Word.size() < 2) continue;
        if (Negative.match(Word).hasMatch())
            return QStringLiteral("Invalid port number '%1': a negative number is not a port; ports are 0 to 255.")
                .arg(Word);
        // Drops the dashes and whatever follows the first "=", so "-style", "--style" and
        // "--style=Fusion" all give "style".
        const QString Name = Word.mid(Word.startsWith(QLatin1String("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0);
        // Qt's names are tried before the program's own, so a new option that shares a name with
        // this table would be refused here.
        for (const TQtOption& Q : QtOptions) {
            if (Name != QLatin1String(Q.Name)) continue;
            QString Text = QStringLiteral("'%1' is an option of Qt, which Bytepane does not read from its command "
                                          "line; Qt's options go through environment variables")
                               .arg(Word);
            if (!Q.Variable) return Text + QLatin1Char('.');
            // The value as given, after '=' or as the next word.
            QString Value = Word.contains(QLatin1Char('=')) ? Word.section(QLatin1Char('='), 1) : QString();
            // The next word is taken as the value only if it does not look like an option.
            // "-platform offscreen" leads to the hint "QT_QPA_PLATFORM=offscreen bytepane"; with
            // no value to show, the hint has "..." in its place.
            if (Value.isEmpty() && I + 1 < Arguments.size() && !Arguments.at(I + 1).startsWith(QLatin1Char('-')))
                Value = Arguments.at(I + 1);
            return Text + QStringLiteral(": %1=%2 bytepane")
                              .arg(QLatin1String(Q.Variable), Value.isEmpty() ? QStringLiteral("...") : Value);
        }
        // "-b 9600", "--baud 9600": the next word is a value.
        if (!Word.contains(QLatin1Char('=')) && (Word.startsWith(QLatin1String("--")) || Word.size() == 2) &&
            TakesValue(Name))
            ++I;
    }
    return QString();
}

} // namespace

namespace {

// Reads a file the command line named whole: What names it in the message
// ("the answers file"), Limit is its most bytes, in words too.
bool ReadNamedFile(const QString& Path, const char* What, size_t MaxBytes, const char* Limit, std::string& Text,
                   QString& Error) {
    // Filled in by ReadSmallFile on failure and handed on to CannotReadText, which words the
    // message.
    int Why = 0;
    // encodeName turns the path into the bytes the file system uses; the message below uses the
    // UTF-8 form instead.
    if (ReadSmallFile(QFile::encodeName(Path).toStdString(), MaxBytes, Text, &Why)) return true;
    Error = QString::fromStdString(CannotReadText(What, Path.toStdString(), Why, Limit));
    return false;
}

// The rules of an answers file, or what is wrong with it in a line.
bool ReadAnswers(const QString& Path, std::vector<TAnswerRule>& Rules, QString& Error) {
    // Keep this in step with the "1 MB" passed below, which is the same limit in words for the
    // message.
    constexpr size_t MaxAnswersFileBytes = 1 << 20; // a device's rules are a few lines
    std::string Text;
    if (!ReadNamedFile(Path, "the answers file", MaxAnswersFileBytes, "1 MB", Text, Error)) return false;
    // The size is passed explicitly, so a zero byte in the file does not cut the text short.
    const QStringList Lines = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).split('\n');
    for (qsizetype I = 0; I < Lines.size(); ++I) {
        QString Line = Lines[I];
        // Files with CRLF line ends leave a carriage return after the split; without this it would
        // reach the parser as part of the rule.
        if (Line.endsWith('\r')) Line.chop(1);
        const TParsedRule R = ParseAnswerRule(Line.toStdU32String());
        // The first faulty line ends the reading. Rules may already hold earlier lines by then,
        // which does no harm: Parse fills a local copy and drops it on an error.
        if (!R.Fault.Ok) {
            Error = QStringLiteral("Answers file '%1', line %2, column %3: %4.")
                        .arg(Path)
                        .arg(I + 1)
                        .arg(R.Fault.ErrorAt + 1)
                        .arg(QString::fromStdString(R.Fault.Error));
            return false;
        }
        // A line marked Skip parsed without fault but carries no rule, so it still counts in the
        // line numbers.
        if (!R.Skip) Rules.push_back(R.Rule);
    }
    // A file of nothing but skipped lines is an error, so giving --answers means that at least one
    // rule was read.
    if (Rules.empty()) {
        Error = QStringLiteral("The answers file '%1' holds no rule.").arg(Path);
        return false;
    }
    return true;
}

// A capture log to replay: read whole, and holding frames of the direction.
bool ReadReplay(const QString& Path, bool Sent, TCaptureLog& Log, QString& Error) {
    // ReadReplayLog reports in std::string; the text is passed on unchanged as the error line.
    std::string Why;
    if (ReadReplayLog(QFile::encodeName(Path).toStdString(), Sent, Log, Why)) return true;
    Error = QString::fromStdString(Why);
    return false;
}

} // namespace

// Checks run from the words themselves to single values, then to combinations, then to files.
// Results collect in a local O and reach FOptions only at the end, so after any outcome but caRun
// Options() holds plain defaults. Each call starts afresh, so one object can parse repeatedly.
TCommandLine::TAction TCommandLine::Parse(const QStringList& Arguments) {
    FOptions = TCommandLineOptions();
    FError.clear();
    TParser P;
    // The options that take a value, for MisreadWord alone. A new one has to be added here too:
    // without P.Settings in the list, the "-1" in "--settings -1" would be reported as a negative
    // port.
    const QList<QCommandLineOption> Options{P.Baud,    P.Data,     P.Parity,  P.Stop,   P.Flow,     P.Dir,
                                            P.Capture, P.Settings, P.Answers, P.Replay, P.ReplayRx, P.ReplaySpeed,
                                            P.Framing, P.Decode,   P.Check,   P.Tap};
    // parse only reports failure, where process would print a message and end the program itself.
    if (!P.Parser.parse(Arguments)) {
        // Tried before the parser's own text because it explains more: for "-1" the parser knows
        // only an unknown option.
        FError = MisreadWord(Arguments, Options);
        if (FError.isEmpty()) FError = P.Parser.errorText();
        return caError;
    }
    // Answered before any value is checked, so "--help --baud x" still shows the help. Help wins
    // when both it and --version are given.
    if (P.Parser.isSet(P.Help)) return caHelp;
    if (P.Parser.isSet(P.Version)) return caVersion;
    // Needed again after a successful parse, since a misread word can also form valid options and
    // arguments.
    FError = MisreadWord(Arguments, Options);
    if (!FError.isEmpty()) return caError;

    const QStringList Positional = P.Parser.positionalArguments();
    if (Positional.size() > 1) {
        FError = QStringLiteral("Unexpected argument '%1': only one port number may be given.").arg(Positional.at(1));
        return caError;
    }
    TCommandLineOptions O;
    if (!Positional.isEmpty()) {
        // NumberIn returns a function, which is called at once on the word. Its range is what lets
        // the cast to uint8_t below keep the value.
        std::optional<int32_t> Port = NumberIn(0, 255)(Positional.first());
        if (!Port) {
            FError = QStringLiteral("Invalid port number '%1': 0 to 255.").arg(Positional.first());
            return caError;
        }
        O.Port = static_cast<uint8_t>(*Port);
    }
    const QCommandLineParser& Q = P.Parser;
    // A port runs at 1 baud or more: 0 would start the program only for Open to refuse it.
    if (auto Baud = LastValue<int32_t>(Q, P.Baud, "baud rate", "1 to 2147483647", NumberIn(1, INT32_MAX), FError))
        O.BaudRate = static_cast<uint32_t>(*Baud);
    // Each step runs only while there is no error, so the message names the first bad option in
    // this order and a later one cannot replace it.
    if (FError.isEmpty())
        O.DataBits = LastValue<TDataBits>(Q, P.Data, "data bits", Choices(DataWords), WordOf(DataWords), FError);
    if (FError.isEmpty())
        O.Parity = LastValue<TParity>(Q, P.Parity, "parity", Choices(ParityWords), WordOf(ParityWords), FError);
    if (FError.isEmpty())
        O.StopBits = LastValue<TStopBits>(Q, P.Stop, "stop bits", Choices(StopWords), WordOf(StopWords), FError);
    if (FError.isEmpty())
        O.Flow = LastValue<TFlowChoice>(Q, P.Flow, "flow control", Choices(FlowWords), WordOf(FlowWords), FError);
    if (FError.isEmpty())
        O.Dir = LastValue<TDirChoice>(Q, P.Dir, "direction control", Choices(DirWords), WordOf(DirWords), FError);
    if (FError.isEmpty()) {
        if (auto Tap = LastValue<int32_t>(Q, P.Tap, "tap port number", "0 to 255", NumberIn(0, 255), FError))
            O.Tap = static_cast<uint8_t>(*Tap);
    }
    if (!FError.isEmpty()) return caError;
    // Both must have been given on this command line for the comparison; a remembered port is not
    // known yet at this point.
    if (O.Tap && O.Port && *O.Tap == *O.Port) {
        FError = QStringLiteral("Invalid tap port number '%1': the tap is a port other than the port.").arg(*O.Tap);
        return caError;
    }

    // The panel never holds RTS/CTS in both lists: the one changed last wins
    // there, and on a command line neither is "last".
    if (O.Flow == fcRtsCts && O.Dir == dcRtsCts) {
        // Only two explicit choices clash here. A single rtscts against a remembered one is
        // settled later, in MergeOptions, in favour of the command line.
        FError = QStringLiteral("Flow control rtscts and direction control rtscts cannot be used together.");
        return caError;
    }
    if (Q.isSet(P.Capture)) {
        // isSet guarantees at least one value, so after the loop CaptureFile is set and may be
        // dereferenced. An empty name is refused even when a good one follows; otherwise the last
        // one counts.
        for (const QString& File : Q.values(P.Capture)) {
            if (File.isEmpty()) {
                FError = QStringLiteral("Missing file name after '--capture'.");
                return caError;
            }
            O.CaptureFile = File;
        }
        // An earlier capture is not replaced unless asked for.
        const QStringList Existing = ExistingCaptureFiles(*O.CaptureFile, true);
        // Existing covers the capture and the text log beside it, so either one alone is enough to
        // stop the start.
        if (!Existing.isEmpty() && !Q.isSet(P.Overwrite)) {
            FError = QStringLiteral("Capture file '%1' already exists; give --overwrite to replace it.")
                         .arg(Existing.join(QStringLiteral("' and '")));
            return caError;
        }
    }
    for (const QString& File : Q.values(P.Settings)) {
        if (File.isEmpty()) {
            FError = QStringLiteral("Missing file name after '--settings'.");
            return caError;
        }
        O.SettingsFile = File;
    }
    for (const QString& File : Q.values(P.Answers)) {
        if (File.isEmpty()) {
            FError = QStringLiteral("Missing file name after '--answers'.");
            return caError;
        }
        O.AnswersFile = File;
    }
    // Read after the loop, so of several --answers only the last file is opened.
    if (O.AnswersFile && !ReadAnswers(*O.AnswersFile, O.Answers, FError)) return caError;
    if (Q.isSet(P.Replay) && Q.isSet(P.ReplayRx)) {
        FError = QStringLiteral("--replay and --replay-rx cannot be used together.");
        return caError;
    }
    // Set before the loop because it selects which of the two options is read, and later which
    // direction ReadReplay looks for.
    O.ReplayRx = Q.isSet(P.ReplayRx);
    for (const QString& File : Q.values(O.ReplayRx ? P.ReplayRx : P.Replay)) {
        if (File.isEmpty()) {
            FError = QStringLiteral("Missing file name after '%1'.").arg(O.ReplayRx ? "--replay-rx" : "--replay");
            return caError;
        }
        O.ReplayFile = File;
    }
    for (const QString& Speed : Q.values(P.ReplaySpeed)) {
        bool Ok = false;
        const double V = Speed == QLatin1String("line") ? 0 : Speed.toDouble(&Ok);
        if (Speed != QLatin1String("line") && (!Ok || V < MinReplaySpeed || V > MaxReplaySpeed)) {
            FError = QStringLiteral("Invalid replay speed '%1': 0.1 to 100, or line.").arg(Speed);
            return caError;
        }
        O.ReplaySpeed = V;
    }
    // Comes after the speed check, so a mistyped speed is reported without reading the log. The
    // direction is inverted because ReadReplay asks for sent frames.
    if (O.ReplayFile && !ReadReplay(*O.ReplayFile, !O.ReplayRx, O.ReplayLog, FError)) return caError;
    // How frames are read: each name checked as the Frames window's settings
    // take it; the last one given counts.
    using TRead = bool (*)(std::string_view, TFrameReading&, std::string&);
    // The three options differ only in their reader and field, so they share one loop. The casts
    // to TRead give the tuples one type, which the braced list requires.
    for (auto [Option, Field, Read, Word] : {std::tuple{&P.Framing, &O.Framing, TRead(&ReadFraming), "--framing"},
                                             std::tuple{&P.Decode, &O.Decode, TRead(&ReadDecoder), "--decode"},
                                             std::tuple{&P.Check, &O.Check, TRead(&ReadCheck), "--check"}}) {
        for (const QString& Name : Q.values(*Option)) {
            // A throwaway result: the reader is run only to judge the name, and the name itself is
            // what gets stored.
            TFrameReading R;
            std::string Why;
            if (!Read(Name.toStdString(), R, Why)) {
                // Gives the message its closing full stop without doubling one that the reader
                // already wrote.
                if (!Why.ends_with('.')) Why += '.';
                FError = QStringLiteral("Invalid %1 '%2': %3").arg(Word, Name, QString::fromStdString(Why));
                return caError;
            }
            *Field = Name.toStdString();
        }
    }
    // The plain switches cannot fail, so they are copied last. --overwrite without --capture is
    // accepted and has no effect.
    O.Overwrite = Q.isSet(P.Overwrite);
    O.Open = Q.isSet(P.Open);
    O.List = Q.isSet(P.List);
    O.Defaults = Q.isSet(P.Defaults);
    O.NoReopen = Q.isSet(P.NoReopen);
    // The only place where parsed options become visible through Options().
    FOptions = O;
    return caRun;
}

// Needs no earlier Parse: it builds a parser of its own, whose constructor already holds the
// options and their descriptions.
QString TCommandLine::HelpText() {
    TParser P;
    QString Text = P.Parser.helpText();
    // Without an application object the parser has no program name.
    Text.replace(QStringLiteral("<executable_name>"), QStringLiteral("bytepane"));
    return Text;
}

QString TCommandLine::VersionText() { return QStringLiteral("Bytepane " BYTEPANE_VERSION "\n"); }

} // namespace bp
