// SPDX-License-Identifier: GPL-3.0-or-later
// What Bytepane remembers between runs: the panel's settings and line boxes,
// each terminal window's font, buffer size and auto scroll, where the
// windows were, the Send window's lines and sequences, the Frames
// window's choices and the Answers window's rules. Kept in an INI
// file; a file that cannot be read back whole is set aside beside it, never
// silently lost.
// Threads: UI thread only (the panel and its windows are read and filled).
#pragma once

#include <cstdint>
#include <optional>

#include <QFont>
#include <QRect>
#include <QString>

#include "frames/FramesSettings.h"
#include "send/AnswersSettings.h"
#include "send/SendSettings.h"

namespace bp {

struct TWindowSettings {
    QFont Font;
    int32_t BufSize = 1024;
    bool AutoScroll = true;
    std::optional<QRect> Geometry; // client area on the desktop
    bool operator==(const TWindowSettings&) const = default;
};

// The panel's controls hold the port settings as the user typed or picked
// them: indexes of the lists, numbers of the edits.
struct TPanelSettings {
    uint8_t Port = 1;
    uint32_t BaudRate = 9600;
    int32_t DataIndex = 3;   // "8 data bits"
    int32_t ParityIndex = 0; // "No parity"
    int32_t StopIndex = 0;   // "1 stop bit"
    int32_t FlowIndex = 0;   // "None"
    int32_t DirIndex = 0;    // "None"
    bool DTR = true;
    bool RTS = true;
    bool Reopen = true;       // wait for a lost device and open it again
    bool CaptureSent = false; // the capture dialog's "Include sent bytes in the log"
    std::optional<QRect> PanelGeometry;
    TWindowSettings Receive, Transmit;
    TSendSettings Send;
    TFramesSettings Frames;
    TAnswersSettings Answers;
    bool operator==(const TPanelSettings&) const = default;
};

// Where RTS/CTS stands in the flow control list and the direction control
// list.
constexpr int32_t FlowRtsCtsIndex = 3;
constexpr int32_t DirRtsCtsIndex = 1;

// RTS/CTS flow control and RTS direction control both drive RTS, so they
// exclude each other: the one just chosen (the flow when FlowChosen, else the
// direction) stays, and the other goes back to "None".
inline void ExcludeRtsConflict(int32_t& FlowIndex, int32_t& DirIndex, bool FlowChosen) {
    if (FlowIndex != FlowRtsCtsIndex || DirIndex != DirRtsCtsIndex) return;
    if (FlowChosen) DirIndex = 0;
    else FlowIndex = 0;
}

// $XDG_CONFIG_HOME/bytepane/bytepane.conf (~/.config when unset).
QString SettingsPath();

enum TSettingsSource : uint8_t {
    ssFile,      // read from the file
    ssMissing,   // no file: the defaults
    ssDamaged,   // unreadable, of the wrong type or out of range: the defaults,
                 // the file renamed to <name>.bad
    ssNotRegular // a FIFO, a device or a folder: the defaults, the file left
                 // alone (reading a FIFO would wait for a writer for ever)
};
struct TLoadedSettings {
    TPanelSettings Settings;
    TSettingsSource Source = ssMissing;
};
// Reads Path; anything wrong in it gives Defaults whole, never a mix.
TLoadedSettings LoadSettings(const QString& Path, const TPanelSettings& Defaults);
// Writes Settings to Path (its folder made when missing); false on failure,
// and when Path is not a regular file.
bool SaveSettings(const QString& Path, const TPanelSettings& Settings);
// Whether Path (through its links) is there but is no regular file: never
// read or written as settings.
bool IsNotRegularFile(const QString& Path);

} // namespace bp
