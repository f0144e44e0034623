// SPDX-License-Identifier: GPL-3.0-or-later
// The decoders' tables and words.
#include "bytes/Decoders.h"

#include "bytes/Hex.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bp {

namespace {

// One entry of a table from a code to its words. NameOf searches such tables from the front, so
// their order carries no meaning and a code may simply be absent.
struct TNamed {
    uint8_t Code;
    const char* Name;
};

// Looked up with the exception bit already masked off, so only the plain function codes belong
// here.
constexpr TNamed ModbusFunctions[] = {
    {1, "Read Coils"},
    {2, "Read Discrete Inputs"},
    {3, "Read Holding Registers"},
    {4, "Read Input Registers"},
    {5, "Write Single Coil"},
    {6, "Write Single Register"},
    {7, "Read Exception Status"},
    {8, "Diagnostics"},
    {11, "Get Comm Event Counter"},
    {12, "Get Comm Event Log"},
    {15, "Write Multiple Coils"},
    {16, "Write Multiple Registers"},
    {17, "Report Server ID"},
    {22, "Mask Write Register"},
    {23, "Read/Write Multiple Registers"},
    {43, "Read Device Identification"},
};

// Looked up with the first body byte of an exception answer.
constexpr TNamed ModbusExceptions[] = {
    {1, "Illegal Function"},
    {2, "Illegal Data Address"},
    {3, "Illegal Data Value"},
    {4, "Server Device Failure"},
    {5, "Acknowledge"},
    {6, "Server Device Busy"},
    {8, "Memory Parity Error"},
    {10, "Gateway Path Unavailable"},
    {11, "Gateway Target Device Failed to Respond"},
};

// N is deduced from the array, so a table can grow without a length to keep in step. A code
// without an entry becomes the Unknown word and its number: code 99 with "function" gives
// "function 99".
template <size_t N> std::string NameOf(const TNamed (&Table)[N], uint8_t Code, const char* Unknown) {
    for (const TNamed& E : Table)
        if (E.Code == Code) return E.Name;
    return std::string(Unknown) + " " + std::to_string(Code);
}

std::string Hex16(uint16_t V) {
    char S[8];
    std::snprintf(S, sizeof S, "0x%04X", V);
    return S;
}

// "42 (0x002A)": a register's value in decimal and hex.
std::string Value16(uint16_t V) { return std::to_string(V) + " (" + Hex16(V) + ")"; }

// Reads two bytes with the high one first, as Modbus sends its registers: 0x01 0x02 gives 0x0102.
// At + 1 must lie inside F, since nothing is checked here.
uint16_t Word(std::span<const uint8_t> F, size_t At) { return static_cast<uint16_t>(F[At] << 8 | F[At + 1]); }

// The catalogue is searched once and the pointer kept. It is dereferenced without a test, so the
// name must stay in the catalogue.
const TChecksum& ModbusCrc() {
    static const TChecksum* Crc = FindChecksum("CRC-16/MODBUS");
    return *Crc;
}

// The frame's CRC (its last two bytes, low first) against the one computed.
bool CrcGood(std::span<const uint8_t> F) {
    // F needs at least two bytes or the subtraction wraps; ModbusRtu turns away anything under
    // four first.
    const uint32_t Want = ChecksumValue(ModbusCrc(), F.first(F.size() - 2));
    // The value is 16 bits wide, so what is left after the shift is one byte: 0x4B37 must end the
    // frame as 0x37, 0x4B.
    return F[F.size() - 2] == (Want & 0xFF) && F[F.size() - 1] == (Want >> 8);
}

// Up to Max registers' values, then how many more.
std::string Registers(std::span<const uint8_t> Data, size_t Max = 16) {
    std::string S;
    // A register takes two bytes, so an odd last byte is left out.
    const size_t N = Data.size() / 2;
    for (size_t I = 0; I < N && I < Max; ++I) {
        if (I) S += ", ";
        S += Value16(Word(Data, 2 * I));
    }
    if (N > Max) S += ", ... (" + std::to_string(N) + " in all)";
    return S;
}

// Coils or inputs, one bit a place, first first: "1 0 1 1".
std::string Bits(std::span<const uint8_t> Data, size_t Count) {
    std::string S;
    // Only the first 64 places are written; the closing words still give the full count.
    const size_t Shown = std::min<size_t>(Count, 64);
    for (size_t I = 0; I < Shown; ++I) {
        if (I) S += ' ';
        // Within a byte the lowest bit comes first: 0x0D with a Count of 4 gives "1 0 1 1".
        S += (Data[I / 8] >> (I % 8)) & 1 ? '1' : '0';
    }
    if (Count > Shown) S += " ... (" + std::to_string(Count) + " in all)";
    return S;
}

std::string Milliseconds(std::chrono::steady_clock::duration D) {
    char S[32];
    // One decimal is kept, so 1234 microseconds read as "1.2 ms".
    std::snprintf(S, sizeof S, "%.1f ms", std::chrono::duration<double, std::milli>(D).count());
    return S;
}

// A byte as the text decoder shows it: printable ASCII as itself, the usual
// control characters by their escapes, any other byte as \xNN.
void PutEscaped(std::string& S, uint8_t B) {
    switch (B) {
    case '\r': S += "\\r"; return;
    case '\n': S += "\\n"; return;
    case '\t': S += "\\t"; return;
    // The backslash is doubled so that a literal one in the frame can't be mistaken for the start
    // of an escape.
    case '\\': S += "\\\\"; return;
    default: break;
    }
    if (B >= 0x20 && B < 0x7F) {
        S += static_cast<char>(B);
        return;
    }
    char Pair[2];
    PutHexPair(Pair, B);
    S += "\\x";
    // Pair has no terminating zero, so its length has to be given.
    S.append(Pair, 2);
}

// Empty fields are kept, so a field's place still tells its meaning: "a,,b" gives "a", "" and "b".
// There is at least one field even for an empty Body, which is what lets DecodeNmea take the first
// one without a test.
std::vector<std::string> SplitFields(std::string_view Body) {
    std::vector<std::string> Fields;
    size_t From = 0;
    for (;;) {
        const size_t Comma = Body.find(',', From);
        Fields.emplace_back(Body.substr(From, Comma == std::string_view::npos ? std::string_view::npos : Comma - From));
        if (Comma == std::string_view::npos) return Fields;
        From = Comma + 1;
    }
}

// The fields an NMEA sentence of each kind has, by name, after its address.
struct TSentence {
    // Compared with the last three characters of the address, without the talker.
    const char* Id;
    std::vector<const char*> Fields;
};

// The names are matched to the fields by place alone, so each list has to keep the order in which
// the sentence sends them.
const TSentence Sentences[] = {
    {"GGA",
     {"time", "lat", "N/S", "lon", "E/W", "quality", "satellites", "hdop", "altitude", "unit", "geoid", "unit", "age",
      "station"}},
    {"RMC",
     {"time", "status", "lat", "N/S", "lon", "E/W", "knots", "course", "date", "variation", "E/W", "mode",
      "nav status"}},
    {"GLL", {"lat", "N/S", "lon", "E/W", "time", "status", "mode"}},
    {"VTG", {"course", "T", "magnetic", "M", "knots", "N", "km/h", "K", "mode"}},
};

// Takes either case and gives -1 for anything that is not a hex digit, which CheckFrameEnd turns
// into a bad verdict.
int HexValue(uint8_t C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

// The frame without the line ending it may carry.
std::span<const uint8_t> WithoutEnding(std::span<const uint8_t> F) {
    while (!F.empty() && (F.back() == '\r' || F.back() == '\n')) F = F.first(F.size() - 1);
    return F;
}

} // namespace

std::string_view DecoderName(TDecoderKind Kind) {
    switch (Kind) {
    case dkModbusRtu: return "modbus-rtu";
    case dkNmea: return "nmea";
    case dkText: return "text";
    case dkNone: break;
    }
    return "none";
}

// Compares against DecoderName, so the spelling lives in one place; a new kind must also join the
// list in this loop to be found. Unlike FindChecksum, the case has to match.
std::optional<TDecoderKind> FindDecoder(std::string_view Name) {
    for (TDecoderKind K : {dkNone, dkModbusRtu, dkNmea, dkText})
        if (DecoderName(K) == Name) return K;
    return std::nullopt;
}

// Only Modbus uses Sent and At, for its pairing. With dkNone the result has no text and nothing to
// check.
TDecoded TFrameDecoder::Decode(std::span<const uint8_t> Frame, bool Sent, TTime At) {
    switch (FKind) {
    case dkModbusRtu: return ModbusRtu(Frame, Sent, At);
    case dkNmea: return DecodeNmea(Frame);
    case dkText: return DecodeText(Frame);
    case dkNone: break;
    }
    return {};
}

TDecoded TFrameDecoder::ModbusRtu(std::span<const uint8_t> F, bool Sent, TTime At) {
    TDecoded R;
    // Address, function and two CRC bytes are the least a frame can have. This also keeps the
    // F.size() - 4 below from wrapping.
    if (F.size() < 4) {
        R.Text = "too short for Modbus RTU (" + std::to_string(F.size()) + " bytes)";
        R.Verdict = vdBad;
        return R;
    }
    const bool Good = CrcGood(F);
    // A bad CRC does not stop the decoding: the words are still made and the verdict stands beside
    // them.
    R.Verdict = Good ? vdGood : vdBad;
    const uint8_t Address = F[0];
    // The top bit marks an exception, so 0x83 is function 3 failing. Masking it lets the exception
    // be named and paired like an ordinary answer.
    const uint8_t Function = F[1] & 0x7F;
    const std::span<const uint8_t> Body = F.subspan(2, F.size() - 4);
    std::string S = "unit " + std::to_string(Address) + " " + NameOf(ModbusFunctions, Function, "function");
    // An answer comes from the other side for the same unit and function.
    const bool Answer =
        FPending && FPending->Sent != Sent && FPending->Address == Address && FPending->Function == Function;
    std::string Latency;
    if (Answer) Latency = ", after " + Milliseconds(At - FPending->At);

    if (F[1] & 0x80) {
        S += " exception: " + (Body.empty() ? std::string("no code") : NameOf(ModbusExceptions, Body[0], "code"));
        if (Answer) FPending.reset();
        R.Text = S + Latency + (Good ? ", CRC good" : ", CRC bad");
        return R;
    }
    const bool Reads = Function >= 1 && Function <= 4;
    // An answer to a read: a byte count and that many bytes.
    const bool ReadAnswerShape = Reads && !Body.empty() && Body[0] + 1u == Body.size();
    // A body of four bytes fits both a request (start and count) and an answer (a count of 3 and
    // three bytes). Only a waiting request from the other side makes it an answer; otherwise it
    // falls through to the request branch. Other lengths are told by their shape, even when no
    // request was seen.
    if (Reads && (Answer || (ReadAnswerShape && Body.size() != 4))) {
        // Skips the byte count; the min keeps an empty body from being cut past its end.
        const std::span<const uint8_t> Data = Body.subspan(std::min<size_t>(1, Body.size()));
        if (Function <= 2) {
            // Coils are packed into whole bytes, so the last byte may carry padding. A request for
            // 10 answered with 2 bytes shows 10 places; without the request all 16 are shown.
            const size_t Count = Answer ? std::min<size_t>(FPending->Count, Data.size() * 8) : Data.size() * 8;
            S += " answer: " + Bits(Data, Count);
        } else {
            S += " answer: " + Registers(Data);
        }
        FPending.reset();
    } else if ((Reads || Function == 5 || Function == 6) && Body.size() == 4) {
        const uint16_t First = Word(Body, 0), Second = Word(Body, 2);
        if (Reads) {
            S += " request: start " + Value16(First) + ", count " + std::to_string(Second);
            // Takes the place of any request still waiting, so only the latest one can be paired.
            FPending = TRequest{Address, Function, Sent, At, First, Second};
        } else {
            // The answer to a single write has the same form as its request, so only the pairing
            // tells them apart. A coil's value is 0xFF00 for on and 0 for off; any other is shown
            // in hex.
            S += (Answer ? " answer: " : " request: ") + std::string(Function == 5 ? "coil " : "register ") +
                 Value16(First) + " = " +
                 (Function == 5 ? std::string(Second == 0xFF00 ? "on"
                                              : Second == 0    ? "off"
                                                               : Hex16(Second))
                                : Value16(Second));
            if (Answer) FPending.reset();
            else FPending = TRequest{Address, Function, Sent, At, First, 1};
        }
    } else if ((Function == 15 || Function == 16) && Body.size() >= 5 && Body[4] + 5u == Body.size()) {
        // The request has start, count, a byte count and the data: two registers make a byte count
        // of 4 and a body of 9. The answer repeats only start and count, four bytes, so length
        // separates the two without any pairing.
        const uint16_t Start = Word(Body, 0), Count = Word(Body, 2);
        S += " request: start " + Value16(Start) + ", count " + std::to_string(Count) + ": " +
             (Function == 15 ? Bits(Body.subspan(5), Count) : Registers(Body.subspan(5)));
        FPending = TRequest{Address, Function, Sent, At, Start, Count};
    } else if ((Function == 15 || Function == 16) && Body.size() == 4) {
        S += " answer: start " + Value16(Word(Body, 0)) + ", count " + std::to_string(Word(Body, 2));
        if (Answer) FPending.reset();
    } else {
        // A function or shape not handled above is shown as its raw bytes.
        S += ": " + HexText(Body);
    }
    R.Text = S + Latency + (Good ? ", CRC good" : ", CRC bad");
    return R;
}

TDecoded DecodeNmea(std::span<const uint8_t> Frame) {
    TDecoded R;
    const std::span<const uint8_t> F = WithoutEnding(Frame);
    if (F.empty() || (F[0] != '$' && F[0] != '!')) {
        R.Text = "not an NMEA sentence";
        R.Verdict = vdBad;
        return R;
    }
    const std::string Line(F.begin(), F.end());
    // The last '*' counts, since the checksum stands at the end.
    const size_t Star = Line.rfind('*');
    // Leaves out the leading '$' or '!' and the '*': with the '*' at index 8, the seven characters
    // from index 1 are taken.
    const std::string Body = Line.substr(1, Star == std::string::npos ? std::string::npos : Star - 1);
    const std::vector<std::string> Fields = SplitFields(Body);
    const std::string& Address = Fields[0];
    std::string S;
    // "GPGGA" splits into "GP" and "GGA"; an address under five characters is kept whole as the
    // Id.
    const std::string Talker = Address.size() >= 5 ? Address.substr(0, Address.size() - 3) : "";
    const std::string Id = Address.size() >= 5 ? Address.substr(Address.size() - 3) : Address;
    S = Talker.empty() ? Id : Talker + " " + Id;
    const TSentence* Known = nullptr;
    for (const TSentence& K : Sentences)
        if (Id == K.Id) Known = &K;
    for (size_t I = 1; I < Fields.size(); ++I) {
        if (Fields[I].empty()) continue;
        S += ' ';
        // Field 0 is the address, hence I - 1. Fields past the known names, or of an unknown
        // sentence, are shown bare.
        if (Known && I - 1 < Known->Fields.size()) S += std::string(Known->Fields[I - 1]) + "=";
        S += Fields[I];
    }
    const TChecksum* Nmea = FindChecksum("NMEA");
    // Two characters must follow the '*'.
    if (Star == std::string::npos || Star + 3 > Line.size()) {
        R.Verdict = vdBad;
        S += ", no checksum";
    } else {
        // Gets the frame with its line ending, which CheckFrameEnd strips for itself.
        R.Verdict = CheckFrameEnd(*Nmea, coHexText, Frame);
        S += R.Verdict == vdGood ? ", checksum good" : ", checksum bad";
    }
    R.Text = std::move(S);
    return R;
}

TDecoded DecodeText(std::span<const uint8_t> Frame) {
    TDecoded R;
    // A starting size only; escapes make the text longer than the frame.
    R.Text.reserve(Frame.size());
    for (uint8_t B : Frame) PutEscaped(R.Text, B);
    return R;
}

// Two ways: text checksums are read back from hex and compared as a number, so either case of
// digit passes; the rest are built again with AppendChecksum and compared byte for byte.
TVerdict CheckFrameEnd(const TChecksum& Sum, TChecksumOrder Order, std::span<const uint8_t> Frame) {
    if (Sum.Kind == ckNmea || (Order == coHexText && Sum.Kind != ckCrc)) {
        // Text protocols: two hex characters before the line ending; NMEA's
        // after its '*'.
        const std::span<const uint8_t> F = WithoutEnding(Frame);
        // Two digits and at least one byte for them to cover.
        if (F.size() < 3) return vdBad;
        const std::span<const uint8_t> Covered = F.first(F.size() - 2);
        // The '*' stays in Covered, and ChecksumValue stops at it, so it is not part of the XOR.
        if (Sum.Kind == ckNmea && Covered.back() != '*') return vdBad;
        const int High = HexValue(F[F.size() - 2]), Low = HexValue(F[F.size() - 1]);
        if (High < 0 || Low < 0) return vdBad;
        const uint32_t Want = ChecksumValue(Sum, Covered);
        return (Want & 0xFF) == static_cast<uint32_t>(High << 4 | Low) ? vdGood : vdBad;
    }
    const size_t N = Sum.Size();
    // A frame no longer than the checksum itself covers nothing and counts as bad.
    if (Frame.size() <= N) return vdBad;
    const std::span<const uint8_t> Covered = Frame.first(Frame.size() - N);
    std::vector<uint8_t> Want;
    AppendChecksum(Want, Sum, ChecksumValue(Sum, Covered), Order);
    return std::equal(Want.begin(), Want.end(), Frame.begin() + static_cast<std::ptrdiff_t>(Covered.size())) ? vdGood
                                                                                                             : vdBad;
}

} // namespace bp
