// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered settings: the file read whole or set aside, written and read
// back, and the command line's options over it when the panel starts.
#include <functional>
#include <optional>

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/StartSettings.h"
#include "panel/Arrangement.h"
#include "panel/FormSettings.h"
#include "panel/PanelSettings.h"
#include "send/AnswersForm.h"
#include "session/Answerer.h"
#include "tests/panel/PanelFixture.h"

namespace bp {
// Shows what differs when two settings are not equal.
void PrintTo(const TPanelSettings& S, std::ostream* Out) {
    // A window without a remembered place prints as "-"; one with a place prints as its corner and
    // size, so QRect(10, 200, 369, 188) reads "10,200 369x188".
    auto Rect = [](const std::optional<QRect>& R) {
        return R ? QString("%1,%2 %3x%4").arg(R->x()).arg(R->y()).arg(R->width()).arg(R->height()) : QString("-");
    };
    // Takes Rect by reference so that a window's place is written the same way as the panel's. The
    // braces keep each window's four values together, since the receive and transmit windows stand
    // side by side in one line.
    auto Window = [&](const TWindowSettings& W) {
        return QString("{%1 %2 %3 %4}").arg(W.Font.toString()).arg(W.BufSize).arg(W.AutoScroll).arg(Rect(W.Geometry));
    };
    *Out << QString("port %1 baud %2 data %3 parity %4 stop %5 flow %6 dir %7 dtr %8 rts %9 reopen %10 panel %11 rx "
                    "%12 tx %13")
                .arg(S.Port)
                .arg(S.BaudRate)
                .arg(S.DataIndex)
                .arg(S.ParityIndex)
                .arg(S.StopIndex)
                .arg(S.FlowIndex)
                .arg(S.DirIndex)
                .arg(S.DTR)
                .arg(S.RTS)
                .arg(S.Reopen)
                .arg(Rect(S.PanelGeometry))
                .arg(Window(S.Receive))
                .arg(Window(S.Transmit))
                .toStdString();
}
} // namespace bp

