// SPDX-License-Identifier: GPL-3.0-or-later
// TSerialCom: settings, the DCB mapping, the open/close state machine, the
// line setters, events and line errors, modem lines, queues and transfers.
#include "serial/SerialCom.h"

#include <limits>
#include <system_error>

namespace bp {

namespace {

// Runs a serial port through the Win32-style comm calls. Open gets the handle, starts the
// TComThread watcher and then programs the device from the stored settings; Close takes this down
// in reverse. The watcher calls back through TakeLineErrors and Notify, so event handlers run on
// its thread and share the handle and the kept error bits with the owner's thread. Asking the
// device for its status also clears its pending errors, so what is not returned at once is kept
// until ComErrors collects it.
const char* const OpenMessage = "Unable to open serial port";
const char* const ParamsMessage = "Unable to set parameters of serial port";
const char* const TimeoutsMessage = "Unable to set timeouts of serial port";
const char* const BuffersMessage = "Unable to allocate buffers for serial port";
const char* const ControlMessage = "Unable to control serial port";
const char* const StatusMessage = "Unable to read status of serial port";
const char* const PurgeMessage = "Unable to purge serial port";
const char* const WriteMessage = "Unable to write serial port";
const char* const ReadMessage = "Unable to read serial port";

// Every event but evRxFlag maps bit i of the set to bit i of the device mask.
DWORD EventMask(TEvents Events) {
    TEvents Programmed = Events;
    // evRxFlag stays in FEvents but is never asked of the device.
    Programmed.Exclude(evRxFlag);
    return Programmed.Bits();
}

// Keeps the four line errors; other flags, such as a receive queue overflow, are dropped.
uint8_t ErrorBits(DWORD Errors) {
    TComErrors E;
    if (Errors & CE_FRAME) E.Include(ceFrame);
    if (Errors & CE_RXPARITY) E.Include(ceParity);
    if (Errors & CE_OVERRUN) E.Include(ceOverrun);
    if (Errors & CE_BREAK) E.Include(ceBreak);
    return E.Bits();
}

} // namespace

TSerialCom::TSerialCom(TComponent* AOwner) : TComponent(AOwner), FHandle(INVALID_HANDLE_VALUE) {}

TSerialCom::~TSerialCom() {
    // An OnClose that raises must not leave a destructor: the watcher is then
    // stopped and the device closed all the same.
    try {
        Close();
    } catch (...) {
        // The raise left Close before the watcher was deleted and with FConnected still true, so
        // this second call does the whole job with no handler to raise again.
        OnClose = nullptr;
        Close();
    }
}

void TSerialCom::SetDataBits(TDataBits V) {
    if (V < 5 || V > 8) throw ERangeError();
    FDataBits = V;
}

// Port 12 gives \\.\COM12; Windows needs the prefix for ports above COM9.
std::string TSerialCom::GetDeviceName() const { return "\\\\.\\COM" + std::to_string(FPort); }

void TSerialCom::OpenDevice() {
    TCommError Why;
    // Share mode 0 asks for sole use. No overlapped flag is given, matching the null overlapped
    // pointers in Read, Write and the watcher's wait.
    HANDLE H = CreateFileA(GetDeviceName().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr,
                           &Why, OpenWait);
    FHandle = H;
    if (H == INVALID_HANDLE_VALUE) throw EComOpen(OpenMessage, std::move(Why));
}

void TSerialCom::CloseDevice() {
    if (HandleValid()) CloseHandle(FHandle.load());
    FHandle = INVALID_HANDLE_VALUE;
}

void TSerialCom::Open() {
    // Opening a connected port closes it first, OnClose included; if that handler raises, Open
    // ends here with the port still connected.
    Close();
    // Cleared before the watcher starts: a handler may take errors (through
    // RxQue) before Open has finished, and those are this port's.
    FKeptErrors = 0;
    OpenDevice();
    try {
        try {
            // The watcher already waits while the settings are applied; its event mask is
            // programmed as their last step.
            FThread = new TComThread(this);
        } catch (const std::system_error& E) {
            // No watcher thread could be made: the port cannot be served.
            TCommError Why;
            Why.Call = "watcher thread";
            Why.Errno = E.code().value();
            Why.Reason = "no thread could be started to watch the port: " + E.code().message();
            throw EComOpen(OpenMessage, std::move(Why));
        }
        ApplySettings();
    } catch (...) {
        // A port that could not be set up is not left half open: no watcher,
        // no device. It was never connected, so OnClose is not called.
        delete FThread;
        FThread = nullptr;
        CloseDevice();
        throw;
    }
    // Set only after the setup succeeded: from here the line setters reach the device and
    // TakeLineErrors works.
    FConnected = true;
    // A break asked for while closed was only remembered; now it goes onto the line.
    if (FTxBreak) SetTxBreak(true);
    // Outside the try block: if OnOpen raises, the port stays open and connected.
    if (OnOpen) OnOpen(this);
}

void TSerialCom::Close() {
    if (FConnected) {
        // Called first, while the device and the watcher still work. If it raises, nothing has
        // been closed yet.
        if (OnClose) OnClose(this);
        // Before CloseDevice, because the watcher's destructor uses the handle to end its wait. It
        // also waits for that thread, so Close must not be called from a handler running there.
        delete FThread;
        FThread = nullptr;
        FConnected = false;
    }
    CloseDevice();
}

void TSerialCom::ApplySettings() {
    HANDLE H = FHandle.load();
    DCB Dcb{};
    // A DCB the device could not fill starts from zero with its length set.
    if (!GetCommState(H, &Dcb)) {
        Dcb = DCB{};
        Dcb.DCBlength = sizeof(DCB);
    }
    // A quarter of the receive queue: at 4096 bytes, XOFF goes out when 1024 are free and XON when
    // 1024 are left unread. The DCB fields hold 16 bits, so a size of 262144 (65536 after the
    // division) no longer fits.
    const uint16_t Lim = RangeChecked<uint16_t>(FRxBufSize / 4);
    // Clears what the device reported, so flags not set below, such as fNull and fAbortOnError,
    // stay off.
    SetDcbFlags(Dcb, 0);
    Dcb.BaudRate = FBaudRate;
    Dcb.fBinary = 1;
    Dcb.fParity = 1;
    Dcb.fOutxCtsFlow = FRTSControl == rtsFlow;
    Dcb.fOutxDsrFlow = FDTRControl == dtrFlow;
    // FDTRState counts only without handshake; with it the driver moves the line.
    if (FDTRControl == dtrFlow) Dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    else Dcb.fDtrControl = FDTRState ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    Dcb.fTXContinueOnXoff = 1;
    Dcb.fOutX = Dcb.fInX = FXONXOFFControl ? 1 : 0;
    switch (FRTSControl) {
    case rtsFlow: Dcb.fRtsControl = RTS_CONTROL_HANDSHAKE; break;
    case rtsDirection: Dcb.fRtsControl = RTS_CONTROL_TOGGLE; break;
    case rtsNone: Dcb.fRtsControl = FRTSState ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE; break;
    }
    Dcb.XonLim = Lim;
    Dcb.XoffLim = Lim;
    Dcb.ByteSize = FDataBits;
    Dcb.Parity = static_cast<BYTE>(FParity);
    Dcb.StopBits = static_cast<BYTE>(FStopBits);
    Dcb.XonChar = 0x11;
    Dcb.XoffChar = 0x13;
    TCommError Why;
    if (!SetCommState(H, &Dcb, &Why)) throw EComState(ParamsMessage, std::move(Why));

    COMMTIMEOUTS Timeouts{};
    // The result can be ignored, as all five fields are set below.
    GetCommTimeouts(H, &Timeouts);
    Timeouts.ReadIntervalTimeout = FRxToInterval;
    Timeouts.ReadTotalTimeoutMultiplier = FRxToMulti;
    Timeouts.ReadTotalTimeoutConstant = FRxToConstant;
    Timeouts.WriteTotalTimeoutMultiplier = FTxToMulti;
    Timeouts.WriteTotalTimeoutConstant = FTxToConstant;
    if (!SetCommTimeouts(H, &Timeouts, &Why)) throw EComState(TimeoutsMessage, std::move(Why));

    const DWORD TxSize = RangeChecked<DWORD>(FTxBufSize);
    const DWORD RxSize = RangeChecked<DWORD>(FRxBufSize);
    if (!SetupComm(H, RxSize, TxSize, &Why)) throw EComState(BuffersMessage, std::move(Why));

    // Last, so that events are asked for once line, timeouts and queues are set.
    SetEvents(Events());
}

// Drives one line of a connected port.
void TSerialCom::Escape(DWORD Func) {
    TCommError Why;
    if (!EscapeCommFunction(FHandle.load(), Func, &Why)) throw EComStatus(ControlMessage, std::move(Why));
}

void TSerialCom::SetDTRState(bool V) {
    // While connected under flow control the request is dropped without being stored; on a closed
    // port it is stored in either mode.
    if (FConnected && FDTRControl != dtrNone) return;
    FDTRState = V;
    if (FConnected) Escape(V ? SETDTR : CLRDTR);
}

void TSerialCom::SetRTSState(bool V) {
    // Covers rtsDirection as well as rtsFlow, since both leave RTS to the driver.
    if (FConnected && FRTSControl != rtsNone) return;
    FRTSState = V;
    if (FConnected) Escape(V ? SETRTS : CLRRTS);
}

void TSerialCom::SetTxBreak(bool V) {
    // Close does not reset this, so a break left on returns at the next Open.
    FTxBreak = V;
    if (FConnected) Escape(V ? SETBREAK : CLRBREAK);
}

void TSerialCom::SetEvents(TEvents V) {
    FEvents = V.Bits();
    // Tests the handle, not FConnected, because ApplySettings calls this before the port counts as
    // connected. A new mask also ends the wait in progress, so the watcher waits again with it.
    if (HandleValid()) SetCommMask(FHandle.load(), EventMask(V));
}

void TSerialCom::KeepErrors(DWORD Errors) {
    // Added atomically, since the watcher and a caller of RxQue or TxQue may both keep errors.
    if (uint8_t Bits = ErrorBits(Errors)) FKeptErrors.fetch_or(Bits);
}

void TSerialCom::TakeLineErrors() {
    // The watcher calls this before Notify, so an OnError handler finds the error through
    // ComErrors.
    if (!FConnected) return;
    DWORD Errors = 0;
    ClearCommError(FHandle.load(), &Errors, nullptr);
    KeepErrors(Errors);
}

void TSerialCom::Notify(DWORD EventBit) {
    const TNotifyEvent* Handler = nullptr;
    switch (EventBit) {
    case EV_ERR: Handler = &OnError; break;
    case EV_BREAK: Handler = &OnRxBreak; break;
    case EV_RXCHAR: Handler = &OnRxChar; break;
    case EV_TXEMPTY: Handler = &OnTxEmpty; break;
    case EV_RING: Handler = &OnRI; break;
    case EV_CTS: Handler = &OnCTS; break;
    case EV_DSR: Handler = &OnDSR; break;
    case EV_RLSD: Handler = &OnDCD; break;
    }
    // An unlisted bit or an unassigned handler does nothing.
    if (Handler && *Handler) (*Handler)(this);
}

TComErrors TSerialCom::ComErrors() {
    if (!FConnected) return TComErrors();
    DWORD Errors = 0;
    ClearCommError(FHandle.load(), &Errors, nullptr);
    // Kept parity (2) and a new framing error (1) give 3. The exchange reads and empties in one
    // step, so a bit the watcher adds meanwhile waits for the next call.
    return TComErrors::FromBits(static_cast<uint8_t>(ErrorBits(Errors) | FKeptErrors.exchange(0)));
}

COMSTAT TSerialCom::QueueStat() {
    DWORD Errors = 0;
    COMSTAT Stat{};
    TCommError Why;
    if (!ClearCommError(FHandle.load(), &Errors, &Stat, &Why)) throw EComStatus(StatusMessage, std::move(Why));
    // Reading the queue counts cleared the device's errors; without this they would be lost to
    // ComErrors.
    KeepErrors(Errors);
    return Stat;
}

int32_t TSerialCom::RxQue() { return RangeChecked<int32_t>(QueueStat().cbInQue); }

int32_t TSerialCom::TxQue() { return RangeChecked<int32_t>(QueueStat().cbOutQue); }

bool TSerialCom::ModemBit(DWORD Bit) {
    DWORD Status = 0;
    // A failed call leaves Status 0, so the line reads as off and nothing is raised.
    GetCommModemStatus(FHandle.load(), &Status);
    return (Status & Bit) != 0;
}

bool TSerialCom::CTSState() { return ModemBit(MS_CTS_ON); }
bool TSerialCom::DSRState() { return ModemBit(MS_DSR_ON); }
bool TSerialCom::DCDState() { return ModemBit(MS_RLSD_ON); }
bool TSerialCom::RIState() { return ModemBit(MS_RING_ON); }

int32_t TSerialCom::Write(const void* Buffer, int32_t Count) {
    // Refused before the cast, which would turn -1 into 4294967295.
    if (Count < 0) throw ERangeError();
    DWORD Done = 0;
    TCommError Why;
    if (!WriteFile(FHandle.load(), Buffer, static_cast<DWORD>(Count), &Done, nullptr, &Why))
        throw EComWriteError(WriteMessage, std::move(Why));
    // May be less than Count when the write timeout runs out first.
    return static_cast<int32_t>(Done);
}

int32_t TSerialCom::Read(void* Buffer, int32_t Count) {
    if (Count < 0) throw ERangeError();
    DWORD Done = 0;
    TCommError Why;
    if (!ReadFile(FHandle.load(), Buffer, static_cast<DWORD>(Count), &Done, nullptr, &Why))
        throw EComReadError(ReadMessage, std::move(Why));
    // Running into the read timeouts is no error: the result is then short, or 0.
    return static_cast<int32_t>(Done);
}

int32_t TSerialCom::WriteString(const std::string& Text) {
    return Write(Text.data(), RangeChecked<int32_t>(Text.size()));
}

int32_t TSerialCom::ReadString(std::string& Text, int32_t Count) {
    if (Count < 0) throw ERangeError();
    Text.resize(static_cast<size_t>(Count));
    int32_t N = Read(Text.data(), Count);
    // Cut to what arrived: 64 asked for and 10 received leave 10 characters. If Read raises, Text
    // keeps the length Count.
    Text.resize(static_cast<size_t>(N));
    return N;
}

void TSerialCom::Purge(DWORD Flags) {
    TCommError Why;
    if (!PurgeComm(FHandle.load(), Flags, &Why)) throw EComPurge(PurgeMessage, std::move(Why));
}

// The ABORT flag ends transfers in progress, the CLEAR flag empties the queue.
void TSerialCom::RxPurge() { Purge(PURGE_RXABORT | PURGE_RXCLEAR); }

void TSerialCom::TxPurge() { Purge(PURGE_TXABORT | PURGE_TXCLEAR); }

} // namespace bp
