// Signature carving and reading carved files back. See e_uAllFS.h for the model.
//
// Per sector, in this order: the header test (candidates picked by the catalogue's start
// index, so a sector costs a few table look-ups unless one of its first bytes starts a
// known pattern), the same-signature scan, the half-file check, the end-pattern search,
// the trailing-zeros rule, the zip end record, and the note of the sector's last two bytes.
// Every step after the header test sees a file the header test opened in the same sector,
// so a file that fits in its first sector is finished at once.
#include "engine/e_uFailures.h"
#include "engine/e_uAllFS.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uIcoFile.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSignatures.h"

TAllFS AllFS;

namespace {

constexpr int64_t kSector = TAllFS::kSectorSize;

bool ValidIndex(int64_t i) { return i >= 0 && i < int64_t(Signatures.size()); }

// Pair scanning: the byte searches of the sector rules look for patterns by their first
// two bytes, 32 offsets at a time, with the widest of AVX-512, AVX2 and SSE2 the processor has.
struct TPair {
    uint8_t First;
    uint8_t Second;
};
constexpr int kMaxPairs = 4;  // the vector forms below have a case for each count

// out[c] bit i set when s[32c + i], s[32c + i + 1] equal one of the pairs, for chunks
// c = 0 .. chunks - 1. Reads s[0 .. 32 * chunks]. Answers whether any bit is set.
#if defined(__x86_64__)
bool PairMasksSse2(const uint8_t* s, size_t chunks, const TPair* pairs, int n, uint32_t* out) {
    __m128i a[kMaxPairs], b[kMaxPairs];
    for (int k = 0; k < n; ++k) {
        a[k] = _mm_set1_epi8(char(pairs[k].First));
        b[k] = _mm_set1_epi8(char(pairs[k].Second));
    }
    uint32_t any = 0;
    for (size_t c = 0; c < 2 * chunks; ++c) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * c));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * c + 1));
        __m128i acc = _mm_and_si128(_mm_cmpeq_epi8(x, a[0]), _mm_cmpeq_epi8(y, b[0]));
        for (int k = 1; k < n; ++k) acc = _mm_or_si128(acc, _mm_and_si128(_mm_cmpeq_epi8(x, a[k]), _mm_cmpeq_epi8(y, b[k])));
        const uint32_t m = uint32_t(_mm_movemask_epi8(acc));
        if (c % 2 == 0) {
            out[c / 2] = m;
        } else {
            out[c / 2] |= m << 16;
        }
        any |= m;
    }
    return any != 0;
}

template <int N>
__attribute__((target("avx2"))) bool PairMasksAvx2N(const uint8_t* s, size_t chunks, const TPair* pairs, uint32_t* out) {
    __m256i a[N], b[N];
    for (int k = 0; k < N; ++k) {
        a[k] = _mm256_set1_epi8(char(pairs[k].First));
        b[k] = _mm256_set1_epi8(char(pairs[k].Second));
    }
    uint32_t any = 0;
    for (size_t c = 0; c < chunks; ++c) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * c));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * c + 1));
        __m256i acc = _mm256_and_si256(_mm256_cmpeq_epi8(x, a[0]), _mm256_cmpeq_epi8(y, b[0]));
        for (int k = 1; k < N; ++k)
            acc = _mm256_or_si256(acc, _mm256_and_si256(_mm256_cmpeq_epi8(x, a[k]), _mm256_cmpeq_epi8(y, b[k])));
        out[c] = uint32_t(_mm256_movemask_epi8(acc));
        any |= out[c];
    }
    return any != 0;
}

// No pairs (n is 1 to kMaxPairs otherwise): nothing matches.
bool NoPairMasks(size_t chunks, uint32_t* out) {
    std::fill(out, out + chunks, 0u);
    return false;
}

bool PairMasksAvx2(const uint8_t* s, size_t chunks, const TPair* pairs, int n, uint32_t* out) {
    switch (n) {
        case 1: return PairMasksAvx2N<1>(s, chunks, pairs, out);
        case 2: return PairMasksAvx2N<2>(s, chunks, pairs, out);
        case 3: return PairMasksAvx2N<3>(s, chunks, pairs, out);
        case 4: return PairMasksAvx2N<4>(s, chunks, pairs, out);
        default: return NoPairMasks(chunks, out);
    }
}

