// Filling the drive list from the device table, run on fixture devices (a device root),
// arrival of new devices, the manifest and mountinfo readers, and system information.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "common/uSystemInfo.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "platform/pDevices.h"
#include "platform/pMediumIdentity.h"

using namespace testsupport;
namespace dp = davensil::platform;

namespace {

// The drive-list group a drive is counted in: 1 volumes, 2 floppy and removable volumes,
// 3 physical disks, 4 found partitions, 5 mounted images.
int GroupOf(int n) {
    // The order of the tests matters: a volume is split by floppy or removable first, then found
    // partitions and mounted images are picked out, and what none of the tests claims counts as a
    // physical disk.
    if (Drives.IsVolume(n)) return Drives.IsFloppy(n) || Drives.IsRemovable(n) ? 2 : 1;
    if (Drives.IsFound(n)) return 4;
    if (Drives.IsMounted(n)) return 5;
    return 3;
}

// Runs the global drive list on image files in a temporary folder instead of the machine's
// devices. Drives, e_Drives and the device root are process-wide, so SetUp puts known values in
// them and TearDown sets them back for the tests that follow.
class FixtureDevices : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("sfdisk") || !HaveTool("mkfs.fat")) GTEST_SKIP() << "sfdisk or mkfs.fat missing";
        // Captions are built from this table, so the expected ones hold whatever language was
        // loaded before. Entries left empty give empty text, which is why a size in a caption
        // shows no unit.
        savedDrives_ = e_Drives;
        e_Drives.assign(32, "");
        e_Drives[6] = "Local Disk";
        e_Drives[7] = "Removable Disk";
        e_Drives[18] = "Disk %d";
        e_Drives[23] = "Free %d on %d";
        Drives.Clear();
        dp::SetDeviceRoot(dir_.path());
    }
    // The root goes back to the empty string, which selects the machine's own devices, and the
    // list is emptied so that no entry still points into this test's folder.
    void TearDown() override {
        dp::SetDeviceRoot("");
        Drives.Clear();
        // The tests' callbacks capture local variables by reference. Left in place, one would
        // write to a dead vector the next time a drive is added.
        Drives.OnAdded = nullptr;
        e_Drives = savedDrives_;
    }
    // Runs a shell command inside the temporary folder, so image names can be relative. A failed
    // ASSERT here leaves this helper only: the failure is recorded but the calling test goes on.
    void Sh(const std::string& cmd) { ASSERT_EQ(testsupport::Run("cd '" + dir_.path() + "' && " + cmd + " >/dev/null 2>&1"), 0) << cmd; }

    // sda: 64 MiB fixed disk, two FAT16 partitions; sdb: 8 MiB removable stick, one FAT12.
    void MakeTwoDisks() {
        // 64 MiB are 131072 sectors of 512 bytes. The partitions take 2048 to 18431 and 18432 to
        // 34815, which leaves 34816 to the end unallocated.
        Sh("truncate -s 64M disk0.img");
        Sh("printf 'label: dos\\nstart=2048, size=16384, type=6\\nstart=18432, size=16384, type=6\\n' | sfdisk -q disk0.img");
        // The offset is in sectors but the last argument is in blocks of 1 KiB: 8192 blocks are
        // the partition's 16384 sectors. Two sectors per cluster give about 8000 clusters, above
        // the 4085 that FAT16 needs.
        Sh("mkfs.fat -F 16 -s 2 --offset 2048 -n SYSTEM disk0.img 8192");
        // No label is given here, so this volume's caption has to fall back to the general name in
        // e_Drives[6].
        Sh("mkfs.fat -F 16 -s 2 --offset 18432 disk0.img 8192");
        Sh("truncate -s 8M stick.img");
        // Without a size the partition runs to the end of the stick: 16384 - 2048 = 14336 sectors,
        // or the 7168 blocks of 1 KiB formatted below. Nothing stays free behind it, so the stick
        // adds no unallocated area to the list.
        Sh("printf 'label: dos\\nstart=2048, type=1\\n' | sfdisk -q stick.img");
        Sh("mkfs.fat -F 12 --offset 2048 -n STICK stick.img 7168");
        // Start and size are in units of 512 bytes and must agree with the partition tables
        // written above, as volumes are matched with them. The volume mounted at / is the one
        // expected to be the system volume; sdb has no model, so its name comes from the numbered
        // "Disk %d".
        WriteFile(dir_.file("devices.ini"),
                  "# two disks, three volumes\n"
                  "[sda]\nkind=disk\nfile=disk0.img\nmodel=Fixture Disk\nserial=FX-1\n\n"
                  "[sda1]\nkind=volume\nparent=sda\npartition=1\nstart=2048\nsize=16384\nmount=/\n\n"
                  "[sda2]\nkind=volume\nparent=sda\npartition=2\nstart=18432\nsize=16384\n\n"
                  "[sdb]\nkind=disk\nfile=stick.img\nremovable=1\n\n"
                  "[sdb1]\nkind=volume\nparent=sdb\npartition=1\nstart=2048\nsize=14336\nmount=media/stick\n");
    }

    TempDir dir_;
    TTextTable savedDrives_;
};

