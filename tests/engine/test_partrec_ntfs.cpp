// NTFS records found by the partition-recovery scan: numbers inferred from anchors, files
// that wait for their numbers until the end of the scan, duplicates cleaned up, and a scan
// of an image holding one whole NTFS volume merged into the image's own entry.
#include <gtest/gtest.h>

#include "PartSearchTestSupport.h"


using namespace partsearchtest;
using testsupport::TempDir;

namespace {

// One NTFS sub-drive under a disk that exists only as a list entry of 1 << 22 sectors of 512 bytes
// (2 GiB). session is the first member, so it is built before the constructor body changes the
// global state and destroyed after the other members.
struct NTFSSubDrive {
    Session session;
    int Disk = -1;
    int Sub = -1;
    NTFSSubDrive() {
        PartRecMode = true;
        PartRecAnalyseInfo.FullAnalyse = true;
        PartRecAnalyseInfo.AnalyseTypes[atNTFS] = true;
        TDriveInfo d;
        d.Drive = "/nonexistent";
        d.DriveType = dtFixedDisk;
        d.BytesPerSector = 512;
        d.SectorsCount = 1 << 22;
        Disk = Drives.Add(d);
        Drives.PartRecClearInfo(Disk);
        Sub = Drives.PartRecAddNTFSSubdrive(Disk);
    }
    // Looked up by index on each call, so no test holds a reference into Drives.List while the
    // list may change.
    TNTFSInfo& Info() { return Drives.List[size_t(Sub)].NTFSInfo; }
};

// A file as the scan might meet it: name and parent known, record number still open (-1).
// ClearInfo runs first, so that the values set after it stay.
TFile Record(const std::string& name, int64_t parent, int drive) {
    TFile f;
    TFiles::ClearInfo(f.FileInfo, drive);
    f.FileInfo.strName = name;
    f.FileInfo.FirstCluster = -1;
    f.ParentCluster = parent;
    return f;
}

TEST(PartRecNTFS, RecordNumbersFromTheLastAnchor) {
    NTFSSubDrive s;
    ASSERT_GE(s.Sub, 0);
    // A system file in the root is its own anchor.
    TFile volume = Record("$Volume", 5, s.Sub);
    // In NTFS the root folder is record 5 and $Volume is record 3, so name and parent alone give
    // the number. Sector 1000 then becomes the first entry of PartRecMFTStructure.
    NTFS.PartRecSetMFTNumber(volume, s.Sub, 1000);
    EXPECT_EQ(volume.FileInfo.FirstCluster, 3);
    EXPECT_EQ(s.Info().LastMFTNumber, 3);
    ASSERT_EQ(s.Info().PartRecMFTStructure.size(), 1u);

    // 1 KiB records on 512-byte sectors: 4 sectors after record 100 is record 102.
    s.Info().LastMFTNumber = 100;
    // LastSector belongs with LastMFTNumber: together they say that record 100 lies at sector
    // 5000. Setting only one of them would shift every number expected below.
    NTFS.LastSector = 5000;
    const struct {
        int64_t Sector;
        int64_t Number;
    } cases[] = {{5004, 102}, {5000 + 1023, 100 + 511}, {5000 + 1024, -1}, {7000, -1}, {4990, 95}};
    // The number is 100 + (Sector - 5000) / 2, also backwards: 4990 gives 100 - 5 = 95. It reaches
    // 1023 sectors ahead, where 1023 / 2 rounds down to 511; from 1024 on the number stays -1. An
    // inferred number must not become the new anchor, or sector 6024 would lie just one sector
    // after the case before it and get a number.
    for (const auto& c : cases) {
        TFile f = Record("a.txt", 40, s.Sub);
        NTFS.PartRecSetMFTNumber(f, s.Sub, c.Sector);
        EXPECT_EQ(f.FileInfo.FirstCluster, c.Number) << c.Sector;
        // fciUnknown marks a number that was inferred; a file left without a number keeps
        // fciNormal.
        EXPECT_EQ(f.FileInfo.FirstClusterInfo, c.Number >= 0 ? fciUnknown : fciNormal) << c.Sector;
    }
    // A name of a system file outside the root is no anchor.
    TFile notRoot = Record("$MFT", 40, s.Sub);
    // Sector 9000 is 4000 past LastSector, out of reach of the last anchor, so only the name could
    // have given a number here.
    NTFS.PartRecSetMFTNumber(notRoot, s.Sub, 9000);
    EXPECT_LT(notRoot.FileInfo.FirstCluster, 0);
}

TEST(PartRecNTFS, AnchorLookUp) {
    NTFSSubDrive s;
    // The three valid anchors describe one MFT starting at sector 32 with two sectors per record:
    // 32 + 2 * 3 = 38 and 32 + 2 * 11 = 54.
    NTFS.PartRecAddMFTRecord(s.Sub, 11, 54);
    NTFS.PartRecAddMFTRecord(s.Sub, 3, 38);
    NTFS.PartRecAddMFTRecord(s.Sub, 0, 32);
    NTFS.PartRecAddMFTRecord(s.Sub, 3, 999);  // one anchor per number
    NTFS.PartRecAddMFTRecord(s.Sub, -4, 10);  // negative values are ignored
    NTFS.PartRecAddMFTRecord(s.Sub, 5, -10);
    ASSERT_EQ(s.Info().PartRecMFTStructure.size(), 3u);
    // Sector 38 shows that the first entry for record 3 stays and the later 999 is dropped.
    EXPECT_EQ(s.Info().PartRecMFTStructure[1].SectorNumber, 38);
    const struct {
        int64_t Sector;
        int64_t Number;
    } cases[] = {{10, -1}, {32, 0}, {37, 2}, {38, 3}, {41, 4}, {54, 11}, {200, 11 + 73}};
    // Sector 10 lies before every anchor and gets -1. Sector 37 is the second half of record 2, as
    // (37 - 32) / 2 rounds down. Sector 200 gives 11 + (200 - 54) / 2 = 84, so this look-up goes
    // on past the last anchor.
    for (const auto& c : cases) EXPECT_EQ(NTFS.PartRecFindMFTNumber(s.Sub, c.Sector), c.Number) << c.Sector;
}

// Files waiting for their numbers: above 50,000 they are added under the progress window,
// whose Cancel stops the adding and leaves nothing waiting.
TEST(PartRecNTFS, WaitingFilesAddedAtTheEnd) {
    e_General[20] = "Adding files";
    for (const bool cancel : {false, true}) {
        // One count on each side of the 50,000 limit, each run with and without cancelling; only
        // the large one may open the window.
        for (const int count : {10, 60000}) {
            SCOPED_TRACE(std::to_string(count) + (cancel ? " cancelled" : ""));
            NTFSSubDrive s;
            // With record 0 at sector 100, file i at sector 100 + 2 * i should get number i.
            NTFS.PartRecAddMFTRecord(s.Sub, 0, 100);
            for (int i = 0; i < count; ++i) {
                TUnknownFirstClusterFile u;
                u.aDriveNumber = s.Sub;
                u.strName = "f" + std::to_string(i) + ".txt";
                // 64 files share each parent, so 60,000 files are spread over 938 parents, 1000 to
                // 1937.
                u.ParentCluster = 1000 + i / 64;
                u.FirstCluster = -1;
                u.FirstSector = i == 0 ? 50 : 100 + 2 * int64_t(i);  // the first lies before every anchor
                s.Info().UnknownFirstClusterFiles.push_back(u);
            }
            std::vector<std::string> windows;
            // Takes the place of the progress window: it runs the job at once in the same thread
            // and returns false when the run was cancelled.
            OnRunProgress = [&](const std::string& caption,
                                const std::function<void(const TProgressOnProgressChanged&)>& job,
                                const TProgressOnSetCancel& onCancel) {
                windows.push_back(caption);
                int calls = 0;
                job([&](double) {
                    // Cancels on the 1000th progress report. Progress comes once per file, so
                    // exactly 1000 files are expected in the list afterwards.
                    if (cancel && ++calls == 1000) onCancel();
                });
                return !cancel;
            };
            IsAnalysing = true;
            const size_t before = Files.List.size();
            NTFS.AddUFCF(s.Disk);
            // The handler refers to windows and cancel of this pass, so it must be gone before
            // they are.
            OnRunProgress = nullptr;
            const size_t added = Files.List.size() - before;
            EXPECT_TRUE(s.Info().UnknownFirstClusterFiles.empty());
            if (count < 50000) {
                EXPECT_TRUE(windows.empty());
                EXPECT_EQ(added, size_t(count));
            } else {
                ASSERT_EQ(windows.size(), 1u);
                EXPECT_EQ(windows[0], "Adding files");
                if (cancel) {
                    EXPECT_EQ(added, 1000u);
                } else {
                    EXPECT_EQ(added, size_t(count));
                }
            }
            // Numbered from the anchor when it lies after it, else left undetermined.
            for (size_t n = before; n < Files.List.size(); ++n) {
                // f0.txt at sector 50 lies before the anchor at 100; f7.txt at sector 114 gives
                // (114 - 100) / 2 = 7, marked as inferred.
                const TFileInfo& fi = Files.List[n].FileInfo;
                if (fi.strName == "f0.txt") {
                    EXPECT_EQ(fi.FirstCluster, fcUndeterminedData);
                } else if (fi.strName == "f7.txt") {
                    EXPECT_EQ(fi.FirstCluster, 7);
                    EXPECT_EQ(fi.FirstClusterInfo, fciUnknown);
                }
            }
            IsAnalysing = false;
        }
    }
}

// An image that holds one NTFS volume: the scan finds it whole and merges it into the
// image's own entry.
TEST(PartRecNTFS, OneWholeVolumeMergesIntoItsImage) {
    if (!testsupport::HaveTool("mkntfs") || !testsupport::HaveTool("ntfscp")) GTEST_SKIP() << "mkntfs or ntfscp missing";
    Session session;
    TempDir dir;
    const std::string img = dir.file("vol.img");
    const std::string text = dir.file("t.txt");
    ASSERT_TRUE(testsupport::WriteFile(text, std::string(5000, 'x')));
    ASSERT_EQ(testsupport::Run("truncate -s 12M '" + img + "' && mkntfs -F -Q -q -L WHOLE '" + img +
                               "' >/dev/null 2>&1 && ntfscp -f '" + img + "' '" + text + "' /same.txt >/dev/null 2>&1 && "
                               "ntfscp -f '" + img + "' '" + text + "' /other.txt >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(Drives.Mount(img));
    const int n = Drives.Count() - 1;
    ASSERT_EQ(Drives.List[size_t(n)].DriveType, dtPartitionImage);
    Drives.GetInfo(n, false, false, false);
    ASSERT_GT(Drives.List[size_t(n)].SectorsCount, 0);

    PartRecMode = true;
    PartRecAnalyseInfo.FullAnalyse = true;
    PartRecAnalyseInfo.AnalyseTypes[atNTFS] = true;
    IsAnalysing = true;
    PartRecAnalyseDrive(n);
    IsAnalysing = false;

    // The drive count is back to what it was before the scan, so the sub-drive used for the volume
    // is gone from the list as well.
    EXPECT_EQ(Drives.Count(), n + 1);
    EXPECT_TRUE(Drives.List[size_t(n)].SubDrives.empty());
    int same = 0, other = 0;
    for (const TFile& f : Files.List) {
        if (f.FileInfo.strName == "same.txt") {
            ++same;
            // After the merge the files must carry the number of the image, since the sub-drive
            // they were found under no longer exists.
            EXPECT_EQ(f.FileInfo.aDriveNumber, n);
        }
        if (f.FileInfo.strName == "other.txt") ++other;
    }
    EXPECT_EQ(same, 1);
    EXPECT_EQ(other, 1);
}

TEST(PartRecNTFS, SameNamedExistingFilesLeaveTheFirstExisting) {
    NTFSSubDrive s;
    IsAnalysing = true;
    std::vector<int> numbers;
    // The record numbers differ (100 to 103), so the three x.txt clash only by their name in the
    // root.
    for (const char* name : {"x.txt", "x.txt", "x.txt", "y.txt"}) {
        TFileInfo fi;
        TFiles::ClearInfo(fi, s.Sub);
        fi.strName = name;
        fi.FirstCluster = 100 + int64_t(numbers.size());
        numbers.push_back(Files.Add(fi, fcRootDir, false));
    }
    // Two folders of the same name: the one numbered by inference goes from the folder.
    for (TFirstClusterInfo info : {fciNormal, fciUnknown}) {
        TFileInfo fi;
        TFiles::ClearInfo(fi, s.Sub);
        fi.strName = "dir";
        fi.blnFolder = true;
        fi.FirstCluster = info == fciNormal ? 200 : 201;
        fi.FirstClusterInfo = info;
        numbers.push_back(Files.Add(fi, fcRootDir, false));
    }
    for (int n : numbers) ASSERT_GE(n, 0);
    NTFS.PartRecEndAnalyse(s.Sub);
    IsAnalysing = false;
    EXPECT_FALSE(Files.List[size_t(numbers[0])].FileInfo.blnDeleted);
    // The later files of the same name stay in the list and are only marked deleted; y.txt, which
    // has no namesake, is left alone.
    EXPECT_TRUE(Files.List[size_t(numbers[1])].FileInfo.blnDeleted);
    EXPECT_TRUE(Files.List[size_t(numbers[2])].FileInfo.blnDeleted);
    EXPECT_FALSE(Files.List[size_t(numbers[3])].FileInfo.blnDeleted);
    // The root's entries are compared with what Files.Add returned, positions in Files.List, not
    // with the record numbers 200 and 201.
    const std::vector<int64_t> root = Drives.GetParentClusters(s.Sub, fcRootDir);
    EXPECT_NE(std::find(root.begin(), root.end(), numbers[4]), root.end());
    EXPECT_EQ(std::find(root.begin(), root.end(), numbers[5]), root.end());
}

}  // namespace
