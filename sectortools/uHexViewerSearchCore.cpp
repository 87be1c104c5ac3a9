// The hex viewer's search without a window: see the header for the model.
#include "sectortools/uHexViewerSearchCore.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <set>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/uFunctions.h"
#include "sectortools/uHexByteSource.h"

// Finds a pattern in a byte source, block by block and in either direction. A pattern is a row of
// units, each a set of equally long alternatives; Prepare checks them and derives the tables that
// the scans read, so it has to run after Units changes and before a search. HexSearchStart turns
// the selection or the top byte into a block and an offset. HexSearch then reads each block with a
// margin and gives it to MatchIn, which may use a quick candidate filter but accepts a place only
// after a full comparison.
bool THexSearchPattern::Prepare() {
    Length = 0;
    Exact = true;
    ExactBytes.clear();
    FirstBytes.fill(false);
    if (Units.empty()) return false;
    for (const TUnit& u : Units) {
        if (u.Alternatives.empty() || u.Alternatives[0].empty()) return false;
        const size_t w = u.Alternatives[0].size();
        // Equal widths let a unit advance by a fixed number of bytes whichever alternative
        // matched, and give the pattern a single length.
        for (const auto& a : u.Alternatives)
            if (a.size() != w) return false;
        if (u.Alternatives.size() != 1) Exact = false;
        Length += int64_t(w);
    }
    for (const auto& a : Units[0].Alternatives) FirstBytes[a[0]] = true;
    // The first bytes the first and the last unit accept, when few enough for the filter.
    auto firstBytesOf = [](const TUnit& u, std::array<uint8_t, 4>& out, int& count) {
        count = 0;
        for (const auto& a : u.Alternatives) {
            if (std::find(out.begin(), out.begin() + count, a[0]) != out.begin() + count) continue;
            if (count == 4) return false;
            out[size_t(count++)] = a[0];
        }
        return count > 0;
    };
    // The distance from the pattern's start to its last unit: three units of two bytes give 6 - 2
    // = 4, a single unit gives 0.
    FilterLastOffset = Length - int64_t(Units.back().Alternatives[0].size());
    // FilterCount is a yes or no flag. If the first unit fails, the last one is not examined, so
    // the filter arrays may be read only when the flag is 1.
    FilterCount = firstBytesOf(Units.front(), FilterFirst, FilterFirstCount) &&
                          firstBytesOf(Units.back(), FilterLast, FilterLastCount)
                      ? 1
                      : 0;
    // With one alternative for each unit the pattern is a plain byte string, which a single memcmp
    // can compare.
    if (Exact)
        for (const TUnit& u : Units) ExactBytes.insert(ExactBytes.end(), u.Alternatives[0].begin(), u.Alternatives[0].end());
    // Any width other than 2 becomes 1, the two cases WordCharAt can read.
    if (CharWidth != 2) CharWidth = 1;
    return true;
}

// Each byte becomes a unit with one alternative, so the pattern is exact. Empty input leaves
// Length at 0, which MatchIn refuses.
THexSearchPattern MakeBytePattern(const std::vector<uint8_t>& Bytes) {
    THexSearchPattern p;
    for (uint8_t b : Bytes) p.Units.push_back({{{b}}});
    p.Prepare();
    return p;
}

// Returns false with Bytes empty when there are no digits or a character is not a hex digit. Pairs
// are formed after the blanks are gone, so "1 2" gives the one byte 12.
bool HexTextToBytes(const std::string& Text, std::vector<uint8_t>& Bytes) {
    Bytes.clear();
    // Blanks between the pairs are the user's spacing, not digits.
    std::string t;
    for (char c : Text)
        if (c != ' ' && c != '\t') t += c;
    // An odd count gets a leading zero: "ABC" is read as 0A BC.
    if (t.size() % 2) t.insert(t.begin(), '0');
    for (size_t i = 0; i + 1 < t.size(); i += 2) {
        int64_t v = 0;
        // Both characters are checked before the conversion, so a prefix such as "0x" is refused.
        // The cast keeps negative char values out of isxdigit.
        if (!std::isxdigit(uint8_t(t[i])) || !std::isxdigit(uint8_t(t[i + 1])) || !HexToInt64(t.substr(i, 2), v)) {
            Bytes.clear();
            return false;
        }
        Bytes.push_back(uint8_t(v));
    }
    return !Bytes.empty();
}

