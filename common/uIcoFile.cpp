/*
 * Measures icon files inside raw bytes. One routine follows the directory and accepts it only if
 * the images lie back to back, which yields the file's length; the other looks at the header of
 * each picture to find the largest pixel count. Both read numbers through helpers that check no
 * bounds, so each range test must stay ahead of the read it covers.
 */
#include "common/uIcoFile.h"

namespace {

uint64_t LE(std::span<const uint8_t> d, uint64_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | d[size_t(at + uint64_t(i))];
    return v;
}

uint64_t BE32(std::span<const uint8_t> d, uint64_t at) {
    return uint64_t(d[size_t(at)]) << 24 | uint64_t(d[size_t(at + 1)]) << 16 | uint64_t(d[size_t(at + 2)]) << 8 |
           uint64_t(d[size_t(at + 3)]);
}

// The magnitude of a 32-bit signed field (a bitmap's rows run upward or downward).
uint64_t Magnitude(uint64_t Field) { return Field & 0x80000000u ? (~Field + 1) & 0xFFFFFFFFu : Field; }

}  // namespace

bool GetIcoFileSize(std::span<const uint8_t> Data, int64_t& Size, int64_t Position) {
    Size = 0;
    if (Position < 0) return false;
    const uint64_t p = uint64_t(Position);
    const uint64_t len = Data.size();
    // Testing p > len first keeps the unsigned len - p from wrapping. The 12 bytes cover the fixed
    // reads below, the last one at p + 11.
    if (p > len || len - p < 12) return false;
    const uint64_t count = LE(Data, p + 4, 2);
    if (count == 0) return false;
    const uint64_t reserved = Data[size_t(p + 9)];
    if (reserved != 0 && reserved != 255) return false;
    if (LE(Data, p + 10, 2) >= 2) return false;
    // Every directory entry (16 bytes from +6) must lie inside the array.
    if (6 + 16 * count > len - p) return false;
    // Offsets count from the icon's start, not from Data's. With two images the first must sit at
    // 6 + 32 = 38; if it has 1000 bytes, the second must sit at 1038.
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
    // Image bytes are not checked against Data, so Size may reach beyond its end.
    Size = int64_t(end);
    return true;
}

uint64_t GetIcoLargestImagePixels(std::span<const uint8_t> Data) {
    const uint64_t len = Data.size();
    if (len < 6) return 0;
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const uint64_t count = LE(Data, 4, 2);
    uint64_t largest = 0;
    // A directory cut off by the end of Data is read up to its last whole entry.
    for (uint64_t i = 0; i < count && 6 + 16 * (i + 1) <= len; ++i) {
        const uint64_t offset = LE(Data, 6 + 16 * i + 12, 4);
        if (offset >= len) continue;
        const uint64_t left = len - offset;
        uint64_t pixels = 0;
        bool png = left >= 8;
        for (int k = 0; png && k < 8; ++k) png = Data[size_t(offset + uint64_t(k))] == kPng[k];
        if (png) {
            // The signature, then the IHDR chunk: length, type, width, height (big-endian).
            if (left < 24) continue;
            pixels = BE32(Data, offset + 16) * BE32(Data, offset + 20);
        } else {
            // A bitmap's info header: its size, then width and height (little-endian, signed).
            if (left < 12) continue;
            // A 32 by 32 icon states a height of 64, so 32 * (64 / 2) = 1024 pixels; a height of
            // -64 gives the same.
            pixels = Magnitude(LE(Data, offset + 4, 4)) * (Magnitude(LE(Data, offset + 8, 4)) / 2);
        }
        if (pixels > largest) largest = pixels;
    }
    return largest;
}
