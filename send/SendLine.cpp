// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the Send window's line and the shared sequence file.
#include "send/SendLine.h"

#include "platform/CodePage.h"
#include "platform/StrToInt.h"

namespace bp {

namespace {

bool IsSeparator(char32_t C) { return C == U' ' || C == U'\t' || C == U',' || C == U';' || C == U':' || C == U'-'; }

TParsedLine Failed(size_t At, size_t Length, std::string Why) {
    TParsedLine R;
    R.Ok = false;
    R.ErrorAt = At;
    R.ErrorLength = Length;
    R.Error = std::move(Why);
    return R;
}

// "U+0101" for a character the user may not be able to tell apart.
std::string CodePoint(char32_t C) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string S = "U+";
    bool Started = false;
    for (int Shift = 20; Shift >= 0; Shift -= 4) {
        const int D = static_cast<int>((C >> Shift) & 15);
        if (D || Started || Shift < 16) {
            S += Digits[D];
            Started = true;
        }
    }
    return S;
}

} // namespace

TParsedLine ParseHexLine(std::u32string_view Line) {
    TParsedLine R;
    size_t I = 0;
    while (I < Line.size()) {
        if (IsSeparator(Line[I])) {
            ++I;
            continue;
        }
        // A group: an optional 0x, then digits up to a separator or the end.
        const size_t Start = I;
        if (Line[I] == U'0' && I + 1 < Line.size() && (Line[I + 1] == U'x' || Line[I + 1] == U'X')) I += 2;
        const size_t Digits = I;
        while (I < Line.size() && HexDigitValue(Line[I]) >= 0) ++I;
        if (I < Line.size() && !IsSeparator(Line[I])) return Failed(I, 1, "Not a hex digit");
        if (I == Digits) return Failed(Start, I - Start, "No hex digits after 0x");
        if ((I - Digits) % 2 != 0) return Failed(Start, I - Start, "Odd number of hex digits");
        for (size_t D = Digits; D < I; D += 2)
            R.Bytes.push_back(static_cast<uint8_t>(HexDigitValue(Line[D]) << 4 | HexDigitValue(Line[D + 1])));
    }
    return R;
}

TParsedLine ParseTextLine(std::u32string_view Line, TLineEnding Ending) {
    TParsedLine R;
    for (size_t I = 0; I < Line.size(); ++I) {
        const char32_t C = Line[I];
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
        case U'x': {
            const int High = I + 2 < Line.size() ? HexDigitValue(Line[I + 2]) : -1;
            const int Low = I + 3 < Line.size() ? HexDigitValue(Line[I + 3]) : -1;
            if (High < 0 || Low < 0) return Failed(I, std::min<size_t>(4, Line.size() - I), "\\x needs two hex digits");
            R.Bytes.push_back(static_cast<uint8_t>(High << 4 | Low));
            I += 2;
            break;
        }
        default: return Failed(I, 2, "Unknown escape (\\r \\n \\t \\\\ \\xNN)");
        }
        ++I;
    }
    if (Ending == leCR || Ending == leCRLF) R.Bytes.push_back('\r');
    if (Ending == leLF || Ending == leCRLF) R.Bytes.push_back('\n');
    return R;
}

TParsedLine ParseLine(std::u32string_view Line, TSendMode Mode, TLineEnding Ending) {
    return Mode == smHex ? ParseHexLine(Line) : ParseTextLine(Line, Ending);
}

std::string HexText(const std::vector<uint8_t>& Bytes) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string S;
    S.reserve(Bytes.size() * 3);
    for (uint8_t B : Bytes) {
        if (!S.empty()) S += ' ';
        S += Digits[B >> 4];
        S += Digits[B & 15];
    }
    return S;
}

std::optional<std::string> SequenceName(std::string_view Name) {
    const size_t First = Name.find_first_not_of(" \t");
    if (First == std::string_view::npos) return std::nullopt;
    const size_t Last = Name.find_last_not_of(" \t");
    std::string S(Name.substr(First, Last - First + 1));
    if (S.find_first_of("=\r\n") != std::string::npos || S[0] == '#') return std::nullopt;
    return S;
}

std::string FormatSequenceFile(const std::vector<TSequence>& Sequences) {
    std::string S;
    for (const TSequence& Q : Sequences) S += Q.Name + " = " + HexText(Q.Bytes) + "\n";
    return S;
}

TSequenceFile ParseSequenceFile(std::string_view Text) {
    TSequenceFile F;
    size_t LineNo = 0;
    while (!Text.empty()) {
        const size_t End = Text.find('\n');
        std::string_view Line = Text.substr(0, End);
        Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 1);
        ++LineNo;
        if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
        const size_t First = Line.find_first_not_of(" \t");
        if (First == std::string_view::npos || Line[First] == '#') continue;
        auto Fail = [&](std::string Why) {
            F.Sequences.clear();
            F.ErrorLine = LineNo;
            F.Error = std::move(Why);
            return F;
        };
        const size_t Equals = Line.find('=');
        if (Equals == std::string_view::npos) return Fail("No '=' between name and bytes");
        const std::optional<std::string> Name = SequenceName(Line.substr(0, Equals));
        if (!Name) return Fail("No name before '='");
        std::u32string Bytes;
        for (char C : Line.substr(Equals + 1)) Bytes += static_cast<char32_t>(static_cast<unsigned char>(C));
        const TParsedLine Parsed = ParseHexLine(Bytes);
        if (!Parsed.Ok) return Fail(Parsed.Error);
        if (Parsed.Bytes.empty()) return Fail("No bytes after '='");
        F.Sequences.push_back(TSequence{*Name, Parsed.Bytes, 0});
    }
    return F;
}

} // namespace bp
