// Reads that fail reach the saving account: a found file whose sectors cannot be read, whose
// image ends early or whose drive cannot be opened is saved incomplete or not at all, the
// failure named with its sectors, never counted as saved. Read errors are injected at the
// platform layer (the tests run as root, so file permissions would not stop a read).
// A FAT file's clusters that follow one another on the disk are read together: broken runs,
// deleted files, loops, cut images and bad sectors inside a run give what reading each
// cluster alone gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>

#include "NtfsTestUtil.h"
#include "TestSupport.h"
#include "engine/e_uFailures.h"
#include "engine/e_uNTFS.h"
#include "fat_fixture.h"
#include "platform/pReadFaults.h"

namespace {

// A FAT16 image holding /BIG.BIN (300,000 random bytes) and /SMALL.TXT, analysed as drive 0.
struct TFatWithBigFile {
    testsupport::TempDir dir;
    std::string image;
    std::vector<uint8_t> big;
    TFile file;
    int64_t firstSector = -1;  // the 512-byte unit of the image where BIG.BIN begins

    bool Make() {
        image = dir.file("vol.img");
        const std::string cmd = "cd '" + dir.path() +
                                "' && export MTOOLS_SKIP_CHECK=1 && truncate -s 16M vol.img && "
                                "mkfs.fat -F 16 -n VOL vol.img && head -c 300000 /dev/urandom > BIG.BIN && "
                                "echo small > SMALL.TXT && mcopy -i vol.img BIG.BIN ::/BIG.BIN && "
                                "mcopy -i vol.img SMALL.TXT ::/SMALL.TXT";
        if (testsupport::Run("{ " + cmd + "; } >/dev/null 2>&1") != 0) return false;
        big = testsupport::ReadFile(dir.file("BIG.BIN"));
        const std::vector<uint8_t> img = testsupport::ReadFile(image);
        const auto at = std::search(img.begin(), img.end(), big.begin(), big.begin() + 512);
        if (at == img.end()) return false;
        firstSector = int64_t(at - img.begin()) / 512;
        return Analyse();
    }

    bool Analyse() {
        const int d = fattest::MountImage(image);
        Drives.GetInfo(d, true, false, false);
        fattest::Analyse(d);
        const auto listing = fattest::Listing();
        // mtools may keep the extension's case as lower case: the name is compared as such.
        for (const auto& [path, number] : listing) {
            std::string upper = path;
            for (char& c : upper) c = char(std::toupper(uint8_t(c)));
            if (upper != "/BIG.BIN") continue;
            file = Files.List[size_t(number)];
            return true;
        }
        return false;
    }
};

struct TSaved {
    TSaveFileResult Result;
    std::vector<uint8_t> Bytes;
    bool Exists;
    TFailureReport Account;
};

TSaved Save(const TFile& file, const std::string& target) {
    TSaved s{};
    {
        TFailureScope scope(s.Account);
        IsRecovering = true;
        s.Result = SaveFile(file, target);
        IsRecovering = false;
    }
    s.Exists = std::filesystem::exists(target);
    if (s.Exists) s.Bytes = testsupport::ReadFile(target);
    return s;
}

class ReadFailures : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fattest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are missing";
        ASSERT_TRUE(fx.Make());
    }
    void TearDown() override { davensil::platform::SetReadFaults(""); }
    TFatWithBigFile fx;
};

}  // namespace

