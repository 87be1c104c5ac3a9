// The partition search over a 4 GiB sparse disk image (one FAT32 volume at 3 GiB when
// mkfs.fat is there), beside a plain read of the same image in the same blocks.
// Usage: bench_partsearch [IMAGE]   (default: a temporary sparse image, removed afterwards)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}
}  // namespace

int main(int argc, char** argv) {
    std::string path;
    bool made = false;
    if (argc > 1) {
        path = argv[1];
    } else {
        char tmpl[] = "/tmp/davensil-bench-partsearch-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) return 1;
        path = tmpl;
        made = true;
        if (ftruncate(fd, off_t(4) << 30) != 0) return 1;
        close(fd);
        const std::string mk = "mkfs.fat -F 32 --offset " + std::to_string((3ll << 30) / 512) + " '" + path +
                               "' 65536 >/dev/null 2>&1";
        if (std::system(mk.c_str()) != 0) std::printf("mkfs.fat not found: the image holds no volume\n");
    }
    if (!Drives.Mount(path)) {
        std::printf("cannot mount %s\n", path.c_str());
        return 1;
    }
    const int disk = Drives.Count() - 1;
    const int64_t sectors = Drives.List[size_t(disk)].SectorsCount;
    const double mb = double(sectors) * 512 / 1e6;

    // Plain read in the search's blocks of 128 sectors: once untimed to bring the image into
    // the page cache, then once before and once after the search (the faster one counts),
    // so that neither gains from running second.
    constexpr int kStep = 128;
    std::vector<uint8_t> buf(kStep * 512);
    uint64_t sum = 0;
    auto plainRead = [&] {
        const auto t = std::chrono::steady_clock::now();
        for (int64_t s = 0; s < sectors; s += kStep) {
            ReadSectors(path, uint64_t(s), kStep, buf.data(), 512, disk);
            sum += buf[0];
        }
        return Seconds(t);
    };
    plainRead();
    const double tRead1 = plainRead();

    // The search: nothing starts at sector 0, so the quick pass ends at once and the full
    // pass tests every sector.
    const TDriveSystems all = (1u << dsFAT12) | (1u << dsFAT16) | (1u << dsFAT32) | (1u << dsNTFS);
    const auto t0 = std::chrono::steady_clock::now();
    Drives.Find(disk, 0, sectors, all);
    const double tFind = Seconds(t0);
    const double tRead = std::min(tRead1, plainRead());

    std::printf("image %s: %.0f MB, %d partition(s) found\n", path.c_str(), mb, int(Drives.FoundCount));
    for (int i = disk + 1; i < Drives.Count(); ++i)
        std::printf("  found at sector %lld\n", static_cast<long long>(Drives.List[size_t(i)].FirstSector));
    std::printf("plain read:       %8.1f MB/s (%.2f s)\n", mb / tRead, tRead);
    std::printf("partition search: %8.1f MB/s (%.2f s)\n", mb / tFind, tFind);
    if (sum == 12345) std::printf(" \n");
    CloseDrive();
    if (made) unlink(path.c_str());
    return 0;
}
