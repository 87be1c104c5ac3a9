// Record and run-list decoding from byte arrays, and images whose layout was changed by
// hand: a file whose runs go backwards on the disk, and damaged boot sectors.
#include <fstream>
#include <set>

#include "NtfsTestUtil.h"
#include "engine/e_uSignatures.h"
#include "platform/pByteView.h"

using namespace ntfstest;

namespace {

// Writes the low byte first whatever the host's byte order is. There is no bounds check: at + 1
// must lie inside b.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Protects a record with update-sequence check values, as a writer does.
void Protect(std::vector<uint8_t>& rec, uint16_t check) {
    // Bytes 4 and 6 hold the offset and the entry count of the update-sequence array. The count
    // includes the check value itself, so a record of 1024 bytes has n = 3 and the loop handles
    // sectors 1 and 2.
    const size_t u = rec[4] | (rec[5] << 8);
    const size_t n = rec[6] | (rec[7] << 8);
    Put16(rec, u, check);
    for (size_t i = 1; i < n; ++i) {
        // The sector's last two bytes go into the array before the check value overwrites them.
        // For i = 1 bytes 510 and 511 move to u + 2 and u + 3.
        rec[u + 2 * i] = rec[i * 512 - 2];
        rec[u + 2 * i + 1] = rec[i * 512 - 1];
        Put16(rec, i * 512 - 2, check);
    }
}

TEST(NtfsRecords, FixupsRestoreEverySectorEndWithA512ByteStride) {
    for (size_t size : {size_t(1024), size_t(4096)}) {
        std::vector<uint8_t> rec = RandomBytes(size, uint32_t(size));
        std::memcpy(rec.data(), "FILE", 4);
        // The array starts at 48 and has one entry more than there are sectors: 3 for 1024 bytes,
        // 9 for 4096. The copy for comparison is taken after these header fields are set and
        // before Protect changes the sector ends.
        Put16(rec, 4, 48);
        Put16(rec, 6, uint16_t(size / 512 + 1));
        const std::vector<uint8_t> original = rec;
        Protect(rec, 0x4242);
        EXPECT_NE(rec, original);
        std::vector<uint8_t> fixed = rec;
        EXPECT_TRUE(ntfs::ApplyFixups(fixed));
        // The update-sequence array itself keeps the saved values; everything else is back.
        for (size_t i = 0; i < size; ++i) {
            // Leaves out bytes 48 to 53 in the small record and 48 to 65 in the large one.
            if (i < 48 || i >= 48 + 2 * (size / 512 + 1)) {
                ASSERT_EQ(fixed[i], original[i]) << size << " at " << i;
            }
        }
        // A torn sector: its check value differs; the pair stays as found, the result says so.
        std::vector<uint8_t> torn = rec;
        // Offset 1022 is the end of the second sector, where 0x4242 is expected. The first sector,
        // ending at 510, must still be restored although the call returns false.
        Put16(torn, 1022, 0x1111);
        EXPECT_FALSE(ntfs::ApplyFixups(torn));
        EXPECT_EQ(torn[1022], 0x11);
        EXPECT_EQ(torn[510], original[510]);
    }
    // Headers outside the record are refused without touching memory past it.
    std::vector<uint8_t> bad(1024, 0);
    // An array of 50 entries at 1020 would need 100 bytes and end at 1120, past the 1024 of the
    // record.
    Put16(bad, 4, 1020);
    Put16(bad, 6, 50);
    EXPECT_FALSE(ntfs::ApplyFixups(bad));
    // Six bytes end before the entry count at offset 6, so even the header cannot be read.
    std::vector<uint8_t> tiny(6, 0);
    EXPECT_FALSE(ntfs::ApplyFixups(tiny));
}

// A record with one non-resident attribute whose run list is runs.
std::vector<uint8_t> RecordWithRuns(const std::vector<uint8_t>& runs, int64_t lastVcn) {
    // Only the fields needed for parsing attributes are filled in. The update-sequence fields stay
    // zero, so the record goes straight to ParseAttributes without ApplyFixups.
    std::vector<uint8_t> rec(1024, 0);
    std::memcpy(rec.data(), "FILE", 4);
    Put16(rec, 20, 56);
    const size_t a = 56;
    // The header takes 64 bytes and the run list is rounded up to a multiple of 8: a list of 4 or
    // 8 bytes gives 72, one of 9 bytes gives 80. The zero padding belongs to the attribute.
    const uint32_t length = uint32_t(64 + ((runs.size() + 7) / 8) * 8);
    Put32(rec, a, 0x80);
    Put32(rec, a + 4, length);
    // Marks the attribute as non-resident, which makes the VCN range and the run-list offset below
    // the valid header fields.
    rec[a + 8] = 1;
    Put64(rec, a + 16, 0);
    Put64(rec, a + 24, uint64_t(lastVcn));
    Put16(rec, a + 32, 64);
    std::copy(runs.begin(), runs.end(), rec.begin() + a + 64);
    // The end marker directly after the attribute stops the parser, so exactly one attribute comes
    // out.
    Put32(rec, a + length, 0xFFFFFFFF);
    return rec;
}

TEST(NtfsRecords, RunListsDecodeBackwardSparseAndClippedRuns) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Runs;
        // The last cluster is included: 23 in the first case stands for 24 clusters, the 16 and 8
        // of its two runs.
        int64_t LastVcn;
        std::vector<ntfs::TRun> Expected;
    };
    // A header byte holds the number of length bytes in its low half and of offset bytes in its
    // high half. Offsets are signed and relative to the previous run. In the first case 0x21 is
    // followed by length 0x10 and offset 0x0200, so 16 clusters at 512; then 0x11, 0x08, 0x80
    // gives 8 clusters at 512 - 128 = 384. A run without offset bytes is a hole with Lcn -1 and
    // leaves the base alone: 32 + 16 = 48 after it.
    const std::vector<Case> cases = {
        {"forward then one byte back (0x80 is -128)", {0x21, 0x10, 0x00, 0x02, 0x11, 0x08, 0x80, 0x00}, 23,
         {{0, 512, 16}, {16, 384, 8}}},
        {"sparse run between two", {0x11, 0x04, 0x20, 0x01, 0x08, 0x11, 0x04, 0x10, 0x00}, 15,
         {{0, 32, 4}, {4, -1, 8}, {12, 48, 4}}},
        {"a run longer than the attribute is cut", {0x33, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}, 9, {{0, 65536, 10}}},
        {"a cluster number below zero ends the list", {0x11, 0x04, 0x10, 0x11, 0x04, 0xE0, 0x00}, 7, {{0, 16, 4}}},
        {"a malformed header ends the list", {0x11, 0x04, 0x10, 0x09, 0x01, 0x00}, 7, {{0, 16, 4}}},
        {"a header reaching past the attribute ends the list", {0x11, 0x04, 0x10, 0x88}, 7, {{0, 16, 4}}},
    };
    for (const Case& c : cases) {
        // In the cut case the length is 0x7FFFFF clusters against a last VCN of 9, which leaves
        // 10. The negative one gets 16 - 32 = -16. Header 0x09 asks for nine length bytes, more
        // than 64 bits hold, and 0x88 asks for 16 bytes where only 4 of padding are left. In these
        // last three the run decoded before the bad one has to be kept.
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> rec = RecordWithRuns(c.Runs, c.LastVcn);
        const std::vector<ntfs::TAttribute> attrs = ntfs::ParseAttributes(rec);
        // Asserted, not just expected, because attrs[0] is used next.
        ASSERT_EQ(attrs.size(), 1u);
        const std::vector<ntfs::TRun> runs = ntfs::DecodeRuns(rec, attrs[0]);
        ASSERT_EQ(runs.size(), c.Expected.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].Vcn, c.Expected[i].Vcn) << i;
            EXPECT_EQ(runs[i].Lcn, c.Expected[i].Lcn) << i;
            EXPECT_EQ(runs[i].Length, c.Expected[i].Length) << i;
        }
    }
}

