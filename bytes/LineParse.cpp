// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a line of bytes.
#include "bytes/LineParse.h"

#include "bytes/Checksum.h"
#include "bytes/Hex.h"
#include "platform/CodePage.h"
#include "platform/StrToInt.h"

#include <algorithm>
#include <optional>

namespace bp {

bool IsHexSeparator(char32_t C) { return C == U' ' || C == U'\t' || C == U',' || C == U';' || C == U':' || C == U'-'; }

TParsedLine LineFault(size_t At, size_t Length, std::string Why) {
    TParsedLine R;
    R.Ok = false;
    R.ErrorAt = At;
    R.ErrorLength = Length;
    R.Error = std::move(Why);
    return R;
}

namespace {

bool IsSeparator(char32_t C) { return IsHexSeparator(C); }
TParsedLine Failed(size_t At, size_t Length, std::string Why) { return LineFault(At, Length, std::move(Why)); }

// "U+0101" for a character the user may not be able to tell apart.
std::string CodePoint(char32_t C) {
    std::string S = "U+";
    bool Started = false;
    // Writes at least four digits; the top two are left out while zero. 0x101 gives U+0101,
    // 0x1F600 gives U+1F600.
    for (int Shift = 20; Shift >= 0; Shift -= 4) {
        const int D = static_cast<int>((C >> Shift) & 15);
        if (D || Started || Shift < 16) {
            S += HexDigits[D];
            Started = true;
        }
    }
    return S;
}

bool IsBlank(char32_t C) { return C == U' ' || C == U'\t'; }
bool IsAsciiLetter(char32_t C) { return (C >= U'a' && C <= U'z') || (C >= U'A' && C <= U'Z'); }
// What a checksum field may hold in text, so that a brace in prose or in a
// data format ("{\"id\":1}") stays a brace.
bool IsFieldChar(char32_t C) {
    return IsAsciiLetter(C) || (C >= U'0' && C <= U'9') || IsBlank(C) || C == U'-' || C == U'/' || C == U'_';
}

// Fails R with the reason, over Length characters from At.
bool Fail(TParsedLine& R, size_t At, size_t Length, std::string Why) {
    // Replaces R whole, so the bytes read so far go too. The false travels up through
    // ChecksumField, and the parser then returns R as its result.
    R = Failed(At, Length, std::move(Why));
    return false;
}

// Folds just A's ASCII capitals, so B must be given in lower case.
bool SameWord(std::u32string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char32_t X, char Y) {
               return (X >= U'A' && X <= U'Z' ? X - U'A' + U'a' : X) == static_cast<char32_t>(Y);
           });
}

