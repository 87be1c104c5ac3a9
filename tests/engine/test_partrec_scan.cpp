// Partition recovery (a mode nothing in the program turns on; the tests do): sub-drives of a
// scanned disk, partitions met in the scan, and the NTFS records that survive when part of
// the MFT is overwritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "PartSearchTestSupport.h"


using namespace partsearchtest;
using testsupport::TempDir;

namespace {

void SetMode(bool fat, bool ntfs) {
    PartRecMode = true;
    PartRecAnalyseInfo.FullAnalyse = true;
    PartRecAnalyseInfo.AnalyseTypes[atFAT] = fat;
    PartRecAnalyseInfo.AnalyseTypes[atNTFS] = ntfs;
    PartRecAnalyseInfo.AnalyseTypes[atDeep] = false;
}

int AddDisk(const std::string& drive, int32_t kind, int64_t sectors) {
    TDriveInfo d;
    d.Drive = drive;
    d.DriveLetter = "sdz";
    d.DriveType = kind;
    d.BytesPerSector = 512;
    d.SectorsCount = sectors;
    return Drives.Add(d);
}

TEST(PartRec, FATTypeOfNewSubDrivesFollowsTheDiskSize) {
    Session session;
    struct Case {
        int32_t Kind;
        int64_t Bytes;
        TDriveSystem Expected;
    } cases[] = {
        {dtFixedDisk, 1536LL << 20, dsFAT16},
        {dtFixedDisk, 2048LL << 20, dsFAT16},  // 2 GiB exactly is not above 2 GiB
        {dtFixedDisk, 3072LL << 20, dsFAT32},
        {dtFixedDisk, 0, dsFAT32},
        {dtFloppy, 1440 * 1024, dsFAT12},
    };
    for (const Case& c : cases) {
        const int n = AddDisk("/nonexistent", c.Kind, c.Bytes / 512);
        if (c.Kind == dtFloppy) Drives.List[size_t(n)].DriveLetter = "A";
        Drives.PartRecClearInfo(n);
        EXPECT_EQ(Drives.PartRecInfo.DefaultFATSystem, c.Expected) << c.Bytes;
        EXPECT_EQ(Drives.PartRecInfo.MainDrive, n);
        EXPECT_FALSE(Drives.PartRecInfo.LastNTFSFileIsSystem);
    }
}

TEST(PartRec, SubDrivesAndTheirFailures) {
    Session session;
    // Adding under a drive that does not exist gives a number no drive has.
    EXPECT_EQ(Drives.PartRecAddSubdrive(0), -1);
    EXPECT_EQ(Drives.PartRecAddFATSubdrive(-1), -1);
    EXPECT_EQ(Drives.PartRecAddNTFSSubdrive(7), -1);
    EXPECT_EQ(Drives.Count(), 0);

    const int disk = AddDisk("/nonexistent", dtFixedDisk, 1 << 20);
    Drives.PartRecClearInfo(disk);
    const int fat = Drives.PartRecAddFATSubdrive(disk);
    const int ntfs = Drives.PartRecAddNTFSSubdrive(disk);
    ASSERT_EQ(fat, disk + 1);
    ASSERT_EQ(ntfs, disk + 2);
    EXPECT_EQ(Drives.List[size_t(disk)].SubDrives, (std::vector<int32_t>{fat, ntfs}));
    const TDriveInfo& f = Drives.List[size_t(fat)];
    EXPECT_TRUE(f.IsSubDrive);
    EXPECT_TRUE(f.CanBeAnalysed);
    EXPECT_EQ(f.DriveType, dtFixedVolume);
    EXPECT_EQ(f.DriveSystem, dsFAT16);
    EXPECT_EQ(f.Caption, "Found Volume 0");
    EXPECT_EQ(Drives.List[size_t(ntfs)].Caption, "Found Volume 1");
    EXPECT_EQ(Drives.List[size_t(ntfs)].DriveSystem, dsNTFS);
    EXPECT_EQ(f.SectorsCount, 1 << 20);

    // Not in partition-recovery mode the count is 1.
    EXPECT_EQ(Drives.PartRecGetSubDrivesCount(), 1);
    Drives.PartRecDeleteSubdrives(disk);
    EXPECT_EQ(Drives.Count(), 1);
    EXPECT_TRUE(Drives.List[0].SubDrives.empty());

    // A VMware disk's sub-drives are partition images, not floppies.
    const int vm = AddDisk("/nonexistent.vmdk", dtVMware, 1 << 20);
    const int s = Drives.PartRecAddSubdrive(vm);
    ASSERT_GE(s, 0);
    EXPECT_EQ(Drives.List[size_t(s)].DriveType, dtPartitionImage);
}

class PartRecDisk : public LostPartitionsDiskTest {
protected:
    // A copy of the disk as a fixed physical disk of the list.
    int AddCopy(const std::string& name) {
        const std::string path = dir_->file(name);
        EXPECT_TRUE(CopyFile(disk_, path));
        return AddDisk(path, dtFixedDisk, 163840);
    }
};

TEST_F(PartRecDisk, PartitionsMetInTheScan) {
    Session session;
    SetMode(true, true);
    const int disk = AddCopy("met.img");
    Drives.PartRecClearInfo(disk);
    const std::string path = Drives.List[size_t(disk)].Drive;
    auto check = [&](int64_t sector, const std::vector<uint8_t>& bytes) {
        Drives.PartRecCheckForNewPartition(bytes, 0, disk, sector);
    };
    const std::vector<uint8_t> fat16 = ReadSector(path, table_[0].Start);
    const std::vector<uint8_t> fat32 = ReadSector(path, table_[1].Start);
    const std::vector<uint8_t> ntfs = ReadSector(path, table_[2].Start);

    check(table_[0].Start, fat16);
    check(table_[1].Start, fat32);
    check(table_[1].Start + 6, fat32);  // the FAT32 copy of a partition already met
    check(table_[2].Start, ntfs);
    ASSERT_EQ(Drives.PartRecInfo.FoundDrives.size(), 3u);
    const TDriveSystem systems[3] = {dsFAT16, dsFAT32, dsNTFS};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Drives.PartRecInfo.FoundDrives[k].FirstSector, table_[k].Start);
        EXPECT_EQ(Drives.PartRecInfo.FoundDrives[k].DriveSystem, systems[k]);
    }
    EXPECT_TRUE(Drives.PartRecIsBackupBootSector(disk, table_[1].Start + 6));
    EXPECT_FALSE(Drives.PartRecIsBackupBootSector(disk, table_[1].Start + 5));

    // A partition of 10 MiB less one sector is not recorded.
    std::vector<uint8_t> small = fat16;
    const uint32_t sectors = 20479;
    small[19] = small[20] = 0;
    for (int i = 0; i < 4; ++i) small[32 + size_t(i)] = uint8_t(sectors >> (8 * i));
    check(100000, small);
    // Neither is one that would end past the disk.
    check(163840 - 100, fat32);
    EXPECT_EQ(Drives.PartRecInfo.FoundDrives.size(), 3u);

    // With NTFS only, FAT boot sectors are passed over.
    SetMode(false, true);
    Drives.PartRecClearInfo(disk);
    check(table_[0].Start, fat16);
    check(table_[2].Start, ntfs);
    ASSERT_EQ(Drives.PartRecInfo.FoundDrives.size(), 1u);
    EXPECT_EQ(Drives.PartRecInfo.FoundDrives[0].DriveSystem, dsNTFS);
}

