// SPDX-License-Identifier: GPL-3.0-or-later
// The answers' parts without a port: patterns, rules files, the matcher fed
// as reads arrive, the matched bytes in the answer, and the rate guard.
#include "bytes/Answers.h"

#include "bytes/Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace bp {
namespace {

// Widens char by char without decoding, which is right for ASCII only. Keep the test texts to
// that, and write other bytes as escapes.
std::u32string U(const std::string& S) { return std::u32string(S.begin(), S.end()); }
std::string A(const std::u32string& S) {
    std::string R;
    for (char32_t C : S) R += static_cast<char>(C);
    return R;
}

// Uses EXPECT because ASSERT can't stand in a function that returns a value. A faulty pattern is
// reported and the test goes on with an empty one.
TPattern Hex(const std::string& Text) {
    TParsedPattern P = ParsePattern(U(Text), smHex);
    EXPECT_TRUE(P.Fault.Ok) << Text << ": " << P.Fault.Error;
    return P.Pattern;
}

// Copies the captured bytes out of the span, so a hit stays valid after the matcher's callback has
// returned.
struct THit {
    size_t Rule;
    std::vector<uint8_t> Captures;
    size_t Fed; // the bytes fed when it was found
    bool operator==(const THit&) const = default;
};

// Feeds Reads one after the other; every hit with how many bytes were fed
// by the end of its read.
std::vector<THit> FeedAll(TAnswerMatcher& M, const std::vector<std::vector<uint8_t>>& Reads) {
    // Fed grows before the read is handed over, so a hit carries the total up to the end of its
    // read and not the place of its last byte.
    std::vector<THit> Hits;
    size_t Fed = 0;
    for (const auto& R : Reads) {
        Fed += R.size();
        M.Feed(R, [&](size_t Rule, std::span<const uint8_t> C) { Hits.push_back({Rule, {C.begin(), C.end()}, Fed}); });
    }
    return Hits;
}

TEST(AnswerPattern, ReadsHexWithWildcardsAndTextAndSaysWhereItIsWrong) {
    const TPattern P = Hex("01 03 ?? ??  0x10??");
    EXPECT_EQ(P.Bytes, (std::vector<uint8_t>{0x01, 0x03, 0, 0, 0x10, 0}));
    EXPECT_EQ(P.Any, (std::vector<bool>{false, false, true, true, false, true}));
    EXPECT_EQ(P.Wildcards(), 3u);

    const TParsedPattern T = ParsePattern(U("PING\\r\\n"), smText);
    ASSERT_TRUE(T.Fault.Ok);
    EXPECT_EQ(T.Pattern.Bytes, (std::vector<uint8_t>{'P', 'I', 'N', 'G', '\r', '\n'}));
    EXPECT_EQ(T.Pattern.Wildcards(), 0u);

    // Positions count from 0 and point to the start of the wrong byte, not to the wrong digit: in
    // "01 0?" that is 3. Half a byte can't be a wildcard, and a blank pattern is a fault at 0.
    struct Case {
        const char* Text;
        size_t At;
    } Bad[] = {{"01 0?", 3}, {"01 ?3", 3}, {"01 ?", 3}, {"01 zz", 3}, {"", 0}, {"  ", 0}};
    for (const Case& C : Bad) {
        SCOPED_TRACE(C.Text);
        const TParsedPattern F = ParsePattern(U(C.Text), smHex);
        EXPECT_FALSE(F.Fault.Ok);
        EXPECT_EQ(F.Fault.ErrorAt, C.At);
        EXPECT_TRUE(F.Pattern.Bytes.empty());
    }
    EXPECT_FALSE(ParsePattern(U(std::string(MaxPatternBytes + 1, 'x')), smText).Fault.Ok);
}

TEST(AnswerMatcher, FindsPatternsAcrossReadsWithTheirWildcardsBytes) {
    // The request is complete after 3 + 5 = 8 bytes and yields its six wildcard bytes, gathered
    // from both reads. PING ends 1 + 2 + 1 bytes later, at 12, with no captures. The third rule
    // never fires, as no FF arrives.
    TAnswerMatcher M({Hex("01 03 ?? ?? ?? ?? ?? ??"), Hex("50 49 4E 47"), Hex("?? FF")});
    // A Modbus request split over two reads, then PING in three, then noise.
    const std::vector<THit> Hits =
        FeedAll(M, {{0x01, 0x03, 0x00}, {0x00, 0x00, 0x02, 0xC4, 0x0B}, {'P'}, {'I', 'N'}, {'G'}, {0x00, 0x01, 0x02}});
    EXPECT_EQ(Hits, (std::vector<THit>{{0, {0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}, 8}, {1, {}, 12}}));
}

TEST(AnswerMatcher, EachRulesMatchesDoNotOverlapWhileRulesShareBytes) {
    // "AAA" in "AAAAAAA": matched at 0-2 and 3-5, not at every place.
    TAnswerMatcher M({Hex("41 41 41"), Hex("41 ??")});
    // Rule 1 takes bytes 0-1, 2-3 and 4-5, rule 0 takes 0-2 and 3-5, and byte 6 completes nothing.
    // All hits come from one read and share the same Fed, so just the order of the rules is
    // compared.
    const std::vector<THit> Hits = FeedAll(M, {std::vector<uint8_t>(7, 'A')});
    std::vector<size_t> Rules;
    for (const THit& H : Hits) Rules.push_back(H.Rule);
    // Byte 1: rule 1; byte 2: rule 0; byte 3: rule 1; byte 5: both (rule 0 first).
    EXPECT_EQ(Rules, (std::vector<size_t>{1, 0, 1, 0, 1}));
}

TEST(AnswerMatcher, PatternLongerThanAReadAndANewConnection) {
    // The reads are 1024, 1024 and 952 bytes. The wildcard at 1500 lies in the second and the
    // match ends in the third, so the matcher must still have bytes from a read that is over.
    std::vector<uint8_t> Long(3000);
    for (size_t I = 0; I < Long.size(); ++I) Long[I] = static_cast<uint8_t>(I * 7 + 1);
    TPattern P;
    P.Bytes = Long;
    P.Any.assign(Long.size(), false);
    P.Any[1500] = true;
    TAnswerMatcher M({P});
    std::vector<std::vector<uint8_t>> Reads;
    for (size_t I = 0; I < Long.size(); I += 1024)
        Reads.emplace_back(Long.begin() + I, Long.begin() + std::min(Long.size(), I + 1024));
    const std::vector<THit> Hits = FeedAll(M, Reads);
    ASSERT_EQ(Hits.size(), 1u);
    EXPECT_EQ(Hits[0].Captures, std::vector<uint8_t>{Long[1500]});

    // What came before a new connection is no start of a match.
    TAnswerMatcher Two({Hex("01 02")});
    Two.Feed(std::vector<uint8_t>{0x01}, [](size_t, std::span<const uint8_t>) { ADD_FAILURE(); });
    // Drops the half match that 01 began. The 02 that follows finds nothing, while a whole 01 02
    // shows that the matcher still works after the reset.
    Two.Reset();
    EXPECT_TRUE(FeedAll(Two, {{0x02}}).empty());
    EXPECT_EQ(FeedAll(Two, {{0x01, 0x02}}).size(), 1u);
}

TEST(AnswerCaptures, FillTheAnswerInHexAndText) {
    // Captures count from 1: $1 is AB and $2 is 07. In text they are written as \x escapes; a $
    // before a letter stays as it is, and $$ gives one dollar sign.
    const std::vector<uint8_t> C{0xAB, 0x07};
    struct Case {
        const char* Answer;
        TSendMode Mode;
        const char* Line; // empty: a fault
    } Cases[] = {
        {"01 $1 $2", smHex, "01 AB 07"},
        {"$2$1", smHex, "07AB"},
        {"$GPGLL,$1", smText, "$GPGLL,\\xAB"},
        {"cost $$5 \\\\$2", smText, "cost $5 \\\\\\x07"},
        {"01 $3", smHex, ""},
        {"01 $0", smHex, ""},
        {"01 $", smHex, ""},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.Answer);
        const TFilledAnswer F = FillCaptures(U(K.Answer), K.Mode, C);
        EXPECT_EQ(F.Fault.Ok, *K.Line != 0);
        if (F.Fault.Ok) {
            EXPECT_EQ(A(F.Line), K.Line);
        } else {
            // One position serves every faulty row because each has its $ at 3. A new faulty row
            // must keep it there.
            EXPECT_EQ(F.Fault.ErrorAt, 3u);
        }
    }
}

