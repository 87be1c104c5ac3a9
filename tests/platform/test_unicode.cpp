// UTF-16 and code points to UTF-8: every encoded length, the replacement of what has no
// UTF-8 form, and surrogate pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pUnicode.h"

using namespace davensil::platform;

TEST(Unicode, CodePointsEncodeInOneToFourBytes) {
    const struct {
        uint32_t CodePoint;
        const char* Utf8;
    } cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x416, "\xD0\x96"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0xD800, "\xEF\xBF\xBD"},    // a surrogate on its own
        {0x110000, "\xEF\xBF\xBD"},  // beyond Unicode
    };
    for (const auto& c : cases) {
        std::string out = "x";
        AppendUtf8(out, c.CodePoint);
        EXPECT_EQ(out, std::string("x") + c.Utf8) << std::hex << c.CodePoint;
    }
}

TEST(Unicode, Utf16PairsAndLoneSurrogates) {
    const std::vector<uint16_t> units = {0x0041, 0xD83D, 0xDE00, 0xDC00, 0x0416, 0xD800};
    EXPECT_EQ(Utf16ToUtf8(units.data(), units.size()), "A\xF0\x9F\x98\x80\xEF\xBF\xBD\xD0\x96\xEF\xBF\xBD");
    const uint8_t bytes[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
    EXPECT_EQ(Utf16LEBytesToUtf8(bytes, 3), "A\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("A\xF0\x9F\x98\x80"), (std::vector<uint16_t>{0x41, 0xD83D, 0xDE00}));
}
