// SPDX-License-Identifier: GPL-3.0-or-later
// Opening what a user names: a regular file, a folder, a FIFO with or
// without its other end, a missing name, a name taken for an exclusive
// create. None waits, and each failure says why in words.
#include "platform/UserFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bp::test {
namespace {

TEST(UserFile, OpensWithoutWaitingAndSaysWhatItGot) {
    TTempFolder Dir;
    const std::string Regular = Dir.Path() + "/file.txt", Fifo = Dir.Path() + "/fifo";
    std::ofstream(Regular) << "hello";
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    struct TCase {
        const char* Name;
        std::string Path;
        int Flags;
        int Error;
        TFileKind Kind;
    };
    const std::vector<TCase> Cases = {
        {"regular file to read", Regular, O_RDONLY, 0, fkRegular},
        {"missing file", Dir.Path() + "/none", O_RDONLY, ENOENT, fkNone},
        {"folder to read", Dir.Path(), O_RDONLY, EISDIR, fkNone},
        {"folder to write", Dir.Path(), O_WRONLY | O_CREAT | O_TRUNC, EISDIR, fkNone},
        // Neither waits for the FIFO's other end: a reader opens at once, a
        // writer without a reader is refused at once.
        {"FIFO to read", Fifo, O_RDONLY, 0, fkFifo},
        {"FIFO nobody reads", Fifo, O_WRONLY, ENXIO, fkNone},
        {"exclusive create of a name taken", Regular, O_WRONLY | O_CREAT | O_EXCL, EEXIST, fkNone},
        {"exclusive create of a new name", Dir.Path() + "/new", O_WRONLY | O_CREAT | O_EXCL, 0, fkRegular},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TUserFile File(C.Path, C.Flags);
        EXPECT_EQ(File.Ok(), C.Error == 0);
        EXPECT_EQ(File.Error(), C.Error);
        EXPECT_EQ(File.Kind(), C.Kind);
        if (File.Ok()) {
            const int Flags = fcntl(File.Fd(), F_GETFL);
            EXPECT_TRUE(Flags & O_NONBLOCK);
            EXPECT_TRUE(fcntl(File.Fd(), F_GETFD) & FD_CLOEXEC);
        }
    }
    EXPECT_EQ(ReasonText(ENOENT), "No such file or directory");
    EXPECT_EQ(FileKindAt(Fifo), fkFifo);
    EXPECT_EQ(FileKindAt(Dir.Path() + "/none"), fkNone);
}

// The descriptor is the file's until handed over; a moved-from file closes nothing.
TEST(UserFile, ClosesUnlessReleased) {
    TTempFolder Dir;
    const std::string Path = Dir.Path() + "/file";
    int Fd = -1;
    {
        TUserFile File(Path, O_WRONLY | O_CREAT | O_EXCL);
        ASSERT_TRUE(File.Ok());
        Fd = File.Fd();
    }
    EXPECT_EQ(fcntl(Fd, F_GETFD), -1); // closed with the object
    TUserFile Moved;
    {
        TUserFile File(Path, O_RDONLY);
        Moved = std::move(File);
    }
    ASSERT_TRUE(Moved.Ok());
    Fd = Moved.Release();
    EXPECT_FALSE(Moved.Ok());
    EXPECT_NE(fcntl(Fd, F_GETFD), -1); // the caller's now
    close(Fd);
}

} // namespace
} // namespace bp::test
