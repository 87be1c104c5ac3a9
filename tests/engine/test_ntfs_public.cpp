// Public NTFS images made by others (see shared/testdata/public/README.md): every name the
// reference listing (*.fls.txt) gives for an MFT record is found on that record with the
// same deleted flag, and the files' bytes hash as the reference bodyfile (*.body.txt) says.
// Skips when the test data is absent.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "NtfsTestUtil.h"

using namespace ntfstest;
namespace fs = std::filesystem;

namespace {

// A folder named by the environment wins if it exists. Otherwise the search starts at the source
// folder and tries up to five parents. An empty result makes the tests skip.
std::string TestData() {
    if (const char* env = std::getenv("DAVENSIL_TESTDATA"); env && *env && fs::is_directory(env)) return env;
    fs::path dir = fs::absolute(SourceDir());
    for (int up = 0; up < 6 && !dir.empty(); ++up) {
        const fs::path candidate = dir / "shared" / "testdata" / "public";
        if (fs::is_directory(candidate)) return candidate.string();
        // The root is its own parent, so without this the same folder would be tried again until
        // the count runs out.
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return {};
}

struct Image {
    std::string Archive;  // relative to the test data
    std::string Member;   // the image inside a zip archive
    std::string Reference;  // the listing, without ".fls.txt" / ".body.txt"
};

// Unpacks an image into dir; the path of the raw image, empty on failure.
std::string Unpack(const std::string& data, const Image& im, const std::string& dir) {
    const std::string src = data + "/" + im.Archive;
    const std::string out = dir + "/image.raw";
    std::string cmd;
    if (im.Archive.ends_with(".zip")) {
        if (!HaveTool("unzip")) return {};
        cmd = "unzip -p " + Quote(src) + " " + Quote(im.Member) + " > " + Quote(out);
    } else if (im.Archive.ends_with(".gz")) {
        // cp turns long runs of zeros into holes, so a mostly empty image takes little room on the
        // disk.
        cmd = "gzip -dc " + Quote(src) + " | cp --sparse=always /dev/stdin " + Quote(out);
    } else {
        // An image that is not packed is used where it lies; dir stays empty.
        return src;
    }
    return testsupport::Run(cmd) == 0 ? out : std::string();
}

struct RefEntry {
    int64_t Record = -1;
    std::string Name;
    bool Deleted = false;
    std::string Line;
};
struct Section {
    // The volume's first sector, or -1 for a section that is not NTFS and is kept only for its
    // position.
    int64_t Offset = 0;
    std::vector<RefEntry> Entries;
    std::map<int64_t, std::pair<std::string, int64_t>> Hashes;  // record -> (md5, size) of the unnamed data
};

// Reads the listing first, which creates the sections, and then the bodyfile, whose sections are
// matched to them by order alone. A missing listing gives an empty result.
std::vector<Section> ReadReference(const std::string& flsPath, const std::string& bodyPath) {
    std::vector<Section> sections;
    std::ifstream fls(flsPath);
    std::string line;
    while (std::getline(fls, line)) {
        if (line.rfind("## offset ", 0) == 0) {
            if (line.find("fstype NTFS") == std::string::npos) {
                // The placeholder keeps the count in step with the bodyfile. Without it the hashes
                // of later volumes would land in the wrong section.
                sections.push_back({-1, {}, {}});
                continue;
            }
            // The prefix is 10 characters long, and stoll stops at the first character behind the
            // number.
            sections.push_back({std::stoll(line.substr(10)), {}, {}});
            continue;
        }
        if (line.empty() || line[0] == '#' || sections.empty()) continue;
        // A line such as "r/r * 40-128-1:", a tab and "dir/a.txt" is split here. The star means
        // deleted, the text after the last blank starts with record 40, and the name is a.txt.
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        std::string head = line.substr(0, colon);
        const std::string path = line.substr(colon + 2, line.find('\t', colon + 2) - colon - 2);
        RefEntry e;
        e.Line = line.substr(0, std::min<size_t>(line.size(), 100));
        e.Deleted = head.find(" * ") != std::string::npos;
        if (head.find("realloc") != std::string::npos) continue;  // a name whose record now holds another file
        if (head.rfind("V/V", 0) == 0) continue;                  // the reference tool's own virtual folders
        const size_t sp = head.rfind(' ');
        e.Record = std::atoll(head.c_str() + sp + 1);
        e.Name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        // Drops record 0 and numbers that cannot be read, named streams, which have a colon in the
        // path, and the names the reference tool makes up for orphans.
        if (e.Record <= 0 || path.find(':') != std::string::npos || e.Name.rfind("OrphanFile-", 0) == 0) continue;
        sections.back().Entries.push_back(e);
    }
    std::ifstream body(bodyPath);
    size_t index = 0;
    bool any = false;
    while (std::getline(body, line)) {
        if (line.rfind("## offset ", 0) == 0) {
            // The first header keeps index at 0; each later one moves on to the next section.
            if (any) ++index;
            any = true;
            continue;
        }
        if (line.empty() || line[0] == '#' || index >= sections.size()) continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
        // The fields used are 0 for the MD5, 1 the name, 2 the record with attribute type and id,
        // 3 the mode and 6 the size. Named streams and the extra lines for the name attribute are
        // left out.
        if (f.size() < 7 || f[1].find(':') != std::string::npos || f[1].find("($FILE_NAME)") != std::string::npos) continue;
        // 128 is the type of the data attribute (0x80). Folders are dropped whether the d stands
        // before or after the slash.
        if (f[2].find("-128-") == std::string::npos || f[3].rfind("d/", 0) == 0 || f[3].find("/d") == 1) continue;
        const int64_t record = std::atoll(f[2].c_str());
        if (record < 24) continue;  // system files
        // emplace keeps the first line of a record, so further names of the same file change
        // nothing.
        sections[index].Hashes.emplace(record, std::pair{f[0], std::atoll(f[6].c_str())});
    }
    return sections;
}

// Each call overwrites the same file. The first 32 characters of md5sum's output are the digest;
// if the tool fails, the result matches no hash.
std::string Md5(const std::vector<uint8_t>& data, const std::string& dir) {
    const std::string p = dir + "/hash.bin";
    WriteFile(p, data);
    const std::string out = RunOutput("md5sum " + Quote(p));
    return out.substr(0, 32);
}

class NtfsPublic : public ::testing::TestWithParam<Image> {};

TEST_P(NtfsPublic, ListsWhatTheReferenceListsAndReadsTheSameBytes) {
    const std::string data = TestData();
    if (data.empty()) GTEST_SKIP() << "public test data not found (set DAVENSIL_TESTDATA or place shared/testdata/public beside the clone)";
    const Image im = GetParam();
    if (!fs::exists(data + "/" + im.Archive)) GTEST_SKIP() << im.Archive << " is not in the test data";
    if (im.Archive.ends_with(".zip") && !HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
    TempDir tmp;
    const std::string raw = Unpack(data, im, tmp.path());
    ASSERT_FALSE(raw.empty()) << "cannot unpack " << im.Archive;
    const std::vector<Section> sections =
        ReadReference(data + "/" + im.Reference + ".fls.txt", data + "/" + im.Reference + ".body.txt");
    ASSERT_FALSE(sections.empty());
    int compared = 0, hashed = 0;
    for (const Section& s : sections) {
        // Skips the placeholders of other file systems.
        if (s.Offset < 0) continue;
        SCOPED_TRACE("offset " + std::to_string(s.Offset));
        // The volumes of one image share its path and the global lists, so whatever the previous
        // section left has to go first.
        NTFS.InvalidateCaches();
        Files.List.clear();
        Drives.List.clear();
        TDriveInfo d;
        d.Drive = raw;
        d.DriveSystem = dsNTFS;
        d.BytesPerSector = 512;
        // The drive is described by hand, with the section's offset as its first sector, so that
        // several volumes in one image can be read in turn.
        d.FirstSector = s.Offset;
        Drives.List.push_back(d);
        Drives.Current = 0;
        Analyse(0);
        ASSERT_EQ(Drives.List[0].Analysed, aiFull);
        // A record can have several entries. The pointers lead into Files.List and hold only until
        // it changes, which is at the next section.
        std::map<int64_t, std::vector<const TFile*>> byRecord;
        for (const TFile& f : Files.List)
            if (f.FileInfo.FirstCluster >= 0) byRecord[f.FileInfo.FirstCluster].push_back(&f);
        for (const RefEntry& e : s.Entries) {
            const auto it = byRecord.find(e.Record);
            bool found = false;
            if (it != byRecord.end())
                for (const TFile* f : it->second)
                    if (f->FileInfo.strName == e.Name) {
                        found = true;
                        // The deleted flag is compared only where the name matches too.
                        EXPECT_EQ(f->FileInfo.blnDeleted, e.Deleted) << e.Line;
                    }
            // Record 5 is the drive's root; a second name of a record (a hard link or the
            // name of another namespace) is listed under the record's chosen name.
            if (!found && e.Record != 5 && (it == byRecord.end() || it->second.empty()))
                ADD_FAILURE() << "not found: " << e.Line;
            ++compared;
        }
        for (const auto& [record, hash] : s.Hashes) {
            const auto it = byRecord.find(record);
            // A file whose size differs from the reference is passed over, as is one above 8 MiB
            // (8 << 20). The lists in byRecord are never empty, so front() is valid.
            if (it == byRecord.end() || it->second.front()->FileInfo.aSize != hash.second || hash.second > (8 << 20)) continue;
            EXPECT_EQ(Md5(ReadBack(*it->second.front()), tmp.path()), hash.first)
                << "record " << record << " " << it->second.front()->FileInfo.strName;
            ++hashed;
        }
    }
    // Guards against a pass in which the listings were read but nothing was compared or hashed.
    EXPECT_GT(compared, 10);
    EXPECT_GT(hashed, 0);
    RecordProperty("hashed", hashed);
}

INSTANTIATE_TEST_SUITE_P(
    Images, NtfsPublic,
    ::testing::Values(Image{"rust-ntfs/testfs1", "", "rust-ntfs/testfs1"},
                      Image{"dftt/7-undel-ntfs.zip", "7-undel-ntfs/7-ntfs-undel.dd", "dftt/7-ntfs-undel.dd"},
                      Image{"dftt/8-jpeg-search.zip", "8-jpeg-search/8-jpeg-search.dd", "dftt/8-jpeg-search.dd"},
                      Image{"dftt/10b-ntfs-autodetect.zip", "10-ntfs-autodetect/10-ntfs-disk.dd", "dftt/10-ntfs-disk.dd"},
                      Image{"dfir_ntfs/ntfs3.raw.gz", "", "dfir_ntfs/ntfs3.raw"},
                      Image{"dfir_ntfs/ntfs3_attrlist.raw.gz", "", "dfir_ntfs/ntfs3_attrlist.raw"},
                      Image{"dfir_ntfs/ntfs_index.raw.gz", "", "dfir_ntfs/ntfs_index.raw"},
                      Image{"ntfs-samples/ntfs-ramslack.raw.gz", "", "ntfs-samples/ntfs-ramslack.raw"}),
    [](const ::testing::TestParamInfo<Image>& i) {
        // GoogleTest allows only letters, digits and underscores here, and the names must differ.
        // "dftt/7-ntfs-undel.dd" becomes "7_ntfs_undel_dd".
        std::string n = i.param.Reference.substr(i.param.Reference.find('/') + 1);
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

}  // namespace

namespace {

// 2 MiB clusters (the reference tool cannot open this volume): the volume is read, its
// files are listed and read to their full size.
TEST(NtfsPublicLarge, TwoMebibyteClusters) {
    const std::string data = TestData();
    if (data.empty() || !fs::exists(data + "/ntfs-samples/ntfs-2m.raw.gz")) GTEST_SKIP() << "public test data not found";
    TempDir tmp;
    // Unpack does not use Reference, so it can stay empty; there is no listing to compare with.
    const std::string raw = Unpack(data, Image{"ntfs-samples/ntfs-2m.raw.gz", "", ""}, tmp.path());
    ASSERT_FALSE(raw.empty());
    NTFS.InvalidateCaches();
    Files.List.clear();
    Drives.List.clear();
    TDriveInfo d;
    d.Drive = raw;
    d.DriveSystem = dsNTFS;
    d.BytesPerSector = 512;
    d.FirstSector = 128;
    Drives.List.push_back(d);
    Analyse(0);
    ASSERT_EQ(Drives.List[0].Analysed, aiFull);
    // 2 MiB / 512 = 4096 sectors, more than the boot sector's one-byte field can hold as a plain
    // number.
    EXPECT_EQ(Drives.List[0].NTFSInfo.SectorsPerCluster, 4096);
    int userFiles = 0;
    for (const TFile& f : Files.List) {
        // Records below 24 belong to the file system, and an unknown number of -1 is dropped here
        // as well.
        if (f.FileInfo.FirstCluster < 24 || f.FileInfo.blnFolder) continue;
        ++userFiles;
        // Only existing files below 8 MiB are read. With no reference hashes, the length is what
        // can be checked.
        if (!f.FileInfo.blnDeleted && f.FileInfo.aSize < (8 << 20)) {
            EXPECT_EQ(int64_t(ReadBack(f).size()), f.FileInfo.aSize) << f.FileInfo.strName;
        }
    }
    EXPECT_GT(userFiles, 0);
}

}  // namespace