TEST_F(ReadFailures, AnUnreadableSectorCutsTheSavedFileAndIsNamed) {
    // The 100th sector of the file cannot be read: the saved file holds the 99 sectors
    // before it, it is counted incomplete, and the account names the drive and the sector.
    const int64_t bad = fx.firstSector + 99;
    ASSERT_TRUE(davensil::platform::SetReadFaults("vol.img=" + std::to_string(bad)));
    const TSaved s = Save(fx.file, fx.dir.file("out/BIG.BIN"));
    EXPECT_EQ(s.Result, TSaveFileResult::Incomplete);
    ASSERT_TRUE(s.Exists);
    EXPECT_EQ(s.Bytes, std::vector<uint8_t>(fx.big.begin(), fx.big.begin() + 99 * 512));
    ASSERT_FALSE(s.Account.Items.empty());
    EXPECT_EQ(s.Account.Items[0].Where, "ReadSectors " + fx.image);
    EXPECT_NE(s.Account.Items[0].Why.find("sector " + std::to_string(bad)), std::string::npos) << s.Account.Items[0].Why;
    EXPECT_NE(s.Account.Items[0].Why.find(std::strerror(EIO)), std::string::npos);
    EXPECT_GE(s.Account.FailedReads, 1);
    EXPECT_GT(davensil::platform::InjectedReadFaults(), 0u);

    // The same read through ReadFileData says so to whoever reads in chunks (disc, FTP).
    TFileReadStatus status;
    const std::vector<uint8_t> chunk = ReadFileData(fx.file, -1, 0, 131072, &status);
    EXPECT_TRUE(status.Failed);
    EXPECT_NE(status.Why.find("sector " + std::to_string(bad)), std::string::npos) << status.Why;
    EXPECT_EQ(chunk.size(), size_t(99 * 512));

    // Without the fault the same file is saved whole.
    davensil::platform::SetReadFaults("");
    const TSaved whole = Save(fx.file, fx.dir.file("out2/BIG.BIN"));
    EXPECT_EQ(whole.Result, TSaveFileResult::Saved);
    EXPECT_EQ(whole.Bytes, fx.big);
    EXPECT_TRUE(whole.Account.Empty());
}

TEST_F(ReadFailures, EachWayAReadFailsIsCountedNeverSaved) {
    struct Case {
        const char* Name;
        std::string Faults;      // injected read faults
        int64_t TruncateAt;      // the image cut to this many bytes; -1 keeps it
        TSaveFileResult Result;  // what the save reports
        int64_t Kept;            // bytes of the file left in the saved file; -1: no file
        bool Named;              // a failure is in the account
    };
    const int64_t first = fx.firstSector;
    const Case cases[] = {
        {"the drive cannot be opened", "vol.img=open", -1, TSaveFileResult::Failed, -1, true},
        {"every read of the drive fails", "vol.img=all", -1, TSaveFileResult::Failed, -1, true},
        {"the first sector of the file fails", "vol.img=" + std::to_string(first), -1, TSaveFileResult::Failed, -1, true},
        {"a run in the second chunk fails", "vol.img=" + std::to_string(first + 300) + "-" + std::to_string(first + 310), -1,
         TSaveFileResult::Incomplete, 300 * 512, true},
        {"the image ends inside the file", "", (first + 200) * 512, TSaveFileResult::Incomplete, 200 * 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.TruncateAt >= 0) {
            std::filesystem::resize_file(fx.image, uint64_t(c.TruncateAt));
            CloseDrive();
        }
        ASSERT_TRUE(davensil::platform::SetReadFaults(c.Faults));
        CloseDrive();  // the save opens the drive afresh, as after the program starts again
        const std::string target = fx.dir.file(std::string("out/") + c.Name + ".bin");
        const TSaved s = Save(fx.file, target);
        EXPECT_EQ(s.Result, c.Result);
        EXPECT_EQ(s.Exists, c.Kept >= 0);
        if (c.Kept >= 0) {
            EXPECT_EQ(s.Bytes, std::vector<uint8_t>(fx.big.begin(), fx.big.begin() + c.Kept));
        }
        EXPECT_EQ(!s.Account.Empty(), c.Named) << s.Account.Text();
    }
}

namespace {

// A FAT16 volume of 1 KiB clusters, analysed as drive 0: RUN.BIN and LOOP.BIN each in one
// run of clusters; FRAG.BIN in three holes left between kept files and then after them;
// "deleted data.bin", deleted, began in a hole of two clusters and went on after the file
// that follows the hole.
struct TRunsVolume {
    testsupport::TempDir dir;
    std::map<std::string, std::vector<uint8_t>> sources;  // by listing path, upper case

