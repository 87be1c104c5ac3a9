// Saving drives to .dsk images, mounting images and virtual partitions.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/ImageTestSupport.h"
#include "engine/e_uImages.h"

using imagetest::Session;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Reads n bytes at offset at as a little-endian number, lowest byte first. The bytes 00 C8
// followed by zeros give 0xC8 << 8 = 51,200. The offset is not checked, so the caller must know
// that at + n lies inside d, and n may not exceed 8.
uint64_t Le(const std::vector<uint8_t>& d, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(d[at + size_t(i)]) << (8 * i);
    return v;
}

// A compressible source: every sector holds its number in text.
std::vector<uint8_t> PatternBytes(size_t sectors) {
    // The text restarts at each sector and differs from sector to sector, so a read from a wrong
    // sector shows up as wrong bytes. For sector 7 the 9-character "sector 7 " is repeated 56
    // times and then cut after 8 more bytes to fill 512.
    std::vector<uint8_t> d(sectors * 512);
    for (size_t s = 0; s < sectors; ++s) {
        const std::string t = "sector " + std::to_string(s) + " ";
        for (size_t i = 0; i < 512; ++i) d[s * 512 + i] = uint8_t(t[i % t.size()]);
    }
    return d;
}

// Mounts a file and returns its drive number (-1 when refused).
int MountFile(const std::string& path) { return Drives.Mount(path) ? Drives.Count() - 1 : -1; }

}  // namespace

// Only a dot inside the last path component, and not at its start, begins an extension. So the dot
// of the folder "/a.b" and the leading dot of ".hidden" are left alone and ".dsk" is appended,
// while "backup.old.raw" loses just its last part. An upper-case ".DSK" comes out in lower case.
TEST(ImageName, ExtensionRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"disk.img", "disk.dsk"},       {"backup.old.raw", "backup.old.dsk"}, {".hidden", ".hidden.dsk"},
        {"/a.b/c", "/a.b/c.dsk"},       {"/x/.hidden", "/x/.hidden.dsk"},     {"image.dsk", "image.dsk"},
        {"/tmp/name.DSK", "/tmp/name.dsk"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ImageFileName(in), out) << in;
}

TEST(ImageSave, CompressedLayoutOfSmallRanges) {
    Session s;
    TempDir dir;
    auto src = PatternBytes(300);
    auto rnd = testsupport::RandomBytes(65536, 9);
    // The random sectors fill exactly the second 64 KiB block (128 * 512 = 65,536 bytes). The text
    // before them compresses and they do not, so one source serves both ways of storing a block.
    std::copy(rnd.begin(), rnd.end(), src.begin() + 128 * 512);  // sectors 128..255 random
    ASSERT_TRUE(WriteFile(dir.file("src.raw"), src));
    const int n = MountFile(dir.file("src.raw"));
    ASSERT_EQ(n, 0);
    ASSERT_EQ(Drives.List[0].DriveType, dtDiskImage);
    // Save watches this flag while it runs: a callback that clears it ends the save early, as the
    // stop test further down does. It therefore has to be set before a save that should run to the
    // end.
    Drives.CanSave = true;

    // 100 sectors: L = 51,200, N = 1, a 26-byte preamble; mounted, entry 0 of Table is 26.
    auto r = Drives.Save(n, 0, 100, dir.file("a.img"), true);
    ASSERT_EQ(r.Status, TDrives::TImageSaveStatus::Saved) << Drives.ImageError;
    EXPECT_EQ(r.FileName, dir.file("a.dsk"));
    auto a = ReadFile(dir.file("a.dsk"));
    ASSERT_GT(a.size(), 26u);
    // The preamble checked here is 8 bytes of signature, 8 of unpacked length, 8 of block count
    // and a 2-byte stored size for the block: 8 + 8 + 8 + 2 = 26. With a single block, its stored
    // size must account for the whole rest of the file.
    EXPECT_EQ(0, memcmp(a.data(), "DSK FILE", 8));
    EXPECT_EQ(Le(a, 8, 8), 51200u);
    EXPECT_EQ(Le(a, 16, 8), 1u);
    EXPECT_EQ(Le(a, 24, 2), a.size() - 26);
    const int m = MountFile(dir.file("a.dsk"));
    ASSERT_GE(m, 0);
    ASSERT_EQ(Drives.List[size_t(m)].DiskImage.Table.size(), 1u);
    EXPECT_EQ(Drives.List[size_t(m)].DiskImage.Table[0], 26);
    EXPECT_EQ(Drives.List[size_t(m)].SectorsCount, 100);
    EXPECT_EQ(Drives.List[size_t(m)].DriveLetter, "a");
    EXPECT_EQ(imagetest::ReadAll(dir.file("a.dsk"), 100, m), std::vector<uint8_t>(src.begin(), src.begin() + 100 * 512));

    // 129 sectors: two blocks, the second holds 512 bytes.
    r = Drives.Save(n, 0, 129, dir.file("b"), true);
    ASSERT_EQ(r.Status, TDrives::TImageSaveStatus::Saved);
    auto b = ReadFile(dir.file("b.dsk"));
    EXPECT_EQ(Le(b, 16, 8), 2u);
    const int mb = MountFile(dir.file("b.dsk"));
    ASSERT_GE(mb, 0);
    EXPECT_EQ(imagetest::ReadAll(dir.file("b.dsk"), 129, mb), std::vector<uint8_t>(src.begin(), src.begin() + 129 * 512));

    // A block of random bytes is stored as it is, with 0xFFFF, and 65,536 bytes.
    r = Drives.Save(n, 128, 128, dir.file("c.dsk"), true);
    ASSERT_EQ(r.Status, TDrives::TImageSaveStatus::Saved);
    auto c = ReadFile(dir.file("c.dsk"));
    // 65,536 does not fit in the 2-byte size field, whose largest value is 0xFFFF, so that value
    // marks a block kept uncompressed at full length.
    EXPECT_EQ(Le(c, 24, 2), 0xFFFFu);
    EXPECT_EQ(c.size(), 26u + 65536u);
    const int mc = MountFile(dir.file("c.dsk"));
    ASSERT_GE(mc, 0);
    // The sign carries the storage kind and the magnitude the file offset: the data still starts
    // at byte 26, and the minus says that it is to be copied, not unpacked.
    EXPECT_EQ(Drives.List[size_t(mc)].DiskImage.Table[0], -26);
    EXPECT_EQ(imagetest::ReadAll(dir.file("c.dsk"), 128, mc), rnd);
}