template <int N>
__attribute__((target("avx512f,avx512bw"))) inline uint64_t PairBits512(__m512i x, __m512i y, const __m512i* a,
                                                                        const __m512i* b) {
    uint64_t m = 0;
    for (int k = 0; k < N; ++k) m |= _mm512_cmpeq_epi8_mask(x, a[k]) & _mm512_cmpeq_epi8_mask(y, b[k]);
    return m;
}

// N pairs known when compiled, so that they stay in registers. 64 offsets per step; an
// odd last chunk reads its 32 (and 33) bytes through masked loads, which touch no byte past them.
template <int N>
__attribute__((target("avx512f,avx512bw"))) bool PairMasksAvx512N(const uint8_t* s, size_t chunks, const TPair* pairs,
                                                                  uint32_t* out) {
    __m512i a[N], b[N];
    for (int k = 0; k < N; ++k) {
        a[k] = _mm512_set1_epi8(char(pairs[k].First));
        b[k] = _mm512_set1_epi8(char(pairs[k].Second));
    }
    uint64_t any = 0;
    size_t c = 0;
    for (; c + 2 <= chunks; c += 2) {
        const uint64_t m = PairBits512<N>(_mm512_loadu_si512(s + 32 * c), _mm512_loadu_si512(s + 32 * c + 1), a, b);
        out[c] = uint32_t(m);
        out[c + 1] = uint32_t(m >> 32);
        any |= m;
    }
    if (c < chunks) {
        const __mmask64 low = 0xFFFFFFFFull;
        const uint64_t m =
            PairBits512<N>(_mm512_maskz_loadu_epi8(low, s + 32 * c), _mm512_maskz_loadu_epi8(low, s + 32 * c + 1), a, b) & low;
        out[c] = uint32_t(m);
        any |= m;
    }
    return any != 0;
}

bool PairMasksAvx512(const uint8_t* s, size_t chunks, const TPair* pairs, int n, uint32_t* out) {
    switch (n) {
        case 1: return PairMasksAvx512N<1>(s, chunks, pairs, out);
        case 2: return PairMasksAvx512N<2>(s, chunks, pairs, out);
        case 3: return PairMasksAvx512N<3>(s, chunks, pairs, out);
        case 4: return PairMasksAvx512N<4>(s, chunks, pairs, out);
        default: return NoPairMasks(chunks, out);
    }
}

using TPairMasks = bool (*)(const uint8_t*, size_t, const TPair*, int, uint32_t*);
TPairMasks ChoosePairMasks() {
    __builtin_cpu_init();  // this runs among the static constructors
    if (__builtin_cpu_supports("avx512bw")) return PairMasksAvx512;
    if (__builtin_cpu_supports("avx2")) return PairMasksAvx2;
    return PairMasksSse2;
}
const TPairMasks PairMasks = ChoosePairMasks();
#endif

// The plain form of PairMasks, the reference the vector forms must agree with.
bool PairMasksScalar(const uint8_t* s, size_t chunks, const TPair* pairs, int n, uint32_t* out) {
    uint32_t any = 0;
    for (size_t c = 0; c < chunks; ++c) {
        uint32_t m = 0;
        for (int i = 0; i < 32; ++i)
            for (int k = 0; k < n; ++k)
                if (s[32 * c + i] == pairs[k].First && s[32 * c + i + 1] == pairs[k].Second) m |= 1u << i;
        out[c] = m;
        any |= m;
    }
    return any != 0;
}

#if !defined(__x86_64__)
constexpr auto PairMasks = PairMasksScalar;
#endif

