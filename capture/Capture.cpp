// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's queue, its writer thread and the text log's lines.
#include "capture/Capture.h"

#include "bytes/FrameText.h"
#include "platform/UserFile.h"
#include "platform/thread/WakeFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <tuple>
#include <unistd.h>

namespace bp {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Raw and text bytes are gathered up to this much before a write.
constexpr size_t FlushBytes = size_t{1} << 20;
// What an item costs in the queue beside its bytes.
constexpr size_t ItemOverheadBytes = 64;
// After Stop, how long a file may take to accept the queue's rest.
constexpr milliseconds StopFlushWait{600};

std::string Seconds(milliseconds Ms) {
    char Buf[32];
    snprintf(Buf, sizeof Buf, "%g", static_cast<double>(Ms.count()) / 1000.0);
    return Buf;
}

// The log's lines from the splitter's records. Wall times are the anchor's
// plus the steady time since it; the local time is worked out once per second
// of the log, and a line "# <date> ..." goes before the first line of a new
// day or of a new UTC offset (summer time), so every time of day is read
// against the date and offset above it.
class TLogText final : public TFrameSink {
public:
    TLogText(size_t MaxFrameBytes, TClockAnchor Anchor, std::string& Out)
        : FMaxFrameBytes(MaxFrameBytes), FAnchor(Anchor), FOut(Out) {}

    void Header(const std::string& What) {
        const TWallTime Wall = FAnchor.Wall;
        const tm& Local = FClock.Local(Wall);
        char Zone[64];
        strftime(Zone, sizeof Zone, "%z (%Z)", &Local);
        char Date[32];
        strftime(Date, sizeof Date, "%Y-%m-%d ", &Local);
        FOut += "# Bytepane capture";
        if (!What.empty()) FOut += " of " + What;
        FOut += "; started ";
        FOut += Date;
        FClock.AppendTimeOfDay(FOut, Wall);
        FOut += ' ';
        FOut += Zone;
        FOut += '\n';
        FDay = Local;
    }

    void Record(const TFrameRecord& R) override {
        const TWallTime Wall = FAnchor.WallAt(R.At);
        const tm& Local = FClock.Local(Wall);
        if (Local.tm_yday != FDay.tm_yday || Local.tm_year != FDay.tm_year || Local.tm_gmtoff != FDay.tm_gmtoff) {
            char Line[96];
            strftime(Line, sizeof Line, "# %Y-%m-%d %A %z (%Z)\n", &Local);
            FOut += Line;
            FDay = Local;
        }
        FClock.AppendTimeOfDay(FOut, Wall);
        AppendRecordText(FOut, R, FMaxFrameBytes);
        FOut += '\n';
    }

private:
    size_t FMaxFrameBytes;
    TClockAnchor FAnchor;
    std::string& FOut;
    TLocalClock FClock;
    tm FDay{}; // the day (and UTC offset) of the lines above
};

// Opens Path for writing without waiting: a FIFO that nobody reads fails at
// once rather than holding the caller until a reader comes. With Keep, a
// regular file already there is refused in the same step that creates a new
// one (Created then says so), so nothing made since a check is emptied.
int OpenFile(const std::string& Path, bool Keep, bool& Created, std::string& Error) {
    Created = false;
    TUserFile File;
    if (!Keep) {
        File = TUserFile(Path, O_WRONLY | O_CREAT | O_TRUNC);
    } else if ((File = TUserFile(Path, O_WRONLY | O_CREAT | O_EXCL)).Ok()) {
        Created = true;
    } else if (File.Error() == EEXIST && (File = TUserFile(Path, O_WRONLY)).Ok()) {
        // A FIFO or a device is written to, never replaced; a regular file is kept.
        if (File.Kind() == fkRegular) {
            Error = "Cannot create the capture file " + Path + ": it already exists";
            return -1;
        }
    }
    if (File.Ok()) return File.Release();
    if (File.Error() == ENXIO && FileKindAt(Path) == fkFifo)
        Error = "Cannot create the capture file " + Path + ": no program reads this FIFO";
    else Error = "Cannot create the capture file " + Path + ": " + ReasonText(File.Error());
    return -1;
}

} // namespace

