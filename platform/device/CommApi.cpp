// SPDX-License-Identifier: GPL-3.0-or-later
// The handle table behind the device API: a handle names a device object
// shared by every call in progress, so closing a handle while another thread
// still uses it never frees the device under that thread.
#include "platform/device/CommApi.h"

#include "platform/device/CommDevice.h"
#include "platform/device/DeviceMaker.h"
#include "platform/device/DeviceNode.h"
#include "platform/device/DeviceRules.h"
#include "platform/device/PortNames.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace bp {

namespace {

// Turns handle-based calls into calls on device objects. CreateFileA makes a device and enters it
// in one process-wide table under a fresh number, which is the handle. The calls on an open handle
// go through WithDevice, which looks the device up, runs one operation on it and turns a false
// result with its errno into FALSE and a TCommError. The table lock covers only the lookup,
// insertion or removal, not the device operation, so a blocked wait or read does not hold up other
// handles. CloseHandle takes the entry out first, then cancels and closes the device.
struct THandleTable {
    std::mutex Lock;
    std::unordered_map<uintptr_t, std::shared_ptr<TCommDevice>> Devices;
    uintptr_t Next = 1;
};

THandleTable& Table() {
    // Built on first use; the language makes that initialization happen once even when threads
    // race for it.
    static THandleTable T;
    return T;
}

// Returns a shared owner, not a reference into the table, so the device outlives the lock and a
// removal of its entry. Null for an unknown handle.
std::shared_ptr<TCommDevice> Lookup(HANDLE Handle) {
    THandleTable& T = Table();
    std::lock_guard<std::mutex> Guard(T.Lock);
    auto It = T.Devices.find(reinterpret_cast<uintptr_t>(Handle));
    if (It == T.Devices.end()) return nullptr;
    return It->second;
}

// Fills Error, when the caller asked for it, for a call that failed with
// Errno: Known holds what the failing side could say beyond the number.
void Describe(TCommError* Error, const char* Call, int Errno, TCommError Known = {}) {
    if (!Error) return;
    Known.Call = Call;
    Known.Errno = Errno;
    // Words the caller supplied win; the general errno text only fills a gap.
    if (Known.Reason.empty()) Known.Reason = ErrnoText(Errno);
    *Error = std::move(Known);
}

BOOL Fail(TCommError* Error, const char* Call, int Errno) {
    Describe(Error, Call, Errno);
    return FALSE;
}

// Runs Device on the handle's device; an unknown handle fails with EBADF.
// A failure is described in Error.
template <typename F> BOOL WithDevice(HANDLE Handle, const char* Call, TCommError* Error, F Device) {
    std::shared_ptr<TCommDevice> D = Lookup(Handle);
    if (!D) return Fail(Error, Call, EBADF);
    // Cleared so that a stale errno from earlier work is not taken for this failure; a device that
    // fails without setting one is reported as EIO.
    errno = 0;
    if (Device(*D)) return TRUE;
    return Fail(Error, Call, errno != 0 ? errno : EIO);
}

} // namespace

