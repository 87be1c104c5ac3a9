#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "dai_fixture.h"

TEST(AnalysisFileEncoding, IntegersAndMarkers) {
    struct Case {
        int64_t value;
        int bytes;
        std::string hex;
        int64_t readsBack;
    };
    const std::vector<Case> cases = {
        {-1, 8, "01000000000000f0", -1},
        {-11, 8, "0b000000000000f0", -11},
        {-111, 8, "6f000000000000f0", -111},
        {240, 1, "f0", 0},  // the sign nibble with magnitude 0
        {239, 1, "ef", 239},
        {0x1234, 4, "34120000", 0x1234},
        {0, 23, std::string(46, '0'), 0},
    };
    for (const Case& c : cases) {
        std::string out;
        dai::PutInt(out, c.value, c.bytes);
        std::string hex;
        for (unsigned char ch : out) {
            char b[3];
            snprintf(b, sizeof b, "%02x", ch);
            hex += b;
        }
        EXPECT_EQ(hex, c.hex) << c.value;
        dai::Reader r(reinterpret_cast<const uint8_t*>(out.data()), out.size());
        if (c.bytes <= 8) {
            EXPECT_EQ(r.Int(c.bytes), c.readsBack) << c.value;
        }
    }
    std::string s;
    dai::PutStr(s, "Ab", 2);
    EXPECT_EQ(s, std::string("\x04\x00" "A\x00" "b\x00", 6));
}

TEST(AnalysisFile, RoundTripKeepsDrivesAndFiles) {
    testsupport::TempDir dir;
    const std::string image = dir.file("image.dd");
    ASSERT_TRUE(testsupport::WriteFile(image, std::string(4096, '\0')));
    MakeAnalysedLists(image);
    const std::vector<TFile> before = Files.List;
    const TDriveInfo driveBefore = Drives.List[1];
    std::vector<std::string> messages;
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        messages.push_back(text);
        return TPromptResult::Ok;
    };
    const std::string dai = dir.file("results.dai");
    ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false));
    ASSERT_EQ(messages.size(), 1u);

    // Loading into a program where the image is not mounted adds it and appends its files.
    ResetEngineLists();
    std::vector<int> loaded;
    SaveAnalysisInfo.OnLoaded = [&](const std::vector<int>& n) { loaded = n; };
    ASSERT_TRUE(SaveAnalysisInfo.Load(dai, false));
    SaveAnalysisInfo.OnLoaded = nullptr;
    ASSERT_EQ(Drives.Count(), 1);  // the fixed volume was not saved (never analysed)
    EXPECT_EQ(loaded, std::vector<int>{0});
    const TDriveInfo& d = Drives.List[0];
    EXPECT_EQ(d.Drive, image);
    EXPECT_EQ(d.FATInfo.FATTable, driveBefore.FATInfo.FATTable);  // unsigned entries survive
    EXPECT_EQ(d.DefaultSectorsCount, driveBefore.DefaultSectorsCount);
    EXPECT_EQ(d.Analysed, aiFull);
    // The root pseudo entry is not loaded; the other four come back in order.
    ASSERT_EQ(Files.List.size(), before.size() - 1);
    for (size_t i = 1; i < before.size(); ++i) {
        const TFileInfo& a = before[i].FileInfo;
        const TFileInfo& b = Files.List[i - 1].FileInfo;
        EXPECT_EQ(b.strName, a.strName);
        EXPECT_EQ(b.aSize, a.aSize);
        EXPECT_EQ(b.blnDeleted, a.blnDeleted);
        EXPECT_EQ(b.FirstCluster, a.FirstCluster);
        EXPECT_EQ(b.FirstClusters, a.FirstClusters);
        EXPECT_EQ(b.aDriveNumber, 0);
        EXPECT_EQ(Files.List[i - 1].ParentCluster, before[i].ParentCluster);
        EXPECT_NEAR(b.TimeStamp.dtModified, a.TimeStamp.dtModified, 1e-8);
        EXPECT_NEAR(b.TimeStamp.dtCreated, a.TimeStamp.dtCreated, 1e-8);
        EXPECT_EQ(b.Atributes.blnHidden, a.Atributes.blnHidden);
    }
    // The recycle-bin number follows its folder to the new file number.
    EXPECT_EQ(d.RecycleBinFileNumbers, std::vector<int32_t>{1});

    // Loading the same file again matches the drive placed by the first load: no new drive.
    ASSERT_TRUE(SaveAnalysisInfo.Load(dai, false));
    EXPECT_EQ(Drives.Count(), 1);
    EXPECT_EQ(Files.List.size(), before.size() - 1);
    ResetEngineLists();
}

