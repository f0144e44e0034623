// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/thread/WakeFd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace bp {

// Wraps a non-blocking eventfd whose counter makes the descriptor readable: a ring adds one, a
// drain reads the counter back to zero, and -1 marks an object with no descriptor.
TWakeFd::TWakeFd() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWakeFd::~TWakeFd() { Close(); }

TWakeFd::TWakeFd(TWakeFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}

TWakeFd& TWakeFd::operator=(TWakeFd&& Other) noexcept {
    if (this != &Other) {
        Close();
        FFd = std::exchange(Other.FFd, -1);
    }
    return *this;
}

void TWakeFd::Ring() const {
    if (FFd < 0) return;
    const uint64_t One = 1;
    [[maybe_unused]] const ssize_t Ignored = ::write(FFd, &One, sizeof One);
}

void TWakeFd::Drain() const {
    if (FFd < 0) return;
    uint64_t Count;
    // Three rings before a drain leave a count of 3, which this one read clears.
    [[maybe_unused]] const ssize_t Ignored = ::read(FFd, &Count, sizeof Count);
}

void TWakeFd::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

} // namespace bp
