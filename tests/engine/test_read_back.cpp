// Reading found files back under the conditions the drive list really meets: plain and
// compressed images of FAT16, FAT32 and NTFS analysed while another drive is current and
// read again after a drive before them was removed; a deleted FAT32 file that starts right
// after a fragmented file; images cut short, whose files are saved with the bytes that exist
// and reported as incomplete.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "NtfsTestUtil.h"
#include "TestSupport.h"
#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

enum class Kind { FAT16, FAT32, NTFS };

const char* KindName(Kind k) { return k == Kind::FAT16 ? "FAT16" : k == Kind::FAT32 ? "FAT32" : "NTFS"; }

std::string Q(const std::string& s) { return ntfstest::Quote(s); }

// One file put on a test volume, and whether it is deleted afterwards.
struct Put {
    std::string Name;
    std::vector<uint8_t> Data;
    bool Deleted = false;
};

// The files of a test volume: text, random data, a file deleted at the end (its clusters
// stay free, so it reads back whole).
std::vector<Put> VolumeFiles(uint32_t seed) {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "line " + std::to_string(i) + " seed " + std::to_string(seed) + "\n";
    return {
        {"Text file.txt", std::vector<uint8_t>(text.begin(), text.end()), false},
        {"Big data.bin", testsupport::RandomBytes(300000, seed + 1), false},
        {"Middle.bin", testsupport::RandomBytes(70000, seed + 2), false},
        {"Gone file.bin", testsupport::RandomBytes(50000, seed + 3), true},
    };
}

bool HaveTools() { return imagetest::HaveFatTools() && testsupport::HaveTool("mdel") && ntfstest::HaveNtfsTools(); }

// FAT32 keeps a hint where the next free cluster is; mtools follows it. Forgetting it makes
// the next write start at the first free cluster (refilling a hole).
void ClearFat32Hint(const std::string& path, Kind kind) {
    if (kind != Kind::FAT32) return;
    testsupport::Run("printf '\\377\\377\\377\\377' | dd of=" + Q(path) + " bs=1 seek=1004 conv=notrunc status=none");
}

// Makes a volume of kind at path holding files. Fragmented: on FAT, "Big data.bin" keeps
// its first cluster but its chain leaves a gap after two clusters (another file stands
// there), so the twin of a plain volume has the same first clusters and other chains.
bool MakeVolume(Kind kind, const std::string& path, const std::vector<Put>& files, bool fragmented,
                const TempDir& dir, const std::string& ntfsEdit) {
    const std::string src = dir.file("src-" + std::to_string(std::hash<std::string>{}(path)));
    std::filesystem::create_directories(src);
    auto local = [&](const Put& p) {
        const std::string f = src + "/" + p.Name;
        WriteFile(f, p.Data);
        return f;
    };
    if (kind == Kind::NTFS) {
        if (ntfsEdit.empty() || !ntfstest::MakeImage(path, 16, 4096, 512, "READBACK")) return false;
        for (const Put& p : files)
            if (!ntfstest::CopyIn(path, local(p), "/" + p.Name)) return false;
        for (const Put& p : files)
            if (p.Deleted && !ntfstest::Edit(ntfsEdit, path, "rm " + Q("/" + p.Name))) return false;
        return true;
    }
    const std::string mk = kind == Kind::FAT16 ? "truncate -s 16M " + Q(path) + " && mkfs.fat -F 16 " + Q(path)
                                               : "truncate -s 40M " + Q(path) + " && mkfs.fat -F 32 -s 1 " + Q(path);
    if (testsupport::Run("rm -f " + Q(path) + " && " + mk + " >/dev/null 2>&1") != 0) return false;
    auto copy = [&](const std::string& local, const std::string& name) {
        return testsupport::Run("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(path) + " " + Q(local) + " " + Q("::/" + name) +
                   " >/dev/null 2>&1") == 0;
    };
    auto del = [&](const std::string& name) {
        return testsupport::Run("MTOOLS_SKIP_CHECK=1 mdel -i " + Q(path) + " " + Q("::/" + name) + " >/dev/null 2>&1") == 0;
    };
    for (const Put& p : files) {
        if (fragmented && p.Name == "Big data.bin") {
            // Two clusters' worth, a blocker after them, then the hole is refilled by the file.
            const std::string head = src + "/head";
            WriteFile(head, std::vector<uint8_t>(p.Data.begin(), p.Data.begin() + 4096));
            if (!copy(head, "head.bin") || !copy(local({"Blocker.bin", testsupport::RandomBytes(2048, 7), false}), "Blocker.bin"))
                return false;
            if (!del("head.bin")) return false;
            ClearFat32Hint(path, kind);
        }
        if (!copy(local(p), p.Name)) return false;
    }
    for (const Put& p : files)
        if (p.Deleted && !del(p.Name)) return false;
    return true;
}

