// Drives the engine without a window on an image file.
//
//   davensil_cli analyse IMAGE          mount, analyse every partition, one line per found
//                                       entry: path, size, deleted, prognosis, first cluster
//   davensil_cli carve IMAGE OUTDIR     deep analysis, save every carved file
//   davensil_cli recover IMAGE OUTDIR   save every found file with its folders
//   davensil_cli partitions [--quick] IMAGE
//                                       search the whole image for lost FAT and NTFS
//                                       partitions (quick pass, then every sector; with
//                                       --quick the quick pass alone, as when the question
//                                       after it is answered No, which also tests the track
//                                       and 1 MiB boundaries no partition found covers, as
//                                       on a disk whose table was wiped), one line per partition:
//                                       start sector, sector count (512-byte sectors),
//                                       file system
//
// Each prints its elapsed time and entries per second on standard error; exit 0 when the
// image was read and (for carve and recover) every file was saved whole. A file whose
// source ends before it does is saved with the bytes that exist and named as incomplete.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: davensil_cli analyse IMAGE\n"
                 "       davensil_cli carve IMAGE OUTDIR\n"
                 "       davensil_cli recover IMAGE OUTDIR\n"
                 "       davensil_cli partitions [--quick] IMAGE\n");
}

// The drives to work on: the image itself when it holds a file system, else one virtual
// partition per partition of its table.
std::vector<int> MountImage(const std::string& image) {
    std::vector<int> out;
    if (!Drives.Mount(image)) return out;
    const int n = Drives.Count() - 1;
    Drives.Current = n;
    Drives.GetInfo(n, true, false, false);
    if (Drives.CanBeAnalysed(n)) {
        out.push_back(n);
        return out;
    }
    TPartitionNode root;
    if (!ReadPartitionTable(image, root, 512, n)) return out;
    std::vector<TPartInfo> parts;
    FillPartitions(root, 0, 0, parts);
    for (const TPartInfo& p : parts) {
        const int v = Drives.CreateVirtual(n, int64_t(p.RelativeSector), int64_t(p.SectorCount));
        if (v >= 0 && Drives.CanBeAnalysed(v)) out.push_back(v);
    }
    return out;
}

// Folder paths of one drive's found entries, built from their parent clusters. Found trees
// may loop: a walk never visits an entry twice.
class PathBuilder {
public:
    explicit PathBuilder(int drive) {
        for (int i = 0; i < Files.Count(); ++i) {
            const TFileInfo& f = Files.List[size_t(i)].FileInfo;
            if (f.aDriveNumber == drive && f.blnFolder && f.FirstCluster != fcRootDir && !folders_.count(f.FirstCluster))
                folders_[f.FirstCluster] = i;
        }
    }
    // The folder names from the drive's root down to the entry, the entry's own last.
    std::vector<std::string> Parts(int file) const {
        std::vector<std::string> parts;
        std::set<int> seen;
        int cur = file;
        while (seen.insert(cur).second) {
            const TFile& f = Files.List[size_t(cur)];
            parts.insert(parts.begin(), f.FileInfo.strName);
            if (f.ParentCluster == fcRootDir || f.ParentCluster == -1) break;
            auto it = folders_.find(f.ParentCluster);
            if (it == folders_.end()) break;
            cur = it->second;
        }
        return parts;
    }

private:
    std::unordered_map<int64_t, int> folders_;
};

// A found name made safe as one path component below the output folder.
std::string SafeName(const std::string& name) {
    std::string s = ReplaceInvalidChars(name, '_');
    if (!IsValidFileName(s)) s = "_" + s;
    if (!IsValidFileName(s)) s = "_";
    return ShortenFileName(s);
}

double Seconds(std::chrono::steady_clock::time_point t0);