// The queue and what the producers, the owner and the writers share. Every
// field but the atomics is under Lock.
struct TCapture::TState {
    std::mutex Lock; // never held across I/O
    std::condition_variable Wake, Done;
    std::deque<TItem> Queue;
    size_t QueuedBytes = 0;
    size_t QueueLimit = 0;
    bool Stopping = false;  // nothing more is accepted; the writer ends when the queue is empty
    bool OwnerStop = false; // Stop asked for it
    std::string Error;
    std::string Blocked; // the file the writer waits for, which takes nothing
    // The mark of a port about to open, until it is queued.
    std::optional<TItem> PendingOpen;
    bool OpenedByBytes = false; // the pending mark was queued by received bytes, before the open returned

    std::atomic<bool> Running{false};
    std::atomic<bool> IncludeSent{false};

    // Queues Item (dated now when DateNow); a full queue ends the capture.
    void PushLocked(TItem&& Item, bool DateNow);
    void FailLocked(const std::string& Why) {
        if (Error.empty()) Error = Why;
        Stopping = true;
        Running = false;
    }
};

// One capture's files and writer thread, held by the thread too: a writer
// that Stop gave up on (stuck in a write) still finds them when it ends.
struct TCapture::TWriter {
    // Set by Start before the thread starts, then only read.
    TCaptureOptions Options;
    TClockAnchor Anchor;
    std::string RawPath, TextPath;
    int RawFd = -1, TextFd = -1;
    TWakeFd Wake{TWakeFd::None}; // ends the writer's wait for a file that takes nothing
    std::function<void()> OnStopped;

    std::atomic<uint64_t> BytesCaptured{0};
    // Under the state's lock.
    bool Finished = false;  // the files are closed
    bool Abandoned = false; // Stop gave up waiting: the queue is no longer this writer's, and nobody is told
    std::chrono::steady_clock::time_point StopDeadline = std::chrono::steady_clock::time_point::max();

    void Signal() const { Wake.Ring(); }
    // Ends the capture with Why, unless it is no longer this writer's.
    void Fail(TState& S, const std::string& Why) const {
        std::lock_guard<std::mutex> Hold(S.Lock);
        if (!Abandoned) S.FailLocked(Why);
    }
    bool GivenUp(TState& S) const {
        std::lock_guard<std::mutex> Hold(S.Lock);
        return Abandoned;
    }
    // Writes all of Data to Fd. A file that takes nothing (EAGAIN: a FIFO or
    // device whose reader stopped) is waited for StallLimit, and after Stop
    // only until the stop's deadline. False, with the capture ended, on a
    // failure.
    bool WriteOut(TState& S, int Fd, const std::string& Path, const char* P, size_t Count, bool Raw);
};

void TCapture::TState::PushLocked(TItem&& Item, bool DateNow) {
    if (Stopping) return;
    // Dated under the lock: what is queued first is dated first, from
    // whichever thread.
    if (DateNow) Item.At = Clock::now();
    const size_t Cost = Item.Bytes.size() + Item.Detail.size() + ItemOverheadBytes;
    // The connection's first bytes bring its open mark, dated with them.
    const bool Opening = PendingOpen && Item.Kind == ikReceived;
    const size_t Extra = Opening ? PendingOpen->Detail.size() + ItemOverheadBytes : 0;
    if (QueuedBytes + Cost + Extra > QueueLimit) {
        FailLocked(Blocked.empty() ? "Capture stopped: the disk cannot keep up"
                                   : "Capture stopped: " + Blocked + " takes nothing (nothing reads it)");
        return;
    }
    if (Opening) {
        PendingOpen->At = Item.At;
        Queue.push_back(std::move(*PendingOpen));
        PendingOpen.reset();
        OpenedByBytes = true;
    }
    QueuedBytes += Cost + Extra;
    Queue.push_back(std::move(Item));
}