// Empties the engine: drive list, found files, reader caches.
void ResetEngine() {
    imagetest::Session::Reset();
    Files.List.clear();
    Files.FoundCount = 0;
    NTFS.InvalidateCaches();
    FAT.InvalidateCaches();
    CloseDrive();
}

int Mount(const std::string& path) { return Drives.Mount(path) ? Drives.Count() - 1 : -1; }

void Analyse(int drive) {
    Drives.GetInfo(drive, true, false, false);
    IsAnalysing = true;
    AnalyseDrive(drive);
    IsAnalysing = false;
}

// Found files of a drive by name ("*" appended for deleted ones), folders and empty files left out.
std::map<std::string, int> FoundFiles(int drive) {
    std::map<std::string, int> out;
    for (int i = 0; i < Files.Count(); ++i) {
        const TFileInfo& f = Files.List[size_t(i)].FileInfo;
        if (f.aDriveNumber != drive || f.blnFolder || f.aSize <= 0 || f.FirstCluster == fcRootDir) continue;
        out.emplace(f.strName + (f.blnDeleted ? "*" : ""), i);
    }
    return out;
}

// A whole found file read in chunks of chunk bytes from offset from on (then the part before it).
std::vector<uint8_t> ReadWhole(int file, int64_t chunk, int64_t from = 0) {
    const TFile f = Files.List[size_t(file)];
    auto readRange = [&](int64_t a, int64_t b, std::vector<uint8_t>& out) {
        for (int64_t pos = a; pos < b;) {
            std::vector<uint8_t> part = ReadFileData(f, -1, pos, std::min(chunk, b - pos));
            if (part.empty()) return false;
            if (int64_t(part.size()) > b - pos) part.resize(size_t(b - pos));
            out.insert(out.end(), part.begin(), part.end());
            pos += int64_t(part.size());
        }
        return true;
    };
    std::vector<uint8_t> tail, head;
    if (!readRange(from, f.FileInfo.aSize, tail)) return {};
    if (!readRange(0, from, head)) return {};
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Bytes of every found file of a drive, read whole.
std::map<std::string, std::vector<uint8_t>> ReadAllFound(int drive) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& [name, i] : FoundFiles(drive)) out[name] = ReadWhole(i, 5000);
    return out;
}

// The images every case of the table reads: for each kind a volume A and its twin B (other
// content, on FAT other chains), each plain and compressed, with what reading each alone
// gives; and a compressed FAT12 image that stands as the other drive.
struct Images {
    TempDir Dir;
    std::string Decoy;
    struct Volume {
        std::string Plain, Compressed;
        std::string Disk, DiskCompressed;  // a disk image holding the volume 1 MiB in, no table
        std::vector<Put> Files;
        std::map<std::string, std::vector<uint8_t>> Reference;
    };
    std::map<std::pair<Kind, char>, Volume> Volumes;
    bool Ok = false;
    std::string Missing;  // why the images cannot be made here

    Images() {
        const std::string edit = ntfstest::BuildNtfsEdit(Dir.path());
        if (edit.empty()) {
            Missing = "gcc or libntfs-3g missing";
            return;
        }
        if (!imagetest::MakeFatImage(Dir.file("decoy.img"), 1440, Dir)) return;
        Decoy = Compress(Dir.file("decoy.img"), Dir.file("decoy.dsk"));
        if (Decoy.empty()) return;
        uint32_t seed = 100;
        for (Kind k : {Kind::FAT16, Kind::FAT32, Kind::NTFS}) {
            for (char twin : {'A', 'B'}) {
                Volume v;
                v.Files = VolumeFiles(seed += 10);
                v.Plain = Dir.file(std::string(KindName(k)) + twin + ".img");
                if (!MakeVolume(k, v.Plain, v.Files, twin == 'B' && k != Kind::NTFS, Dir, edit)) return;
                v.Compressed = Compress(v.Plain, Dir.file(std::string(KindName(k)) + twin + ".dsk"));
                if (v.Compressed.empty()) return;
                if (twin == 'A') {
                    std::vector<uint8_t> disk(1 << 20, 0);
                    const std::vector<uint8_t> volume = ReadFile(v.Plain);
                    disk.insert(disk.end(), volume.begin(), volume.end());
                    v.Disk = Dir.file(std::string(KindName(k)) + "-disk.img");
                    if (!WriteFile(v.Disk, disk)) return;
                    v.DiskCompressed = Compress(v.Disk, Dir.file(std::string(KindName(k)) + "-disk.dsk"));
                    if (v.DiskCompressed.empty()) return;
                }
                // What reading the plain image alone gives.
                ResetEngine();
                const int n = Mount(v.Plain);
                if (n < 0) return;
                Drives.Current = n;
                Analyse(n);
                v.Reference = ReadAllFound(n);
                Volumes[{k, twin}] = v;
            }
        }
        ResetEngine();
        Ok = true;
    }

