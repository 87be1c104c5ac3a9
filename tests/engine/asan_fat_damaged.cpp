// Damaged FAT images give results or clean failures, never a hang or a crash. Built with
// AddressSanitizer: every case analyses the image, reads back the start of every file found
// and computes prognoses and first-cluster candidates.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <unistd.h>

#include "fat_fixture.h"

using namespace fattest;
using testsupport::TempDir;

namespace {

// Geometry and a few clusters of the clean image, learnt by analysing it.
struct Known {
    TDriveSystem System = dsUnknown;
    // FatFirst, DataFirst and RootFirstSector are sector numbers and FatSize is a count of
    // sectors; each must be multiplied by Bps to give a byte offset. RootCluster is a cluster
    // number.
    int64_t Bps = 0, Spc = 0, FatFirst = 0, FatSize = 0, DataFirst = 0, RootFirstSector = 0, RootCluster = 0;
    // First clusters of known files and folders; 0 means that the path was not in the listing of
    // the clean image.
    int64_t Docs = 0, Nested = 0, Readme = 0, Frag = 0, Deep = 0;
};

// Patches an existing image in place: the open mode neither creates nor truncates the file. Writes
// may sit in the stream's buffer until the object is destroyed, so it has to go out of scope
// before the image is analysed.
class Image {
public:
    explicit Image(const std::string& path) : f_(path, std::ios::in | std::ios::out | std::ios::binary) {}
    void Put(int64_t at, const std::vector<uint8_t>& bytes) {
        f_.seekp(at);
        f_.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void PutLE(int64_t at, uint64_t v, int n) {
        std::vector<uint8_t> b(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) b[size_t(i)] = uint8_t(v >> (8 * i));
        Put(at, b);
    }
    // The range must lie inside the file. A short read leaves zeros at the end of the result and
    // puts the stream in a failed state, after which later writes do nothing.
    std::vector<uint8_t> Get(int64_t at, size_t n) {
        std::vector<uint8_t> b(n);
        f_.seekg(at);
        f_.read(reinterpret_cast<char*>(b.data()), std::streamsize(n));
        return b;
    }

private:
    std::fstream f_;
};

// Data clusters are numbered from 2. With DataFirst 100, Spc 4 and Bps 512, cluster 5 starts at
// sector 100 + 3 * 4 = 112, byte 57,344.
int64_t ClusterOffset(const Known& k, int64_t c) { return (k.DataFirst + (c - 2) * k.Spc) * k.Bps; }

// Changes one entry of the table at FatFirst; a further copy of the table keeps its old value.
void SetFat(Image& img, const Known& k, int64_t c, uint32_t v) {
    const int64_t base = k.FatFirst * k.Bps;
    if (k.System == dsFAT12) {
        // FAT12 packs two 12-bit entries into three bytes, so an entry shares one byte with its
        // neighbour. The pair is read first and the neighbour's half kept. For v = 0xABC, cluster
        // 4 (offset 6) gets 0xBC and a low nibble of 0xA.
        const int64_t o = base + c * 3 / 2;
        std::vector<uint8_t> b = img.Get(o, 2);
        if (c % 2 == 0) {
            b[0] = uint8_t(v);
            b[1] = uint8_t((b[1] & 0xF0) | ((v >> 8) & 0x0F));
        } else {
            // An odd entry begins in the high nibble: cluster 5 (offset 7) with v = 0xABC gets 0xC
            // there and 0xAB in the next byte.
            b[0] = uint8_t((b[0] & 0x0F) | ((v & 0x0F) << 4));
            b[1] = uint8_t(v >> 4);
        }
        img.Put(o, b);
        return;
    }
    const int w = k.System == dsFAT32 ? 4 : 2;
    img.PutLE(base + c * w, v, w);
}

// Byte offset of the short entry in directory cluster dir whose first cluster is target.
int64_t EntryOffset(Image& img, const Known& k, int64_t dir, int64_t target) {
    // Searches just the first cluster of the folder, so the entry wanted must lie there.
    const int64_t at = ClusterOffset(k, dir);
    const std::vector<uint8_t> b = img.Get(at, size_t(k.Spc * k.Bps));
    for (size_t o = 0; o + 32 <= b.size(); o += 32) {
        // Attribute 0x0F marks a piece of a long name, which holds name characters where a short
        // entry has the high half of its cluster.
        if (b[o + 11] == 0x0F) continue;
        const int64_t c = b[o + 26] | (b[o + 27] << 8) | (int64_t(b[o + 20]) << 16) | (int64_t(b[o + 21]) << 24);
        // "." and ".." also carry cluster numbers, those of the folder itself and its parent, and
        // must not be taken for the entry.
        if (c == target && b[o] != '.') return at + int64_t(o);
    }
    return -1;
}

// The cluster number is split in the entry: 0x0FFFFF00 is stored as 0xFF00 at offset 26 and 0x0FFF
// at offset 20.
void SetEntryCluster(Image& img, int64_t entry, uint32_t c) {
    img.PutLE(entry + 26, c & 0xFFFF, 2);
    img.PutLE(entry + 20, c >> 16, 2);
}

// Has to run on the undamaged image, since the damage functions compute their offsets from these
// values. They are plain copies, so they stay usable after the drive and file lists are cleared.
Known Learn(const std::string& image, TDriveSystem system) {
    Known k;
    const int d = MountImage(image, system);
    Analyse(d);
    const TDriveInfo& di = Drives.List[size_t(d)];
    k.System = di.DriveSystem;
    k.Bps = di.BytesPerSector;
    k.Spc = di.FATInfo.SectorsPerCluster;
    k.FatFirst = di.FATInfo.FATFirstSector;
    k.FatSize = di.FATInfo.FATSize;
    k.DataFirst = di.FATInfo.DataFirstSector;
    k.RootFirstSector = di.FATInfo.RootDirFirstSector;
    k.RootCluster = di.FATInfo.RootDirFirstCluster;
    const auto l = Listing();
    auto first = [&](const char* p) { return l.count(p) ? Files.List[size_t(l.at(p))].FileInfo.FirstCluster : 0; };
    k.Docs = first("/DOCS");
    k.Nested = first("/DOCS/NESTED");
    k.Readme = first("/README.txt");
    k.Frag = first("/Fragmented existing.bin");
    k.Deep = first("/DOCS/NESTED/deep file.dat");
    return k;
}

// Analyses the damaged copy and touches everything a user could: no crash, no hang.
void Exercise(const std::string& image, TDriveSystem system) {
    const int d = MountImage(image, system);
    Analyse(d);
    IsRecovering = true;
    // The cap of 400 files bounds the time when garbage is taken for a great many entries.
    for (int i = 0; i < Files.Count() && i < 400; ++i) {
        // Works on a copy, so whatever the calls below alter in f, Files.List stays as the
        // analysis left it for the case's Check.
        TFile f = Files.List[size_t(i)];
        FAT.ChangeFilePrognosis(f.FileInfo, true);
        FAT.ChangeFileFirstCluster(f.FileInfo);
        // A damaged entry can claim gigabytes; 1 MiB is at most eight full pieces of 131,072
        // bytes. A size of zero or less skips the loop.
        const int64_t limit = std::min<int64_t>(f.FileInfo.aSize, 1 << 20);
        for (int64_t pos = 0; pos < limit;) {
            const std::vector<uint8_t> part = FAT.GetFileData(f, pos, 131072);
            // Without this an empty piece would leave pos where it is and the loop would never
            // end.
            if (part.empty()) break;
            EXPECT_LE(int64_t(part.size()), 131072);
            pos += int64_t(part.size());
        }
        // The first cluster may be far out of range here; the call merely has to return, and its
        // result is not looked at.
        FAT.GetClusterData(d, f.FileInfo.FirstCluster, 4096);
    }
    IsRecovering = false;
}

// Counts files and folders alike by bare name, whatever their path, so a folder listed a second
// time through a loop shows up as a count of 2.
int CountNamed(const std::string& name) {
    int n = 0;
    for (const TFile& f : Files.List) n += f.FileInfo.strName == name;
    return n;
}

struct Case {
    const char* Name;
    // Damage also gets the path because the truncating cases work on the file itself and not
    // through Image.
    std::function<void(Image&, const Known&, const std::string& path)> Damage;
    // Checked after the analysis of the damaged copy.
    std::function<void(const Known&)> Check;
};

void ExpectFound(const char* path) {
    const auto l = Listing();
    EXPECT_TRUE(l.count(path)) << path;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"directory chain loops",
         [](Image& img, const Known& k, const std::string&) {
             // The chain of DOCS now runs into the cluster of NESTED and from there back to DOCS,
             // so following links alone would never reach an end.
             SetFat(img, k, k.Docs, uint32_t(k.Nested));
             SetFat(img, k, k.Nested, uint32_t(k.Docs));
         },
         [](const Known&) {
             ExpectFound("/DOCS/Report 2024 final.bin");
             EXPECT_EQ(Drives.List[0].Analysed, aiFull);
         }},
        {"directory chain points at itself",
         [](Image& img, const Known& k, const std::string&) { SetFat(img, k, k.Docs, uint32_t(k.Docs)); },
         [](const Known&) { EXPECT_EQ(CountNamed("Report 2024 final.bin"), 1); }},
        {"file chain loops",
         [](Image& img, const Known& k, const std::string&) { SetFat(img, k, k.Frag + 1, uint32_t(k.Frag)); },
         [](const Known&) { ExpectFound("/Fragmented existing.bin"); }},
        {"chain link past the end",
         [](Image& img, const Known& k, const std::string&) {
             // These values lie below the bad-cluster mark (...F7) and the end marks (...F8 and
             // up) of each width, so they read as a link to a cluster far beyond the data area.
             SetFat(img, k, k.Readme, k.System == dsFAT32 ? 0x0FFFFFF0u : k.System == dsFAT16 ? 0xFFF0u : 0xFF0u);
         },
         [](const Known&) { ExpectFound("/README.txt"); }},
        {"entry's first cluster past the end",
         [](Image& img, const Known& k, const std::string&) {
             // The FAT32 root is an ordinary cluster chain; on FAT12 and FAT16 it is a fixed area
             // addressed by sector.
             const int64_t root = k.System == dsFAT32 ? ClusterOffset(k, k.RootCluster) : k.RootFirstSector * k.Bps;
             const std::vector<uint8_t> b = img.Get(root, 16384);
             for (size_t o = 0; o + 32 <= b.size(); o += 32)
                 if (std::equal(b.begin() + long(o), b.begin() + long(o) + 11, "README  TXT"))
                     SetEntryCluster(img, root + int64_t(o), 0xFFFFFFF0u);
         },
         [](const Known&) {}},
        {"folder past the end",
         [](Image& img, const Known& k, const std::string&) {
             const int64_t e = EntryOffset(img, k, k.Docs, k.Nested);
             // A failed ASSERT leaves just this lambda; the test still goes on to Exercise and
             // Check.
             ASSERT_GE(e, 0);
             SetEntryCluster(img, e, 0x0FFFFF00u);
         },
         [](const Known&) {
             ExpectFound("/DOCS/Report 2024 final.bin");
             // The entry no longer leads to the real cluster of NESTED, so the file listed there
             // is expected to be absent.
             EXPECT_EQ(CountNamed("deep file.dat"), 0);
         }},
        {"folder pointing at its ancestor",
         [](Image& img, const Known& k, const std::string&) {
             const int64_t e = EntryOffset(img, k, k.Nested, k.Deep);
             ASSERT_GE(e, 0);
             // Attribute 0x10 turns the file's entry into a folder; with the cluster set below,
             // DOCS/NESTED then contains DOCS again.
             img.Put(e + 11, {0x10});
             SetEntryCluster(img, e, uint32_t(k.Docs));
         },
         [](const Known&) {
             EXPECT_EQ(CountNamed("Report 2024 final.bin"), 1);
             EXPECT_EQ(Drives.List[0].Analysed, aiFull);
         }},
        {"folder pointing at the root",
         [](Image& img, const Known& k, const std::string&) {
             const int64_t e = EntryOffset(img, k, k.Nested, k.Deep);
             ASSERT_GE(e, 0);
             img.Put(e + 11, {0x10});
             // RootCluster is the value the analysis stored, used on FAT12 and FAT16 too, where
             // the root is not a cluster chain.
             SetEntryCluster(img, e, uint32_t(k.RootCluster));
         },
         [](const Known&) {
             EXPECT_EQ(CountNamed("README.txt"), 1);
             EXPECT_EQ(Drives.List[0].Analysed, aiFull);
         }},
        // A folder reached through entries in use is one by its entry: a damaged "." entry
        // loses nothing of it; random bytes where its entries were hold none.
        {"folder in use whose \".\" entry is damaged",
         [](Image& img, const Known& k, const std::string&) { img.Put(ClusterOffset(k, k.Nested), {'X'}); },
         [](const Known&) {
             ExpectFound("/DOCS/NESTED");
             EXPECT_EQ(CountNamed("deep file.dat"), 1);
         }},
        {"folder in use whose first cluster holds random bytes",
         [](Image& img, const Known& k, const std::string&) {
             img.Put(ClusterOffset(k, k.Nested), testsupport::RandomBytes(size_t(k.Spc * k.Bps), 8));
         },
         [](const Known&) {
             ExpectFound("/DOCS/NESTED");
             EXPECT_EQ(CountNamed("deep file.dat"), 0);
         }},
        {"zero sectors per cluster",
         [](Image& img, const Known& k, const std::string&) {
             // Byte 13 of the boot sector is the number of sectors per cluster. Both copies are
             // damaged because an intact backup can stand in for the first, as
             // BackupBootSectorServes checks.
             img.Put(13, {0});
             img.Put(6 * k.Bps + 13, {0});  // the FAT32 backup too
         },
         [](const Known&) {
             EXPECT_EQ(Files.Count(), 0);
             EXPECT_EQ(Drives.List[0].Analysed, aiPartial);
         }},
        {"zero bytes per sector",
         [](Image& img, const Known& k, const std::string&) {
             img.PutLE(11, 0, 2);
             // Uses the sector size learnt from the clean image, as the field itself has just been
             // zeroed.
             img.PutLE(6 * k.Bps + 11, 0, 2);
         },
         [](const Known&) { EXPECT_EQ(Files.Count(), 0); }},
        {"forged sizes",
         [](Image& img, const Known& k, const std::string&) {
             // A zero 16-bit sector count at offset 19 makes the 32-bit count at offset 32 the one
             // that applies, here close to 2 TiB in 512-byte sectors.
             img.PutLE(19, 0, 2);
             img.PutLE(32, 0xFFFFFFF0u, 4);
             img.Put(13, {64});
             if (k.System == dsFAT32) img.PutLE(36, 0x00FFFFFFu, 4);
         },
         [](const Known&) {}},
        {"garbage root directory",
         [](Image& img, const Known& k, const std::string&) {
             const int64_t root = k.System == dsFAT32 ? ClusterOffset(k, k.RootCluster) : k.RootFirstSector * k.Bps;
             std::vector<uint8_t> junk = testsupport::RandomBytes(size_t(k.Spc * k.Bps), 7);
             // Steps of 96 bytes from 64 on hit the attribute byte of every third 32-byte entry.
             for (size_t i = 64; i < junk.size(); i += 96) junk[i + 11] = 0x0F;  // long-name pieces too
             // The first two entries become plain files named with the letter A, whose size field
             // 0x41414141 claims about 1.09 GB.
             for (size_t i = 0; i < 64; ++i) junk[i] = i % 32 == 11 ? 0 : 'A';  // accepted as a root
             img.Put(root, junk);
         },
         [](const Known&) {}},
        {"truncated inside the table",
         [](Image&, const Known& k, const std::string& p) {
             // The boot sector still describes the whole table, but two thirds of it are gone.
             // Nothing was written through Image, so closing it cannot lengthen the file again.
             ASSERT_EQ(truncate(p.c_str(), (k.FatFirst + k.FatSize / 3) * k.Bps), 0);
         },
         [](const Known&) {}},
        {"truncated after the first clusters",
         [](Image&, const Known& k, const std::string& p) {
             // Cuts at the start of cluster 6, so clusters 2 to 5 remain.
             ASSERT_EQ(truncate(p.c_str(), ClusterOffset(k, 6)), 0);
         },
         [](const Known&) {}},
        {"truncated to one sector",
         [](Image&, const Known&, const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 600), 0); },
         [](const Known&) { EXPECT_EQ(Files.Count(), 0); }},
    };
    return cases;
}

}  // namespace

