// SPDX-License-Identifier: GPL-3.0-or-later
// Copy formats. A selection can hold millions of bytes, so each format
// writes into a string sized once.
#include "terminal/Copy.h"

#include "bytes/Hex.h"
#include "bytes/Printable.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cstring>

namespace bp {

namespace {

// Each writer sizes the string for its most text, writes through a pointer
// and cuts the string to what it wrote.
char* PutUtf8(char* Out, char32_t C) {
    if (C < 0x80) {
        *Out++ = static_cast<char>(C);
    } else if (C < 0x800) {
        *Out++ = static_cast<char>(0xC0 | (C >> 6));
        *Out++ = static_cast<char>(0x80 | (C & 0x3F));
    } else {
        // The code page's characters all lie in the Basic Multilingual Plane.
        *Out++ = static_cast<char>(0xE0 | (C >> 12));
        *Out++ = static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        *Out++ = static_cast<char>(0x80 | (C & 0x3F));
    }
    return Out;
}

// What each byte becomes as text, made once: at most four characters.
struct TTextTable {
    char Chars[256][4];
    uint8_t Length[256];
    TTextTable() {
        for (int B = 0; B < 256; ++B) {
            const char32_t C = ByteToChar(static_cast<uint8_t>(B));
            char* Out = Chars[B];
            if (C == U'\\') {
                *Out++ = '\\';
                *Out++ = '\\';
            } else if (C == U'\t' || C == U'\r' || C == U'\n') {
                *Out++ = static_cast<char>(C);
            } else if (ControlCodePoint(C)) {
                *Out++ = '\\';
                *Out++ = 'x';
                Out = PutHexPair(Out, static_cast<uint8_t>(B));
            } else {
                Out = PutUtf8(Out, C);
            }
            Length[B] = static_cast<uint8_t>(Out - Chars[B]);
        }
    }
};

std::string Text(std::span<const uint8_t> Bytes) {
    static const TTextTable Table;
    std::string Str(Bytes.size() * 4, '\0');
    char* Out = Str.data();
    for (size_t I = 0; I < Bytes.size(); ++I) {
        const uint8_t B = Bytes[I];
        // A '{' and a letter would read back as a checksum field: "\{" reads
        // back as the brace (a byte of four characters at most still).
        if (B == '{' && I + 1 < Bytes.size() && ((Bytes[I + 1] | 0x20) >= 'a' && (Bytes[I + 1] | 0x20) <= 'z'))
            *Out++ = '\\';
        std::memcpy(Out, Table.Chars[B], 4); // the whole entry: the next one overwrites what is past its length
        Out += Table.Length[B];
    }
    Str.resize(static_cast<size_t>(Out - Str.data()));
    return Str;
}

std::string CArray(std::span<const uint8_t> Bytes) {
    constexpr size_t PerLine = 12;
    const std::string Head = "unsigned char bytes[" + std::to_string(Bytes.size()) + "] = {\n";
    // "    0x41," or " 0x41," a byte, a line break each line, "};\n".
    std::string Str(Head.size() + Bytes.size() * 6 + (Bytes.size() / PerLine + 1) * 4 + 4, '\0');
    char* Out = std::copy(Head.begin(), Head.end(), Str.data());
    for (size_t I = 0; I < Bytes.size(); ++I) {
        if (I % PerLine == 0) Out = std::copy_n("    ", 4, Out);
        else *Out++ = ' ';
        *Out++ = '0';
        *Out++ = 'x';
        Out = PutHexPair(Out, Bytes[I]);
        if (I + 1 < Bytes.size()) *Out++ = ',';
        if (I % PerLine == PerLine - 1 || I + 1 == Bytes.size()) *Out++ = '\n';
    }
    Out = std::copy_n("};\n", 3, Out);
    Str.resize(static_cast<size_t>(Out - Str.data()));
    return Str;
}

} // namespace

std::string CopyText(std::span<const uint8_t> Bytes, TCopyFormat Format) {
    switch (Format) {
    case cfHex: return HexText(Bytes);
    case cfText: return Text(Bytes);
    case cfCArray: return CArray(Bytes);
    }
    return {};
}

} // namespace bp
