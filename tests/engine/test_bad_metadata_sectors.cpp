// A single bad sector in a volume's own structures (a FAT root sector, a sector of the first
// copy of the allocation table, the first cluster of a FAT32 root, an NTFS index block)
// loses only what lies behind it: every other entry is found and every file whose bytes
// can be read is saved as Sleuth Kit reads it from the clean image. A chain that no copy of
// the table gives never makes a file that is counted saved. Faults are injected under the
// real sector reader, both as a disk that delivers the sectors before a bad one and as one
// that fails the whole request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "NtfsTestUtil.h"
#include "TestSupport.h"
#include "engine/e_uFailures.h"
#include "engine/e_uNTFS.h"
#include "fat_fixture.h"
#include "platform/pReadFaults.h"

namespace {

using fattest::NormaliseForFls;

// One entry of fls -r -p: the path (upper case, the first character of a deleted short
// name made "?", as fattest names it), its inode, whether it is deleted or a folder.
struct TskEntry {
    std::string Path;
    uint64_t Inode = 0;
    bool Deleted = false;
    bool Folder = false;
    std::string Name;  // the last component as fls gives it
};

// fls of a FAT or NTFS image, without its virtual entries, volume label and (NTFS) the
// system files and folders whose names begin with "$".
std::vector<TskEntry> Fls(const std::string& image) {
    std::vector<TskEntry> out;
    std::stringstream text(testsupport::RunOutput("fls -r -p '" + image + "' 2>/dev/null"));
    std::string line;
    while (std::getline(text, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string h = line.substr(0, tab), path = line.substr(tab + 1);
        if (h.rfind("v/v", 0) == 0 || h.rfind("V/V", 0) == 0) continue;
        if (path.find("(Volume Label Entry)") != std::string::npos) continue;
        if (path.rfind("$", 0) == 0 || path.find("/$") != std::string::npos || path == "." || path == "..") continue;
        TskEntry e;
        e.Path = NormaliseForFls("/" + path);
        e.Deleted = h.find('*') != std::string::npos;
        e.Folder = h[0] == 'd';
        const size_t digits = h.find_first_of("0123456789");
        e.Inode = digits == std::string::npos ? 0 : std::stoull(h.substr(digits));
        e.Name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        out.push_back(e);
    }
    return out;
}

std::vector<uint8_t> Icat(const std::string& image, uint64_t inode) {
    const std::string out = testsupport::RunOutput("icat '" + image + "' " + std::to_string(inode) + " 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Every file in use, as tsk_recover -a saves it from the image, by its path named as Fls
// names it.
std::map<std::string, std::vector<uint8_t>> TskRecover(const std::string& image, const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> out;
    std::filesystem::remove_all(dir);
    if (testsupport::Run("tsk_recover -a '" + image + "' '" + dir + "' >/dev/null 2>&1") != 0) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out[NormaliseForFls("/" + std::filesystem::relative(e.path(), dir).generic_string())] =
                testsupport::ReadFile(e.path().string());
    return out;
}

struct TSaved {
    TSaveFileResult Result = TSaveFileResult::Failed;
    std::vector<uint8_t> Bytes;
    TFailureReport Account;
};

TSaved Save(const TFile& file, const std::string& target) {
    TSaved s;
    {
        TFailureScope scope(s.Account);
        IsRecovering = true;
        s.Result = SaveFile(file, target);
        IsRecovering = false;
    }
    if (std::filesystem::exists(target)) s.Bytes = testsupport::ReadFile(target);
    return s;
}

// Drive 0 becomes the FAT image, analysed with the given read faults in place (which stay
// for the reads that follow); the account of the analysis.
TFailureReport AnalyseFat(const std::string& image, const std::string& faults) {
    TFailureReport analysis;
    EXPECT_TRUE(davensil::platform::SetReadFaults(faults));
    CloseDrive();
    const int drive = fattest::MountImage(image);
    TFailureScope scope(analysis);
    Drives.GetInfo(drive, true, false, false);
    fattest::Analyse(drive);
    return analysis;
}

// Our found entries of drive 0 as (path, deleted, folder), named as Fls names them.
std::set<std::tuple<std::string, bool, bool>> OurFatListing() {
    std::set<std::tuple<std::string, bool, bool>> ours;
    for (int k = 0; k < Files.Count(); ++k) {
        const TFileInfo& f = Files.List[size_t(k)].FileInfo;
        ours.insert({NormaliseForFls(fattest::PathOf(k)), f.blnDeleted, f.blnFolder});
    }
    return ours;
}

// Does an 8.3 directory entry alone hold the name (no long-name pieces before it)?
bool IsShortName(const std::string& name) {
    static const std::regex shortName(R"(^[A-Z0-9_~!#$%&'()@^`{}?-]{1,8}(\.[A-Z0-9_~!#$%&'()@^`{}-]{1,3})?$)");
    return std::regex_match(name, shortName);
}

// The long-name pieces before an entry of this name: 13 UTF-16 units each.
int64_t PiecesOf(const std::string& name) {
    if (IsShortName(name)) return 0;
    int64_t units = 0;
    for (size_t i = 0; i < name.size();) {
        const uint8_t c = uint8_t(name[i]);
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return (units + 12) / 13;
}

class FatBadMetadata : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fattest::HaveFatTools()) GTEST_SKIP() << "mkfs.fat and mtools are missing";
        if (!testsupport::HaveTool("fls") || !testsupport::HaveTool("icat")) GTEST_SKIP() << "sleuthkit is missing";
        fattest::UseUtc();
    }
    void TearDown() override {
        davensil::platform::SetReadFaults("");
        OnProcessMessages = nullptr;
        CloseDrive();
    }
};

// The volume's layout, from its boot sector, in 512-byte sectors of the image.
struct TLayout {
    int64_t FatFirst = 0, FatSize = 0, FatCount = 0, DataFirst = 0, RootFirst = 0, SectorsPerCluster = 0,
            RootCluster = 0, ClustersFirst = 0;
    int Width = 0;  // bits of a table entry
};

TLayout LayoutOf(const std::string& image) {
    const std::vector<uint8_t> boot = ntfstest::ReadAt(image, 0, 512);
    auto u16 = [&](int o) { return int64_t(boot[size_t(o)] | (boot[size_t(o) + 1] << 8)); };
    auto u32 = [&](int o) { return u16(o) | (u16(o + 2) << 16); };
    TLayout l;
    l.SectorsPerCluster = boot[13];
    l.FatFirst = u16(14);
    l.FatCount = boot[16];
    l.FatSize = u16(22) != 0 ? u16(22) : u32(36);
    l.DataFirst = l.FatFirst + l.FatCount * l.FatSize;  // where fls counts its inodes from
    const int64_t rootEntries = u16(17);
    l.RootFirst = l.DataFirst;
    l.ClustersFirst = l.DataFirst + (rootEntries * 32 + 511) / 512;
    if (rootEntries == 0) {
        l.RootCluster = u32(44);
        l.RootFirst = l.DataFirst + (l.RootCluster - 2) * l.SectorsPerCluster;
    }
    const int64_t clusters = (u16(19) != 0 ? u16(19) : u32(32)) / l.SectorsPerCluster;
    l.Width = rootEntries == 0 ? 32 : clusters < 4085 ? 12 : 16;
    return l;
}

// The directory sector before Sector in its folder: the one before it in the fixed root or
// in its cluster, else the last of the cluster that links to its cluster in the table.
int64_t PreviousDirectorySector(const std::string& image, const TLayout& l, int64_t Sector) {
    if (Sector < l.ClustersFirst || (Sector - l.ClustersFirst) % l.SectorsPerCluster != 0) return Sector - 1;
    const int64_t cluster = (Sector - l.ClustersFirst) / l.SectorsPerCluster + 2;
    const std::vector<uint8_t> fat = ntfstest::ReadAt(image, l.FatFirst * 512, size_t(l.FatSize * 512));
    for (int64_t p = 2; (p * l.Width + l.Width) / 8 < int64_t(fat.size()); ++p) {
        const size_t o = size_t(p * l.Width / 8);
        int64_t v = fat[o] | (fat[o + 1] << 8);
        if (l.Width == 12) v = p % 2 == 0 ? v & 0xFFF : v >> 4;
        if (l.Width == 32) v |= int64_t(fat[o + 2]) << 16 | int64_t(fat[o + 3] & 0x0F) << 24;
        if (v == cluster) return l.ClustersFirst + (p - 2) * l.SectorsPerCluster + l.SectorsPerCluster - 1;
    }
    return -1;
}

}  // namespace

TEST_F(FatBadMetadata, EverythingNotBehindABadSectorIsFoundAndSavedAsSleuthKitReadsIt) {
    struct Case {
        const char* Name;
        const char* Kind;
        std::function<std::vector<int64_t>(const TLayout&)> Bad;  // the bad sectors
        bool Whole;       // a request touching a bad sector fails whole
        bool TableCase;   // the sector lies in the table: nothing lies behind it
    };
    using TSectors = std::vector<int64_t>;
    const auto firstFatSector = [](const TLayout& l) { return TSectors{l.FatFirst}; };
    const auto rootSector = [](int64_t n) { return [n](const TLayout& l) { return TSectors{l.RootFirst + n}; }; };
    const auto rootCluster = [](const TLayout& l) {
        TSectors v;
        for (int64_t s = 0; s < l.SectorsPerCluster; ++s) v.push_back(l.RootFirst + s);
        return v;
    };
    const Case cases[] = {
        {"FAT16: the first sector of the first FAT copy", "fat16", firstFatSector, false, true},
        {"FAT16: the same, the request failing whole", "fat16", firstFatSector, true, true},
        {"FAT32: the first sector of the first FAT copy", "fat32", firstFatSector, true, true},
        {"FAT12: the first sector of the first FAT copy", "fat12", firstFatSector, false, true},
        {"FAT16: the first sector of the root", "fat16", rootSector(0), true, false},
        {"FAT16: the second sector of the root", "fat16", rootSector(1), false, false},
        {"FAT16: an empty sector of the root", "fat16", rootSector(9), true, false},
        {"FAT12: the second sector of the root", "fat12", rootSector(1), true, false},
        {"FAT32: the first cluster of the root", "fat32", rootCluster, false, false},
        {"FAT32: the first cluster of the root, the request failing whole", "fat32", rootCluster, true, false},
    };
    std::map<std::string, std::unique_ptr<testsupport::TempDir>> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto& dir = made[c.Kind];
        if (!dir) {
            dir = std::make_unique<testsupport::TempDir>();
            ASSERT_TRUE(fattest::MakeImage(dir->path(), c.Kind));
        }
        const std::string image = dir->file(std::string(c.Kind) + ".img");
        const TLayout layout = LayoutOf(image);
        const std::vector<int64_t> bad = c.Bad(layout);
        // What fls finds on the clean image, and which of it lies behind the bad sectors:
        // an entry whose 32 bytes or long-name pieces lie there, and everything below it.
        const std::vector<TskEntry> theirs = Fls(image);
        ASSERT_GT(theirs.size(), 15u);
        auto isBad = [&](int64_t s) { return std::find(bad.begin(), bad.end(), s) != bad.end(); };
        std::set<std::string> behind;
        for (const TskEntry& e : theirs) {
            if (c.TableCase) break;
            const int64_t slot = int64_t(e.Inode) - 3;  // 16 entries to a sector from DataFirst on
            const int64_t sector = layout.DataFirst + slot / 16;
            const bool piecesBefore =
                slot % 16 - PiecesOf(e.Name) < 0 && isBad(PreviousDirectorySector(image, layout, sector));
            if (isBad(sector) || piecesBefore) behind.insert(e.Path);
        }
        for (const TskEntry& e : theirs)
            for (const std::string& b : std::set<std::string>(behind))
                if (e.Path.rfind(b + "/", 0) == 0) behind.insert(e.Path);
        if (c.TableCase) {
            EXPECT_TRUE(behind.empty());
        }

        std::string faults = std::string(c.Kind) + ".img=" + (c.Whole ? "whole:" : "");
        for (size_t i = 0; i < bad.size(); ++i) faults += (i ? "," : "") + std::to_string(bad[i]);
        const TFailureReport analysis = AnalyseFat(image, faults);
        EXPECT_GT(davensil::platform::InjectedReadFaults(), 0u);
        EXPECT_FALSE(analysis.Unread.empty()) << "the bad sector is named";
        const auto ours = OurFatListing();
        int found = 0;
        for (const TskEntry& e : theirs) {
            if (behind.count(e.Path)) continue;
            ++found;
            EXPECT_TRUE(ours.count({e.Path, e.Deleted, e.Folder})) << "not found: " << e.Path;
        }
        // An entry whose long-name pieces lay in the bad sector shows its short name.
        EXPECT_LE(ours.size(), size_t(found) + behind.size());
        EXPECT_GE(ours.size(), size_t(found));

        // Every file in use that is not behind the bad sector: saved, and byte for byte
        // what tsk_recover saves from the clean image.
        davensil::platform::SetReadFaults("");
        std::map<std::string, std::vector<uint8_t>> want = TskRecover(image, dir->file("tsk"));
        for (const std::string& b : behind) want.erase(b);
        ASSERT_GE(want.size(), 3u);
        ASSERT_TRUE(davensil::platform::SetReadFaults(faults));
        CloseDrive();
        int saved = 0;
        for (int k = 0; k < Files.Count(); ++k) {
            const TFile f = Files.List[size_t(k)];
            const auto it = want.find(NormaliseForFls(fattest::PathOf(k)));
            if (it == want.end() || f.FileInfo.blnDeleted) continue;
            SCOPED_TRACE(it->first);
            const TSaved s = Save(f, dir->file("out/" + std::to_string(saved++)));
            EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
            EXPECT_TRUE(s.Bytes == it->second) << s.Bytes.size() << " bytes, want " << it->second.size();
        }
        EXPECT_EQ(size_t(saved), want.size());
        davensil::platform::SetReadFaults("");
    }
}

