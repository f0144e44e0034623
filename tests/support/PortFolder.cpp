// SPDX-License-Identifier: GPL-3.0-or-later
// The port folder of tests, built on the program's own port folder lookup.
#include "tests/support/PortFolder.h"

#include "platform/device/PortNames.h"

#include <cstdlib>
#include <filesystem>

namespace bp::test {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME at FHome for the object's lifetime and creates the port folder looked up
// after that change; links are then made and removed by port number.
TPortFolder::TPortFolder() : FHome("bytepane-config") {
    if (const char* Old = std::getenv("XDG_CONFIG_HOME")) {
        FHadOld = true;
        // Copied, because the setenv below may invalidate the pointer from getenv.
        FOld = Old;
    }
    ::setenv("XDG_CONFIG_HOME", FHome.Path().c_str(), 1);
    FPath = PortFolder();
    fs::create_directories(FPath);
}

TPortFolder::~TPortFolder() {
    if (FHadOld) ::setenv("XDG_CONFIG_HOME", FOld.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

std::string PortLinkPath(unsigned Port) { return PortFolder() + "/com" + std::to_string(Port); }

void LinkPort(unsigned Port, const std::string& Target) {
    const fs::path Link = PortLinkPath(Port);
    fs::create_directories(Link.parent_path());
    std::error_code Ignored;
    // create_symlink fails on an existing name, so an old link goes first; remove takes the link,
    // not its target.
    fs::remove(Link, Ignored);
    fs::create_symlink(Target, Link);
}

void UnlinkPort(unsigned Port) {
    std::error_code Ignored;
    fs::remove(PortLinkPath(Port), Ignored);
}

} // namespace bp::test
