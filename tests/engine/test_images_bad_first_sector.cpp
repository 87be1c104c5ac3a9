// A source whose first sector cannot be read still opens, through the real sector reader with
// the fault injected under it: a disk whose table lies there lists its volumes all the same
// (searched for where partitions begin) and each is analysed; a bare FAT32 volume is read
// from the copy of its boot sector six sectors on, a bare NTFS volume from the copy in its
// last sector; a volume with no copy opens as a disk that can be searched and carved; and
// the account names sector 0. Images are made at test time with mkfs.fat, mtools, mkntfs and
// ntfscp, with their volumes at various places and of various sizes and sector sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "TestSupport.h"
#include "fixtures/FixtureImages.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "platform/pReadFaults.h"

namespace {

using testsupport::Run;
using testsupport::TempDir;

struct FaultsOff {
    ~FaultsOff() {
        davensil::platform::SetReadFaults("");
        IsAnalysing = false;
        CloseDrive();
    }
};

bool HaveTools() {
    for (const char* t : {"mkfs.fat", "mcopy", "mkntfs", "ntfscp", "truncate", "dd"})
        if (!testsupport::HaveTool(t)) return false;
    return true;
}

std::string Text(const std::string& word, int lines) {
    std::string t;
    for (int i = 0; i < lines; ++i) t += word + " line " + std::to_string(i) + "\n";
    return t;
}

// A FAT volume of Kib KiB (FatBits 16 or 32, sectors of Sector bytes) at byte Offset of Image,
// holding Name with Body.
bool MakeFat(const TempDir& dir, const std::string& image, int64_t offsetSectors, int kib, int fatBits, int sector,
             const std::string& name, const std::string& body) {
    testsupport::WriteFile(dir.file(name), body);
    const std::string off = offsetSectors > 0 ? " --offset " + std::to_string(offsetSectors) : "";
    if (Run("mkfs.fat -F " + std::to_string(fatBits) + " -S " + std::to_string(sector) + off + " '" + image + "' " +
            std::to_string(kib) + " >/dev/null 2>&1") != 0)
        return false;
    return Run("mcopy -i '" + image + "@@" + std::to_string(offsetSectors * 512) + "' '" + dir.file(name) + "' ::/" +
               name + " >/dev/null 2>&1") == 0;
}

// An NTFS volume of Kib KiB (sectors of Sector bytes) written into Image at sector Offset
// (a file of its own when Offset is 0 and Image is new), holding Name with Body.
bool MakeNtfs(const TempDir& dir, const std::string& image, int64_t offsetSectors, int kib, int sector,
              const std::string& name, const std::string& body) {
    testsupport::WriteFile(dir.file(name), body);
    const std::string vol = dir.file("ntfs-part.img");
    if (Run("rm -f '" + vol + "' && truncate -s " + std::to_string(kib) + "K '" + vol + "'") != 0) return false;
    if (Run("mkntfs -F -Q -q -s " + std::to_string(sector) + " -p " + std::to_string(offsetSectors) + " -L NTVOL '" +
            vol + "' >/dev/null 2>&1") != 0)
        return false;
    if (Run("ntfscp -f '" + vol + "' '" + dir.file(name) + "' /" + name + " >/dev/null 2>&1") != 0) return false;
    if (image == vol) return true;
    return Run("dd if='" + vol + "' of='" + image + "' bs=512 seek=" + std::to_string(offsetSectors) +
               " conv=notrunc status=none") == 0;
}

// The found file of a drive whose name is Name (any case); nullptr when none.
const TFile* Found(int drive, const std::string& name) {
    auto lower = [](std::string t) {
        for (char& c : t) c = char(std::tolower(uint8_t(c)));
        return t;
    };
    for (const TFile& f : Files.List)
        if (f.FileInfo.aDriveNumber == drive && !f.FileInfo.blnFolder && lower(f.FileInfo.strName) == lower(name))
            return &f;
    return nullptr;
}

// Analyses a drive as the window does.
void Analyse(int drive) {
    Drives.Current = drive;
    Drives.GetInfo(drive, true, false, false);
    IsAnalysing = true;
    AnalyseDrive(drive);
    IsAnalysing = false;
}

// The bytes of a found file as the program reads them back.
std::string ReadBack(const TFile& f) {
    const std::vector<uint8_t> b = ReadFileData(f, -1, 0, f.FileInfo.aSize);
    return std::string(b.begin(), b.end());
}

// Mounts a whole-disk image whose reads fail as set and adds its partitions, as one command
// of the window does; the image's drive number, -1 when it was refused or is no disk image.
// Added gets the partitions added, Failures what the two could not read.
int MountWithPartitions(const std::string& disk, TFailureReport& failures, int& added) {
    TFailureScope scope(failures);
    TBadSectorMemory command;
    if (!Drives.Mount(disk)) return -1;
    const int image = Drives.Count() - 1;
    if (Drives.List[size_t(image)].DriveType != dtDiskImage) return -1;
    added = Drives.AddImagePartitions(image);
    return image;
}

// ---------------------------------------------------------------------------
// A disk of three volumes whose first sector (its partition table) cannot be read.

struct DiskCase {
    const char* Name;
    int64_t Fat16At, Fat32At, NtfsAt;  // first sectors; each volume follows at least the one before
    int64_t TailSectors;              // sectors after the NTFS volume (0: it ends with the disk)
};

class BadFirstSectorDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(BadFirstSectorDisk, ListsAndAnalysesAllThreeVolumes) {
    if (!HaveTools()) GTEST_SKIP() << "mkfs.fat, mtools, mkntfs or ntfscp is missing";
    const DiskCase& c = GetParam();
    TempDir dir;
    imagetest::Session session;
    FaultsOff off;
    const std::string disk = dir.file("disk.img");
    constexpr int64_t k16 = 32768, k32 = 81920, kNt = 24576;  // 16 MiB, 40 MiB, 12 MiB
    ASSERT_GE(c.Fat32At, c.Fat16At + k16);
    ASSERT_GE(c.NtfsAt, c.Fat32At + k32);
    ASSERT_EQ(testsupport::Run("truncate -s " + std::to_string((c.NtfsAt + kNt + c.TailSectors) * 512) + " '" + disk + "'"), 0);
    const std::string a = Text("alpha", 300), b = Text("beta", 500), g = Text("gamma", 700);
    ASSERT_TRUE(MakeFat(dir, disk, c.Fat16At, int(k16 / 2), 16, 512, "ALPHA.TXT", a));
    ASSERT_TRUE(MakeFat(dir, disk, c.Fat32At, int(k32 / 2), 32, 512, "BETA.TXT", b));
    ASSERT_TRUE(MakeNtfs(dir, disk, c.NtfsAt, int(kNt / 2), 512, "gamma.txt", g));
    // A real table in front of them, which the fault hides.
    if (testsupport::HaveTool("sfdisk"))
        testsupport::Run("printf 'label: dos\\nstart=" + std::to_string(c.Fat16At) + ", size=" + std::to_string(k16) +
            ", type=6\\nstart=" + std::to_string(c.Fat32At) + ", size=" + std::to_string(k32) + ", type=c\\nstart=" +
            std::to_string(c.NtfsAt) + ", size=" + std::to_string(kNt) + ", type=7\\n' | sfdisk -q '" + disk +
            "' >/dev/null 2>&1");
    ASSERT_TRUE(davensil::platform::SetReadFaults("disk.img=0"));