namespace bp::test {
namespace {

// Replaces whatever the file held. The assertion needs a function that returns void, and when it
// fails it leaves only this helper, not the test that called it. F closes on return, so the text
// is on its way to the file before the caller loads it.
void WriteText(const QString& Path, const QByteArray& Text) {
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Text);
}

// A file that can't be opened gives "<missing>", which tells it apart from an empty file and shows
// up plainly in a failed comparison.
QByteArray ReadText(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
}

// Settings that differ from the defaults in every field.
TPanelSettings Changed() {
    // Each value has to be one that LoadSettings accepts, or the whole file would count as
    // damaged: both rings are whole kilobytes (4096 and 65536) and every index lies in its list.
    // Keep a new field both valid and unlike its default.
    TPanelSettings S;
    S.Port = 17;
    // The highest rate a file may hold, 2^31 - 1. One more, 2147483648, is among the damaged rows
    // below.
    S.BaudRate = 2147483647;
    S.DataIndex = 2;
    S.ParityIndex = 4;
    S.StopIndex = 1;
    S.FlowIndex = 2;
    // Flow control and direction are both set on purpose. A file may carry the two together; only
    // an option on the command line makes one clear the other.
    S.DirIndex = 1;
    S.DTR = false;
    S.RTS = false;
    S.Reopen = false;
    S.PanelGeometry = QRect(10, 200, 369, 188);
    S.Receive = {QFont("Liberation Mono", 14), 4096, false, QRect(10, 20, 300, 150)};
    S.Transmit = {QFont("Liberation Sans", 9), 65536, true, QRect(10, 420, 300, 150)};
    // Filled by position, so the values must follow the order in which the struct declares its
    // fields.
    S.Frames = {QRect(400, 20, 700, 500), ffTx, 16,   5000, "length:0,2,le,4", "modbus-rtu",
                "CRC-16/MODBUS",          true, false};
    // The two rules differ in form: the first has wildcards, swapped captures and a checksum in
    // hex, the second is off, answers once, waits 20 ms and uses quoted text with escapes. Quotes
    // and backslashes must come through the settings file unchanged. The closing true is the
    // paused state.
    S.Answers = {QRect(420, 540, 680, 320),
                 {ParseAnswerRule(U"when 01 03 ?? ?? send 01 03 02 $2 $1 {CRC-16/MODBUS}").Rule,
                  ParseAnswerRule(U"off once after 20 ms when \"AT\\r\" send \"OK\\r\\n\"").Rule},
                 true};
    return S;
}

TEST(SettingsFile, WrittenAndReadBack) {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("deeper/bytepane.conf"); // its folder is made
    ASSERT_TRUE(SaveSettings(Path, Changed()));
    // The defaults go in as the fallback. As Changed differs from them, a field that was not
    // written or not read would come back as its default and fail the comparison.
    const TLoadedSettings Loaded = LoadSettings(Path, TPanelSettings());
    EXPECT_EQ(Loaded.Source, ssFile);
    EXPECT_EQ(Loaded.Settings, Changed());
}

// Anything wrong in a file gives the defaults whole, and the file is set
// aside with what it held; a file that only lacks keys is read.
TEST(SettingsFile, MissingPartialAndDamaged) {
    // Both start as the defaults and change one field, so their rows also check that the keys a
    // file lacks keep their defaults.
    TPanelSettings Partial, BigRing;
    Partial.Port = 5;
    // 1048575 kilobytes of 1024 bytes. The damaged row with 1073741824 is exactly one kilobyte
    // more, so the two rows fix the limit from both sides.
    BigRing.Receive.BufSize = 1073740800; // "$FFFFF" kilobytes, the most the dialog gives
    // A row that names no Settings expects the defaults. That is how "baud rate a word" shows that
    // its good Number=5 is dropped along with the bad rate.
    struct Row {
        const char* Name;
        std::optional<QByteArray> Text; // none: no file
        TSettingsSource Want;
        TPanelSettings Settings = {};
    };
    // An empty file counts as read, unlike no file at all. The binary row gives its length, 12,
    // because it holds zero bytes that would end a plain C string, and its literal is split after
    // \x7f because the E that follows would be taken as another hex digit.
    const Row Rows[] = {
        {"no file", std::nullopt, ssMissing},
        {"empty file", QByteArray(), ssFile},
        {"only the port", "[Port]\nNumber=5\n", ssFile, Partial},
        {"the largest ring", "[Receive]\nBufferSize=1073740800\n", ssFile, BigRing},
        {"not a settings file", "hello world\n", ssDamaged},
        {"binary",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\0\0\0\xff\xfe",
                    12),
         ssDamaged},
        {"broken section", "[Port\nNumber=3\n", ssDamaged},
        {"baud rate a word", "[Port]\nNumber=5\nBaudRate=fast\n", ssDamaged},
        {"baud rate negative", "[Port]\nBaudRate=-1\n", ssDamaged},
        {"baud rate past 31 bits", "[Port]\nBaudRate=2147483648\n", ssDamaged},
        {"port 256", "[Port]\nNumber=256\n", ssDamaged},
        {"port with a blank after it", "[Port]\nNumber=\"5 \"\n", ssDamaged},
        {"nine data bits", "[Port]\nDataBits=9\n", ssDamaged},
        {"fifth flow row", "[Port]\nFlow=4\n", ssDamaged},
        {"line box neither on nor off", "[Port]\nDTR=maybe\n", ssDamaged},
        {"number where a box goes", "[Port]\nRTS=1\n", ssDamaged},
        {"ring below the dialog's least", "[Receive]\nBufferSize=10\n", ssDamaged},
        {"ring past the dialog's most", "[Receive]\nBufferSize=1073741824\n", ssDamaged},
        {"ring of 2 GB", "[Transmit]\nBufferSize=2147483647\n", ssDamaged},
        {"ring not in whole kilobytes", "[Transmit]\nBufferSize=1536\n", ssDamaged},
        {"font of four fields", "[Transmit]\nFont=\"Courier,1,2,3\"\n", ssDamaged},
        {"place not a rectangle", "[Receive]\nGeometry=here\n", ssDamaged},
        {"place of no size", "[Panel]\nGeometry=@Rect(0 0 0 0)\n", ssDamaged},
        {"frames filter unknown", "[Frames]\nShow=up\n", ssDamaged},
        {"frames row past the longest", "[Frames]\nLongestRow=257\n", ssDamaged},
        {"frames kept below the least", "[Frames]\nKeptRows=10\n", ssDamaged},
        {"frames recording neither on nor off", "[Frames]\nRecordClosed=1\n", ssDamaged},
        {"answers rule not a rule", "[Answers]\nRules\\1\\Rule=when 0G send 01\nRules\\size=1\n", ssDamaged},
        {"frames framing unknown", "[Frames]\nFraming=stx\n", ssDamaged},
        {"frames decoder unknown", "[Frames]\nDecode=modbus\n", ssDamaged},
        {"frames checksum unknown", "[Frames]\nCheck=CRC-99\n", ssDamaged},
        {"frames view unknown", "[Frames]\nView=table\n", ssDamaged},
    };
    // Each row gets a folder of its own, so a ".bad" file left by one row can't be mistaken for
    // the next one's.
    for (const Row& R : Rows) {
        QTemporaryDir Dir;
        const QString Path = Dir.filePath("bytepane.conf");
        if (R.Text) WriteText(Path, *R.Text);
        const TLoadedSettings Loaded = LoadSettings(Path, TPanelSettings());
        EXPECT_EQ(Loaded.Source, R.Want) << R.Name;
        EXPECT_EQ(Loaded.Settings, R.Settings) << R.Name;
        // Setting aside has two halves: the file is gone from its path, and its bytes are
        // unchanged under ".bad". A damaged row must have a Text, as it is dereferenced here.
        if (R.Want == ssDamaged) {
            EXPECT_FALSE(QFile::exists(Path)) << R.Name;
            EXPECT_EQ(ReadText(Path + ".bad"), *R.Text) << R.Name;
        } else {
            EXPECT_FALSE(QFile::exists(Path + ".bad")) << R.Name;
        }
    }
}