TEST(NtfsRecords, AttributesOutsideTheRecordAreNotTaken) {
    std::vector<uint8_t> rec = RecordWithRuns({0x11, 0x04, 0x10, 0x00}, 3);
    // Each damage is made to a fresh record, so a refusal can come from that one field only.
    Put32(rec, 56 + 4, 2000);  // longer than the record
    EXPECT_TRUE(ntfs::ParseAttributes(rec).empty());
    rec = RecordWithRuns({0x11, 0x04, 0x10, 0x00}, 3);
    // Byte 9 is the name's length in UTF-16 units and the field at 10 its offset: 60 + 2 * 200 =
    // 460, while the attribute is 72 bytes long.
    rec[56 + 9] = 200;  // a name reaching past the attribute
    Put16(rec, 56 + 10, 60);
    EXPECT_TRUE(ntfs::ParseAttributes(rec).empty());
    rec = RecordWithRuns({0x11, 0x04, 0x10, 0x00}, 3);
    // Only 4 bytes remain after 1020, not enough for an attribute's type and length.
    Put16(rec, 20, 1020);  // first attribute too close to the end
    EXPECT_TRUE(ntfs::ParseAttributes(rec).empty());
}

// Signed little-endian bytes in as few bytes as hold the value.
std::vector<uint8_t> SignedBytes(int64_t v) {
    std::vector<uint8_t> out;
    // The loop runs at least once, so 0 becomes the single byte 00. It ends when the rest is pure
    // sign and the last byte's top bit agrees with it: -128 is 80, but 200 needs C8 00, since C8
    // alone would read back as -56. The shift keeps the sign, which lets a negative value arrive
    // at -1.
    do {
        out.push_back(uint8_t(v & 0xFF));
        v >>= 8;
    } while (!((v == 0 && !(out.back() & 0x80)) || (v == -1 && (out.back() & 0x80))));
    return out;
}