TEST_F(FatBadMetadata, AChainThatNoCopyOfTheTableGivesIsNeverSavedAsWhole) {
    // Both copies of the table fail where the entries of every file lie: each file is still
    // listed as in use, a file of one cluster is saved whole, and a file that needs the
    // entry to go on is kept incomplete, its cause named, never filled with other bytes.
    testsupport::TempDir dir;
    ASSERT_TRUE(fattest::MakeImage(dir.path(), "fat16"));
    const std::string image = dir.file("fat16.img");
    const TLayout layout = LayoutOf(image);
    const std::vector<TskEntry> theirs = Fls(image);
    const std::map<std::string, std::vector<uint8_t>> want = TskRecover(image, dir.file("tsk"));
    ASSERT_GE(want.size(), 9u);
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "requests fail whole" : "the sectors before a bad one are delivered");
        const std::string faults = std::string("fat16.img=") + (whole ? "whole:" : "") + std::to_string(layout.FatFirst) +
                                   "," + std::to_string(layout.FatFirst + layout.FatSize);
        const TFailureReport analysis = AnalyseFat(image, faults);
        EXPECT_NE(analysis.Text().find("no copy of the allocation table could be read for clusters 2-255"),
                  std::string::npos)
            << analysis.Text();
        // The listing is the clean one: nothing in use is taken for deleted.
        std::set<std::tuple<std::string, bool, bool>> expected;
        for (const TskEntry& e : theirs) expected.insert({e.Path, e.Deleted, e.Folder});
        EXPECT_EQ(OurFatListing(), expected);
        const int64_t clusterBytes = Drives.List[0].FATInfo.SectorsPerCluster * 512;
        int cut = 0;
        for (int k = 0; k < Files.Count(); ++k) {
            const TFile f = Files.List[size_t(k)];
            const auto it = want.find(NormaliseForFls(fattest::PathOf(k)));
            if (it == want.end() || f.FileInfo.blnDeleted) continue;
            SCOPED_TRACE(it->first);
            const TSaved s = Save(f, dir.file("out/" + std::to_string(k)));
            if (f.FileInfo.aSize <= clusterBytes) {
                EXPECT_EQ(s.Result, TSaveFileResult::Saved);
                EXPECT_TRUE(s.Bytes == it->second);
                continue;
            }
            ++cut;
            EXPECT_EQ(s.Result, TSaveFileResult::Incomplete) << s.Account.Text();
            EXPECT_TRUE(std::equal(s.Bytes.begin(), s.Bytes.end(), it->second.begin()));
            EXPECT_EQ(int64_t(s.Bytes.size()), clusterBytes);
            EXPECT_NE(s.Account.Text().find("does not tell which cluster follows cluster"), std::string::npos)
                << s.Account.Text();
        }
        EXPECT_GE(cut, 5);
        davensil::platform::SetReadFaults("");
    }
}

