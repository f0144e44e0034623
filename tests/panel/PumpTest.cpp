// SPDX-License-Identifier: GPL-3.0-or-later
// The panel against a loopback plug with a tap: the transmit pump's runs as
// the device sees them, a watcher that ends on a failed handler while the
// device still answers, and line changes the device refuses.
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/device/DeviceMaker.h"
#include "platform/device/LoopbackDevice.h"
#include "tests/panel/PanelFixture.h"

namespace bp::test {
namespace {

// The loopback plug with a tap on its writes: every write's size is kept, and
// writes fail on request while every other call goes on working.
class TTappedPlug : public TCommDevice {
public:
    explicit TTappedPlug(std::shared_ptr<TCommDevice> Plug) : FPlug(std::move(Plug)) {}

    std::vector<DWORD> WriteSizes() {
        std::lock_guard<std::mutex> Guard(FLock);
        return FWriteSizes;
    }
    std::atomic<bool> FailWrites{false};
    std::atomic<bool> FailEscapes{false}; // DTR, RTS and break changes

    bool GetState(DCB& Dcb) override { return FPlug->GetState(Dcb); }
    bool SetState(const DCB& Dcb) override { return FPlug->SetState(Dcb); }
    bool GetTimeouts(COMMTIMEOUTS& T) override { return FPlug->GetTimeouts(T); }
    bool SetTimeouts(const COMMTIMEOUTS& T) override { return FPlug->SetTimeouts(T); }
    bool Setup(DWORD In, DWORD Out) override { return FPlug->Setup(In, Out); }
    bool SetMask(DWORD Mask) override { return FPlug->SetMask(Mask); }
    bool WaitEvent(DWORD& Mask) override { return FPlug->WaitEvent(Mask); }
    bool ClearError(DWORD& Errors, COMSTAT* Stat) override { return FPlug->ClearError(Errors, Stat); }
    bool ModemStatus(DWORD& Status) override { return FPlug->ModemStatus(Status); }
    bool Escape(DWORD Func) override {
        if (FailEscapes) {
            errno = EIO;
            return false;
        }
        return FPlug->Escape(Func);
    }
    bool Purge(DWORD Flags) override { return FPlug->Purge(Flags); }
    bool Read(void* Buffer, DWORD Count, DWORD& Done) override { return FPlug->Read(Buffer, Count, Done); }
    bool Write(const void* Buffer, DWORD Count, DWORD& Done) override {
        if (FailWrites) {
            errno = EIO;
            Done = 0;
            return false;
        }
        {
            std::lock_guard<std::mutex> Guard(FLock);
            FWriteSizes.push_back(Count);
        }
        return FPlug->Write(Buffer, Count, Done);
    }
    void Cancel() override { FPlug->Cancel(); }
    void Close() override { FPlug->Close(); }

private:
    std::shared_ptr<TCommDevice> FPlug;
    std::mutex FLock;
    std::vector<DWORD> FWriteSizes;
};

// Port 0 opens as a tapped loopback plug while this lives.
class TTapOnPortZero {
public:
    TTapOnPortZero() {
        FSaved = SetDeviceOpener([this](const std::string& Name, int& Errno) -> std::shared_ptr<TCommDevice> {
            std::shared_ptr<TCommDevice> Device = OpenSystemDevice(Name, Errno);
            if (!Device || Name != "\\\\.\\COM0") return Device;
            Tap = std::make_shared<TTappedPlug>(Device);
            return Tap;
        });
    }
    ~TTapOnPortZero() { SetDeviceOpener(FSaved); }
    std::shared_ptr<TTappedPlug> Tap;

private:
    TDeviceOpener FSaved;
};

QString WriteFile(const QTemporaryDir& Dir, const std::string& Content) {
    QString Path = Dir.filePath("feed.bin");
    FILE* F = std::fopen(Path.toLocal8Bit().constData(), "wb");
    if (F) {
        std::fwrite(Content.data(), 1, Content.size(), F);
        std::fclose(F);
    }
    return Path;
}

TEST_F(PanelTest, PumpRunsFitTheTransmitQueueAndNeverExceed128Bytes) {
    struct Row {
        int32_t TxBufSize;
        DWORD Chunk; // a run's size with an empty queue
    };
    const Row Rows[] = {{100, 100}, {256, 128}, {4096, 128}};
    const std::string Content = RandomString(1500, 21);
    QTemporaryDir Dir;
    const QString Path = WriteFile(Dir, Content);
    Rx()->SetBufSize(4096);
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.TxBufSize);
        TTapOnPortZero Plug;
        Form->Com()->SetTxBufSize(R.TxBufSize);
        OpenPort(0, "115200");
        ASSERT_TRUE(Plug.Tap);
        ASSERT_TRUE(Tx()->Entry().LoadFile(Path));
        ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == static_cast<int32_t>(Content.size()); })) << Rx()->Count();
        ASSERT_TRUE(WaitFor([&] { return !Form->Com()->Events().Contains(evTxEmpty); }));
        const std::vector<uint8_t> Received = Rx()->Bytes();
        EXPECT_TRUE(std::string(Received.begin(), Received.end()) == Content);
        std::vector<DWORD> Sizes = Plug.Tap->WriteSizes();
        ASSERT_FALSE(Sizes.empty());
        // The first run finds the queue empty and takes a whole chunk.
        EXPECT_EQ(Sizes.front(), R.Chunk);
        DWORD Total = 0;
        for (DWORD S : Sizes) {
            EXPECT_GT(S, 0u);
            EXPECT_LE(S, R.Chunk);
            Total += S;
        }
        EXPECT_EQ(Total, Content.size());
        ClosePort();
    }
}

