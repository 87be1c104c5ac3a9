#include "decode/foreign/dForeignRequests.h"

#include <cstdlib>
#include <cstring>

#include "decode/foreign/dMidi.h"
#include "decode/foreign/dPictures.h"

namespace {
void Put32(std::string& S, uint32_t V) { S.append(reinterpret_cast<const char*>(&V), 4); }
}  // namespace

bool AnswerForeignRequest(const std::string& Request, const std::vector<std::string>& Args, const uint8_t* Data, size_t Size,
                          const std::string& Path, std::string& Tag, std::string& Payload, std::string& Why,
                          const std::atomic<bool>* Stop) {
    Payload.clear();
    if (Request == "picture" || Request == "picture-threads") {
        if (Args.size() != 2 || PictureKindStartsThreads(Args[0]) != (Request == "picture-threads")) {
            Why = Request + " KIND MAXPIXELS, KIND a kind of this request";
            return false;
        }
        TForeignPicture picture;
        if (!DecodeForeignPicture(Args[0], Data, Size, Path, std::atoll(Args[1].c_str()), picture, Why)) return false;
        Payload.reserve(8 + picture.Pixels.size() * 4);
        Put32(Payload, picture.Width);
        Put32(Payload, picture.Height);
        Payload.append(reinterpret_cast<const char*>(picture.Pixels.data()), picture.Pixels.size() * 4);
        Tag = "IMAG";
        return true;
    }
    if (Request == "midi") {
        std::vector<uint8_t> wave;
        if (!RenderMidiToWave(Data, Size, wave, Why, Stop)) return false;
        Payload.assign(wave.begin(), wave.end());
        Tag = "WAVE";
        return true;
    }
    Why = "unknown request";
    return false;
}
