// NTFS images made at test time with mkntfs, ntfscp and the ntfsedit helper: every
// existing and deleted file and folder is found with its name, size, times and deleted
// flag, and reads back byte-identical; named streams are listed and read back; cluster
// sizes 512 B to 64 KiB on 512- and 4,096-byte sectors.
#include <ctime>

#include "NtfsTestUtil.h"
#include "common/e_uDateTime.h"

using namespace ntfstest;

namespace {

struct Geometry {
    int Cluster;
    int Sector;
    int SizeMiB;
    int DriveBytesPerSector;  // what the drive list says (0: take the volume's)
};

class NtfsFixtures : public ::testing::TestWithParam<Geometry> {};

TEST_P(NtfsFixtures, FindsExistingAndDeletedEntriesAndReadsThemBack) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string edit = BuildNtfsEdit(tmp.path());
    if (edit.empty()) GTEST_SKIP() << "cannot build tests/fixtures/ntfsedit.c (gcc, pkg-config, ntfs-3g-dev)";
    const Geometry g = GetParam();
    const std::string img = tmp.file("ntfs.img");
    ASSERT_TRUE(MakeImage(img, g.SizeMiB, g.Cluster, g.Sector, "FIXTURE"));

    const std::vector<uint8_t> small = RandomBytes(300, 1);  // resident
    const std::vector<uint8_t> big = RandomBytes(200000, 2);
    const std::vector<uint8_t> gone = RandomBytes(150001, 3);
    const std::vector<uint8_t> inOld = RandomBytes(70000, 4);
    const std::vector<uint8_t> goneSmall = RandomBytes(200, 5);
    const std::vector<uint8_t> notes = RandomBytes(5000, 6);
    const std::vector<uint8_t> tag = RandomBytes(20, 7);
    WriteFile(tmp.file("small.txt"), small);
    WriteFile(tmp.file("big.bin"), big);
    WriteFile(tmp.file("gone.bin"), gone);
    WriteFile(tmp.file("old.bin"), inOld);
    WriteFile(tmp.file("gone.txt"), goneSmall);
    WriteFile(tmp.file("notes"), notes);
    WriteFile(tmp.file("tag"), tag);

    const time_t before = time(nullptr);
    ASSERT_TRUE(Edit(edit, img, "mkdir /DOCS"));
    ASSERT_TRUE(Edit(edit, img, "mkdir /OLD"));
    ASSERT_TRUE(CopyIn(img, tmp.file("small.txt"), "/small.txt"));
    ASSERT_TRUE(CopyIn(img, tmp.file("big.bin"), "/DOCS/big.bin"));
    ASSERT_TRUE(Edit(edit, img, "stream /DOCS/big.bin notes " + Quote(tmp.file("notes"))));
    ASSERT_TRUE(Edit(edit, img, "stream /DOCS/big.bin tag " + Quote(tmp.file("tag"))));
    ASSERT_TRUE(CopyIn(img, tmp.file("gone.bin"), "/gone.bin"));
    ASSERT_TRUE(CopyIn(img, tmp.file("old.bin"), "/OLD/old.bin"));
    ASSERT_TRUE(CopyIn(img, tmp.file("gone.txt"), "/DOCS/gone.txt"));
    ASSERT_TRUE(Edit(edit, img, "rm /gone.bin"));
    ASSERT_TRUE(Edit(edit, img, "rm /OLD/old.bin"));
    ASSERT_TRUE(Edit(edit, img, "rmdir /OLD"));
    ASSERT_TRUE(Edit(edit, img, "rm /DOCS/gone.txt"));
    const time_t after = time(nullptr);

    const int drive = AddImageDrive(img, g.DriveBytesPerSector);
    Analyse(drive);
    const TDriveInfo& d = Drives.List[0];
    EXPECT_EQ(d.Analysed, aiFull);
    EXPECT_EQ(d.VolumeName, "FIXTURE");
    EXPECT_EQ(int64_t(d.NTFSInfo.SectorsPerCluster) * d.BytesPerSector, g.Cluster);

