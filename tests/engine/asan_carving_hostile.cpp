// Carving hostile bytes under AddressSanitizer: start patterns, end patterns, zip end
// records and icon directories sprinkled over random sectors, at the very end of buffers
// of every length, and reading back files whose sizes run past the image.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSignatures.h"

TEST(CarvingHostile, RandomSectorsWithPatternsEverywhere) {
    testsupport::TempDir dir;
    Drives.Clear();
    Drives = TDrives{};
    Files = TFiles{};
    Folders = TFolders{};
    e_General.assign(21, "");
    IsAnalysing = true;
    const size_t sectors = 4096;
    std::vector<uint8_t> image = testsupport::RandomBytes(sectors * 512, 99);
    std::mt19937 gen(5);
    // Pieces that trigger every rule: every start pattern, the end patterns, the half-file
    // endings, same-signature texts, zip end records, zeros, icon directories.
    std::vector<std::vector<uint8_t>> pieces;
    for (const TSignature& s : Signatures) {
        std::vector<uint8_t> p;
        for (int16_t v : s.Data) p.push_back(v < 0 ? uint8_t(gen()) : uint8_t(v));
        pieces.push_back(p);
        for (const TSameSignature& ss : s.SameSignatures) pieces.emplace_back(ss.Data.begin(), ss.Data.end());
    }
    pieces.push_back({0xFF, 0xD9});
    pieces.push_back({'.', 'x', 'm', 'l', 'P', 'K', 5, 6, 0, 0, 0, 0});
    pieces.push_back({'P', 'K', 5, 6});
    pieces.push_back(std::vector<uint8_t>(40, 0));
    pieces.push_back({0, 0, 1, 0, 0xFF, 0xFF, 16, 16, 0, 0, 1, 0, 32, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x06, 0x00, 0x10, 0x00});
    pieces.push_back({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0xFF, 0xFF, 0xFF, 0xFF, 22, 0, 0, 0});
    for (size_t s = 0; s < sectors; ++s) {
        const auto& p = pieces[gen() % pieces.size()];
        std::copy(p.begin(), p.end(), image.begin() + long(s * 512));  // at the sector start
        const auto& q = pieces[gen() % pieces.size()];
        const size_t at = s * 512 + 512 - std::min<size_t>(q.size(), 512);
        std::copy(q.begin(), q.begin() + long(std::min<size_t>(q.size(), 512)), image.begin() + long(at));  // at its end
    }
    const std::string path = dir.file("hostile.img");
    ASSERT_TRUE(testsupport::WriteFile(path, image));
    TDriveInfo d;
    d.Drive = path;
    d.BytesPerSector = 512;
    d.SectorsCount = int64_t(sectors);
    const int drive = Drives.Add(d, false);
    Drives.Current = drive;

    // Blocks of every length from one sector up, so that patterns meet the buffer's end.
    ASSERT_TRUE(AllFS.DoBeforeDeepAnalyse(drive));
    size_t s = 0;
    for (size_t len = 1; s < sectors; len = len % 300 + 1) {
        const size_t n = std::min(len, sectors - s);
        std::vector<uint8_t> block(image.begin() + long(s * 512), image.begin() + long((s + n) * 512));
        AllFS.DeepAnalyseBlock(block, int64_t(s));
        s += n;
    }
    AllFS.DoAfterDeepAnalyse(drive, int64_t(sectors) - 1);
    EXPECT_FALSE(Files.List.empty());

    for (const TFile& f : Files.List) {
        if (f.FileInfo.blnFolder) continue;
        EXPECT_GT(f.FileInfo.aSize, 0);
        EXPECT_LE(f.FileInfo.FirstCluster * 512 + f.FileInfo.aSize, int64_t(sectors) * 512);  // never past the drive
        const auto head = AllFS.GetFileData(f, 0, 4096);
        EXPECT_EQ(int64_t(head.size()), std::min<int64_t>(4096, f.FileInfo.aSize));
    }
    // A size beyond the image: the data ends where the image does (its last sector),
    // never padded with zeros, and a read past that end gives nothing.
    TFile big;
    TFiles::ClearInfo(big.FileInfo, drive);
    big.FileInfo.FirstCluster = int64_t(sectors) - 1;
    big.FileInfo.aSize = int64_t(1) << 40;
    EXPECT_EQ(AllFS.GetFileData(big, 0, 300000).size(), 512u);
    EXPECT_TRUE(AllFS.GetFileData(big, 100000, 300000).empty());
    Drives.Clear();
    Files.List.clear();
}
