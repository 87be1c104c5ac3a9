// A single bad sector in a volume's own structures (a FAT root sector, a sector of the first
// copy of the allocation table, the first cluster of a FAT32 root, an NTFS index block)
// loses only what lies behind it: every other entry is found and every file whose bytes
// can be read is saved as Sleuth Kit reads it from the clean image. A chain that no copy of
// the table gives never makes a file that is counted saved. Faults are injected under the
// real sector reader, both as a disk that delivers the sectors before a bad one and as one
// that fails the whole request.
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "common/e_uLanguage.h"
#include "common/uHost.h"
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

namespace {

// The number of the found entry in use whose path, named as Fls names it, is Path; -1 when none.
int FatFileNumber(const std::string& Path) {
    for (int k = 0; k < Files.Count(); ++k)
        if (!Files.List[size_t(k)].FileInfo.blnDeleted && NormaliseForFls(fattest::PathOf(k)) == Path) return k;
    return -1;
}

// The offset, in Dir, of the first 32-byte slot of the entry whose long name is Name (its
// highest long-name piece), -1 when none has it.
int64_t FirstSlotOf(const std::vector<uint8_t>& Dir, const std::string& Name) {
    std::u16string pieces;
    int64_t first = -1;
    for (size_t o = 0; o + 32 <= Dir.size(); o += 32) {
        const uint8_t* e = Dir.data() + o;
        if (e[0] == 0) break;
        if (e[11] == 0x0F) {
            if (e[0] & 0x40) {
                first = int64_t(o);
                pieces.clear();
            }
            std::u16string piece;
            for (int p : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
                const char16_t ch = char16_t(e[p] | (e[p + 1] << 8));
                if (ch == 0 || ch == 0xFFFF) break;
                piece += ch;
            }
            pieces = piece + pieces;
            continue;
        }
        std::string name;
        for (char16_t ch : pieces) name += char(ch);
        if (first >= 0 && name == Name) return first;
        first = -1;
        pieces.clear();
    }
    return -1;
}

// The first cluster of the folder whose short entry in Dir carries the 11-byte name Short.
int64_t FolderCluster(const std::vector<uint8_t>& Dir, const std::string& Short) {
    for (size_t o = 0; o + 32 <= Dir.size(); o += 32) {
        const uint8_t* e = Dir.data() + o;
        if (e[11] != 0x0F && (e[11] & 0x10) && std::memcmp(e, Short.data(), 11) == 0)
            return int64_t(e[26] | (e[27] << 8)) | (int64_t(e[20] | (e[21] << 8)) << 16);
    }
    return -1;
}

}  // namespace

TEST_F(FatBadMetadata, ALongNamePieceThatLostItsAttributeLosesNothingElse) {
    // A long-name piece in use whose attribute byte reads 0 instead of 0x0F, at the head of
    // a root or inside a folder: every entry is still found as Sleuth Kit lists the undamaged
    // volume, and every file in use is saved as it reads it. Volumes of both tools' making
    // (sizes, cluster sizes, a label before the piece or none) and pieces in several places.
    struct Case {
        const char* Name;
        const char* Make;    // mkfs.fat arguments, the image being v.img of SizeMiB
        int SizeMiB;
        bool ShortFirst;     // a file with a short name is copied before the long-named one
        const char* Folder;  // the 11-byte short name of the folder holding the damaged
                             // piece, "" for the root
        const char* Target;  // the long name whose piece is damaged
        int Slot = 0;        // which piece, counted from the first stored (the name's last)
    };
    const Case cases[] = {
        {"FAT16 root, entry 0", "-F 16", 16, false, "", "A file with a long name.txt"},
        {"FAT32 root, entry 0", "-F 32 -s 1", 40, false, "", "A file with a long name.txt"},
        {"FAT16 root, entry 1 after a short name", "-F 16 -s 8", 32, true, "", "A file with a long name.txt"},
        {"FAT32 root, entry 1 after the label", "-F 32 -s 8 -n DAMAGED", 300, false, "", "A file with a long name.txt"},
        {"FAT32 root, a one-piece name further down", "-F 32 -s 4", 160, true, "", "Sub folder"},
        {"FAT16 folder, its first entry", "-F 16 -s 2", 20, false, "SUBFOL~1   ", "Inner long name file.dat"},
        {"FAT32 folder, its first entry", "-F 32 -s 1", 40, true, "SUBFOL~1   ", "Inner long name file.dat"},
        {"FAT16 root, a middle piece", "-F 16 -s 4", 24, true, "", "A file with a long name.txt", 1},
        {"FAT32 folder, the piece before the short entry", "-F 32 -s 1", 40, false, "SUBFOL~1   ",
         "Inner long name file.dat", 1},
    };
    const std::vector<uint8_t> kept = testsupport::RandomBytes(9000, 21);
    const std::vector<uint8_t> other = testsupport::RandomBytes(70000, 22);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir dir;
        ASSERT_TRUE(testsupport::WriteFile(dir.file("k"), kept));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("o"), other));
        const std::string first = c.ShortFirst ? "mcopy -i v.img k ::/KEPT.BIN && " : "";
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && truncate -s " +
                                   std::to_string(c.SizeMiB) + "M v.img && mkfs.fat " + c.Make + " v.img >/dev/null && " +
                                   first + "mcopy -i v.img o '::/A file with a long name.txt' && mcopy -i v.img k ::/K2.BIN "
                                   "&& mmd -i v.img '::/Sub folder' && mcopy -i v.img o '::/Sub folder/Inner long name file.dat' "
                                   "&& mcopy -i v.img k '::/Sub folder/INNER2.BIN' && mcopy -i v.img k '::/Gone with a long name.bin' "
                                   "&& mdel -i v.img '::/Gone with a long name.bin' && mcopy -i v.img k '::/Sub folder/Last.txt'"),
                  0);
        const std::string image = dir.file("v.img");
        const TLayout layout = LayoutOf(image);
        const std::vector<TskEntry> theirs = Fls(image);
        const std::map<std::string, std::vector<uint8_t>> want = TskRecover(image, dir.file("tsk"));
        ASSERT_GE(want.size(), 5u);

        // The damaged slot: in the root, or in the folder's first cluster.
        const int64_t rootBytes = layout.RootCluster ? layout.SectorsPerCluster * 512 : (layout.ClustersFirst - layout.RootFirst) * 512;
        int64_t dirAt = layout.RootFirst * 512;
        std::vector<uint8_t> dirBytes = ntfstest::ReadAt(image, dirAt, size_t(rootBytes));
        if (*c.Folder) {
            const int64_t cluster = FolderCluster(dirBytes, c.Folder);
            ASSERT_GE(cluster, 2);
            dirAt = (layout.ClustersFirst + (cluster - 2) * layout.SectorsPerCluster) * 512;
            dirBytes = ntfstest::ReadAt(image, dirAt, size_t(layout.SectorsPerCluster * 512));
        }
        const int64_t head = FirstSlotOf(dirBytes, c.Target);
        ASSERT_GE(head, 0);
        const int64_t slot = head + 32 * c.Slot;
        // A piece in use: 0x41-0x54 for the first stored, then its lower sequence numbers.
        ASSERT_EQ(dirBytes[size_t(slot) + 11], 0x0F);
        ASSERT_GE(dirBytes[size_t(head)], 0x41);
        ASSERT_LE(dirBytes[size_t(head)], 0x54);
        ASSERT_EQ(dirBytes[size_t(slot)], (dirBytes[size_t(head)] & 0x1F) - c.Slot + (c.Slot == 0 ? 0x40 : 0));
        ntfstest::WriteAt(image, dirAt + slot + 11, std::vector<uint8_t>{0});

        const TFailureReport analysis = AnalyseFat(image, "");
        EXPECT_TRUE(analysis.Empty()) << analysis.Text();
        std::set<std::tuple<std::string, bool, bool>> expected;
        for (const TskEntry& e : theirs) expected.insert({e.Path, e.Deleted, e.Folder});
        EXPECT_EQ(OurFatListing(), expected);
        int saved = 0;
        for (int k = 0; k < Files.Count(); ++k) {
            const TFile f = Files.List[size_t(k)];
            EXPECT_LE(f.FileInfo.aSize, int64_t(other.size())) << f.FileInfo.strName;
            const auto it = want.find(NormaliseForFls(fattest::PathOf(k)));
            if (it == want.end() || f.FileInfo.blnDeleted) continue;
            SCOPED_TRACE(it->first);
            const TSaved s = Save(f, dir.file("out/" + std::to_string(saved++)));
            EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
            EXPECT_TRUE(s.Bytes == it->second);
        }
        EXPECT_EQ(size_t(saved), want.size());
    }
}