// The field Line[Open..Close], '{' to '}': its checksum appended to R.Bytes.
// In text, InText: a brace meant as a brace may be what was written.
bool ChecksumField(std::u32string_view Line, size_t Open, size_t Close, TParsedLine& R, bool InText) {
    // The words between the braces, each with its place on the line.
    struct TWord {
        size_t At;
        std::u32string_view Text;
    };
    std::vector<TWord> Words;
    for (size_t I = Open + 1; I < Close;) {
        if (IsBlank(Line[I])) {
            ++I;
            continue;
        }
        const size_t Start = I;
        while (I < Close && !IsBlank(Line[I])) ++I;
        // Start counts from the line's beginning, not from the brace, so an error can point at
        // this very word.
        Words.push_back({Start, Line.substr(Start, I - Start)});
    }
    if (Words.empty()) return Fail(R, Open, Close - Open + 1, "No checksum named between the braces");
    std::string Name;
    // A character past ASCII becomes '?', since a plain cast would cut U+0141 down to 'A' and
    // could match a name that was not written.
    for (char32_t C : Words[0].Text) Name += C < 0x80 ? static_cast<char>(C) : '?';
    const TChecksum* Sum = FindChecksum(Name);
    if (!Sum)
        return Fail(R, Words[0].At, Words[0].Text.size(),
                    InText ? "Unknown checksum name (\\{ sends a plain brace)" : "Unknown checksum name");
    size_t From = 0;
    bool FromGiven = false, OrderGiven = false;
    TChecksumOrder Order = Sum->Order;
    // The words after the name come in either order, each kind once: a second "from" or a second
    // byte order falls to the last branch and is an error.
    for (size_t W = 1; W < Words.size(); ++W) {
        const TWord& Word = Words[W];
        if (!FromGiven && SameWord(Word.Text, "from")) {
            if (W + 1 >= Words.size()) return Fail(R, Word.At, Word.Text.size(), "from needs a byte number");
            // Steps W onto the number, so the loop does not meet it again as a word of its own.
            const TWord& Number = Words[++W];
            if (!std::all_of(Number.Text.begin(), Number.Text.end(), [](char32_t C) { return C >= U'0' && C <= U'9'; }))
                return Fail(R, Number.At, Number.Text.size(), "Not a byte number");
            // Any number past the line's bytes is as wrong as the next one.
            From = 0;
            // Held down after each digit, so a long row of digits can't overflow: the most before
            // the cut is 2^40 * 10 + 9.
            for (char32_t C : Number.Text) From = std::min<size_t>(From * 10 + (C - U'0'), size_t{1} << 40);
            // Equal is allowed: with three bytes before the field, "from 3" covers no bytes and
            // "from 4" fails. Bytes that earlier fields appended count as well.
            if (From > R.Bytes.size())
                return Fail(R, Number.At, Number.Text.size(),
                            "from " + std::string(Number.Text.begin(), Number.Text.end()) + " is past the " +
                                std::to_string(R.Bytes.size()) + " bytes before the field");
            FromGiven = true;
        } else if (!OrderGiven && (SameWord(Word.Text, "le") || SameWord(Word.Text, "be"))) {
            if (Sum->Order == coHexText)
                return Fail(R, Word.At, Word.Text.size(),
                            "This checksum is written as two hex characters: no byte order");
            Order = SameWord(Word.Text, "le") ? coLowFirst : coHighFirst;
            OrderGiven = true;
        } else {
            return Fail(R, Word.At, Word.Text.size(), "Not part of a checksum field (from N, le, be)");
        }
    }
    // The value is finished before AppendChecksum gets the vector, as the span looks into it and
    // growth could move the bytes.
    const uint32_t Value = ChecksumValue(*Sum, std::span<const uint8_t>(R.Bytes).subspan(From));
    AppendChecksum(R.Bytes, *Sum, Value, Order);
    ++R.Checksums;
    return true;
}

} // namespace

TParsedLine ParseHexLine(std::u32string_view Line, TLineFields Fields) {
    TParsedLine R;
    size_t I = 0;
    while (I < Line.size()) {
        // Separators may repeat, lead or trail, so an empty line or one of blanks gives Ok with no
        // bytes.
        if (IsSeparator(Line[I])) {
            ++I;
            continue;
        }
        if (Fields == lfChecksums && Line[I] == U'{') {
            const size_t Close = Line.find(U'}', I);
            if (Close == std::u32string_view::npos)
                return Failed(I, Line.size() - I, "No '}' closing the checksum field");
            if (!ChecksumField(Line, I, Close, R, false)) return R;
            I = Close + 1;
            continue;
        }
        // A group: an optional 0x, then digits up to a separator or the end.
        const size_t Start = I;
        // The prefix is taken at a group's start; a later x, as in "7E0x01", is refused below as
        // no hex digit.
        if (Line[I] == U'0' && I + 1 < Line.size() && (Line[I + 1] == U'x' || Line[I + 1] == U'X')) I += 2;
        const size_t Digits = I;
        while (I < Line.size() && HexDigitValue(Line[I]) >= 0) ++I;
        // A field may follow a group straight away: "7E01{SUM8}".
        if (I < Line.size() && !IsSeparator(Line[I]) && !(Fields == lfChecksums && Line[I] == U'{'))
            return Failed(I, 1, "Not a hex digit");
        // Just a 0x can leave no digits here, as another character that is not a digit was refused
        // above.
        if (I == Digits) return Failed(Start, I - Start, "No hex digits after 0x");
        // The fault covers the 0x as well: "0x7E0" fails over 5 characters.
        if ((I - Digits) % 2 != 0) return Failed(Start, I - Start, "Odd number of hex digits");
        // Two digits make a byte, the first its high half: "7E" is 7 << 4 | 14 = 0x7E.
        for (size_t D = Digits; D < I; D += 2)
            R.Bytes.push_back(static_cast<uint8_t>(HexDigitValue(Line[D]) << 4 | HexDigitValue(Line[D + 1])));
    }
    return R;
}

