// FAT analysis and reading back on images made with mkfs.fat and mtools: FAT12 floppy,
// FAT16, FAT32 with 512 and 4,096-byte sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <memory>
#include <tuple>

#include "common/e_uDateTime.h"
#include "fat_fixture.h"

using namespace fattest;
using testsupport::TempDir;

namespace {

// Runs one set of checks over four FAT images, a Kind for each. SetUp makes or reuses the image
// through ImageOf, mounts it and analyses it, which fills the global Drives and Files. The tests
// then look entries up with Find and compare them with the manifest, with fls or with the source
// files. TearDown empties both globals, so each test works on its own analysis while the image
// itself is shared.
struct Kind {
    // Passed to MakeImage, used for the image's file name ("fat12" gives fat12.img) and turned
    // into the test's suffix, so a new value has to suit all three.
    const char* Name;
    TDriveSystem System;
    int BytesPerSector;
    const char* Label;
};

const Kind kKinds[] = {
    {"fat12", dsFAT12, 512, "FLOPPY"},
    {"fat16", dsFAT16, 512, "FAT16VOL"},
    {"fat32", dsFAT32, 512, "FAT32VOL"},
    {"fat32-4k", dsFAT32, 4096, "FAT32BIG"},
};

// One image of each kind for the whole program (the tests only read it).
struct Made {
    TempDir Dir;
    std::vector<ManifestLine> Manifest;
    bool Ok = false;
};

// The map entry is null only on the first call for a kind, so the image is made once. A failed
// attempt is kept too, with Ok false: later tests of that kind stop at SetUp's assertion instead
// of trying again. The static map holds each TempDir until the program ends.
Made& ImageOf(const std::string& kind) {
    static std::map<std::string, std::unique_ptr<Made>> made;
    auto& m = made[kind];
    if (!m) {
        m = std::make_unique<Made>();
        m->Ok = MakeImage(m->Dir.path(), kind, &m->Manifest);
    }
    return *m;
}

class FatImages : public ::testing::TestWithParam<Kind> {
protected:
    // The tool check comes first because ImageOf needs those tools. A skip or failed assertion
    // here keeps the test body from running, so the tests can rely on an analysed drive.
    void SetUp() override {
        if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
        UseUtc();
        Made& m = ImageOf(GetParam().Name);
        ASSERT_TRUE(m.Ok);
        manifest = m.Manifest;
        dirPath = m.Dir.path();
        image = dirPath + "/" + GetParam().Name + ".img";
        drive = MountImage(image, GetParam().System);
        Analyse(drive);
    }
    void TearDown() override {
        Drives.Clear();
        Files.List.clear();
    }
    // Listing marks deleted entries with a trailing "*", so a deleted and an existing entry of the
    // same path stay apart: "/?OTES.txt" with deleted set is looked up as "/?OTES.txt*". Gives -1
    // when there is no such entry.
    int Find(const std::string& path, bool deleted) {
        const auto l = Listing();
        auto it = l.find(path + (deleted ? "*" : ""));
        return it == l.end() ? -1 : it->second;
    }

    std::string dirPath;
    std::vector<ManifestLine> manifest;
    std::string image;
    int drive = -1;
};

}  // namespace

TEST_P(FatImages, VolumeAndGeometry) {
    const TDriveInfo& d = Drives.List[size_t(drive)];
    EXPECT_EQ(d.Analysed, aiFull);
    EXPECT_EQ(d.VolumeName, GetParam().Label);
    EXPECT_EQ(d.BytesPerSector, GetParam().BytesPerSector);
    EXPECT_GT(d.FATInfo.SectorsPerCluster, 0);
    EXPECT_FALSE(d.FATInfo.FATTable.empty());
    EXPECT_EQ(d.FATInfo.FATCount, 2);
}