namespace {

// fls of a FAT image folder by folder (fls -p of each folder's inode), as Fls names its
// entries: on a volume of gigabytes fls -r would hunt the whole data area for orphans.
std::vector<TskEntry> FlsByFolder(const std::string& image, uint64_t inode = 0, const std::string& under = "") {
    std::vector<TskEntry> out;
    std::stringstream text(testsupport::RunOutput("fls -p '" + image + "' " + (inode ? std::to_string(inode) : "") + " 2>/dev/null"));
    std::string line;
    while (std::getline(text, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string h = line.substr(0, tab), name = line.substr(tab + 1);
        if (h.rfind("v/v", 0) == 0 || h.rfind("V/V", 0) == 0 || name.find("(Volume Label Entry)") != std::string::npos ||
            name.rfind("$", 0) == 0 || name == "." || name == "..")
            continue;
        TskEntry e;
        e.Path = NormaliseForFls(under + "/" + name);
        e.Deleted = h.find('*') != std::string::npos;
        e.Folder = h[0] == 'd';
        e.Inode = std::stoull(h.substr(h.find_first_of("0123456789")));
        e.Name = name;
        out.push_back(e);
        if (e.Folder) {
            const std::vector<TskEntry> inner = FlsByFolder(image, e.Inode, under + "/" + name);
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

// The image offsets of the first Count clusters of the FAT32 chain that starts at Cluster.
std::vector<int64_t> ChainPlaces(const std::string& image, const TLayout& l, int64_t Cluster, int Count) {
    std::vector<int64_t> out;
    for (int k = 0; k < Count && Cluster >= 2 && Cluster < 0x0FFFFFF7; ++k) {
        out.push_back((l.ClustersFirst + (Cluster - 2) * l.SectorsPerCluster) * 512);
        const std::vector<uint8_t> e = ntfstest::ReadAt(image, l.FatFirst * 512 + Cluster * 4, 4);
        Cluster = int64_t(e[0] | (e[1] << 8) | (e[2] << 16) | ((e[3] & 0x0F) << 24));
    }
    return out;
}

}  // namespace

TEST_F(FatBadMetadata, ADamagedLongNameSlotIsNoFileWhateverTheVolumeSize) {
    // Long-name pieces that lost their attribute byte are judged by the entries round them in
    // their folder, not by whether the letters where a file keeps its cluster name one
    // outside the volume: on a FAT32 of more than 2,097,152 clusters they name clusters
    // inside it. Whether the piece runs across the end of a folder cluster, carries a wrong
    // checksum or lies beside a second damaged piece, in use or deleted, no file is made of
    // it and the names are those Sleuth Kit gives with the attribute bytes intact. An entry
    // of random bytes whose first cluster lies outside the volume is no file either.
    struct Volume {
        const char* Name;
        const char* Size;
        const char* Make;
    };
    const Volume volumes[] = {
        {"32 GiB, 8-sector clusters", "32G", "-F 32 -s 8"},
        {"40 MiB, 1-sector clusters", "40M", "-F 32 -s 1"},
        {"512 MiB, 8-sector clusters", "512M", "-F 32 -s 8"},
    };
    enum TTarget { Crossing, Inside, Gone };
    struct Case {
        const char* Name;
        TTarget Target;
        std::vector<int> Slots;  // the pieces that lose their attribute byte
        bool WrongSum = false;   // the first of them carries a wrong checksum as well
        bool Random = false;     // random bytes in the slot after the folder's last entry instead
    };
    const Case cases[] = {
        {"the first piece ends a folder cluster", Crossing, {0}},
        {"the two pieces that end a folder cluster", Crossing, {0, 1}},
        {"a piece with a wrong checksum", Inside, {0}, true},
        {"two damaged pieces side by side", Inside, {0, 1}},
        {"the piece before the short entry", Inside, {2}},
        {"a deleted piece", Gone, {1}},
        {"a deleted piece with a wrong checksum", Gone, {0}, true},
        {"random bytes naming a cluster outside the volume", Inside, {}, false, true},
    };
    const char* names[] = {"A long name that crosses a cluster.txt", "Another long name in the folder.bin",
                           "Gone with a long name, deleted.bin"};
    const std::vector<uint8_t> kept = testsupport::RandomBytes(9000, 71), other = testsupport::RandomBytes(70000, 72);
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.Name);
        testsupport::TempDir dir;
        const std::string image = dir.file("v.img");
        ASSERT_TRUE(testsupport::WriteFile(dir.file("k"), kept));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("o"), other));
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && truncate -s " + v.Size + " v.img && mkfs.fat " + v.Make +
                                   " v.img >/dev/null"),
                  0);
        const TLayout layout = LayoutOf(image);
        // Short-named files fill the folder up to the last entry of its first cluster,
        // where the first long name begins.
        const int perCluster = int(layout.SectorsPerCluster) * 16;
        std::string fillers;
        for (int i = 1; i <= perCluster - 3; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%03d", i);
            ASSERT_TRUE(testsupport::WriteFile(dir.file(name), std::vector<uint8_t>{uint8_t(i)}));
            fillers += std::string(" ") + name;
        }
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && mcopy -i v.img k ::/KEPT.BIN && "
                                   "mmd -i v.img '::/Sub folder' && mcopy -i v.img" + fillers + " '::/Sub folder/' && "
                                   "mcopy -i v.img o '::/Sub folder/" + names[0] + "' && mcopy -i v.img k '::/Sub folder/" +
                                   names[1] + "' && mcopy -i v.img o '::/Sub folder/" + names[2] + "' && "
                                   "mcopy -i v.img k '::/Sub folder/LAST.TXT'"),
                  0);
        const std::vector<uint8_t> root = ntfstest::ReadAt(image, layout.RootFirst * 512, size_t(layout.SectorsPerCluster * 512));
        const std::vector<int64_t> places = ChainPlaces(image, layout, FolderCluster(root, "SUBFOL~1   "), 2);
        ASSERT_EQ(places.size(), 2u);
        const int64_t clusterBytes = layout.SectorsPerCluster * 512;
        auto at = [&](int64_t o) { return places[size_t(o / clusterBytes)] + o % clusterBytes; };
        std::vector<uint8_t> folder;
        for (int64_t p : places) {
            const std::vector<uint8_t> c = ntfstest::ReadAt(image, p, size_t(clusterBytes));
            folder.insert(folder.end(), c.begin(), c.end());
        }
        int64_t first[3];
        for (int t = 0; t < 3; ++t) {
            first[t] = FirstSlotOf(folder, names[t]);
            ASSERT_GE(first[t], 0) << names[t];
        }
        ASSERT_EQ(first[0], (perCluster - 1) * 32) << "the first long name begins at the cluster's last entry";
        const int64_t end = first[2] + 5 * 32;  // after the deleted name and LAST.TXT
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && MTOOLS_SKIP_CHECK=1 mdel -i v.img '::/Sub folder/" + names[2] + "'"), 0);
        // The bytes of the files in use that are more than a filler, by their inode (an
        // entry's place, the same in every variant of the image).
        std::map<uint64_t, std::vector<uint8_t>> want;
        for (const TskEntry& e : FlsByFolder(image))
            if (!e.Deleted && !e.Folder && e.Name.rfind("F0", 0) != 0 && e.Name.rfind("F1", 0) != 0)
                want[e.Inode] = Icat(image, e.Inode);
        ASSERT_EQ(want.size(), 4u);

        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            std::vector<std::pair<int64_t, std::vector<uint8_t>>> saved;  // to put back after the case
            auto damage = [&](int64_t o, const std::vector<uint8_t>& bytes) {
                saved.push_back({at(o), ntfstest::ReadAt(image, at(o), bytes.size())});
                ntfstest::WriteAt(image, at(o), bytes);
            };
            const int64_t head = first[c.Target];
            if (c.WrongSum) damage(head + 32 * c.Slots[0] + 13, {uint8_t(folder[size_t(head + 32 * c.Slots[0] + 13)] ^ 0x5A)});
            if (c.Random) {
                std::vector<uint8_t> junk = testsupport::RandomBytes(32, 73);
                junk[0] = 'Q';
                junk[11] = 0x20;
                junk[20] = 0xC3;  // the high word of the first cluster: far beyond the volume
                junk[21] = 0xB7;
                damage(end, junk);
            }
            // The names as Sleuth Kit gives them with every attribute byte intact.
            std::set<std::tuple<std::string, bool, bool>> expected;
            std::map<std::string, uint64_t> inodes;
            for (const TskEntry& e : FlsByFolder(image)) {
                expected.insert({e.Path, e.Deleted, e.Folder});
                if (!e.Deleted) inodes[e.Path] = e.Inode;
            }
            for (int slot : c.Slots) {
                ASSERT_EQ(folder[size_t(head + 32 * slot + 11)], 0x0F);
                damage(head + 32 * slot + 11, {0});
            }
            const TFailureReport analysis = AnalyseFat(image, "");
            EXPECT_TRUE(analysis.Empty()) << analysis.Text();
            EXPECT_EQ(OurFatListing(), expected);
            int savedFiles = 0;
            for (int k = 0; k < Files.Count(); ++k) {
                const TFile f = Files.List[size_t(k)];
                EXPECT_LE(f.FileInfo.aSize, int64_t(other.size())) << f.FileInfo.strName;
                const auto inode = inodes.find(NormaliseForFls(fattest::PathOf(k)));
                if (f.FileInfo.blnDeleted || inode == inodes.end() || !want.count(inode->second)) continue;
                const auto it = want.find(inode->second);
                SCOPED_TRACE(inode->first);
                const TSaved s = Save(f, dir.file("out/" + std::to_string(savedFiles++)));
                EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
                EXPECT_TRUE(s.Bytes == it->second);
            }
            EXPECT_EQ(savedFiles, 4);
            CloseDrive();
            for (auto it = saved.rbegin(); it != saved.rend(); ++it) ntfstest::WriteAt(image, it->first, it->second);
        }
    }
}

TEST_F(FatBadMetadata, ARootThatCannotBeTrustedIsSaidSo) {
    // The first two entries of a root both damaged past reading (nothing there names a
    // piece or a cluster of the volume): the analysis, as the window and the command-line
    // tool run it, says that the root could not be read instead of ending as an empty volume.
    for (const char* kind : {"-F 16", "-F 32"}) {
        SCOPED_TRACE(kind);
        testsupport::TempDir dir;
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && truncate -s 40M v.img && mkfs.fat " +
                                   kind + " v.img >/dev/null && echo x >x && mcopy -i v.img x ::/A.TXT && mcopy -i v.img x ::/B.TXT"),
                  0);
        const std::string image = dir.file("v.img");
        const TLayout layout = LayoutOf(image);
        std::vector<uint8_t> junk(64);
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(0x41 + i % 26);
        // On FAT16 a cluster is the low word alone, which letters may make a cluster of the
        // volume: there both entries name one past every volume's end.
        if (layout.Width == 16)
            for (size_t at : {26, 58}) junk[at] = junk[at + 1] = 0xFF;
        ntfstest::WriteAt(image, layout.RootFirst * 512, junk);
        setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 0);
        ASSERT_TRUE(LoadLanguage("English"));
        std::string told;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            told += text + "\n";
            return TPromptResult::Ok;
        };
        CloseDrive();
        const int drive = fattest::MountImage(image);
        Drives.GetInfo(drive, true, false, false);
        IsAnalysing = true;
        AnalyseDrive(drive);
        IsAnalysing = false;
        OnPrompt = nullptr;
        EXPECT_NE(AnalyseFailures.Text().find("root folder"), std::string::npos) << AnalyseFailures.Text();
        EXPECT_NE(told.find("root folder"), std::string::npos) << told;
    }
}

namespace {

// Our found entries of an NTFS drive as (path, deleted, folder), named as Fls names them,
// without system files and entries whose folder is not known.
std::set<std::tuple<std::string, bool, bool>> OurNtfsListing(int drive) {
    std::set<std::tuple<std::string, bool, bool>> ours;
    for (const auto& [path, found] : ntfstest::Paths(drive)) {
        if (path.find('$') != std::string::npos || path.find('?') != std::string::npos) continue;
        ours.insert({NormaliseForFls("/" + path), found.File->FileInfo.blnDeleted, found.File->FileInfo.blnFolder});
    }
    return ours;
}

bool IsNamedUnread(const TFailureReport& r, int64_t sector) {
    for (const TUnreadPlaces& p : r.Unread)
        for (const TSectorRange& s : p.Ranges)
            if (uint64_t(sector) >= s.First && uint64_t(sector) <= s.Last) return true;
    return false;
}

}  // namespace

