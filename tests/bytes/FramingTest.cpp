// SPDX-License-Identifier: GPL-3.0-or-later
// Framings: their names, and streams cut into frames by each, fed in pieces.
#include "bytes/Framing.h"

#include "bytes/Hex.h"
#include "bytes/LineParse.h"
#include "tests/bytes/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bp {
namespace {

TFraming Named(const std::string& Name) {
    std::string Error;
    const std::optional<TFraming> F = ParseFraming(Name, Error);
    EXPECT_TRUE(F) << Name << ": " << Error;
    return F.value_or(TFraming());
}

// Every frame as "HEX" or "HEX [fault]", the stream fed a byte at a time and
// then whole, which must agree; then what a flush hands out.
std::vector<std::string> Frames(const std::string& Framing, const std::vector<uint8_t>& Stream) {
    std::vector<std::string> ByByte, Whole;
    auto Into = [](std::vector<std::string>& Out) {
        return [&Out](std::span<const uint8_t> F, std::string_view Fault) {
            Out.push_back(HexText(F) + (Fault.empty() ? "" : " [" + std::string(Fault) + "]"));
        };
    };
    TFramer A(Named(Framing)), B(Named(Framing));
    for (uint8_t X : Stream) A.Feed(std::span<const uint8_t>(&X, 1), Into(ByByte));
    A.Flush(Into(ByByte));
    B.Feed(Stream, Into(Whole));
    B.Flush(Into(Whole));
    EXPECT_EQ(ByByte, Whole) << Framing;
    return Whole;
}

using TFrames = std::vector<std::string>;

TEST(Framing, CutsStreamsByEveryRule) {
    struct Case {
        const char* Framing;
        const char* Stream;
        TFrames Want;
    } Cases[] = {
        {"crlf", "41 54 0D 0A 4F 4B 0D 0D 0A 41", {"41 54 0D 0A", "4F 4B 0D 0D 0A", "41 [incomplete]"}},
        {"lf", "0A 0A", {"0A", "0A"}},
        {"hex:7E", "7E 01 02 7E 03", {"7E", "01 02 7E", "03 [incomplete]"}},
        {"hex:AA55", "01 AA AA 55 02", {"01 AA AA 55", "02 [incomplete]"}},
        // SLIP: escapes undone, empty frames skipped, a bad escape marked.
        {"slip", "C0 01 DB DC 02 DB DD C0 C0 03 DB 04 C0", {"01 C0 02 DB", "03 04 [framing error]"}},
        // COBS, the usual examples, and a block whose code runs past its end.
        {"cobs",
         "01 01 00 01 01 01 00 03 11 22 02 33 00 05 11 22 33 44 00",
         {"00", "00 00", "11 22 00 33", "11 22 33 44"}},
        {"cobs", "05 11 22 00 02 01", {"11 22 [framing error]", "02 01 [incomplete]"}},
        {"length:3", "01 02 03 04 05 06 07", {"01 02 03", "04 05 06", "07 [incomplete]"}},
        // A length field of two bytes at 1, big-endian, counting what follows it.
        {"length:1,2,be,3", "AA 00 02 01 02 BB 00 00", {"AA 00 02 01 02", "BB 00 00"}},
        {"length:0,1,le,0", "03 01 02 00 01", {"03 01 02", "00 [bad length]", "01"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Framing) + ": " + C.Stream);
        EXPECT_EQ(Frames(C.Framing, Hex(C.Stream)), C.Want);
    }
    // COBS: a run of 254 bytes without a zero takes a code of 0xFF.
    std::vector<uint8_t> Run{0xFF};
    for (int I = 1; I <= 254; ++I) Run.push_back(static_cast<uint8_t>(I));
    Run.push_back(0);
    const TFrames Decoded = Frames("cobs", Run);
    ASSERT_EQ(Decoded.size(), 1u);
    EXPECT_EQ(Decoded[0], HexText(std::span<const uint8_t>(Run).subspan(1, 254)));
}

TEST(Framing, AStreamThatNeverDelimitsHoldsABoundedFrame) {
    TFramer F(Named("crlf"));
    std::vector<size_t> Sizes;
    std::vector<std::string> Faults;
    const std::vector<uint8_t> Chunk(1000, 'x');
    for (int I = 0; I < 200; ++I)
        F.Feed(Chunk, [&](std::span<const uint8_t> Frame, std::string_view Fault) {
            Sizes.push_back(Frame.size());
            Faults.emplace_back(Fault);
        });
    ASSERT_EQ(Sizes.size(), 3u);
    EXPECT_EQ(Sizes[0], MaxFramedBytes);
    EXPECT_EQ(Faults[0], "too long");
    EXPECT_LT(F.Pending(), MaxFramedBytes);
}

TEST(Framing, NamesReadBackAndBadOnesSayWhy) {
    for (const char* Name : {"gap", "gap:5ms", "gap:3.5chars", "cr", "lf", "crlf", "hex:7E", "hex:AA55", "slip", "cobs",
                             "length:8", "length:1,2,be,3", "length:4,1,le,-2"}) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(FramingName(Named(Name)), Name);
    }
    for (const char* Bad : {"", "gaps", "gap:5", "gap:0ms", "hex:", "hex:7", "cr:1", "length:0", "length:1,3,be,0",
                            "length:1,2,xx,0", "length:1,2,be", "slip:1"}) {
        SCOPED_TRACE(Bad);
        std::string Error;
        EXPECT_FALSE(ParseFraming(Bad, Error));
        EXPECT_FALSE(Error.empty());
    }
}

} // namespace
} // namespace bp
