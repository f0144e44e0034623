// Shared pieces of the panel tests: a panel with its windows, the error box
// captured instead of shown, waiting on the event loop, and small files.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include <functional>
#include <memory>
#include <string>

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include "terminal/ComWindow.h"
#include "panel/MainForm.h"
#include "platform/gui/MessageBox.h"

namespace bp::test {

// Runs the event loop until Done holds or Limit ms have gone by; a limit is
// only the point at which a test gives up, never a measured time.
inline bool WaitFor(const std::function<bool()>& Done, int LimitMs = 10000) {
    return QTest::qWaitFor(Done, LimitMs);
}

// The source tree: $BYTEPANE_SOURCE_DIR, else the one this test was built from.
inline QString SourceDir() {
    QByteArray Dir = qgetenv("BYTEPANE_SOURCE_DIR");
    return Dir.isEmpty() ? QStringLiteral(BYTEPANE_SOURCE_TREE) : QString::fromLocal8Bit(Dir);
}

// Captures every error box's text while it lives.
class TErrorBoxes {
public:
    TErrorBoxes() {
        ErrorBoxHook() = [this](const QString& Text) { Texts << Text; };
    }
    ~TErrorBoxes() { ErrorBoxHook() = nullptr; }
    QStringList Texts;
};

class PanelTest : public testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<TMainForm>();
        Form->show();
    }
    void TearDown() override { Form.reset(); }

    // Opens the port Port with the current settings; fails the test if the
    // panel does not reach its connected state.
    void OpenPort(int Port, const QString& Baud = "115200") {
        Form->PortNumber->setText(QString::number(Port));
        Form->BaudRate->setText(Baud);
        Form->OpenButtonClick();
        ASSERT_TRUE(Form->Com()->Connected()) << Errors.Texts.join(" | ").toStdString();
    }
    void ClosePort() {
        ASSERT_TRUE(Form->Com()->Connected());
        Form->OpenButtonClick();
        ASSERT_FALSE(Form->Com()->Connected());
    }
    TComWindow* Rx() { return Form->ReceiveWindow(); }
    TComWindow* Tx() { return Form->TransmitWindow(); }

    TErrorBoxes Errors;
    std::unique_ptr<TMainForm> Form;
};

// Bytes of a fixed pseudo-random sequence.
std::string PatternBytes(size_t Count, uint32_t Seed = 12345);

// A link "com<Port>" to Target in the port folder of $XDG_CONFIG_HOME.
void LinkPort(unsigned Port, const std::string& Target);
void UnlinkPort(unsigned Port);

// A pseudo-terminal pair whose slave is reached as port PortNumber through a
// link in the port folder; the test plays the far end on the master.
class TPty {
public:
    explicit TPty(unsigned Port) : FPort(Port) {
        char Name[128] = {};
        termios Raw{};
        cfmakeraw(&Raw);
        if (openpty(&Master, &Slave, Name, &Raw, nullptr) != 0) return;
        LinkPort(Port, Name);
    }
    ~TPty() {
        CloseMaster();
        if (Slave >= 0) close(Slave);
        UnlinkPort(FPort);
    }
    void CloseMaster() {
        if (Master >= 0) close(Master);
        Master = -1;
    }
    bool WriteAll(const std::string& Bytes) {
        size_t Done = 0;
        while (Done < Bytes.size()) {
            ssize_t N = write(Master, Bytes.data() + Done, Bytes.size() - Done);
            if (N < 0 && errno == EINTR) continue;
            if (N <= 0) return false;
            Done += static_cast<size_t>(N);
        }
        return true;
    }
    int Master = -1;
    int Slave = -1; // held open so the pair lives while the panel closes and reopens

private:
    unsigned FPort;
};

// The names of the process's threads and the targets of its descriptors,
// sorted, so a leak shows what was left behind. Qt's pool threads and event
// descriptors, which come and go on Qt's own clock, are left out; the serial
// tests count the device's own event descriptors.
std::vector<std::string> ThreadNames();
std::vector<std::string> OpenDescriptors();

// CPU time (user + system) the process has used, in seconds.
double ProcessCpuSeconds();

} // namespace bp::test
