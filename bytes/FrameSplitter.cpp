// SPDX-License-Identifier: GPL-3.0-or-later
// Frames from timed reads and writes: where a frame ends, and the records of
// its parts and of the port's events.
#include "bytes/FrameSplitter.h"

#include <algorithm>
#include <cstring>

namespace bp {

using std::chrono::microseconds;

TFrameTiming FrameTimingFor(microseconds CharTime) {
    TFrameTiming T;
    T.CharTime = CharTime;
    // Adding 1 before halving rounds 3.5 character times up: 1041 us gives 7288 / 2 = 3644. An
    // unknown (zero) or short character time gets the 1000 us floor.
    T.FrameGap = std::max(microseconds{1000}, microseconds{(T.CharTime.count() * 7 + 1) / 2});
    return T;
}

TFrameSplitter::TFrameSplitter(size_t MaxFrameBytes, TFrameTiming Timing)
    : FMaxFrameBytes(std::clamp<size_t>(MaxFrameBytes, 1, MaxFrameLimit)), FTiming(Timing) {}

TSteadyTime TFrameSplitter::Clamp(TSteadyTime At) {
    if (FHaveLatest && At < FLatest) return FLatest;
    FLatest = At;
    FHaveLatest = true;
    return At;
}

void TFrameSplitter::Bytes(TFrameDir Dir, const uint8_t* Data, size_t Count, TSteadyTime Read, TFrameSink& Out) {
    if (Count == 0) return;
    Read = Clamp(Read);
    if (FInFrame) {
        const TSteadyDuration OnTheLine = FTiming.CharTime * static_cast<int64_t>(Count);
        // With 100 us characters and a 1000 us gap, 10 bytes read 1500 us after the last read
        // leave 500 us of silence and join the frame; 2 bytes leave 1300 us and start a new one.
        if (Dir != FDir || Read - OnTheLine - FLastRead >= FTiming.FrameGap) End(Out);
    }
    if (!FInFrame) {
        FInFrame = true;
        FContinuing = false;
        FDir = Dir;
        FFirstAt = Read;
    }
    FLastRead = Read;
    for (size_t I = 0; I < Count;) {
        // A record that starts empty takes this read's time, so a continuation is dated by its own
        // bytes, not by the frame's start.
        if (FCount == 0) FFirstAt = Read;
        const size_t Take = std::min(FMaxFrameBytes - FCount, Count - I);
        std::memcpy(FBytes + FCount, Data + I, Take);
        FCount += Take;
        I += Take;
        // Emit empties the buffer, so the next round has room and Take is at least 1.
        if (FCount == FMaxFrameBytes) Emit(Out);
    }
}

void TFrameSplitter::Event(TCaptureMark Kind, std::string_view Detail, TSteadyTime At, TFrameSink& Out) {
    At = Clamp(At);
    End(Out);
    TFrameRecord R;
    R.Kind = rkEvent;
    R.At = At;
    R.Event = Kind;
    R.Detail = Detail;
    Out.Record(R);
}

void TFrameSplitter::EndIfSilent(TSteadyTime Now, TFrameSink& Out) {
    // One character time is taken off for a byte that may be just arriving, which matches the test
    // Bytes makes for a one-byte read at Now.
    if (FInFrame && Now - FLastRead - FTiming.CharTime >= FTiming.FrameGap) End(Out);
}

void TFrameSplitter::End(TFrameSink& Out) {
    if (!FInFrame) return;
    // Emit hands out nothing when the frame's last byte just filled a record, yet the frame must
    // still be closed. FPreviousEnd changes only afterwards, because Emit measures this frame's
    // gap from the old value.
    Emit(Out);
    FInFrame = false;
    FPreviousEnd = FLastRead;
    FHavePrevious = true;
}

// Hands out the open record; the frame stays open, and its next bytes are a
// continuation.
void TFrameSplitter::Emit(TFrameSink& Out) {
    if (FCount == 0) return;
    TFrameRecord R;
    R.Kind = FContinuing ? rkContinuation : rkFrame;
    R.Dir = FDir;
    R.At = FFirstAt;
    if (!FContinuing && FHavePrevious) {
        R.HasGap = true;
        R.Gap = FFirstAt - FPreviousEnd;
    }
    R.Bytes = FBytes;
    R.Count = FCount;
    Out.Record(R);
    // The record points into FBytes, so the buffer is given up only once the sink has returned.
    FCount = 0;
    FContinuing = true;
}

} // namespace bp