TEST_P(FatImages, EveryEntryFoundWithNameSizeTimesAndState) {
    for (const ManifestLine& m : manifest) {
        SCOPED_TRACE(m.Path);
        const int n = Find(m.Path, m.Deleted);
        if (m.Reused && n < 0) continue;  // its directory slot went to a later file
        ASSERT_GE(n, 0) << "not found";
        const TFileInfo& f = Files.List[size_t(n)].FileInfo;
        EXPECT_EQ(f.blnFolder, m.Folder);
        EXPECT_EQ(f.blnDeleted, m.Deleted);
        EXPECT_EQ(f.aDriveNumber, drive);
        EXPECT_EQ(f.FirstSector, -1);
        EXPECT_FALSE(f.aDeepAnalyse);
        if (!m.Folder) {
            EXPECT_EQ(f.aSize, m.Size);
            EXPECT_EQ(f.DefaultSize, m.Size);
        }
        // A negative MTime means there is no time to compare. An odd second is rounded down first,
        // 1001 to 1000; the tolerance of 1e-7 days is about 9 ms.
        if (m.MTime >= 0) {
            // FAT keeps modification times in steps of two seconds.
            EXPECT_NEAR(f.TimeStamp.dtModified, UnixToLocalDateTime(double(m.MTime - m.MTime % 2)), 1e-7);
        }
        EXPECT_GT(f.TimeStamp.dtCreated, 0);
        EXPECT_GT(f.TimeStamp.dtAccessed, 0);
        EXPECT_EQ(f.TimeStamp.dtAccessed, std::floor(f.TimeStamp.dtAccessed));  // a date alone
    }
}

TEST_P(FatImages, ListingMatchesSleuthkit) {
    if (!testsupport::HaveTool("fls")) GTEST_SKIP() << "sleuthkit not installed";
    // Sets of path, deleted and folder, so the order of the two listings does not matter.
    std::set<std::tuple<std::string, bool, bool>> theirs, ours;
    std::stringstream out(testsupport::RunOutput("fls -r -p '" + image + "'"));
    std::string line;
    while (std::getline(out, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string head = line.substr(0, tab), path = line.substr(tab + 1);
        // fls adds virtual entries of its own for things such as the FATs; they are no directory
        // entries.
        if (head.rfind("v/v", 0) == 0 || head.rfind("V/V", 0) == 0) continue;
        if (path.find("(Volume Label Entry)") != std::string::npos) continue;
        // The part before the tab holds the type and, for a deleted entry, a "*". fls prints paths
        // without the leading slash, so one is added to match PathOf.
        theirs.insert({NormaliseForFls("/" + path), head.find('*') != std::string::npos, head[0] == 'd'});
    }
    for (int k = 0; k < Files.Count(); ++k) {
        const TFileInfo& f = Files.List[size_t(k)].FileInfo;
        ours.insert({NormaliseForFls(PathOf(k)), f.blnDeleted, f.blnFolder});
    }
    EXPECT_EQ(ours, theirs);
}

TEST_P(FatImages, FilesReadBackByteIdentical) {
    int checked = 0;
    for (const ManifestLine& m : manifest) {
        if (m.Folder || m.Source == "-" || m.Reused) continue;
        SCOPED_TRACE(m.Path);
        const int n = Find(m.Path, m.Deleted);
        ASSERT_GE(n, 0);
        const std::vector<uint8_t> want = testsupport::ReadFile(m.Source);
        ASSERT_EQ(int64_t(want.size()), m.Size);
        EXPECT_EQ(ReadBack(n, 131072), want);
        EXPECT_EQ(ReadBack(n, 3001), want);  // chunks that end inside clusters
        ++checked;
    }
    // Keeps the test from passing when the filter above skips nearly everything.
    EXPECT_GE(checked, 14);
}

TEST_P(FatImages, ReadingFromAnOffsetInsideTheThirdCluster) {
    const int n = Find("/DOCS/Report 2024 final.bin", false);
    ASSERT_GE(n, 0);
    const TDriveInfo& d = Drives.List[size_t(drive)];
    const int64_t s = int64_t(d.FATInfo.SectorsPerCluster) * d.BytesPerSector;
    const TFile f = Files.List[size_t(n)];
    // With 512-byte clusters this is 2 * 512 + 17 = 1041. The cap at 100 bytes before the end
    // leaves room for the 50 bytes read in a shorter file.
    const int64_t start = std::min<int64_t>(2 * s + 17, f.FileInfo.aSize - 100);
    const std::vector<uint8_t> got = FAT.GetFileData(f, start, 50);
    ASSERT_EQ(got.size(), 50u);
    const std::vector<uint8_t> all = ReadBack(n, 65536);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + start));
    EXPECT_TRUE(FAT.GetFileData(f, f.FileInfo.aSize, 10).empty());
}

