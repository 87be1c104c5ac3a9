#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"

namespace {

struct DrivesReset {
    DrivesReset() { Reset(); }
    ~DrivesReset() { Reset(); }
    static void Reset() {
        Drives.Clear();
        Drives.VMwares.clear();
        Drives.Current = -1;
    }
};

}  // namespace

TEST(ByteRoutines, Table) {
    const std::vector<uint8_t> d = {0x34, 0x12, 0x80, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x01};
    EXPECT_EQ(ReadUnsignedLE(d, 0, 2), 0x1234u);
    EXPECT_EQ(ReadUnsignedLE(d, 0, 9), ReadUnsignedLE(d, 0, 8));  // bytes after the eighth add nothing
    EXPECT_EQ(ReadUnsignedLE(d, 10, 2), 0u);                      // beyond the array
    EXPECT_EQ(ReadUnsignedLE(d, 0, 0), 0u);
    EXPECT_EQ(ReadUnsignedLE(d, -1, 2), 0u);
    EXPECT_EQ(ReadSignedLE(d, 2, 1), -128);  // sign-extended to 64 bits
    EXPECT_EQ(ReadSignedLE(d, 3, 4), -2147483648LL);
    EXPECT_EQ(ReadSignedLE(d, 7, 3), -1);
    EXPECT_EQ(ReadSignedLE(d, 0, 2), 0x1234);
    EXPECT_EQ(ReadSignedLE(d, 9, 5), 0);
    EXPECT_EQ(GetFAT12Value(0x34, 0x12, true), 0x234u);
    EXPECT_EQ(GetFAT12Value(0x34, 0x12, false), 0x123u);
    EXPECT_EQ(BytesToWord(0x34, 0x12), 0x1234);
    EXPECT_EQ(BytesToDWord(0x78, 0x56, 0x34, 0x12), 0x12345678u);
    EXPECT_EQ(OemCharToAnsi('A'), "A");
    EXPECT_EQ(OemCharToAnsi(0x81), "\xC3\xBC");  // u with diaeresis

    std::vector<uint8_t> w(4, 0xAA);
    WriteUnsignedLE(w, 0, 3, 0x010203);
    EXPECT_EQ(w, (std::vector<uint8_t>{0x03, 0x02, 0x01, 0xAA}));
    WriteUnsignedLE(w, 2, 3, 0x0);  // would not fit: nothing written
    EXPECT_EQ(w[2], 0x01);
    WriteUnsignedLE(w, 0, 0, 5);
    EXPECT_EQ(w[0], 0x03);
}

TEST(EngineState, VersionCodes) {
    EXPECT_EQ(GetOSVersionCode(false, 6, 1, true), 0);
    EXPECT_EQ(GetOSVersionCode(true, 6, 3, true), 12);
    EXPECT_EQ(GetOSVersionCode(true, 10, 0, true), 12);
    EXPECT_EQ(GetOSVersionCode(true, 5, 3, true), 0);
    EXPECT_EQ(GetOSVersionCode(true, 5, 1, true), 7);
    EXPECT_EQ(GetOSVersionCode(true, 4, 0, true), 5);
    EXPECT_EQ(GetOSVersionCode(true, 4, 0, false), 1);
    EXPECT_EQ(GetOSVersionCode(true, 4, 90, false), 3);
    EXPECT_TRUE(IsWindowsNT());
    EXPECT_EQ(OSVersionCode, 12);
}

TEST(EngineState, PumpClearsRunFlagAndUnsetSlotsAreNotCalled) {
    IsAnalysing = true;
    int calls = 0;
    OnProcessMessages = [&] {
        if (++calls == 5) IsAnalysing = false;
    };
    int iterations = 0;
    while (iterations < 100) {
        ++iterations;
        ProcessMessages();
        if (!IsAnalysing) break;
    }
    EXPECT_EQ(iterations, 5);
    OnProcessMessages = nullptr;
    OnAnalyseProgress = nullptr;
    ProcessMessages();  // an unset slot is not called
    EXPECT_EQ(Prompt(TPromptKind::Question, TPromptButtons::YesNo, "?"), TPromptResult::No);
    PartRecMode = false;
    PartRecAnalyseInfo.FullAnalyse = true;
    EXPECT_FALSE(IsPartRecFullAnalyse());
}

TEST(SectorReader, PlainReadShortReadAndMissingFile) {
    DrivesReset reset;
    testsupport::TempDir dir;
    auto data = testsupport::RandomBytes(4096, 7);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("img"), data));
    std::vector<uint8_t> buf(1024, 0xCC);
    EXPECT_EQ(ReadSectors(dir.file("img"), 2, 2, buf.data(), 512), 1024u);
    EXPECT_EQ(0, memcmp(buf.data(), data.data() + 1024, 1024));
    // The last sector and one past the end: 512 bytes, the rest zero (no stale bytes).
    std::fill(buf.begin(), buf.end(), 0xCC);
    EXPECT_EQ(ReadSectors(dir.file("img"), 7, 2, buf.data(), 512), 512u);
    EXPECT_EQ(0, memcmp(buf.data(), data.data() + 3584, 512));
    EXPECT_EQ(std::count(buf.begin() + 512, buf.end(), 0), 512);
    // A file that cannot be opened: 0, buffer zeroed.
    std::fill(buf.begin(), buf.end(), 0xCC);
    EXPECT_EQ(ReadSectors(dir.file("none"), 0, 2, buf.data(), 512), 0u);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 1024);
    EXPECT_TRUE(ReadSectorInfo.LastDrive.empty());
}

