// SPDX-License-Identifier: GPL-3.0-or-later
// What the Transmit window's entry holds: the entry mode, the typed high
// digit, the single pending byte and the file feed, with the rules that turn
// digits, characters and file bytes into pending bytes for the transmit pump.
// No Qt and no lock: the window that holds it serializes every call under its
// own lock (any thread for TakeByte and QueueByte, the UI thread otherwise).
#pragma once

#include "terminal/ComRing.h"
#include "terminal/FeedFile.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>

namespace bp {

// Where the next typed input of the Transmit window goes.
enum TEntryMode : uint8_t { emHexHigh, emHexLow, emChar };

class TByteEntry {
public:
    // Every queued byte is echoed into Echo, which also tells whether the
    // cursor cell is in view (a change out of view raises no OnChange).
    explicit TByteEntry(TComRing& Echo) : FEcho(Echo) {}

    TEntryMode Mode() const { return FMode; }
    // The typed high digit in emHexLow, the byte waiting while Pending().
    uint8_t EntryByte() const { return FEntryByte; }
    bool Pending() const { return FPending; }
    bool Feeding() const { return FFeed != nullptr; }
    // Bytes of queued blocks that have not become pending yet.
    size_t BlockWaiting() const { return FBlock.size(); }
    // A feed whose source had no byte yet: ResumeFeed goes on when it has.
    bool FeedWaiting() const { return FFeed && FWaiting; }
    int FeedHandle() const { return FFeed ? FFeed->Handle() : -1; }

    // A click or Tab: emChar goes to the character column, anything else to
    // the hex column's high digit; leaving emHexLow drops the typed digit.
    void SetMode(TEntryMode Mode);
    // Backspace: drops a typed high digit.
    void DropHighDigit();
    // A hex digit: the first is kept, the second completes and queues a byte;
    // ignored while a byte is pending.
    void EnterNibble(uint8_t Value);
    // Makes Value the pending byte, echoes it and raises OnByte.
    void QueueByte(uint8_t Value);
    // Hands out the pending byte; a feed's next byte then becomes pending.
    // False, with Value untouched, when nothing is pending.
    bool TakeByte(uint8_t& Value);
    // Queues the feed's next byte; false when there is none (yet).
    bool LoadNextByte();
    // Drops the pending byte and the queued block and ends a feed; the entry
    // mode and a typed high digit stay.
    void ResetEntry();

    // Queues Bytes to become pending one after the other, each echoed and
    // raised as a typed byte is; they go before a feed started later. False
    // (nothing queued) while a feed runs or when what waits would pass
    // MaxBlockBytes. A typed high digit is dropped, as for a feed.
    bool QueueBlock(std::span<const uint8_t> Bytes);
    static constexpr size_t MaxBlockBytes = 1 << 20;

    // Starts feeding File; false (File untouched) while a feed runs. A typed
    // high digit is dropped, and a byte already pending goes first.
    bool StartFeed(std::unique_ptr<TFeedFile>& File);
    // The waiting feed's source became readable.
    void ResumeFeed();
    void EndFeed();

    std::function<void(uint8_t Value)> OnByte; // a byte became pending
    std::function<void()> OnChange;            // what the cursor cell shows changed
    std::function<void()> OnFeedWaiting;       // the feed waits for its source
    // The feed ended; without a handler its file closes at once.
    std::function<void(std::unique_ptr<TFeedFile> File)> OnFeedEnded;

private:
    void ChangedAtCursor();
    void DropTypedDigit();

    TComRing& FEcho;
    TEntryMode FMode = emHexHigh;
    uint8_t FEntryByte = 0;
    bool FPending = false;
    std::deque<uint8_t> FBlock;
    std::unique_ptr<TFeedFile> FFeed;
    bool FWaiting = false;
};

} // namespace bp
