// SPDX-License-Identifier: GPL-3.0-or-later
// The port's events as rows of their own in the capture's log and the Frames
// window: their kinds, their words, and the events a poll of the line shows.
// No Qt; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "serial/ComErrors.h"

namespace bp {

// Port events, each a record (a log line) of its own.
enum TCaptureMark : uint8_t {
    cmOpened,
    cmClosed,
    cmLost, // with the reason
    cmReopened,
    cmBreak,     // a break was received
    cmLineError, // framing, parity or overrun, named in the detail
    cmModem,     // modem lines changed, named in the detail
    cmStopped,   // the capture's last line: the user (or the end of the program) stopped it
    cmAnswer,    // an answer of the rules goes out next, its rule named in the detail
    // The tap of a line (a second port, read only) and its fate.
    cmTapOpened,
    cmTapClosed,
    cmTapLost, // with the reason
    cmTapReopened
};

// The words of an event in the log and the frames view: "port opened", ...
const char* MarkText(TCaptureMark Kind);

// The port events that a poll of the line shows: a break, line errors
// (named), and the modem lines when they differ from Last (bits of the lines
// last told, -1 after an open: the state then is told too). Tell is called
// with each event in order.
template <class TTell>
void LineStateMarks(TComErrors Errors, bool DSR, bool CTS, bool DCD, bool RI, int& Last, TTell&& Tell) {
    if (Errors.Contains(ceBreak)) Tell(cmBreak, std::string());
    std::string Kinds;
    static const std::pair<TComError, const char*> Names[] = {
        {ceFrame, "framing"}, {ceParity, "parity"}, {ceOverrun, "overrun"}};
    for (const auto& [Error, Name] : Names)
        if (Errors.Contains(Error)) Kinds += (Kinds.empty() ? "" : ", ") + std::string(Name);
    if (!Kinds.empty()) Tell(cmLineError, Kinds);
    const int Lines = (DSR ? 1 : 0) | (CTS ? 2 : 0) | (DCD ? 4 : 0) | (RI ? 8 : 0);
    if (Lines == Last) return;
    Last = Lines;
    auto State = [](const char* Name, bool On) { return std::string(Name) + (On ? " on" : " off"); };
    Tell(cmModem, State("DSR", DSR) + ", " + State("CTS", CTS) + ", " + State("DCD", DCD) + ", " + State("RI", RI));
}

} // namespace bp
