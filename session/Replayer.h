// SPDX-License-Identifier: GPL-3.0-or-later
// TReplayer sends a recorded conversation's frames again on a port's
// session, each when its time from the start has come, from a thread of its
// own; a frame the outgoing queue will not take yet (earlier bytes still
// waiting for a slow line) is offered again until it is taken, so frames go
// out whole and in their order, and "as fast as the line takes" is every
// frame at time 0. The frames go out as every sent byte does: the Transmit
// window shows them, the capture and the Frames window record them as TX.
// No Qt.
// Threads: the owner's (the user interface's) makes, frees, Starts, Stops
// and Pauses;
// Progress from any thread; the replayer's thread queues on the session.
#pragma once

#include "bytes/LogReplay.h"
#include "session/PortSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace bp {

// The largest capture log a replay reads: a long session's.
constexpr size_t MaxReplayLogBytes = size_t{256} << 20;

// Reads the capture log at Path whole and checks that it holds frames of
// the direction (Sent: TX); false with Error, a message naming the file and
// for a malformed log its line and the reason. A regular file only (a FIFO
// or a device is refused at once). Any thread; it reads a file, so never
// the user interface's.
bool ReadReplayLog(const std::string& Path, bool Sent, TCaptureLog& Log, std::string& Error);

class TReplayer {
public:
    struct TFrame {
        std::chrono::microseconds After; // from the start
        std::vector<uint8_t> Bytes;
    };

    explicit TReplayer(TPortSession& Session);
    ~TReplayer(); // stops
    TReplayer(const TReplayer&) = delete;
    TReplayer& operator=(const TReplayer&) = delete;

    // Starts sending Frames (in the order of After) now; a replay under way
    // is stopped first.
    void Start(std::vector<TFrame> Frames);
    // Ends the replay; frames already queued still go out.
    void Stop();
    // Holds the frames not yet due while On; the times between frames are
    // kept across a pause (the rest of the replay moves by its length).
    void Pause(bool On);
    bool Paused() const { return FPaused.load(); }
    // Frames queued so far, of how many; Running while some are left.
    size_t Sent() const { return FSent.load(); }
    size_t Total() const { return FTotal.load(); }
    bool Running() const { return FRunning.load(); }

private:
    void Run(std::vector<TFrame> Frames, std::chrono::steady_clock::time_point Start);

    TPortSession& FSession;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;               // under FLock
    std::atomic<bool> FPaused{false}; // changed under FLock
    std::atomic<size_t> FSent{0}, FTotal{0};
    std::atomic<bool> FRunning{false};
    std::thread FThread;
};

} // namespace bp
