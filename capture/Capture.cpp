// The capture's queue, its writer thread and the text log's frames.
#include "capture/Capture.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace bp {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using TSteadyDuration = std::chrono::steady_clock::duration;

// Raw and text bytes are gathered up to this much before a write.
constexpr size_t FlushBytes = size_t{1} << 20;
// What an item costs in the queue beside its bytes.
constexpr size_t ItemOverheadBytes = 64;
constexpr size_t MaxFrameLimit = 64;

const char* MarkText(TCaptureMark Kind) {
    switch (Kind) {
    case cmOpened: return "port opened";
    case cmClosed: return "port closed";
    case cmLost: return "port lost";
    case cmReopened: return "port reopened";
    }
    return "port event";
}

std::string SystemError(int Error) {
    char Buf[256];
    return strerror_r(Error, Buf, sizeof Buf);
}

// "hh:mm:ss.mmm" in local time; the conversion runs once per second of
// the log, not once per line.
class TTimeOfDay {
public:
    void Append(std::string& Out, TWallTime Wall) {
        auto Ms = std::chrono::floor<std::chrono::milliseconds>(Wall.time_since_epoch()).count();
        auto Second = static_cast<time_t>(Ms >= 0 ? Ms / 1000 : (Ms - 999) / 1000);
        if (!FValid || Second != FSecond) {
            tm Local{};
            localtime_r(&Second, &Local);
            snprintf(FPrefix, sizeof FPrefix, "%02d:%02d:%02d.", Local.tm_hour, Local.tm_min, Local.tm_sec);
            FSecond = Second;
            FValid = true;
        }
        auto Milli = static_cast<int>(Ms - static_cast<int64_t>(Second) * 1000);
        char Buf[3] = {char('0' + Milli / 100), char('0' + Milli / 10 % 10), char('0' + Milli % 10)};
        Out.append(FPrefix, 9);
        Out.append(Buf, 3);
    }

private:
    bool FValid = false;
    time_t FSecond = 0;
    char FPrefix[16] = {};
};

// "+" and the gap in milliseconds with three decimals, right-aligned in ten.
void AppendGap(std::string& Out, TSteadyDuration Gap) {
    auto Us = std::max<int64_t>(0, (std::chrono::duration_cast<std::chrono::nanoseconds>(Gap).count() + 500) / 1000);
    char Digits[32];
    auto End = std::to_chars(Digits, Digits + sizeof Digits, Us / 1000).ptr;
    int Frac = static_cast<int>(Us % 1000);
    *End++ = '.';
    *End++ = char('0' + Frac / 100);
    *End++ = char('0' + Frac / 10 % 10);
    *End++ = char('0' + Frac % 10);
    size_t Length = static_cast<size_t>(End - Digits);
    Out += '+';
    if (Length < 10) Out.append(10 - Length, ' ');
    Out.append(Digits, Length);
}

// Turns the timed bytes of both directions into frame lines. A frame ends
// after a silence of the frame gap, at the longest frame, when the direction
// changes, and before a port event.
class TFrameLog {
public:
    explicit TFrameLog(const TCaptureOptions& Options) : FOptions(Options) {}

    // Bytes read together arrived one character apart up to the read, but
    // never before the direction's previous byte; so only the first of them
    // can follow a silence, and the others end a frame only by its length.
    void Bytes(bool Sent, const uint8_t* Data, size_t Count, TSteadyTime Read, TWallTime Wall, std::string& Out) {
        if (Count == 0) return;
        int Dir = Sent ? 1 : 0;
        auto TimeOf = [&](size_t I) {
            TSteadyTime At = Read - FOptions.CharTime * static_cast<int64_t>(Count - 1 - I);
            return FHaveLast[Dir] && At < FLast[Dir] ? FLast[Dir] : At;
        };
        if (FCount > 0 && (FDir != Dir || FCount == FOptions.MaxFrameBytes || Silent(TimeOf(0)))) End(Out);
        for (size_t I = 0; I < Count;) {
            if (FCount == 0) {
                FDir = Dir;
                FFirstAt = TimeOf(I);
                FFirstWall = Wall - duration_cast<TWallTime::duration>(Read - FFirstAt);
            }
            size_t Take = std::min(FOptions.MaxFrameBytes - FCount, Count - I);
            std::memcpy(FBytes + FCount, Data + I, Take);
            FCount += Take;
            I += Take;
            if (I < Count) {
                FLast[Dir] = TimeOf(I - 1);
                FHaveLast[Dir] = true;
                End(Out);
            }
        }
        FLast[Dir] = TimeOf(Count - 1);
        FHaveLast[Dir] = true;
    }

    void Mark(TCaptureMark Kind, TWallTime Wall, std::string& Out) {
        End(Out);
        FClock.Append(Out, Wall);
        Out += "  -- ";
        Out += MarkText(Kind);
        Out += '\n';
    }

    bool Open() const { return FCount > 0; }
    // Ends the open frame when its silence has run out by Now.
    void EndIfSilent(TSteadyTime Now, std::string& Out) {
        if (FCount > 0 && Silent(Now)) End(Out);
    }

