// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes through the open panel: typed and fed bytes out through the pump,
// received bytes into the Receive window, the modem line boxes, and what
// happens when the device goes away or the port opens and closes many times.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/device/LoopbackDevice.h"
#include "tests/panel/PanelFixture.h"

namespace bp::test {
namespace {

TEST_F(PanelTest, TypedByteGoesOutAndComesBackOnTheLoopback) {
    OpenPort(0);
    QTest::keyClicks(Tx(), "41");
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 1; }));
    EXPECT_EQ(Rx()->Bytes(), std::vector<uint8_t>{0x41});
    EXPECT_EQ(Tx()->Bytes(), std::vector<uint8_t>{0x41});
    // The pump ran once and is idle again.
    EXPECT_FALSE(Form->Com()->Events().Contains(evTxEmpty));
    EXPECT_FALSE(Tx()->Entry().Pending());
}

TEST_F(PanelTest, FedFileArrivesWholeAndInOrder) {
    const std::string Content = RandomString(300 * 1024, 12345);
    QTemporaryDir Dir;
    QString Path = Dir.filePath("feed.bin");
    {
        FILE* F = std::fopen(Path.toLocal8Bit().constData(), "wb");
        ASSERT_NE(F, nullptr);
        std::fwrite(Content.data(), 1, Content.size(), F);
        std::fclose(F);
    }
    Rx()->SetBufSize(512 * 1024);
    Tx()->SetBufSize(512 * 1024);
    OpenPort(0, "115200");
    ASSERT_TRUE(Tx()->Entry().LoadFile(Path));
    // The pump is marked running for the whole feed.
    EXPECT_TRUE(Form->Com()->Events().Contains(evTxEmpty));
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() >= static_cast<int32_t>(Content.size()); }, 120000))
        << Rx()->Count();
    EXPECT_TRUE(AsString(Rx()->Bytes()) == Content);
    EXPECT_TRUE(AsString(Tx()->Bytes()) == Content);
    ASSERT_TRUE(WaitFor([&] { return !Form->Com()->Events().Contains(evTxEmpty); }));
    EXPECT_FALSE(Tx()->Entry().Feeding());
}

TEST_F(PanelTest, ManyBytesAtOnceFromAPseudoTerminalAllShow) {
    TPtyPair Pty;
    TPortLink Link(7, Pty.SlavePath);
    Rx()->SetBufSize(8192); // the default ring keeps only the newest 1024
    OpenPort(7);
    const std::string Burst = RandomString(3000, 7);
    ASSERT_TRUE(Pty.WriteAll(Burst));
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 3000; })) << Rx()->Count();
    EXPECT_TRUE(AsString(Rx()->Bytes()) == Burst);
}

TEST_F(PanelTest, CloseDropsAPendingFeedAndTypingWorksAfterReopening) {
    QTemporaryDir Dir;
    QString Path = Dir.filePath("long.bin");
    {
        FILE* F = std::fopen(Path.toLocal8Bit().constData(), "wb");
        std::string Content = RandomString(4000, 3);
        std::fwrite(Content.data(), 1, Content.size(), F);
        std::fclose(F);
    }
    // At 300 baud the feed is far from done when the port closes.
    OpenPort(0, "300");
    ASSERT_TRUE(Tx()->Entry().LoadFile(Path));
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() > 0; }));
    ClosePort();
    EXPECT_FALSE(Tx()->Entry().Feeding());
    EXPECT_FALSE(Tx()->Entry().Pending());
    EXPECT_FALSE(Form->Com()->Events().Contains(evTxEmpty));
    EXPECT_FALSE(Rx()->isVisible());

    OpenPort(0, "115200");
    EXPECT_EQ(Rx()->Count(), 0);
    EXPECT_EQ(Tx()->Count(), 0);
    QTest::keyClicks(Tx(), "7e");
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() == 1; }));
    EXPECT_EQ(Rx()->Bytes(), std::vector<uint8_t>{0x7E});
}

