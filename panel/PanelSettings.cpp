// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered settings: read whole or not at all, written when the
// program ends.
#include "panel/PanelSettings.h"

#include "platform/ConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace bp {

namespace {

// Turns a settings record into an INI file and back. Loading starts from a copy of the defaults,
// lets a reader replace the fields whose keys are present, and hands that copy out when nothing
// was bad; otherwise the file is renamed and the untouched defaults are returned. Saving clears
// the store and writes the same key names that loading asks for, so the two must change together.
// Both first turn away a path that leads to something other than a regular file.
constexpr int32_t MaxBaudRate = 2147483647;    // what the panel's edit accepts
constexpr int32_t MinBufSize = 1024;           // what the buffer size dialog gives at least
// 1048575 * 1024 is 1073740800, which still fits int32_t; another hex digit would not.
constexpr int32_t MaxBufSize = 0xFFFFF * 1024; // and at most: six typed characters, "$FFFFF" kilobytes
constexpr int32_t MaxWindowSide = 100000;      // no screen is larger

// Reads keys one by one; the first bad value marks the whole file bad.
class TReader {
public:
    explicit TReader(QSettings& S) : FS(S) {}
    // Set but never cleared, so a good value read later cannot hide an earlier bad one.
    bool Bad = false;
    // Counts the keys present, whether their values are good or bad.
    int Found = 0;

    // A missing key leaves Out as it was, which is how a default survives. Min and Max must fit T,
    // since the cast is not checked: 0 to 255 for the uint8_t port.
    template <typename T> void Number(const char* Key, int64_t Min, int64_t Max, T& Out) {
        const QVariant* V = Get(Key);
        if (!V) return;
        // Read from a file every value is text; as just written, a number.
        bool Ok = false;
        qlonglong N = 0;
        if (V->typeId() == QMetaType::QString) {
            const QString Text = V->toString();
            // Qt's conversion skips blanks around a number, so text that has them is refused here
            // and Ok stays false.
            if (Text.trimmed() == Text) N = Text.toLongLong(&Ok, 10);
        } else if (V->typeId() == QMetaType::Int || V->typeId() == QMetaType::UInt ||
                   V->typeId() == QMetaType::LongLong) {
            N = V->toLongLong(&Ok);
        }
        if (!Ok || N < Min || N > Max) Bad = true;
        else Out = static_cast<T>(N);
    }
    // Only the exact words pass: "1" or "True" marks the file bad. A value of another type becomes
    // an empty text, which matches neither word.
    void Bool(const char* Key, bool& Out) {
        const QVariant* V = Get(Key);
        if (!V) return;
        const QString Text =
            V->typeId() == QMetaType::QString || V->typeId() == QMetaType::Bool ? V->toString() : QString();
        if (Text == QLatin1String("true")) Out = true;
        else if (Text == QLatin1String("false")) Out = false;
        else Bad = true;
    }
    void Font(const char* Key, QFont& Out) {
        const QVariant* V = Get(Key);
        if (!V) return;
        // Parsed into a temporary, so text that is no font leaves Out alone.
        QFont F;
        if (V->typeId() != QMetaType::QString || !F.fromString(V->toString())) Bad = true;
        else Out = F;
    }
    void Rect(const char* Key, std::optional<QRect>& Out) {
        const QVariant* V = Get(Key);
        if (!V) return;
        // A value of another type becomes an empty rectangle of width 0, which fails the size test
        // below.
        const QRect R = V->typeId() == QMetaType::QRect ? V->toRect() : QRect();
        const bool Fits = R.width() >= 1 && R.height() >= 1 && R.width() <= MaxWindowSide &&
                          R.height() <= MaxWindowSide && qAbs(R.x()) <= MaxWindowSide && qAbs(R.y()) <= MaxWindowSide;
        if (!Fits) Bad = true;
        else Out = R;
    }

private:
    // The pointer leads to FValue, so the next call overwrites what it shows.
    const QVariant* Get(const char* Key) {
        if (!FS.contains(QLatin1String(Key))) return nullptr;
        ++Found;
        FValue = FS.value(QLatin1String(Key));
        return &FValue;
    }
    QSettings& FS;
    QVariant FValue;
};

void ReadWindow(TReader& R, const char* Group, TWindowSettings& W) {
    const QByteArray G(Group);
    R.Font(G + "/Font", W.Font);
    R.Number(G + "/BufferSize", MinBufSize, MaxBufSize, W.BufSize);
    // Also checked when the key is missing, so the default must be a multiple of 1024 too. 1536 is
    // within the range but leaves 512, and marks the file bad.
    if (W.BufSize % 1024 != 0) R.Bad = true; // the dialog gives whole kilobytes
    R.Bool(G + "/AutoScroll", W.AutoScroll);
    R.Rect(G + "/Geometry", W.Geometry);
}

void WriteWindow(QSettings& S, const QString& Group, const TWindowSettings& W) {
    S.beginGroup(Group);
    S.setValue("Font", W.Font.toString());
    S.setValue("BufferSize", W.BufSize);
    S.setValue("AutoScroll", W.AutoScroll);
    // An unset geometry gets no key, and reading then keeps the default.
    if (W.Geometry) S.setValue("Geometry", *W.Geometry);
    S.endGroup();
}

} // namespace

