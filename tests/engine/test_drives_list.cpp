// The drive list: deleting and renumbering, the folder index, reading a drive's bytes,
// kind queries and libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"

using namespace testsupport;

namespace {

// The caption is stored as the DriveLetter too. Every other field keeps its TDriveInfo default, so
// a test that needs geometry, a mount point or an icon sets it on the returned copy before Add.
TDriveInfo MakeDrive(const std::string& drive, int32_t type, const std::string& caption) {
    TDriveInfo d;
    d.Drive = drive;
    d.DriveType = type;
    d.Caption = caption;
    d.DriveLetter = caption;
    return d;
}

// Drives, Files, the running flags and the hooks are globals shared by all tests, so they are
// reset both before and after each one. The hooks capture test locals by reference and must not
// outlive them. Reset leaves OnGetStockIconIndex, TDrives::OnGetLibraryPath and e_Drives alone; a
// test that changes one of these has to put it back itself.
class DrivesList : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        Drives.Clear();
        Drives.OnAdded = nullptr;
        Drives.OnBeforeDeleted = nullptr;
        Drives.OnDeleted = nullptr;
        TDrives::OnDeleteRootGroupNode = nullptr;
        IsAnalysing = IsRecovering = IsSearching = false;
        OnPrompt = nullptr;
        Files.List.clear();
    }
    // A drive's number is its position in the list, so comparing this vector checks both which
    // drives survived and which number each now has.
    std::vector<std::string> Captions() const {
        std::vector<std::string> c;
        for (const TDriveInfo& d : Drives.List) c.push_back(d.Caption);
        return c;
    }
};

TEST_F(DrivesList, WrongNumbersAnswerNeutrally) {
    EXPECT_TRUE(Drives.IsWrongNumber(0));
    EXPECT_FALSE(Drives.IsVolume(0));
    EXPECT_EQ(Drives.GetSize(0, true), 0);
    EXPECT_TRUE(Drives.GetDriveData(0, 0, 512).empty());
    EXPECT_EQ(Drives.GetDriveTypeCaption(0), "");
    EXPECT_TRUE(Drives.IsEmpty(0));
    // With one real drive present, the refusals below cannot come from the list being empty.
    Drives.Add(MakeDrive("/dev/null", dtFixedVolume, "a"), false);
    // Numbers -1 to -5 name libraries: IsLibrary accepts them, yet they are wrong as drive
    // numbers, so Delete refuses them and the count stays 1.
    for (int lib = -1; lib >= -5; --lib) {
        EXPECT_TRUE(Drives.IsWrongNumber(lib));
        EXPECT_TRUE(TDrives::IsLibrary(lib));
        EXPECT_FALSE(Drives.Delete(lib));
    }
    EXPECT_EQ(TDrives::GetLibraryName(-6), "");
    EXPECT_EQ(Drives.Count(), 1);
}

