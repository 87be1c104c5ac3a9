// The size on disk of NTFS files is the clusters their data really holds, checked against
// the clusters The Sleuth Kit's istat lists for the same record: nothing for data kept in
// the record, only the stored clusters of a compressed or sparse file.
#include <sstream>

#include "NtfsTestUtil.h"

using namespace ntfstest;

namespace {

// The clusters istat lists for the unnamed data attribute of record Number (holes and the
// empty ends of compression units are listed as 0); -1 when istat gave nothing.
int64_t IstatClusters(const std::string& Image, int64_t Number) {
    const std::string out = RunOutput("istat " + Quote(Image) + " " + std::to_string(Number) + " 2>/dev/null");
    std::istringstream in(out);
    std::string line;
    bool inData = false, seen = false;
    int64_t clusters = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Type: ", 0) == 0) {
            inData = line.rfind("Type: $DATA (128-", 0) == 0 && line.find("Name: N/A") != std::string::npos;
            seen = seen || inData;
            continue;
        }
        if (!inData) continue;
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            if (w.find_first_not_of("0123456789") == std::string::npos && w != "0") ++clusters;
    }
    return seen ? clusters : -1;
}

}  // namespace

TEST(NtfsSizeOnDisk, IsTheClustersTheDataHoldsAsSleuthKitCountsThem) {
    if (!HaveTool("istat")) GTEST_SKIP() << "istat missing (package sleuthkit)";
    TempDir tmp;
    const std::string img = tmp.file("kinds.img");
    const std::string why = tmp.file("why");
    const int rc = testsupport::Run("bash " + Quote(SourceDir() + "/tests/fixtures/make-ntfs-kinds-image.sh") + " " + Quote(img) + " " +
                       Quote(tmp.file("src")) + " >" + Quote(why) + " 2>&1");
    const std::vector<uint8_t> said = ReadFile(why);
    if (rc == 77) GTEST_SKIP() << std::string(said.begin(), said.end());
    ASSERT_EQ(rc, 0) << std::string(said.begin(), said.end());

    const int drive = AddImageDrive(img);
    Drives.GetInfo(drive, true, true, false);
    Analyse(drive);
    const int64_t cluster = int64_t(TNTFS::GetSectorsPerCluster(Drives.List[0])) * Drives.List[0].BytesPerSector;
    ASSERT_EQ(cluster, 4096);
    const auto paths = Paths(drive);

    struct Case {
        const char* Path;
        bool Deleted;
        int64_t Size;      // bytes of the file
        int64_t AtMost;    // a bound the size on disk keeps below (the point of the case)
    };
    const Case cases[] = {
        {"small.txt", false, 272, 0},                    // resident: no cluster at all
        {"plain.bin", false, 200000, 200704},            // whole clusters: 49
        {"picture.bmp", false, 9270, 12288},             // 3 clusters
        {"C/packed.txt", false, 329000, 329000 / 2},     // compressed: well below its size
        {"sparse.bin", false, 1048584, 64 * 1024},       // sparse: only around its two pieces of data
        {"gone.bin", true, 150000, 151552},              // deleted, its runs still in its record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        const TFile* f = FindPath(paths, c.Path, c.Deleted);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->FileInfo.aSize, c.Size);
        const int64_t reference = IstatClusters(img, f->FileInfo.FirstCluster);
        ASSERT_GE(reference, 0) << "istat lists no data attribute";
        const int64_t onDisk = TFiles::GetSizeOnDisk(*f);
        EXPECT_EQ(onDisk, reference * cluster);
        EXPECT_LE(onDisk, c.AtMost);
    }
    // A folder has no size on disk of its own.
    const TFile* folder = FindPath(paths, "C", false);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(TFiles::GetSizeOnDisk(*folder), -1);
}
