// SPDX-License-Identifier: GPL-3.0-or-later
// A remote serial port over TCP. One I/O thread per connection owns the
// socket: it takes in what the server sends (data into the receive queue,
// notifications into line state and events) and drains the transmit queue and
// the control requests into the socket as it can take them. The calls of the
// device interface only touch the queues and state under the lock and wait on
// a condition; no lock is held across a socket call that can wait. Once the
// connection is gone, and the bytes received before have been read, every
// call fails at once with EIO, as a pulled-out adapter does.
// What a server can make us hold is bounded: the receive queue, and the
// answers and requests waiting to go out; at a bound the I/O thread stops
// reading from the server until it has taken them, and a server that takes
// nothing for DrainMs loses its connection ("the server does not read").
// Lookup, connect and negotiation run on a thread of their own, which the
// opening thread waits for through AwaitOpen (the panel keeps answering).
#include "platform/device/RemoteDevice.h"

#include "platform/device/DeviceLoops.h"
#include "platform/device/DeviceNode.h"
#include "platform/device/Rfc2217.h"
#include "platform/device/TransmitQueue.h"
#include "platform/thread/WakeFd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bp {

namespace {

using TClock = TDeviceClock;
using telnet::TBytes;

constexpr int ConnectMs = 5000;
constexpr int NegotiateMs = 3000;
// How often the I/O thread looks whether the socket has sent everything,
// while transmit-empty is due.
constexpr int TxCheckMs = 2;
// Data bytes taken from the queue per send: a control request waits for at
// most this much data ahead of it.
constexpr size_t ChunkBytes = 4096;
constexpr size_t ReceiveBlockBytes = 65536;
// Answers and control requests held for a server that does not take them:
// past this the server is not read until it does. Every answer is no longer
// than the request it answers, so a read no larger than the room left keeps
// them within it.
constexpr size_t HeldRequestBytes = 16384;
// How long a server may take nothing while it is not read before its
// connection ends.
constexpr int DrainMs = 5000;

int MsUntil(TClock::time_point Deadline) {
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    return static_cast<int>(std::clamp<long long>(Left, 0, 1 << 30));
}

// The errors that mean the connection is gone rather than busy.
bool ConnectionGone(int Err) { return Err != EAGAIN && Err != EWOULDBLOCK && Err != EINTR; }

// Connects to one address without blocking longer than Deadline allows; a
// CancelFd that becomes readable ends the attempt with ECANCELED.
int ConnectOne(const addrinfo& A, TClock::time_point Deadline, int CancelFd, int& Errno) {
    int Fd = ::socket(A.ai_family, A.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, A.ai_protocol);
    if (Fd < 0) {
        Errno = errno;
        return -1;
    }
    if (::connect(Fd, A.ai_addr, A.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            Errno = errno;
            ::close(Fd);
            return -1;
        }
        for (;;) {
            pollfd P[2] = {{Fd, POLLOUT, 0}, {CancelFd, POLLIN, 0}};
            int R = ::poll(P, 2, MsUntil(Deadline));
            if (R < 0 && errno == EINTR) continue;
            if (R <= 0 || (P[1].revents & POLLIN)) {
                Errno = R == 0 ? ETIMEDOUT : R < 0 ? errno : ECANCELED;
                ::close(Fd);
                return -1;
            }
            break;
        }
        int Err = 0;
        socklen_t Len = sizeof Err;
        if (::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Err, &Len) != 0) Err = errno;
        if (Err != 0) {
            Errno = Err;
            ::close(Fd);
            return -1;
        }
    }
    int On = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    ::setsockopt(Fd, SOL_SOCKET, SO_KEEPALIVE, &On, sizeof On);
    // A server that vanished without a word is noticed within half a minute.
    int Idle = 10, Interval = 5, Probes = 3;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_KEEPIDLE, &Idle, sizeof Idle);
    ::setsockopt(Fd, IPPROTO_TCP, TCP_KEEPINTVL, &Interval, sizeof Interval);
    ::setsockopt(Fd, IPPROTO_TCP, TCP_KEEPCNT, &Probes, sizeof Probes);
    return Fd;
}