TEST_F(DrivesList, KindQueriesFollowTheKindCodes) {
    struct Row {
        int32_t type;
        bool volume, physical, removable, found, deleted, mounted, virt, vmware, really;
    };
    // The rows that break the simple pattern are the ones to watch: dtFoundOnImage is found but
    // not deleted, dtPartitionImage is mounted but not physical, and dtVirtualPartition is a
    // volume but not really there.
    const Row rows[] = {
        {dtFixedVolume, 1, 0, 0, 0, 0, 0, 0, 0, 1},      {dtRemovableVolume, 1, 0, 1, 0, 0, 0, 0, 0, 1},
        {dtFoundOnFixed, 0, 0, 0, 1, 1, 0, 0, 0, 0},     {dtFoundOnRemovable, 0, 0, 0, 1, 1, 0, 0, 0, 0},
        {dtFoundOnImage, 0, 0, 0, 1, 0, 0, 0, 0, 0},     {dtFixedDisk, 0, 1, 0, 0, 0, 0, 0, 0, 1},
        {dtRemovableDisk, 0, 1, 0, 0, 0, 0, 0, 0, 1},    {dtDiskImage, 0, 1, 0, 0, 0, 1, 0, 0, 0},
        {dtPartitionImage, 0, 0, 0, 0, 0, 1, 0, 0, 0},   {dtVirtualPartition, 1, 0, 0, 0, 0, 0, 1, 0, 0},
        {dtVMware, 0, 1, 0, 0, 0, 1, 0, 1, 0},
    };
    for (const Row& r : rows) {
        // Clearing first makes the drive of each row number 0, the number all the queries below
        // ask about.
        Drives.Clear();
        Drives.Add(MakeDrive("x", r.type, "x"), false);
        SCOPED_TRACE(r.type);
        EXPECT_EQ(Drives.IsVolume(0), r.volume);
        EXPECT_EQ(Drives.IsPhysical(0), r.physical);
        EXPECT_EQ(Drives.IsRemovable(0), r.removable);
        EXPECT_EQ(Drives.IsFound(0), r.found);
        EXPECT_EQ(Drives.IsDeleted(0), r.deleted);
        EXPECT_EQ(Drives.IsMounted(0), r.mounted);
        EXPECT_EQ(Drives.IsVirtual(0), r.virt);
        EXPECT_EQ(Drives.IsVMware(0), r.vmware);
        EXPECT_EQ(Drives.IsReally(0), r.really);
    }
}

TEST_F(DrivesList, DrivesWithoutAnIconGetThePictureOfTheirKind) {
    // The user interface answers with its own indexes; offset them to tell them from 0.
    OnGetStockIconIndex = [](TStockIcon icon) { return 100 + int(icon); };
    // Partitions found on fixed or removable drives get the deleted variant of the picture, while
    // one found on an image shares the picture of mounted disks.
    const struct {
        int32_t type;
        TStockIcon icon;
    } kinds[] = {
        {dtFloppy, siHardDisk},           {dtFixedVolume, siHardDisk},
        {dtRemovableVolume, siRemovableDisk}, {dtFoundOnFixed, siHardDiskDeleted},
        {dtFoundOnRemovable, siRemovableDiskDeleted}, {dtFoundOnImage, siMountedDisk},
        {dtFixedDisk, siHardDisk},        {dtRemovableDisk, siRemovableDisk},
        {dtDiskImage, siMountedDisk},     {dtPartitionImage, siMountedDisk},
        {dtVirtualPartition, siHardDisk}, {dtVMware, siMountedDisk},
    };
    for (const auto& k : kinds) {
        // The list grows through this loop, so the number Add returns is needed to reach the new
        // drive.
        const int n = Drives.Add(MakeDrive("/dev/null", k.type, "d"), false);
        ASSERT_GE(n, 0);
        EXPECT_EQ(Drives.List[size_t(n)].DriveIcon, 100 + int(k.icon)) << "kind " << k.type;
    }
    // An icon the caller chose stays.
    TDriveInfo own = MakeDrive("/dev/null", dtFixedVolume, "own");
    // The hook is still installed here, so 7 survives only if Add leaves an icon that is already
    // set alone.
    own.DriveIcon = 7;
    EXPECT_EQ(Drives.List[size_t(Drives.Add(own, false))].DriveIcon, 7);
    // Without a user interface the neutral 0 stays.
    OnGetStockIconIndex = nullptr;
    EXPECT_EQ(Drives.List[size_t(Drives.Add(MakeDrive("/dev/null", dtFixedDisk, "bare"), false))].DriveIcon, 0);
}

