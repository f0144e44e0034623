// SPDX-License-Identifier: GPL-3.0-or-later
// The POSIX terminal behind a port handle. Waits block in poll on the device
// and on two eventfds: a doorbell the event waiter drains (mask changes, a
// write that starts transmit-empty watching) and a sticky one that cancel and
// close set, which wakes every blocked call for good. Modem lines and error
// counters are looked at on a short interval only while their events are in
// the mask, transmit-empty only while a write is outstanding.
// Writes copy into the device's own transmit queue (SetupComm's size) and
// push what the descriptor takes at once; the event waiter drains the rest
// as the descriptor becomes writable, so a line that does not take bytes
// (a far end that does not read, XOFF, DSR off) holds them in the queue and
// no write waits while they fit.
// Received bytes go through a read-ahead: one read takes what waits, reads
// are answered from it, and the descriptor is read again only once it is
// empty; the receive count asks the driver only when nothing has told it
// since it last answered. With parity checked the terminal marks errors
// and breaks in the input; the read-ahead holds the decoded bytes (a byte in
// error as it came, a break as no byte), and the error counters report both
// as before.
#include "platform/device/PosixDevice.h"

#include "platform/device/DeviceLoops.h"
#include "platform/device/DeviceNode.h"
#include "platform/device/ReadAhead.h"
#include "platform/device/TermiosMapping.h"
#include "platform/device/TransmitQueue.h"
#include "platform/thread/WakeFd.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace bp {

namespace {

using TClock = TDeviceClock;

// How often the waiter looks at modem lines, error counters and bytes left
// unread; how often at the output queue while a write drains.
constexpr int LineCheckMs = 10;
constexpr int TxCheckMs = 2;
// Longest poll slice of a blocked read or write, so that an abort by
// PurgeComm is seen.
constexpr int AbortCheckMs = 100;

constexpr DWORD ModemEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
constexpr DWORD ErrorEvents = EV_ERR | EV_BREAK;

// The modem lines of TIOCMGET's bits, as MS_ bits.
DWORD MsLines(int Bits) {
    return ((Bits & TIOCM_CTS) ? MS_CTS_ON : 0) | ((Bits & TIOCM_DSR) ? MS_DSR_ON : 0) |
           ((Bits & TIOCM_RI) ? MS_RING_ON : 0) | ((Bits & TIOCM_CD) ? MS_RLSD_ON : 0);
}

// The poll time-out in ms until Wake: rounded up, so a wait never ends just
// before its time; -1 for no limit.
int PollMs(TClock::time_point Wake) {
    if (Wake == TClock::time_point::max()) return -1;
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Wake - TClock::now()).count();
    if (Left <= 0) return 0;
    return static_cast<int>(std::min<long long>(Left, 1 << 30));
}

int MinTimeout(int A, int B) {
    if (A < 0) return B;
    if (B < 0) return A;
    return std::min(A, B);
}

// An ioctl failure that means the device is gone rather than unsupported.
bool Gone(int Err) { return Err == EIO || Err == ENXIO || Err == ENODEV; }

// The transmit drain, shared lock-free by writers, the event waiter and the
// queue queries. Writes that put bytes in the output queue are counted once
// the bytes are in: a count read before the queue is seen empty covers every
// write it counts. EmptyAtWrites is the count at the last time a queue query
// saw the queue empty (equal: it still is, no query needed); ReportedAt the
// count whose drain transmit-empty has reported, or that emptied while
// nobody listened for it.
struct TTxDrain {
    std::atomic<uint64_t> WritesDone{0};
    std::atomic<uint64_t> EmptyAtWrites{0};
    std::atomic<uint64_t> ReportedAt{0};
    // A write may have bytes whose drain is still to be reported.
    std::atomic<bool> Pending{false};

    // Counts a write whose bytes are in; true when it starts the watch.
    bool Wrote() {
        ++WritesDone;
        return !Pending.exchange(true);
    }

    // Records that the writes up to Writes have drained; true when that is
    // news, false when a drain already covered them.
    bool DrainedUpTo(uint64_t Writes) {
        uint64_t Seen = ReportedAt.load();
        while (Writes > Seen && !ReportedAt.compare_exchange_weak(Seen, Writes)) {}
        return Writes > Seen;
    }

    // After the output was seen empty with the count at Writes: true when
    // transmit-empty is to be reported. A write that came in meanwhile keeps
    // the watch on.
    bool SeenEmpty(uint64_t Writes) {
        const bool News = DrainedUpTo(Writes);
        Pending = false;
        if (WritesDone.load() != Writes) Pending = true;
        return News;
    }
};

// The event watch: the mask, the baselines the modem and counter events are
// measured from, and what the waiter knows about bytes waiting. The mask and
// the flags are atomic; the baselines are guarded by the device's lock.
struct TEventWatch {
    std::atomic<DWORD> Mask{0};
    std::atomic<uint64_t> MaskGen{0};
    serial_icounter_struct CountersSeen{}; // counters at the last event check
    int LinesSeen = 0;                     // modem lines at the last event check
    int RxSnapshot = 0;                    // waiter only: bytes waiting at the last report
    // A reader took bytes, or marks were taken out of the input: the count
    // of bytes waiting fell, and bytes that come later are new however few.
    std::atomic<bool> ReadSince{false};
    // The receive queue was purged: bytes from now on are new, however few.
    std::atomic<bool> Purged{false};

    void Read() { ReadSince = true; }