TEST(AnswerRules, ReadAndWriteTheRulesFilesLines) {
    // After the two texts and their modes, a rule holds whether it sends a stored sequence, the
    // delay in ms, whether it answers once, and whether it is on.
    struct Case {
        const char* Line;
        TAnswerRule Rule;
    } Cases[] = {
        {"when 50 49 4E 47 0D 0A send 50 4F 4E 47 0D 0A",
         {U"50 49 4E 47 0D 0A", smHex, U"50 4F 4E 47 0D 0A", smHex, false, 0, false, true}},
        {"when 01 03 ?? ?? ?? ?? ?? ?? send 01 03 04 00 2A 00 2B {CRC-16/MODBUS}",
         {U"01 03 ?? ?? ?? ?? ?? ??", smHex, U"01 03 04 00 2A 00 2B {CRC-16/MODBUS}", smHex, false, 0, false, true}},
        {"off once after 25 ms when \"AT\\r\" send \"OK \\\"1\\\"\\r\\n\"",
         {U"AT\\r", smText, U"OK \"1\"\\r\\n", smText, false, 25, true, false}},
        {"when 05 send sequence Wake up", {U"05", smHex, U"Wake up", smHex, true, 0, false, true}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Line);
        const TParsedRule R = ParseAnswerRule(U(C.Line));
        ASSERT_TRUE(R.Fault.Ok) << R.Fault.Error;
        EXPECT_FALSE(R.Skip);
        EXPECT_EQ(R.Rule, C.Rule);
        // Written out and read again, the rule must be the same. The rules are compared and not
        // the lines, so the wording may differ from the original line.
        const TParsedRule Again = ParseAnswerRule(FormatAnswerRule(C.Rule));
        EXPECT_EQ(Again.Rule, C.Rule);
    }
    EXPECT_TRUE(ParseAnswerRule(U("  # a comment")).Skip);
    EXPECT_TRUE(ParseAnswerRule(U("")).Skip);

    // Positions count from the start of the whole line. A missing part is reported at the line's
    // end (10 for "when 01 02"), a wrong digit in an answer at the digit (14 for 0G), and an
    // unknown checksum at its name, just after the brace.
    struct Bad {
        const char* Line;
        size_t At;
    } Bads[] = {
        {"when 01 02", 10},       {"whence 01 send 02", 0},   {"when 0? send 02", 5},
        {"when 01 send 0G", 14},  {"when 01 ?? send $2", 16}, {"after 99999 ms when 01 send 02", 0},
        {"when \"AT send 01", 5}, {"when 01 send", 12},       {"when 01 send 02 {CRC-99}", 17},
    };
    for (const Bad& B : Bads) {
        SCOPED_TRACE(B.Line);
        const TParsedRule R = ParseAnswerRule(U(B.Line));
        EXPECT_FALSE(R.Fault.Ok);
        EXPECT_EQ(R.Fault.ErrorAt, B.At) << R.Fault.Error;
    }
}