namespace {

// Does the pattern match at Pos of Data (Pos + Length <= Size checked by the caller)?
bool UnitsMatch(const THexSearchPattern& P, const uint8_t* Data) {
    if (P.Exact) return std::memcmp(Data, P.ExactBytes.data(), P.ExactBytes.size()) == 0;
    // The first alternative that fits settles its unit, and no backtracking is needed because the
    // alternatives are equally wide.
    for (const auto& u : P.Units) {
        const size_t w = u.Alternatives[0].size();
        bool any = false;
        for (const auto& a : u.Alternatives)
            if (std::memcmp(Data, a.data(), w) == 0) {
                any = true;
                break;
            }
        if (!any) return false;
        Data += w;
    }
    return true;
}

// Is the character at Pos of Buf a word character (false outside Buf)?
bool WordCharAt(const THexSearchPattern& P, const uint8_t* Buf, int64_t Len, int64_t Pos) {
    // Without an IsWordChar function no character counts as part of a word, so the whole-word test
    // then lets each match through.
    if (!P.IsWordChar || Pos < 0 || Pos + P.CharWidth > Len) return false;
    // Two-byte characters are read low byte first: 41 00 gives 0x0041. Single bytes go through the
    // ByteToChar table.
    const char32_t c = P.CharWidth == 2 ? char32_t(Buf[Pos] | (Buf[Pos + 1] << 8)) : P.ByteToChar[Buf[Pos]];
    return P.IsWordChar(c);
}

// The candidate filter over 32 positions at once: bit i of the answer is set when position
// At + i passes it (At + 31 + FilterLastOffset must lie inside the buffer).
#if defined(__x86_64__)
__attribute__((target("avx2"))) uint32_t FilterMask32(const THexSearchPattern& P, const uint8_t* At) {
    // The loads need no alignment. One takes the bytes at the 32 start positions, the other the
    // bytes where the last unit would begin for each of them.
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(At));
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(At + P.FilterLastOffset));
    __m256i a = _mm256_cmpeq_epi8(first, _mm256_set1_epi8(char(P.FilterFirst[0])));
    for (int k = 1; k < P.FilterFirstCount; ++k)
        a = _mm256_or_si256(a, _mm256_cmpeq_epi8(first, _mm256_set1_epi8(char(P.FilterFirst[size_t(k)]))));
    __m256i b = _mm256_cmpeq_epi8(last, _mm256_set1_epi8(char(P.FilterLast[0])));
    for (int k = 1; k < P.FilterLastCount; ++k)
        b = _mm256_or_si256(b, _mm256_cmpeq_epi8(last, _mm256_set1_epi8(char(P.FilterLast[size_t(k)]))));
    // Byte i of the combined comparison becomes bit i, set only when both the first and the last
    // unit's byte fit.
    return uint32_t(_mm256_movemask_epi8(_mm256_and_si256(a, b)));
}

// Gives the same answer as the AVX2 form from two halves of 16 positions; the second half is
// shifted into bits 16 to 31. SSE2 belongs to every x86-64 processor.
uint32_t FilterMask32Sse2(const THexSearchPattern& P, const uint8_t* At) {
    uint32_t mask = 0;
    for (int half = 0; half < 2; ++half) {
        const uint8_t* p = At + half * 16;
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + P.FilterLastOffset));
        __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
        for (int k = 0; k < P.FilterFirstCount; ++k)
            a = _mm_or_si128(a, _mm_cmpeq_epi8(first, _mm_set1_epi8(char(P.FilterFirst[size_t(k)]))));
        for (int k = 0; k < P.FilterLastCount; ++k)
            b = _mm_or_si128(b, _mm_cmpeq_epi8(last, _mm_set1_epi8(char(P.FilterLast[size_t(k)]))));
        mask |= uint32_t(_mm_movemask_epi8(_mm_and_si128(a, b))) << (half * 16);
    }
    return mask;
}

using TFilterMask = uint32_t (*)(const THexSearchPattern&, const uint8_t*);
TFilterMask PickFilterMask() {
    // This runs during static initialisation, where the processor data may not have been set up
    // yet.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &FilterMask32 : &FilterMask32Sse2;
}
#else
// The same mask worked out byte by byte, for processors other than x86-64.
uint32_t FilterMask32Plain(const THexSearchPattern& P, const uint8_t* At) {
    uint32_t mask = 0;
    for (int i = 0; i < 32; ++i) {
        bool a = false, b = false;
        for (int k = 0; k < P.FilterFirstCount; ++k) a = a || At[i] == P.FilterFirst[size_t(k)];
        for (int k = 0; k < P.FilterLastCount; ++k) b = b || At[i + P.FilterLastOffset] == P.FilterLast[size_t(k)];
        if (a && b) mask |= 1u << i;
    }
    return mask;
}
using TFilterMask = uint32_t (*)(const THexSearchPattern&, const uint8_t*);
TFilterMask PickFilterMask() { return &FilterMask32Plain; }
#endif

