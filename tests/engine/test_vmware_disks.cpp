// VMware virtual disks: descriptors, sparse extents and their grain maps, read back through
// ReadSectors and compared with the raw disk they were made from.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/ImageTestSupport.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uImages.h"
#include "saving/uSaveToFolder.h"

using imagetest::Session;
using testsupport::ReadFile;
using testsupport::RunOutput;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The bytes go through a file because sha256sum is run as a shell command. Its output starts with
// 64 hex digits, followed by the file name, so the first 64 characters are the digest. Repeated
// calls with one TempDir overwrite the same sha.bin, so a test must not keep a file of its own
// under that name.
std::string Sha256(const std::vector<uint8_t>& data, const TempDir& dir) {
    WriteFile(dir.file("sha.bin"), data);
    const std::string out = RunOutput("sha256sum '" + dir.file("sha.bin") + "'");
    return out.substr(0, 64);
}

// The shared test images (the folder holding public/ and derived/), when this machine has
// them: DAVENSIL_TESTDATA (that folder or its public/), else shared/testdata beside the clone.
std::string TestData() {
    std::vector<std::string> dirs;
    // A set variable replaces the default places instead of being tried before them, so a wrong
    // value makes the sample tests skip. Adding "/.." lets the value name public/ itself:
    // "X/public/.." plus "/public/vmdk-rs/..." leads to the same file.
    if (const char* env = std::getenv("DAVENSIL_TESTDATA"); env && *env) {
        dirs = {env, std::string(env) + "/.."};
    } else {
        dirs = {testsupport::SourceDir() + "/../shared/testdata", "/work/shared/testdata"};
    }
    // One known sample serves as the probe, and the first folder where it has a size above zero
    // wins. An empty result tells the caller to skip its test.
    for (const std::string& dir : dirs)
        if (TDrives::GetFileSizeByName(dir + "/public/vmdk-rs/twoGbMaxExtentSparse.vmdk") > 0) return dir;
    return "";
}

bool HaveQemuImg() { return testsupport::HaveTool("qemu-img"); }

// Gives the index of the new drive, or -1 when the mount is refused. It relies on Mount adding the
// drive at the end of the list, so take the index before anything else is mounted.
int MountFile(const std::string& path) { return Drives.Mount(path) ? Drives.Count() - 1 : -1; }

// Compares the path as plain text, so pass the very string that was mounted. The result points
// into Drives.VMwares and is good only until that list changes; look it up again after a mount or
// a delete.
const TVMwareInfo* InfoOf(const std::string& drive) {
    for (const TVMwareInfo& v : Drives.VMwares)
        if (v.Drive == drive) return &v;
    return nullptr;
}

}  // namespace

TEST(VMwareDescriptor, ExtentLines) {
    // Seven lines stand between the heading and the blank line, and four are expected back. The
    // line without a quote, the one whose size is "lots" and the ZERO line with an empty name are
    // dropped without ending the section. The blank line does end it, so the last extent is not
    // listed. Some lines end in CR LF, which must not leak into the parsed fields.
    const std::string text =
        "# Disk DescriptorFile\nversion=1\ncreateType=\"twoGbMaxExtentSparse\"\n\n"
        "# Extent description\r\n"
        "RW 4192256 SPARSE \"disk-s001.vmdk\"\r\n"
        "RW 4192256 SPARSE \"disk-s002.vmdk\"\r\n"
        "no quote here\n"
        "RW lots SPARSE \"bad-size.vmdk\"\n"
        "RW 100 FLAT \"flat.bin\" 2048\n"
        "RW 5 ZERO \"\"\n"
        "RDONLY 7 zero \"z\"\n"
        "\n"
        "RW 99 SPARSE \"after-blank.vmdk\"\n";
    const auto lines = ParseVMwareDescriptor(text);
    // Stops the test here on a wrong count, since the checks below index up to lines[3].
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].FileName, "disk-s001.vmdk");
    EXPECT_EQ(lines[0].SectorsCount, 4192256);
    EXPECT_EQ(lines[0].Type, "SPARSE");
    EXPECT_EQ(lines[1].FileName, "disk-s002.vmdk");
    EXPECT_EQ(lines[2].Type, "FLAT");
    // The number after the quoted name: where the extent's data begins inside its file.
    EXPECT_EQ(lines[2].Offset, 2048);
    // Written as "zero" in the text, so the type is matched whatever its case and returned in
    // capitals.
    EXPECT_EQ(lines[3].Type, "ZERO");
    EXPECT_EQ(lines[3].Access, "RDONLY");
    EXPECT_TRUE(ParseVMwareDescriptor("RW 1 SPARSE \"x\"\n").empty());  // no extent section
}

