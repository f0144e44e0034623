// TCapture: keeps everything that came in on a port, in a raw file, and
// optionally a text log of timed frames, written by a thread of its own that
// drains a bounded queue, so the thread that reads the port never waits for
// the disk. No Qt.
// Threads: construction, destruction, Start and Stop run on the owner's
// thread. Received is called on the watcher thread, Sent on any thread that
// writes to the port, Marked on the owner's thread; none of them waits for
// the disk. Running, BytesCaptured and LastError may be read from any thread.
// OnStopped runs on the writer thread.
//
// The text log has one line per frame:
//   hh:mm:ss.mmm  +gap  RX  41 42 43 ...  ABC...
// hh:mm:ss.mmm is the local time of day of the frame's first byte; +gap is the
// time from the previous frame's last byte (either direction) to this frame's
// first byte, in milliseconds with three decimals, right-aligned in ten
// characters ("+         -" for the first frame); then RX or TX, the bytes in
// hex, padded to a full frame's width, and the bytes as characters (printable
// ASCII, '.' for the others). Port events have lines of their own:
//   hh:mm:ss.mmm  -- port opened
#pragma once

#include "serial/PortSettings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bp {

using TSteadyTime = std::chrono::steady_clock::time_point;
using TWallTime = std::chrono::system_clock::time_point;

enum TCaptureMark : uint8_t { cmOpened, cmClosed, cmLost, cmReopened };

struct TCaptureOptions {
    // The silence that ends a frame.
    std::chrono::microseconds FrameGap{1000};
    // How long one character takes on the line; bytes read together in one
    // chunk are dated back from the read by this much each (they came in one
    // after another, not all at the read), and a silence is the time between
    // two bytes less one character. 0: every byte of a chunk has the read's
    // time.
    std::chrono::microseconds CharTime{0};
    // Sent bytes as TX lines in the text log (the raw file holds only what
    // was received).
    bool IncludeSent = false;
    // A frame longer than this is split (1..64).
    size_t MaxFrameBytes = 16;
    // What the queue may hold before the capture stops because the disk
    // cannot keep up.
    size_t QueueBytes = size_t{4} << 20;
    // A frame whose silence has run out is written once nothing came for this
    // long, so a log being read shows it; zero writes a frame only when the
    // next bytes, a port event or Stop come.
    std::chrono::milliseconds IdleWrite{250};
};

// The time one character takes on a line with these settings: start bit,
// data bits, a parity bit unless prNone, and the stop bits.
std::chrono::microseconds CharacterTime(uint32_t BaudRate, TDataBits DataBits, TParity Parity, TStopBits StopBits);

// The options for a line with these settings: the frame gap is 3.5 character
// times, at least 1 ms, and bytes are dated back by the character time.
TCaptureOptions CaptureOptionsFor(uint32_t BaudRate, TDataBits DataBits, TParity Parity, TStopBits StopBits);

class TCapture {
public:
    TCapture() = default;
    // Stops a capture that runs.
    ~TCapture();
    TCapture(const TCapture&) = delete;
    TCapture& operator=(const TCapture&) = delete;

    // Stops a capture that runs, creates (or empties) the raw file and, when
    // TextPath is not empty, the text log, and starts the writer. False when a
    // file cannot be created; LastError then says why and nothing runs.
    bool Start(const std::string& RawPath, const std::string& TextPath, const TCaptureOptions& Options);
    // Writes out everything queued, closes the files and ends the writer.
    // Waits for the writer's last write. Safe when not running.
    void Stop();

    // Producers: copy the bytes into the queue and return. Steady and Wall are
    // the times at which the bytes were read (or written to the port). A full
    // queue stops the capture (LastError says so); calls after a stop are
    // ignored.
    void Received(const uint8_t* Data, size_t Count, TSteadyTime Steady, TWallTime Wall);
    void Sent(const uint8_t* Data, size_t Count, TSteadyTime Steady, TWallTime Wall);
    // A port event at Wall (now when left out): a line of its own in the log.
    void Marked(TCaptureMark Kind, TWallTime Wall);
    void Marked(TCaptureMark Kind);

    // True from Start until Stop or until the capture stopped on its own.
    bool Running() const { return FRunning.load(); }
    // Received bytes written to the raw file so far.
    uint64_t BytesCaptured() const { return FBytesCaptured.load(); }
    // Why the last capture stopped on its own, could not start, or could not
    // write what Stop flushed; empty after a capture that ran until Stop.
    std::string LastError() const;

    // Called once when a capture stops on its own (a failed write, a full
    // queue), after its files are closed. Set while no capture runs. It must
    // not call Start or Stop; it may post to the owner, which then calls Stop.
    std::function<void()> OnStopped;

private:
    enum TItemKind : uint8_t { ikReceived, ikSent, ikMark };
    struct TItem {
        TItemKind Kind;
        TCaptureMark Mark;
        TSteadyTime Steady;
        TWallTime Wall;
        std::vector<uint8_t> Bytes;
    };
    void Enqueue(TItem&& Item);
    void Run();
    // Ends the capture; the first error is the one kept. FLock is held.
    void FailLocked(const std::string& Error);
    // Writes all of Data to Fd; false (and the capture ended) on a failure.
    bool WriteOut(int Fd, const std::string& Path, const void* Data, size_t Count, bool Raw);

    // Set by Start before the writer starts, then the writer's alone.
    TCaptureOptions FOptions;
    std::string FRawPath, FTextPath;
    int FRawFd = -1, FTextFd = -1;
    std::thread FThread;

    mutable std::mutex FLock; // the queue, its state and the error; never held across I/O
    std::condition_variable FWake;
    std::deque<TItem> FQueue;
    size_t FQueuedBytes = 0;
    size_t FQueueLimit = 0;
    bool FStopping = false;  // nothing more is accepted; the writer ends when the queue is empty
    bool FOwnerStop = false; // Stop asked for it
    std::string FError;

    std::atomic<bool> FRunning{false};
    std::atomic<bool> FIncludeSent{false};
    std::atomic<uint64_t> FBytesCaptured{0};
};

} // namespace bp
