// SPDX-License-Identifier: GPL-3.0-or-later
// The transmit queue both devices keep, against a plain reference (a deque)
// under a fixed-seed sequence of puts, pops, size changes and purges: bytes
// leave in order across the ring's wrap and across a resize, and the room
// never lets the queue grow past its size.
#include "platform/device/TransmitQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <random>

namespace bp::test {
namespace {

// Everything queued, front first, read through Front and Pop on a copy.
std::deque<uint8_t> Contents(TTransmitQueue Q) {
    std::deque<uint8_t> Bytes;
    while (!Q.Empty()) {
        size_t Length = 0;
        const uint8_t* Run = Q.Front(Length);
        EXPECT_GT(Length, 0u);
        Bytes.insert(Bytes.end(), Run, Run + Length);
        Q.Pop(Length);
    }
    return Bytes;
}

TEST(TransmitQueueTest, KeepsOrderAndSizeAgainstAReference) {
    std::mt19937 Random(20261217);
    TTransmitQueue Q;
    std::deque<uint8_t> Ref;
    DWORD Size = TTransmitQueue::DefaultBytes;
    uint8_t Next = 0;
    for (int Step = 0; Step < 20000; ++Step) {
        SCOPED_TRACE(Step);
        switch (Random() % 8) {
        case 0:
        case 1:
        case 2: {
            std::vector<uint8_t> Bytes(Random() % 700);
            for (uint8_t& B : Bytes) B = Next++;
            const size_t Room = Ref.size() < Size ? Size - Ref.size() : 0;
            const size_t Taken = Q.Put(Bytes.data(), Bytes.size());
            ASSERT_EQ(Taken, std::min(Room, Bytes.size()));
            Ref.insert(Ref.end(), Bytes.begin(), Bytes.begin() + static_cast<long>(Taken));
            Next = static_cast<uint8_t>(Next - (Bytes.size() - Taken));
            break;
        }
        case 3:
        case 4: {
            size_t Length = 0;
            Q.Front(Length);
            const size_t N = Length == 0 ? 0 : 1 + Random() % Length;
            ASSERT_EQ(Q.Empty() ? 0u : size_t{Q.First()}, Ref.empty() ? 0u : size_t{Ref.front()});
            Q.Pop(N);
            Ref.erase(Ref.begin(), Ref.begin() + static_cast<long>(N));
            break;
        }
        case 5:
        case 6: {
            const DWORD Sizes[] = {0, 1, 64, 256, 1000, 4096};
            const DWORD New = Sizes[Random() % 6];
            ASSERT_TRUE(Q.SetSize(New));
            if (New != 0) Size = New;
            break;
        }
        default:
            if (Random() % 4 == 0) {
                Q.Purge(PURGE_TXCLEAR);
                Ref.clear();
            }
            break;
        }
        ASSERT_EQ(Q.Count(), Ref.size());
        ASSERT_EQ(Q.Size(), Size);
        if (Step % 97 == 0) {
            ASSERT_EQ(Contents(Q), Ref);
        }
    }
}

TEST(TransmitQueueTest, PurgeFlagsAndSizeLimit) {
    TTransmitQueue Q;
    const uint8_t Bytes[] = {1, 2, 3};
    Q.Put(Bytes, 3);
    const uint64_t Gen = Q.AbortGen();
    Q.Purge(PURGE_TXABORT);
    EXPECT_EQ(Q.Count(), 3u) << "an abort ends waiting writes but keeps the queue";
    EXPECT_NE(Q.AbortGen(), Gen);
    Q.Purge(PURGE_RXABORT | PURGE_RXCLEAR);
    EXPECT_EQ(Q.Count(), 3u);
    Q.Purge(PURGE_TXCLEAR);
    EXPECT_TRUE(Q.Empty());
    errno = 0;
    EXPECT_FALSE(Q.SetSize(TTransmitQueue::LargestBytes + 1));
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(Q.Size(), TTransmitQueue::DefaultBytes);
}

} // namespace
} // namespace bp::test
