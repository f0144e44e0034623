// SPDX-License-Identifier: GPL-3.0-or-later
// Patterns, rules, the matcher and the guard of the answers.
#include "bytes/Answers.h"

#include "bytes/Hex.h"
#include "platform/StrToInt.h"

#include <algorithm>

namespace bp {

namespace {

bool IsSeparator(char32_t C) { return IsHexSeparator(C); }
bool IsBlank(char32_t C) { return C == U' ' || C == U'\t'; }
bool IsDigit(char32_t C) { return C >= U'0' && C <= U'9'; }

TParsedLine Fault(size_t At, size_t Length, std::string Why) { return LineFault(At, Length, std::move(Why)); }

// A fault found in a part of a line, moved to the line's columns.
TParsedLine Shifted(TParsedLine F, size_t By) {
    F.ErrorAt += By;
    return F;
}

TParsedPattern ParseHexPattern(std::u32string_view Line) {
    TParsedPattern R;
    TPattern& P = R.Pattern;
    size_t I = 0;
    while (I < Line.size()) {
        if (IsSeparator(Line[I])) {
            ++I;
            continue;
        }
        const size_t Start = I;
        if (Line[I] == U'0' && I + 1 < Line.size() && (Line[I + 1] == U'x' || Line[I + 1] == U'X')) I += 2;
        const size_t Digits = I;
        while (I < Line.size() && (HexDigitValue(Line[I]) >= 0 || Line[I] == U'?')) ++I;
        // Tested before the empty run below, so "0xg" is reported at the g and not as a prefix
        // without digits.
        if (I < Line.size() && !IsSeparator(Line[I])) {
            R.Fault = Fault(I, 1, "Not a hex digit or ??");
            return R;
        }
        // Only a run that began with 0x can be empty here: any other character that is no digit
        // was caught above.
        if (I == Digits) {
            R.Fault = Fault(Start, I - Start, "No hex digits after 0x");
            return R;
        }
        if ((I - Digits) % 2 != 0) {
            R.Fault = Fault(Start, I - Start, "Odd number of hex digits");
            return R;
        }
        for (size_t D = Digits; D < I; D += 2) {
            const bool Any = Line[D] == U'?';
            // D + 1 stays inside the run because its length is even. "?1" and "1?" are both
            // refused here.
            if (Any != (Line[D + 1] == U'?')) {
                R.Fault = Fault(D, 2, "?? stands for any one byte; it is not half of one");
                return R;
            }
            P.Any.push_back(Any);
            // A wildcard's byte is stored as 0 so that Bytes and Any keep the same length;
            // MatchesAt never compares it.
            P.Bytes.push_back(Any ? 0 : static_cast<uint8_t>(HexDigitValue(Line[D]) << 4 | HexDigitValue(Line[D + 1])));
        }
    }
    return R;
}

// A quoted text at Line[At] (the opening quote): its inside with \" read as
// a quote, where it ends (after the closing quote), and for each character
// of the inside its column in Line.
struct TQuoted {
    std::u32string Inside;
    std::vector<size_t> Columns;
    size_t End = 0;
    bool Closed = false;
};

// Only \" is resolved here. The other escapes stay as written for ParsePattern or ParseLine to
// read later, and Columns grows by one entry for each character put in Inside.
TQuoted ReadQuoted(std::u32string_view Line, size_t At) {
    TQuoted Q;
    size_t I = At + 1;
    while (I < Line.size()) {
        if (Line[I] == U'"') {
            Q.Closed = true;
            Q.End = I + 1;
            return Q;
        }
        if (Line[I] == U'\\' && I + 1 < Line.size() && Line[I + 1] == U'"') {
            Q.Inside += U'"';
            Q.Columns.push_back(I);
            I += 2;
            continue;
        }
        // A backslash takes the next character with it. In "a\\" the two backslashes are used up
        // as a pair and the quote after them closes the text; read singly, the second one would
        // turn that quote into \".
        if (Line[I] == U'\\' && I + 1 < Line.size()) {
            Q.Inside += Line.substr(I, 2);
            Q.Columns.push_back(I);
            Q.Columns.push_back(I + 1);
            I += 2;
            continue;
        }
        Q.Inside += Line[I];
        Q.Columns.push_back(I);
        ++I;
    }
    // No closing quote was met: Closed stays false, and the caller must test it before it uses
    // Inside.
    Q.End = Line.size();
    return Q;
}

// A fault in a quoted text's inside, at its column in the line.
TParsedLine InLine(TParsedLine F, const TQuoted& Q, size_t Quote) {
    // Each \" before the fault makes the line one column longer than Inside, which Columns makes
    // up for. With the quote at 10 and \"\q after it, the fault at 1 in Inside is column 13 of the
    // line. A fault past the last character has no entry and is counted from the quote.
    F.ErrorAt = F.ErrorAt < Q.Columns.size() ? Q.Columns[F.ErrorAt] : Quote + 1 + F.ErrorAt;
    return F;
}

// Undoes ReadQuoted: only quotes get a backslash back. Doubling the other backslashes would change
// the escapes, which the stored text still holds as typed.
std::u32string Quote(std::u32string_view Text) {
    std::u32string S = U"\"";
    for (char32_t C : Text) {
        if (C == U'"') S += U'\\';
        S += C;
    }
    return S + U"\"";
}

// Skips blanks from I; returns the first place that is not one.
size_t SkipBlanks(std::u32string_view Line, size_t I) {
    while (I < Line.size() && IsBlank(Line[I])) ++I;
    return I;
}

// The word at I (up to a blank or the end).
std::u32string_view WordAt(std::u32string_view Line, size_t I) {
    size_t E = I;
    while (E < Line.size() && !IsBlank(Line[E])) ++E;
    return Line.substr(I, E - I);
}

// Lower must already be in lower case: only Word is folded, and only A to Z.
bool SameWord(std::u32string_view Word, std::u32string_view Lower) {
    if (Word.size() != Lower.size()) return false;
    for (size_t I = 0; I < Word.size(); ++I) {
        char32_t C = Word[I];
        if (C >= U'A' && C <= U'Z') C += U'a' - U'A';
        if (C != Lower[I]) return false;
    }
    return true;
}

// Where the word " send " starts after From in a hex pattern, or npos.
size_t FindSendWord(std::u32string_view Line, size_t From) {
    // The word must follow a blank and end at one, so "sender" is passed over. A match right at
    // From is allowed; the pattern is then empty and ParsePattern refuses it.
    for (size_t I = From; I < Line.size(); ++I) {
        if ((I == 0 || IsBlank(Line[I - 1])) && SameWord(WordAt(Line, I), U"send")) return I;
    }
    return std::u32string_view::npos;
}

std::u32string Trimmed(std::u32string_view S) {
    size_t B = 0, E = S.size();
    while (B < E && IsBlank(S[B])) ++B;
    while (E > B && IsBlank(S[E - 1])) --E;
    return std::u32string(S.substr(B, E - B));
}

std::u32string Number(int N) {
    std::u32string S;
    for (char C : std::to_string(N)) S += static_cast<char32_t>(C);
    return S;
}

} // namespace

size_t TPattern::Wildcards() const { return static_cast<size_t>(std::count(Any.begin(), Any.end(), true)); }

TParsedPattern ParsePattern(std::u32string_view Text, TSendMode Mode) {
    TParsedPattern R;
    if (Mode == smHex) {
        R = ParseHexPattern(Text);
    } else {
        TParsedLine Line = ParseTextLine(Text, leNone);
        if (!Line.Ok) {
            R.Fault = std::move(Line);
            return R;
        }
        R.Pattern.Bytes = std::move(Line.Bytes);
        // Text has no wildcards, but Any must still be as long as Bytes, since the matcher indexes
        // both with the same place.
        R.Pattern.Any.assign(R.Pattern.Bytes.size(), false);
    }
    if (R.Fault.Ok && R.Pattern.Bytes.empty()) R.Fault = Fault(0, Text.size(), "A pattern needs at least one byte");
    if (R.Fault.Ok && R.Pattern.Bytes.size() > MaxPatternBytes)
        R.Fault = Fault(0, Text.size(),
                        "A pattern may hold at most " + std::to_string(MaxPatternBytes) + " bytes, not " +
                            std::to_string(R.Pattern.Bytes.size()));
    // A faulty pattern is handed back empty, never half read.
    if (!R.Fault.Ok) R.Pattern = TPattern();
    return R;
}

// Copies the answer from left to right and replaces each $N on the way. Line holds only the part
// before the fault when there is one, which UsesCaptures relies on.
TFilledAnswer FillCaptures(std::u32string_view Answer, TSendMode Mode, std::span<const uint8_t> Captures) {
    TFilledAnswer R;
    R.Line.reserve(Answer.size());
    for (size_t I = 0; I < Answer.size(); ++I) {
        const char32_t C = Answer[I];
        if (Mode == smText && C == U'\\' && I + 1 < Answer.size()) {
            // An escape is copied whole, so "\\$1" keeps its backslash pair.
            R.Line += Answer.substr(I, 2);
            ++I;
            continue;
        }
        if (C != U'$') {
            R.Line += C;
            continue;
        }
        if (Mode == smText && I + 1 < Answer.size() && Answer[I + 1] == U'$') {
            R.Line += U'$';
            ++I;
            continue;
        }
        // All digits after the '$' belong to the number, so $12 is the twelfth wildcard and never
        // $1 followed by a 2. N stops growing once it is past the number of captures, so a long
        // run of digits cannot overflow it; the second loop only moves E on, so that the fault
        // covers the whole number.
        size_t E = I + 1;
        size_t N = 0;
        while (E < Answer.size() && IsDigit(Answer[E]) && N <= Captures.size()) N = N * 10 + (Answer[E++] - U'0');
        while (E < Answer.size() && IsDigit(Answer[E])) ++E;
        if (E == I + 1) {
            // A '$' of text that names nothing stays itself ("$GPGLL").
            if (Mode == smText) {
                R.Line += C;
                continue;
            }
            R.Fault = Fault(I, 1, "$ takes the number of a ?? of the pattern: $1, $2, ...");
            return R;
        }
        // Numbers count from 1, so $0 is refused along with those past the end; N - 1 below is
        // then a valid index.
        if (N == 0 || N > Captures.size()) {
            R.Fault = Fault(I, E - I,
                            "The pattern has " + std::to_string(Captures.size()) +
                                (Captures.size() == 1 ? " ??" : " ??s") + ": no $" + std::to_string(N));
            return R;
        }
        const uint8_t B = Captures[N - 1];
        char Pair[2];
        PutHexPair(Pair, B);
        // In text the byte goes in as an escape, so a captured quote or backslash cannot be read
        // as part of the answer's own syntax.
        if (Mode == smText) R.Line += U"\\x";
        R.Line += static_cast<char32_t>(Pair[0]);
        R.Line += static_cast<char32_t>(Pair[1]);
        I = E - 1;
    }
    return R;
}

TParsedRule ParseAnswerRule(std::u32string_view Line) {
    TParsedRule R;
    TAnswerRule& Rule = R.Rule;
    size_t I = SkipBlanks(Line, 0);
    if (I == Line.size() || Line[I] == U'#') {
        R.Skip = true;
        return R;
    }
    // The options before "when".
    for (;;) {
        // The options may come in any order and may be repeated. At the end of the line the word
        // is empty and falls to the last branch, which reports a rule without "when".
        const std::u32string_view Word = WordAt(Line, I);
        if (SameWord(Word, U"off")) {
            Rule.On = false;
        } else if (SameWord(Word, U"once")) {
            Rule.Once = true;
        } else if (SameWord(Word, U"after")) {
            const size_t At = SkipBlanks(Line, I + Word.size());
            const std::u32string_view Count = WordAt(Line, At);
            size_t Ms = 0;
            bool Digits = !Count.empty();
            for (char32_t C : Count) {
                Digits = Digits && IsDigit(C);
                // Held at one past the longest delay: 60001 still fails the test below, and a
                // number of any length cannot overflow.
                if (Digits) Ms = std::min<size_t>(Ms * 10 + (C - U'0'), MaxAnswerDelayMs + 1);
            }
            // The blank before the unit is required: "5ms" is one word, which is not all digits,
            // and is refused.
            const size_t Unit = SkipBlanks(Line, At + Count.size());
            if (!Digits || Ms > MaxAnswerDelayMs || !SameWord(WordAt(Line, Unit), U"ms")) {
                R.Fault = Fault(I, Unit - I,
                                "after takes a delay of 0 to " + std::to_string(MaxAnswerDelayMs) + " ms: after 5 ms");
                return R;
            }
            Rule.DelayMs = static_cast<int>(Ms);
            // Two for "ms". The step shared by the other options would add the length of "after"
            // instead, hence the continue.
            I = Unit + 2;
            I = SkipBlanks(Line, I);
            continue;
        } else if (SameWord(Word, U"when")) {
            I = SkipBlanks(Line, I + Word.size());
            break;
        } else {
            R.Fault =
                Fault(I, std::max<size_t>(Word.size(), 1), "A rule reads: [off] [once] [after N ms] when ... send ...");
            return R;
        }
        I = SkipBlanks(Line, I + Word.size());
    }
    // The pattern, up to "send".
    size_t Send = 0;
    if (I < Line.size() && Line[I] == U'"') {
        const TQuoted Q = ReadQuoted(Line, I);
        if (!Q.Closed) {
            R.Fault = Fault(I, Line.size() - I, "The pattern's text has no closing quote");
            return R;
        }
        Rule.When = Q.Inside;
        Rule.WhenMode = smText;
        const TParsedPattern P = ParsePattern(Q.Inside, smText);
        if (!P.Fault.Ok) {
            R.Fault = InLine(P.Fault, Q, I);
            return R;
        }
        Send = SkipBlanks(Line, Q.End);
        // Anything but "send" after the closing quote counts as a missing send. No blank is needed
        // between the two.
        if (!SameWord(WordAt(Line, Send), U"send")) Send = std::u32string_view::npos;
    } else {
        Send = FindSendWord(Line, I);
        Rule.When = Trimmed(Line.substr(I, Send == std::u32string_view::npos ? std::u32string_view::npos : Send - I));
        const TParsedPattern P = ParsePattern(Rule.When, smHex);
        if (!P.Fault.Ok) {
            R.Fault = Shifted(P.Fault, I);
            return R;
        }
    }
    if (Send == std::u32string_view::npos) {
        R.Fault = Fault(Line.size(), 0, "The rule has no send: when ... send ...");
        return R;
    }
    // The answer: a stored sequence, a quoted text or a hex line.
    I = SkipBlanks(Line, Send + 4);
    const TParsedPattern When = ParsePattern(Rule.When, Rule.WhenMode);
    // What the wildcards will match is not known yet, so the answer is tried with one zero for
    // each. A $3 beside a pattern of two wildcards is refused here, as is any $N beside a text
    // pattern, which has none.
    std::vector<uint8_t> Zeros(When.Pattern.Wildcards(), 0);
    if (SameWord(WordAt(Line, I), U"sequence")) {
        Rule.SendSequence = true;
        // Eight for "sequence". The name may hold blanks inside; whether such a sequence exists is
        // first asked by TAnswerBook.
        Rule.Send = Trimmed(Line.substr(I + 8));
        if (Rule.Send.empty()) R.Fault = Fault(Line.size(), 0, "send sequence takes the sequence's name");
        return R;
    }
    if (I < Line.size() && Line[I] == U'"') {
        const TQuoted Q = ReadQuoted(Line, I);
        if (!Q.Closed) {
            R.Fault = Fault(I, Line.size() - I, "The answer's text has no closing quote");
            return R;
        }
        if (SkipBlanks(Line, Q.End) != Line.size()) {
            R.Fault = Fault(Q.End, Line.size() - Q.End, "Nothing may follow the answer's closing quote");
            return R;
        }
        Rule.Send = Q.Inside;
        Rule.SendMode = smText;
        TFilledAnswer F = FillCaptures(Q.Inside, smText, Zeros);
        // ParseLine's result takes the place of the fill's, so the one test below covers a bad $N
        // and a bad line alike.
        if (F.Fault.Ok) F.Fault = ParseLine(F.Line, smText, leNone, lfChecksums);
        if (!F.Fault.Ok) R.Fault = InLine(F.Fault, Q, I);
        return R;
    }
    Rule.Send = Trimmed(Line.substr(I));
    if (Rule.Send.empty()) {
        R.Fault = Fault(Line.size(), 0, "The rule has nothing to send");
        return R;
    }
    TFilledAnswer F = FillCaptures(Rule.Send, smHex, Zeros);
    if (F.Fault.Ok) F.Fault = ParseLine(F.Line, smHex, leNone, lfChecksums);
    if (!F.Fault.Ok) {
        F.Fault.Bytes.clear();
        R.Fault = Shifted(F.Fault, I);
    }
    return R;
}

std::u32string FormatAnswerRule(const TAnswerRule& Rule) {
    std::u32string S;
    if (!Rule.On) S += U"off ";
    if (Rule.Once) S += U"once ";
    if (Rule.DelayMs > 0) S += U"after " + Number(Rule.DelayMs) + U" ms ";
    S += U"when ";
    S += Rule.WhenMode == smText ? Quote(Rule.When) : Rule.When;
    S += U" send ";
    if (Rule.SendSequence) S += U"sequence ";
    // A sequence's name is written bare whatever SendMode says, because the parser takes the rest
    // of the line as the name.
    S += Rule.SendMode == smText && !Rule.SendSequence ? Quote(Rule.Send) : Rule.Send;
    return S;
}

TAnswerMatcher::TAnswerMatcher(std::vector<TPattern> Patterns) : FPatterns(std::move(Patterns)) {
    for (size_t R = 0; R < FPatterns.size(); ++R) {
        const TPattern& P = FPatterns[R];
        if (P.Bytes.empty()) continue;
        FLongest = std::max(FLongest, P.Bytes.size());
        size_t Back = 0;
        while (Back < P.Bytes.size() && P.Any[P.Bytes.size() - 1 - Back]) ++Back;
        if (Back == P.Bytes.size()) {
            FAllWild.push_back(static_cast<uint32_t>(R));
            continue;
        }
        auto A = std::find_if(FAnchors.begin(), FAnchors.end(), [&](const TAnchors& X) { return X.Back == Back; });
        if (A == FAnchors.end()) {
            FAnchors.emplace_back();
            // Adding a table may move the others in memory, so the iterator is taken anew.
            A = FAnchors.end() - 1;
            A->Back = Back;
        }
        const uint8_t Anchor = P.Bytes[P.Bytes.size() - 1 - Back];
        A->Any[Anchor] = true;
        // R only rises, so each list is in rule order; Feed counts on that when it skips its sort.
        A->Rules[Anchor].push_back(static_cast<uint32_t>(R));
    }
    FNext.assign(FPatterns.size(), 0);
    FBuf.reserve(FLongest + 1024);
}

void TAnswerMatcher::Reset() {
    FBuf.clear();
    FBufStart = 0;
    // Stream positions start again from 0, so these must too: a rule that last matched at 500
    // would otherwise find nothing until 500 new bytes had come.
    std::fill(FNext.begin(), FNext.end(), 0);
}

bool TAnswerMatcher::MatchesAt(size_t Rule, size_t End) const {
    const TPattern& P = FPatterns[Rule];
    const size_t N = P.Bytes.size();
    // Fewer bytes than the pattern is long; the subtraction below would wrap.
    if (End + 1 < N) return false;
    const size_t Start = End + 1 - N;
    // Keeps a rule's matches apart. AA AA on three bytes AA matches once, ending on the second:
    // the third would need a start at 1, but the next allowed start is 2.
    if (FBufStart + Start < FNext[Rule]) return false;
    for (size_t K = 0; K < N; ++K)
        if (!P.Any[K] && FBuf[Start + K] != P.Bytes[K]) return false;
    return true;
}

void TAnswerMatcher::Feed(std::span<const uint8_t> Bytes, const THit& Hit) {
    // With no usable pattern nothing is kept, and FLongest - 1 below cannot wrap.
    if (FLongest == 0 || Bytes.empty()) return;
    // Only new bytes are tried as a match's end. The kept ones had their turn in an earlier feed
    // and would be reported twice.
    const size_t From = FBuf.size();
    FBuf.insert(FBuf.end(), Bytes.begin(), Bytes.end());
    for (size_t End = From; End < FBuf.size(); ++End) {
        // The rules that may end on this byte, in their order.
        FTry.clear();
        for (const TAnchors& A : FAnchors) {
            if (End < A.Back || !A.Any[FBuf[End - A.Back]]) continue;
            const std::vector<uint32_t>& Rules = A.Rules[FBuf[End - A.Back]];
            FTry.insert(FTry.end(), Rules.begin(), Rules.end());
        }
        if (FTry.empty() && FAllWild.empty()) continue;
        FTry.insert(FTry.end(), FAllWild.begin(), FAllWild.end());
        // A single table gives its rules in order already; lists joined from several tables, or
        // with the all-wildcard rules, do not come out sorted.
        if (FAnchors.size() > 1 || !FAllWild.empty()) std::sort(FTry.begin(), FTry.end());
        for (uint32_t Rule : FTry) {
            if (!MatchesAt(Rule, End)) continue;
            const TPattern& P = FPatterns[Rule];
            const size_t Start = End + 1 - P.Bytes.size();
            FCaptures.clear();
            for (size_t K = 0; K < P.Bytes.size(); ++K)
                if (P.Any[K]) FCaptures.push_back(FBuf[Start + K]);
            FNext[Rule] = FBufStart + End + 1;
            // Captures lie in a buffer the next match reuses, so Hit must copy what it wants to
            // keep. It must not feed or reset this matcher either, since FTry and FBuf are still
            // being walked.
            Hit(Rule, FCaptures);
        }
    }
    // Keep what a pattern that ends in a later read may start with.
    const size_t Keep = FLongest - 1;
    if (FBuf.size() > Keep) {
        const size_t Drop = FBuf.size() - Keep;
        FBuf.erase(FBuf.begin(), FBuf.begin() + static_cast<std::ptrdiff_t>(Drop));
        // Moves on with each drop, so FBufStart plus an index remains the byte's place in the
        // stream, which FNext is compared with. With a longest pattern of 4 and 10 bytes held, 7
        // go and 3 stay.
        FBufStart += Drop;
    }
}

TAnswerGuard::TAnswerGuard(size_t Rules, int Limit) : FLimit(std::max(1, Limit)), FTimes(Rules), FHeld(Rules, false) {}

// Counts answers over a sliding second: times a second old or more leave from the front, so Now
// must not go backwards between calls.
bool TAnswerGuard::Allow(size_t Rule, TClock::time_point Now) {
    if (Rule >= FTimes.size() || FHeld[Rule]) return false;
    std::deque<TClock::time_point>& T = FTimes[Rule];
    while (!T.empty() && Now - T.front() >= std::chrono::seconds(1)) T.pop_front();
    // With a limit of 100, the hundredth answer within a second still goes and the next one holds
    // the rule. Later calls return at the top, so FHolds counts each hold once.
    if (T.size() >= static_cast<size_t>(FLimit)) {
        FHeld[Rule] = true;
        ++FHolds;
        // A released rule starts with an empty second; with the old times left in, its next match
        // could hold it again at once.
        T.clear();
        return false;
    }
    T.push_back(Now);
    return true;
}

bool TAnswerGuard::Held(size_t Rule) const { return Rule < FHeld.size() && FHeld[Rule]; }

void TAnswerGuard::Release(size_t Rule) {
    if (Rule < FHeld.size()) FHeld[Rule] = false;
}

namespace {

// The answer's bytes for what the wildcards matched; a fault leaves it empty.
std::vector<uint8_t> AnswerBytes(const TAnswerRule& Rule, std::span<const uint8_t> Captures, std::string* Fault) {
    TFilledAnswer F = FillCaptures(Rule.Send, Rule.SendMode, Captures);
    // The matched bytes are put in before the line is parsed, so checksum fields are worked out
    // with them in place. The parsed line, bytes included, lands in F.Fault, which is why the
    // result is taken from there.
    if (F.Fault.Ok) F.Fault = ParseLine(F.Line, Rule.SendMode, leNone, lfChecksums);
    if (!F.Fault.Ok) {
        if (Fault) *Fault = F.Fault.Error;
        return {};
    }
    return std::move(F.Fault.Bytes);
}

bool UsesCaptures(const TAnswerRule& Rule) {
    // Filling with no captures stops at the first $N and leaves the line short, so it differs from
    // Send. "$GPGLL" comes back unchanged. A $$ in text also differs and is merely filled at each
    // match.
    return !Rule.SendSequence && FillCaptures(Rule.Send, Rule.SendMode, {}).Line != Rule.Send;
}

} // namespace

// The vectors take their size from FRules, which is declared before them and so is set first;
// Rules itself has been moved from by then. Rules that are off are checked too, so their faults
// can be shown, but they do not reach the matcher.
TAnswerBook::TAnswerBook(std::vector<TAnswerRule> Rules, const TSequence& Sequence, int RateLimit)
    : FRules(std::move(Rules)), FFaults(FRules.size()), FFixed(FRules.size()), FFills(FRules.size(), false),
      FSpent(FRules.size(), false), FGuard(FRules.size(), RateLimit) {
    std::vector<TPattern> Patterns;
    for (size_t R = 0; R < FRules.size(); ++R) {
        const TAnswerRule& Rule = FRules[R];
        TParsedPattern P = ParsePattern(Rule.When, Rule.WhenMode);
        std::string& Fault = FFaults[R];
        if (!P.Fault.Ok) Fault = "pattern: " + P.Fault.Error;
        if (Fault.empty() && Rule.SendSequence) {
            // The sequence's bytes are copied now; a later change to the stored sequence does not
            // reach this book.
            const std::optional<std::vector<uint8_t>> Bytes = Sequence ? Sequence(Rule.Send) : std::nullopt;
            if (!Bytes) Fault = "no stored sequence of that name";
            else FFixed[R] = *Bytes;
        } else if (Fault.empty()) {
            // Checked with as many zeros as the pattern has wildcards; an
            // answer that repeats none is made here once.
            const std::vector<uint8_t> Zeros(P.Pattern.Wildcards(), 0);
            std::string Why;
            std::vector<uint8_t> Bytes = AnswerBytes(Rule, Zeros, &Why);
            if (!Why.empty()) Fault = "answer: " + Why;
            else if (UsesCaptures(Rule)) FFills[R] = true;
            else FFixed[R] = std::move(Bytes);
        }
        if (Fault.empty() && Rule.On) {
            // FIndex and Patterns grow together: with rule 0 off and rules 1 and 2 on, the
            // matcher's rule 0 is rule 1 here.
            FIndex.push_back(R);
            Patterns.push_back(std::move(P.Pattern));
        }
    }
    FMatcher = TAnswerMatcher(std::move(Patterns));
}

std::string TAnswerBook::Held(size_t Rule) const {
    if (!FGuard.Held(Rule)) return {};
    return "held: more than " + std::to_string(FGuard.Limit()) + " answers a second";
}

void TAnswerBook::Reset() {
    FMatcher.Reset();
    std::fill(FSpent.begin(), FSpent.end(), false);
}

void TAnswerBook::TakeOver(const TAnswerBook& Old, std::span<const int> Same) {
    // What Old kept goes through this book's matcher with no answers: only
    // what arrives from now on ends a match.
    FMatcher.Feed(Old.FMatcher.Kept(), [](size_t, std::span<const uint8_t>) {});
    // With Same = {1, -1}, a spent rule 0 of Old marks rule 1 here and Old's rule 1 is dropped.
    // The guard's times and holds are not carried over.
    for (size_t R = 0; R < Same.size() && R < Old.FSpent.size(); ++R)
        if (Same[R] >= 0 && static_cast<size_t>(Same[R]) < FSpent.size() && Old.FSpent[R]) FSpent[Same[R]] = true;
}

void TAnswerBook::Received(std::span<const uint8_t> Bytes, TClock::time_point Now, std::vector<TAnswer>& Out) {
    if (FPaused) {
        // Nothing matched while paused starts a match after it.
        FMatcher.Reset();
        return;
    }
    FMatcher.Feed(Bytes, [&](size_t Index, std::span<const uint8_t> Captures) {
        const size_t R = FIndex[Index];
        const TAnswerRule& Rule = FRules[R];
        // A spent rule is turned away before the guard, so its further matches do not count
        // towards the rate.
        if (FSpent[R] || !FGuard.Allow(R, Now)) return;
        if (Rule.Once) FSpent[R] = true;
        std::vector<uint8_t> Answer = FFills[R] ? AnswerBytes(Rule, Captures, nullptr) : FFixed[R];
        // Empty when the filled answer has a fault or a stored sequence holds no bytes. The match
        // still counted for the guard, and a once-only rule is spent by it.
        if (Answer.empty()) return;
        // Answers are added in the order of their matches, not of Due: a rule with a delay of 50
        // ms followed by one with none puts the later time first.
        Out.push_back({R, std::move(Answer), Now + std::chrono::milliseconds(Rule.DelayMs)});
    });
}

} // namespace bp