    bool Make() {
        const std::string img = dir.file("vol.img");
        std::string cmd = "cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && truncate -s 16M vol.img && "
                          "mkfs.fat -F 16 -s 2 -n RUNS vol.img";
        uint32_t seed = 1;
        auto put = [&](const std::string& name, size_t size, const std::string& key) {
            const std::vector<uint8_t> bytes = testsupport::RandomBytes(size, seed++);
            testsupport::WriteFile(dir.file("src" + std::to_string(seed)), bytes);
            if (!key.empty()) sources[key] = bytes;
            cmd += " && mcopy -i vol.img src" + std::to_string(seed) + " '::/" + name + "'";
        };
        auto del = [&](const std::string& name) { cmd += " && mdel -i vol.img '::/" + name + "'"; };
        put("RUN.BIN", 40000, "/RUN.BIN");
        put("LOOP.BIN", 10000, "/LOOP.BIN");
        put("H1.BIN", 2048, "");
        put("K1.BIN", 1000, "/K1.BIN");
        put("H2.BIN", 3072, "");
        put("K2.BIN", 1000, "/K2.BIN");
        put("H3.BIN", 1024, "");
        put("K3.BIN", 1000, "/K3.BIN");
        del("H1.BIN");
        del("H2.BIN");
        del("H3.BIN");
        put("FRAG.BIN", 20000, "/FRAG.BIN");
        put("D0.BIN", 2048, "");
        put("KEEP.BIN", 3000, "/KEEP.BIN");
        del("D0.BIN");
        put("deleted data.bin", 9000, "/DELETED DATA.BIN*");
        del("deleted data.bin");
        return testsupport::Run("{ " + cmd + "; } >/dev/null 2>&1") == 0;
    }
};

// Drive 0 becomes the image, analysed; the found files by upper-case path ("*" after a
// deleted one).
std::map<std::string, TFile> AnalyseRuns(const std::string& image) {
    CloseDrive();
    const int d = fattest::MountImage(image);
    Drives.GetInfo(d, true, false, false);
    fattest::Analyse(d);
    std::map<std::string, TFile> out;
    for (const auto& [path, number] : fattest::Listing()) {
        std::string upper = path;
        for (char& c : upper) c = char(std::toupper(uint8_t(c)));
        out[upper] = Files.List[size_t(number)];
    }
    return out;
}

// The FAT16 entry of Cluster set to Value in every copy of the table.
void SetFat16(const std::string& image, int64_t Cluster, uint16_t Value) {
    const TFATInfo& f = Drives.List[0].FATInfo;
    const int64_t bps = Drives.List[0].BytesPerSector;
    std::fstream io(image, std::ios::in | std::ios::out | std::ios::binary);
    const char le[2] = {char(Value & 0xFF), char(Value >> 8)};
    for (int i = 0; i < f.FATCount; ++i) {
        io.seekp((int64_t(f.FATFirstSector) + int64_t(i) * f.FATSize) * bps + Cluster * 2);
        io.write(le, 2);
    }
}

}  // namespace