TEST(FatDamaged, EveryCaseEndsCleanly) {
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    UseUtc();
    TempDir dir;
    for (const auto& [kind, system] :
         {std::pair{"fat12", dsFAT12}, std::pair{"fat16", dsFAT16}, std::pair{"fat32", dsFAT32}}) {
        ASSERT_TRUE(MakeImage(dir.path(), kind));
        const std::string clean = dir.file(std::string(kind) + ".img");
        const Known k = Learn(clean, system);
        // With 0 here the damage would land on reserved table entries or before the data area, and
        // the cases would test something else.
        ASSERT_GT(k.Docs, 0);
        ASSERT_GT(k.Nested, 0);
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(kind) + ": " + c.Name);
            const std::string path = dir.file("damaged.img");
            // Each case starts from a fresh copy, so damage does not add up.
            ASSERT_EQ(testsupport::Run("cp --sparse=always '" + clean + "' '" + path + "'"), 0);
            {
                Image img(path);
                c.Damage(img, k, path);
            }
            Exercise(path, system);
            // Reads the lists that Exercise left behind, so it must come before they are cleared.
            c.Check(k);
            Drives.Clear();
            Files.List.clear();
        }
    }
}

TEST(FatDamaged, BackupBootSectorServes) {
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    UseUtc();
    TempDir dir;
    ASSERT_TRUE(MakeImage(dir.path(), "fat32-4k"));
    const std::string path = dir.file("fat32-4k.img");
    {
        Image img(path);
        img.Put(0, std::vector<uint8_t>(512, 0));
    }
    // The sector size is unknown to the drive: the backup is found at 6 x 4,096 bytes.
    const int d = MountImage(path, dsUnknown);
    Analyse(d);
    EXPECT_EQ(Drives.List[size_t(d)].DriveSystem, dsFAT32);
    EXPECT_EQ(Drives.List[size_t(d)].BytesPerSector, 4096);
    EXPECT_EQ(Drives.List[size_t(d)].Analysed, aiFull);
    ExpectFound("/DOCS/NESTED/deep file.dat");
    Drives.Clear();
    Files.List.clear();
}

