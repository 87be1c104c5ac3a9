// Pictures of the kinds Qt reads that are too large for the program (MaxPixelsDecodedInProgram):
// PNG through libpng and JPEG through libjpeg row by row, each row added into the box as it
// comes, so that a picture of 100 million pixels costs a few rows and its box; TIFF through
// libtiff's RGBA reader, and WebP through libwebp, which shrinks while it decodes. GIF and BMP
// go to ImageMagick (dPictures.cpp).
#include "decode/foreign/dPictures.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

namespace {

bool Fail(std::string& Why, const std::string& Text) {
    Why = Text;
    return false;
}

// Makes Out the blank picture a Width x Height picture takes in Box (its own size recorded).
void StartPictureInBox(uint32_t Width, uint32_t Height, const TPictureBox& Box, TForeignPicture& Out) {
    FitPictureSize(Width, Height, Box, Out.Width, Out.Height);
    Out.FullWidth = Width;
    Out.FullHeight = Height;
    Out.Pixels.assign(size_t(Out.Width) * Out.Height, 0);
}

// Adds the rows of a Width x Height picture, top to bottom, into the picture's size in Box:
// each pixel of the box the average of the pixels it covers (the mapping of
// ShrinkPictureToBox), so only one row of sums is held.
class TRowShrinker {
public:
    TRowShrinker(uint32_t Width, uint32_t Height, const TPictureBox& Box, TForeignPicture& Out)
        : FWidth(Width), FHeight(Height), FOut(Out) {
        StartPictureInBox(Width, Height, Box, Out);
        FOutWidth = Out.Width;
        FOutHeight = Out.Height;
        FSums.assign(size_t(FOutWidth) * 4, 0);
        // The box is never wider than the picture: its columns cut the row into runs.
        FColumn.resize(Width);
        for (uint32_t dx = 0; dx < FOutWidth; ++dx) {
            const uint32_t x1 = dx + 1 == FOutWidth ? Width : uint32_t(uint64_t(dx + 1) * Width / FOutWidth);
            for (uint32_t x = uint32_t(uint64_t(dx) * Width / FOutWidth); x < x1; ++x) FColumn[x] = dx;
        }
        FCount.assign(FOutWidth, 0);
    }
    // Row Y (from the top) of 0xAARRGGBB pixels.
    void AddRow(uint32_t Y, const uint32_t* Row) {
        const uint32_t dy = DestRow(Y);
        if (dy != FRow) Flush();
        FRow = dy;
        for (uint32_t x = 0; x < FWidth; ++x) {
            const uint32_t p = Row[x];
            uint64_t* s = FSums.data() + size_t(FColumn[x]) * 4;
            s[0] += p >> 24;
            s[1] += (p >> 16) & 0xFF;
            s[2] += (p >> 8) & 0xFF;
            s[3] += p & 0xFF;
            ++FCount[FColumn[x]];
        }
    }
    void Finish() { Flush(); }

private:
    // The row of the box the picture's row Y falls in: the last whose first row is at most Y.
    uint32_t DestRow(uint32_t Y) const {
        uint32_t dy = uint32_t(uint64_t(Y) * FOutHeight / FHeight);
        while (dy + 1 < FOutHeight && uint64_t(dy + 1) * FHeight / FOutHeight <= Y) ++dy;
        while (dy > 0 && uint64_t(dy) * FHeight / FOutHeight > Y) --dy;
        return dy;
    }
    void Flush() {
        if (FRow >= FOutHeight) return;
        uint32_t* out = FOut.Pixels.data() + size_t(FRow) * FOutWidth;
        for (uint32_t dx = 0; dx < FOutWidth; ++dx) {
            const uint64_t n = FCount[dx];
            const uint64_t* s = FSums.data() + size_t(dx) * 4;
            if (n) out[dx] = uint32_t(s[0] / n) << 24 | uint32_t(s[1] / n) << 16 | uint32_t(s[2] / n) << 8 | uint32_t(s[3] / n);
        }
        std::fill(FSums.begin(), FSums.end(), 0);
        std::fill(FCount.begin(), FCount.end(), 0);
        FRow = UINT32_MAX;
    }
    uint32_t FWidth, FHeight, FOutWidth = 0, FOutHeight = 0;
    TForeignPicture& FOut;
    std::vector<uint64_t> FSums;
    std::vector<uint32_t> FColumn;
    std::vector<uint32_t> FCount;
    uint32_t FRow = UINT32_MAX;
};

bool WithinLimit(uint64_t Width, uint64_t Height, int64_t MaxPixels) {
    return Width >= 1 && Height >= 1 && Width <= 0x7FFFFFFF && Height <= 0x7FFFFFFF &&
           Width <= uint64_t(MaxPixels) / Height;
}

// ---- PNG

struct TPngMemory {
    const uint8_t* Data;
    size_t Size;
    size_t Position;
    char Why[200];
};

void PngRead(png_structp Png, png_bytep Buffer, png_size_t Count) {
    auto* m = static_cast<TPngMemory*>(png_get_io_ptr(Png));
    if (Count > m->Size - m->Position) png_error(Png, "the picture ends early");
    std::memcpy(Buffer, m->Data + m->Position, Count);
    m->Position += Count;
}
void PngError(png_structp Png, png_const_charp Message) {
    auto* m = static_cast<TPngMemory*>(png_get_io_ptr(Png));
    std::snprintf(m->Why, sizeof m->Why, "%s", Message ? Message : "damaged picture");
    png_longjmp(Png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// The work between setjmp and a libpng error: nothing here owns memory that the jump would
// leak (the rows are in vectors of the caller).
bool ReadPngRows(png_structp Png, png_infop Info, int64_t MaxPixels, const TPictureBox& Box, TForeignPicture& Out,
                 std::vector<uint32_t>& Row, std::vector<uint32_t>& Whole, std::string& Why) {
    png_read_info(Png, Info);
    const png_uint_32 w = png_get_image_width(Png, Info), h = png_get_image_height(Png, Info);
    if (!WithinLimit(w, h, MaxPixels)) return Fail(Why, "no picture, or more pixels than allowed");
    // Every form to 8-bit blue, green, red, alpha bytes: 0xAARRGGBB words on this machine.
    png_set_expand(Png);
    png_set_scale_16(Png);
    png_set_gray_to_rgb(Png);
    png_set_bgr(Png);
    png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    if (png_get_rowbytes(Png, Info) != size_t(w) * 4) return Fail(Why, "unexpected row size");
    TRowShrinker shrink(w, h, Box, Out);
    if (passes > 1) {
        // An interlaced picture comes in passes over the whole picture: it is held whole.
        Whole.assign(size_t(w) * h, 0);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < h; ++y) png_read_row(Png, reinterpret_cast<png_bytep>(Whole.data() + size_t(y) * w), nullptr);
        for (png_uint_32 y = 0; y < h; ++y) shrink.AddRow(y, Whole.data() + size_t(y) * w);
    } else {
        Row.assign(w, 0);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(Png, reinterpret_cast<png_bytep>(Row.data()), nullptr);
            shrink.AddRow(y, Row.data());
        }
    }
    shrink.Finish();
    return true;
}

bool DecodePng(const uint8_t* Data, size_t Size, int64_t MaxPixels, const TPictureBox& Box, TForeignPicture& Out,
               std::string& Why) {
    if (Size < 8 || png_sig_cmp(Data, 0, 8) != 0) return Fail(Why, "not a PNG picture");
    TPngMemory m{Data, Size, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m, PngError, PngWarning);
    if (!png) return Fail(Why, "libpng did not start");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Fail(Why, "libpng did not start");
    }
    png_set_read_fn(png, &m, PngRead);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    std::vector<uint32_t> row, whole;
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        ok = ReadPngRows(png, info, MaxPixels, Box, Out, row, whole, Why);
    } else {
        Why = m.Why[0] ? m.Why : "damaged picture";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) Out = {};
    return ok;
}