// The bytes of a mounted image by byte range, as the hex viewer and its search ask for
// them: whatever the start and the length (inside a sector, across sectors, up to the end,
// short or over the size read in one piece), exactly the image's bytes, and nothing past
// its end.
TEST(SectorReader, DriveDataByByteRange) {
    DrivesReset reset;
    testsupport::TempDir dir;
    const int64_t size = 3 << 20;
    const auto data = testsupport::RandomBytes(size_t(size), 11);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("img"), data));
    ASSERT_TRUE(Drives.Mount(dir.file("img")));
    const int drive = Drives.Count() - 1;
    ASSERT_EQ(Drives.GetSize(drive, false), size);
    struct TCase {
        int64_t Start, Size, Expected;
    };
    const TCase cases[] = {
        {0, 512, 512},                          // one whole sector
        {1024, 65536, 65536},                   // whole sectors
        {7, 100, 100},                          // inside one sector
        {500, 30, 30},                          // across two sectors
        {65536 - 22, 65536, 65536},             // the search's overlapping block
        {1, 1 << 20, 1 << 20},                  // 1 MiB, one byte in
        {3, (1 << 20) + 700, (1 << 20) + 700},  // over the size read in one piece
        {size - 10, 100, 10},                   // up to the end, no further
        {size - 512, 512, 512},
        {size, 16, 0},                          // at the end: nothing
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Start) + "+" + std::to_string(c.Size));
        std::vector<uint8_t> buf(size_t(c.Size), 0xCC);
        ASSERT_EQ(Drives.ReadDriveData(drive, c.Start, c.Size, buf.data()), c.Expected);
        EXPECT_EQ(0, memcmp(buf.data(), data.data() + c.Start, size_t(c.Expected)));
        EXPECT_EQ(std::count(buf.begin() + c.Expected, buf.end(), uint8_t(0xCC)), c.Size - c.Expected);
    }
}

TEST(SectorReader, TwoReadsOfOneDriveOpenItOnce) {
    DrivesReset reset;
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFile(dir.file("img"), testsupport::RandomBytes(2048, 1)));
    std::vector<uint8_t> buf(512);
    ReadSectors(dir.file("img"), 0, 1, buf.data(), 512);
    const int fd = ReadSectorInfo.hFile;
    ReadSectors(dir.file("img"), 1, 1, buf.data(), 512);
    EXPECT_EQ(ReadSectorInfo.hFile, fd);
    EXPECT_EQ(ReadSectorInfo.LastDrive, dir.file("img"));
    CloseDrive();
    EXPECT_EQ(ReadSectorInfo.hFile, -1);
}

TEST(SectorReader, ReadAboveFourGiBInSparseFile) {
    DrivesReset reset;
    testsupport::TempDir dir;
    const std::string path = dir.file("big");
    const uint64_t sector = (uint64_t(1) << 32) + 12345;  // above 2^32 sectors of 512 bytes = 2 TiB
    const uint64_t offset = sector * 512;
    auto data = testsupport::RandomBytes(1024, 99);
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, off_t(offset + 4096)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system here cannot hold a sparse file of that size";
    }
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), off_t(offset)), ssize_t(data.size()));
    ::close(fd);
    std::vector<uint8_t> buf(1024);
    EXPECT_EQ(ReadSectors(path, sector, 2, buf.data(), 512), 1024u);
    EXPECT_EQ(buf, data);
    // And at 5 GiB with 4,096-byte sectors.
    std::vector<uint8_t> buf4(4096);
    EXPECT_EQ(ReadSectors(path, offset / 4096, 1, buf4.data(), 4096), 4096u);
    EXPECT_EQ(0, memcmp(buf4.data() + offset % 4096, data.data(), std::min<size_t>(1024, 4096 - offset % 4096)));
}

