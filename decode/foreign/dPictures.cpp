// Pictures through ImageMagick's Magick++ and libwmf (see dPictures.h).
//
// ImageMagick rather than GraphicsMagick: Debian's GraphicsMagick has no Photoshop and no
// ZX Spectrum coder, and ImageMagick's libraries are already installed with the tools that
// make the test pictures. Neither Debian build reads Windows metafiles, so libwmf draws them,
// and libemf2svg with librsvg the enhanced ones (dEmf.cpp).
#include "decode/foreign/dPictures.h"

#include "decode/dFence.h"

#include <Magick++.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

using namespace picturekinds;

void InitMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        // One thread, no pixel cache on disk; the helper's own limits bound memory and time.
        Magick::ResourceLimits::thread(1);
        Magick::ResourceLimits::disk(0);
        Magick::ResourceLimits::listLength(16);
        MagickCore::SetMagickResourceLimit(MagickCore::TimeResource, 60);
    });
}

bool Fail(std::string& Why, const std::string& Text) {
    Why = Text;
    return false;
}

// Reads with Coder only, warnings kept quiet (a damaged file still shows what it holds).
// Of a Photoshop file only the merged picture, not every layer; a Photo CD file gives its
// base picture (768 x 512), its default.
void Prepare(Magick::Image& Image, const std::string& Coder) {
    Image.quiet(true);
    if (Coder == "PSD") {
        Image.subImage(0);
        Image.subRange(1);
    }
    Image.magick(Coder);
}

bool DecodeWithMagick(const std::string& Coder, const uint8_t* Data, size_t Size, int64_t MaxPixels, TForeignPicture& Out,
                      std::string& Why) {
    if (Coder == "SCR" && Size != SpectrumScreenSize) return Fail(Why, "not a ZX Spectrum screen");
    if (Coder == "FAX" && IsTiff(Data, Size)) return Fail(Why, "a TIFF, not a raw fax page");
    InitMagick();
    // The longest side a picture within the limit can have is bounded too, so a coder that
    // allocates a row before it knows the height stops early.
    Magick::ResourceLimits::width(MagickCore::MagickSizeType(MaxPixels));
    Magick::ResourceLimits::height(MagickCore::MagickSizeType(MaxPixels));
    Magick::ResourceLimits::area(MagickCore::MagickSizeType(MaxPixels));
    try {
        const Magick::Blob blob(Data, Size);
        {
            // The header first: its dimensions are checked before any pixel is decoded.
            Magick::Image header;
            Prepare(header, Coder);
            header.ping(blob);
            const int64_t w = int64_t(header.columns()), h = int64_t(header.rows());
            if (w < 1 || h < 1) return Fail(Why, "no picture");
            if (w > MaxPixels / h) return Fail(Why, "more pixels than allowed");
        }
        Magick::Image image;
        Prepare(image, Coder);
        image.read(blob);
        // ImageMagick keeps a Targa file's rows in the order stored and only notes where its
        // origin lies: most programs store the bottom row first.
        if (Coder == "TGA") image.autoOrient();
        const size_t w = image.columns(), h = image.rows();
        if (w < 1 || h < 1 || int64_t(w) > MaxPixels / int64_t(h)) return Fail(Why, "no picture");
        const Magick::ColorspaceType space = image.colorSpace();
        if (space != Magick::sRGBColorspace && space != Magick::RGBColorspace && space != Magick::GRAYColorspace &&
            space != Magick::TransparentColorspace && space != Magick::UndefinedColorspace)
            image.colorSpace(Magick::sRGBColorspace);
        Out.Width = uint32_t(w);
        Out.Height = uint32_t(h);
        Out.Pixels.assign(w * h, 0);
        // Blue, green, red and alpha bytes are 0xAARRGGBB words on this little-endian machine.
        image.write(0, 0, w, h, "BGRA", Magick::CharPixel, Out.Pixels.data());
        if (!image.matte())
            for (uint32_t& p : Out.Pixels) p |= 0xFF000000u;
        return true;
    } catch (const Magick::Exception& e) {
        Out = {};
        return Fail(Why, e.what());
    }
}