TEST_F(FatBadMetadata, AnNtfsVolumeWhoseFirstMftRecordsCannotBeReadIsListedFromTheMirror) {
    // Record 0 of the MFT (and with it the map of every other record) cannot be read, or
    // none of records 0-3: their copies in $MFTMirr stand in, every entry is listed as Sleuth
    // Kit lists the undamaged volume, every file is saved as it reads it, and every sector
    // that failed is named.
    if (!ntfstest::HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    testsupport::TempDir dir;
    const std::string edit = ntfstest::BuildNtfsEdit(dir.path());
    struct Volume {
        const char* Name;
        int SizeMiB, Cluster;
    };
    for (const Volume& v : {Volume{"4 KiB clusters", 16, 4096}, Volume{"1 KiB clusters", 24, 1024}}) {
        SCOPED_TRACE(v.Name);
        const std::string image = dir.file("mft.img");
        ASSERT_TRUE(ntfstest::MakeImage(image, v.SizeMiB, v.Cluster, 512, "MIRROR"));
        for (int i = 0; i < 6; ++i) {
            const std::string local = dir.file("f" + std::to_string(i));
            testsupport::WriteFile(local, testsupport::RandomBytes(size_t(700 + 9000 * i), unsigned(60 + i)));
            ASSERT_TRUE(ntfstest::CopyIn(image, local, "/file " + std::to_string(i) + ".bin"));
        }
        if (!edit.empty()) {
            ASSERT_TRUE(ntfstest::Edit(edit, image, "mkdir /Folder"));
            ASSERT_TRUE(ntfstest::CopyIn(image, dir.file("f3"), "/Folder/inner.bin"));
            ASSERT_TRUE(ntfstest::Edit(edit, image, "rm /file\\ 2.bin"));
        }
        const std::vector<TskEntry> theirs = Fls(image);
        ASSERT_GE(theirs.size(), 6u);
        // The system files hold the bad sectors themselves: only the user's files are saved.
        std::map<std::string, std::vector<uint8_t>> want = TskRecover(image, dir.file("tsk"));
        std::erase_if(want, [](const auto& w) { return w.first.find('$') != std::string::npos; });
        ASSERT_GE(want.size(), 5u);
        std::set<std::tuple<std::string, bool, bool>> expected;
        for (const TskEntry& e : theirs) expected.insert({e.Path, e.Deleted, e.Folder});

        const std::vector<uint8_t> boot = ntfstest::ReadAt(image, 0, 512);
        uint64_t mftCluster = 0;
        for (int i = 7; i >= 0; --i) mftCluster = (mftCluster << 8) | boot[size_t(48 + i)];
        const int64_t record0 = int64_t(mftCluster) * (v.Cluster / 512);  // 1 KiB records: 2 sectors each
        struct Case {
            const char* Name;
            std::string Faults;
            std::vector<int64_t> Bad;
            // Or record 0 reads but is refused: bytes written over it (at their offsets), and
            // the cause said once.
            std::vector<std::pair<int, std::vector<uint8_t>>> Over = {};
            const char* Cause = "";
        };
        const Case cases[] = {
            {"the first sector of record 0", "mft.img=" + std::to_string(record0), {record0}},
            {"record 0, requests failing whole", "mft.img=whole:" + std::to_string(record0 + 1), {record0 + 1}},
            {"records 0-3", "mft.img=" + std::to_string(record0) + "-" + std::to_string(record0 + 7),
             {record0, record0 + 1, record0 + 2, record0 + 3, record0 + 4, record0 + 5, record0 + 6, record0 + 7}},
            {"record 0 marked BAAD, torn", "", {}, {{0, {'B', 'A', 'A', 'D'}}, {1022, {0x5A, 0xA5}}}, "\"BAAD\""},
            {"record 0 torn in its first sector", "", {}, {{510, {0x5A, 0xA5}}}, "update sequence"},
            {"record 0 torn in its second sector", "", {}, {{1022, {0x5A, 0xA5}}}, "update sequence"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            const std::vector<uint8_t> before = ntfstest::ReadAt(image, record0 * 512, 1024);
            for (const auto& [offset, bytes] : c.Over) ntfstest::WriteAt(image, record0 * 512 + offset, bytes);
            TFailureReport analysis;
            ASSERT_TRUE(davensil::platform::SetReadFaults(c.Faults));
            const int drive = ntfstest::AddImageDrive(image);
            {
                TFailureScope scope(analysis);
                ntfstest::Analyse(drive);
            }
            EXPECT_EQ(OurNtfsListing(drive), expected);
            const auto paths = ntfstest::Paths(drive);
            for (const char* system : {"$MFT", "$MFTMirr", "$LogFile", "$Volume"})
                EXPECT_EQ(paths.count(system), 1u) << system;
            for (int64_t sector : c.Bad) EXPECT_TRUE(IsNamedUnread(analysis, sector)) << sector << ": " << analysis.Text();
            if (*c.Cause) {
                // Said once, with what stood in: "... record 0 ... (cause) ...: its copy in $MFTMirr is read instead".
                const std::string text = analysis.PlacesText(SIZE_MAX);
                const size_t at = text.find(c.Cause);
                EXPECT_NE(at, std::string::npos) << text;
                EXPECT_EQ(text.find(c.Cause, at + 1), std::string::npos) << text;
                EXPECT_NE(text.find("MFT record 0 at sector " + std::to_string(record0)), std::string::npos) << text;
                EXPECT_NE(text.find("$MFTMirr is read instead"), std::string::npos) << text;
            }
            int saved = 0;
            for (const auto& [path, found] : paths) {
                const auto it = want.find(NormaliseForFls("/" + path));
                if (it == want.end() || found.File->FileInfo.blnDeleted) continue;
                SCOPED_TRACE(path);
                const TSaved s = Save(*found.File, dir.file("out/" + std::to_string(saved++)));
                EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
                EXPECT_TRUE(s.Bytes == it->second);
            }
            EXPECT_EQ(size_t(saved), want.size());
            davensil::platform::SetReadFaults("");
            CloseDrive();
            ntfstest::WriteAt(image, record0 * 512, before);
        }
    }
}

TEST_F(FatBadMetadata, OnlySectorsThatHoldAFilesBytesCountAgainstIt) {
    // An unreadable sector inside a file's last cluster but after its last byte costs the
    // file nothing: it is saved whole. One that holds its bytes cuts it there. FAT16, FAT32
    // and NTFS, requests delivering what lies before the bad sector or failing whole.
    struct Case {
        const char* Name;
        const char* Kind;  // mkfs.fat arguments, or "ntfs"
        int ClusterBytes;
        int BadInLast;     // the bad sector, counted in the file's last cluster
        bool Whole;
        int64_t Keep;      // bytes saved; the whole file when its size
    };
    constexpr int64_t kSize = 5022;  // its last cluster holds 926 bytes: two sectors
    const Case cases[] = {
        {"FAT16, past the end", "-F 16 -s 4", 2048, 3, false, kSize},
        {"FAT16, past the end, failing whole", "-F 16 -s 4", 2048, 2, true, kSize},
        {"FAT16, inside the file", "-F 16 -s 4", 2048, 1, false, 4608},
        {"FAT32, past the end, failing whole", "-F 32 -s 8", 4096, 7, true, kSize},
        {"FAT32, inside the file", "-F 32 -s 8", 4096, 1, true, 4608},
        {"NTFS, past the end", "ntfs", 4096, 2, false, kSize},
        {"NTFS, past the end, failing whole", "ntfs", 4096, 6, true, kSize},
        {"NTFS, inside the file", "ntfs", 4096, 1, false, 4608},
    };
    const std::vector<uint8_t> data = testsupport::RandomBytes(size_t(kSize), 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool ntfs = std::string(c.Kind) == "ntfs";
        if (ntfs && !ntfstest::HaveNtfsTools()) continue;
        testsupport::TempDir dir;
        const std::string image = dir.file("end.img");
        ASSERT_TRUE(testsupport::WriteFile(dir.file("data"), data));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("lead"), testsupport::RandomBytes(3000, 32)));
        if (ntfs) {
            ASSERT_TRUE(ntfstest::MakeImage(image, 16, c.ClusterBytes, 512, "END"));
            ASSERT_TRUE(ntfstest::CopyIn(image, dir.file("lead"), "/lead.bin"));
            ASSERT_TRUE(ntfstest::CopyIn(image, dir.file("data"), "/data.bin"));
        } else {
            ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && truncate -s " + (c.ClusterBytes > 2048 ? "300M" : "40M") + " end.img && mkfs.fat " +
                                       c.Kind + " end.img >/dev/null && mcopy -i end.img lead ::/LEAD.BIN && mcopy -i end.img data ::/DATA.BIN"),
                      0);
        }
        // Where the file's last cluster lies, from the clean volume.
        int drive = 0;
        const TFile* file = nullptr;
        TFile copy;
        if (ntfs) {
            drive = ntfstest::AddImageDrive(image);
            ntfstest::Analyse(drive);
            file = ntfstest::FindPath(ntfstest::Paths(drive), "data.bin", false);
        } else {
            AnalyseFat(image, "");
            const int k = FatFileNumber("/DATA.BIN");
            if (k >= 0) file = &Files.List[size_t(k)];
        }
        ASSERT_NE(file, nullptr);
        copy = *file;
        int64_t lastSector = 0;  // the first sector of the last cluster, in the image
        const int64_t spc = c.ClusterBytes / 512;
        if (ntfs) {
            const std::vector<int64_t> sectors = NTFS.GetFileSectors(copy);
            ASSERT_GE(int64_t(sectors.size()), spc + 1);
            lastSector = sectors[size_t(spc)];
        } else {
            const TDriveInfo& d = Drives.List[0];
            lastSector = TFAT::ClusterSector(d, copy.FileInfo.FirstCluster + (kSize - 1) / c.ClusterBytes);
        }
        ASSERT_EQ(ntfstest::ReadAt(image, lastSector * 512, 926),
                  std::vector<uint8_t>(data.begin() + (kSize - 926), data.end()));
        const std::string faults =
            std::string("end.img=") + (c.Whole ? "whole:" : "") + std::to_string(lastSector + c.BadInLast);
        ASSERT_TRUE(davensil::platform::SetReadFaults(faults));
        CloseDrive();
        const TSaved s = Save(copy, dir.file("out/data.bin"));
        EXPECT_EQ(s.Result, c.Keep == kSize ? TSaveFileResult::Saved : TSaveFileResult::Incomplete) << s.Account.Text();
        EXPECT_TRUE(s.Bytes == std::vector<uint8_t>(data.begin(), data.begin() + c.Keep)) << s.Bytes.size();
        davensil::platform::SetReadFaults("");
        CloseDrive();
    }
}

namespace {

std::vector<uint8_t> TextOf(size_t n, int seed) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * seed) + " of a compressible text, seed " + std::to_string(seed) + "\n";
    s.resize(n);
    return {s.begin(), s.end()};
}


// The outcome of MakeCompressedFile.
enum class TMade { Ok, NoFuse, Failed };

// A new NTFS image of Cluster-byte clusters whose folder /C compresses what is written into
// it (ntfs-3g through FUSE), holding Content as /C/text.txt; Theirs gets that file's bytes
// as Sleuth Kit reads them.
TMade MakeCompressedFile(const std::string& image, int cluster, const std::vector<uint8_t>& content,
                         std::vector<uint8_t>& Theirs) {
    if (!ntfstest::MakeImage(image, 24, cluster, 512, "PACKED")) return TMade::Failed;
    const std::string mnt = image + ".mnt";
    if (testsupport::Run("mkdir -p '" + mnt + "'") != 0) return TMade::Failed;
    if (testsupport::Run("ntfs-3g -o compression '" + image + "' '" + mnt + "' >/dev/null 2>&1") != 0) return TMade::NoFuse;
    const bool written = testsupport::Run("mkdir '" + mnt + "/C'") == 0 &&
                         testsupport::Run("/usr/bin/python3 -c \"import os,sys; os.setxattr(sys.argv[1], 'system.ntfs_attrib_be', "
                                          "(0x800).to_bytes(4, 'big'))\" '" + mnt + "/C'") == 0 &&
                         testsupport::WriteFile(mnt + "/C/text.txt", content) && testsupport::Run("sync") == 0;
    if (testsupport::Run("fusermount -u '" + mnt + "'") != 0 || !written) return TMade::Failed;
    for (const TskEntry& e : Fls(image))
        if (e.Path == "/C/TEXT.TXT") Theirs = Icat(image, e.Inode);
    return TMade::Ok;
}
}  // namespace

