// SPDX-License-Identifier: GPL-3.0-or-later
// TCapture: keeps everything that came in on a port, in a raw file, and
// optionally a text log of timed frames, written by a thread of its own that
// drains a bounded queue, so the thread that reads the port never waits for
// the disk, and the owner never waits long for the writer. No Qt.
// Threads: construction, destruction, Start, Stop and the Port* calls run on
// the owner's thread. Received is called on the watcher thread, Sent on any
// thread that writes to the port, Marked on any thread; none of them waits
// for the disk. Running and LastError may be read from any thread.
// OnStopped runs on the writer thread.
//
// The text log (the README describes it in full):
//   # Bytepane capture of <port, device, settings>; started 2026-12-17 09:41:07.312 +0100 (CET)
//   09:41:07.312  -- port opened
//   09:41:07.330  +         -  RX  41 54 0D 0A ...  AT..
//   09:41:07.352  +    12.345  TX  4F 4B 0D 0A ...  OK..
//   09:41:07.355          ...  TX  ...               (the frame above goes on)
//   # 2026-12-18 Friday +0100 (CET)                  (a new day, or a new UTC offset)
// On a tapped line the received bytes are "A " (the port's) and "B " (the
// tap's) lines in the place of "RX", in the order they were read.
// A line's time is the local time of day at which its first byte was read
// (or written to the port), or at which its event happened; no time is
// earlier than the one above it. +gap is the time from the previous frame's
// last byte (either direction) to this frame's first byte, in milliseconds
// with three decimals ("+         -" for the first frame). Hex is padded to
// the longest frame's width; the characters are printable ASCII, '.' for the
// others. Frames are cut, decoded and checked as the options' reading says;
// a decoded or checked frame's line ends in "bad" when its check failed and
// the decoder's words ("  bad  unit 1 Read Holding Registers ..., CRC bad").
#pragma once

#include "bytes/FrameReading.h"
#include "bytes/FrameText.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bp {

struct TCaptureOptions {
    TFrameTiming Timing;
    // Sent bytes as TX lines in the text log (the raw file holds only what
    // was received).
    bool IncludeSent = false;
    // A longer frame goes on in continuation lines.
    size_t MaxFrameBytes = LogFrameBytes;
    // How frames are cut, decoded and checked (by silence alone, unless set).
    TFrameReading Reading;
    // What the queue may hold before the capture stops because the disk
    // cannot keep up.
    size_t QueueBytes = size_t{4} << 20;
    // A frame whose silence has run out is written once nothing came for this
    // long, so a log being read shows it; zero writes a frame only when the
    // next bytes, a port event or Stop come.
    std::chrono::milliseconds IdleWrite{250};
    // A file that takes nothing for this long (a FIFO whose reader stopped)
    // ends the capture.
    std::chrono::milliseconds StallLimit{5000};
    // A regular file already at either path is kept and the capture refused,
    // rather than emptied; a FIFO or a device there is written to all the same.
    bool KeepExisting = false;
    // The log's first line: what is captured (port, device, settings).
    std::string Header;
    // Where the log's wall times are counted from; the clocks at Start when
    // empty.
    std::optional<TClockAnchor> Anchor;
};

class TCapture {
public:
    TCapture();
    // Stops a capture that runs (as Stop: within a second).
    ~TCapture();
    TCapture(const TCapture&) = delete;
    TCapture& operator=(const TCapture&) = delete;

    // How long Stop waits for the writer's last write at most: the queue's
    // rest goes out while a file takes it, and a writer that is stuck (a disk
    // that hangs) is left to end on its own.
    static constexpr std::chrono::milliseconds StopWait{900};

    // Stops a capture that runs, creates (or empties, unless KeepExisting)
    // the raw file and, when TextPath is not empty, the text log, and starts
    // the writer. No open waits: a FIFO that nobody reads is refused. False
    // when a file cannot be opened; LastError then says why, nothing runs
    // and no file is left that this call made.
    bool Start(const std::string& RawPath, const std::string& TextPath, const TCaptureOptions& Options);
    // Writes out what is queued and a closing "capture stopped" line, and
    // closes the files, or gives up after StopWait (LastError then says what
    // was not written). Safe when not running.
    void Stop();

    // Producers: copy the bytes into the queue and return. Without a time,
    // the bytes are dated now, as they are queued, so that bytes and events
    // from several threads are dated in the order they are queued. A full
    // queue stops the capture (LastError says so); calls after a stop are
    // ignored.
    void Received(const uint8_t* Data, size_t Count);
    void Sent(const uint8_t* Data, size_t Count);
    void Marked(TCaptureMark Kind, const std::string& Detail = {});
    // The same with a time of the caller's (which should not be earlier than
    // what was queued before: the log holds it to that).
    void Received(const uint8_t* Data, size_t Count, TSteadyTime At);
    void Sent(const uint8_t* Data, size_t Count, TSteadyTime At);
    void Marked(TCaptureMark Kind, const std::string& Detail, TSteadyTime At);
    // Bytes received on a tapped line, labelled by Dir in the log: the
    // port's (fdA) go to the raw file as well, the tap's (fdB) only to the
    // log.
    void Received(const uint8_t* Data, size_t Count, TSteadyTime At, TFrameDir Dir);

    // The port is about to open (Kind cmOpened or cmReopened, at a line with
    // Timing): its mark goes into the log at the first byte received or at
    // PortOpened, whichever comes first, so it always comes before the
    // connection's bytes. PortOpenFailed drops a mark not yet written, and
    // closes in the log one that bytes already brought.
    void PortOpening(TCaptureMark Kind, const std::string& Detail, TFrameTiming Timing);
    void PortOpened();
    void PortOpenFailed();

    // True from Start until Stop or until the capture stopped on its own.
    bool Running() const;
    // Received bytes written to the raw file so far [owner's thread].
    uint64_t BytesCaptured() const;
    // Why the last capture stopped on its own, could not start, or could not
    // write what Stop flushed; empty after a capture that ran until Stop.
    std::string LastError() const;

    // Called once when a capture stops on its own (a failed write, a full
    // queue, a file that takes nothing), after its files are closed. Set
    // while no capture runs. It must not call Start or Stop; it may post to
    // the owner, which then calls Stop. Never called after Stop returned.
    std::function<void()> OnStopped;

private:
    struct TState;
    struct TWriter;
    enum TItemKind : uint8_t { ikReceived, ikSent, ikMark };
    struct TItem {
        TItemKind Kind;
        TCaptureMark Mark;
        TSteadyTime At;
        std::vector<uint8_t> Bytes;
        std::string Detail;
        std::optional<TFrameTiming> Timing; // a port that opens at a new line speed
        TFrameDir Dir = fdRx;               // received bytes: a tapped line's side
    };
    void Enqueue(TItem&& Item, bool DateNow);
    static void Run(const std::shared_ptr<TState>& S, const std::shared_ptr<TWriter>& W);

    // The queue and its state, made once; shared with the writers, since one
    // that is stuck in a write that does not return is left to end on its own
    // and may outlive this object.
    const std::shared_ptr<TState> FState;
    // The running (or last) capture's files and writer [owner's thread].
    std::shared_ptr<TWriter> FWriter;
    std::thread FThread;
};

} // namespace bp