TEST(ImageSave, FatDriveRoundTripsPlainAndCompressed) {
    if (!imagetest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mcopy missing";
    Session s;
    TempDir dir;
    ASSERT_TRUE(imagetest::MakeFatImage(dir.file("fat.img"), 8192, dir));
    const auto raw = ReadFile(dir.file("fat.img"));
    const int n = MountFile(dir.file("fat.img"));
    ASSERT_EQ(n, 0);
    // The kind follows from the content: this image begins with a FAT boot sector and counts as a
    // partition, while the plain text of the previous test was mounted as a whole disk.
    EXPECT_EQ(Drives.List[0].DriveType, dtPartitionImage);
    EXPECT_EQ(int(Drives.List[0].DriveSystem), int(dsFAT12));
    EXPECT_EQ(int(Drives.List[0].DefaultSystem), int(dsFAT12));
    const int64_t sectors = int64_t(raw.size() / 512);

    std::vector<double> progress;
    // The handler stays installed for the later saves of this test as well, so the check for a
    // final value of 1.0 is made before the next Save adds more values.
    Drives.OnSaveProgressChanged = [&](double f) { progress.push_back(f); };
    Drives.CanSave = true;
    auto r = Drives.Save(n, 0, sectors, dir.file("plain.dsk"), false);
    ASSERT_EQ(r.Status, TDrives::TImageSaveStatus::Saved) << Drives.ImageError;
    EXPECT_EQ(r.UnreadableSectors, 0);
    EXPECT_EQ(ReadFile(dir.file("plain.dsk")), raw);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    r = Drives.Save(n, 0, sectors, dir.file("packed.dsk"), true);
    ASSERT_EQ(r.Status, TDrives::TImageSaveStatus::Saved) << Drives.ImageError;
    // Less than the raw size is all that is asked here; the stricter ratio is tested on the mostly
    // empty image.
    EXPECT_LT(ReadFile(dir.file("packed.dsk")).size(), raw.size());
    const int m = MountFile(dir.file("packed.dsk"));
    ASSERT_GE(m, 0);
    // The compressed image's own first sector decides the kind: a FAT partition image.
    EXPECT_EQ(Drives.List[size_t(m)].DriveType, dtPartitionImage);
    EXPECT_EQ(int(Drives.List[size_t(m)].DriveSystem), int(dsFAT12));
    EXPECT_TRUE(Drives.List[size_t(m)].DiskImage.Compressed);
    // The read below passes -1 where the other calls pass a drive number, so the current drive is
    // chosen by hand first.
    Drives.Current = m;
    EXPECT_EQ(imagetest::ReadAll(dir.file("packed.dsk"), sectors, -1), raw);
    // A compressed image saved again (while another drive is current) gives the raw bytes.
    Drives.Current = n;
    CloseDrive();
    // The source is drive m although n is current. Save has to take the packed image from its
    // argument; reading through the current drive's settings would not unpack it.
    r = Drives.Save(m, 0, sectors, dir.file("again.dsk"), false);
    ASSERT_EQ(r.Status, TDrives::TImageSaveStatus::Saved);
    EXPECT_EQ(ReadFile(dir.file("again.dsk")), raw);
}

TEST(ImageSave, MostlyEmptyImageCompressesBelowFivePercent) {
    if (!imagetest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mcopy missing";
    Session s;
    TempDir dir;
    ASSERT_TRUE(imagetest::MakeFatImage(dir.file("big.img"), 65536, dir));
    const int n = MountFile(dir.file("big.img"));
    ASSERT_EQ(n, 0);
    Drives.CanSave = true;
    // The size handed to MakeFatImage is in KiB: 65,536 KiB are 64 << 20 = 67,108,864 bytes, or
    // 131,072 sectors. A twentieth of that, the limit below, is 3,355,443 bytes.
    const int64_t bytes = 64 << 20;
    auto r = Drives.Save(n, 0, bytes / 512, dir.file("big.dsk"), true);
    ASSERT_EQ(r.Status, TDrives::TImageSaveStatus::Saved);
    const int64_t packed = TDrives::GetFileSizeByName(dir.file("big.dsk"));
    EXPECT_LT(packed, bytes / 20) << packed;
    const int m = MountFile(dir.file("big.dsk"));
    ASSERT_GE(m, 0);
    EXPECT_EQ(imagetest::ReadAll(dir.file("big.dsk"), bytes / 512, m), ReadFile(dir.file("big.img")));
}

TEST(ImageSave, ExistingFileIsReplacedOnlyAfterConfirmation) {
    Session s;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.file("src.raw"), PatternBytes(64)));
    ASSERT_EQ(MountFile(dir.file("src.raw")), 0);
    ASSERT_TRUE(WriteFile(dir.file("old.dsk"), std::string("keep me")));
    Drives.CanSave = true;

    // The name becomes old.dsk: the question is asked for that file, and Cancel keeps it.
    s.Answer = TPromptResult::Cancel;
    auto r = Drives.Save(0, 0, 64, dir.file("old.img"), false);
    EXPECT_EQ(r.Status, TDrives::TImageSaveStatus::Declined);
    EXPECT_EQ(s.Prompts.size(), 1u);
    EXPECT_EQ(ReadFile(dir.file("old.dsk")), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // The two entries are src.raw and old.dsk. A third would mean that a partial file, or one
    // under the unconverted name old.img, was created before the answer was known.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no stray file

    s.Answer = TPromptResult::Ok;
    r = Drives.Save(0, 0, 64, dir.file("old.img"), false);
    EXPECT_EQ(r.Status, TDrives::TImageSaveStatus::Saved);
    EXPECT_EQ(ReadFile(dir.file("old.dsk")), PatternBytes(64));
}

TEST(ImageSave, RefusesToWriteOntoTheImageBeingRead) {
    Session s;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.file("self.dsk"), PatternBytes(64)));
    ASSERT_EQ(MountFile(dir.file("self.dsk")), 0);
    ASSERT_EQ(::symlink(dir.file("self.dsk").c_str(), dir.file("alias.dsk").c_str()), 0);
    Drives.CanSave = true;
    // With Ok as the answer, an overwrite question could not stop the save by itself. Only the
    // check for the source can produce the expected status, and the empty prompt list shows that
    // it comes before any question.
    s.Answer = TPromptResult::Ok;
    // Three ways to reach the same file: its own name, a name that turns into it once the
    // extension is replaced, and a symbolic link. Comparing path strings would miss the link.
    for (const char* name : {"self.dsk", "self.img", "alias.dsk"}) {
        auto r = Drives.Save(0, 0, 64, dir.file(name), false);
        EXPECT_EQ(r.Status, TDrives::TImageSaveStatus::TargetIsSource) << name;
    }
    EXPECT_TRUE(s.Prompts.empty());
    EXPECT_EQ(ReadFile(dir.file("self.dsk")), PatternBytes(64));
}

