// SPDX-License-Identifier: GPL-3.0-or-later
// A child process without capabilities.
#include "tests/support/Unprivileged.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bp::test {

// Runs a function in a forked child that has cleared its capability sets, and brings its text back
// through a pipe. The child's exit code carries the outcome: 2 for capabilities that could not be
// dropped, 3 for a failed write, 0 for success.
bool DropCapabilities() {
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Data[2]{};
    return ::syscall(SYS_capset, &Header, Data) == 0;
}

std::optional<std::string> WithoutCapabilities(const std::function<std::string()>& Body) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) return "pipe failed";
    pid_t Child = ::fork();
    if (Child < 0) return "fork failed";
    if (Child == 0) {
        ::close(Pipe[0]);
        if (!DropCapabilities()) ::_exit(2);
        // The child leaves through _exit, so the parent's exit handlers and copied stdio buffers
        // are not run or flushed twice.
        const std::string Text = Body();
        for (size_t Done = 0; Done < Text.size();) {
            ssize_t N = ::write(Pipe[1], Text.data() + Done, Text.size() - Done);
            if (N <= 0) ::_exit(3);
            Done += static_cast<size_t>(N);
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    std::string Text;
    char Buf[4096];
    // Reads to end of file before waiting: a child with more text than the pipe holds would
    // otherwise block forever. The end comes only because the parent closed its own write end.
    for (ssize_t N; (N = ::read(Pipe[0], Buf, sizeof Buf)) > 0;) Text.append(Buf, static_cast<size_t>(N));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == 2) return std::nullopt;
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return "child failed";
    return Text;
}

} // namespace bp::test