// ---- JPEG

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Why[JMSG_LENGTH_MAX];
};

void JpegError(j_common_ptr Info) {
    auto* e = reinterpret_cast<TJpegError*>(Info->err);
    Info->err->format_message(Info, e->Why);
    std::longjmp(e->Jump, 1);
}
void JpegMessage(j_common_ptr, int) {}

bool ReadJpegRows(jpeg_decompress_struct& Jpeg, int64_t MaxPixels, const TPictureBox& Box, TForeignPicture& Out,
                  std::vector<uint8_t>& Row, std::vector<uint32_t>& Pixels, std::string& Why) {
    jpeg_read_header(&Jpeg, TRUE);
    const uint32_t w = Jpeg.image_width, h = Jpeg.image_height;
    if (!WithinLimit(w, h, MaxPixels)) return Fail(Why, "no picture, or more pixels than allowed");
    uint32_t fw = 0, fh = 0;
    FitPictureSize(w, h, Box, fw, fh);
    // libjpeg shrinks by 1/2, 1/4 or 1/8 while it decodes: the smallest that still covers the box.
    Jpeg.scale_num = 1;
    Jpeg.scale_denom = 1;
    for (unsigned d = 8; d > 1; d /= 2)
        if (uint64_t(w) / d >= fw && uint64_t(h) / d >= fh) {
            Jpeg.scale_denom = d;
            break;
        }
    const bool cmyk = Jpeg.jpeg_color_space == JCS_CMYK || Jpeg.jpeg_color_space == JCS_YCCK;
    Jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&Jpeg);
    const uint32_t ow = Jpeg.output_width, oh = Jpeg.output_height;
    if (ow < 1 || oh < 1 || Jpeg.output_components != 4) return Fail(Why, "unexpected output");
    TRowShrinker shrink(ow, oh, Box, Out);
    Row.assign(size_t(ow) * 4, 0);
    Pixels.assign(ow, 0);
    while (Jpeg.output_scanline < oh) {
        const uint32_t y = Jpeg.output_scanline;
        JSAMPROW rows[1] = {Row.data()};
        if (jpeg_read_scanlines(&Jpeg, rows, 1) != 1) return Fail(Why, "the picture ends early");
        if (cmyk) {
            // As most programs write CMYK JPEG (Adobe's): the inks stored inverted.
            for (uint32_t x = 0; x < ow; ++x) {
                const uint8_t* p = Row.data() + size_t(x) * 4;
                const uint32_t k = p[3];
                Pixels[x] = 0xFF000000u | (p[0] * k / 255) << 16 | (p[1] * k / 255) << 8 | (p[2] * k / 255);
            }
        } else {
            std::memcpy(Pixels.data(), Row.data(), Row.size());
        }
        shrink.AddRow(y, Pixels.data());
    }
    shrink.Finish();
    Out.FullWidth = w;
    Out.FullHeight = h;
    jpeg_finish_decompress(&Jpeg);
    return true;
}