TEST_F(FatBadMetadata, ACompressionUnitThatDoesNotDecodeEndsTheFileThere) {
    // A compressed file (written by ntfs-3g through FUSE) whose unit no longer decodes, as
    // when its clusters were reused: the bytes before the unit are kept and equal what
    // Sleuth Kit reads from the undamaged volume, the file counts incomplete with the unit
    // and its sectors named, a preview's read over it says it failed, and a read that ends
    // before it does not.
    if (!ntfstest::HaveNtfsTools() || !testsupport::HaveTool("ntfs-3g") || !testsupport::HaveTool("fusermount"))
        GTEST_SKIP() << "ntfs-3g or fusermount missing";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is not usable here";
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 missing (sets the compression bit)";
    for (const int cluster : {4096, 2048}) {
        SCOPED_TRACE(std::to_string(cluster) + "-byte clusters");
        testsupport::TempDir dir;
        const std::string clean = dir.file("clean.img");
        const std::vector<uint8_t> text = TextOf(300000, cluster / 1024);
        std::vector<uint8_t> theirs;
        const TMade made = MakeCompressedFile(clean, cluster, text, theirs);
        if (made == TMade::NoFuse) GTEST_SKIP() << "mounting through ntfs-3g (FUSE) does not work here";
        ASSERT_EQ(made, TMade::Ok);
        ASSERT_TRUE(theirs == text);

        const int64_t unitBytes = 16LL * cluster;
        const int64_t units = (int64_t(text.size()) + unitBytes - 1) / unitBytes;
        for (const int64_t k : {int64_t(0), units / 2, units - 1}) {
            SCOPED_TRACE("unit " + std::to_string(k));
            const std::string image = dir.file("packed.img");
            ASSERT_EQ(testsupport::Run("cp '" + clean + "' '" + image + "'"), 0);
            int drive = ntfstest::AddImageDrive(image);
            ntfstest::Analyse(drive);
            const TFile* found = ntfstest::FindPath(ntfstest::Paths(drive), "C/text.txt", false);
            ASSERT_NE(found, nullptr);
            ASSERT_TRUE(found->FileInfo.Atributes.blnCompressed);
            const TFile file = *found;
            const std::vector<int64_t> sectors = NTFS.GetFileSectors(file);
            const int64_t at = k * unitBytes / 512;  // the unit's first sector in the list
            ASSERT_LT(at, int64_t(sectors.size()));
            const int64_t sector = sectors[size_t(at)];
            ASSERT_GE(sector, 0) << "the unit is stored";
            // A chunk header that promises more than the unit holds: the unit cannot decode.
            ntfstest::WriteAt(image, sector * 512, std::vector<uint8_t>{0x01, 0xB0, 0x01, 0x00, 0x00});
            CloseDrive();

            // Nothing of it kept (its first unit) is a file that failed.
            const TSaved s = Save(file, dir.file("out/text" + std::to_string(k) + ".txt"));
            EXPECT_EQ(s.Result, k > 0 ? TSaveFileResult::Incomplete : TSaveFileResult::Failed) << s.Account.Text();
            EXPECT_TRUE(s.Bytes == std::vector<uint8_t>(theirs.begin(), theirs.begin() + k * unitBytes)) << s.Bytes.size();
            EXPECT_NE(s.Account.Text().find("compression unit " + std::to_string(k) + " "), std::string::npos)
                << s.Account.Text();
            EXPECT_NE(s.Account.Text().find("sectors " + std::to_string(sector) + "-"), std::string::npos)
                << s.Account.Text();

            // A preview reads through the same reader.
            TFileReadStatus status;
            const std::vector<uint8_t> all = ReadFileData(file, -1, 0, file.FileInfo.aSize, &status);
            EXPECT_TRUE(status.Failed);
            EXPECT_EQ(int64_t(all.size()), k * unitBytes);
            if (k > 0) {
                TFileReadStatus before;
                const std::vector<uint8_t> head = ReadFileData(file, -1, 0, k * unitBytes, &before);
                EXPECT_FALSE(before.Failed) << before.Why;
                EXPECT_TRUE(head == std::vector<uint8_t>(theirs.begin(), theirs.begin() + k * unitBytes));
            }
            CloseDrive();
        }
    }
}

TEST_F(FatBadMetadata, ACompressionUnitWrittenOverIsNoDataOfTheFile) {
    // A compressed unit stored in 3 or in 9 clusters, written over with text (whose bytes,
    // taken for chunk headers, lack the signature every chunk of NTFS carries) or cut short
    // by an end mark while its later clusters still hold its data: the file counts
    // incomplete, and the bytes kept are Sleuth Kit's first bytes of the undamaged file, up
    // to the damaged unit.
    if (!ntfstest::HaveNtfsTools() || !testsupport::HaveTool("ntfs-3g") || !testsupport::HaveTool("fusermount"))
        GTEST_SKIP() << "ntfs-3g or fusermount missing";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is not usable here";
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 missing (sets the compression bit)";
    struct Volume {
        int Cluster;
        int Random3, Random9;  // 4 KiB chunks of random bytes that make a unit of 3 and of 9 clusters
    };
    enum TDamage { Text, EndMark };
    struct Case {
        const char* Name;
        int Unit;     // 1: the unit of 3 clusters, 3: the unit of 9
        int Stored;   // its clusters
        TDamage Damage;
    };
    const Case cases[] = {
        {"text over a unit of 3 clusters", 1, 3, Text},
        {"text over a unit of 9 clusters", 3, 9, Text},
        {"an end mark after the first chunk of a unit of 9 clusters", 3, 9, EndMark},
    };
    for (const Volume& v : {Volume{4096, 2, 8}, Volume{2048, 1, 4}}) {
        SCOPED_TRACE(std::to_string(v.Cluster) + "-byte clusters");
        testsupport::TempDir dir;
        const int64_t unitBytes = 16LL * v.Cluster;
        // Units of text, then random chunks followed by zeros: text, 3 clusters, text, 9, text.
        std::vector<uint8_t> content;
        for (int u = 0; u < 5; ++u) {
            std::vector<uint8_t> unit = TextOf(size_t(unitBytes), 3 + u);
            if (u == 1 || u == 3) {
                std::fill(unit.begin(), unit.end(), 0);
                const std::vector<uint8_t> r = testsupport::RandomBytes(size_t(4096 * (u == 1 ? v.Random3 : v.Random9)), unsigned(80 + u));
                std::copy(r.begin(), r.end(), unit.begin());
            }
            content.insert(content.end(), unit.begin(), unit.end());
        }
        const std::string clean = dir.file("clean.img");
        std::vector<uint8_t> theirs;
        const TMade made = MakeCompressedFile(clean, v.Cluster, content, theirs);
        if (made == TMade::NoFuse) GTEST_SKIP() << "mounting through ntfs-3g (FUSE) does not work here";
        ASSERT_EQ(made, TMade::Ok);
        ASSERT_TRUE(theirs == content);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            const std::string image = dir.file("packed.img");
            ASSERT_EQ(testsupport::Run("cp '" + clean + "' '" + image + "'"), 0);
            int drive = ntfstest::AddImageDrive(image);
            ntfstest::Analyse(drive);
            const TFile* found = ntfstest::FindPath(ntfstest::Paths(drive), "C/text.txt", false);
            ASSERT_NE(found, nullptr);
            const TFile file = *found;
            {
                const TSaved whole = Save(file, dir.file("out/clean.txt"));
                EXPECT_EQ(whole.Result, TSaveFileResult::Saved) << whole.Account.Text();
                EXPECT_TRUE(whole.Bytes == theirs);
            }
            // The unit's stored clusters, in the order of the stream.
            const std::vector<int64_t> sectors = NTFS.GetFileSectors(file);
            const int64_t perCluster = v.Cluster / 512;
            std::vector<int64_t> stored;
            for (int64_t i = c.Unit * unitBytes / 512; i < (c.Unit + 1) * unitBytes / 512; i += perCluster)
                if (i < int64_t(sectors.size()) && sectors[size_t(i)] >= 0) stored.push_back(sectors[size_t(i)]);
            ASSERT_EQ(int64_t(stored.size()), c.Stored);
            if (c.Damage == Text) {
                for (size_t k = 0; k < stored.size(); ++k)
                    ntfstest::WriteAt(image, stored[k] * 512, TextOf(size_t(v.Cluster), 90 + int(k)));
            } else {
                // The first chunk is stored as it is (random bytes): 2 + 4,096 bytes.
                const int64_t second = 4098;
                ntfstest::WriteAt(image, stored[size_t(second / v.Cluster)] * 512 + second % v.Cluster, std::vector<uint8_t>{0, 0});
            }
            CloseDrive();
            const TSaved s = Save(file, dir.file("out/text" + std::to_string(c.Unit) + ".txt"));
            EXPECT_EQ(s.Result, TSaveFileResult::Incomplete) << s.Account.Text();
            EXPECT_TRUE(s.Bytes == std::vector<uint8_t>(theirs.begin(), theirs.begin() + c.Unit * unitBytes)) << s.Bytes.size();
            EXPECT_NE(s.Account.Text().find("compression unit " + std::to_string(c.Unit) + " "), std::string::npos)
                << s.Account.Text();
            CloseDrive();
        }
    }
}

TEST_F(FatBadMetadata, AFat32VolumeThatKeepsOneActiveCopyIsReadFromIt) {
    // FAT32 with mirroring turned off (boot sector bytes 40-41): only the active copy of the
    // table is current, the other is stale (here: from before the last file was written).
    // The active copy is read; a sector of it that cannot be read is not taken from the
    // stale copy: its entries are unknown, and no file in use is taken for deleted.
    struct Case {
        const char* Name;
        uint16_t ExtFlags;
        int Stale;   // the copy left from before B.BIN was written
        bool Bad;    // the first sector of the active copy cannot be read
    };
    const Case cases[] = {
        {"active copy 1, copy 0 stale", 0x81, 0, false},
        {"active copy 1 with a bad sector, copy 0 stale", 0x81, 0, true},
        {"active copy 0 with a bad sector, copy 1 stale", 0x80, 1, true},
    };
    const std::vector<uint8_t> a = testsupport::RandomBytes(5000, 41), b = testsupport::RandomBytes(70000, 42);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempDir dir;
        const std::string image = dir.file("v.img");
        ASSERT_TRUE(testsupport::WriteFile(dir.file("a"), a));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("b"), b));
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && truncate -s 40M v.img && "
                                   "mkfs.fat -F 32 -s 1 v.img >/dev/null && mcopy -i v.img a ::/A.BIN"),
                  0);
        const TLayout layout = LayoutOf(image);
        const int64_t stale = (layout.FatFirst + c.Stale * layout.FatSize) * 512;
        const std::vector<uint8_t> before = ntfstest::ReadAt(image, stale, size_t(layout.FatSize * 512));
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && MTOOLS_SKIP_CHECK=1 mcopy -i v.img b ::/B.BIN"), 0);
        ntfstest::WriteAt(image, stale, before);
        ntfstest::WriteAt(image, 40, std::vector<uint8_t>{uint8_t(c.ExtFlags), uint8_t(c.ExtFlags >> 8)});
        const int64_t active = layout.FatFirst + (c.ExtFlags & 0x0F) * layout.FatSize;
        const TFailureReport analysis = AnalyseFat(image, c.Bad ? "v.img=" + std::to_string(active) : "");
        ASSERT_GE(FatFileNumber("/A.BIN"), 0) << "listed in use";
        ASSERT_GE(FatFileNumber("/B.BIN"), 0) << "listed in use";
        const TSaved s = Save(Files.List[size_t(FatFileNumber("/B.BIN"))], dir.file("out/B.BIN"));
        if (!c.Bad) {
            EXPECT_TRUE(analysis.Empty()) << analysis.Text();
            EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
            EXPECT_TRUE(s.Bytes == b);
        } else {
            // The stale copy reads: the note names the active copy, and does not say that no
            // copy could be read.
            EXPECT_NE(analysis.Text().find("the active copy of the allocation table"), std::string::npos)
                << analysis.Text();
            EXPECT_EQ(analysis.Text().find("no copy"), std::string::npos) << analysis.Text();
            EXPECT_EQ(s.Result, TSaveFileResult::Incomplete) << s.Account.Text();
            EXPECT_TRUE(std::equal(s.Bytes.begin(), s.Bytes.end(), b.begin()));
        }
        davensil::platform::SetReadFaults("");
        CloseDrive();
    }
}

