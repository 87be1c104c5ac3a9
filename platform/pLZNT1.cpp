/*
 * Packs and unpacks LZNT1 data, a series of independent chunks that each stand for up to 4,096
 * bytes behind a two-byte header. Packing tries each chunk with back-references found through hash
 * chains and stores it raw when that saves nothing. Unpacking walks the headers, copies raw chunks
 * and replays the tokens of the others, with checks against both the stored size and the room in
 * the target. Both directions derive the split of a token into offset and length from the position
 * in the chunk, so they must share that one calculation.
 */
#include "platform/pLZNT1.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace davensil::lznt1 {

namespace {

// Number of length bits of a back-reference made when pos bytes of the chunk are already out.
inline unsigned LengthBits(size_t pos) {
    unsigned bits = 12;
    for (size_t i = pos - 1; i >= 0x10; i >>= 1) --bits;
    return bits;
}

// storedSize counts the bytes after the header and must be 1 to 4,096, as it is kept less one in
// the low 12 bits. A raw chunk of 4,096 bytes gives 0x3FFF, a compressed one of 4 bytes 0xB003.
inline uint16_t Header(size_t storedSize, bool compressed) {
    return static_cast<uint16_t>((compressed ? 0x8000 : 0) | 0x3000 | ((storedSize - 1) & 0x0FFF));
}

// Compresses one chunk (at most 4,096 bytes) into out; returns false when it does not shrink.
bool CompressChunk(const uint8_t* src, size_t n, std::vector<uint8_t>& out) {
    constexpr unsigned kHashBits = 12;
    constexpr int kMaxChain = 48;
    std::array<int16_t, 1u << kHashBits> head;
    head.fill(-1);
    // Left unfilled on purpose of the chain order: insert sets prev[p] before head can lead to p,
    // so a walk reads only entries already written.
    std::array<int16_t, kChunkSize> prev;

    auto hash = [&](size_t p) {
        uint32_t v = uint32_t(src[p]) | (uint32_t(src[p + 1]) << 8) | (uint32_t(src[p + 2]) << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t p) {
        // The hash reads three bytes, so the last two positions of the chunk are never entered.
        if (p + 2 < n) {
            uint32_t h = hash(p);
            prev[p] = head[h];
            head[h] = static_cast<int16_t>(p);
        }
    };

    const size_t start = out.size();
    out.push_back(0);
    out.push_back(0);  // header, filled at the end
    size_t flagPos = 0;
    // Starting at 8 makes the first pass reserve a flag byte.
    unsigned tokenCount = 8;
    size_t pos = 0;
    while (pos < n) {
        if (tokenCount == 8) {
            flagPos = out.size();
            out.push_back(0);
            tokenCount = 0;
        }
        size_t bestLen = 0, bestOff = 0;
        if (pos > 0 && pos + 2 < n) {
            const unsigned lenBits = LengthBits(pos);
            const size_t maxLen = std::min<size_t>((size_t(1) << lenBits) - 1 + 3, n - pos);
            const size_t maxOff = size_t(1) << (16 - lenBits);
            int cand = head[hash(pos)];
            // The chain runs from the newest position to the oldest, so offsets only grow, and
            // among equal lengths the nearest match is kept. The cap bounds the work on repetitive
            // data.
            for (int chain = 0; cand >= 0 && chain < kMaxChain; ++chain, cand = prev[cand]) {
                const size_t off = pos - size_t(cand);
                if (off > maxOff) break;
                size_t len = 0;
                while (len < maxLen && src[size_t(cand) + len] == src[pos + len]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestOff = off;
                    if (len == maxLen) break;
                }
            }
            // A run of one repeated byte is found through the previous byte even without a hash hit.
            if (bestLen < 3 && src[pos - 1] == src[pos]) {
                size_t len = 0;
                while (len < maxLen && src[pos - 1 + len] == src[pos + len]) ++len;
                if (len >= 3 && len > bestLen) {
                    bestLen = len;
                    bestOff = 1;
                }
            }
        }
        if (bestLen >= 3) {
            const unsigned lenBits = LengthBits(pos);
            const uint16_t token = static_cast<uint16_t>(((bestOff - 1) << lenBits) | (bestLen - 3));
            out[flagPos] = static_cast<uint8_t>(out[flagPos] | (1u << tokenCount));
            out.push_back(static_cast<uint8_t>(token & 0xFF));
            out.push_back(static_cast<uint8_t>(token >> 8));
            // Every position the match covers is entered, so later matches can begin inside it.
            for (size_t i = 0; i < bestLen; ++i) insert(pos + i);
            pos += bestLen;
        } else {
            out.push_back(src[pos]);
            insert(pos);
            ++pos;
        }
        ++tokenCount;
        // Once the payload is as large as the input, the header and all partial output are
        // removed, so the caller can append the raw chunk at the same place.
        if (out.size() - start - 2 >= n) {
            out.resize(start);
            return false;
        }
    }
    const size_t stored = out.size() - start - 2;
    const uint16_t h = Header(stored, true);
    out[start] = static_cast<uint8_t>(h & 0xFF);
    out[start + 1] = static_cast<uint8_t>(h >> 8);
    return true;
}

}  // namespace

std::vector<uint8_t> Compress(const uint8_t* src, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 16);
    for (size_t off = 0; off < size; off += kChunkSize) {
        const size_t n = std::min(kChunkSize, size - off);
        // The result has no end marker, and empty input gives an empty vector.
        if (!CompressChunk(src + off, n, out)) {
            const uint16_t h = Header(n, false);
            out.push_back(static_cast<uint8_t>(h & 0xFF));
            out.push_back(static_cast<uint8_t>(h >> 8));
            out.insert(out.end(), src + off, src + off + n);
        }
    }
    return out;
}

