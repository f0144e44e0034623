// SPDX-License-Identifier: GPL-3.0-or-later
// What every device backend obeys, checked on each: the loopback plug, a
// pseudo-terminal through the POSIX device, and a remote port against a
// scripted server on 127.0.0.1.
#include "platform/device/DeviceRules.h"
#include "platform/device/LoopbackDevice.h"
#include "platform/device/PosixDevice.h"
#include "tests/support/Bytes.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace bp::test {
namespace {

// A device and its far end, which can send bytes and then go away.
class TFarEnd {
public:
    virtual ~TFarEnd() {
        if (Device) {
            Device->Cancel();
            Device->Close();
        }
    }
    virtual void SendAndGo(const std::string& Bytes) = 0;
    std::shared_ptr<TCommDevice> Device;
};

class TLoopbackEnd : public TFarEnd {
public:
    TLoopbackEnd() {
        int Errno = 0;
        Device = FPlug = TLoopbackDevice::Open(Errno);
    }
    ~TLoopbackEnd() override { TLoopbackDevice::PutBack(); }
    void SendAndGo(const std::string& Bytes) override {
        FPlug->InjectReceived(Bytes);
        TLoopbackDevice::Pull();
    }

private:
    std::shared_ptr<TLoopbackDevice> FPlug;
};

class TPtyEnd : public TFarEnd {
public:
    TPtyEnd() {
        int Errno = 0;
        Device = TPosixDevice::Open(FPair.SlavePath, Errno);
    }
    void SendAndGo(const std::string& Bytes) override {
        FPair.WriteAll(Bytes);
        FPair.CloseMaster();
    }

private:
    TPtyPair FPair{TPtyPair::psRaw, TPtyPair::hdFarEnd};
};

class TRemoteEnd : public TFarEnd {
public:
    TRemoteEnd() {
        int Errno = 0;
        Device = FServer.Open(AgreeOptions(), Errno);
        // What the device says at the start is taken, so the close is clean.
        if (Device) FServer.ReadUntil([&] { return FServer.Requests.size() >= 2; });
    }
    void SendAndGo(const std::string& Bytes) override {
        telnet::TBytes Wire;
        telnet::AppendEscaped(Wire, reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
        FServer.Send(Wire);
        ::shutdown(FServer.Conn, SHUT_WR);
        ::close(FServer.Conn);
        FServer.Conn = -1;
    }

private:
    TScriptedServer FServer;
};

struct TBackend {
    const char* Name;
    std::function<std::unique_ptr<TFarEnd>()> Make;
    int Rounds; // of a check that races the far end
    // Whether what came before the far end went is still there: a terminal
    // is not, the kernel empties its input when the far end hangs up.
    bool KeepsLastBytes;
};

const TBackend Backends[] = {
    {"loopback", [] { return std::unique_ptr<TFarEnd>(new TLoopbackEnd); }, 1, true},
    {"pty", [] { return std::unique_ptr<TFarEnd>(new TPtyEnd); }, 10, false},
    {"remote", [] { return std::unique_ptr<TFarEnd>(new TRemoteEnd); }, 100, true},
};

void PrintTo(const TBackend& B, std::ostream* Out) { *Out << B.Name; }

class DeviceRulesTest : public ::testing::TestWithParam<TBackend> {};

INSTANTIATE_TEST_SUITE_P(Backends, DeviceRulesTest, ::testing::ValuesIn(Backends),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A far end that sends and goes away: every byte it sent can be read (what
// is read at all is what was sent, in order), and only then does the device
// count as gone (EIO).
TEST_P(DeviceRulesTest, LastBytesOfAFarEndThatWentAreRead) {
    const std::string Sent = AsString(AllByteValues(4)) + "1234567"; // 1031 bytes
    for (int Round = 0; Round < GetParam().Rounds; ++Round) {
        SCOPED_TRACE(Round);
        auto End = GetParam().Make();
        TCommDevice* Device = End->Device.get();
        ASSERT_TRUE(Device);
        ASSERT_TRUE(Device->SetMask(EV_RXCHAR));
        End->SendAndGo(Sent);
        // As the watcher reads: what the queue holds, at each event.
        std::string Got;
        DWORD Events = 0;
        while (Device->WaitEvent(Events)) {
            DWORD Errors = 0, Done = 0;
            COMSTAT Stat{};
            if (!Device->ClearError(Errors, &Stat)) break;
            std::string Block(Stat.cbInQue, '\0');
            if (!Device->Read(Block.data(), Stat.cbInQue, Done)) break;
            Got += Block.substr(0, Done);
        }
        EXPECT_EQ(errno, EIO);
        EXPECT_TRUE(Sent.compare(0, Got.size(), Got) == 0) << "not what was sent";
        if (GetParam().KeepsLastBytes) {
            EXPECT_EQ(Got.size(), Sent.size());
        }
        DWORD Errors = 0;
        EXPECT_FALSE(Device->ClearError(Errors, nullptr));
    }
}

// Settings the shared rule refuses are refused by every backend.
TEST_P(DeviceRulesTest, SettingsTheRuleRefusesAreRefused) {
    auto End = GetParam().Make();
    ASSERT_TRUE(End->Device);
    struct TCase {
        uint32_t Baud;
        uint8_t Size, Parity, Stop;
    } Cases[] = {
        {0, 8, NOPARITY, ONESTOPBIT},     {9600, 4, NOPARITY, ONESTOPBIT}, {9600, 9, NOPARITY, ONESTOPBIT},
        {9600, 8, 5, ONESTOPBIT},         {9600, 8, NOPARITY, 3},          {9600, 8, NOPARITY, ONE5STOPBITS},
        {9600, 5, NOPARITY, TWOSTOPBITS},
    };
    for (const TCase& C : Cases) {
        DCB D = DefaultDcb();
        D.BaudRate = C.Baud;
        D.ByteSize = C.Size;
        D.Parity = C.Parity;
        D.StopBits = C.Stop;
        SCOPED_TRACE(DcbRefusal(D).Reason);
        ASSERT_FALSE(ValidDcb(D));
        errno = 0;
        EXPECT_FALSE(End->Device->SetState(D));
        EXPECT_EQ(errno, EINVAL);
    }
}

} // namespace
} // namespace bp::test