TEST_F(FatBadMetadata, OrphansOfAnNtfsFolderWhoseRecordFailsSitUnderItsRecordNumber) {
    // The record of a folder cannot be read: its files are found all the same, in a folder
    // under lost and found named by the folder's MFT record number (no cluster is meant).
    if (!ntfstest::HaveNtfsTools()) GTEST_SKIP() << "mkntfs/ntfscp missing (package ntfs-3g)";
    testsupport::TempDir dir;
    const std::string edit = ntfstest::BuildNtfsEdit(dir.path());
    if (edit.empty()) GTEST_SKIP() << "the ntfsedit helper cannot be built (libntfs-3g-dev)";
    setenv("DAVENSIL_APP_DIR", testsupport::SourceDir().c_str(), 0);
    ASSERT_TRUE(LoadLanguage("English"));
    const std::string image = dir.file("orphans.img");
    ASSERT_TRUE(ntfstest::MakeImage(image, 16, 4096, 512, "ORPHANS"));
    ASSERT_TRUE(testsupport::WriteFile(dir.file("f"), testsupport::RandomBytes(3000, 51)));
    ASSERT_TRUE(ntfstest::Edit(edit, image, "mkdir /Folder"));
    ASSERT_TRUE(ntfstest::CopyIn(image, dir.file("f"), "/Folder/one.bin"));
    ASSERT_TRUE(ntfstest::CopyIn(image, dir.file("f"), "/Folder/two.bin"));
    uint64_t folder = 0;
    for (const TskEntry& e : Fls(image))
        if (e.Path == "/FOLDER") folder = e.Inode;
    ASSERT_GT(folder, 0u);
    const std::vector<uint8_t> boot = ntfstest::ReadAt(image, 0, 512);
    uint64_t mftCluster = 0;
    for (int i = 7; i >= 0; --i) mftCluster = (mftCluster << 8) | boot[size_t(48 + i)];
    const int64_t sector = int64_t(mftCluster) * 8 + int64_t(folder) * 2;
    ASSERT_TRUE(davensil::platform::SetReadFaults("orphans.img=" + std::to_string(sector)));
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    const int drive = ntfstest::AddImageDrive(image);
    IsAnalysing = true;
    AnalyseDrive(drive);
    IsAnalysing = false;
    OnPrompt = nullptr;
    std::set<std::string> lost;
    for (const auto& [path, found] : ntfstest::Paths(drive))
        if (path.find("one.bin") != std::string::npos || path.find("two.bin") != std::string::npos) lost.insert(path);
    // Paths end at the folders under lost and found (their parent is the marker folder).
    const std::string where = "Record " + std::to_string(folder) + "/";
    EXPECT_EQ(lost, (std::set<std::string>{where + "one.bin", where + "two.bin"}));
    const auto under = Drives.GetParentClusters(drive, fcLostAndFound);
    ASSERT_EQ(under.size(), 1u);
    EXPECT_EQ(Files.List[size_t(under[0])].FileInfo.strName, "Record " + std::to_string(folder));
    davensil::platform::SetReadFaults("");
    CloseDrive();
}

TEST_F(FatBadMetadata, BothTableCopiesUnreadableAreNamedOnce) {
    // The table is read when the volume is mounted and again when it is analysed: a command
    // that tells both (as davensil_cli analyse does) names the lost entries once.
    testsupport::TempDir dir;
    ASSERT_TRUE(fattest::MakeImage(dir.path(), "fat16"));
    const std::string image = dir.file("fat16.img");
    const TLayout layout = LayoutOf(image);
    ASSERT_TRUE(davensil::platform::SetReadFaults("fat16.img=" + std::to_string(layout.FatFirst) + "," +
                                                  std::to_string(layout.FatFirst + layout.FatSize)));
    TFailureReport command;
    {
        TFailureScope scope(command);
        CloseDrive();
        const int drive = fattest::MountImage(image);
        Drives.GetInfo(drive, true, false, false);
        fattest::Analyse(drive);
    }
    const std::string text = command.PlacesText(SIZE_MAX);
    const std::string sentence = "no copy of the allocation table could be read";
    const size_t at = text.find(sentence);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(sentence, at + 1), std::string::npos) << text;
}

namespace {

// The image offset of the 32-byte entry carrying the 11-byte short name Short among Bytes
// bytes from At; -1 when none does.
int64_t ShortEntryAt(const std::string& image, int64_t At, size_t Bytes, const std::string& Short) {
    const std::vector<uint8_t> b = ntfstest::ReadAt(image, At, Bytes);
    for (size_t o = 0; o + 32 <= b.size(); o += 32)
        if (b[o + 11] != 0x0F && std::memcmp(b.data() + o, Short.data(), 11) == 0) return At + int64_t(o);
    return -1;
}

// The table entry of Cluster in the first copy of the table.
uint32_t TableEntry(const std::string& image, const TLayout& l, int64_t Cluster) {
    const int64_t at = l.FatFirst * 512 + Cluster * l.Width / 8;
    const std::vector<uint8_t> e = ntfstest::ReadAt(image, at, 4);
    const uint32_t v = uint32_t(e[0] | (e[1] << 8)) | (uint32_t(e[2]) << 16) | (uint32_t(e[3]) << 24);
    if (l.Width == 12) return (Cluster % 2 == 0 ? v : v >> 4) & 0xFFF;
    return l.Width == 16 ? v & 0xFFFF : v & 0x0FFFFFFF;
}

// Sets the table entry of Cluster in every copy of the table.
void SetTableEntry(const std::string& image, const TLayout& l, int64_t Cluster, uint32_t Value) {
    for (int64_t copy = 0; copy < l.FatCount; ++copy) {
        const int64_t at = (l.FatFirst + copy * l.FatSize) * 512 + Cluster * l.Width / 8;
        std::vector<uint8_t> e = ntfstest::ReadAt(image, at, 4);
        if (l.Width == 12) {
            uint32_t v = uint32_t(e[0] | (e[1] << 8));
            v = Cluster % 2 == 0 ? (v & 0xF000) | (Value & 0xFFF) : (v & 0x000F) | ((Value & 0xFFF) << 4);
            e = {uint8_t(v), uint8_t(v >> 8)};
        } else if (l.Width == 16) {
            e = {uint8_t(Value), uint8_t(Value >> 8)};
        } else {
            e[0] = uint8_t(Value);
            e[1] = uint8_t(Value >> 8);
            e[2] = uint8_t(Value >> 16);
            e[3] = uint8_t((e[3] & 0xF0) | ((Value >> 24) & 0x0F));
        }
        ntfstest::WriteAt(image, at, e);
    }
}

// Sleuth Kit's bytes of every file of an image, by its path named as Fls names it.
std::map<std::string, std::vector<uint8_t>> IcatAll(const std::string& image) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const TskEntry& e : Fls(image))
        if (!e.Folder) out[e.Path + (e.Deleted ? "*" : "")] = Icat(image, e.Inode);
    return out;
}

}  // namespace

TEST_F(FatBadMetadata, TheHighClusterWordOfAFat12Or16EntryIsNoPartOfItsCluster) {
    // Bytes 20-21 of an entry are the high word of its first cluster on FAT32 alone: on
    // FAT12 and FAT16 other systems keep their own data there, and damage may flip them.
    // Files in use, a deleted file, a folder and a file inside it, each with something there,
    // are listed as Sleuth Kit lists the volume without it and saved as it reads them: from
    // the cluster of the low word.
    struct Volume {
        const char* Name;
        int Bits;
        const char* Size;
    };
    struct Entry {
        const char* Short;  // the entry's 11-byte name ("?" for the deleted one's 0xE5)
        bool InFolder;
        uint16_t High;
    };
    const Entry entries[] = {
        {"ONE     BIN", false, 0x0001}, {"TWO     TXT", false, 0xFFFF}, {"DIR        ", false, 0x8000},
        {"INNER   BIN", true, 0x1234},  {"?ONE    BIN", false, 0x0002},
    };
    for (const Volume& v : {Volume{"FAT12", 12, "2M"}, Volume{"FAT16", 16, "16M"}}) {
        SCOPED_TRACE(v.Name);
        testsupport::TempDir dir;
        const std::string image = dir.file("v.img");
        ASSERT_TRUE(testsupport::WriteFile(dir.file("one"), testsupport::RandomBytes(1500, 11)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("two"), testsupport::RandomBytes(9000, 12)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("inner"), testsupport::RandomBytes(4100, 13)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("gone"), testsupport::RandomBytes(2500, 14)));
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && truncate -s " + v.Size +
                                   " v.img && mkfs.fat -F " + std::to_string(v.Bits) +
                                   " v.img >/dev/null && mcopy -i v.img one ::/ONE.BIN && mcopy -i v.img two ::/TWO.TXT "
                                   "&& mmd -i v.img ::/DIR && mcopy -i v.img inner ::/DIR/INNER.BIN "
                                   "&& mcopy -i v.img gone ::/GONE.BIN && mdel -i v.img ::/GONE.BIN"),
                  0);
        // Sleuth Kit's listing and bytes before the edit: the words written below change
        // neither.
        const std::vector<TskEntry> theirs = Fls(image);
        std::set<std::tuple<std::string, bool, bool>> expected;
        for (const TskEntry& e : theirs) expected.insert({e.Path, e.Deleted, e.Folder});
        ASSERT_EQ(expected.size(), 5u);
        const std::map<std::string, std::vector<uint8_t>> want = IcatAll(image);
        const TLayout layout = LayoutOf(image);
        ASSERT_EQ(layout.Width, v.Bits);
        const int64_t rootBytes = (layout.ClustersFirst - layout.RootFirst) * 512;
        const int64_t dirEntry = ShortEntryAt(image, layout.RootFirst * 512, size_t(rootBytes), "DIR        ");
        ASSERT_GE(dirEntry, 0);
        const std::vector<uint8_t> d = ntfstest::ReadAt(image, dirEntry + 26, 2);
        const int64_t folderAt = (layout.ClustersFirst + (int64_t(d[0] | (d[1] << 8)) - 2) * layout.SectorsPerCluster) * 512;
        for (const Entry& e : entries) {
            std::string name = e.Short;
            if (name[0] == '?') name[0] = char(0xE5);
            const int64_t at = e.InFolder ? ShortEntryAt(image, folderAt, size_t(layout.SectorsPerCluster * 512), name)
                                          : ShortEntryAt(image, layout.RootFirst * 512, size_t(rootBytes), name);
            ASSERT_GE(at, 0) << e.Short;
            ntfstest::WriteAt(image, at + 20, std::vector<uint8_t>{uint8_t(e.High), uint8_t(e.High >> 8)});
        }
        EXPECT_TRUE(AnalyseFat(image, "").Empty());
        EXPECT_EQ(OurFatListing(), expected);
        int saved = 0;
        for (int k = 0; k < Files.Count(); ++k) {
            const TFile f = Files.List[size_t(k)];
            if (f.FileInfo.blnFolder) continue;
            const std::string path = NormaliseForFls(fattest::PathOf(k)) + (f.FileInfo.blnDeleted ? "*" : "");
            SCOPED_TRACE(path);
            const auto it = want.find(path);
            ASSERT_NE(it, want.end());
            ASSERT_FALSE(it->second.empty());
            const TSaved s = Save(f, dir.file("out/" + std::to_string(k)));
            EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
            EXPECT_TRUE(s.Bytes == it->second) << s.Bytes.size();
            ++saved;
        }
        EXPECT_EQ(saved, 4);
    }
}

