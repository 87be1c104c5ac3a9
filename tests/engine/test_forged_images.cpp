// Forged images of a few MiB whose fields claim far more than they hold: a volume of 2^36
// sectors with an MFT of 2^25 clusters, an MFT bitmap of 16 GiB, an attribute list naming
// 8,192 records that are not there, a file of 1 TiB past its runs, grain tables that all
// name one table, FAT directories that name each other, a FAT file of 4 GiB and one whose
// chain loops. Each is mounted, analysed and every file found is
// saved, as a user would, in a child process: the work must end, stay under 200 MB of
// memory and write no file larger than what the image holds for it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <functional>

#include "NtfsTestUtil.h"
#include "engine/e_uFAT.h"

using namespace ntfstest;

namespace {

constexpr int64_t kMaxPeakKiB = 200 * 1024;
constexpr unsigned kHangSeconds = 60;

struct Outcome {
    bool Ended = false;     // the child finished by itself
    int64_t PeakKiB = 0;    // its largest resident size
    double Seconds = 0;
    int64_t Listed = 0;     // files found
    int64_t Written = 0;    // bytes of the largest file saved
};

// The size of the largest file in a folder.
int64_t LargestIn(const std::string& dir) {
    int64_t largest = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            struct stat st {};
            const std::string p = dir + "/" + e->d_name;
            if (e->d_name[0] != '.' && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                largest = std::max<int64_t>(largest, st.st_size);
        }
        ::closedir(d);
    }
    return largest;
}

// Mounts the image, analyses it and saves every file found into Out, in a child process
// that is stopped after a minute; the child's peak memory, its time and the largest file it
// wrote come back.
Outcome AnalyseAndSave(const std::string& image, const std::string& out) {
    ::mkdir(out.c_str(), 0700);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(kHangSeconds);
        Drives.Clear();
        Drives.VMwares.clear();
        Files.List.clear();
        OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
        int64_t listed = 0;
        if (Drives.Mount(image)) {
            const int n = Drives.Count() - 1;
            Drives.Current = n;
            Drives.GetInfo(n, true, false, false);
            IsAnalysing = true;
            AnalyseDrive(n);
            IsAnalysing = false;
            IsRecovering = true;
            const std::vector<TFile> files = Files.List;
            for (size_t i = 0; i < files.size(); ++i) {
                if (files[i].FileInfo.blnFolder || files[i].FileInfo.FirstCluster < 0) continue;
                ++listed;
                SaveFile(files[i], out + "/" + std::to_string(i));
            }
            IsRecovering = false;
        }
        const int64_t report[1] = {listed};
        if (::write(fds[1], report, sizeof report) != sizeof report) _exit(3);
        _exit(0);
    }
    ::close(fds[1]);
    Outcome o;
    int64_t report[1] = {0};
    const bool got = ::read(fds[0], report, sizeof report) == sizeof report;
    ::close(fds[0]);
    int status = 0;
    struct rusage use {};
    ::wait4(pid, &status, 0, &use);
    o.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.Ended = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    o.PeakKiB = use.ru_maxrss;
    o.Listed = report[0];
    o.Written = LargestIn(out);
    return o;
}

// ---- FAT16 images: layout from the boot sector, entries and chains written by hand ----

struct FatLayout {
    int64_t Fat = 0, Fats = 0, FatSectors = 0, Root = 0, Data = 0, ClusterBytes = 0;
    int64_t ClusterAt(int64_t c) const { return Data * 512 + (c - 2) * ClusterBytes; }
};

FatLayout ReadLayout(const std::vector<uint8_t>& img) {
    FatLayout l;
    auto u16 = [&](size_t at) { return int64_t(img[at] | (img[at + 1] << 8)); };
    l.Fat = u16(14);
    l.Fats = img[16];
    l.FatSectors = u16(22);
    l.Root = l.Fat + l.Fats * l.FatSectors;
    l.Data = l.Root + u16(17) * 32 / 512;
    l.ClusterBytes = int64_t(img[13]) * 512;
    return l;
}

void SetFat(std::vector<uint8_t>& img, const FatLayout& l, int64_t c, uint16_t v) {
    for (int64_t f = 0; f < l.Fats; ++f) {
        const size_t at = size_t((l.Fat + f * l.FatSectors) * 512 + c * 2);
        img[at] = uint8_t(v);
        img[at + 1] = uint8_t(v >> 8);
    }
}