// Offsets o in [0, count) where s[o], s[o + 1] equal one of the pairs (at most kMaxPairs,
// count at most 512), offered to accept from the highest down (fromEnd) or from the lowest
// up until accept answers true; that offset, or -1. s[count] must be readable.
template <typename Accept>
int64_t ScanPairs(const uint8_t* s, size_t count, const TPair* pairs, int n, bool fromEnd, Accept&& accept) {
    const size_t full = std::min<size_t>(count, 512) / 32;
    uint32_t masks[16];
    const bool any = full > 0 && PairMasks(s, full, pairs, n, masks);
    auto atTail = [&](size_t o) {
        for (int k = 0; k < n; ++k)
            if (s[o] == pairs[k].First && s[o + 1] == pairs[k].Second) return true;
        return false;
    };
    // Offers the offsets of the bits of m, each standing for offset from + bit.
    auto offer = [&](uint32_t m, size_t from) -> int64_t {
        while (m != 0) {
            const unsigned bit = fromEnd ? 31u - unsigned(std::countl_zero(m)) : unsigned(std::countr_zero(m));
            m &= ~(1u << bit);
            if (accept(from + bit)) return int64_t(from + bit);
        }
        return -1;
    };
    // The offsets past the whole chunks (fewer than 32): one more chunk that ends at the
    // last offset, its bits for offsets already covered shifted out.
    const size_t tailFrom = 32 * full;
    const bool tailByChunk = count > tailFrom && count - tailFrom < 32 && count >= 32;
    uint32_t tail = 0;
    if (tailByChunk) {
        PairMasks(s + count - 32, 1, pairs, n, &tail);
        tail >>= tailFrom + 32 - count;
    }
    if (fromEnd) {
        if (tailByChunk) {
            if (const int64_t o = offer(tail, tailFrom); o >= 0) return o;
        } else {
            for (size_t o = count; o-- > tailFrom;)
                if (atTail(o) && accept(o)) return int64_t(o);
        }
        if (any)
            for (size_t c = full; c-- > 0;)
                if (const int64_t o = offer(masks[c], 32 * c); o >= 0) return o;
        return -1;
    }
    if (any)
        for (size_t c = 0; c < full; ++c)
            if (const int64_t o = offer(masks[c], 32 * c); o >= 0) return o;
    if (tailByChunk) return offer(tail, tailFrom);
    for (size_t o = tailFrom; o < count; ++o)
        if (atTail(o) && accept(o)) return int64_t(o);
    return -1;
}

// Per-signature data the sector loop needs in a ready form, so that a sector of an open
// file costs only the rules of its type: same-signature patterns as byte strings, where
// to anchor the end-pattern search, the zip-end rule and the half-file endings.
struct TCarveRules {
    uint64_t StartMask = 0;   // the fixed elements among the first 8 of the start pattern
    uint64_t StartValue = 0;  // their bytes
    std::vector<std::pair<std::string, std::string>> Same;  // (bytes, ext)
    std::vector<TPair> SamePairs;                           // the distinct first two bytes of Same
    bool SameByPairs = false;  // every Same pattern has at least two bytes and there are few pairs
    int EndPair = -1;    // index of the first two consecutive fixed elements of the end pattern
    int EndSingle = -1;  // index of its first fixed element (used when there is no pair)
    bool Truncate = false;
    bool ZipEnd = false;  // .odp, .ods, .odt
    std::vector<std::string> HalfFile;
    std::vector<uint16_t> HalfFileTails;    // the two-byte HalfFile endings, as the sector's last two bytes read
    std::vector<std::string> HalfFileLong;  // the other HalfFile endings that fit in a sector
    bool Any = false;  // some per-sector rule applies to an open file of this type
};
struct TCarveCache {
    size_t Count = size_t(-1);
    int Ico = -1;  // catalogue index of ".ico": its start needs the icon-directory check
    std::vector<TCarveRules> Rules;
};
TCarveCache Cache;

std::string PatternBytes(const TPattern& p) {
    std::string s;
    for (int16_t v : p) s += char(uint8_t(v < 0 ? 0 : v));
    return s;
}