namespace {
// Small volumes of each FAT kind (a command run in the test's folder makes v.img), whose
// files' chains the tests below break or cross.
struct TChainVolume {
    const char* Name;
    const char* Make;
};
const TChainVolume kChainVolumes[] = {{"FAT12", "truncate -s 2M v.img && mkfs.fat -F 12 v.img"},
                                      {"FAT16", "truncate -s 16M v.img && mkfs.fat -F 16 -s 2 v.img"},
                                      {"FAT32", "truncate -s 40M v.img && mkfs.fat -F 32 -s 1 v.img"}};
}  // namespace

TEST_F(FatBadMetadata, AFileInUseWhoseChainBreaksIsNeverSavedWholeFromOtherClusters) {
    // The chain of a file in use stops at its fifth cluster before the file's size is
    // reached: by an end mark, a free entry, the bad-cluster mark or a link outside the
    // volume. While the rest of its chain is still in use (a lost chain), the clusters after
    // the break are no part of it: the file is kept up to the break, as Sleuth Kit reads it,
    // and counted incomplete with the cluster named. When the rest was freed (a power loss
    // while it was written), the file goes on through the free clusters after the break and
    // is saved whole. Another file in use follows it, and a deleted one's bytes lie after that.
    enum TTail { InUse, Freed };
    for (const TChainVolume& v : kChainVolumes) {
        SCOPED_TRACE(v.Name);
        testsupport::TempDir dir;
        const std::string image = dir.file("v.img");
        ASSERT_TRUE(testsupport::WriteFile(dir.file("first"), testsupport::RandomBytes(700, 21)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("after"), testsupport::RandomBytes(5000, 23)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("other"), testsupport::RandomBytes(30000, 24)));
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && " + v.Make + " >/dev/null 2>&1"), 0);
        const TLayout layout = LayoutOf(image);
        const int64_t clusterBytes = layout.SectorsPerCluster * 512;
        // Twelve clusters and a part.
        ASSERT_TRUE(testsupport::WriteFile(dir.file("photo"), testsupport::RandomBytes(size_t(12 * clusterBytes + 300), 22)));
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && mcopy -i v.img first ::/FIRST.BIN && "
                                   "mcopy -i v.img photo ::/PHOTO.JPG && mcopy -i v.img after ::/AFTER.BIN && "
                                   "mcopy -i v.img other ::/OTHER.BIN && mdel -i v.img ::/OTHER.BIN"),
                  0);
        std::vector<uint8_t> whole;
        for (const TskEntry& e : Fls(image))
            if (e.Path == "/PHOTO.JPG") whole = Icat(image, e.Inode);
        ASSERT_EQ(int64_t(whole.size()), 12 * clusterBytes + 300);
        const int64_t entry = ShortEntryAt(image, layout.RootFirst * 512, 4096, "PHOTO   JPG");
        ASSERT_GE(entry, 0);
        const std::vector<uint8_t> e = ntfstest::ReadAt(image, entry, 32);
        std::vector<int64_t> chain{int64_t(e[26] | (e[27] << 8)) | (layout.Width == 32 ? int64_t(e[20] | (e[21] << 8)) << 16 : 0)};
        while (chain.size() < 13) chain.push_back(TableEntry(image, layout, chain.back()));
        const int64_t brokenAt = chain[4];
        const int64_t volumeClusters = layout.FatSize * 512 * 8 / layout.Width;  // as many as the table can name
        const uint32_t endMark = layout.Width == 12 ? 0xFFF : layout.Width == 16 ? 0xFFFF : 0x0FFFFFFF;
        const uint32_t badMark = endMark - 8;
        const std::vector<uint8_t> table = ntfstest::ReadAt(image, layout.FatFirst * 512, size_t(layout.FatCount * layout.FatSize * 512));
        struct Break {
            std::string Name;  // as the account says it
            uint32_t Value;
        };
        const uint32_t outside = uint32_t(volumeClusters + 7);
        for (const Break& b : {Break{"an end mark", endMark}, Break{"a free entry", 0}, Break{"the bad-cluster mark", badMark},
                               Break{"a link to cluster " + std::to_string(outside), outside}}) {
            for (const TTail tail : {InUse, Freed}) {
                SCOPED_TRACE(b.Name + (tail == InUse ? ", the rest of the chain in use" : ", the rest freed"));
                ntfstest::WriteAt(image, layout.FatFirst * 512, table);
                SetTableEntry(image, layout, brokenAt, b.Value);
                if (tail == Freed)
                    for (size_t i = 5; i < chain.size(); ++i) SetTableEntry(image, layout, chain[i], 0);
                EXPECT_TRUE(AnalyseFat(image, "").Empty());
                const int k = FatFileNumber("/PHOTO.JPG");
                ASSERT_GE(k, 0);
                const TSaved s = Save(Files.List[size_t(k)], dir.file("out/photo.jpg"));
                if (tail == Freed) {
                    EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
                    EXPECT_TRUE(s.Bytes == whole) << s.Bytes.size();
                    continue;
                }
                EXPECT_EQ(s.Result, TSaveFileResult::Incomplete) << s.Account.Text();
                EXPECT_TRUE(s.Bytes == std::vector<uint8_t>(whole.begin(), whole.begin() + 5 * clusterBytes)) << s.Bytes.size();
                EXPECT_NE(s.Account.Text().find("breaks at cluster " + std::to_string(brokenAt) + " (" + b.Name),
                          std::string::npos)
                    << s.Account.Text();
            }
        }
    }
}

namespace {

// Where the data of Cluster begins in the image, in bytes.
int64_t ClusterOffset(const TLayout& l, int64_t Cluster) {
    return (l.ClustersFirst + (Cluster - 2) * l.SectorsPerCluster) * 512;
}

// The first cluster of an entry whose 11-byte short name is Short, found in the Bytes bytes
// from At: as a FAT32 volume names it when Width is 32, else the low word.
int64_t EntryCluster(const std::string& image, const TLayout& l, int64_t At, size_t Bytes, const std::string& Short) {
    const int64_t e = ShortEntryAt(image, At, Bytes, Short);
    if (e < 0) return -1;
    const std::vector<uint8_t> b = ntfstest::ReadAt(image, e, 32);
    return int64_t(b[26] | (b[27] << 8)) | (l.Width == 32 ? int64_t(b[20] | (b[21] << 8)) << 16 : 0);
}

// A card as a camera leaves it: /DCIM/100CANON in use with ten photos (four of them deleted)
// and a folder SUB with a photo, and /DCIM/OLD deleted with its three photos. Each volume
// kind once; the first clusters of DCIM, 100CANON, SUB and OLD.
struct TCard {
    std::string Image;
    TLayout Layout;
    int64_t Dcim = 0, Canon = 0, Sub = 0, Old = 0;
};

bool MakeCard(const std::string& dir, const std::string& make, TCard& card) {
    std::string cmd = "cd '" + dir + "' && export MTOOLS_SKIP_CHECK=1 && " + make +
                      " >/dev/null 2>&1 && mmd -i v.img ::/DCIM ::/DCIM/100CANON ::/DCIM/100CANON/SUB ::/DCIM/OLD";
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "IMG_000" + std::to_string(i - 1) + ".JPG";
        if (!testsupport::WriteFile(dir + "/p" + std::to_string(i), testsupport::RandomBytes(3000 + 700 * size_t(i), 40 + i)))
            return false;
        cmd += " && mcopy -i v.img p" + std::to_string(i) + " ::/DCIM/100CANON/" + name;
        if (i <= 3) cmd += " && mcopy -i v.img p" + std::to_string(i) + " ::/DCIM/OLD/OLD_000" + std::to_string(i) + ".JPG";
        if (i == 10) cmd += " && mcopy -i v.img p10 ::/DCIM/100CANON/SUB/IMG_0100.JPG";
    }
    // Deleted last: nothing written after takes their clusters or their entries.
    for (int i = 3; i <= 9; i += 3) cmd += " && mdel -i v.img ::/DCIM/100CANON/IMG_000" + std::to_string(i - 1) + ".JPG";
    cmd += " && mdeltree -i v.img ::/DCIM/OLD";
    if (testsupport::Run(cmd) != 0) return false;
    card.Image = dir + "/v.img";
    card.Layout = LayoutOf(card.Image);
    const TLayout& l = card.Layout;
    const size_t clusterBytes = size_t(l.SectorsPerCluster * 512);
    card.Dcim = EntryCluster(card.Image, l, l.RootFirst * 512, size_t(std::max<int64_t>(l.ClustersFirst - l.RootFirst, l.SectorsPerCluster) * 512),
                             "DCIM       ");
    if (card.Dcim < 2) return false;
    card.Canon = EntryCluster(card.Image, l, ClusterOffset(l, card.Dcim), clusterBytes, "100CANON   ");
    card.Old = EntryCluster(card.Image, l, ClusterOffset(l, card.Dcim), clusterBytes, "\xE5LD        ");
    if (card.Canon < 2 || card.Old < 2) return false;
    card.Sub = EntryCluster(card.Image, l, ClusterOffset(l, card.Canon), clusterBytes, "SUB        ");
    return card.Sub >= 2;
}

// Sleuth Kit's listing as (path, deleted, folder), without the entries whose path begins
// with one of Without.
std::set<std::tuple<std::string, bool, bool>> FlsListing(const std::string& image, const std::vector<std::string>& Without = {}) {
    std::set<std::tuple<std::string, bool, bool>> out;
    for (const TskEntry& e : Fls(image)) {
        bool drop = false;
        for (const std::string& w : Without) drop = drop || e.Path.rfind(w, 0) == 0;
        if (!drop) out.insert({e.Path, e.Deleted, e.Folder});
    }
    return out;
}

}  // namespace

