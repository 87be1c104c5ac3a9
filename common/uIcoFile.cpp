#include "common/uIcoFile.h"

namespace {

uint64_t LE(std::span<const uint8_t> d, uint64_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | d[size_t(at + uint64_t(i))];
    return v;
}

}  // namespace

bool GetIcoFileSize(std::span<const uint8_t> Data, int64_t& Size, int64_t Position) {
    Size = 0;
    if (Position < 0) return false;
    const uint64_t p = uint64_t(Position);
    const uint64_t len = Data.size();
    if (p > len || len - p < 12) return false;
    const uint64_t count = LE(Data, p + 4, 2);
    if (count == 0) return false;
    const uint64_t reserved = Data[size_t(p + 9)];
    if (reserved != 0 && reserved != 255) return false;
    if (LE(Data, p + 10, 2) >= 2) return false;
    // Every directory entry (16 bytes from +6) must lie inside the array.
    if (6 + 16 * count > len - p) return false;
    uint64_t expected = 6 + 16 * count;
    uint64_t end = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t e = p + 6 + 16 * i;
        const uint64_t imageSize = LE(Data, e + 8, 4);
        const uint64_t offset = LE(Data, e + 12, 4);
        if (offset != expected) return false;
        end = offset + imageSize;
        expected = end;
    }
    Size = int64_t(end);
    return true;
}
