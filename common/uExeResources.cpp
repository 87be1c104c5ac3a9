#include "common/uExeResources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

const char* const ExeVersionKeys[ExeVersionKeyCount] = {
    "CompanyName",      "FileDescription", "FileVersion",    "InternalName", "LegalCopyright", "LegalTrademarks",
    "OriginalFileName", "ProductName",     "ProductVersion", "Comments",     "PrivateBuild",   "SpecialBuild"};

namespace {
constexpr int64_t kWindow = 65536;
constexpr int64_t kOverlap = 48;
constexpr size_t kMaxIcons = 256;

// The header of a one-image icon file, the first 16 bytes of the image's bitmap header,
// the whole file's size, the pixels and the depth.
struct TIconPack {
    uint8_t Start[22];
    uint8_t Data[16];
    int Size;
    int Dimensions;
    int Depth;
};
const TIconPack kIconPacks[4] = {
    {{0, 0, 1, 0, 1, 0, 0x30, 0x30, 0, 0, 1, 0, 0, 0, 0xA8, 0x25, 0, 0, 0x16, 0, 0, 0},
     {0x28, 0, 0, 0, 0x30, 0, 0, 0, 0x60, 0, 0, 0, 1, 0, 0x20, 0}, 9662, 48, 2},
    {{0, 0, 1, 0, 1, 0, 0x20, 0x20, 0, 0, 1, 0, 0, 0, 0xA8, 0x10, 0, 0, 0x16, 0, 0, 0},
     {0x28, 0, 0, 0, 0x20, 0, 0, 0, 0x40, 0, 0, 0, 1, 0, 0x20, 0}, 4286, 32, 2},
    {{0, 0, 1, 0, 1, 0, 0x20, 0x20, 0, 1, 1, 0, 0, 0, 0xA8, 0x08, 0, 0, 0x16, 0, 0, 0},
     {0x28, 0, 0, 0, 0x20, 0, 0, 0, 0x40, 0, 0, 0, 1, 0, 0x08, 0}, 2238, 32, 1},
    {{0, 0, 1, 0, 1, 0, 0x20, 0x20, 0x10, 0, 1, 0, 0, 0, 0xE8, 0x02, 0, 0, 0x16, 0, 0, 0},
     {0x28, 0, 0, 0, 0x20, 0, 0, 0, 0x40, 0, 0, 0, 1, 0, 0x04, 0}, 766, 32, 0},
};

// "4" "0" "0" "0" then "VS_VERSION_INFO" in UTF-16 little-endian: value length 52, type 0, key.
const uint8_t kVersionSignature[34] = {0x34, 0, 0, 0, 'V', 0, 'S', 0, '_', 0, 'V', 0, 'E', 0, 'R', 0, 'S',
                                       0,    'I', 0, 'O', 0, 'N', 0, '_', 0, 'I', 0, 'N', 0, 'F', 0, 'O', 0};

uint32_t U16(const std::vector<uint8_t>& B, size_t At) {
    return At + 2 <= B.size() ? uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 : 0;
}
uint32_t U32(const std::vector<uint8_t>& B, size_t At) {
    return At + 4 <= B.size() ? U16(B, At) | U16(B, At + 2) << 16 : 0;
}
uint32_t U16(const uint8_t* B, size_t Length, size_t At) {
    return At + 2 <= Length ? uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 : 0;
}
size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

void AppendUtf8(std::string& Out, uint32_t c) {
    if (c < 0x80) {
        Out += char(c);
    } else if (c < 0x800) {
        Out += char(0xC0 | (c >> 6));
        Out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        Out += char(0xE0 | (c >> 12));
        Out += char(0x80 | ((c >> 6) & 0x3F));
        Out += char(0x80 | (c & 0x3F));
    } else {
        Out += char(0xF0 | (c >> 18));
        Out += char(0x80 | ((c >> 12) & 0x3F));
        Out += char(0x80 | ((c >> 6) & 0x3F));
        Out += char(0x80 | (c & 0x3F));
    }
}

// UTF-16 little-endian from At up to End or the first zero, as UTF-8; lone surrogates
// become U+FFFD.
std::string Utf16ToUtf8(const uint8_t* B, size_t At, size_t End) {
    std::string out;
    for (size_t p = At; p + 2 <= End; p += 2) {
        uint32_t c = U16(B, End, p);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && p + 4 <= End) {
            const uint32_t d = U16(B, End, p + 2);
            if (d >= 0xDC00 && d < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                p += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// One node of a version block: length, value length, type, zero-ended UTF-16 key, the
// value and the children, each part aligned to 4 bytes from the block's start.
struct TVerNode {
    size_t End = 0;         // the end of the node, within its parent
    std::string Key;        // as UTF-8
    size_t ValueOff = 0, ValueEnd = 0;
    size_t Children = 0;
};

bool ParseNode(const uint8_t* B, size_t Limit, size_t Off, TVerNode& N) {
    if (Off + 6 > Limit) return false;
    const size_t length = U16(B, Limit, Off);
    if (length < 6) return false;
    N.End = std::min(Off + length, Limit);
    const uint32_t valueLength = U16(B, Limit, Off + 2);
    const uint32_t type = U16(B, Limit, Off + 4);
    size_t p = Off + 6;
    size_t keyEnd = p;
    while (keyEnd + 2 <= N.End && U16(B, Limit, keyEnd) != 0) keyEnd += 2;
    if (keyEnd + 2 > N.End) return false;  // no terminating zero inside the node
    N.Key = Utf16ToUtf8(B, p, keyEnd);
    p = Align4(keyEnd + 2);
    const size_t valueBytes = type == 1 ? size_t(valueLength) * 2 : size_t(valueLength);
    N.ValueOff = std::min(p, N.End);
    N.ValueEnd = std::min(N.ValueOff + valueBytes, N.End);
    N.Children = std::min(Align4(p + valueBytes), N.End);
    return true;
}

bool SameKey(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// The child of Parent named Key.
bool FindChild(const uint8_t* B, const TVerNode& Parent, const std::string& Key, TVerNode& Out) {
    size_t c = Parent.Children;
    while (c + 6 <= Parent.End) {
        TVerNode n;
        if (!ParseNode(B, Parent.End, c, n)) return false;
        if (SameKey(n.Key, Key)) {
            Out = n;
            return true;
        }
        c = Align4(n.End);
    }
    return false;
}

bool Query(const uint8_t* B, size_t Length, std::initializer_list<std::string> Path, TVerNode& Out) {
    TVerNode node;
    if (!ParseNode(B, Length, 0, node) || node.Key != "VS_VERSION_INFO") return false;
    for (const std::string& key : Path) {
        TVerNode child;
        if (!FindChild(B, node, key, child)) return false;
        node = child;
    }
    Out = node;
    return true;
}
}  // namespace

TExeResourceReader::TExeResourceReader(TExeReadFunc Read, int64_t FileSize, std::function<bool()> Aborted)
    : FRead(std::move(Read)), FFileSize(std::max<int64_t>(FileSize, 0)), FAborted(std::move(Aborted)) {}

bool TExeResourceReader::ReadCached(TCache& Cache, int64_t Offset, int64_t Count, std::vector<uint8_t>& Out) {
    Out.clear();
    if (IsAborted() || Offset < 0 || Count < 0) return false;
    const int64_t cacheEnd = Cache.Start + int64_t(Cache.Bytes.size());
    if (Cache.Start < 0 || Offset < Cache.Start || Offset + Count > cacheEnd) {
        if (Offset >= FFileSize) return true;  // nothing there: values read are 0
        const int64_t want = std::min(std::max(Count, kWindow), FFileSize - Offset);
        Cache.Bytes.assign(size_t(want), 0);
        const int64_t got = FRead(Offset, Cache.Bytes.data(), want);
        if (got < 0) {
            Cache.Bytes.clear();
            Cache.Start = -1;
            return false;
        }
        Cache.Bytes.resize(size_t(std::min(got, want)));
        Cache.Start = Offset;
    }
    const int64_t from = Offset - Cache.Start;
    const int64_t n = std::clamp<int64_t>(int64_t(Cache.Bytes.size()) - from, 0, Count);
    Out.assign(Cache.Bytes.begin() + from, Cache.Bytes.begin() + from + n);
    return true;
}

bool TExeResourceReader::LocateResources(int64_t& RawOffset, int64_t& RawSize) {
    RawOffset = RawSize = 0;
    try {
        TCache cache;
        std::vector<uint8_t> b;
        // The DOS header: "MZ", a page count, 4 paragraphs of header, SP FFFF.
        static const int16_t mask[16] = {0x4D, 0x5A, -1, -1, -1, 0, 0, 0, 4, 0, -1, -1, 0xFF, 0xFF, -1, 0};
        if (!ReadCached(cache, 0, 64, b) || b.size() < 16) return false;
        for (size_t i = 0; i < 16; ++i)
            if (mask[i] >= 0 && b[i] != uint8_t(mask[i])) return false;
        const int64_t h = U32(b, 60);
        if (!ReadCached(cache, h, 24, b)) return false;
        const uint32_t count = U16(b, 6);
        if (count == 0) return false;
        const int64_t table = h + 24 + U16(b, 20);
        if (!ReadCached(cache, table, int64_t(count) * 40, b)) return false;
        static const uint8_t rsrc[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
        for (size_t e = 0; e + 40 <= b.size(); e += 40) {
            if (std::memcmp(b.data() + e, rsrc, 8) != 0) continue;
            RawSize = U32(b, e + 16);
            RawOffset = U32(b, e + 20);
            return true;
        }
    } catch (...) {
        // No resources are found: the program shows its generic icon.
    }
    return false;
}

bool TExeResourceReader::CheckVersionAt(int64_t Position, const uint8_t* At, TExeScan& Result) {
    if (std::memcmp(At, kVersionSignature, sizeof kVersionSignature) != 0) return false;
    Result.VersionFound = true;
    TCache cache;
    std::vector<uint8_t> b;
    const int64_t start = Position - 2;
    if (start < 0 || !ReadCached(cache, start, 2, b) || b.size() < 2) return true;
    const int64_t length = U16(b, 0);
    if (start + length > FFileSize) return true;
    if (ReadCached(cache, start, length, b) && int64_t(b.size()) == length) ReadVersionStrings(b.data(), b.size(), Result);
    return true;
}

bool TExeResourceReader::CheckIconAt(int64_t Position, const uint8_t* At, TExeScan& Result) {
    for (int k = 0; k < 4; ++k) {
        if (IsAborted()) return false;
        if (std::memcmp(At, kIconPacks[k].Data, 16) != 0) continue;
        const TIconPack& pack = kIconPacks[k];
        if (Position + pack.Size > FFileSize || Result.Icons.size() >= kMaxIcons) return false;
        TCache cache;
        std::vector<uint8_t> b;
        const int64_t want = pack.Size - 22;
        if (!ReadCached(cache, Position, want, b) || int64_t(b.size()) != want) return false;
        TExeIcon icon;
        icon.IconFile.assign(pack.Start, pack.Start + 22);
        icon.IconFile.insert(icon.IconFile.end(), b.begin(), b.end());
        icon.Size = pack.Dimensions;
        icon.Depth = pack.Depth;
        Result.Icons.push_back(std::move(icon));
        return k == 0;
    }
    return false;
}

void TExeResourceReader::ScanResources(int64_t RawOffset, int64_t RawSize, TExeScan& Result,
                                       const std::function<void(double)>& Progress) {
    try {
        if (RawOffset < 0 || RawSize <= 0) return;
        TCache cache;
        std::vector<uint8_t> buffer(size_t(kOverlap + kWindow), 0), window;
        bool iconFound = false;
        for (int64_t start = 0; start < RawSize;) {
            const int64_t length = std::min(kWindow, RawSize - start);
            if (!ReadCached(cache, RawOffset + start, length, window) || int64_t(window.size()) < length) {
                Result.Icons.clear();  // the section runs past the data: no icon
                return;
            }
            std::memcpy(buffer.data() + kOverlap, window.data(), size_t(length));
            // Positions from 48 bytes before the window to 48 bytes before its end: each
            // position of the section is examined once, with 48 bytes after it at hand.
            for (int64_t i = 0; i < length; ++i) {
                const int64_t position = RawOffset + start - kOverlap + i;
                if (!Result.VersionFound) CheckVersionAt(position, buffer.data() + i, Result);
                if (!iconFound) iconFound = CheckIconAt(position, buffer.data() + i, Result);
                if (Result.VersionFound && iconFound) return;
                if (IsAborted()) return;
            }
            std::memmove(buffer.data(), buffer.data() + length, size_t(kOverlap));
            start += length;
            if (Progress) Progress(double(start) / double(RawSize));
            if (start > RawSize - kOverlap) break;
        }
    } catch (...) {
        // The resources found before the fault are kept; the preview shows what was read.
    }
}

bool TExeResourceReader::Read(TExeScan& Result, int64_t MaxSectionSize) {
    int64_t offset = 0, size = 0;
    if (!LocateResources(offset, size)) return false;
    if (MaxSectionSize <= 0 || size < MaxSectionSize) ScanResources(offset, size, Result);
    return true;
}

int TExeResourceReader::ChooseBestIcon(const std::vector<TExeIcon>& Icons) {
    int best = -1;
    for (size_t i = 0; i < Icons.size(); ++i)
        if (best < 0 || Icons[i].Size > Icons[size_t(best)].Size ||
            (Icons[i].Size == Icons[size_t(best)].Size && Icons[i].Depth > Icons[size_t(best)].Depth))
            best = int(i);
    return best;
}

void TExeResourceReader::ReadVersionStrings(const uint8_t* Block, size_t Length, TExeScan& Result) {
    for (std::string& s : Result.Strings) s.clear();
    try {
        TVerNode translation;
        if (!Query(Block, Length, {"VarFileInfo", "Translation"}, translation)) return;
        if (translation.ValueEnd < translation.ValueOff + 4) return;
        char table[16];
        std::snprintf(table, sizeof table, "%.4x%.4x", unsigned(U16(Block, Length, translation.ValueOff)),
                      unsigned(U16(Block, Length, translation.ValueOff + 2)));
        for (int k = 0; k < ExeVersionKeyCount; ++k) {
            TVerNode value;
            if (Query(Block, Length, {"StringFileInfo", table, ExeVersionKeys[k]}, value))
                Result.Strings[size_t(k)] = Utf16ToUtf8(Block, value.ValueOff, value.ValueEnd);
        }
    } catch (...) {
        // No version texts: the details leave them out.
    }
}