TEST(NtfsImages, FileWhoseRunsGoBackwardsReadsBackIdentical) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string img = tmp.file("frag.img");
    ASSERT_TRUE(MakeImage(img, 16, 4096, 512, "FRAG"));
    // 165074 bytes fill 40 clusters and part of a 41st, so the file also ends inside a cluster.
    const std::vector<uint8_t> data = RandomBytes(40 * 4096 + 1234, 21);
    WriteFile(tmp.file("f.bin"), data);
    ASSERT_TRUE(CopyIn(img, tmp.file("f.bin"), "/f.bin"));

    int drive = AddImageDrive(img);
    Analyse(drive);
    const TFile* f = FindPath(Paths(drive), "f.bin", false);
    ASSERT_NE(f, nullptr);
    int64_t sector = 0;
    ASSERT_TRUE(NTFS.GetFileRecordSector(*f, sector));
    const int64_t recordAt = sector * 512;
    const int recordSize = Drives.List[0].NTFSInfo.MFTRecordSize;
    std::vector<uint8_t> rec = ReadAt(img, recordAt, size_t(recordSize));
    // The sector ends must be restored before parsing, as an attribute may run across them. A
    // false result here would mean the record was read from the wrong place.
    ASSERT_TRUE(ntfs::ApplyFixups(rec));
    ntfs::TAttribute dataAttr;
    for (const ntfs::TAttribute& a : ntfs::ParseAttributes(rec))
        if (a.Type == ntfs::atData && a.NonResident) dataAttr = a;
    // Catches the case where the loop found no non-resident data and dataAttr is still empty.
    ASSERT_EQ(dataAttr.Type, uint32_t(ntfs::atData));
    const std::vector<ntfs::TRun> runs = ntfs::DecodeRuns(rec, dataAttr);
    // The new layout swaps two parts inside the clusters the file already owns. That works only if
    // they are one piece, and it needs no change to the allocation bitmap.
    ASSERT_EQ(runs.size(), 1u);
    // The parts may differ in size: 41 clusters give a = 20 and b = 21.
    const int64_t L = runs[0].Lcn, n = runs[0].Length, a = n / 2, b = n - a;

    // New layout: VCN 0..a-1 at L+b, VCN a..n-1 at L (the second run lies before the first).
    std::vector<uint8_t> pairs;
    auto addRun = [&](int64_t length, int64_t delta) {
        const std::vector<uint8_t> l = SignedBytes(length), o = SignedBytes(delta);
        pairs.push_back(uint8_t(l.size() | (o.size() << 4)));
        pairs.insert(pairs.end(), l.begin(), l.end());
        pairs.insert(pairs.end(), o.begin(), o.end());
    };
    // The first offset counts from cluster 0 and the second from the start of the first run, so L
    // + b - b = L. The negative step is what this test is about.
    addRun(a, L + b);
    addRun(b, -b);
    pairs.push_back(0);
    // The space from the start of the run list to the end of the attribute. The new list has to
    // fit here because nothing behind the attribute is moved.
    const size_t room = dataAttr.Offset + dataAttr.Length - dataAttr.RunOffset;
    ASSERT_LE(pairs.size(), room) << "the run list does not fit the attribute";
    std::fill(rec.begin() + dataAttr.RunOffset, rec.begin() + dataAttr.RunOffset + room, 0);
    std::copy(pairs.begin(), pairs.end(), rec.begin() + dataAttr.RunOffset);
    // Must come after the last change to rec: it saves the new sector ends and puts the check
    // value back over them. The value already in the record is used again.
    Protect(rec, uint16_t(rec[rec[4] | (rec[5] << 8)] | (rec[(rec[4] | (rec[5] << 8)) + 1] << 8)));
    WriteAt(img, recordAt, rec);
    // Both parts are written from memory, not copied within the image, so the order of the two
    // writes does not matter.
    WriteAt(img, (L + b) * 4096, data, 0, size_t(a * 4096));
    WriteAt(img, L * 4096, data, size_t(a * 4096), size_t(b * 4096));

    // The drive is added and analysed again to read the changed record. The old f pointed into the
    // earlier file list, so it is looked up anew.
    drive = AddImageDrive(img);
    Analyse(drive);
    f = FindPath(Paths(drive), "f.bin", false);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(ReadBack(*f) == data);
    const std::vector<int64_t> sectors = NTFS.GetFileSectors(*f);
    // Rounded up to whole sectors: 165074 bytes take 323.
    ASSERT_EQ(sectors.size(), (data.size() + 511) / 512);
    // A cluster has 4096 / 512 = 8 sectors. Index a * 8 is the first sector of the second run,
    // where the list has to jump back to L.
    EXPECT_EQ(sectors.front(), (L + b) * 8);
    EXPECT_EQ(sectors[size_t(a * 8)], L * 8);
    if (HaveTool("icat")) {  // the reference tool reads the same bytes
        // For NTFS files FirstCluster holds the MFT record number, which is what icat takes as its
        // inode.
        const std::string ino = std::to_string(f->FileInfo.FirstCluster);
        EXPECT_EQ(testsupport::Run("icat " + Quote(img) + " " + ino + " | cmp -s - " + Quote(tmp.file("f.bin"))), 0);
    }
}

