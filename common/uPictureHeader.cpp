#include "common/uPictureHeader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "common/uPictureKinds.h"

namespace {

// The most pieces and bytes one header read takes, and the bytes of the file's start that
// every kind looks at first.
constexpr int kMaxReads = 256;
constexpr int64_t kMaxBytes = 256 * 1024;
constexpr size_t kHeadBytes = 4096;
// The most entries of a TIFF directory looked through (the size tags come first in a
// directory sorted as the format asks) and the most JPEG markers walked over.
constexpr uint64_t kMaxTiffEntries = 512;
constexpr int kMaxJpegMarkers = 200;

uint16_t Be16(const uint8_t* P) { return uint16_t(P[0] << 8 | P[1]); }
uint32_t Be32(const uint8_t* P) { return uint32_t(Be16(P)) << 16 | Be16(P + 2); }
uint64_t Be64(const uint8_t* P) { return uint64_t(Be32(P)) << 32 | Be32(P + 4); }
uint16_t Le16(const uint8_t* P) { return uint16_t(P[1] << 8 | P[0]); }
uint32_t Le24(const uint8_t* P) { return uint32_t(P[2]) << 16 | uint32_t(P[1]) << 8 | P[0]; }
uint32_t Le32(const uint8_t* P) { return uint32_t(Le16(P + 2)) << 16 | Le16(P); }
uint64_t Le64(const uint8_t* P) { return uint64_t(Le32(P + 4)) << 32 | Le32(P); }

bool OneOf(unsigned V, std::initializer_list<unsigned> Values) {
    return std::find(Values.begin(), Values.end(), V) != Values.end();
}

// The pieces of the file, each within it and within the budget.
class TPieces {
public:
    TPieces(int64_t Size, const TPictureBytesAt& BytesAt) : FileSize(Size), FBytesAt(BytesAt) {}
    bool At(int64_t Offset, uint8_t* Buffer, size_t Count) {
        if (Offset < 0 || int64_t(Count) > FileSize || Offset > FileSize - int64_t(Count)) return false;
        if (++FReads > kMaxReads || (FBytes += int64_t(Count)) > kMaxBytes) return false;
        return Count == 0 || FBytesAt(Offset, Buffer, Count);
    }
    const int64_t FileSize;

private:
    const TPictureBytesAt& FBytesAt;
    int FReads = 0;
    int64_t FBytes = 0;
};

struct TSize {
    uint64_t W = 0, H = 0;
};

// What a kind's reader makes of the bytes: not its kind (the next one looks), a header of its
// kind that does not hold together, or the size.
enum class TAnswer { NotThisKind, Damaged, Told };

TAnswer Told(TSize& S, uint64_t W, uint64_t H) {
    S = {W, H};
    return TAnswer::Told;
}

uint32_t Crc32(const uint8_t* P, size_t N) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < N; ++i) {
        c ^= P[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// PNG: the header chunk (IHDR) right behind the signature, 13 bytes of width, height, bit
// depth, colour type, compression, filter and interlace method, under a CRC that matches.
TAnswer Png(const uint8_t* P, size_t N, TSize& S) {
    if (N < 8 || std::memcmp(P, "\x89PNG\r\n\x1a\n", 8) != 0) return TAnswer::NotThisKind;
    if (N < 33 || Be32(P + 8) != 13 || std::memcmp(P + 12, "IHDR", 4) != 0 || Crc32(P + 12, 17) != Be32(P + 29))
        return TAnswer::Damaged;
    if (!OneOf(P[24], {1, 2, 4, 8, 16}) || !OneOf(P[25], {0, 2, 3, 4, 6}) || P[26] != 0 || P[27] != 0 || P[28] > 1)
        return TAnswer::Damaged;
    return Told(S, Be32(P + 16), Be32(P + 20));
}

// MNG and JNG: the frame of the header chunk (MHDR, 28 bytes; JHDR, 16), its CRC matching.
TAnswer Mng(const uint8_t* P, size_t N, TSize& S) {
    const bool mng = N >= 8 && std::memcmp(P, "\x8AMNG\r\n\x1a\n", 8) == 0;
    const bool jng = N >= 8 && std::memcmp(P, "\x8BJNG\r\n\x1a\n", 8) == 0;
    if (!mng && !jng) return TAnswer::NotThisKind;
    const uint32_t length = mng ? 28 : 16;
    if (N < 20 + length || Be32(P + 8) != length || std::memcmp(P + 12, mng ? "MHDR" : "JHDR", 4) != 0 ||
        Crc32(P + 12, 4 + length) != Be32(P + 16 + length))
        return TAnswer::Damaged;
    return Told(S, Be32(P + 16), Be32(P + 20));
}

// GIF: the logical screen.
TAnswer Gif(const uint8_t* P, size_t N, TSize& S) {
    if (N < 6 || (std::memcmp(P, "GIF87a", 6) != 0 && std::memcmp(P, "GIF89a", 6) != 0)) return TAnswer::NotThisKind;
    if (N < 10) return TAnswer::Damaged;
    return Told(S, Le16(P + 6), Le16(P + 8));
}

// JPEG: the frame header (SOF) found by walking the segments from the start; a scan or the
// end before it, a segment shorter than its own length field, or a frame whose height waits
// for a later marker (DNL) tells nothing.
TAnswer Jpeg(TPieces& F, const uint8_t* P, size_t N, TSize& S) {
    if (N < 3 || P[0] != 0xFF || P[1] != 0xD8 || P[2] != 0xFF) return TAnswer::NotThisKind;
    int64_t at = 2;
    for (int step = 0; step < kMaxJpegMarkers; ++step) {
        uint8_t m[4];
        if (!F.At(at, m, 2) || m[0] != 0xFF) return TAnswer::Damaged;
        const uint8_t type = m[1];
        if (type == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        if (type == 0x01 || (type >= 0xD0 && type <= 0xD8)) {  // markers without a segment
            at += 2;
            continue;
        }
        if (type == 0xD9 || type == 0xDA || !F.At(at + 2, m + 2, 2)) return TAnswer::Damaged;
        const uint16_t length = Be16(m + 2);
        if (length < 2) return TAnswer::Damaged;
        if (type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC) {
            // Precision, height, width, components, then three bytes a component.
            uint8_t frame[6];
            if (length < 8 || !F.At(at + 4, frame, 6) || frame[5] == 0 || length != 8 + 3 * frame[5])
                return TAnswer::Damaged;
            return Told(S, Be16(frame + 3), Be16(frame + 1));
        }
        at += 2 + int64_t(length);
    }
    return TAnswer::Damaged;
}

// BMP: the core header (16-bit sizes) or an information header of 16 to 124 bytes (32-bit
// sizes; rows stored top-down have a negative height), one plane, a known pixel depth.
TAnswer Bmp(const uint8_t* P, size_t N, TSize& S) {
    if (N < 2 || P[0] != 'B' || P[1] != 'M') return TAnswer::NotThisKind;
    if (N < 26) return TAnswer::Damaged;
    const uint32_t info = Le32(P + 14);
    if (info == 12) {
        if (Le16(P + 22) != 1 || !OneOf(Le16(P + 24), {1, 4, 8, 24})) return TAnswer::Damaged;
        return Told(S, Le16(P + 18), Le16(P + 20));
    }
    if (info < 16 || info > 124 || N < 30) return TAnswer::Damaged;
    const int64_t w = int32_t(Le32(P + 18)), h = int32_t(Le32(P + 22));
    if (Le16(P + 26) != 1 || !OneOf(Le16(P + 28), {0, 1, 2, 4, 8, 16, 24, 32, 64}) || w <= 0) return TAnswer::Damaged;
    return Told(S, uint64_t(w), uint64_t(h < 0 ? -h : h));
}

// TIFF and BigTIFF: the width and length tags of the first directory, wherever in the file
// the header points it (one read of its count, one of its entries).
TAnswer Tiff(TPieces& F, const uint8_t* P, size_t N, TSize& S) {
    if (N < 4) return TAnswer::NotThisKind;
    const bool little = P[0] == 'I' && P[1] == 'I';
    if (!little && !(P[0] == 'M' && P[1] == 'M')) return TAnswer::NotThisKind;
    const auto u16 = [little](const uint8_t* p) { return little ? Le16(p) : Be16(p); };
    const auto u32 = [little](const uint8_t* p) { return little ? Le32(p) : Be32(p); };
    const auto u64 = [little](const uint8_t* p) { return little ? Le64(p) : Be64(p); };
    const uint16_t magic = u16(P + 2);
    if (magic != 42 && magic != 43) return TAnswer::NotThisKind;
    const bool big = magic == 43;
    if (N < (big ? 16u : 8u) || (big && (u16(P + 4) != 8 || u16(P + 6) != 0))) return TAnswer::Damaged;
    const uint64_t directory = big ? u64(P + 8) : u32(P + 4);
    const size_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    uint8_t c[8];
    if (directory < (big ? 16u : 8u) || directory > uint64_t(F.FileSize) || !F.At(int64_t(directory), c, countBytes))
        return TAnswer::Damaged;
    const uint64_t count = big ? u64(c) : u16(c);
    // The count's read lay within the file: the room behind it does not wrap.
    const uint64_t room = (uint64_t(F.FileSize) - directory - countBytes) / entryBytes;
    const size_t n = size_t(std::min({count, room, kMaxTiffEntries}));
    if (n == 0) return TAnswer::Damaged;
    std::vector<uint8_t> entries(n * entryBytes);
    if (!F.At(int64_t(directory + countBytes), entries.data(), entries.size())) return TAnswer::Damaged;
    uint64_t size[2] = {0, 0};
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = entries.data() + i * entryBytes;
        const uint16_t tag = u16(e), type = u16(e + 2);
        if (tag != 256 && tag != 257) continue;
        const uint64_t values = big ? u64(e + 4) : u32(e + 4);
        const uint8_t* value = e + (big ? 12 : 8);
        if (values != 1) return TAnswer::Damaged;
        if (type == 3) size[tag - 256] = u16(value);
        else if (type == 4) size[tag - 256] = u32(value);
        else if (type == 16 && big) size[tag - 256] = u64(value);
        else return TAnswer::Damaged;
    }
    if (size[0] == 0 || size[1] == 0) return TAnswer::Damaged;
    return Told(S, size[0], size[1]);
}

// WebP: the first chunk, a lossy key frame (VP8), a lossless picture (VP8L) or the extended
// header's canvas (VP8X, whose area the format keeps within 32 bits).
TAnswer Webp(const uint8_t* P, size_t N, TSize& S) {
    if (N < 12 || std::memcmp(P, "RIFF", 4) != 0 || std::memcmp(P + 8, "WEBP", 4) != 0) return TAnswer::NotThisKind;
    if (N < 30) return TAnswer::Damaged;
    if (std::memcmp(P + 12, "VP8 ", 4) == 0) {
        if ((P[20] & 1) != 0 || P[23] != 0x9D || P[24] != 0x01 || P[25] != 0x2A) return TAnswer::Damaged;
        return Told(S, Le16(P + 26) & 0x3FFFu, Le16(P + 28) & 0x3FFFu);
    }
    if (std::memcmp(P + 12, "VP8L", 4) == 0) {
        const uint32_t bits = Le32(P + 21);
        if (P[20] != 0x2F || (bits >> 29) != 0) return TAnswer::Damaged;
        return Told(S, (bits & 0x3FFFu) + 1, ((bits >> 14) & 0x3FFFu) + 1);
    }
    if (std::memcmp(P + 12, "VP8X", 4) == 0) {
        const uint64_t w = uint64_t(Le24(P + 24)) + 1, h = uint64_t(Le24(P + 27)) + 1;
        if (w * h > 0xFFFFFFFFu) return TAnswer::Damaged;
        return Told(S, w, h);
    }
    return TAnswer::Damaged;
}

// Photoshop: version 1 (at most 30000 pixels a side) or 2 (the large document format, at
// most 300000), its reserved bytes 0, 1 to 56 channels, a known depth and colour mode.
TAnswer Psd(const uint8_t* P, size_t N, TSize& S) {
    if (N < 4 || std::memcmp(P, "8BPS", 4) != 0) return TAnswer::NotThisKind;
    if (N < 26) return TAnswer::Damaged;
    const uint16_t version = Be16(P + 4), channels = Be16(P + 12);
    if ((version != 1 && version != 2) || std::any_of(P + 6, P + 12, [](uint8_t b) { return b != 0; }) || channels < 1 ||
        channels > 56 || !OneOf(Be16(P + 22), {1, 8, 16, 32}) || Be16(P + 24) > 9)
        return TAnswer::Damaged;
    const uint32_t most = version == 1 ? 30000 : 300000;
    const uint32_t w = Be32(P + 18), h = Be32(P + 14);
    if (w > most || h > most) return TAnswer::Damaged;
    return Told(S, w, h);
}

// PCX (as the outside decoders tell it): the window from the minimum to the maximum corner.
TAnswer Pcx(const uint8_t* P, size_t N, TSize& S) {
    const char* coder = picturekinds::CoderByContent(P, N);
    if (!coder || std::strcmp(coder, "PCX") != 0) return TAnswer::NotThisKind;
    const uint16_t x0 = Le16(P + 4), y0 = Le16(P + 6), x1 = Le16(P + 8), y1 = Le16(P + 10);
    if (x1 < x0 || y1 < y0) return TAnswer::Damaged;
    return Told(S, uint64_t(x1 - x0) + 1, uint64_t(y1 - y0) + 1);
}

// SGI (512-byte header): run-length or verbatim, one or two bytes a channel, one to three
// dimensions (one: a single row).
TAnswer Sgi(const uint8_t* P, size_t N, TSize& S) {
    if (N < 512 || Be16(P) != 474) return TAnswer::NotThisKind;
    const uint16_t dimensions = Be16(P + 4);
    if (P[2] > 1 || (P[3] != 1 && P[3] != 2) || dimensions < 1 || dimensions > 3) return TAnswer::Damaged;
    return Told(S, Be16(P + 6), dimensions == 1 ? 1 : Be16(P + 8));
}

TAnswer Softimage(const uint8_t* P, size_t N, TSize& S) {
    if (!picturekinds::IsSoftimage(P, N)) return TAnswer::NotThisKind;
    return Told(S, Be16(P + 92), Be16(P + 94));
}

// Icons and cursors: the largest picture of the directory, by its entry or, for a PNG
// picture, by the PNG's own header (an entry says at most 256 x 256). Every entry lies within
// the file, behind the directory.
TAnswer Icon(TPieces& F, const uint8_t* P, size_t N, TSize& S) {
    if (N < 6 || Le16(P) != 0 || (Le16(P + 2) != 1 && Le16(P + 2) != 2)) return TAnswer::Damaged;
    const uint16_t count = Le16(P + 4);
    const uint64_t directoryEnd = 6 + 16 * uint64_t(count);
    if (count == 0 || directoryEnd > N) return TAnswer::Damaged;
    TSize best;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = P + 6 + 16 * size_t(i);
        const uint64_t bytes = Le32(e + 8), at = Le32(e + 12);
        if ((e[3] != 0 && e[3] != 255) || bytes == 0 || at < directoryEnd || at + bytes > uint64_t(F.FileSize))
            return TAnswer::Damaged;
        TSize s{e[0] ? e[0] : 256u, e[1] ? e[1] : 256u};
        uint8_t png[33];
        TSize inside;
        if (bytes >= sizeof png && F.At(int64_t(at), png, sizeof png) && Png(png, sizeof png, inside) == TAnswer::Told)
            s = inside;
        if (s.W * s.H > best.W * best.H) best = s;
    }
    S = best;
    return TAnswer::Told;
}

// Targa (no signature): a known picture type with the colour map it needs, a known depth.
TAnswer Tga(const uint8_t* P, size_t N, TSize& S) {
    if (N < 18) return TAnswer::Damaged;
    const uint8_t mapType = P[1], type = P[2];
    const bool mapped = type == 1 || type == 9 || type == 32 || type == 33;
    if (mapType > 1 || !OneOf(type, {1, 2, 3, 9, 10, 11, 32, 33}) || (mapped && mapType != 1) ||
        (mapType == 1 && !OneOf(P[7], {15, 16, 24, 32})) || !OneOf(P[16], {1, 8, 15, 16, 24, 32}))
        return TAnswer::Damaged;
    return Told(S, Le16(P + 12), Le16(P + 14));
}

// Dr. Halo: width, height, a reserved word 0.
TAnswer Cut(const uint8_t* P, size_t N, TSize& S) {
    if (N < 6 || Le16(P + 4) != 0) return TAnswer::Damaged;
    return Told(S, Le16(P), Le16(P + 2));
}

// Wavefront: the active window (left, right, bottom, top, signed) and at least one channel.
TAnswer Rla(const uint8_t* P, size_t N, TSize& S) {
    if (N < 28) return TAnswer::Damaged;
    const int64_t left = int16_t(Be16(P + 8)), right = int16_t(Be16(P + 10)), bottom = int16_t(Be16(P + 12)),
                  top = int16_t(Be16(P + 14));
    if (right < left || top < bottom || int16_t(Be16(P + 20)) < 1) return TAnswer::Damaged;
    return Told(S, uint64_t(right - left + 1), uint64_t(top - bottom + 1));
}

// A wireless bitmap: type 0, no extension headers, then width and height as multi-byte
// integers (seven bits a byte, at most four bytes).
TAnswer Wbmp(const uint8_t* P, size_t N, TSize& S) {
    if (N < 4 || P[0] != 0 || P[1] != 0) return TAnswer::Damaged;
    size_t i = 2;
    uint64_t v[2] = {0, 0};
    for (uint64_t& value : v) {
        for (int bytes = 0;; ++bytes) {
            if (i >= N || bytes == 4) return TAnswer::Damaged;
            value = value << 7 | (P[i] & 0x7F);
            if (!(P[i++] & 0x80)) break;
        }
    }
    return Told(S, v[0], v[1]);
}

// The portable pixmaps (P1 to P6): width and height as decimal numbers after the magic,
// blanks and comments between them.
TAnswer Pnm(const uint8_t* P, size_t N, TSize& S) {
    const auto blank = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    if (N < 3 || P[0] != 'P' || P[1] < '1' || P[1] > '6' || !(blank(P[2]) || P[2] == '#')) return TAnswer::NotThisKind;
    size_t i = 2;
    uint64_t v[2] = {0, 0};
    for (uint64_t& value : v) {
        while (i < N && (blank(P[i]) || P[i] == '#')) {
            if (P[i] == '#')
                while (i < N && P[i] != '\n' && P[i] != '\r') ++i;
            else
                ++i;
        }
        int digits = 0;
        for (; i < N && P[i] >= '0' && P[i] <= '9'; ++i)
            if (++digits > 10) return TAnswer::Damaged;
            else value = value * 10 + uint64_t(P[i] - '0');
        if (digits == 0 || i >= N || !(blank(P[i]) || P[i] == '#')) return TAnswer::Damaged;
    }
    return Told(S, v[0], v[1]);
}

bool In(const std::string& Ext, std::initializer_list<const char*> List) {
    for (const char* e : List)
        if (Ext == e) return true;
    return false;
}

}  // namespace