    void End(std::string& Out) {
        if (FCount == 0) return;
        FClock.Append(Out, FFirstWall);
        Out += "  ";
        if (FHavePrevious)
            AppendGap(Out, FFirstAt - FPreviousEnd);
        else
            Out += "+         -";
        Out += FDir ? "  TX  " : "  RX  ";
        static const char Hex[] = "0123456789ABCDEF";
        char Line[MaxFrameLimit * 4 + 4];
        char* P = Line;
        for (size_t I = 0; I < FOptions.MaxFrameBytes; ++I) {
            bool Have = I < FCount;
            P[0] = Have ? Hex[FBytes[I] >> 4] : ' ';
            P[1] = Have ? Hex[FBytes[I] & 15] : ' ';
            P[2] = ' ';
            P += 3;
        }
        *P++ = ' ';
        for (size_t I = 0; I < FCount; ++I) *P++ = FBytes[I] >= 0x20 && FBytes[I] < 0x7F ? char(FBytes[I]) : '.';
        *P++ = '\n';
        Out.append(Line, static_cast<size_t>(P - Line));
        FPreviousEnd = FLast[FDir];
        FHavePrevious = true;
        FCount = 0;
    }

private:
    bool Silent(TSteadyTime At) const { return At - FLast[FDir] - FOptions.CharTime >= FOptions.FrameGap; }

    const TCaptureOptions& FOptions;
    TTimeOfDay FClock;
    uint8_t FBytes[MaxFrameLimit];
    size_t FCount = 0;
    int FDir = 0;
    TSteadyTime FFirstAt;
    TWallTime FFirstWall;
    TSteadyTime FLast[2];
    bool FHaveLast[2] = {false, false};
    TSteadyTime FPreviousEnd;
    bool FHavePrevious = false;
};

int CreateFile(const std::string& Path, std::string& Error) {
    int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0) Error = "Cannot create the capture file " + Path + ": " + SystemError(errno);
    return Fd;
}

} // namespace

std::chrono::microseconds CharacterTime(uint32_t BaudRate, TDataBits DataBits, TParity Parity, TStopBits StopBits) {
    if (BaudRate == 0) return microseconds{0};
    double StopBitCount = StopBits == sbOneStopBit ? 1.0 : StopBits == sbOneHalfStopBits ? 1.5 : 2.0;
    double Bits = 1.0 + DataBits + (Parity == prNone ? 0.0 : 1.0) + StopBitCount;
    return microseconds{static_cast<int64_t>(std::ceil(Bits * 1e6 / BaudRate))};
}

TCaptureOptions CaptureOptionsFor(uint32_t BaudRate, TDataBits DataBits, TParity Parity, TStopBits StopBits) {
    TCaptureOptions Options;
    Options.CharTime = CharacterTime(BaudRate, DataBits, Parity, StopBits);
    Options.FrameGap = std::max(microseconds{1000}, microseconds{(Options.CharTime.count() * 7 + 1) / 2});
    return Options;
}

TCapture::~TCapture() { Stop(); }

bool TCapture::Start(const std::string& RawPath, const std::string& TextPath, const TCaptureOptions& Options) {
    Stop();
    std::string Error;
    int Raw = CreateFile(RawPath, Error);
    int Text = -1;
    if (Raw >= 0 && !TextPath.empty()) {
        Text = CreateFile(TextPath, Error);
        if (Text < 0) {
            close(Raw);
            Raw = -1;
        }
    }
    std::lock_guard<std::mutex> Hold(FLock);
    FError = Error;
    if (Raw < 0) return false;
    FOptions = Options;
    FOptions.MaxFrameBytes = std::clamp<size_t>(Options.MaxFrameBytes, 1, MaxFrameLimit);
    FRawPath = RawPath;
    FTextPath = TextPath;
    FRawFd = Raw;
    FTextFd = Text;
    FQueue.clear();
    FQueuedBytes = 0;
    FQueueLimit = Options.QueueBytes;
    FStopping = false;
    FOwnerStop = false;
    FBytesCaptured = 0;
    FIncludeSent = Options.IncludeSent;
    FRunning = true;
    FThread = std::thread([this] { Run(); });
    return true;
}

void TCapture::Stop() {
    {
        std::lock_guard<std::mutex> Hold(FLock);
        if (!FThread.joinable()) return;
        if (!FStopping) FOwnerStop = true;
        FStopping = true;
        FRunning = false;
    }
    FWake.notify_all();
    FThread.join();
}

std::string TCapture::LastError() const {
    std::lock_guard<std::mutex> Hold(FLock);
    return FError;
}

void TCapture::Received(const uint8_t* Data, size_t Count, TSteadyTime Steady, TWallTime Wall) {
    if (Count == 0 || !FRunning.load(std::memory_order_relaxed)) return;
    Enqueue(TItem{ikReceived, cmOpened, Steady, Wall, std::vector<uint8_t>(Data, Data + Count)});
}

void TCapture::Sent(const uint8_t* Data, size_t Count, TSteadyTime Steady, TWallTime Wall) {
    if (Count == 0 || !FIncludeSent.load(std::memory_order_relaxed) || !FRunning.load(std::memory_order_relaxed))
        return;
    Enqueue(TItem{ikSent, cmOpened, Steady, Wall, std::vector<uint8_t>(Data, Data + Count)});
}

