// The signature catalogue, its look-ups, the pattern text reader, the start index and the
// two lists of selectable file types.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/e_uSignatures.h"

namespace {

// Entries that open a carved file, as the catalogue defines them.
constexpr int kDeepSearch[] = {1,  2,  3,  5,  6,  7,  8,  11, 12, 15, 16, 22, 23, 24, 25, 30, 31, 32, 34, 35, 36,
                               37, 38, 40, 44, 45, 46, 48, 49, 56, 57, 58, 59, 60, 62, 64, 65, 69, 71, 72, 73, 79};

std::vector<uint8_t> Ascii(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(SignatureCatalogue, EntriesAndRules) {
    ASSERT_EQ(Signatures.size(), 80u);
    std::set<int> deep;
    std::set<std::string> truncate;
    for (size_t i = 0; i < Signatures.size(); ++i) {
        const TSignature& s = Signatures[i];
        EXPECT_FALSE(s.Data.empty()) << i;
        EXPECT_EQ(s.Ext[0], '.') << i;
        if (s.CanDeepSearch) deep.insert(int(i));
        if (s.CanTruncate) truncate.insert(s.Ext);
        EXPECT_EQ(s.CanSplitIfLastByteNotNil, s.Ext == ".mp3") << i;
        EXPECT_EQ(s.MinSize, s.Ext == ".mp3" ? 1048576 : 0) << i;
        EXPECT_EQ(s.DuplicateBeginData.empty(), i != 30) << i;
        if (i != 15 && i != 16 && i != 44) {
            EXPECT_TRUE(s.SameSignatures.empty()) << i;
        }
    }
    EXPECT_EQ(deep, std::set<int>(std::begin(kDeepSearch), std::end(kDeepSearch)));
    EXPECT_EQ(truncate, (std::set<std::string>{".gif", ".pdf", ".png", ".rar", ".rtf", ".wmf"}));

    const TSignature& jpg = Signatures[30];
    EXPECT_EQ(jpg.Ext, ".jpg");
    EXPECT_EQ(jpg.Data, (TPattern{0xFF, 0xD8, 0xFF}));
    EXPECT_EQ(jpg.EndData, (TPattern{0xFF, 0xD9}));
    EXPECT_EQ(jpg.DuplicateBeginData,
              (std::vector<TPattern>{{0xFF, 0xFF}, {0xFF, 0x7F}, {0xFE, 0xFF}, {0xFE, 0x7F}, {0x2C, 0x01}}));

    // The Office Open XML end: ".xml", the zip end tag, two zero disk numbers, 14 any bytes.
    for (int i : {16, 54, 76}) {
        const TPattern& e = Signatures[size_t(i)].EndData;
        ASSERT_EQ(e.size(), 26u) << i;
        EXPECT_EQ(TPattern(e.begin(), e.begin() + 12),
                  (TPattern{0x2E, 0x78, 0x6D, 0x6C, 0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0}));
        EXPECT_EQ(TPattern(e.begin() + 12, e.end()), TPattern(14, -1));
    }
    // Wildcards where the table has them: .wri begins with an any byte, .mov with four.
    EXPECT_EQ(Signatures[73].Data[0], -1);
    EXPECT_EQ(TPattern(Signatures[35].Data.begin(), Signatures[35].Data.begin() + 4), TPattern(4, -1));
    // The database entry carries the format's real name.
    EXPECT_TRUE(TFileSignatures::PatternMatches(Signatures[31].Data,
                                                std::vector<uint8_t>{0, 1, 0, 0, 'S', 't', 'a', 'n', 'd', 'a', 'r', 'd',
                                                                     ' ', 'J', 'e', 't', ' ', 'D', 'B'}));
}

TEST(SignatureCatalogue, SameSignatures) {
    auto texts = [](int i) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const TSameSignature& s : Signatures[size_t(i)].SameSignatures)
            out.emplace_back(s.Ext, std::string(s.Data.begin(), s.Data.end()));
        return out;
    };
    using V = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(texts(15), (V{{".doc", "Microsoft Word"}, {".xls", "Microsoft Excel"}, {".ppt", "Microsoft PowerPoint"}}));
    EXPECT_EQ(texts(16), (V{{".docx", "word/_rels"}, {".xlsx", "xl/_rels"}, {".pptx", "ppt/slides/_rels"}}));
    EXPECT_EQ(texts(44), (V{{".odp", "mimetypeapplication/vnd.oasis.opendocument.presentationPK\x03\x04"},
                            {".ods", "mimetypeapplication/vnd.oasis.opendocument.spreadsheetPK"},
                            {".odt", "mimetypeapplication/vnd.oasis.opendocument.textPK"},
                            {".zip", ""}}));
}

