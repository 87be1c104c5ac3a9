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