TEST(VMwareDescriptor, ExtentsFollowEachOtherAndMissingFilesReadAsZeros) {
    Session s;
    TempDir dir;
    // Only the descriptor is written, and the two extent files it names do not exist. The disk
    // must still be accepted, with its size taken from the descriptor alone.
    ASSERT_TRUE(WriteFile(dir.file("disk.vmdk"), std::string("# Extent description\n"
                                                              "RW 4192256 SPARSE \"disk-s001.vmdk\"\n"
                                                              "RW 4192256 SPARSE \"disk-s002.vmdk\"\n")));
    int64_t size = 0;
    ASSERT_TRUE(Drives.AddVMwareInfo(dir.file("disk.vmdk"), size)) << Drives.ImageError;
    // The size comes back in bytes: 2 * 4192256 = 8384512 sectors of 512 bytes.
    EXPECT_EQ(size, int64_t(8384512) * 512);
    const TVMwareInfo* vm = InfoOf(dir.file("disk.vmdk"));
    ASSERT_NE(vm, nullptr);
    ASSERT_EQ(vm->Files.size(), 2u);
    EXPECT_EQ(vm->Files[0].StartingSector, 0);
    // Extents are laid end to end in the order of their lines, so the second starts where the
    // 4192256 sectors of the first stop.
    EXPECT_EQ(vm->Files[1].StartingSector, 4192256);
    std::vector<uint8_t> buf(1024, 0xCC);
    // Sector 4192255 is the last of the first extent, so two sectors touch both missing files. The
    // return value counts bytes really read, hence 0, while the buffer must still be overwritten
    // with zeros; the 0xCC fill shows that it was.
    EXPECT_EQ(ReadSectors(dir.file("disk.vmdk"), 4192255, 2, buf.data(), 512), 0u);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 1024);
    // Past every extent: zeros, not the descriptor's own bytes.
    EXPECT_EQ(ReadSectors(dir.file("disk.vmdk"), 8384512, 2, buf.data(), 512), 0u);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 1024);
    Drives.DeleteVMwareInfo(dir.file("disk.vmdk"));
    EXPECT_EQ(InfoOf(dir.file("disk.vmdk")), nullptr);
}

