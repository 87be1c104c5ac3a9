// The RTF reader of the text previewer: any bytes read within their bounds and without
// recursion, the body text within the limit asked for and valid UTF-8, at least one
// paragraph whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/uRtfReader.h"

namespace {

bool IsUtf8(const std::string& S) {
    for (size_t i = 0; i < S.size();) {
        const uint8_t c = uint8_t(S[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > S.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(S[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // A small limit, so that the limit itself is reached often, and the previewer's.
    for (const size_t limit : {size_t(256), size_t(64) << 20}) {
        TRtfDocument doc;
        ReadRtf(Data, Size, doc, limit);
        if (doc.Paragraphs.empty()) __builtin_trap();
        const std::string text = doc.PlainText();
        if (text.size() > limit || !IsUtf8(text)) __builtin_trap();
        for (const TRtfParagraph& p : doc.Paragraphs)
            for (const TRtfRun& r : p.Runs)
                if (!IsUtf8(r.Text) || !IsUtf8(r.Format.FontName)) __builtin_trap();
    }
    return 0;
}
