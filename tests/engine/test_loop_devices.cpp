// A loop device attached (read-only) to a FAT image: the machine's enumeration lists it like
// any other disk, with its whole-disk volume named by its kernel name and read through its
// device node, and the device can be opened as an image with the device's own size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "fat_fixture.h"
#include "platform/pDevices.h"
#include "platform/pVolumes.h"
#include "saving/uSaveToFolder.h"

using namespace fattest;
using testsupport::TempDir;

namespace {

class LoopDevice : public ::testing::Test {
protected:
    TempDir dir;
    std::string image, node, kernelName;
    std::string savedRoot;

    void SetUp() override {
        if (!HaveFatTools() || !testsupport::HaveTool("losetup")) GTEST_SKIP() << "mkfs.fat, mtools or losetup missing";
        UseUtc();
        image = dir.file("vol.img");
        testsupport::WriteFile(dir.file("ONE.TXT"), std::string("first file\n"));
        testsupport::WriteFile(dir.file("TWO.BIN"), testsupport::RandomBytes(70000, 3));
        ASSERT_EQ(testsupport::Run("mkfs.fat -C -F 16 -n LOOPVOL '" + image + "' 16384 >/dev/null && mcopy -i '" +
                                   image + "' '" + dir.file("ONE.TXT") + "' '" + dir.file("TWO.BIN") + "' ::"),
                  0);
        node = testsupport::RunOutput("losetup -r -f --show '" + image + "' 2>/dev/null");
        while (!node.empty() && (node.back() == '\n' || node.back() == ' ')) node.pop_back();
        if (node.rfind("/dev/", 0) != 0) {
            node.clear();
            GTEST_SKIP() << "no loop device can be attached here (needs root and /dev/loop-control)";
        }
        kernelName = node.substr(5);
        // The machine's own devices, not a fixture folder.
        savedRoot = davensil::platform::FixtureRoot();
        davensil::platform::SetDeviceRoot("");
        Drives.Clear();
        Files.List.clear();
    }
    void TearDown() override {
        Drives.Clear();
        Files.List.clear();
        CloseDrive();
        if (!node.empty()) testsupport::Run("losetup -d '" + node + "'");
        davensil::platform::SetDeviceRoot(savedRoot);
    }

    std::set<std::string> FoundNames(int drive) {
        Drives.GetInfo(drive, true, false, false);
        Analyse(drive);
        std::set<std::string> out;
        for (const auto& [path, index] : Listing()) out.insert(path);
        return out;
    }
};

}  // namespace

TEST_F(LoopDevice, ListedAmongTheDisksAndAnalysed) {
    bool disk = false;
    for (const auto& d : davensil::platform::EnumerateBlockDevices())
        if (d.kernelName == kernelName && d.isDisk) {
            disk = true;
            EXPECT_EQ(d.node, node);
            EXPECT_TRUE(d.readable);
            EXPECT_EQ(d.size512, 16384u * 2);
        }
    EXPECT_TRUE(disk) << kernelName << " is not listed as a disk";

    Drives.Fill();
    int volume = -1, physical = -1;
    for (int n = 0; n < Drives.Count(); ++n) {
        const TDriveInfo& d = Drives.List[size_t(n)];
        if (d.DriveLetter != kernelName) continue;
        if (Drives.IsPhysical(n)) physical = n;
        else volume = n;
    }
    ASSERT_GE(physical, 0) << kernelName << " is not among the disks";
    ASSERT_GE(volume, 0) << kernelName << "'s file system is not among the volumes";
    EXPECT_EQ(Drives.List[size_t(physical)].Drive, node);
    EXPECT_EQ(Drives.List[size_t(volume)].Drive, node);
    EXPECT_EQ(Drives.List[size_t(volume)].DriveSystem, dsFAT16);
    EXPECT_EQ(FoundNames(volume), (std::set<std::string>{"/ONE.txt", "/TWO.bin"}));
}