TEST(AnalysisFile, VersionAndThumbnailMismatchAreRefused) {
    testsupport::TempDir dir;
    const std::string image = dir.file("image.dd");
    ASSERT_TRUE(testsupport::WriteFile(image, std::string(4096, '\0')));
    MakeAnalysedLists(image);
    std::vector<std::string> messages;
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        messages.push_back(text);
        return TPromptResult::Ok;
    };
    s_SaveAnalysisInfo[10] = "LOAD FAILED";
    s_SaveAnalysisInfo[11] = "WRONG VERSION";
    const std::string dai = dir.file("r.dai");
    ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false));
    ResetEngineLists();
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        messages.push_back(text);
        return TPromptResult::Ok;
    };
    EXPECT_FALSE(SaveAnalysisInfo.Load(dai, true));  // saved without thumbnails
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("WRONG VERSION"), std::string::npos);
    auto bytes = testsupport::ReadFile(dai);
    bytes[7] = 2;
    ASSERT_TRUE(testsupport::WriteFile(dai, bytes));
    EXPECT_FALSE(SaveAnalysisInfo.Load(dai, false));
    EXPECT_NE(messages.back().find("WRONG VERSION"), std::string::npos);
    EXPECT_EQ(Drives.Count(), 0);
    s_SaveAnalysisInfo[10].clear();
    s_SaveAnalysisInfo[11].clear();
    ResetEngineLists();
}

namespace {
using EntryKey = std::tuple<std::string, int64_t, bool, int64_t, int64_t, bool>;
std::multiset<EntryKey> Snapshot() {
    std::multiset<EntryKey> out;
    for (const TFile& f : Files.List) {
        const TFileInfo& i = f.FileInfo;
        if (i.FirstCluster == fcRootDir) continue;
        out.insert({i.strName, i.aSize, i.blnDeleted, i.FirstCluster, f.ParentCluster, i.blnFolder});
    }
    return out;
}

// Mounts an image, analyses it, saves the results, forgets everything and loads them again:
// the found-file list must come back the same.
void RoundTripImage(const std::string& image, const std::string& dai) {
    ResetEngineLists();
    ASSERT_TRUE(Drives.Mount(image));
    Drives.Current = 0;
    Drives.GetInfo(0, true, false, false);
    IsAnalysing = true;
    AnalyseDrive(0);
    IsAnalysing = false;
    const auto before = Snapshot();
    ASSERT_GT(before.size(), 3u);
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false));
    ResetEngineLists();
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    ASSERT_TRUE(SaveAnalysisInfo.Load(dai, false));
    EXPECT_EQ(Drives.Count(), 1);
    EXPECT_EQ(Snapshot(), before);
    // The loaded drive reads its files as before.
    for (const TFile& f : Files.List)
        if (!f.FileInfo.blnFolder && !f.FileInfo.blnDeleted && f.FileInfo.aSize > 0 && f.FileInfo.FirstCluster >= 0) {
            EXPECT_FALSE(ReadFileData(f, -1, 0, 4096).empty()) << f.FileInfo.strName;
        }
    ResetEngineLists();
}
}  // namespace

TEST(AnalysisFile, RoundTripOfAnalysedFatAndNtfsImages) {
    testsupport::TempDir dir;
    setenv("TZ", "UTC", 1);
    tzset();
    if (testsupport::HaveTool("mkfs.fat") && testsupport::HaveTool("mcopy")) {
        const std::string script = testsupport::SourceDir() + "/tests/fixtures/make_fat_images.sh";
        ASSERT_EQ(testsupport::Run("bash '" + script + "' '" + dir.path() + "' fat32 >/dev/null 2>&1"), 0);
        RoundTripImage(dir.file("fat32.img"), dir.file("fat.dai"));
    }
    if (testsupport::HaveTool("mkntfs") && testsupport::HaveTool("gcc")) {
        const std::string script = testsupport::SourceDir() + "/tests/fixtures/make-ntfs-image.sh";
        if (testsupport::Run("bash '" + script + "' '" + dir.file("ntfs.img") + "' >/dev/null 2>&1") == 0)
            RoundTripImage(dir.file("ntfs.img"), dir.file("ntfs.dai"));
    }
}
