// FTP listings: any reply parses line by line within its bounds; every parsed name is a part
// of its line, and its shown form is valid UTF-8 without control characters.
#include <string>

#include "platform/pFtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string body(reinterpret_cast<const char*>(Data), Size);
    size_t b = 0;
    while (b <= body.size()) {
        size_t e = body.find('\n', b);
        if (e == std::string::npos) e = body.size();
        const std::string line = body.substr(b, e - b);
        TFtpEntry entry;
        if (ParseFtpListLine(line, entry, 2026)) {
            if (line.find(entry.Name) == std::string::npos) __builtin_trap();
            if (entry.IsLink && entry.IsFolder) __builtin_trap();
            const std::string shown = FtpDisplayName(entry.Name);
            if (!IsValidUtf8(shown)) __builtin_trap();
            for (const char c : shown)
                if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
        }
        b = e + 1;
    }
    std::string host;
    int port = 0;
    SplitServerName(body.substr(0, 300), 21, host, port);
    if (port < 1 || port > 65535) __builtin_trap();
    return 0;
}
