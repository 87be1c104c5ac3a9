/*
 * Turns one named request into a tagged block of bytes, by handing the input to the picture or
 * MIDI decoders and packing what they return. The payload is emptied first and the tag is set only
 * once the payload is complete, so a false return leaves just the reason in Why to be read. Both
 * MIDI answers go through the same renderer, and only the plain song request keeps its samples.
 */
#include "decode/foreign/dForeignRequests.h"

#include <cstdlib>
#include <cstring>

#include "decode/foreign/dMidi.h"
#include "decode/foreign/dPictures.h"

namespace {
// Appends V in the machine's own byte order, the order in which the pixel words are copied too.
void Put32(std::string& S, uint32_t V) { S.append(reinterpret_cast<const char*>(&V), 4); }
}  // namespace

bool AnswerForeignRequest(const std::string& Request, const std::vector<std::string>& Args, const uint8_t* Data, size_t Size,
                          const std::string& Path, std::string& Tag, std::string& Payload, std::string& Why,
                          const std::atomic<bool>* Stop, std::string* SizePayload) {
    Payload.clear();
    if (Request == "picture" || Request == "picture-threads") {
        // A kind must come under the request that matches its need for threads; the wrong pairing
        // is refused before any decoding.
        if ((Args.size() != 2 && Args.size() != 4) || PictureKindStartsThreads(Args[0]) != (Request == "picture-threads")) {
            Why = Request + " KIND MAXPIXELS [BOXWIDTH BOXHEIGHT], KIND a kind of this request";
            return false;
        }
        TPictureBox box;
        if (Args.size() == 4) {
            const long long bw = std::atoll(Args[2].c_str()), bh = std::atoll(Args[3].c_str());
            // Both sides must lie in 1 to 65535, or the box keeps its default: 0 by 200 sets
            // neither side.
            if (bw > 0 && bh > 0 && bw <= 65535 && bh <= 65535) box = {uint32_t(bw), uint32_t(bh)};
        }
        TForeignPicture picture;
        if (!DecodeForeignPicture(Args[0], Data, Size, Path, std::atoll(Args[1].c_str()), picture, Why, box)) return false;
        if (SizePayload) {
            SizePayload->clear();
            // A full size of zero means the decoder recorded none, and the decoded size stands in
            // for it.
            Put32(*SizePayload, picture.FullWidth ? picture.FullWidth : picture.Width);
            Put32(*SizePayload, picture.FullHeight ? picture.FullHeight : picture.Height);
        }
        // Two sizes of 4 bytes, then 4 bytes a pixel: a 2 x 1 picture takes 16 bytes.
        Payload.reserve(8 + picture.Pixels.size() * 4);
        Put32(Payload, picture.Width);
        Put32(Payload, picture.Height);
        Payload.append(reinterpret_cast<const char*>(picture.Pixels.data()), picture.Pixels.size() * 4);
        Tag = "IMAG";
        return true;
    }
    if (Request == "midi" && Args.size() == 1 && Args[0] == "length") {
        // The song's length for its thumbnail: its first second is played, so that a song
        // FluidSynth cannot play has no length, and the rest is measured, not played.
        std::vector<uint8_t> wave;
        uint64_t ms = 0;
        if (!RenderMidiToWave(Data, Size, wave, Why, Stop, 1)) return false;
        if (!MidiSongMilliseconds(Data, Size, ms)) {
            Why = "damaged MIDI song";
            return false;
        }
        Payload.append(reinterpret_cast<const char*>(&ms), 8);
        Tag = "LENG";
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