void PrepareCache() {
    if (Cache.Count == Signatures.size()) return;
    TCarveCache c;
    c.Rules.resize(Signatures.size());
    for (size_t i = 0; i < Signatures.size(); ++i) {
        const TSignature& s = Signatures[i];
        TCarveRules& r = c.Rules[i];
        for (size_t k = 0; k < s.Data.size() && k < 8; ++k)
            if (s.Data[k] >= 0) {
                r.StartMask |= uint64_t(0xFF) << (8 * k);
                r.StartValue |= uint64_t(uint8_t(s.Data[k])) << (8 * k);
            }
        r.SameByPairs = true;
        for (const TSameSignature& ss : s.SameSignatures) {
            r.Same.emplace_back(PatternBytes(ss.Data), ss.Ext);
            const std::string& b = r.Same.back().first;
            if (b.empty()) continue;
            if (b.size() < 2 || b.size() > size_t(kSector)) {
                r.SameByPairs = false;
                continue;
            }
            const TPair pair{uint8_t(b[0]), uint8_t(b[1])};
            if (std::none_of(r.SamePairs.begin(), r.SamePairs.end(),
                             [&](const TPair& x) { return x.First == pair.First && x.Second == pair.Second; }))
                r.SamePairs.push_back(pair);
        }
        if (r.SamePairs.size() > size_t(kMaxPairs)) r.SameByPairs = false;
        for (size_t k = 0; k < s.EndData.size(); ++k) {
            if (s.EndData[k] < 0) continue;
            if (r.EndSingle < 0) r.EndSingle = int(k);
            if (k + 1 < s.EndData.size() && s.EndData[k + 1] >= 0) {
                r.EndPair = int(k);
                break;
            }
        }
        r.Truncate = s.CanTruncate;
        r.ZipEnd = s.Ext == ".odp" || s.Ext == ".ods" || s.Ext == ".odt";
        for (const TPattern& p : s.DuplicateBeginData) {
            r.HalfFile.push_back(PatternBytes(p));
            const std::string& b = r.HalfFile.back();
            if (b.size() == 2)
                r.HalfFileTails.push_back(uint16_t(uint8_t(b[0]) | uint8_t(b[1]) << 8));
            else if (!b.empty() && b.size() <= size_t(kSector))
                r.HalfFileLong.push_back(b);
        }
        r.Any = !r.Same.empty() || !s.EndData.empty() || r.Truncate || r.ZipEnd || !r.HalfFile.empty();
    }
    c.Ico = TFileSignatures::FindSignature(".ico");
    c.Count = Signatures.size();
    Cache = std::move(c);
}

}  // namespace

bool TAllFS::DoBeforeDeepAnalyse(int aDriveNumber) {
    try {
        if (Signatures.empty()) return false;
        if (Drives.IsWrongNumber(aDriveNumber)) return false;
        Drives.List[size_t(aDriveNumber)].DeepAnalysed = aiPartial;
        if (!IsPartRecFullAnalyse()) Files.AddDeepAnalyseDir(aDriveNumber, false);
        if (Drives.IsWrongNumber(aDriveNumber) || Drives.List[size_t(aDriveNumber)].SectorsCount <= 0) return false;
        PrepareCache();
        // Everything a stopped run may have left behind is reset, not only the counters.
        DeepAnalyseInfo = TDeepAnalyseInfo{};
        DeepAnalyseInfo.FileTypes.assign(Signatures.size(), 0);
        TFiles::ClearInfo(DeepAnalyseInfo.aFileInfo, aDriveNumber);
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        DeepAnalyseInfo.DriveBytes = d.SectorsCount * (d.BytesPerSector > 0 ? d.BytesPerSector : kSector);
        return true;
    } catch (...) {
        NoteCaughtException("deep analysis of drive " + std::to_string(aDriveNumber));
        return false;
    }
}

void TAllFS::DeepAnalyseSystem(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber) {
    try {
        if (iStart < 0 || int64_t(buf.size()) - iStart < kSector) return;
        if (Cache.Count != Signatures.size()) PrepareCache();
        AnalyseSector(buf, iStart, SectorNumber);
    } catch (...) {
        NoteCaughtException("deep analysis at sector " + std::to_string(SectorNumber));
    }
}

// The work on one sector, for callers that checked the sector fits in buf and the
// prepared rules are current.
inline void TAllFS::AnalyseSector(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber) {
    const uint8_t* sector = buf.data() + iStart;
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    const TFileSignatures::TCandidateMask mask = FileSignatures.Candidates(sector);
    if (!mask.Empty()) HeaderTest(buf, iStart, SectorNumber, mask);
    // The rules of the open file's type, each re-checked: a rule may close the file, and
    // the same-signature scan may change its type.
    auto open = [&] { return d.FileOpen && ValidIndex(d.PredNumberSignature); };
    auto rules = [&]() -> const TCarveRules& { return Cache.Rules[size_t(d.PredNumberSignature)]; };
    d.CheckedForHalfFile = false;
    if (open() && rules().Any) {
        if (!rules().Same.empty()) ScanSameSignatures(sector);
        if (!rules().HalfFile.empty()) CheckHalfFile(sector);
        FindEndData(buf, iStart, SectorNumber);
        if (open() && rules().Truncate) TruncateAtZeros(sector, SectorNumber);
        if (open() && rules().ZipEnd) FindZipEnd(sector, SectorNumber);
    }
    DeepAnalyseInfo.LastByteIsNil = sector[510] == 0 && sector[511] == 0;
}

