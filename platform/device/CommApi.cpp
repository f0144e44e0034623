// The handle table behind the device API: a handle names a device object
// shared by every call in progress, so closing a handle while another thread
// still uses it never frees the device under that thread.
#include "platform/device/CommApi.h"

#include "platform/device/CommDevice.h"
#include "platform/device/DeviceMaker.h"
#include "platform/device/DeviceRules.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace bp {

namespace {

thread_local DWORD LastError = 0;

struct THandleTable {
    std::mutex Lock;
    std::unordered_map<uintptr_t, std::shared_ptr<TCommDevice>> Devices;
    uintptr_t Next = 1;
};

THandleTable& Table() {
    static THandleTable T;
    return T;
}

std::shared_ptr<TCommDevice> Lookup(HANDLE Handle) {
    THandleTable& T = Table();
    std::lock_guard<std::mutex> Guard(T.Lock);
    auto It = T.Devices.find(reinterpret_cast<uintptr_t>(Handle));
    if (It == T.Devices.end()) return nullptr;
    return It->second;
}

BOOL Result(bool Ok) {
    if (!Ok) LastError = errno != 0 ? static_cast<DWORD>(errno) : static_cast<DWORD>(EIO);
    return Ok ? TRUE : FALSE;
}

// Runs Call on the handle's device; an unknown handle fails with EBADF.
template <typename F>
BOOL WithDevice(HANDLE Handle, F Call) {
    std::shared_ptr<TCommDevice> Device = Lookup(Handle);
    if (!Device) {
        LastError = EBADF;
        return FALSE;
    }
    errno = 0;
    return Result(Call(*Device));
}

} // namespace

DWORD GetLastError() { return LastError; }