// The files of every sub-drive, by name, with their record number (first cluster) and parent.
struct Listed {
    int64_t FirstCluster;
    int64_t Parent;
    bool Deleted;
};
std::map<std::string, Listed> FilesOf(int drive) {
    std::map<std::string, Listed> out;
    for (const TFile& f : Files.List)
        if (f.FileInfo.aDriveNumber == drive) out[f.FileInfo.strName] = {f.FileInfo.FirstCluster, f.ParentCluster, f.FileInfo.blnDeleted};
    return out;
}

TEST_F(PartRecDisk, RecordsThatSurviveAPartlyOverwrittenMFTArePlaced) {
    Session session;
    SetMode(false, true);
    const int disk = AddCopy("mft.img");
    const std::string path = Drives.List[size_t(disk)].Drive;
    // The MFT starts at cluster 4 (8 sectors each) of the NTFS partition; records are two
    // sectors long. Records 0 to 2 ($MFT, $MFTMirr, $LogFile) and record 66 (file2.bin) go.
    const int64_t mft = table_[2].Start + 4 * 8;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(ReadSector(path, mft).data()), 4), "FILE");
    ASSERT_TRUE(WipeSectors(path, mft, 6, 0x5A));
    ASSERT_TRUE(WipeSectors(path, mft + 66 * 2, 2, 0x5A));
    // The partition table goes too: the disk is known only by what the scan finds.
    ASSERT_TRUE(WipeSectors(path, 0, 1));

    IsAnalysing = true;
    std::vector<std::pair<int, std::string>> captions;
    Drives.OnPartRecDriveCaptionChanged = [&](int n, const std::string& c) { captions.push_back({n, c}); };
    PartRecAnalyseDrive(disk);
    IsAnalysing = false;

    EXPECT_EQ(Drives.List[size_t(disk)].DeepAnalysed, aiFull);
    // One NTFS sub-drive, tied to the partition where its MFT was met.
    const std::vector<int32_t> subs = Drives.List[size_t(disk)].SubDrives;
    ASSERT_EQ(subs.size(), 1u);
    const TDriveInfo& s = Drives.List[size_t(subs[0])];
    EXPECT_EQ(s.DriveSystem, dsNTFS);
    EXPECT_EQ(s.FirstSector, table_[2].Start);
    EXPECT_EQ(s.DriveLetter, "NTFS Partition");
    EXPECT_EQ(s.VolumeName, "PART3");
    EXPECT_EQ(s.Caption, "NTFS Partition (PART3)");
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0].second, s.Caption);

    // The surviving files, with the record numbers sleuthkit gives them, in the root.
    const std::map<std::string, Listed> files = FilesOf(subs[0]);
    const std::map<std::string, int64_t> expected = {{"notes.txt", 64}, {"file1.bin", 65}, {"file3.bin", 67},
                                                     {"file4.bin", 68}, {"file5.bin", 69}, {"file6.bin", 70}};
    for (const auto& [name, number] : expected) {
        SCOPED_TRACE(name);
        auto it = files.find(name);
        ASSERT_NE(it, files.end());
        EXPECT_EQ(it->second.FirstCluster, number);
        EXPECT_EQ(it->second.Parent, fcRootDir);
        EXPECT_FALSE(it->second.Deleted);
    }
    EXPECT_EQ(files.count("file2.bin"), 0u);
    // System files after the lost ones are numbered too.
    ASSERT_EQ(files.count("$Volume"), 1u);
    EXPECT_EQ(files.at("$Volume").FirstCluster, 3);
    EXPECT_EQ(files.at("$Bitmap").FirstCluster, 6);
}