// The device that holds the temporary folder stands as the drive being read: an image of
// it must not be written into that folder.
TEST(ImageSave, RefusesToWriteOntoTheDeviceBeingRead) {
    Session s;
    TempDir dir;
    struct stat folder {};
    ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
    std::string node;
    for (const auto& e : std::filesystem::directory_iterator("/dev")) {
        struct stat st {};
        // st_rdev is the device a node stands for, st_dev the device a file lives on. When they
        // match, this node is the block device that holds the temporary folder.
        if (::stat(e.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == folder.st_dev) {
            node = e.path().string();
            break;
        }
    }
    // Folders on tmpfs or an overlay, for example, have no such node, and then there is nothing to
    // test.
    if (node.empty()) GTEST_SKIP() << "the temporary folder is not on a block device node of /dev";
    TDriveInfo d;
    d.Drive = node;
    d.DriveType = dtFixedDisk;
    d.BytesPerSector = 512;
    d.SectorsCount = 1 << 20;
    // The entry is put in the list by hand, without Mount, so only the fields set above describe
    // the drive.
    Drives.List.push_back(d);
    Drives.CanSave = true;
    const auto r = Drives.Save(0, 0, 64, dir.file("disk.dsk"), false);
    EXPECT_EQ(r.Status, TDrives::TImageSaveStatus::TargetIsSource);
    EXPECT_EQ(TDrives::GetFileSizeByName(dir.file("disk.dsk")), -1);
}

TEST(ImageSave, FailedWriteIsReportedAndLeavesNoFile) {
    Session s;
    TempDir dir;
    // Random data is needed for the compressed save: it stays near 1 MiB and so also crosses the
    // 300 KiB limit, which a packed text pattern might not. The source is written before the limit
    // is lowered, since it would exceed it too.
    ASSERT_TRUE(WriteFile(dir.file("src.raw"), testsupport::RandomBytes(2048 * 512, 4)));
    ASSERT_EQ(MountFile(dir.file("src.raw")), 0);
    Drives.CanSave = true;
    // A file-size limit makes the writes fail part way, like a full disk.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit fails with
    // an error that Save can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be put
    // back without privileges.
    small.rlim_cur = 300 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto plain = Drives.Save(0, 0, 2048, dir.file("p.dsk"), false);
    const auto packed = Drives.Save(0, 0, 2048, dir.file("c.dsk"), true);
    // Limit and handler apply to the whole process, so both are restored before the results are
    // checked; nothing between lowering and restoring may leave the test early.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(plain.Status, TDrives::TImageSaveStatus::WriteFailed);
    EXPECT_EQ(packed.Status, TDrives::TImageSaveStatus::WriteFailed);
    EXPECT_NE(plain.Error, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // only the source
}

TEST(ImageSave, TooLittleFreeSpaceWritesNothing) {
    Session s;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.file("src.raw"), PatternBytes(64)));
    ASSERT_EQ(MountFile(dir.file("src.raw")), 0);
    Drives.CanSave = true;
    // 2^50 sectors of 512 bytes are 2^59 bytes. The source has just 64 sectors, yet the answer is
    // NoSpace: the requested size is compared with the free space before any file is made. The
    // cast is needed because 1 << 50 does not fit in an int.
    auto r = Drives.Save(0, 0, int64_t(1) << 50, dir.file("huge.dsk"), false);  // 512 PiB
    EXPECT_EQ(r.Status, TDrives::TImageSaveStatus::NoSpace);
    EXPECT_EQ(TDrives::GetFileSizeByName(dir.file("huge.dsk")), -1);
}

