// The serial device API the serial component calls: open a port by its name
// "\\.\COMn", program it with a DCB, wait for its events, move bytes, close it.
// Every call may be made from any thread, also while another thread waits in
// WaitCommEvent on the same handle. No Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bp {

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using HANDLE = void*;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});

// Access, sharing and creation values of CreateFileA. Only read-write access to
// an existing device without sharing is offered.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;

// DCB field values.
constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_TOGGLE = 3;
constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

// Event mask bits of SetCommMask and WaitCommEvent.
constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD EV_RXFLAG = 0x0002;
constexpr DWORD EV_TXEMPTY = 0x0004;
constexpr DWORD EV_CTS = 0x0008;
constexpr DWORD EV_DSR = 0x0010;
constexpr DWORD EV_RLSD = 0x0020;
constexpr DWORD EV_BREAK = 0x0040;
constexpr DWORD EV_ERR = 0x0080;
constexpr DWORD EV_RING = 0x0100;

// Error flags of ClearCommError.
constexpr DWORD CE_RXOVER = 0x0001;
constexpr DWORD CE_OVERRUN = 0x0002;
constexpr DWORD CE_RXPARITY = 0x0004;
constexpr DWORD CE_FRAME = 0x0008;
constexpr DWORD CE_BREAK = 0x0010;

// Modem status bits of GetCommModemStatus.
constexpr DWORD MS_CTS_ON = 0x0010;
constexpr DWORD MS_DSR_ON = 0x0020;
constexpr DWORD MS_RING_ON = 0x0040;
constexpr DWORD MS_RLSD_ON = 0x0080;

// Functions of EscapeCommFunction.
constexpr DWORD SETXOFF = 1;
constexpr DWORD SETXON = 2;
constexpr DWORD SETRTS = 3;
constexpr DWORD CLRRTS = 4;
constexpr DWORD SETDTR = 5;
constexpr DWORD CLRDTR = 6;
constexpr DWORD SETBREAK = 8;
constexpr DWORD CLRBREAK = 9;

// Flags of PurgeComm.
constexpr DWORD PURGE_TXABORT = 0x0001;
constexpr DWORD PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004;
constexpr DWORD PURGE_RXCLEAR = 0x0008;

// The device control block: line settings and flow control of a port.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28);

// The 32-bit word that holds fBinary to fAbortOnError, bit 0 first.
DWORD DcbFlags(const DCB& Dcb);
void SetDcbFlags(DCB& Dcb, DWORD Flags);

// Read and write time-outs in ms. All zero: a read waits for the whole count,
// a write until the device has taken every byte.
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};

struct OVERLAPPED; // never used: every call is synchronous
struct SECURITY_ATTRIBUTES;

HANDLE CreateFileA(const char* FileName, DWORD DesiredAccess, DWORD ShareMode,
                   SECURITY_ATTRIBUTES* SecurityAttributes, DWORD CreationDisposition,
                   DWORD FlagsAndAttributes, HANDLE TemplateFile);
BOOL CloseHandle(HANDLE Handle);
BOOL GetCommState(HANDLE Handle, DCB* Dcb);
BOOL SetCommState(HANDLE Handle, DCB* Dcb);
BOOL GetCommTimeouts(HANDLE Handle, COMMTIMEOUTS* Timeouts);
BOOL SetCommTimeouts(HANDLE Handle, COMMTIMEOUTS* Timeouts);
BOOL SetupComm(HANDLE Handle, DWORD InQueue, DWORD OutQueue);
BOOL SetCommMask(HANDLE Handle, DWORD EvtMask);
BOOL WaitCommEvent(HANDLE Handle, DWORD* EvtMask, OVERLAPPED* Overlapped);
BOOL ClearCommError(HANDLE Handle, DWORD* Errors, COMSTAT* Stat);
BOOL GetCommModemStatus(HANDLE Handle, DWORD* ModemStat);
BOOL EscapeCommFunction(HANDLE Handle, DWORD Func);
BOOL PurgeComm(HANDLE Handle, DWORD Flags);
BOOL ReadFile(HANDLE Handle, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead,
              OVERLAPPED* Overlapped);
BOOL WriteFile(HANDLE Handle, const void* Buffer, DWORD NumberOfBytesToWrite,
               DWORD* NumberOfBytesWritten, OVERLAPPED* Overlapped);

// Ends every read, write and event wait in progress on the handle and makes
// later ones fail at once; the handle must be closed next. A closing port
// calls it so that a thread stuck in a write on a stalled line lets go.
BOOL CancelCommIo(HANDLE Handle);

// The error number (errno value) of the calling thread's last failed call.
DWORD GetLastError();

class TCommDevice;

// Opens a device by its "\\.\COMn" name; on failure returns null and sets
// Errno. Tests replace it to plug in a device of their own.
using TDeviceOpener = std::function<std::shared_ptr<TCommDevice>(const std::string& Name, int& Errno)>;

// Installs the opener CreateFileA uses and returns the one it replaces; an
// empty opener restores the system's (loopback on COM0, the ports otherwise).
TDeviceOpener SetDeviceOpener(TDeviceOpener Opener);

// The system's opener, for a replacement that wants to pass some names on.
std::shared_ptr<TCommDevice> OpenSystemDevice(const std::string& Name, int& Errno);

} // namespace bp
