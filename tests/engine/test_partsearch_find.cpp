// The search for lost partitions on a disk image whose partition table was wiped: each
// FAT16, FAT32 and NTFS partition is found where the original table (as mmls reads it) put
// it, also when its first sector is gone and only its backup boot sector is left.
#include <gtest/gtest.h>

#include <algorithm>

#include "PartSearchTestSupport.h"
#include "engine/e_uGeneral.h"
#include "platform/pReadFaults.h"

using namespace partsearchtest;
using testsupport::TempDir;

namespace {

class PartSearch : public LostPartitionsDiskTest {
protected:
    // A copy of the disk without its table and with the given sectors zeroed (counted on
    // the copy), mounted. Shift moves the whole disk that many sectors further in: its partitions then start
    // neither on a track (63 sectors) nor on a 1 MiB boundary, where the quick pass looks
    // on a disk whose table was wiped, and only the full pass finds them.
    int MountWiped(const std::string& name, const std::vector<int64_t>& zero, int64_t Shift = 0) {
        const std::string path = dir_->file(name);
        EXPECT_TRUE(CopyFile(disk_, path));
        EXPECT_TRUE(WipeSectors(path, 0, 1));
        if (Shift > 0) {
            EXPECT_EQ(testsupport::Run("dd if='" + path + "' of='" + path + ".shifted' bs=512 seek=" +
                                       std::to_string(Shift) + " conv=sparse status=none && mv '" + path +
                                       ".shifted' '" + path + "'"),
                      0);
        }
        for (int64_t s : zero) EXPECT_TRUE(WipeSectors(path, s, 1));
        EXPECT_TRUE(Drives.Mount(path));
        return Drives.Count() - 1;
    }
    // Sectors that move the test disk's partitions off every track and 1 MiB boundary.
    static constexpr int64_t kOffBoundaries = 7;
};

struct LostCase {
    const char* Name;
    int ZeroPartition;  // -1: every boot sector intact; else the partition whose first sector is zeroed
};

class PartSearchCases : public PartSearch, public ::testing::WithParamInterface<LostCase> {};

TEST_P(PartSearchCases, EveryPartitionFoundWhereTheTablePutIt) {
    const LostCase c = GetParam();
    const TDriveSystem expected[3] = {dsFAT16, dsFAT32, dsNTFS};
    // Quick: the range starts with the first partition, and the quick pass follows the
    // partitions from one end to the next start; the answer No keeps its results. An NTFS
    // volume without its first sector is left to the full pass.
    // Full: the disk is shifted off the boundaries and nothing starts at sector 0, so the
    // quick pass finds nothing and the full pass follows at once, without a question.
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick pass" : "full pass");
        Session session;
        std::vector<int64_t> zero;
        if (c.ZeroPartition >= 0) zero.push_back(table_[size_t(c.ZeroPartition)].Start);
        const int64_t shift = quick ? 0 : kOffBoundaries;
        for (int64_t& s : zero) s += shift;
        const int disk = MountWiped(std::string(c.Name) + (quick ? "-quick.img" : "-full.img"), zero, shift);
        ASSERT_EQ(Drives.List[size_t(disk)].DriveType, dtDiskImage);
        const int64_t sectors = Drives.List[size_t(disk)].SectorsCount;
        const int64_t from = quick ? table_[0].Start : 0;
        session.Answer = TPromptResult::No;
        Drives.Find(disk, from, sectors - from, kAllSystems);
        EXPECT_FALSE(Drives.CanSearch);
        ASSERT_FALSE(session.Progress.empty());
        EXPECT_EQ(session.Progress.back(), 0.0);
        if (quick) {
            ASSERT_EQ(session.Questions.size(), 1u);
            EXPECT_EQ(session.Questions[0], "The quick search has finished.\r\n\r\nRun a full search?");
        } else {
            EXPECT_TRUE(session.Questions.empty());
        }
        const int count = quick && c.ZeroPartition == 2 ? 2 : 3;
        ASSERT_EQ(Drives.FoundCount, count);
        ASSERT_EQ(Drives.Count(), disk + 1 + count);
        for (int k = 0; k < count; ++k) {
            const int n = disk + 1 + k;
            SCOPED_TRACE(table_[size_t(k)].Description);
            TDriveInfo& d = Drives.List[size_t(n)];
            EXPECT_EQ(d.DriveType, dtFoundOnImage);
            EXPECT_EQ(d.Drive, Drives.List[size_t(disk)].Drive);
            EXPECT_EQ(d.DriveLetter, "$" + std::to_string(k));
            EXPECT_EQ(d.DriveSystem, expected[k]);
            EXPECT_EQ(d.FirstSector, table_[size_t(k)].Start + shift);
            EXPECT_GE(std::count(session.Found.begin(), session.Found.end(), n), 1);
            // The size comes from the boot sector when it is first asked for, and is known
            // when the find is announced. An NTFS volume spans the whole partition: the copy
            // of its boot sector in the last sector (which its own count leaves out) belongs
            // to it, whether it was placed by its first sector or by that copy.
            EXPECT_GT(Drives.GetSize(n, false), 0);
            const int64_t length = d.SectorsCount * d.BytesPerSector / 512;
            EXPECT_EQ(length, table_[size_t(k)].Length);
            EXPECT_EQ(session.SizeWhenFound[n] / 512, table_[size_t(k)].Length);
        }
        EXPECT_EQ(Drives.List[size_t(disk) + 1].Caption, "Partition 1 (start 1 MB, size 16 MB)");
    }
}

