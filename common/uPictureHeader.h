// The size a picture's own header tells, for the pictures the preview cannot show (above its
// limits, or damaged past their header): the information panel and the details still give
// their size. Plain C++, a pure function over a reader of the file's bytes.
//
// Found bytes are hostile: every piece read lies within the file, the reads stay within a
// fixed budget of pieces and bytes (a walk over a JPEG's segments or a TIFF's directory ends
// there), no length found in the file sizes an allocation, and a header whose fields do not
// hold together, or that claims more than its kind can hold, tells no size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Reads Count bytes at Offset into Buffer; true only when all of them were read. The offsets
// asked for always lie within the file.
using TPictureBytesAt = std::function<bool(int64_t Offset, uint8_t* Buffer, size_t Count)>;

struct TPictureHeaderSize {
    int Width = 0;
    int Height = 0;
};

// The size the header of a picture of FileSize bytes tells, the picture named with extension
// Ext (lower case, no dot): icons and cursors by the extension, as their decoder takes them;
// the others by their signature where their kind has one (PNG, MNG and JNG, GIF, JPEG, BMP,
// TIFF and BigTIFF, WebP, Photoshop, PCX, SGI, Softimage, the portable pixmaps), else by the
// extension (Targa, Dr. Halo, Wavefront, ZX Spectrum screens, wireless bitmaps). False when
// there is none, or it does not hold together.
bool PictureSizeFromHeader(const std::string& Ext, int64_t FileSize, const TPictureBytesAt& BytesAt,
                           TPictureHeaderSize& Size);
// The same over bytes in memory.
bool PictureSizeFromHeader(const std::string& Ext, const uint8_t* Data, size_t Count, TPictureHeaderSize& Size);
