// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: the port settings to start with and what to do
// at start, parsed and checked in full before any application object or
// window exists, so that a bad option, --help and --version need no display.
// No shared state: any thread, one object per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "bytes/Answers.h"
#include "bytes/FrameReading.h"
#include "bytes/LogReplay.h"
#include "serial/SerialCom.h"

namespace bp {

// The rows of the panel's flow and direction lists, in their order.
enum TFlowChoice : uint8_t { fcNone, fcXonXoff, fcDtrDsr, fcRtsCts };
enum TDirChoice : uint8_t { dcNone, dcRtsCts };

// What the command line asked for; an empty field was not given.
struct TCommandLineOptions {
    std::optional<uint8_t> Port;
    std::optional<uint32_t> BaudRate;
    std::optional<TDataBits> DataBits;
    std::optional<TParity> Parity;
    std::optional<TStopBits> StopBits;
    std::optional<TFlowChoice> Flow;
    std::optional<TDirChoice> Dir;
    bool Open = false;     // press Open once the settings are filled in
    bool List = false;     // print the port list (every port by number, with its state) and end
    bool Defaults = false; // start from the defaults, not the remembered settings
    bool NoReopen = false; // do not wait for a lost device to come back
    std::optional<QString> CaptureFile;
    bool Overwrite = false; // the capture may replace an existing file and log
    // Remember the settings in this file instead of the usual one (two
    // programs side by side each take their own).
    std::optional<QString> SettingsFile;
    // The rules --answers FILE gave, read and checked (on as the file says).
    std::optional<QString> AnswersFile;
    std::vector<TAnswerRule> Answers;
    // --replay FILE (its TX frames) or --replay-rx FILE (its RX frames),
    // read and checked, at ReplaySpeed (0: as fast as the line takes).
    std::optional<QString> ReplayFile;
    bool ReplayRx = false;
    double ReplaySpeed = 1;
    TCaptureLog ReplayLog;
    // --framing, --decode and --check: names that ReadFraming, ReadDecoder
    // and ReadCheck take, for the capture log and the Frames window.
    std::optional<std::string> Framing, Decode, Check;
    // --tap N: a second port, read only, opened with the port.
    std::optional<uint8_t> Tap;

    bool operator==(const TCommandLineOptions&) const = default;
};

class TCommandLine {
public:
    enum TAction {
        caRun,     // start the program with Options()
        caHelp,    // print HelpText() and end with 0
        caVersion, // print VersionText() and end with 0
        caError    // print ErrorText() on standard error and end with 2
    };

    // Arguments as the process got them, the program's name first.
    TAction Parse(const QStringList& Arguments);

    const TCommandLineOptions& Options() const { return FOptions; }
    // One line saying what is wrong, after caError.
    QString ErrorText() const { return FError; }

    static QString HelpText();
    static QString VersionText();

private:
    TCommandLineOptions FOptions;
    QString FError;
};

} // namespace bp
