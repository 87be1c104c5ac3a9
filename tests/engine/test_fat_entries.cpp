// FAT directory entries, long names, first-cluster candidates, the free-cluster walk and
// the partition-recovery geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "common/e_uDateTime.h"
#include "fat_fixture.h"

using namespace fattest;
using testsupport::TempDir;

namespace {

// Builds a 32-byte short-name entry, low byte first in each number. The name must hold at least
// eleven characters, base and extension padded with spaces, because memcpy takes exactly eleven.
// The one date serves as creation, access and modification date, and the time goes only to
// creation and modification, so a decoded access stamp falls on midnight.
std::vector<uint8_t> Entry(const char* name11, uint8_t attr, uint32_t cluster, uint32_t size, uint16_t date = 0x5A21,
                           uint16_t time = 0x6000) {
    std::vector<uint8_t> e(32, 0);
    std::memcpy(e.data(), name11, 11);
    e[11] = attr;
    e[14] = uint8_t(time), e[15] = uint8_t(time >> 8);
    e[16] = uint8_t(date), e[17] = uint8_t(date >> 8);
    e[18] = uint8_t(date), e[19] = uint8_t(date >> 8);
    // The cluster number is split: its high word goes to bytes 20 and 21, its low word to 26 and
    // 27. Cluster 0x12345 is stored as 01 00 there and 45 23 here below.
    e[20] = uint8_t(cluster >> 16), e[21] = uint8_t(cluster >> 24);
    e[22] = uint8_t(time), e[23] = uint8_t(time >> 8);
    e[24] = uint8_t(date), e[25] = uint8_t(date >> 8);
    e[26] = uint8_t(cluster), e[27] = uint8_t(cluster >> 8);
    for (int i = 0; i < 4; ++i) e[size_t(28 + i)] = uint8_t(size >> (8 * i));
    return e;
}

// The outputs of one ParseEntry call, fresh for each entry, so a flag or name left by an earlier
// entry cannot satisfy a later check.
struct Decoded {
    bool Ok = false, IsEnd = false, IsLFN = false;
    TFileInfo Info;
    TLFN Piece;
};

// With the default drive of -1 there is no allocation table to consult, so only the entry's own
// bytes decide whether it counts as deleted. A real drive number brings the first cluster's table
// value into the decision.
Decoded Parse(const std::vector<uint8_t>& e, bool label = false, int drive = -1) {
    Decoded d;
    d.Ok = FAT.ParseEntry(e.data(), e.size(), 0, label, drive, d.Info, d.IsEnd, d.IsLFN, d.Piece);
    return d;
}

// The drives, the file list and the mode flags are globals shared by the tests. Clearing them on
// entry and on exit keeps one test's state out of the next, even when an ASSERT leaves the test
// early.
class DriveGuard {
public:
    DriveGuard() { Reset(); }
    ~DriveGuard() { Reset(); }
    static void Reset() {
        Drives.Clear();
        Files.List.clear();
        PartRecMode = false;
        PartRecAnalyseInfo = TPartRecAnalyseInfo{};
        IsAnalysing = IsRecovering = false;
    }
};

}  // namespace