// Clusters of 512 bytes hold half a record of 1,024: the MFT is split in two runs in the
// middle of a file's record, and its second half moved elsewhere on the volume.
TEST(NtfsImages, RecordSplitOverTwoMftRunsReadsThroughTheRuns) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string img = tmp.file("split.img");
    ASSERT_TRUE(MakeImage(img, 8, 512, 512, "SPLIT"));
    const std::vector<uint8_t> data = RandomBytes(20000, 41);
    WriteFile(tmp.file("f.bin"), data);
    ASSERT_TRUE(CopyIn(img, tmp.file("f.bin"), "/f.bin"));

    int drive = AddImageDrive(img);
    Analyse(drive);
    const TFile* f = FindPath(Paths(drive), "f.bin", false);
    ASSERT_NE(f, nullptr);
    const int64_t number = f->FileInfo.FirstCluster;
    // Loads the cluster bitmap that the search below needs. It is copied because the drive is
    // added again later.
    ASSERT_TRUE(NTFS.GetDriveInfo(Drives.List[0], true, false));
    const std::vector<uint8_t> used = Drives.List[0].NTFSInfo.ClustersUsage;
    const Record mft = LoadRecord(img, 0);
    ASSERT_FALSE(mft.Bytes.empty());
    std::vector<uint8_t> rec = mft.Bytes;
    ntfs::TAttribute dataAttr;
    for (const ntfs::TAttribute& a : ntfs::ParseAttributes(rec))
        if (a.Type == ntfs::atData && a.NonResident && a.Name.empty()) dataAttr = a;
    const std::vector<ntfs::TRun> runs = ntfs::DecodeRuns(rec, dataAttr);
    ASSERT_EQ(runs.size(), 1u);
    // A record takes two clusters, so record k lies in VCN 2k and 2k + 1. For record 64 v would be
    // 129, and the cut falls between its two sectors.
    const int64_t L = runs[0].Lcn, n = runs[0].Length, v = 2 * number + 1;  // VCN v: the record's second half
    ASSERT_LT(v, n);

    // A free place for clusters v..n-1, away from the start and the backup boot sector.
    const int64_t need = n - v, total = int64_t(used.size()) * 8;
    int64_t b = -1;
    // Looks for need free clusters in a row, where a set bit means used. When cluster c + k is
    // taken, c += k and the loop's ++c continue just behind it: with c = 1000 and k = 5 the next
    // try starts at 1006.
    for (int64_t c = total / 2; b < 0 && c + need < total - 16; ++c) {
        int64_t k = 0;
        while (k < need && !((used[size_t((c + k) / 8)] >> ((c + k) % 8)) & 1)) ++k;
        if (k == need) b = c;
        else c += k;
    }
    // b stays -1 when no gap is long enough.
    ASSERT_GE(b, 0);
    const std::vector<uint8_t> tail = ReadAt(img, (L + v) * 512, size_t(need * 512));
    WriteAt(img, b * 512, tail);
    // The old place is zeroed after its bytes were saved and copied. A reader that ignores the
    // second run would get zeros for half of the record and could not pass by luck.
    WriteAt(img, (L + v) * 512, std::vector<uint8_t>(size_t(need * 512), 0));

    std::vector<uint8_t> pairs;
    auto addRun = [&](int64_t length, int64_t delta) {
        const std::vector<uint8_t> l = SignedBytes(length), o = SignedBytes(delta);
        pairs.push_back(uint8_t(l.size() | (o.size() << 4)));
        pairs.insert(pairs.end(), l.begin(), l.end());
        pairs.insert(pairs.end(), o.begin(), o.end());
    };
    addRun(v, L);
    // The second offset is the distance from L, the start of the first run, to the new place.
    addRun(need, b - L);
    pairs.push_back(0);
    // Eight more bytes for the longer run list: the attributes after it move up.
    const size_t end = dataAttr.Offset + dataAttr.Length;
    // Bytes in use in the record, end marker included. Eight more must still fit, with 8 bytes
    // left over at the end.
    const uint32_t inUse = uint32_t(rec[24] | (rec[25] << 8) | (rec[26] << 16) | (rec[27] << 24));
    ASSERT_LE(inUse + 8, rec.size() - 8);
    // Source and target overlap and the target lies higher, so the copy has to run from the end.
    // Copying forward would overwrite bytes not yet moved.
    std::copy_backward(rec.begin() + end, rec.begin() + inUse, rec.begin() + inUse + 8);
    std::fill(rec.begin() + end, rec.begin() + end + 8, 0);
    // Both lengths grow by the same 8 bytes. The attribute's length leads the parser to the moved
    // attributes, and it stays a multiple of 8.
    Put32(rec, dataAttr.Offset + 4, dataAttr.Length + 8);
    Put32(rec, 24, inUse + 8);
    const size_t room = end + 8 - dataAttr.RunOffset;
    ASSERT_LE(pairs.size(), room) << "the run list does not fit the attribute";
    const size_t at = dataAttr.RunOffset;
    std::fill(rec.begin() + at, rec.begin() + at + room, 0);
    std::copy(pairs.begin(), pairs.end(), rec.begin() + at);
    // The qualified name is needed: a plain Protect would find the two-argument function of this
    // file's own namespace and look no further.
    ntfstest::Protect(rec);
    WriteAt(img, mft.At, rec);

    drive = AddImageDrive(img);
    Analyse(drive);
    f = FindPath(Paths(drive), "f.bin", false);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(ReadBack(*f) == data);
}

