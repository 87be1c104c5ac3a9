// The decoding helper's requests of the outside decoders ("picture", "picture-threads", "midi"): the answers of
// dForeignRequests.h as frames.
#include <omp.h>

#include "common/uDecodeHelper.h"
#include "decode/dDecoders.h"
#include "decode/foreign/dForeignRequests.h"

namespace {
// ImageMagick and FluidSynth parallelise with OpenMP; the helper may start no thread (its
// process limit is nil), and one decoding at a time is all it does.
bool Answer(const char* Request, const TDecodeInput& In, TDecodeOutput& Out) {
    omp_set_num_threads(1);
    std::string tag, payload, why, size;
    if (!AnswerForeignRequest(Request, In.Args, In.Data, In.Size, In.Path, tag, payload, why, nullptr, &size))
        return Out.Fail(DecodeErrorUnreadable, why);
    Out.Add(decodeproto::Tag(tag == "IMAG" ? "IMAG" : tag == "LENG" ? "LENG" : "WAVE"), std::move(payload));
    if (tag == "IMAG" && !size.empty()) Out.Add(decodeproto::Tag("SIZE"), std::move(size));
    return true;
}
}  // namespace

bool DecodeForeignPictureRequest(const TDecodeInput& In, TDecodeOutput& Out) { return Answer("picture", In, Out); }
bool DecodeThreadedPictureRequest(const TDecodeInput& In, TDecodeOutput& Out) { return Answer("picture-threads", In, Out); }
bool DecodeMidiRequest(const TDecodeInput& In, TDecodeOutput& Out) { return Answer("midi", In, Out); }
