// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a copy of a window's bytes to a file: the only place a terminal
// window's bytes go to disk. The caller copies them under its own lock; the
// write runs on a worker thread, so no lock and no user-interface wait is held
// across it, and a save that takes a while shows its progress and can be
// cancelled. Any window can use it.
// UI thread only (the worker is its own business).
#pragma once

#include "platform/thread/WakeFd.h"

#include <QString>

#include <cstdint>
#include <vector>

class QWidget;

namespace bp {

enum TSaveResult : uint8_t { srSaved, srFailed, srCancelled };

class TSaveJob {
public:
    // A regular file (or a name that does not exist yet) is written to a new
    // file beside it and renamed over it only once all is written, so a
    // cancel or a failure leaves the old file as it was. Anything else (a
    // FIFO, a device) is written in place and left be on a cancel. Nothing
    // the save did not create is ever removed.
    TSaveJob(QString Path, std::vector<uint8_t> Bytes);
    ~TSaveJob();
    TSaveJob(const TSaveJob&) = delete;
    TSaveJob& operator=(const TSaveJob&) = delete;

    // Writes and returns how it ended, running a nested event loop meanwhile.
    // The progress dialog (a child of Parent) shows once the save has taken
    // ProgressDelayMs; before that no user input is taken, so no other
    // command starts over it.
    TSaveResult Run(QWidget* Parent);

    // Ends the save as cancelled [any thread]; before Run, Run writes nothing.
    void Cancel();

    // Why a save failed, in words for the user's second line (an errno's text).
    const QString& Reason() const { return FReason; }

    static constexpr int ProgressDelayMs = 500;

private:
    QString FPath;
    std::vector<uint8_t> FBytes;
    QString FReason;
    TWakeFd FCancel; // readable once cancelled
};

} // namespace bp