TEST(NtfsImages, DamagedBootSectorFallsBackToTheBackupCopy) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string img = tmp.file("boot.img");
    ASSERT_TRUE(MakeImage(img, 8, 1024, 512, "BOOT"));
    const std::vector<uint8_t> data = RandomBytes(30000, 31);
    WriteFile(tmp.file("x.bin"), data);
    ASSERT_TRUE(CopyIn(img, tmp.file("x.bin"), "/x.bin"));
    // Only the first sector is destroyed. The backup is in the last one, at 8388608 - 512 =
    // 8388096, and must be enough for a full analysis.
    WriteAt(img, 0, std::vector<uint8_t>(512, 0));
    int drive = AddImageDrive(img);
    Analyse(drive);
    EXPECT_EQ(Drives.List[0].Analysed, aiFull);
    const TFile* f = FindPath(Paths(drive), "x.bin", false);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(ReadBack(*f) == data);
    // Both copies gone: nothing found, the drive stays partly analysed.
    WriteAt(img, 8 * 1024 * 1024 - 512, std::vector<uint8_t>(512, 0));
    // After this the earlier f must not be used any more, since the file list is built again.
    drive = AddImageDrive(img);
    Analyse(drive);
    EXPECT_EQ(Drives.List[0].Analysed, aiPartial);
    EXPECT_TRUE(Files.List.empty());
}

