// SPDX-License-Identifier: GPL-3.0-or-later
// TFrameSplitter: turns the timed reads and writes of a port, and its events,
// into frames: runs of bytes of one direction that end after a silence of
// 3.5 character times. The capture's text log is written from its records,
// and a live view of the frames can be fed from the same class on the thread
// that reads the port: it holds no lock, reads no clock, allocates nothing
// per byte and never waits. No Qt.
// Threads: one object is used by one thread at a time; its owner serializes
// the calls and gives the times. Records come out in the order of the calls,
// and a time earlier than one given before is taken as that one, so an owner
// fed from several threads reads its clock under the same short lock that
// serializes the calls (as TCapture's queue does) to keep the times honest.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytes/Decoders.h"
#include "bytes/PortMarks.h"

namespace bp {

using TSteadyTime = std::chrono::steady_clock::time_point;
using TSteadyDuration = std::chrono::steady_clock::duration;

// A tapped line's two directions are the port's received bytes (fdA) and
// the tap's (fdB); an untapped port's are fdRx.
enum TFrameDir : uint8_t { fdRx, fdTx, fdA, fdB };

// How long a character takes on the line, and the silence that ends a frame.
struct TFrameTiming {
    std::chrono::microseconds CharTime{0};
    std::chrono::microseconds FrameGap{1000};
    bool operator==(const TFrameTiming&) const = default;
};

// The timing of a line whose characters take CharTime each (start bit, data
// bits, parity and stop bits at its speed; zero when unknown): the frame gap
// is 3.5 character times, at least 1 ms (the resolution that a desktop's reads
// are dated with).
TFrameTiming FrameTimingFor(std::chrono::microseconds CharTime);

// The longest frame a record holds, by who reads the records (a longer one
// goes on in continuation records). The capture's log holds 32 bytes in a
// line: with its time, gap, hex and characters a full line is 160 columns,
// which an editor or a terminal shows unwrapped. The Frames window holds 64
// in a row by default (the user sets it, up to MaxFrameLimit): its hex and
// characters columns scroll sideways, so a row may be longer than a log line
// and fewer frames break into continuation rows.
inline constexpr size_t LogFrameBytes = 32;
inline constexpr size_t ViewFrameBytes = 64;

enum TRecordKind : uint8_t {
    rkFrame,        // the first (or only) part of a frame
    rkContinuation, // more of the frame before it, past the longest a record holds
    rkEvent
};

// What the splitter hands out. Bytes and Detail point into the splitter or
// the caller's data and are valid only during the call that gets the record.
struct TFrameRecord {
    TRecordKind Kind = rkFrame;
    TFrameDir Dir = fdRx;
    // When the first byte of the record was read (or written to the port),
    // or when the event happened; never earlier than the record before.
    TSteadyTime At;
    // rkFrame: from the last byte of the previous frame (either direction)
    // to this frame's first byte; not HasGap for the first frame.
    bool HasGap = false;
    TSteadyDuration Gap{0};
    const uint8_t* Bytes = nullptr;
    size_t Count = 0;
    TCaptureMark Event = cmOpened;
    std::string_view Detail;
    // rkFrame, when the frame was read by a decoder or checked (TFrameReader):
    // what it means, and whether its check or decoding failed. Empty and
    // vdNone when frames are only cut.
    std::string_view Decode;
    TVerdict Verdict = vdNone;
};

class TFrameSink {
public:
    virtual void Record(const TFrameRecord& R) = 0;

protected:
    ~TFrameSink() = default;
};

class TFrameSplitter {
public:
    static constexpr size_t MaxFrameLimit = 256;

    // MaxFrameBytes is held to 1..MaxFrameLimit.
    explicit TFrameSplitter(size_t MaxFrameBytes = LogFrameBytes, TFrameTiming Timing = {});

    size_t MaxFrameBytes() const { return FMaxFrameBytes; }
    // A new line speed (a port opened again with other settings): frames
    // from now on end by its gap.
    void SetTiming(TFrameTiming Timing) { FTiming = Timing; }
    const TFrameTiming& Timing() const { return FTiming; }

    // Bytes read (fdRx) or written (fdTx) together at Read. They belong to
    // the open frame unless the direction changed or a silence came before
    // them: the bytes of one read may have arrived one character apart up to
    // the read, so the silence before them is the time since the previous
    // read less their own time on the line. A frame that reaches the longest
    // a record holds goes out at once; its further bytes are continuations.
    void Bytes(TFrameDir Dir, const uint8_t* Data, size_t Count, TSteadyTime Read, TFrameSink& Out);
    // Ends the open frame, then hands out the event.
    void Event(TCaptureMark Kind, std::string_view Detail, TSteadyTime At, TFrameSink& Out);
    // Ends the open frame when its silence has run out by Now (nothing more
    // can join it), so a log or view being read shows it without waiting.
    void EndIfSilent(TSteadyTime Now, TFrameSink& Out);
    // Ends the open frame, if any.
    void End(TFrameSink& Out);
    // A frame holds bytes not yet handed out.
    bool Open() const { return FCount > 0; }
    // A frame is open (its bytes may all be handed out already).
    bool InFrame() const { return FInFrame; }

private:
    // The latest time seen; an earlier one is taken as this.
    TSteadyTime Clamp(TSteadyTime At);
    void Emit(TFrameSink& Out);

    size_t FMaxFrameBytes;
    TFrameTiming FTiming;
    uint8_t FBytes[MaxFrameLimit];
    size_t FCount = 0;        // bytes of the open record
    bool FContinuing = false; // the open record continues a frame
    TFrameDir FDir = fdRx;
    TSteadyTime FFirstAt;     // the open record's first byte
    bool FInFrame = false;    // a frame is open (its bytes may all be handed out)
    TSteadyTime FLastRead;    // the open frame's last read
    TSteadyTime FPreviousEnd; // the last read of the frame before
    bool FHavePrevious = false;
    TSteadyTime FLatest;
    bool FHaveLatest = false;
};

} // namespace bp