TEST(FatClusterRuns, FilesReadInRunsSaveWhatEachClusterReadAloneGives) {
    if (!fattest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are missing";
    TRunsVolume vol;
    ASSERT_TRUE(vol.Make());
    std::map<std::string, TFile> clean = AnalyseRuns(vol.dir.file("vol.img"));
    for (const auto& [path, bytes] : vol.sources) ASSERT_TRUE(clean.count(path)) << path;
    const TDriveInfo& d = Drives.List[0];
    ASSERT_EQ(d.BytesPerSector, 512);
    ASSERT_EQ(d.FATInfo.SectorsPerCluster, 2);
    auto firstCluster = [&](const char* path) { return clean.at(path).FileInfo.FirstCluster; };
    // The fixture is what it claims: FRAG.BIN breaks off three times, and the clusters after
    // the first of the deleted file hold another file.
    int jumps = 0;
    for (int64_t c = firstCluster("/FRAG.BIN"), i = 0; i < 100; ++i) {
        const uint32_t next = FAT.GetNextCluster(0, uint32_t(c));
        if (next == 0) break;
        jumps += next != c + 1;
        c = next;
    }
    ASSERT_GE(jumps, 3);
    const int64_t del = firstCluster("/DELETED DATA.BIN*");
    ASSERT_EQ(d.FATInfo.FATTable[size_t(del)], 0u);
    ASSERT_NE(d.FATInfo.FATTable[size_t(del + 2)], 0u);
    // The 512-byte sector where RUN.BIN begins, and its clusters.
    const int64_t run = firstCluster("/RUN.BIN");
    const int64_t F = int64_t(d.FATInfo.DataFirstSector) + (run - 2) * 2;
    const int64_t loop = firstCluster("/LOOP.BIN");
    const std::string eio = std::strerror(EIO);
    auto sectors = [](int64_t a, int64_t b) { return std::to_string(a) + "-" + std::to_string(b); };

    struct Case {
        const char* Name;
        const char* Path;
        std::string Faults;
        int64_t CutAt;   // the image cut this many bytes into the file; -1 keeps it
        int64_t LoopAt;  // the file's cluster at this index links back to its third; -1 none
        TSaveFileResult Result;
        int64_t Kept;        // bytes saved, from the file's start
        std::string Places;  // the unreadable places the account names
    };
    const Case cases[] = {
        {"one run", "/RUN.BIN", "", -1, -1, TSaveFileResult::Saved, 40000, ""},
        {"runs broken in three places", "/FRAG.BIN", "", -1, -1, TSaveFileResult::Saved, 20000, ""},
        // Its run meets KEEP.BIN, in use, written in the same second: the deleted file was
        // written over from there (what it holds before is its own), never read around it.
        // Its first two clusters are where D0.BIN, deleted too, began as well: which of them
        // holds them the bytes cannot tell (no kind's start to check), and the account says so.
        {"deleted, meeting a file in use", "/DELETED DATA.BIN*", "", -1, -1, TSaveFileResult::Incomplete, 2048,
         "written over {image}: clusters " + std::to_string(del) + "-" + std::to_string(del + 1) +
             " of the deleted deleted data.bin are in the run of the deleted file ?0.bin too: one of the two was "
             "written over there and holds the other's bytes, and the bytes cannot tell which (the deleted file is "
             "given as it stands there); FAT {image}: cluster " +
             std::to_string(del + 2) +
             " of the deleted deleted data.bin is in use by KEEP.bin: the deleted file's data was written over after "
             "2048 of its 9000 bytes"},
        {"a chain that comes back into its run", "/LOOP.BIN", "", -1, 6, TSaveFileResult::Incomplete, 7 * 1024, ""},
        {"the image ends inside a run", "/RUN.BIN", "", 7 * 1024 + 612, -1, TSaveFileResult::Incomplete, 7 * 1024 + 612,
         ""},
        // The sectors before a bad one are delivered: the file keeps them.
        {"a bad sector inside a run", "/RUN.BIN", "vol.img=" + std::to_string(F + 11), -1, -1,
         TSaveFileResult::Incomplete, 11 * 512, "sector " + std::to_string(F + 11) + ": " + eio},
        // Reads touching the stretch fail whole; the file ends at its first bad sector, and
        // nothing after it is asked for: only that sector is named.
        {"a bad stretch over several clusters of a run", "/RUN.BIN", "vol.img=whole:" + sectors(F + 10, F + 16), -1, -1,
         TSaveFileResult::Incomplete, 10 * 512, "sector " + std::to_string(F + 10) + ": " + eio},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = vol.dir.file("case" + std::to_string(number++));
        std::filesystem::create_directories(folder);
        const std::string image = folder + "/vol.img";
        std::filesystem::copy_file(vol.dir.file("vol.img"), image);
        if (c.CutAt >= 0) std::filesystem::resize_file(image, uint64_t(F * 512 + c.CutAt));
        if (c.LoopAt >= 0) SetFat16(image, loop + c.LoopAt, uint16_t(loop + 2));
        const std::map<std::string, TFile> found = AnalyseRuns(image);
        ASSERT_TRUE(found.count(c.Path));
        const TFile& file = found.at(c.Path);
        const std::vector<uint8_t>& source = vol.sources.at(c.Path);
        ASSERT_TRUE(davensil::platform::SetReadFaults(c.Faults));
        CloseDrive();
        const TSaved s = Save(file, folder + "/out.bin");
        EXPECT_EQ(s.Result, c.Result);
        ASSERT_TRUE(s.Exists);
        EXPECT_EQ(s.Bytes, std::vector<uint8_t>(source.begin(), source.begin() + c.Kept));
        std::string places = c.Places;
        for (size_t at = places.find("{image}"); at != std::string::npos; at = places.find("{image}", at + image.size()))
            places.replace(at, 7, image);
        EXPECT_EQ(s.Account.PlacesText(), places);
        EXPECT_EQ(s.Account.Empty(), places.empty()) << s.Account.Text();
        // Chunks that end inside clusters resume where the last one stopped.
        if (c.Faults.empty()) {
            std::vector<uint8_t> back;
            for (int64_t pos = 0; pos < file.FileInfo.aSize;) {
                const std::vector<uint8_t> part = FAT.GetFileData(file, pos, 3001);
                if (part.empty()) break;
                back.insert(back.end(), part.begin(), part.end());
                pos += int64_t(part.size());
            }
            EXPECT_EQ(back, s.Bytes);
        }
        davensil::platform::SetReadFaults("");
    }
    CloseDrive();
}

TEST(ReadFaultInjection, FailsTheNamedSectorsOfTheNamedFileOnly) {
    testsupport::TempDir dir;
    std::vector<uint8_t> data(64 * 512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 512 + 1);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("a.img"), data));
    ASSERT_TRUE(testsupport::WriteFile(dir.file("b.img"), data));
    ASSERT_TRUE(davensil::platform::SetReadFaults("a.img=10-11,40"));
    std::vector<uint8_t> buf(16 * 512, 0xEE);
    uint32_t held = 0;
    TFailureReport report;
    {
        TFailureScope scope(report);
        // Sectors 8 to 23: the read stops at sector 10 and is read again round it; sectors
        // 10 and 11 read as zeros, those after them hold their bytes.
        ReadSectors(dir.file("a.img"), 8, 16, buf.data(), 512, -1, &held);
        EXPECT_EQ(held, 2u * 512);
        EXPECT_EQ(buf[0], 9);
        EXPECT_EQ(buf[2 * 512], 0);
        EXPECT_EQ(buf[4 * 512 - 1], 0);
        EXPECT_EQ(buf[4 * 512], 13);
        EXPECT_EQ(buf[16 * 512 - 1], 24);
        // Another file of the same content reads whole.
        EXPECT_EQ(ReadSectors(dir.file("b.img"), 8, 16, buf.data(), 512, -1, &held), 16u * 512);
        EXPECT_EQ(buf[2 * 512], 11);
        // A read that touches none of the faulty sectors reads whole.
        EXPECT_EQ(ReadSectors(dir.file("a.img"), 12, 16, buf.data(), 512, -1, &held), 16u * 512);
    }
    EXPECT_EQ(report.Reads, 3);
    EXPECT_EQ(report.FailedReads, 1);
    EXPECT_EQ(report.UnreadBytes, 2 * 512);
    ASSERT_EQ(report.Items.size(), 1u);
    EXPECT_EQ(report.Items[0].Why, std::string("sectors 10-11: ") + std::strerror(EIO));
    // A text that does not parse injects nothing.
    EXPECT_FALSE(davensil::platform::SetReadFaults("a.img=ten"));
    EXPECT_EQ(ReadSectors(dir.file("a.img"), 8, 16, buf.data(), 512, -1, &held), 16u * 512);
    davensil::platform::SetReadFaults("");
    CloseDrive();
}