// Checks the whole result of one Fill: order, captions, types and ranges first, then the lookups
// that link volumes to their disks. The expected order is volumes of the system, unallocated
// areas, then the disks.
TEST_F(FixtureDevices, TwoDisksThreeVolumesFillTheList) {
    MakeTwoDisks();
    std::vector<int> added;
    Drives.OnAdded = [&](int n) { added.push_back(n); };
    Drives.Fill();

    // One expected list entry. The rows below are filled by position, so the order of these fields
    // must match theirs.
    struct Want {
        std::string caption, letter;
        int32_t type;
        int group;
        TReceivedType received;
        TDriveSystem system;
        int64_t first, count;
    };
    const std::string disk0 = dir_.file("disk0.img"), stick = dir_.file("stick.img");
    // The free area starts where the second partition ends, 18432 + 16384 = 34816, and takes the
    // remaining 96256 sectors. The 2048 sectors in front of the first partition get no entry of
    // their own.
    const Want want[] = {
        {"SYSTEM (sda1)", "sda1", dtFixedVolume, 1, rtBySystemAndMBR, dsFAT16, 2048, 16384},
        {"Local Disk (sda2)", "sda2", dtFixedVolume, 1, rtBySystemAndMBR, dsFAT16, 18432, 16384},
        {"STICK (sdb1)", "sdb1", dtRemovableVolume, 2, rtBySystemAndMBR, dsFAT12, 2048, 14336},
        {"Free 1 on 1", "sda:free0", dtFixedVolume, 1, rtByUnallocatedSpace, dsUnknown, 34816, 131072 - 34816},
        {"Fixture Disk", "sda", dtFixedDisk, 3, rtUnknown, dsUnknown, 0, 131072},
        {"Disk 1 (8 )", "sdb", dtRemovableDisk, 3, rtUnknown, dsUnknown, 0, 16384},
    };
    // Must be fatal: the loop indexes want by the list's count and would run past the array if
    // more drives were listed.
    ASSERT_EQ(Drives.Count(), int(std::size(want)));
    for (int i = 0; i < Drives.Count(); ++i) {
        SCOPED_TRACE(i);
        const TDriveInfo& d = Drives.List[size_t(i)];
        const Want& w = want[i];
        // The stick's caption contains its formatted size, so it is not compared; its VolumeName
        // is checked after the loop instead.
        if (i != 5) {
            EXPECT_EQ(d.Caption, w.caption);
        }
        EXPECT_EQ(d.DriveLetter, w.letter);
        EXPECT_EQ(d.DriveType, w.type);
        EXPECT_EQ(GroupOf(i), w.group);
        EXPECT_EQ(d.ReceivedType, w.received);
        EXPECT_EQ(d.DriveSystem, w.system);
        EXPECT_EQ(d.DefaultSystem, w.system);
        EXPECT_EQ(d.FirstSector, w.first);
        EXPECT_EQ(d.SectorsCount, w.count);
        // A volume names the image of the disk it lies on, not a file of its own; its first sector
        // then places it within that image. Entries 2 and 5 belong to the stick.
        EXPECT_EQ(d.Drive, i == 2 || i == 5 ? stick : disk0);
        EXPECT_EQ(d.IsSystem, i == 0);
    }
    EXPECT_EQ(Drives.List[5].VolumeName, "Disk 1");
    EXPECT_EQ(Drives.List[4].Serial, "FX-1");
    EXPECT_EQ(Drives.List[4].DiskGeometry.MediaType, kMediaFixed);
    EXPECT_EQ(Drives.List[5].DiskGeometry.MediaType, kMediaRemovable);
    EXPECT_EQ(Drives.List[2].MountPoint, "media/stick");
    // The callback ran once for each drive, with the index the drive has in the finished list.
    EXPECT_EQ(added, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // Relations between the disks and what is read through them.
    int parent = -1;
    EXPECT_TRUE(Drives.GetParentPhysicalDriveNumber(1, parent));
    EXPECT_EQ(parent, 4);
    // The unallocated area at index 3 counts among the disk's volumes, while the stick's volume at
    // index 2 does not.
    EXPECT_EQ(Drives.GetPhysicalDriveVolumes(4, false), (std::vector<int>{0, 1, 3}));
    int disk = -1, part = -1;
    // Both numbers count from zero: sdb is the second disk, and partition=1 of the manifest comes
    // back as 0.
    EXPECT_TRUE(Drives.GetVolumeDiskNumber("sdb1", disk, part));
    EXPECT_EQ(disk, 1);
    EXPECT_EQ(part, 0);

    // The volume reads the partition's own boot sector through its disk.
    std::vector<uint8_t> boot = Drives.GetDriveData(0, 0, 512);
    // Sector 0 here is relative to the volume, so it is sector 2048 of the disk. The disk's own
    // sector 0 holds the partition table and would not be recognised as FAT16.
    ASSERT_EQ(boot.size(), 512u);
    EXPECT_EQ(TDrives::GetSystemByBootSector(boot, 0), dsFAT16);
    EXPECT_EQ(Drives.GetSize(2, false), 14336 * 512);

    // Free space of a mounted volume (the manifest's mount point is a folder of the root).
    ASSERT_EQ(testsupport::Run("mkdir -p '" + dir_.path() + "/media/stick'"), 0);
    // The mount point is a plain folder on the machine's own file system, so the amount can't be
    // foretold; it can only be checked to be above zero.
    EXPECT_GT(Drives.GetFreeSize(2, false), 0);
    EXPECT_EQ(Drives.GetFreeSize(1, false), 0);  // not mounted
}

// Checks that an arriving device is appended and the existing entries are left as they stand. The
// manifest is first cut down to one disk, then restored while a monitor watches it.
TEST_F(FixtureDevices, NewDeviceIsAddedOnArrivalAndNothingElseChanges) {
    MakeTwoDisks();
    // Start with the fixed disk only.
    std::vector<uint8_t> manifest = ReadFile(dir_.file("devices.ini"));
    std::string text(manifest.begin(), manifest.end());
    // Everything before the [sdb] section: the fixed disk and its two volumes. With the
    // unallocated area this makes the four entries expected below.
    const std::string firstDisk = text.substr(0, text.find("[sdb]"));
    WriteFile(dir_.file("devices.ini"), firstDisk);
    Drives.Fill();
    const int before = Drives.Count();
    ASSERT_EQ(before, 4);
    // A marker no listing would produce. If DeviceInserted rebuilt the list instead of adding to
    // it, the caption would be "SYSTEM (sda1)" again.
    Drives.List[0].Caption = "kept";

    dp::DeviceMonitor monitor;
    // The monitor must be running before the manifest is rewritten, or the change would go
    // unnoticed and the poll below would time out.
    ASSERT_TRUE(monitor.Start());
    WriteFile(dir_.file("devices.ini"), text);
    // Waits at most two seconds; a result of 1 means that the monitor's one descriptor became
    // readable.
    pollfd p{monitor.Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    // The first call reports the change and uses it up, so a second call right after it has
    // nothing to report.
    ASSERT_TRUE(monitor.TakeEvents());
    EXPECT_FALSE(monitor.TakeEvents());

    std::vector<int> added;
    // Set only after Fill, so the vector holds the arrivals alone.
    Drives.OnAdded = [&](int n) { added.push_back(n); };
    Drives.DeviceInserted();
    // The new volume still comes before its disk, but both go behind the old entries, so indexes
    // held elsewhere keep their meaning. After an arrival, volumes may therefore follow disks.
    ASSERT_EQ(Drives.Count(), before + 2);
    EXPECT_EQ(Drives.List[0].Caption, "kept");
    EXPECT_EQ(Drives.List[size_t(before)].DriveLetter, "sdb1");
    EXPECT_EQ(Drives.List[size_t(before) + 1].DriveLetter, "sdb");
    EXPECT_EQ(added, (std::vector<int>{before, before + 1}));

    // Nothing new: nothing added.
    Drives.DeviceInserted();
    EXPECT_EQ(Drives.Count(), before + 2);
}

// Checks that UpdateLanguage builds the captions of enumerated drives anew from e_Drives, while an
// image with a caption of its own keeps it.
TEST_F(FixtureDevices, LanguageChangeRenamesEnumeratedDrivesOnly) {
    MakeTwoDisks();
    Drives.Fill();
    TDriveInfo image;
    image.Drive = dir_.file("disk0.img");
    image.DriveType = dtDiskImage;
    image.Caption = "my image";
    Drives.Add(image, false);
    std::vector<std::pair<int, std::string>> changed;
    // The callback holds a reference to the local vector and TearDown does not reset it, so it is
    // cleared right after the call.
    Drives.OnPartRecDriveCaptionChanged = [&](int n, const std::string& c) { changed.push_back({n, c}); };
    e_Drives[6] = "Lokaler Datentraeger";
    e_Drives[23] = "Frei %d auf %d";
    Drives.UpdateLanguage();
    Drives.OnPartRecDriveCaptionChanged = nullptr;
    EXPECT_EQ(Drives.List[1].Caption, "Lokaler Datentraeger (sda2)");
    EXPECT_EQ(Drives.List[3].Caption, "Frei 1 auf 1");
    EXPECT_EQ(Drives.List[0].Caption, "SYSTEM (sda1)");
    EXPECT_EQ(Drives.List[6].Caption, "my image");
    // Six reports for the six enumerated drives, among them those whose text came out the same,
    // such as "SYSTEM (sda1)". The image at index 6 is not reported.
    EXPECT_EQ(changed.size(), 6u);
    EXPECT_EQ(changed[1], (std::pair<int, std::string>{1, "Lokaler Datentraeger (sda2)"}));
}

// Covers a file system that starts at sector 0 of a disk without partitions, and a volume with an
// image of its own and no parent disk.
TEST_F(FixtureDevices, UnpartitionedStickAndStandaloneVolume) {
    Sh("truncate -s 8M whole.img && mkfs.fat -F 12 -n WHOLE whole.img");
    Sh("truncate -s 8M part.img && mkfs.fat -F 16 -s 2 -n CRYPT part.img");
    // The last two sections name files outside the manifest's folder and are dropped. Three
    // entries remain: the stick as a volume, dm-0, and the stick once more as a disk.
    WriteFile(dir_.file("devices.ini"),
              "[sdc]\nkind=disk\nfile=whole.img\nremovable=1\nmodel=Stick\n"
              "[dm-0]\nkind=volume\nfile=part.img\n"
              "[evil]\nkind=volume\nfile=../../etc/passwd\n"
              "[evil2]\nkind=disk\nfile=/etc/passwd\n");
    Drives.Fill();
    ASSERT_EQ(Drives.Count(), 3);
    const TDriveInfo& whole = Drives.List[0];
    EXPECT_EQ(whole.Caption, "WHOLE (sdc)");
    EXPECT_EQ(whole.DriveType, dtRemovableVolume);
    EXPECT_EQ(whole.DriveSystem, dsFAT12);
    EXPECT_EQ(whole.Drive, dir_.file("whole.img"));
    EXPECT_EQ(whole.FirstSector, 0);
    const TDriveInfo& dm = Drives.List[1];
    EXPECT_EQ(dm.Caption, "CRYPT (dm-0)");
    // With no parent disk there is no partition table to confirm the volume, so it is marked as
    // known from the system alone, unlike the partitions of the two-disk fixture.
    EXPECT_EQ(dm.ReceivedType, rtBySystem);
    EXPECT_EQ(dm.Drive, dir_.file("part.img"));
    EXPECT_EQ(dm.DriveSystem, dsFAT16);
    EXPECT_EQ(Drives.List[2].DriveType, dtRemovableDisk);
}

TEST_F(FixtureDevices, MissingMediumAsksAndCanBeCancelled) {
    // A file of zero length plays a drive without a medium. The drive is listed all the same.
    Sh("truncate -s 0 empty.img");
    WriteFile(dir_.file("devices.ini"), "[sdd]\nkind=disk\nfile=empty.img\nremovable=1\n");
    Drives.Fill();
    ASSERT_EQ(Drives.Count(), 1);
    EXPECT_FALSE(Drives.IsDiskIn(0, false));
    int asked = 0;
    // Stands in for the user's answer. The file is given a size before Ok is returned, so the
    // check that follows the prompt finds a medium; asked stays at 1, which shows that no second
    // prompt was needed.
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string&) {
        if (++asked == 1) testsupport::Run("truncate -s 1M '" + dir_.file("empty.img") + "'");  // the user inserts it
        return TPromptResult::Ok;
    };
    EXPECT_TRUE(Drives.IsDiskIn(0, true));
    EXPECT_EQ(asked, 1);
    OnPrompt = nullptr;
}

// A sysfs block class built in a folder: which devices stand in the table, in which order,
// with which parents, units and mount points.
TEST(DeviceTable, SysfsTreeFiltersAndOrders) {
    TempDir dir;
    const std::string root = dir.path();
    // Makes one device as sysfs lays it out: a folder of attribute files, nested in the disk's
    // folder for a partition, and a link to it in the flat class/block. The queue and device
    // folders are made up front because attribute keys may lead into them.
    auto dev = [&](const std::string& path, const std::string& majmin, uint64_t size,
                   std::vector<std::pair<std::string, std::string>> attrs) {
        const std::string full = root + "/devices/" + path;
        ASSERT_EQ(testsupport::Run("mkdir -p '" + full + "/queue' '" + full + "/device' '" + root + "/class/block'"), 0);
        // Takes the part behind the last slash. For a path without one, rfind gives npos, and npos
        // + 1 wraps to 0, so the whole path is the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        WriteFile(full + "/dev", majmin + "\n");
        WriteFile(full + "/size", std::to_string(size) + "\n");
        WriteFile(full + "/uevent", "MAJOR=1\nDEVNAME=" + name + "\n");
        for (const auto& [k, v] : attrs) WriteFile(full + "/" + k, v + "\n");
        ASSERT_EQ(testsupport::Run("ln -s '../../devices/" + path + "' '" + root + "/class/block/" + name + "'"), 0);
    };
    dev("sda", "8:0", 2000000, {{"removable", "0"}, {"queue/logical_block_size", "4096"}, {"device/model", "Fake SSD  "}, {"device/serial", "S1"}});
    dev("sda/sda1", "8:1", 204800, {{"partition", "1"}, {"start", "2048"}});
    dev("sda/sda2", "8:2", 204800, {{"partition", "2"}, {"start", "206848"}});
    dev("sdb", "8:16", 30000, {{"removable", "1"}});
    dev("sdb/sdb1", "8:17", 20000, {{"partition", "1"}, {"start", "2048"}});
    dev("nvme0n1", "259:0", 5000000, {});
    dev("nvme0n1/nvme0n1p1", "259:1", 4000000, {{"partition", "1"}, {"start", "2048"}});
    dev("mmcblk0", "179:0", 60000, {});
    // The devices expected to be left out are this boot area, the loop device of size 0, zram0 and
    // the optical drive sr0.
    dev("mmcblk0boot0", "179:8", 8000, {});
    dev("mmcblk0/mmcblk0p1", "179:1", 50000, {{"partition", "1"}, {"start", "8192"}});
    dev("loop0", "7:0", 100, {});  // attached loop devices are disks like the others
    dev("loop0/loop0p1", "259:9", 60, {{"partition", "1"}, {"start", "8"}});
    dev("loop1", "7:1", 100, {});
    dev("loop2", "7:2", 0, {});  // no file attached
    dev("zram0", "252:0", 100, {});
    dev("sr0", "11:0", 100, {{"removable", "1"}});
    dev("dm-0", "253:0", 90000, {});
    // Mounts are tied to devices by their major:minor number, not by the source path: /home names
    // /dev/mapper/home, and only 253:0 leads to dm-0.
    const std::string mountinfo =
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 253:0 / /home rw - ext4 /dev/mapper/home rw\n"
        "3 1 7:1 / /snap/x ro - squashfs /dev/loop1 ro\n"
        "4 1 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw\n";
    const auto devs = dp::EnumerateSysfsTree(root + "/class/block", mountinfo);
    std::vector<std::string> names;
    // Packs an entry into one string: a star marks a disk, and "<" comes before the parent's name.
    for (const auto& d : devs) names.push_back(d.kernelName + (d.isDisk ? "*" : "") + (d.parent.empty() ? "" : "<" + d.parent));
    // Disks come first, sorted by name, then the volumes in the order of their disks, and dm-0
    // without a parent last. loop1 has no partitions and is mounted whole, so it appears twice,
    // the second time as a volume with itself as parent.
    EXPECT_EQ(names, (std::vector<std::string>{"loop0*", "loop1*", "mmcblk0*", "nvme0n1*", "sda*", "sdb*",
                                               "loop0p1<loop0", "loop1<loop1", "mmcblk0p1<mmcblk0", "nvme0n1p1<nvme0n1",
                                               "sda1<sda", "sda2<sda", "sdb1<sdb", "dm-0"}));
    // Returns the first entry of that name, so for loop1 it is the disk. An unknown name gives a
    // default BlockDevice, which makes the comparison fail instead of the test crash.
    const auto find = [&](const std::string& n) {
        for (const auto& d : devs)
            if (d.kernelName == n) return d;
        return dp::BlockDevice{};
    };
    EXPECT_EQ(find("sda").logicalSectorSize, 4096u);
    EXPECT_EQ(find("sda").model, "Fake SSD");
    EXPECT_EQ(find("sda").serial, "S1");
    // The start stays in units of 512 bytes although the disk has sectors of 4096. The partition
    // has no sector size attribute itself and takes the disk's.
    EXPECT_EQ(find("sda2").start512, 206848u);
    EXPECT_EQ(find("sda2").logicalSectorSize, 4096u);
    EXPECT_EQ(find("sda1").mountPoints, std::vector<std::string>{"/"});
    EXPECT_EQ(find("sda1").fsType, "ext4");
    // sdb1 has no removable attribute of its own either; the value comes from sdb.
    EXPECT_TRUE(find("sdb1").removable);
    EXPECT_TRUE(find("sdb").removable);
    EXPECT_FALSE(find("sda1").removable);
    EXPECT_EQ(find("dm-0").mountPoints, std::vector<std::string>{"/home"});
    EXPECT_EQ(find("sda").node, "/dev/sda");
    EXPECT_EQ(find("loop1").mountPoints, std::vector<std::string>{"/snap/x"});
}

// A 4096-byte-sector disk: sysfs counts 512-byte units, the drive list the disk's sectors.
// A GPT disk: its partitions come from the kernel, the protective entry as one unknown
// partition over the disk.
TEST_F(FixtureDevices, FourKSectorsAndGpt) {
    Sh("truncate -s 64M gpt.img");
    Sh("printf 'label: gpt\\nstart=2048, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | sfdisk -q gpt.img");
    Sh("mkfs.fat -F 16 -s 2 --offset 2048 -n GPTFAT gpt.img 8192");
    Sh("truncate -s 16M big.img");
    // Start and size count 512 bytes whatever sector_size says. For sdk1, 2048 * 512 / 4096 = 256
    // is the first sector and 8192 * 512 / 4096 = 1024 the count. big.img holds no partition
    // table, so sdk1 is known from the manifest alone.
    WriteFile(dir_.file("devices.ini"),
              "[sdg]\nkind=disk\nfile=gpt.img\n[sdg1]\nkind=volume\nparent=sdg\npartition=1\nstart=2048\nsize=16384\n"
              "[sdk]\nkind=disk\nfile=big.img\nsector_size=4096\n[sdk1]\nkind=volume\nparent=sdk\npartition=1\nstart=2048\nsize=8192\n");
    Drives.Fill();
    std::vector<std::string> letters;
    for (const auto& d : Drives.List) letters.push_back(d.DriveLetter);
    // Entries found by reading the disks follow the system's volumes. sdg has no free area,
    // because the protective entry covers the disk from sector 1 to its end: 131072 - 1 = 131071
    // sectors.
    EXPECT_EQ(letters, (std::vector<std::string>{"sdg1", "sdk1", "sdg:1", "sdk:free0", "sdg", "sdk"}));
    ASSERT_EQ(Drives.Count(), 6);
    EXPECT_EQ(Drives.List[0].Caption, "GPTFAT (sdg1)");
    EXPECT_EQ(Drives.List[0].FirstSector, 2048);
    EXPECT_EQ(Drives.List[0].DriveSystem, dsFAT16);
    EXPECT_EQ(Drives.List[1].FirstSector, 256);
    EXPECT_EQ(Drives.List[1].SectorsCount, 1024);
    EXPECT_EQ(Drives.List[1].BytesPerSector, 4096);
    // The conversion must not move the volume: 256 sectors of 4096 bytes and 2048 units of 512
    // bytes are both byte 1048576.
    EXPECT_EQ(Drives.FirstByte(1), 2048 * 512);
    EXPECT_EQ(Drives.List[2].ReceivedType, rtByMBR);
    EXPECT_EQ(Drives.List[2].DriveSystem, dsUnknown);
    EXPECT_EQ(Drives.List[2].FirstSector, 1);
    EXPECT_EQ(Drives.List[2].SectorsCount, 131071);
    EXPECT_EQ(Drives.List[3].FirstSector, 1280);  // after sdk1, in 4096-byte sectors
    EXPECT_EQ(Drives.List[3].SectorsCount, 4096 - 1280);
    EXPECT_EQ(Drives.List[5].BytesPerSector, 4096);
    EXPECT_EQ(Drives.List[5].SectorsCount, 4096);
}

TEST(DeviceTable, ManifestRefusesPathsOutsideItsFolder) {
    // Of the seven sections only a and h stay. The others fail by a path that climbs out of the
    // folder, an absolute path, a slash in the name, an unknown kind, and a volume with neither
    // file nor parent.
    const auto devs = dp::ParseDeviceManifest(
        "[a]\nkind=disk\nfile=ok.img\n[b]\nkind=disk\nfile=../x.img\n[c]\nkind=disk\nfile=/dev/sda\n"
        "[d/e]\nkind=disk\nfile=d.img\n[f]\nkind=cdrom\nfile=f.img\n[g]\nkind=volume\n[h]\nkind=volume\nparent=a\nstart=x\n",
        "/root");
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[0].node, "/root/ok.img");
    EXPECT_EQ(devs[1].kernelName, "h");
    // A number that can't be read becomes 0; the entry itself is kept.
    EXPECT_EQ(devs[1].start512, 0u);
}

