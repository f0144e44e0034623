// SPDX-License-Identifier: GPL-3.0-or-later
// A small set of enumerators stored in a fixed-width word, bit i for ordinal i,
// as the event and line-error sets are. No Qt; a value type, any thread.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace bp {

template <typename TEnum, typename TWord> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<TEnum> Members) {
        for (TEnum M : Members) Include(M);
    }
    static constexpr TSet FromBits(TWord Bits) {
        TSet S;
        S.FBits = Bits;
        return S;
    }

    constexpr TWord Bits() const { return FBits; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr bool Contains(TEnum M) const { return (FBits & Bit(M)) != 0; }
    constexpr TSet& Include(TEnum M) {
        FBits = static_cast<TWord>(FBits | Bit(M));
        return *this;
    }
    constexpr TSet& Exclude(TEnum M) {
        FBits = static_cast<TWord>(FBits & ~Bit(M));
        return *this;
    }
    constexpr TSet operator+(TSet O) const { return FromBits(static_cast<TWord>(FBits | O.FBits)); }
    constexpr TSet operator-(TSet O) const { return FromBits(static_cast<TWord>(FBits & ~O.FBits)); }
    constexpr TSet operator*(TSet O) const { return FromBits(static_cast<TWord>(FBits & O.FBits)); }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr TWord Bit(TEnum M) { return static_cast<TWord>(TWord{1} << static_cast<unsigned>(M)); }
    TWord FBits = 0;
};

} // namespace bp
