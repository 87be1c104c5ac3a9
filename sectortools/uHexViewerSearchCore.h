// The hex viewer's search without a window: the pattern (bytes, or a text turned into bytes
// of the view's encoding with its case variants), the matcher over one block, where a search
// starts, and the loop over blocks of a byte source.
//
// Blocks are 64 KiB (128 sectors of 512 bytes). Each block is read together with the
// pattern's length less one byte that follow it, so a match that straddles two blocks is
// found in the block where it starts; a block is searched only where data exist, so the
// zeros that would fill the last block past the end never match. Offsets are bytes from
// the start of the shown data, 64 bits wide.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class THexByteSource;

constexpr int64_t kHexSearchBlockSectors = 128;
constexpr int64_t kHexSearchBlockBytes = kHexSearchBlockSectors * 512;

// A pattern of units; each unit accepts any of its alternatives (all of one width). A byte
// pattern has one alternative per unit; a case-insensitive text has one unit per character
// with the character's case forms.
struct THexSearchPattern {
    struct TUnit {
        std::vector<std::vector<uint8_t>> Alternatives;
    };
    std::vector<TUnit> Units;
    // Whole words: the characters just before and after a hit must not be word characters.
    bool WholeWords = false;
    int CharWidth = 1;                       // 1: a single-byte code page, 2: UTF-16LE
    std::array<char32_t, 256> ByteToChar{};  // single-byte decoding, for the word test
    std::function<bool(char32_t)> IsWordChar;

    // Fills the derived fields below; false for an empty or uneven pattern.
    bool Prepare();
    int64_t Length = 0;
    bool Exact = false;               // every unit has one alternative
    std::vector<uint8_t> ExactBytes;  // the bytes of an exact pattern
    std::array<bool, 256> FirstBytes{};
    // The candidate filter: a position is worth testing only when its first byte is one of
    // FilterFirst and the byte at FilterLastOffset (the last unit's first byte) one of
    // FilterLast. Used when both sets hold at most four bytes (FilterCount > 0).
    int FilterCount = 0;
    int FilterFirstCount = 0, FilterLastCount = 0;
    std::array<uint8_t, 4> FilterFirst{}, FilterLast{};
    int64_t FilterLastOffset = 0;
};

// A pattern of exactly these bytes.
THexSearchPattern MakeBytePattern(const std::vector<uint8_t>& Bytes);

// Hex text to bytes: an odd count gets a leading "0", pairs from the left become bytes;
// false when a pair is not hexadecimal or nothing results.
bool HexTextToBytes(const std::string& Text, std::vector<uint8_t>& Bytes);

// The matcher over one block (N bytes, L the pattern's length): nothing when L is 0 or
// above N; forward tries StartOffset .. N - L, backward min(StartOffset, N - L) .. 0; the
// first exact match in that order goes to Position.
bool FindBytes(std::span<const uint8_t> Block, std::span<const uint8_t> Pattern, int64_t StartOffset, bool Backward,
               int64_t& Position);

// Where a search starts. S and N: the selection's start and length (N 0: none); TopByte:
// the first byte of the view's top row. Forward starts after the selection, or at the top
// row; backward just before the selection, or just before the top row. Forward blocks
// start at the 512-byte sector of the start, backward blocks at a multiple of the block
// size. False when there is nothing before a backward start.
bool HexSearchStart(bool Backward, int64_t SelStart, int64_t SelLength, int64_t TopByte, int64_t& BlockStart,
                    int64_t& StartOffset, int64_t BlockBytes = kHexSearchBlockBytes);

// One search over a source from a block and an offset in it.
struct THexSearchRun {
    THexByteSource* Source = nullptr;
    const THexSearchPattern* Pattern = nullptr;
    bool Backward = false;
    int64_t BlockBytes = kHexSearchBlockBytes;
    // After every block without a hit (its first byte); the caller reports progress and
    // lets pending events be handled there.
    std::function<void(int64_t BlockStart)> OnBlockDone;
    // Tested before every block: true ends the search.
    std::function<bool()> IsCancelled;
    // Bytes the source could not read are no data: no match covers one of them. Their
    // sectors (of SectorBytes bytes) are counted once each in UnreadableSectors, when given.
    int64_t SectorBytes = 512;
    int64_t* UnreadableSectors = nullptr;
};
// True and the hit's offset when found.
bool HexSearch(const THexSearchRun& Run, int64_t BlockStart, int64_t StartOffset, int64_t& FoundAt);
