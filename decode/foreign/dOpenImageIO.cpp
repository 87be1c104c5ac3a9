// Wavefront RLA/RPF and Softimage PIC pictures through OpenImageIO (see dPictures.h).
//
// Debian's ImageMagick 6.9.11 reads no RLA picture taller than one row (its reader counts
// the pixels of every row into one counter and takes the second row for an overrun), and
// GraphicsMagick 1.3.40 misplaces the rows of one taller than wide; neither has a Softimage
// reader. OpenImageIO reads both kinds. Only its reader of the one format asked for is
// created; it opens the helper's bytes by their path and works on one thread.
//
// OpenImageIO brings some two hundred shared libraries with it, which would take a second to
// load at every start of the helper: this file is a module of its own
// (libdavensil_decode_oiio.so beside the helper), loaded only for these kinds.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "decode/foreign/dPictures.h"

namespace {

bool Fail(std::string& Why, const std::string& Text) {
    Why = Text;
    return false;
}

}  // namespace

// The module's entry, found by name (TOpenImageIODecoder).
extern "C" bool DavensilDecodeWithOpenImageIO(const std::string& Format, const std::string& Path, int64_t MaxPixels,
                                              TForeignPicture& Out, std::string& Why) {
    static std::once_flag once;
    std::call_once(once, [] { OIIO::attribute("threads", 1); });
    auto input = OIIO::ImageInput::create(Format);
    if (!input) return Fail(Why, "no reader for " + Format);
    OIIO::ImageSpec header;
    if (!input->open(Path, header)) return Fail(Why, "damaged picture");
    const int64_t w = header.width, h = header.height;
    const int channels = header.nchannels;
    if (w < 1 || h < 1 || channels < 1) return Fail(Why, "no picture");
    if (w > MaxPixels / h) return Fail(Why, "more pixels than allowed");
    // Red, green, blue and alpha where the picture has them; one channel is grey.
    const int kept = std::min(channels, 4);
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * size_t(kept));
    if (!input->read_image(0, 0, 0, kept, OIIO::TypeDesc::UINT8, pixels.data())) return Fail(Why, "damaged picture");
    input->close();
    Out.Width = uint32_t(w);
    Out.Height = uint32_t(h);
    Out.Pixels.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < Out.Pixels.size(); ++i) {
        const uint8_t* p = pixels.data() + i * size_t(kept);
        const uint32_t r = p[0], g = kept >= 3 ? p[1] : p[0], b = kept >= 3 ? p[2] : p[0];
        const uint32_t a = kept == 4 ? p[3] : kept == 2 ? p[1] : 255;
        Out.Pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    return true;
}
