// SPDX-License-Identifier: GPL-3.0-or-later
// The serial device API the serial component calls: open a port by its name
// "\\.\COMn", program it with a DCB, wait for its events, move bytes, close it.
// Every call may be made from any thread, also while another thread waits in
// WaitCommEvent on the same handle. No Qt.
#pragma once

#include "platform/device/CommError.h"
#include "platform/device/CommTypes.h"
#include "platform/device/OpenWait.h"

namespace bp {

struct OVERLAPPED; // never used: every call is synchronous
struct SECURITY_ATTRIBUTES;

// A call that takes an Error fills it when it fails: the call, its errno, and
// for an open the reason in words (no such port, not a serial device,
// permission, in use), for SetCommState the setting refused. The caller asks
// for it where the call failed; nothing of it is kept anywhere else.
// CreateFileA waits for an open that takes long (a remote port) with Wait,
// which may give it up (see OpenWait.h).
HANDLE CreateFileA(const char* FileName, DWORD DesiredAccess, DWORD ShareMode, SECURITY_ATTRIBUTES* SecurityAttributes,
                   DWORD CreationDisposition, DWORD FlagsAndAttributes, HANDLE TemplateFile,
                   TCommError* Error = nullptr, const TOpenWait& Wait = {});
BOOL CloseHandle(HANDLE Handle);
BOOL GetCommState(HANDLE Handle, DCB* Dcb);
BOOL SetCommState(HANDLE Handle, DCB* Dcb, TCommError* Error = nullptr);
BOOL GetCommTimeouts(HANDLE Handle, COMMTIMEOUTS* Timeouts);
BOOL SetCommTimeouts(HANDLE Handle, COMMTIMEOUTS* Timeouts, TCommError* Error = nullptr);
BOOL SetupComm(HANDLE Handle, DWORD InQueue, DWORD OutQueue, TCommError* Error = nullptr);
BOOL SetCommMask(HANDLE Handle, DWORD EvtMask);
BOOL WaitCommEvent(HANDLE Handle, DWORD* EvtMask, OVERLAPPED* Overlapped);
BOOL ClearCommError(HANDLE Handle, DWORD* Errors, COMSTAT* Stat, TCommError* Error = nullptr);
BOOL GetCommModemStatus(HANDLE Handle, DWORD* ModemStat);
BOOL EscapeCommFunction(HANDLE Handle, DWORD Func, TCommError* Error = nullptr);
BOOL PurgeComm(HANDLE Handle, DWORD Flags, TCommError* Error = nullptr);
BOOL ReadFile(HANDLE Handle, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead, OVERLAPPED* Overlapped,
              TCommError* Error = nullptr);
BOOL WriteFile(HANDLE Handle, const void* Buffer, DWORD NumberOfBytesToWrite, DWORD* NumberOfBytesWritten,
               OVERLAPPED* Overlapped, TCommError* Error = nullptr);

// Ends every read, write and event wait in progress on the handle and makes
// later ones fail at once; the handle must be closed next. A closing port
// calls it so that a thread stuck in a write on a stalled line lets go.
BOOL CancelCommIo(HANDLE Handle);

} // namespace bp