INSTANTIATE_TEST_SUITE_P(Disk, PartSearchCases,
                         ::testing::Values(LostCase{"intact", -1}, LostCase{"fat32first", 1},
                                           LostCase{"ntfsfirst", 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PartSearch, QuickPassFindingNothingStartsTheFullPassWithoutAQuestion) {
    Session session;
    const int disk = MountWiped("offset.img", {}, kOffBoundaries);
    const int64_t sectors = Drives.List[size_t(disk)].SectorsCount;
    // From sector 100 the quick pass looks at 100 .. 356, and at the track and 1 MiB
    // boundaries, where this disk has no partition.
    Drives.Find(disk, 100, sectors - 100, kAllSystems);
    EXPECT_TRUE(session.Questions.empty());
    ASSERT_EQ(Drives.FoundCount, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Drives.List[size_t(disk + 1 + k)].FirstSector, table_[size_t(k)].Start + kOffBoundaries);
    // Progress runs up to 1 and ends with 0.
    ASSERT_GE(session.Progress.size(), 3u);
    EXPECT_EQ(session.Progress.back(), 0.0);
    EXPECT_DOUBLE_EQ(*std::max_element(session.Progress.begin(), session.Progress.end()), 1.0);
    EXPECT_TRUE(std::is_sorted(session.Progress.begin(), session.Progress.end() - 1));
}

TEST_F(PartSearch, FullPassMeetsListedPartitionsAgainWithoutAddingThem) {
    Session session;
    const int disk = MountWiped("twice.img", {});
    const int64_t sectors = Drives.List[size_t(disk)].SectorsCount;
    session.Answer = TPromptResult::Yes;
    Drives.Find(disk, table_[0].Start, sectors - table_[0].Start, kAllSystems);
    ASSERT_EQ(session.Questions.size(), 1u);
    EXPECT_EQ(Drives.FoundCount, 3);
    EXPECT_EQ(Drives.Count(), disk + 4);
    // Met in the quick pass and again in the full pass; the FAT32 copy at +6 and the NTFS
    // copy at the end are not partitions of their own.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::count(session.Found.begin(), session.Found.end(), disk + 1 + k), 2);
}

TEST_F(PartSearch, SystemsNotAskedForAreLeftOut) {
    Session session;
    const int disk = MountWiped("ntfsonly.img", {});
    Drives.Find(disk, 0, Drives.List[size_t(disk)].SectorsCount, 1u << dsNTFS);
    ASSERT_EQ(Drives.FoundCount, 1);
    EXPECT_EQ(Drives.List[size_t(disk + 1)].DriveSystem, dsNTFS);
    EXPECT_EQ(Drives.List[size_t(disk + 1)].FirstSector, table_[2].Start);
}

TEST_F(PartSearch, StopDuringTheQuickPassEndsWithoutQuestionOrFullPass) {
    Session session;
    const int disk = MountWiped("stop.img", {});
    int pumps = 0;
    OnProcessMessages = [&] {
        if (++pumps == 10) Drives.CanSearch = false;
    };
    Drives.Find(disk, 0, Drives.List[size_t(disk)].SectorsCount, kAllSystems);
    EXPECT_TRUE(session.Questions.empty());
    EXPECT_FALSE(Drives.CanSearch);
    EXPECT_LE(Drives.FoundCount, 1);
    EXPECT_LT(pumps, 40);
    ASSERT_FALSE(session.Progress.empty());
    EXPECT_EQ(session.Progress.back(), 0.0);
}

TEST_F(PartSearch, RangesShorterThanOneStepAndEmptyRanges) {
    Session session;
    const int disk = MountWiped("short.img", {});
    Drives.Find(disk, 2048, 0, kAllSystems);  // nothing at all
    EXPECT_TRUE(session.Progress.empty());
    EXPECT_FALSE(Drives.CanSearch);
    Drives.Find(disk, 2048, 50, kAllSystems);  // fewer sectors than one read
    ASSERT_EQ(Drives.FoundCount, 1);
    EXPECT_EQ(Drives.List[size_t(disk + 1)].FirstSector, 2048);
    EXPECT_EQ(session.Progress.back(), 0.0);
}

TEST_F(PartSearch, QuickPassDoesNotCircleAroundAVolumePlacedByItsCopy) {
    Session session;
    const int disk = MountWiped("circle.img", {table_[2].Start});
    const int64_t backup = table_[2].Start + table_[2].Length - 1;
    const int64_t sectors = Drives.List[size_t(disk)].SectorsCount;
    // The quick pass meets the NTFS copy at the partition's end, places the volume and
    // goes on from the sector after the copy, where it must not meet the copy again and again.
    Drives.CanSearch = true;
    EXPECT_TRUE(Drives.QuickFind(disk, kAllSystems, backup - 10, sectors - (backup - 10)));
    EXPECT_EQ(session.Found, std::vector<int>{disk + 1});
    EXPECT_EQ(Drives.List[size_t(disk + 1)].FirstSector, table_[2].Start);
}

TEST_F(PartSearch, QuickPassWithBoundariesFindsWhatAWipedTableHeld) {
    // The partitions start on 1 MiB boundaries away from sector 0: the quick pass alone
    // misses them, and with the boundaries finds every one, each once, in disk order. A
    // boundary that cannot be read is passed over: the partition there is left to the full
    // pass, and the quick pass goes on to the others.
    struct Case {
        const char* Image;
        int Unread;  // the partition whose first sector cannot be read; -1: every sector reads
    };
    struct NoFaultsAfter {
        ~NoFaultsAfter() {
            davensil::platform::SetReadFaults("");
            CloseDrive();
        }
    } noFaultsAfter;
    for (const Case c : {Case{"boundaries.img", -1}, Case{"boundaries-unread.img", 0}}) {
        SCOPED_TRACE(c.Image);
        Session session;
        const int disk = MountWiped(c.Image, {});
        const int64_t sectors = Drives.List[size_t(disk)].SectorsCount;
        const std::string faults =
            c.Unread < 0 ? "" : std::string(c.Image) + "=" + std::to_string(table_[size_t(c.Unread)].Start);
        ASSERT_TRUE(davensil::platform::SetReadFaults(faults));
        CloseDrive();
        Drives.CanSearch = true;
        EXPECT_FALSE(Drives.QuickFind(disk, kAllSystems, 0, sectors));
        EXPECT_EQ(Drives.FoundCount, 0);
        EXPECT_TRUE(Drives.QuickFind(disk, kAllSystems, 0, sectors, true));
        Drives.CanSearch = false;
        if (c.Unread >= 0) {
            EXPECT_GE(davensil::platform::InjectedReadFaults(), 1u);
        }
        std::vector<int64_t> expected;
        for (int k = 0; k < 3; ++k)
            if (k != c.Unread) expected.push_back(table_[size_t(k)].Start);
        ASSERT_EQ(Drives.FoundCount, int(expected.size()));
        for (size_t k = 0; k < expected.size(); ++k) {
            const int n = disk + 1 + int(k);
            EXPECT_EQ(Drives.List[size_t(n)].FirstSector, expected[k]);
            EXPECT_EQ(std::count(session.Found.begin(), session.Found.end(), n), 1);
        }
        EXPECT_TRUE(session.Questions.empty());
    }
}

// The decision on single boot sectors.
TEST_F(PartSearch, AcceptingOneBootSector) {
    Session session;
    const int disk = MountWiped("single.img", {});
    const std::string path = Drives.List[size_t(disk)].Drive;
    const std::vector<uint8_t> fat32 = ReadSector(path, table_[1].Start);
    int64_t size = 0;

    // A partition that would run past the end of the disk ends with it.
    const int64_t sectors = Drives.List[size_t(disk)].SectorsCount;
    EXPECT_TRUE(Drives.AddFoundPartition(fat32, 0, disk, sectors - 30000, kAllSystems, size));
    EXPECT_EQ(size, 30000);
    EXPECT_EQ(Drives.FoundCount, 1);

    // Met again at the same sector: OnFound with its number, nothing added.
    session.Found.clear();
    EXPECT_TRUE(Drives.AddFoundPartition(fat32, 0, disk, sectors - 30000, kAllSystems, size));
    EXPECT_EQ(Drives.FoundCount, 1);
    EXPECT_EQ(session.Found, std::vector<int>{disk + 1});

    // Smaller than 10 MiB, or a system not asked for: refused, FoundSize still told.
    EXPECT_FALSE(Drives.AddFoundPartition(fat32, 0, disk, sectors - 20479, kAllSystems, size));
    EXPECT_EQ(size, 20479);
    EXPECT_FALSE(Drives.AddFoundPartition(fat32, 0, disk, table_[1].Start, 1u << dsNTFS, size));
    EXPECT_EQ(size, table_[1].Length);

    // A listed FAT32 partition's copy 6 sectors after its start.
    std::vector<uint8_t> copy = ReadSector(path, table_[1].Start + 6);
    ASSERT_EQ(copy, fat32);
    TDriveInfo listed;
    listed.Drive = path;
    listed.DriveType = dtFixedVolume;
    listed.DriveSystem = dsFAT32;
    listed.FirstSector = 1000;
    Drives.Add(listed);
    EXPECT_FALSE(Drives.AddFoundPartition(copy, 0, disk, 1006, kAllSystems, size));
    // The volume itself, met at its first sector, is the listed entry.
    session.Found.clear();
    EXPECT_TRUE(Drives.AddFoundPartition(copy, 0, disk, 1000, kAllSystems, size));
    EXPECT_EQ(session.Found, std::vector<int>{Drives.Count() - 1});

    // Sector 0 of a disk that is itself the searched physical entry (no partition table).
    TDriveInfo whole;
    whole.Drive = dir_->file("wholefat.img");
    whole.DriveType = dtFixedDisk;
    whole.BytesPerSector = 512;
    whole.SectorsCount = table_[1].Length;
    ASSERT_TRUE(testsupport::Run("dd if='" + disk_ + "' of='" + whole.Drive + "' bs=512 skip=" +
                                 std::to_string(table_[1].Start) + " count=" + std::to_string(table_[1].Length) +
                                 " status=none") == 0);
    const int phys = Drives.Add(whole);
    EXPECT_FALSE(Drives.AddFoundPartition(fat32, 0, phys, 0, kAllSystems, size));
    // A partition found on a fixed disk is of kind 3.
    const int before = Drives.FoundCount;
    EXPECT_TRUE(Drives.AddFoundPartition(fat32, 0, phys, 8, kAllSystems, size));
    EXPECT_EQ(Drives.FoundCount, before + 1);
    EXPECT_EQ(Drives.List.back().DriveType, dtFoundOnFixed);

    // Not a boot sector at all.
    std::vector<uint8_t> junk(512, 0x41);
    EXPECT_FALSE(Drives.AddFoundPartition(junk, 0, disk, 5000, kAllSystems, size));
    // A buffer too short for the offset is refused, not read past.
    EXPECT_FALSE(Drives.AddFoundPartition(fat32, 100, disk, 5000, kAllSystems, size));
}

}  // namespace