    // The compressed .dsk of a plain image; empty on failure.
    static std::string Compress(const std::string& plain, const std::string& dsk) {
        ResetEngine();
        const int n = Mount(plain);
        if (n < 0) return {};
        Drives.CanSave = true;
        const auto r = Drives.Save(n, 0, int64_t(std::filesystem::file_size(plain) / 512), dsk, true);
        Drives.CanSave = false;
        ResetEngine();
        return r.Status == TDrives::TImageSaveStatus::Saved ? r.FileName : std::string();
    }
};

Images& Shared() {
    static std::unique_ptr<Images> images;
    if (!images) images = std::make_unique<Images>();
    return *images;
}

class ReadBack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTools()) GTEST_SKIP() << "mkfs.fat, mtools, mkntfs or ntfscp missing";
        if (!Shared().Missing.empty()) GTEST_SKIP() << Shared().Missing;
        ASSERT_TRUE(Shared().Ok);
        ResetEngine();
        e_Message[20] = "short: %s holds %s of %s";
    }
    void TearDown() override { ResetEngine(); }
    TempDir dir;
};

TEST_F(ReadBack, EveryFoundFileReadsTheSameWhateverDriveIsCurrentOrWasRemoved) {
    Images& img = Shared();
    for (Kind kind : {Kind::FAT16, Kind::FAT32, Kind::NTFS}) {
        for (bool compressed : {false, true}) {
            const auto& a = img.Volumes[{kind, 'A'}];
            const auto& b = img.Volumes[{kind, 'B'}];
            SCOPED_TRACE(std::string(KindName(kind)) + (compressed ? " compressed" : " plain"));
            // The reference holds every file put on the volume, as it was put there.
            for (const auto* v : {&a, &b}) {
                for (const Put& p : v->Files) {
                    auto it = v->Reference.find(p.Name + (p.Deleted ? "*" : ""));
                    ASSERT_NE(it, v->Reference.end()) << p.Name;
                    EXPECT_EQ(it->second, p.Data) << p.Name;
                }
            }
            const std::string pathA = compressed ? a.Compressed : a.Plain;
            const std::string pathB = compressed ? b.Compressed : b.Plain;

            // Another drive (a compressed image itself) is current while the volume is
            // analysed, read and saved.
            {
                SCOPED_TRACE("another drive current");
                ResetEngine();
                const int decoy = Mount(img.Decoy);
                const int n = Mount(pathA);
                ASSERT_GE(decoy, 0);
                ASSERT_GE(n, 0);
                Drives.Current = decoy;
                std::vector<std::string> prompts;
                OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
                    prompts.push_back(text);
                    return TPromptResult::Ok;
                };
                Analyse(n);
                OnPrompt = nullptr;
                // A whole image is not said to be short.
                EXPECT_EQ(prompts, std::vector<std::string>{});
                EXPECT_EQ(ReadAllFound(n), a.Reference);
                const auto found = FoundFiles(n);
                auto big = found.find("Big data.bin");
                ASSERT_NE(big, found.end());
                IsRecovering = true;
                EXPECT_EQ(SaveFile(Files.List[size_t(big->second)], dir.file("saved.bin")), TSaveFileResult::Saved);
                IsRecovering = false;
                EXPECT_EQ(ReadFile(dir.file("saved.bin")), a.Reference.at("Big data.bin"));
            }
            // The volume as a partition found by the partition search inside a disk image:
            // the found partition reads through the image, whatever drive is current.
            {
                SCOPED_TRACE("a partition found inside a disk image");
                ResetEngine();
                const int decoy = Mount(img.Decoy);
                const int disk = Mount(compressed ? a.DiskCompressed : a.Disk);
                ASSERT_GE(disk, 0);
                Drives.Current = decoy;
                const TDriveSystems systems = (1 << dsFAT16) | (1 << dsFAT32) | (1 << dsNTFS);
                Drives.Find(disk, 0, Drives.List[size_t(disk)].SectorsCount, systems);
                ASSERT_EQ(Drives.Count(), 3);
                const int part = 2;
                EXPECT_EQ(Drives.List[size_t(part)].FirstSector * 512, 1 << 20);
                Drives.Current = decoy;
                Analyse(part);
                EXPECT_EQ(ReadAllFound(part), a.Reference);
            }
            // Two volumes behind a third drive; the third is removed after both were read,
            // then both are read again, starting inside their files.
            {
                SCOPED_TRACE("a drive before them removed");
                ResetEngine();
                const int decoy = Mount(img.Decoy);
                const int na = Mount(pathA);
                const int nb = Mount(pathB);
                ASSERT_EQ(decoy, 0);
                ASSERT_EQ(na, 1);
                ASSERT_EQ(nb, 2);
                Drives.Current = decoy;
                Analyse(na);
                Analyse(nb);
                EXPECT_EQ(ReadAllFound(nb), b.Reference);
                EXPECT_EQ(ReadAllFound(na), a.Reference);
                // The last file read is A's big file, from its start to its end.
                auto foundA = FoundFiles(na);
                ASSERT_TRUE(foundA.count("Big data.bin"));
                EXPECT_EQ(ReadWhole(foundA.at("Big data.bin"), 65536), a.Reference.at("Big data.bin"));
                ASSERT_TRUE(Drives.Delete(decoy));
                ASSERT_EQ(Drives.Count(), 2);
                // B now has the number A had: its big file, read from its last bytes first
                // (where the read of A's big file stopped).
                const auto foundB = FoundFiles(1);
                ASSERT_TRUE(foundB.count("Big data.bin"));
                EXPECT_EQ(ReadWhole(foundB.at("Big data.bin"), 5000, 300000 - 100), b.Reference.at("Big data.bin"));
                for (const auto& [name, i] : foundB) {
                    const int64_t from = 9000 % Files.List[size_t(i)].FileInfo.aSize;
                    EXPECT_EQ(ReadWhole(i, 7000, from), b.Reference.at(name)) << name;
                }
                for (const auto& [name, i] : FoundFiles(0)) EXPECT_EQ(ReadWhole(i, 7000), a.Reference.at(name)) << name;
            }
        }
    }
}

