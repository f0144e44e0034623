// SPDX-License-Identifier: GPL-3.0-or-later
// The feed source: every byte in file order, refusal of what cannot be fed,
// FIFOs that have nothing yet, and no descriptor left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal/FeedFile.h"
#include "tests/support/Bytes.h"
#include "tests/support/Probes.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using bp::test::OpenDescriptorCount;
using bp::test::RandomBytes;

class FeedFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& Name, const std::vector<uint8_t>& Data) {
        std::string Path = (Dir / Name).string();
        std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), Data.size());
        return Path;
    }

    bp::test::TTempFolder Folder{"bp_feed"};
    const fs::path Dir = Folder.Path();
};

TEST_F(FeedFileTest, GivesEveryByteInOrderThenEnd) {
    // 3 MiB plus an odd tail crosses many buffer refills and ends mid-buffer.
    for (size_t Size : {size_t{0}, size_t{3}, size_t{3 * 1024 * 1024 + 77}}) {
        SCOPED_TRACE(Size);
        const std::vector<uint8_t> Data = RandomBytes(Size, static_cast<uint32_t>(Size));
        bp::TFeedFile F(Write("data.bin", Data));
        std::vector<uint8_t> Got;
        Got.reserve(Size);
        uint8_t B = 0;
        bp::TFeedResult R;
        while ((R = F.Next(B)) == bp::frByte) Got.push_back(B);
        EXPECT_EQ(R, bp::frEnd);
        EXPECT_TRUE(Got == Data);
        EXPECT_EQ(F.Next(B), bp::frEnd); // stays at the end
    }
}

TEST_F(FeedFileTest, RefusesWhatCannotBeFed) {
    fs::create_directory(Dir / "sub");
    const std::string Unreadable = Write("secret", {1, 2, 3});
    chmod(Unreadable.c_str(), 0);
    struct Case {
        std::string Path;
        bool RootCanRead;
    } Cases[] = {
        {(Dir / "sub").string(), true}, // a directory opens but is refused
        {(Dir / "missing").string(), true},
        {Write("plain", {7}) + "/x", true}, // below a regular file: even root cannot
        {Unreadable, false},                // no permission: root reads it anyway
    };
    const int Before = OpenDescriptorCount();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        if (!C.RootCanRead && geteuid() == 0) continue;
        EXPECT_THROW(bp::TFeedFile F(C.Path), bp::Exception);
    }
    EXPECT_EQ(OpenDescriptorCount(), Before); // a refused open leaves nothing open
}

TEST_F(FeedFileTest, FifoWaitsForItsWriter) {
    const std::string Path = (Dir / "fifo").string();
    ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
    uint8_t B = 0;

    // Opening with no writer must not block, and reads as "not yet", not as the end.
    bp::TFeedFile F(Path);
    EXPECT_EQ(F.Next(B), bp::frWouldBlock);

    const int W = open(Path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(W, 0);
    EXPECT_EQ(F.Next(B), bp::frWouldBlock); // a writer that has written nothing yet
    ASSERT_EQ(write(W, "ab", 2), 2);
    ASSERT_EQ(F.Next(B), bp::frByte);
    EXPECT_EQ(B, 'a');
    ASSERT_EQ(F.Next(B), bp::frByte);
    EXPECT_EQ(B, 'b');
    EXPECT_EQ(F.Next(B), bp::frWouldBlock);
    ASSERT_EQ(write(W, "c", 1), 1);
    close(W);
    ASSERT_EQ(F.Next(B), bp::frByte);
    EXPECT_EQ(B, 'c');
    EXPECT_EQ(F.Next(B), bp::frEnd); // the writer has gone
}

TEST_F(FeedFileTest, DescriptorIsNonBlockingAndClosedWithTheFeed) {
    const std::string Path = Write("d", {1, 2});
    const int Before = OpenDescriptorCount();
    {
        bp::TFeedFile F(Path);
        EXPECT_EQ(OpenDescriptorCount(), Before + 1);
        EXPECT_TRUE(fcntl(F.Handle(), F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(fcntl(F.Handle(), F_GETFD) & FD_CLOEXEC);
        EXPECT_EQ(fcntl(F.Handle(), F_GETFL) & O_ACCMODE, O_RDONLY);
    }
    EXPECT_EQ(OpenDescriptorCount(), Before);
}

} // namespace