// The errno a failed lookup stands for.
int LookupErrno(int Result) {
    switch (Result) {
    case EAI_SYSTEM: return errno;
    case EAI_AGAIN: return EAGAIN;
    case EAI_MEMORY: return ENOMEM;
    default: return RemoteHostNotFound;
    }
}

bool Cancelled(int CancelFd) {
    pollfd P{CancelFd, POLLIN, 0};
    return CancelFd >= 0 && ::poll(&P, 1, 0) == 1;
}

// Looks the host up and connects; blocks (the lookup as long as the resolver
// takes), so never on the user-interface thread.
int Connect(const TRemoteAddress& Address, int& Errno, int TimeoutMs = ConnectMs, int CancelFd = -1) {
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* List = nullptr;
    const std::string Service = std::to_string(Address.Port);
    int R = ::getaddrinfo(Address.Host.c_str(), Service.c_str(), &Hints, &List);
    if (R != 0) {
        Errno = LookupErrno(R);
        return -1;
    }
    const auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    int Fd = -1;
    Errno = Cancelled(CancelFd) ? ECANCELED : EHOSTUNREACH;
    for (addrinfo* A = List; A && Fd < 0 && Errno != ECANCELED; A = A->ai_next)
        Fd = ConnectOne(*A, Deadline, CancelFd, Errno);
    ::freeaddrinfo(List);
    if (Fd >= 0) Errno = 0;
    return Fd;
}

class TRemoteDevice : public TCommDevice {
public:
    TRemoteDevice(int Fd, TWakeFd Wake, bool Control);
    ~TRemoteDevice() override;
    // Starts the I/O thread and, with control, waits for the server to take
    // the serial port control option. False with Errno set on failure.
    bool Start(int& Errno);

    bool GetState(DCB& Dcb) override;
    bool SetState(const DCB& Dcb) override;
    bool GetTimeouts(COMMTIMEOUTS& Timeouts) override;
    bool SetTimeouts(const COMMTIMEOUTS& Timeouts) override;
    bool Setup(DWORD InQueue, DWORD OutQueue) override;
    bool SetMask(DWORD Mask) override;
    bool WaitEvent(DWORD& Mask) override;
    bool ClearError(DWORD& Errors, COMSTAT* Stat) override;
    bool ModemStatus(DWORD& Status) override;
    bool Escape(DWORD Func) override;
    bool Purge(DWORD Flags) override;
    bool Read(void* Buffer, DWORD Count, DWORD& Done) override;
    bool Write(const void* Buffer, DWORD Count, DWORD& Done) override;
    void Cancel() override;
    void Close() override;

private:
    void Run();       // the I/O thread
    bool Usable();    // lock held; sets errno; true while received bytes are left
    bool Reachable(); // lock held; sets errno; false once nothing can go to the server
    void Wake();
    void Raise(DWORD Events);                                             // lock held
    void Request(uint8_t Command, const TBytes& Value);                   // lock held
    void TakeNotices(const std::vector<telnet::TComPortNotice>& Notices); // lock held
    void Lost(int Errno = EIO);                                           // lock held
    void SendingFailed();                                                 // lock held

    const bool FControl;
    int FFd;
    TWakeFd FWake;
    std::thread FThread;

    std::mutex FLock;
    std::condition_variable FChanged;
    DCB FDcb{};
    COMMTIMEOUTS FTimeouts{};
    DWORD FInQueueSize = 4096;
    std::deque<uint8_t> FRx;
    TTransmitQueue FTx;
    TBytes FRequests;        // control requests and negotiation replies not yet sent
    size_t FInFlight = 0;    // data bytes the I/O thread holds, not all sent yet
    bool FTxPending = false; // a write whose drain transmit-empty has to report
    bool FTxHeld = false;    // output held as by a received XOFF
    DWORD FModemLines = 0;   // MS_* bits as last notified
    DWORD FErrors = 0;       // CE_* bits since the last ClearError
    TEventHistory FEvents;
    uint64_t FRxAbortGen = 0;
    bool FAgreed = false;  // the server takes serial port control
    bool FRefused = false; // it will not
    bool FCancelled = false;
    bool FHungUp = false;
    int FLostErrno = EIO;     // what calls fail with once the connection is lost
    bool FSendFailed = false; // the server takes nothing more; what it sent is still read
    bool FStop = false;
    bool FClosed = false;
};