// Where the first bytes of data stand in image; -1 when they do not.
int64_t OffsetIn(const std::vector<uint8_t>& image, const std::vector<uint8_t>& data) {
    const size_t n = std::min<size_t>(data.size(), 4096);
    auto it = std::search(image.begin(), image.end(), data.begin(), data.begin() + ptrdiff_t(n));
    return it == image.end() ? -1 : int64_t(it - image.begin());
}

TEST_F(ReadBack, DeletedFat32FileRightAfterAFragmentedFileSavesWhole) {
    // The layout the kernel and mtools both make: a one-cluster file X, the file B after it,
    // X deleted, a file C that fills X's cluster and continues after B, then B deleted.
    // B's first cluster follows C's first cluster, whose chain jumps past B. The volume has
    // more than 65,536 clusters, so a far cluster k * 65536 + B's is free as well.
    const std::string img = dir.file("frag.img");
    ASSERT_EQ(testsupport::Run("mkfs.fat -C -F 32 -s 1 -S 512 " + Q(img) + " 40960 >/dev/null 2>&1"), 0);
    const std::vector<uint8_t> x = testsupport::RandomBytes(512, 31), b = testsupport::RandomBytes(5000, 32),
                               c = testsupport::RandomBytes(3000, 33);
    WriteFile(dir.file("x"), x);
    WriteFile(dir.file("b"), b);
    WriteFile(dir.file("c"), c);
    const std::string m = "MTOOLS_SKIP_CHECK=1 ";
    ASSERT_EQ(testsupport::Run(m + "mcopy -i " + Q(img) + " " + Q(dir.file("x")) + " '::/First one.xyz'"), 0);
    ASSERT_EQ(testsupport::Run(m + "mcopy -i " + Q(img) + " " + Q(dir.file("b")) + " '::/Deleted after fragment.xyz'"), 0);
    ASSERT_EQ(testsupport::Run(m + "mdel -i " + Q(img) + " '::/First one.xyz'"), 0);
    ClearFat32Hint(img, Kind::FAT32);
    ASSERT_EQ(testsupport::Run(m + "mcopy -i " + Q(img) + " " + Q(dir.file("c")) + " '::/Fragmented.xyz'"), 0);
    ASSERT_EQ(testsupport::Run(m + "mdel -i " + Q(img) + " '::/Deleted after fragment.xyz'"), 0);

    const int n = Mount(img);
    ASSERT_EQ(n, 0);
    Analyse(n);
    const auto found = FoundFiles(n);
    ASSERT_TRUE(found.count("Fragmented.xyz"));
    ASSERT_TRUE(found.count("Deleted after fragment.xyz*"));
    const TFile fragmented = Files.List[size_t(found.at("Fragmented.xyz"))];
    TFile deleted = Files.List[size_t(found.at("Deleted after fragment.xyz*"))];
    const uint32_t first = uint32_t(fragmented.FileInfo.FirstCluster);
    // The layout is the one described: C's first cluster chains past B's first cluster.
    ASSERT_EQ(deleted.FileInfo.FirstCluster, int64_t(first) + 1);
    ASSERT_NE(FAT.GetNextCluster(n, first), first + 1);
    ASSERT_GT(TFAT::ClusterBound(Drives.List[size_t(n)]), 65536 + int64_t(first) + 1);

    FAT.ChangeFileFirstCluster(deleted.FileInfo);
    EXPECT_EQ(deleted.FileInfo.FirstClusters, std::vector<int64_t>{int64_t(first) + 1});
    EXPECT_EQ(deleted.FileInfo.FirstCluster, int64_t(first) + 1);
    IsRecovering = true;
    EXPECT_EQ(SaveFile(Files.List[size_t(found.at("Deleted after fragment.xyz*"))], dir.file("saved.xyz")),
              TSaveFileResult::Saved);
    EXPECT_EQ(SaveFile(fragmented, dir.file("fragmented.xyz")), TSaveFileResult::Saved);
    IsRecovering = false;
    EXPECT_EQ(ReadFile(dir.file("saved.xyz")), b);
    EXPECT_EQ(ReadFile(dir.file("fragmented.xyz")), c);

    // The Sleuth Kit gives the same bytes back for the deleted file.
    if (testsupport::HaveTool("fls") && testsupport::HaveTool("icat")) {
        const std::string listing = testsupport::RunOutput("fls " + Q(img));
        const size_t at = listing.find("Deleted after fragment.xyz");
        ASSERT_NE(at, std::string::npos) << listing;
        const size_t line = listing.rfind('\n', at) == std::string::npos ? 0 : listing.rfind('\n', at) + 1;
        const size_t star = listing.find("* ", line);
        const size_t colon = listing.find(':', line);
        ASSERT_TRUE(star < colon && colon < at) << listing;
        const std::string inode = listing.substr(star + 2, colon - star - 2);
        ASSERT_EQ(testsupport::Run("icat -r " + Q(img) + " " + inode + " > " + Q(dir.file("tsk.xyz"))), 0);
        EXPECT_EQ(ReadFile(dir.file("tsk.xyz")), ReadFile(dir.file("saved.xyz")));
    }
}