// A settings file that is no regular file is neither read nor written nor
// set aside: reading a FIFO would wait for a writer for ever, and a device
// is nobody's settings.
TEST(SettingsFile, NotARegularFileIsLeftAlone) {
    // Make puts the odd thing at the path and returns whether that worked, so a row whose setup
    // fails isn't taken for a passed one.
    struct Row {
        const char* Name;
        std::function<bool(const QString&)> Make;
    };
    const Row Rows[] = {
        {"FIFO", [](const QString& Path) { return ::mkfifo(QFile::encodeName(Path).constData(), 0600) == 0; }},
        {"folder", [](const QString& Path) { return QDir().mkdir(Path); }},
        {"link to a device", [](const QString& Path) { return QFile::link("/dev/zero", Path); }},
    };
    for (const Row& R : Rows) {
        QTemporaryDir Dir;
        const QString Path = Dir.filePath("bytepane.conf");
        ASSERT_TRUE(R.Make(Path)) << R.Name;
        const QFileInfo Before(Path);
        // Here the fallback is Changed rather than the defaults, so the check below shows that
        // LoadSettings hands back what it was given and doesn't make defaults of its own.
        const TLoadedSettings Loaded = LoadSettings(Path, Changed());
        EXPECT_EQ(Loaded.Source, ssNotRegular) << R.Name;
        EXPECT_EQ(Loaded.Settings, Changed()) << R.Name;
        EXPECT_FALSE(SaveSettings(Path, Changed())) << R.Name;
        const QFileInfo After(Path);
        // isFile follows a link, so for the link it judges the device behind it. A save that had
        // put an ordinary file at the path would be seen here.
        EXPECT_FALSE(After.isFile()) << R.Name;
        EXPECT_EQ(After.isSymLink(), Before.isSymLink()) << R.Name;
        EXPECT_FALSE(QFile::exists(Path + ".bad")) << R.Name;
    }
}

TEST(SettingsFile, PathFollowsTheConfigFolder) {
    // The variable belongs to the whole process, so it is put back at the end for the tests that
    // run later. The checks between are EXPECT and not ASSERT, since a failed ASSERT would return
    // before that.
    const QByteArray Saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(SettingsPath(), "/somewhere/config/bytepane/bytepane.conf");
    qputenv("XDG_CONFIG_HOME", "relative/config"); // not absolute: not used
    EXPECT_EQ(SettingsPath(), QDir::homePath() + "/.config/bytepane/bytepane.conf");
    qputenv("XDG_CONFIG_HOME", Saved);
}