TEST_F(PartRecDisk, StoppedScanKeepsWhatItFoundAndEndsPartial) {
    Session session;
    SetMode(true, true);
    const int disk = AddCopy("stop.img");
    IsAnalysing = true;
    int pumps = 0;
    OnProcessMessages = [&] {
        if (++pumps == 5000) IsAnalysing = false;
    };
    std::vector<double> progress;
    OnAnalyseProgress = [&](double f) { progress.push_back(f); };
    PartRecAnalyseDrive(disk);
    OnAnalyseProgress = nullptr;
    EXPECT_EQ(Drives.List[size_t(disk)].DeepAnalysed, aiPartial);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    // Empty sub-drives went at the end.
    for (int s : Drives.List[size_t(disk)].SubDrives) EXPECT_FALSE(Drives.IsEmpty(s));
}

}  // namespace

namespace {

TEST_F(PartRecDisk, WholeDiskScanSortsEachPartitionIntoItsSubDrive) {
    Session session;
    SetMode(true, true);
    const int disk = AddCopy("whole.img");
    ASSERT_TRUE(WipeSectors(Drives.List[size_t(disk)].Drive, 0, 1));
    IsAnalysing = true;
    PartRecAnalyseDrive(disk);
    IsAnalysing = false;

    // Sub-drives in the order their partitions were tied to them; match them by start.
    std::map<int64_t, int> byStart;
    for (int s : Drives.List[size_t(disk)].SubDrives) byStart[Drives.List[size_t(s)].FirstSector] = s;
    ASSERT_EQ(byStart.size(), 3u);
    struct Want {
        TDriveSystem System;
        const char* Caption;
        std::vector<std::string> Names;
    } want[3] = {
        {dsFAT16, "FAT Partition 0 (PART16)", {"NOTES16.txt", "DOCS", "INSIDE.txt"}},
        {dsFAT32, "FAT Partition 1 (PART32)", {"DATA32.bin", "DOCS", "INSIDE.txt"}},
        {dsNTFS, "NTFS Partition (PART3)", {"notes.txt", "file1.bin", "file6.bin"}},
    };
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(table_[k].Description);
        ASSERT_EQ(byStart.count(table_[k].Start), 1u);
        const int s = byStart[table_[k].Start];
        const TDriveInfo& d = Drives.List[size_t(s)];
        EXPECT_TRUE(d.IsSubDrive);
        EXPECT_EQ(d.DriveSystem, want[k].System);
        EXPECT_EQ(d.Caption, want[k].Caption);
        const std::map<std::string, Listed> files = FilesOf(s);
        for (const std::string& n : want[k].Names) EXPECT_EQ(files.count(n), 1u) << n;
        // The folder's file hangs below the folder.
        if (files.count("DOCS") && files.count("INSIDE.txt")) {
            EXPECT_EQ(files.at("INSIDE.txt").Parent, files.at("DOCS").FirstCluster);
        }
    }
}

}  // namespace

