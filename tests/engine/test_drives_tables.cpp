// Partition tables and boot sectors: the MBR/EBR walk on built and on sfdisk-made disks,
// damaged chains, and the boot-sector tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uImages.h"
#include "engine/e_uGeneral.h"
#include "platform/pDevices.h"

namespace {

using testsupport::TempDir;

// A sparse disk image written sector by sector.
class DiskBuilder {
public:
    void Entry(uint64_t sector, int slot, uint8_t type, uint32_t start, uint32_t count, uint8_t boot = 0) {
        std::vector<uint8_t>& s = Sector(sector);
        uint8_t* e = s.data() + 446 + 16 * slot;
        e[0] = boot;
        e[4] = type;
        std::memcpy(e + 8, &start, 4);
        std::memcpy(e + 12, &count, 4);
        s[510] = 0x55;
        s[511] = 0xAA;
    }
    std::vector<uint8_t>& Sector(uint64_t n) {
        auto& s = sectors_[n];
        s.resize(512);
        return s;
    }
    bool Write(const std::string& path, uint64_t totalSectors) const {
        std::string cmd = "truncate -s " + std::to_string(totalSectors * 512) + " '" + path + "'";
        if (testsupport::Run(cmd) != 0) return false;
        FILE* f = std::fopen(path.c_str(), "r+b");
        if (!f) return false;
        for (const auto& [n, s] : sectors_) {
            std::fseek(f, long(n * 512), SEEK_SET);
            std::fwrite(s.data(), 1, 512, f);
        }
        std::fclose(f);
        return true;
    }

private:
    std::map<uint64_t, std::vector<uint8_t>> sectors_;
};

std::vector<TPartInfo> Walk(const std::string& path, bool* ok = nullptr) {
    TPartitionNode root;
    const bool r = ReadPartitionTable(path, root);
    if (ok) *ok = r;
    std::vector<TPartInfo> parts;
    FillPartitions(root, 0, kMediaFixed, parts);
    CloseDrive();
    return parts;
}

std::vector<std::pair<uint64_t, int>> StartsAndTypes(const std::vector<TPartInfo>& p) {
    std::vector<std::pair<uint64_t, int>> out;
    for (const TPartInfo& i : p) out.push_back({i.RelativeSector, i.SystemIndicator});
    return out;
}

TEST(DrivesTables, ExtendedChainCountsLinksFromTheFirstEBR) {
    TempDir dir;
    DiskBuilder b;
    const uint32_t S = 1000, L = 500;
    b.Entry(0, 0, 0x06, 63, 900, 0x80);
    b.Entry(0, 1, 0x0F, S, 2000);
    b.Entry(0, 2, 0x07, 4000, 100);
    b.Entry(S, 0, 0x0B, 10, 400);     // first logical at S + 10
    b.Entry(S, 1, 0x05, L, 600);      // next EBR at S + L, not at S + S + L
    b.Entry(S + L, 0, 0x85, 20, 300); // second logical at S + L + 20; 0x85 is not followed
    ASSERT_TRUE(b.Write(dir.file("d.img"), 5000));
    bool ok = false;
    const std::vector<TPartInfo> p = Walk(dir.file("d.img"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(StartsAndTypes(p), (std::vector<std::pair<uint64_t, int>>{{63, 0x06}, {S + 10, 0x0B}, {S + L + 20, 0x85}, {4000, 0x07}}));
    EXPECT_TRUE(p[0].IsBoot);
    EXPECT_EQ(p[2].SectorCount, 300u);
    for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].VolumeNumber, int(i));
    EXPECT_EQ(TDrives::GetSystemByPartitionType(0x85), dsUnknown);
}

TEST(DrivesTables, ProtectiveGptEntryIsOnePartitionOfUnknownSystem) {
    TempDir dir;
    DiskBuilder b;
    b.Entry(0, 0, 0xEE, 1, 4095);
    ASSERT_TRUE(b.Write(dir.file("g.img"), 4096));
    const std::vector<TPartInfo> p = Walk(dir.file("g.img"));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].SectorCount, 4095u);
    EXPECT_EQ(TDrives::GetSystemByPartitionType(0xEE), dsUnknown);
}

