// SPDX-License-Identifier: GPL-3.0-or-later
// Framings by delimiter, SLIP, COBS and length.
#include "bytes/Framing.h"

#include "bytes/Hex.h"
#include "bytes/LineParse.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace bp {

namespace {

// SLIP's special bytes (RFC 1055).
constexpr uint8_t SlipEnd = 0xC0, SlipEsc = 0xDB, SlipEscEnd = 0xDC, SlipEscEsc = 0xDD;

bool ReadNumber(std::string_view Text, double& Value) {
    if (Text.empty()) return false;
    // strtod reads up to a terminating null, which a piece of a longer text need not have, hence
    // the copy. End must reach the copy's end, so "5x" fails, and NaN fails the range test.
    const std::string S(Text);
    char* End = nullptr;
    Value = std::strtod(S.c_str(), &End);
    return End == S.c_str() + S.size() && Value >= 0 && Value <= 1e6;
}

// True when the whole text is one number in Min..Max: P short of the end means something follows
// the digits. Value may be changed even when the answer is false.
bool ReadCount(std::string_view Text, long Min, long Max, long& Value) {
    const auto [P, E] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return E == std::errc() && P == Text.data() + Text.size() && Value >= Min && Value <= Max;
}

std::string Number(double V) {
    char S[32];
    std::snprintf(S, sizeof S, "%g", V);
    return S;
}

// Keeps empty parts: "1,,be" gives three, and an empty text gives one empty part. The parts look
// into the caller's characters and are good only as long as those are.
std::vector<std::string_view> Split(std::string_view S, char By) {
    std::vector<std::string_view> Parts;
    for (;;) {
        const size_t At = S.find(By);
        Parts.push_back(S.substr(0, At));
        if (At == std::string_view::npos) return Parts;
        S.remove_prefix(At + 1);
    }
}

} // namespace

std::optional<TFraming> ParseFraming(std::string_view Name, std::string& Error) {
    TFraming F;
    const size_t Colon = Name.find(':');
    const std::string_view Head = Name.substr(0, Colon);
    const std::string_view Arg = Colon == std::string_view::npos ? std::string_view() : Name.substr(Colon + 1);
    const bool HasArg = Colon != std::string_view::npos;
    auto Fail = [&](std::string Why) -> std::optional<TFraming> {
        Error = std::move(Why);
        return std::nullopt;
    };
    if (Head == "gap") {
        if (!HasArg) return F;
        const bool Chars = Arg.ends_with("chars");
        const bool Ms = Arg.ends_with("ms");
        double V = 0;
        // V must be above 0, as a Gap of 0 stands for the plain "gap". "3.5chars" loses 5
        // characters and "5ms" loses 2 before the number is read.
        if ((!Chars && !Ms) || !ReadNumber(Arg.substr(0, Arg.size() - (Chars ? 5 : 2)), V) || V <= 0)
            return Fail("gap takes a silence in ms or characters: gap:5ms, gap:3.5chars");
        F.Gap = V;
        F.GapChars = Chars;
        return F;
    }
    if (HasArg && Head != "hex" && Head != "length") return Fail("'" + std::string(Head) + "' takes nothing after ':'");
    // Set ahead of the names below; slip, cobs and length replace it.
    F.Kind = fgDelimiter;
    if (Head == "cr") F.Delimiter = {'\r'};
    else if (Head == "lf") F.Delimiter = {'\n'};
    else if (Head == "crlf") F.Delimiter = {'\r', '\n'};
    if (!F.Delimiter.empty()) return F;
    if (Head == "hex") {
        // Read without checksum fields, so a brace is an error here. An empty argument parses as
        // Ok with no bytes, hence the separate test for none.
        const TParsedLine L = ParseHexLine(std::u32string(Arg.begin(), Arg.end()));
        if (!L.Ok || L.Bytes.empty() || L.Bytes.size() > 16)
            return Fail("hex takes the delimiter's bytes, 1 to 16 hex pairs: hex:7E, hex:0D0A");
        F.Delimiter = L.Bytes;
        return F;
    }
    if (Head == "slip" || Head == "cobs") {
        F.Kind = Head == "slip" ? fgSlip : fgCobs;
        return F;
    }
    if (Head == "length") {
        F.Kind = fgLength;
        // One part is a fixed length, four are a field. Another count, or a part out of range,
        // drops through to the Fail at the end.
        const std::vector<std::string_view> P = Split(Arg, ',');
        long V = 0;
        if (P.size() == 1 && ReadCount(P[0], 1, MaxFramedBytes, V)) {
            F.Length = static_cast<size_t>(V);
            return F;
        }
        long Offset = 0, Size = 0, Add = 0;
        std::string_view AddText = P.size() == 4 ? P[3] : std::string_view();
        // from_chars takes a minus but no plus sign, so "+5" has to lose it first.
        if (AddText.starts_with('+')) AddText.remove_prefix(1);
        if (P.size() == 4 && ReadCount(P[0], 0, 1024, Offset) && ReadCount(P[1], 1, 2, Size) &&
            (P[2] == "be" || P[2] == "le") && ReadCount(AddText, -1024, 1024, Add)) {
            F.LengthOffset = static_cast<size_t>(Offset);
            F.LengthSize = static_cast<uint8_t>(Size);
            F.LengthBigEndian = P[2] == "be";
            F.LengthAdd = static_cast<int>(Add);
            return F;
        }
        return Fail("length takes a fixed length (length:8) or a field: length:OFFSET,SIZE,be|le,ADD "
                    "(SIZE 1 or 2; the frame's length is the field's value plus ADD)");
    }
    return Fail("Unknown framing '" + std::string(Name) + "': gap, cr, lf, crlf, hex:NN, slip, cobs, length:...");
}