TRemoteDevice::TRemoteDevice(int Fd, TWakeFd Wake, bool Control) : FControl(Control), FFd(Fd), FWake(std::move(Wake)) {
    FDcb = DefaultDcb(); // what a port reports before anyone sets it
}

TRemoteDevice::~TRemoteDevice() {
    Cancel();
    Close();
}

bool TRemoteDevice::Start(int& Errno) {
    FThread = std::thread([this] { Run(); });
    if (!FControl) return true;
    std::unique_lock<std::mutex> Guard(FLock);
    const bool Settled = FChanged.wait_for(Guard, std::chrono::milliseconds(NegotiateMs),
                                           [this] { return FAgreed || FRefused || FHungUp || FCancelled; });
    if (FAgreed) return true;
    Errno = !Settled ? ETIMEDOUT : FCancelled ? ECANCELED : FRefused ? EPROTONOSUPPORT : ECONNRESET;
    return false;
}

bool TRemoteDevice::Usable() {
    if (UsableForReading(FCancelled || FClosed, FHungUp, FRx.size())) return true;
    if (errno == EIO) errno = FLostErrno;
    return false;
}

bool TRemoteDevice::Reachable() {
    if (!Usable()) return false;
    if (FHungUp || FSendFailed) {
        errno = FHungUp ? FLostErrno : EIO;
        return false;
    }
    return true;
}

void TRemoteDevice::Wake() { FWake.Ring(); }

void TRemoteDevice::Raise(DWORD Events) {
    FEvents.Raise(Events);
    FChanged.notify_all();
}

void TRemoteDevice::Request(uint8_t Command, const TBytes& Value) { telnet::AppendComPort(FRequests, Command, Value); }

void TRemoteDevice::Lost(int Errno) {
    FHungUp = true;
    FLostErrno = Errno;
    FChanged.notify_all();
}

void TRemoteDevice::SendingFailed() {
    // Nothing held for the server can go any more; answers to what it still
    // sends are dropped, so they hold nothing either.
    FSendFailed = true;
    FRequests.clear();
    FRequests.shrink_to_fit();
    FInFlight = 0;
    FTxPending = false;
    FChanged.notify_all();
}

void TRemoteDevice::TakeNotices(const std::vector<telnet::TComPortNotice>& Notices) {
    using namespace telnet;
    for (const TComPortNotice& N : Notices) {
        if (N.Value.empty()) continue;
        const uint8_t V = N.Value[0];
        if (N.Command == ServerOffset + cpNotifyLineState) {
            DWORD E = 0;
            if (V & lsOverrun) E |= CE_OVERRUN;
            if (V & lsParity) E |= CE_RXPARITY;
            if (V & lsFraming) E |= CE_FRAME;
            if (V & lsBreak) E |= CE_BREAK;
            FErrors |= E;
            Raise(((E & ~CE_BREAK) ? EV_ERR : 0) | ((E & CE_BREAK) ? EV_BREAK : 0));
        } else if (N.Command == ServerOffset + cpNotifyModemState) {
            const DWORD Now = ((V & msCts) ? MS_CTS_ON : 0) | ((V & msDsr) ? MS_DSR_ON : 0) |
                              ((V & msRing) ? MS_RING_ON : 0) | ((V & msDcd) ? MS_RLSD_ON : 0);
            const DWORD Pulsed = ((V & msDeltaCts) ? EV_CTS : 0) | ((V & msDeltaDsr) ? EV_DSR : 0) |
                                 ((V & msDeltaDcd) ? EV_RLSD : 0) | ((V & msRingEnded) ? EV_RING : 0);
            const DWORD Ev = LineChangeEvents(FModemLines, Now, Pulsed);
            FModemLines = Now;
            Raise(Ev);
        }
    }
}