bool TAllFS::DeepAnalyseBlock(std::span<const uint8_t> Block, int64_t FirstSectorNumber) {
    const size_t sectors = Block.size() / kSector;
    // Every sector of the block fits in it: only the prepared rules need a check, and the
    // full per-sector path (which prepares them) runs only when they are not current.
    for (size_t j = 0; j < sectors; ++j) {
        const int64_t iStart = int64_t(j) * kSector;
        if (Cache.Count != Signatures.size()) {
            DeepAnalyseSystem(Block, iStart, FirstSectorNumber + int64_t(j));
            continue;
        }
        try {
            AnalyseSector(Block, iStart, FirstSectorNumber + int64_t(j));
        } catch (...) {
            NoteCaughtException("deep analysis at sector " + std::to_string(FirstSectorNumber + int64_t(j)));
        }
    }
    ProcessMessages();
    return IsAnalysing;
}

bool TAllFS::HeaderTest(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber,
                        const TFileSignatures::TCandidateMask& mask) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    const std::span<const uint8_t> here = buf.subspan(size_t(iStart));
    uint64_t first8 = 0;
    std::memcpy(&first8, here.data(), 8);  // little-endian: byte k in bits 8k..8k+7
    for (size_t w = 0; w < TFileSignatures::kMaskWords; ++w) {
        uint64_t bits = mask.Words[w];
        while (bits != 0) {
            const size_t i = w * 64 + size_t(std::countr_zero(bits));
            bits &= bits - 1;
            if (i >= Signatures.size()) return false;
            const TSignature& sig = Signatures[i];
            const TCarveRules& r = Cache.Rules[i];
            if ((first8 & r.StartMask) != r.StartValue) continue;  // quick test of the first 8 bytes
            if (!TFileSignatures::PatternMatches(sig.Data, here)) continue;
            if (int(i) == Cache.Ico) {
                // An icon is carved at once by its directory and never counts as accepted.
                CheckIconHeader(buf, iStart, SectorNumber);
                continue;
            }
            if (sig.CanSplitIfLastByteNotNil && ValidIndex(d.PredNumberSignature) &&
                sig.Ext == Signatures[size_t(d.PredNumberSignature)].Ext && !d.LastByteIsNil)
                continue;
            if (d.FileOpen && d.EOFSize == 0 && d.CheckedForHalfFile) continue;
            CloseCarvedFile(SectorNumber);
            if (sig.CanDeepSearch) {
                OpenFile(int(i), SectorNumber);
                return true;
            }
            // Without CanDeepSearch a later entry with the same start may still open the file.
        }
    }
    return false;
}

void TAllFS::CheckIconHeader(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber) {
    int64_t size = 0;
    if (!GetIcoFileSize(buf, size, iStart) || size <= 0) return;
    // An icon that would run past the end of the drive is no icon.
    if (DeepAnalyseInfo.DriveBytes > 0 && size > DeepAnalyseInfo.DriveBytes - SectorNumber * kSector) return;
    CloseCarvedFile(SectorNumber);
    OpenFile(Cache.Ico, SectorNumber);
    DeepAnalyseInfo.EOFSize = 0;
    DeepAnalyseInfo.aFileInfo.aSize = size;
    AddCarvedFile();
}

