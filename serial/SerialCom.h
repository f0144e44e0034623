// SPDX-License-Identifier: GPL-3.0-or-later
// TSerialCom: a component that owns one serial port -- its settings, opening
// and closing, the modem lines and break, the event watcher thread that calls
// the handlers, line errors, queue counts and raw transfers. No Qt.
// Threads: construction, destruction, Open, Close and the setters run on the
// owner's thread. The On* handlers (but OnOpen/OnClose) run on the watcher
// thread; while it waits, any thread may set Events, read the queues, errors
// and modem lines, drive the lines, Read and Write. A handler must never call
// Open or Close nor free the component: both wait for the watcher.
#pragma once

#include "platform/Base.h"
#include "platform/Set.h"
#include "platform/device/CommApi.h"
#include "serial/ComErrors.h"
#include "serial/ComThread.h"
#include "serial/PortSettings.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace bp {

enum TEvent : uint8_t { evRxChar, evRxFlag, evTxEmpty, evCTS, evDSR, evDCD, evBreak, evError, evRing };
using TEvents = TSet<TEvent, uint16_t>;

// Why a failure of the component happened: the device call, its errno, the
// setting refused and the reason in words, for whoever reports it to say why.
// Shared, so that copying the exception that carries it cannot fail.
class TComCause {
public:
    const TCommError& Cause() const { return *FCause; }

protected:
    explicit TComCause(TCommError ACause) : FCause(std::make_shared<const TCommError>(std::move(ACause))) {}
    ~TComCause() = default;

private:
    std::shared_ptr<const TCommError> FCause;
};

// Failures of the component. Each carries its one fixed message, and the
// cause it had where it happened.
class EComError : public Exception, public TComCause {
public:
    explicit EComError(const std::string& Msg, TCommError ACause = {}) : Exception(Msg), TComCause(std::move(ACause)) {}
};
class EComOpen : public EComError {
public:
    using EComError::EComError;
};
class EComState : public EComError {
public:
    using EComError::EComError;
};
class EComStatus : public EComError {
public:
    using EComError::EComError;
};
class EComPurge : public EComError {
public:
    using EComError::EComError;
};

// A failed Write or Read: the transfer errors callers catch (EWriteError,
// EReadError for a read), with the device call's cause along.
class EComWriteError : public EWriteError, public TComCause {
public:
    explicit EComWriteError(const std::string& Msg, TCommError ACause = {})
        : EWriteError(Msg), TComCause(std::move(ACause)) {}
};
class EComReadError : public EReadError, public TComCause {
public:
    explicit EComReadError(const std::string& Msg, TCommError ACause = {})
        : EReadError(Msg), TComCause(std::move(ACause)) {}
};

// The cause a failure of the component carries; null for any other error (a
// count out of range, no memory).
inline const TCommError* CommCause(const std::exception& E) {
    const auto* Caused = dynamic_cast<const TComCause*>(&E);
    return Caused ? &Caused->Cause() : nullptr;
}

class TSerialCom : public TComponent, private TComWatched {
public:
    explicit TSerialCom(TComponent* AOwner = nullptr);
    ~TSerialCom() override;

    // Closes a port that is open, opens the device and programs it from the
    // settings; raises on failure and then leaves no device or watcher behind.
    void Open();
    // Calls OnClose, stops the watcher and closes the device. Safe when closed.
    void Close();