bool DecodeWmf(const uint8_t* Data, size_t Size, int64_t MaxPixels, TForeignPicture& Out, std::string& Why,
               const TPictureBox& Box) {
    if (!IsWmf(Data, Size)) return Fail(Why, "not a Windows metafile");
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api) wmf_api_destroy(api);
        return Fail(Why, "libwmf did not start");
    }
    std::vector<unsigned char> copy(Data, Data + Size);
    bool ok = false;
    wmfD_Rect box{};
    unsigned int w = 0, h = 0;
    if (wmf_mem_open(api, copy.data(), long(copy.size())) != wmf_E_None || wmf_scan(api, 0, &box) != wmf_E_None ||
        wmf_display_size(api, &w, &h, 96, 96) != wmf_E_None) {
        Why = "damaged metafile";
    } else if (w < 1 || h < 1 || int64_t(w) > MaxPixels / int64_t(h)) {
        Why = "no picture, or more pixels than allowed";
    } else {
        // Drawn straight at the size asked for: a metafile claiming a large page costs no
        // more than its picture in the box.
        const uint32_t fullWidth = w, fullHeight = h;
        FitPictureSize(fullWidth, fullHeight, Box, w, h);
        wmf_gd_t* device = WMF_GD_GetData(api);
        device->type = wmf_gd_image;
        device->bbox = box;
        device->width = w;
        device->height = h;
        const int* pixels = nullptr;
        if (wmf_play(api, 0, &box) == wmf_E_None && device->gd_image) pixels = wmf_gd_image_pixels(device->gd_image);
        if (!pixels) {
            Why = "damaged metafile";
        } else {
            Out.Width = w;
            Out.Height = h;
            Out.FullWidth = fullWidth;
            Out.FullHeight = fullHeight;
            Out.Pixels.resize(size_t(w) * h);
            // gd's true colour: 7 bits of transparency (0 opaque) above red, green and blue.
            for (size_t i = 0; i < Out.Pixels.size(); ++i) {
                const uint32_t p = uint32_t(pixels[i]);
                const uint32_t clear = (p >> 24) & 0x7F;
                Out.Pixels[i] = ((255 - clear * 255 / 127) << 24) | (p & 0xFFFFFF);
            }
            ok = true;
        }
    }
    wmf_api_destroy(api);
    return ok;
}

using TOpenImageIODecoder = bool (*)(const std::string&, const std::string&, int64_t, TForeignPicture&, std::string&);

}  // namespace

void FitPictureSize(uint32_t Width, uint32_t Height, const TPictureBox& Box, uint32_t& FitWidth, uint32_t& FitHeight) {
    FitWidth = Width;
    FitHeight = Height;
    if (!Box.Any() || Width == 0 || Height == 0 || (Width <= Box.Width && Height <= Box.Height)) return;
    // As Qt scales a size keeping its proportions.
    const uint64_t byHeight = uint64_t(Box.Height) * Width / Height;
    if (byHeight <= Box.Width) {
        FitWidth = uint32_t(byHeight);
        FitHeight = Box.Height;
    } else {
        FitWidth = Box.Width;
        FitHeight = uint32_t(uint64_t(Box.Width) * Height / Width);
    }
    FitWidth = std::max<uint32_t>(FitWidth, 1);
    FitHeight = std::max<uint32_t>(FitHeight, 1);
}