TEST_F(FatBadMetadata, AJunkEntryLeftOfADeletedLongNameIsNoFile) {
    // A deleted long name whose first piece lost its attribute byte (0 where 0x0F was):
    // its characters fill the size and cluster fields with nonsense. It is not listed as a
    // file of gigabytes, and saving the whole volume succeeds.
    testsupport::TempDir dir;
    const std::string image = dir.file("v.img");
    const std::vector<uint8_t> kept = testsupport::RandomBytes(5000, 7);
    ASSERT_TRUE(testsupport::WriteFile(dir.file("k"), kept));
    ASSERT_EQ(testsupport::Run("cd '" + dir.path() +
                               "' && export MTOOLS_SKIP_CHECK=1 && truncate -s 16M v.img && mkfs.fat -F 16 v.img >/dev/null "
                               "&& mcopy -i v.img k '::/A deleted file with a long name.txt' && mcopy -i v.img k ::/KEPT.BIN "
                               "&& mdel -i v.img '::/A deleted file with a long name.txt'"),
              0);
    const TLayout layout = LayoutOf(image);
    // The root's first entry is the first (highest) piece of the deleted name.
    std::vector<uint8_t> entry = ntfstest::ReadAt(image, layout.RootFirst * 512, 32);
    ASSERT_EQ(entry[0], 0xE5);
    ASSERT_EQ(entry[11], 0x0F);
    entry[11] = 0;
    ntfstest::WriteAt(image, layout.RootFirst * 512, entry);
    EXPECT_TRUE(AnalyseFat(image, "").Empty());
    const auto ours = OurFatListing();
    EXPECT_EQ(ours, (std::set<std::tuple<std::string, bool, bool>>{{"/A DELETED FILE WITH A LONG NAME.TXT", true, false},
                                                                  {"/KEPT.BIN", false, false}}));
    for (int k = 0; k < Files.Count(); ++k) {
        const TFile f = Files.List[size_t(k)];
        EXPECT_LE(f.FileInfo.aSize, 5000);
        const TSaved s = Save(f, dir.file("out/" + std::to_string(k)));
        EXPECT_EQ(s.Result, TSaveFileResult::Saved) << f.FileInfo.strName;
        EXPECT_TRUE(s.Bytes == kept);
    }
}

