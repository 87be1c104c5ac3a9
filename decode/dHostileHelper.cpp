// What a helper taken over by hostile bytes may do to the program through its pipe, for the
// program's tests (see dDecoders.h): hang, or flood the pipe with frames.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "decode/dDecoders.h"

bool HangForever(const TDecodeInput&, TDecodeOutput&) {
    for (;;) ::pause();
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