TEST(ImageSave, StopKeepsWhatWasWrittenAndCountsUnreadableSectors) {
    Session s;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.file("src.raw"), PatternBytes(4096)));
    ASSERT_EQ(MountFile(dir.file("src.raw")), 0);
    Drives.CanSave = true;
    int calls = 0;
    Drives.OnSaveProgressChanged = [&](double) {
        // Clearing the flag from inside the second progress call is how a user's stop reaches a
        // running save. No third call may follow, and the file must hold exactly the 2048 sectors
        // done by then, half of the range.
        if (++calls == 2) Drives.CanSave = false;
    };
    auto r = Drives.Save(0, 0, 4096, dir.file("part.dsk"), false);
    EXPECT_EQ(r.Status, TDrives::TImageSaveStatus::Stopped);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ReadFile(dir.file("part.dsk")), PatternBytes(2048));

    // A range past the end of the source: the missing sectors are zeros and counted.
    Drives.CanSave = true;
    Drives.OnSaveProgressChanged = nullptr;
    // The range covers sectors 4000 to 4199 and the source ends at 4095: 96 sectors can be read
    // and 104 cannot. Such sectors do not fail the save; the file still gets its full 200 * 512 =
    // 102,400 bytes.
    r = Drives.Save(0, 4000, 200, dir.file("tail.dsk"), false);
    EXPECT_EQ(r.Status, TDrives::TImageSaveStatus::Saved);
    EXPECT_EQ(r.UnreadableSectors, 104);
    EXPECT_EQ(TDrives::GetFileSizeByName(dir.file("tail.dsk")), 200 * 512);
}