TEST_F(FatBadMetadata, AHandlerThatReadsAnotherFileMidwayLeavesTheOuterReadItsChain) {
    // While a large file is read in chunks, a handler run from the message pump reads
    // another file, or the same file further on (a preview of it): the outer read still
    // gives the file whole and identical, chunk by chunk.
    testsupport::TempDir dir;
    ASSERT_TRUE(fattest::MakeImage(dir.path(), "fat16"));
    const std::string image = dir.file("fat16.img");
    const std::vector<TskEntry> theirs = Fls(image);
    AnalyseFat(image, "");
    const auto listing = fattest::Listing();
    ASSERT_TRUE(listing.count("/Fragmented existing.bin"));
    ASSERT_TRUE(listing.count("/DOCS/Report 2024 final.bin"));
    const TFile outer = Files.List[size_t(listing.at("/Fragmented existing.bin"))];
    const TFile other = Files.List[size_t(listing.at("/DOCS/Report 2024 final.bin"))];
    std::vector<uint8_t> want;
    for (const TskEntry& e : theirs)
        if (e.Path == NormaliseForFls("/Fragmented existing.bin")) want = Icat(image, e.Inode);
    ASSERT_EQ(want.size(), 40000u);
    int inner = 0;
    bool busy = false;
    OnProcessMessages = [&] {
        if (busy) return;
        busy = true;
        ++inner;
        EXPECT_EQ(FAT.GetFileData(other, 3000, 2500).size(), 2500u);
        EXPECT_EQ(FAT.GetFileData(outer, 36000, 2500).size(), 2500u);
        busy = false;
    };
    std::vector<uint8_t> back;
    for (int64_t pos = 0; pos < outer.FileInfo.aSize;) {
        const std::vector<uint8_t> part = FAT.GetFileData(outer, pos, 3001);
        if (part.empty()) break;
        back.insert(back.end(), part.begin(), part.end());
        pos += int64_t(part.size());
    }
    OnProcessMessages = nullptr;
    EXPECT_GT(inner, 0);
    EXPECT_TRUE(back == want) << back.size();
}

