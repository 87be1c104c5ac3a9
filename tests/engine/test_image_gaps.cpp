// The unallocated space of a mounted whole-disk image: gaps of 4 MiB and more between, before
// and after its partitions are listed as drives on the image, as the machine's own disks
// list theirs; smaller gaps are not. Checked on a disk made here and on the public disk
// images against the unallocated areas of their reference listings (mmls).
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/ImageTestSupport.h"

using imagetest::Session;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

using TRanges = std::vector<std::pair<int64_t, int64_t>>;  // first sector, sectors

// Mounts an image as the program does (the image, then its partitions and gaps); the
// image's drive number, -1 when refused.
int MountDisk(const std::string& Path) {
    if (!Drives.Mount(Path)) return -1;
    const int n = Drives.Count() - 1;
    Drives.AddImagePartitions(n);
    return n;
}

// What is listed on a disk: the unallocated areas, or the partitions.
TRanges Listed(int Disk, bool Unallocated) {
    TRanges out;
    for (int n : Drives.GetPhysicalDriveVolumes(Disk, false)) {
        const TDriveInfo& d = Drives.List[size_t(n)];
        if ((d.ReceivedType == rtByUnallocatedSpace) == Unallocated) out.emplace_back(d.FirstSector, d.SectorsCount);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string TestData() {
    if (const char* env = std::getenv("DAVENSIL_TESTDATA"); env && *env && fs::is_directory(env)) return env;
    fs::path dir = fs::absolute(testsupport::SourceDir());
    for (int up = 0; up < 6 && !dir.empty(); ++up) {
        const fs::path candidate = dir / "shared" / "testdata" / "public";
        if (fs::is_directory(candidate)) return candidate.string();
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return {};
}

}  // namespace

TEST(ImageGaps, GapsOfFourMiBAndMoreAreListedOnTheImage) {
    if (testsupport::Run("command -v sfdisk >/dev/null || test -x /usr/sbin/sfdisk || test -x /sbin/sfdisk") != 0)
        GTEST_SKIP() << "sfdisk missing (package fdisk)";
    Session session;
    e_Drives[16] = "Partition %d";
    e_Drives[32] = "Unallocated Space %d";
    TempDir dir;
    const std::string img = dir.file("gaps.img");
    // 1 MiB before the first partition, 23 MiB between the two, 7 MiB after the second.
    ASSERT_EQ(testsupport::Run("export PATH=$PATH:/usr/sbin:/sbin; truncate -s $((137216 * 512)) " + Quote(img) +
                  " && printf 'label: dos\\nstart=2048, size=32768, type=6\\nstart=81920, size=40960, type=7\\n' | "
                  "sfdisk -q " + Quote(img) + " >/dev/null 2>&1"),
              0);
    const int disk = MountDisk(img);
    ASSERT_GE(disk, 0);
    ASSERT_TRUE(Drives.IsPhysical(disk));
    EXPECT_EQ(Listed(disk, false), (TRanges{{2048, 32768}, {81920, 40960}}));
    EXPECT_EQ(Listed(disk, true), (TRanges{{34816, 47104}, {122880, 14336}}));
    for (int n : Drives.GetPhysicalDriveVolumes(disk, false)) {
        const TDriveInfo& d = Drives.List[size_t(n)];
        if (d.ReceivedType != rtByUnallocatedSpace) continue;
        EXPECT_EQ(d.Drive, img);
        EXPECT_EQ(d.DriveType, dtPartitionImage);  // goes with the image when it is unmounted
        EXPECT_EQ(d.DriveSystem, dsUnknown);
        EXPECT_EQ(d.BytesPerSector, 512);
        EXPECT_EQ(d.Caption, "Unallocated Space " + std::to_string(d.FirstSector == 34816 ? 0 : 1) + " (gaps.img)");
    }
    // Asking again lists nothing twice.
    const int count = Drives.Count();
    EXPECT_EQ(Drives.AddImagePartitions(disk), 0);
    EXPECT_EQ(Drives.Count(), count);
    // Unmounting the image takes its partitions and gaps along.
    session.Answer = TPromptResult::Ok;
    ASSERT_TRUE(Drives.UnmountImages({disk}));
    EXPECT_EQ(Drives.Count(), 0);
}

TEST(ImageGaps, ExactlyFourMiBIsListedAndAnEmptyTableListsTheWholeDisk) {
    if (testsupport::Run("command -v sfdisk >/dev/null || test -x /usr/sbin/sfdisk || test -x /sbin/sfdisk") != 0)
        GTEST_SKIP() << "sfdisk missing (package fdisk)";
    Session session;
    TempDir dir;
    const std::string a = dir.file("edge.img"), b = dir.file("empty.img");
    // 8191 free sectors before the partition, 8192 after it.
    ASSERT_EQ(testsupport::Run("export PATH=$PATH:/usr/sbin:/sbin; truncate -s $(((8191 + 16384 + 8192) * 512)) " + Quote(a) +
                  " && printf 'label: dos\\nstart=8191, size=16384, type=6\\n' | sfdisk -q " + Quote(a) +
                  " >/dev/null 2>&1 && truncate -s 16M " + Quote(b) +
                  " && printf 'label: dos\\n' | sfdisk -q " + Quote(b) + " >/dev/null 2>&1"),
              0);
    const int edge = MountDisk(a);
    ASSERT_GE(edge, 0);
    EXPECT_EQ(Listed(edge, true), (TRanges{{24575, 8192}}));
    const int empty = MountDisk(b);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(Listed(empty, false), TRanges{});
    EXPECT_EQ(Listed(empty, true), (TRanges{{0, 32768}}));
}

// The public disk images: the gaps listed are exactly the unallocated areas of 8192 sectors
// and more that their reference listing (mmls) gives outside the partitions.
TEST(ImageGaps, PublicDiskImagesListTheGapsTheirReferenceGives) {
    const std::string data = TestData();
    if (data.empty()) GTEST_SKIP() << "the public test images (shared/testdata/public) are not here";
    if (testsupport::Run("command -v unzip >/dev/null && command -v tar >/dev/null") != 0) GTEST_SKIP() << "unzip or tar missing";
    struct Disk {
        const char* Unpack;  // shell command run in the scratch folder
        const char* Image;
        const char* Reference;
    };
    const Disk disks[] = {
        {"unzip -o -q -j $D/dftt/1-extend-part.zip '*/ext-part-test-2.dd'", "ext-part-test-2.dd", "dftt/ext-part-test-2.dd.info.txt"},
        {"unzip -o -q -j $D/dftt/10b-ntfs-autodetect.zip '*/10-ntfs-disk.dd'", "10-ntfs-disk.dd", "dftt/10-ntfs-disk.dd.info.txt"},
        {"tar -xf $D/dfir_ntfs/mbr-win-512.raw.tgz", "mbr-win-512.raw", "dfir_ntfs/mbr-win-512.raw.info.txt"},
        {"gzip -dc $D/dfir_ntfs/ntfs_index.raw.gz > ntfs_index.raw", "ntfs_index.raw", "dfir_ntfs/ntfs_index.raw.info.txt"},
    };
    const std::regex unallocated(R"(^\d+:\s+-------\s+(\d+)\s+(\d+)\s+(\d+)\s+Unallocated)");
    for (const Disk& k : disks) {
        SCOPED_TRACE(k.Image);
        Session session;
        TempDir dir;
        ASSERT_EQ(testsupport::Run("cd " + Quote(dir.path()) + " && D=" + Quote(data) + " && { " + k.Unpack + "; } 2>/dev/null"), 0);
        std::ifstream ref(data + "/" + k.Reference, std::ios::binary);
        ASSERT_TRUE(ref.good());
        TRanges expected;
        int areas = 0;
        for (std::string line; std::getline(ref, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, unallocated)) continue;
            ++areas;
            const int64_t first = std::stoll(m[1]), count = std::stoll(m[3]);
            if (count >= 8192) expected.emplace_back(first, count);
        }
        ASSERT_GT(areas, 0) << "the reference lists no unallocated area";
        const int disk = MountDisk(dir.file(k.Image));
        ASSERT_GE(disk, 0);
        ASSERT_FALSE(Listed(disk, false).empty());
        EXPECT_EQ(Listed(disk, true), expected);
    }
}

// ---------------------------------------------------------------------------
// Images copied short: a partition that begins inside the image and runs past its end is
// listed and read up to that end (every file wholly inside read back whole, the shortfall
// said when it is analysed); one that begins past the end is named, never dropped silently.

#include "engine/e_uFAT.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "fixtures/FixtureImages.h"

namespace {

struct ShortCase {
    const char* Name;
    int64_t DiskSectors;
    std::vector<std::string> Volumes;  // make_volumes_disk.sh's volumes, VOL1 first
    std::string Table;                 // sfdisk's input written over them
    int64_t Cut;                       // sectors the copy keeps
    std::vector<int> Listed;           // the volumes (from 1) listed and read
    std::string Named;                 // what the mount names ("": nothing)
    bool ShortSaid;                    // the analysis of the last listed says it is short
};

const char* const kShortExtended =
    "label: dos\\nstart=2048, size=8192, type=1\\nstart=12288, size=77824, type=5\\n"
    "start=14336, size=32768, type=6\\nstart=49152, size=40960, type=7\\n";
const std::vector<std::string> kShortExtendedVolumes = {"fat12:2048:8192", "fat16:14336:32768:1", "ntfs:49152:40960"};

class ShortImages : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortImages, PartitionsAreReadUpToTheEnd) {
    if (!fixtures::HaveLostPartitionTools()) GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or mkntfs missing";
    const ShortCase& c = GetParam();
    Session session;
    TempDir dir;
    std::string cmd = "bash " + fixtures::Quote(fixtures::ScriptPath("make_volumes_disk.sh")) + " " +
                      fixtures::Quote(dir.path()) + " " + std::to_string(c.DiskSectors) + " none";
    for (const std::string& v : c.Volumes) cmd += " " + v;
    ASSERT_EQ(testsupport::Run(cmd + " >/dev/null 2>&1"), 0);
    const std::string img = dir.file("disk.img");
    ASSERT_EQ(testsupport::Run("export PATH=$PATH:/usr/sbin:/sbin; printf '" + c.Table +
                               "' | sfdisk -q --no-reread --no-tell-kernel " + Quote(img) + " >/dev/null 2>&1 && truncate -s " +
                               std::to_string(c.Cut * 512) + " " + Quote(img)),
              0);
    TFailureReport failures;
    int disk = -1;
    {
        TFailureScope scope(failures);
        disk = MountDisk(img);
    }
    ASSERT_GE(disk, 0);
    const std::string account = failures.PlacesText(SIZE_MAX);
    if (c.Named.empty()) EXPECT_TRUE(failures.Empty()) << account;
    else EXPECT_NE(account.find(c.Named), std::string::npos) << account;
    std::vector<int64_t> wanted;
    for (int v : c.Listed) wanted.push_back(std::stoll(c.Volumes[size_t(v - 1)].substr(c.Volumes[size_t(v - 1)].find(':') + 1)));
    TRanges listed = Listed(disk, false);
    std::vector<int64_t> firsts;
    for (const auto& r : listed) firsts.push_back(r.first);
    EXPECT_EQ(firsts, wanted);
    for (size_t k = 0; k < c.Listed.size(); ++k) {
        const int v = c.Listed[k];
        const int64_t first = wanted[k];
        SCOPED_TRACE(c.Volumes[size_t(v - 1)]);
        int drive = -1;
        for (int n : Drives.GetPhysicalDriveVolumes(disk, false))
            if (Drives.List[size_t(n)].FirstSector == first && Drives.List[size_t(n)].ReceivedType != rtByUnallocatedSpace)
                drive = n;
        ASSERT_GE(drive, 0);
        session.Prompts.clear();
        Drives.Current = drive;
        Drives.GetInfo(drive, true, false, false);
        IsAnalysing = true;
        AnalyseDrive(drive);
        IsAnalysing = false;
        const bool ntfs = c.Volumes[size_t(v - 1)].rfind("ntfs", 0) == 0;
        const std::string name = (ntfs ? "file" : "FILE") + std::to_string(v) + (ntfs ? ".bin" : ".BIN");
        const TFile* found = nullptr;
        auto lower = [](std::string t) {
            for (char& ch : t) ch = char(std::tolower(uint8_t(ch)));
            return t;
        };
        for (const TFile& f : Files.List)
            if (f.FileInfo.aDriveNumber == drive && !f.FileInfo.blnFolder && lower(f.FileInfo.strName) == lower(name)) found = &f;
        ASSERT_NE(found, nullptr) << name << " not found";
        std::ifstream in(dir.file("v" + std::to_string(v) + "/" + name), std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(in)), {});
        const std::vector<uint8_t> got = ReadFileData(*found, -1, 0, found->FileInfo.aSize);
        EXPECT_TRUE(!body.empty() && std::string(got.begin(), got.end()) == body) << name << " not read back whole";
        if (k + 1 == c.Listed.size()) {
            bool said = false;
            for (const std::string& p : session.Prompts) said = said || p.find("is shorter than its volume claims") != std::string::npos;
            EXPECT_EQ(said, c.ShortSaid);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ShortImages,
    ::testing::Values(
        // The only volume, a FAT32 primary, 1 MiB short.
        ShortCase{"OnlyFat32Primary1MiB", 83968, {"fat32:2048:81920:1"}, "label: dos\\nstart=2048, size=81920, type=c\\n",
                  81920, {1}, "", true},
        // The only volume, a FAT16 primary, one sector short.
        ShortCase{"OnlyFat16PrimaryOneSector", 34816, {"fat16:2048:32768"}, "label: dos\\nstart=2048, size=32768, type=6\\n",
                  34815, {1}, "", true},
        // The last of several, an NTFS logical, 1 MiB or one sector short (the sector after its
        // volume: nothing of it is lost, and nothing is said).
        ShortCase{"LastNtfsLogical1MiB", 90112, kShortExtendedVolumes, kShortExtended, 88064, {1, 2, 3}, "", true},
        ShortCase{"LastNtfsLogicalOneSector", 90112, kShortExtendedVolumes, kShortExtended, 90111, {1, 2, 3}, "", false},
        // A FAT16 logical, the last listed: cut before the NTFS logical begins, which is named.
        ShortCase{"LogicalPastTheEnd", 90112, kShortExtendedVolumes, kShortExtended, 48000, {1, 2},
                  "partition 3 of disk.img", false}),
    [](const ::testing::TestParamInfo<ShortCase>& i) { return std::string(i.param.Name); });


// ---------------------------------------------------------------------------
// Copies cut where a folder, the root or the table it needs lies past their end: the folder
// is named with the cause when the volume is analysed, and the saving counts it failed; the
// files whose entries are in the copy are listed. A FAT32 beside an exFAT partition names the
// exFAT volume; a FAT16 behind a partition entry far larger than the disk is read as its boot
// sector describes it, and that is said.

struct CutCase {
    const char* Name;
    std::string Make;           // shell commands making $I (the image); $W is the case's folder
    int64_t First;              // the first sector of the volume analysed (0: the image itself)
    std::string Said;           // what the analysis names (failures, then messages)
    std::string LostFolder;     // the folder counted failed ("/" the root, "": none)
    int MinFiles;               // files listed at least
};

const std::string kMvd = "bash " + Quote(fixtures::ScriptPath("make_volumes_disk.sh")) + " \"$W\" ";

class CutCopies : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutCopies, SayWhatTheCopyLacks) {
    if (!fixtures::HaveLostPartitionTools() || testsupport::Run("command -v istat >/dev/null") != 0)
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools, mkntfs or Sleuth Kit missing";
    const CutCase& c = GetParam();
    if (std::string(c.Name).find("ExFAT") != std::string::npos &&
        testsupport::Run("export PATH=$PATH:/usr/sbin:/sbin; command -v mkfs.exfat >/dev/null") != 0)
        GTEST_SKIP() << "mkfs.exfat missing";
    Session session;
    e_Drives[16] = "Partition %d";
    TempDir dir;
    const std::string img = dir.file("disk.img");
    ASSERT_EQ(testsupport::Run("export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1; W=" + Quote(dir.path()) + "; I=" + Quote(img) +
                               "; { " + c.Make + "; } >/dev/null 2>&1"),
              0);
    const int disk = MountDisk(img);
    ASSERT_GE(disk, 0);
    int drive = c.First == 0 ? disk : -1;
    for (int n : Drives.GetPhysicalDriveVolumes(disk, false))
        if (c.First > 0 && Drives.List[size_t(n)].FirstSector == c.First && Drives.List[size_t(n)].ReceivedType != rtByUnallocatedSpace)
            drive = n;
    ASSERT_GE(drive, 0);
    session.Prompts.clear();
    Drives.Current = drive;
    Drives.GetInfo(drive, true, false, false);
    IsAnalysing = true;
    AnalyseDrive(drive);
    IsAnalysing = false;
    std::string said = AnalyseFailures.Text();
    for (const std::string& p : session.Prompts) said += "\n" + p;
    EXPECT_NE(said.find(c.Said), std::string::npos) << said;
    int files = 0;
    std::string lost;
    for (const TFile& f : Files.List) {
        if (f.FileInfo.aDriveNumber != drive) continue;
        files += !f.FileInfo.blnFolder;
        if (f.FileInfo.blnFolder && !c.LostFolder.empty() && c.LostFolder != "/" && f.FileInfo.strName == c.LostFolder)
            lost = FAT.FolderEntriesLost(f.FileInfo);
    }
    if (c.LostFolder == "/") {
        TFileInfo root;
        TFiles::ClearInfo(root, drive);
        root.blnFolder = true;
        root.FirstCluster = fcRootDir;
        lost = FAT.FolderEntriesLost(root);
    }
    EXPECT_EQ(lost.find("the copy ends before") != std::string::npos, !c.LostFolder.empty()) << lost;
    EXPECT_GE(files, c.MinFiles);
    // A whole copy, or one whose volumes are all read: nothing failed.
    if (c.LostFolder.empty()) {
        EXPECT_TRUE(AnalyseFailures.Empty()) << AnalyseFailures.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutCopies,
    ::testing::Values(
        // FAT16 and FAT12 cut inside their second FAT: the root lies past the end.
        CutCase{"Fat16InSecondFat", kMvd + "65536 table fat16:2048:32768 && truncate -s $(((2048 + 44) * 512)) \"$I\"", 2048,
                "the root folder is cut short: the copy ends before its sector", "/", 0},
        CutCase{"Fat12InSecondFat", kMvd + "65536 table fat12:2048:24576:8 && truncate -s $(((2048 + 30) * 512)) \"$I\"", 2048,
                "the root folder is cut short", "/", 0},
        // A FAT32 logical after FAT32, NTFS and FAT16 volumes, cut inside its first FAT.
        CutCase{"LastLogicalInFirstFat",
                kMvd + "227328 none fat32:2048:81920:1 ntfs:83968:24576 fat16:110592:32768 fat32:145408:81920:1 && printf "
                       "'label: dos\\nstart=2048, size=81920, type=c\\nstart=83968, size=24576, type=7\\nstart=108544, "
                       "size=118784, type=5\\nstart=110592, size=32768, type=6\\nstart=145408, size=81920, type=c\\n' | "
                       "sfdisk -q --no-reread --no-tell-kernel \"$I\" && truncate -s $(((145408 + 32 + 300) * 512)) \"$I\"",
                145408, "the root folder is cut short: the copy ends before its first cluster", "/", 0},
        // A bare FAT32 whose DCIM folder took its later clusters after its photos' data, cut at
        // its second cluster and at its fifth: the photos of its first clusters are listed.
        CutCase{"DcimAtSecondCluster",
                "truncate -s 100M \"$I\" && mkfs.fat -F 32 -s 1 \"$I\" && mmd -i \"$I\" ::/DCIM && mkdir \"$W/p\" && "
                "for i in $(seq 100 299); do head -c $((2000 + 13 * i)) /dev/urandom >\"$W/p/P$i.JPG\"; done && "
                "mcopy -i \"$I\" \"$W\"/p/* ::/DCIM/ && set -- $(istat \"$I\" 3 | sed -n '/^Sectors:/,$p' | tail -n +2) && "
                "truncate -s $(($2 * 512)) \"$I\"",
                0, "the folder \"DCIM\" at cluster 3 is cut short: the copy ends before its cluster", "DCIM", 14},
        CutCase{"DcimAtFifthCluster",
                "truncate -s 100M \"$I\" && mkfs.fat -F 32 -s 1 \"$I\" && mmd -i \"$I\" ::/DCIM && mkdir \"$W/p\" && "
                "for i in $(seq 100 299); do head -c $((2000 + 13 * i)) /dev/urandom >\"$W/p/P$i.JPG\"; done && "
                "mcopy -i \"$I\" \"$W\"/p/* ::/DCIM/ && set -- $(istat \"$I\" 3 | sed -n '/^Sectors:/,$p' | tail -n +2) && "
                "truncate -s $(($5 * 512)) \"$I\"",
                0, "the folder \"DCIM\" at cluster 3 is cut short", "DCIM", 56},
        // The whole bare card: nothing is said.
        CutCase{"DcimWhole",
                "truncate -s 100M \"$I\" && mkfs.fat -F 32 -s 1 \"$I\" && mmd -i \"$I\" ::/DCIM && mkdir \"$W/p\" && "
                "for i in $(seq 100 299); do head -c $((2000 + 13 * i)) /dev/urandom >\"$W/p/P$i.JPG\"; done && "
                "mcopy -i \"$I\" \"$W\"/p/* ::/DCIM/",
                0, "", "", 200},
        // An exFAT partition beside the FAT32 one analysed.
        CutCase{"ExFATBesideFat32",
                "truncate -s 100M \"$I\" && printf 'label: dos\\nstart=2048, size=81920, type=7\\nstart=83968, type=c\\n' | "
                "sfdisk -q \"$I\" && truncate -s 40M \"$W/ex.img\" && mkfs.exfat \"$W/ex.img\" && dd if=\"$W/ex.img\" of=\"$I\" "
                "bs=512 seek=2048 conv=notrunc && mkfs.fat -F 32 --offset 83968 \"$I\" 60416 && echo one >\"$W/ONE.TXT\" && "
                "mcopy -i \"$I@@$((83968 * 512))\" \"$W/ONE.TXT\" ::/",
                83968, "Partition 1 (disk.img) holds an exFAT volume, which is not read", "", 1},
        // A FAT16 behind a partition entry of 1,073,741,784 sectors.
        CutCase{"Fat16BehindAHugeEntry",
                "truncate -s 41M \"$I\" && printf 'label: dos\\nstart=2048, size=79872, type=6\\n' | sfdisk -q \"$I\" && "
                "mkfs.fat -F 16 --offset 2048 \"$I\" 39936 && echo one >\"$W/ONE.TXT\" && mcopy -i \"$I@@$((2048 * 512))\" "
                "\"$W/ONE.TXT\" ::/ && printf '\\330\\377\\377\\077' | dd of=\"$I\" bs=1 seek=458 conv=notrunc",
                2048, "more than the whole disk holds", "", 1}),
    [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------
// What opening a drive with no FAT or NTFS file system says: the unallocated space of an
// emptied table and the protective partition of a GPT point to Find Partitions, a partition
// holding an exFAT volume is named as not read with the deep analysis offered.

struct NothingCase {
    const char* Name;
    std::string Table;  // sfdisk's input
    bool ExFAT;         // an exFAT volume written at sector 2048
    std::string Said;   // what the message adds to "cannot be analysed"
};

class NothingFound : public ::testing::TestWithParam<NothingCase> {};

TEST_P(NothingFound, SaysWhichItIsAndWhatToDo) {
    const NothingCase& c = GetParam();
    if (testsupport::Run("export PATH=$PATH:/usr/sbin:/sbin; command -v sfdisk && command -v mkfs.fat") != 0)
        GTEST_SKIP() << "sfdisk or mkfs.fat missing";
    if (c.ExFAT && testsupport::Run("export PATH=$PATH:/usr/sbin:/sbin; command -v mkfs.exfat") != 0)
        GTEST_SKIP() << "mkfs.exfat missing";
    Session session;
    TempDir dir;
    const std::string img = dir.file("card.img"), vol = dir.file("vol.img");
    std::string cmd = "export PATH=$PATH:/usr/sbin:/sbin; truncate -s 48M " + Quote(img) + " && mkfs.fat -F 32 --offset 2048 " +
                      Quote(img) + " 40000 >/dev/null 2>&1 && printf '" + c.Table + "' | sfdisk -q --no-reread --no-tell-kernel " +
                      Quote(img) + " >/dev/null 2>&1";
    if (c.ExFAT)
        cmd += " && truncate -s 40M " + Quote(vol) + " && mkfs.exfat " + Quote(vol) + " >/dev/null 2>&1 && dd if=" + Quote(vol) +
               " of=" + Quote(img) + " bs=512 seek=2048 conv=notrunc status=none";
    ASSERT_EQ(testsupport::Run(cmd), 0);
    const int disk = MountDisk(img);
    ASSERT_GE(disk, 0);
    int drive = -1;
    for (int n : Drives.GetPhysicalDriveVolumes(disk, false))
        if (drive < 0) drive = n;
    ASSERT_GE(drive, 0) << "nothing is listed on the disk";
    session.Prompts.clear();
    IsAnalysing = true;
    AnalyseDrive(drive);
    IsAnalysing = false;
    ASSERT_FALSE(session.Prompts.empty());
    EXPECT_NE(session.Prompts.front().find(c.Said), std::string::npos) << session.Prompts.front();
}

INSTANTIATE_TEST_SUITE_P(
    Disks, NothingFound,
    ::testing::Values(NothingCase{"EmptiedTable", "label: dos\\n", false, "is empty, as initializing a disk leaves it"},
                      NothingCase{"Gpt", "label: gpt\\nstart=2048, size=80000\\n", false, "has a GPT partition table"},
                      NothingCase{"ExFATPartition", "label: dos\\nstart=2048, type=7\\n", true,
                                  "holds an exFAT volume, which is not read"}),
    [](const ::testing::TestParamInfo<NothingCase>& i) { return std::string(i.param.Name); });

}  // namespace
