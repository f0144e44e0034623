// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a line of bytes.
#include "bytes/LineParse.h"

#include "bytes/Hex.h"
#include "platform/CodePage.h"
#include "platform/StrToInt.h"

#include <algorithm>
#include <optional>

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
    std::string S = "U+";
    bool Started = false;
    for (int Shift = 20; Shift >= 0; Shift -= 4) {
        const int D = static_cast<int>((C >> Shift) & 15);
        if (D || Started || Shift < 16) {
            S += HexDigits[D];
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

} // namespace bp