void TRemoteDevice::Run() {
    telnet::TCodec Codec;
    TBytes Wire; // bytes being sent, encoded: requests first, then data
    size_t WireSent = 0;
    size_t WireRequests = 0; // how many of them are requests
    TBytes In(ReceiveBlockBytes);
    TBytes Data, Reply;
    std::vector<telnet::TComPortNotice> Notices;
    // Since when the server has taken nothing while it is not read (if it is not).
    bool HeldBefore = false;
    TClock::time_point HeldSince;
    if (FControl) {
        std::lock_guard<std::mutex> Guard(FLock);
        FRequests = Codec.Start();
    }
    for (;;) {
        size_t Take;
        bool TxCheck, HeldBack;
        {
            std::lock_guard<std::mutex> Guard(FLock);
            if (FStop || FHungUp) return;
            if (FSendFailed) {
                Wire.clear();
                WireSent = WireRequests = 0;
            } else if (WireSent == Wire.size()) {
                Wire.swap(FRequests);
                FRequests.clear();
                WireSent = 0;
                WireRequests = Wire.size();
                FInFlight = 0;
                if (!FTx.Empty() && !FTxHeld) {
                    FInFlight = std::min(ChunkBytes, FTx.Count());
                    for (size_t Left = FInFlight; Left > 0;) {
                        size_t Length = 0;
                        const uint8_t* Run = FTx.Front(Length);
                        Length = std::min(Length, Left);
                        if (FControl) telnet::AppendEscaped(Wire, Run, Length);
                        else Wire.insert(Wire.end(), Run, Run + Length);
                        FTx.Pop(Length);
                        Left -= Length;
                    }
                    FChanged.notify_all(); // room for a waiting writer
                }
            }
            const size_t Room = FInQueueSize > FRx.size() ? FInQueueSize - FRx.size() : 0;
            const size_t Held = FRequests.size() + (WireRequests > WireSent ? WireRequests - WireSent : 0);
            const size_t RequestRoom = HeldRequestBytes > Held ? HeldRequestBytes - Held : 0;
            Take = std::min({Room, In.size(), RequestRoom});
            // Not read for what it makes us hold: the server has DrainMs to
            // take some of it, else its connection ends.
            HeldBack = RequestRoom == 0;
            TxCheck = FTxPending && Wire.empty() && FTx.Empty();
        }
        int Timeout = -1;
        if (TxCheck) {
            // Transmit-empty once the socket has sent everything too.
            int Unsent = 0;
            if (::ioctl(FFd, SIOCOUTQ, &Unsent) == 0 && Unsent > 0) {
                Timeout = TxCheckMs;
            } else {
                std::lock_guard<std::mutex> Guard(FLock);
                if (FTxPending && FTx.Empty() && FInFlight == 0) {
                    FTxPending = false;
                    Raise(EV_TXEMPTY);
                }
            }
        }
        const bool Sending = WireSent < Wire.size();
        if (!HeldBack) {
            HeldBefore = false;
        } else {
            if (!HeldBefore) HeldSince = TClock::now();
            HeldBefore = true;
            const int Left = MsUntil(HeldSince + std::chrono::milliseconds(DrainMs));
            if (Left == 0) {
                // Reset rather than closed in order: the server learns at
                // once, even while it waits to send.
                std::lock_guard<std::mutex> Guard(FLock);
                linger Abort{1, 0};
                ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
                ::close(FFd);
                FFd = -1;
                Lost(RemoteNotReading);
                return;
            }
            Timeout = Timeout < 0 ? Left : std::min(Timeout, Left);
        }
        // A socket polled for nothing still reports a hang-up: it is left out
        // until there is room to read again (a read wakes this thread).
        const short Events = static_cast<short>((Take > 0 ? POLLIN : 0) | (Sending ? POLLOUT : 0));
        pollfd P[2] = {{Events ? FFd : -1, Events, 0}, {FWake.Fd(), POLLIN, 0}};
        if (::poll(P, 2, Timeout) < 0) {
            if (errno == EINTR) continue;
            std::lock_guard<std::mutex> Guard(FLock);
            Lost();
            return;
        }
        if (P[1].revents & POLLIN) FWake.Drain();
        if (Sending && (P[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t N = ::send(FFd, Wire.data() + WireSent, Wire.size() - WireSent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (N > 0) {
                WireSent += static_cast<size_t>(N);
                HeldBefore = false;
            } else if (N < 0 && ConnectionGone(errno)) {
                // What the server sent before it went is still read below.
                std::lock_guard<std::mutex> Guard(FLock);
                SendingFailed();
                continue;
            }
        }
        if (Take > 0 && (P[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            ssize_t N = ::recv(FFd, In.data(), Take, MSG_DONTWAIT);
            if (N == 0 || (N < 0 && ConnectionGone(errno))) {
                // Every byte before the end is in the receive queue: the loss
                // shows once they have been read.
                std::lock_guard<std::mutex> Guard(FLock);
                Lost();
                return;
            }
            if (N > 0) {
                Data.clear();
                Reply.clear();
                Notices.clear();
                if (FControl) Codec.Receive(In.data(), static_cast<size_t>(N), Data, Reply, Notices);
                else Data.assign(In.begin(), In.begin() + N);
                std::lock_guard<std::mutex> Guard(FLock);
                if (!Data.empty()) {
                    FRx.insert(FRx.end(), Data.begin(), Data.end());
                    Raise(EV_RXCHAR);
                }
                if (!FSendFailed) FRequests.insert(FRequests.end(), Reply.begin(), Reply.end());
                TakeNotices(Notices);
                if (FControl && !FAgreed && Codec.ComPortAgreed()) {
                    // Line errors and breaks, and every modem line change.
                    using namespace telnet;
                    FAgreed = true;
                    if (!FSendFailed) {
                        Request(cpSetLineStateMask, {lsOverrun | lsParity | lsFraming | lsBreak});
                        Request(cpSetModemStateMask, {0xFF});
                    }
                    FChanged.notify_all();
                } else if (FControl && !FAgreed && Codec.ComPortRefused()) {
                    FRefused = true;
                    FChanged.notify_all();
                }
            }
        }
    }
}

bool TRemoteDevice::GetState(DCB& Dcb) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    Dcb = FDcb;
    return true;
}

bool TRemoteDevice::SetState(const DCB& Dcb) {
    using namespace telnet;
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Reachable()) return false;
    if (!ValidDcb(Dcb)) {
        errno = EINVAL;
        return false;
    }
    FDcb = Dcb;
    if (!FControl) return true;
    static constexpr uint8_t ParityCodes[] = {cpParityNone, cpParityOdd, cpParityEven, cpParityMark, cpParitySpace};
    static constexpr uint8_t StopSizeCodes[] = {cpStop1, cpStop15, cpStop2};
    Request(cpSetBaudRate, BaudValue(Dcb.BaudRate));
    Request(cpSetDataSize, {Dcb.ByteSize});
    Request(cpSetParity, {ParityCodes[Dcb.Parity]});
    Request(cpSetStopSize, {StopSizeCodes[Dcb.StopBits]});
    // Output flow first, then input flow: a server that knows one setting for
    // both ways ends with the input one, which matches it for hardware flow.
    uint8_t Out = Dcb.fOutX ? ctlOutXonXoff : Dcb.fOutxCtsFlow ? ctlOutHardware : DsrFlow(Dcb) ? ctlOutDsr : ctlOutNone;
    uint8_t In = Dcb.fInX                                   ? ctlInXonXoff
                 : Dcb.fRtsControl == RTS_CONTROL_HANDSHAKE ? ctlInHardware
                 : Dcb.fDtrControl == DTR_CONTROL_HANDSHAKE ? ctlInDtr
                                                            : ctlInNone;
    Request(cpSetControl, {Out});
    Request(cpSetControl, {In});
    if (Dcb.fDtrControl != DTR_CONTROL_HANDSHAKE)
        Request(cpSetControl, {Dcb.fDtrControl == DTR_CONTROL_ENABLE ? ctlDtrOn : ctlDtrOff});
    // RTS toggling around each write cannot be done from here: RTS rests
    // off, as it does between writes.
    if (Dcb.fRtsControl != RTS_CONTROL_HANDSHAKE)
        Request(cpSetControl, {Dcb.fRtsControl == RTS_CONTROL_ENABLE ? ctlRtsOn : ctlRtsOff});
    Wake();
    return true;
}

bool TRemoteDevice::GetTimeouts(COMMTIMEOUTS& Timeouts) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    Timeouts = FTimeouts;
    return true;
}

bool TRemoteDevice::SetTimeouts(const COMMTIMEOUTS& Timeouts) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    FTimeouts = Timeouts;
    return true;
}

bool TRemoteDevice::Setup(DWORD InQueue, DWORD OutQueue) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    if (InQueue > TTransmitQueue::LargestBytes) {
        errno = ENOMEM;
        return false;
    }
    if (!FTx.SetSize(OutQueue)) return false;
    if (InQueue > 0) FInQueueSize = InQueue;
    FChanged.notify_all();
    Wake();
    return true;
}

