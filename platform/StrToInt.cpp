// SPDX-License-Identifier: GPL-3.0-or-later
// The project's own number parser: one definition of what a valid number in an
// edit box is, shared by the panel and the buffer size dialog.
#include "platform/StrToInt.h"

namespace bp {

int HexDigitValue(char32_t C) {
    if (C >= U'0' && C <= U'9') return static_cast<int>(C - U'0');
    if (C >= U'a' && C <= U'f') return static_cast<int>(C - U'a' + 10);
    if (C >= U'A' && C <= U'F') return static_cast<int>(C - U'A' + 10);
    return -1;
}

namespace {

// Reads S as TryStrToInt describes. Shape: S is such a number whatever its
// size; Value is set only when it is in range as well.
struct TScan {
    bool Shape = false;
    std::optional<int32_t> Value;
};

TScan Scan(std::string_view S) {
    size_t I = 0;
    while (I < S.size() && S[I] == ' ') ++I;
    bool Negative = false;
    bool SignSeen = false;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
        Negative = S[I] == '-';
        SignSeen = true;
        ++I;
    }
    // Hexadecimal takes no sign: "-$10" is not a number.
    bool Hex = false;
    if (I < S.size() && (S[I] == '$' || S[I] == 'x' || S[I] == 'X')) {
        if (SignSeen) return {};
        Hex = true;
        ++I;
    } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
        if (SignSeen) return {};
        Hex = true;
        I += 2;
    }
    if (I >= S.size()) return {};

    // Accumulate in 64 bits and stop adding as soon as the value leaves the
    // range its notation allows, so no input length can overflow; the digits
    // after that are still checked.
    const uint64_t Limit = Hex ? 0xFFFFFFFFull : (Negative ? 0x80000000ull : 0x7FFFFFFFull);
    const unsigned Base = Hex ? 16 : 10;
    uint64_t Value = 0;
    bool InRange = true;
    for (; I < S.size(); ++I) {
        int D = Hex ? HexDigitValue(static_cast<unsigned char>(S[I])) : (S[I] >= '0' && S[I] <= '9' ? S[I] - '0' : -1);
        if (D < 0) return {};
        if (!InRange) continue;
        Value = Value * Base + static_cast<unsigned>(D);
        InRange = Value <= Limit;
    }
    if (!InRange) return {true, std::nullopt};
    if (Hex) return {true, static_cast<int32_t>(static_cast<uint32_t>(Value))};
    return {true, Negative ? static_cast<int32_t>(-static_cast<int64_t>(Value)) : static_cast<int32_t>(Value)};
}

} // namespace

std::optional<int32_t> TryStrToInt(std::string_view S) { return Scan(S).Value; }

bool IsIntegerText(std::string_view S) { return Scan(S).Shape; }

int32_t StrToInt(std::string_view S) {
    if (auto V = TryStrToInt(S)) return *V;
    throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
}

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

} // namespace bp
