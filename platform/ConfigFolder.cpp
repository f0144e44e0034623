// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ConfigFolder.h"

#include <cstdlib>

namespace bp {

// Builds the path from the environment alone, creating and checking nothing on disk; with neither
// variable set the result is "/.config/bytepane".
std::string ConfigFolder() {
    const char* Config = std::getenv("XDG_CONFIG_HOME");
    std::string Base;
    if (Config && Config[0] == '/') {
        Base = Config;
    } else {
        const char* Home = std::getenv("HOME");
        Base = std::string(Home ? Home : "") + "/.config";
    }
    return Base + "/bytepane";
}

} // namespace bp
