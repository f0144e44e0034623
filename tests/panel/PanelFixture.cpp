// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the panel tests.
#include "tests/panel/PanelFixture.h"
#include <algorithm>
#include <fstream>

#include <dirent.h>

namespace bp::test {

namespace {
// Qt's painting helpers: worker threads that its raster engine starts and
// retires on its own clock, each with an event descriptor of its own.
const std::string QtPoolThreadName = "Thread (pooled)";
} // namespace

std::vector<std::string> ThreadNames() {
    std::vector<std::string> Names;
    if (DIR* D = opendir("/proc/self/task")) {
        while (dirent* E = readdir(D)) {
            if (E->d_name[0] == '.') continue;
            std::ifstream Comm(std::string("/proc/self/task/") + E->d_name + "/comm");
            std::string Name;
            std::getline(Comm, Name);
            if (Name != QtPoolThreadName) Names.push_back(Name);
        }
        closedir(D);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::vector<std::string> OpenDescriptorTargets() {
    std::vector<std::string> Targets;
    for (const TOpenDescriptor& D : OpenDescriptors())
        if (D.Target != "anon_inode:[eventfd]") Targets.push_back(std::to_string(D.Fd) + " " + D.Target);
    std::sort(Targets.begin(), Targets.end());
    return Targets;
}

} // namespace bp::test