TEST(NtfsImages, ResidentDataRangesAndTheLastChunkFromTheCache) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string img = tmp.file("r.img");
    ASSERT_TRUE(MakeImage(img, 8, 4096, 512, "RES"));
    // 300 bytes fit inside the MFT record next to the other attributes, while 300000 need clusters
    // of their own. The two files therefore take different ways through GetFileData.
    const std::vector<uint8_t> small = RandomBytes(300, 41), big = RandomBytes(300000, 42);
    WriteFile(tmp.file("s"), small);
    WriteFile(tmp.file("b"), big);
    ASSERT_TRUE(CopyIn(img, tmp.file("s"), "/s.txt"));
    ASSERT_TRUE(CopyIn(img, tmp.file("b"), "/b.bin"));
    const int drive = AddImageDrive(img);
    Analyse(drive);
    const auto paths = Paths(drive);
    const TFile* s = FindPath(paths, "s.txt", false);
    const TFile* b = FindPath(paths, "b.bin", false);
    ASSERT_TRUE(s && b);
    const std::vector<uint8_t> mid = NTFS.GetFileData(*s, 100, 50, -1);
    EXPECT_TRUE(mid == std::vector<uint8_t>(small.begin() + 100, small.begin() + 150));
    // An offset equal to the file's size gives an empty result.
    EXPECT_TRUE(NTFS.GetFileData(*s, 300, 50, -1).empty());
    // The offset is the third chunk of 131072 bytes, of which the file has only 37856. The second
    // pass repeats the request, so an answer from the cache must be cut at the file's end as well.
    for (int twice = 0; twice < 2; ++twice) {
        const std::vector<uint8_t> last = NTFS.GetFileData(*b, 262144, 131072, -1);
        ASSERT_EQ(last.size(), 300000u - 262144u);
        EXPECT_TRUE(std::equal(last.begin(), last.end(), big.begin() + 262144));
    }
    // The attribute list of a plain file: standard information, file name, security, data.
    const TADSDynArray ads = NTFS.FillADS(*b);
    ASSERT_GE(ads.size(), 3u);
    // Attributes lie in a record in ascending order of type, so 0x10 comes first and the data
    // attribute with the file's size last.
    EXPECT_EQ(ads.front().aType, 0x10);
    EXPECT_EQ(NTFS.GetAttributeNameByType(int(ads.front().aType)), "$STANDARD_INFORMATION");
    EXPECT_EQ(NTFS.GetAttributeNameByType(0x1234), "");
    for (const TADS& x : ads) EXPECT_TRUE(x.IsSystem);
    EXPECT_EQ(ads.back().aSize, 300000);
}

}  // namespace

namespace {

TEST(NtfsImages, PrognosisOfDeletedFilesBySignatureAndStoppingTheAnalysis) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string edit = BuildNtfsEdit(tmp.path());
    if (edit.empty()) GTEST_SKIP() << "cannot build tests/fixtures/ntfsedit.c";
    const std::string img = tmp.file("p.img");
    ASSERT_TRUE(MakeImage(img, 8, 4096, 512, "PROG"));
    // The program's catalogue knows jpg by FF D8 FF and has nothing for xyz.
    std::vector<int16_t> signature;
    ASSERT_TRUE(TFileSignatures::SignatureOf("jpg", signature));
    EXPECT_EQ(signature, (std::vector<int16_t>{0xFF, 0xD8, 0xFF}));
    EXPECT_FALSE(TFileSignatures::SignatureOf("xyz", signature));
    std::vector<uint8_t> jpeg = RandomBytes(20000, 71);
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF, jpeg[3] = 0xE0;
    const std::vector<uint8_t> notJpeg = RandomBytes(20000, 72);
    WriteFile(tmp.file("a"), jpeg);
    WriteFile(tmp.file("b"), notJpeg);
    // Only bad.jpg gets the bytes without the signature. plain.xyz has JPEG content too, so its
    // result depends on the extension alone.
    for (const char* n : {"/good.jpg", "/bad.jpg", "/plain.xyz", "/kept.jpg"})
        ASSERT_TRUE(CopyIn(img, tmp.file(std::string(n) == "/bad.jpg" ? "b" : "a"), n));
    // The deletions come after the last copy, so no new file can take over the freed clusters
    // before the check.
    for (const char* n : {"/good.jpg", "/bad.jpg", "/plain.xyz"}) ASSERT_TRUE(Edit(edit, img, std::string("rm ") + n));

    const int drive = AddImageDrive(img);
    Analyse(drive);
    const auto paths = Paths(drive);
    const TFile* good = FindPath(paths, "good.jpg", true);
    const TFile* bad = FindPath(paths, "bad.jpg", true);
    const TFile* plain = FindPath(paths, "plain.xyz", true);
    const TFile* kept = FindPath(paths, "kept.jpg", false);
    ASSERT_TRUE(good && bad && plain && kept);
    EXPECT_EQ(kept->FileInfo.intPrognosis, 2);   // existing: no read
    EXPECT_EQ(plain->FileInfo.intPrognosis, 1);  // no signature for the extension
    EXPECT_EQ(good->FileInfo.intPrognosis, 3);   // computed on demand
    EXPECT_GE(good->FileInfo.DataStartingSector, 0);
    // ChangeFilePrognosis takes an index into Files.List, which is the distance of the pointer
    // from the list's start. It changes the entry in place, so good and bad show the new value: 2
    // where the signature matches, 0 where it does not.
    for (const TFile* f : {good, bad}) NTFS.ChangeFilePrognosis(int(f - Files.List.data()));
    EXPECT_EQ(good->FileInfo.intPrognosis, 2);
    EXPECT_EQ(bad->FileInfo.intPrognosis, 0);

