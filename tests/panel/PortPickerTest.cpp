// SPDX-License-Identifier: GPL-3.0-or-later
// The port list beside the port number: what it offers, and what choosing
// from it does to the panel.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include "panel/PortPicker.h"
#include "tests/panel/PanelFixture.h"

namespace bp::test {
namespace {

// Links two port numbers to targets that are not local serial devices, fills the list and checks
// how its entries describe them. It then triggers one entry and reads the number and the device
// hint back from the panel. The links come before Fill so that the list can show them, and the
// picker must be disabled exactly while a port is open.
TEST_F(PanelTest, PortListFillsTheNumberAndRestsWhileOpen) {
    LinkPort(7, "/dev/null");
    LinkPort(9, "rfc2217://127.0.0.1:1");
    Form->PortPicker->Fill();
    QStringList Entries;
    QAction* Seven = nullptr;
    for (QAction* A : Form->PortPicker->List()->actions()) {
        Entries << A->text();
        // The space after the digit keeps an entry for a port such as 70 from matching.
        if (A->text().startsWith("7 ")) Seven = A;
    }
    ASSERT_FALSE(Entries.isEmpty());
    EXPECT_EQ(Entries.first(), "0   loopback  -  available");
    EXPECT_TRUE(Entries.contains("9   rfc2217://127.0.0.1:1 (link com9)  -  remote"))
        << Entries.join(" | ").toStdString();
    ASSERT_NE(Seven, nullptr) << Entries.join(" | ").toStdString();
    EXPECT_TRUE(Seven->text().contains("not a serial device")) << Seven->text().toStdString();

    Form->PortNumber->setText("0");
    Seven->trigger();
    EXPECT_EQ(Form->PortNumber->text(), "7");
    EXPECT_TRUE(Form->PortDevice->toolTip().contains("/dev/null")) << Form->PortDevice->toolTip().toStdString();

    OpenPort(0);
    EXPECT_FALSE(Form->PortPicker->isEnabled());
    ClosePort();
    EXPECT_TRUE(Form->PortPicker->isEnabled());
    UnlinkPort(7);
    UnlinkPort(9);
}

} // namespace
} // namespace bp::test
