/*
 * Converts text between UTF-16 and UTF-8 and finds the value of decimal digits in many scripts.
 * Both UTF-16 readers share one decoding loop, differing only in how a unit is fetched, and the
 * loop passes each code point to the UTF-8 encoder. No conversion reports an error: malformed
 * input does not stop it. The functions keep no state between calls.
 */
#include "platform/pUnicode.h"

#include <algorithm>
#include <iterator>

namespace davensil::platform {

// Surrogates and values past U+10FFFF are replaced before the length is chosen, so four bytes
// always suffice. U+20AC gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

namespace {
// count is in 16-bit units, and get must answer for each index below it.
template <typename Get>
std::string Decode(size_t count, Get get) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t u = get(i);
        // A high surrogate in last place has no partner to fetch, so it falls through as a lone
        // one.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const uint32_t l = get(i + 1);
            if (l >= 0xDC00 && l <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate lands here and the encoder turns it into U+FFFD; the unit after it is
        // still decoded by itself.
        AppendUtf8(out, u);
    }
    return out;
}
}  // namespace

std::string Utf16ToUtf8(const uint16_t* units, size_t count) {
    return Decode(count, [&](size_t i) { return uint32_t(units[i]); });
}

// bytes must hold 2 * count bytes; joining them singly makes alignment and host byte order
// irrelevant.
std::string Utf16LEBytesToUtf8(const uint8_t* bytes, size_t count) {
    return Decode(count, [&](size_t i) { return uint32_t(bytes[2 * i]) | (uint32_t(bytes[2 * i + 1]) << 8); });
}

std::vector<uint16_t> Utf8ToUtf16(const std::string& s) {
    std::vector<uint16_t> out;
    // Enough for any input, as no sequence gives more units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = uint8_t(s[i]);
        // These defaults stand when no complete sequence starts here: one byte is consumed, so the
        // loop always advances. A final E2 82 gives two U+FFFD.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size() && (uint8_t(s[i + 1]) >> 6) == 2) {
            cp = ((c & 0x1Fu) << 6) | (uint8_t(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size() && (uint8_t(s[i + 1]) >> 6) == 2 && (uint8_t(s[i + 2]) >> 6) == 2) {
            cp = ((c & 0x0Fu) << 12) | ((uint8_t(s[i + 1]) & 0x3Fu) << 6) | (uint8_t(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size() && (uint8_t(s[i + 1]) >> 6) == 2 && (uint8_t(s[i + 2]) >> 6) == 2 &&
                   (uint8_t(s[i + 3]) >> 6) == 2) {
            cp = ((c & 0x07u) << 18) | ((uint8_t(s[i + 1]) & 0x3Fu) << 12) | ((uint8_t(s[i + 2]) & 0x3Fu) << 6) |
                 (uint8_t(s[i + 3]) & 0x3Fu);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(uint16_t(0xD800 + (cp >> 10)));
            out.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            // Four-byte forms can carry values up to 0x1FFFFF, hence the limit check.
            out.push_back(uint16_t(cp > 0x10FFFF ? 0xFFFD : cp));
        }
    }
    return out;
}

int DecimalDigitValue(uint32_t c) {
    // Each script's digits are ten code points in a row, from its zero.
    static constexpr uint32_t kZeros[] = {
        0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,   0xCE6,
        0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,  0x1A80,
        0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,
        0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0,
        0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
        0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};
    // Needs kZeros ascending. For 0x665 the zero found is 0x660, giving 5; 0x66A is ten away,
    // giving -1.
    const uint32_t* next = std::upper_bound(std::begin(kZeros), std::end(kZeros), c);
    if (next == std::begin(kZeros)) return -1;
    const uint32_t zero = *(next - 1);
    return c - zero < 10 ? int(c - zero) : -1;
}

}  // namespace davensil::platform
