// Pictures through ImageMagick's Magick++ and libwmf (see dPictures.h).
//
// ImageMagick rather than GraphicsMagick: Debian's GraphicsMagick has no Photoshop and no
// ZX Spectrum coder, and ImageMagick's libraries are already installed with the tools that
// make the test pictures. Neither Debian build reads Windows metafiles, so libwmf draws them,
// and libemf2svg with librsvg the enhanced ones (dEmf.cpp).
#include "decode/foreign/dPictures.h"

#include <Magick++.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <dlfcn.h>
#include <unistd.h>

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

bool DecodeWmf(const uint8_t* Data, size_t Size, int64_t MaxPixels, TForeignPicture& Out, std::string& Why) {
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

// The folder of the running helper, where its OpenImageIO module lies.
std::string HelperFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, size_t(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

}  // namespace

bool DecodeWithOpenImageIO(const std::string& Format, const std::string& Path, int64_t MaxPixels, TForeignPicture& Out,
                           std::string& Why) {
    static TOpenImageIODecoder decode = [] {
        void* module = ::dlopen((HelperFolder() + "libdavensil_decode_oiio.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        return module ? reinterpret_cast<TOpenImageIODecoder>(::dlsym(module, "DavensilDecodeWithOpenImageIO")) : nullptr;
    }();
    if (!decode) return Fail(Why, "the OpenImageIO module is missing");
    return decode(Format, Path, MaxPixels, Out, Why);
}

bool DecodeForeignPicture(const std::string& Kind, const uint8_t* Data, size_t Size, const std::string& Path,
                          int64_t MaxPixels, TForeignPicture& Picture, std::string& Why) {
    Picture = {};
    if (!Data || Size == 0 || MaxPixels < 1) return Fail(Why, "no bytes");
    if (Kind == "wmf") return DecodeWmf(Data, Size, MaxPixels, Picture, Why);
    if (Kind == "emf") return DecodeEmf(Data, Size, MaxPixels, Picture, Why);
    if (Kind == "rla" || Kind == "softimage") {
        if (Path.empty()) return Fail(Why, "no path to the bytes");
        return DecodeWithOpenImageIO(Kind, Path, MaxPixels, Picture, Why);
    }
    if (Kind.rfind("magick:", 0) == 0) {
        const std::string coder = Kind.substr(7);
        for (const TCoder& c : kCoders)
            if (coder == c.Coder) return DecodeWithMagick(coder, Data, Size, MaxPixels, Picture, Why);
    }
    return Fail(Why, "unknown kind of picture");
}
