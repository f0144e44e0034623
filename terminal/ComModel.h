// SPDX-License-Identifier: GPL-3.0-or-later
// Where a terminal window's bytes are stored: the byte ring with its view and
// layout values, and the Transmit window's entry (typed digit, pending byte,
// queued block, file feed), all behind the window's one re-entrant lock.
// No widget. Threads: every call may come from any thread and takes the lock
// itself. What the calls change is told through the On* handlers after the
// outermost holder has let the lock go, on that holder's thread, so no
// handler runs under the lock. OnByte is raised by the call that made the
// byte pending, once it has let the lock go, never by a lock's release: its
// handler starts the transmit pump, which writes to the device and may
// raise. The one exception is a byte made pending while a caller holds a
// TLock of its own (the transmit pump taking bytes): it is raised at once,
// as a pump's nested handler expects.
#pragma once

#include "terminal/ByteEntry.h"
#include "terminal/ComRing.h"
#include "terminal/FeedFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace bp {

class TComModel {
public:
    // Holds the lock for its life. When the outermost hold ends, the handlers
    // run for what happened meanwhile, but for OnByte (see above).
    class [[nodiscard]] TLock {
    public:
        explicit TLock(TComModel& Model) : FModel(&Model) {
            Model.FMutex.lock();
            ++Model.FDepth;
        }
        TLock(TLock&& Other) noexcept : FModel(std::exchange(Other.FModel, nullptr)) {}
        TLock(const TLock&) = delete;
        TLock& operator=(const TLock&) = delete;
        TLock& operator=(TLock&&) = delete;
        ~TLock() noexcept {
            if (FModel) FModel->Release();
        }

    private:
        TComModel* FModel;
    };

    TComModel();
    ~TComModel();

    TLock HoldLock() { return TLock(*this); }
    // The same lock for std::lock_guard and the like: unlock is a TLock's end.
    void lock() {
        FMutex.lock();
        ++FDepth;
    }
    void unlock() noexcept { Release(); }

    // The ring.
    int32_t Count();
    int32_t FreeSpace();
    int32_t BufSize();
    void Clear();
    void SetBufSize(int32_t Bytes);
    void Append(const uint8_t* Data, int32_t N);
    std::vector<uint8_t> Bytes(); // held bytes, oldest first, as one state
    bool AutoScroll();
    void SetAutoScroll(bool On);

    // The view and layout.
    int32_t Columns();
    int32_t Rows();
    int32_t Top();
    int32_t Skew();
    int32_t CharWidth();
    int32_t LineHeight();
    bool GetCursorCell(int32_t& Column, int32_t& Row);
    void FollowEnd();
    // Switches auto scroll on and brings the cursor's row into view.
    void FollowCursor();
    void ScrollBarChange(int32_t Position);
    // The user's selection, in sequence numbers (see TComRing::Selection).
    TSeqRange Selection();
    void SetSelection(TSeqRange Range);
    void Select(int64_t Anchor, int64_t Focus); // see TComRing::Select
    void ExtendSelection(TComRing::TSelectMove Move);
    void SelectAll(); // every byte held now, grown from the oldest
    void SetSelecting(bool On);
    void ScrollLines(int32_t Lines);
    void ShowSeq(int64_t Seq);
    // The selected bytes, copied a piece at a time, each piece under the
    // lock, so appends go on meanwhile. Bytes the ring drops during the copy
    // leave the selection and the copy, which keeps the rest; a ring emptied
    // meanwhile leaves nothing. A selection of more than MaxBytes is not
    // copied: TooBig, with Selected telling its size.
    struct TSelectionCopy {
        std::vector<uint8_t> Bytes;
        int64_t Selected = 0;
        bool TooBig = false;
    };
    TSelectionCopy CopySelection(size_t MaxBytes);
    static constexpr int32_t CopyPieceBytes = 1 << 20;
    TLayoutRequest Layout(int32_t ClientWidth, int32_t ClientHeight, int32_t CharWidth, int32_t LineHeight);
    // The ring as it is now, for reading while a TLock is held.
    const TComRing& Ring() const { return FRing; }

    // Entry. Typed input is taken only while the port is open and nothing is
    // pending; QueueByte and QueueBytes are the program's own.
    TEntryMode EntryMode();
    uint8_t EntryByte();
    bool Pending();
    bool Feeding();
    void SetEntryMode(TEntryMode Mode);
    void DropHighDigit();
    void TypeNibble(uint8_t Value);
    void TypeByte(uint8_t Value);
    void QueueByte(uint8_t Value);
    // Queues a block of bytes to go out one after the other as typed bytes
    // do: each becomes pending in turn, is echoed into the ring and raises
    // OnByte. False (nothing queued) while the port is closed, while a file
    // is fed, or when the bytes still waiting would pass MaxQueuedBytes.
    bool QueueBytes(std::span<const uint8_t> Bytes);
    bool TakeByte(uint8_t& Value);
    // Drops the pending byte, the queued block and the feed; the entry mode
    // and a typed high digit stay.
    void ResetEntry();
    bool StartFeed(std::unique_ptr<TFeedFile>& File);
    bool FeedWaiting();
    int FeedHandle();
    void ResumeFeed();
    void EndFeed();
    bool PortOpen();
    // While the port is closed nothing may wait for a pump that does not run:
    // closing drops what was pending (ResetEntry).
    void SetPortOpen(bool Open);

    static constexpr size_t MaxQueuedBytes = TByteEntry::MaxBlockBytes;

    std::function<void()> OnChanged;           // what the window shows changed
    std::function<void(uint8_t Value)> OnByte; // a byte became pending, once per byte
    std::function<void()> OnFeedWaiting;       // the feed waits for its source
    // The feed ended; without a handler its file closes at once.
    std::function<void(std::unique_ptr<TFeedFile> File)> OnFeedEnded;

private:
    void Release() noexcept {
        if (--FDepth > 0) {
            FMutex.unlock();
            return;
        }
        // Bytes still gathered here were left by a call that an exception
        // left: the run that queued them was taking them itself.
        FRaised.clear();
        if (!FChanged && !FWaiting && FEnded.empty()) {
            FMutex.unlock();
            return;
        }
        Tell();
    }
    // Lets the lock go and runs the handlers for what was gathered.
    void Tell() noexcept;
    // Runs Do under the lock and then raises OnByte, out of the lock, for
    // the bytes it made pending.
    template <typename F> bool Raising(F Do);

    std::recursive_mutex FMutex;
    int FDepth = 0;
    TComRing FRing;
    TByteEntry FEntry{FRing};
    bool FPortOpen = true;
    // Gathered under the lock, told once it is let go.
    bool FChanged = false;
    bool FWaiting = false;
    std::vector<uint8_t> FRaised; // made pending by the call in progress
    std::vector<std::unique_ptr<TFeedFile>> FEnded;
};

} // namespace bp
