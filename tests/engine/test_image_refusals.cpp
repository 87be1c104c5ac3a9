// Why an image is not opened: each refusal names its real cause in the interface language
// (a file too small, something that is neither a file nor a block device, a file that cannot
// be opened or whose every read fails, a VMware extent that is refused and why, another
// program's image format that keeps the disk in blocks of its own), and adds no drive. A
// fixed VHD, the disk's bytes and a footer, is read as the raw image it is.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "engine/ImageTestSupport.h"
#include "engine/fat_fixture.h"
#include "fixtures/FixtureImages.h"
#include "platform/pReadFaults.h"

using imagetest::Session;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The interface texts as the program shows them, not the test session's stand-ins.
struct EnglishSession : Session {
    EnglishSession() {
        setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 1);
        EXPECT_TRUE(LoadLanguage("English"));
    }
    ~EnglishSession() { davensil::platform::SetReadFaults(""); }
};

// A sector whose first bytes are a master boot record's signature: a whole-disk image.
std::vector<uint8_t> DiskBytes(size_t sectors) {
    std::vector<uint8_t> d(sectors * 512, 0);
    d[510] = 0x55;
    d[511] = 0xAA;
    return d;
}

}  // namespace

TEST(ImageRefusals, EachMessageNamesItsCause) {
    EnglishSession s;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.file("small.img"), std::vector<uint8_t>(511, 1)));
    ASSERT_EQ(::mkfifo(dir.file("pipe.img").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.img").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(dir.file("unreadable.img"), DiskBytes(128)));
    ASSERT_TRUE(WriteFile(dir.file("locked.img"), DiskBytes(128)));
    ASSERT_TRUE(davensil::platform::SetReadFaults("unreadable.img=all;locked.img=open"));
    struct Case {
        std::string Path;
        std::string Message;
    };
    const Case cases[] = {
        {dir.file("small.img"), "The file small.img is too small to be a disk image."},
        // Neither a file nor a block device: no disk image, said by its kind, and never read
        // (/dev/zero and /dev/urandom would give bytes for ever).
        {dir.file("pipe.img"), dir.file("pipe.img") + " is not a disk image: it is a named pipe (neither a file nor a block device)."},
        {dir.file("folder.img"), dir.file("folder.img") + " is not a disk image: it is a folder (neither a file nor a block device)."},
        {"/dev/null", "/dev/null is not a disk image: it is a character device (neither a file nor a block device)."},
        {"/dev/zero", "/dev/zero is not a disk image: it is a character device (neither a file nor a block device)."},
        {"/dev/urandom", "/dev/urandom is not a disk image: it is a character device (neither a file nor a block device)."},
        {dir.file("unreadable.img"),
         "The disk image unreadable.img cannot be opened: its first sector cannot be read (Input/output error)."},
        {dir.file("locked.img"),
         "The disk image locked.img cannot be opened: it cannot be opened for reading (Permission denied)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        s.Prompts.clear();
        EXPECT_FALSE(Drives.Mount(c.Path));
        EXPECT_EQ(s.Prompts, std::vector<std::string>{c.Message});
        EXPECT_EQ(Drives.Count(), 0);
    }
    // Without the faults the same files open.
    davensil::platform::SetReadFaults("");
    EXPECT_TRUE(Drives.Mount(dir.file("unreadable.img")));
    EXPECT_TRUE(Drives.Mount(dir.file("locked.img")));
}

TEST(ImageRefusals, RefusedVMwareExtentsAreNamedWithTheReason) {
    EnglishSession s;
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("vm").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("vm/folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.file("vm/pipe.vmdk").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.file("vm/nowhere").c_str(), dir.file("vm/dangling.vmdk").c_str()), 0);
    ASSERT_TRUE(WriteFile(dir.file("outside.vmdk"), std::string("x")));
    struct Case {
        std::string Extent;
        std::string Why;
    };
    std::vector<Case> cases = {
        {dir.file("outside.vmdk"), "is given by an absolute path, not by a name in the disk's folder"},
        {"../outside.vmdk", "leads out of the disk's folder"},
        {"folder/../../outside.vmdk", "leads out of the disk's folder"},
        {"pipe.vmdk", "is a named pipe"},
        {"folder", "is a folder"},
        {"dangling.vmdk", "is a link that leads nowhere"},
        {"self.vmdk", "is the disk's own descriptor file"},
    };
    for (const char* type : {"SPARSE", "FLAT"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.Extent);
            // Each descriptor under the name its own case gives it, so "self.vmdk" names itself.
            const std::string desc = dir.file("vm/self.vmdk");
            ::unlink(desc.c_str());
            ASSERT_TRUE(WriteFile(desc, "# Disk DescriptorFile\nversion=1\n# Extent description\nRW 2048 " +
                                            std::string(type) + " \"" + c.Extent + "\"\n"));
            s.Prompts.clear();
            EXPECT_FALSE(Drives.Mount(desc));
            EXPECT_EQ(s.Prompts, std::vector<std::string>{"The disk image self.vmdk cannot be opened: its extent \"" +
                                                          c.Extent + "\" " + c.Why + "."});
            EXPECT_EQ(Drives.Count(), 0);
            EXPECT_TRUE(Drives.VMwares.empty());
        }
    }
}

TEST(ImageRefusals, AVMwareExtentThatIsADeviceIsNamed) {
    EnglishSession s;
    TempDir dir;
    if (::mknod(dir.file("node.vmdk").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "a device node cannot be made here (" << std::strerror(errno) << ")";
    const std::string desc = dir.file("disk.vmdk");
    ASSERT_TRUE(WriteFile(desc, std::string("# Extent description\nRW 2048 FLAT \"node.vmdk\" 0\n")));
    EXPECT_FALSE(Drives.Mount(desc));
    EXPECT_EQ(s.Prompts,
              std::vector<std::string>{"The disk image disk.vmdk cannot be opened: its extent \"node.vmdk\" is a device."});
    EXPECT_EQ(Drives.Count(), 0);
}

// Dynamic and differencing VHDs, VHDX and VDI images, QEMU's QCOW, QCOW2 and QED disks and
// their overlays, Parallels, Bochs and cloop images, told by their own headers whatever their
// names: read as plain bytes an 80 MiB disk looked like a disk of a few KiB holding nothing.
// Each is refused by its format with the formats that are read.
TEST(ImageRefusals, ImagesOfOtherFormatsAreNamedByTheirFormat) {
    EnglishSession s;
    TempDir dir;
    // QEMU's images are written by qemu-img itself.
    const bool haveQemu = testsupport::HaveTool("qemu-img");
    ASSERT_EQ(fixtures::MakeForeignImages(dir.path()), 0);
    ASSERT_EQ(testsupport::Run("cp " + fixtures::Quote(dir.file("dynamic.vhd")) + " " + fixtures::Quote(dir.file("card.img"))), 0);
    const std::string reads = ", a format the program does not read. It reads raw disk images (a fixed VHD too), its own "
                              "compressed images (.dsk) and VMware disks (.vmdk).";
    const struct {
        const char* File;
        const char* Kind;
        bool ByQemu = false;
    } cases[] = {
        {"dynamic.vhd", "a dynamic VHD disk"},
        {"dynamic-cut.vhd", "a dynamic VHD disk"},     // its footer lost: known by the copy at its start
        {"dynamic-nohead.vhd", "a dynamic VHD disk"},  // the copy lost: known by the footer
        {"card.img", "a dynamic VHD disk"},
        {"differencing.vhd", "a differencing VHD disk (it holds only the changes to another disk)"},
        {"disk.vhdx", "a VHDX disk"},
        {"disk.vdi", "a VDI disk"},
        {"disk.bochs", "a Bochs growing disk"},
        {"disk.cloop", "a cloop compressed image"},
        {"disk.qcow2", "a QCOW2 disk (QEMU)", true},
        {"disk-v2.qcow2", "a QCOW2 disk (QEMU)", true},
        {"qcow2.vmdk", "a QCOW2 disk (QEMU)", true},  // not read as a VMware disk by its name
        {"overlay.qcow2", "a QCOW2 overlay disk (QEMU; it holds only the changes to another disk, its backing file)", true},
        {"disk.qcow", "a QCOW disk (QEMU)", true},
        {"disk.qed", "a QED disk (QEMU)", true},
        {"overlay.qed", "a QED overlay disk (QEMU; it holds only the changes to another disk, its backing file)", true},
        {"disk.hds", "a Parallels expanding disk", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        if (c.ByQemu && !haveQemu) continue;
        s.Prompts.clear();
        EXPECT_FALSE(Drives.Mount(dir.file(c.File)));
        EXPECT_EQ(s.Prompts, std::vector<std::string>{"The disk image " + std::string(c.File) + " cannot be opened: it is " +
                                                      c.Kind + reads});
        EXPECT_EQ(Drives.Count(), 0);
        EXPECT_TRUE(Drives.ImageUnreadable);
    }
    if (!haveQemu) GTEST_SKIP() << "qemu-img is missing: QEMU's and Parallels' images were not tried";
}

// A fixed VHD is the disk's sectors followed by a 512-byte footer: mounted as a raw image,
// its volume is there and its files are found with their bytes.
TEST(ImageRefusals, AFixedVhdIsReadAsARawImage) {
    if (!imagetest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    EnglishSession s;
    TempDir dir;
    ASSERT_TRUE(imagetest::MakeFatImage(dir.file("volume.img"), 4096, dir));
    ASSERT_EQ(fixtures::MakeForeignImages(dir.path(), dir.file("volume.img")), 0);
    ASSERT_TRUE(Drives.Mount(dir.file("fixed.vhd")));
    EXPECT_TRUE(s.Prompts.empty());
    EXPECT_FALSE(Drives.ImageUnreadable);
    ASSERT_EQ(Drives.Count(), 1);
    EXPECT_EQ(Drives.List[0].DriveType, dtPartitionImage);
    EXPECT_TRUE(IsFATSystem(Drives.List[0].DriveSystem));
    Drives.GetInfo(0, false, false, false);
    Files.List.clear();
    fattest::Analyse(0);
    const std::map<std::string, int> found = fattest::Listing();
    for (const char* name : {"a.txt", "b.bin", "c.bin"}) {
        SCOPED_TRACE(name);
        const auto it = std::find_if(found.begin(), found.end(), [&](const auto& e) {
            return e.first.size() > 1 && strcasecmp(e.first.c_str() + 1, name) == 0;
        });
        ASSERT_NE(it, found.end());
        const std::vector<uint8_t> bytes = fattest::ReadBack(it->second, 65536);
        EXPECT_EQ(bytes, testsupport::ReadFile(dir.file(name)));
    }
}