TEST_F(DrivesList, TypeCaptionsComeFromTheDrivesTable) {
    // The table is global and shared with other tests, hence the copy that is written back at the
    // end. The checks in between are EXPECTs, which do not leave the function early.
    const TTextTable saved = e_Drives;
    e_Drives.assign(32, "");
    // Each text carries its own index, so a wrong caption shows at once which entry was read.
    for (size_t i = 0; i < 32; ++i) e_Drives[i] = "t" + std::to_string(i);
    // The kind code is not a plain offset into the table: 3 and 4 share the texts of 1 and 2, 9
    // shares that of 5, and 10 and 11 read entries 13 and 12, in crossed order.
    const std::pair<int32_t, std::string> expect[] = {{0, "t5"}, {1, "t6"}, {2, "t7"}, {3, "t6"},  {4, "t7"},  {5, "t8"},
                                                      {6, "t9"}, {7, "t10"}, {8, "t11"}, {9, "t8"}, {10, "t13"}, {11, "t12"}};
    for (const auto& [type, text] : expect) {
        Drives.Clear();
        Drives.Add(MakeDrive("x", type, "x"), false);
        EXPECT_EQ(Drives.GetDriveTypeCaption(0), text) << type;
    }
    e_Drives = saved;
}

// [0..4] with 4 a sub-drive of 3: deleting 2 makes 3 the new 2, whose SubDrives holds 3.
TEST_F(DrivesList, DeleteRenumbersSubDrivesAndFiresEventsInOrder) {
    for (int i = 0; i < 5; ++i) Drives.Add(MakeDrive("img" + std::to_string(i), dtVirtualPartition, "d" + std::to_string(i)), false);
    Drives.List[3].SubDrives = {4};
    Drives.List[4].IsSubDrive = true;
    // A waiting file remembers its drive by number, one more place that has to follow when drive 3
    // becomes 2.
    TUnknownFirstClusterFile waiting;
    waiting.aDriveNumber = 3;
    Drives.List[3].NTFSInfo.UnknownFirstClusterFiles.push_back(waiting);
    std::vector<std::string> events;
    Drives.OnBeforeDeleted = [&](int n) { events.push_back("before " + std::to_string(n)); };
    Drives.OnDeleted = [&](int n) { events.push_back("deleted " + std::to_string(n)); };

    EXPECT_TRUE(Drives.Delete(2));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"d0", "d1", "d3", "d4"}));
    EXPECT_EQ(Drives.List[2].SubDrives, std::vector<int32_t>{3});
    EXPECT_EQ(Drives.List[2].NTFSInfo.UnknownFirstClusterFiles[0].aDriveNumber, 2);
    EXPECT_TRUE(Drives.IsParentDriveForSubDrive(2, 3));
    // The last argument decides whether a sub-drive counts as the same drive as its parent.
    EXPECT_TRUE(Drives.IsTheSameDrive(3, 2, true));
    EXPECT_FALSE(Drives.IsTheSameDrive(3, 2, false));
    EXPECT_EQ(events, (std::vector<std::string>{"before 2", "deleted 2"}));

    // Deleting the parent takes its childless sub-drive along; a sub-drive fires no OnDeleted.
    events.clear();
    EXPECT_TRUE(Drives.Delete(2));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"d0", "d1"}));
    // The sub-drive is announced first. It lies above its parent, so its removal leaves the
    // parent's number 2 valid.
    EXPECT_EQ(events, (std::vector<std::string>{"before 3", "before 2", "deleted 2"}));
}

TEST_F(DrivesList, DeletingADiskDeletesWhatIsReadThroughIt) {
    // Numbers follow the order of adding: sdb1 is 0, sdb:free0 is 3, the disk sdb is 5 and the
    // found partition is 6. These share the path /dev/sdb and go together; dm-0 and the two sda
    // entries stay.
    Drives.Add(MakeDrive("/dev/sdb", dtFixedVolume, "sdb1"), false);
    Drives.Add(MakeDrive("/dev/dm-0", dtFixedVolume, "dm-0"), false);  // read through its own node
    Drives.Add(MakeDrive("/dev/sda", dtFixedVolume, "sda1"), false);
    Drives.Add(MakeDrive("/dev/sdb", dtFixedVolume, "sdb:free0"), false);
    Drives.Add(MakeDrive("/dev/sda", dtFixedDisk, "sda"), false);
    Drives.Add(MakeDrive("/dev/sdb", dtFixedDisk, "sdb"), false);
    Drives.Add(MakeDrive("/dev/sdb", dtFoundOnFixed, "$0"), false);
    std::vector<int> deleted;
    std::vector<int> groups;
    Drives.OnDeleted = [&](int n) { deleted.push_back(n); };
    TDrives::OnDeleteRootGroupNode = [&](int g) { groups.push_back(g); };

    EXPECT_TRUE(Drives.Delete(5));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"dm-0", "sda1", "sda"}));
    // Dependents go from the highest number down, so the numbers still to be deleted stay valid.
    // Removing 3 and 0 then shifts the disk down from 5 to 3.
    EXPECT_EQ(deleted, (std::vector<int>{6, 3, 0, 3}));  // the disk itself was number 3 at the end
    // Four drives are deleted, but the group event fires once.
    EXPECT_EQ(groups, std::vector<int>{-6});
}