QString SettingsPath() {
    return QFile::decodeName(QByteArray::fromStdString(ConfigFolder())) + QStringLiteral("/bytepane.conf");
}

TLoadedSettings LoadSettings(const QString& Path, const TPanelSettings& Defaults) {
    TLoadedSettings Result{Defaults, ssMissing};
    // Asked before isFile(), which is false for a FIFO or a folder too and would report them as
    // missing.
    if (IsNotRegularFile(Path)) return {Defaults, ssNotRegular};
    if (!QFileInfo(Path).isFile()) return Result;
    TPanelSettings S = Defaults;
    bool Bad;
    {
        // Lives in this block only, so the store is closed before its file is renamed below.
        QSettings File(Path, QSettings::IniFormat);
        TReader R(File);
        R.Number("Port/Number", 0, 255, S.Port);
        R.Number("Port/BaudRate", 0, MaxBaudRate, S.BaudRate);
        // The file holds the number of bits, the record a list index: 8 bits is index 3. Starting
        // from the default's index lets a missing key come back unchanged.
        int32_t DataBits = S.DataIndex + 5;
        R.Number("Port/DataBits", 5, 8, DataBits);
        S.DataIndex = DataBits - 5;
        R.Number("Port/Parity", 0, 4, S.ParityIndex);
        R.Number("Port/StopBits", 0, 2, S.StopIndex);
        R.Number("Port/Flow", 0, 3, S.FlowIndex);
        R.Number("Port/Direction", 0, 1, S.DirIndex);
        R.Bool("Port/DTR", S.DTR);
        R.Bool("Port/RTS", S.RTS);
        R.Bool("Port/Reopen", S.Reopen);
        R.Bool("Capture/IncludeSent", S.CaptureSent);
        R.Rect("Panel/Geometry", S.PanelGeometry);
        ReadWindow(R, "Receive", S.Receive);
        ReadWindow(R, "Transmit", S.Transmit);
        // These three read the store directly, so their keys do not add to R.Found.
        if (!ReadSendSettings(File, S.Send)) R.Bad = true;
        if (!ReadFramesSettings(File, S.Frames)) R.Bad = true;
        if (!ReadAnswersSettings(File, S.Answers)) R.Bad = true;
        // A file that is not ours (or not INI at all) holds none of the keys.
        const bool Empty = QFileInfo(Path).size() == 0;
        Bad = File.status() != QSettings::NoError || R.Bad || (R.Found == 0 && !Empty);
    }
    if (!Bad) return {S, ssFile};
    // Set aside for the user to look at; the next end of the program writes
    // a good file in its place.
    const QString Aside = Path + QStringLiteral(".bad");
    // QFile::rename does not replace an existing file, so an earlier .bad has to go first.
    QFile::remove(Aside);
    QFile::rename(Path, Aside);
    // Result still holds Defaults; the partly filled S is dropped.
    Result.Source = ssDamaged;
    return Result;
}

bool IsNotRegularFile(const QString& Path) {
    struct stat St {};
    // A path with nothing there makes stat fail and gives false, so saving can create the file.
    return ::stat(QFile::encodeName(Path).constData(), &St) == 0 && !S_ISREG(St.st_mode);
}

bool SaveSettings(const QString& Path, const TPanelSettings& S) {
    if (IsNotRegularFile(Path) || !QDir().mkpath(QFileInfo(Path).absolutePath())) return false;
    QSettings File(Path, QSettings::IniFormat);
    // Drops old keys that are not written again, such as a geometry that is now unset.
    File.clear();
    File.beginGroup("Port");
    File.setValue("Number", S.Port);
    File.setValue("BaudRate", S.BaudRate);
    File.setValue("DataBits", S.DataIndex + 5);
    File.setValue("Parity", S.ParityIndex);
    File.setValue("StopBits", S.StopIndex);
    File.setValue("Flow", S.FlowIndex);
    File.setValue("Direction", S.DirIndex);
    File.setValue("DTR", S.DTR);
    File.setValue("RTS", S.RTS);
    File.setValue("Reopen", S.Reopen);
    File.endGroup();
    File.setValue("Capture/IncludeSent", S.CaptureSent);
    if (S.PanelGeometry) File.setValue("Panel/Geometry", *S.PanelGeometry);
    WriteWindow(File, "Receive", S.Receive);
    WriteWindow(File, "Transmit", S.Transmit);
    WriteSendSettings(File, S.Send);
    WriteFramesSettings(File, S.Frames);
    WriteAnswersSettings(File, S.Answers);
    // Writes now, so that the status below covers the write itself and not just the calls above.
    File.sync();
    return File.status() == QSettings::NoError;
}

} // namespace bp