void TAllFS::ScanSameSignatures(const uint8_t* sector) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    const TCarveRules& r = Cache.Rules[size_t(d.PredNumberSignature)];
    // The first pattern, in catalogue order, that occurs anywhere in the sector wins.
    size_t winner = r.Same.size();
    auto occursAt = [&](size_t k, size_t o) {
        const std::string& b = r.Same[k].first;
        return !b.empty() && b.size() <= size_t(kSector) && o + b.size() <= size_t(kSector) &&
               std::memcmp(sector + o, b.data(), b.size()) == 0;
    };
    if (r.SameByPairs && !r.SamePairs.empty()) {
        // One pass over the sector for all patterns: offsets where a pattern's first two bytes stand.
        ScanPairs(sector, size_t(kSector) - 1, r.SamePairs.data(), int(r.SamePairs.size()), false, [&](size_t o) {
            for (size_t k = 0; k < winner; ++k)
                if (occursAt(k, o)) {
                    winner = k;
                    break;
                }
            return winner == 0;  // nothing can beat the first pattern
        });
    } else {
        for (size_t k = 0; k < r.Same.size() && winner == r.Same.size(); ++k)
            for (size_t o = 0; o < size_t(kSector); ++o)
                if (occursAt(k, o)) {
                    winner = k;
                    break;
                }
    }
    if (winner == r.Same.size()) return;
    d.SameSignaturesFound = true;
    const int t = TFileSignatures::FindSignature(r.Same[winner].second);
    if (t >= 0) d.PredNumberSignature = t;
}

void TAllFS::CheckHalfFile(const uint8_t* sector) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    const TCarveRules& r = Cache.Rules[size_t(d.PredNumberSignature)];
    const uint16_t tail = uint16_t(sector[510] | sector[511] << 8);
    d.CheckedForHalfFile = std::find(r.HalfFileTails.begin(), r.HalfFileTails.end(), tail) != r.HalfFileTails.end();
    for (const std::string& p : r.HalfFileLong) {
        if (d.CheckedForHalfFile) return;
        d.CheckedForHalfFile = std::memcmp(sector + kSector - int64_t(p.size()), p.data(), p.size()) == 0;
    }
}

void TAllFS::FindEndData(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    const TPattern& end = Signatures[size_t(d.PredNumberSignature)].EndData;
    const int64_t len = int64_t(end.size());
    if (len == 0) return;
    // The last offset o (at most 511) at which the pattern fits in buf.
    const int64_t maxO = std::min<int64_t>(kSector - 1, int64_t(buf.size()) - iStart - len);
    if (maxO < 0) return;
    const int64_t base = (SectorNumber - d.aFileInfo.FirstCluster) * kSector;
    const TCarveRules& r = Cache.Rules[size_t(d.PredNumberSignature)];
    auto matches = [&](size_t o) { return TFileSignatures::PatternMatches(end, buf.subspan(size_t(iStart) + o)); };
    int64_t hit = -1;
    if (r.EndPair >= 0) {
        // The pair sits at o + EndPair; its second byte lies inside the pattern, so inside buf.
        const uint8_t* at = buf.data() + iStart + r.EndPair;
        const TPair pair{uint8_t(end[size_t(r.EndPair)]), uint8_t(end[size_t(r.EndPair) + 1])};
        hit = ScanPairs(at, size_t(maxO) + 1, &pair, 1, true, matches);
    } else if (r.EndSingle >= 0) {
        const uint8_t* at = buf.data() + iStart + r.EndSingle;
        for (size_t span = size_t(maxO) + 1; span > 0;) {
            const void* p = memrchr(at, end[size_t(r.EndSingle)], span);
            if (!p) break;
            const size_t o = size_t(static_cast<const uint8_t*>(p) - at);
            if (matches(o)) {
                hit = int64_t(o);
                break;
            }
            span = o;
        }
    } else {
        hit = maxO;  // a pattern of any bytes matches wherever it fits
    }
    if (hit >= 0) d.EOFSize = base + hit + len;
}

void TAllFS::TruncateAtZeros(const uint8_t* sector, int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    uint64_t tail[2];
    std::memcpy(tail, sector + 496, 16);
    if ((tail[0] | tail[1]) != 0) return;
    int64_t j = 495;
    while (j >= 0 && sector[j] == 0) --j;
    d.aFileInfo.aSize = (SectorNumber - d.aFileInfo.FirstCluster) * kSector + j + 1;
    AddCarvedFile();
}

