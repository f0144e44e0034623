// SPDX-License-Identifier: GPL-3.0-or-later
// Running a piece of a test as a user without privileges: the tests run as
// root, which opens and searches anything. Any thread of a process that may
// fork; Body runs in the child alone. No Qt.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace bp::test {

// Runs Body in a child process that gave up all its capabilities and returns
// the text Body returned; empty when capabilities cannot be dropped here,
// "child failed" when the child did not end normally.
std::optional<std::string> WithoutCapabilities(const std::function<std::string()>& Body);

// Gives up all capabilities of the calling process (meant for a child);
// false when that cannot be done here.
bool DropCapabilities();

} // namespace bp::test
