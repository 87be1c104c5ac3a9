// The stream through which LibRaw reads a camera RAW photo's bytes in the decoding helper:
// reads past the end give end-of-file and never stray bytes, a seek before the start is
// refused, positions of gigabytes are kept whole, and its text reads (a line, a number) stop
// at the end of the bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/dRawStream.h"

namespace {
std::vector<uint8_t> Counting(int Size) {
    std::vector<uint8_t> v(static_cast<size_t>(Size));
    for (int i = 0; i < Size; ++i) v[size_t(i)] = uint8_t(i * 7 + 3);
    return v;
}
}  // namespace

TEST(RawStream, ReadsPastTheEndGiveEndOfFile) {
    const std::vector<uint8_t> bytes = Counting(5000);
    TRawMemoryStream raw(bytes.data(), bytes.size());
    std::vector<uint8_t> buf(4096, 0xEE);
    EXPECT_EQ(raw.size(), 5000);
    ASSERT_EQ(raw.seek(-22, SEEK_END), 0);
    EXPECT_EQ(raw.tell(), 4978);
    EXPECT_EQ(raw.read(buf.data(), 1, 100), 22);
    EXPECT_EQ(buf[0], uint8_t(4978 * 7 + 3));
    EXPECT_EQ(buf[22], 0xEE);  // nothing written behind the bytes read
    EXPECT_TRUE(raw.eof());
    EXPECT_EQ(raw.get_char(), -1);
    EXPECT_EQ(raw.seek(-1, SEEK_SET), -1);
    EXPECT_EQ(raw.tell(), 5000);
    EXPECT_EQ(raw.seek(1 << 20, SEEK_CUR), 0);
    EXPECT_EQ(raw.read(buf.data(), 4, 10), 0);
    EXPECT_EQ(raw.gets(reinterpret_cast<char*>(buf.data()), 20), nullptr);
    // Five GiB positions are kept whole.
    EXPECT_EQ(raw.seek(INT64(5) << 30, SEEK_SET), 0);
    EXPECT_EQ(raw.tell(), INT64(5) << 30);
    EXPECT_EQ(raw.read(buf.data(), 1, 16), 0);
    // Whole items are counted, a part item as one.
    ASSERT_EQ(raw.seek(4990, SEEK_SET), 0);
    EXPECT_EQ(raw.read(buf.data(), 4, 10), 3);
}

TEST(RawStream, TextReadsStopAtTheEnd) {
    const std::string text = "12 ab\nlast";
    TRawMemoryStream raw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    int number = 0;
    EXPECT_EQ(raw.scanf_one("%d", &number), 1);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(raw.tell(), 2);
    char line[32];
    ASSERT_NE(raw.gets(line, sizeof line), nullptr);
    EXPECT_STREQ(line, " ab\n");
    ASSERT_NE(raw.gets(line, 3), nullptr);
    EXPECT_STREQ(line, "la");
    ASSERT_NE(raw.gets(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "st");
    EXPECT_EQ(raw.gets(line, sizeof line), nullptr);
    EXPECT_EQ(raw.scanf_one("%d", &number), -1);
}
