// Partition recovery of whole disks made at test time: FAT12, FAT16, FAT32 and NTFS volumes of
// several sizes, cluster sizes, sector sizes (512 and 4096 bytes) and places, written with
// mkfs.fat --offset (hidden sectors 0) or made on their own with -h and copied in, with or
// without a table, with or without folders and deleted files. Every volume becomes one
// sub-drive, at its start, holding its files byte for byte, and listing every file Sleuth Kit's
// fls lists in it, deleted ones too, with the bytes icat reads; the count the wizard shows is
// the number of those; sub-drives are named in the order of the disk.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "PartSearchTestSupport.h"
#include "engine/uSaveAnalysisInfo.h"
#include "fat_fixture.h"

using namespace partsearchtest;
using testsupport::TempDir;

namespace {

struct Volume {
    std::string Kind;  // fat12, fat16, fat32, ntfs
    int64_t Start;
    int64_t Sectors;
    int Spc = 0;
    std::string How = "offset";
    std::string Layout = "folders";
    int Bytes = 512;  // bytes per sector of the volume
    std::string Spec() const {
        return Kind + ":" + std::to_string(Start) + ":" + std::to_string(Sectors) + ":" + std::to_string(Spc) + ":" + How +
               ":" + Layout + ":" + std::to_string(Bytes);
    }
};

struct Disk {
    const char* Name;
    int64_t Sectors;  // in 512-byte sectors
    bool Table;
    std::vector<Volume> Volumes;
    int Bytes = 512;  // bytes per sector of the disk
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string MakeVolumesDisk(const TempDir& dir, const Disk& d) {
    std::string cmd = "bash " + fixtures::Quote(fixtures::ScriptPath("make_volumes_disk.sh")) + " " +
                      fixtures::Quote(dir.path()) + " " + std::to_string(d.Sectors) + (d.Table ? " table" : " none");
    for (const Volume& v : d.Volumes) cmd += " " + v.Spec();
    if (testsupport::Run(cmd + " >/dev/null 2>&1") != 0) return {};
    return dir.file("disk.img");
}

// The partition-recovery analysis of a disk image of Sectors 512-byte sectors, as the wizard
// runs it (Deep: the contents are searched too) on a disk of Bytes-byte sectors; the disk's
// drive number.
int RecoverPartitions(const std::string& image, int64_t Sectors, bool Deep, int Bytes = 512) {
    PartRecMode = true;
    PartRecAnalyseInfo.FullAnalyse = true;
    PartRecAnalyseInfo.AnalyseTypes[atFAT] = true;
    PartRecAnalyseInfo.AnalyseTypes[atNTFS] = true;
    PartRecAnalyseInfo.AnalyseTypes[atDeep] = Deep;
    TDriveInfo d;
    d.Drive = image;
    d.DriveLetter = "sdz";
    d.DriveType = dtFixedDisk;
    d.BytesPerSector = Bytes;
    d.SectorsCount = Sectors * 512 / Bytes;
    const int n = Drives.Add(d);
    IsAnalysing = true;
    PartRecAnalyseDrive(n);
    IsAnalysing = false;
    return n;
}

const Disk kDisks[] = {
    // The disk of the report: the last FAT16 volume made on its own with its hidden sectors.
    {"four_kept", 262144, true,
     {{"fat16", 2048, 40960}, {"ntfs", 55296, 77824}, {"fat32", 133120, 77824}, {"fat16", 210944, 32768, 0, "hidden"}}},
    {"four_wiped", 262144, false,
     {{"fat16", 2048, 40960}, {"ntfs", 55296, 77824}, {"fat32", 133120, 77824}, {"fat16", 210944, 32768, 0, "hidden"}}},
    // One FAT16 volume of 16 MiB, of 20 MiB with 4 sectors a cluster, with 2 a cluster.
    {"fat16_16MiB", 131072, false, {{"fat16", 2048, 32768}}},
    {"fat16_20MiB_spc4", 131072, false, {{"fat16", 2048, 40960, 4}}},
    {"fat16_16MiB_spc2", 131072, false, {{"fat16", 2048, 32768, 2}}},
    {"fat16_16MiB_table", 131072, true, {{"fat16", 2048, 32768}}},
    // Files in the root only, one sector a cluster, odd places, hidden sectors.
    {"fat16_root_only", 131072, false, {{"fat16", 4095, 32768, 0, "offset", "root"}}},
    {"fat16_spc1_hidden", 131072, false, {{"fat16", 63, 24576, 1, "hidden"}}},
    {"small_fat16_and_fat32", 196608, false,
     {{"fat16", 100, 24576, 0, "hidden", "root"}, {"fat32", 40000, 81920, 1}, {"fat16", 150000, 40960, 8}}},
    // FAT12 of 16 MiB (8 KiB clusters).
    {"fat12_16MiB_spc16", 131072, false, {{"fat12", 2048, 32768, 16}}},
    // FAT12 of 12 MiB (4 KiB clusters), alone and beside others, with the table kept and wiped.
    {"fat12_12MiB_spc8", 131072, false, {{"fat12", 2048, 24576, 8}}},
    {"fat12_12MiB_spc8_table", 131072, true, {{"fat12", 2048, 24576, 8}}},
    {"fat12_beside_others_table", 262144, true,
     {{"fat16", 2048, 32768}, {"fat12", 34816, 24576, 8}, {"ntfs", 61440, 40960}, {"fat12", 104448, 20480, 8}}},
    {"fat12_beside_others_wiped", 262144, false,
     {{"fat16", 2048, 32768}, {"fat12", 34816, 24576, 8}, {"ntfs", 61440, 40960}, {"fat12", 104448, 20480, 8}}},
    // Folders of a FAT32 volume of 2 sectors a cluster met by the FAT16 sub-drive left open.
    {"fat16_then_fat32_spc2", 262144, false, {{"fat16", 2048, 40960}, {"fat32", 45056, 163840, 2}}},
    // Volumes of 4096-byte sectors (the scan reads 512-byte ones), with files deleted in the
    // root and in a folder: alone at several places, with the table kept and wiped, and beside
    // volumes of 512-byte sectors before and after them.
    {"fat16_4K_odd_place_table", 131072, true, {{"fat16", 504, 40960, 1, "hidden", "deleted", 4096}}},
    {"fat12_4K_table", 131072, true, {{"fat12", 4096, 24576, 1, "offset", "deleted", 4096}}},
    {"fat32_4K_wiped", 655360, false, {{"fat32", 2048, 573440, 1, "offset", "deleted", 4096}}},
    {"fat16_512_then_fat16_4K_table", 262144, true,
     {{"fat16", 2048, 40960, 0, "offset", "deleted"}, {"fat16", 43008, 40960, 1, "offset", "deleted", 4096}}},
    {"fat16_4K_then_fat12_512_wiped", 262144, false,
     {{"fat16", 2048, 40960, 1, "offset", "deleted", 4096}, {"fat12", 43008, 24576, 8, "offset", "deleted"}}},
    {"ntfs_4K_then_fat12_4K_then_fat16_512_wiped", 262144, false,
     {{"ntfs", 2048, 40960, 0, "offset", "root", 4096},
      {"fat12", 43008, 24576, 1, "hidden", "deleted", 4096},
      {"fat16", 67584, 40960, 0, "offset", "deleted"}}},
    // A disk of 4096-byte sectors holding volumes of its sector size.
    {"ntfs_fat16_fat12_on_4K_disk_wiped", 262144, false,
     {{"ntfs", 2048, 40960, 0, "offset", "root", 4096},
      {"fat16", 43008, 40960, 1, "offset", "deleted", 4096},
      {"fat12", 83968, 24576, 1, "hidden", "deleted", 4096}},
     4096},
    // NTFS volumes of either sector size one after the other: each one's MFT follows the
    // mirror of the one before.
    {"ntfs_4K_512_4K_wiped", 131072, false,
     {{"ntfs", 2048, 40960, 0, "offset", "root", 4096},
      {"ntfs", 43008, 40960, 0, "offset", "root"},
      {"ntfs", 83968, 40960, 0, "offset", "root", 4096}}},
    {"fat32_512_then_fat16_4K_table", 393216, true,
     {{"fat32", 2048, 163840, 1, "offset", "deleted"}, {"fat16", 165888, 40960, 1, "offset", "deleted", 4096}}},
};

// The regular files Sleuth Kit lists in the volume at Offset (512-byte sectors) of a disk image,
// the file system's own ($ names, the volume label) left out: the path as NormaliseForFls gives
// it, whether deleted, and its inode for icat.
struct FlsFile {
    std::string Path;
    bool Deleted = false;
    std::string Inode;
};

std::vector<FlsFile> FlsFiles(const std::string& image, int64_t Offset) {
    std::vector<FlsFile> out;
    std::istringstream in(testsupport::RunOutput("fls -r -p -o " + std::to_string(Offset) + " " +
                                                 fixtures::Quote(image) + " 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        // "r/r 5:\tNAME" or "r/r * 9:\tDOCS/NAME" (deleted); NTFS inodes read "64-128-2".
        const size_t tab = line.find('\t');
        if (line.rfind("r/r ", 0) != 0 || tab == std::string::npos) continue;
        FlsFile f;
        std::string head = line.substr(4, tab - 4);
        f.Deleted = head.rfind("* ", 0) == 0;
        if (f.Deleted) head = head.substr(2);
        if (head.empty() || head.back() != ':') continue;
        f.Inode = head.substr(0, head.size() - 1);
        const std::string path = line.substr(tab + 1);
        if (path.find('$') != std::string::npos || path.find("(Volume Label Entry)") != std::string::npos) continue;
        f.Path = "/" + fattest::NormaliseForFls(path);
        out.push_back(f);
    }
    return out;
}

// "/A/B/NAME" of the found entries of one drive, built from their parent clusters, as
// NormaliseForFls names them; a deleted entry's key ends in "*". Entries whose chain of parents
// does not reach the root are left out.
std::map<std::string, int> DriveListing(int drive) {
    std::map<int64_t, int> folders;
    for (int k = 0; k < Files.Count(); ++k) {
        const TFileInfo& f = Files.List[size_t(k)].FileInfo;
        if (f.aDriveNumber == drive && f.blnFolder && f.FirstCluster >= 0 && !folders.count(f.FirstCluster))
            folders[f.FirstCluster] = k;
    }
    std::map<std::string, int> out;
    for (int k = 0; k < Files.Count(); ++k) {
        const TFile& file = Files.List[size_t(k)];
        if (file.FileInfo.aDriveNumber != drive || file.FileInfo.blnFolder) continue;
        std::string path;
        int cur = k;
        bool reached = false;
        for (int depth = 0; depth < 64 && !reached; ++depth) {
            const TFile& f = Files.List[size_t(cur)];
            path = "/" + fattest::NormaliseForFls(f.FileInfo.strName) + path;
            if (f.ParentCluster == fcRootDir) reached = true;
            else if (auto it = folders.find(f.ParentCluster); it != folders.end()) cur = it->second;
            else break;
        }
        if (reached) out[path + (file.FileInfo.blnDeleted ? "*" : "")] = k;
    }
    return out;
}

class PartRecVolumes : public ::testing::TestWithParam<Disk> {};

TEST_P(PartRecVolumes, EveryVolumeIsASubDriveWithItsFiles) {
    const Disk& disk = GetParam();
    if (!fixtures::HaveLostPartitionTools()) GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or mkntfs missing";
    TempDir dir;
    const std::string image = MakeVolumesDisk(dir, disk);
    ASSERT_FALSE(image.empty());
    Session session;
    // The wizard's default: the contents are searched too.
    const int n = RecoverPartitions(image, disk.Sectors, true, disk.Bytes);
    EXPECT_EQ(Drives.List[size_t(n)].DeepAnalysed, aiFull);
    const bool haveSleuthKit = testsupport::HaveTool("fls") && testsupport::HaveTool("icat");

    const std::vector<int32_t> subs = Drives.List[size_t(n)].SubDrives;
    // Where each sub-drive starts, in 512-byte sectors (a volume counts in its own sectors).
    const auto startOf = [](int s) {
        const TDriveInfo& d = Drives.List[size_t(s)];
        return d.FirstSector * std::max(1, d.BytesPerSector / 512);
    };
    std::vector<int64_t> starts;
    for (int s : subs) starts.push_back(startOf(s));
    std::vector<int64_t> want;
    for (const Volume& v : disk.Volumes) want.push_back(v.Start);
    // One sub-drive a volume, in the order of the disk.
    EXPECT_EQ(starts, want);
    EXPECT_EQ(Drives.PartRecGetSubDrivesCount(), int(disk.Volumes.size()));
    std::map<int64_t, int> byStart;
    for (int s : subs) byStart[startOf(s)] = s;

    int fats = 0;
    for (const Volume& v : disk.Volumes) fats += v.Kind != "ntfs";
    int fatNumber = 0;
    for (size_t k = 0; k < disk.Volumes.size(); ++k) {
        const Volume& v = disk.Volumes[k];
        SCOPED_TRACE(v.Spec());
        ASSERT_EQ(byStart.count(v.Start), 1u);
        const int sub = byStart[v.Start];
        const TDriveInfo& s = Drives.List[size_t(sub)];
        const std::string label = "VOL" + std::to_string(k + 1);
        EXPECT_EQ(s.VolumeName, label);
        const std::map<std::string, TDriveSystem> systems = {
            {"fat12", dsFAT12}, {"fat16", dsFAT16}, {"fat32", dsFAT32}, {"ntfs", dsNTFS}};
        EXPECT_EQ(s.DriveSystem, systems.at(v.Kind));
        if (v.Kind != "ntfs") {
            const std::string name = fats == 1 ? "FAT Partition" : "FAT Partition " + std::to_string(fatNumber++);
            EXPECT_EQ(s.Caption, name + " (" + label + ")");
        }
        // Every file of the volume, found by name, reads back as it was written.
        const std::string src = dir.file("v" + std::to_string(k + 1));
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(src)) names.push_back(e.path().filename().string());
        ASSERT_FALSE(names.empty());
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const TFile* found = nullptr;
            for (const TFile& f : Files.List)
                if (f.FileInfo.aDriveNumber == sub && !f.FileInfo.blnFolder && !f.FileInfo.blnDeleted &&
                    strcasecmp(f.FileInfo.strName.c_str(), name.c_str()) == 0)
                    found = &f;
            ASSERT_NE(found, nullptr);
            const std::string bytes = Contents(src + "/" + name);
            const std::vector<uint8_t> read = ReadFileData(*found, -1, 0, int64_t(bytes.size()));
            EXPECT_TRUE(std::string(read.begin(), read.end()) == bytes);
        }
        // Every file Sleuth Kit lists in the volume, deleted ones too, is listed by its path in
        // the sub-drive and reads back as icat reads it.
        if (!haveSleuthKit) continue;
        const std::vector<FlsFile> fls = FlsFiles(image, v.Start);
        EXPECT_FALSE(fls.empty());
        const std::map<std::string, int> listed = DriveListing(sub);
        for (const FlsFile& f : fls) {
            SCOPED_TRACE(f.Path + (f.Deleted ? " (deleted)" : ""));
            const auto it = listed.find(f.Path + (f.Deleted ? "*" : ""));
            ASSERT_NE(it, listed.end());
            const std::string icat = testsupport::RunOutput(std::string("icat ") + (f.Deleted ? "-r " : "") + "-o " +
                                                            std::to_string(v.Start) + " " + fixtures::Quote(image) +
                                                            " " + f.Inode + " 2>/dev/null");
            const TFile& found = Files.List[size_t(it->second)];
            // An NTFS file is known by its record number, as Sleuth Kit numbers it.
            if (v.Kind == "ntfs") {
                EXPECT_EQ(std::to_string(found.FileInfo.FirstCluster), f.Inode.substr(0, f.Inode.find('-')));
            }
            EXPECT_EQ(found.FileInfo.aSize, int64_t(icat.size()));
            const std::vector<uint8_t> read = ReadFileData(found, -1, 0, found.FileInfo.aSize);
            EXPECT_TRUE(std::string(read.begin(), read.end()) == icat);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, PartRecVolumes, ::testing::ValuesIn(kDisks),
                         [](const ::testing::TestParamInfo<Disk>& i) { return std::string(i.param.Name); });

}  // namespace

namespace {

// A FAT16 volume whose boot sector is gone is still found by its folders, once, and counted:
// alone, and right after a volume of 4096-byte sectors whose boot sector is met (its
// folders stay its own, and the range it covers hides no folder of the volume after it), and
// right before volumes of 512- and 4096-byte sectors whose boot sectors are met (its folders
// end where the next volume begins: theirs are not listed in it a second time). A
// volume whose boot sector is met but whose root directory begins with a sector of zeros is
// tied to that boot sector by its first folder, whatever its sector size.
TEST(PartRecVolumesLost, VolumeWithoutBootSectorIsFoundByItsFolders) {
    if (!fixtures::HaveLostPartitionTools()) GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or mkntfs missing";
    struct Case {
        Disk Layout;
        size_t Lost;  // the volume whose boot sector is wiped
        bool RootOnly = false;  // its root directory's first 512 bytes are wiped instead
    };
    const Case cases[] = {
        {{"lost", 131072, false, {{"fat16", 2048, 32768}}}, 0},
        {{"after_4K", 196608, false, {{"fat16", 2048, 40960, 1, "offset", "folders", 4096}, {"fat16", 43008, 32768}}}, 1},
        {{"root_zeros_512_and_4K", 262144, true,
          {{"fat16", 2048, 40960, 4}, {"fat32", 43008, 573440 / 4, 1, "offset", "folders", 512},
           {"fat12", 186368, 24576, 2, "offset", "folders", 4096}}},
         2, true},
        {{"lost_before_512_and_4K", 196608, false,
          {{"fat16", 2048, 40960}, {"fat16", 43008, 32768}, {"fat16", 75776, 40960, 1, "offset", "folders", 4096}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Layout.Name);
        TempDir dir;
        const std::string image = MakeVolumesDisk(dir, c.Layout);
        ASSERT_FALSE(image.empty());
        const Volume& lost = c.Layout.Volumes[c.Lost];
        int64_t wipe = lost.Start;
        if (c.RootOnly) {
            // The FAT12/16 root follows the reserved sectors and the tables, in the volume's sectors.
            const std::vector<uint8_t> boot = ReadSector(image, lost.Start);
            const int64_t fats = boot[16], reserved = boot[14] | (boot[15] << 8), fatSize = boot[22] | (boot[23] << 8);
            wipe += (reserved + fats * fatSize) * (lost.Bytes / 512);
        }
        ASSERT_TRUE(WipeSectors(image, wipe, 1));
        Session session;
        const int n = RecoverPartitions(image, c.Layout.Sectors, false);
        EXPECT_EQ(Drives.PartRecGetSubDrivesCount(), int(c.Layout.Volumes.size()));
        // A volume whose boot sector is there is a sub-drive of its label and its sector size.
        for (size_t k = 0; k < c.Layout.Volumes.size(); ++k) {
            if (k == c.Lost && !c.RootOnly) continue;
            const std::vector<int32_t>& subs = Drives.List[size_t(n)].SubDrives;
            EXPECT_EQ(std::count_if(subs.begin(), subs.end(),
                                    [&](int s) {
                                        const TDriveInfo& d = Drives.List[size_t(s)];
                                        return d.VolumeName == "VOL" + std::to_string(k + 1) &&
                                               d.BytesPerSector == c.Layout.Volumes[k].Bytes &&
                                               d.FirstSector * Units512Of(d) == c.Layout.Volumes[k].Start;
                                    }),
                      1)
                << k;
        }
        std::vector<std::string> names;
        for (const TFile& f : Files.List)
            if (!Drives.IsWrongNumber(f.FileInfo.aDriveNumber) && f.FileInfo.aDriveNumber != n)
                names.push_back(f.FileInfo.strName);
        std::vector<std::string> want = {"MORE"};
        for (size_t k = 0; k < c.Layout.Volumes.size(); ++k) {
            const std::string v = std::to_string(k + 1);
            for (const char* name : {"IN", "DEEP"}) want.push_back(name + v + ".TXT");
            // A volume whose boot sector is met lists its root too.
            if (k != c.Lost)
                for (const char* name : {"FILE", "NOTE"}) want.push_back(name + v + (name[0] == 'F' ? ".BIN" : ".TXT"));
        }
        const size_t mores = c.Layout.Volumes.size();
        for (const std::string& w : want)
            EXPECT_EQ(size_t(std::count_if(names.begin(), names.end(),
                                           [&](const std::string& s) { return strcasecmp(s.c_str(), w.c_str()) == 0; })),
                      w == "MORE" ? mores : 1u)
                << w;
    }
}

}  // namespace

namespace {

// A disk where nothing is found counts no drive.
TEST(PartRecVolumesLost, NothingFoundCountsNoDrive) {
    Session session;
    TempDir dir;
    const std::string image = dir.file("blank.img");
    ASSERT_EQ(testsupport::Run("truncate -s 8M '" + image + "'"), 0);
    const int n = RecoverPartitions(image, 16384, false);
    EXPECT_TRUE(Drives.List[size_t(n)].SubDrives.empty());
    EXPECT_EQ(Drives.PartRecGetSubDrivesCount(), 0);
}

}  // namespace

namespace {

// The analysis file saved after the partition recovery of a disk holding a volume of 512-byte
// sectors and one of 4096-byte sectors loads both sub-drives where they were, each in its own
// sectors, and their files, deleted ones too, read back as before.
TEST(PartRecVolumesSaved, SubDrivesOfEitherSectorSizeComeBackFromTheAnalysisFile) {
    if (!fixtures::HaveLostPartitionTools()) GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or mkntfs missing";
    TempDir dir;
    const Disk disk{"saved", 196608, false,
                    {{"fat16", 2048, 40960, 0, "offset", "deleted"}, {"fat16", 43008, 40960, 1, "offset", "deleted", 4096}}};
    const std::string image = MakeVolumesDisk(dir, disk);
    ASSERT_FALSE(image.empty());
    // Every sub-drive's place and sector size, and the bytes of each of its files by path.
    using Saved = std::map<std::pair<int64_t, int>, std::map<std::string, std::string>>;
    const auto subDrives = [](int disk) {
        Saved out;
        for (int s : Drives.List[size_t(disk)].SubDrives) {
            const TDriveInfo& d = Drives.List[size_t(s)];
            auto& files = out[{d.FirstSector * Units512Of(d), d.BytesPerSector}];
            for (const auto& [path, k] : DriveListing(s)) {
                const TFile& f = Files.List[size_t(k)];
                const std::vector<uint8_t> bytes = ReadFileData(f, -1, 0, f.FileInfo.aSize);
                files[path] = std::string(bytes.begin(), bytes.end());
            }
        }
        return out;
    };
    const std::string dai = dir.file("results.dai");
    Saved before;
    {
        Session session;
        const int n = RecoverPartitions(image, disk.Sectors, false);
        before = subDrives(n);
        ASSERT_TRUE(SaveAnalysisInfo.Save(dai, false));
    }
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before.begin()->first, std::make_pair(int64_t(2048), 512));
    EXPECT_EQ(before.rbegin()->first, std::make_pair(int64_t(43008), 4096));
    // Each lists the files of its root and of its folders, deleted ones too.
    for (const auto& [where, files] : before) {
        const std::string v = std::to_string(where.second / 4096 + 1);
        for (const std::string& path : {"/FILE" + v + ".BIN", "/GONE FILE " + v + ".TXT*", "/DOCS/?OST" + v + ".TXT*",
                                        "/DOCS/MORE/DEEP" + v + ".TXT"})
            EXPECT_EQ(files.count(path), 1u) << path;
    }

    Session session;
    PartRecMode = true;
    TDriveInfo d;
    d.Drive = image;
    d.DriveLetter = "sdz";
    d.DriveType = dtFixedDisk;
    d.BytesPerSector = 512;
    d.SectorsCount = disk.Sectors;
    const int n = Drives.Add(d);
    ASSERT_TRUE(SaveAnalysisInfo.Load(dai, false));
    EXPECT_EQ(subDrives(n), before);
}

}  // namespace
