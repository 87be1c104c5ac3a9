// The hex view's text encodings: see the header for the model.
#include "sectortools/uHexEncoding.h"

#include <iconv.h>

#include "common/uFunctions.h"

// Builds decoding tables for single-byte code pages by passing the 256 byte values through iconv
// one at a time, and turns a character back into bytes by searching such a table. UTF-16LE
// bypasses iconv and is encoded by arithmetic. The list of encodings is built on first request and
// rebuilt when the language calls for the other ANSI code page; an encoding iconv cannot open is
// left out.
bool MakeHexEncoding(const std::string& Name, const std::string& Caption, THexEncoding& Out) {
    Out = THexEncoding{};
    Out.Name = Name;
    Out.Caption = Caption;
    if (Name == "UTF-16LE") {
        Out.CharWidth = 2;
        for (int i = 0; i < 256; ++i) Out.ByteToChar[size_t(i)] = char32_t(i);
        return true;
    }
    iconv_t cd = iconv_open("UTF-32LE", Name.c_str());
    if (cd == iconv_t(-1)) return false;
    for (int i = 0; i < 256; ++i) {
        char in = char(i);
        uint8_t out[8] = {};
        char* pin = &in;
        char* pout = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof(out);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Four of the eight output bytes must remain, so the input gave exactly one UTF-32
        // character; otherwise the entry stays 0. In windows-1252, byte 0x80 yields AC 20 00 00,
        // stored as 0x20AC.
        if (iconv(cd, &pin, &inLeft, &pout, &outLeft) != size_t(-1) && outLeft == 4)
            Out.ByteToChar[size_t(i)] = char32_t(out[0] | (out[1] << 8) | (out[2] << 16) | (uint32_t(out[3]) << 24));
    }
    iconv_close(cd);
    return true;
}

std::vector<uint8_t> THexEncoding::Encode(char32_t C) const {
    if (CharWidth == 2) {
        if (C > 0xFFFF) {  // a surrogate pair
            // For 0x1F600, v is 0xF600, the halves are 0xD83D and 0xDE00, and the result is 3D D8
            // 00 DE.
            const char32_t v = C - 0x10000;
            const char16_t hi = char16_t(0xD800 + (v >> 10)), lo = char16_t(0xDC00 + (v & 0x3FF));
            return {uint8_t(hi), uint8_t(hi >> 8), uint8_t(lo), uint8_t(lo >> 8)};
        }
        return {uint8_t(C), uint8_t(C >> 8)};
    }
    // The lowest matching byte wins. Since 0 also marks undefined entries, character 0 may match
    // byte 0 alone.
    for (int i = 0; i < 256; ++i)
        if (ByteToChar[size_t(i)] == C && (C != 0 || i == 0)) return {uint8_t(i)};
    return {};
}

const std::vector<THexEncoding>& HexEncodings() {
    static std::vector<THexEncoding> list;
    static std::string madeFor = "?";
    const std::string ansi = IsRussianOrUkrainian() ? "WINDOWS-1251" : "WINDOWS-1252";
    // A rebuild clears this same vector, so references to its elements do not survive a change of
    // code page.
    if (madeFor == ansi) return list;
    madeFor = ansi;
    list.clear();
    const std::pair<std::string, std::string> names[] = {
        {ansi, "ANSI (" + std::string(ansi == "WINDOWS-1251" ? "Windows-1251" : "Windows-1252") + ")"},
        {"CP437", "OEM (CP437)"},
        {"WINDOWS-1250", "Windows-1250"}, {"WINDOWS-1251", "Windows-1251"}, {"WINDOWS-1252", "Windows-1252"},
        {"WINDOWS-1253", "Windows-1253"}, {"WINDOWS-1254", "Windows-1254"}, {"WINDOWS-1256", "Windows-1256"},
        {"CP866", "DOS (CP866)"},         {"KOI8-R", "KOI8-R"},             {"ISO-8859-1", "ISO-8859-1"},
        {"ISO-8859-2", "ISO-8859-2"},     {"ISO-8859-5", "ISO-8859-5"},     {"UTF-16LE", "Unicode (UTF-16LE)"},
    };
    for (const auto& [name, caption] : names) {
        THexEncoding e;
        if (MakeHexEncoding(name, caption, e)) list.push_back(std::move(e));
    }
    return list;
}