TEST(MergeOptions, OptionsWinOverRememberedSettings) {
    // The values differ from the defaults, and flow control is on, so that the direction row has a
    // remembered flow to clear.
    TPanelSettings Remembered;
    Remembered.Port = 7;
    Remembered.BaudRate = 19200;
    Remembered.FlowIndex = fcRtsCts;
    struct Row {
        const char* Name;
        TCommandLineOptions Options;
        TPanelSettings Want;
    };
    // Copies the remembered settings and changes the copy, so a row names just the fields its
    // option should alter while the comparison still covers all the others.
    auto With = [&](auto Change) {
        TPanelSettings S = Remembered;
        Change(S);
        return S;
    };
    TCommandLineOptions Baud, Port, Dir, Every, NoReopen;
    Baud.BaudRate = 115200;
    // Port 0 is a real choice and must win over the remembered 7; a merge that took zero for "not
    // given" would fail this row.
    Port.Port = 0;
    Dir.Dir = dcRtsCts;
    Every.Port = 3;
    Every.BaudRate = 300;
    Every.DataBits = 7;
    Every.Parity = prEven;
    Every.StopBits = sbTwoStopBits;
    Every.Flow = fcXonXoff;
    NoReopen.NoReopen = true;
    TCommandLineOptions Reading;
    Reading.Framing = "crlf";
    Reading.Check = "NMEA";
    const Row Rows[] = {
        {"none given", {}, Remembered},
        {"baud rate", Baud, With([](TPanelSettings& S) { S.BaudRate = 115200; })},
        {"port 0", Port, With([](TPanelSettings& S) { S.Port = 0; })},
        {"direction over a remembered flow", Dir, With([](TPanelSettings& S) {
             // The direction given on the command line also sets the remembered flow control,
             // fcRtsCts, back to 0.
             S.DirIndex = 1;
             S.FlowIndex = 0;
         })},
        {"every setting", Every, With([](TPanelSettings& S) {
             S.Port = 3;
             S.BaudRate = 300;
             // The option holds the number of bits, the settings hold an index: 7 data bits become
             // index 2. Parity, stop bits and flow are likewise compared as indexes.
             S.DataIndex = 2;
             S.ParityIndex = 2;
             S.StopIndex = 2;
             S.FlowIndex = 1;
         })},
        {"no reopen", NoReopen, With([](TPanelSettings& S) { S.Reopen = false; })},
        // The Frames window's choices, each one given, the others as remembered.
        {"framing and check", Reading, With([](TPanelSettings& S) {
             S.Frames.Framing = "crlf";
             S.Frames.Check = "NMEA";
         })},
    };
    for (const Row& R : Rows) EXPECT_EQ(MergeOptions(Remembered, R.Options), R.Want) << R.Name;

    // A flow option over a remembered direction.
    TPanelSettings DirRemembered;
    // The reverse of the direction row: the flow option wins and the remembered direction goes
    // back to dcNone.
    DirRemembered.DirIndex = dcRtsCts;
    TCommandLineOptions Flow;
    Flow.Flow = fcRtsCts;
    const TPanelSettings Merged = MergeOptions(DirRemembered, Flow);
    EXPECT_EQ(Merged.FlowIndex, fcRtsCts);
    EXPECT_EQ(Merged.DirIndex, dcNone);
}

// Each test gets a new fixture and so an empty folder: until a test writes the file, Path names
// nothing.
class StartTest : public PanelTest {
protected:
    // Must stay above Path, whose initialiser uses it; members are initialised in the order they
    // are declared. The folder and what is in it go when the test ends.
    QTemporaryDir Dir;
    QString Path = Dir.filePath("bytepane.conf");
};

// The controls are filled as if typed: the device label follows the port
// number, the line boxes drive the component's lines.
TEST_F(StartTest, RememberedSettingsUnderTheOptions) {
    TPanelSettings Remembered;
    Remembered.Port = 0;
    Remembered.BaudRate = 19200;
    Remembered.ParityIndex = 3;
    Remembered.DTR = false;
    Remembered.Receive.BufSize = 2048;
    Remembered.Transmit.AutoScroll = false;
    ASSERT_TRUE(SaveSettings(Path, Remembered));
    TCommandLineOptions Options;
    // The one option given. The rate becomes 57600 instead of 19200, and the other values checked
    // below come from the file.
    Options.BaudRate = 57600;
    EXPECT_EQ(StartPanel(*Form, Options, Path), ssFile);
    EXPECT_EQ(Form->PortNumber->text(), "0");
    EXPECT_EQ(Form->BaudRate->text(), "57600");
    // Index 3, counted from 0, is the list's fourth row.
    EXPECT_EQ(Form->ParityCombo->currentText(), "Mark parity");
    EXPECT_FALSE(Form->DTRBox->isChecked());
    // The box alone isn't enough: the component has to hold the line state too, even though no
    // port was opened.
    EXPECT_FALSE(Form->Com()->DTRState());
    EXPECT_EQ(Form->PortDevice->toolTip().isEmpty(), false);
    EXPECT_EQ(Rx()->BufSize(), 2048);
    EXPECT_FALSE(Tx()->AutoScroll());
    EXPECT_EQ(ShownSettings(*Form).BaudRate, 57600u);
}