void ShrinkPictureToBox(TForeignPicture& Picture, const TPictureBox& Box) {
    const uint32_t w = Picture.Width, h = Picture.Height;
    if (Picture.FullWidth == 0 || Picture.FullHeight == 0) {
        Picture.FullWidth = w;
        Picture.FullHeight = h;
    }
    uint32_t fw = 0, fh = 0;
    FitPictureSize(w, h, Box, fw, fh);
    if ((fw == w && fh == h) || Picture.Pixels.size() != size_t(w) * h) return;
    std::vector<uint32_t> out(size_t(fw) * fh);
    std::vector<uint64_t> sums(size_t(fw) * 4);
    for (uint32_t dy = 0; dy < fh; ++dy) {
        const uint32_t y0 = uint32_t(uint64_t(dy) * h / fh), y1 = std::max(y0 + 1, uint32_t(uint64_t(dy + 1) * h / fh));
        std::fill(sums.begin(), sums.end(), 0);
        for (uint32_t y = y0; y < y1; ++y) {
            const uint32_t* row = Picture.Pixels.data() + size_t(y) * w;
            for (uint32_t dx = 0; dx < fw; ++dx) {
                const uint32_t x0 = uint32_t(uint64_t(dx) * w / fw), x1 = std::max(x0 + 1, uint32_t(uint64_t(dx + 1) * w / fw));
                uint64_t* s = sums.data() + size_t(dx) * 4;
                for (uint32_t x = x0; x < x1; ++x) {
                    const uint32_t p = row[x];
                    s[0] += p >> 24;
                    s[1] += (p >> 16) & 0xFF;
                    s[2] += (p >> 8) & 0xFF;
                    s[3] += p & 0xFF;
                }
            }
        }
        for (uint32_t dx = 0; dx < fw; ++dx) {
            const uint32_t x0 = uint32_t(uint64_t(dx) * w / fw), x1 = std::max(x0 + 1, uint32_t(uint64_t(dx + 1) * w / fw));
            const uint64_t n = uint64_t(x1 - x0) * (y1 - y0);
            const uint64_t* s = sums.data() + size_t(dx) * 4;
            out[size_t(dy) * fw + dx] = uint32_t(s[0] / n) << 24 | uint32_t(s[1] / n) << 16 | uint32_t(s[2] / n) << 8 | uint32_t(s[3] / n);
        }
    }
    Picture.Pixels = std::move(out);
    Picture.Width = fw;
    Picture.Height = fh;
}

bool DecodeWithOpenImageIO(const std::string& Format, const std::string& Path, int64_t MaxPixels, TForeignPicture& Out,
                           std::string& Why) {
    static TOpenImageIODecoder decode = [] {
        void* module = ::dlopen(OpenImageIOModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        return module ? reinterpret_cast<TOpenImageIODecoder>(::dlsym(module, "DavensilDecodeWithOpenImageIO")) : nullptr;
    }();
    if (!decode) return Fail(Why, "the OpenImageIO module is missing");
    return decode(Format, Path, MaxPixels, Out, Why);
}

bool DecodeForeignPicture(const std::string& Kind, const uint8_t* Data, size_t Size, const std::string& Path,
                          int64_t MaxPixels, TForeignPicture& Picture, std::string& Why, const TPictureBox& Box) {
    Picture = {};
    if (!Data || Size == 0 || MaxPixels < 1) return Fail(Why, "no bytes");
    bool ok = false;
    if (Kind == "wmf") {
        ok = DecodeWmf(Data, Size, MaxPixels, Picture, Why, Box);
    } else if (Kind == "emf") {
        ok = DecodeEmf(Data, Size, MaxPixels, Picture, Why, Box);
    } else if (Kind == "rla" || Kind == "softimage") {
        if (Path.empty()) return Fail(Why, "no path to the bytes");
        ok = DecodeWithOpenImageIO(Kind, Path, MaxPixels, Picture, Why);
    } else if (Kind == "png" || Kind == "jpeg" || Kind == "tiff" || Kind == "webp") {
        ok = DecodeLargePicture(Kind, Data, Size, Path, MaxPixels, Picture, Why, Box);
    } else if (Kind.rfind("magick:", 0) == 0) {
        const std::string coder = Kind.substr(7);
        for (const TCoder& c : kCoders)
            if (coder == c.Coder) ok = DecodeWithMagick(coder, Data, Size, MaxPixels, Picture, Why);
        for (const char* c : kLargeCoders)
            if (coder == c) ok = DecodeWithMagick(coder, Data, Size, MaxPixels, Picture, Why);
        if (!ok && Why.empty()) Why = "unknown kind of picture";
    } else {
        return Fail(Why, "unknown kind of picture");
    }
    if (!ok) return false;
    ShrinkPictureToBox(Picture, Box);
    return true;
}