    uint8_t Port() const { return FPort; }
    void SetPort(uint8_t V) { FPort = V; }
    uint32_t BaudRate() const { return FBaudRate; }
    void SetBaudRate(uint32_t V) { FBaudRate = V; }
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits V);
    TParity Parity() const { return FParity; }
    void SetParity(TParity V) { FParity = V; }
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits V) { FStopBits = V; }
    bool Connected() const { return FConnected.load(); }
    TComErrors ComErrors();
    int32_t RxQue();
    int32_t TxQue();
    int32_t RxBufSize() const { return FRxBufSize; }
    void SetRxBufSize(int32_t V) { FRxBufSize = V; }
    int32_t TxBufSize() const { return FTxBufSize; }
    void SetTxBufSize(int32_t V) { FTxBufSize = V; }
    uint32_t RxToInterval() const { return FRxToInterval; }
    void SetRxToInterval(uint32_t V) { FRxToInterval = V; }
    uint32_t RxToMulti() const { return FRxToMulti; }
    void SetRxToMulti(uint32_t V) { FRxToMulti = V; }
    uint32_t RxToConstant() const { return FRxToConstant; }
    void SetRxToConstant(uint32_t V) { FRxToConstant = V; }
    uint32_t TxToMulti() const { return FTxToMulti; }
    void SetTxToMulti(uint32_t V) { FTxToMulti = V; }
    uint32_t TxToConstant() const { return FTxToConstant; }
    void SetTxToConstant(uint32_t V) { FTxToConstant = V; }
    TEvents Events() const { return TEvents::FromBits(FEvents.load()); }
    void SetEvents(TEvents V);
    TDTRControl DTRControl() const { return FDTRControl; }
    void SetDTRControl(TDTRControl V) { FDTRControl = V; }
    TRTSControl RTSControl() const { return FRTSControl; }
    void SetRTSControl(TRTSControl V) { FRTSControl = V; }
    bool XONXOFFControl() const { return FXONXOFFControl; }
    void SetXONXOFFControl(bool V) { FXONXOFFControl = V; }
    bool DTRState() const { return FDTRState.load(); }
    void SetDTRState(bool V);
    bool RTSState() const { return FRTSState.load(); }
    void SetRTSState(bool V);
    bool CTSState();
    bool DSRState();
    bool DCDState();
    bool RIState();
    bool TxBreak() const { return FTxBreak.load(); }
    void SetTxBreak(bool V);

    // Raw transfers; a failure raises EWriteError (a failed Read its kind
    // EReadError) with the device call's cause (EComWriteError,
    // EComReadError), a negative count ERangeError.
    int32_t Write(const void* Buffer, int32_t Count);
    int32_t Read(void* Buffer, int32_t Count);
    int32_t WriteString(const std::string& Text);
    int32_t ReadString(std::string& Text, int32_t Count);
    void RxPurge();
    void TxPurge();

    TNotifyEvent OnRxChar;
    TNotifyEvent OnTxEmpty;
    TNotifyEvent OnRxBreak;
    TNotifyEvent OnRI;
    TNotifyEvent OnCTS;
    TNotifyEvent OnDSR;
    TNotifyEvent OnDCD;
    TNotifyEvent OnError;
    TNotifyEvent OnOpen;
    TNotifyEvent OnClose;

    // How Open waits for a device whose open takes long (a remote port's
    // connection): set by the owner on the thread that opens, which it may
    // keep answering; returning false gives the open up. Empty: Open blocks
    // until the device is open or has failed.
    TOpenWait OpenWait;

private:
    // The side the watcher sees.
    HANDLE WatchedHandle() const override { return FHandle.load(); }
    void TakeLineErrors() override;
    void Notify(DWORD EventBit) override;

    std::string GetDeviceName() const;
    bool HandleValid() const { return FHandle.load() != INVALID_HANDLE_VALUE; }
    void OpenDevice();
    void CloseDevice();
    void ApplySettings();
    bool ModemBit(DWORD Bit);
    void KeepErrors(DWORD Errors);
    void Escape(DWORD Func); // raises EComStatus
    COMSTAT QueueStat();     // raises EComStatus; keeps the line errors it takes
    void Purge(DWORD Flags); // raises EComPurge

    std::atomic<HANDLE> FHandle;
    TComThread* FThread = nullptr;
    std::atomic<bool> FConnected{false};
    uint8_t FPort = 1;
    uint32_t FBaudRate = 9600;
    TDataBits FDataBits = 8;
    TParity FParity = prNone;
    TStopBits FStopBits = sbOneStopBit;
    TDTRControl FDTRControl = dtrNone;
    TRTSControl FRTSControl = rtsNone;
    bool FXONXOFFControl = false;
    std::atomic<bool> FDTRState{true};
    std::atomic<bool> FRTSState{true};
    std::atomic<bool> FTxBreak{false};
    int32_t FRxBufSize = 2048;
    int32_t FTxBufSize = 256;
    uint32_t FRxToInterval = 0;
    uint32_t FRxToMulti = 0;
    uint32_t FRxToConstant = 0;
    uint32_t FTxToMulti = 0;
    uint32_t FTxToConstant = 0;
    std::atomic<uint16_t> FEvents{0};
    // Line errors that the dispatch and the queue counts took from the device,
    // kept for the next ComErrors read.
    std::atomic<uint8_t> FKeptErrors{0};
};

} // namespace bp
