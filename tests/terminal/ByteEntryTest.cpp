// SPDX-License-Identifier: GPL-3.0-or-later
// The Transmit window's entry model without a widget: digit and character
// sequences and the bytes they queue, the echo, when the cursor cell is told
// to change, and the file feed with its waiting and end events.
#include "terminal/ByteEntry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace bp {
namespace {

class ByteEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Ring.Layout(298, 257, 8, 16); // 10 columns, 16 rows
        E.OnByte = [this](uint8_t B) { Raised.push_back(B); };
        E.OnChange = [this] { ++Changes; };
        E.OnFeedWaiting = [this] { ++Waits; };
        E.OnFeedEnded = [this](std::unique_ptr<TFeedFile> File) {
            ASSERT_TRUE(File);
            ++Ended;
        };
    }

    // Steps, space separated: nX enters hex digit X, qXY queues byte XY,
    // t takes the pending byte, c and h switch to the character and hex
    // columns, b is Backspace, r resets the entry.
    void Do(const std::string& Steps) { Do(E, Steps); }
    void Do(TByteEntry& E, const std::string& Steps) {
        std::istringstream In(Steps);
        std::string S;
        while (In >> S) {
            switch (S[0]) {
            case 'n': E.EnterNibble(static_cast<uint8_t>(std::stoi(S.substr(1), nullptr, 16))); break;
            case 'q': E.QueueByte(static_cast<uint8_t>(std::stoi(S.substr(1), nullptr, 16))); break;
            case 't': {
                uint8_t B = 0;
                if (E.TakeByte(B)) Taken.push_back(B);
                break;
            }
            case 'c': E.SetMode(emChar); break;
            case 'h': E.SetMode(emHexHigh); break;
            case 'b': E.DropHighDigit(); break;
            case 'r': E.ResetEntry(); break;
            default: FAIL() << "unknown step " << S;
            }
        }
    }

    std::string WriteFile(const std::string& Name, const std::vector<uint8_t>& Data) {
        const std::string Path = Dir.filePath(QString::fromStdString(Name)).toStdString();
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
        return Path;
    }

    bool Start(const std::string& Path) {
        auto File = std::make_unique<TFeedFile>(Path);
        return E.StartFeed(File);
    }

    std::vector<uint8_t> TakeAll() {
        std::vector<uint8_t> Got;
        uint8_t B = 0;
        while (E.TakeByte(B)) Got.push_back(B);
        return Got;
    }

    QTemporaryDir Dir;
    TComRing Ring;
    TByteEntry E{Ring};
    std::vector<uint8_t> Raised, Taken;
    int Changes = 0, Waits = 0, Ended = 0;
};

TEST_F(ByteEntryTest, StepsQueueBytes) {
    struct Case {
        const char* Steps;
        std::vector<uint8_t> Raised;
        TEntryMode Mode;
        bool Pending;
    };
    const Case Cases[] = {
        {"n4 n1", {0x41}, emHexHigh, true},
        {"n4 n1 t", {0x41}, emHexHigh, false},
        {"nF nF t nA n0", {0xFF, 0xA0}, emHexHigh, true},
        {"n4", {}, emHexLow, false},
        {"n4 b n2 n0", {0x20}, emHexHigh, true},
        {"b n7", {}, emHexLow, false},
        {"n4 c", {}, emChar, false},
        {"n4 c n1", {}, emChar, false}, // digits do nothing in the character column
        {"n4 c h n1 n2", {0x12}, emHexHigh, true},
        {"n4 h n1", {0x41}, emHexHigh, true},              // a click in the hex column keeps the digit
        {"n4 n1 n5 n6 c q62", {0x41, 0x62}, emChar, true}, // digits while a byte waits are lost
        {"c q61 t q62", {0x61, 0x62}, emChar, true},
        {"n4 r", {}, emHexLow, false}, // a reset (the port closing) keeps the typed digit
        {"n4 r n1", {0x41}, emHexHigh, true},
        {"c r", {}, emChar, false}, // and the entry mode
        {"n4 n1 r", {0x41}, emHexHigh, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Steps);
        TComRing Echo;
        TByteEntry Fresh(Echo);
        std::vector<uint8_t> Got;
        Fresh.OnByte = [&](uint8_t B) { Got.push_back(B); };
        Do(Fresh, C.Steps);
        EXPECT_EQ(Got, C.Raised);
        EXPECT_EQ(Echo.Bytes(), C.Raised) << "the echo";
        EXPECT_EQ(Fresh.Mode(), C.Mode);
        EXPECT_EQ(Fresh.Pending(), C.Pending);
    }
}