TEST_P(FatImages, FragmentedFiles) {
    // The existing file really is fragmented, and reads back through its chain.
    const int n = Find("/Fragmented existing.bin", false);
    ASSERT_GE(n, 0);
    int64_t c = Files.List[size_t(n)].FileInfo.FirstCluster;
    int jumps = 0;
    // The bound ends the walk even if a damaged chain loops. Clusters 5, 6, 9 would count one
    // jump.
    for (int i = 0; i < 1000; ++i) {
        const uint32_t next = FAT.GetNextCluster(drive, uint32_t(c));
        if (next == 0) break;
        if (next != c + 1) ++jumps;
        c = next;
    }
    EXPECT_GE(jumps, 1);

    // The deleted one began in a hole and went on behind a file that is still there: its
    // first cluster holds its signature, so the prognosis is good, and reading skips the
    // clusters in use.
    const int k = Find("/Deleted fragmented photo.jpg", true);
    ASSERT_GE(k, 0);
    // A copy, so the regrading below leaves the entry in Files.List as the analysis made it.
    TFileInfo fi = Files.List[size_t(k)].FileInfo;
    EXPECT_EQ(fi.intPrognosis, 3);  // the analysis reads no sectors for it
    const TDriveInfo& d = Drives.List[size_t(drive)];
    const int64_t s = int64_t(d.FATInfo.SectorsPerCluster) * d.BytesPerSector;
    bool usedInside = false;
    // Rounds up to whole clusters: 1,000 bytes in 512-byte clusters cover two. A non-zero FAT
    // entry means the cluster is in use.
    for (int64_t i = 0; i < (fi.aSize + s - 1) / s; ++i)
        usedInside = usedInside || d.FATInfo.FATTable[size_t(fi.FirstCluster + i)] != 0;
    EXPECT_TRUE(usedInside);
    FAT.ChangeFilePrognosis(fi, true);
    EXPECT_EQ(fi.intPrognosis, 2);
}

TEST_P(FatImages, Prognosis) {
    struct Case {
        const char* Path;
        bool Deleted;
        int AfterAnalysis;
        int WithSectors;
    };
    // Grades are 0 bad, 1 poor, 2 good, and 3 for not yet computed, which is why the two deleted
    // jpg files change only once sectors may be read. Deleting overwrites the first character of a
    // short name, hence "?OTES.txt"; the long names survive whole.
    const Case cases[] = {
        {"/README.txt", false, 2, 2},
        {"/empty file.txt", true, 0, 0},
        {"/?OTES.txt", true, 1, 1},
        {"/Holiday photo 2023.jpg", true, 3, 2},
        {"/DOCS/NESTED/gone deep.jpg", true, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        const int n = Find(c.Path, c.Deleted);
        ASSERT_GE(n, 0);
        TFileInfo fi = Files.List[size_t(n)].FileInfo;
        EXPECT_EQ(fi.intPrognosis, c.AfterAnalysis);
        FAT.ChangeFilePrognosis(fi, true);
        EXPECT_EQ(fi.intPrognosis, c.WithSectors);
    }
    // A jpg-named deleted file whose first cluster holds something else.
    const int n = Find("/?OTES.txt", true);
    // The loop above has already asserted that this entry exists, so n is a valid index here.
    TFileInfo fi = Files.List[size_t(n)].FileInfo;
    // Only the copy is renamed; the grade is now judged for a jpg although the data is unchanged.
    fi.strName = "?OTES.jpg";
    FAT.ChangeFilePrognosis(fi, true);
    EXPECT_EQ(fi.intPrognosis, GetParam().System == dsFAT32 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatImages, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                             std::string n = i.param.Name;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "fat32-4k" becomes "fat32_4k".
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
