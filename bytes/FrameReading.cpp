// SPDX-License-Identifier: GPL-3.0-or-later
// Frames cut by their framing, decoded and checked, as records.
#include "bytes/FrameReading.h"

#include "bytes/Printable.h"

#include <algorithm>

namespace bp {

namespace {

// The gap of a framing by silence that names its own.
TFrameTiming GapTiming(const TFraming& F, TFrameTiming Line) {
    using std::chrono::microseconds;
    // Without a positive gap of its own, the framing follows the line's timing unchanged.
    if (F.Kind != fgGap || F.Gap <= 0) return Line;
    // Gap is either in character times or in milliseconds, and becomes microseconds here: 3.5
    // characters of 1042 give 3647.
    const double Us = F.GapChars ? F.Gap * static_cast<double>(Line.CharTime.count()) : F.Gap * 1000.0;
    // Rounded to the nearest microsecond, then held to at least one millisecond: 3.5 characters of
    // 87 give 305, which is raised to 1000.
    Line.FrameGap = std::max(microseconds{1000}, microseconds{static_cast<int64_t>(Us + 0.5)});
    return Line;
}

// The marks after which bytes can't belong to the frame before; Event ends all open frames on
// them.
bool EndsConnection(TCaptureMark Kind) {
    return Kind == cmOpened || Kind == cmReopened || Kind == cmClosed || Kind == cmLost || Kind == cmStopped;
}

} // namespace

// Like ReadDecoder and ReadCheck, it changes Out only on success, so a wrong name leaves the
// earlier choice in force.
bool ReadFraming(std::string_view Name, TFrameReading& Out, std::string& Error) {
    const std::optional<TFraming> F = ParseFraming(Name, Error);
    if (!F) return false;
    Out.Framing = *F;
    return true;
}

bool ReadDecoder(std::string_view Name, TFrameReading& Out, std::string& Error) {
    const std::optional<TDecoderKind> K = FindDecoder(Name);
    if (!K) {
        Error = "Unknown decoder '" + std::string(Name) + "': modbus-rtu, nmea, text or none";
        return false;
    }
    Out.Decoder = *K;
    return true;
}

bool ReadCheck(std::string_view Name, TFrameReading& Out, std::string& Error) {
    if (Name == "none") {
        Out.Check = nullptr;
        return true;
    }
    // Points into the catalogue's own constant table, so the pointer kept in Out stays valid and
    // nobody has to free it.
    const TChecksum* Sum = FindChecksum(Name);
    if (!Sum) {
        Error = "Unknown checksum '" + std::string(Name) + "':";
        for (const TChecksum& C : Checksums()) Error += " " + std::string(C.Name) + ",";
        Error += " or none";
        return false;
    }
    Out.Check = Sum;
    return true;
}

// Gives the name that ReadCheck would take back.
std::string CheckName(const TFrameReading& Reading) {
    return Reading.Check ? std::string(Reading.Check->Name) : std::string("none");
}

// The splitter and the decoder are built from FReading, not from the parameter it was moved from,
// so FReading must be declared before them in the class.
TFrameReader::TFrameReader(size_t MaxFrameBytes, TFrameTiming Timing, TFrameReading Reading)
    : FReading(std::move(Reading)), FLineTiming(Timing), FSplitter(MaxFrameBytes, GapTiming(FReading.Framing, Timing)),
      FDecoder(FReading.Decoder) {
    // The gatherer holds a plain pointer to this reader, good only while the reader stays at its
    // address.
    FGather.Reader = this;
    // One framer for each direction, so that bytes going both ways don't mix in one frame. Bytes
    // relies on them being there whenever the framing is not by silence.
    if (FReading.Framing.Kind != fgGap)
        for (auto& F : FFramers) F.emplace(FReading.Framing);
}

void TFrameReader::ApplyTiming() { FSplitter.SetTiming(GapTiming(FReading.Framing, FLineTiming)); }

void TFrameReader::SetTiming(TFrameTiming Timing) {
    // The line's own timing is kept apart from the gap in use, so it comes back when a framing
    // with its own gap is left.
    FLineTiming = Timing;
    ApplyTiming();
}

void TFrameReader::SetReading(const TFrameReading& Reading, TFrameSink& Out) {
    // A frame cut by silence ends here; one a framing gathers goes on when
    // the framing stays (only its words and verdict change).
    const bool SameFraming = Reading.Framing == FReading.Framing;
    // Must come before FReading changes: the open frame is then decoded and checked under the
    // reading it arrived with.
    if (SameFraming) EndSilent(Out);
    else End(Out);
    FReading = Reading;
    // A fresh decoder also forgets a waiting Modbus request, even when the kind stays the same.
    FDecoder = TFrameDecoder(Reading.Decoder);
    if (!SameFraming)
        for (auto& F : FFramers) {
            F.reset();
            if (Reading.Framing.Kind != fgGap) F.emplace(Reading.Framing);
        }
    ApplyTiming();
}

// Ends only what the splitter holds; bytes waiting in the framers are left alone.
void TFrameReader::EndSilent(TFrameSink& Out) {
    FSplitter.End(Sink(Out));
    AfterSplitter();
}

void TFrameReader::SetMaxFrameBytes(size_t Bytes, TFrameSink& Out) {
    // Compares the length after clamping, so a request that comes to the same limit doesn't cut
    // the open frame.
    if (std::clamp<size_t>(Bytes, 1, TFrameSplitter::MaxFrameLimit) == FSplitter.MaxFrameBytes()) return;
    // A splitter of the new length takes over; the open frame cut by silence
    // ends here, and the next frame has no gap before it. A framing's frame
    // goes on, cut into records of the new length when it ends.
    EndSilent(Out);
    FSplitter = TFrameSplitter(Bytes, GapTiming(FReading.Framing, FLineTiming));
}

// Keeps time from running backwards: a moment earlier than the latest one seen is replaced by it,
// so gaps can't come out negative from such input.
TSteadyTime TFrameReader::Clamp(TSteadyTime At) {
    if (FHaveLatest && At < FLatest) return FLatest;
    FLatest = At;
    FHaveLatest = true;
    return At;
}

// When frames are only cut, records go straight to the caller. Otherwise they pass through the
// gatherer, which is told the caller's sink on each call, since FinishGathered writes to the one
// last set.
TFrameSink& TFrameReader::Sink(TFrameSink& Out) {
    if (FReading.OnlyCut()) return Out;
    FGather.Out = &Out;
    return FGather;
}

// No record announces the end of a frame, so after each call to the splitter its state is asked,
// and a finished frame is sent on at once instead of waiting for the next one.
void TFrameReader::AfterSplitter() {
    if (!FReading.OnlyCut() && !FSplitter.InFrame()) FinishGathered();
}

// Tells whether silence could still end a frame, which a framing by content never needs.
bool TFrameReader::Open() const {
    if (FReading.Framing.Kind != fgGap) return false;
    return FReading.OnlyCut() ? FSplitter.Open() : FSplitter.InFrame();
}

void TFrameReader::Bytes(TFrameDir Dir, const uint8_t* Data, size_t Count, TSteadyTime Read, TFrameSink& Out) {
    if (Count == 0) return;
    Read = Clamp(Read);
    if (FReading.Framing.Kind == fgGap) {
        FSplitter.Bytes(Dir, Data, Count, Read, Sink(Out));
        AfterSplitter();
        return;
    }
    // Keeps the index inside the array for any direction value.
    const size_t D = std::min<size_t>(Dir, Directions - 1);
    TFramer& Framer = *FFramers[D];
    // Only an empty framer takes a new start time, so a frame spread over several reads keeps that
    // of its first bytes.
    if (Framer.Pending() == 0) FFrameAt[D] = Read;
    Framer.Feed({Data, Count}, [&](std::span<const uint8_t> Frame, std::string_view Fault) {
        // The other direction may have sent out a later record meanwhile: a frame begun at 10 ms
        // goes out as 14 ms if a record of 14 ms is already out. Records thus stay in order of
        // time.
        const TSteadyTime At = std::max(FFrameAt[D], FLastOut);
        EmitWhole(Dir, At, FHavePrevious, At - FPreviousEnd, Frame, {}, Fault, Out);
        FPreviousEnd = Read;
        FHavePrevious = true;
        // Bytes after it in this read begin the next frame.
        FFrameAt[D] = Read;
    });
}

void TFrameReader::FlushFramers(TFrameSink& Out) {
    for (size_t D = 0; D < FFramers.size(); ++D) {
        // There are no framers under framing by silence, so the whole call then does nothing.
        if (!FFramers[D]) continue;
        const TFrameDir Dir = static_cast<TFrameDir>(D);
        FFramers[D]->Flush([&](std::span<const uint8_t> Frame, std::string_view Fault) {
            const TSteadyTime At = std::max(FFrameAt[D], FLastOut);
            EmitWhole(Dir, At, FHavePrevious, At - FPreviousEnd, Frame, {}, Fault, Out);
            // No read is under way here, so the latest time seen stands for the end.
            FPreviousEnd = FLatest;
            FHavePrevious = true;
        });
    }
}

void TFrameReader::Event(TCaptureMark Kind, std::string_view Detail, TSteadyTime At, TFrameSink& Out) {
    At = Clamp(At);
    if (EndsConnection(Kind)) {
        FlushFramers(Out);
        // The splitter ends its open frame at the event: the gathered one
        // is decoded before the new connection's pairing starts afresh.
        FSplitter.End(Sink(Out));
        AfterSplitter();
        // Only an opening starts the pairing afresh, and only after the old connection's last
        // frames were decoded with it.
        if (Kind == cmOpened || Kind == cmReopened) FDecoder.Reset();
    }
    FSplitter.Event(Kind, Detail, At, Sink(Out));
    AfterSplitter();
    // Frames sent out later are not dated before this event.
    FLastOut = At;
}

void TFrameReader::EndIfSilent(TSteadyTime Now, TFrameSink& Out) {
    if (FReading.Framing.Kind != fgGap) return;
    FSplitter.EndIfSilent(Now, Sink(Out));
    AfterSplitter();
}

void TFrameReader::End(TFrameSink& Out) {
    FlushFramers(Out);
    FSplitter.End(Sink(Out));
    AfterSplitter();
}

void TFrameReader::TGather::Record(const TFrameRecord& R) {
    TFrameReader& Me = *Reader;
    switch (R.Kind) {
    case rkEvent:
        // The frame before the event has to go out first to keep the order.
        Me.FinishGathered();
        Out->Record(R);
        return;
    case rkFrame:
        Me.FinishGathered();
        Me.FGathering = true;
        Me.FHead = R;
        // The bytes are copied into FFrame, so the splitter's pointer, which may not outlast this
        // call, is dropped.
        Me.FHead.Bytes = nullptr;
        Me.FHead.Count = 0;
        Me.FFrame.assign(R.Bytes, R.Bytes + R.Count);
        // Time and length of each piece are kept, so that EmitWhole can hand out the same cuts the
        // splitter made.
        Me.FParts.assign(1, TPart{R.At, R.Count});
        break;
    case rkContinuation:
        // The start of this frame has already gone out as too long, so the rest passes through
        // without words or verdict.
        if (Me.FPassing) {
            Out->Record(R);
            return;
        }
        Me.FFrame.insert(Me.FFrame.end(), R.Bytes, R.Bytes + R.Count);
        Me.FParts.push_back({R.At, R.Count});
        break;
    }
    // A frame that never falls silent is held no longer than a framing
    // holds one: what is gathered goes out marked, the rest as it comes.
    if (Me.FFrame.size() >= MaxFramedBytes) {
        // Decoded and checked on what was gathered so far, with the fault making the verdict bad
        // whatever those say.
        Me.EmitWhole(Me.FHead.Dir, Me.FHead.At, Me.FHead.HasGap, Me.FHead.Gap, Me.FFrame, Me.FParts, "too long", *Out);
        Me.FGathering = false;
        Me.FPassing = true;
        Me.FFrame.clear();
        Me.FParts.clear();
    }
}

void TFrameReader::FinishGathered() {
    // Cleared even when nothing is gathered, as the frame being passed through has ended too.
    FPassing = false;
    if (!FGathering) return;
    FGathering = false;
    EmitWhole(FHead.Dir, FHead.At, FHead.HasGap, FHead.Gap, FFrame, FParts, {}, *FGather.Out);
    FFrame.clear();
    FParts.clear();
}

// Decodes and checks the frame as a whole, then sends it out in pieces, with the words, verdict
// and gap on the first piece only. A bad verdict from the fault, the decoder or the check is not
// overturned by a later good one.
void TFrameReader::EmitWhole(TFrameDir Dir, TSteadyTime At, bool HasGap, TSteadyDuration Gap,
                             std::span<const uint8_t> Frame, std::span<const TPart> Parts, std::string_view Fault,
                             TFrameSink& Out) {
    if (Frame.empty()) return;
    TVerdict Verdict = vdNone;
    FText.clear();
    if (!Fault.empty()) {
        Verdict = vdBad;
        FText = Fault;
    }
    if (FReading.Decoder != dkNone) {
        TDecoded D = FDecoder.Decode(Frame, Dir == fdTx, At);
        if (D.Verdict != vdNone && Verdict != vdBad) Verdict = D.Verdict;
        if (!D.Text.empty()) {
            if (!FText.empty()) FText += ": ";
            FText += D.Text;
        }
    }
    if (FReading.Check) {
        const TVerdict C = CheckFrameEnd(*FReading.Check, FReading.Check->Order, Frame);
        if (Verdict != vdBad) Verdict = C;
    }
    // The words go into a log line and a row: nothing in them may end or
    // garble the line (an NMEA field may hold any byte).
    for (char& C : FText) C = LogChar(static_cast<uint8_t>(C));

    TFrameRecord R;
    R.Dir = Dir;
    size_t Done = 0;
    for (size_t Part = 0; Done < Frame.size(); ++Part) {
        // Without Parts the frame is cut by the splitter's limit: 600 bytes at a limit of 256 make
        // 256, 256 and 88. With Parts, their counts add up to the frame's length, which ends the
        // loop.
        const size_t Count =
            Parts.empty() ? std::min(FSplitter.MaxFrameBytes(), Frame.size() - Done) : Parts[Part].Count;
        R.Kind = Part == 0 ? rkFrame : rkContinuation;
        R.At = Parts.empty() ? At : Parts[Part].At;
        R.HasGap = Part == 0 && HasGap;
        R.Gap = Part == 0 && HasGap ? Gap : TSteadyDuration{0};
        // The bytes and the text are views into the frame and FText, which are reused for later
        // frames, so a sink has to copy what it wants to keep.
        R.Bytes = Frame.data() + Done;
        R.Count = Count;
        R.Decode = Part == 0 ? std::string_view(FText) : std::string_view();
        R.Verdict = Part == 0 ? Verdict : vdNone;
        FLastOut = std::max(FLastOut, R.At);
        Out.Record(R);
        Done += Count;
    }
}

} // namespace bp
