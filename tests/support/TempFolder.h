// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary folder for tests and benchmarks: made fresh, removed with all
// that is in it when the object goes. Threads: the thread that owns it makes
// and destroys it; Path may be read from any thread while it lives. No Qt.
#pragma once

#include <string>

namespace bp::test {

class TTempFolder {
public:
    // A new folder "Prefix-XXXXXX" in Parent, or in the system's temporary
    // folder when Parent is empty; throws std::runtime_error when none can
    // be made.
    explicit TTempFolder(const std::string& Prefix = "bytepane-test", const std::string& Parent = "");
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

} // namespace bp::test