void TCapture::Marked(TCaptureMark Kind, TWallTime Wall) {
    if (!FRunning.load(std::memory_order_relaxed)) return;
    Enqueue(TItem{ikMark, Kind, TSteadyTime{}, Wall, {}});
}

void TCapture::Marked(TCaptureMark Kind) { Marked(Kind, std::chrono::system_clock::now()); }

void TCapture::Enqueue(TItem&& Item) {
    size_t Cost = Item.Bytes.size() + ItemOverheadBytes;
    {
        std::lock_guard<std::mutex> Hold(FLock);
        if (FStopping) return;
        if (FQueuedBytes + Cost > FQueueLimit) {
            FailLocked("Capture stopped: the disk cannot keep up");
        } else {
            FQueuedBytes += Cost;
            FQueue.push_back(std::move(Item));
        }
    }
    FWake.notify_one();
}

void TCapture::FailLocked(const std::string& Error) {
    if (FError.empty()) FError = Error;
    FStopping = true;
    FRunning = false;
}

bool TCapture::WriteOut(int Fd, const std::string& Path, const void* Data, size_t Count, bool Raw) {
    const char* P = static_cast<const char*>(Data);
    while (Count > 0) {
        ssize_t N = write(Fd, P, Count);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) {
            std::string Error = "Capture stopped: cannot write " + Path + ": " + SystemError(N < 0 ? errno : EIO);
            std::lock_guard<std::mutex> Hold(FLock);
            FailLocked(Error);
            return false;
        }
        if (Raw) FBytesCaptured.fetch_add(static_cast<uint64_t>(N));
        P += N;
        Count -= static_cast<size_t>(N);
    }
    return true;
}

// The writer thread: takes everything queued at once, writes it outside the
// lock, and gives its room back only when it is written, so the queue's bound
// is what the disk has not yet taken.
void TCapture::Run() {
    TFrameLog Log(FOptions);
    bool Texting = FTextFd >= 0;
    std::vector<uint8_t> Raw;
    std::string Text;
    // Writes what is gathered and gives back the queue room of the items it
    // came from: room is what the disk has taken.
    size_t Written = 0;
    auto Flush = [&] {
        bool Ok = (Raw.empty() || WriteOut(FRawFd, FRawPath, Raw.data(), Raw.size(), true)) &&
                  (Text.empty() || WriteOut(FTextFd, FTextPath, Text.data(), Text.size(), false));
        Raw.clear();
        Text.clear();
        std::lock_guard<std::mutex> Guard(FLock);
        FQueuedBytes -= std::min(FQueuedBytes, Written);
        Written = 0;
        return Ok;
    };

    bool Ok = true;
    std::unique_lock<std::mutex> Hold(FLock);
    for (;;) {
        auto Ready = [this] { return !FQueue.empty() || FStopping; };
        bool Idle = false;
        if (!Ready()) {
            if (Texting && Log.Open() && FOptions.IdleWrite.count() > 0)
                Idle = !FWake.wait_for(Hold, FOptions.IdleWrite, Ready);
            else
                FWake.wait(Hold, Ready);
        }
        std::deque<TItem> Batch;
        Batch.swap(FQueue);
        bool Ending = FStopping;
        Hold.unlock();

        if (Idle) Log.EndIfSilent(std::chrono::steady_clock::now(), Text);
        for (const TItem& Item : Batch) {
            Written += Item.Bytes.size() + ItemOverheadBytes;
            if (Item.Kind == ikReceived) Raw.insert(Raw.end(), Item.Bytes.begin(), Item.Bytes.end());
            if (Texting) {
                if (Item.Kind == ikMark)
                    Log.Mark(Item.Mark, Item.Wall, Text);
                else
                    Log.Bytes(Item.Kind == ikSent, Item.Bytes.data(), Item.Bytes.size(), Item.Steady, Item.Wall, Text);
            }
            if ((Raw.size() >= FlushBytes || Text.size() >= FlushBytes) && !(Ok = Flush())) break;
        }
        if (Ok && Ending) Log.End(Text);
        Ok = Ok && Flush();

        Hold.lock();
        if (!Ok) {
            FQueue.clear();
            FQueuedBytes = 0;
            break;
        }
        if (Ending && FQueue.empty()) break;
    }
    Hold.unlock();

    for (int* Fd : {&FRawFd, &FTextFd}) {
        if (*Fd < 0) continue;
        if (close(*Fd) != 0 && Ok) {
            std::string Error = "Capture stopped: cannot write " + (Fd == &FRawFd ? FRawPath : FTextPath) + ": " +
                                SystemError(errno);
            std::lock_guard<std::mutex> Guard(FLock);
            FailLocked(Error);
            Ok = false;
        }
        *Fd = -1;
    }
    bool OnItsOwn;
    {
        std::lock_guard<std::mutex> Guard(FLock);
        OnItsOwn = !FOwnerStop;
    }
    if (OnItsOwn && OnStopped) OnStopped();
}

} // namespace bp