    const auto paths = Paths(drive);
    struct Expect {
        std::string Path;
        bool Deleted;
        bool Folder;
        const std::vector<uint8_t>* Data;
    };
    const std::vector<Expect> expected = {
        {"DOCS", false, true, nullptr},          {"OLD", true, true, nullptr},
        {"small.txt", false, false, &small},     {"DOCS/big.bin", false, false, &big},
        {"gone.bin", true, false, &gone},        {"OLD/old.bin", true, false, &inOld},
        {"DOCS/gone.txt", true, false, &goneSmall},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.Path);
        const TFile* f = FindPath(paths, e.Path, e.Deleted);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->FileInfo.blnFolder, e.Folder);
        // Times: written by the tools just now (local date-times).
        const double lo = UnixToLocalDateTime(double(before) - 2), hi = UnixToLocalDateTime(double(after) + 2);
        EXPECT_GE(f->FileInfo.TimeStamp.dtModified, lo);
        EXPECT_LE(f->FileInfo.TimeStamp.dtModified, hi);
        EXPECT_GE(f->FileInfo.TimeStamp.dtCreated, lo);
        EXPECT_LE(f->FileInfo.TimeStamp.dtCreated, hi);
        if (!e.Data) continue;
        EXPECT_EQ(f->FileInfo.aSize, int64_t(e.Data->size()));
        EXPECT_TRUE(ReadBack(*f) == *e.Data);
    }
    // The bitmaps agree: the deleted file's record and first cluster are free, the
    // existing file's record is in use.
    {
        ASSERT_TRUE(NTFS.GetDriveInfo(Drives.List[0], true, false));
        EXPECT_TRUE(Drives.List[0].NTFSInfo.IsClustersUsageFilled);
        const TFile* g = FindPath(paths, "gone.bin", true);
        const TFile* k = FindPath(paths, "DOCS/big.bin", false);
        ASSERT_TRUE(g && k);
        EXPECT_TRUE(NTFS.IsMFTDeleted(drive, g->FileInfo.FirstCluster, false));
        EXPECT_FALSE(NTFS.IsMFTDeleted(drive, k->FileInfo.FirstCluster, true));
        ASSERT_GE(g->FileInfo.DataStartingSector, 0);
        EXPECT_TRUE(NTFS.IsClusterDeleted(drive, g->FileInfo.DataStartingSector, false));
        EXPECT_FALSE(NTFS.IsClusterDeleted(drive, Drives.List[0].NTFSInfo.MFTFirstSector, true));
    }
    // The root's record and the system files: record 5 is the drive's root, the "$" files
    // sit in one system-data folder.
    int systemFolders = 0;
    for (const TFile& f : Files.List)
        if (f.FileInfo.FirstCluster == fcNTFSSystemData) ++systemFolders;
    EXPECT_EQ(systemFolders, 1);
    for (const TFile& f : Files.List) {
        EXPECT_NE(f.FileInfo.FirstCluster, 5);
        if (f.FileInfo.strName == "$MFT" || f.FileInfo.strName == "$Bitmap" || f.FileInfo.strName == "$Extend") {
            EXPECT_EQ(f.ParentCluster, fcNTFSSystemData) << f.FileInfo.strName;
        }
        if (f.FileInfo.strName == "small.txt") {
            EXPECT_EQ(f.ParentCluster, fcRootDir);
        }
    }

    // Named streams of big.bin: listed as user streams, read back by their number.
    const TFile* bigFile = FindPath(paths, "DOCS/big.bin", false);
    ASSERT_NE(bigFile, nullptr);
    for (const auto& [name, data] : {std::pair{std::string("notes"), &notes}, std::pair{std::string("tag"), &tag}}) {
        int64_t size = 0;
        const int n = StreamNumber(*bigFile, name, &size);
        ASSERT_GE(n, 0) << name;
        EXPECT_EQ(size, int64_t(data->size()));
        EXPECT_TRUE(ReadBack(*bigFile, n, size) == *data) << name;
        EXPECT_FALSE(NTFS.FillADS(*bigFile)[size_t(n)].IsSystem);
        // A stream ends at its own size, not at a cluster's end.
        EXPECT_EQ(NTFS.GetFileData(*bigFile, 0, 1 << 20, n).size(), data->size());
    }

    // Every name the reference tool lists (streams and its orphan pseudo folder aside) is
    // found, with the same deleted flag.
    if (HaveTool("fls")) {
        const std::string listing = RunOutput("fls -r -p " + Quote(img));
        size_t pos = 0;
        int compared = 0;
        while (pos < listing.size()) {
            size_t eol = listing.find('\n', pos);
            if (eol == std::string::npos) eol = listing.size();
            const std::string line = listing.substr(pos, eol - pos);
            pos = eol + 1;
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string name = line.substr(tab + 1);
            if (name.find(':') != std::string::npos || name.rfind("$OrphanFiles", 0) == 0) continue;
            const bool deleted = line.find(" * ") != std::string::npos;
            EXPECT_NE(FindPath(paths, name, deleted), nullptr) << line;
            ++compared;
        }
        EXPECT_GE(compared, 17);
    }
}

INSTANTIATE_TEST_SUITE_P(ClusterAndSectorSizes, NtfsFixtures,
                         ::testing::Values(Geometry{512, 512, 16, 512}, Geometry{1024, 512, 16, 512},
                                           Geometry{4096, 512, 16, 512}, Geometry{65536, 512, 48, 512},
                                           Geometry{4096, 4096, 16, 4096}, Geometry{4096, 4096, 16, 512},
                                           Geometry{65536, 4096, 48, 0}),
                         [](const ::testing::TestParamInfo<Geometry>& i) {
                             return "c" + std::to_string(i.param.Cluster) + "_s" + std::to_string(i.param.Sector) +
                                    "_d" + std::to_string(i.param.DriveBytesPerSector);
                         });

}  // namespace