TEST_F(FatBadMetadata, ADamagedDotEntryLosesNoFolder) {
    // One damaged byte in the "." or ".." entry at the head of a folder (a byte of a name,
    // of an attribute or of a cluster number), of a folder in use and of a deleted one: the
    // folder is still read, every entry is found as Sleuth Kit lists the undamaged card, and
    // each photo in use is saved whole as it reads it.
    struct Damage {
        const char* Name;
        int At;  // in the folder's first cluster
        uint8_t Xor;
    };
    const Damage damages[] = {
        {"a blank of the \".\" name", 1, 0x20},         {"the last blank of the \".\" extension", 10, 0x20},
        {"the \".\" attribute", 11, 0x10},              {"the \".\" cluster", 26, 0x01},
        {"the second dot of the \"..\" name", 33, 0x2E}, {"the last blank of the \"..\" extension", 42, 0x20},
        {"the \"..\" attribute", 43, 0x10},             {"the \"..\" cluster", 58, 0x01},
    };
    for (const char* make : {"truncate -s 4M v.img && mkfs.fat -F 12 v.img", "truncate -s 16M v.img && mkfs.fat -F 16 v.img",
                             "truncate -s 40M v.img && mkfs.fat -F 32 -s 1 v.img"}) {
        SCOPED_TRACE(make);
        testsupport::TempDir dir;
        TCard card;
        ASSERT_TRUE(MakeCard(dir.path(), make, card));
        const auto expected = FlsListing(card.Image);
        ASSERT_TRUE(expected.count({"/DCIM/100CANON/SUB/IMG_0100.JPG", false, false}));
        ASSERT_TRUE(expected.count({"/DCIM/?LD/?LD_0001.JPG", true, false}));
        ASSERT_TRUE(expected.count({"/DCIM/100CANON/?MG_0002.JPG", true, false}));
        ASSERT_TRUE(expected.count({"/DCIM/100CANON/?MG_0008.JPG", true, false}));
        const std::map<std::string, std::vector<uint8_t>> want = IcatAll(card.Image);
        for (const bool deleted : {false, true}) {
            const int64_t folder = deleted ? card.Old : card.Canon;
            const int64_t at = ClusterOffset(card.Layout, folder);
            const std::vector<uint8_t> head = ntfstest::ReadAt(card.Image, at, 64);
            for (const Damage& d : damages) {
                SCOPED_TRACE(std::string(deleted ? "deleted OLD: " : "100CANON in use: ") + d.Name);
                std::vector<uint8_t> damaged = head;
                damaged[size_t(d.At)] ^= d.Xor;
                ntfstest::WriteAt(card.Image, at, damaged);
                EXPECT_TRUE(AnalyseFat(card.Image, "").Empty());
                EXPECT_EQ(OurFatListing(), expected);
                int saved = 0;
                for (int k = 0; k < Files.Count(); ++k) {
                    const TFile f = Files.List[size_t(k)];
                    const std::string path = NormaliseForFls(fattest::PathOf(k));
                    if (f.FileInfo.blnFolder || f.FileInfo.blnDeleted || path.rfind("/DCIM/100CANON/", 0) != 0) continue;
                    SCOPED_TRACE(path);
                    const TSaved s = Save(f, dir.file("out/" + std::to_string(k)));
                    EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
                    EXPECT_TRUE(s.Bytes == want.at(path)) << s.Bytes.size();
                    ++saved;
                }
                EXPECT_EQ(saved, 8);
                ntfstest::WriteAt(card.Image, at, head);
            }
        }
    }
}

TEST_F(FatBadMetadata, AFolderWhoseClusterHoldsNoEntriesIsSaidSoAndNoOtherDataIsTakenForAFolder) {
    // A folder in use whose first cluster holds zeros or random bytes lists nothing below
    // it, and the analysis names it; with its "." and ".." entries zeroed alone it is read
    // whole. A deleted folder's cluster that the table gives in use, holding a copy of
    // another folder's head or random bytes, or free with a copy of another folder's head
    // damaged by a byte, is not taken for that deleted folder's: nothing is listed below it.
    enum TFill { Zeros, Random, DotsZeroed, CopyOfSub, CopyOfSubDamaged };
    struct Case {
        const char* Name;
        bool Deleted;  // OLD, else 100CANON
        TFill Fill;
        bool InUse;  // the table gives the cluster in use (an end mark)
    };
    const Case cases[] = {
        {"100CANON: its first cluster zeros", false, Zeros, true},
        {"100CANON: its first cluster random bytes", false, Random, true},
        {"100CANON: its \".\" and \"..\" entries zeros", false, DotsZeroed, true},
        {"OLD: its cluster in use, holding a copy of SUB's head", true, CopyOfSub, true},
        {"OLD: its cluster in use, random bytes", true, Random, true},
        {"OLD: its cluster free, a copy of SUB's head with a damaged byte", true, CopyOfSubDamaged, false},
    };
    for (const char* make : {"truncate -s 4M v.img && mkfs.fat -F 12 v.img", "truncate -s 16M v.img && mkfs.fat -F 16 v.img",
                             "truncate -s 40M v.img && mkfs.fat -F 32 -s 1 v.img"}) {
        SCOPED_TRACE(make);
        testsupport::TempDir dir;
        TCard card;
        ASSERT_TRUE(MakeCard(dir.path(), make, card));
        const TLayout& l = card.Layout;
        const size_t clusterBytes = size_t(l.SectorsPerCluster * 512);
        const std::vector<uint8_t> clean = testsupport::ReadFile(card.Image);
        ASSERT_TRUE(testsupport::WriteFile(dir.file("clean.img"), clean));
        const std::string cleanImage = dir.file("clean.img");
        const std::vector<uint8_t> subHead = ntfstest::ReadAt(card.Image, ClusterOffset(l, card.Sub), clusterBytes);
        const uint32_t endMark = l.Width == 12 ? 0xFFF : l.Width == 16 ? 0xFFFF : 0x0FFFFFFF;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            ASSERT_TRUE(testsupport::WriteFile(card.Image, clean));
            const int64_t folder = c.Deleted ? card.Old : card.Canon;
            std::vector<uint8_t> bytes = ntfstest::ReadAt(card.Image, ClusterOffset(l, folder), clusterBytes);
            switch (c.Fill) {
                case Zeros: std::fill(bytes.begin(), bytes.end(), 0); break;
                case Random: bytes = testsupport::RandomBytes(clusterBytes, 77); break;
                case DotsZeroed: std::fill(bytes.begin(), bytes.begin() + 64, 0); break;
                case CopyOfSub: bytes = subHead; break;
                case CopyOfSubDamaged:
                    bytes = subHead;
                    bytes[42] = 0;
                    break;
            }
            ntfstest::WriteAt(card.Image, ClusterOffset(l, folder), bytes);
            if (c.InUse && c.Deleted) SetTableEntry(card.Image, l, folder, endMark);
            const std::string folderPath = c.Deleted ? "/DCIM/?LD/" : "/DCIM/100CANON/";
            const TFailureReport analysis = AnalyseFat(card.Image, "");
            if (c.Fill == DotsZeroed) {
                EXPECT_TRUE(analysis.Empty()) << analysis.Text();
                EXPECT_EQ(OurFatListing(), FlsListing(cleanImage));
                EXPECT_GE(FatFileNumber("/DCIM/100CANON/SUB/IMG_0100.JPG"), 0);
                continue;
            }
            // Nothing below the folder: what Sleuth Kit lists of the undamaged card but that.
            EXPECT_EQ(OurFatListing(), FlsListing(cleanImage, {folderPath}));
            int number = -1;
            for (int k = 0; k < Files.Count(); ++k)
                if (NormaliseForFls(fattest::PathOf(k)) + "/" == folderPath) number = k;
            ASSERT_GE(number, 0);
            const std::string lost = FAT.FolderEntriesLost(Files.List[size_t(number)].FileInfo);
            if (c.Deleted) {
                EXPECT_TRUE(analysis.Empty()) << analysis.Text();
                EXPECT_EQ(lost, "");
                continue;
            }
            const std::string said = "\"100CANON\" at cluster " + std::to_string(card.Canon) + " holds no entries";
            EXPECT_NE(analysis.Text().find(said), std::string::npos) << analysis.Text();
            EXPECT_NE(lost.find("at cluster " + std::to_string(card.Canon) + " holds no entries"), std::string::npos) << lost;
        }
    }
}

TEST_F(FatBadMetadata, AChainThatRunsIntoAnotherFilesClustersIsCutThere) {
    // The chain of a file in use runs, from its fifth cluster, into the clusters of another
    // file in use (its first cluster, or one in the middle of its chain) or into a folder's
    // first cluster: a cross-link. The file is kept up to the link, as Sleuth Kit reads it
    // up to there, and counted incomplete with the link named; the file whose chain is its
    // own, and the folder's files, are saved whole.
    for (const TChainVolume& v : kChainVolumes) {
        SCOPED_TRACE(v.Name);
        testsupport::TempDir dir;
        const std::string image = dir.file("v.img");
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && " + v.Make + " >/dev/null 2>&1"), 0);
        const TLayout layout = LayoutOf(image);
        const int64_t clusterBytes = layout.SectorsPerCluster * 512;
        ASSERT_TRUE(testsupport::WriteFile(dir.file("first"), testsupport::RandomBytes(700, 31)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("photo"), testsupport::RandomBytes(size_t(12 * clusterBytes + 300), 32)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("other"), testsupport::RandomBytes(size_t(14 * clusterBytes + 100), 33)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("inner"), testsupport::RandomBytes(900, 34)));
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && mcopy -i v.img first ::/FIRST.BIN && "
                                   "mcopy -i v.img photo ::/PHOTO.JPG && mcopy -i v.img other ::/OTHER.BIN && "
                                   "mmd -i v.img ::/DIR && mcopy -i v.img inner ::/DIR/INNER.BIN"),
                  0);
        const std::map<std::string, std::vector<uint8_t>> want = IcatAll(image);
        const std::vector<uint8_t>& whole = want.at("/PHOTO.JPG");
        const int64_t rootBytes = std::max<int64_t>(layout.ClustersFirst - layout.RootFirst, layout.SectorsPerCluster) * 512;
        auto chainOf = [&](const std::string& shortName, size_t count) {
            std::vector<int64_t> chain{EntryCluster(image, layout, layout.RootFirst * 512, size_t(rootBytes), shortName)};
            while (chain.size() < count) chain.push_back(TableEntry(image, layout, chain.back()));
            return chain;
        };
        const std::vector<int64_t> photo = chainOf("PHOTO   JPG", 13);
        const std::vector<int64_t> other = chainOf("OTHER   BIN", 15);
        const int64_t folder = EntryCluster(image, layout, layout.RootFirst * 512, size_t(rootBytes), "DIR        ");
        ASSERT_GE(folder, 2);
        const int64_t crossAt = photo[4];
        const uint32_t link = TableEntry(image, layout, crossAt);
        struct Cross {
            const char* Name;
            int64_t Into;
        };
        // Into OTHER's eighth cluster, PHOTO's chain is as long as its size asks for: the
        // link from the cluster just before it in OTHER's chain is the one that belongs.
        for (const Cross& x : {Cross{"into OTHER's first cluster", other[0]}, Cross{"into OTHER's fourth cluster", other[3]},
                               Cross{"into OTHER's eighth cluster", other[7]}, Cross{"into the folder DIR's cluster", folder}}) {
            SCOPED_TRACE(x.Name);
            SetTableEntry(image, layout, crossAt, uint32_t(x.Into));
            EXPECT_TRUE(AnalyseFat(image, "").Empty());
            EXPECT_EQ(OurFatListing(), FlsListing(image));
            const int k = FatFileNumber("/PHOTO.JPG");
            ASSERT_GE(k, 0);
            const TSaved s = Save(Files.List[size_t(k)], dir.file("out/photo.jpg"));
            EXPECT_EQ(s.Result, TSaveFileResult::Incomplete) << s.Account.Text();
            EXPECT_TRUE(s.Bytes == std::vector<uint8_t>(whole.begin(), whole.begin() + 5 * clusterBytes)) << s.Bytes.size();
            EXPECT_NE(s.Account.Text().find("breaks at cluster " + std::to_string(crossAt) + " (a link into cluster " +
                                            std::to_string(x.Into)),
                      std::string::npos)
                << s.Account.Text();
            for (const char* path : {"/OTHER.BIN", "/DIR/INNER.BIN", "/FIRST.BIN"}) {
                SCOPED_TRACE(path);
                const int o = FatFileNumber(path);
                ASSERT_GE(o, 0);
                const TSaved t = Save(Files.List[size_t(o)], dir.file("out/other"));
                EXPECT_EQ(t.Result, TSaveFileResult::Saved) << t.Account.Text();
                EXPECT_TRUE(t.Bytes == want.at(path)) << t.Bytes.size();
            }
            SetTableEntry(image, layout, crossAt, link);
        }
    }
}

