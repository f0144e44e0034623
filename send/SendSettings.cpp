// SPDX-License-Identifier: GPL-3.0-or-later
// The Send window's part of the settings file.
#include "send/SendSettings.h"

#include <QSettings>

namespace bp {

namespace {

// Carries TSendSettings to and from the [Send] group of the settings file. Modes are stored as
// words, the ending as a number and sequence bytes as hex text. Reading checks each value and
// gathers the result in a copy, which replaces the caller's settings only when everything was
// good. Entries must therefore be written in a form the matching check accepts.
const char* ModeName(TSendMode M) { return M == smText ? "text" : "hex"; }

std::optional<TSendMode> ModeOf(const QVariant& V) {
    const QString S = V.toString();
    if (S == QLatin1String("hex")) return smHex;
    if (S == QLatin1String("text")) return smText;
    return std::nullopt;
}

// Reads through the value's text, so a number stored as an integer or as text gives the same
// result; Min and Max are both allowed.
std::optional<int> NumberOf(const QVariant& V, int Min, int Max) {
    bool Ok = false;
    const int N = V.toString().toInt(&Ok, 10);
    if (!Ok || N < Min || N > Max) return std::nullopt;
    return N;
}

// A repeat as the window sets one: 0 (sent once) or MinRepeatMs to
// MaxRepeatMs; a faster pace was never chosen there.
std::optional<int> RepeatOf(const QVariant& V) {
    // With a minimum of 10, a 0 passes, 5 is refused and 10 passes.
    const std::optional<int> Ms = NumberOf(V, 0, TSendSettings::MaxRepeatMs);
    if (!Ms || (*Ms != 0 && *Ms < TSendSettings::MinRepeatMs)) return std::nullopt;
    return Ms;
}

} // namespace

bool ReadPlace(QSettings& File, std::optional<QRect>& Place) {
    if (!File.contains("Geometry")) return true;
    const QVariant V = File.value("Geometry");
    // A value of another type becomes a null QRect, whose width of 0 fails the size test below.
    const QRect R = V.typeId() == QMetaType::QRect ? V.toRect() : QRect();
    if (R.isValid()) Place = R;
    return R.width() >= 1 && R.height() >= 1 && R.width() <= 100000 && R.height() <= 100000;
}

bool ReadSendSettings(QSettings& File, TSendSettings& Out) {
    // Starts from the caller's values, so a missing Mode, Ending or Geometry keeps what was there;
    // the two lists are replaced, and come out empty when missing.
    TSendSettings S = Out;
    File.beginGroup(QStringLiteral("Send"));
    bool Ok = true;
    // Once false, Ok stays false: later good values cannot hide a bad one, and both loops stop.
    auto Check = [&Ok](bool Good) { Ok = Ok && Good; };
    if (File.contains("Mode")) {
        const auto M = ModeOf(File.value("Mode"));
        Check(M.has_value());
        if (M) S.Mode = *M;
    }
    if (File.contains("Ending")) {
        const auto E = NumberOf(File.value("Ending"), leNone, leCRLF);
        Check(E.has_value());
        if (E) S.Ending = static_cast<TLineEnding>(*E);
    }
    Check(ReadPlace(File, S.Geometry));
    const int Lines = File.beginReadArray("History");
    S.History.clear();
    for (int I = 0; I < Lines && Ok; ++I) {
        File.setArrayIndex(I);
        const auto M = ModeOf(File.value("Mode"));
        // The Line key must exist, though its text may be empty.
        Check(M.has_value() && File.contains("Line"));
        if (M) S.History.push_back({*M, File.value("Line").toString().toStdString()});
    }
    File.endArray();
    // Oldest first, so the surplus goes from the front: of 250 lines the first 50 are dropped.
    if (S.History.size() > TSendSettings::HistoryLimit)
        S.History.erase(S.History.begin(), S.History.end() - TSendSettings::HistoryLimit);
    const int Count = File.beginReadArray("Sequences");
    S.Sequences.clear();
    for (int I = 0; I < Count && Ok; ++I) {
        File.setArrayIndex(I);
        const auto Name = SequenceName(File.value("Name").toString().toStdString());
        std::u32string Bytes;
        for (QChar C : File.value("Bytes").toString()) Bytes += static_cast<char32_t>(C.unicode());
        const TParsedLine Parsed = ParseHexLine(Bytes);
        const auto Repeat = File.contains("RepeatMs") ? RepeatOf(File.value("RepeatMs")) : std::optional<int>(0);
        // Checked before the push below, which reads Name and Repeat only while Ok holds; a
        // missing RepeatMs counts as 0.
        Check(Name && Parsed.Ok && !Parsed.Bytes.empty() && Repeat);
        if (Ok) S.Sequences.push_back({*Name, Parsed.Bytes, *Repeat});
    }
    File.endArray();
    File.endGroup();
    // Reached with the group closed on good and bad input alike, so File is back at the caller's
    // group.
    if (Ok) Out = std::move(S);
    return Ok;
}

void WriteSendSettings(QSettings& File, const TSendSettings& S) {
    File.beginGroup(QStringLiteral("Send"));
    File.setValue("Mode", ModeName(S.Mode));
    File.setValue("Ending", static_cast<int>(S.Ending));
    // With no place known the key is left untouched; ReadPlace accepts a missing one.
    if (S.Geometry) File.setValue("Geometry", *S.Geometry);
    // Giving the size stores it even for an empty list, so entries left by a longer one are not
    // read back.
    File.beginWriteArray("History", static_cast<int>(S.History.size()));
    for (size_t I = 0; I < S.History.size(); ++I) {
        File.setArrayIndex(static_cast<int>(I));
        File.setValue("Mode", ModeName(S.History[I].Mode));
        File.setValue("Line", QString::fromStdString(S.History[I].Text));
    }
    File.endArray();
    File.beginWriteArray("Sequences", static_cast<int>(S.Sequences.size()));
    for (size_t I = 0; I < S.Sequences.size(); ++I) {
        File.setArrayIndex(static_cast<int>(I));
        File.setValue("Name", QString::fromStdString(S.Sequences[I].Name));
        File.setValue("Bytes", QString::fromStdString(HexText(S.Sequences[I].Bytes)));
        File.setValue("RepeatMs", S.Sequences[I].RepeatMs);
    }
    File.endArray();
    File.endGroup();
}

} // namespace bp
