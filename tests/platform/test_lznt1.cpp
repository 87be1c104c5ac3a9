#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/pLZNT1.h"

using namespace davensil;

namespace {
std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> c = lznt1::Compress(in.data(), in.size());
    std::vector<uint8_t> out(in.size() + 4096);
    const int64_t n = lznt1::Decompress(c.data(), c.size(), out.data(), out.size());
    EXPECT_GE(n, 0);
    out.resize(size_t(std::max<int64_t>(n, 0)));
    return out;
}

std::vector<uint8_t> Text(size_t n) {
    static const std::string words =
        "The quick brown fox jumps over the lazy dog while recovering deleted files from a FAT volume. ";
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(words[(i * 7 + i / 13) % words.size()]);
    return v;
}
}  // namespace

TEST(Lznt1, RoundTripOfRandomZeroAndTextBuffers) {
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(17), size_t(4095), size_t(4096), size_t(4097),
                     size_t(10000), size_t(65535), size_t(65536)}) {
        auto rnd = testsupport::RandomBytes(n, uint32_t(n));
        std::vector<uint8_t> zero(n, 0);
        auto text = Text(n);
        EXPECT_EQ(RoundTrip(rnd), rnd) << "random " << n;
        EXPECT_EQ(RoundTrip(zero), zero) << "zero " << n;
        EXPECT_EQ(RoundTrip(text), text) << "text " << n;
    }
}

TEST(Lznt1, ZeroBlockCompressesSmall) {
    std::vector<uint8_t> zero(65536, 0);
    auto c = lznt1::Compress(zero.data(), zero.size());
    EXPECT_LT(c.size(), 200u);
}

TEST(Lznt1, HandMadeChunkDecodesToKnownOutput) {
    // "abcabcabcabcX": literals a b c, then a back-reference of offset 3, length 9, then X.
    // At position 3 the split is 4 offset bits / 12 length bits: token = ((3-1) << 12) | (9-3).
    const uint16_t token = uint16_t((2u << 12) | 6u);
    std::vector<uint8_t> chunk = {0x08, 'a', 'b', 'c', uint8_t(token & 0xFF), uint8_t(token >> 8), 'X'};
    const uint16_t header = uint16_t(0xB000 | (chunk.size() - 1));
    std::vector<uint8_t> stream = {uint8_t(header & 0xFF), uint8_t(header >> 8)};
    stream.insert(stream.end(), chunk.begin(), chunk.end());
    stream.push_back(0);
    stream.push_back(0);
    std::vector<uint8_t> out(64);
    const int64_t n = lznt1::Decompress(stream.data(), stream.size(), out.data(), out.size());
    ASSERT_EQ(n, 13);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 13), "abcabcabcabcX");
}

TEST(Lznt1, StoredChunkAndShortChunkPadding) {
    // A stored chunk of 4 bytes followed by a stored chunk: the first is padded to 4,096.
    std::vector<uint8_t> s = {0x03, 0x30, 'w', 'x', 'y', 'z', 0x01, 0x30, 'A', 'B'};
    std::vector<uint8_t> out(8192, 0xEE);
    const int64_t n = lznt1::Decompress(s.data(), s.size(), out.data(), out.size());
    ASSERT_EQ(n, 4098);
    EXPECT_EQ(out[0], 'w');
    EXPECT_EQ(out[3], 'z');
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[4095], 0);
    EXPECT_EQ(out[4096], 'A');
}

TEST(Lznt1, MalformedInputIsRejectedWithoutOverrun) {
    // Back-reference before the start of the chunk.
    std::vector<uint8_t> bad = {0x02, 0xB0, 0x01, 0x00, 0x10};
    std::vector<uint8_t> out(16);
    EXPECT_EQ(lznt1::Decompress(bad.data(), bad.size(), out.data(), out.size()), -1);
    // Header claims more bytes than there are.
    std::vector<uint8_t> shortIn = {0xFF, 0xBF, 0x00};
    EXPECT_EQ(lznt1::Decompress(shortIn.data(), shortIn.size(), out.data(), out.size()), -1);
    // Output capacity smaller than the data: stops at the capacity.
    std::vector<uint8_t> zero(8192, 0);
    auto c = lznt1::Compress(zero.data(), zero.size());
    std::vector<uint8_t> small(100);
    EXPECT_EQ(lznt1::Decompress(c.data(), c.size(), small.data(), small.size()), 100);
    // Random garbage never writes past the output.
    for (uint32_t seed = 1; seed < 200; ++seed) {
        auto g = testsupport::RandomBytes(300, seed);
        std::vector<uint8_t> o(4096 * 2);
        const int64_t n = lznt1::Decompress(g.data(), g.size(), o.data(), o.size());
        EXPECT_LE(n, int64_t(o.size()));
    }
}

TEST(Lznt1, AChunkHeaderWithoutItsSignatureIsNoData) {
    // Every chunk header carries 3 in bits 12-14; bytes that do not (text written over a
    // compressed unit) are no LZNT1 data, whether the header says stored or compressed, as
    // the first chunk or after good ones.
    const std::vector<uint8_t> data = testsupport::RandomBytes(6000, 5);
    const std::vector<uint8_t> good = lznt1::Compress(data.data(), data.size());
    std::vector<uint8_t> out(8192);
    size_t consumed = 0;
    ASSERT_EQ(lznt1::Decompress(good.data(), good.size(), out.data(), out.size(), &consumed), 6000);
    EXPECT_EQ(consumed, good.size());
    const size_t second = size_t(good[0] | ((good[1] & 0x0F) << 8)) + 3;  // the second chunk's header
    for (const size_t at : {size_t(0), second}) {
        for (const uint16_t signature : {0, 1, 2, 4, 5, 6, 7}) {
            for (const uint16_t kind : {0x0000, 0x8000}) {
                SCOPED_TRACE(std::to_string(at) + " " + std::to_string(signature) + " " + std::to_string(kind));
                std::vector<uint8_t> bad = good;
                const uint16_t header = uint16_t(kind | (signature << 12) | ((bad[at] | (bad[at + 1] << 8)) & 0x0FFF));
                bad[at] = uint8_t(header & 0xFF);
                bad[at + 1] = uint8_t(header >> 8);
                EXPECT_EQ(lznt1::Decompress(bad.data(), bad.size(), out.data(), out.size()), -1);
            }
        }
    }
    // A zero header ends the stream: its chunks end there, whatever follows.
    std::vector<uint8_t> cut = good;
    cut[second] = 0;
    cut[second + 1] = 0;
    EXPECT_EQ(lznt1::Decompress(cut.data(), cut.size(), out.data(), out.size(), &consumed), 4096);
    EXPECT_EQ(consumed, second);
}
