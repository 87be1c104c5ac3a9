// The partition search and the partition-recovery scan over a disk full of made-up boot
// sectors (signature right, every field random, some of them NTFS-shaped, some copies of a
// FAT32 sector at +6): nothing is read out of bounds and every run ends.
#include <gtest/gtest.h>

#include <random>

#include "PartSearchTestSupport.h"


using namespace partsearchtest;

namespace {

std::vector<uint8_t> HostileDisk(uint32_t seed, int64_t sectors) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> disk(size_t(sectors) * 512, 0);
    for (int64_t s = 0; s < sectors; ++s) {
        uint8_t* b = disk.data() + size_t(s) * 512;
        const uint32_t kind = rng() % 4;
        if (kind == 0) continue;  // zeros
        for (int i = 0; i < 512; ++i) b[i] = uint8_t(rng());
        b[510] = 0x55;
        b[511] = 0xAA;
        const uint16_t bps[] = {512, 1024, 4096, 0, 512};
        const uint16_t v = bps[rng() % 5];
        b[11] = uint8_t(v);
        b[12] = uint8_t(v >> 8);
        const uint8_t spc[] = {1, 2, 8, 64, 128, 0, 3};
        b[13] = spc[rng() % 7];
        if (kind == 1)
            for (int i = 14; i <= 20; ++i) b[i] = 0;  // NTFS-shaped: sizes and MFT places at random
        if (kind == 2) {
            b[22] = b[23] = 0;  // FAT32-shaped
            b[19] = b[20] = 0;
            b[16] = 2;
            b[14] = uint8_t(rng() % 40);
            b[15] = 0;
            b[50] = uint8_t(rng() % 8);
            b[51] = 0;
            if (s + 6 < sectors) std::copy(b, b + 512, disk.data() + size_t(s + 6) * 512);
        }
    }
    return disk;
}

TEST(PartSearchHostile, MadeUpBootSectorsEverywhere) {
    testsupport::TempDir dir;
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        Session session;
        session.Answer = TPromptResult::Yes;
        const std::string path = dir.file("hostile" + std::to_string(seed) + ".img");
        ASSERT_TRUE(testsupport::WriteFile(path, HostileDisk(seed, 8192)));
        // A disk larger than its bytes: the partitions may be sized up to its end.
        ASSERT_EQ(testsupport::Run("truncate -s 40M '" + path + "'"), 0);
        ASSERT_TRUE(Drives.Mount(path));
        const int disk = Drives.Count() - 1;
        const int64_t sectors = Drives.List[size_t(disk)].SectorsCount;
        Drives.Find(disk, 0, sectors, kAllSystems);
        EXPECT_FALSE(Drives.CanSearch);
        // Asking the found ones for their size reads their made-up boot sectors.
        for (int i = disk + 1; i < Drives.Count(); ++i) Drives.GetSize(i, false);

        PartRecMode = true;
        PartRecAnalyseInfo.FullAnalyse = true;
        PartRecAnalyseInfo.AnalyseTypes[atFAT] = true;
        PartRecAnalyseInfo.AnalyseTypes[atNTFS] = true;
        IsAnalysing = true;
        PartRecAnalyseDrive(disk);
        IsAnalysing = false;
    }
}

}  // namespace