TEST(VMwareGrains, RunsAndMapping) {
    // Grain table 0, 0, 1000, 1128, 1256, 0, 2000 with 128-sector grains.
    const uint32_t table[] = {0, 0, 1000, 1128, 1256, 0, 2000};
    TVMwareFile f;
    f.SectorsCount = 7 * 128;
    f.strPath = "/extent";
    uint64_t previous = 0;
    // An entry opens a new run only when it does not continue the one before it. Grains 0 and 1
    // are zero like the starting value of previous, so they open none. Grain 2 at 1000 does; 1128
    // and 1256 are each 128 further and join it. The zero at grain 5 and the 2000 at grain 6 open
    // the other two runs.
    AppendGrainRuns(f.Grains, previous, 0, table, 7, 128);
    ASSERT_EQ(f.Grains.size(), 3u);
    EXPECT_EQ(f.Grains[0].Number, 2u);
    EXPECT_EQ(f.Grains[0].Location, 1000u);
    EXPECT_EQ(f.Grains[1].Number, 5u);
    EXPECT_EQ(f.Grains[1].Location, 0u);
    EXPECT_EQ(f.Grains[2].Number, 6u);
    EXPECT_EQ(f.Grains[2].Location, 2000u);
    TVMwareInfo vm;
    vm.Drive = "/disk.vmdk";
    vm.GrainSize = 128;
    vm.Files.push_back(f);
    // Sector 300 is 44 sectors into grain 2, giving 1000 + 44 = 1044. Sector 512 starts grain 4,
    // which has no run of its own: it is two grains into the run from grain 2, so 1000 + 2 * 128 =
    // 1256. Sector 700 falls in the empty grain 5, and sector 100 lies before the first run, which
    // also counts as unallocated.
    struct Case {
        uint64_t sector;
        bool unallocated;
        uint64_t mapped;
    } cases[] = {{300, false, 1044}, {700, true, 0}, {100, true, 0}, {6 * 128 + 5, false, 2005}, {4 * 128, false, 1256}};
    for (const Case& c : cases) {
        // The mapping call rewrites the drive name and the sector in place, so every case starts
        // from fresh copies.
        std::string drive = vm.Drive;
        uint64_t sector = c.sector;
        bool unallocated = false;
        MapVMwareSector(vm, drive, sector, unallocated);
        EXPECT_EQ(unallocated, c.unallocated) << c.sector;
        // For an unallocated sector the mapped value in the table is only a filler and is not
        // compared.
        if (!c.unallocated) {
            EXPECT_EQ(sector, c.mapped) << c.sector;
            EXPECT_EQ(drive, "/extent");
        }
    }
    // A table's last entry carries over to the next table.
    std::vector<TVMwareGrain> runs;
    previous = 0;
    const uint32_t t0[] = {128, 256}, t1[] = {384, 900};
    // Grain 0 at 128 opens a run and 256 continues it. The second call starts at grain 2, and its
    // 384 equals 256 + 128, so it joins the same run only because previous was kept between the
    // calls. 900 breaks the sequence and opens the second run at grain 3. Resetting previous in
    // between would add a run at grain 2.
    AppendGrainRuns(runs, previous, 0, t0, 2, 128);
    AppendGrainRuns(runs, previous, 2, t1, 2, 128);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].Number, 3u);
}

// qemu-img makes VMDKs of a FAT image in every hosted subformat; each reads back
// byte-identical through ReadSectors, unallocated grains as zeros.
TEST(VMwareQemu, SubformatsReadBackIdentical) {
    if (!HaveQemuImg() || !imagetest::HaveFatTools()) GTEST_SKIP() << "qemu-img, mkfs.fat or mcopy missing";
    Session s;
    TempDir dir;
    ASSERT_TRUE(imagetest::MakeFatImage(dir.file("fat.img"), 16384, dir));
    const auto raw = ReadFile(dir.file("fat.img"));
    const int64_t sectors = int64_t(raw.size() / 512);
    for (const char* sub : {"monolithicSparse", "twoGbMaxExtentSparse", "monolithicFlat"}) {
        SCOPED_TRACE(sub);
        const std::string vmdk = dir.file(std::string(sub) + ".vmdk");
        ASSERT_EQ(testsupport::Run("qemu-img convert -f raw -O vmdk -o subformat=" + std::string(sub) + " '" + dir.file("fat.img") +
                      "' '" + vmdk + "' >/dev/null 2>&1"),
                  0);
        const int n = MountFile(vmdk);
        ASSERT_GE(n, 0) << Drives.ImageError;
        // A reference into Drives.List, used only within this round: the next round mounts another
        // disk and may move the list's elements.
        const TDriveInfo& d = Drives.List[size_t(n)];
        EXPECT_EQ(d.DriveType, dtVMware);
        EXPECT_EQ(d.SectorsCount, sectors);
        EXPECT_EQ(d.BytesPerSector, 512);
        // The read below passes -1 instead of a drive index, so the current drive has to be this
        // disk first.
        Drives.Current = n;
        EXPECT_EQ(imagetest::ReadAll(vmdk, sectors, -1), raw);
        const TVMwareInfo* vm = InfoOf(vmdk);
        ASSERT_NE(vm, nullptr);
        // Without at least one hole, the comparison above would say nothing about how unallocated
        // grains are read. Location 0 marks such a run. A flat disk has no grain map, so its
        // single extent is checked for the Flat mark instead.
        if (std::string(sub) != "monolithicFlat") {
            // The FAT image is mostly empty: qemu-img leaves those grains unallocated.
            bool hole = false;
            for (const TVMwareFile& f : vm->Files)
                for (const TVMwareGrain& g : f.Grains) hole = hole || g.Location == 0;
            EXPECT_TRUE(hole);
        } else {
            ASSERT_EQ(vm->Files.size(), 1u);
            EXPECT_TRUE(vm->Files[0].Flat);
        }
    }
}