HANDLE CreateFileA(const char* FileName, DWORD DesiredAccess, DWORD ShareMode, SECURITY_ATTRIBUTES*,
                   DWORD CreationDisposition, DWORD, HANDLE) {
    // Only exclusive read-write access to an existing device is offered.
    if (FileName == nullptr || DesiredAccess != (GENERIC_READ | GENERIC_WRITE) || ShareMode != 0 ||
        CreationDisposition != OPEN_EXISTING) {
        LastError = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    int Errno = 0;
    std::shared_ptr<TCommDevice> Device = MakeDevice(FileName, Errno);
    if (!Device) {
        LastError = static_cast<DWORD>(Errno != 0 ? Errno : ENODEV);
        return INVALID_HANDLE_VALUE;
    }
    THandleTable& T = Table();
    std::lock_guard<std::mutex> Guard(T.Lock);
    uintptr_t Id = T.Next++;
    T.Devices.emplace(Id, std::move(Device));
    return reinterpret_cast<HANDLE>(Id);
}

BOOL CloseHandle(HANDLE Handle) {
    std::shared_ptr<TCommDevice> Device;
    {
        THandleTable& T = Table();
        std::lock_guard<std::mutex> Guard(T.Lock);
        auto It = T.Devices.find(reinterpret_cast<uintptr_t>(Handle));
        if (It == T.Devices.end()) {
            LastError = EBADF;
            return FALSE;
        }
        Device = std::move(It->second);
        T.Devices.erase(It);
    }
    // Wake whoever still waits on it, then release the port itself.
    Device->Cancel();
    Device->Close();
    return TRUE;
}

BOOL GetCommState(HANDLE Handle, DCB* Dcb) {
    if (!Dcb) return LastError = EINVAL, FALSE;
    return WithDevice(Handle, [&](TCommDevice& D) { return D.GetState(*Dcb); });
}

BOOL SetCommState(HANDLE Handle, DCB* Dcb) {
    RecordStateRefusal("");
    if (!Dcb) return LastError = EINVAL, FALSE;
    const BOOL Ok = WithDevice(Handle, [&](TCommDevice& D) { return D.SetState(*Dcb); });
    if (!Ok && LastStateRefusal().empty()) RecordStateRefusal(DcbRefusal(*Dcb));
    return Ok;
}

BOOL GetCommTimeouts(HANDLE Handle, COMMTIMEOUTS* Timeouts) {
    if (!Timeouts) return LastError = EINVAL, FALSE;
    return WithDevice(Handle, [&](TCommDevice& D) { return D.GetTimeouts(*Timeouts); });
}

BOOL SetCommTimeouts(HANDLE Handle, COMMTIMEOUTS* Timeouts) {
    if (!Timeouts) return LastError = EINVAL, FALSE;
    return WithDevice(Handle, [&](TCommDevice& D) { return D.SetTimeouts(*Timeouts); });
}

BOOL SetupComm(HANDLE Handle, DWORD InQueue, DWORD OutQueue) {
    return WithDevice(Handle, [&](TCommDevice& D) { return D.Setup(InQueue, OutQueue); });
}

BOOL SetCommMask(HANDLE Handle, DWORD EvtMask) {
    return WithDevice(Handle, [&](TCommDevice& D) { return D.SetMask(EvtMask); });
}

BOOL WaitCommEvent(HANDLE Handle, DWORD* EvtMask, OVERLAPPED*) {
    if (!EvtMask) return LastError = EINVAL, FALSE;
    *EvtMask = 0;
    return WithDevice(Handle, [&](TCommDevice& D) { return D.WaitEvent(*EvtMask); });
}

BOOL ClearCommError(HANDLE Handle, DWORD* Errors, COMSTAT* Stat) {
    DWORD Local = 0;
    if (Stat) *Stat = COMSTAT{};
    BOOL R = WithDevice(Handle, [&](TCommDevice& D) { return D.ClearError(Local, Stat); });
    if (Errors) *Errors = Local;
    return R;
}

BOOL GetCommModemStatus(HANDLE Handle, DWORD* ModemStat) {
    DWORD Local = 0;
    BOOL R = WithDevice(Handle, [&](TCommDevice& D) { return D.ModemStatus(Local); });
    if (ModemStat) *ModemStat = Local;
    return R;
}

BOOL EscapeCommFunction(HANDLE Handle, DWORD Func) {
    return WithDevice(Handle, [&](TCommDevice& D) { return D.Escape(Func); });
}

BOOL PurgeComm(HANDLE Handle, DWORD Flags) {
    return WithDevice(Handle, [&](TCommDevice& D) { return D.Purge(Flags); });
}

BOOL ReadFile(HANDLE Handle, void* Buffer, DWORD NumberOfBytesToRead, DWORD* NumberOfBytesRead, OVERLAPPED*) {
    DWORD Done = 0;
    BOOL R;
    if (Buffer == nullptr && NumberOfBytesToRead > 0) {
        LastError = EFAULT;
        R = FALSE;
    } else {
        R = WithDevice(Handle, [&](TCommDevice& D) { return D.Read(Buffer, NumberOfBytesToRead, Done); });
    }
    if (NumberOfBytesRead) *NumberOfBytesRead = Done;
    return R;
}

BOOL WriteFile(HANDLE Handle, const void* Buffer, DWORD NumberOfBytesToWrite, DWORD* NumberOfBytesWritten,
               OVERLAPPED*) {
    DWORD Done = 0;
    BOOL R;
    if (Buffer == nullptr && NumberOfBytesToWrite > 0) {
        LastError = EFAULT;
        R = FALSE;
    } else {
        R = WithDevice(Handle, [&](TCommDevice& D) { return D.Write(Buffer, NumberOfBytesToWrite, Done); });
    }
    if (NumberOfBytesWritten) *NumberOfBytesWritten = Done;
    return R;
}

BOOL CancelCommIo(HANDLE Handle) {
    return WithDevice(Handle, [&](TCommDevice& D) {
        D.Cancel();
        return true;
    });
}

} // namespace bp