// Damaged chains end cleanly: a link to itself, a link back to the first EBR, a link to the
// MBR, a chain longer than any real disk holds.
TEST(DrivesTables, LoopingAndEndlessChainsEnd) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(DiskBuilder&)> build;
        size_t partitions;
    };
    const uint32_t S = 100;
    const Case cases[] = {
        {"self", [&](DiskBuilder& b) {
             b.Entry(0, 0, 0x0F, S, 10000);
             b.Entry(S, 0, 0x06, 1, 10);
             b.Entry(S, 1, 0x05, 50, 100);
             b.Entry(S + 50, 0, 0x06, 1, 10);
             b.Entry(S + 50, 1, 0x05, 50, 100);  // links to itself
         }, 2},
        {"back", [&](DiskBuilder& b) {
             b.Entry(0, 0, 0x0F, S, 10000);
             b.Entry(S, 0, 0x06, 1, 10);
             b.Entry(S, 1, 0x05, 50, 100);
             b.Entry(S + 50, 0, 0x06, 1, 10);
             b.Entry(S + 50, 1, 0x05, 0, 100);  // back to the first EBR
         }, 2},
        {"mbr", [&](DiskBuilder& b) {
             b.Entry(0, 0, 0x05, 0, 10000);  // the extended partition is the MBR itself
             b.Entry(0, 1, 0x06, 5, 10);
         }, 1},
        {"endless", [&](DiskBuilder& b) {
             b.Entry(0, 0, 0x0F, S, 10000);
             for (uint32_t k = 0; k < 400; ++k) {
                 b.Entry(S + 2 * k, 0, 0x06, 1, 1);
                 b.Entry(S + 2 * k, 1, 0x05, 2 * (k + 1), 2);
             }
         }, size_t(kMaxExtendedRecords)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskBuilder b;
        c.build(b);
        const std::string path = dir.file(std::string(c.name) + ".img");
        ASSERT_TRUE(b.Write(path, 2000));
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<TPartInfo> p = Walk(path);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));  // a walk that loops never ends
        EXPECT_EQ(p.size(), c.partitions);
        for (const TPartInfo& i : p) EXPECT_EQ(i.SystemIndicator, 0x06);
    }
}