// Chosen once, so the scan does not ask for the processor's features at each group.
const TFilterMask FilterMask = PickFilterMask();

// The filter for a single position, used for the rest of a range that is too short for a group of
// 32.
bool PassesFilter(const THexSearchPattern& P, const uint8_t* At) {
    bool a = false, b = false;
    for (int k = 0; k < P.FilterFirstCount; ++k) a = a || At[0] == P.FilterFirst[size_t(k)];
    for (int k = 0; k < P.FilterLastCount; ++k) b = b || At[P.FilterLastOffset] == P.FilterLast[size_t(k)];
    return a && b;
}

// The scan with the candidate filter, 32 positions at a time; Accept tests one candidate.
template <typename Accept>
bool FilteredScan(const THexSearchPattern& P, const uint8_t* Buf, int64_t Lo, int64_t Hi, bool Backward,
                  const Accept& accept, int64_t& Pos) {
    if (!Backward) {
        int64_t p = Lo;
        // The bound keeps the group's reads inside the buffer. With Lo 0 and Hi 99 the groups
        // start at 0, 32 and 64, and 96 to 99 are tested singly.
        for (; p + 31 <= Hi; p += 32) {
            // Clearing the lowest set bit each time visits the candidates in rising order, so the
            // first one accepted is the nearest.
            for (uint32_t m = FilterMask(P, Buf + p); m; m &= m - 1) {
                const int64_t at = p + __builtin_ctz(m);
                if (accept(at)) return Pos = at, true;
            }
        }
        for (; p <= Hi; ++p)
            if (PassesFilter(P, Buf + p) && accept(p)) return Pos = p, true;
        return false;
    }
    int64_t p = Hi;
    // Groups are taken from the top: with Lo 0 and Hi 99 they cover 68 to 99, 36 to 67 and 4 to
    // 35, and 3 down to 0 are tested singly.
    for (; p - 31 >= Lo; p -= 32) {
        // Bit 31 stands for position p, so the highest set bit is tried and cleared first.
        for (uint32_t m = FilterMask(P, Buf + p - 31); m; m &= ~(0x80000000u >> __builtin_clz(m))) {
            const int64_t at = p - 31 + (31 - __builtin_clz(m));
            if (accept(at)) return Pos = at, true;
        }
    }
    for (; p >= Lo; --p)
        if (PassesFilter(P, Buf + p) && accept(p)) return Pos = p, true;
    return false;
}

// The first position in Lo .. Hi (indexes into Buf, Hi + Length <= Len) in the scan's order
// where the pattern matches and, with whole words, stands alone.
bool MatchIn(const THexSearchPattern& P, const uint8_t* Buf, int64_t Len, int64_t Lo, int64_t Hi, bool Backward,
             int64_t& Pos) {
    const int64_t L = P.Length;
    if (L <= 0 || Lo > Hi) return false;
    auto accept = [&](int64_t p) {
        if (!UnitsMatch(P, Buf + p)) return false;
        if (!P.WholeWords) return true;
        // The characters just before and just after the match must not be word characters; a place
        // outside the buffer counts as none. "cat" in "concat" is refused because of the "n"
        // before it.
        return !WordCharAt(P, Buf, Len, p - P.CharWidth) && !WordCharAt(P, Buf, Len, p + L);
    };
    // The code below serves patterns whose first or last unit begins with more than four different
    // bytes.
    if (P.FilterCount > 0) return FilteredScan(P, Buf, Lo, Hi, Backward, accept, Pos);
    if (!Backward) {
        // A pattern whose first character has few forms jumps to the next of them with
        // memchr; each form's next place is kept until the scan passes it.
        uint8_t firsts[4];
        int nFirsts = 0;
        // Counting stops at five, which means too many forms for the memchr jumps.
        for (int b = 0; b < 256 && nFirsts <= 4; ++b)
            if (P.FirstBytes[size_t(b)]) {
                if (nFirsts < 4) firsts[nFirsts] = uint8_t(b);
                ++nFirsts;
            }
        // -1 means not looked for yet, and INT64_MAX means that the form does not occur again up
        // to Hi.
        int64_t next[4] = {-1, -1, -1, -1};
        int64_t p = Lo;
        while (p <= Hi) {
            if (P.Exact) {
                const void* hit = memmem(Buf + p, size_t(Hi - p + L), P.ExactBytes.data(), size_t(L));
                if (!hit) return false;
                p = static_cast<const uint8_t*>(hit) - Buf;
            } else if (nFirsts <= 4) {
                int64_t best = INT64_MAX;
                for (int k = 0; k < nFirsts; ++k) {
                    // A stored place at or beyond p is still valid, so memchr runs again only for
                    // a form the scan has passed.
                    if (next[k] != INT64_MAX && next[k] < p) {
                        const void* hit = memchr(Buf + p, firsts[k], size_t(Hi - p + 1));
                        next[k] = hit ? static_cast<const uint8_t*>(hit) - Buf : INT64_MAX;
                    }
                    best = std::min(best, next[k]);
                }
                if (best == INT64_MAX) return false;
                p = best;
            } else if (!P.FirstBytes[Buf[p]]) {
                ++p;
                continue;
            }
            if (accept(p)) {
                Pos = p;
                return true;
            }
            // Moves on by one byte, not by the pattern's length, so a match overlapping a refused
            // candidate is still found.
            ++p;
        }
        return false;
    }
    const uint8_t first = P.Exact ? P.ExactBytes[0] : 0;
    for (int64_t p = Hi; p >= Lo; --p) {
        if (P.Exact) {
            const void* hit = memrchr(Buf + Lo, first, size_t(p - Lo + 1));
            if (!hit) return false;
            p = static_cast<const uint8_t*>(hit) - Buf;
        } else if (!P.FirstBytes[Buf[p]]) {
            continue;
        }
        if (accept(p)) {
            Pos = p;
            return true;
        }
    }
    return false;
}

}  // namespace