TEST(FatEntries, DecodingTable) {
    UseUtc();
    // End mark, dot entries, a blank name.
    Decoded d = Parse(std::vector<uint8_t>(32, 0));
    EXPECT_FALSE(d.Ok);
    EXPECT_TRUE(d.IsEnd);
    EXPECT_FALSE(Parse(Entry(".          ", 0x10, 5, 0)).Ok);
    EXPECT_FALSE(Parse(Entry("..         ", 0x10, 0, 0)).Ok);
    EXPECT_FALSE(Parse(Entry("           ", 0x20, 5, 1)).Ok);

    // A short name: the base as stored, the extension in lower case; attributes; times.
    d = Parse(Entry("README  TXT", 0x27, 0x12345, 3000));
    ASSERT_TRUE(d.Ok);
    EXPECT_EQ(d.Info.strName, "README.txt");
    EXPECT_FALSE(d.Info.blnFolder);
    EXPECT_FALSE(d.Info.blnDeleted);
    EXPECT_TRUE(d.Info.Atributes.blnReadOnly && d.Info.Atributes.blnHidden && d.Info.Atributes.blnSystem &&
                d.Info.Atributes.blnArchive);
    EXPECT_EQ(d.Info.FirstCluster, 0x12345);
    EXPECT_EQ(d.Info.aSize, 3000);
    // 0x5A21 = 2025-01-01, 0x6000 = 12:00:00
    EXPECT_NEAR(d.Info.TimeStamp.dtModified, EncodeDateTime(2025, 1, 1, 12, 0, 0), 1e-9);
    EXPECT_NEAR(d.Info.TimeStamp.dtCreated, EncodeDateTime(2025, 1, 1, 12, 0, 0), 1e-9);
    EXPECT_NEAR(d.Info.TimeStamp.dtAccessed, EncodeDateTime(2025, 1, 1, 0, 0, 0), 1e-9);

    // Deleted: "?" first; 0x05 stands for the character 0xE5 (sigma in code page 437).
    std::vector<uint8_t> e = Entry("XOTES   TXT", 0x20, 9, 10);
    e[0] = 0xE5;
    d = Parse(e);
    EXPECT_EQ(d.Info.strName, "?OTES.txt");
    EXPECT_TRUE(d.Info.blnDeleted);
    e[0] = 0x05;
    d = Parse(e);
    EXPECT_EQ(d.Info.strName, "\xCF\x83OTES.txt");
    EXPECT_FALSE(d.Info.blnDeleted);

    // Invalid date: no stamp; invalid time: the date alone.
    d = Parse(Entry("A       BIN", 0x20, 3, 1, 0x5A21 | (13 << 5), 0x6000));
    EXPECT_EQ(d.Info.TimeStamp.dtModified, 0);
    // Hour 25 fits the five-bit field but not a day, so the time is dropped and midnight of the
    // valid date remains.
    d = Parse(Entry("A       BIN", 0x20, 3, 1, 0x5A21, 25 << 11));
    EXPECT_NEAR(d.Info.TimeStamp.dtModified, EncodeDateTime(2025, 1, 1, 0, 0, 0), 1e-9);
    // Adding 1 << 5 raises the month from 1 to 2 and leaves day 30. Both fields are within their
    // own ranges, so only a check against the length of the month can reject the date.
    d = Parse(Entry("A       BIN", 0x20, 3, 1, 0x5A3E /* 2025-01-30 */ + (1 << 5) /* February */, 0));
    EXPECT_EQ(d.Info.TimeStamp.dtModified, 0);  // 30 February

    // Labels only in label mode.
    d = Parse(Entry("MY DISK    ", 0x08, 0, 0));
    // Outside label mode a label entry still parses as valid, and the empty name is what tells the
    // caller to pass over it. In label mode an ordinary file gets the same treatment.
    EXPECT_TRUE(d.Ok);
    EXPECT_TRUE(d.Info.strName.empty());
    d = Parse(Entry("MY DISK    ", 0x08, 0, 0), true);
    EXPECT_EQ(d.Info.strName, "MY DISK");
    EXPECT_TRUE(Parse(Entry("FILE    TXT", 0x20, 3, 1), true).Info.strName.empty());

    // A long-name piece: thirteen characters, 0x0000 and 0xFFFF skipped, its checksum.
    std::vector<uint8_t> lfn(32, 0xFF);
    // 0x40 marks the last piece of a long name and the low bits number it, so 0x41 is a name made
    // of a single piece.
    lfn[0] = 0x41;
    lfn[11] = 0x0F;
    lfn[12] = 0;
    lfn[13] = 0xAB;
    lfn[26] = lfn[27] = 0;
    const char16_t text[] = u"Hi \u00FC";
    // Byte offsets of the first five characters, two bytes each, low byte first. The other eight
    // slots lie further on and stay padding.
    const int pos[] = {1, 3, 5, 7, 9};
    for (int i = 0; i < 4; ++i) lfn[size_t(pos[i])] = uint8_t(text[i]), lfn[size_t(pos[i] + 1)] = uint8_t(text[i] >> 8);
    // The fifth slot takes the 0x0000 that ends the name; neither it nor the padding after it may
    // show up in the decoded piece.
    lfn[9] = lfn[10] = 0;
    d = Parse(lfn);
    EXPECT_TRUE(d.Ok);
    EXPECT_TRUE(d.IsLFN);
    EXPECT_EQ(d.Piece.Name, u"Hi \u00FC");
    EXPECT_EQ(d.Piece.CheckSum, 0xABu);
}

