// SPDX-License-Identifier: GPL-3.0-or-later
// Copy formats. A selection can hold millions of bytes, so each format
// writes into a string sized once.
#include "terminal/Copy.h"

#include "platform/CodePage.h"

namespace bp {

namespace {

constexpr char Digits[] = "0123456789ABCDEF";

void PutHex(std::string& Out, uint8_t B) {
    Out += Digits[B >> 4];
    Out += Digits[B & 15];
}

void PutUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        // The code page's characters all lie in the Basic Multilingual Plane.
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

std::string HexPairs(std::span<const uint8_t> Bytes) {
    std::string Out;
    if (Bytes.empty()) return Out;
    Out.reserve(Bytes.size() * 3 - 1);
    for (size_t I = 0; I < Bytes.size(); ++I) {
        if (I) Out += ' ';
        PutHex(Out, Bytes[I]);
    }
    return Out;
}

std::string Text(std::span<const uint8_t> Bytes) {
    std::string Out;
    Out.reserve(Bytes.size());
    for (uint8_t B : Bytes) {
        const char32_t C = ByteToChar(B);
        if (C == U'\\') {
            Out += "\\\\";
        } else if (C == U'\t' || C == U'\r' || C == U'\n') {
            Out += static_cast<char>(C);
        } else if (C < 0x20 || (C >= 0x7F && C < 0xA0)) {
            Out += "\\x";
            PutHex(Out, B);
        } else {
            PutUtf8(Out, C);
        }
    }
    return Out;
}

std::string CArray(std::span<const uint8_t> Bytes) {
    constexpr size_t PerLine = 12;
    std::string Out = "unsigned char bytes[" + std::to_string(Bytes.size()) + "] = {\n";
    Out.reserve(Out.size() + Bytes.size() * 6 + Bytes.size() / PerLine * 4 + 8);
    for (size_t I = 0; I < Bytes.size(); ++I) {
        Out += I % PerLine == 0 ? "    0x" : " 0x";
        PutHex(Out, Bytes[I]);
        if (I + 1 < Bytes.size()) Out += ',';
        if (I % PerLine == PerLine - 1 || I + 1 == Bytes.size()) Out += '\n';
    }
    Out += "};\n";
    return Out;
}

} // namespace

std::string CopyText(std::span<const uint8_t> Bytes, TCopyFormat Format) {
    switch (Format) {
    case cfHex: return HexPairs(Bytes);
    case cfText: return Text(Bytes);
    case cfCArray: return CArray(Bytes);
    }
    return {};
}

} // namespace bp