namespace {

// An NTFS volume (mkntfs, ntfscp) holding 48 small files in its root, a third of them
// resident in their records, copied in a shuffled order: saved by name, as a folder is
// saved, they take their records out of order. Drive 0.
struct TNtfsManyFiles {
    static constexpr int kFiles = 48;
    testsupport::TempDir dir;
    std::string image;
    std::map<std::string, std::vector<uint8_t>> data;  // by name
    std::vector<TFile> files;                          // by name

    bool Build() {
        image = dir.file("many.img");
        if (!ntfstest::MakeImage(image, 8, 4096, 512, "MANY")) return false;
        std::vector<int> order(kFiles);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        for (int i : order) {
            const std::string name = "f" + std::to_string(10 + i) + ".dat";
            const size_t size = i % 3 == 0 ? size_t(1 + 12 * i) : size_t(1000 + 230 * i);
            data[name] = testsupport::RandomBytes(size, unsigned(100 + i));
            if (!testsupport::WriteFile(dir.file(name), data[name])) return false;
            if (!ntfstest::CopyIn(image, dir.file(name), "/" + name)) return false;
        }
        return true;
    }

    // Puts the image in the drive list as drive 0 and analyses it afresh.
    bool Analyse() {
        files.clear();
        const int drive = ntfstest::AddImageDrive(image);
        ntfstest::Analyse(drive);
        const auto paths = ntfstest::Paths(drive);
        for (const auto& [name, bytes] : data) {
            const TFile* f = ntfstest::FindPath(paths, name, false);
            if (!f) return false;
            files.push_back(*f);
        }
        return true;
    }

