// Which outside decoder a picture needs, by its signature or its extension: shared by the
// program (which asks the decoding helper only for these) and the helper itself. Plain C++,
// header only, nothing decoded here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

// Pictures of the kinds Qt reads are decoded in the program itself only up to this many
// pixels (16 megapixels: a 16-bit picture at 8 bytes a pixel then takes 128 MB). A larger one
// (a tiny compressed file may claim 100 million pixels) goes to the decoding helper, which
// answers it shrunk to the size asked for: the program never holds more than its answer.
inline constexpr int64_t MaxPixelsDecodedInProgram = int64_t(16) * 1000 * 1000;

// Camera RAW photos are decoded by LibRaw in the decoding helper only. The largest decoded, in
// pixels of the full sensor picture, and the most rows: a photo above either is refused before
// anything is unpacked.
inline constexpr int64_t MaxRAWPixels = int64_t(120) * 1000 * 1000;
inline constexpr int MaxRAWRows = 50000;

namespace picturekinds {

struct TCoder {
    const char* Coder;
    std::initializer_list<const char*> Extensions;
};

// The only ImageMagick coders a found picture may reach, and the extensions that name them
// when the content has no signature (Targa, Dr. Halo, ZX Spectrum and raw fax pages have
// none). Wavefront pictures (no signature either) go to OpenImageIO instead.
inline constexpr TCoder kCoders[] = {
    {"PCX", {"pcx", "pcc"}}, {"PSD", {"psd", "pdd"}}, {"SGI", {"sgi", "rgb", "rgba", "bw"}},
    {"PCD", {"pcd"}},        {"CUT", {"cut"}},        {"TGA", {"tga", "icb", "vda", "vst", "win"}},
    {"SCR", {"scr"}},        {"FAX", {"fax", "g3"}},
};

// The decoders of the helper for those larger pictures, by the name of Qt's reader: PNG and
// JPEG row by row into the size asked for, TIFF through libtiff, WebP through libwebp, which
// shrinks while it decodes, GIF, BMP and the portable pixmaps through ImageMagick's coder of
// the kind. The other kinds Qt reads (icons, XPM, MNG ...) are not decoded that large.
struct TLargeKind {
    const char* QtFormat;
    const char* Kind;
};
inline constexpr TLargeKind kLargeKinds[] = {
    {"png", "png"},          {"jpeg", "jpeg"},        {"tiff", "tiff"},        {"webp", "webp"},
    {"gif", "magick:GIF"},   {"bmp", "magick:BMP"},   {"pbm", "magick:PNM"},   {"pgm", "magick:PNM"},
    {"ppm", "magick:PNM"},
};
// ImageMagick's coders the helper may use for them (never chosen by a found file's name).
inline constexpr const char* kLargeCoders[] = {"GIF", "BMP", "PNM"};

// A ZX Spectrum screen: 6144 bytes of bitmap and 768 of colour attributes.
inline constexpr size_t SpectrumScreenSize = 6912;

inline uint16_t Be16(const uint8_t* P) { return uint16_t(P[0] << 8 | P[1]); }
inline uint16_t Le16(const uint8_t* P) { return uint16_t(P[1] << 8 | P[0]); }
inline uint32_t Le32(const uint8_t* P) { return uint32_t(Le16(P)) | uint32_t(Le16(P + 2)) << 16; }

inline bool IsTiff(const uint8_t* Data, size_t Size) {
    return Size >= 4 && (std::memcmp(Data, "II*\0", 4) == 0 || std::memcmp(Data, "MM\0*", 4) == 0);
}

// A Windows metafile: the placeable header, or the plain header (memory or disk metafile,
// nine words long, version 1.0 or 3.0).
inline bool IsWmf(const uint8_t* Data, size_t Size) {
    if (Size >= 22 && std::memcmp(Data, "\xD7\xCD\xC6\x9A", 4) == 0) return true;
    return Size >= 18 && (Le16(Data) == 1 || Le16(Data) == 2) && Le16(Data + 2) == 9 &&
           (Le16(Data + 4) == 0x0300 || Le16(Data + 4) == 0x0100);
}

// An enhanced metafile: its header record (type 1, at least 88 bytes long, within the bytes)
// with the signature " EMF".
inline bool IsEmf(const uint8_t* Data, size_t Size) {
    return Size >= 88 && Le32(Data) == 1 && Le32(Data + 4) >= 88 && Le32(Data + 4) <= Size &&
           std::memcmp(Data + 40, " EMF", 4) == 0;
}

// A Softimage picture: its magic number and "PICT" after the comment.
inline bool IsSoftimage(const uint8_t* Data, size_t Size) {
    return Size >= 104 && std::memcmp(Data, "\x53\x80\xF6\x34", 4) == 0 && std::memcmp(Data + 88, "PICT", 4) == 0;
}

// The coder the content names by its signature; null when it has none of them.
inline const char* CoderByContent(const uint8_t* Data, size_t Size) {
    if (Size >= 26 && std::memcmp(Data, "8BPS", 4) == 0 && (Be16(Data + 4) == 1 || Be16(Data + 4) == 2)) return "PSD";
    if (Size >= 512 && Be16(Data) == 474) return "SGI";
    if (Size >= 2048 + 7 && std::memcmp(Data + 2048, "PCD_IPI", 7) == 0) return "PCD";
    if (Size >= 128 && Data[0] == 0x0A && Data[1] <= 5 && Data[1] != 1 && Data[2] == 1 &&
        (Data[3] == 1 || Data[3] == 2 || Data[3] == 4 || Data[3] == 8))
        return "PCX";
    return nullptr;
}

}  // namespace picturekinds

// The decoder a picture needs: "magick:CODER" (CODER a coder of kCoders), "wmf", "emf",
// "rla" or "softimage", chosen by the content where the kind has a signature, else by the
// extension Ext (lower case, no dot); empty when none of the outside decoders reads it. A
// metafile's extension names either kind of metafile; its header tells which.
inline std::string ForeignPictureKind(const std::string& Ext, const uint8_t* Data, size_t Size) {
    using namespace picturekinds;
    if (!Data || Size == 0) return {};
    if (IsSoftimage(Data, Size)) return "softimage";
    if (const char* coder = CoderByContent(Data, Size)) return std::string("magick:") + coder;
    if (Ext == "wmf" || Ext == "emf") return IsEmf(Data, Size) ? "emf" : "wmf";
    if (Ext == "rla" || Ext == "rpf") return "rla";
    for (const TCoder& c : kCoders)
        for (const char* e : c.Extensions)
            if (Ext == e) return std::string("magick:") + c.Coder;
    return {};
}

// The helper's kind for a picture of Qt's reader QtFormat that is too large to be decoded in
// the program; empty when the helper has none (the picture is then not shown).
inline std::string LargePictureKind(const std::string& QtFormat) {
    for (const picturekinds::TLargeKind& k : picturekinds::kLargeKinds)
        if (QtFormat == k.QtFormat) return k.Kind;
    return {};
}

// The kinds whose libraries start threads of their own (Pango draws a metafile's text on one,
// OpenImageIO keeps a pool): the helper answers them in its "picture-threads" request, the
// only one that may start threads.
inline bool PictureKindStartsThreads(const std::string& Kind) {
    return Kind == "emf" || Kind == "rla" || Kind == "softimage";
}
