// Analysing an NTFS volume of 100,000 files, beside the reference tool "fls -r -p" on the
// same image. Run by hand:  bench_ntfs [IMAGE]
// Without IMAGE, a volume is made in a temporary folder with mkntfs and the ntfsedit helper
// (tests/fixtures/ntfsedit.c, built here with gcc and libntfs-3g).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"

namespace {

constexpr long kFiles = 100000;

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    std::string image;
    std::string tmp;
    if (argc > 1) {
        image = argv[1];
    } else {
        char pattern[] = "/tmp/bench_ntfs.XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        tmp = pattern;
        image = tmp + "/bench.img";
        const std::string tool = tmp + "/ntfsedit";
        std::printf("making %ld files in %s ...\n", kFiles, image.c_str());
        if (Shell("gcc -O2 -w -o " + tool + " " DAVENSIL_SOURCE_DIR "/tests/fixtures/ntfsedit.c $(pkg-config --cflags --libs libntfs-3g)") != 0 ||
            Shell("truncate -s 1G " + image + " && mkntfs -F -Q -q -c 4096 -L BENCH " + image + " >/dev/null 2>&1") != 0 ||
            Shell(tool + " " + image + " populate / " + std::to_string(kFiles)) != 0) {
            std::fprintf(stderr, "cannot make the benchmark volume (gcc, ntfs-3g, ntfs-3g-dev needed)\n");
            return 1;
        }
    }
    struct stat st {};
    if (::stat(image.c_str(), &st) != 0) {
        std::fprintf(stderr, "no image %s\n", image.c_str());
        return 1;
    }

    TDriveInfo d;
    d.Drive = image;
    d.DriveSystem = dsNTFS;
    d.BytesPerSector = 512;
    d.SectorsCount = st.st_size / 512;
    Drives.List.push_back(d);
    Drives.Current = 0;
    int64_t pumps = 0;
    OnProcessMessages = [&] { ++pumps; };

    // Warm the page cache for both readers alike.
    Shell("cat " + image + " > /dev/null");
    IsAnalysing = true;
    const auto a0 = std::chrono::steady_clock::now();
    NTFS.AnalyseSystem(0);
    const auto a1 = std::chrono::steady_clock::now();
    IsAnalysing = false;
    const double ours = Seconds(a0, a1);
    std::printf("ours : %.3f s, %d entries found, %lld event pumps\n", ours, Files.Count(), (long long)pumps);

    const auto f0 = std::chrono::steady_clock::now();
    const int rc = Shell("fls -r -p " + image + " > /dev/null");
    const auto f1 = std::chrono::steady_clock::now();
    const double fls = Seconds(f0, f1);
    if (rc == 0) std::printf("fls  : %.3f s\nratio ours/fls: %.2f\n", fls, fls > 0 ? ours / fls : 0.0);
    else std::printf("fls not available (package sleuthkit)\n");
    if (!tmp.empty()) Shell("rm -rf " + tmp);
    return 0;
}