bool TRemoteDevice::SetMask(DWORD Mask) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    FEvents.SetMask(Mask);
    FChanged.notify_all();
    return true;
}

bool TRemoteDevice::WaitEvent(DWORD& Mask) {
    struct TWatcher {
        TRemoteDevice& D;
        std::unique_lock<std::mutex>& Guard;
        bool Usable() { return D.Usable(); }
        uint64_t MaskGen() { return D.FEvents.MaskGen(); }
        bool Collect(DWORD& Events) {
            Events = D.FEvents.Collect(!D.FRx.empty());
            return true;
        }
        bool Await() {
            D.FChanged.wait(Guard);
            return true;
        }
    };
    std::unique_lock<std::mutex> Guard(FLock);
    TWatcher Watcher{*this, Guard};
    return WaitForEvents(Watcher, Mask);
}

bool TRemoteDevice::ClearError(DWORD& Errors, COMSTAT* Stat) {
    std::lock_guard<std::mutex> Guard(FLock);
    Errors = 0;
    if (!Usable()) return false;
    Errors = FErrors;
    FErrors = 0;
    if (Stat) {
        // What the socket has not sent yet waits too (in its encoded form).
        int Unsent = 0;
        if (FFd < 0 || ::ioctl(FFd, SIOCOUTQ, &Unsent) != 0) Unsent = 0;
        const size_t Out = FTx.Count() + FInFlight + static_cast<size_t>(std::max(Unsent, 0));
        Stat->cbInQue = static_cast<DWORD>(FRx.size());
        Stat->cbOutQue = static_cast<DWORD>(std::min<size_t>(Out, MAXDWORD));
        Stat->fCtsHold = FDcb.fOutxCtsFlow && !(FModemLines & MS_CTS_ON) && Out > 0;
        Stat->fDsrHold = DsrFlow(FDcb) && !(FModemLines & MS_DSR_ON) && Out > 0;
        Stat->fXoffHold = FTxHeld;
    }
    return true;
}