TEST_F(LoopDevice, OpenedAsAnImageWithTheDevicesSize) {
    std::vector<std::string> prompts;
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
        prompts.push_back(text);
        return TPromptResult::Ok;
    };
    ASSERT_TRUE(Drives.Mount(node));
    EXPECT_TRUE(prompts.empty());
    const int n = Drives.Count() - 1;
    EXPECT_EQ(Drives.List[size_t(n)].DriveType, dtPartitionImage);
    EXPECT_EQ(Drives.List[size_t(n)].DriveSystem, dsFAT16);
    EXPECT_EQ(Drives.List[size_t(n)].Caption, kernelName);
    EXPECT_EQ(FoundNames(n), (std::set<std::string>{"/ONE.txt", "/TWO.bin"}));
    EXPECT_EQ(Drives.List[size_t(n)].SectorsCount, 16384 * 2);
    // The same device again is the image already open.
    EXPECT_FALSE(Drives.Mount(node));
    EXPECT_EQ(Drives.Count(), n + 1);
    EXPECT_EQ(prompts.size(), 1u);
    OnPrompt = nullptr;
}

// The file a loop device stands on is what a drive of that device reads: the check every
// saving makes before it writes a file (an ISO image, a burn onto a file, a replaced file)
// refuses it by any name, and no other file. A partition of a partitioned loop device leads
// to the same file.
TEST_F(LoopDevice, TheFileBehindItIsNeverAWriteTarget) {
    ASSERT_TRUE(Drives.Mount(node));
    const std::string hard = dir.file("hard.img");
    ASSERT_EQ(::link(image.c_str(), hard.c_str()), 0);
    EXPECT_TRUE(IsSourceOfSomeDrive(image));
    EXPECT_TRUE(IsSourceOfSomeDrive(hard));
    EXPECT_TRUE(IsSourceOfSomeDrive(node));
    EXPECT_FALSE(IsSourceOfSomeDrive(dir.file("ONE.TXT")));

    const std::string disk = dir.file("disk.img");
    ASSERT_EQ(testsupport::Run("truncate -s 8M '" + disk + "' && printf 'start=2048, type=83\\n' | sfdisk -q '" + disk +
                               "' >/dev/null 2>&1"),
              0);
    std::string parted = testsupport::RunOutput("losetup -r -P -f --show '" + disk + "' 2>/dev/null");
    while (!parted.empty() && (parted.back() == '\n' || parted.back() == ' ')) parted.pop_back();
    if (parted.rfind("/dev/", 0) != 0) GTEST_SKIP() << "no partitioned loop device can be attached here";
    struct Detach {
        std::string node;
        ~Detach() { testsupport::Run("losetup -d '" + node + "'"); }
    } detach{parted};
    // The kernel adds the partition on its own time (and not at all where it does not scan
    // loop devices for partitions).
    const std::string partDev = "/sys/class/block/" + parted.substr(5) + "p1/dev";
    unsigned maj = 0, min = 0;
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(partDev);
        char colon = 0;
        if (in >> maj >> colon >> min && colon == ':') break;
        maj = min = 0;
        ::usleep(5000);
    }
    struct stat whole {};
    ASSERT_EQ(::stat(parted.c_str(), &whole), 0);
    std::vector<dev_t> devices = {whole.st_rdev};
    if (maj != 0) devices.push_back(makedev(maj, min));
    for (const dev_t dev : devices) {
        struct stat backing {}, file {};
        const std::string named = davensil::platform::LoopBackingFile(dev);
        ASSERT_EQ(::stat(named.c_str(), &backing), 0) << named;
        ASSERT_EQ(::stat(disk.c_str(), &file), 0);
        EXPECT_TRUE(backing.st_dev == file.st_dev && backing.st_ino == file.st_ino) << named;
    }
    // A device that stands on no file.
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_EQ(davensil::platform::LoopBackingFile(null.st_rdev), "");
    if (maj == 0) std::printf("note: the kernel lists no partition of %s: the partition was not tried\n", parted.c_str());
}
