// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the panel tests: a panel with its windows, the error box
// captured instead of shown, waiting on the event loop, and what is left
// behind. The pseudo-terminal pair, the port links, the probes and the byte
// patterns come from the test support library. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include "panel/MainForm.h"
#include "platform/gui/MessageBox.h"
#include "terminal/ComWindow.h"
#include "tests/support/Bytes.h"
#include "tests/support/PortFolder.h"
#include "tests/support/Probes.h"
#include "tests/support/PtyPair.h"

namespace bp::test {

// Runs the event loop until Done holds or Limit ms have gone by; a limit is
// only the point at which a test gives up, never a measured time.
inline bool WaitFor(const std::function<bool()>& Done, int LimitMs = 10000) { return QTest::qWaitFor(Done, LimitMs); }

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

// The names of the process's threads and the targets of its descriptors,
// sorted, so a leak shows what was left behind. Qt's pool threads and event
// descriptors, which come and go on Qt's own clock, are left out; the serial
// tests count the device's own event descriptors.
std::vector<std::string> ThreadNames();
std::vector<std::string> OpenDescriptorTargets();

} // namespace bp::test