void TAllFS::FindZipEnd(const uint8_t* sector, int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    // "PK" 05 06 at offsets 508 down to 0.
    static constexpr TPair pk{0x50, 0x4B};
    const int64_t o =
        ScanPairs(sector, 509, &pk, 1, true, [&](size_t k) { return sector[k + 2] == 0x05 && sector[k + 3] == 0x06; });
    if (o < 0) return;
    d.aFileInfo.aSize = (SectorNumber - d.aFileInfo.FirstCluster) * kSector + o + 22;
    AddCarvedFile();
}

void TAllFS::OpenFile(int index, int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    d.FileOpen = true;
    d.aFileInfo.FirstCluster = SectorNumber;
    d.PredNumberSignature = index;
    d.SameSignaturesFound = false;
    d.EOFSize = 0;
}

void TAllFS::CloseCarvedFile(int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    if (!d.FileOpen) return;
    d.aFileInfo.aSize = (SectorNumber - d.aFileInfo.FirstCluster) * kSector;
    AddCarvedFile();
}

void TAllFS::AddCarvedFile() {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    // Work on a copy; the carver is idle afterwards whatever happens below.
    TFileInfo info = d.aFileInfo;
    const int64_t eofSize = d.EOFSize;
    const bool sameFound = d.SameSignaturesFound;
    int index = d.PredNumberSignature;
    d.FileOpen = false;
    d.aFileInfo.FirstCluster = 0;
    d.SameSignaturesFound = false;
    d.EOFSize = 0;
    try {
        if (!ValidIndex(index)) return;
        // Types sharing a start pattern: without a found sub-pattern, the fallback type or nothing.
        const std::vector<TSameSignature>& same = Signatures[size_t(index)].SameSignatures;
        if (!same.empty() && !sameFound) {
            auto fallback = std::find_if(same.begin(), same.end(), [](const TSameSignature& s) { return s.Data.empty(); });
            if (fallback == same.end()) return;
            index = TFileSignatures::FindSignature(fallback->Ext);
            if (index < 0) return;
        }
        const std::string ext = Signatures[size_t(index)].Ext;
        if (OnCanFileBeAdded && !OnCanFileBeAdded(ext)) return;
        int64_t size = eofSize != 0 ? eofSize : info.aSize;
        const int64_t minSize = Signatures[size_t(index)].MinSize;
        if (minSize > 0 && size < minSize) return;
        // No carved file runs past the end of the drive.
        if (d.DriveBytes > 0) size = std::min(size, d.DriveBytes - info.FirstCluster * kSector);
        const int t = TFileSignatures::FindSignature(ext);
        if (t < 0 || size_t(t) >= d.FileTypes.size()) return;
        const int32_t n = d.FileTypes[size_t(t)] + 1;
        std::string number = std::to_string(n);
        for (int32_t limit : {10000, 1000, 100, 10})
            if (limit > n) number = "0" + number;
        if (size <= 0 || !IsAnalysing) return;

        info.blnFolder = false;
        info.blnDeleted = false;
        info.intPrognosis = 2;
        info.aDeepAnalyse = true;
        info.aSize = size;
        info.DefaultSize = size;
        info.strName = Txt(e_General, 5) + " " + number + ext;
        info.FirstSector = -1;
        info.DataStartingSector = -1;
        info.blnChecked = true;
        info.Thumbnail = TThumbnail{};
        info.TimeStamp = TTimeStamp{};
        const int64_t typeFolder = fcSignatureFolderBase - t;
        if (Files.Add(info, typeFolder, true) < 0) return;
        if (d.FileTypes[size_t(t)] == 0) {
            TFileInfo folder = info;
            folder.blnFolder = true;
            folder.strName = RemoveInvalidChars(Files.GetType(ext)) + " (" + ext + ")";
            folder.FirstCluster = typeFolder;
            Files.Add(folder, fcDeepAnalyse, false);
        }
        d.FileTypes[size_t(t)] = n;
    } catch (...) {
        NoteCaughtException("carved file");
    }
}

void TAllFS::DoAfterDeepAnalyse(int aDriveNumber, int64_t LastSectorNumber) {
    try {
        TDeepAnalyseInfo& d = DeepAnalyseInfo;
        if (d.FileOpen) {
            d.aFileInfo.aSize = (LastSectorNumber - d.aFileInfo.FirstCluster + 1) * kSector;
            AddCarvedFile();
        }
        TFiles::ClearInfo(d.aFileInfo, aDriveNumber);
        d.FileOpen = false;
    } catch (...) {
        NoteCaughtException("closing the deep analysis of drive " + std::to_string(aDriveNumber));
    }
}