bool PictureSizeFromHeader(const std::string& Ext, int64_t FileSize, const TPictureBytesAt& BytesAt,
                           TPictureHeaderSize& Size) {
    try {
        if (FileSize <= 0 || !BytesAt) return false;
        TPieces file(FileSize, BytesAt);
        std::array<uint8_t, kHeadBytes> head{};
        const size_t n = size_t(std::min<int64_t>(FileSize, int64_t(kHeadBytes)));
        if (!file.At(0, head.data(), n)) return false;
        const uint8_t* p = head.data();
        TSize s;
        TAnswer a = TAnswer::NotThisKind;
        // An icon's name decides, as for its decoder; the other kinds go by signature first,
        // as the decoders take them, then the kinds without one by name.
        if (Ext == "ico" || Ext == "cur") a = Icon(file, p, n, s);
        for (auto kind : {Png, Mng, Gif, Bmp, Webp, Psd, Pcx, Sgi, Softimage}) {
            if (a != TAnswer::NotThisKind) break;
            a = kind(p, n, s);
        }
        if (a == TAnswer::NotThisKind) a = Jpeg(file, p, n, s);
        if (a == TAnswer::NotThisKind) a = Tiff(file, p, n, s);
        if (a == TAnswer::NotThisKind) {
            if (In(Ext, {"tga", "icb", "vda", "vst", "win"})) a = Tga(p, n, s);
            else if (Ext == "cut") a = Cut(p, n, s);
            else if (Ext == "rla" || Ext == "rpf") a = Rla(p, n, s);
            else if (Ext == "wbmp") a = Wbmp(p, n, s);
            else if (Ext == "scr" && uint64_t(FileSize) == picturekinds::SpectrumScreenSize) a = Told(s, 256, 192);
            else a = Pnm(p, n, s);
        }
        if (a != TAnswer::Told || s.W < 1 || s.H < 1 || s.W > uint64_t(INT_MAX) || s.H > uint64_t(INT_MAX)) return false;
        Size = {int(s.W), int(s.H)};
        return true;
    } catch (...) {
        // A size the header cannot tell: the picture's size is said not to be known.
        return false;
    }
}

bool PictureSizeFromHeader(const std::string& Ext, const uint8_t* Data, size_t Count, TPictureHeaderSize& Size) {
    if (!Data) return false;
    return PictureSizeFromHeader(
        Ext, int64_t(Count),
        [Data](int64_t Offset, uint8_t* Buffer, size_t N) {
            std::memcpy(Buffer, Data + Offset, N);
            return true;
        },
        Size);
}