TParsedLine ParseTextLine(std::u32string_view Line, TLineEnding Ending, TLineFields Fields) {
    TParsedLine R;
    for (size_t I = 0; I < Line.size(); ++I) {
        const char32_t C = Line[I];
        // A field is looked at to its end before it is taken as one: without the letter, or with a
        // character no field may hold before the '}', the '{' goes on below as a plain character.
        if (C == U'{' && Fields == lfChecksums && I + 1 < Line.size() && IsAsciiLetter(Line[I + 1])) {
            size_t Close = I + 1;
            while (Close < Line.size() && IsFieldChar(Line[Close])) ++Close;
            if (Close < Line.size() && Line[Close] == U'}') {
                if (!ChecksumField(Line, I, Close, R, true)) return R;
                // Stops on the '}', as the loop's own step moves past it.
                I = Close;
                continue;
            }
        }
        if (C != U'\\') {
            const std::optional<uint8_t> B = CharToByte(C);
            if (!B) return Failed(I, 1, "Not in the code page: " + CodePoint(C));
            R.Bytes.push_back(*B);
            continue;
        }
        if (I + 1 >= Line.size()) return Failed(I, 1, "Escape at the end of the line");
        switch (Line[I + 1]) {
        case U'r': R.Bytes.push_back('\r'); break;
        case U'n': R.Bytes.push_back('\n'); break;
        case U't': R.Bytes.push_back('\t'); break;
        case U'\\': R.Bytes.push_back('\\'); break;
        case U'{': R.Bytes.push_back('{'); break;
        case U'x': {
            // A digit missing at the line's end counts as -1, like a wrong one, so a line of just
            // "\x4" fails over its 3 characters.
            const int High = I + 2 < Line.size() ? HexDigitValue(Line[I + 2]) : -1;
            const int Low = I + 3 < Line.size() ? HexDigitValue(Line[I + 3]) : -1;
            if (High < 0 || Low < 0) return Failed(I, std::min<size_t>(4, Line.size() - I), "\\x needs two hex digits");
            R.Bytes.push_back(static_cast<uint8_t>(High << 4 | Low));
            // With the step after the switch and the loop's own, this passes the four characters
            // of \xNN.
            I += 2;
            break;
        }
        default: return Failed(I, 2, "Unknown escape (\\r \\n \\t \\\\ \\{ \\xNN)");
        }
        ++I;
    }
    // Added after the fields are worked out, so no checksum covers the ending. leCRLF meets both
    // conditions, CR first.
    if (Ending == leCR || Ending == leCRLF) R.Bytes.push_back('\r');
    if (Ending == leLF || Ending == leCRLF) R.Bytes.push_back('\n');
    return R;
}

// Ending has no effect in hex: bytes that end such a line have to be written as pairs.
TParsedLine ParseLine(std::u32string_view Line, TSendMode Mode, TLineEnding Ending, TLineFields Fields) {
    return Mode == smHex ? ParseHexLine(Line, Fields) : ParseTextLine(Line, Ending, Fields);
}

} // namespace bp
