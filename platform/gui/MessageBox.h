// SPDX-License-Identifier: GPL-3.0-or-later
// Modal message boxes the program shows: the error box (error icon, one OK
// button) that every caught failure and the default exception handling use.
// UI thread only.
#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace bp {

// Shows Text in a modal error box and returns when the user has closed it.
// When an error box hook is set, the hook gets the text instead (tests).
void ShowErrorBox(const QString& Text, QWidget* Parent = nullptr);

// Where ShowErrorBox sends its text instead of showing a box; empty = show the
// box. Set and cleared on the UI thread only.
using TErrorBoxHook = std::function<void(const QString& Text)>;
TErrorBoxHook& ErrorBoxHook();

} // namespace bp