bool TRemoteDevice::ModemStatus(DWORD& Status) {
    std::lock_guard<std::mutex> Guard(FLock);
    Status = 0;
    if (!Usable()) return false;
    Status = FModemLines;
    return true;
}

bool TRemoteDevice::Escape(DWORD Func) {
    using namespace telnet;
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Reachable()) return false;
    uint8_t Control;
    switch (Func) {
    case SETDTR: Control = ctlDtrOn; break;
    case CLRDTR: Control = ctlDtrOff; break;
    case SETRTS: Control = ctlRtsOn; break;
    case CLRRTS: Control = ctlRtsOff; break;
    case SETBREAK: Control = ctlBreakOn; break;
    case CLRBREAK: Control = ctlBreakOff; break;
    case SETXOFF:
    case SETXON:
        FTxHeld = Func == SETXOFF;
        Wake();
        return true;
    default: errno = EINVAL; return false;
    }
    if (!FControl) return true;
    Request(cpSetControl, {Control});
    Wake();
    return true;
}

bool TRemoteDevice::Purge(DWORD Flags) {
    using namespace telnet;
    std::lock_guard<std::mutex> Guard(FLock);
    if (!Usable()) return false;
    if (!ValidPurgeFlags(Flags)) {
        errno = EINVAL;
        return false;
    }
    FTx.Purge(Flags);
    if (Flags & PURGE_RXABORT) ++FRxAbortGen;
    if (Flags & PURGE_RXCLEAR) {
        const bool WasFull = FRx.size() >= FInQueueSize;
        FRx.clear();
        if (WasFull) Wake();
    }
    const uint8_t Which = ((Flags & PURGE_RXCLEAR) ? purgeRx : 0) | ((Flags & PURGE_TXCLEAR) ? purgeTx : 0);
    if (FControl && Which != 0 && !FSendFailed && !FHungUp) {
        Request(cpPurgeData, {Which});
        Wake();
    }
    FChanged.notify_all();
    return true;
}

