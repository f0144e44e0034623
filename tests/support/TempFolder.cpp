// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary folders.
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace bp::test {

// Makes a uniquely named folder with mkdtemp and removes the whole tree on destruction.
TTempFolder::TTempFolder(const std::string& Prefix, const std::string& Parent) {
    namespace fs = std::filesystem;
    const fs::path Base = Parent.empty() ? fs::temp_directory_path() : fs::path(Parent);
    std::string Template = (Base / (Prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so Template holds the real name afterwards.
    if (!::mkdtemp(Template.data())) throw std::runtime_error("cannot make a folder in " + Base.string());
    FPath = Template;
}

TTempFolder::~TTempFolder() {
    // With an error code remove_all reports failure without a filesystem_error, which must not
    // leave a destructor.
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
}

} // namespace bp::test