    TFailureReport failures;
    int added = 0;
    const int image = MountWithPartitions(disk, failures, added);
    ASSERT_GE(image, 0) << (session.Prompts.empty() ? "" : session.Prompts.back());
    EXPECT_EQ(added, 3);
    // The account names the sector that could not be read.
    EXPECT_NE(failures.PlacesText(5).find("sector 0"), std::string::npos) << failures.PlacesText(5);

    struct Want {
        int64_t First;
        TDriveSystem System;
        const char* File;
        const std::string* Body;
    } wants[] = {{c.Fat16At, dsFAT16, "ALPHA.TXT", &a}, {c.Fat32At, dsFAT32, "BETA.TXT", &b},
                 {c.NtfsAt, dsNTFS, "gamma.txt", &g}};
    for (const Want& w : wants) {
        int drive = -1;
        for (int i = 0; i < Drives.Count(); ++i)
            if (i != image && Drives.List[size_t(i)].Drive == disk && Drives.List[size_t(i)].FirstSector == w.First &&
                Drives.List[size_t(i)].ReceivedType != rtByUnallocatedSpace)
                drive = i;
        ASSERT_GE(drive, 0) << "no volume listed at sector " << w.First;
        EXPECT_EQ(Drives.List[size_t(drive)].DriveSystem, w.System) << "at sector " << w.First;
        Analyse(drive);
        const TFile* f = Found(drive, w.File);
        ASSERT_NE(f, nullptr) << w.File << " not found on the volume at sector " << w.First;
        EXPECT_EQ(f->FileInfo.aSize, int64_t(w.Body->size()));
        EXPECT_EQ(ReadBack(*f), *w.Body);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BadFirstSectorDisk,
    ::testing::Values(DiskCase{"MiBAligned", 2048, 2048 + 32768, 2048 + 32768 + 81920, 2048},
                      // the last volume ends with the disk: its boot sector's copy is the disk's last sector
                      DiskCase{"NtfsAtTheEnd", 2048, 36864, 120832, 0},
                      // track-aligned, each volume right after the one before
                      DiskCase{"TrackAligned", 63, 63 + 32768, 63 + 32768 + 81920, 100},
                      // gaps between them, each starting on a track or a 1 MiB boundary
                      DiskCase{"Gaps", 4096, 63 * 600, 2048 * 60, 4000}),
    [](const ::testing::TestParamInfo<DiskCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------
// A bare volume whose boot sector cannot be read.

struct BareCase {
    const char* Name;
    TDriveSystem System;
    int Kib;
    int Sector;  // the volume's sector size
};

class BadBootSectorVolume : public ::testing::TestWithParam<BareCase> {};

TEST_P(BadBootSectorVolume, IsReadFromTheBackup) {
    if (!HaveTools()) GTEST_SKIP() << "mkfs.fat, mtools, mkntfs or ntfscp is missing";
    const BareCase& c = GetParam();
    TempDir dir;
    imagetest::Session session;
    FaultsOff off;
    const std::string body = Text("delta", 900);
    std::string vol = dir.file("vol.img");
    if (c.System == dsNTFS) {
        vol = dir.file("ntfs-part.img");
        ASSERT_TRUE(MakeNtfs(dir, vol, 0, c.Kib, c.Sector, "delta.txt", body));
    } else {
        ASSERT_EQ(testsupport::Run("truncate -s " + std::to_string(c.Kib) + "K '" + vol + "'"), 0);
        ASSERT_TRUE(MakeFat(dir, vol, 0, c.Kib, 32, c.Sector, "DELTA.TXT", body));
    }
    // The whole of the first sector of the volume's own size is lost.
    const std::string name = vol.substr(vol.rfind('/') + 1);
    ASSERT_TRUE(davensil::platform::SetReadFaults(name + "=0-" + std::to_string(c.Sector / 512 - 1)));

    TFailureReport failures;
    int drive = -1;
    {
        TFailureScope scope(failures);
        TBadSectorMemory command;
        ASSERT_TRUE(Drives.Mount(vol)) << (session.Prompts.empty() ? "" : session.Prompts.back());
        drive = Drives.Count() - 1;
        EXPECT_EQ(Drives.List[size_t(drive)].DriveType, dtPartitionImage);
        EXPECT_EQ(Drives.List[size_t(drive)].DriveSystem, c.System);
        Analyse(drive);
    }
    EXPECT_NE(failures.PlacesText(5).find("sector 0"), std::string::npos) << failures.PlacesText(5);
    const TFile* f = Found(drive, "delta.txt");
    ASSERT_NE(f, nullptr) << "the volume's file was not listed";
    EXPECT_EQ(f->FileInfo.aSize, int64_t(body.size()));
    EXPECT_EQ(ReadBack(*f), body);
}

INSTANTIATE_TEST_SUITE_P(Volumes, BadBootSectorVolume,
                         ::testing::Values(BareCase{"Fat32", dsFAT32, 40 * 1024, 512},
                                           BareCase{"Fat32Larger", dsFAT32, 72 * 1024, 512},
                                           BareCase{"Fat32Sectors4K", dsFAT32, 300 * 1024, 4096},
                                           BareCase{"Ntfs", dsNTFS, 12 * 1024, 512},
                                           BareCase{"NtfsLarger", dsNTFS, 30 * 1024, 512},
                                           BareCase{"NtfsSectors4K", dsNTFS, 24 * 1024, 4096}),
                         [](const ::testing::TestParamInfo<BareCase>& i) { return std::string(i.param.Name); });

// A volume without a copy of its boot sector (FAT16, FAT12) still opens: its sectors can be
// searched and carved, and the account says that no file system was found and why. A source
// none of whose sectors reads is refused, naming why.
TEST(BadFirstSector, VolumeWithoutCopyOpensAndAllUnreadableIsRefused) {
    if (!HaveTools()) GTEST_SKIP() << "mkfs.fat or mtools is missing";
    TempDir dir;
    imagetest::Session session;
    FaultsOff off;
    const std::string vol = dir.file("f16.img");
    ASSERT_EQ(testsupport::Run("truncate -s 16M '" + vol + "'"), 0);
    ASSERT_TRUE(MakeFat(dir, vol, 0, 16384, 16, 512, "EPSILON.TXT", Text("epsilon", 50)));
    ASSERT_TRUE(davensil::platform::SetReadFaults("f16.img=0"));
    ASSERT_TRUE(Drives.Mount(vol));
    const int n = Drives.Count() - 1;
    EXPECT_EQ(Drives.List[size_t(n)].DriveType, dtDiskImage);
    EXPECT_EQ(Drives.List[size_t(n)].SectorsCount, 32768);
    const std::string noSystem =
        "no FAT or NTFS file system was found (a FAT12 or FAT16 volume keeps no copy of its boot sector)";
    {
        TFailureReport failures;
        TFailureScope scope(failures);
        EXPECT_EQ(Drives.AddImagePartitions(n), 0);
        EXPECT_NE(failures.PlacesText(SIZE_MAX).find(noSystem), std::string::npos) << failures.PlacesText(SIZE_MAX);
    }
    {
        const std::string f12 = dir.file("f12.img");
        ASSERT_EQ(testsupport::Run("truncate -s 4M '" + f12 + "'"), 0);
        ASSERT_TRUE(MakeFat(dir, f12, 0, 4096, 12, 512, "ZETA.TXT", Text("zeta", 50)));
        ASSERT_TRUE(davensil::platform::SetReadFaults("f12.img=0"));
        TFailureReport failures;
        TFailureScope scope(failures);
        ASSERT_TRUE(Drives.Mount(f12));
        EXPECT_EQ(Drives.List.back().DriveType, dtDiskImage);
        EXPECT_EQ(Drives.AddImagePartitions(Drives.Count() - 1), 0);
        const std::string account = failures.PlacesText(SIZE_MAX);
        EXPECT_NE(account.find("sector 0: "), std::string::npos) << account;
        EXPECT_NE(account.find(noSystem), std::string::npos) << account;
    }

    imagetest::Session::Reset();
    ASSERT_TRUE(davensil::platform::SetReadFaults("f16.img=all"));
    imagetest::Session again;
    EXPECT_FALSE(Drives.Mount(vol));
    ASSERT_FALSE(again.Prompts.empty());
    EXPECT_NE(again.Prompts.back().find("first sector cannot be read"), std::string::npos) << again.Prompts.back();
}

// ---------------------------------------------------------------------------
// Disks made by make_volumes_disk.sh (volumes of 512-byte and 4 KiB sectors, a small one,
// logical partitions in an extended one) whose first sector or an extended boot record
// cannot be read.

struct LayoutCase {
    const char* Name;
    int64_t DiskSectors;
    std::vector<std::string> Volumes;  // make_volumes_disk.sh's volumes, VOL1 first
    std::string Table;                 // sfdisk's input written over them ("": none)
    std::string Faults;                // the sectors that fail
    std::vector<int> Listed;           // the volumes (from 1) listed on the disk
    std::string Named = {};            // what the account names ("": "sector " + Faults)
};

// Makes the disk of c in dir; its path, empty on failure.
std::string MakeLayoutDisk(const TempDir& dir, const LayoutCase& c) {
    std::string cmd = "bash " + fixtures::Quote(fixtures::ScriptPath("make_volumes_disk.sh")) + " " +
                      fixtures::Quote(dir.path()) + " " + std::to_string(c.DiskSectors) + " none";
    for (const std::string& v : c.Volumes) cmd += " " + v;
    if (Run(cmd + " >/dev/null 2>&1") != 0) return {};
    const std::string disk = dir.file("disk.img");
    if (!c.Table.empty() &&
        Run("printf '" + c.Table + "' | sfdisk -q --no-reread --no-tell-kernel '" + disk + "' >/dev/null 2>&1") != 0)
        return {};
    return disk;
}

int64_t StartOf(const std::string& volume) { return std::stoll(volume.substr(volume.find(':') + 1)); }

class BadTableLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Every volume the readable part of the table names is listed as it names it (a FAT12 volume
// of 4 MiB too, which no search would find), and the volumes of 10 MiB and more that the
// unreadable part held are found where partitioning tools place them, whatever their sector
// size; each is analysed and its file read back whole. The account names the unreadable
// sector and says what the mount did not look for.
TEST_P(BadTableLayouts, ListsWhatTheTableNamesAndFindsTheRest) {
    if (!HaveTools() || !fixtures::HaveLostPartitionTools()) GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or mkntfs missing";
    const LayoutCase& c = GetParam();
    TempDir dir;
    imagetest::Session session;
    FaultsOff off;
    const std::string disk = MakeLayoutDisk(dir, c);
    ASSERT_FALSE(disk.empty());
    ASSERT_TRUE(davensil::platform::SetReadFaults("disk.img=" + c.Faults));

    TFailureReport failures;
    int added = 0;
    const int image = MountWithPartitions(disk, failures, added);
    ASSERT_GE(image, 0) << (session.Prompts.empty() ? "" : session.Prompts.back());
    EXPECT_EQ(added, int(c.Listed.size()));
    const std::string account = failures.PlacesText(SIZE_MAX);
    EXPECT_NE(account.find(c.Named.empty() ? "sector " + c.Faults + ": " : c.Named), std::string::npos) << account;
    EXPECT_NE(account.find("not those under 10 MiB"), std::string::npos) << account;
    EXPECT_NE(account.find("Find Partitions"), std::string::npos) << account;

    std::vector<int64_t> listed, wanted;
    for (int i = 0; i < Drives.Count(); ++i) {
        const TDriveInfo& d = Drives.List[size_t(i)];
        if (i != image && d.Drive == disk && d.ReceivedType != rtByUnallocatedSpace) listed.push_back(d.FirstSector);
    }
    for (int v : c.Listed) wanted.push_back(StartOf(c.Volumes[size_t(v - 1)]));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, wanted);
    for (int v : c.Listed) {
        const int64_t first = StartOf(c.Volumes[size_t(v - 1)]);
        SCOPED_TRACE(c.Volumes[size_t(v - 1)]);
        int drive = -1;
        for (int i = 0; i < Drives.Count(); ++i)
            if (i != image && Drives.List[size_t(i)].Drive == disk && Drives.List[size_t(i)].FirstSector == first &&
                Drives.List[size_t(i)].ReceivedType != rtByUnallocatedSpace)
                drive = i;
        ASSERT_GE(drive, 0);
        Analyse(drive);
        const std::string name = "FILE" + std::to_string(v) + ".BIN";
        const TFile* f = Found(drive, name);
        ASSERT_NE(f, nullptr) << name << " not found";
        std::ifstream in(dir.file("v" + std::to_string(v) + "/" + (c.Volumes[size_t(v - 1)].rfind("ntfs", 0) == 0
                                                                        ? "file" + std::to_string(v) + ".bin"
                                                                        : name)),
                         std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(ReadBack(*f), body);
    }
}

// A 4 MiB FAT12 primary, then an extended partition (its boot records at 12288 and 47104)
// holding a FAT16 volume of 4 KiB sectors at 14336 and an NTFS volume at 49152.
const char* const kExtendedTable =
    "label: dos\\nstart=2048, size=8192, type=1\\nstart=12288, size=200704, type=5\\n"
    "start=14336, size=32768, type=6\\nstart=49152, size=40960, type=7\\n";
const std::vector<std::string> kExtendedVolumes = {"fat12:2048:8192", "fat16:14336:32768:1:offset:folders:4096",
                                                   "ntfs:49152:40960"};

INSTANTIATE_TEST_SUITE_P(
    Layouts, BadTableLayouts,
    ::testing::Values(
        // The first boot record of the extended partition is bad: the primary kept, both logical volumes found.
        LayoutCase{"FirstExtendedRecordBad", 262144, kExtendedVolumes, kExtendedTable, "12288", {1, 2, 3}},
        // The second is bad: the first logical volume kept, the one after it found.
        LayoutCase{"SecondExtendedRecordBad", 262144, kExtendedVolumes, kExtendedTable, "47104", {1, 2, 3}},
        // Sector 0 is bad: the small FAT12 volume is not looked for, those of 4 KiB sectors are found.
        LayoutCase{"SmallThen4KiBSectors", 262144,
                   {"fat12:2048:8192", "fat16:10240:49152:1:offset:folders:4096",
                    "ntfs:61440:24576:0:offset:folders:4096"},
                   "", "0", {2, 3}},
        LayoutCase{"NtfsOf4KiBSectorsFirst", 262144,
                   {"ntfs:2048:24576:0:offset:folders:4096", "fat16:26624:49152:1:offset:folders:4096"},
                   "", "0", {1, 2}},
        // Sector 0 is bad: volumes are looked for up to 16 MiB from the start of the disk (where
        // large memory cards place theirs) and 16 MiB after the end of each volume, that far
        // included; one further on is left to Find Partitions.
        LayoutCase{"At15MiB", 131072, {"fat16:30720:32768"}, "", "0", {1}},
        LayoutCase{"At16MiB", 131072, {"fat32:32768:81920:1"}, "", "0", {1}},
        LayoutCase{"NtfsOf4KiBSectorsAt16MiB", 131072, {"ntfs:32768:24576:0:offset:folders:4096"}, "", "0", {1}},
        LayoutCase{"At17MiB", 131072, {"fat16:34816:32768"}, "", "0", {}},
        LayoutCase{"FirstTrackPast16MiB", 131072, {"fat16:32823:32768"}, "", "0", {}},
        LayoutCase{"Fat12At16MiBAfterAVolume", 131072, {"fat16:2048:32768", "fat12:67584:24576:8"}, "", "0", {1, 2}},
        LayoutCase{"At16MiBAfterAVolumeOf4KiBSectors", 131072,
                   {"ntfs:2048:24576:0:offset:folders:4096", "fat16:59392:32768:1:offset:folders:4096"}, "", "0", {1, 2}},
        LayoutCase{"FirstTrackPast16MiBAfterAVolume", 131072, {"fat16:2048:32768", "ntfs:67599:24576"}, "", "0", {1}},
        // The first volume's boot sector is bad too: a FAT32 volume is found by the copy six of
        // its sectors on, and so are the volumes after it.
        LayoutCase{"Fat32BootSectorBad", 262144, {"fat32:63:81920:1", "ntfs:81983:24576"}, "", "0,63", {1, 2},
                   "sectors 0, 63: "},
        LayoutCase{"Fat32At16MiBBootSectorBad", 262144, {"fat32:32768:81920:1", "fat16:147456:32768"}, "",
                   "0,32768", {1, 2}, "sectors 0, 32768: "},
        LayoutCase{"Fat32Of4KiBSectorsBootSectorBad", 655360,
                   {"fat32:2048:573440:1:offset:folders:4096", "fat16:575488:32768"}, "", "0,2048-2055", {1, 2},
                   "sectors 0, 2048"}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.Name); });

// The mount of a disk whose first sector is bad reads as much of a disk of 1 TiB as of one of
// 256 MiB: only where its volumes lie (the start, after each volume), never the whole surface.
TEST(BadFirstSector, TheMountReadsNoMoreOfALargerDisk) {
    if (!HaveTools() || !fixtures::HaveLostPartitionTools()) GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or mkntfs missing";
    std::vector<uint64_t> reads;
    for (const int64_t sectors : {int64_t(1) << 19, int64_t(1) << 27, int64_t(1) << 31}) {
        SCOPED_TRACE(std::to_string(sectors) + " sectors");
        TempDir dir;
        imagetest::Session session;
        FaultsOff off;
        const LayoutCase c{"", sectors, {"fat16:2048:32768", "ntfs:36864:24576:0:offset:folders:4096"}, "", "0", {}};
        const std::string disk = MakeLayoutDisk(dir, c);
        ASSERT_FALSE(disk.empty());
        ASSERT_TRUE(davensil::platform::SetReadFaults("disk.img=0"));
        TBadSectorMemory command;
        ASSERT_TRUE(Drives.Mount(disk));
        EXPECT_EQ(Drives.AddImagePartitions(Drives.Count() - 1), 2);
        reads.push_back(davensil::platform::ReadRequests());
    }
    EXPECT_EQ(reads[1], reads[0]);
    EXPECT_EQ(reads[2], reads[0]);
    // A few thousand single reads, not hundreds of thousands.
    EXPECT_LT(reads[0], 10000u);
}

}  // namespace