void PutEntry(std::vector<uint8_t>& img, size_t at, const char* name11, uint8_t attr, uint16_t cluster, uint32_t size) {
    std::memcpy(img.data() + at, name11, 11);
    img[at + 11] = attr;
    std::memset(img.data() + at + 12, 0, 14);
    img[at + 26] = uint8_t(cluster);
    img[at + 27] = uint8_t(cluster >> 8);
    Put32(img, at + 28, size);
}

// ---- NTFS: one attribute of one record, edited in place ----

// Applies Edit to the first attribute of the given type (unnamed) of the record at byte
// offset At of the image, and writes the record back protected. False when there is none.
bool EditAttribute(const std::string& img, int64_t at, int64_t size, uint32_t type,
                   const std::function<void(std::vector<uint8_t>&, const ntfs::TAttribute&)>& Edit) {
    std::vector<uint8_t> rec = ReadAt(img, at, size_t(size));
    ntfs::ApplyFixups(rec);
    const std::vector<ntfs::TAttribute> attrs = ntfs::ParseAttributes(rec);
    const ntfs::TAttribute* a = Find(attrs, type);
    if (!a) return false;
    Edit(rec, *a);
    Protect(rec);
    WriteAt(img, at, rec);
    return true;
}

// Sets the sizes of a non-resident attribute (allocated, real, initialized).
void SetSizes(std::vector<uint8_t>& rec, const ntfs::TAttribute& a, uint64_t bytes) {
    for (size_t off : {40u, 48u, 56u}) Put64(rec, a.Offset + off, bytes);
}

struct Forged {
    std::string Name;
    std::string Image;
    int64_t MaxWritten;    // what the image really holds for one file
    int64_t MinListed = 0;  // files that must still be found
};

}  // namespace