// Position is written only on a hit. A start too near the end fails forwards but is pulled back
// when searching backwards: with 10 bytes, a pattern of 3 and start 9, the backward scan begins at
// 7.
bool FindBytes(std::span<const uint8_t> Block, std::span<const uint8_t> Pattern, int64_t StartOffset, bool Backward,
               int64_t& Position) {
    const int64_t N = int64_t(Block.size()), L = int64_t(Pattern.size());
    if (L == 0 || L > N || StartOffset < 0) return false;
    const THexSearchPattern p = MakeBytePattern(std::vector<uint8_t>(Pattern.begin(), Pattern.end()));
    if (!Backward) {
        if (StartOffset > N - L) return false;
        return MatchIn(p, Block.data(), N, StartOffset, N - L, false, Position);
    }
    return MatchIn(p, Block.data(), N, 0, std::min(StartOffset, N - L), true, Position);
}

bool HexSearchStart(bool Backward, int64_t SelStart, int64_t SelLength, int64_t TopByte, int64_t& BlockStart,
                    int64_t& StartOffset, int64_t BlockBytes) {
    if (BlockBytes <= 0) return false;
    const bool selection = SelLength != 0;
    if (!Backward) {
        // Forwards the search starts just after the selection, in a block aligned to 512: a
        // selection of 4 bytes at 1000 gives 1004, so block 512 and offset 492.
        const int64_t from = selection ? SelStart + SelLength : std::max<int64_t>(0, TopByte);
        BlockStart = from / 512 * 512;
        StartOffset = from - BlockStart;
        return true;
    }
    // Backwards the last start position is the byte before the selection or the top byte; at 0
    // nothing lies before it and there is no search.
    const int64_t before = (selection ? SelStart : TopByte) - 1;
    if (before < 0) return false;
    // Here the block is aligned to BlockBytes: with 65536 and a selection at 70000, byte 69999
    // gives block 65536 and offset 4463.
    BlockStart = before / BlockBytes * BlockBytes;
    StartOffset = before - BlockStart;
    return true;
}