bool DecodeJpeg(const uint8_t* Data, size_t Size, int64_t MaxPixels, const TPictureBox& Box, TForeignPicture& Out,
                std::string& Why) {
    jpeg_decompress_struct jpeg{};
    TJpegError error{};
    jpeg.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegError;
    error.Manager.emit_message = JpegMessage;
    std::vector<uint8_t> row;
    std::vector<uint32_t> pixels;
    bool ok = false;
    if (setjmp(error.Jump) == 0) {
        jpeg_create_decompress(&jpeg);
        jpeg_mem_src(&jpeg, Data, static_cast<unsigned long>(Size));
        ok = ReadJpegRows(jpeg, MaxPixels, Box, Out, row, pixels, Why);
    } else {
        Why = error.Why[0] ? error.Why : "damaged picture";
    }
    jpeg_destroy_decompress(&jpeg);
    if (!ok) Out = {};
    return ok;
}

// ---- TIFF

int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The first page, read whole by libtiff's RGBA reader (every compression and layout it
// knows), then shrunk.
bool DecodeTiff(const std::string& Path, int64_t MaxPixels, const TPictureBox& Box, TForeignPicture& Out, std::string& Why) {
    if (Path.empty()) return Fail(Why, "no path to the bytes");
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return Fail(Why, "libtiff did not start");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MaxPixels) * 4);
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
    TIFF* tif = TIFFOpenExt(Path.c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
    if (!tif) return Fail(Why, "not a TIFF picture");
    uint32_t w = 0, h = 0;
    bool ok = false;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) != 1 ||
        !WithinLimit(w, h, MaxPixels)) {
        Why = "no picture, or more pixels than allowed";
    } else {
        Out.Width = w;
        Out.Height = h;
        Out.Pixels.assign(size_t(w) * h, 0);
        if (TIFFReadRGBAImageOriented(tif, w, h, Out.Pixels.data(), ORIENTATION_TOPLEFT, 0) == 1) {
            // libtiff's words hold red in the low byte: swapped to 0xAARRGGBB.
            for (uint32_t& p : Out.Pixels) p = (p & 0xFF00FF00u) | (p & 0xFF) << 16 | (p >> 16 & 0xFF);
            ShrinkPictureToBox(Out, Box);
            ok = true;
        } else {
            Why = "damaged picture";
        }
    }
    TIFFClose(tif);
    if (!ok) Out = {};
    return ok;
}

// ---- WebP

bool DecodeWebp(const uint8_t* Data, size_t Size, int64_t MaxPixels, const TPictureBox& Box, TForeignPicture& Out,
                std::string& Why) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Fail(Why, "libwebp did not start");
    if (WebPGetFeatures(Data, Size, &config.input) != VP8_STATUS_OK) return Fail(Why, "not a WebP picture");
    const uint32_t w = uint32_t(config.input.width), h = uint32_t(config.input.height);
    if (!WithinLimit(w, h, MaxPixels)) return Fail(Why, "no picture, or more pixels than allowed");
    StartPictureInBox(w, h, Box, Out);
    const uint32_t fw = Out.Width, fh = Out.Height;
    if (fw != w || fh != h) {
        config.options.use_scaling = 1;
        config.options.scaled_width = int(fw);
        config.options.scaled_height = int(fh);
    }
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(Out.Pixels.data());
    config.output.u.RGBA.stride = int(fw) * 4;
    config.output.u.RGBA.size = Out.Pixels.size() * 4;
    const VP8StatusCode status = WebPDecode(Data, Size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        Out = {};
        return Fail(Why, "damaged picture");
    }
    return true;
}

}  // namespace

bool DecodeLargePicture(const std::string& Kind, const uint8_t* Data, size_t Size, const std::string& Path,
                        int64_t MaxPixels, TForeignPicture& Out, std::string& Why, const TPictureBox& Box) {
    if (Kind == "png") return DecodePng(Data, Size, MaxPixels, Box, Out, Why);
    if (Kind == "jpeg") return DecodeJpeg(Data, Size, MaxPixels, Box, Out, Why);
    if (Kind == "tiff") return DecodeTiff(Path, MaxPixels, Box, Out, Why);
    if (Kind == "webp") return DecodeWebp(Data, Size, MaxPixels, Box, Out, Why);
    return Fail(Why, "unknown kind of picture");
}
