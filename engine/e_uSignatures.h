// The program's knowledge of file contents: the fixed catalogue of signatures (start
// patterns, end patterns and the rules that tell carving where a file begins and ends) and
// the two fixed lists of file types the user may pick before an analysis.
//
// Model: the catalogue is one data table in e_uSignatures.cpp, one row per signature,
// turned into the global Signatures once by the constructor of the one TFileSignatures
// object. A signature's index is its position in Signatures and never changes during the
// run. The catalogue object also builds, once, the index that picks the candidate
// signatures of a sector by its first bytes, so carving never tries every signature at
// every sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A pattern: one element per byte; 0..255 = that byte, -1 = any byte.
using TPattern = std::vector<int16_t>;

struct TSameSignature {
    std::string Ext;  // with its dot, lower case
    TPattern Data;    // may be empty (the fallback type)
};

struct TSignature {
    std::string Ext;                           // with its dot, lower case (".jpg")
    TPattern Data;                             // start pattern
    TPattern EndData;                          // end pattern; empty when none
    std::vector<TPattern> DuplicateBeginData;  // sector endings that keep a following start inside the open file
    std::vector<TSameSignature> SameSignatures;  // sub-patterns telling apart types sharing one start
    bool CanDeepSearch = false;                // a start of this entry opens a carved file
    bool CanTruncate = false;                  // the file ends after the last non-zero byte before 16 zeros ending a sector
    bool CanSplitIfLastByteNotNil = false;     // a start of the same type opens a new file only after a sector ending 00 00
    int64_t MinSize = 0;                       // carved files below this are dropped; 0 = no minimum
};
using TSignatures = std::vector<TSignature>;

// One selectable file type: Ext is a dot and the extension as the list gives it (".JPG").
struct TMasterFileType {
    std::string Ext;
    std::string Caption;
    int32_t Group = 0;  // index into the list's group array
};
using TMasterFileTypes = std::vector<TMasterFileType>;

extern TSignatures Signatures;               // the catalogue, 80 entries
extern TMasterFileTypes FullFileTypes;       // 154 types offered for normal analysis
extern std::vector<int32_t> FullFileTypeGroups;   // caption index (section MasterFileTypes) of each group
extern TMasterFileTypes ShortFileTypes;      // 41 types offered for signature carving
extern std::vector<int32_t> ShortFileTypeGroups;

class TFileSignatures {
public:
    // Builds the catalogue, the two lists with their group arrays, and the start index.
    TFileSignatures();
    // Empties the five arrays.
    ~TFileSignatures();
    TFileSignatures(const TFileSignatures&) = delete;
    TFileSignatures& operator=(const TFileSignatures&) = delete;

    // Builders (each catches its own failures; a failed addition is skipped).
    // Appends {"." + ext lower-cased, the patterns, no extras, flags off}; the new index, -1 on failure.
    int AddSignature(const std::string& ext, const std::string& header, const std::string& footer = "");
    // Set a flag (or MinSize) on every entry of the extension, compared lower-cased.
    void SetCanDeepSearch(const std::string& ext);
    void SetCanTruncate(const std::string& ext);
    void SetCanSplitIfLastByteNotNil(const std::string& ext);
    void SetMinSize(const std::string& ext, int64_t value);
    // Appends to the first entry of the extension; a text shorter than 2 characters adds nothing.
    void AddDuplicateBeginData(const std::string& ext, const std::string& patternText);
    // Appends {"." + sameExt lower-cased, the pattern} to the first entry of the extension.
    void AddSameSignature(const std::string& ext, const std::string& sameExt, const std::string& patternText = "");
    static void AddFileType(TMasterFileTypes& fileTypes, int32_t group, const std::string& ext, const std::string& caption);
    static void AddFileTypeGroup(std::vector<int32_t>& groups, int32_t languageID);

    // Hex text to pattern: pairs of hexadecimal digits, "x" in a pair = any byte; an odd
    // last character is ignored. A pair that is not hexadecimal gives an empty pattern.
    static TPattern HexToPattern(const std::string& text);

    // Lookups.
    // Index of the first entry whose Ext is "." + ext lower-cased (ext may carry its dot); -1 when none.
    static int FindSignature(const std::string& ext);
    // True when pattern matches data from its start (negative elements match anything);
    // false when data is shorter than the pattern or the pattern is empty.
    static bool PatternMatches(const TPattern& pattern, std::span<const uint8_t> data);
    // True when data begins with the start pattern of its extension's signature (the file
    // systems grade a deleted file by this); false for an extension without a signature.
    static bool HasSignatureAtStart(const std::string& ext, std::span<const uint8_t> data);
    // The start pattern of an extension's signature into Data; false (Data emptied) when the
    // extension has none. Shaped to serve as the FAT analysis' signature look-up.
    static bool SignatureOf(const std::string& ext, std::vector<int16_t>& Data);

    // Start index: the entries whose start pattern may match at the beginning of a sector
    // that begins at sector, as a bit mask over catalogue indexes (bit i = entry i). Only
    // the first fixed byte of each pattern is consulted; the caller still compares the
    // whole pattern. Precondition: sector holds at least kSectorBytes bytes.
    static constexpr size_t kSectorBytes = 512;
    static constexpr size_t kMaskWords = 2;  // room for 128 entries
    struct TCandidateMask {
        uint64_t Words[kMaskWords] = {0, 0};
        bool Empty() const { return (Words[0] | Words[1]) == 0; }
    };
    TCandidateMask Candidates(const uint8_t* sector) const {
        TCandidateMask m = AlwaysCandidates;
        for (const TAnchor& a : Anchors) {
            const uint8_t v = sector[a.Offset];
            if (((a.Present[v >> 6] >> (v & 63)) & 1) == 0) continue;  // the usual case: a small table answers
            const TCandidateMask& b = a.ByByte[v];
            for (size_t w = 0; w < kMaskWords; ++w) m.Words[w] |= b.Words[w];
        }
        return m;
    }
    // Rebuilds the start index from Signatures (called by the constructor).
    void BuildIndex();

private:
    void FillSignatures();
    void FillFullFileTypeGroups();
    void FillFullFileTypes();
    void FillShortFileTypeGroups();
    void FillShortFileTypes();

    // An anchor: the offset of an entry's first fixed byte; entries are grouped by it.
    struct TAnchor {
        size_t Offset = 0;
        uint64_t Present[4] = {0, 0, 0, 0};  // bit v: some entry has byte v here
        TCandidateMask ByByte[256];
    };
    std::vector<TAnchor> Anchors;
    TCandidateMask AlwaysCandidates;  // entries whose start pattern has no fixed byte
};

extern TFileSignatures FileSignatures;