TEST(FatDamaged, StopHalfwayKeepsWhatWasFound) {
    if (!HaveFatTools()) GTEST_SKIP() << "mkfs.fat / mtools not installed";
    UseUtc();
    TempDir dir;
    ASSERT_TRUE(MakeImage(dir.path(), "fat16"));
    const int d = MountImage(dir.file("fat16.img"), dsFAT16);
    Analyse(d);
    const int all = Files.Count();
    // The drive number returned is not kept: the rest of the test relies on the image getting the
    // number d again.
    MountImage(dir.file("fat16.img"), dsFAT16);
    int pumps = 0;
    OnProcessMessages = [&] {
        // Clearing IsAnalysing is the request to stop. The eighth call has to fall after the first
        // find and before the last, or one of the two count checks below fails.
        if (++pumps == 8) IsAnalysing = false;
    };
    IsAnalysing = true;
    FAT.AnalyseSystem(d);
    // The callback refers to the local pumps, so it must be removed before the test returns.
    OnProcessMessages = nullptr;
    IsAnalysing = false;
    EXPECT_EQ(Drives.List[size_t(d)].Analysed, aiPartial);
    EXPECT_GT(Files.Count(), 0);
    EXPECT_LT(Files.Count(), all);
    Drives.Clear();
    Files.List.clear();
}
