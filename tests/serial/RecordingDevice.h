// SPDX-License-Identifier: GPL-3.0-or-later
// A serial device double that records every call with its arguments in one
// ordered log, fails the calls a test asks it to, and returns the events a
// test queues from its event wait. Installed as the device opener for the
// life of a TDeviceDouble. Any thread.
#pragma once

#include "platform/device/DeviceMaker.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bp::test {

class TRecordingDevice : public TCommDevice {
public:
    // What the device reports before the component sets it: all flags set and
    // marked reserved fields, so a test sees what is built and what is kept.
    TRecordingDevice() {
        Dcb.DCBlength = 28;
        SetDcbFlags(Dcb, 0xFFFFFFFFu);
        Dcb.wReserved = 0x1234;
        Dcb.ErrorChar = 0x3F;
        Dcb.EofChar = 0x1A;
        Dcb.EvtChar = 0x7E;
        Dcb.wReserved1 = 0x5678;
        Dcb.XonChar = 0x01;
        Dcb.XoffChar = 0x02;
    }

    // Failures a test asks for, by call name ("SetCommState", "Escape", ...).
    std::vector<std::string> Failing;
    DWORD Errors = 0; // pending CE_* flags, taken by ClearError
    COMSTAT Stat{};
    DWORD Modem = 0;
    DWORD ReadReport = 0; // the count a Read reports done
    // Called by every SetMask once the mask is in place, outside the lock: a
    // test runs the watcher at that moment.
    std::function<void(DWORD Mask)> MaskHook;

    DCB Dcb{};
    COMMTIMEOUTS Timeouts{};

    void Log(const std::string& Entry) {
        std::lock_guard<std::mutex> Guard(Lock);
        Entries.push_back(Entry);
        Changed.notify_all();
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> Guard(Lock);
        return Entries;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> Guard(Lock);
        Entries.clear();
    }
    // Queues one result of the event wait.
    void Queue(DWORD Events) {
        std::lock_guard<std::mutex> Guard(Lock);
        Pending.push_back(Events);
        Changed.notify_all();
    }
    // Waits until the watcher has taken every queued result and waits again,
    // so every handler of those results has returned; false if it never does.
    bool WaitIdle() {
        std::unique_lock<std::mutex> Guard(Lock);
        return Changed.wait_for(Guard, std::chrono::seconds(10), [this] { return Pending.empty() && Waiting; });
    }
    bool Closed() {
        std::lock_guard<std::mutex> Guard(Lock);
        return IsClosed;
    }
    bool InWait() {
        std::lock_guard<std::mutex> Guard(Lock);
        return Waiting;
    }

    bool GetState(DCB& D) override {
        return Record("GetCommState", [&] { D = Dcb; });
    }
    bool SetState(const DCB& D) override {
        return Record("SetCommState", [&] { Dcb = D; });
    }
    bool GetTimeouts(COMMTIMEOUTS& T) override {
        return Record("GetCommTimeouts", [&] { T = Timeouts; });
    }
    bool SetTimeouts(const COMMTIMEOUTS& T) override {
        return Record("SetCommTimeouts", [&] { Timeouts = T; });
    }
    bool Setup(DWORD In, DWORD Out) override {
        return Record("SetupComm " + std::to_string(In) + " " + std::to_string(Out), [] {});
    }
    bool SetMask(DWORD Mask) override {
        bool Ok = Record("SetCommMask " + Hex(Mask), [] {});
        {
            std::lock_guard<std::mutex> Guard(Lock);
            ++MaskGen;
            Changed.notify_all();
        }
        if (MaskHook) MaskHook(Mask);
        return Ok;
    }
    bool WaitEvent(DWORD& Mask) override {
        std::unique_lock<std::mutex> Guard(Lock);
        uint64_t Gen = MaskGen;
        Waiting = true;
        Changed.notify_all();
        Changed.wait(Guard, [&] { return !Pending.empty() || MaskGen != Gen || IsCancelled; });
        Waiting = false;
        if (IsCancelled) return false;
        if (!Pending.empty()) {
            Mask = Pending.front();
            Pending.pop_front();
        }
        return true;
    }
    bool ClearError(DWORD& E, COMSTAT* S) override {
        return Record(S ? "ClearCommError stat" : "ClearCommError", [&] {
            E = Errors;
            Errors = 0;
            if (S) *S = Stat;
        });
    }
    bool ModemStatus(DWORD& Status) override {
        return Record("GetCommModemStatus", [&] { Status = Modem; });
    }
    bool Escape(DWORD Func) override {
        return Record("Escape " + std::to_string(Func), [] {});
    }
    bool Purge(DWORD Flags) override {
        return Record("PurgeComm " + Hex(Flags), [] {});
    }
    bool Read(void*, DWORD Count, DWORD& Done) override {
        return Record("ReadFile " + std::to_string(Count), [&] { Done = ReadReport; });
    }
    bool Write(const void*, DWORD Count, DWORD& Done) override {
        return Record("WriteFile " + std::to_string(Count), [&] { Done = Count; });
    }
    void Cancel() override {
        std::lock_guard<std::mutex> Guard(Lock);
        IsCancelled = true;
        Changed.notify_all();
    }
    void Close() override {
        Log("CloseHandle");
        std::lock_guard<std::mutex> Guard(Lock);
        IsClosed = true;
    }

    static std::string Hex(DWORD V) {
        char Buf[16];
        std::snprintf(Buf, sizeof Buf, "0x%04X", V);
        return Buf;
    }

private:
    template <typename F> bool Record(const std::string& Entry, F Effect) {
        std::lock_guard<std::mutex> Guard(Lock);
        Entries.push_back(Entry);
        Changed.notify_all();
        std::string Name = Entry.substr(0, Entry.find(' '));
        for (const std::string& Fail : Failing)
            if (Fail == Name) {
                errno = EIO;
                return false;
            }
        Effect();
        return true;
    }

    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::string> Entries;
    std::deque<DWORD> Pending;
    uint64_t MaskGen = 0;
    bool Waiting = false;
    bool IsCancelled = false;
    bool IsClosed = false;
};

// Plugs a fresh recording device into every open while it lives; Names are
// the device names asked for.
class TDeviceDouble {
public:
    TDeviceDouble() {
        FPrevious = SetDeviceOpener([this](const std::string& Name, int& Errno) -> std::shared_ptr<TCommDevice> {
            std::lock_guard<std::mutex> Guard(FLock);
            Names.push_back(Name);
            if (RefuseOpen) {
                Errno = ENOENT;
                return nullptr;
            }
            Device = std::make_shared<TRecordingDevice>();
            if (Prepare) Prepare(*Device);
            return Device;
        });
    }
    ~TDeviceDouble() { SetDeviceOpener(FPrevious); }

    std::shared_ptr<TRecordingDevice> Device;
    std::vector<std::string> Names;
    bool RefuseOpen = false;
    std::function<void(TRecordingDevice&)> Prepare;

private:
    std::mutex FLock;
    TDeviceOpener FPrevious;
};

} // namespace bp::test