bool TRemoteDevice::Read(void* Buffer, DWORD Count, DWORD& Done) {
    struct TSource {
        TRemoteDevice& D;
        std::unique_lock<std::mutex>& Guard;
        bool Usable() { return D.Usable(); }
        uint64_t RxAbortGen() { return D.FRxAbortGen; }
        long Take(uint8_t* Out, DWORD Want, TClock::time_point) {
            if (D.FRx.empty()) return 0;
            const bool WasFull = D.FRx.size() >= D.FInQueueSize;
            const DWORD N = MoveFront(D.FRx, Out, Want);
            D.FEvents.BytesRead();
            if (WasFull) D.Wake(); // the I/O thread stopped taking in
            // A lost connection's last bytes read: waiters see the loss now.
            if (D.FHungUp && D.FRx.empty()) D.FChanged.notify_all();
            return N;
        }
        bool Await(TClock::time_point Until, DWORD) {
            if (D.FHungUp) return true; // nothing more comes
            WaitUntil(D.FChanged, Guard, Until);
            return true;
        }
    };
    std::unique_lock<std::mutex> Guard(FLock);
    TSource Source{*this, Guard};
    return ReadWithinTimeouts(Source, FTimeouts, static_cast<uint8_t*>(Buffer), Count, Done);
}

bool TRemoteDevice::Write(const void* Buffer, DWORD Count, DWORD& Done) {
    struct TSink {
        TRemoteDevice& D;
        std::unique_lock<std::mutex>& Guard;
        bool Usable() { return D.Usable(); }
        uint64_t TxAbortGen() { return D.FTx.AbortGen(); }
        bool Put(const uint8_t* In, DWORD Count, TClock::time_point, DWORD& Taken) {
            Taken = 0;
            if (!D.Reachable()) return false;
            const bool WasEmpty = D.FTx.Empty();
            Taken = static_cast<DWORD>(D.FTx.Put(In, Count));
            if (Taken == 0) return true;
            D.FTxPending = true;
            if (WasEmpty) D.Wake();
            return true;
        }
        bool Await(TClock::time_point Deadline) {
            WaitUntil(D.FChanged, Guard, Deadline);
            return true;
        }
    };
    std::unique_lock<std::mutex> Guard(FLock);
    TSink Sink{*this, Guard};
    const auto Deadline = WriteDeadline(FTimeouts, Count, TClock::now());
    return WriteWithinTimeouts(Sink, Deadline, static_cast<const uint8_t*>(Buffer), Count, Done);
}

void TRemoteDevice::Cancel() {
    std::lock_guard<std::mutex> Guard(FLock);
    FCancelled = true;
    FChanged.notify_all();
}

void TRemoteDevice::Close() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        if (FClosed) return;
        FClosed = true;
        FStop = true;
        FChanged.notify_all();
    }
    Wake();
    if (FThread.joinable()) FThread.join();
    std::lock_guard<std::mutex> Guard(FLock);
    if (FFd >= 0) {
        ::shutdown(FFd, SHUT_RDWR);
        ::close(FFd);
    }
    FWake.Close();
    FFd = -1;
}

// One connection being made, shared by the opening thread and the thread
// that makes it: lookup, connect and negotiation. The opening thread waits
// for Done or gives up; Cancel, and a cancel of the device while it
// negotiates, end the making early.
struct TOpening {
    // The making thread.
    void Run(const TRemoteAddress& Address) {
        int Err = 0;
        std::shared_ptr<TRemoteDevice> Made;
        const int Fd = Connect(Address, Err, ConnectMs, Cancel.Fd());
        if (Fd >= 0) {
            TWakeFd Wake;
            if (!Wake.Valid()) {
                Err = errno;
                ::close(Fd);
            } else {
                Made = std::make_shared<TRemoteDevice>(Fd, std::move(Wake), Address.Control);
                {
                    std::lock_guard<std::mutex> Guard(Lock);
                    if (GivenUp) Made->Cancel();
                    Device = Made;
                }
                if (!Made->Start(Err)) Made.reset();
            }
        }
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Errno = Made ? 0 : Err;
            Device = GivenUp ? nullptr : Made;
        }
        Done.Ring();
        // A connection nobody waits for any more ends here, on this thread.
    }

    const TWakeFd Cancel;
    const TWakeFd Done;
    std::mutex Lock;
    bool GivenUp = false;
    std::shared_ptr<TRemoteDevice> Device; // the connection, once made
    int Errno = 0;
};

} // namespace

