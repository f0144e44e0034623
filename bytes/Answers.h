// SPDX-License-Identifier: GPL-3.0-or-later
// Answers that play a device's side of a line: when a pattern of received
// bytes is seen, a line goes back. Here are the parts that need no port:
// the pattern and its wildcards, the rule and its line in a rules file, the
// matcher that finds patterns in received bytes as they arrive (across
// reads), the answer's line with the matched bytes filled in, and the guard
// that holds a rule firing too often. No Qt. A matcher or a guard belongs to
// one thread at a time (the one that reads the port); the rest is any thread.
//
// A rules file has one rule a line; blank lines and lines starting with '#'
// are skipped:
//     [off] [once] [after N ms] when PATTERN send ANSWER
//     [off] [once] [after N ms] when PATTERN send sequence NAME
// PATTERN is hex pairs with ?? for any one byte ("01 03 ?? ??"), or text in
// double quotes with the Send window's escapes and \" for a quote
// ("PING\r\n"). ANSWER is a hex line or quoted text in the same way, with
// checksum fields ("{CRC-16/MODBUS}") as a Send window's line, and may
// repeat what the pattern's wildcards matched: $1 is the byte the first ??
// matched, $2 the second's, ...; $$ is a '$' in text.
#pragma once

#include "bytes/LineParse.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bp {

// The longest pattern a rule may have: longer than any request a device
// answers, short enough that the bytes kept between reads stay small.
constexpr size_t MaxPatternBytes = 4096;

// Received bytes to wait for: a byte at each place, or any byte (a wildcard).
struct TPattern {
    std::vector<uint8_t> Bytes; // 0 where any byte goes
    std::vector<bool> Any;      // true where any byte goes
    size_t Wildcards() const;
};

// Hex with ?? wildcards, or text with escapes (no line ending); errors as
// a line's, at their column.
struct TParsedPattern {
    TPattern Pattern;
    TParsedLine Fault; // Ok, or where and why the pattern could not be read
};
TParsedPattern ParsePattern(std::u32string_view Text, TSendMode Mode);

// The answer's line with $1, $2, ... replaced by the bytes the pattern's
// wildcards matched (as hex pairs in a hex line, as \xNN in text) and $$ by
// a '$' (text only), ready for ParseLine. A $N past Captures, or a '$' that
// starts neither, is a fault at its column.
struct TFilledAnswer {
    std::u32string Line;
    TParsedLine Fault;
};
TFilledAnswer FillCaptures(std::u32string_view Answer, TSendMode Mode, std::span<const uint8_t> Captures);

// One rule of the list.
struct TAnswerRule {
    std::u32string When;
    TSendMode WhenMode = smHex;
    std::u32string Send; // the answer's line, or the stored sequence's name
    TSendMode SendMode = smHex;
    bool SendSequence = false;
    int DelayMs = 0;
    bool Once = false;
    bool On = true;
    bool operator==(const TAnswerRule&) const = default;
};

// The longest delay a rule may ask for before its answer.
constexpr int MaxAnswerDelayMs = 60000;

// Reads one line of a rules file. Ok with Skip for a blank or comment line;
// a fault's column counts characters of the line.
struct TParsedRule {
    TAnswerRule Rule;
    bool Skip = false;
    TParsedLine Fault;
};
TParsedRule ParseAnswerRule(std::u32string_view Line);
// The rule as a rules file's line, which ParseAnswerRule reads back.
std::u32string FormatAnswerRule(const TAnswerRule& Rule);

// Finds the rules' patterns in received bytes as they arrive. A pattern split
// over reads is found; each rule's matches do not overlap one another (after
// a match the rule looks again from the next byte), while different rules
// may match the same bytes. Work per byte is a table look-up unless the byte
// ends some pattern.
class TAnswerMatcher {
public:
    explicit TAnswerMatcher(std::vector<TPattern> Patterns = {});

    // Calls Hit(Rule, Captures) for every match that ends in Bytes, in the
    // order they end (rules ending on one byte in their order); Captures are
    // the bytes the wildcards matched.
    using THit = std::function<void(size_t Rule, std::span<const uint8_t> Captures)>;
    void Feed(std::span<const uint8_t> Bytes, const THit& Hit);
    // A new connection: nothing received before counts.
    void Reset();
    // The last bytes received, kept for a pattern that ends in a later read.
    std::span<const uint8_t> Kept() const { return FBuf; }

private:
    bool MatchesAt(size_t Rule, size_t End) const; // FBuf[End] is the pattern's last byte

