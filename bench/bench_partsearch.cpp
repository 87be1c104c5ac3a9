// The partition search over a disk image, timed.
//
// Usage: bench_partsearch [IMAGE]
//   the search over a 4 GiB sparse disk image (one FAT32 volume at 3 GiB when mkfs.fat is
//   there; default: a temporary image, removed afterwards), beside a plain read of the same
//   image in the same blocks.
// Usage: bench_partsearch --bad-sectors [COUNT [SLOW-MS]]
//   the search (quick pass, then every sector) over a 1 GiB sparse disk image with a FAT32
//   volume at an odd place, first clean, then with COUNT (default 3000) bad sectors
//   scattered over it, every request that touches one failing whole as fast as a read
//   does (as card readers, FUSE and network files fail), or after SLOW-MS milliseconds (as a
//   dying disk fails). Prints each run's time, the requests made and failed, and what was
//   found.
// Usage: bench_partsearch --bad-first-sector [GIB...]
//   the mount of sparse disk images (default 8 GiB and 1024 GiB) holding a FAT16 and a FAT32
//   volume after the first MiB, whose sector 0 cannot be read, as the window mounts one
//   (Mount Image: the image, then its volumes): per size, the reads made, the time and the
//   volumes listed. The reads do not grow with the disk's size.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/e_uDrives.h"
#include "engine/e_uFailures.h"
#include "engine/e_uGeneral.h"
#include "platform/pReadFaults.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

const TDriveSystems kAll = (1u << dsFAT12) | (1u << dsFAT16) | (1u << dsFAT32) | (1u << dsNTFS);

// One search over the whole image with faults set (empty: none); prints one line.
void SearchWithFaults(const std::string& path, const std::string& label, const std::string& faults) {
    Drives.Clear();
    CloseDrive();
    if (!Drives.Mount(path)) {
        std::printf("cannot mount %s\n", path.c_str());
        return;
    }
    const int disk = Drives.Count() - 1;
    const int64_t sectors = Drives.List[size_t(disk)].SectorsCount;
    davensil::platform::SetReadFaults(faults);
    TFailureReport failures;
    const auto t0 = std::chrono::steady_clock::now();
    {
        TFailureScope scope(failures);
        Drives.Find(disk, 0, sectors, kAll);
    }
    const double t = Seconds(t0);
    std::string found;
    for (int i = 0; i < Drives.Count(); ++i)
        if (Drives.IsFound(i)) found += " " + std::to_string(Drives.List[size_t(i)].FirstSector);
    std::printf("%-34s %8.2f s  %9llu requests  %8llu failed  %6lld sectors named unreadable  found at:%s\n",
                label.c_str(), t, (unsigned long long)davensil::platform::ReadRequests(),
                (unsigned long long)davensil::platform::InjectedReadFaults(), (long long)failures.UnreadSectors(),
                found.empty() ? " nothing" : found.c_str());
    davensil::platform::SetReadFaults("");
}

int BadSectors(int count, int slowMs) {
    char tmpl[] = "/tmp/davensil-bench-badsectors-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return 1;
    const std::string path = tmpl;
    const int64_t sectors = int64_t(1) << 21;  // 1 GiB
    if (ftruncate(fd, off_t(sectors * 512)) != 0) return 1;
    close(fd);
    // Neither on a track nor on a 1 MiB boundary: only the full pass finds it.
    const int64_t volumeAt = 1234567;
    const std::string mk = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -F 32 --offset " + std::to_string(volumeAt) + " '" +
                           path + "' 262144 >/dev/null 2>&1";
    if (std::system(mk.c_str()) != 0) std::printf("mkfs.fat not found: the image holds no volume\n");
    // Questions (the full pass after a quick pass that found something) are answered yes.
    OnPrompt = [](TPromptKind kind, TPromptButtons, const std::string&, const std::string&) {
        return kind == TPromptKind::Question ? TPromptResult::Yes : TPromptResult::Ok;
    };
    // Scattered sectors, none in the volume's first sectors, so that both runs find it.
    std::set<int64_t> bad;
    uint64_t x = 88172645463325252ull;
    while (int(bad.size()) < count) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const int64_t s = int64_t(x % uint64_t(sectors));
        if (s >= volumeAt - 8 && s < volumeAt + 64) continue;
        bad.insert(s);
    }
    std::string list;
    for (int64_t s : bad) list += (list.empty() ? "" : ",") + std::to_string(s);
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string mode = slowMs > 0 ? "slow:" + std::to_string(slowMs) + ":whole:" : "whole:";
    std::printf("image %s: 1 GiB, a FAT32 volume at sector %lld\n", path.c_str(), (long long)volumeAt);
    SearchWithFaults(path, "clean (cold page cache)", "");
    SearchWithFaults(path, std::to_string(count) + (slowMs > 0 ? " slowly" : " quickly") + " failing bad sectors",
                     name + "=" + mode + list);
    SearchWithFaults(path, "clean again", "");
    OnPrompt = nullptr;
    Drives.Clear();
    CloseDrive();
    unlink(path.c_str());
    return 0;
}

int BadFirstSector(std::vector<int64_t> gib) {
    if (gib.empty()) gib = {8, 1024};
    OnPrompt = [](TPromptKind, TPromptButtons, const std::string&, const std::string&) { return TPromptResult::Ok; };
    for (const int64_t g : gib) {
        char tmpl[] = "/tmp/davensil-bench-badfirst-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) return 1;
        const std::string path = tmpl;
        if (ftruncate(fd, off_t(g) << 30) != 0) return 1;
        close(fd);
        const std::string mk = "PATH=\"$PATH:/usr/sbin:/sbin\"; mkfs.fat -F 16 --offset 2048 '" + path +
                               "' 65536 >/dev/null 2>&1 && mkfs.fat -F 32 --offset 133120 '" + path +
                               "' 262144 >/dev/null 2>&1";
        if (std::system(mk.c_str()) != 0) std::printf("mkfs.fat not found: the image holds no volume\n");
        Drives.Clear();
        CloseDrive();
        const std::string name = path.substr(path.rfind('/') + 1);
        davensil::platform::SetReadFaults(name + "=0");
        TFailureReport failures;
        const auto t0 = std::chrono::steady_clock::now();
        int listed = 0;
        {
            TFailureScope scope(failures);
            TBadSectorMemory command;
            if (Drives.Mount(path)) listed = Drives.AddImagePartitions(Drives.Count() - 1);
        }
        const double t = Seconds(t0);
        std::printf("%6lld GiB, sector 0 bad: %7llu reads  %8.3f s  %d volume(s) listed\n", (long long)g,
                    (unsigned long long)davensil::platform::ReadRequests(), t, listed);
        davensil::platform::SetReadFaults("");
        Drives.Clear();
        CloseDrive();
        unlink(path.c_str());
    }
    OnPrompt = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bad-first-sector") {
        std::vector<int64_t> gib;
        for (int i = 2; i < argc; ++i) gib.push_back(std::max<int64_t>(1, std::atoll(argv[i])));
        return BadFirstSector(gib);
    }
    if (argc > 1 && std::string(argv[1]) == "--bad-sectors") {
        const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3000;
        const int slowMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
        return BadSectors(count, slowMs);
    }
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
    const auto t0 = std::chrono::steady_clock::now();
    Drives.Find(disk, 0, sectors, kAll);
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