TEST(SignatureCatalogue, LookupByExtension) {
    struct Case {
        const char* ext;
        int index;
    };
    constexpr Case cases[] = {{"jpeg", 29}, {"mp3", 36}, {"xls", 75}, {"JPG", 30}, {".Jpg", 30},
                              {"ico", 25},  {"zip", 79}, {"xyz", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(TFileSignatures::FindSignature(c.ext), c.index) << c.ext;
    EXPECT_TRUE(Signatures[29].EndData.empty());
    EXPECT_FALSE(Signatures[29].CanDeepSearch);

    // Setting a rule by extension reaches every entry of that extension only, whatever the case.
    TFileSignatures& fs = FileSignatures;
    fs.SetMinSize("JPG", 7);
    for (size_t i = 0; i < Signatures.size(); ++i) EXPECT_EQ(Signatures[i].MinSize == 7, i == 30) << i;
    fs.SetMinSize("jpg", 0);
    EXPECT_EQ(Signatures[30].MinSize, 0);
    fs.SetMinSize("nothing", 5);  // no entry: nothing changes
    fs.AddDuplicateBeginData("jpg", "F");  // shorter than one byte: nothing added
    EXPECT_EQ(Signatures[30].DuplicateBeginData.size(), 5u);
}

TEST(SignatureCatalogue, HexToPattern) {
    struct Case {
        const char* text;
        TPattern pattern;
    };
    const Case cases[] = {
        {"4D5Axx", {77, 90, -1}},
        {"4d5axx1", {77, 90, -1}},  // lower case; the odd last character is dropped
        {"xX", {-1}},
        {"x0", {-1}},
        {"FFd9", {255, 217}},
        {"", {}},
        {"G1", {}},  // not hexadecimal
    };
    for (const Case& c : cases) EXPECT_EQ(TFileSignatures::HexToPattern(c.text), c.pattern) << c.text;
}

TEST(SignatureCatalogue, SignatureAtStart) {
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
    EXPECT_TRUE(TFileSignatures::HasSignatureAtStart("jpg", jpeg));
    EXPECT_TRUE(TFileSignatures::HasSignatureAtStart(".JPEG", jpeg));
    EXPECT_FALSE(TFileSignatures::HasSignatureAtStart("png", jpeg));
    EXPECT_FALSE(TFileSignatures::HasSignatureAtStart("txt", jpeg));           // no signature
    EXPECT_FALSE(TFileSignatures::HasSignatureAtStart("jpg", {jpeg.data(), 2}));  // too short
    EXPECT_TRUE(TFileSignatures::HasSignatureAtStart("mov", Ascii("\x01\x02\x03\x04moov")));

    std::vector<int16_t> data = {1, 2};
    EXPECT_TRUE(TFileSignatures::SignatureOf("png", data));
    EXPECT_EQ(data, Signatures[49].Data);
    EXPECT_FALSE(TFileSignatures::SignatureOf("txt", data));
    EXPECT_TRUE(data.empty());
}

// The start index never hides an entry: a sector that begins with an entry's start pattern
// (any-byte elements filled with several values) lists that entry, and a sector of bytes
// that start nothing lists none.
TEST(SignatureCatalogue, StartIndexFindsEveryEntry) {
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0x41), uint8_t(0xFF)}) {
        for (size_t i = 0; i < Signatures.size(); ++i) {
            std::vector<uint8_t> sector(512, 0x90);
            const TPattern& p = Signatures[i].Data;
            for (size_t k = 0; k < p.size(); ++k) sector[k] = p[k] < 0 ? fill : uint8_t(p[k]);
            const auto mask = FileSignatures.Candidates(sector.data());
            EXPECT_TRUE(mask.Words[i / 64] & (uint64_t(1) << (i % 64))) << i;
        }
    }
    const std::vector<uint8_t> plain(512, 0x90);
    EXPECT_TRUE(FileSignatures.Candidates(plain.data()).Empty());
}

TEST(SignatureCatalogue, FileTypeLists) {
    EXPECT_EQ(ShortFileTypes.size(), 41u);
    EXPECT_EQ(FullFileTypes.size(), 154u);
    EXPECT_EQ(ShortFileTypeGroups, (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(FullFileTypeGroups, (std::vector<int32_t>{5, 6, 7, 8, 9, 10, 11}));

    EXPECT_EQ(ShortFileTypes[0].Ext, ".BZ");  // the list's case kept
    EXPECT_EQ(ShortFileTypes[0].Caption, "Bzip UNIX Compressed File (*.bz)");
    EXPECT_EQ(ShortFileTypes.back().Ext, ".MPG");
    EXPECT_EQ(ShortFileTypes.back().Group, 5);
    EXPECT_EQ(FullFileTypes[0].Ext, ".7Z");
    EXPECT_EQ(FullFileTypes[0].Caption, "Compressed File (*.7z)");
    EXPECT_EQ(FullFileTypes.back().Caption, "TrueType Font (*.ttf)");
    EXPECT_EQ(FullFileTypes.back().Group, 6);

    // Members per group, in list order.
    auto perGroup = [](const TMasterFileTypes& list, size_t groups) {
        std::vector<int> n(groups, 0);
        int last = 0;
        for (const TMasterFileType& t : list) {
            EXPECT_GE(t.Group, last);  // groups come in order
            last = t.Group;
            if (t.Group >= 0 && size_t(t.Group) < groups) ++n[size_t(t.Group)];
        }
        return n;
    };
    EXPECT_EQ(perGroup(ShortFileTypes, 6), (std::vector<int>{5, 4, 2, 14, 12, 4}));
    EXPECT_EQ(perGroup(FullFileTypes, 7), (std::vector<int>{17, 14, 4, 32, 59, 20, 8}));

    // Every short-list type that carving can produce has a signature by its extension.
    for (const TMasterFileType& t : ShortFileTypes) EXPECT_GE(TFileSignatures::FindSignature(t.Ext), 0) << t.Ext;
}
