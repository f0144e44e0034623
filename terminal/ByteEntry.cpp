// SPDX-License-Identifier: GPL-3.0-or-later
// The Transmit window's entry rules, without a widget.
#include "terminal/ByteEntry.h"

namespace bp {

void TByteEntry::ChangedAtCursor() {
    int32_t Column = 0, Row = 0;
    if (OnChange && FEcho.GetCursorCell(Column, Row)) OnChange();
}

void TByteEntry::SetMode(TEntryMode Mode) {
    TEntryMode New = FMode;
    if (Mode == emChar) New = emChar;
    else if (FMode == emChar) New = emHexHigh;
    if (New == FMode) return;
    FMode = New; // leaving emHexLow drops the typed digit
    ChangedAtCursor();
}

void TByteEntry::DropHighDigit() {
    if (FMode != emHexLow) return;
    FMode = emHexHigh;
    ChangedAtCursor();
}

void TByteEntry::EnterNibble(uint8_t Value) {
    if (FPending) return; // typed while a byte waits: lost, as keys are
    switch (FMode) {
    case emHexHigh:
        FEntryByte = Value;
        FMode = emHexLow;
        ChangedAtCursor();
        break;
    case emHexLow:
        FMode = emHexHigh;
        QueueByte(static_cast<uint8_t>(((FEntryByte & 15) << 4) | (Value & 15)));
        break;
    case emChar: break;
    }
}

void TByteEntry::QueueByte(uint8_t Value) {
    FEntryByte = Value;
    FPending = true;
    FEcho.Append(&FEntryByte, 1);
    if (OnByte) OnByte(FEntryByte);
}

bool TByteEntry::TakeByte(uint8_t& Value) {
    if (!FPending) return false;
    Value = FEntryByte;
    if (LoadNextByte()) return true;
    FPending = false;
    ChangedAtCursor(); // the caret shows again
    return true;
}

void TByteEntry::DropTypedDigit() {
    // File or block bytes take FEntryByte over, so a typed high digit cannot stay.
    if (FMode != emHexLow) return;
    FMode = emHexHigh;
    ChangedAtCursor();
}

bool TByteEntry::LoadNextByte() {
    if (!FBlock.empty()) {
        const uint8_t Byte = FBlock.front();
        FBlock.pop_front();
        QueueByte(Byte);
        return true;
    }
    if (!FFeed) return false;
    FWaiting = false;
    uint8_t Byte = 0;
    switch (FFeed->Next(Byte)) {
    case frByte:
        // A feed that waited for its source left typing open; a high digit
        // typed meanwhile would now be combined with a file byte.
        DropTypedDigit();
        QueueByte(Byte);
        return true;
    case frWouldBlock:
        // Nothing to read yet (a FIFO or terminal): the pump idles until the
        // window sees the source readable and resumes the feed.
        FWaiting = true;
        if (OnFeedWaiting) OnFeedWaiting();
        return false;
    case frEnd: EndFeed(); return false;
    }
    return false;
}

void TByteEntry::ResetEntry() {
    // The entry mode and a typed high digit stay: only what waits for the
    // pump goes. A pending byte is never a typed digit (queuing leaves
    // emHexLow first), so the digit in FEntryByte is still the user's.
    FPending = false;
    FBlock.clear();
    EndFeed();
    if (OnChange) OnChange();
}

bool TByteEntry::StartFeed(std::unique_ptr<TFeedFile>& File) {
    if (FFeed || !File) return false;
    DropTypedDigit();
    FFeed = std::move(File);
    FWaiting = false;
    if (!FPending) LoadNextByte();
    return true;
}

bool TByteEntry::QueueBlock(std::span<const uint8_t> Bytes) {
    if (FFeed || Bytes.size() > MaxBlockBytes - FBlock.size()) return false;
    if (Bytes.empty()) return true;
    DropTypedDigit();
    FBlock.insert(FBlock.end(), Bytes.begin(), Bytes.end());
    if (!FPending) LoadNextByte();
    return true;
}

void TByteEntry::ResumeFeed() {
    if (!FFeed || !FWaiting || FPending) return;
    LoadNextByte();
}

void TByteEntry::EndFeed() {
    if (!FFeed) return;
    FWaiting = false;
    std::unique_ptr<TFeedFile> Ended = std::move(FFeed);
    if (OnFeedEnded) OnFeedEnded(std::move(Ended));
}

} // namespace bp