    // Events that Mask switches on count from now (counters C when HaveC,
    // lines Now when HaveLines); those it keeps on keep their baseline, so a
    // change of mask loses none of them. Lock held.
    void Rebase(DWORD NewMask, bool HaveC, const serial_icounter_struct& C, bool HaveLines, int Now) {
        const DWORD Added = NewMask & ~Mask.load();
        if ((Added & (ModemEvents | ErrorEvents)) && HaveC) {
            if (Added & EV_CTS) CountersSeen.cts = C.cts;
            if (Added & EV_DSR) CountersSeen.dsr = C.dsr;
            if (Added & EV_RLSD) CountersSeen.dcd = C.dcd;
            if (Added & EV_RING) CountersSeen.rng = C.rng;
            if (Added & EV_BREAK) CountersSeen.brk = C.brk;
            if (Added & EV_ERR) {
                CountersSeen.frame = C.frame;
                CountersSeen.parity = C.parity;
                CountersSeen.overrun = C.overrun;
                CountersSeen.buf_overrun = C.buf_overrun;
            }
        }
        if ((Added & ModemEvents) && HaveLines) {
            const int Keep = ((NewMask & EV_CTS) && !(Added & EV_CTS) ? TIOCM_CTS : 0) |
                             ((NewMask & EV_DSR) && !(Added & EV_DSR) ? TIOCM_DSR : 0) |
                             ((NewMask & EV_RLSD) && !(Added & EV_RLSD) ? TIOCM_CD : 0) |
                             ((NewMask & EV_RING) && !(Added & EV_RING) ? TIOCM_RI : 0);
            LinesSeen = (LinesSeen & Keep) | (Now & ~Keep);
        }
    }

    // EV_RXCHAR when InQueue bytes wait: new bytes, or bytes left after a
    // read, so no byte waits for another. Waiter only.
    DWORD RxEvent(int InQueue, bool ReadMeanwhile) {
        if (Purged.exchange(false)) RxSnapshot = 0;
        const bool News = InQueue > 0 && (InQueue > RxSnapshot || ReadMeanwhile);
        RxSnapshot = InQueue;
        return News ? EV_RXCHAR : 0;
    }

    // The modem and counter events since the last look (lines Now when
    // HaveLines, counters C when HaveC), for the bits of M; moves the
    // baselines on. Lock held.
    DWORD LineEvents(DWORD M, bool HaveLines, int Now, bool HaveC, const serial_icounter_struct& C) {
        DWORD Ev = 0;
        if ((M & ModemEvents) && HaveLines) {
            const DWORD Pulsed =
                !HaveC ? 0
                       : (C.cts != CountersSeen.cts ? EV_CTS : 0) | (C.dsr != CountersSeen.dsr ? EV_DSR : 0) |
                             (C.dcd != CountersSeen.dcd ? EV_RLSD : 0) | (C.rng != CountersSeen.rng ? EV_RING : 0);
            Ev |= LineChangeEvents(MsLines(LinesSeen), MsLines(Now), Pulsed);
            LinesSeen = Now;
        }
        if (HaveC) {
            Ev |= CounterEvents(CountersSeen, C);
            CountersSeen = C;
        }
        return Ev & M;
    }
};

} // namespace

struct TPosixDevice::TImpl {
    int Fd = -1;
    TWakeFd Doorbell{TWakeFd::None};   // drained by the event waiter
    TWakeFd CancelBell{TWakeFd::None}; // rung once, never drained

    std::mutex Lock; // guards everything below that is not atomic, and Watch's baselines
    std::condition_variable Idle;
    int Busy = 0; // calls in progress: Close waits for them to leave
    bool Closed = false;

    termios2 Saved{};
    DCB Dcb{};
    TCommError Refusal; // what the last SetState refused beyond the shared rule
    COMMTIMEOUTS Timeouts{};
    bool HasModem = false;
    bool HasCounters = false;
    serial_icounter_struct ErrorBase{}; // counters at the last ClearError
    bool Rs485Ours = false;             // we switched RS-485 mode on
    bool WasExclusive = false;          // TIOCEXCL was on before we opened
    bool HasSavedRs485 = false;
    serial_rs485 SavedRs485{};             // the RS-485 mode before we opened
    bool ToggleByHand = false;             // RTS raised around writes by us
    std::atomic<bool> DtrHandshake{false}; // output held while DSR is off

    std::atomic<bool> Cancelled{false};
    std::atomic<bool> HungUp{false};
    std::atomic<uint64_t> RxAbortGen{0};
    TEventWatch Watch;
    TTxDrain Drain;
    // The transmit queue. Its lock is held only around copies and writes
    // that do not wait (the descriptor is non-blocking), never across a wait.
    std::mutex TxLock;
    TTransmitQueue Tx;
    // The read-ahead, which readers take from. Readers fill it, and so does
    // the receive count of marked input; the event waiter never does, so
    // that a reader waiting on the descriptor is not left waiting for bytes
    // the waiter took. The count of bytes waiting is what it holds and, for
    // plain input, the driver's bytes known to wait (DriverKnown, a lower
    // bound: the driver's count at the last look, less what was read since).
    // CountFresh: a reader took bytes or the waiter asked the driver since
    // the receive count last answered, so the count needs no query of its
    // own; a caller that asks again without reading gets a new look, and
    // sees bytes come however many are held. While the
    // terminal marks errors and breaks in the input (Marking) the read-ahead
    // holds the input decoded, and the count is its own, exact: the driver's
    // count would include the marks, and a reader asking for that many would
    // wait for bytes that never come. RxLock guards them and is held only
    // around calls that do not wait.
    std::mutex RxLock;
    TReadAhead Ahead;
    size_t DriverKnown = 0;
    bool CountFresh = false;
    // The last read from the driver got less than it asked for: the driver
    // held nothing more at that moment, and bytes that come later wake the
    // waiter's poll, so the waiter need not ask for a count after that read.
    bool DriverDrained = false;
    std::atomic<bool> Marking{false};
    // Marked errors and breaks, for a driver without error counters (with
    // counters, those already report each of them).
    std::atomic<DWORD> MarkedErrors{0};