TEST_F(DrivesList, DeleteIsRefusedWhileAnythingRuns) {
    Drives.Add(MakeDrive("a", dtFixedVolume, "a"), false);
    Drives.Add(MakeDrive("b", dtFoundOnFixed, "b"), false);
    for (std::atomic<bool>* flag : {&IsAnalysing, &IsRecovering, &IsSearching}) {
        *flag = true;
        EXPECT_FALSE(Drives.Delete(0));
        // ClearFound has no result checked here; the unchanged count below shows that found drive
        // 1 was kept.
        Drives.ClearFound();
        EXPECT_FALSE(Drives.UnmountImages({0}));
        EXPECT_FALSE(Drives.CloseVirtuals({0}));
        EXPECT_EQ(Drives.Count(), 2);
        *flag = false;
    }
    // The same call succeeds once the flags are down, so the refusals above came from them.
    EXPECT_TRUE(Drives.Delete(0));
    EXPECT_EQ(Drives.Count(), 1);
}

TEST_F(DrivesList, ClearFoundDeletesFoundPartitionsAndReportsTheLowestOnce) {
    Drives.Add(MakeDrive("a", dtFixedDisk, "disk"), false);
    Drives.Add(MakeDrive("a", dtFoundOnFixed, "$0"), false);
    Drives.Add(MakeDrive("b", dtFixedVolume, "vol"), false);
    Drives.Add(MakeDrive("c", dtFoundOnImage, "$1"), false);
    Drives.FoundCount = 2;
    std::vector<std::pair<int, bool>> deleted;
    // IsUpdating is recorded at the moment of the event, because it is already false again once
    // ClearFound returns.
    Drives.OnDeleted = [&](int n) { deleted.push_back({n, Drives.IsUpdating}); };
    Drives.ClearFound();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"disk", "vol"}));
    EXPECT_EQ(Drives.FoundCount, 0);
    EXPECT_FALSE(Drives.IsUpdating);
    ASSERT_FALSE(deleted.empty());
    // The found partitions were 1 and 3. The closing event carries the lowest number, 1, with
    // IsUpdating off; earlier events arrive with it on, so a listener can tell them from the final
    // one.
    EXPECT_EQ(deleted.back(), (std::pair<int, bool>{1, false}));
    for (size_t i = 0; i + 1 < deleted.size(); ++i) EXPECT_TRUE(deleted[i].second);
}

TEST_F(DrivesList, UnmountAsksFirstAndRenumbersEarlierElements) {
    Drives.Add(MakeDrive("a.img", dtDiskImage, "a"), false);
    Drives.Add(MakeDrive("x", dtFixedVolume, "x"), false);
    Drives.Add(MakeDrive("b.vmdk", dtVMware, "b"), false);
    TVMwareInfo vm;
    vm.Drive = "b.vmdk";
    // VMware details live in a list of their own, so unmounting has to remove this entry as well
    // as the drive.
    Drives.VMwares.push_back(vm);
    int asked = 0;
    OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string&) {
        ++asked;
        return asked == 1 ? TPromptResult::Cancel : TPromptResult::Ok;
    };
    EXPECT_FALSE(Drives.UnmountImages({0, 2}));
    EXPECT_EQ(Drives.Count(), 3);
    std::vector<int> deleted;
    Drives.OnDeleted = [&](int n) { deleted.push_back(n); };
    // Both numbers refer to the list before the call. Once drive 0 is gone b.vmdk sits at 1, so an
    // unadjusted 2 would miss it.
    EXPECT_TRUE(Drives.UnmountImages({0, 2}));
    EXPECT_EQ(Captions(), std::vector<std::string>{"x"});
    EXPECT_TRUE(Drives.VMwares.empty());
    EXPECT_EQ(deleted.back(), 0);
}