TEST_F(PanelTest, WatcherEndingOnAFailedWriteReturnsThePanelToClosed) {
    // The device still answers every query; only its writes fail, so only
    // the handler that writes on the watcher thread learns of it.
    TTapOnPortZero Plug;
    QTemporaryDir Dir;
    const QString Path = WriteFile(Dir, RandomString(4000, 22));
    Form->Reopen = false; // the closed state itself, with no waiting for the device
    OpenPort(0, "9600");
    ASSERT_TRUE(Plug.Tap);
    ASSERT_TRUE(Tx()->Entry().LoadFile(Path));
    // The first run, on the UI thread, has written; the runs after it are the
    // watcher's, and the next one fails.
    ASSERT_FALSE(Plug.Tap->WriteSizes().empty());
    Plug.Tap->FailWrites = true;
    ASSERT_TRUE(WaitFor([&] { return !Form->Com()->Connected(); })) << "the panel kept a port nobody watches";
    EXPECT_TRUE(Errors.Texts.isEmpty()) << Errors.Texts.join(" | ").toStdString();
    // The watcher's failure keeps its cause: the write's errno in words, and
    // the component's message in the hint.
    EXPECT_EQ(Form->PortDevice->toolTip(), "Port lost: input/output error\nUnable to write serial port");
    EXPECT_EQ(Form->OpenButton->text(), "Open");
    EXPECT_TRUE(Tx()->isVisible());
    EXPECT_FALSE(Tx()->Entry().Feeding());
    EXPECT_FALSE(Form->Com()->Events().Contains(evTxEmpty));

    // Opened again, the port works.
    Plug.Tap->FailWrites = false;
    Errors.Texts.clear();
    OpenPort(0, "115200");
    QTest::keyClicks(Tx(), "5a");
    EXPECT_TRUE(WaitFor([&] { return Rx()->Count() == 1; }));
    EXPECT_TRUE(Errors.Texts.isEmpty()) << Errors.Texts.join(" | ").toStdString();
}