TEST_F(FatBadMetadata, TheHeadOfAFolderDamagedInSeveralBytesLosesNoFileAndMakesNone) {
    // The "." and ".." entries at the head of a folder damaged in more than one byte: the
    // deleted OLD whose "." attribute and ".." cluster (or attribute) are both damaged while
    // the table gives its cluster free, and 100CANON or DCIM (below the root) in use whose
    // two entries lost names and attributes, or hold bytes that read as no entry. Every
    // entry is found as Sleuth Kit lists the undamaged card, none is made of the damaged
    // slots, and nothing is said against the card. So for 100CANON when it keeps no "." and
    // ".." at all and its entries begin at its first slot.
    struct Edit {
        int At;
        uint8_t Xor;
    };
    struct Case {
        const char* Name;
        char Folder;  // 'O' OLD, 'C' 100CANON, 'D' DCIM
        std::vector<Edit> Edits;
        bool NoDots = false;  // the entries moved up over the "." and ".."
    };
    const std::vector<Edit> several = {{0, 0x04}, {3, 0x61}, {11, 0x30}, {39, 0x7A}, {43, 0x12}};
    std::vector<Edit> noEntry;
    for (int at : {3, 35}) noEntry.push_back({at, 0x20});  // a blank of each name made 0
    for (int at : {0, 11, 26, 32, 43, 58}) noEntry.push_back({at, 0xA5});
    const Case cases[] = {
        {"OLD: the \".\" attribute and the \"..\" cluster", 'O', {{11, 0x10}, {58, 0x01}}},
        {"OLD: the \".\" attribute and the \"..\" attribute", 'O', {{11, 0x10}, {43, 0x10}}},
        {"100CANON: both names and attributes", 'C', several},
        {"DCIM: both names and attributes", 'D', several},
        {"100CANON: bytes that read as no entry", 'C', noEntry},
        {"100CANON: a byte of the \".\" name and its cluster", 'C', {{1, 0x01}, {26, 0x01}}},
        {"100CANON: no \".\" and \"..\"", 'C', {}, true},
    };
    for (const char* make : {"truncate -s 4M v.img && mkfs.fat -F 12 v.img", "truncate -s 16M v.img && mkfs.fat -F 16 v.img",
                             "truncate -s 40M v.img && mkfs.fat -F 32 -s 1 v.img"}) {
        SCOPED_TRACE(make);
        testsupport::TempDir dir;
        TCard card;
        ASSERT_TRUE(MakeCard(dir.path(), make, card));
        const auto expected = FlsListing(card.Image);
        ASSERT_TRUE(expected.count({"/DCIM/?LD/?LD_0001.JPG", true, false}));
        const size_t clusterBytes = size_t(card.Layout.SectorsPerCluster * 512);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            const int64_t folder = c.Folder == 'O' ? card.Old : c.Folder == 'C' ? card.Canon : card.Dcim;
            const int64_t at = ClusterOffset(card.Layout, folder);
            const std::vector<uint8_t> head = ntfstest::ReadAt(card.Image, at, clusterBytes);
            std::vector<uint8_t> damaged = head;
            for (const Edit& e : c.Edits) damaged[size_t(e.At)] ^= e.Xor;
            if (c.NoDots) {
                damaged.erase(damaged.begin(), damaged.begin() + 64);
                damaged.resize(head.size(), 0);
            }
            ntfstest::WriteAt(card.Image, at, damaged);
            const TFailureReport analysis = AnalyseFat(card.Image, "");
            EXPECT_TRUE(analysis.Empty()) << analysis.Text();
            EXPECT_EQ(OurFatListing(), expected);
            ntfstest::WriteAt(card.Image, at, head);
        }
    }
}

TEST_F(FatBadMetadata, AFileThatSharesItsFirstClusterOrCannotFitTheVolumeIsNeverSavedWithOtherBytes) {
    // Two files in use begin at the same cluster: the one whose size fits the chain there
    // is saved whole as Sleuth Kit reads it from the undamaged volume; the other fails,
    // named with the one it shares its first cluster with, and nothing of it is written.
    // Two of the same size, which the chain fits alike, both fail so, named. A
    // deleted file, or one in use whose first cluster is free, whose size is larger than
    // the volume fails, its size named, and nothing of it is written.
    for (const TChainVolume& v : kChainVolumes) {
        SCOPED_TRACE(v.Name);
        testsupport::TempDir dir;
        const std::string image = dir.file("v.img");
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && " + v.Make + " >/dev/null 2>&1"), 0);
        const TLayout layout = LayoutOf(image);
        const int64_t clusterBytes = layout.SectorsPerCluster * 512;
        ASSERT_TRUE(testsupport::WriteFile(dir.file("photo"), testsupport::RandomBytes(size_t(6 * clusterBytes + 300), 51)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("other"), testsupport::RandomBytes(size_t(9 * clusterBytes + 100), 52)));
        ASSERT_TRUE(testsupport::WriteFile(dir.file("gone"), testsupport::RandomBytes(size_t(3 * clusterBytes), 53)));
        ASSERT_EQ(testsupport::Run("cd '" + dir.path() + "' && export MTOOLS_SKIP_CHECK=1 && mcopy -i v.img photo ::/PHOTO.JPG && "
                                   "mcopy -i v.img other ::/OTHER.BIN && mcopy -i v.img gone ::/GONE.BIN && mdel -i v.img ::/GONE.BIN"),
                  0);
        const std::map<std::string, std::vector<uint8_t>> want = IcatAll(image);
        const std::vector<uint8_t> clean = testsupport::ReadFile(image);
        const size_t rootBytes = size_t(std::max<int64_t>(layout.ClustersFirst - layout.RootFirst, layout.SectorsPerCluster) * 512);
        const int64_t photoAt = ShortEntryAt(image, layout.RootFirst * 512, rootBytes, "PHOTO   JPG");
        const int64_t otherAt = ShortEntryAt(image, layout.RootFirst * 512, rootBytes, "OTHER   BIN");
        const int64_t goneAt = ShortEntryAt(image, layout.RootFirst * 512, rootBytes, "\xE5ONE    BIN");
        ASSERT_GE(photoAt, 0);
        ASSERT_GE(otherAt, 0);
        ASSERT_GE(goneAt, 0);
        // The entry given the other's first cluster, the one whose chain it is; with its size
        // too, the chain fits both alike: which of them it belongs to cannot be told, and
        // both fail, each named with the other.
        struct Shared {
            int64_t From, To;
            bool SameSize;
        };
        for (const Shared& c : {Shared{otherAt, photoAt, false}, Shared{photoAt, otherAt, false}, Shared{otherAt, photoAt, true}}) {
            const int64_t from = c.From, to = c.To;
            const std::string loser = from == otherAt ? "/OTHER.BIN" : "/PHOTO.JPG";
            const std::string owner = from == otherAt ? "/PHOTO.JPG" : "/OTHER.BIN";
            SCOPED_TRACE(loser + " begins where " + owner + " does" + (c.SameSize ? ", of the same size" : ""));
            ASSERT_TRUE(testsupport::WriteFile(image, clean));
            const std::vector<uint8_t> cluster = ntfstest::ReadAt(image, to, 32);
            std::vector<uint8_t> entry = ntfstest::ReadAt(image, from, 32);
            for (int b : {20, 21, 26, 27}) entry[size_t(b)] = cluster[size_t(b)];
            if (c.SameSize)
                for (int b : {28, 29, 30, 31}) entry[size_t(b)] = cluster[size_t(b)];
            ntfstest::WriteAt(image, from, entry);
            EXPECT_TRUE(AnalyseFat(image, "").Empty());
            const int o = FatFileNumber(owner);
            const int k = FatFileNumber(loser);
            ASSERT_GE(o, 0);
            ASSERT_GE(k, 0);
            // The names as found: without case flags, the extension is shown in lower case.
            auto shown = [](const std::string& path) { return path == "/OTHER.BIN" ? "OTHER.bin" : "PHOTO.jpg"; };
            const std::string first = std::to_string(int64_t(cluster[26] | (cluster[27] << 8)) |
                                                     (layout.Width == 32 ? int64_t(cluster[20] | (cluster[21] << 8)) << 16 : 0));
            std::filesystem::remove(dir.file("out/owner"));
            const TSaved s = Save(Files.List[size_t(o)], dir.file("out/owner"));
            if (c.SameSize) {
                EXPECT_EQ(s.Result, TSaveFileResult::Failed) << s.Account.Text();
                EXPECT_FALSE(std::filesystem::exists(dir.file("out/owner")));
                EXPECT_NE(s.Account.Text().find(std::string(shown(owner)) + " shares its first cluster (" + first + ") with " +
                                                shown(loser) + ": which of them the chain belongs to cannot be told"),
                          std::string::npos)
                    << s.Account.Text();
            } else {
                EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
                EXPECT_TRUE(s.Bytes == want.at(owner)) << s.Bytes.size();
            }
            const TSaved t = Save(Files.List[size_t(k)], dir.file("out/loser"));
            EXPECT_EQ(t.Result, TSaveFileResult::Failed) << t.Account.Text();
            EXPECT_FALSE(std::filesystem::exists(dir.file("out/loser")));
            EXPECT_NE(t.Account.Text().find(std::string(shown(loser)) + " shares its first cluster (" + first + ") with " +
                                            shown(owner) + (c.SameSize ? ": which of them" : ", whose chain it is")),
                      std::string::npos)
                << t.Account.Text();
        }
        struct Size {
            const char* Name;
            int64_t At;
            bool FreeFirst;
        };
        for (const Size& z : {Size{"deleted", goneAt, false}, Size{"in use, its first cluster free", photoAt, true}}) {
            SCOPED_TRACE(z.Name);
            ASSERT_TRUE(testsupport::WriteFile(image, clean));
            std::vector<uint8_t> entry = ntfstest::ReadAt(image, z.At, 32);
            const int64_t first = int64_t(entry[26] | (entry[27] << 8)) | (layout.Width == 32 ? int64_t(entry[20] | (entry[21] << 8)) << 16 : 0);
            entry[28] = 0x00;
            entry[29] = 0xFF;
            entry[30] = 0xFF;
            entry[31] = 0x7F;
            ntfstest::WriteAt(image, z.At, entry);
            if (z.FreeFirst) SetTableEntry(image, layout, first, 0);
            EXPECT_TRUE(AnalyseFat(image, "").Empty());
            int k = -1;
            for (int f = 0; f < Files.Count(); ++f)
                if (Files.List[size_t(f)].FileInfo.aSize == 0x7FFFFF00) k = f;
            ASSERT_GE(k, 0);
            const TSaved t = Save(Files.List[size_t(k)], dir.file("out/big"));
            EXPECT_EQ(t.Result, TSaveFileResult::Failed) << t.Account.Text();
            EXPECT_FALSE(std::filesystem::exists(dir.file("out/big")));
            EXPECT_NE(t.Account.Text().find("(2147483392 bytes) is larger than the volume can hold"), std::string::npos)
                << t.Account.Text();
            const int o = FatFileNumber("/OTHER.BIN");
            ASSERT_GE(o, 0);
            const TSaved s = Save(Files.List[size_t(o)], dir.file("out/other"));
            EXPECT_EQ(s.Result, TSaveFileResult::Saved) << s.Account.Text();
            EXPECT_TRUE(s.Bytes == want.at("/OTHER.BIN")) << s.Bytes.size();
        }
    }
}