namespace {

// An NTFS volume (4 KiB clusters) whose folder /d0000 holds 300 small files and two larger
// ones, its index in many blocks; the clusters of that index as fls's istat gives them.
struct TNtfsBigFolder {
    testsupport::TempDir dir;
    std::string image;
    std::vector<int64_t> indexClusters;

    bool Make() {
        const std::string edit = ntfstest::BuildNtfsEdit(dir.path());
        if (edit.empty()) return false;
        image = dir.file("folder.img");
        if (!ntfstest::MakeImage(image, 16, 4096, 512, "FOLDER")) return false;
        if (!ntfstest::Edit(edit, image, "populate / 300")) return false;
        for (int i = 0; i < 2; ++i) {
            const std::string local = dir.file("big" + std::to_string(i));
            testsupport::WriteFile(local, testsupport::RandomBytes(size_t(20000 + 7000 * i), unsigned(40 + i)));
            if (!ntfstest::CopyIn(image, local, "/d0000/big" + std::to_string(i) + ".bin")) return false;
        }
        uint64_t folder = 0;
        for (const TskEntry& e : Fls(image))
            if (e.Path == "/D0000") folder = e.Inode;
        if (folder == 0) return false;
        std::stringstream text(testsupport::RunOutput("istat '" + image + "' " + std::to_string(folder) + " 2>/dev/null"));
        std::string line;
        bool inAllocation = false;
        while (std::getline(text, line)) {
            if (line.rfind("Type:", 0) == 0) {
                inAllocation = line.find("$INDEX_ALLOCATION") != std::string::npos;
                continue;
            }
            if (!inAllocation) continue;
            std::stringstream numbers(line);
            int64_t c = 0;
            while (numbers >> c) indexClusters.push_back(c);
        }
        return indexClusters.size() >= 4;
    }