// The partition search over the whole image, as Find Partitions runs it with every file
// system chosen and the full pass asked for (Quick: the quick pass alone); the partitions
// it found.
int FindPartitions(const std::string& image, bool Quick) {
    if (!Drives.Mount(image)) {
        std::fprintf(stderr, "%s: cannot be mounted\n", image.c_str());
        return 1;
    }
    const int disk = Drives.Count() - 1;
    const TDriveInfo& d = Drives.List[size_t(disk)];
    const int64_t per512 = d.BytesPerSector > 512 ? d.BytesPerSector / 512 : 1;
    const int64_t sectors = Drives.GetSize(disk, false) / 512;
    const TDriveSystems all = (1u << dsFAT12) | (1u << dsFAT16) | (1u << dsFAT32) | (1u << dsNTFS);
    if (Quick) {
        // The quick pass alone, also when it finds nothing (the full pass would then
        // follow), with the boundaries where wiped tables had their partitions.
        Drives.CanSearch = true;
        Drives.QuickFind(disk, all, d.FirstSector * per512, sectors, true);
        Drives.CanSearch = false;
    } else {
        // The question after the quick pass: answered yes.
        OnPrompt = [](TPromptKind kind, TPromptButtons, const std::string&, const std::string& text) {
            if (kind != TPromptKind::Question && !text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
            return kind == TPromptKind::Question ? TPromptResult::Yes : TPromptResult::Ok;
        };
        // The full pass reports its progress from its first block on: its time is told apart.
        std::chrono::steady_clock::time_point fullStart{};
        Drives.OnFindProgressChanged = [&fullStart](double) {
            if (fullStart == std::chrono::steady_clock::time_point{}) fullStart = std::chrono::steady_clock::now();
        };
        Drives.Find(disk, d.FirstSector * per512, sectors, all);
        Drives.OnFindProgressChanged = nullptr;
        if (fullStart != std::chrono::steady_clock::time_point{})
            std::fprintf(stderr, "full pass: %.3f s\n", Seconds(fullStart));
    }
    for (int n = 0; n < Drives.Count(); ++n) {
        if (!Drives.IsFound(n)) continue;
        const int64_t bytes = Drives.GetSize(n, false);
        const TDriveInfo& p = Drives.List[size_t(n)];
        const int64_t k = p.BytesPerSector > 512 ? p.BytesPerSector / 512 : 1;
        std::printf("%lld\t%lld\t%s\n", (long long)(p.FirstSector * k), (long long)(bytes / 512),
                    Drives.GetSystemNameBySystem(n, true).c_str());
    }
    return 0;
}

bool IsSaveable(const TFileInfo& f) { return !f.blnFolder && f.FirstCluster != fcRootDir && f.FirstCluster >= 0; }

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int SaveAll(const std::vector<int>& drives, const std::string& outDir, bool carvedOnly) {
    int failed = 0, saved = 0, incomplete = 0;
    IsRecovering = true;
    for (int d : drives) {
        const PathBuilder paths(d);
        const std::string driveDir = outDir + "/" + SafeName(Drives.List[size_t(d)].DriveLetter.empty()
                                                                  ? "drive" + std::to_string(d)
                                                                  : Drives.List[size_t(d)].DriveLetter + "-" + std::to_string(d));
        std::set<std::string> used;
        for (int i = 0; i < Files.Count(); ++i) {
            const TFile& f = Files.List[size_t(i)];
            if (f.FileInfo.aDriveNumber != d || !IsSaveable(f.FileInfo)) continue;
            if (carvedOnly != f.FileInfo.aDeepAnalyse) continue;
            std::string rel;
            for (const std::string& p : paths.Parts(i)) rel += "/" + SafeName(p);
            std::string target = driveDir + rel;
            // Two found entries of one name (an existing and a deleted one): "name (2).ext".
            for (int k = 2; !used.insert(target).second; ++k) {
                const std::string base = driveDir + rel;
                const size_t dot = base.rfind('.');
                const size_t slash = base.rfind('/');
                target = (dot != std::string::npos && dot > slash)
                             ? base.substr(0, dot) + " (" + std::to_string(k) + ")" + base.substr(dot)
                             : base + " (" + std::to_string(k) + ")";
            }
            switch (SaveFile(f, target)) {
                case TSaveFileResult::Saved:
                    ++saved;
                    break;
                case TSaveFileResult::Incomplete:
                    ++incomplete;
                    std::fprintf(stderr, "incomplete %s\n", target.c_str());
                    break;
                default:
                    ++failed;
                    std::fprintf(stderr, "cannot save %s\n", target.c_str());
                    break;
            }
        }
    }
    IsRecovering = false;
    std::fprintf(stderr, "%d saved, %d incomplete, %d failed\n", saved, incomplete, failed);
    return failed == 0 && incomplete == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A verb it does not know, or missing arguments: the usage and status 2, before any work.
    const std::string cmd = argc > 1 ? argv[1] : "";
    const bool quick = cmd == "partitions" && argc > 2 && std::string(argv[2]) == "--quick";
    if (quick) {
        for (int i = 2; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
    }
    const int wanted = cmd == "analyse" || cmd == "partitions" ? 3 : (cmd == "carve" || cmd == "recover") ? 4 : 0;
    if (wanted == 0 || argc != wanted) {
        if (wanted == 0 && !cmd.empty()) std::fprintf(stderr, "davensil_cli: unknown verb \"%s\"\n", cmd.c_str());
        Usage();
        return 2;
    }
    const std::string image = argv[2];
    // Names of pseudo folders (lost and found, carved files) come from the language texts.
    LoadLanguage("English");
    OnPrompt = [](TPromptKind kind, TPromptButtons, const std::string&, const std::string& text) {
        if (kind != TPromptKind::Question && !text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
        return TPromptResult::Ok;
    };
    const auto t0 = std::chrono::steady_clock::now();
    if (cmd == "partitions") {
        const int rc = FindPartitions(image, quick);
        std::fprintf(stderr, "%.3f s\n", Seconds(t0));
        return rc;
    }
    const std::vector<int> drives = MountImage(image);
    if (drives.empty() && cmd != "carve") {
        std::fprintf(stderr, "%s: no FAT or NTFS file system found\n", image.c_str());
        return 1;
    }
    int rc = 0;
    if (cmd == "carve") {
        if (Drives.Count() == 0) {
            std::fprintf(stderr, "%s: cannot be mounted\n", image.c_str());
            return 1;
        }
        const int d = Drives.Count() - 1;
        IsAnalysing = true;
        DeepAnalyseDrive(d);
        IsAnalysing = false;
        rc = SaveAll({d}, argv[3], true);
    } else {
        for (int d : drives) {
            IsAnalysing = true;
            AnalyseDrive(d);
            IsAnalysing = false;
        }
        if (cmd == "analyse") {
            for (int d : drives) {
                const PathBuilder paths(d);
                for (int i = 0; i < Files.Count(); ++i) {
                    const TFileInfo& f = Files.List[size_t(i)].FileInfo;
                    if (f.aDriveNumber != d || f.FirstCluster == fcRootDir) continue;
                    std::string path;
                    for (const std::string& p : paths.Parts(i)) path += "/" + p;
                    std::printf("%s\t%lld\t%d\t%d\t%lld\n", path.c_str(), (long long)f.aSize, f.blnDeleted ? 1 : 0,
                                f.intPrognosis, (long long)f.FirstCluster);
                }
            }
        } else {
            rc = SaveAll(drives, argv[3], false);
        }
    }
    const double s = Seconds(t0);
    std::fprintf(stderr, "%.3f s, %d entries, %.0f entries/s\n", s, Files.Count(), s > 0 ? Files.Count() / s : 0.0);
    return rc;
}