    // Clearing the analysing flag between blocks stops the analysis: partial, what was
    // found so far stays.
    ASSERT_TRUE(Edit(edit, img, "populate / 600"));
    AddImageDrive(img);
    Analyse(0);
    // The count of an undisturbed run, against which the stopped one is measured.
    const int all = Files.Count();
    EXPECT_GT(all, 600);
    // Waits until at least one file is listed, so the stopped run is neither empty nor complete.
    OnProcessMessages = [&] {
        if (!Files.List.empty()) IsAnalysing = false;
    };
    AddImageDrive(img);
    Analyse(0);
    // The hook is global. Left in place it would stop the analyses of later tests too.
    OnProcessMessages = nullptr;
    EXPECT_EQ(Drives.List[0].Analysed, aiPartial);
    EXPECT_GT(Files.Count(), 0);
    EXPECT_LT(Files.Count(), all);
}

}  // namespace

namespace {

TEST(NtfsImages, MftInTwoFragmentsIsReadBlockByBlock) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string edit = BuildNtfsEdit(tmp.path());
    if (edit.empty()) GTEST_SKIP() << "cannot build tests/fixtures/ntfsedit.c";
    const std::string img = tmp.file("m.img");
    ASSERT_TRUE(MakeImage(img, 16, 4096, 512, "MFT2"));
    ASSERT_TRUE(Edit(edit, img, "populate / 700"));
    AddImageDrive(img);
    Analyse(0);
    // A multiset, because the same name may occur in several folders and a lost duplicate should
    // show.
    std::multiset<std::string> before;
    for (const TFile& f : Files.List) before.insert(f.FileInfo.strName);
    ASSERT_GT(before.size(), 700u);

    const TDriveInfo& d = Drives.List[0];
    const int64_t mftAt = d.NTFSInfo.MFTFirstSector * 512;
    std::vector<uint8_t> rec = ReadAt(img, mftAt, 1024);
    ASSERT_TRUE(ntfs::ApplyFixups(rec));
    ntfs::TAttribute data;
    for (const ntfs::TAttribute& a : ntfs::ParseAttributes(rec))
        if (a.Type == ntfs::atData && a.NonResident) data = a;
    const std::vector<ntfs::TRun> runs = ntfs::DecodeRuns(rec, data);
    ASSERT_EQ(runs.size(), 1u) << "the fresh MFT is expected in one piece";
    // The first a clusters of the MFT stay and the other N - a move to F.
    const int64_t L = runs[0].Lcn, N = runs[0].Length, a = N / 2;
    // Sectors are turned into clusters by the 8. With 4096 clusters and N = 200, F is 3880 and the
    // 100 moved clusters end at 3979. The check below keeps the new place clear of the old MFT.
    const int64_t F = d.SectorsCount / 8 - N - 16;  // near the end of the volume
    ASSERT_GT(F, L + N);
    std::vector<uint8_t> pairs;
    for (auto [length, delta] : {std::pair{a, L}, std::pair{N - a, F - L}}) {
        const std::vector<uint8_t> l = SignedBytes(length), o = SignedBytes(delta);
        pairs.push_back(uint8_t(l.size() | (o.size() << 4)));
        pairs.insert(pairs.end(), l.begin(), l.end());
        pairs.insert(pairs.end(), o.begin(), o.end());
    }
    pairs.push_back(0);
    const size_t room = data.Offset + data.Length - data.RunOffset;
    ASSERT_LE(pairs.size(), room);
    std::fill(rec.begin() + data.RunOffset, rec.begin() + data.RunOffset + room, 0);
    std::copy(pairs.begin(), pairs.end(), rec.begin() + data.RunOffset);
    const size_t u = rec[4] | (rec[5] << 8);
    Protect(rec, uint16_t(rec[u] | (rec[u + 1] << 8)));
    WriteAt(img, mftAt, rec);
    // Read before the old place is zeroed. Without following the second run the analysis would
    // find empty records there and lose names.
    const std::vector<uint8_t> tail = ReadAt(img, (L + a) * 4096, size_t((N - a) * 4096));
    WriteAt(img, F * 4096, tail);
    WriteAt(img, (L + a) * 4096, std::vector<uint8_t>(tail.size(), 0));