    // Made once for the tests of this program; they only read it.
    static TNtfsBigFolder* Shared() {
        static TNtfsBigFolder fx;
        static const bool made = fx.Make();
        return made ? &fx : nullptr;
    }
};

}  // namespace

TEST_F(FatBadMetadata, ABadNtfsIndexBlockLosesNoEntryOfTheFolder) {
    if (!ntfstest::HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    ASSERT_NE(TNtfsBigFolder::Shared(), nullptr);
    TNtfsBigFolder& fx = *TNtfsBigFolder::Shared();
    const std::vector<TskEntry> theirs = Fls(fx.image);
    const std::map<std::string, std::vector<uint8_t>> want = TskRecover(fx.image, fx.dir.file("tsk"));
    ASSERT_GE(want.size(), 302u);
    const int64_t block = fx.indexClusters[fx.indexClusters.size() / 2] * 8;  // 512-byte sectors
    struct Case {
        const char* Name;
        std::string Faults;
    };
    const Case cases[] = {
        {"the first sector of an index block", "folder.img=" + std::to_string(block)},
        {"the middle of an index block, requests failing whole", "folder.img=whole:" + std::to_string(block + 4)},
        {"every sector of the first index block", "folder.img=" + std::to_string(fx.indexClusters[0] * 8) + "-" +
                                                       std::to_string(fx.indexClusters[0] * 8 + 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(davensil::platform::SetReadFaults(c.Faults));
        const int drive = ntfstest::AddImageDrive(fx.image);
        ntfstest::Analyse(drive);
        const auto paths = ntfstest::Paths(drive);
        std::set<std::tuple<std::string, bool, bool>> ours, expected;
        for (const auto& [path, found] : paths) {
            if (path.find('$') != std::string::npos || path.find('?') != std::string::npos) continue;
            ours.insert({NormaliseForFls("/" + path), found.File->FileInfo.blnDeleted, found.File->FileInfo.blnFolder});
        }
        for (const TskEntry& e : theirs) expected.insert({e.Path, e.Deleted, e.Folder});
        EXPECT_EQ(ours, expected);
        int saved = 0;
        for (const auto& [path, found] : paths) {
            const auto it = want.find(NormaliseForFls("/" + path));
            if (it == want.end()) continue;
            const TSaved s = Save(*found.File, fx.dir.file("out/" + std::to_string(saved++)));
            EXPECT_EQ(s.Result, TSaveFileResult::Saved) << path;
            EXPECT_TRUE(s.Bytes == it->second) << path;
        }
        EXPECT_EQ(size_t(saved), want.size());
        davensil::platform::SetReadFaults("");
        CloseDrive();
    }
}

TEST_F(FatBadMetadata, AnUnreadableIndexBlockLeavesTheClusterSizeToTheNextBlock) {
    // A volume whose cluster size is not known takes it from where the folder's index
    // blocks begin: the first block cannot be read, the second tells it.
    if (!ntfstest::HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    ASSERT_NE(TNtfsBigFolder::Shared(), nullptr);
    TNtfsBigFolder& fx = *TNtfsBigFolder::Shared();
    std::vector<ntfs::TRun> runs;
    for (size_t i = 0; i < fx.indexClusters.size(); ++i) {
        if (!runs.empty() && runs.back().Lcn + runs.back().Length == fx.indexClusters[i]) ++runs.back().Length;
        else runs.push_back({int64_t(i), fx.indexClusters[i], 1});
    }
    const int64_t first = runs.front().Lcn * 8;
    struct Case {
        const char* Name;
        std::string Faults;
        int Want;
    };
    const Case cases[] = {
        {"every block reads", "", 8},
        {"the first block's first sector fails", "folder.img=" + std::to_string(first), 8},
        {"the same, the request failing whole", "folder.img=whole:" + std::to_string(first), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(davensil::platform::SetReadFaults(c.Faults));
        const int drive = ntfstest::AddImageDrive(fx.image);
        int sectorsPerCluster = 0;
        NTFS.GetSectorsPerClusterByIndex(sectorsPerCluster, drive, runs.front().Lcn, runs, 4096);
        EXPECT_EQ(sectorsPerCluster, c.Want);
        davensil::platform::SetReadFaults("");
        CloseDrive();
    }
}