TEST(ImageMount, KindsNamesAndRefusals) {
    Session s;
    TempDir dir;
    // Too small: the message, nothing added.
    ASSERT_TRUE(WriteFile(dir.file("small.img"), std::vector<uint8_t>(511, 1)));
    EXPECT_FALSE(Drives.Mount(dir.file("small.img")));
    EXPECT_EQ(Drives.Count(), 0);
    ASSERT_EQ(s.Prompts.size(), 1u);
    EXPECT_EQ(s.Prompts[0], "cannot mount small.img");
    // Missing: refused, the message naming the cause.
    EXPECT_FALSE(Drives.Mount(dir.file("none.img")));
    EXPECT_EQ(Drives.Count(), 0);
    ASSERT_EQ(s.Prompts.size(), 2u);
    EXPECT_EQ(s.Prompts[1], "The disk image none.img cannot be opened: it cannot be opened for reading (" +
                                std::string(std::strerror(ENOENT)) + ").");
    EXPECT_EQ(Drives.ImageError, "it cannot be opened for reading (" + std::string(std::strerror(ENOENT)) + ").");
    // A FIFO is refused without blocking.
    ASSERT_EQ(::mkfifo(dir.file("pipe.img").c_str(), 0600), 0);
    EXPECT_FALSE(Drives.Mount(dir.file("pipe.img")));
    EXPECT_EQ(Drives.Count(), 0);

    // A master boot record: a whole-disk image; the caption keeps a non-.dsk extension.
    std::vector<uint8_t> mbr(1024 * 512, 0);
    // The first partition entry starts at byte 446; its type is at offset 4 and its little-endian
    // start sector at offset 8, here 0x3F = 63. With the 55 AA signature at the end of the sector
    // this reads as a partition table and not as a volume.
    mbr[446 + 4] = 0x06;
    mbr[446 + 8] = 0x3F;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ASSERT_TRUE(WriteFile(dir.file("image.DSK"), mbr));
    struct stat before {}, after {};
    ASSERT_EQ(::stat(dir.file("image.DSK").c_str(), &before), 0);
    ASSERT_TRUE(Drives.Mount(dir.file("image.DSK")));
    // Mounting writes nothing.
    ASSERT_EQ(::stat(dir.file("image.DSK").c_str(), &after), 0);
    EXPECT_EQ(ReadFile(dir.file("image.DSK")), mbr);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(Drives.List[0].DriveType, dtDiskImage);
    EXPECT_EQ(Drives.List[0].Caption, "image.DSK");
    EXPECT_EQ(Drives.List[0].SectorsCount, 1024);
    EXPECT_EQ(Drives.List[0].BytesPerSector, 512);

    // Same bytes as image.DSK but a separate file, so it may be mounted too: a duplicate is judged
    // by the file, not by its content. The caption loses only a lower-case ".dsk", which is why
    // the two captions differ.
    ASSERT_TRUE(WriteFile(dir.file("image.dsk"), mbr));
    int added = -1;
    Drives.OnAdded = [&](int n) { added = n; };
    ASSERT_TRUE(Drives.Mount(dir.file("image.dsk")));
    EXPECT_EQ(added, 1);
    EXPECT_EQ(Drives.List[1].Caption, "image");
    EXPECT_EQ(Drives.List[1].VolumeName, "image");

    // The same file again, by its name or through a link: the message and OnShowMounted.
    ASSERT_EQ(::symlink(dir.file("image.dsk").c_str(), dir.file("link.img").c_str()), 0);
    s.Prompts.clear();
    EXPECT_FALSE(Drives.Mount(dir.file("image.dsk")));
    EXPECT_FALSE(Drives.Mount(dir.file("link.img")));
    EXPECT_EQ(Drives.Count(), 2);
    // Both attempts report index 1, the drive that already holds the file, so the link was
    // resolved to its target before the comparison.
    EXPECT_EQ(s.Shown, std::vector<int>({1, 1}));
    ASSERT_EQ(s.Prompts.size(), 2u);
    // Named as the tree names it.
    EXPECT_EQ(s.Prompts[0], "already mounted " + Drives.List[1].Caption);
}