TEST(SectorReader, CompressedImageReadAcrossTwoBlocksOneRaw) {
    DrivesReset reset;
    testsupport::TempDir dir;
    // Image data of three 64 KiB blocks: block 0 compressed, block 1 stored raw, block 2 compressed.
    std::vector<uint8_t> image(3 * 65536);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i / 512) * 7 + (i % 13));
    auto raw1 = testsupport::RandomBytes(65536, 5);
    std::copy(raw1.begin(), raw1.end(), image.begin() + 65536);

    std::vector<uint8_t> file(256, 0);  // a header area the table points past
    std::vector<int64_t> table;
    for (int b = 0; b < 3; ++b) {
        const uint8_t* src = image.data() + size_t(b) * 65536;
        auto c = CompressBlock(src, 65536);
        if (b == 1) c.clear();
        if (c.empty()) {
            table.push_back(-int64_t(file.size()));
            file.insert(file.end(), src, src + 65536);
        } else {
            table.push_back(int64_t(file.size()));
            file.insert(file.end(), c.begin(), c.end());
        }
    }
    ASSERT_LT(table[0], 0 + 1000000);
    ASSERT_LT(table[1], 0);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("c.dsk"), file));

    TDriveInfo d;
    d.Drive = dir.file("c.dsk");
    d.DriveType = dtDiskImage;
    d.DiskImage.Compressed = true;
    d.DiskImage.CompressedFileSize = int64_t(file.size());
    d.DiskImage.Table = table;
    d.BytesPerSector = 512;
    Drives.List.push_back(d);
    Drives.Current = 0;

    // 512 bytes before the end of block 0, two sectors: the second from the start of raw block 1.
    std::vector<uint8_t> buf(1024);
    EXPECT_EQ(ReadSectors(d.Drive, 127, 2, buf.data(), 512, -1), 1024u);
    EXPECT_EQ(0, memcmp(buf.data(), image.data() + 127 * 512, 1024));
    // Across the raw block into the last block, whose stored size comes from the file size.
    std::vector<uint8_t> buf2(2048);
    EXPECT_EQ(ReadSectors(d.Drive, 254, 4, buf2.data(), 512, 0), 2048u);
    EXPECT_EQ(0, memcmp(buf2.data(), image.data() + 254 * 512, 2048));
    // Past the end of the table: only what exists.
    std::vector<uint8_t> buf3(1024);
    EXPECT_EQ(ReadSectors(d.Drive, 383, 2, buf3.data(), 512, 0), 512u);
}

TEST(SectorReader, DamagedCompressedBlockReadsAsZerosWithoutShift) {
    DrivesReset reset;
    testsupport::TempDir dir;
    std::vector<uint8_t> block(65536, 'q');
    auto c = CompressBlock(block.data(), 65536);
    ASSERT_FALSE(c.empty());
    // Block 0 is compressed garbage (a back-reference before its chunk), block 1 is good.
    std::vector<uint8_t> file(8, 0);
    const std::vector<uint8_t> garbage = {0x01, 0xB0, 0x01, 0x00};
    std::vector<int64_t> table = {int64_t(file.size())};
    file.insert(file.end(), garbage.begin(), garbage.end());
    table.push_back(int64_t(file.size()));
    file.insert(file.end(), c.begin(), c.end());
    ASSERT_TRUE(testsupport::WriteFile(dir.file("bad.dsk"), file));
    TDriveInfo d;
    d.Drive = dir.file("bad.dsk");
    d.DiskImage.Compressed = true;
    d.DiskImage.CompressedFileSize = int64_t(file.size());
    d.DiskImage.Table = table;
    Drives.List.push_back(d);
    std::vector<uint8_t> buf(1024, 0xCC);
    ReadSectors(d.Drive, 127, 2, buf.data(), 512, 0);
    EXPECT_EQ(std::count(buf.begin(), buf.begin() + 512, 0), 512);
    EXPECT_EQ(std::count(buf.begin() + 512, buf.end(), 'q'), 512);
}

TEST(SectorReader, VMwareMappingWithUnallocatedGrain) {
    DrivesReset reset;
    testsupport::TempDir dir;
    // One sparse extent, grain size 8 sectors: grain 0 at sector 16 of the extent file,
    // grain 1 unallocated, grain 2 at sector 24.
    auto ext = testsupport::RandomBytes(32 * 512, 3);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("d-s001.vmdk"), ext));
    TVMwareInfo vm;
    vm.Drive = dir.file("d.vmdk");
    vm.GrainSize = 8;
    TVMwareFile f;
    f.StartingSector = 0;
    f.SectorsCount = 24;
    f.strPath = dir.file("d-s001.vmdk");
    f.Grains = {{0, 16}, {1, 0}, {2, 24}};
    vm.Files.push_back(f);
    Drives.VMwares.push_back(vm);

    std::string drive = vm.Drive;
    uint64_t sector = 3;
    bool unalloc = false;
    MapVMwareSector(vm, drive, sector, unalloc);
    EXPECT_FALSE(unalloc);
    EXPECT_EQ(drive, f.strPath);
    EXPECT_EQ(sector, 19u);
    sector = 9;
    MapVMwareSector(vm, drive, sector, unalloc);
    EXPECT_TRUE(unalloc);

    std::vector<uint8_t> buf(8 * 512, 0xCC);
    EXPECT_EQ(ReadSectors(vm.Drive, 8, 8, buf.data(), 512), 0u);  // all unallocated
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 8 * 512);

    std::vector<uint8_t> mix(16 * 512, 0xCC);
    EXPECT_EQ(ReadSectors(vm.Drive, 4, 16, mix.data(), 512), 16u * 512);
    EXPECT_EQ(0, memcmp(mix.data(), ext.data() + 20 * 512, 4 * 512));       // grain 0, sectors 4..7
    EXPECT_EQ(std::count(mix.begin() + 4 * 512, mix.begin() + 12 * 512, 0), 8 * 512);  // grain 1
    EXPECT_EQ(0, memcmp(mix.data() + 12 * 512, ext.data() + 24 * 512, 4 * 512));  // grain 2
}