TEST(DeviceTable, MountInfoLines) {
    // The first line has an optional field (shared:1) before the dash and the second has none, so
    // the file system type must be found from the dash and not by a fixed column. A space in a
    // mount point is written as the octal escape \040, and the garbage line is skipped.
    const auto m = dp::ParseMountInfo(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 8:17 / /media/my\\040stick rw - vfat /dev/sdb1 rw\n"
        "garbage\n"
        "24 22 0:5 / /dev rw - devtmpfs udev rw\n");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].major, 8u);
    EXPECT_EQ(m[0].minor, 1u);
    EXPECT_EQ(m[0].mountPoint, "/");
    EXPECT_EQ(m[0].fsType, "ext4");
    EXPECT_EQ(m[1].mountPoint, "/media/my stick");
    EXPECT_EQ(m[1].source, "/dev/sdb1");
}

// The machine's own devices: whatever is there, enumeration ends and lists disks after volumes.
TEST(DeviceTable, RealDevicesEnumerate) {
    dp::SetDeviceRoot("");
    // A list of its own, so the machine's drives never enter the global one.
    TDrives list;
    list.Fill();
    bool seenPhysical = false;
    // Nothing is assumed about which devices exist; an empty list passes too. Once a physical disk
    // was seen, no other kind may follow.
    for (int i = 0; i < list.Count(); ++i) {
        if (list.IsPhysical(i)) seenPhysical = true;
        else EXPECT_FALSE(seenPhysical) << "volume after a disk at " << i;
        const std::string& k = list.List[size_t(i)].DriveLetter;
        // rfind with position 0 looks at the start of the string only, so it gives 0 exactly when
        // the name begins with the prefix.
        EXPECT_NE(k.rfind("ram", 0), 0u) << k;
        EXPECT_NE(k.rfind("zram", 0), 0u) << k;
    }
    list.Clear();
}

