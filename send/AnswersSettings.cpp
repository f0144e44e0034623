// SPDX-License-Identifier: GPL-3.0-or-later
// The Answers window's part of the settings file.
#include "send/AnswersSettings.h"

#include <QSettings>

#include "send/SendSettings.h"

namespace bp {

// Carries the window's state between a TAnswersSettings and the [Answers] group, each rule stored
// as the text FormatAnswerRule writes and ParseAnswerRule reads back. Reading fills a copy and
// hands it over only when all of it was good.
bool ReadAnswersSettings(QSettings& File, TAnswersSettings& Out) {
    TAnswersSettings S = Out;
    File.beginGroup(QStringLiteral("Answers"));
    bool Ok = true;
    if (File.contains("Paused")) {
        const QString P = File.value("Paused").toString();
        Ok = P == QLatin1String("true") || P == QLatin1String("false");
        S.Paused = P == QLatin1String("true");
    }
    // ReadPlace stands left of && so that it runs even after a bad Paused.
    Ok = ReadPlace(File, S.Geometry) && Ok;
    const int Count = File.beginReadArray("Rules");
    // The copy began with the caller's rules: without this the file's would be added to them.
    S.Rules.clear();
    for (int I = 0; I < Count && Ok; ++I) {
        File.setArrayIndex(I);
        const TParsedRule R = ParseAnswerRule(File.value("Rule").toString().toStdU32String());
        // A line that parses but is to be skipped holds no rule, so it fails too.
        Ok = R.Fault.Ok && !R.Skip;
        if (Ok) S.Rules.push_back(R.Rule);
    }
    File.endArray();
    File.endGroup();
    if (Ok) Out = std::move(S);
    return Ok;
}

void WriteAnswersSettings(QSettings& File, const TAnswersSettings& S) {
    File.beginGroup(QStringLiteral("Answers"));
    File.setValue("Paused", S.Paused);
    if (S.Geometry) File.setValue("Geometry", *S.Geometry);
    // Passing the size stores a count even for an empty list.
    File.beginWriteArray("Rules", static_cast<int>(S.Rules.size()));
    for (size_t I = 0; I < S.Rules.size(); ++I) {
        File.setArrayIndex(static_cast<int>(I));
        File.setValue("Rule", QString::fromStdU32String(FormatAnswerRule(S.Rules[I])));
    }
    File.endArray();
    File.endGroup();
}

} // namespace bp