TEST(AnswerGuard, HoldsARuleFiringMoreThanItsLimitASecond) {
    using namespace std::chrono_literals;
    // Two rules, at most three answers a second each. At 400 ms apart no second holds more than
    // three (0, 400, 800), so rule 0 passes all ten times.
    TAnswerGuard G(2, 3);
    const auto T0 = TAnswerGuard::TClock::time_point{} + 10s;
    // Three a second pass; spread out, any number passes.
    for (int I = 0; I < 10; ++I) EXPECT_TRUE(G.Allow(0, T0 + I * 400ms));
    EXPECT_TRUE(G.Allow(1, T0));
    EXPECT_TRUE(G.Allow(1, T0 + 1ms));
    EXPECT_TRUE(G.Allow(1, T0 + 2ms));
    EXPECT_FALSE(G.Allow(1, T0 + 3ms));
    EXPECT_TRUE(G.Held(1));
    // Ten seconds later the burst is long past, yet the rule stays held. The same moment passes
    // after Release, so it is the release that frees it and not time. Rule 0 is untouched
    // throughout.
    EXPECT_FALSE(G.Allow(1, T0 + 10s)); // held until released
    EXPECT_FALSE(G.Held(0));
    G.Release(1);
    EXPECT_TRUE(G.Allow(1, T0 + 10s));
}