// Returns the bytes written, or -1 for malformed data. A full target is no error: the count so far
// is returned.
int64_t Decompress(const uint8_t* src, size_t size, uint8_t* dst, size_t dstCapacity, size_t* Consumed) {
    size_t in = 0, out = 0;
    // Where the stream's chunks end, told on every way out.
    struct TTell {
        size_t* To;
        const size_t& In;
        ~TTell() {
            if (To) *To = In;
        }
    } tell{Consumed, in};
    bool padPending = false;
    size_t chunkOutStart = 0;
    while (in + 2 <= size) {
        const uint16_t header = static_cast<uint16_t>(src[in] | (src[in + 1] << 8));
        if (header == 0) break;
        if (((header >> 12) & 0x7) != 3) return -1;  // no chunk header: not LZNT1 data
        const size_t stored = size_t(header & 0x0FFF) + 1;
        in += 2;
        // Written as a subtraction so that the sum cannot overflow; in is at most size here.
        if (stored > size - in) return -1;
        // The previous chunk ended short of 4,096 bytes: the next one starts at its boundary.
        if (padPending) {
            // Padding happens only when another chunk follows. If a chunk gave 100 bytes, 3,996
            // zeros are added; a short last chunk keeps its true length.
            const size_t boundary = chunkOutStart + kChunkSize;
            if (boundary > dstCapacity) return int64_t(out);
            std::memset(dst + out, 0, boundary - out);
            out = boundary;
        }
        chunkOutStart = out;
        const uint8_t* c = src + in;
        const size_t chunkEnd = in + stored;
        if (!(header & 0x8000)) {
            const size_t n = std::min(stored, dstCapacity - out);
            std::memcpy(dst + out, c, n);
            out += n;
            if (n < stored) return int64_t(out);
        } else {
            size_t p = 0;
            while (p < stored) {
                const uint8_t flags = c[p++];
                for (unsigned bit = 0; bit < 8 && p < stored; ++bit) {
                    const size_t pos = out - chunkOutStart;
                    if (pos >= kChunkSize) return -1;
                    if (!(flags & (1u << bit))) {
                        if (out >= dstCapacity) return int64_t(out);
                        dst[out++] = c[p++];
                        continue;
                    }
                    if (p + 2 > stored) return -1;
                    const uint16_t token = static_cast<uint16_t>(c[p] | (c[p + 1] << 8));
                    p += 2;
                    // A reference needs earlier output, and LengthBits does not accept 0.
                    if (pos == 0) return -1;
                    const unsigned lenBits = LengthBits(pos);
                    const size_t len = size_t(token & ((1u << lenBits) - 1)) + 3;
                    const size_t off = size_t(token >> lenBits) + 1;
                    // Keeps the source inside the current chunk, so the copy cannot read before
                    // its start.
                    if (off > pos || pos + len > kChunkSize) return -1;
                    for (size_t i = 0; i < len; ++i) {
                        if (out >= dstCapacity) return int64_t(out);
                        // Copying byte by byte is required, because source and target may overlap:
                        // offset 1 with length 7 repeats the last byte seven times, which memcpy
                        // would not guarantee.
                        dst[out] = dst[out - off];
                        ++out;
                    }
                }
            }
        }
        in = chunkEnd;
        padPending = (out - chunkOutStart) < kChunkSize;
    }
    return int64_t(out);
}

}  // namespace davensil::lznt1