    std::vector<TPattern> FPatterns;
    // Rules are found by their anchor, their last byte that is no wildcard:
    // the rules whose anchor lies Back places before their end, by the
    // anchor's value, for each Back some rule has. A byte is looked at once
    // for each Back, in a table, unless it is some rule's anchor.
    struct TAnchors {
        size_t Back = 0;
        bool Any[256] = {};
        std::vector<std::vector<uint32_t>> Rules = std::vector<std::vector<uint32_t>>(256);
    };
    std::vector<TAnchors> FAnchors;
    std::vector<uint32_t> FAllWild; // rules of wildcards only: tried at every byte
    std::vector<uint32_t> FTry;     // scratch: the rules to try at one byte
    size_t FLongest = 0;
    std::vector<uint8_t> FBuf;      // the last bytes received, up to FLongest - 1 kept between feeds
    uint64_t FBufStart = 0;         // the stream position of FBuf[0]
    std::vector<uint64_t> FNext;    // per rule, the stream position its next match may start at
    std::vector<uint8_t> FCaptures; // scratch for a hit's captures
};

// Holds a rule that fires more than Limit times within a second: the rule
// stays held (its answers are not sent) until Release.
class TAnswerGuard {
public:
    using TClock = std::chrono::steady_clock;
    explicit TAnswerGuard(size_t Rules = 0, int Limit = 100);
    // Whether the rule may answer now; false once it is held.
    bool Allow(size_t Rule, TClock::time_point Now);
    bool Held(size_t Rule) const;
    void Release(size_t Rule);
    // How many times a rule was held so far: a caller sees a new one without
    // looking at every rule.
    size_t Holds() const { return FHolds; }
    int Limit() const { return FLimit; }

private:
    int FLimit;
    std::vector<std::deque<TClock::time_point>> FTimes;
    std::vector<bool> FHeld;
    size_t FHolds = 0;
};

// A list of rules ready to answer what is received: each rule's pattern
// and answer read once, a rule that cannot be used kept off with why, the
// matcher, the guard, and the once-only rules spent. Received gives the
// answers due, each with the time it is to go out (its rule's delay after
// the match). Stored sequences are named by the owner's Sequence, which
// gives a sequence's bytes (null: no such sequence). One thread at a time.
class TAnswerBook {
public:
    using TClock = TAnswerGuard::TClock;
    using TSequence = std::function<std::optional<std::vector<uint8_t>>(std::u32string_view Name)>;
    struct TAnswer {
        size_t Rule;
        std::vector<uint8_t> Bytes;
        TClock::time_point Due;
    };

    explicit TAnswerBook(std::vector<TAnswerRule> Rules = {}, const TSequence& Sequence = nullptr, int RateLimit = 100);

    const std::vector<TAnswerRule>& Rules() const { return FRules; }
    // Why each rule cannot be used (empty for a rule that can).
    const std::string& Fault(size_t Rule) const { return FFaults[Rule]; }
    // Why a rule is held (empty while it is not); Holds counts the times a
    // rule was held.
    std::string Held(size_t Rule) const;
    size_t Holds() const { return FGuard.Holds(); }
    bool Paused() const { return FPaused; }
    // Nothing received while paused starts a match after it.
    void SetPaused(bool Paused) {
        if (Paused != FPaused) FMatcher.Reset();
        FPaused = Paused;
    }
    // This book takes the place of Old while bytes arrive: a request Old had
    // begun to receive still matches here, and a once-only rule Old had
    // spent stays spent. Same[R] is the rule of this book that Old's rule R
    // still is, or -1 (changed or gone).
    void TakeOver(const TAnswerBook& Old, std::span<const int> Same);

    // Matches Bytes, received at Now, and appends the answers they call for.
    void Received(std::span<const uint8_t> Bytes, TClock::time_point Now, std::vector<TAnswer>& Out);
    // A new connection: nothing received before counts, the once-only
    // rules answer again; held rules stay held.
    void Reset();

private:
    std::vector<TAnswerRule> FRules;
    std::vector<std::string> FFaults;
    std::vector<std::vector<uint8_t>> FFixed; // answers with no $N, made once
    std::vector<bool> FFills;                 // the answer repeats matched bytes ($N)
    std::vector<size_t> FIndex;               // matcher's rule -> rule
    std::vector<bool> FSpent;
    TAnswerMatcher FMatcher;
    TAnswerGuard FGuard;
    bool FPaused = false;
};

} // namespace bp