TEST(AnswerBook, AnswersWithTheMatchedBytesOnceOrEveryTimeAfterTheirDelay) {
    using namespace std::chrono_literals;
    std::vector<TAnswerRule> Rules;
    for (const char* Line : {"when 01 03 ?? ?? ?? ?? ?? ?? send 01 03 02 $3 $4 {CRC-16/MODBUS}",
                             "once after 20 ms when \"AT\\r\" send \"OK\\r\\n\"", "when 05 send sequence Wake",
                             "when 06 send sequence Nothing", "off when 07 send 08"}) {
        const TParsedRule R = ParseAnswerRule(U(Line));
        ASSERT_TRUE(R.Fault.Ok) << Line << ": " << R.Fault.Error;
        Rules.push_back(R.Rule);
    }
    // Rules are numbered in the order given. The function looks up stored sequences by name; it
    // knows only Wake, so rule 3 has a fault and sends nothing.
    TAnswerBook Book(Rules, [](std::u32string_view Name) -> std::optional<std::vector<uint8_t>> {
        if (Name == U"Wake") return std::vector<uint8_t>{0xAA, 0x55};
        return std::nullopt;
    });
    EXPECT_EQ(Book.Fault(0), "");
    EXPECT_EQ(Book.Fault(3), "no stored sequence of that name");

    const auto T0 = TAnswerBook::TClock::time_point{} + 5s;
    std::vector<TAnswerBook::TAnswer> Out;
    // A request over two reads; AT twice (answered once); the sequence; a
    // rule without its sequence and a rule that is off answer nothing.
    Book.Received(std::vector<uint8_t>{0x01, 0x03, 0x00, 0x6B}, T0, Out);
    Book.Received(std::vector<uint8_t>{0x00, 0x03, 0x76, 0x87, 'A', 'T', '\r', 'A', 'T', '\r', 5, 6, 7, 9}, T0 + 1ms,
                  Out);
    ASSERT_EQ(Out.size(), 3u);
    EXPECT_EQ(Out[0].Rule, 0u);
    // The request's wildcards are 00 6B 00 03 76 87, so $3 $4 are 00 03. The checksum F8 45 is
    // worked out over the filled answer, 01 03 02 00 03.
    EXPECT_EQ(HexText(Out[0].Bytes), "01 03 02 00 03 F8 45");
    EXPECT_EQ(Out[0].Due, T0 + 1ms);
    EXPECT_EQ(Out[1].Rule, 1u);
    EXPECT_EQ(Out[1].Bytes, (std::vector<uint8_t>{'O', 'K', '\r', '\n'}));
    // The delay runs from the read that completed the match: 1 ms + 20 ms.
    EXPECT_EQ(Out[1].Due, T0 + 21ms);
    EXPECT_EQ(HexText(Out[2].Bytes), "AA 55");

    // Paused, nothing answers, and a match is not half-made across it.
    Out.clear();
    Book.SetPaused(true);
    Book.Received(std::vector<uint8_t>{'A'}, T0 + 2ms, Out);
    Book.SetPaused(false);
    Book.Received(std::vector<uint8_t>{'T', '\r', 5}, T0 + 3ms, Out);
    ASSERT_EQ(Out.size(), 1u);
    EXPECT_EQ(Out[0].Rule, 2u);
    // A new connection answers the once-only rule again.
    Out.clear();
    // Without it the once-only rule, which has answered already, would stay silent here.
    Book.Reset();
    Book.Received(std::vector<uint8_t>{'A', 'T', '\r'}, T0 + 4ms, Out);
    EXPECT_EQ(Out.size(), 1u);
}

TEST(AnswerBook, ARuleFiringTooOftenIsHeldAndSaysWhy) {
    const TParsedRule R = ParseAnswerRule(U("when 05 send 06"));
    TAnswerBook Book({R.Rule}, nullptr, 10);
    std::vector<TAnswerBook::TAnswer> Out;
    // One read of fifty 05 bytes, all at the same time: each is a match, the first ten are
    // answered, and the rule is then held. No rule names a stored sequence, so the book needs no
    // lookup function.
    Book.Received(std::vector<uint8_t>(50, 5), TAnswerBook::TClock::now(), Out);
    EXPECT_EQ(Out.size(), 10u);
    EXPECT_EQ(Book.Held(0), "held: more than 10 answers a second");
}

} // namespace
} // namespace bp