TEST(VirtualPartition, ReadsItsRangeOfPlainAndCompressedImages) {
    if (!imagetest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mcopy missing";
    Session s;
    TempDir dir;
    // A disk image with a FAT volume at sector 2048.
    ASSERT_TRUE(imagetest::MakeFatImage(dir.file("vol.img"), 4096, dir));
    const auto vol = ReadFile(dir.file("vol.img"));
    // The 100 sectors after the volume keep the 0xEE filler and the 2048 before it are zeroed, so
    // a read that is shifted or runs too long brings in bytes that are not in vol.
    std::vector<uint8_t> disk(2048 * 512 + vol.size() + 100 * 512, 0xEE);
    std::fill(disk.begin(), disk.begin() + 2048 * 512, 0);
    std::copy(vol.begin(), vol.end(), disk.begin() + 2048 * 512);
    ASSERT_TRUE(WriteFile(dir.file("disk.img"), disk));
    ASSERT_EQ(MountFile(dir.file("disk.img")), 0);
    const int64_t volSectors = int64_t(vol.size() / 512);

    const int v = Drives.CreateVirtual(0, 2048, volSectors);
    ASSERT_EQ(v, 1);
    // The reference is used only up to the read below. Later mounts add to Drives.List, and a
    // vector that grows may move its elements and leave the reference dangling.
    const TDriveInfo& d = Drives.List[1];
    EXPECT_EQ(d.DriveType, dtVirtualPartition);
    EXPECT_EQ(d.Caption, "Virtual partition 0");
    EXPECT_EQ(d.Drive, dir.file("disk.img"));
    EXPECT_EQ(int(d.DriveSystem), int(dsFAT12));
    // The virtual partition has the same path as its source drive, so the path alone does not tell
    // the two apart; the current drive does.
    Drives.Current = v;
    std::vector<uint8_t> got(size_t(volSectors) * 512);
    // Sector numbers count from the start of the source image and not of the partition, so the
    // read begins at FirstSector. The compressed case below passes 2048 itself.
    ReadSectors(d.Drive, uint64_t(d.FirstSector), int(volSectors), got.data(), 512);
    EXPECT_EQ(got, vol);

    // Ranges outside the source are refused; so is a wrong number.
    const int64_t total = int64_t(disk.size() / 512);
    // The first range starts one sector past the last valid one, total - 1. The second starts
    // inside but ends at total - 10 + 11 = total + 1, one sector too far. The third names drive 7
    // while only 0 and 1 exist.
    EXPECT_EQ(Drives.CreateVirtual(0, total, 1), -1);
    EXPECT_EQ(Drives.CreateVirtual(0, total - 10, 11), -1);
    EXPECT_EQ(Drives.CreateVirtual(7, 0, 1), -1);

    // Over a compressed image the range reads decompressed bytes.
    Drives.CanSave = true;
    ASSERT_EQ(Drives.Save(0, 0, total, dir.file("disk-c.dsk"), true).Status, TDrives::TImageSaveStatus::Saved);
    const int c = MountFile(dir.file("disk-c.dsk"));
    ASSERT_GE(c, 0);
    // The start is again given in unpacked sectors: 2048 / 128 = 16, so the volume begins with
    // block 16 of the packed file, wherever that block is stored.
    const int vc = Drives.CreateVirtual(c, 2048, volSectors);
    ASSERT_GE(vc, 0);
    // Numbering follows the virtual partitions actually created: the three refused calls used up
    // no number, and the drive index plays no part.
    EXPECT_EQ(Drives.List[size_t(vc)].Caption, "Virtual partition 1");
    EXPECT_EQ(int(Drives.List[size_t(vc)].DriveSystem), int(dsFAT12));
    Drives.Current = vc;
    std::vector<uint8_t> got2(size_t(volSectors) * 512);
    ReadSectors(Drives.List[size_t(vc)].Drive, 2048, int(volSectors), got2.data(), 512);
    EXPECT_EQ(got2, vol);
}
