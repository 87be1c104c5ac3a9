// Pictures that no Qt reader decodes, through outside libraries: ImageMagick's Magick++ for
// PCX, Photoshop, SGI, Kodak Photo CD, Dr. Halo, Targa (every form), ZX Spectrum screens and
// raw Group 3 fax pages; OpenImageIO for Wavefront and Softimage pictures; libwmf for Windows metafiles;
// libemf2svg and librsvg for enhanced metafiles. Plain C++ without Qt, so that these
// libraries, which have a long record of faults on hostile files, can run in the decoding
// helper process.
//
// A picture whose header claims more than MaxPixels pixels is refused before its pixels are
// decoded or allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/uPictureKinds.h"

// A decoded picture: Width x Height 32-bit pixels 0xAARRGGBB in host order, rows top to
// bottom (the layout of QImage::Format_ARGB32).
struct TForeignPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint32_t> Pixels;
    // The picture's own size; above Width x Height when it was shrunk to a box.
    uint32_t FullWidth = 0;
    uint32_t FullHeight = 0;
};

// A box a picture is shrunk into, keeping its proportions; 0 x 0: the picture at its own size.
struct TPictureBox {
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool Any() const { return Width > 0 && Height > 0; }
};

// The size a Width x Height picture takes in Box: its own when it fits (or Box is empty),
// else shrunk keeping its proportions, at least 1 x 1.
void FitPictureSize(uint32_t Width, uint32_t Height, const TPictureBox& Box, uint32_t& FitWidth, uint32_t& FitHeight);
// Shrinks a decoded picture into Box, each pixel the average of those it covers; records the
// picture's own size in FullWidth and FullHeight.
void ShrinkPictureToBox(TForeignPicture& Picture, const TPictureBox& Box);

// Decodes the bytes with the decoder Kind names; Path opens the same bytes for a library that
// reads only files (empty: none, and such kinds fail). False (with Why) when the bytes are
// not of that kind, are damaged, or claim more than MaxPixels pixels. With a Box the picture
// comes shrunk into it (metafiles are drawn at that size), its own size in FullWidth and
// FullHeight.
bool DecodeForeignPicture(const std::string& Kind, const uint8_t* Data, size_t Size, const std::string& Path,
                          int64_t MaxPixels, TForeignPicture& Picture, std::string& Why, const TPictureBox& Box = {});

// A picture of a kind Qt reads, too large to be decoded in the program
// (MaxPixelsDecodedInProgram): Kind "png" or "jpeg" decoded row by row straight into Box,
// "tiff" (through the file at Path) or "webp" (libwebp shrinks while it decodes)
// (decode/foreign/dLargePictures.cpp).
bool DecodeLargePicture(const std::string& Kind, const uint8_t* Data, size_t Size, const std::string& Path,
                        int64_t MaxPixels, TForeignPicture& Out, std::string& Why, const TPictureBox& Box);
// An enhanced metafile drawn by libemf2svg and librsvg (decode/foreign/dEmf.cpp), the kind
// "emf" of DecodeForeignPicture.
bool DecodeEmf(const uint8_t* Data, size_t Size, int64_t MaxPixels, TForeignPicture& Out, std::string& Why,
               const TPictureBox& Box = {});
// A Wavefront RLA/RPF ("rla") or Softimage ("softimage") picture through OpenImageIO's reader
// of that Format, which opens only the file at Path. OpenImageIO is a module of its own
// (decode/foreign/dOpenImageIO.cpp), loaded from beside the helper on the first call; false
// when it is missing.
bool DecodeWithOpenImageIO(const std::string& Format, const std::string& Path, int64_t MaxPixels, TForeignPicture& Out,
                           std::string& Why);