TEST_F(ByteEntryTest, TakeHandsOutThePendingByteOnce) {
    Do("n4 n1");
    EXPECT_EQ(E.EntryByte(), 0x41);
    uint8_t B = 0;
    ASSERT_TRUE(E.TakeByte(B));
    EXPECT_EQ(B, 0x41);
    B = 0x5A;
    EXPECT_FALSE(E.TakeByte(B));
    EXPECT_EQ(B, 0x5A) << "the out value is left alone";
}

// The window repaints for the entry only when the cursor cell is in view.
TEST_F(ByteEntryTest, ChangesAreToldOnlyWhenTheCursorShows) {
    Do("n4");
    EXPECT_EQ(Changes, 1);
    Ring.SetAutoScroll(false);
    std::vector<uint8_t> Many(10 * 16 * 3, 0x11);
    Ring.Append(Many.data(), static_cast<int32_t>(Many.size()));
    int32_t Column = 0, Row = 0;
    ASSERT_FALSE(Ring.GetCursorCell(Column, Row));
    Changes = 0;
    Do("b n5 c");
    EXPECT_EQ(Changes, 0);
    Do("r");
    EXPECT_EQ(Changes, 1) << "a reset always repaints";
}

TEST_F(ByteEntryTest, FeedFollowsThePendingByteAndEnds) {
    const std::string Path = WriteFile("three", {7, 8, 9});
    Do("n4 n1"); // 0x41 pending: it goes first
    ASSERT_TRUE(Start(Path));
    EXPECT_TRUE(E.Feeding());
    EXPECT_FALSE(Start(Path)) << "one feed at a time";
    EXPECT_EQ(TakeAll(), (std::vector<uint8_t>{0x41, 7, 8, 9}));
    EXPECT_EQ(Raised, (std::vector<uint8_t>{0x41, 7, 8, 9}));
    EXPECT_FALSE(E.Feeding());
    EXPECT_EQ(Ended, 1);

    // An empty file ends at once, nothing queued; a typed digit is dropped.
    Do("n5");
    ASSERT_TRUE(Start(WriteFile("empty", {})));
    EXPECT_EQ(E.Mode(), emHexHigh);
    EXPECT_FALSE(E.Pending());
    EXPECT_FALSE(E.Feeding());
    EXPECT_EQ(Ended, 2);

    // A reset ends a running feed and drops its pending byte.
    ASSERT_TRUE(Start(Path));
    EXPECT_TRUE(E.Pending());
    Do("r");
    EXPECT_FALSE(E.Pending());
    EXPECT_FALSE(E.Feeding());
    EXPECT_EQ(Ended, 3);
}

TEST_F(ByteEntryTest, FeedFromAFifoWaitsAndResumes) {
    const std::string Path = Dir.filePath("fifo").toStdString();
    ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
    ASSERT_TRUE(Start(Path));
    EXPECT_EQ(Waits, 1);
    EXPECT_TRUE(E.FeedWaiting());
    EXPECT_GE(E.FeedHandle(), 0);
    EXPECT_FALSE(E.Pending());
    E.ResumeFeed(); // nothing written yet: waits again
    EXPECT_EQ(Waits, 2);
    {
        std::ofstream Out(Path, std::ios::binary);
        Out.write("\x01\x02", 2);
    }
    Do("n3"); // typed while the feed waits
    E.ResumeFeed();
    EXPECT_EQ(E.Mode(), emHexHigh) << "the file byte drops the typed digit";
    EXPECT_EQ(TakeAll(), (std::vector<uint8_t>{1, 2}));
    EXPECT_FALSE(E.Feeding()) << "the writer closed: the feed ended";
    EXPECT_EQ(Ended, 1);
}

} // namespace
} // namespace bp