bool TCapture::TWriter::WriteOut(TState& S, int Fd, const std::string& Path, const char* P, size_t Count, bool Raw) {
    auto Progress = Clock::now();
    bool Waited = false;
    while (Count > 0) {
        const ssize_t N = write(Fd, P, Count);
        if (N > 0) {
            if (Raw) BytesCaptured.fetch_add(static_cast<uint64_t>(N));
            P += N;
            Count -= static_cast<size_t>(N);
            Progress = Clock::now();
            if (Waited) {
                std::lock_guard<std::mutex> Hold(S.Lock);
                if (!Abandoned) S.Blocked.clear();
                Waited = false;
            }
            continue;
        }
        if (N < 0 && errno == EINTR) continue;
        if (N < 0 && errno == EAGAIN) {
            Clock::time_point Deadline = Progress + Options.StallLimit;
            bool Stopped;
            {
                std::lock_guard<std::mutex> Hold(S.Lock);
                if (Abandoned) return false;
                S.Blocked = Path;
                Waited = true;
                Stopped = StopDeadline < Deadline;
                Deadline = std::min(Deadline, StopDeadline);
            }
            const auto Now = Clock::now();
            if (Now >= Deadline) {
                Fail(S, Stopped ? "Capture stopped: " + Path + " did not take the last " + std::to_string(Count) +
                                      " bytes (nothing reads it)"
                                : "Capture stopped: nothing was read from " + Path + " for " +
                                      Seconds(Options.StallLimit) + " s");
                return false;
            }
            pollfd Fds[2] = {{Fd, POLLOUT, 0}, {Wake.Fd(), POLLIN, 0}};
            const auto Left = std::chrono::ceil<milliseconds>(Deadline - Now).count();
            if (poll(Fds, 2, static_cast<int>(std::min<int64_t>(Left, 1000))) > 0 && (Fds[1].revents & POLLIN))
                Wake.Drain();
            continue;
        }
        Fail(S, "Capture stopped: cannot write " + Path + ": " + ReasonText(N < 0 ? errno : EIO));
        return false;
    }
    return true;
}

TCapture::TCapture() : FState(std::make_shared<TState>()) {}

TCapture::~TCapture() { Stop(); }

bool TCapture::Start(const std::string& RawPath, const std::string& TextPath, const TCaptureOptions& Options) {
    Stop();
    auto W = std::make_shared<TWriter>();
    std::string Error;
    bool RawCreated = false, TextCreated = false;
    W->RawFd = OpenFile(RawPath, Options.KeepExisting, RawCreated, Error);
    if (W->RawFd >= 0 && !TextPath.empty()) W->TextFd = OpenFile(TextPath, Options.KeepExisting, TextCreated, Error);
    if (W->RawFd >= 0 && (W->TextFd >= 0 || TextPath.empty())) {
        W->Wake = TWakeFd();
        if (!W->Wake.Valid()) Error = "Cannot start the capture: " + ReasonText(errno);
    }
    if (!Error.empty()) {
        // What this call made is empty and goes again; what was there stays.
        for (auto [Fd, Path, Created] :
             {std::tuple{&W->RawFd, &RawPath, RawCreated}, std::tuple{&W->TextFd, &TextPath, TextCreated}}) {
            if (*Fd >= 0) close(*Fd);
            if (Created) unlink(Path->c_str());
            *Fd = -1;
        }
    }
    FWriter = W;
    std::lock_guard<std::mutex> Hold(FState->Lock);
    FState->Error = Error;
    if (W->RawFd < 0) return false;
    W->Options = Options;
    W->Options.MaxFrameBytes = std::clamp<size_t>(Options.MaxFrameBytes, 1, TFrameSplitter::MaxFrameLimit);
    W->Anchor = Options.Anchor ? *Options.Anchor : TClockAnchor::Now();
    W->RawPath = RawPath;
    W->TextPath = TextPath;
    W->OnStopped = OnStopped;
    FState->Queue.clear();
    FState->QueuedBytes = 0;
    FState->QueueLimit = Options.QueueBytes;
    FState->Stopping = false;
    FState->OwnerStop = false;
    FState->PendingOpen.reset();
    FState->OpenedByBytes = false;
    FState->Blocked.clear();
    FState->IncludeSent = Options.IncludeSent;
    FState->Running = true;
    FThread = std::thread([S = FState, W] { Run(S, W); });
    return true;
}

