// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes a Send-window line with a checksum field will send, shown under
// the line while it is typed. A line may be megabytes long and its checksum
// needs every byte before it, so the line is read on a thread of its own,
// the newest text only, and the label shows a bounded part of the result.
// Lines without a field cost a look for '{' and show nothing.
// Threads: Update and the destructor on the UI thread; the reading thread
// touches only its own copy of the line and the shared request.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include <QString>

#include "bytes/LineParse.h"

class QLabel;

namespace bp {

class TLinePreview {
public:
    // The most bytes written out; a longer line shows its start, "…" and its
    // end (where a checksum usually is).
    static constexpr size_t HeadBytes = 192, TailBytes = 32;

    explicit TLinePreview(QLabel* Label); // Label: hidden until a field shows
    ~TLinePreview();                      // waits for a line being read
    TLinePreview(const TLinePreview&) = delete;
    TLinePreview& operator=(const TLinePreview&) = delete;

    // The line as it now stands; the label follows when it has been read.
    void Update(const QString& Line, TSendMode Mode, TLineEnding Ending);

    // What the label says for the bytes of a line.
    static QString Text(std::span<const uint8_t> Bytes);

private:
    struct TShared;
    void Start();
    static void Work(std::shared_ptr<TShared> Shared, QLabel* Label);

    QLabel* FLabel;
    std::shared_ptr<TShared> FShared;
    std::thread FWorker;
};

} // namespace bp
