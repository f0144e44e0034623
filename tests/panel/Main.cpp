// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the panel tests inside the program's own application object, with the
// port folder moved to a fresh temporary directory so no user link is seen.
#include <gtest/gtest.h>

#include "platform/gui/Application.h"
#include "tests/support/PortFolder.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    bp::test::TPortFolder Ports;
    bp::TApplication App(argc, argv);
    App.SetTitle("Bytepane");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
