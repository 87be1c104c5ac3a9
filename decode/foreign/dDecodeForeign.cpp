// The helper's decoders of pictures no Qt reader knows and of MIDI songs (see dPictures.h
// and dMidi.h).
//
//   davensil_decode picture KIND MAXPIXELS  -> "IMAG": u32 width, u32 height, 0xAARRGGBB pixels
//   davensil_decode midi                    -> "WAVE": a 16-bit stereo WAV file
#include <omp.h>

#include <cstdlib>

#include "common/uDecodeHelper.h"
#include "decode/dDecoders.h"
#include "decode/foreign/dMidi.h"
#include "decode/foreign/dPictures.h"

namespace {
// ImageMagick and FluidSynth parallelise with OpenMP; the helper may start no thread (its
// process limit is nil), and one decoding at a time is all it does.
void OneThread() { omp_set_num_threads(1); }
}  // namespace

bool DecodeForeignPictureRequest(const TDecodeInput& In, TDecodeOutput& Out) {
    OneThread();
    if (In.Args.size() != 2) return Out.Fail(DecodeErrorUsage, "picture KIND MAXPIXELS");
    const long long maxPixels = std::atoll(In.Args[1].c_str());
    TForeignPicture picture;
    std::string why;
    if (!DecodeForeignPicture(In.Args[0], In.Data, In.Size, maxPixels, picture, why))
        return Out.Fail(DecodeErrorUnreadable, why);
    decodeproto::TFrameWriter w;
    w.U32(picture.Width);
    w.U32(picture.Height);
    w.Bytes(picture.Pixels.data(), picture.Pixels.size() * 4);
    Out.Add(decodeproto::Tag("IMAG"), std::move(w.Data()));
    return true;
}

bool DecodeMidiRequest(const TDecodeInput& In, TDecodeOutput& Out) {
    OneThread();
    std::vector<uint8_t> wave;
    std::string why;
    if (!RenderMidiToWave(In.Data, In.Size, wave, why)) return Out.Fail(DecodeErrorUnreadable, why);
    Out.Add(decodeproto::Tag("WAVE"), std::string(wave.begin(), wave.end()));
    return true;
}
