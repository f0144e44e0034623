// SPDX-License-Identifier: GPL-3.0-or-later
// The Frames window's part of the settings file.
#include "frames/FramesSettings.h"

#include <QSettings>

#include <tuple>

#include "bytes/FrameSplitter.h"

namespace bp {

namespace {

// Loads and saves the window's settings as one group, key by key. The reader fills a copy of the
// caller's settings and hands it over only when every key present has passed its check. The writer
// stores the filter, flags and view as words the reader compares exactly, so a word changed on one
// side must change on the other. These filter words are indexed by the filter's numeric value, so
// their order must match the enum's.
const char* const FilterNames[] = {"both", "rx", "tx"};

// A whole number in Min..Max, written by us or typed by a user.
std::optional<int32_t> NumberOf(const QVariant& V, int32_t Min, int32_t Max) {
    bool Ok = false;
    const QString Text = V.toString();
    // toInt would skip surrounding blanks, so text such as "12 " is kept from it; Ok then stays
    // false and the number is refused.
    const int32_t N = Text.trimmed() == Text ? Text.toInt(&Ok, 10) : 0;
    if (!Ok || N < Min || N > Max) return std::nullopt;
    return N;
}

} // namespace

// A missing key keeps the value the caller passed in. A bad one only clears Ok and reading goes
// on, so endGroup is reached on every path.
bool ReadFramesSettings(QSettings& File, TFramesSettings& Out) {
    TFramesSettings S = Out;
    bool Ok = true;
    File.beginGroup(QStringLiteral("Frames"));
    if (File.contains("Geometry")) {
        const QVariant V = File.value("Geometry");
        // A value of another type becomes a null rectangle, whose width of 0 fails the size check
        // below.
        const QRect R = V.typeId() == QMetaType::QRect ? V.toRect() : QRect();
        const bool Fits = R.width() >= 1 && R.height() >= 1 && R.width() <= 100000 && R.height() <= 100000;
        Ok = Ok && Fits;
        if (Fits) S.Geometry = R;
    }
    if (File.contains("Show")) {
        const QString Name = File.value("Show").toString();
        bool Known = false;
        for (uint8_t F = ffBoth; F <= ffTx; ++F)
            if (Name == QLatin1String(FilterNames[F])) {
                S.Filter = static_cast<TFrameFilter>(F);
                Known = true;
            }
        Ok = Ok && Known;
    }
    if (File.contains("LongestRow")) {
        const auto N = NumberOf(File.value("LongestRow"), 1, static_cast<int32_t>(TFrameSplitter::MaxFrameLimit));
        Ok = Ok && N;
        if (N) S.MaxFrameBytes = *N;
    }
    if (File.contains("KeptRows")) {
        const auto N = NumberOf(File.value("KeptRows"), TFramesSettings::MinKeptRows, TFramesSettings::MaxKeptRows);
        // With 999 stored, below the minimum of 1000, Ok turns false and even the valid keys never
        // reach Out.
        Ok = Ok && N;
        if (N) S.KeptRows = *N;
    }
    if (File.contains("RecordClosed")) {
        const QString Text = File.value("RecordClosed").toString();
        const bool Known = Text == QLatin1String("true") || Text == QLatin1String("false");
        Ok = Ok && Known;
        if (Known) S.RecordClosed = Text == QLatin1String("true");
    }
    if (File.contains("View")) {
        const QString View = File.value("View").toString();
        const bool Known = View == QLatin1String("frames") || View == QLatin1String("lines");
        Ok = Ok && Known;
        if (Known) S.Lines = View == QLatin1String("lines");
    }
    // The reading's names, each as the command line takes it.
    for (auto [Key, Field, Read] :
         {std::tuple{"Framing", &S.Framing, &ReadFraming}, std::tuple{"Decode", &S.Decode, &ReadDecoder},
          std::tuple{"Check", &S.Check, &ReadCheck}}) {
        if (!File.contains(Key)) continue;
        const std::string Name = File.value(Key).toString().toStdString();
        // Only a scratch target: the parse proves the name readable, and the name itself is what
        // is kept.
        TFrameReading R;
        std::string Error;
        const bool Known = Read(Name, R, Error);
        Ok = Ok && Known;
        if (Known) *Field = Name;
    }
    File.endGroup();
    if (Ok) Out = S;
    return Ok;
}

void WriteFramesSettings(QSettings& File, const TFramesSettings& S) {
    File.beginGroup(QStringLiteral("Frames"));
    // Without a geometry the key is left alone, so a place saved earlier stays in the file.
    if (S.Geometry) File.setValue("Geometry", *S.Geometry);
    File.setValue("Show", FilterNames[S.Filter]);
    File.setValue("LongestRow", S.MaxFrameBytes);
    File.setValue("KeptRows", S.KeptRows);
    File.setValue("RecordClosed", S.RecordClosed ? "true" : "false");
    File.setValue("View", S.Lines ? "lines" : "frames");
    File.setValue("Framing", QString::fromStdString(S.Framing));
    File.setValue("Decode", QString::fromStdString(S.Decode));
    File.setValue("Check", QString::fromStdString(S.Check));
    File.endGroup();
}

} // namespace bp