TEST(ForgedImages, AnalysingAndSavingStayWithinWhatTheImageHolds) {
    TempDir tmp;
    std::vector<Forged> cases;

    // NTFS: a volume of 8 MiB with one file of 60,000 bytes.
    if (HaveNtfsTools()) {
        const std::string base = tmp.file("ntfs.img");
        ASSERT_TRUE(MakeImage(base, 8, 1024, 512, "FORGED"));
        WriteFile(tmp.file("v.bin"), RandomBytes(60000, 7));
        ASSERT_TRUE(CopyIn(base, tmp.file("v.bin"), "/victim.bin"));
        const std::vector<uint8_t> boot = ReadAt(base, 0, 512);
        const int64_t clusterBytes = int64_t(boot[13]) * 512;
        int64_t mftCluster = 0;
        for (int i = 7; i >= 0; --i) mftCluster = mftCluster * 256 + boot[48 + size_t(i)];
        const int64_t mftAt = mftCluster * clusterBytes;
        const int64_t recordSize = 1024;
        auto copyOf = [&](const std::string& name) {
            const std::string p = tmp.file(name);
            WriteFile(p, ReadFile(base));
            return p;
        };
        auto setTotal = [&](const std::string& p, uint64_t sectors) {
            std::vector<uint8_t> b = ReadAt(p, 0, 512);
            Put64(b, 40, sectors);
            WriteAt(p, 0, b);
        };

        const std::string hugeMft = copyOf("ntfs-huge-mft.img");
        setTotal(hugeMft, uint64_t(1) << 36);
        ASSERT_TRUE(EditAttribute(hugeMft, mftAt, recordSize, ntfs::atData, [&](std::vector<uint8_t>& rec, const ntfs::TAttribute& a) {
            const uint32_t clusters = 1u << 25;
            ASSERT_LT(mftCluster, 32768);
            ASSERT_GE(a.Offset + a.Length - a.RunOffset, 8u);
            const size_t r = a.RunOffset;
            rec[r] = 0x24;  // 4-byte length, 2-byte offset
            Put32(rec, r + 1, clusters);
            rec[r + 5] = uint8_t(mftCluster);
            rec[r + 6] = uint8_t(mftCluster >> 8);
            rec[r + 7] = 0;
            Put64(rec, a.Offset + 24, clusters - 1);
            SetSizes(rec, a, uint64_t(clusters) * uint64_t(clusterBytes));
        }));
        cases.push_back({"NTFS volume of 2^36 sectors, MFT run of 2^25 clusters", hugeMft, 8 << 20});

        const std::string hugeBitmap = copyOf("ntfs-huge-bitmap.img");
        setTotal(hugeBitmap, uint64_t(1) << 40);
        if (EditAttribute(hugeBitmap, mftAt, recordSize, ntfs::atBitmap, [&](std::vector<uint8_t>& rec, const ntfs::TAttribute& a) {
                if (a.NonResident) SetSizes(rec, a, uint64_t(16) << 30);
            }))
            cases.push_back({"NTFS MFT bitmap of 16 GiB", hugeBitmap, 8 << 20});

        // The victim's record: found through the engine's own map.
        AddImageDrive(base);
        Analyse(0);
        const TFile* victim = FindPath(Paths(0), "victim.bin", false);
        ASSERT_NE(victim, nullptr);
        int64_t victimSector = 0;
        ASSERT_TRUE(TNTFS::GetMFTRecordSector(Drives.List[0], victim->FileInfo.FirstCluster, false, victimSector));
        ASSERT_TRUE(NTFS.GetDriveInfo(Drives.List[0], true, false));
        const std::vector<uint8_t> used = Drives.List[0].NTFSInfo.ClustersUsage;
        Drives.Clear();
        Files.List.clear();

        // The victim's record gets an attribute list of 8,192 entries (in 256 free clusters)
        // that name records the volume does not have: the walk ends, the file stays listed.
        const int64_t listClusters = 256, totalClusters = int64_t(used.size()) * 8;
        int64_t listAt = -1;
        for (int64_t c = totalClusters / 2; listAt < 0 && c + listClusters < totalClusters - 16; ++c) {
            int64_t k = 0;
            while (k < listClusters && !((used[size_t((c + k) / 8)] >> ((c + k) % 8)) & 1)) ++k;
            if (k == listClusters) listAt = c;
            else c += k;
        }
        ASSERT_GE(listAt, 0);
        const std::string attrList = copyOf("ntfs-attribute-list.img");
        std::vector<uint8_t> entries(size_t(listClusters * clusterBytes), 0);
        for (size_t i = 0; i < 8192; ++i) {
            const size_t e = i * 32;
            Put32(entries, e, ntfs::atData);
            entries[e + 4] = 32;
            Put64(entries, e + 16, 100000 + i);
        }
        WriteAt(attrList, listAt * clusterBytes, entries);
        {
            std::vector<uint8_t> rec = ReadAt(attrList, victimSector * 512, size_t(recordSize));
            ntfs::ApplyFixups(rec);
            const size_t end = size_t(rec[24] | (rec[25] << 8)) - 8;  // the end marker
            ASSERT_EQ(rec[end], 0xFF);
            ASSERT_LT(end + 72 + 8, rec.size() - 16);
            std::fill(rec.begin() + end, rec.begin() + end + 80, 0);
            Put32(rec, end, ntfs::atAttributeList);
            Put32(rec, end + 4, 72);
            rec[end + 8] = 1;       // non-resident
            rec[end + 10] = 0x40;   // name offset
            Put64(rec, end + 24, uint64_t(listClusters - 1));
            rec[end + 32] = 64;     // run list offset
            ntfs::TAttribute list;
            list.Offset = uint32_t(end);
            SetSizes(rec, list, uint64_t(listClusters * clusterBytes));
            rec[end + 64] = 0x32;   // 2-byte length, 3-byte offset
            rec[end + 65] = uint8_t(listClusters);
            rec[end + 66] = uint8_t(listClusters >> 8);
            rec[end + 67] = uint8_t(listAt);
            rec[end + 68] = uint8_t(listAt >> 8);
            rec[end + 69] = uint8_t(listAt >> 16);
            Put32(rec, end + 72, 0xFFFFFFFF);
            Put32(rec, 24, uint32_t(end + 72 + 8));
            Protect(rec);
            WriteAt(attrList, victimSector * 512, rec);
        }
        const Outcome clean = AnalyseAndSave(base, tmp.file("clean-out"));
        ASSERT_TRUE(clean.Ended);
        cases.push_back({"NTFS attribute list naming 8,192 missing records", attrList, 8 << 20, clean.Listed});

        const std::string hugeFile = copyOf("ntfs-huge-file.img");
        ASSERT_TRUE(EditAttribute(hugeFile, victimSector * 512, recordSize, ntfs::atData,
                                  [&](std::vector<uint8_t>& rec, const ntfs::TAttribute& a) {
                                      ASSERT_TRUE(a.NonResident);
                                      SetSizes(rec, a, uint64_t(1) << 40);
                                  }));
        cases.push_back({"NTFS file of 1 TiB past its runs", hugeFile, 8 << 20});
    }

    // VMware: a sparse extent of 4 MiB whose grain directory names one grain table, whose
    // entries alternate between one allocated grain and none.
    {
        const int64_t tables = 1 << 20, perTable = 512, grainSize = 8;
        const int64_t gdSector = 1, gtSector = 1 + tables * 4 / 512, grainSector = gtSector + perTable * 4 / 512;
        std::vector<uint8_t> v(size_t((grainSector + grainSize) * 512), 0);
        std::memcpy(v.data(), "KDMV", 4);
        Put32(v, 4, 1);                                                // version
        Put32(v, 8, 1);                                                // flags: newline test
        Put64(v, 12, uint64_t(tables * perTable * grainSize));         // capacity
        Put64(v, 20, uint64_t(grainSize));
        Put32(v, 44, uint32_t(perTable));
        Put64(v, 56, uint64_t(gdSector));
        Put64(v, 64, uint64_t(grainSector));                           // overhead
        v[73] = '\n', v[74] = ' ', v[75] = '\r', v[76] = '\n';
        for (int64_t t = 0; t < tables; ++t) Put32(v, size_t(gdSector * 512 + t * 4), uint32_t(gtSector));
        for (int64_t e = 0; e < perTable; e += 2) Put32(v, size_t(gtSector * 512 + e * 4), uint32_t(grainSector));
        const std::string p = tmp.file("shared-tables.vmdk");
        WriteFile(p, v);
        cases.push_back({"VMware grain directory naming one table", p, int64_t(v.size())});
    }

    // FAT16 of 8 MiB with 512-byte clusters.
    if (HaveTool("mkfs.fat")) {
        const std::string base = tmp.file("fat.img");
        ASSERT_EQ(testsupport::Run("mkfs.fat -C -F 16 -s 1 -n FORGED '" + base + "' 8192 >/dev/null 2>&1"), 0);
        const std::vector<uint8_t> clean = ReadFile(base);
        const FatLayout l = ReadLayout(clean);
        ASSERT_EQ(l.ClusterBytes, 512);
        const size_t root = size_t(l.Root * 512);
        auto save = [&](const std::string& name, const std::vector<uint8_t>& img, const std::string& what) {
            const std::string p = tmp.file(name);
            WriteFile(p, img);
            cases.push_back({what, p, int64_t(img.size())});
        };

        std::vector<uint8_t> web = clean;
        const int64_t chain = 2000;
        PutEntry(web, root, "WEB        ", 0x10, 3, 0);
        for (int64_t c = 3; c < 3 + chain; ++c) {
            SetFat(web, l, c, c + 1 < 3 + chain ? uint16_t(c + 1) : 0xFFFF);
            const size_t at = size_t(l.ClusterAt(c));
            PutEntry(web, at, ".          ", 0x10, uint16_t(c), 0);
            PutEntry(web, at + 32, "..         ", 0x10, 0, 0);
            for (int k = 0; k < 14; ++k) {
                char name[12];
                snprintf(name, sizeof name, "D%02d%06d  ", k, int(c));
                PutEntry(web, at + 64 + size_t(k) * 32, name, 0x10, uint16_t(3 + (c * 7 + k * 131) % chain), 0);
            }
        }
        save("fat-web.img", web, "FAT directories of 2,000 clusters naming each other");

        for (bool deleted : {false, true}) {
            std::vector<uint8_t> big = clean;
            PutEntry(big, root, deleted ? "\xE5IG     BIN" : "BIG     BIN", 0x20, 3, 0xFFFFFFFFu);
            if (!deleted) SetFat(big, l, 3, 0xFFFF);
            save(deleted ? "fat-big-deleted.img" : "fat-big.img", big,
                 deleted ? "deleted FAT file of 4 GiB" : "FAT file of 4 GiB");
        }

        std::vector<uint8_t> loop = clean;
        PutEntry(loop, root, "LOOP    BIN", 0x20, 5, 1 << 20);
        SetFat(loop, l, 5, 6);
        SetFat(loop, l, 6, 5);
        std::memset(loop.data() + l.ClusterAt(5), 'A', 512);
        std::memset(loop.data() + l.ClusterAt(6), 'B', 512);
        const std::string p = tmp.file("fat-loop.img");
        WriteFile(p, loop);
        cases.push_back({"FAT file whose chain loops", p, 2 * 512});
    }

    ASSERT_FALSE(cases.empty());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Forged& c = cases[i];
        const Outcome o = AnalyseAndSave(c.Image, tmp.file("out" + std::to_string(i)));
        EXPECT_TRUE(o.Ended) << c.Name << ": did not end within " << kHangSeconds << " s";
        EXPECT_LT(o.PeakKiB, kMaxPeakKiB) << c.Name;
        EXPECT_LE(o.Written, c.MaxWritten) << c.Name;
        EXPECT_GE(o.Listed, c.MinListed) << c.Name;
        std::printf("%-58s %6.2f s %7lld KiB  %lld files, largest %lld bytes\n", c.Name.c_str(), o.Seconds,
                    (long long)o.PeakKiB, (long long)o.Listed, (long long)o.Written);
    }
}