// A 5 GiB disk split in 2 GiB extents: data at the start, across the first extent
// boundary and at the end come back from the right extents.
TEST(VMwareQemu, SplitExtentsAcrossBoundaries) {
    if (!HaveQemuImg()) GTEST_SKIP() << "qemu-img missing";
    Session s;
    TempDir dir;
    const int64_t total = int64_t(5) << 30;
    const std::string rawPath = dir.file("big.raw");
    // The comma operator creates the empty file first, because truncate does not create one. It
    // then stretches the file to 5 GiB without writing data, so the unwritten parts read as zeros.
    ASSERT_EQ(::truncate((WriteFile(rawPath, std::string()), rawPath.c_str()), total), 0);
    const auto a = testsupport::RandomBytes(1 << 20, 1), b = testsupport::RandomBytes(1 << 20, 2),
               c = testsupport::RandomBytes(1 << 20, 3);
    const int64_t boundary = int64_t(2) << 30;
    const int fd = ::open(rawPath.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, a.data(), a.size(), 0), ssize_t(a.size()));
    // The block starts 300 KiB before the 2 GiB mark and is 1 MiB long, so 724 KiB of it land in
    // the second extent.
    ASSERT_EQ(::pwrite(fd, b.data(), b.size(), boundary - 300 * 1024), ssize_t(b.size()));
    ASSERT_EQ(::pwrite(fd, c.data(), c.size(), total - (1 << 20)), ssize_t(c.size()));
    ::close(fd);
    const std::string vmdk = dir.file("split.vmdk");
    ASSERT_EQ(testsupport::Run("qemu-img convert -f raw -O vmdk -o subformat=twoGbMaxExtentSparse '" + rawPath + "' '" + vmdk +
                  "' >/dev/null 2>&1"),
              0);
    ::unlink(rawPath.c_str());
    // The raw file is already deleted here, so the bytes compared below can come only from the
    // VMDK's files.
    const int n = MountFile(vmdk);
    ASSERT_GE(n, 0) << Drives.ImageError;
    EXPECT_EQ(Drives.List[size_t(n)].SectorsCount, total / 512);
    const TVMwareInfo* vm = InfoOf(vmdk);
    ASSERT_NE(vm, nullptr);
    // 5 GiB in pieces of at most 2 GiB makes extents of 2, 2 and 1 GiB.
    ASSERT_EQ(vm->Files.size(), 3u);
    EXPECT_EQ(vm->Files[1].StartingSector, boundary / 512);
    // The descriptor and every extent file are what the drive reads: the check every saving
    // makes before it writes a file refuses each of them (by another name too), and no other.
    for (const TVMwareFile& f : vm->Files) EXPECT_TRUE(IsSourceOfSomeDrive(f.strPath)) << f.strPath;
    EXPECT_TRUE(IsSourceOfSomeDrive(vmdk));
    // A symbolic link with an unrelated name and extension reaches the last extent. Comparing path
    // strings would miss it; the file behind the name has to be compared.
    ASSERT_EQ(::symlink(vm->Files[2].strPath.c_str(), dir.file("last-extent.iso").c_str()), 0);
    EXPECT_TRUE(IsSourceOfSomeDrive(dir.file("last-extent.iso")));
    WriteFile(dir.file("other.iso"), std::string("x"));
    EXPECT_FALSE(IsSourceOfSomeDrive(dir.file("other.iso")));

    // Both arguments must be multiples of 512, since the divisions drop any remainder and the tail
    // of the buffer would keep its 0xCC. The return value of ReadSectors is ignored because the
    // callers compare the whole content, and the fill keeps an untouched buffer from passing as
    // zeros.
    auto readAt = [&](int64_t byte, size_t count) {
        std::vector<uint8_t> out(count, 0xCC);
        ReadSectors(vmdk, uint64_t(byte / 512), int(count / 512), out.data(), 512, n);
        return out;
    };
    EXPECT_EQ(readAt(0, a.size()), a);
    EXPECT_EQ(readAt(boundary - 300 * 1024, b.size()), b);
    EXPECT_EQ(readAt(total - (1 << 20), c.size()), c);
    // 3 GiB lies inside the second extent, well past the 724 KiB written there, so this stretch
    // was never allocated.
    const auto gap = readAt(int64_t(3) << 30, 1 << 16);
    EXPECT_EQ(std::count(gap.begin(), gap.end(), 0), 1 << 16);
}