TEST_F(DrivesList, FolderIndexStaysSortedAndRenumbers) {
    Drives.Add(MakeDrive("a", dtFixedVolume, "a"), false);
    // The arguments are drive, folder number, file number. Five calls in mixed order leave four
    // entries, because the second -8 adds its file to the existing entry.
    Drives.AddParentCluster(0, 5, 100);
    Drives.AddParentCluster(0, 12, 101);
    Drives.AddParentCluster(0, -8, 102);
    Drives.AddParentCluster(0, -8, 103);
    Drives.AddParentCluster(0, 7, 104);
    std::vector<int64_t> numbers;
    for (const auto& e : Drives.List[0].ParentClusters) numbers.push_back(e.Number);
    EXPECT_EQ(numbers, (std::vector<int64_t>{-8, 5, 7, 12}));
    EXPECT_EQ(Drives.GetParentClusters(0, -8), (std::vector<int64_t>{102, 103}));
    EXPECT_TRUE(Drives.GetParentClusters(0, 6).empty());

    // File 104 was the only one under 7, so the whole entry disappears rather than staying behind
    // empty.
    Drives.DeleteParentCluster(0, 7, 104);
    EXPECT_EQ(Drives.GetFoundPosParentClusters(0), (std::vector<int64_t>{-8, 5, 12}));

    // Files 10..12 left the list: only numbers from 13 on move down.
    Drives.List[0].ParentClusters.clear();
    for (int64_t f : {9, 10, 12, 13}) Drives.AddParentCluster(0, 1, f);
    Drives.SetRecycleBinFileNumber(0, 13);
    // 10 is the first file removed and 3 the count, so 13 becomes 10 while 9, 10 and 12 keep their
    // values. The move drops nothing, which is why 10 appears twice in the result.
    Drives.MoveParentClusters(10, 3);
    Drives.MoveRecycleBinFileNumbers(10, 3);
    EXPECT_EQ(Drives.GetParentClusters(0, 1), (std::vector<int64_t>{9, 10, 12, 10}));
    EXPECT_TRUE(Drives.IsRecycleBinFileNumber(0, 10));

    // Lookup agrees with lower_bound on the edges.
    TParentClusters idx;
    // Starting at 99 shows that pos is written even when nothing is found.
    size_t pos = 99;
    EXPECT_FALSE(TDrives::FindParentCluster(idx, 3, pos));
    EXPECT_EQ(pos, 0u);
    for (int64_t n : {-8, 5, 12}) idx.push_back({n, {}});
    // On a miss, pos is where the number would be inserted: 0 falls between -8 and 5 and gives 1,
    // while 13 gives 3, one past the last entry.
    const std::pair<int64_t, std::pair<bool, size_t>> cases[] = {
        {-9, {false, 0}}, {-8, {true, 0}}, {0, {false, 1}}, {5, {true, 1}}, {12, {true, 2}}, {13, {false, 3}}};
    for (const auto& [n, want] : cases) {
        EXPECT_EQ(TDrives::FindParentCluster(idx, n, pos), want.first) << n;
        EXPECT_EQ(pos, want.second) << n;
    }
}

