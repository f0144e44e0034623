// SPDX-License-Identifier: GPL-3.0-or-later
// TFrameReader: how a port's traffic is read as frames, one way for the
// capture's log and the Frames window, so the two agree: frames cut by the
// chosen framing (silence, as the splitter always did, or a delimiter, SLIP,
// COBS or a length, each direction on its own, bytes split across reads
// joined), each frame read by the chosen decoder and its checksum checked,
// the first record of a frame carrying the decoder's words and the verdict.
// With nothing chosen the records are the splitter's own, unchanged. A frame
// longer than a record holds goes on in continuation records, as ever. No Qt.
// Threads: as the splitter, one object used by one thread at a time, with
// the caller's times.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/Checksum.h"
#include "bytes/Decoders.h"
#include "bytes/FrameSplitter.h"
#include "bytes/Framing.h"

namespace bp {

// The framing, the decoder and the checksum at each frame's end (null: none).
struct TFrameReading {
    TFraming Framing;
    TDecoderKind Decoder = dkNone;
    const TChecksum* Check = nullptr;
    // Frames are only cut by silence: the records are the splitter's.
    bool OnlyCut() const { return Framing.Kind == fgGap && Decoder == dkNone && Check == nullptr; }
    bool operator==(const TFrameReading&) const = default;
};

// The names the command line and the settings hold: a framing as
// ParseFraming reads it, a decoder as FindDecoder, a checksum as
// FindChecksum or "none". False, with Error saying which name is wrong and
// what would do, when one cannot be read; Out is then as it was.
bool ReadFraming(std::string_view Name, TFrameReading& Out, std::string& Error);
bool ReadDecoder(std::string_view Name, TFrameReading& Out, std::string& Error);
bool ReadCheck(std::string_view Name, TFrameReading& Out, std::string& Error);
// The check's name as ReadCheck reads it back ("none" without one).
std::string CheckName(const TFrameReading& Reading);

class TFrameReader {
public:
    explicit TFrameReader(size_t MaxFrameBytes = LogFrameBytes, TFrameTiming Timing = {}, TFrameReading Reading = {});

    size_t MaxFrameBytes() const { return FSplitter.MaxFrameBytes(); }
    // The line's timing (a framing by silence may give a gap of its own).
    void SetTiming(TFrameTiming Timing);
    const TFrameTiming& Timing() const { return FLineTiming; }
    const TFrameReading& Reading() const { return FReading; }

    // From the next frame on: a frame cut by silence ends, and so does one a
    // framing is gathering when the framing changes (handed out as it is,
    // marked "incomplete"); with the same framing it goes on.
    void SetReading(const TFrameReading& Reading, TFrameSink& Out);
    void SetMaxFrameBytes(size_t Bytes, TFrameSink& Out);

    // As the splitter's calls. An event ends a frame that ends by silence;
    // one that ends or begins a connection also hands out what a framing
    // had gathered (marked "incomplete"), and a new connection pairs no
    // Modbus answer with a request of the one before.
    void Bytes(TFrameDir Dir, const uint8_t* Data, size_t Count, TSteadyTime Read, TFrameSink& Out);
    void Event(TCaptureMark Kind, std::string_view Detail, TSteadyTime At, TFrameSink& Out);
    void EndIfSilent(TSteadyTime Now, TFrameSink& Out);
    // Ends every open frame (a framing's pending bytes marked "incomplete").
    void End(TFrameSink& Out);
    // A frame that ends by silence is open: EndIfSilent may end it.
    bool Open() const;

private:
    // Gathers the records of a frame cut by silence until it ends, so it is
    // decoded whole.
    struct TGather final : TFrameSink {
        TFrameReader* Reader = nullptr;
        TFrameSink* Out = nullptr;
        void Record(const TFrameRecord& R) override;
    };
    struct TPart {
        TSteadyTime At;
        size_t Count;
    };
    TFrameSink& Sink(TFrameSink& Out);
    void AfterSplitter();
    void FinishGathered();
    void ApplyTiming();
    void FlushFramers(TFrameSink& Out);
    void EndSilent(TFrameSink& Out); // ends only a frame cut by silence
    // Hands out a whole frame: its first record with the decoder's words
    // and the verdict, then its continuations. Parts: the records' sizes and
    // times (cut by silence); empty: cut here at the longest a record holds,
    // all dated At.
    void EmitWhole(TFrameDir Dir, TSteadyTime At, bool HasGap, TSteadyDuration Gap, std::span<const uint8_t> Frame,
                   std::span<const TPart> Parts, std::string_view Fault, TFrameSink& Out);
    TSteadyTime Clamp(TSteadyTime At);

    TFrameReading FReading;
    TFrameTiming FLineTiming;
    TFrameSplitter FSplitter;
    TFrameDecoder FDecoder;
    std::string FText; // the decoder's words for the record being handed out

    // By silence, with a decoder or check: the frame being gathered.
    TGather FGather;
    bool FGathering = false;
    bool FPassing = false; // a frame too long to gather: its rest goes out as it comes
    TFrameRecord FHead;    // the gathered frame's first record (without its bytes)
    std::vector<uint8_t> FFrame;
    std::vector<TPart> FParts;

    // By a framing: one framer a direction, when each one's frame began, and
    // the end of the last frame handed out (for the gap).
    // Room for more directions than RX and TX (a second port's), each cut
    // on its own.
    static constexpr size_t Directions = 4;
    std::array<std::optional<TFramer>, Directions> FFramers;
    std::array<TSteadyTime, Directions> FFrameAt{};
    TSteadyTime FPreviousEnd;
    bool FHavePrevious = false;
    // The latest time given, and the latest a record handed out has: a frame
    // cut by a framing is dated by its first read, but never before a record
    // handed out already (the other direction's, an event).
    TSteadyTime FLatest;
    bool FHaveLatest = false;
    TSteadyTime FLastOut;
};

} // namespace bp