std::vector<uint8_t> TAllFS::GetFileData(const TFile& aFile, int64_t iStart, int64_t iSize) {
    std::vector<uint8_t> out;
    try {
        const TFileInfo& f = aFile.FileInfo;
        if (f.aSize <= 0 || iSize <= 0 || f.FirstCluster < 0) return out;
        if (iStart < 0) iStart = 0;
        if (iStart >= f.aSize) return out;
        if (Drives.IsWrongNumber(f.aDriveNumber)) return out;
        const int driveNumber = f.aDriveNumber;
        const std::string drive = Drives.List[size_t(driveNumber)].Drive;
        const int64_t firstByte = Drives.FirstByte(driveNumber);
        if (firstByte % kSector != 0) return out;
        const uint64_t firstSector = uint64_t(firstByte / kSector + f.FirstCluster);
        const int64_t want = std::min(iSize, f.aSize - iStart);
        const int64_t stop = iStart + want;
        const int64_t sectors = (f.aSize + kSector - 1) / kSector;
        out.reserve(size_t(std::min<int64_t>(want, 64 << 20)));
        std::vector<uint8_t> run(size_t(kReadRunSectors) * kSector);
        // Straight to the run that holds iStart: a large file read in chunks is never
        // walked again from its first sector.
        for (int64_t k = iStart / (int64_t(kReadRunSectors) * kSector); k * kReadRunSectors < sectors; ++k) {
            const int64_t runStart = k * kReadRunSectors * kSector;
            const int64_t count = std::min<int64_t>(kReadRunSectors, sectors - k * kReadRunSectors);
            const int64_t runEnd = runStart + count * kSector;
            if (runEnd <= iStart) continue;
            if (runStart >= stop) break;
            uint32_t held = 0;
            ReadSectors(drive, firstSector + uint64_t(k * kReadRunSectors), int(count), run.data(), kSector, driveNumber,
                        &held, rkPrefix);
            // The file ends before the first sector that cannot be read, every sector before
            // it kept.
            const int64_t from = std::max(iStart, runStart);
            // The file ends where the device or image does: no zeros stand in for its bytes.
            const int64_t to = std::min({runEnd, stop, runStart + int64_t(held)});
            if (to > from) out.insert(out.end(), run.begin() + (from - runStart), run.begin() + (to - runStart));
            if (to < std::min(runEnd, stop)) break;
            if (int64_t(out.size()) >= want) break;
            ProcessMessages();
        }
    } catch (...) {
        NoteCaughtException("carved file data " + aFile.FileInfo.strName);
    }
    return out;
}

bool TAllFS::SelfTestPairScans() {
    std::vector<std::pair<const char*, bool (*)(const uint8_t*, size_t, const TPair*, int, uint32_t*)>> forms;
#if defined(__x86_64__)
    forms.emplace_back("sse2", PairMasksSse2);
    if (__builtin_cpu_supports("avx2")) forms.emplace_back("avx2", PairMasksAvx2);
    if (__builtin_cpu_supports("avx512bw")) forms.emplace_back("avx512", PairMasksAvx512);
#endif
    uint64_t x = 88172645463325252ull;
    std::vector<uint8_t> buf(513);
    for (int round = 0; round < 200; ++round) {
        for (uint8_t& b : buf) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            b = uint8_t(x % 5);  // few values, so pairs occur often
        }
        const int n = 1 + round % kMaxPairs;
        TPair pairs[kMaxPairs];
        for (int k = 0; k < n; ++k) pairs[k] = TPair{uint8_t((round + k) % 5), uint8_t((round * 3 + k) % 5)};
        const size_t chunks = 1 + size_t(round) % 16;
        uint32_t want[16], got[16];
        const bool wantAny = PairMasksScalar(buf.data(), chunks, pairs, n, want);
        for (const auto& form : forms) {
            if (form.second(buf.data(), chunks, pairs, n, got) != wantAny) return false;
            if (!std::equal(want, want + chunks, got)) return false;
        }
    }
    return true;
}