    // The 512-byte units of the image that a file's record takes, first and last.
    TSectorRange RecordSectors(const TFile& f) const {
        const TDriveInfo& d = Drives.List[0];
        int64_t sector = 0;
        if (!TNTFS::GetMFTRecordSector(d, f.FileInfo.FirstCluster, false, sector)) return {};
        const uint64_t first = uint64_t(sector * d.BytesPerSector / 512);
        return {first, first + uint64_t(d.NTFSInfo.MFTRecordSize / 512) - 1};
    }
};

// The image is made once for every test of the suite; each test analyses it afresh.
class NtfsManyFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ntfstest::HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
        static const bool built = fx.Build();
        ASSERT_TRUE(built);
        ASSERT_TRUE(fx.Analyse());
    }
    void TearDown() override {
        davensil::platform::SetReadFaults("");
        CloseDrive();
    }
    static TNtfsManyFiles& Shared() {
        static TNtfsManyFiles shared;
        return shared;
    }
    TNtfsManyFiles& fx = Shared();
};

}  // namespace

TEST_F(NtfsManyFiles, EveryFileOfAFolderSavesIdenticalInFolderOrder) {
    // Twice: the second time the files come after one another from where the first left.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const TFile& f : fx.files) {
            SCOPED_TRACE(f.FileInfo.strName);
            const TSaved s = Save(f, fx.dir.file("out" + std::to_string(round) + "/" + f.FileInfo.strName));
            EXPECT_EQ(s.Result, TSaveFileResult::Saved);
            EXPECT_TRUE(s.Bytes == fx.data.at(f.FileInfo.strName));
            EXPECT_TRUE(s.Account.Empty()) << s.Account.Text();
            EXPECT_EQ(s.Account.FailedReads, 0);
        }
    }
}