TEST(FatEntries, FreeFirstClusterMakesAnEntryDeletedOnlyWithATable) {
    DriveGuard guard;
    TDriveInfo di;
    di.DriveSystem = dsFAT16;
    // Indexed by cluster: 0 and 1 are reserved, 2 ends a chain, 3 is free, 4 is marked bad and 5
    // is in use. With six values, cluster 99 has no entry.
    di.FATInfo.FATTable = {0, 0, 0xFFFF, 0, 0xFFF7, 5};
    const int n = Drives.Add(di, false);
    EXPECT_TRUE(Parse(Entry("A       BIN", 0x20, 3, 10), false, n).Info.blnDeleted);   // free
    EXPECT_FALSE(Parse(Entry("A       BIN", 0x20, 2, 10), false, n).Info.blnDeleted);  // end of a chain
    EXPECT_TRUE(Parse(Entry("A       BIN", 0x20, 4, 10), false, n).Info.blnDeleted);   // bad mark
    EXPECT_TRUE(Parse(Entry("A       BIN", 0x20, 99, 10), false, n).Info.blnDeleted);  // beyond the table
    // Cluster 3 is free here as well, but a file of size 0 needs no cluster, so a free one says
    // nothing about deletion.
    EXPECT_FALSE(Parse(Entry("A       BIN", 0x20, 3, 0), false, n).Info.blnDeleted);   // empty file
    Drives.List[size_t(n)].FATInfo.FATTable.clear();  // no plausible table: nothing to say
    EXPECT_FALSE(Parse(Entry("A       BIN", 0x20, 3, 10), false, n).Info.blnDeleted);
}

TEST(FatEntries, ChainValuesAndFreeClusterWalk) {
    DriveGuard guard;
    TDriveInfo di;
    di.DriveSystem = dsFAT16;
    di.BytesPerSector = 512;
    di.SectorsCount = 10;
    di.FATInfo.SectorsPerCluster = 1;  // N = 10: clusters 2 .. 11, searches up to 12
    // Cluster 2 leads to 3, which ends the chain; 4 is the one free cluster and 7 is bad. The
    // values 7 and 9 elsewhere serve just to mark clusters as in use.
    di.FATInfo.FATTable = {0, 0, 3, 0xFFFF, 0, 7, 7, 0xFFF7, 9, 9, 9, 9};
    const int n = Drives.Add(di, false);
    EXPECT_EQ(FAT.GetNextCluster(n, 2), 3u);
    EXPECT_EQ(FAT.GetNextCluster(n, 3), 0u);   // end mark
    EXPECT_EQ(FAT.GetNextCluster(n, 7), 0u);   // bad mark
    EXPECT_EQ(FAT.GetNextCluster(n, 50), 0u);  // beyond the table
    EXPECT_TRUE(FAT.IsClusterBad(n, 0xFFF7));
    EXPECT_TRUE(FAT.IsClusterEOF(n, 0xFFFF));
    EXPECT_FALSE(FAT.IsClusterEOF(n, 0xFFF7));

    // After an end mark the walk takes the next cluster; outside an analysis or a recovery it
    // does not skip clusters in use.
    EXPECT_EQ(FAT.GetNextRecoveryCluster(n, 7), 8u);
    IsRecovering = true;
    EXPECT_EQ(FAT.GetNextRecoveryCluster(n, 3), 4u);   // free
    // The table ends at index 11, so nothing says that 12 is in use and the search accepts it.
    EXPECT_EQ(FAT.GetNextRecoveryCluster(n, 4), 12u);  // 5..11 in use, 12 beyond the table
    Drives.List[size_t(n)].FATInfo.FATTable.push_back(9);  // now 12 is in use too
    // From 7 the search passes 8 to 12, goes on at 2, passes 2 and 3, and stops at 4. Clusters 0
    // and 1 hold no data and are left out of the round.
    EXPECT_EQ(FAT.GetNextRecoveryCluster(n, 7), 4u);  // wraps from 12 to 2 and finds 4
    Drives.List[size_t(n)].FATInfo.FATTable[4] = 9;   // no free cluster at all
    // The search must end after one full round, or a full volume would keep it looping. Starting
    // at 7, the last cluster it reaches is 6.
    EXPECT_EQ(FAT.GetNextRecoveryCluster(n, 7), 6u);  // back round: the one before the start
    IsRecovering = false;

    // IsClusterDeleted is given a sector, not a cluster. With data from sector 4 and one sector
    // per cluster, sector 4 is cluster 2 and sector 5 is cluster 3. The last argument is the
    // answer returned when the table does not settle the matter.
    Drives.List[size_t(n)].FATInfo.DataFirstSector = 4;
    EXPECT_FALSE(FAT.IsClusterDeleted(n, 4, true));  // cluster 2 in use
    EXPECT_TRUE(FAT.IsClusterDeleted(n, 5, true));   // cluster 3: end mark -> default
    EXPECT_TRUE(FAT.IsClusterDeleted(n, 2, true));   // before the data area
}

