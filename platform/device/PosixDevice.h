// SPDX-License-Identifier: GPL-3.0-or-later
// The serial device on a POSIX terminal: real UARTs, USB adapters and
// pseudo-terminals, through termios2 and the Linux tty ioctls. Thread rules
// are those of TCommDevice. No Qt.
#pragma once

#include "platform/device/CommDevice.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace bp {

class TPosixDevice : public TCommDevice {
public:
    // Opens Path exclusively; null with Errno set on failure (ENOTTY for a
    // path that is not a serial device: such a node is never opened for
    // transfers, and the node opened is the one checked, whatever a link on
    // the way comes to name meanwhile).
    static std::shared_ptr<TPosixDevice> Open(const std::string& Path, int& Errno);
    ~TPosixDevice() override;

    bool GetState(DCB& Dcb) override;
    bool SetState(const DCB& Dcb) override;
    TCommError StateRefusal() const override;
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
    struct TImpl;
    explicit TPosixDevice(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> F;
};

} // namespace bp