void TCapture::Stop() {
    if (!FThread.joinable()) return;
    TState& S = *FState;
    const auto Asked = Clock::now();
    {
        std::lock_guard<std::mutex> Hold(S.Lock);
        if (!S.Stopping) {
            S.OwnerStop = true;
            // The log's closing line, past the queue's bound: what is queued
            // is written, and a stop is no reason to end on a full queue.
            S.Queue.push_back(TItem{ikMark, cmStopped, Asked, {}, {}, {}});
            S.QueuedBytes += ItemOverheadBytes;
        }
        S.Stopping = true;
        S.Running = false;
        FWriter->StopDeadline = Asked + StopFlushWait;
    }
    S.Wake.notify_all();
    FWriter->Signal();
    bool Ended;
    {
        std::unique_lock<std::mutex> Hold(S.Lock);
        Ended = S.Done.wait_until(Hold, Asked + StopWait, [this] { return FWriter->Finished; });
        if (!Ended) {
            FWriter->Abandoned = true;
            S.Queue.clear();
            S.QueuedBytes = 0;
            if (S.Error.empty())
                S.Error = "Capture stopped: writing to " + FWriter->RawPath +
                          (FWriter->TextPath.empty() ? "" : " and " + FWriter->TextPath) +
                          " did not end; the rest is lost";
        }
    }
    if (Ended) FThread.join();
    else FThread.detach();
}

bool TCapture::Running() const { return FState->Running.load(); }

uint64_t TCapture::BytesCaptured() const { return FWriter ? FWriter->BytesCaptured.load() : 0; }

std::string TCapture::LastError() const {
    std::lock_guard<std::mutex> Hold(FState->Lock);
    return FState->Error;
}

void TCapture::Received(const uint8_t* Data, size_t Count) {
    if (Count == 0 || !Running()) return;
    Enqueue(TItem{ikReceived, cmOpened, {}, std::vector<uint8_t>(Data, Data + Count), {}, {}}, true);
}

void TCapture::Received(const uint8_t* Data, size_t Count, TSteadyTime At) {
    if (Count == 0 || !Running()) return;
    Enqueue(TItem{ikReceived, cmOpened, At, std::vector<uint8_t>(Data, Data + Count), {}, {}}, false);
}

void TCapture::Received(const uint8_t* Data, size_t Count, TSteadyTime At, TFrameDir Dir) {
    if (Count == 0 || !Running()) return;
    Enqueue(TItem{ikReceived, cmOpened, At, std::vector<uint8_t>(Data, Data + Count), {}, {}, Dir}, false);
}

void TCapture::Sent(const uint8_t* Data, size_t Count) {
    if (Count == 0 || !Running() || !FState->IncludeSent.load(std::memory_order_relaxed)) return;
    Enqueue(TItem{ikSent, cmOpened, {}, std::vector<uint8_t>(Data, Data + Count), {}, {}}, true);
}

void TCapture::Sent(const uint8_t* Data, size_t Count, TSteadyTime At) {
    if (Count == 0 || !Running() || !FState->IncludeSent.load(std::memory_order_relaxed)) return;
    Enqueue(TItem{ikSent, cmOpened, At, std::vector<uint8_t>(Data, Data + Count), {}, {}}, false);
}

void TCapture::Marked(TCaptureMark Kind, const std::string& Detail) {
    if (!Running()) return;
    Enqueue(TItem{ikMark, Kind, {}, {}, Detail, {}}, true);
}

void TCapture::Marked(TCaptureMark Kind, const std::string& Detail, TSteadyTime At) {
    if (!Running()) return;
    Enqueue(TItem{ikMark, Kind, At, {}, Detail, {}}, false);
}

void TCapture::PortOpening(TCaptureMark Kind, const std::string& Detail, TFrameTiming Timing) {
    std::lock_guard<std::mutex> Hold(FState->Lock);
    if (FState->Stopping || !FState->Running) return;
    FState->PendingOpen = TItem{ikMark, Kind, {}, {}, Detail, Timing};
    FState->OpenedByBytes = false;
}

void TCapture::PortOpened() {
    {
        std::lock_guard<std::mutex> Hold(FState->Lock);
        if (FState->PendingOpen) {
            TItem Mark = std::move(*FState->PendingOpen);
            FState->PendingOpen.reset();
            FState->PushLocked(std::move(Mark), true);
        }
        FState->OpenedByBytes = false;
    }
    FState->Wake.notify_one();
}

void TCapture::PortOpenFailed() {
    {
        std::lock_guard<std::mutex> Hold(FState->Lock);
        FState->PendingOpen.reset();
        if (FState->OpenedByBytes) FState->PushLocked(TItem{ikMark, cmClosed, {}, {}, {}, {}}, true);
        FState->OpenedByBytes = false;
    }
    FState->Wake.notify_one();
}

