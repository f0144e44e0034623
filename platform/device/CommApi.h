// The serial device API the serial component calls: open a port by its name
// "\\.\COMn", program it with a DCB, wait for its events, move bytes, close it.
// Every call may be made from any thread, also while another thread waits in
// WaitCommEvent on the same handle. No Qt.
#pragma once

#include "platform/device/CommTypes.h"

namespace bp {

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

} // namespace bp