TEST(DrivesTables, TruncatedAndTinyImagesFailCleanly) {
    TempDir dir;
    DiskBuilder b;
    b.Entry(0, 0, 0x06, 63, 100);
    b.Entry(0, 1, 0x0F, 100000, 5000);  // its EBR lies past the end of the file
    ASSERT_TRUE(b.Write(dir.file("cut.img"), 1));
    bool ok = true;
    std::vector<TPartInfo> p = Walk(dir.file("cut.img"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(StartsAndTypes(p), (std::vector<std::pair<uint64_t, int>>{{63, 0x06}}));

    ASSERT_TRUE(testsupport::WriteFile(dir.file("tiny.img"), std::string(100, '\x55')));
    p = Walk(dir.file("tiny.img"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(p.empty());
    p = Walk(dir.file("missing.img"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(p.empty());
}

std::vector<uint8_t> FatBootSector(uint16_t bps, uint8_t spc, uint16_t reserved, uint8_t fats, uint16_t rootEntries,
                                   uint16_t total16, uint16_t spf, uint32_t total32) {
    std::vector<uint8_t> s(512);
    auto put16 = [&](size_t o, uint16_t v) { std::memcpy(&s[o], &v, 2); };
    put16(11, bps);
    s[13] = spc;
    put16(14, reserved);
    s[16] = fats;
    put16(17, rootEntries);
    put16(19, total16);
    put16(22, spf);
    std::memcpy(&s[32], &total32, 4);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

TEST(DrivesTables, BootSectorTests) {
    // The FAT12 boundary: (16384 - 1 - 24 - 32) / 4 = 4081.75 clusters.
    std::vector<uint8_t> fat12 = FatBootSector(512, 4, 1, 2, 512, 16384, 12, 0);
    EXPECT_TRUE(IsPartition(fat12, 0));
    EXPECT_EQ(TDrives::GetSystemByBootSector(fat12, 0), dsFAT12);
    std::vector<uint8_t> fat16 = FatBootSector(512, 4, 1, 2, 512, 16384 + 20, 12, 0);
    EXPECT_EQ(TDrives::GetSystemByBootSector(fat16, 0), dsFAT16);
    std::vector<uint8_t> fat32 = FatBootSector(512, 8, 32, 2, 0, 0, 0, 200000);
    EXPECT_EQ(TDrives::GetSystemByBootSector(fat32, 0), dsFAT32);
    std::vector<uint8_t> ntfs = FatBootSector(512, 8, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(TDrives::GetSystemByBootSector(ntfs, 0), dsNTFS);

    struct Row {
        uint16_t bps;
        uint8_t spc;
        bool sig;
        bool pass;
    };
    for (const Row& r : {Row{4096, 8, true, true}, Row{512, 6, true, true}, Row{512, 3, true, false},
                         Row{512, 1, true, true}, Row{512, 0, true, false}, Row{0, 8, true, false},
                         Row{520, 8, true, false}, Row{512, 8, false, false}}) {
        std::vector<uint8_t> s = FatBootSector(r.bps, r.spc, 1, 2, 512, 16384, 12, 0);
        if (!r.sig) s[511] = 0;
        EXPECT_EQ(IsPartition(s, 0), r.pass) << r.bps << " " << int(r.spc);
    }
    // A sector at an offset of a larger buffer, and buffers too short to hold one.
    std::vector<uint8_t> big(2048);
    std::memcpy(big.data() + 1024, fat32.data(), 512);
    EXPECT_TRUE(IsPartition(big, 1024));
    EXPECT_EQ(TDrives::GetSystemByBootSector(big, 1024), dsFAT32);
    EXPECT_FALSE(IsPartition(big, 1600));
    EXPECT_FALSE(IsPartition(big, -1));
    EXPECT_EQ(TDrives::GetSystemByBootSector(big, 1537), dsUnknown);
}

// Every place that reads a boot sector (the partition search, the FAT reader and the image
// mounter) classifies it alike: one table of sectors, each entry point asked in turn.
TEST(DrivesTables, BootSectorClassifiersAgree) {
    struct Row {
        const char* what;
        std::vector<uint8_t> sector;
        TDriveSystem system;
        bool shaped;  // passes the boot-sector shape test
    };
    auto with = [](std::vector<uint8_t> s, size_t at, uint8_t v) {
        s[at] = v;
        return s;
    };
    // (16384 - 1 - 24 - 32) / 4 = 4081.75 clusters; each 4 more sectors add one cluster.
    const std::vector<Row> rows = {
        {"FAT12 below the boundary", FatBootSector(512, 4, 1, 2, 512, 16384, 12, 0), dsFAT12, true},
        {"FAT12 just below 4085 clusters", FatBootSector(512, 4, 1, 2, 512, 16384 + 12, 12, 0), dsFAT12, true},
        {"FAT16 at exactly 4085 clusters", FatBootSector(512, 4, 1, 2, 512, 16384 + 13, 12, 0), dsFAT16, true},
        {"FAT16 by the 32-bit total", FatBootSector(512, 4, 1, 2, 512, 0, 12, 100000), dsFAT16, true},
        {"both totals are added", FatBootSector(512, 4, 1, 2, 512, 8000, 12, 8400), dsFAT16, true},
        {"one FAT", FatBootSector(512, 4, 1, 1, 512, 16384 + 4, 12, 0), dsFAT16, true},
        {"three FATs count as one", FatBootSector(512, 4, 1, 3, 512, 16384 + 4, 12, 0), dsFAT16, true},
        {"root entries round up", FatBootSector(512, 4, 1, 2, 513, 16384 + 13, 12, 0), dsFAT12, true},
        {"4096-byte sectors", FatBootSector(4096, 1, 1, 2, 512, 4200, 2, 0), dsFAT16, true},
        {"total below the reserved area", FatBootSector(512, 4, 100, 2, 512, 50, 12, 0), dsFAT12, true},
        {"FAT32 by a zero FAT size", FatBootSector(512, 8, 32, 2, 0, 0, 0, 200000), dsFAT32, true},
        {"NTFS by seven zero bytes", FatBootSector(512, 8, 0, 0, 0, 0, 0, 0), dsNTFS, true},
        {"no sectors per cluster", FatBootSector(512, 0, 1, 2, 512, 16384, 12, 0), dsUnknown, false},
        {"no bytes per sector", FatBootSector(0, 4, 1, 2, 512, 16384, 12, 0), dsUnknown, false},
        {"odd sectors per cluster", FatBootSector(512, 3, 1, 2, 512, 16384, 12, 0), dsFAT16, false},
        {"sector size not a multiple of 512", FatBootSector(520, 4, 1, 2, 512, 16384, 12, 0), dsFAT12, false},
        {"no 55 AA mark", with(FatBootSector(512, 4, 1, 2, 512, 16384, 12, 0), 510, 0), dsFAT12, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(TDrives::GetSystemByBootSector(r.sector, 0), r.system) << r.what;
        EXPECT_EQ(fatdetail::SystemByBootSector(r.sector.data(), r.sector.size()), r.system) << r.what;
        EXPECT_EQ(ImageBootSectorSystem(r.sector.data()), r.system) << r.what;
        EXPECT_EQ(IsPartition(r.sector, 0), r.shaped) << r.what;
        EXPECT_EQ(fatdetail::IsPartition(r.sector.data(), r.sector.size()), r.shaped) << r.what;
    }
    // Short buffers hold no boot sector.
    const std::vector<uint8_t> shortSector(511, 0);
    EXPECT_EQ(fatdetail::SystemByBootSector(shortSector.data(), shortSector.size()), dsUnknown);
    EXPECT_FALSE(fatdetail::IsPartition(shortSector.data(), shortSector.size()));
}

TEST(DrivesTables, PartitionTypeMap) {
    const std::pair<uint8_t, TDriveSystem> rows[] = {
        {0x01, dsFAT12}, {0x11, dsFAT12}, {0x04, dsFAT16}, {0x06, dsFAT16}, {0x0E, dsFAT16}, {0x14, dsFAT16},
        {0x16, dsFAT16}, {0x1E, dsFAT16}, {0x0B, dsFAT32}, {0x0C, dsFAT32}, {0x1B, dsFAT32}, {0x1C, dsFAT32},
        {0x07, dsNTFS},  {0x83, dsUnknown}, {0x00, dsUnknown}, {0xEE, dsUnknown}};
    for (const auto& [t, s] : rows) EXPECT_EQ(TDrives::GetSystemByPartitionType(t), s) << int(t);
}

// GetInfo finds the file system at the first sector, else at +6, else at the last sector,
// and the drive's file-system reader fills the geometry from that copy.
// $MFT's record 0 (1,024 bytes, two sectors) as a volume's MFT begins with it: it names $MFT
// and its data takes Clusters clusters from cluster MFTCluster. A boot sector's layout is
// taken where the volume shows it there.
std::vector<uint8_t> MftRecordZero(uint8_t MFTCluster, uint8_t Clusters) {
    std::vector<uint8_t> r(1024, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&r[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&r[at], &v, 4); };
    std::memcpy(r.data(), "FILE", 4);
    put16(4, 48);   // update sequence at 48: the check value, then one original pair per sector
    put16(6, 3);
    put16(20, 56);  // first attribute
    put16(22, 1);   // in use
    put32(28, 1024);
    // $FILE_NAME, resident: 66 bytes and the four characters of "$MFT".
    size_t a = 56;
    put32(a, 0x30);
    put32(a + 4, 24 + 74 + 6);
    put32(a + 16, 74);
    put16(a + 20, 24);
    r[a + 24 + 64] = 4;
    for (int i = 0; i < 4; ++i) r[a + 24 + 66 + 2 * size_t(i)] = uint8_t("$MFT"[i]);
    // $DATA, non-resident: one run of Clusters clusters at MFTCluster.
    a += 24 + 74 + 6;
    put32(a, 0x80);
    put32(a + 4, 72);
    r[a + 8] = 1;
    r[a + 24] = uint8_t(Clusters - 1);  // last VCN
    put16(a + 32, 64);
    const uint8_t run[] = {0x11, Clusters, MFTCluster, 0};
    std::memcpy(&r[a + 64], run, sizeof run);
    put32(a + 72, 0xFFFFFFFF);
    put16(48, 1);
    put16(510, 1);
    put16(1022, 1);
    return r;
}

TEST(DrivesTables, GetInfoFallsBackToBackupBootSectors) {
    TempDir dir;
    // FAT32 of 100 sectors: 32 reserved, two FATs of one sector, the root at cluster 2.
    std::vector<uint8_t> fat32 = FatBootSector(512, 8, 32, 2, 0, 0, 0, 100);
    const uint32_t fatSize32 = 1, rootCluster = 2;
    std::memcpy(&fat32[36], &fatSize32, 4);
    std::memcpy(&fat32[44], &rootCluster, 4);
    // NTFS of 99 sectors (the backup is the 100th): MFT at cluster 4, 1,024-byte records.
    std::vector<uint8_t> ntfs = FatBootSector(512, 8, 0, 0, 0, 0, 0, 0);
    std::memcpy(&ntfs[3], "NTFS    ", 8);
    const uint64_t ntfsTotal = 99, mftCluster = 4;
    std::memcpy(&ntfs[40], &ntfsTotal, 8);
    std::memcpy(&ntfs[48], &mftCluster, 8);
    ntfs[64] = 0xF6;
    DiskBuilder b;
    b.Sector(100 + 6) = fat32;       // drive 0: FAT32 backup only
    // Its two tables begin where the backup says, with the media byte and end marks, and
    // give the root's cluster its end mark.
    for (uint64_t copy : {32u, 33u}) {
        const uint8_t marks[12] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
        std::memcpy(b.Sector(100 + copy).data(), marks, sizeof marks);
    }
    b.Sector(300 + 99) = ntfs;       // drive 1: NTFS backup at its last sector
    const std::vector<uint8_t> mft = MftRecordZero(uint8_t(mftCluster), 4);
    b.Sector(300 + 32).assign(mft.begin(), mft.begin() + 512);
    b.Sector(300 + 33).assign(mft.begin() + 512, mft.end());
    ASSERT_TRUE(b.Write(dir.file("d.img"), 1000));
    Drives.Clear();
    TDriveInfo d;
    d.Drive = dir.file("d.img");
    d.DriveType = dtFixedVolume;
    d.FirstSector = 100;
    d.SectorsCount = 100;
    Drives.Add(d, false);
    d.FirstSector = 300;
    Drives.Add(d, false);
    d.FirstSector = 500;
    Drives.Add(d, false);
    for (int i = 0; i < 3; ++i) Drives.GetInfo(i, true, false, false);
    const TDriveInfo& f = Drives.List[0];
    EXPECT_EQ(f.DriveSystem, dsFAT32);
    EXPECT_EQ(f.BytesPerSector, 512);
    EXPECT_EQ(f.FirstSector, 100);
    EXPECT_EQ(f.SectorsCount, 100);
    EXPECT_EQ(f.FATInfo.SectorsPerCluster, 8);
    EXPECT_EQ(f.FATInfo.FATFirstSector, 32u);
    EXPECT_EQ(f.FATInfo.FATCount, 2);
    EXPECT_EQ(f.FATInfo.FATSize, 1u);
    EXPECT_EQ(f.FATInfo.RootDirFirstCluster, 2u);
    EXPECT_EQ(f.FATInfo.RootDirFirstSector, 34u);
    EXPECT_EQ(f.FATInfo.DataFirstSector, 34u);
    EXPECT_EQ(f.NTFSInfo.SectorsPerCluster, 0);
    const TDriveInfo& n = Drives.List[1];
    EXPECT_EQ(n.DriveSystem, dsNTFS);
    EXPECT_EQ(n.BytesPerSector, 512);
    EXPECT_EQ(n.SectorsCount, 100);
    EXPECT_EQ(n.NTFSInfo.SectorsPerCluster, 8);
    EXPECT_EQ(n.NTFSInfo.MFTFirstSector, 32);
    EXPECT_EQ(n.NTFSInfo.MFTRecordSize, 1024);
    EXPECT_EQ(n.FATInfo.SectorsPerCluster, 0);
    const TDriveInfo& u = Drives.List[2];
    EXPECT_EQ(u.DriveSystem, dsUnknown);
    EXPECT_EQ(u.BytesPerSector, 512);
    EXPECT_EQ(u.DefaultSystem, dsUnknown);
    EXPECT_EQ(u.FATInfo.SectorsPerCluster, 0);
    EXPECT_EQ(u.NTFSInfo.SectorsPerCluster, 0);
    // Once BytesPerSector is known, GetInfo leaves the drive alone unless asked.
    Drives.List[0].DriveSystem = dsUnknown;
    Drives.GetInfo(0, true, false, false);
    EXPECT_EQ(Drives.List[0].DriveSystem, dsUnknown);
    Drives.GetInfo(0, true, true, false);
    EXPECT_EQ(Drives.List[0].DriveSystem, dsFAT32);
    Drives.Clear();
}

TEST(DrivesTables, SearchTestWantsAnMFTRecordWhereTheBootSectorSaysIt) {
    TempDir dir;
    std::vector<uint8_t> ntfs = FatBootSector(512, 8, 0, 0, 0, 0, 0, 0);
    const uint64_t mftCluster = 4;
    std::memcpy(&ntfs[48], &mftCluster, 8);
    DiskBuilder b;
    b.Sector(10) = ntfs;
    std::memcpy(b.Sector(10 + 32).data(), "FILE", 4);
    ASSERT_TRUE(b.Write(dir.file("d.img"), 100));
    Drives.Clear();
    TDriveInfo d;
    d.Drive = dir.file("d.img");
    d.DriveType = dtDiskImage;
    Drives.Add(d, false);
    EXPECT_TRUE(Drives.IsPartitionWithMFTFile(0, ntfs, 0, 10));
    EXPECT_FALSE(Drives.IsPartitionWithMFTFile(0, ntfs, 0, 11));
    std::vector<uint8_t> fat = FatBootSector(512, 4, 1, 2, 512, 16384, 12, 0);
    EXPECT_TRUE(Drives.IsPartitionWithMFTFile(0, fat, 0, 0));
    fat = FatBootSector(512, 4, 1, 2, 512, 16384, 12, 16384);  // both totals set
    EXPECT_FALSE(Drives.IsPartitionWithMFTFile(0, fat, 0, 0));
    fat = FatBootSector(512, 4, 0, 2, 512, 16384, 12, 0);  // no reserved sectors
    EXPECT_FALSE(Drives.IsPartitionWithMFTFile(0, fat, 0, 0));
    Drives.Clear();
}

// The sfdisk-made disk of the fixture script: two primary and two logical partitions.
TEST(DrivesTables, SfdiskDiskListsEveryPartitionWithStartSizeAndSystem) {
    if (!testsupport::HaveTool("sfdisk") || !testsupport::HaveTool("mkfs.fat") || !testsupport::HaveTool("mkntfs"))
        GTEST_SKIP() << "sfdisk, mkfs.fat or mkntfs missing";
    TempDir dir;
    const std::string script = testsupport::SourceDir() + "/tests/fixtures/make_mbr_disk.sh";
    const std::string dump = testsupport::RunOutput("bash '" + script + "' '" + dir.file("mbr.img") + "'");
    // sfdisk's own view: "<dev>N : start= S, size= C, type=T"
    std::vector<std::pair<uint64_t, uint64_t>> expected;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        unsigned long long s = 0, c = 0;
        char type[8] = {};
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        if (std::sscanf(line.c_str() + colon, " : start= %llu, size= %llu, type=%7s", &s, &c, type) == 3 &&
            std::strcmp(type, "5") != 0)
            expected.push_back({s, c});
    }
    ASSERT_EQ(expected.size(), 4u) << dump;

    ASSERT_TRUE(testsupport::WriteFile(dir.file("devices.ini"), "[sdx]\nkind=disk\nfile=mbr.img\nmodel=Test Disk\n"));
    davensil::platform::SetDeviceRoot(dir.path());
    Drives.Fill();
    davensil::platform::SetDeviceRoot("");

    std::vector<const TDriveInfo*> parts, free;
    const TDriveInfo* disk = nullptr;
    for (const TDriveInfo& d : Drives.List) {
        if (d.ReceivedType == rtByMBR) parts.push_back(&d);
        if (d.ReceivedType == rtByUnallocatedSpace) free.push_back(&d);
        if (d.DriveType == dtFixedDisk) disk = &d;
    }
    ASSERT_EQ(parts.size(), 4u);
    const TDriveSystem systems[] = {dsFAT16, dsFAT32, dsNTFS, dsFAT12};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i]->Drive, dir.file("mbr.img"));
        EXPECT_EQ(parts[i]->DriveType, dtFixedVolume);
        EXPECT_EQ(uint64_t(parts[i]->FirstSector), expected[i].first);
        EXPECT_EQ(uint64_t(parts[i]->SectorsCount), expected[i].second);
        EXPECT_EQ(parts[i]->DriveSystem, systems[i]);
        EXPECT_EQ(parts[i]->BytesPerSector, 512);
    }
    // The FAT reader named the FAT volumes from their boot sectors and root folders.
    EXPECT_EQ(parts[0]->VolumeName, "P1FAT16");
    EXPECT_EQ(parts[1]->VolumeName, "P2FAT32");
    EXPECT_EQ(parts[3]->VolumeName, "L6FAT12");
    EXPECT_NE(parts[1]->Caption.find("(P2FAT32)"), std::string::npos);
    // The type byte 0x83 of the last one says nothing; its boot sector said FAT12.
    EXPECT_EQ(parts[3]->DefaultSystem, dsUnknown);
    // Each boot sector, read through the disk, tells its own system.
    for (size_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> s(512);
        ReadSectors(dir.file("mbr.img"), expected[i].first, 1, s.data(), 512);
        EXPECT_EQ(TDrives::GetSystemByBootSector(s, 0), systems[i]) << i;
    }
    // The 2048-sector gaps are not listed; the 8192 free sectors at the end are.
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0]->FirstSector, int64_t(expected[3].first + expected[3].second));
    EXPECT_EQ(free[0]->SectorsCount, 8192);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->Caption, "Test Disk");
    EXPECT_EQ(disk->SectorsCount, int64_t(expected[3].first + expected[3].second + 8192));
    Drives.Clear();
}

}  // namespace
