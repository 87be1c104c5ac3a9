#include "platform/pCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/pUnicode.h"

namespace davensil::platform {

namespace {
// Code points of bytes 0x80..0xFF of code page 437.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

std::string Cp437ToUtf8(uint8_t c) {
    std::string s;
    AppendUtf8(s, c < 0x80 ? c : kCp437High[c - 0x80]);
    return s;
}

std::string OemToUtf8(const uint8_t* data, size_t size) {
    std::string s;
    s.reserve(size);
    for (size_t i = 0; i < size; ++i) AppendUtf8(s, data[i] < 0x80 ? data[i] : kCp437High[data[i] - 0x80]);
    return s;
}

}  // namespace davensil::platform

// ---------------------------------------------------------------------------
// Windows code pages through iconv.

namespace davensil::platform {

namespace {
// The converter from a code page to UTF-8 (CP1252's for a code page iconv does not know),
// opened once a thread: opening one costs far more than converting a short text, and a
// document may switch code pages with every word. -1 when iconv has neither.
iconv_t ConverterFrom(int CodePage) {
    struct TConverters {
        std::vector<std::pair<int, iconv_t>> Open;
        ~TConverters() {
            for (const auto& [cp, cd] : Open)
                if (cd != iconv_t(-1)) iconv_close(cd);
        }
    };
    thread_local TConverters kept;
    for (const auto& [cp, cd] : kept.Open)
        if (cp == CodePage) return cd;
    const std::string name = "CP" + std::to_string(CodePage);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == iconv_t(-1)) cd = iconv_open("UTF-8", "CP1252");
    // A bounded number of them: hostile text may name thousands of code pages.
    if (kept.Open.size() >= 64) {
        if (kept.Open.front().second != iconv_t(-1)) iconv_close(kept.Open.front().second);
        kept.Open.erase(kept.Open.begin());
    }
    kept.Open.emplace_back(CodePage, cd);
    return cd;
}
}  // namespace

namespace {
// All of the text through the converter cd, which is left in its first state.
std::string ConvertAll(iconv_t cd, const uint8_t* data, size_t size) {
    std::string out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the first state, whatever came before
    out.reserve(size + size / 2);
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    size_t inLeft = size;
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, size_t(o - buf));
        if (r == size_t(-1)) {
            if (errno == E2BIG) continue;
            // An invalid or cut-off sequence: one replacement character, one byte skipped.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    // Also leaves the kept converter in its first state for the next text.
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, size_t(o - buf));
    return out;
}
}  // namespace

std::string CodePageToUtf8(const uint8_t* data, size_t size, int CodePage) {
    std::string out;
    if (!data || size == 0) return out;
    iconv_t cd = ConverterFrom(CodePage);
    if (cd == iconv_t(-1)) {
        for (size_t i = 0; i < size; ++i) out += data[i] < 0x80 ? char(data[i]) : '?';
        return out;
    }
    return ConvertAll(cd, data, size);
}

bool CharsetToUtf8(const uint8_t* data, size_t size, const std::string& Charset, std::string& Out) {
    Out.clear();
    if (Charset.empty()) return false;
    iconv_t cd = iconv_open("UTF-8", Charset.c_str());
    if (cd == iconv_t(-1)) return false;
    if (data && size) Out = ConvertAll(cd, data, size);
    iconv_close(cd);
    return true;
}

bool IsValidUtf8(const uint8_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

int Utf8SequenceAt(const uint8_t* Data, size_t Size) {
    const uint8_t c = Data[0];
    if (c < 0x80) return 1;
    int n;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else
        return -1;
    for (int k = 1; k < n; ++k) {
        if (size_t(k) >= Size) return 0;
        const uint8_t b = Data[k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return -1;
    }
    return n;
}

int CharsetToCodePage(int Charset) {
    switch (Charset) {
    case 2: return 1252;  // symbol: its glyphs are not Unicode text
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

}  // namespace davensil::platform