bool ParseRemoteUrl(const std::string& Url, TRemoteAddress& Address) {
    TRemoteAddress A;
    std::string Rest;
    for (auto [Scheme, Control] : {std::pair{"rfc2217://", true}, std::pair{"tcp://", false}}) {
        const size_t Len = std::strlen(Scheme);
        if (Url.compare(0, Len, Scheme) == 0) {
            A.Control = Control;
            Rest = Url.substr(Len);
            break;
        }
    }
    if (Rest.empty()) return false;
    size_t Colon;
    if (Rest[0] == '[') {
        const size_t Close = Rest.find(']');
        if (Close == std::string::npos || Close + 1 >= Rest.size() || Rest[Close + 1] != ':') return false;
        A.Host = Rest.substr(1, Close - 1);
        Colon = Close + 1;
    } else {
        Colon = Rest.rfind(':');
        if (Colon == std::string::npos) return false;
        A.Host = Rest.substr(0, Colon);
        if (A.Host.find(':') != std::string::npos) return false; // an IPv6 address needs its brackets
    }
    if (A.Host.empty() || A.Host.find_first_of(" \t/[]@") != std::string::npos) return false;
    const std::string Port = Rest.substr(Colon + 1);
    if (Port.empty() || Port.size() > 5 || Port.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long Number = std::stoul(Port);
    if (Number == 0 || Number > 65535) return false;
    A.Port = static_cast<uint16_t>(Number);
    Address = A;
    return true;
}

bool RemoteAnswers(const std::string& Url, int TimeoutMs) {
    TRemoteAddress Address;
    if (!ParseRemoteUrl(Url, Address)) return false;
    int Errno = 0;
    const int Fd = Connect(Address, Errno, TimeoutMs);
    if (Fd < 0) return false;
    ::close(Fd);
    return true;
}

std::string ExplainRemoteError(int Errno) {
    switch (Errno) {
    case 0: return "";
    case ECONNREFUSED: return "connection refused";
    case RemoteHostNotFound: return "host not found";
    case EAGAIN: return "the host name could not be looked up now";
    case ETIMEDOUT: return "timed out";
    case EHOSTUNREACH: return "no route to the host";
    case ENETUNREACH: return "network unreachable";
    case ECONNRESET: return "the server closed the connection";
    case EPROTONOSUPPORT: return "the server does not take serial port control";
    case RemoteNotReading: return "the server does not read";
    case ECANCELED: return "cancelled";
    case EIO: return "the connection ended";
    default: break;
    }
    return ErrnoText(Errno);
}

std::shared_ptr<TCommDevice> OpenRemoteDevice(const std::string& Url, int& Errno, const TOpenWait& Wait) {
    TRemoteAddress Address;
    if (!ParseRemoteUrl(Url, Address)) {
        Errno = EINVAL;
        return nullptr;
    }
    auto Job = std::make_shared<TOpening>();
    if (!Job->Cancel.Valid() || !Job->Done.Valid()) {
        Errno = errno;
        return nullptr;
    }
    try {
        std::thread([Job, Address] { Job->Run(Address); }).detach();
    } catch (const std::system_error&) {
        Errno = EAGAIN;
        return nullptr;
    }
    const bool Ready = AwaitOpen(Job->Done.Fd(), Wait);
    std::lock_guard<std::mutex> Guard(Job->Lock);
    if (!Ready) {
        // Given up: the thread ends the connection it made or is making,
        // whenever its lookup lets it; nothing here waits for that.
        Job->GivenUp = true;
        if (Job->Device) Job->Device->Cancel();
        Job->Device.reset();
        Job->Cancel.Ring();
        Errno = ECANCELED;
        return nullptr;
    }
    Errno = Job->Errno;
    return std::move(Job->Device);
}

} // namespace bp