TEST_F(DrivesList, MergeParentClustersAddsOnlyMissingFiles) {
    Drives.Add(MakeDrive("a", dtFixedVolume, "a"), false);
    Drives.Add(MakeDrive("b", dtFixedVolume, "b"), false);
    Drives.AddParentCluster(0, 4, 1);
    Drives.AddParentCluster(0, 4, 2);
    Drives.AddParentCluster(0, -8, 3);
    Drives.AddParentCluster(1, 4, 2);
    // Drive 0 is merged into drive 1. File 2 is already under 4 there, so only 1 is appended,
    // giving {2, 1}; the missing -8 is created in its sorted place before 4.
    Drives.MergeParentClusters(0, 1);
    EXPECT_EQ(Drives.GetParentClusters(1, 4), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(Drives.GetFoundPosParentClusters(1), (std::vector<int64_t>{-8, 4}));
}

TEST_F(DrivesList, GetDriveDataReadsByteOffsetsWhateverTheSectorSize) {
    TempDir dir;
    const std::vector<uint8_t> bytes = RandomBytes(256 * 1024, 7);
    ASSERT_TRUE(WriteFile(dir.file("disk.img"), bytes));
    TDriveInfo d = MakeDrive(dir.file("disk.img"), dtPartitionImage, "img");
    d.BytesPerSector = 512;
    d.SectorsCount = 512;
    Drives.Add(d, false);
    // Bytes 500 to 523 cross the sector border at 512, so the read needs two sectors and a cut at
    // both ends.
    std::vector<uint8_t> got = Drives.GetDriveData(0, 500, 24);
    EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin() + 500, bytes.begin() + 524));

    // A 4096-byte-sector volume at sector 10 starts at byte 40,960 of its disk.
    TDriveInfo v = MakeDrive(dir.file("disk.img"), dtFixedVolume, "v");
    v.BytesPerSector = 4096;
    v.FirstSector = 10;
    v.SectorsCount = 20;
    Drives.Add(v, false);
    got = Drives.GetDriveData(1, 1000, 5000);
    EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin() + 40960 + 1000, bytes.begin() + 40960 + 6000));

    // Never past the drive's end, never a huge allocation.
    EXPECT_EQ(Drives.GetDriveData(1, 20 * 4096 - 10, int64_t(1) << 40).size(), 10u);
    // The volume holds 20 * 4096 = 81,920 bytes, so this offset is the first one outside it. The
    // image file goes on beyond that point, so the limit comes from SectorsCount and not from the
    // end of the file.
    EXPECT_TRUE(Drives.GetDriveData(1, 20 * 4096, 1).empty());
    EXPECT_TRUE(Drives.GetDriveData(1, -1, 1).empty());
}

TEST_F(DrivesList, LibrariesAreFoundThroughMountPoints) {
    TempDir dir;
    ASSERT_EQ(testsupport::Run("mkdir -p " + dir.path() + "/home/Pictures"), 0);
    TDriveInfo root = MakeDrive("/dev/sda", dtFixedVolume, "root");
    root.MountPoint = "/";
    TDriveInfo home = MakeDrive("/dev/sda", dtFixedVolume, "home");
    home.MountPoint = dir.path() + "/home";
    Drives.Add(root, false);
    Drives.Add(home, false);
    // Only library -4 gets a path; the others answer with an empty string and are left out, hence
    // the single entry expected below.
    TDrives::OnGetLibraryPath = [&](int n) { return n == -4 ? dir.path() + "/home/Pictures" : std::string(); };
    Drives.FillLibraries();
    // The hook is cleared before the ASSERT, which may leave the test early, since it captures dir
    // by reference.
    TDrives::OnGetLibraryPath = nullptr;
    ASSERT_EQ(Drives.Libraries.size(), 1u);
    EXPECT_EQ(Drives.GetLibrary(-4).strPath, dir.path() + "/home/Pictures");
    // The path lies under both mount points, "/" and .../home; the longer one wins.
    EXPECT_EQ(Drives.GetLibraryDrive(-4), 1);
    EXPECT_EQ(Drives.GetLibraryDrive(-1), 0);
    // "homework" begins with the text of the mount point .../home but is not inside that folder,
    // so the match has to end at a path separator and the root drive answers.
    EXPECT_EQ(Drives.GetDriveNumberByPath(dir.path() + "/homework"), 0);
}

}  // namespace
