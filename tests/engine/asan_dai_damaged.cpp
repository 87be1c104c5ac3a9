// Damaged and hostile analysis-information files are refused and change nothing loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "TestSupport.h"
#include "dai_fixture.h"

namespace {
void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
}  // namespace

TEST(AnalysisFileDamaged, RefusedCleanlyAndNothingChanges) {
    testsupport::TempDir dir;
    const std::string image = dir.file("image.dd");
    ASSERT_TRUE(testsupport::WriteFile(image, std::string(4096, '\0')));
    MakeAnalysedLists(image);
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    const std::string good = dir.file("good.dai");
    ASSERT_TRUE(SaveAnalysisInfo.Save(good, false));
    const std::vector<uint8_t> original = testsupport::ReadFile(good);
    ASSERT_GT(original.size(), 100u);
    const size_t driveCountAt = 32 + 4;
    // The marker between the drive records and the file records, and the file count after it.
    const auto marker = std::search(original.begin() + driveCountAt, original.end(), std::begin(dai::kSectionMarker),
                                    std::end(dai::kSectionMarker));
    ASSERT_NE(marker, original.end());
    const size_t filesMarkerAt = size_t(marker - original.begin());

    struct Case {
        std::string name;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool refused = true;  // the file as a whole is refused (else only its drive is left out)
    };
    std::vector<Case> cases = {
        {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"wrong tag", [](std::vector<uint8_t>& b) { b[0] = 0; }},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(20); }},
        {"truncated in the drives", [](std::vector<uint8_t>& b) { b.resize(60); }},
        {"truncated in the files", [](std::vector<uint8_t>& b) { b.resize(b.size() - 30); }},
        {"drive count overflows", [&](std::vector<uint8_t>& b) { PutLE32(b, driveCountAt, 0x7FFFFFFF); }},
        {"negative drive count", [&](std::vector<uint8_t>& b) { PutLE32(b, driveCountAt, 0xF0000005); }},
        {"marker after the drives damaged", [&](std::vector<uint8_t>& b) { b[filesMarkerAt + 1] = 0; }},
        {"file count overflows", [&](std::vector<uint8_t>& b) { PutLE32(b, filesMarkerAt + 4, 0x7FFFFFFF); }},
        {"string longer than the file",
         [&](std::vector<uint8_t>& b) {
             // The volume name's length of the first drive record (after its number, int 4).
             b[driveCountAt + 4 + 4] = 0xFF;
             b[driveCountAt + 4 + 5] = 0xEF;
         }},
        {"image path that does not exist",
         [&](std::vector<uint8_t>& b) {
             // Change one character of the saved image path: the drive would read a missing file.
             const std::string path = image;
             for (size_t i = 0; i + 2 * path.size() < b.size(); ++i) {
                 bool match = true;
                 for (size_t k = 0; k < path.size() && match; ++k) match = b[i + 2 * k] == uint8_t(path[k]);
                 if (match) {
                     b[i + 2 * (path.size() - 1)] = 'X';
                     return;
                 }
             }
         },
         false},
    };
    // Every byte set to 0xFF in turn in the first 400 bytes must never crash.
    for (size_t i = 0; i < std::min<size_t>(400, original.size()); i += 7)
        cases.push_back({"byte " + std::to_string(i), [i](std::vector<uint8_t>& b) { b[i] = 0xFF; }});

    for (const Case& c : cases) {
        MakeAnalysedLists(image);
        Drives.List.erase(Drives.List.begin() + 1);  // keep only the fixed volume
        Files.List.clear();
        TFileInfo keep;
        TFiles::ClearInfo(keep, 0);
        keep.strName = "already here";
        Files.List.push_back(TFile{-8, keep});
        std::vector<uint8_t> bytes = original;
        c.damage(bytes);
        const std::string path = dir.file("bad.dai");
        ASSERT_TRUE(testsupport::WriteFile(path, bytes));
        int prompts = 0;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string&) {
            ++prompts;
            return TPromptResult::Ok;
        };
        const bool ok = SaveAnalysisInfo.Load(path, false);
        EXPECT_EQ(prompts, 1) << c.name;
        if (c.name.rfind("byte ", 0) == 0) continue;  // some single bytes are harmless
        EXPECT_EQ(ok, !c.refused) << c.name;
        EXPECT_EQ(Drives.Count(), 1) << c.name;
        ASSERT_EQ(Files.List.size(), 1u) << c.name;
        EXPECT_EQ(Files.List[0].FileInfo.strName, "already here") << c.name;
    }
    ResetEngineLists();
}