    // Every call holds one while it runs, so Close never closes an fd in use.
    struct TCall {
        TImpl& I;
        bool Ok;
        explicit TCall(TImpl& Impl) : I(Impl) {
            std::lock_guard<std::mutex> Guard(I.Lock);
            Ok = !I.Closed;
            if (Ok) ++I.Busy;
        }
        ~TCall() {
            if (!Ok) return;
            std::lock_guard<std::mutex> Guard(I.Lock);
            if (--I.Busy == 0) I.Idle.notify_all();
        }
    };

    bool Usable() const { return bp::Usable(Cancelled.load(), HungUp.load()); }

    // Puts the RS-485 mode back as it was before we switched it on.
    void RestoreRs485() {
        serial_rs485 Rs{};
        if (HasSavedRs485) Rs = SavedRs485;
        ::ioctl(Fd, TIOCSRS485, &Rs);
        Rs485Ours = false;
    }

    void MarkHungUp() {
        HungUp = true;
        errno = EIO;
    }

    // Marks the device gone when errno says so; false, for the caller's result.
    bool Failed() {
        if (Gone(errno)) MarkHungUp();
        return false;
    }

    bool Counters(serial_icounter_struct& C) {
        if (!HasCounters) return false;
        return ::ioctl(Fd, TIOCGICOUNT, &C) == 0;
    }

    bool Lines(int& Bits) { return HasModem && ::ioctl(Fd, TIOCMGET, &Bits) == 0; }

    // Sets or clears modem output bits; a device without modem lines (a
    // pseudo-terminal) takes this as done, as it has no such line to drive.
    bool DriveLines(int Bits, bool On) {
        if (::ioctl(Fd, On ? TIOCMBIS : TIOCMBIC, &Bits) == 0) return true;
        if (Gone(errno)) {
            MarkHungUp();
            return false;
        }
        return errno == ENOTTY || errno == EINVAL;
    }

    // Output queue empty, the shift register of a UART included where the
    // driver can tell.
    bool OutputEmpty(bool& Failed) {
        int Out = 0;
        Failed = false;
        if (::ioctl(Fd, TIOCOUTQ, &Out) != 0) {
            Failed = true;
            if (Gone(errno)) MarkHungUp();
            return false;
        }
        if (Out > 0) return false;
        unsigned int Lsr = 0;
        if (::ioctl(Fd, TIOCSERGETLSR, &Lsr) == 0) return (Lsr & TIOCSER_TEMT) != 0;
        return true;
    }

    // Whether the transmit queue is empty, with the count of writes it holds.
    bool QueueEmpty(uint64_t* Writes = nullptr) {
        std::lock_guard<std::mutex> Guard(TxLock);
        if (Writes) *Writes = Drain.WritesDone.load();
        return Tx.Empty();
    }

    uint64_t TxAbortGen() {
        std::lock_guard<std::mutex> Guard(TxLock);
        return Tx.AbortGen();
    }

    // Copies what fits of Count bytes at In into the queue and adds it to
    // Done; true when that starts transmit-empty watching. WasEmpty: the
    // queue was empty before.
    bool Enqueue(const uint8_t* In, DWORD Count, DWORD& Done, bool& WasEmpty) {
        std::lock_guard<std::mutex> Guard(TxLock);
        WasEmpty = Tx.Empty();
        const size_t N = Tx.Put(In, Count);
        if (N == 0) return false;
        Done += static_cast<DWORD>(N);
        return Drain.Wrote();
    }

    // Moves what the descriptor takes now from the queue into it, without
    // waiting. Held: the DTR/DSR handshake holds output (DSR off). False on
    // failure (errno set).
    bool Push(bool& Held) {
        std::lock_guard<std::mutex> Guard(TxLock);
        Held = false;
        if (Tx.Empty()) return true;
        int Bits = 0;
        if (DtrHandshake.load() && Lines(Bits) && !(Bits & TIOCM_DSR)) {
            Held = true;
            return true;
        }
        while (!Tx.Empty()) {
            size_t Length = 0;
            const uint8_t* Run = Tx.Front(Length);
            const ssize_t N = ::write(Fd, Run, Length);
            if (N > 0) {
                Tx.Pop(static_cast<size_t>(N));
                continue;
            }
            if (N < 0 && errno == EINTR) continue;
            if (N == 0 || errno == EAGAIN) break;
            return Failed();
        }
        return true;
    }