TEST(VMwareQemu, CompressedGrainsAreRefused) {
    if (!HaveQemuImg()) GTEST_SKIP() << "qemu-img missing";
    Session s;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.file("r.raw"), testsupport::RandomBytes(1 << 20, 8)));
    ASSERT_EQ(testsupport::Run("qemu-img convert -f raw -O vmdk -o subformat=streamOptimized '" + dir.file("r.raw") + "' '" +
                  dir.file("s.vmdk") + "' >/dev/null 2>&1"),
              0);
    // A refused mount must leave nothing behind: no drive in the list, and no VMware entry from
    // the part of the work done before the compression was noticed. The user is told exactly once.
    EXPECT_FALSE(Drives.Mount(dir.file("s.vmdk")));
    EXPECT_EQ(Drives.Count(), 0);
    EXPECT_TRUE(Drives.VMwares.empty());
    EXPECT_EQ(s.Prompts.size(), 1u);
    EXPECT_NE(Drives.ImageError.find("compressed"), std::string::npos) << Drives.ImageError;
}

// Published sample disks, checked against the sha256 of their raw form.
TEST(VMwareSamples, PublicDisksMatchTheirReference) {
    const std::string data = TestData();
    if (data.empty()) GTEST_SKIP() << "the shared test images are not on this machine";
    Session s;
    TempDir dir;
    const std::string rs = data + "/public/vmdk-rs/";
    ASSERT_EQ(testsupport::Run("gunzip -c '" + rs + "monolithicSparse.vmdk.gz' > '" + dir.file("monolithicSparse.vmdk") + "'"), 0);
    // The descriptor names its extent by file name, so the unpacked extent has to sit beside the
    // copied descriptor under exactly that name.
    ASSERT_EQ(testsupport::Run("cp '" + rs + "twoGbMaxExtentSparse.vmdk' '" + dir.path() + "/' && gunzip -c '" + rs +
                  "twoGbMaxExtentSparse-s001.vmdk.gz' > '" + dir.file("twoGbMaxExtentSparse-s001.vmdk") + "'"),
              0);
    ASSERT_EQ(testsupport::Run("cp '" + rs + "vmfs_thick.vmdk' '" + dir.path() + "/' && gunzip -c '" + rs +
                  "vmfs_thick-flat.vmdk.gz' > '" + dir.file("vmfs_thick-flat.vmdk") + "'"),
              0);
    // The first two samples share one digest because they hold the same 10 MiB disk in different
    // layouts, so the layout must make no difference to what is read.
    struct Sample {
        const char* name;
        int64_t bytes;
        const char* sha;
    } samples[] = {
        {"monolithicSparse.vmdk", 10485760, "a3bcf05f07a1c06a3380eeca8571f0efb2b85afafa1e21662b8cad436d1f7727"},
        {"twoGbMaxExtentSparse.vmdk", 10485760, "a3bcf05f07a1c06a3380eeca8571f0efb2b85afafa1e21662b8cad436d1f7727"},
        {"vmfs_thick.vmdk", 2097152, "8d43c795d24bce01b49f92744f934c1072210dcac170bb1c83a5aa56df46ab7d"},
    };
    for (const Sample& sm : samples) {
        SCOPED_TRACE(sm.name);
        const int n = MountFile(dir.file(sm.name));
        ASSERT_GE(n, 0) << Drives.ImageError;
        EXPECT_EQ(Drives.List[size_t(n)].SectorsCount * 512, sm.bytes);
        EXPECT_EQ(Sha256(imagetest::ReadAll(dir.file(sm.name), sm.bytes / 512, n), dir), sm.sha);
    }
    // Stream-optimised samples hold compressed grains: refused with a message.
    s.Prompts.clear();
    EXPECT_FALSE(Drives.Mount(rs + "streamOptimized.vmdk"));
    EXPECT_EQ(s.Prompts.size(), 1u);
}

