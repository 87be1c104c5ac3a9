// What a helper taken over by hostile bytes may do to the program through its pipe, for the
// program's tests (see dDecoders.h): hang, flood the pipe with frames, or answer a picture
// larger than asked for.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "decode/dDecoders.h"

bool HangForever(const TDecodeInput&, TDecodeOutput&) {
    for (;;) ::pause();
}

bool AnswerHugePicture(const TDecodeInput&, TDecodeOutput& Out) {
    const uint32_t w = 5000, h = 5000;
    std::string picture(8 + size_t(w) * h * 4, '\x7f');
    std::memcpy(picture.data(), &w, 4);
    std::memcpy(picture.data() + 4, &h, 4);
    Out.Add(decodeproto::Tag("IMAG"), std::move(picture));
    return true;
}

bool FloodWithEmptyFrames(const TDecodeInput&, TDecodeOutput&) {
    // Written straight to the pipe, many frames a write; a closed pipe ends the helper.
    std::string frames;
    const std::string empty = decodeproto::FrameHeader(decodeproto::Tag("NOTH"), 0);
    while (frames.size() < 65536) frames += empty;
    for (size_t at = 0;; at %= frames.size()) {
        const ssize_t n = ::write(1, frames.data() + at, frames.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += size_t(n);
    }
}