    // Takes what waits in the driver into the room behind the bytes the
    // read-ahead holds, without waiting. False on failure or hang-up (errno
    // set). RxLock held.
    bool Fill() {
        auto ReadDriver = [this](uint8_t* Buffer, size_t Count) -> long {
            for (;;) {
                const ssize_t N = ::read(Fd, Buffer, Count);
                if (N > 0) {
                    DriverDrained = static_cast<size_t>(N) < Count;
                    return static_cast<long>(N);
                }
                if (N == 0) {
                    MarkHungUp();
                    return -1;
                }
                if (errno == EINTR) continue;
                if (errno == EAGAIN) {
                    DriverDrained = true;
                    return 0;
                }
                Failed();
                return -1;
            }
        };
        const size_t Held = Ahead.Count();
        const TReadAhead::TFill Got = Ahead.Fill(ReadDriver, Marking.load());
        DriverKnown -= std::min(DriverKnown, Got.Raw);
        if (!HasCounters) MarkedErrors |= (Got.Marks.Breaks ? CE_BREAK : 0) | (Got.Marks.Errors ? CE_RXPARITY : 0);
        if (Got.Raw > Ahead.Count() - Held) Watch.Read();
        return !Got.Failed;
    }

    // Up to Want received bytes into Out, without waiting, from the
    // read-ahead (filled first when empty). The bytes given; 0 when none
    // wait; -1 on failure or hang-up (errno set), only once every byte
    // taken from the driver has been given.
    ssize_t ReadNow(uint8_t* Out, size_t Want) {
        std::lock_guard<std::mutex> Guard(RxLock);
        const bool Filled = !Ahead.Empty() || Fill();
        const size_t N = Ahead.Take(Out, Want);
        if (N > 0) {
            CountFresh = true;
            return static_cast<ssize_t>(N);
        }
        return Filled ? 0 : -1;
    }

    // The bytes known to wait without asking the driver. RxLock held.
    size_t KnownWaiting() const { return Ahead.Count() + (Marking.load() ? 0 : DriverKnown); }

    // The driver's count of bytes waiting, raw (marks included), into
    // DriverKnown. False on failure (errno set). RxLock held.
    bool AskDriver(int& Count) {
        if (::ioctl(Fd, FIONREAD, &Count) != 0) return false;
        Count = std::max(Count, 0);
        DriverKnown = static_cast<size_t>(Count);
        return true;
    }

    // The events that happened since the last look, for the bits of M.
    DWORD Check(DWORD M, int& InQueue) {
        DWORD Ev = 0;
        InQueue = 0;
        if (M & EV_RXCHAR) {
            // Bytes known to be left after a read are reported again without
            // asking the driver, and so is none after a read that emptied it:
            // one that comes later wakes the poll, and the next look asks.
            // Otherwise one query of its count.
            const bool Read = Watch.ReadSince.exchange(false);
            std::lock_guard<std::mutex> Guard(RxLock);
            const int Known = static_cast<int>(KnownWaiting());
            if (Read && (Known > 0 || DriverDrained)) {
                InQueue = Known;
            } else if (!AskDriver(InQueue)) {
                if (Gone(errno)) MarkHungUp();
                InQueue = 0;
            } else {
                InQueue += static_cast<int>(Ahead.Count());
                CountFresh = true;
            }
            Ev |= Watch.RxEvent(InQueue, Read);
        }
        if ((M & EV_TXEMPTY) && Drain.Pending.load()) {
            uint64_t Writes = 0;
            bool Failed;
            if (QueueEmpty(&Writes) && OutputEmpty(Failed) && Drain.SeenEmpty(Writes)) Ev |= EV_TXEMPTY;
        }
        if (!(M & (ModemEvents | ErrorEvents))) return Ev;
        std::lock_guard<std::mutex> Guard(Lock);
        serial_icounter_struct C{};
        const bool HaveC = Counters(C);
        int Now = 0;
        const bool HaveLines = (M & ModemEvents) && Lines(Now);
        return Ev | Watch.LineEvents(M, HaveLines, Now, HaveC, C);
    }
};

TPosixDevice::TPosixDevice(std::unique_ptr<TImpl> Impl) : F(std::move(Impl)) {}

TPosixDevice::~TPosixDevice() {
    Cancel();
    Close();
}

