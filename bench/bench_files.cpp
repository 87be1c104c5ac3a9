// Found-file list at scale: adds 1,000,000 entries in 10,000 folders (as an analysis does,
// through TFiles::Add with the folder index), lists every folder's children, then clears
// one of two drives. Prints entries per second, peak memory and bytes per entry.
// By default a folder's entries arrive together, as a file-system analysis reads them;
// the argument "scattered" sends every entry to another folder (the worst case of the
// folder index: each lookup is a binary search, each new folder an insertion).
// Usage: bench_files [grouped|scattered] [entries] [folders]
// Goals: adding faster than 2 million entries a second; under 300 bytes per entry beyond
// the name.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"

namespace {

long PeakKiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const bool scattered = argc > 1 && std::string(argv[1]) == "scattered";
    const int entries = argc > 2 ? std::atoi(argv[2]) : 1'000'000;
    const int folders = argc > 3 ? std::atoi(argv[3]) : 10'000;
    if (entries <= folders || folders <= 0) return 1;

    TDriveInfo drive;
    drive.DriveType = dtFixedVolume;
    Drives.List.push_back(drive);
    Drives.List.push_back(drive);
    const long baseKiB = PeakKiB();

    // Names stay within the string's own buffer (15 bytes), so the figure is "beyond the name".
    TFileInfo fi;
    TFiles::ClearInfo(fi, 0);
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < folders; ++f) {
        fi.blnFolder = true;
        fi.FirstCluster = 1000 + f;
        fi.strName = "dir" + std::to_string(f);
        Files.Add(fi, fcRootDir);
    }
    fi.blnFolder = false;
    const int files = entries - folders;
    for (int i = 0; i < files; ++i) {
        const int parent = scattered ? int((int64_t(i) * 7919) % folders) : int(int64_t(i) * folders / files);
        fi.FirstCluster = 2'000'000 + i;
        fi.aSize = i;
        fi.strName = "f" + std::to_string(i);
        fi.aDriveNumber = (i % 10 == 0) ? 1 : 0;  // a tenth on a second drive
        Files.Add(fi, 1000 + parent);
    }
    const double addSeconds = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    int64_t listed = 0, sizeSum = 0;
    for (int drv = 0; drv < 2; ++drv)
        for (int f = 0; f < folders; ++f)
            if (const auto* kids = Drives.FindParentClusterFiles(drv, 1000 + f))
                for (int64_t n : *kids) {
                    sizeSum += Files.List[size_t(n)].FileInfo.aSize;
                    ++listed;
                }
    const double listSeconds = Seconds(t0);
    const long peakKiB = PeakKiB();

    t0 = std::chrono::steady_clock::now();
    Files.Clear(1);
    const double clearSeconds = Seconds(t0);

    const double perEntry = double(peakKiB - baseKiB) * 1024.0 / entries;
    std::printf("entries added:        %d (%d folders, %s)\n", entries, folders, scattered ? "scattered" : "grouped");
    std::printf("add:                  %.3f s, %.0f entries/s\n", addSeconds, entries / addSeconds);
    std::printf("list children:        %.3f s, %lld entries listed (check %lld)\n", listSeconds,
                static_cast<long long>(listed), static_cast<long long>(sizeSum % 1000));
    std::printf("clear one drive:      %.3f s, %d entries left\n", clearSeconds, Files.Count());
    std::printf("sizeof(TFile):        %zu bytes\n", sizeof(TFile));
    std::printf("peak memory:          %ld KiB (%.1f bytes per entry, list and index)\n", peakKiB, perEntry);
    const bool ok = entries / addSeconds > 2e6 && perEntry < 300;
    std::printf("goals (>2M/s, <300 B/entry): %s\n", ok ? "met" : "NOT met");
    return 0;
}
