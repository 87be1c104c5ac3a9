// Analysing a FAT32 volume with 100,000 files, beside sleuthkit's `fls -r -p` on the same
// image when it is installed. Run by hand:
//   bench_fat [files] [folders]        (defaults 100000 and 100)
// The image is made by mkfs.fat and then filled by writing the directory clusters and the
// allocation table directly (a few seconds), in a temporary folder that is removed after.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Each step rotates the 8-bit sum right by one bit and adds the next byte, dropping the carry. For
// a name starting "F0" the sum is 0x46 after the first byte, then 0x23 + 0x30 = 0x53. It reads
// exactly 11 bytes, padding spaces included.
uint8_t LfnCheckSum(const uint8_t* shortName) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + shortName[i]);
    return sum;
}

// Low byte first, as FAT stores its numbers; bits above the 16th are dropped.
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// A short entry (and, before it, one long-name piece of at most 13 ASCII characters).
void AddEntry(std::vector<uint8_t>& dir, const char* shortName, const std::string& longName, uint8_t attr,
              uint32_t cluster, uint32_t size, bool deleted) {
    uint8_t s[11];
    std::memcpy(s, shortName, 11);
    if (!longName.empty()) {
        uint8_t l[32];
        std::memset(l, 0xFF, sizeof l);
        // Sequence number 1 with the 0x40 flag of the last piece: the whole long name fits in this
        // one entry.
        l[0] = 0x41;
        l[11] = 0x0F;
        l[12] = 0;
        // Taken from the short name before any deletion mark, so a deleted pair keeps the checksum
        // of the original name.
        l[13] = LfnCheckSum(s);
        l[26] = l[27] = 0;
        // The 13 two-byte characters sit in three groups of 5, 6 and 2, around the attribute,
        // checksum and cluster fields.
        static const int pos[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (size_t i = 0; i < 13; ++i) {
            // A shorter name gets one zero character and then 0xFFFF filling. A name of exactly
            // 13, such as "file000012.tx", has no terminator.
            const uint16_t ch = i < longName.size() ? uint8_t(longName[i]) : (i == longName.size() ? 0 : 0xFFFF);
            Put16(l + pos[i], ch);
        }
        if (deleted) l[0] = 0xE5;
        dir.insert(dir.end(), l, l + 32);
    }
    uint8_t e[32] = {};
    std::memcpy(e, s, 11);
    e[11] = attr;
    Put16(e + 14, 0x6000);
    Put16(e + 16, 0x5A21);
    Put16(e + 18, 0x5A21);
    // The cluster number is split: high half at offset 20, low half at 26.
    Put16(e + 20, cluster >> 16);
    Put16(e + 22, 0x6000);
    Put16(e + 24, 0x5A21);
    Put16(e + 26, cluster & 0xFFFF);
    Put32(e + 28, size);
    // Deletion overwrites only the first name byte; the first cluster and the size stay readable
    // in the entry.
    if (deleted) e[0] = 0xE5;
    dir.insert(dir.end(), e, e + 32);
}

// Geometry from the boot sector plus the allocation table, which is built in memory and written to
// the image last. Clusters are handed out by raising nextFree and are not taken back.
struct Volume {
    int fd = -1;
    uint32_t bps = 0, spc = 0, reserved = 0, fats = 0, fatSize = 0, rootCluster = 0, dataFirst = 0;
    std::vector<uint32_t> fat;
    uint32_t nextFree = 3;

    // Data clusters are numbered from 2, so c must be at least 2. The sum is made in 64 bits so
    // that large byte offsets do not wrap.
    uint64_t ClusterOffset(uint32_t c) const { return (uint64_t(dataFirst) + uint64_t(c - 2) * spc) * bps; }
    uint32_t ClusterBytes() const { return spc * bps; }
};

bool MakeImage(const std::string& path, int files, int folders) {
    const std::string cmd = "truncate -s 2G '" + path + "' && mkfs.fat -F 32 -s 8 -n BENCH --invariant '" + path +
                            "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    Volume v;
    v.fd = ::open(path.c_str(), O_RDWR);
    if (v.fd < 0) return false;
    uint8_t boot[512];
    if (pread(v.fd, boot, 512, 0) != 512) return false;
    // Boot sector fields are little-endian. The two memcpy reads below rely on the host having the
    // same byte order.
    v.bps = boot[11] | (boot[12] << 8);
    v.spc = boot[13];
    v.reserved = boot[14] | (boot[15] << 8);
    v.fats = boot[16];
    std::memcpy(&v.fatSize, boot + 36, 4);
    std::memcpy(&v.rootCluster, boot + 44, 4);
    v.dataFirst = v.reserved + v.fats * v.fatSize;
    // One 4-byte entry per cluster, starting all free. This replaces the table mkfs.fat wrote, so
    // the two reserved entries and the root's chain have to be set again here.
    v.fat.assign(size_t(v.fatSize) * v.bps / 4, 0);
    v.fat[0] = 0x0FFFFFF8;
    v.fat[1] = 0x0FFFFFFF;
    v.nextFree = v.rootCluster + 1;

    std::vector<uint8_t> root;
    AddEntry(root, "BENCH      ", "", 0x08, 0, 0, false);
    // Rounded up, so the last folders may get fewer files: 10 files in 4 folders go 3, 3, 3, 1.
    const int perFolder = (files + folders - 1) / folders;
    int made = 0;
    for (int f = 0; f < folders; ++f) {
        char shortName[32];
        std::snprintf(shortName, sizeof shortName, "DIR%05d   ", f);
        // The folder's own cluster chain is written after its entries are known; reserve the
        // number it will start at.
        std::vector<uint8_t> dir;
        // Two 32-byte entries per file, plus ample room for the two dot entries. With 1000 files
        // and 4096-byte clusters, 1002 * 64 = 64128 bytes need 16 clusters. Too low a count would
        // make the resize below cut entries off.
        const uint32_t dirClusters =
            uint32_t(((size_t(perFolder) + 2) * 64 + v.ClusterBytes() - 1) / v.ClusterBytes());
        const uint32_t dirFirst = v.nextFree;
        v.nextFree += dirClusters;
        AddEntry(dir, ".          ", "", 0x10, dirFirst, 0, false);
        // Cluster 0 stands for the root as parent, even though the root has a real cluster number
        // on FAT32.
        AddEntry(dir, "..         ", "", 0x10, 0, 0, false);
        for (int i = 0; i < perFolder && made < files; ++i, ++made) {
            char s[32];
            std::snprintf(s, sizeof s, "F%07dTXT", made);
            char l[32];
            std::snprintf(l, sizeof l, "file%06d.tx", made);
            // Sizes run from 100 to 3099 bytes, so one 4096-byte cluster holds any file. Only the
            // entry and the table are written, not file contents.
            const uint32_t size = 100 + uint32_t(made % 3000);
            // Files 9, 19, 29 and so on: one in ten.
            const bool deleted = made % 10 == 9;
            const uint32_t c = v.nextFree++;
            // A deleted file's cluster is marked free, yet no later file gets it, because nextFree
            // has already moved past it.
            v.fat[c] = deleted ? 0 : 0x0FFFFFFF;
            AddEntry(dir, s, std::string(l).substr(0, 13), 0x20, c, size, deleted);
        }
        // The zero filling also ends the listing: a first byte of 0 means no further entries.
        dir.resize(size_t(dirClusters) * v.ClusterBytes(), 0);
        for (uint32_t i = 0; i < dirClusters; ++i) {
            // Each cluster points to the next one and the last holds the end mark; the reserved
            // clusters are consecutive.
            v.fat[dirFirst + i] = i + 1 < dirClusters ? dirFirst + i + 1 : 0x0FFFFFFF;
            if (pwrite(v.fd, dir.data() + size_t(i) * v.ClusterBytes(), v.ClusterBytes(),
                       off_t(v.ClusterOffset(dirFirst + i))) != ssize_t(v.ClusterBytes()))
                return false;
        }
        AddEntry(root, shortName, "", 0x10, dirFirst, 0, false);
    }
    // The root: its first cluster, then as many more as it needs.
    const uint32_t rootClusters = uint32_t((root.size() + v.ClusterBytes() - 1) / v.ClusterBytes());
    root.resize(size_t(rootClusters) * v.ClusterBytes(), 0);
    uint32_t c = v.rootCluster;
    for (uint32_t i = 0; i < rootClusters; ++i) {
        // Further root clusters come after those of all folders, so the chain jumps from the
        // root's first cluster to the end of the used area. The label and 100 folders take 3232
        // bytes, which is one cluster.
        const uint32_t next = i + 1 < rootClusters ? v.nextFree++ : 0x0FFFFFFF;
        v.fat[c] = next;
        if (pwrite(v.fd, root.data() + size_t(i) * v.ClusterBytes(), v.ClusterBytes(), off_t(v.ClusterOffset(c))) !=
            ssize_t(v.ClusterBytes()))
            return false;
        c = next;
    }
    std::vector<uint8_t> raw(v.fat.size() * 4);
    for (size_t i = 0; i < v.fat.size(); ++i) Put32(raw.data() + i * 4, v.fat[i]);
    // Every copy of the table gets the same content, each fatSize sectors after the one before.
    for (uint32_t k = 0; k < v.fats; ++k)
        if (pwrite(v.fd, raw.data(), raw.size(), off_t((uint64_t(v.reserved) + uint64_t(k) * v.fatSize) * v.bps)) !=
            ssize_t(raw.size()))
            return false;
    ::close(v.fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 100;
    // atoi gives 0 for text that is not a number, so such arguments end here too, before the
    // division by folders.
    if (files <= 0 || folders <= 0) return 2;
    // The process number keeps the folders of simultaneous runs apart.
    const std::string dir = std::filesystem::temp_directory_path().string() + "/bench_fat_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string image = dir + "/fat32.img";

    auto t0 = Clock::now();
    if (!MakeImage(image, files, folders)) {
        std::fprintf(stderr, "could not make the image (mkfs.fat missing?)\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    auto t1 = Clock::now();
    std::printf("image: %d files in %d folders, made in %.2f s\n", files, folders, Seconds(t0, t1));

    TDriveInfo d;
    d.Drive = image;
    d.DriveSystem = dsFAT32;
    const int n = Drives.Add(d, false);
    IsAnalysing = true;
    t0 = Clock::now();
    FAT.AnalyseSystem(n);
    t1 = Clock::now();
    IsAnalysing = false;
    const double ours = Seconds(t0, t1);
    std::printf("analysis: %d entries found in %.3f s (%s)\n", Files.Count(), ours,
                Drives.List[size_t(n)].Analysed == aiFull ? "complete" : "INCOMPLETE");

    if (std::system("command -v fls >/dev/null 2>&1") == 0) {
        t0 = Clock::now();
        // Output goes to a file so its lines can be counted afterwards, outside the timed span;
        // writing that file is part of the measured time.
        const int rc = std::system(("fls -r -p '" + image + "' > '" + dir + "/fls.txt'").c_str());
        t1 = Clock::now();
        const double theirs = Seconds(t0, t1);
        // Stays "?" when the count cannot be read.
        std::string count = "?";
        if (FILE* p = popen(("wc -l < '" + dir + "/fls.txt'").c_str(), "r")) {
            char buf[64] = {};
            if (fgets(buf, sizeof buf, p)) count = std::string(buf, strcspn(buf, "\n"));
            pclose(p);
        }
        std::printf("fls -r -p: %s lines in %.3f s (exit %d)\n", count.c_str(), theirs, rc);
        // Below 1 means the analysis here was faster than fls.
        std::printf("ratio (analysis / fls): %.2f\n", theirs > 0 ? ours / theirs : 0.0);
    } else {
        std::printf("fls not installed: no comparison\n");
    }
    Drives.Clear();
    std::filesystem::remove_all(dir);
    return 0;
}