// Gives one spelling for a framing, not the one typed: "hex:0D" parses to the same delimiter as
// "cr" and comes back as "cr".
std::string FramingName(const TFraming& F) {
    switch (F.Kind) {
    case fgGap: return F.Gap > 0 ? "gap:" + Number(F.Gap) + (F.GapChars ? "chars" : "ms") : "gap";
    case fgDelimiter:
        if (F.Delimiter == std::vector<uint8_t>{'\r'}) return "cr";
        if (F.Delimiter == std::vector<uint8_t>{'\n'}) return "lf";
        if (F.Delimiter == std::vector<uint8_t>{'\r', '\n'}) return "crlf";
        {
            std::string S = "hex:";
            for (uint8_t B : F.Delimiter) {
                char Pair[2];
                PutHexPair(Pair, B);
                S.append(Pair, 2);
            }
            return S;
        }
    case fgSlip: return "slip";
    case fgCobs: return "cobs";
    case fgLength:
        if (F.LengthSize == 0) return "length:" + std::to_string(F.Length);
        return "length:" + std::to_string(F.LengthOffset) + "," + std::to_string(F.LengthSize) + "," +
               (F.LengthBigEndian ? "be" : "le") + "," + std::to_string(F.LengthAdd);
    }
    return "gap";
}

TFramer::TFramer(TFraming Framing) : FFraming(std::move(Framing)) {}

void TFramer::Reset() {
    FBuf.clear();
    FEscape = false;
    FFault = false;
}

// The handler's span looks into FBuf, which Reset clears as soon as the handler returns, so a
// handler that keeps the bytes must copy them. Reset also drops the escape and fault flags for the
// next frame.
void TFramer::Emit(const THandler& Frame, std::string_view Fault) {
    Frame(FBuf, Fault);
    Reset();
}

// Gives the whole frame's length, 0 while the field is incomplete, or SIZE_MAX for a value too
// small. With offset 1, size 2, big-endian and ADD 5, the bytes 01 00 10 give 0x0010 + 5 = 21.
size_t TFramer::LengthWanted() const {
    if (FFraming.LengthSize == 0) return FFraming.Length;
    const size_t Off = FFraming.LengthOffset, Size = FFraming.LengthSize;
    if (FBuf.size() < Off + Size) return 0;
    size_t Value = 0;
    for (size_t I = 0; I < Size; ++I) {
        // The most significant byte comes first in either order: little-endian walks the field
        // from its last byte back.
        const uint8_t B = FBuf[FFraming.LengthBigEndian ? Off + I : Off + Size - 1 - I];
        Value = Value << 8 | B;
    }
    // Signed, as LengthAdd may be negative and take the sum below zero.
    const long Whole = static_cast<long>(Value) + FFraming.LengthAdd;
    // A length that does not even cover its own field cannot be a frame's.
    return Whole < static_cast<long>(Off + Size) ? SIZE_MAX : static_cast<size_t>(Whole);
}

