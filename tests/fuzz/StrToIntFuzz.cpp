// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the number parser behind every numeric edit box. Any input
// must be either refused or converted to exactly the value a second, simpler
// reading of the same rules gives, and every value must survive a trip
// through its decimal and hexadecimal spellings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/StrToInt.h"

namespace {

#define FUZZ_CHECK(Cond, Text)                                                                                         \
    do {                                                                                                               \
        if (!(Cond)) {                                                                                                 \
            std::fprintf(stderr, "check failed: %s [input \"%.*s\"]\n", Text, static_cast<int>(In.size()), In.data()); \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

bool AllOf(std::string_view S, bool (*Pred)(char)) {
    for (char C : S)
        if (!Pred(C)) return false;
    return !S.empty();
}
bool IsDec(char C) { return C >= '0' && C <= '9'; }
bool IsHex(char C) { return IsDec(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

// Reads digits that are known to be valid into a value, or nothing when there
// are more significant digits than the largest allowed value has.
std::optional<uint64_t> Digits(std::string_view S, unsigned Base, size_t MaxSignificant) {
    while (S.size() > 1 && S.front() == '0') S.remove_prefix(1);
    if (S.size() > MaxSignificant) return std::nullopt;
    return std::stoull(std::string(S), nullptr, static_cast<int>(Base));
}

// The rules, read by pattern instead of by a running scan: blanks, then the
// whole rest is either [+-]?decimal or ($|x|X|0x|0X)hex.
std::optional<int32_t> Reference(std::string_view S) {
    while (!S.empty() && S.front() == ' ') S.remove_prefix(1);
    for (std::string_view Prefix : {"0x", "0X", "$", "x", "X"}) {
        if (S.substr(0, Prefix.size()) == Prefix && AllOf(S.substr(Prefix.size()), IsHex)) {
            auto V = Digits(S.substr(Prefix.size()), 16, 8);
            if (!V) return std::nullopt;
            return static_cast<int32_t>(static_cast<uint32_t>(*V));
        }
    }
    bool Negative = false;
    if (!S.empty() && (S.front() == '+' || S.front() == '-')) {
        Negative = S.front() == '-';
        S.remove_prefix(1);
    }
    if (!AllOf(S, IsDec)) return std::nullopt;
    auto V = Digits(S, 10, 10);
    if (!V) return std::nullopt;
    const int64_t Signed = Negative ? -static_cast<int64_t>(*V) : static_cast<int64_t>(*V);
    if (Signed < INT32_MIN || Signed > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(Signed);
}

std::string Hex(uint32_t V) {
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "$%X", V);
    return Buf;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view In(reinterpret_cast<const char*>(Data), Size);
    const std::optional<int32_t> Got = bp::TryStrToInt(In);
    const std::optional<int32_t> Want = Reference(In);
    FUZZ_CHECK(Got.has_value() == Want.has_value(), "accepted by one reading only");
    bool Threw = false;
    int32_t Raised = 0;
    try {
        Raised = bp::StrToInt(In);
    } catch (const bp::EConvertError&) {
        Threw = true;
    }
    FUZZ_CHECK(Threw == !Got.has_value(), "StrToInt raises exactly when TryStrToInt refuses");
    if (!Got) return 0;
    FUZZ_CHECK(*Got == *Want, "value differs from the reference reading");
    FUZZ_CHECK(Raised == *Got, "StrToInt and TryStrToInt disagree");
    FUZZ_CHECK(bp::TryStrToInt(bp::IntToStr(*Got)) == Got, "decimal spelling does not read back");
    FUZZ_CHECK(bp::TryStrToInt(Hex(static_cast<uint32_t>(*Got))) == Got, "hex spelling does not read back");
    return 0;
}