TEST_F(NtfsManyFiles, ABadSectorInAnMftRecordIsNotedForThatFileOnly) {
    // The files whose records lie close together, as a folder's do: the middle one by name
    // has the bad record, the others are saved before and after it.
    const TFile& victim = fx.files[fx.files.size() / 2];
    const TSectorRange record = fx.RecordSectors(victim);
    ASSERT_GT(record.Last, record.First);
    // The free record right after the last file's: a neighbour that belongs to no file.
    int64_t lastNumber = 0;
    for (const TFile& f : fx.files) lastNumber = std::max(lastNumber, f.FileInfo.FirstCluster);
    int64_t freeSector = 0;
    ASSERT_TRUE(TNTFS::GetMFTRecordSector(Drives.List[0], lastNumber + 1, false, freeSector));
    const uint64_t freeBad = uint64_t(freeSector * Drives.List[0].BytesPerSector / 512) + 1;
    const std::string second = std::to_string(record.First + 1), first = std::to_string(record.First);
    struct Case {
        const char* Name;
        std::string Faults;
        bool VictimFails;  // the victim's own record cannot be read
        uint64_t Bad;      // the sector noted for the victim
    };
    const Case cases[] = {
        {"the second half of the record fails", "many.img=" + second, true, record.First + 1},
        {"its first sector fails", "many.img=" + first, true, record.First},
        {"a read touching it fails whole", "many.img=whole:" + second, true, record.First + 1},
        {"a free record beside them fails", "many.img=" + std::to_string(freeBad), false, 0},
        {"a read touching a free record fails whole", "many.img=whole:" + std::to_string(freeBad), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(davensil::platform::SetReadFaults(c.Faults));
        CloseDrive();
        for (const TFile& f : fx.files) {
            SCOPED_TRACE(f.FileInfo.strName);
            const TSaved s = Save(f, fx.dir.file(std::string("out/") + c.Name + "/" + f.FileInfo.strName));
            if (c.VictimFails && f.FileInfo.FirstCluster == victim.FileInfo.FirstCluster) {
                // Noted as a single read of the record notes it: that sector and no other.
                EXPECT_EQ(s.Result, TSaveFileResult::Failed);
                EXPECT_FALSE(s.Exists);
                ASSERT_EQ(s.Account.Unread.size(), 1u) << s.Account.Text();
                EXPECT_EQ(s.Account.Unread[0].Drive, fx.image);
                EXPECT_EQ(s.Account.Unread[0].Ranges, (std::vector<TSectorRange>{{c.Bad, c.Bad}}));
                ASSERT_FALSE(s.Account.Items.empty());
                EXPECT_EQ(s.Account.Items[0].Where, "ReadSectors " + fx.image);
                EXPECT_NE(s.Account.Items[0].Why.find("sector " + std::to_string(c.Bad)), std::string::npos)
                    << s.Account.Items[0].Why;
                continue;
            }
            EXPECT_EQ(s.Result, TSaveFileResult::Saved);
            EXPECT_TRUE(s.Bytes == fx.data.at(f.FileInfo.strName));
            EXPECT_TRUE(s.Account.Empty()) << s.Account.Text();
            EXPECT_EQ(s.Account.FailedReads, 0);
        }
    }
}

TEST_F(NtfsManyFiles, TwoImagesWithTheSameRecordsSaveEachTheirOwnBytes) {
    // A second image made the same way, its files of other bytes: the same record numbers
    // at the same places. Saving from one and the other in turn gives each its own bytes.
    TNtfsManyFiles other;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(10 + i) + ".dat";
        other.data[name] = testsupport::RandomBytes(size_t(500 + 1000 * i), unsigned(900 + i));
    }
    other.image = other.dir.file("many.img");
    ASSERT_TRUE(ntfstest::MakeImage(other.image, 8, 4096, 512, "OTHER"));
    const std::vector<TFile> ours = fx.files;
    for (const auto& [name, bytes] : other.data) {
        ASSERT_TRUE(testsupport::WriteFile(other.dir.file(name), bytes));
        ASSERT_TRUE(ntfstest::CopyIn(other.image, other.dir.file(name), "/" + name));
    }
    // Both images in the drive list, the first kept analysed as it was.
    TDriveInfo second;
    second.Drive = other.image;
    second.DriveSystem = dsNTFS;
    second.BytesPerSector = 512;
    second.SectorsCount = int64_t(std::filesystem::file_size(other.image) / 512);
    second.Caption = other.image;
    Drives.List.push_back(second);
    IsAnalysing = true;
    NTFS.AnalyseSystem(1);
    IsAnalysing = false;
    std::vector<TFile> theirs;
    for (const TFile& f : Files.List)
        if (f.FileInfo.aDriveNumber == 1 && other.data.count(f.FileInfo.strName) && !f.FileInfo.blnDeleted) theirs.push_back(f);
    ASSERT_EQ(theirs.size(), other.data.size());
    for (int k = 0; k < 2; ++k) {
        for (const TFile& t : theirs) {
            for (const TFile& o : ours) {
                if (o.FileInfo.strName != t.FileInfo.strName) continue;
                SCOPED_TRACE(t.FileInfo.strName);
                const TSaved a = Save(o, fx.dir.file("a/" + std::to_string(k) + o.FileInfo.strName));
                const TSaved b = Save(t, fx.dir.file("b/" + std::to_string(k) + t.FileInfo.strName));
                EXPECT_EQ(a.Result, TSaveFileResult::Saved);
                EXPECT_EQ(b.Result, TSaveFileResult::Saved);
                EXPECT_TRUE(a.Bytes == fx.data.at(o.FileInfo.strName));
                EXPECT_TRUE(b.Bytes == other.data.at(t.FileInfo.strName));
            }
        }
    }
}