void TCapture::Enqueue(TItem&& Item, bool DateNow) {
    {
        std::lock_guard<std::mutex> Hold(FState->Lock);
        FState->PushLocked(std::move(Item), DateNow);
    }
    FState->Wake.notify_one();
}

// The writer thread: takes everything queued at once, writes it outside the
// lock, and gives its room back only when it is written, so the queue's bound
// is what the files have not yet taken.
void TCapture::Run(const std::shared_ptr<TState>& Shared, const std::shared_ptr<TWriter>& Own) {
    TState& S = *Shared;
    TWriter& W = *Own;
    const bool Texting = W.TextFd >= 0;
    std::vector<uint8_t> Raw;
    std::string Text;
    TFrameReader Reader(W.Options.MaxFrameBytes, W.Options.Timing, W.Options.Reading);
    TLogText Log(Reader.MaxFrameBytes(), W.Anchor, Text);
    if (Texting) Log.Header(W.Options.Header);
    size_t Written = 0;
    auto Flush = [&] {
        const bool Ok = (Raw.empty() || W.WriteOut(S, W.RawFd, W.RawPath, reinterpret_cast<const char*>(Raw.data()),
                                                   Raw.size(), true)) &&
                        (Text.empty() || W.WriteOut(S, W.TextFd, W.TextPath, Text.data(), Text.size(), false));
        Raw.clear();
        Text.clear();
        std::lock_guard<std::mutex> Guard(S.Lock);
        if (!W.Abandoned) S.QueuedBytes -= std::min(S.QueuedBytes, Written);
        Written = 0;
        return Ok;
    };

    bool Ok = true;
    std::unique_lock<std::mutex> Hold(S.Lock);
    for (;;) {
        auto Ready = [&S, &W] { return !S.Queue.empty() || S.Stopping || W.Abandoned; };
        bool Idle = false;
        if (!Ready()) {
            if (Texting && Reader.Open() && W.Options.IdleWrite.count() > 0)
                Idle = !S.Wake.wait_for(Hold, W.Options.IdleWrite, Ready);
            else S.Wake.wait(Hold, Ready);
        }
        if (W.Abandoned) break;
        std::deque<TItem> Batch;
        Batch.swap(S.Queue);
        const bool Ending = S.Stopping;
        Hold.unlock();

        if (Idle) Reader.EndIfSilent(Clock::now(), Log);
        for (const TItem& Item : Batch) {
            Written += Item.Bytes.size() + Item.Detail.size() + ItemOverheadBytes;
            // The raw file is the port's own stream: a tap's bytes are not in it.
            if (Item.Kind == ikReceived && Item.Dir != fdB) Raw.insert(Raw.end(), Item.Bytes.begin(), Item.Bytes.end());
            if (Texting) {
                if (Item.Kind == ikMark) {
                    if (Item.Timing) Reader.SetTiming(*Item.Timing);
                    Reader.Event(Item.Mark, Item.Detail, Item.At, Log);
                } else {
                    Reader.Bytes(Item.Kind == ikSent ? fdTx : Item.Dir, Item.Bytes.data(), Item.Bytes.size(), Item.At,
                                 Log);
                }
            }
            if ((Raw.size() >= FlushBytes || Text.size() >= FlushBytes) && !(Ok = Flush() && !W.GivenUp(S))) break;
        }
        if (Ok && Ending) Reader.End(Log);
        Ok = Ok && Flush();

        Hold.lock();
        if (W.Abandoned) break;
        if (!Ok) {
            S.Queue.clear();
            S.QueuedBytes = 0;
            break;
        }
        if (Ending && S.Queue.empty()) break;
    }
    Hold.unlock();

    for (int* Fd : {&W.RawFd, &W.TextFd}) {
        if (*Fd < 0) continue;
        if (close(*Fd) != 0 && Ok)
            W.Fail(S, "Capture stopped: cannot write " + (Fd == &W.RawFd ? W.RawPath : W.TextPath) + ": " +
                          ReasonText(errno));
        *Fd = -1;
    }
    // Told under the lock, so that Stop, which gives up under it, never
    // returns while the owner is still being told.
    std::lock_guard<std::mutex> Guard(S.Lock);
    W.Finished = true;
    S.Done.notify_all();
    if (!S.OwnerStop && !W.Abandoned && W.OnStopped) W.OnStopped();
}

} // namespace bp