    AddImageDrive(img);
    Analyse(0);
    EXPECT_EQ(Drives.List[0].Analysed, aiFull);
    std::multiset<std::string> after;
    for (const TFile& f : Files.List) after.insert(f.FileInfo.strName);
    EXPECT_EQ(after, before);
    // One start sector for each MFT record. Record a * 4 is the first in the moved part, at F * 8;
    // the one before it takes the last two sectors of the first run.
    const std::vector<int64_t>& map = Drives.List[0].NTFSInfo.MFTStructure;
    const int64_t perCluster = 4;
    ASSERT_GT(int64_t(map.size()), a * perCluster);
    EXPECT_EQ(map[size_t(a * perCluster)], F * 8);
    EXPECT_EQ(map[size_t(a * perCluster - 1)], (L + a) * 8 - 2);
    // Beyond the map a record is placed after the last one known.
    int64_t sector = 0;
    ASSERT_TRUE(TNTFS::GetMFTRecordSector(Drives.List[0], int64_t(map.size()) + 3, false, sector));
    // Index size + 3 is four records behind the last entry, each of two sectors.
    EXPECT_EQ(sector, map.back() + 4 * 2);
}

}  // namespace

namespace {

// A record found by scanning (number unknown): a folder learns its own number from its
// index entries; a file waits in the drive's list of files without a number.
TEST(NtfsImages, RecordsWithoutANumber) {
    if (!HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    TempDir tmp;
    const std::string edit = BuildNtfsEdit(tmp.path());
    if (edit.empty()) GTEST_SKIP() << "cannot build tests/fixtures/ntfsedit.c";
    const std::string img = tmp.file("s.img");
    ASSERT_TRUE(MakeImage(img, 8, 4096, 512, "SCAN"));
    ASSERT_TRUE(Edit(edit, img, "mkdir /DOCS"));
    WriteFile(tmp.file("a"), RandomBytes(3000, 91));
    // The folder needs this file: the index entry names its parent folder by record number, and
    // that is where DOCS can learn its own.
    ASSERT_TRUE(CopyIn(img, tmp.file("a"), "/DOCS/a.bin"));
    AddImageDrive(img);
    Analyse(0);
    const auto paths = Paths(0);
    const TFile* docs = FindPath(paths, "DOCS", false);
    const TFile* file = FindPath(paths, "DOCS/a.bin", false);
    ASSERT_TRUE(docs && file);
    std::vector<uint8_t> rec;
    ASSERT_TRUE(NTFS.ReadMFTRecord(0, docs->FileInfo.FirstCluster, rec));
    TFile scanned;
    // Starts as true so that the false expected below must have been set by the call.
    bool haveMain = true;
    std::string volumeName;
    // The -1 stands for the unknown record number and 1234 is the sector the record is said to
    // come from, which has to turn up in FirstSector.
    ASSERT_TRUE(NTFS.AnalyseMFTRecord(rec, 0, 0, false, scanned, haveMain, volumeName, -1, 1234));
    EXPECT_FALSE(haveMain);
    EXPECT_EQ(scanned.FileInfo.strName, "DOCS");
    EXPECT_EQ(scanned.FileInfo.FirstCluster, docs->FileInfo.FirstCluster);
    EXPECT_EQ(scanned.FileInfo.FirstSector, 1234);

    ASSERT_TRUE(NTFS.ReadMFTRecord(0, file->FileInfo.FirstCluster, rec));
    const size_t before = Drives.List[0].NTFSInfo.UnknownFirstClusterFiles.size();
    // The flag is set by hand because AnalyseRecord is called directly here, outside Analyse. The
    // check in between is an EXPECT, so a failure still reaches the line that clears it.
    IsAnalysing = true;
    EXPECT_TRUE(NTFS.AnalyseRecord(rec, 0, 0, -1, 777, false));
    IsAnalysing = false;
    ASSERT_EQ(Drives.List[0].NTFSInfo.UnknownFirstClusterFiles.size(), before + 1);
    const TUnknownFirstClusterFile& u = Drives.List[0].NTFSInfo.UnknownFirstClusterFiles.back();
    EXPECT_EQ(u.strName, "a.bin");
    EXPECT_EQ(u.FirstSector, 777);
    // The parent's number comes from the file's own name attribute, so it is known although the
    // file's number is not.
    EXPECT_EQ(u.ParentCluster, docs->FileInfo.FirstCluster);
}

}  // namespace