namespace {

TEST_F(PartRecDisk, KnownVolumeStartsGiveEmptySubDrivesTheirRange) {
    Session session;
    SetMode(true, true);
    const int disk = AddCopy("volumes.img");
    TDriveInfo volume;
    volume.Drive = Drives.List[size_t(disk)].Drive;
    volume.DriveType = dtFixedVolume;
    volume.BytesPerSector = 512;
    volume.FirstSector = table_[1].Start;
    volume.SectorsCount = table_[1].Length;
    const int v = Drives.Add(volume);
    Drives.PartRecClearInfo(disk);
    EXPECT_EQ(Drives.PartRecInfo.Volumes, std::vector<int32_t>{v});
    const int fat = Drives.PartRecAddFATSubdrive(disk);
    const std::vector<uint8_t> zeros(512, 0);
    Drives.PartRecCheckForNewPartition(zeros, 0, disk, table_[1].Start);
    // The empty FAT sub-drive moves there; an NTFS one is added there.
    const std::vector<int32_t> subs = Drives.List[size_t(disk)].SubDrives;
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0], fat);
    for (int s : subs) {
        EXPECT_EQ(Drives.List[size_t(s)].FirstSector, table_[1].Start);
        EXPECT_EQ(Drives.List[size_t(s)].SectorsCount, 163840 - table_[1].Start);
    }
    EXPECT_EQ(Drives.List[size_t(subs[1])].DriveSystem, dsNTFS);
}

// A disk of 1,000 sectors: three whole blocks of 256 and the 232 sectors after them.
TEST(PartRecProgress, EveryBlockIncludingTheLastShortOne) {
    Session session;
    testsupport::TempDir dir;
    const std::string path = dir.file("small.img");
    ASSERT_EQ(testsupport::Run("truncate -s " + std::to_string(1000 * 512) + " '" + path + "'"), 0);
    TDriveInfo d;
    d.Drive = path;
    d.DriveType = dtFixedDisk;
    d.BytesPerSector = 512;
    d.SectorsCount = 1000;
    const int disk = Drives.Add(d);
    SetMode(true, true);
    std::vector<double> progress;
    OnAnalyseProgress = [&](double f) { progress.push_back(f); };
    int64_t pumps = 0;
    OnProcessMessages = [&] { ++pumps; };
    IsAnalysing = true;
    PartRecAnalyseDrive(disk);
    IsAnalysing = false;
    OnAnalyseProgress = nullptr;
    const std::vector<double> expected = {0.0, 0.256, 0.512, 0.768, 1.0, 1.0};
    ASSERT_EQ(progress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(progress[i], expected[i]);
    EXPECT_GE(pumps, 1000);  // events are let through after every sector
    EXPECT_EQ(Drives.List[size_t(disk)].DeepAnalysed, aiFull);
}

// Through the analysis entry point: a second analysis first removes the sub-drives of the
// first and ends with the same ones.
TEST_F(PartRecDisk, AnalysingAgainReplacesTheSubDrives) {
    Session session;
    SetMode(true, true);
    const int disk = AddCopy("again.img");
    OnAnalysingStatusChanged = [](int, bool on) { IsAnalysing = on; };
    AnalyseDrive(disk);
    const size_t first = Drives.List[size_t(disk)].SubDrives.size();
    const int count = Drives.Count();
    const size_t files = Files.List.size();
    AnalyseDrive(disk);
    OnAnalysingStatusChanged = nullptr;
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(Drives.List[size_t(disk)].SubDrives.size(), first);
    EXPECT_EQ(Drives.Count(), count);
    EXPECT_EQ(Files.List.size(), files);
}

}  // namespace