// FoundAt is set only on a hit. False can also mean cancelled, nothing read or unusable
// parameters, so the result alone does not show that the data was searched to its end.
bool HexSearch(const THexSearchRun& Run, int64_t BlockStart, int64_t StartOffset, int64_t& FoundAt) {
    if (!Run.Source || !Run.Pattern || Run.Pattern->Length <= 0 || Run.BlockBytes <= 0) return false;
    const THexSearchPattern& P = *Run.Pattern;
    const int64_t size = Run.Source->Size();
    const int64_t L = P.Length, N = Run.BlockBytes, W = P.CharWidth;
    std::vector<uint8_t> buf, unread;
    std::set<int64_t> counted;  // the unreadable sectors already counted
    // At least 1, because the sector numbers below come from a division by it.
    const int64_t sectorBytes = std::max<int64_t>(1, Run.SectorBytes);
    if (Run.UnreadableSectors) *Run.UnreadableSectors = 0;
    while (Run.Backward ? BlockStart >= 0 : BlockStart < size) {
        // Asked once for each block, so a cancel takes effect before the next read.
        if (Run.IsCancelled && Run.IsCancelled()) return false;
        // The positions this block owns, clipped so that a hit ends inside the data.
        int64_t lo = BlockStart, hi = std::min(BlockStart + N - 1, size - L);
        // StartOffset narrows the first block only; the end of the loop resets it to take in the
        // whole of the next one.
        if (Run.Backward) hi = std::min(hi, BlockStart + StartOffset);
        else lo = BlockStart + StartOffset;
        if (lo <= hi) {
            // The buffer takes in one character before lo, and the pattern plus one character
            // after hi, so the last hit fits and the whole-word test sees its neighbours. With lo
            // 512, hi 1023, length 4 and width 1 it spans 511 to 1027.
            const int64_t bufStart = std::max<int64_t>(0, lo - W);
            const int64_t bufEnd = std::min(size, hi + L + W);
            buf.resize(size_t(bufEnd - bufStart));
            unread.resize(buf.size());  // the source sets every byte of it
            const int64_t got = Run.Source->ReadMarked(bufStart, buf.data(), int64_t(buf.size()), unread.data());
            if (got <= 0) return false;
            if (got < int64_t(buf.size())) {
                // Both buffers are reused from block to block, so the part after a short read is
                // cleared to keep old bytes out of the search.
                std::fill(buf.begin() + got, buf.end(), uint8_t(0));
                std::fill(unread.begin() + got, unread.end(), uint8_t(0));
            }
            const int64_t len = int64_t(buf.size());
            int64_t pos = 0;
            if (!std::memchr(unread.data(), 1, unread.size())) {
                if (MatchIn(P, buf.data(), len, lo - bufStart, hi - bufStart, Run.Backward, pos)) {
                    FoundAt = bufStart + pos;
                    return true;
                }
            } else {
                // Unreadable sectors of this block's own bytes are counted; the search runs
                // over each stretch of readable bytes alone, so no hit takes in a byte that
                // could not be read.
                const int64_t ownFirst = std::max(bufStart, BlockStart), ownEnd = std::min(bufEnd, BlockStart + N);
                for (int64_t i = ownFirst; i < ownEnd; ++i)
                    if (unread[size_t(i - bufStart)]) {
                        counted.insert(i / sectorBytes);
                        // Skips to the sector's last byte, and the loop's own step enters the next
                        // one: with sectors of 512, position 700 counts sector 1 and moves to
                        // 1023.
                        i = (i / sectorBytes + 1) * sectorBytes - 1;
                    }
                // Updated before the block is searched, so a hit in it or a later cancel still
                // leaves the count so far.
                if (Run.UnreadableSectors) *Run.UnreadableSectors = int64_t(counted.size());
                std::vector<std::pair<int64_t, int64_t>> stretches;  // [first, end) of readable bytes
                for (int64_t i = 0; i < len;) {
                    if (unread[size_t(i)]) {
                        ++i;
                        continue;
                    }
                    int64_t j = i;
                    while (j < len && !unread[size_t(j)]) ++j;
                    stretches.emplace_back(i, j);
                    i = j;
                }
                // The stretches were gathered in rising order; backwards the highest has to come
                // first, or a farther hit would be returned.
                if (Run.Backward) std::reverse(stretches.begin(), stretches.end());
                for (const auto& [a, e] : stretches) {
                    // The last start in a stretch is its end less the pattern's length. A stretch
                    // shorter than the pattern gives sHi below sLo and is passed over.
                    const int64_t sLo = std::max(lo - bufStart, a), sHi = std::min(hi - bufStart, e - L);
                    // The stretch is searched as a buffer of its own: a whole-word test
                    // never looks into the unreadable bytes beside it.
                    if (sLo <= sHi && MatchIn(P, buf.data() + a, e - a, sLo - a, sHi - a, Run.Backward, pos)) {
                        // pos counts from the stretch, a is the stretch's place in the buffer, and
                        // bufStart is the buffer's place in the source.
                        FoundAt = bufStart + a + pos;
                        return true;
                    }
                }
            }
        }
        // Also called for a block with no position to test, but not for the block where a hit ends
        // the search.
        if (Run.OnBlockDone) Run.OnBlockDone(BlockStart);
        if (Run.Backward) {
            BlockStart -= N;
            // The offset of the block's last byte, so the whole previous block is searched;
            // stepping below 0 ends the loop.
            StartOffset = N - 1;
        } else {
            BlockStart += N;
            StartOffset = 0;
        }
    }
    return false;
}
