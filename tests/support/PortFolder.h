// SPDX-License-Identifier: GPL-3.0-or-later
// The port folder for tests: while a TPortFolder lives, XDG_CONFIG_HOME
// names a fresh temporary folder, so the program's own PortFolder() is an
// empty folder inside it and no link of the user's is seen; comN links in
// the current port folder make a device reachable by port number.
// Threads: XDG_CONFIG_HOME belongs to the whole process, so make and destroy
// a TPortFolder on the main thread while no other thread looks up ports.
// The link functions may run on any thread; they act on the file system
// each time. No Qt.
#pragma once

#include "tests/support/TempFolder.h"

#include <string>

namespace bp::test {

class TPortFolder {
public:
    // Throws std::runtime_error when the folder cannot be made.
    TPortFolder();
    // Restores XDG_CONFIG_HOME and removes the folder with all in it.
    ~TPortFolder();
    TPortFolder(const TPortFolder&) = delete;
    TPortFolder& operator=(const TPortFolder&) = delete;

    // The port folder, as the program names it.
    const std::string& Path() const { return FPath; }
    // The configuration folder the port folder lies in; what a test leaves
    // here goes with it.
    const std::string& ConfigHome() const { return FHome.Path(); }

private:
    TTempFolder FHome;
    std::string FPath;
    std::string FOld;
    bool FHadOld = false;
};

// The link "com<Port>" in the current port folder.
std::string PortLinkPath(unsigned Port);
// Makes the link com<Port> lead to Target (replacing one there), making the
// port folder when there is none; throws std::filesystem::filesystem_error.
void LinkPort(unsigned Port, const std::string& Target);
// Removes the link com<Port>, if any.
void UnlinkPort(unsigned Port);

// A link com<Port> to Target for as long as this lives.
class TPortLink {
public:
    TPortLink(unsigned Port, const std::string& Target) : FPort(Port) { LinkPort(Port, Target); }
    ~TPortLink() { UnlinkPort(FPort); }
    TPortLink(const TPortLink&) = delete;
    TPortLink& operator=(const TPortLink&) = delete;

private:
    unsigned FPort;
};

} // namespace bp::test