// A disk split in three extents with an NTFS partition across the first boundary: each
// partition's bytes equal the stand-alone image it was made from.
TEST(VMwareSamples, SplitDiskPartitionsMatchTheirSources) {
    const std::string data = TestData();
    // The derived images are checked apart from TestData's probe, which looks only at the public
    // ones. A negative size means the file is not there.
    if (data.empty() || TDrives::GetFileSizeByName(data + "/derived/split-vmdk/split3.vmdk") < 0)
        GTEST_SKIP() << "the shared test images are not on this machine";
    Session s;
    TempDir dir;
    const std::string sv = data + "/derived/split-vmdk/";
    // The paths in the loop stand in double quotes because the shell must expand $i; single quotes
    // would keep it as text.
    ASSERT_EQ(testsupport::Run("cp '" + sv + "split3.vmdk' '" + dir.path() + "/' && for i in 1 2 3; do gunzip -c \"" + sv +
                  "split3-s00$i.vmdk.gz\" > \"" + dir.path() + "/split3-s00$i.vmdk\"; done"),
              0);
    const std::string vmdk = dir.file("split3.vmdk");
    const int n = MountFile(vmdk);
    ASSERT_GE(n, 0) << Drives.ImageError;
    EXPECT_EQ(Drives.List[size_t(n)].SectorsCount * 512, int64_t(4831838208));
    std::vector<uint8_t> mbr(512);
    ReadSectors(vmdk, 0, 1, mbr.data(), 512, n);
    // The four bytes at offset 440 of an MBR are the disk signature, stored with the low byte
    // first.
    EXPECT_EQ(ReadUnsignedLE(mbr, 440, 4), 0x12345678u);
    // Starts and lengths are in sectors. The second partition runs from sector 4188160 to 4200191,
    // so its byte offsets pass 2^31 midway. The third starts at sector 8388608, which is byte 2^32
    // exactly. Offsets held in 32 bits would therefore break these two.
    struct Part {
        int64_t start, sectors;
        const char* sha;
    } parts[] = {
        {2048, 12032, "e6f1f3bc53d426ae6f81b2d7b75598bc95f7447853e38b8f9ca1d1b65f7b3512"},
        {4188160, 12032, "4138cc42148e3381e3c66eb50090f4a30416ae8c20247c2b9bad27cf8c764d88"},
        {8388608, 20096, "9c43d6a2dd5132cf6afc29e5c644cde0cb747c64998a68e73f2efb787887b126"},
    };
    for (const Part& p : parts) {
        std::vector<uint8_t> bytes(size_t(p.sectors) * 512);
        ReadSectors(vmdk, uint64_t(p.start), int(p.sectors), bytes.data(), 512, n);
        EXPECT_EQ(Sha256(bytes, dir), p.sha) << p.start;
    }
}