HANDLE CreateFileA(const char* FileName, DWORD DesiredAccess, DWORD ShareMode, SECURITY_ATTRIBUTES*,
                   DWORD CreationDisposition, DWORD, HANDLE, TCommError* Error, const TOpenWait& Wait) {
    const char* Call = "CreateFileA";
    // Only exclusive read-write access to an existing device is offered.
    if (FileName == nullptr || DesiredAccess != (GENERIC_READ | GENERIC_WRITE) || ShareMode != 0 ||
        CreationDisposition != OPEN_EXISTING) {
        Fail(Error, Call, EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    int Errno = 0;
    std::shared_ptr<TCommDevice> Device = MakeDevice(FileName, Errno, Wait);
    if (!Device) {
        // Guarantees that a failed open carries a nonzero error number.
        if (Errno == 0) Errno = ENODEV;
        if (Error) {
            // Worded now, while the port is still resolved as the open saw it.
            TCommError Known;
            Known.Reason = ExplainDeviceOpenError(FileName, Errno);
            Describe(Error, Call, Errno, std::move(Known));
        }
        return INVALID_HANDLE_VALUE;
    }
    // Locked only after MakeDevice has returned, so a slow open does not block calls on other
    // ports.
    THandleTable& T = Table();
    std::lock_guard<std::mutex> Guard(T.Lock);
    // Numbers count up from 1 and are not handed out again after a close, so a stale handle fails
    // the lookup instead of reaching a newer port, and a first handle is not null.
    uintptr_t Id = T.Next++;
    T.Devices.emplace(Id, std::move(Device));
    return reinterpret_cast<HANDLE>(Id);
}

BOOL CloseHandle(HANDLE Handle) {
    // Declared outside the block so that Cancel and Close run after the table lock is released.
    std::shared_ptr<TCommDevice> Device;
    {
        THandleTable& T = Table();
        std::lock_guard<std::mutex> Guard(T.Lock);
        auto It = T.Devices.find(reinterpret_cast<uintptr_t>(Handle));
        if (It == T.Devices.end()) return Fail(nullptr, "CloseHandle", EBADF);
        // Removal under the lock lets only one of several racing closers get the device, so its
        // Close runs once; the others find no entry and return FALSE.
        Device = std::move(It->second);
        T.Devices.erase(It);
    }
    // Wake whoever still waits on it, then release the port itself.
    Device->Cancel();
    Device->Close();
    return TRUE;
}

BOOL GetCommState(HANDLE Handle, DCB* Dcb) {
    if (!Dcb) return Fail(nullptr, "GetCommState", EINVAL);
    return WithDevice(Handle, "GetCommState", nullptr, [&](TCommDevice& D) { return D.GetState(*Dcb); });
}

BOOL SetCommState(HANDLE Handle, DCB* Dcb, TCommError* Error) {
    const char* Call = "SetCommState";
    if (!Dcb) return Fail(Error, Call, EINVAL);
    TCommError Refused;
    const BOOL Ok = WithDevice(Handle, Call, Error, [&](TCommDevice& D) {
        if (D.SetState(*Dcb)) return true;
        // Saved because the refusal queries below may change errno, and restored before returning
        // because WithDevice reads it afterwards.
        const int Errno = errno;
        // The rule every device obeys says it first; else the device may know
        // more (a speed its driver cannot make).
        Refused = DcbRefusal(*Dcb);
        if (Refused.Reason.empty()) Refused = D.StateRefusal();
        errno = Errno;
        return false;
    });
    // WithDevice has already filled Error with the plain errno text. This replaces it with the
    // refused setting and its reason, keeping the same number; after an unknown handle Refused is
    // empty and the first description stays.
    if (!Ok && Error && !Refused.Reason.empty()) Describe(Error, Call, Error->Errno, std::move(Refused));
    return Ok;
}

BOOL GetCommTimeouts(HANDLE Handle, COMMTIMEOUTS* Timeouts) {
    if (!Timeouts) return Fail(nullptr, "GetCommTimeouts", EINVAL);
    return WithDevice(Handle, "GetCommTimeouts", nullptr, [&](TCommDevice& D) { return D.GetTimeouts(*Timeouts); });
}

BOOL SetCommTimeouts(HANDLE Handle, COMMTIMEOUTS* Timeouts, TCommError* Error) {
    // Checked before the handle is looked up, so a null record gives EINVAL even when the handle
    // is unknown too.
    if (!Timeouts) return Fail(Error, "SetCommTimeouts", EINVAL);
    return WithDevice(Handle, "SetCommTimeouts", Error, [&](TCommDevice& D) { return D.SetTimeouts(*Timeouts); });
}

BOOL SetupComm(HANDLE Handle, DWORD InQueue, DWORD OutQueue, TCommError* Error) {
    return WithDevice(Handle, "SetupComm", Error, [&](TCommDevice& D) { return D.Setup(InQueue, OutQueue); });
}

BOOL SetCommMask(HANDLE Handle, DWORD EvtMask) {
    return WithDevice(Handle, "SetCommMask", nullptr, [&](TCommDevice& D) { return D.SetMask(EvtMask); });
}

BOOL WaitCommEvent(HANDLE Handle, DWORD* EvtMask, OVERLAPPED*) {
    if (!EvtMask) return Fail(nullptr, "WaitCommEvent", EINVAL);
    *EvtMask = 0;
    return WithDevice(Handle, "WaitCommEvent", nullptr, [&](TCommDevice& D) { return D.WaitEvent(*EvtMask); });
}

BOOL ClearCommError(HANDLE Handle, DWORD* Errors, COMSTAT* Stat, TCommError* Error) {
    // Gives the device a place to write even when the caller passes no Errors. For an unknown
    // handle the caller receives 0 and a zeroed Stat.
    DWORD Local = 0;
    if (Stat) *Stat = COMSTAT{};
    BOOL R = WithDevice(Handle, "ClearCommError", Error, [&](TCommDevice& D) { return D.ClearError(Local, Stat); });
    if (Errors) *Errors = Local;
    return R;
}

BOOL GetCommModemStatus(HANDLE Handle, DWORD* ModemStat) {
    DWORD Local = 0;
    BOOL R = WithDevice(Handle, "GetCommModemStatus", nullptr, [&](TCommDevice& D) { return D.ModemStatus(Local); });
    if (ModemStat) *ModemStat = Local;
    return R;
}

BOOL EscapeCommFunction(HANDLE Handle, DWORD Func, TCommError* Error) {
    return WithDevice(Handle, "EscapeCommFunction", Error, [&](TCommDevice& D) { return D.Escape(Func); });
}

BOOL PurgeComm(HANDLE Handle, DWORD Flags, TCommError* Error) {
    return WithDevice(Handle, "PurgeComm", Error, [&](TCommDevice& D) { return D.Purge(Flags); });
}

BOOL ReadFile(HANDLE Handle, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead, OVERLAPPED*,
              TCommError* Error) {
    // Handed back on failure as well, so the caller sees how many bytes the device counted before
    // it failed, or 0 when it was not reached.
    DWORD Done = 0;
    BOOL R;
    // A null buffer is refused only when bytes are requested; a read of zero bytes still goes to
    // the device.
    if (Buffer == nullptr && NumberOfBytesToRead > 0) R = Fail(Error, "ReadFile", EFAULT);
    else
        R = WithDevice(Handle, "ReadFile", Error,
                       [&](TCommDevice& D) { return D.Read(Buffer, NumberOfBytesToRead, Done); });
    if (NumberOfBytesRead) *NumberOfBytesRead = Done;
    return R;
}

BOOL WriteFile(HANDLE Handle, const void* Buffer, DWORD NumberOfBytesToWrite, DWORD* NumberOfBytesWritten, OVERLAPPED*,
               TCommError* Error) {
    DWORD Done = 0;
    BOOL R;
    // Same rule as in ReadFile: null is accepted only together with a count of zero.
    if (Buffer == nullptr && NumberOfBytesToWrite > 0) R = Fail(Error, "WriteFile", EFAULT);
    else
        R = WithDevice(Handle, "WriteFile", Error,
                       [&](TCommDevice& D) { return D.Write(Buffer, NumberOfBytesToWrite, Done); });
    if (NumberOfBytesWritten) *NumberOfBytesWritten = Done;
    return R;
}

BOOL CancelCommIo(HANDLE Handle) {
    // Cancel reports no result, so FALSE here means only that the handle is unknown. The entry
    // stays in the table until CloseHandle removes it.
    return WithDevice(Handle, "CancelCommIo", nullptr, [&](TCommDevice& D) {
        D.Cancel();
        return true;
    });
}

} // namespace bp
