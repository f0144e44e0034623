// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program keeps what it remembers: $XDG_CONFIG_HOME/bytepane, or
// ~/.config/bytepane when that is unset or not an absolute path. Any thread;
// it reads the environment each time. No Qt.
#pragma once

#include <string>

namespace bp {

std::string ConfigFolder();

} // namespace bp
