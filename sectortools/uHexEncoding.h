// The text encodings of the hex view's text column and of the text search: single-byte
// code pages decoded through iconv into a 256-entry table, and UTF-16LE. The first two
// are the "ANSI" code page (windows-1252; windows-1251 for Russian and Ukrainian) and the
// OEM code page 437, then the other common code pages. Nothing here includes Qt.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct THexEncoding {
    std::string Name;         // the iconv name ("UTF-16LE" for the two-byte encoding)
    std::string Caption;      // what the encoding list shows
    int CharWidth = 1;        // bytes per character
    std::array<char32_t, 256> ByteToChar{};  // single-byte decoding; 0 where undefined

    // Encodes one character; empty when the encoding has no byte for it.
    std::vector<uint8_t> Encode(char32_t C) const;
};

// The encodings offered, in list order; FirstGroupSize of them come before the separator.
const std::vector<THexEncoding>& HexEncodings();
constexpr int kHexEncodingFirstGroup = 2;
// The encoding's table by iconv name (UTF-16LE included); false when iconv has none.
bool MakeHexEncoding(const std::string& Name, const std::string& Caption, THexEncoding& Out);
