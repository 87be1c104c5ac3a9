// Where an output folder lies: its nearest existing ancestor and device, and whether files
// written there may overwrite a drive's source (a device node of the same device or of its
// whole disk may; an image file beside the folder never does).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>

#include "TestSupport.h"
#include "platform/pVolumes.h"

using namespace davensil::platform;

TEST(Volumes, NearestExistingAncestor) {
    testsupport::TempDir dir;
    const std::string root = dir.file("");
    const std::string base = root.substr(0, root.find_last_not_of('/') + 1);
    EXPECT_EQ(NearestExistingPath(base + "/not/yet/made"), base);
    EXPECT_EQ(NearestExistingPath(base + "/"), base);
    EXPECT_EQ(NearestExistingPath("relative/path"), "");
    EXPECT_EQ(NearestExistingPath(""), "");
    uint64_t a = 0, b = 1;
    ASSERT_TRUE(DeviceOfPath(base + "/not/yet/made", a));
    ASSERT_TRUE(DeviceOfPath(base, b));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(DeviceOfPath("relative", a));
}

TEST(Volumes, ImageFilesAreNeverOverwritten) {
    testsupport::TempDir dir;
    const std::string image = dir.file("disk.img");
    std::ofstream(image) << "image";
    uint64_t folder = 0;
    ASSERT_TRUE(DeviceOfPath(dir.file("out"), folder));
    uint64_t device = 0;
    bool isBlock = true;
    ASSERT_TRUE(DeviceOfSource(image, device, isBlock));
    EXPECT_FALSE(isBlock);
    EXPECT_EQ(device, folder);
    EXPECT_FALSE(FolderDeviceOverwritesSource(folder, image));
    EXPECT_FALSE(FolderDeviceOverwritesSource(folder, dir.file("missing.img")));
    EXPECT_FALSE(IsPathOnFat(dir.file("out")));
}

TEST(Volumes, TheDeviceNodeOfTheFoldersDeviceIsOverwritten) {
    testsupport::TempDir dir;
    uint64_t folder = 0;
    ASSERT_TRUE(DeviceOfPath(dir.file("out"), folder));
    const std::string node = dir.file("disk");
    if (::mknod(node.c_str(), S_IFBLK | 0600, folder) != 0) GTEST_SKIP() << "mknod needs root";
    EXPECT_TRUE(FolderDeviceOverwritesSource(folder, node));
    // A folder on another device (1:3 is no block device) is safe.
    EXPECT_FALSE(FolderDeviceOverwritesSource(makedev(1, 3), node));
}
