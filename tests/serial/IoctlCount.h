// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the requests for a terminal's count of waiting bytes (FIONREAD)
// that this test program makes, by standing in for the C library's ioctl,
// which it then calls. For checks of how often the device asks the driver.
// Any thread.
#pragma once

namespace bp::test {

// The FIONREAD requests made so far, on any descriptor.
long ReceiveCountRequests();

} // namespace bp::test