// FEscape outlives the call, so a pair split between two Feed calls is still joined: DB at the end
// of one and DC at the start of the next give C0.
void TFramer::FeedSlip(uint8_t B, const THandler& Frame) {
    if (FEscape) {
        FEscape = false;
        if (B == SlipEscEnd) FBuf.push_back(SlipEnd);
        else if (B == SlipEscEsc) FBuf.push_back(SlipEsc);
        else {
            // An escape of nothing: the byte as it came, the frame marked.
            FFault = true;
            FBuf.push_back(B);
        }
        return;
    }
    if (B == SlipEsc) {
        FEscape = true;
        return;
    }
    if (B != SlipEnd) {
        FBuf.push_back(B);
        return;
    }
    // Back-to-back ENDs (a sender's line-noise flush) make no empty frame.
    if (!FBuf.empty() || FFault) Emit(Frame, FFault ? "framing error" : "");
}

// Gathers encoded bytes until the zero that ends a block, then decodes them at once. 03 11 22 02
// 33 gives 11 22 00 33: 03 brings two bytes and a zero, 02 brings one byte and, ending the block,
// no zero.
void TFramer::FeedCobs(uint8_t B, const THandler& Frame) {
    if (B != 0) {
        FBuf.push_back(B);
        return;
    }
    if (FBuf.empty()) return;
    // Decodes the block in place: each code byte is followed by code - 1
    // bytes and stands for a zero unless it is 0xFF or ends the block.
    std::vector<uint8_t> Out;
    Out.reserve(FBuf.size());
    bool Bad = false;
    size_t I = 0;
    while (I < FBuf.size()) {
        const uint8_t Code = FBuf[I++];
        // Code is at least 1, as no zero gets into FBuf, so this can't wrap.
        const size_t Run = Code - 1u;
        if (I + Run > FBuf.size()) {
            Bad = true;
            Out.insert(Out.end(), FBuf.begin() + static_cast<std::ptrdiff_t>(I), FBuf.end());
            break;
        }
        Out.insert(Out.end(), FBuf.begin() + static_cast<std::ptrdiff_t>(I),
                   FBuf.begin() + static_cast<std::ptrdiff_t>(I + Run));
        I += Run;
        if (Code != 0xFF && I < FBuf.size()) Out.push_back(0);
    }
    // Emit hands out FBuf, so the decoded bytes go there first. A block of just 01 decodes to
    // nothing and still goes out as an empty frame.
    FBuf.swap(Out);
    Emit(Frame, Bad ? "framing error" : "");
}

void TFramer::Feed(std::span<const uint8_t> Bytes, const THandler& Frame) {
    for (uint8_t B : Bytes) {
        switch (FFraming.Kind) {
        case fgSlip: FeedSlip(B, Frame); break;
        case fgCobs: FeedCobs(B, Frame); break;
        case fgDelimiter: {
            FBuf.push_back(B);
            const std::vector<uint8_t>& D = FFraming.Delimiter;
            if (FBuf.size() >= D.size() &&
                std::equal(D.begin(), D.end(), FBuf.end() - static_cast<std::ptrdiff_t>(D.size())))
                Emit(Frame, "");
            break;
        }
        case fgLength: {
            FBuf.push_back(B);
            const size_t Wanted = LengthWanted();
            // Found out once the field's last byte is in, so the frame goes out with the bytes up
            // to there. A 2-byte field can ask for 65535 + 1024, more than MaxFramedBytes.
            if (Wanted == SIZE_MAX || Wanted > MaxFramedBytes) Emit(Frame, "bad length");
            else if (Wanted != 0 && FBuf.size() >= Wanted) Emit(Frame, "");
            break;
        }
        case fgGap: FBuf.push_back(B); break;
        }
        // Comes after the framing's own turn: a delimited or length frame of exactly
        // MaxFramedBytes has been emitted by now and FBuf is empty. Otherwise the bytes go out as
        // gathered, still encoded for COBS, and the next byte starts a new frame.
        if (FBuf.size() >= MaxFramedBytes) Emit(Frame, "too long");
    }
}

void TFramer::Flush(const THandler& Frame) {
    if (FBuf.empty() && !FFault) return;
    // With a gap framing no end mark is missing, so there is no fault. COBS bytes come out still
    // encoded.
    Emit(Frame, FFraming.Kind == fgGap ? "" : "incomplete");
}

} // namespace bp
