// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/serial/IoctlCount.h"

#include <dlfcn.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdarg>

namespace {
std::atomic<long> Requests{0};
using TIoctl = int (*)(int, unsigned long, ...);
} // namespace

// Every request of the terminal calls on Linux takes at most one argument,
// an integer or a pointer, passed on as a pointer-sized word.
extern "C" int ioctl(int Fd, unsigned long Request, ...) noexcept {
    static const TIoctl Real = reinterpret_cast<TIoctl>(::dlsym(RTLD_NEXT, "ioctl"));
    va_list Args;
    va_start(Args, Request);
    void* Arg = va_arg(Args, void*);
    va_end(Args);
    if (Request == FIONREAD) Requests.fetch_add(1, std::memory_order_relaxed);
    return Real(Fd, Request, Arg);
}

namespace bp::test {

long ReceiveCountRequests() { return Requests.load(std::memory_order_relaxed); }

} // namespace bp::test
