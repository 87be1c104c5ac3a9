// Enhanced metafiles through libemf2svg and librsvg (see dPictures.h): libemf2svg turns the
// records into an SVG document, librsvg draws that with cairo.
//
// libemf2svg is C code that has not been hardened against hostile records; it runs only in
// the decoding helper, in its request that allows threads behind its no-new-processes fence
// (librsvg draws text through Pango, which starts a thread of its own). Debian's libemf2svg
// 1.1.0 draws no EMF+ record (every one is an empty stub): a file with EMF+ records is drawn
// from the ordinary records it carries beside them.
#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "decode/foreign/dPictures.h"

namespace {

// Cairo's surfaces are at most this wide and tall.
constexpr double MaxSide = 32767;

bool Fail(std::string& Why, const std::string& Text) {
    Why = Text;
    return false;
}

struct TFreeSvg {
    void operator()(char* P) const { std::free(P); }
};
struct TUnrefHandle {
    void operator()(RsvgHandle* H) const { g_object_unref(H); }
};
struct TDestroySurface {
    void operator()(cairo_surface_t* S) const { cairo_surface_destroy(S); }
};
struct TDestroyCairo {
    void operator()(cairo_t* C) const { cairo_destroy(C); }
};

}  // namespace

bool DecodeEmf(const uint8_t* Data, size_t Size, int64_t MaxPixels, TForeignPicture& Out, std::string& Why,
               const TPictureBox& Box) {
    if (!picturekinds::IsEmf(Data, Size)) return Fail(Why, "not an enhanced metafile");
    // libemf2svg reads the records in place; give it a copy it may not write past.
    std::string copy(reinterpret_cast<const char*>(Data), Size);
    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.svgDelimiter = true;
    options.emfplus = false;
    char* svgText = nullptr;
    size_t svgLength = 0;
    const int converted = emf2svg(copy.data(), copy.size(), &svgText, &svgLength, &options);
    std::unique_ptr<char, TFreeSvg> svg(svgText);
    if (!converted || !svg || svgLength == 0) return Fail(Why, "damaged metafile");

    // No base file: librsvg then loads nothing from outside the document.
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, TUnrefHandle> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.get()), gsize(svgLength), &error));
    if (error) g_error_free(error);
    if (!handle) return Fail(Why, "damaged metafile");
    double width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || !std::isfinite(width) ||
        !std::isfinite(height))
        return Fail(Why, "a metafile without a size");
    width = std::ceil(width);
    height = std::ceil(height);
    if (width < 1 || height < 1) return Fail(Why, "no picture");
    if (width > MaxSide || height > MaxSide || width * height > double(MaxPixels)) return Fail(Why, "more pixels than allowed");

    // Drawn straight at the size asked for.
    uint32_t fitWidth = 0, fitHeight = 0;
    FitPictureSize(uint32_t(width), uint32_t(height), Box, fitWidth, fitHeight);
    const int w = int(fitWidth), h = int(fitHeight);
    std::unique_ptr<cairo_surface_t, TDestroySurface> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return Fail(Why, "out of memory");
    {
        // On white, as a metafile is played onto a new bitmap (and as the thumbnail's JPEG
        // shows it).
        std::unique_ptr<cairo_t, TDestroyCairo> cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        const RsvgRectangle viewport{0, 0, double(w), double(h)};
        const gboolean drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error);
        if (error) g_error_free(error);
        if (!drawn) return Fail(Why, "damaged metafile");
    }
    cairo_surface_flush(surface.get());
    const unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    if (!pixels) return Fail(Why, "no picture");
    Out.Width = uint32_t(w);
    Out.Height = uint32_t(h);
    Out.FullWidth = uint32_t(width);
    Out.FullHeight = uint32_t(height);
    Out.Pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) Out.Pixels[size_t(y) * size_t(w) + size_t(x)] = row[x] | 0xFF000000u;
    }
    return true;
}