TEST(FatEntries, LeftoverLongNamePiecesWithAnotherChecksumAreNotJoined) {
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    DriveGuard guard;
    UseUtc();
    TempDir dir;
    ASSERT_TRUE(MakeImage(dir.path(), "fat16"));
    const std::string path = dir.file("fat16.img");
    const int d = MountImage(path, dsFAT16);
    Analyse(d);
    const TFATInfo fi = Drives.List[size_t(d)].FATInfo;
    // The first piece on disk of "Long file name with spaces.txt" holds its last characters.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<uint8_t> root(size_t(fi.RootDirMaxFiles) * 32);
    f.seekg(int64_t(fi.RootDirFirstSector) * 512);
    f.read(reinterpret_cast<char*>(root.data()), std::streamsize(root.size()));
    bool patched = false;
    for (size_t o = 0; o + 32 <= root.size() && !patched; o += 32) {
        // Pieces are stored last first, and 0x43 is the last-piece mark 0x40 plus number 3. "Long
        // file name with spaces" is 26 characters, exactly two pieces of 13, so the third begins
        // with the dot.
        if (root[o + 11] == 0x0F && root[o] == 0x43 && root[o + 1] == '.') {  // third and last piece: ".txt"
            f.seekp(int64_t(fi.RootDirFirstSector) * 512 + int64_t(o) + 13);
            // XOR with a non-zero value is sure to change the checksum, whatever it was. The
            // characters of the piece stay intact, so only the checksum can keep it out of the
            // name.
            const char other = char(root[o + 13] ^ 0x5A);
            f.write(&other, 1);
            patched = true;
        }
    }
    // Closing flushes the changed byte to the image before it is mounted and read again.
    f.close();
    ASSERT_TRUE(patched);
    MountImage(path, dsFAT16);
    Analyse(d);
    const auto l = Listing();
    EXPECT_TRUE(l.count("/Long file name with spaces")) << "the two pieces that match are joined";
    EXPECT_FALSE(l.count("/Long file name with spaces.txt"));
}

