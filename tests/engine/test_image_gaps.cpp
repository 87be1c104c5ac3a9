// The unallocated space of a mounted whole-disk image: gaps of 4 MiB and more between, before
// and after its partitions are listed as drives on the image, as the machine's own disks
// list theirs; smaller gaps are not. Checked on a disk made here and on the public disk
// images against the unallocated areas of their reference listings (mmls).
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
