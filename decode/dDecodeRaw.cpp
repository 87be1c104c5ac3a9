// Camera RAW photos through LibRaw, in the decoding helper: the "raw" kind (dDecoders.h).
#include <libraw/libraw.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/uDecodeHelper.h"
#include "common/uPictureKinds.h"
#include "decode/dDecoders.h"
#include "decode/dRawStream.h"
#include "decode/foreign/dPictures.h"

namespace {

// LibRaw's own allocation limit for the raw samples, well within the helper's address space
// (the program gives this kind 2 GiB: the samples, the picture LibRaw makes of them at 16 bits
// a channel, its 8-bit copy and ours).
constexpr int MaxRAWMemoryMB = 1024;

void RawDataError(void*, const char*, int) {}

void Put32(std::string& S, uint32_t V) { S.append(reinterpret_cast<const char*>(&V), 4); }

// The answer to a LibRaw failure: out of memory under the helper's limit, or unreadable.
bool Failed(TDecodeOutput& Out, int Code, const char* Step) {
    if (Code == LIBRAW_UNSUFFICIENT_MEMORY) return Out.Fail(DecodeErrorMemory, "out of memory");
    return Out.Fail(DecodeErrorUnreadable, std::string(Step) + ": " + libraw_strerror(Code));
}

struct TMemImage {
    libraw_processed_image_t* P = nullptr;
    ~TMemImage() { LibRaw::dcraw_clear_mem(P); }
};

}  // namespace

bool DecodeCameraRaw(const TDecodeInput& In, TDecodeOutput& Out) {
    if (In.Args.size() != 2 && In.Args.size() != 4)
        return Out.Fail(DecodeErrorUsage, "raw HALF ANSWERPIXELS [BOXWIDTH BOXHEIGHT]");
    const bool half = In.Args[0] == "1";
    const long long answerPixels = std::atoll(In.Args[1].c_str());
    if (answerPixels < 1) return Out.Fail(DecodeErrorUsage, "no pixels allowed");
    TPictureBox box;
    if (In.Args.size() == 4) {
        const long long bw = std::atoll(In.Args[2].c_str()), bh = std::atoll(In.Args[3].c_str());
        if (bw > 0 && bh > 0 && bw <= 65535 && bh <= 65535) box = {uint32_t(bw), uint32_t(bh)};
    }
    if (!In.Data || In.Size == 0) return Out.Fail(DecodeErrorUnreadable, "no bytes");
    // LibRaw parallelises with OpenMP; the helper may start no thread (its process limit is
    // nil), and one decoding at a time is all it does.
    omp_set_num_threads(1);

    TRawMemoryStream stream(In.Data, In.Size);
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->set_dataerror_handler(RawDataError, nullptr);
    libraw_output_params_t& p = raw->imgdata.params;
    p.gamm[0] = 0.6;  // power 0.6 with a linear toe of slope 4.5 near black
    p.gamm[1] = 4.5;
    p.bright = 1.0f;
    p.user_qual = 1;  // VNG interpolation
    p.use_camera_wb = 1;
    p.half_size = half ? 1 : 0;
    p.max_raw_memory_mb = MaxRAWMemoryMB;
    int r = raw->open_datastream(&stream);
    if (r != LIBRAW_SUCCESS) return Failed(Out, r, "open");
    const libraw_image_sizes_t& s = raw->imgdata.sizes;
    // A picture above the limits is refused before anything is unpacked.
    if (s.width < 1 || s.height < 1 || s.height > MaxRAWRows || s.raw_height > MaxRAWRows ||
        int64_t(s.width) * s.height > MaxRAWPixels || int64_t(s.raw_width) * s.raw_height > MaxRAWPixels)
        return Out.Fail(DecodeErrorUnreadable, "the photo is above the size limits");
    // The photo's own size, turned as the camera recorded.
    const bool across = (s.flip & 4) != 0;
    const uint32_t fullWidth = across ? s.height : s.width, fullHeight = across ? s.width : s.height;
    if ((r = raw->unpack()) != LIBRAW_SUCCESS) return Failed(Out, r, "unpack");
    if ((r = raw->dcraw_process()) != LIBRAW_SUCCESS) return Failed(Out, r, "process");
    int error = 0;
    TMemImage image;
    image.P = raw->dcraw_make_mem_image(&error);
    const libraw_processed_image_t* m = image.P;
    if (!m || error != LIBRAW_SUCCESS) return Failed(Out, m ? error : LIBRAW_UNSUFFICIENT_MEMORY, "picture");
    if (m->type != LIBRAW_IMAGE_BITMAP || m->colors != 3 || m->bits != 8 || m->width < 1 || m->height < 1 ||
        uint64_t(m->width) * m->height * 3 > m->data_size || int64_t(m->width) * m->height > MaxRAWPixels)
        return Out.Fail(DecodeErrorUnreadable, "an unexpected picture");
    TForeignPicture picture;
    picture.Width = m->width;
    picture.Height = m->height;
    picture.Pixels.resize(size_t(m->width) * m->height);
    const uint8_t* rgb = m->data;
    for (uint32_t& px : picture.Pixels) {
        px = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        rgb += 3;
    }
    LibRaw::dcraw_clear_mem(image.P);
    image.P = nullptr;
    raw.reset();
    ShrinkPictureToBox(picture, box);
    // Within the pixels the program takes, keeping the proportions.
    if (int64_t(picture.Width) * picture.Height > answerPixels) {
        const double shrink = std::sqrt(double(answerPixels) / (double(picture.Width) * picture.Height));
        ShrinkPictureToBox(picture, {std::max<uint32_t>(1, uint32_t(picture.Width * shrink)),
                                     std::max<uint32_t>(1, uint32_t(picture.Height * shrink))});
    }
    std::string pixels, size;
    pixels.reserve(8 + picture.Pixels.size() * 4);
    Put32(pixels, picture.Width);
    Put32(pixels, picture.Height);
    pixels.append(reinterpret_cast<const char*>(picture.Pixels.data()), picture.Pixels.size() * 4);
    picture.Pixels = {};
    Put32(size, fullWidth);
    Put32(size, fullHeight);
    Out.Add(decodeproto::Tag("IMAG"), std::move(pixels));
    Out.Add(decodeproto::Tag("SIZE"), std::move(size));
    return true;
}
