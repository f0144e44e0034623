// SPDX-License-Identifier: GPL-3.0-or-later
// Number parsing of edit boxes and the code page, table by table.
#include <gtest/gtest.h>

#include "platform/Base.h"
#include "platform/CodePage.h"
#include "platform/StrToInt.h"

using namespace bp;

// One table drives three functions that must agree: where TryStrToInt gives a value, IsIntegerText
// holds and StrToInt returns the same number; where it gives nullopt, StrToInt throws.
TEST(StrToInt, AcceptsAndRejects) {
    struct Row {
        const char* Text;
        std::optional<int32_t> Want;
    };
    // Hex text fills the 32 bits as they are, so "$FFFFFFFF" is -1, while decimal text must fit
    // the signed range. A sign goes with decimal only, leading spaces are skipped but a tab is
    // not, and "0010" is ten, not octal.
    const Row Rows[] = {
        {"300", 300},
        {"-1", -1},
        {"+7", 7},
        {" 5", 5},
        {"   42", 42},
        {"5 ", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"$10", 16},
        {"x1F", 31},
        {"X1f", 31},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", std::nullopt},
        {"+0x1", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$FFFFFFFF", -1},
        {"$100000000", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", INT32_MIN},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"1a", std::nullopt},
        {"abc", std::nullopt},
        {"\t5", std::nullopt},
        {"0010", 10},
    };
    for (const Row& R : Rows) {
        EXPECT_EQ(TryStrToInt(R.Text), R.Want) << '"' << R.Text << '"';
        if (R.Want) {
            EXPECT_TRUE(IsIntegerText(R.Text)) << '"' << R.Text << '"';
            EXPECT_EQ(StrToInt(R.Text), *R.Want);
        } else {
            EXPECT_THROW(StrToInt(R.Text), EConvertError) << '"' << R.Text << '"';
        }
    }
}

// A number too large still has a number's shape; anything else the parser
// refuses does not, however far into the text the fault is.
TEST(StrToInt, ShapeWhateverTheSize) {
    for (const char* Text : {"2147483648", "-2147483649", "$100000000", " 99999999999999999999999"})
        EXPECT_TRUE(IsIntegerText(Text)) << Text;
    // In the last two texts the bad character comes after the value has already outgrown 32 bits,
    // so the shape check has to read on to the end.
    for (const char* Text :
         {"", " ", "-", "$", "0x", "5 ", "1a", "-$10", "+0x1", "\t5", "99999999999999999999999x", "$FFFFFFFFFFFFg"})
        EXPECT_FALSE(IsIntegerText(Text)) << Text;
}

TEST(CodePage, RoundTripsEveryByte) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int B = 0; B < 256; ++B) {
        auto C = ByteToChar(static_cast<uint8_t>(B));
        ASSERT_EQ(CharToByte(C), std::optional<uint8_t>(static_cast<uint8_t>(B))) << B;
    }
    EXPECT_EQ(ByteToChar(0x80), U'\u20AC');
    EXPECT_EQ(CharToByte(U'\u20AC'), std::optional<uint8_t>(0x80));
    EXPECT_EQ(CharToByte(U'\u0100'), std::nullopt);
    EXPECT_EQ(CharToByte(U'\u0085'), std::nullopt); // a C1 control the code page replaces
}

TEST(Checked, OverflowAndRangeRaise) {
    EXPECT_EQ(CheckedAdd<int32_t>(1, 2), 3);
    EXPECT_THROW(CheckedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
    // The product is 2^32, whose low 32 bits are all zero, so a wrapped result would pass for a
    // plain 0.
    EXPECT_THROW(CheckedMul<int32_t>(65536, 65536), EIntOverflow);
    EXPECT_THROW(CheckedSub<uint32_t>(0, 1), EIntOverflow);
    EXPECT_EQ(RangeChecked<uint16_t>(65535), 65535);
    EXPECT_THROW(RangeChecked<uint16_t>(65536), ERangeError);
    EXPECT_THROW(RangeChecked<uint8_t>(-1), ERangeError);
}

TEST(Component, OwnerFreesWhatItOwns) {
    // Static, because a member function of a local class cannot use an automatic variable of the
    // enclosing function.
    static int Freed = 0;
    struct Probe : TComponent {
        using TComponent::TComponent;
        ~Probe() override { ++Freed; }
    };
    // The static outlives the test body, so a repeated run in the same process would otherwise
    // start from 2.
    Freed = 0;
    auto* Owner = new TComponent();
    new Probe(Owner);
    auto* Early = new Probe(Owner);
    delete Early; // freed early: the owner must not free it again
    EXPECT_EQ(Freed, 1);
    delete Owner;
    EXPECT_EQ(Freed, 2);
}

#include "platform/Set.h"

TEST(Set, BitPerOrdinal) {
    // The ordinals 0, 1 and 2 select bits of value 1, 2 and 4, so red with blue gives 0b101.
    enum TColour : uint8_t { clRed, clGreen, clBlue };
    using TColours = TSet<TColour, uint8_t>;
    TColours S{clRed, clBlue};
    EXPECT_EQ(S.Bits(), 0b101);
    EXPECT_TRUE(S.Contains(clBlue));
    EXPECT_FALSE(S.Contains(clGreen));
    EXPECT_EQ((S - TColours{clRed}).Bits(), 0b100);
    EXPECT_EQ((S + TColours{clGreen}).Bits(), 0b111);
    EXPECT_TRUE(TColours{}.Empty());
}