// One image cut short: made from a volume, cut at Cut bytes, read plain or compressed.
struct CutCase {
    const char* Name;
    Kind Volume;          // which of the shared volumes (FAT12 floppy when Floppy)
    bool Floppy;
    bool Compressed;
    int64_t CutAfterBig;  // cut this many bytes into "Big data.bin" (Floppy: the cut itself)
};

TEST_F(ReadBack, ImagesCutShortSaveOnlyTheBytesThatExistAndSaySo) {
    const CutCase cases[] = {
        {"FAT12 floppy cut to 33,000 bytes, every file deleted", Kind::FAT16, true, false, 33000},
        {"FAT32 cut inside a file", Kind::FAT32, false, false, 100000},
        {"FAT16 compressed, cut inside a file", Kind::FAT16, false, true, 100352},
        {"NTFS cut inside a file", Kind::NTFS, false, false, 100000},
        {"NTFS compressed, cut inside a file", Kind::NTFS, false, true, 100352},
    };
    Images& img = Shared();
    for (const CutCase& cc : cases) {
        SCOPED_TRACE(cc.Name);
        // The whole volume and the files on it.
        std::string full;
        std::vector<Put> files;
        if (cc.Floppy) {
            full = dir.file("floppy.img");
            files = VolumeFiles(900);
            files.pop_back();
            files.push_back({"Small one.bin", testsupport::RandomBytes(9000, 901), true});
            ASSERT_EQ(testsupport::Run("rm -f " + Q(full) + " && mkfs.fat -C -F 12 " + Q(full) + " 1440 >/dev/null 2>&1"), 0);
            for (Put& p : files) {
                p.Data.resize(std::min<size_t>(p.Data.size(), 120000));
                p.Deleted = true;
                WriteFile(dir.file("put"), p.Data);
                ASSERT_EQ(testsupport::Run("MTOOLS_SKIP_CHECK=1 mcopy -i " + Q(full) + " " + Q(dir.file("put")) + " " +
                              Q("::/" + p.Name)), 0);
            }
            for (const Put& p : files)
                ASSERT_EQ(testsupport::Run("MTOOLS_SKIP_CHECK=1 mdel -i " + Q(full) + " " + Q("::/" + p.Name)), 0);
        } else {
            full = img.Volumes[{cc.Volume, 'A'}].Plain;
            files = img.Volumes[{cc.Volume, 'A'}].Files;
        }
        const std::vector<uint8_t> whole = ReadFile(full);
        int64_t cut = cc.CutAfterBig;
        if (!cc.Floppy) {
            const Put* big = nullptr;
            for (const Put& p : files)
                if (p.Name == "Big data.bin") big = &p;
            ASSERT_NE(big, nullptr);
            const int64_t at = OffsetIn(whole, big->Data);
            ASSERT_GT(at, 0);
            cut = at + cc.CutAfterBig;
        }
        ASSERT_LT(cut, int64_t(whole.size()));
        const std::string cutPath = dir.file("cut" + std::to_string(&cc - cases) + ".img");
        ASSERT_TRUE(WriteFile(cutPath, std::vector<uint8_t>(whole.begin(), whole.begin() + cut)));
        std::string image = cutPath;
        if (cc.Compressed) {
            ASSERT_EQ(cut % 512, 0);
            image = Images::Compress(cutPath, dir.file("cut" + std::to_string(&cc - cases) + ".dsk"));
            ASSERT_FALSE(image.empty());
        }

        ResetEngine();
        std::vector<std::string> prompts;
        OnPrompt = [&](TPromptKind, TPromptButtons, const std::string&, const std::string& text) {
            prompts.push_back(text);
            return TPromptResult::Ok;
        };
        const int n = Mount(image);
        ASSERT_GE(n, 0);
        Drives.Current = n;
        Analyse(n);
        // The analysis says that the image ends before its volume does.
        EXPECT_TRUE(std::any_of(prompts.begin(), prompts.end(),
                                [](const std::string& t) { return t.rfind("short: ", 0) == 0; }))
            << "prompts: " << prompts.size();

        const std::string out = dir.file(std::string("out-") + KindName(cc.Volume) + (cc.Compressed ? "c" : "p"));
        std::filesystem::create_directories(out);
        const auto found = FoundFiles(n);
        IsRecovering = true;
        int k = 0;
        for (const auto& [name, i] : found) {
            const TFile f = Files.List[size_t(i)];
            const std::string target = out + "/" + std::to_string(k++);
            const TSaveFileResult r = SaveFile(f, target);
            struct stat st {};
            const int64_t written = ::stat(target.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
            // Never more than the file's size, and saved only when all of it is there.
            EXPECT_LE(written, f.FileInfo.aSize) << name;
            if (r == TSaveFileResult::Saved) {
                EXPECT_EQ(written, f.FileInfo.aSize) << name;
            }
            const Put* put = nullptr;
            for (const Put& p : files)
                if (p.Name + (p.Deleted ? "*" : "") == name) put = &p;
            if (!put) continue;
            const int64_t at = OffsetIn(whole, put->Data);
            ASSERT_GE(at, 0) << name;
            const int64_t readable = std::clamp<int64_t>(cut - at, 0, int64_t(put->Data.size()));
            if (readable == int64_t(put->Data.size())) {
                EXPECT_EQ(r, TSaveFileResult::Saved) << name;
                EXPECT_EQ(ReadFile(target), put->Data) << name;
            } else {
                EXPECT_EQ(r, TSaveFileResult::Incomplete) << name;
                EXPECT_EQ(ReadFile(target), std::vector<uint8_t>(put->Data.begin(), put->Data.begin() + readable))
                    << name;
            }
        }
        IsRecovering = false;
        // Every file put on the volume was found.
        for (const Put& p : files) EXPECT_TRUE(found.count(p.Name + (p.Deleted ? "*" : ""))) << p.Name;
    }
}

}  // namespace