TEST(FatEntries, CandidateFirstClustersOfDeletedFat32Files) {
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    DriveGuard guard;
    UseUtc();
    TempDir dir;
    ASSERT_TRUE(MakeImage(dir.path(), "fat32"));
    const std::string path = dir.file("fat32.img");
    int d = MountImage(path, dsFAT32);
    Analyse(d);
    auto l = Listing();
    // In the listing's keys a trailing * marks a deleted file.
    ASSERT_TRUE(l.count("/Holiday photo 2023.jpg*"));
    const int64_t fc = Files.List[size_t(l["/Holiday photo 2023.jpg*"])].FileInfo.FirstCluster;
    const TDriveInfo di = Drives.List[size_t(d)];
    ASSERT_LT(fc, 65536);
    // Candidates share the stored low word and differ by multiples of 65,536. The volume must
    // therefore reach past fc + 65536, or the second start written below would lie outside it.
    ASSERT_LE(fc + 65536, TFAT::ClusterBound(di) + 1);
    const int64_t clusterBytes = int64_t(di.FATInfo.SectorsPerCluster) * di.BytesPerSector;
    // Byte offset of a cluster in the image; data clusters are numbered from 2, hence c - 2.
    auto at = [&](int64_t c) { return (int64_t(di.FATInfo.DataFirstSector) * di.BytesPerSector) + (c - 2) * clusterBytes; };
    {
        // A second JPEG start 65,536 clusters further on.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at(fc + 65536));
        f.write("\xFF\xD8\xFF\xE1", 4);
    }
    MountImage(path, dsFAT32);
    Analyse(d);
    l = Listing();
    // This is a copy of the record, so the changes made to it below do not reach the file list.
    TFileInfo photo = Files.List[size_t(l["/Holiday photo 2023.jpg*"])].FileInfo;
    FAT.ChangeFileFirstCluster(photo);
    EXPECT_TRUE(photo.FirstClustersChanged);
    EXPECT_EQ(photo.FirstClusters, (std::vector<int64_t>{fc, fc + 65536}));
    EXPECT_EQ(photo.FirstCluster, fc);
    // Emptying the list while FirstClustersChanged stays set shows that the flag, not the list's
    // contents, stops a second computation.
    photo.FirstClusters.clear();
    FAT.ChangeFileFirstCluster(photo);  // computed once per record
    EXPECT_TRUE(photo.FirstClusters.empty());

    // The stored low word's own cluster no longer starts with the signature: the data is
    // found beyond 16 bits.
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at(fc));
        f.write("\0\0\0\0", 4);
    }
    MountImage(path, dsFAT32);
    Analyse(d);
    l = Listing();
    photo = Files.List[size_t(l["/Holiday photo 2023.jpg*"])].FileInfo;
    FAT.ChangeFileFirstCluster(photo);
    EXPECT_EQ(photo.FirstClusters, (std::vector<int64_t>{fc + 65536}));
    EXPECT_EQ(photo.FirstCluster, fc + 65536);
    // This reads through the list's own record, not the copy changed above, so the read itself has
    // to arrive at the cluster beyond 16 bits.
    const std::vector<uint8_t> head = FAT.GetFileData(Files.List[size_t(l["/Holiday photo 2023.jpg*"])], 0, 4);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE1}));

    // Without a signature: exactly one candidate, the first free run long enough.
    TFileInfo notes = Files.List[size_t(l["/?OTES.txt*"])].FileInfo;
    const int64_t stored = notes.FirstCluster;
    FAT.ChangeFileFirstCluster(notes);
    EXPECT_EQ(notes.FirstClusters, (std::vector<int64_t>{stored}));

    // Existing files and other systems are left alone.
    TFileInfo readme = Files.List[size_t(l["/README.txt"])].FileInfo;
    FAT.ChangeFileFirstCluster(readme);
    EXPECT_FALSE(readme.FirstClustersChanged);
}

TEST(FatEntries, PartitionRecoveryLearnsTheGeometryFromTwoDirectories) {
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    DriveGuard guard;
    UseUtc();
    TempDir dir;
    ASSERT_TRUE(MakeImage(dir.path(), "fat16"));
    const std::string path = dir.file("fat16.img");
    int d = MountImage(path, dsFAT16);
    Analyse(d);
    const TFATInfo known = Drives.List[size_t(d)].FATInfo;
    const int64_t sectors = Drives.List[size_t(d)].SectorsCount;

    // A sub-drive that knows only its place, size and system.
    Drives.Clear();
    Files.List.clear();
    TDriveInfo sub;
    sub.Drive = path;
    sub.DriveSystem = dsFAT16;
    sub.BytesPerSector = 512;
    sub.SectorsCount = sectors;
    d = Drives.Add(sub, false);
    PartRecMode = true;
    PartRecAnalyseInfo.FullAnalyse = true;
    IsAnalysing = true;
    std::vector<uint8_t> buf(256 * 512);
    std::ifstream f(path, std::ios::binary);
    for (int64_t s = 0; s < sectors; s += 256) {
        f.read(reinterpret_cast<char*>(buf.data()), std::streamsize(buf.size()));
        // Sectors are handed over one at a time in ascending order, each as an offset in the
        // buffer plus its number on the drive. The bound on s + j keeps a short last block from
        // passing on bytes left from the block before.
        for (int j = 0; j < 256 && s + j < sectors; ++j) FAT.PartRecAnalyseSector(buf, j * 512, d, s + j);
    }
    IsAnalysing = false;
    const TFATInfo& got = Drives.List[size_t(d)].FATInfo;
    EXPECT_EQ(got.SectorsPerCluster, known.SectorsPerCluster);
    EXPECT_EQ(got.DataFirstSector, known.DataFirstSector);
    EXPECT_EQ(got.RootDirFirstSector, known.RootDirFirstSector);
    // Once the geometry is known, no sector may be left waiting for it.
    EXPECT_TRUE(got.WaitingSectors.empty());
    const auto l = Listing();
    EXPECT_TRUE(l.count("/README.txt"));
    EXPECT_TRUE(l.count("/DOCS/NESTED/deep file.dat"));
    EXPECT_TRUE(l.count("/DOCS/Report 2024 final.bin"));
}

