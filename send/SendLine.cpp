// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the shared sequence file.
#include "send/SendLine.h"

#include "platform/StrToInt.h"

namespace bp {

// Writes sequences as "name = bytes" lines and reads them back. SequenceName decides what a name
// may be: trimmed of blanks and tabs, not empty, free of '=' and line breaks, no '#' in front.
// That keeps a written line splitting at its first '=' and never skipped as a remark.
// ParseSequenceFile passes each name through it and the bytes through ParseHexLine, and stops at
// the first fault.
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
        // A last line without a line break leaves nothing over, which ends the loop.
        Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 1);
        ++LineNo;
        if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
        const size_t First = Line.find_first_not_of(" \t");
        if (First == std::string_view::npos || Line[First] == '#') continue;
        // All or nothing: the sequences read so far are dropped. Skipped lines count too, so
        // LineNo matches an editor's numbering.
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
        // Through unsigned char first: where char is signed, 0xC3 would otherwise widen to
        // 0xFFFFFFC3.
        for (char C : Line.substr(Equals + 1)) Bytes += static_cast<char32_t>(static_cast<unsigned char>(C));
        // A shared request may carry its checksum as a field: filled in here.
        const TParsedLine Parsed = ParseHexLine(Bytes, lfChecksums);
        if (!Parsed.Ok) return Fail(Parsed.Error);
        if (Parsed.Bytes.empty()) return Fail("No bytes after '='");
        F.Sequences.push_back(TSequence{*Name, Parsed.Bytes, 0});
    }
    return F;
}

} // namespace bp