TEST(SystemInfo, NamesOfTheMachine) {
    TSystemInfo info;
    FillSystemInfo(info);
    EXPECT_FALSE(info.sUserName.empty());
    EXPECT_FALSE(info.sComputerName.empty());
    EXPECT_FALSE(info.sOSName.empty());
    // PRETTY_NAME wins when it is there; otherwise NAME and VERSION are joined, in either kind of
    // quotes; with neither, the kernel's name and release are used.
    EXPECT_EQ(OSNameFrom("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Linux", "6.1"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(OSNameFrom("NAME='Tiny'\nVERSION=\"1.0\"\n", "Linux", "6.1"), "Tiny 1.0");
    EXPECT_EQ(OSNameFrom("", "Linux", "6.1.0"), "Linux 6.1.0");
    T2DimStrArray rows;
    // Starts at a value other than 0, so the check below shows that the call resets it even though
    // it returns -1.
    int count = 5;
    EXPECT_EQ(WmiQueryRows("Win32_OperatingSystem", rows, count), -1);
    EXPECT_EQ(count, 0);
}

TEST(SystemInfo, IdentifyStringsSwapBytePairs) {
    // Each pair of bytes is swapped: "TS" gives "ST", "53" gives "35", "00" stays, and the blanks
    // at the end are cut off.
    const uint8_t model[] = {'T', 'S', '5', '3', '0', '0', ' ', ' '};
    EXPECT_EQ(DecodeIdentifyString(model, sizeof model), "ST3500");
    EXPECT_EQ(DecodeIdentifyString(model, 0), "");
    EXPECT_EQ(DecodeIdentifyString(nullptr, 8), "");
    std::string m, s;
    // A device name that is really a path is refused.
    EXPECT_FALSE(GetDriveIdentifyInfo("../../etc", m, s));
}

}  // namespace

// What tells a volume from another is what names it, never what a system writes while it
// mounts or writes it: a table of volumes whose counters are rewritten as a mount rewrites
// them (their identity stays) and whose naming is changed (it does not).
TEST(MediumIdentity, WhatAMountWritesIsNoPartOfAVolumesIdentity) {
    struct Row {
        const char* name;
        const char* tool;     // needed to make and change it
        const char* make;     // makes v.img
        const char* change;   // changes v.img
        bool same;            // the identity stays
    };
    // The byte offsets are those of the boot sector fields named in each row: in FAT12 the dirty
    // mark at 37, the serial at 39 and the label at 43. Offset 1000 is byte 488 of the second
    // sector, where FAT32 keeps its free count. conv=notrunc makes dd overwrite these bytes
    // without cutting the file off behind them.
    const Row rows[] = {
        {"FAT12 dirty mark", "mkfs.fat", "truncate -s 4M v.img && mkfs.fat -F 12 -i 11111111 -n CAMERA v.img",
         "printf '\\001' | dd of=v.img bs=1 seek=37 conv=notrunc status=none", true},
        {"FAT32 dirty mark and free count", "mkfs.fat", "truncate -s 40M v.img && mkfs.fat -F 32 -i 11111111 v.img",
         "printf '\\001' | dd of=v.img bs=1 seek=65 conv=notrunc status=none && "
         "printf '\\007\\007\\000\\000\\011\\000\\000\\000' | dd of=v.img bs=1 seek=1000 conv=notrunc status=none", true},
        {"FAT12 another serial", "mkfs.fat", "truncate -s 4M v.img && mkfs.fat -F 12 -i 11111111 -n CAMERA v.img",
         "printf '\\042' | dd of=v.img bs=1 seek=39 conv=notrunc status=none", false},
        {"FAT12 another label", "mkfs.fat", "truncate -s 4M v.img && mkfs.fat -F 12 -i 11111111 -n CAMERA v.img",
         "printf 'PHOTOS' | dd of=v.img bs=1 seek=43 conv=notrunc status=none", false},
        {"NTFS another serial", "mkntfs", "truncate -s 8M v.img && mkntfs -Q -F v.img",
         "printf '\\042' | dd of=v.img bs=1 seek=72 conv=notrunc status=none", false},
        {"ext4 mount count, times and free counts", "tune2fs", "truncate -s 16M v.img && mkfs.ext4 -q -F -U 5eed5eed-0000-4000-8000-000000000001 v.img",
         "tune2fs -C 17 -T 20200101 v.img && debugfs -w -R 'write /etc/hostname h' v.img", true},
        {"ext4 another UUID", "tune2fs", "truncate -s 16M v.img && mkfs.ext4 -q -F -U 5eed5eed-0000-4000-8000-000000000001 v.img",
         "tune2fs -U 5eed5eed-0000-4000-8000-000000000002 v.img", false},
        {"XFS free counts", "xfs_db", "truncate -s 320M v.img && mkfs.xfs -q -f -m uuid=5eed5eed-0000-4000-8000-000000000003 v.img",
         "xfs_db -x -c 'sb 0' -c 'write -d fdblocks 1000' -c 'write -d ifree 7' -c 'write -d icount 64' v.img", true},
        {"XFS another UUID", "xfs_db", "truncate -s 320M v.img && mkfs.xfs -q -f -m uuid=5eed5eed-0000-4000-8000-000000000003 v.img",
         "xfs_admin -U 5eed5eed-0000-4000-8000-000000000004 v.img", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A missing tool drops its row alone, with a note in the output, so the rows for other
        // file systems still run.
        if (!HaveTool(row.tool)) {
            std::printf("skipped row \"%s\": %s is missing\n", row.name, row.tool);
            continue;
        }
        TempDir dir;
        // The braces make the redirection cover the whole chain of commands, not just the last
        // one.
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && { " + row.make + "; } >/dev/null 2>&1"), 0);
        // Opens the file anew on each call, so the second identity comes from the changed image
        // and nothing is carried over from the first.
        const auto identity = [&] {
            const int fd = ::open(dir.file("v.img").c_str(), O_RDONLY | O_CLOEXEC);
            std::vector<uint8_t> first(4096);
            // Cuts the buffer to the bytes really read, so a short file adds no zero bytes to its
            // first sectors.
            first.resize(dp::PreadAll(fd, first.data(), first.size(), 0));
            const std::string id = dp::SectorsIdentity(fd, first, 512);
            ::close(fd);
            return id;
        };
        const std::vector<uint8_t> before = ReadFile(dir.file("v.img"));
        const std::string was = identity();
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && { " + row.change + "; } >/dev/null 2>&1"), 0);
        // The change reached the volume's first 64 KiB, where the identity is read.
        const std::vector<uint8_t> after = ReadFile(dir.file("v.img"));
        // Without this check, a row whose identity must stay would also pass if its command had
        // changed nothing where the identity is read.
        ASSERT_FALSE(std::equal(before.begin(), before.begin() + std::min<ptrdiff_t>(65536, before.size()), after.begin()));
        if (row.same) EXPECT_EQ(identity(), was);
        else EXPECT_NE(identity(), was);
    }
}

// The quick part of a medium's identity tells a file (an image opened directly, or the file a
// loop device reads) by its device and inode: written through, grown or touched it is the
// same medium; another file put under its name is another.
TEST(MediumIdentity, AFileIsToldByWhichFileItIsNotByItsTimesOrSize) {
    struct Row {
        const char* name;
        const char* change;  // run in the folder of v.img
        bool same;
    };
    // In the last row the copy has the same bytes, but it exists beside v.img before it replaces
    // it, so it must have another inode. That row shows that the content plays no part here.
    const Row rows[] = {
        {"written in place", "printf 'other bytes' | dd of=v.img bs=1 seek=4096 conv=notrunc status=none", true},
        {"grown", "head -c 8192 /dev/zero >> v.img", true},
        {"touched", "touch -d 2001-01-01 v.img", true},
        {"another file under its name", "cp v.img w.img && mv w.img v.img", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && head -c 65536 /dev/zero > v.img"), 0);
        const auto quick = [&] {
            const int fd = ::open(dir.file("v.img").c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            // The status is taken from the open descriptor and not from the path, so both describe
            // the same file. A failure gives an empty string.
            const std::string id = fd >= 0 && ::fstat(fd, &st) == 0 ? dp::QuickIdentityOf(fd, st) : std::string();
            if (fd >= 0) ::close(fd);
            return id;
        };
        const std::string was = quick();
        // Two failed reads would compare as equal and let the rows that must stay the same pass,
        // so the first identity has to hold something.
        ASSERT_FALSE(was.empty());
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && { " + row.change + "; } >/dev/null 2>&1"), 0);
        if (row.same) EXPECT_EQ(quick(), was);
        else EXPECT_NE(quick(), was);
    }
}