// Scans pass over what a VMware disk holds in no extent file (grains never written, a zero
// extent) without reading it, and find what they find on the raw disk: the carved files of a
// sparse disk equal those of its raw image, and a descriptor that adds 1 TiB of zero extent
// behind it is carved to its end with the same files.
TEST(VMwareQemu, StretchesWithoutExtentAreSkippedAlike) {
    if (!HaveQemuImg() || !testsupport::HaveTool("convert")) GTEST_SKIP() << "qemu-img or convert missing";
    Session s;
    TempDir dir;
    const std::string raw = dir.file("raw.img");
    // 24 MiB: random bytes in a few places, a picture at sector 20000 and one at 40000, zeros
    // elsewhere (unallocated grains in the sparse copy).
    ASSERT_EQ(testsupport::Run("truncate -s 24M '" + raw + "' && convert -size 64x64 plasma:fractal '" +
                               dir.file("a.png") + "' && convert -size 48x48 plasma:fractal '" + dir.file("b.jpg") +
                               "' && dd if='" + dir.file("a.png") + "' of='" + raw +
                               "' bs=512 seek=20000 conv=notrunc status=none && dd if='" + dir.file("b.jpg") +
                               "' of='" + raw + "' bs=512 seek=40000 conv=notrunc status=none"),
              0);
    // The image is read back after dd has placed the pictures, then patched in memory and written
    // out whole. The noise covers sectors 100 to 399 and 30000 to 30039, clear of both pictures.
    std::vector<uint8_t> bytes = ReadFile(raw);
    const std::vector<uint8_t> noise = testsupport::RandomBytes(300 * 512, 5);
    std::memcpy(bytes.data() + 100 * 512, noise.data(), noise.size());
    std::memcpy(bytes.data() + 30000 * 512, noise.data(), 40 * 512);
    ASSERT_TRUE(WriteFile(raw, bytes));
    const std::string vmdk = dir.file("sparse.vmdk");
    ASSERT_EQ(testsupport::Run("qemu-img convert -f raw -O vmdk -o subformat=monolithicSparse '" + raw + "' '" + vmdk +
                               "' >/dev/null 2>&1"),
              0);
    const int64_t sectors = int64_t(bytes.size() / 512);
    // The sparse disk made above serves as the first extent, found by its bare name in the same
    // folder. It has 24 MiB / 512 = 49152 sectors, and the ZERO extent fills the rest up to 2^31
    // sectors, which is 1 TiB. That line carries no file name, as there is no file behind it.
    ASSERT_TRUE(WriteFile(dir.file("huge.vmdk"), "# Disk DescriptorFile\nversion=1\n\n# Extent description\nRW " +
                                                      std::to_string(sectors) + " SPARSE \"sparse.vmdk\"\nRW " +
                                                      std::to_string((int64_t(1) << 31) - sectors) + " ZERO\n\n"));
    // Mounts one image, carves it and lists the name, first cluster and size of what was found.
    // The lists are compared as they are, so the order of the finds counts too. A failed mount is
    // reported with EXPECT and an early return, because ASSERT cannot leave a function that
    // returns a value.
    auto carve = [&](const std::string& path) {
        Files.List.clear();
        const int n = MountFile(path);
        EXPECT_GE(n, 0) << Drives.ImageError;
        std::vector<std::string> out;
        if (n < 0) return out;
        Drives.Current = n;
        // The run flag is raised only for the length of the scan.
        IsAnalysing = true;
        DeepAnalyseDrive(n);
        IsAnalysing = false;
        for (const TFile& f : Files.List)
            if (f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder)
                out.push_back(f.FileInfo.strName + " " + std::to_string(f.FileInfo.FirstCluster) + " " +
                              std::to_string(f.FileInfo.aSize));
        // The strings in out are copies, so the engine's state can be reset before they are
        // returned.
        Session::Reset();
        return out;
    };
    const std::vector<std::string> fromRaw = carve(raw);
    // Both pictures must be found on the raw disk; otherwise the comparisons below could pass on
    // empty lists.
    EXPECT_GE(fromRaw.size(), 2u);
    EXPECT_EQ(carve(vmdk), fromRaw);
    EXPECT_EQ(carve(dir.file("huge.vmdk")), fromRaw);

    // Where the sparse disk holds nothing, the count of known zeros; where it holds a grain, none.
    ASSERT_GE(MountFile(dir.file("huge.vmdk")), 0);
    // Sector 20000 holds the first picture, so its grain is allocated and no sector there is known
    // to be zero. Sector 10000 lies in an untouched stretch, where only a count above zero is
    // required.
    EXPECT_EQ(Drives.KnownZeroSectors(dir.file("huge.vmdk"), 20000, 1000), 0);
    EXPECT_GT(Drives.KnownZeroSectors(dir.file("huge.vmdk"), 10000, 1000), 0);
    // Asks for 2^40 sectors from the start of the ZERO extent. The answer stops at the end of the
    // disk: 2147483648 - 49152 = 2147434496 sectors.
    EXPECT_EQ(Drives.KnownZeroSectors(dir.file("huge.vmdk"), sectors, int64_t(1) << 40), (int64_t(1) << 31) - sectors);
}
