// SPDX-License-Identifier: GPL-3.0-or-later
// The application object a widget test needs, made once per test program.
// Header only and outside the support library, which stays free of Qt.
// Threads: the test's main thread.
#pragma once

#include <QApplication>

namespace bp::test {

// Makes the application object, unless there is one already; Name is the
// program's name it is given.
inline void EnsureApp(const char* Name) {
    static int Argc = 1;
    static char* Argv[] = {const_cast<char*>(Name), nullptr};
    if (!QApplication::instance()) new QApplication(Argc, Argv);
}

} // namespace bp::test