std::shared_ptr<TPosixDevice> TPosixDevice::Open(const std::string& Path, int& Errno) {
    // Only serial devices are opened for transfers at all: opening some
    // other node can have effects of its own. The node opened is the one
    // checked, also when the path is a link that changes meanwhile.
    int Fd = OpenSerialNode(Path, O_NOCTTY | O_NONBLOCK | O_CLOEXEC, Errno);
    if (Fd < 0) return nullptr;
    bool WasExclusive = false;
    bool MadeExclusive = false;
    auto Fail = [&](int E) {
        if (MadeExclusive && !WasExclusive) ::ioctl(Fd, TIOCNXCL);
        ::close(Fd);
        Errno = E;
        return nullptr;
    };
    if (!::isatty(Fd)) return Fail(ENOTTY);
    // TIOCEXCL keeps other users out, but not root; the lock also keeps out
    // any other program that locks its ports, and a second handle of ours.
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) return Fail(EBUSY);
    auto Impl = std::make_unique<TImpl>();
    Impl->Fd = Fd;
    if (::ioctl(Fd, TCGETS2, &Impl->Saved) != 0) return Fail(errno);
    // What closing puts back: exclusive use and the RS-485 mode as they were.
    int Exclusive = 0;
    WasExclusive = Impl->WasExclusive = ::ioctl(Fd, TIOCGEXCL, &Exclusive) == 0 && Exclusive != 0;
    Impl->HasSavedRs485 = ::ioctl(Fd, TIOCGRS485, &Impl->SavedRs485) == 0;
    MadeExclusive = ::ioctl(Fd, TIOCEXCL) == 0;

    termios2 Raw = Impl->Saved;
    Raw.c_iflag = 0;
    Raw.c_oflag = 0;
    Raw.c_lflag = 0;
    Raw.c_cflag =
        (Raw.c_cflag & (CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL)) |
        CREAD | CLOCAL;
    Raw.c_cc[VMIN] = 1;
    Raw.c_cc[VTIME] = 0;
    if (::ioctl(Fd, TCSETS2, &Raw) != 0) return Fail(errno);

    int Bits;
    Impl->HasModem = ::ioctl(Fd, TIOCMGET, &Bits) == 0;
    if (Impl->HasModem) Impl->Watch.LinesSeen = Bits;
    serial_icounter_struct C{};
    Impl->HasCounters = ::ioctl(Fd, TIOCGICOUNT, &C) == 0;
    Impl->ErrorBase = Impl->Watch.CountersSeen = C;

    // The state a port reports before anyone sets it: what the terminal has.
    DCB& D = Impl->Dcb;
    D = DefaultDcb();
    D.BaudRate = Raw.c_ospeed;
    D.ByteSize = (Raw.c_cflag & CSIZE) == CS5   ? 5
                 : (Raw.c_cflag & CSIZE) == CS6 ? 6
                 : (Raw.c_cflag & CSIZE) == CS7 ? 7
                                                : 8;
    D.Parity = !(Raw.c_cflag & PARENB)  ? NOPARITY
               : (Raw.c_cflag & CMSPAR) ? ((Raw.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY)
               : (Raw.c_cflag & PARODD) ? ODDPARITY
                                        : EVENPARITY;
    D.StopBits = (Raw.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    D.fRtsControl = (Raw.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    D.fOutxCtsFlow = (Raw.c_cflag & CRTSCTS) ? 1 : 0;

    Impl->Doorbell = TWakeFd();
    Impl->CancelBell = TWakeFd();
    if (!Impl->Doorbell.Valid() || !Impl->CancelBell.Valid()) {
        int E = errno;
        ::ioctl(Fd, TCSETS2, &Impl->Saved);
        return Fail(E);
    }
    Errno = 0;
    return std::shared_ptr<TPosixDevice>(new TPosixDevice(std::move(Impl)));
}

bool TPosixDevice::GetState(DCB& Dcb) {
    TImpl::TCall Call(*F);
    if (!Call.Ok || !F->Usable()) return false;
    std::lock_guard<std::mutex> Guard(F->Lock);
    Dcb = F->Dcb;
    return true;
}

bool TPosixDevice::SetState(const DCB& Dcb) {
    TImpl::TCall Call(*F);
    if (!Call.Ok || !F->Usable()) return false;
    if (!ValidDcb(Dcb)) {
        errno = EINVAL;
        return false;
    }
    std::lock_guard<std::mutex> Guard(F->Lock);
    F->Refusal = {};
    termios2 T{};
    if (::ioctl(F->Fd, TCGETS2, &T) != 0) return F->Failed();
    const termios2 Before = T;
    ApplyDcbToTermios(Dcb, T);
    const bool CtsFlow = T.c_cflag & CRTSCTS;
    if (::ioctl(F->Fd, TCSETS2, &T) != 0) return F->Failed();
    // A driver that cannot make the speed puts in one of its own: read it
    // back, and refuse (leaving the settings as they were) one too far off.
    termios2 Got{};
    if (::ioctl(F->Fd, TCGETS2, &Got) != 0) return F->Failed();
    if (!SpeedAccepted(Dcb.BaudRate, Got.c_ospeed)) {
        F->Refusal.Setting = std::to_string(Dcb.BaudRate) + " baud";
        F->Refusal.Reason = "the device cannot run at " + std::to_string(Dcb.BaudRate) + " baud (it would run at " +
                            std::to_string(Got.c_ospeed) + ")";
        ::ioctl(F->Fd, TCSETS2, &Before);
        errno = EINVAL;
        return false;
    }
    // Marks are decoded as the terminal makes them: a pseudo-terminal drops
    // parity but keeps marking (it doubles every 0xFF).
    {
        std::lock_guard<std::mutex> RxGuard(F->RxLock);
        F->Marking = (Got.c_iflag & PARMRK) != 0;
        if (!F->Marking) F->Ahead.ResetMarks();
    }

    // RTS on send through the driver's RS-485 mode where it has one, else by
    // hand around each write.
    bool Toggle = Dcb.fRtsControl == RTS_CONTROL_TOGGLE;
    F->ToggleByHand = false;
    if (Toggle) {
        serial_rs485 Rs{};
        Rs.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        if (::ioctl(F->Fd, TIOCSRS485, &Rs) == 0) {
            F->Rs485Ours = true;
        } else {
            F->ToggleByHand = true;
            F->DriveLines(TIOCM_RTS, false);
        }
    } else if (F->Rs485Ours) {
        F->RestoreRs485();
    }
    if (!CtsFlow && !Toggle && !F->DriveLines(TIOCM_RTS, Dcb.fRtsControl == RTS_CONTROL_ENABLE)) return false;
    F->DtrHandshake = DsrFlow(Dcb);
    if (!F->DriveLines(TIOCM_DTR, Dcb.fDtrControl != DTR_CONTROL_DISABLE)) return false;
    F->Dcb = Dcb;
    return true;
}

TCommError TPosixDevice::StateRefusal() const {
    std::lock_guard<std::mutex> Guard(F->Lock);
    return F->Refusal;
}

bool TPosixDevice::GetTimeouts(COMMTIMEOUTS& Timeouts) {
    TImpl::TCall Call(*F);
    if (!Call.Ok || !F->Usable()) return false;
    std::lock_guard<std::mutex> Guard(F->Lock);
    Timeouts = F->Timeouts;
    return true;
}

bool TPosixDevice::SetTimeouts(const COMMTIMEOUTS& Timeouts) {
    TImpl::TCall Call(*F);
    if (!Call.Ok || !F->Usable()) return false;
    std::lock_guard<std::mutex> Guard(F->Lock);
    F->Timeouts = Timeouts;
    return true;
}

bool TPosixDevice::Setup(DWORD, DWORD OutQueue) {
    // The receive queue is the driver's, of the size it gives it; the
    // transmit queue is ours, in front of the driver's.
    TImpl::TCall Call(*F);
    if (!Call.Ok || !F->Usable()) return false;
    std::lock_guard<std::mutex> Guard(F->TxLock);
    return F->Tx.SetSize(OutQueue);
}

bool TPosixDevice::SetMask(DWORD Mask) {
    TImpl::TCall Call(*F);
    if (!Call.Ok || !F->Usable()) return false;
    uint64_t Writes = 0;
    const bool QueueEmpty = F->QueueEmpty(&Writes);
    {
        std::lock_guard<std::mutex> Guard(F->Lock);
        const DWORD Added = Mask & ~F->Watch.Mask.load();
        serial_icounter_struct C{};
        const bool HaveC = (Added & (ModemEvents | ErrorEvents)) && F->Counters(C);
        int Bits = 0;
        const bool HaveLines = (Added & ModemEvents) && F->Lines(Bits);
        F->Watch.Rebase(Mask, HaveC, C, HaveLines, Bits);
        // A queue that emptied while transmit-empty was off is no event.
        if (Added & EV_TXEMPTY) {
            bool Failed;
            if (QueueEmpty && Writes != F->Drain.ReportedAt.load() && F->OutputEmpty(Failed))
                F->Drain.DrainedUpTo(Writes);
        }
        F->Watch.Mask = Mask;
        ++F->Watch.MaskGen;
    }
    F->Doorbell.Ring();
    return true;
}

bool TPosixDevice::WaitEvent(DWORD& Mask) {
    // Polls the descriptor for what the mask asks, the doorbell and the
    // cancel eventfd, and looks at lines and counters on an interval.
    struct TWatcher {
        TImpl& I;
        DWORD M = 0;       // the mask of the last look
        bool Held = false; // the handshake holds the transmit queue
        int InQueue = 0;   // bytes waiting at the last look
        bool Usable() { return I.Usable(); }
        uint64_t MaskGen() { return I.Watch.MaskGen.load(); }
        bool Collect(DWORD& Events) {
            M = I.Watch.Mask.load();
            // The waiter drains the transmit queue as the descriptor takes it.
            if (!I.Push(Held)) return false;
            Events = I.Check(M, InQueue);
            return I.Usable();
        }
        bool Await() {
            int Timeout = -1;
            short DeviceEvents = 0;
            if (M & EV_RXCHAR) {
                // Bytes already waiting keep the device readable: look for
                // more of them on an interval instead of waking at once.
                if (InQueue == 0) DeviceEvents = POLLIN;
                else Timeout = LineCheckMs;
            }
            // Bytes queued: wake when the descriptor takes more, or look at
            // DSR while the handshake holds them. An empty queue costs
            // nothing; the driver's own queue is looked at only while a drain
            // is to be reported.
            if (!I.QueueEmpty()) {
                if (Held) Timeout = MinTimeout(Timeout, LineCheckMs);
                else DeviceEvents |= POLLOUT;
            } else if ((M & EV_TXEMPTY) && I.Drain.Pending.load()) {
                Timeout = MinTimeout(Timeout, TxCheckMs);
            }
            if (((M & ModemEvents) && I.HasModem) || ((M & ErrorEvents) && I.HasCounters))
                Timeout = MinTimeout(Timeout, LineCheckMs);
            pollfd P[3] = {{I.Fd, DeviceEvents, 0}, {I.Doorbell.Fd(), POLLIN, 0}, {I.CancelBell.Fd(), POLLIN, 0}};
            if (::poll(P, 3, Timeout) < 0) return errno == EINTR;
            if (P[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                I.MarkHungUp();
                return false;
            }
            if (P[1].revents & POLLIN) I.Doorbell.Drain();
            return true;
        }
    };
    TImpl::TCall Call(*F);
    Mask = 0;
    if (!Call.Ok) return false;
    TWatcher Watcher{*F};
    return WaitForEvents(Watcher, Mask);
}

bool TPosixDevice::ClearError(DWORD& Errors, COMSTAT* Stat) {
    TImpl::TCall Call(*F);
    Errors = 0;
    if (!Call.Ok || !F->Usable()) return false;
    {
        std::lock_guard<std::mutex> Guard(F->Lock);
        serial_icounter_struct C{};
        if (F->Counters(C)) {
            Errors = CounterErrors(F->ErrorBase, C);
            F->ErrorBase = C;
        }
    }
    Errors |= F->MarkedErrors.exchange(0);
    if (Stat) {
        // What a read of that many gets at once: the bytes known to wait,
        // with a new look at the driver when none are or nothing has told us
        // since the last count. Marked input is decoded into the read-ahead
        // instead, which counts as a read for the waiter (bytes that come
        // later are new). Bytes decoded before marking went off come first.
        int In = 0, Out = 0;
        {
            std::lock_guard<std::mutex> RxGuard(F->RxLock);
            const bool Fresh = F->CountFresh;
            F->CountFresh = false;
            if (F->Marking.load()) {
                if ((!Fresh || F->Ahead.Empty()) && !F->Fill() && F->Ahead.Empty()) return false;
            } else if ((!Fresh || F->KnownWaiting() == 0) && !F->AskDriver(In)) {
                return F->Failed();
            }
            In = static_cast<int>(F->KnownWaiting());
        }
        uint64_t Writes;
        size_t Queued;
        {
            std::lock_guard<std::mutex> Guard(F->TxLock);
            Writes = F->Drain.WritesDone.load();
            Queued = F->Tx.Count();
        }
        if (F->Drain.EmptyAtWrites.load() != Writes) {
            if (::ioctl(F->Fd, TIOCOUTQ, &Out) != 0) return F->Failed();
            if (Out == 0 && Queued == 0) F->Drain.EmptyAtWrites = Writes;
        }
        // What waits to go out: the queue here and the driver's.
        Out = std::max(Out, 0) + static_cast<int>(Queued);
        Stat->cbInQue = static_cast<DWORD>(std::max(In, 0));
        Stat->cbOutQue = static_cast<DWORD>(std::max(Out, 0));
        int Bits;
        if (F->Lines(Bits)) {
            bool CtsFlow;
            bool DsrFlow;
            {
                std::lock_guard<std::mutex> Guard(F->Lock);
                CtsFlow = F->Dcb.fOutxCtsFlow;
                DsrFlow = F->DtrHandshake;
            }
            Stat->fCtsHold = CtsFlow && !(Bits & TIOCM_CTS) && Out > 0;
            Stat->fDsrHold = DsrFlow && !(Bits & TIOCM_DSR) && Out > 0;
        }
    }
    return true;
}

bool TPosixDevice::ModemStatus(DWORD& Status) {
    TImpl::TCall Call(*F);
    Status = 0;
    if (!Call.Ok || !F->Usable()) return false;
    int Bits = 0;
    if (::ioctl(F->Fd, TIOCMGET, &Bits) != 0) return F->Failed();
    Status = MsLines(Bits);
    return true;
}

bool TPosixDevice::Escape(DWORD Func) {
    TImpl::TCall Call(*F);
    if (!Call.Ok || !F->Usable()) return false;
    int R = 0;
    switch (Func) {
    case SETDTR:
    case CLRDTR: return F->DriveLines(TIOCM_DTR, Func == SETDTR);
    case SETRTS:
    case CLRRTS: return F->DriveLines(TIOCM_RTS, Func == SETRTS);
    case SETBREAK: R = ::ioctl(F->Fd, TIOCSBRK); break;
    case CLRBREAK: R = ::ioctl(F->Fd, TIOCCBRK); break;
    case SETXOFF: R = ::ioctl(F->Fd, TCXONC, TCOOFF); break;
    case SETXON: R = ::ioctl(F->Fd, TCXONC, TCOON); break;
    default: errno = EINVAL; return false;
    }
    return R == 0 || F->Failed();
}

bool TPosixDevice::Purge(DWORD Flags) {
    TImpl::TCall Call(*F);
    if (!Call.Ok || !F->Usable()) return false;
    if (!ValidPurgeFlags(Flags)) {
        errno = EINVAL;
        return false;
    }
    if (Flags & (PURGE_TXABORT | PURGE_TXCLEAR)) {
        std::lock_guard<std::mutex> Guard(F->TxLock);
        F->Tx.Purge(Flags);
    }
    if (Flags & PURGE_RXABORT) ++F->RxAbortGen;
    if ((Flags & PURGE_TXCLEAR) && ::ioctl(F->Fd, TCFLSH, TCOFLUSH) != 0) return false;
    if (Flags & PURGE_RXCLEAR) {
        F->Watch.Purged = true;
        std::lock_guard<std::mutex> RxGuard(F->RxLock);
        F->Ahead.Clear();
        F->DriverKnown = 0;
        F->CountFresh = false;
        F->DriverDrained = false;
        if (::ioctl(F->Fd, TCFLSH, TCIFLUSH) != 0) return false;
    }
    return true;
}

bool TPosixDevice::Read(void* Buffer, DWORD Count, DWORD& Done) {
    // Bytes come from the read-ahead; a wait polls the descriptor and the
    // cancel eventfd, in slices short enough to see an abort.
    struct TSource {
        TImpl& I;
        bool LineHungUp = false; // the last wait saw a hang-up and no bytes
        bool Usable() { return I.Usable(); }
        uint64_t RxAbortGen() { return I.RxAbortGen.load(); }
        long Take(uint8_t* Out, DWORD Want, TClock::time_point) {
            if (LineHungUp) {
                I.MarkHungUp();
                return -1;
            }
            const ssize_t N = I.ReadNow(Out, Want);
            if (N > 0) I.Watch.Read();
            return static_cast<long>(N);
        }
        bool Await(TClock::time_point Until, DWORD) {
            pollfd P[2] = {{I.Fd, POLLIN, 0}, {I.CancelBell.Fd(), POLLIN, 0}};
            if (::poll(P, 2, MinTimeout(PollMs(Until), AbortCheckMs)) < 0 && errno != EINTR) return false;
            LineHungUp = (P[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(P[0].revents & POLLIN);
            return true;
        }
    };
    TImpl::TCall Call(*F);
    Done = 0;
    if (!Call.Ok) return false;
    COMMTIMEOUTS T;
    {
        std::lock_guard<std::mutex> Guard(F->Lock);
        T = F->Timeouts;
    }
    TSource Source{*F};
    return ReadWithinTimeouts(Source, T, static_cast<uint8_t*>(Buffer), Count, Done);
}

bool TPosixDevice::Write(const void* Buffer, DWORD Count, DWORD& Done) {
    // The bytes go into the queue and out as far as the descriptor takes them
    // now; the event waiter drains the rest. Only bytes past the free room
    // wait, and this write drains the queue itself meanwhile.
    struct TSink {
        TImpl& I;
        bool Held = false;       // the DTR/DSR handshake holds output
        bool LineHungUp = false; // the last wait saw a hang-up
        bool Usable() { return I.Usable(); }
        uint64_t TxAbortGen() { return I.TxAbortGen(); }
        bool Put(const uint8_t* In, DWORD Count, TClock::time_point, DWORD& Taken) {
            if (LineHungUp) {
                I.MarkHungUp();
                return false;
            }
            bool WasEmpty = false;
            const bool Started = I.Enqueue(In, Count, Taken, WasEmpty);
            if (!I.Push(Held)) return false;
            // The waiter learns of a drain to report, and of bytes left in a
            // queue it saw empty (it then waits for the descriptor to take them).
            if (Started || (WasEmpty && !I.QueueEmpty())) I.Doorbell.Ring();
            return true;
        }
        // Waits for the descriptor to take more, or for a look at DSR while
        // the handshake holds the queue.
        bool Await(TClock::time_point Deadline) { return Poll(Deadline, Held ? 0 : POLLOUT, Held ? LineCheckMs : -1); }
        // Waits for Events on the descriptor, Slice ms at most (-1: no slice).
        bool Poll(TClock::time_point Deadline, short Events, int Slice) {
            const int Timeout = MinTimeout(MinTimeout(Slice, PollMs(Deadline)), AbortCheckMs);
            pollfd P[2] = {{I.Fd, Events, 0}, {I.CancelBell.Fd(), POLLIN, 0}};
            if (::poll(P, 2, Timeout) < 0 && errno != EINTR) return false;
            LineHungUp = (P[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            return true;
        }
        // Holds RTS, raised by hand, until the last bit has left, then drops
        // it, also after a failure. A time-out or a failed look at the
        // driver's queue ends the hold early; false on failure (errno set).
        bool HoldRtsToEnd(TClock::time_point Deadline, uint64_t AbortGen) {
            bool Ok = true;
            for (;;) {
                bool CheckFailed = false;
                if (!I.Push(Held)) {
                    Ok = false;
                    break;
                }
                const bool Queued = !I.QueueEmpty();
                if (!Queued && I.OutputEmpty(CheckFailed)) break;
                if (CheckFailed || TClock::now() >= Deadline) break;
                if (!Poll(Deadline, Queued && !Held ? POLLOUT : 0, TxCheckMs) || !Usable()) {
                    Ok = false;
                    break;
                }
                if (TxAbortGen() != AbortGen) {
                    errno = ECANCELED;
                    Ok = false;
                    break;
                }
                if (LineHungUp) {
                    I.MarkHungUp();
                    Ok = false;
                    break;
                }
            }
            return I.DriveLines(TIOCM_RTS, false) && Ok;
        }
    };
    TImpl::TCall Call(*F);
    Done = 0;
    if (!Call.Ok || !F->Usable()) return false;
    if (Count == 0) return true;
    COMMTIMEOUTS T;
    bool ByHand;
    {
        std::lock_guard<std::mutex> Guard(F->Lock);
        T = F->Timeouts;
        ByHand = F->ToggleByHand;
    }
    const auto Deadline = WriteDeadline(T, Count, TClock::now());
    const uint64_t AbortGen = F->TxAbortGen();
    if (ByHand && !F->DriveLines(TIOCM_RTS, true)) return false;
    TSink Sink{*F};
    const bool Ok = WriteWithinTimeouts(Sink, Deadline, static_cast<const uint8_t*>(Buffer), Count, Done);
    return Ok && (!ByHand || Sink.HoldRtsToEnd(Deadline, AbortGen));
}

void TPosixDevice::Cancel() {
    if (F->Cancelled.exchange(true)) return;
    F->CancelBell.Ring();
}

void TPosixDevice::Close() {
    std::unique_lock<std::mutex> Guard(F->Lock);
    if (F->Closed) return;
    F->Closed = true;
    F->Idle.wait(Guard, [this] { return F->Busy == 0; });
    // Output still held goes nowhere: not later, and not by making the
    // driver wait for it on close.
    {
        std::lock_guard<std::mutex> TxGuard(F->TxLock);
        F->Tx.Purge(PURGE_TXCLEAR);
    }
    ::ioctl(F->Fd, TCFLSH, TCOFLUSH);
    // A break left on is cleared; the mode and exclusive use go back.
    ::ioctl(F->Fd, TIOCCBRK);
    if (F->Rs485Ours) F->RestoreRs485();
    ::ioctl(F->Fd, TCSETS2, &F->Saved);
    if (!F->WasExclusive) ::ioctl(F->Fd, TIOCNXCL);
    ::close(F->Fd);
    F->Doorbell.Close();
    F->CancelBell.Close();
    F->Fd = -1;
}

} // namespace bp