TEST_F(StartTest, DefaultsOptionAndDamagedFileStartFromTheDefaults) {
    // Read before any start, so these are the values an untouched panel shows: port 1 at 9600
    // baud.
    const TPanelSettings Defaults = ShownSettings(*Form);
    EXPECT_EQ(Defaults.Port, 1);
    EXPECT_EQ(Defaults.BaudRate, 9600u);
    TCommandLineOptions UseDefaults;
    UseDefaults.Defaults = true;
    ASSERT_TRUE(SaveSettings(Path, Changed()));
    // The file is there and valid, yet the answer is ssMissing: with the defaults option the start
    // goes as if there were no file. Changed holds port 17, so the 1 shown next can't have come
    // from it.
    EXPECT_EQ(StartPanel(*Form, UseDefaults, Path), ssMissing);
    EXPECT_EQ(Form->PortNumber->text(), "1");
    EXPECT_TRUE(QFile::exists(Path)); // not read, not set aside
    // No place was remembered: the column is still laid out when frames come.
    Form->move(300, 300);
    Form->Arranger()->Arrange();
    // The panel was moved to 300 first, so a left edge of 0 can only be Arrange's work.
    EXPECT_EQ(Form->frameGeometry().left(), 0);

    // Overwrites the good file at the same path, so this start has only a bad one to find. A port
    // of 256 is already refused, and 999 with it.
    WriteText(Path, "[Port]\nNumber=999\n");
    EXPECT_EQ(StartPanel(*Form, {}, Path), ssDamaged);
    EXPECT_EQ(Form->PortNumber->text(), "1");
    EXPECT_TRUE(QFile::exists(Path + ".bad"));
}

// What the panel shows at the end is what the next start shows.
TEST_F(StartTest, RememberedAtTheEndAndRestored) {
    // With the five places taken out, the comparisons with S below rest on the other fields, not
    // on where the windows stand.
    TPanelSettings S = Changed();
    S.PanelGeometry.reset();
    S.Receive.Geometry.reset();
    S.Transmit.Geometry.reset();
    S.Frames.Geometry.reset();
    S.Answers.Geometry.reset();
    ApplySettings(*Form, S);
    ASSERT_TRUE(RememberPanel(*Form, Path));
    // A second panel in the same process stands for the next start. The first stays alive so that
    // the two can be compared.
    TMainForm Next;
    EXPECT_EQ(StartPanel(Next, {}, Path), ssFile);
    TPanelSettings Got = ShownSettings(Next);
    // Compares panel with panel. The checks after it against fixed values and S are needed as
    // well, because two panels wrong in the same way would still be equal.
    EXPECT_EQ(Got, ShownSettings(*Form));
    EXPECT_EQ(Got.DirIndex, 1);
    EXPECT_EQ(Got.FlowIndex, 2);
    EXPECT_EQ(Got.Receive.Font.family(), "Liberation Mono");
    EXPECT_EQ(Got.Transmit.BufSize, 65536);
    EXPECT_EQ(Got.Frames, S.Frames);
    EXPECT_EQ(Got.Answers, S.Answers);
    // The restored list answers as it shows: paused, with its two rules.
    EXPECT_TRUE(Next.Answerer()->Paused());
    EXPECT_EQ(Next.Answerer()->State().size(), 2u);
}

// --answers puts the file's rules in the list in place of the remembered
// ones and unpauses it; what the list shows is what answers.
TEST_F(StartTest, AnswersOptionFillsTheListAndUnpausesIt) {
    ASSERT_TRUE(SaveSettings(Path, Changed()));
    TCommandLineOptions Options;
    Options.Answers = {ParseAnswerRule(U"when 50 49 4E 47 send 50 4F 4E 47").Rule};
    EXPECT_EQ(StartPanel(*Form, Options, Path), ssFile);
    // The form's list and the answerer behind it are checked separately, for the list could be
    // filled without reaching the answerer. Changed brought two rules and a pause; one rule,
    // unpaused, is left.
    EXPECT_EQ(Form->AnswersForm()->Rules(), Options.Answers);
    EXPECT_FALSE(Form->AnswersForm()->Paused());
    EXPECT_FALSE(Form->Answerer()->Paused());
    EXPECT_EQ(Form->Answerer()->State().size(), 1u);
}

TEST_F(StartTest, OpenOptionPressesOpen) {
    TCommandLineOptions Options;
    Options.Port = 0;
    Options.Open = true;
    StartPanel(*Form, Options, Path);
    // Has to come before WaitFor, while the press is still pending. Path names no file here, so
    // port 0 comes from the option alone.
    EXPECT_FALSE(Form->Com()->Connected()); // pressed once the message loop runs
    ASSERT_TRUE(WaitFor([&] { return Form->Com()->Connected(); }));
    EXPECT_EQ(Form->OpenButton->text(), "Close");
    EXPECT_TRUE(Rx()->isVisible());
    EXPECT_TRUE(Errors.Texts.isEmpty()) << Errors.Texts.join(" | ").toStdString();
}

} // namespace
} // namespace bp::test
