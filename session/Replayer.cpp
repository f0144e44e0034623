// SPDX-License-Identifier: GPL-3.0-or-later
// Sending recorded frames at their times.
#include "session/Replayer.h"

#include "platform/UserFile.h"

#include <exception>

namespace bp {

bool ReadReplayLog(const std::string& Path, bool Sent, TCaptureLog& Log, std::string& Error) {
    std::string Text;
    int Why = 0;
    if (!ReadSmallFile(Path, MaxReplayLogBytes, Text, &Why)) {
        Error = CannotReadText("the replay log", Path, Why, "256 MB");
        return false;
    }
    Log = ReadCaptureLog(Text);
    if (Log.BadLine) {
        Error = "Replay log '" + Path + "', line " + std::to_string(Log.BadLine) + ": " + Log.Error + ".";
        return false;
    }
    if (ReplaySteps(Log, Sent, 1).empty()) {
        Error = "The replay log '" + Path + "' holds no " + (Sent ? "TX" : "RX") + " frames.";
        return false;
    }
    return true;
}

namespace {
// How soon a frame the queue would not take is offered again: a byte's time
// at the fast end of the usual speeds, so a slow line is kept fed.
constexpr auto RetryEvery = std::chrono::milliseconds(1);
} // namespace

TReplayer::TReplayer(TPortSession& Session) : FSession(Session) {}

TReplayer::~TReplayer() { Stop(); }

void TReplayer::Start(std::vector<TFrame> Frames) {
    Stop();
    FSent = 0;
    FTotal = Frames.size();
    FRunning = !Frames.empty();
    {
        std::lock_guard<std::mutex> Hold(FLock);
        FStop = false;
        FPaused = false;
    }
    FThread = std::thread([this, Frames = std::move(Frames), Start = std::chrono::steady_clock::now()]() mutable {
        Run(std::move(Frames), Start);
    });
}

void TReplayer::Stop() {
    {
        std::lock_guard<std::mutex> Hold(FLock);
        FStop = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    FRunning = false;
}

void TReplayer::Pause(bool On) {
    {
        std::lock_guard<std::mutex> Hold(FLock);
        FPaused = On;
    }
    FWake.notify_all();
}

void TReplayer::Run(std::vector<TFrame> Frames, std::chrono::steady_clock::time_point Start) {
    std::unique_lock<std::mutex> Hold(FLock);
    for (const TFrame& F : Frames) {
        // Its time (later by the pauses so far), then until the queue takes
        // it whole.
        while (!FStop && FWake.wait_until(Hold, Start + F.After, [this] { return FStop || FPaused; }) && FPaused) {
            const auto Held = std::chrono::steady_clock::now();
            FWake.wait(Hold, [this] { return FStop || !FPaused; });
            Start += std::chrono::steady_clock::now() - Held;
        }
        if (FStop) break;
        bool Taken = false;
        while (!Taken) {
            Hold.unlock();
            try {
                Taken = FSession.Queue(F.Bytes);
            } catch (const std::exception&) {
                // The port failed: its watcher ends, the panel says why and
                // closes it, which stops the replay.
                Taken = false;
            }
            Hold.lock();
            if (Taken || FWake.wait_for(Hold, RetryEvery, [this] { return FStop; })) break;
        }
        if (!Taken) break;
        ++FSent;
    }
    FRunning = false;
}

} // namespace bp