TEST(FatEntries, LargeSectorVolumeInAnImageTakenAs512ByteSectors) {
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    DriveGuard guard;
    UseUtc();
    TempDir dir;
    std::vector<ManifestLine> manifest;
    ASSERT_TRUE(MakeImage(dir.path(), "fat32-4k", &manifest));
    const std::string path = dir.file("fat32-4k.img");
    const int d = MountImage(path, dsFAT32);
    // Describes the same 300 MiB in 512-byte units: 300 * 2048 sectors. The analysis must correct
    // both fields together, to 300 * 256 sectors of 4096 bytes, or the volume's size would come
    // out wrong.
    Drives.List[size_t(d)].BytesPerSector = 512;
    Drives.List[size_t(d)].SectorsCount = 300 * 2048;
    Analyse(d);
    EXPECT_EQ(Drives.List[size_t(d)].BytesPerSector, 4096);
    EXPECT_EQ(Drives.List[size_t(d)].SectorsCount, 300 * 256);
    EXPECT_EQ(Drives.List[size_t(d)].Analysed, aiFull);
    const auto l = Listing();
    for (const ManifestLine& m : manifest) {
        // Folders and lines without a source have no file contents to compare.
        if (m.Reused || m.Source == "-" || m.Folder) continue;
        SCOPED_TRACE(m.Path);
        auto it = l.find(m.Path + (m.Deleted ? "*" : ""));
        ASSERT_NE(it, l.end());
        EXPECT_EQ(ReadBack(it->second, 131072), testsupport::ReadFile(m.Source));
    }
}

TEST(FatEntries, PartitionRecoveryMatchesADirectoryToAFoundPartition) {
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    DriveGuard guard;
    UseUtc();
    TempDir dir;
    ASSERT_TRUE(MakeImage(dir.path(), "fat16"));
    const std::string path = dir.file("fat16.img");
    int d = MountImage(path, dsFAT16);
    FAT.GetDriveInfo(Drives.List[size_t(d)]);
    TDriveInfo found = Drives.List[size_t(d)];  // what the partition search read from the boot sector
    // The found partition keeps its geometry but no allocation table, and the file list is
    // emptied, so the files checked at the end can come only from the sector scan.
    found.FATInfo.FATTable.clear();
    Files.List.clear();

    int applied = 0, sub = -1;
    FAT.OnPartRecGetFoundDrives = [&] { return std::vector<TDriveInfo>{found}; };
    FAT.OnPartRecApplyToSubDrive = [&](int scanned, const TDriveInfo& p) {
        EXPECT_EQ(scanned, d);
        ++applied;
        // The partition is added on the first match only. Later matches get the same number back,
        // so all its directories end up on one sub-drive.
        if (sub < 0) sub = Drives.Add(p, false);
        return sub;
    };
    IsAnalysing = true;
    std::vector<uint8_t> buf(256 * 512);
    std::ifstream f(path, std::ios::binary);
    for (int64_t s = 0; s < found.SectorsCount; s += 256) {
        f.read(reinterpret_cast<char*>(buf.data()), std::streamsize(buf.size()));
        for (int j = 0; j < 256; ++j) FAT.PartRecAnalyseForNewDrive(buf, j * 512, d, s + j);
    }
    IsAnalysing = false;
    // Both callbacks hold references to this test's local variables, so they are removed before
    // the ASSERT below can end the test.
    FAT.OnPartRecGetFoundDrives = nullptr;
    FAT.OnPartRecApplyToSubDrive = nullptr;
    EXPECT_GE(applied, 1);
    ASSERT_GE(sub, 0);
    const auto l = Listing();
    ASSERT_TRUE(l.count("/README.txt"));
    // The file must belong to the sub-drive, not to the drive that was scanned.
    EXPECT_EQ(Files.List[size_t(l.at("/README.txt"))].FileInfo.aDriveNumber, sub);
}