TEST_F(PanelTest, FailedPumpRunLeavesThePumpIdleAndTheNextBytesGoOut) {
    // A feed's first run, on the UI thread, fails: the pump must not stay
    // marked running with the feed's next byte pending, or no later byte,
    // typed or fed, is ever sent again.
    // A Load chosen after the port closed underneath its dialog is refused
    // by the window before any run.
    struct Row {
        const char* Name;
        std::function<void(TTappedPlug&)> Break;
        bool Refused;
    };
    const Row Rows[] = {
        {"the device refuses the write", [](TTappedPlug& Tap) { Tap.FailWrites = true; }, false},
        {"the port closed underneath",
         [&](TTappedPlug&) {
             TLoopbackDevice::Current()->InjectHangUp();
             ASSERT_TRUE(WaitFor([&] { return !Form->Com()->Connected(); }));
         },
         true},
    };
    QTemporaryDir Dir;
    const QString Path = WriteFile(Dir, RandomString(4000, 23));
    Form->Reopen = false; // the next Open is the test's, not a reopen's
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Name);
        TTapOnPortZero Plug;
        OpenPort(0, "115200");
        ASSERT_TRUE(Plug.Tap);
        R.Break(*Plug.Tap);
        if (HasFatalFailure()) return;
        if (R.Refused) {
            Errors.Texts.clear();
            EXPECT_FALSE(Tx()->Entry().LoadFile(Path));
            EXPECT_EQ(Errors.Texts, QStringList{"Unable to load: the port is closed."});
        } else {
            EXPECT_ANY_THROW(Tx()->Entry().LoadFile(Path));
        }
        EXPECT_FALSE(Form->Com()->Events().Contains(evTxEmpty));
        EXPECT_FALSE(Tx()->Entry().Pending());
        EXPECT_FALSE(Tx()->Entry().Feeding());

        Plug.Tap->FailWrites = false;
        if (!Form->Com()->Connected()) OpenPort(0, "115200");
        QTest::keyClicks(Tx(), "5a");
        ASSERT_TRUE(WaitFor([&] { return Rx()->Count() > 0; }));
        EXPECT_EQ(Rx()->Bytes().back(), 0x5A);
        EXPECT_FALSE(Form->Com()->Events().Contains(evTxEmpty));
        ClosePort();
        Errors.Texts.clear();
    }
}

TEST_F(PanelTest, RefusedLineChangeIsShownOncePerClickAndThePollGoesOn) {
    TTapOnPortZero Plug;
    OpenPort(0);
    ASSERT_TRUE(Plug.Tap);
    Plug.Tap->FailEscapes = true;
    struct Row {
        QCheckBox* Box;
        std::function<bool()> ComValue;
    };
    const Row Rows[] = {
        {Form->DTRBox, [&] { return Form->Com()->DTRState(); }},
        {Form->RTSBox, [&] { return Form->Com()->RTSState(); }},
        {Form->TxBreakBox, [&] { return Form->Com()->TxBreak(); }},
    };
    for (const Row& R : Rows) {
        SCOPED_TRACE(R.Box->objectName().toStdString());
        Errors.Texts.clear();
        const bool Before = R.Box->isChecked();
        QTest::mouseClick(R.Box, Qt::LeftButton, {}, QPoint(5, 8));
        EXPECT_EQ(Errors.Texts, QStringList{"Unable to control serial port"});
        // The box and the component both keep the new state.
        EXPECT_EQ(R.Box->isChecked(), !Before);
        EXPECT_EQ(R.ComValue(), !Before);
    }
    Errors.Texts.clear();
    int Ticks = 0;
    QObject::connect(Form->Timer, &QTimer::timeout, Form.get(), [&] { ++Ticks; });
    EXPECT_TRUE(WaitFor([&] { return Ticks >= 2; }));
    EXPECT_TRUE(Form->Com()->Connected());
    EXPECT_TRUE(Errors.Texts.isEmpty()) << Errors.Texts.join(" | ").toStdString();
}

} // namespace
} // namespace bp::test
