// Where an icon file cut out of raw data ends.
#include <gtest/gtest.h>

#include <vector>

#include "common/uIcoFile.h"

namespace {

struct Image {
    uint32_t size, offset;
};

// An ICO directory at `at` inside a buffer of `total` bytes.
std::vector<uint8_t> Ico(const std::vector<Image>& images, size_t at = 0, size_t total = 0, uint8_t reserved = 0,
                         uint16_t planes = 1, uint16_t count = 0xFFFF) {
    const uint16_t n = count == 0xFFFF ? uint16_t(images.size()) : count;
    std::vector<uint8_t> b(std::max(total, at + 6 + 16 * images.size()), 0);
    auto put = [&](size_t i, uint64_t v, int len) {
        for (int k = 0; k < len; ++k) b[i + size_t(k)] = uint8_t(v >> (8 * k));
    };
    put(at + 2, 1, 2);
    put(at + 4, n, 2);
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t e = at + 6 + 16 * i;
        b[e + 3] = reserved;
        put(e + 4, planes, 2);
        put(e + 8, images[i].size, 4);
        put(e + 12, images[i].offset, 4);
    }
    return b;
}

}  // namespace

TEST(IcoFile, SizesAndRefusals) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int64_t position;
        bool ok;
        int64_t size;
    };
    const Case cases[] = {
        {"one image right behind the directory", Ico({{1000, 22}}), 0, true, 1022},
        {"one image with a gap", Ico({{1000, 24}}), 0, false, 0},
        {"two images back to back", Ico({{100, 38}, {50, 138}}), 0, true, 188},
        {"second image not behind the first", Ico({{100, 38}, {50, 139}}), 0, false, 0},
        {"inside a larger buffer", Ico({{10, 22}}, 100, 200), 100, true, 32},
        {"no images", Ico({{10, 22}}, 0, 0, 0, 1, 0), 0, false, 0},
        {"reserved byte 1", Ico({{10, 22}}, 0, 0, 1), 0, false, 0},
        {"reserved byte 255", Ico({{10, 22}}, 0, 0, 255), 0, true, 32},
        {"planes 2", Ico({{10, 22}}, 0, 0, 0, 2), 0, false, 0},
        {"directory cut off", Ico({{10, 22}}, 0, 0, 0, 1, 3), 0, false, 0},
        {"fewer than 12 bytes", std::vector<uint8_t>(11, 0), 0, false, 0},
        {"position beyond the data", Ico({{10, 22}}), 50, false, 0},
        {"negative position", Ico({{10, 22}}), -1, false, 0},
        // In 32 bits 38 + 0xFFFFFFF0 wraps to 22, which the second entry names: 64-bit sums refuse it.
        {"sizes that would wrap in 32 bits", Ico({{0xFFFFFFF0u, 38}, {10, 0x00000016u}}), 0, false, 0},
        {"a huge last image", Ico({{0xFFFFFFFFu, 22}}), 0, true, 22 + int64_t(0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t size = -7;
        EXPECT_EQ(GetIcoFileSize(c.data, size, c.position), c.ok);
        if (c.ok) {
            EXPECT_EQ(size, c.size);
        }
    }
}

namespace {

void PutLE(std::vector<uint8_t>& B, size_t At, uint64_t V, int Len) {
    for (int k = 0; k < Len; ++k) B[At + size_t(k)] = uint8_t(V >> (8 * k));
}
void PutBE(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int k = 0; k < 4; ++k) B[At + size_t(k)] = uint8_t(V >> (8 * (3 - k)));
}

// The header of a PNG (signature, IHDR) or of a bitmap (its info header) of W x H pixels.
std::vector<uint8_t> PngHead(uint32_t W, uint32_t H) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    b.resize(33, 0);
    PutBE(b, 16, W);
    PutBE(b, 20, H);
    return b;
}
std::vector<uint8_t> BmpHead(int32_t W, int32_t H) {
    std::vector<uint8_t> b(40, 0);
    PutLE(b, 0, 40, 4);
    PutLE(b, 4, uint32_t(W), 4);
    PutLE(b, 8, uint32_t(H), 4);
    return b;
}

// An icon file whose directory says 16 x 16 for every picture, holding Pictures back to back.
std::vector<uint8_t> IconOf(const std::vector<std::vector<uint8_t>>& Pictures, uint16_t Type = 1) {
    std::vector<uint8_t> b(6 + 16 * Pictures.size(), 0);
    PutLE(b, 2, Type, 2);
    PutLE(b, 4, Pictures.size(), 2);
    for (size_t i = 0; i < Pictures.size(); ++i) {
        const size_t e = 6 + 16 * i;
        b[e] = b[e + 1] = 16;
        PutLE(b, e + 4, 1, 2);
        PutLE(b, e + 8, Pictures[i].size(), 4);
        PutLE(b, e + 12, b.size(), 4);
        b.insert(b.end(), Pictures[i].begin(), Pictures[i].end());
    }
    return b;
}

}  // namespace

// The pixel rule of the previews applies to what an icon or cursor really holds: each
// picture's own header, whatever its directory entry says.
TEST(IcoFile, LargestPictureByItsOwnHeader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint64_t pixels;
    };
    std::vector<uint8_t> outside = IconOf({PngHead(5600, 5600)});
    PutLE(outside, 6 + 12, 1000, 4);  // the picture's offset past the end
    std::vector<uint8_t> cut = IconOf({PngHead(5600, 5600)});
    cut.resize(6 + 16 + 20);  // the IHDR's sizes cut off
    const Case cases[] = {
        {"a PNG larger than its directory says", IconOf({PngHead(5600, 5600)}), 5600ull * 5600},
        {"a cursor holding the PNG", IconOf({PngHead(5600, 5600)}, 2), 5600ull * 5600},
        {"the largest of three pictures", IconOf({BmpHead(32, 64), PngHead(256, 256), BmpHead(4000, 9000)}),
         4000ull * 4500},
        {"a bitmap's height counts colour and mask rows", IconOf({BmpHead(48, 96)}), 48ull * 48},
        {"a bitmap whose rows run downward", IconOf({BmpHead(64, -128)}), 64ull * 64},
        {"sizes whose product needs 64 bits", IconOf({PngHead(0xFFFFFFFFu, 0xFFFFFFFFu)}), 0xFFFFFFFFull * 0xFFFFFFFFull},
        {"a picture outside the data", outside, 0},
        {"a header cut off", cut, 0},
        {"a directory longer than the data", std::vector<uint8_t>{0, 0, 1, 0, 200, 0, 16, 16}, 0},
        {"fewer than 6 bytes", std::vector<uint8_t>{0, 0, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetIcoLargestImagePixels(c.data), c.pixels);
    }
}