TEST_F(PanelTest, PanelFreedWhileBytesFlowBothWays) {
    QTemporaryDir Dir;
    QString Path = Dir.filePath("feed.bin");
    {
        FILE* F = std::fopen(Path.toLocal8Bit().constData(), "wb");
        std::string Content = RandomString(100000, 5);
        std::fwrite(Content.data(), 1, Content.size(), F);
        std::fclose(F);
    }
    OpenPort(0, "1000000");
    ASSERT_TRUE(Tx()->Entry().LoadFile(Path));
    std::shared_ptr<TLoopbackDevice> Plug = TLoopbackDevice::Current();
    ASSERT_TRUE(Plug);
    for (int I = 0; I < 20; ++I) Plug->InjectReceived(RandomString(1000, I));
    ASSERT_TRUE(WaitFor([&] { return Rx()->Count() > 0; }));
    // The port closes before the windows go, so no handler reaches a freed window.
    Form.reset();
    EXPECT_EQ(TLoopbackDevice::Current(), nullptr);
}

TEST_F(PanelTest, LineBoxesDriveAndShowTheLoopbackLines) {
    // Both output lines turned off while closed: the port opens with them off.
    QTest::mouseClick(Form->DTRBox, Qt::LeftButton, {}, QPoint(5, 8));
    QTest::mouseClick(Form->RTSBox, Qt::LeftButton, {}, QPoint(5, 8));
    ASSERT_FALSE(Form->Com()->DTRState());
    ASSERT_FALSE(Form->Com()->RTSState());
    OpenPort(0);
    auto Ticks = [&](int N) {
        int Seen = 0;
        QMetaObject::Connection C = QObject::connect(Form->Timer, &QTimer::timeout, [&] { ++Seen; });
        WaitFor([&] { return Seen >= N; });
        QObject::disconnect(C);
    };
    Ticks(2);
    EXPECT_FALSE(Form->DSRBox->isChecked());
    EXPECT_FALSE(Form->CTSBox->isChecked());
    EXPECT_FALSE(Form->DCDBox->isChecked());

    QTest::mouseClick(Form->RTSBox, Qt::LeftButton, {}, QPoint(5, 8));
    ASSERT_TRUE(Form->RTSBox->isChecked());
    Ticks(2);
    EXPECT_TRUE(Form->CTSBox->isChecked());
    EXPECT_FALSE(Form->DSRBox->isChecked());

    QTest::mouseClick(Form->DTRBox, Qt::LeftButton, {}, QPoint(5, 8));
    Ticks(2);
    EXPECT_TRUE(Form->DSRBox->isChecked());
    EXPECT_TRUE(Form->DCDBox->isChecked());
    EXPECT_FALSE(Form->RIBox->isChecked());

    // A break sent on the loopback comes back and shows for a tick.
    bool SawBreak = false;
    QObject::connect(Form->Timer, &QTimer::timeout, Form.get(), [&] { SawBreak |= Form->RxBreakBox->isChecked(); });
    QTest::mouseClick(Form->TxBreakBox, Qt::LeftButton, {}, QPoint(5, 8));
    ASSERT_TRUE(Form->Com()->TxBreak());
    Ticks(2);
    QTest::mouseClick(Form->TxBreakBox, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_FALSE(Form->Com()->TxBreak());
    EXPECT_TRUE(SawBreak);

    // Every received break shows, even one the watcher thread took first.
    Ticks(2);
    SawBreak = false;
    std::shared_ptr<TLoopbackDevice> Plug = TLoopbackDevice::Current();
    ASSERT_TRUE(Plug);
    Plug->InjectBreak();
    Ticks(2);
    EXPECT_TRUE(SawBreak);
}

TEST_F(PanelTest, DeviceGoingAwayReturnsThePanelToClosedAndIdle) {
    // The far end of a pseudo-terminal closing, and the loopback plug pulled
    // out, each while bytes flow both ways; the closed state itself, with no
    // waiting for the device.
    Form->Reopen = false;
    for (int Port : {8, 0}) {
        SCOPED_TRACE(Port);
        Errors.Texts.clear();
        TPtyPair Pty;
        TPortLink Link(8, Pty.SlavePath);
        Pty.CloseSlave(); // only the panel holds the slave, so closing the master hangs it up
        OpenPort(Port);
        if (Port == 0) TLoopbackDevice::Current()->InjectReceived(RandomString(2000, 8));
        else ASSERT_TRUE(Pty.WriteAll(RandomString(2000, 8)));
        QTest::keyClicks(Tx(), "55");
        ASSERT_TRUE(WaitFor([&] { return Rx()->Count() > 0; }));
        if (Port == 0) TLoopbackDevice::Current()->InjectHangUp();
        else Pty.CloseMaster();
        ASSERT_TRUE(WaitFor([&] { return !Form->Com()->Connected(); })) << "the panel kept the dead port open";
        EXPECT_EQ(Form->OpenButton->text(), "Open");
        EXPECT_TRUE(Form->PortNumber->isEnabled());
        EXPECT_FALSE(Form->Timer->isActive());
        // No box takes the keyboard: the reason shows beside the port number,
        // and both windows stay shown with what they hold.
        EXPECT_TRUE(Errors.Texts.isEmpty()) << Errors.Texts.join(" | ").toStdString();
        // The reason is the failed device call's, not the component's message.
        EXPECT_TRUE(Form->PortDevice->toolTip().startsWith("Port lost: input/output error\n"))
            << Form->PortDevice->toolTip().toStdString();
        EXPECT_TRUE(Rx()->isVisible());
        EXPECT_TRUE(Tx()->isVisible());
        const std::vector<uint8_t> Kept = Rx()->Bytes();
        EXPECT_FALSE(Kept.empty());
        EXPECT_EQ(Tx()->Bytes(), std::vector<uint8_t>{0x55});
        QTemporaryDir Dir;
        const QString Saved = Dir.filePath("kept.bin");
        ASSERT_TRUE(Rx()->SaveToFile(Saved));
        QFile File(Saved);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        EXPECT_TRUE(File.readAll().toStdString() == AsString(Kept));

        // Nothing keeps spinning: over an interval of events the process uses a
        // small share of one processor.
        double Before = ProcessCpuSeconds();
        QTest::qWait(1000);
        EXPECT_LT(ProcessCpuSeconds() - Before, 0.3);

        // An Open that fails leaves them as they are; the next Open empties
        // them, and the loopback works again.
        Form->PortNumber->setText("9");
        Form->OpenButtonClick();
        EXPECT_EQ(Errors.Texts.size(), 1);
        EXPECT_EQ(Rx()->Bytes(), Kept);
        OpenPort(0);
        EXPECT_EQ(Rx()->Count(), 0);
        EXPECT_EQ(Tx()->Count(), 0);
        EXPECT_FALSE(Form->PortDevice->toolTip().startsWith("Port lost"));
        QTest::keyClicks(Tx(), "33");
        EXPECT_TRUE(WaitFor([&] { return Rx()->Count() == 1; }));
        ClosePort();
    }
}

TEST_F(PanelTest, ManyOpenCloseCyclesWithTrafficLeaveNothingBehind) {
    TPtyPair Pty;
    TPortLink Link(6, Pty.SlavePath);
    fcntl(Pty.Master, F_SETFL, O_NONBLOCK);
    auto Cycle = [&](int Port) {
        OpenPort(Port);
        if (Port == 0) TLoopbackDevice::Current()->InjectReceived(RandomString(64, 1));
        else Pty.WriteAll(RandomString(64, 1));
        QTest::keyClicks(Tx(), "a5");
        WaitFor([&] { return Rx()->Count() >= 64; }, 2000);
        ClosePort();
        char Drain[4096];
        while (read(Pty.Master, Drain, sizeof Drain) > 0) {}
    };
    // One cycle of each first, so that what lives for the whole run (Qt's
    // threads, the plug) exists before counting.
    Cycle(0);
    Cycle(6);
    const std::vector<std::string> Threads = ThreadNames();
    const std::vector<std::string> Descriptors = OpenDescriptorTargets();
    for (int I = 0; I < 200; ++I) {
        Cycle(I % 2 == 0 ? 0 : 6);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(ThreadNames(), Threads);
    EXPECT_EQ(OpenDescriptorTargets(), Descriptors);
    EXPECT_TRUE(Errors.Texts.isEmpty()) << Errors.Texts.join(" | ").toStdString();
}

} // namespace
} // namespace bp::test
