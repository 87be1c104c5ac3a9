// Speed of disk images: saving a drive plain and compressed, reading a compressed image
// back, and (when qemu-img is at hand) mounting and reading a sparse VMware disk.
// Usage: bench_images [MiB] (default 256). Prints MB/s and the compressed size.
#include <sys/stat.h>
#include <unistd.h>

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

// Reads the sectors in order, step at a time, and returns the elapsed seconds. The last read is
// shortened when sectors is not a multiple of step. The number must be the index the mounted image
// has in the drive list.
double ReadBack(const std::string& path, int64_t sectors, int number, int step = 256) {
    std::vector<uint8_t> buf(size_t(step) * 512);
    const auto t0 = std::chrono::steady_clock::now();
    for (int64_t s = 0; s < sectors; s += step)
        ReadSectors(path, uint64_t(s), int(std::min<int64_t>(step, sectors - s)), buf.data(), 512, number);
    return Seconds(t0);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is then raised to 1 MiB.
    const int64_t mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;
    const int64_t bytes = mib << 20;
    // A writable array, because mkdtemp puts the final name in place of the X characters.
    char dirTmpl[] = "/tmp/davensil-bench-images-XXXXXX";
    if (!mkdtemp(dirTmpl)) return 1;
    const std::string dir = dirTmpl;
    const std::string src = dir + "/source.raw";

    // A source like a used disk: text-like data, empty space and incompressible data.
    {
        FILE* f = std::fopen(src.c_str(), "wb");
        if (!f) return 1;
        std::vector<uint8_t> block(1 << 20);
        // Carried on from block to block, so the random parts differ from each other, while the
        // fixed start gives the same source on every run.
        uint32_t seed = 1;
        for (int64_t m = 0; m < mib; ++m) {
            // The kind changes every MiB in a cycle of four: 256 MiB gives 128 of text, 64 of
            // zeros and 64 of random bytes. The shares are exact only for multiples of 4.
            const int kind = int(m % 4);
            for (size_t i = 0; i < block.size(); ++i) {
                // The phrase has 20 characters, so the index stays clear of its terminating zero;
                // adding m shifts the phrase from block to block.
                if (kind == 0 || kind == 1) block[i] = uint8_t("the quick brown fox "[(i + size_t(m)) % 20]);
                else if (kind == 2) block[i] = 0;
                else block[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
            }
            std::fwrite(block.data(), 1, block.size(), f);
        }
        // Closing flushes the buffered data, so the mount below sees the complete file.
        std::fclose(f);
    }
    // Mount order matters: the calls below use fixed numbers, 0 for this source, 1 for the
    // compressed image and 2 for the VMware disk.
    if (!Drives.Mount(src)) return 1;
    Drives.CanSave = true;
    const int64_t sectors = bytes / 512;

    auto t0 = std::chrono::steady_clock::now();
    auto r = Drives.Save(0, 0, sectors, dir + "/plain.dsk", false);
    const double tPlain = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    auto c = Drives.Save(0, 0, sectors, dir + "/packed.dsk", true);
    const double tPacked = Seconds(t0);
    // Checked after both timings, before any rate is printed from them.
    if (r.Status != TDrives::TImageSaveStatus::Saved || c.Status != TDrives::TImageSaveStatus::Saved) return 1;
    const int64_t packedSize = TDrives::GetFileSizeByName(dir + "/packed.dsk");
    std::printf("source %lld MiB (1/2 text, 1/4 zeros, 1/4 random)\n", (long long)mib);
    // MB here is a million bytes, unlike the MiB of the argument: 256 MiB saved in 2 s prints
    // 134.2 MB/s.
    std::printf("save plain:       %8.1f MB/s\n", double(bytes) / tPlain / 1e6);
    std::printf("save compressed:  %8.1f MB/s, %.1f%% of the source\n", double(bytes) / tPacked / 1e6,
                100.0 * double(packedSize) / double(bytes));
    if (!Drives.Mount(dir + "/packed.dsk")) return 1;
    std::printf("read compressed:  %8.1f MB/s\n", double(bytes) / ReadBack(dir + "/packed.dsk", sectors, 1) / 1e6);
    // One sector per read, as a parser walking a file cluster by cluster reads.
    std::printf("read compressed, one sector at a time: %8.1f MB/s\n",
                double(bytes) / ReadBack(dir + "/packed.dsk", sectors, 1, 1) / 1e6);

    // The shell's exit status is 0 only when the tool is found; otherwise the VMware part is left
    // out and the run still succeeds.
    if (std::system("command -v qemu-img >/dev/null 2>&1") == 0) {
        const std::string vmdk = dir + "/disk.vmdk";
        const std::string cmd = "qemu-img convert -f raw -O vmdk -o subformat=monolithicSparse '" + src + "' '" + vmdk + "'";
        if (std::system(cmd.c_str()) == 0) {
            // Mounting is timed apart from reading, so the cost of building the map does not lower
            // the read rate.
            t0 = std::chrono::steady_clock::now();
            const bool ok = Drives.Mount(vmdk);
            const double tMount = Seconds(t0);
            if (ok) {
                size_t runs = 0;
                // Adds up the map entries over every file of every mounted VMware disk.
                for (const TVMwareInfo& v : Drives.VMwares)
                    for (const TVMwareFile& f : v.Files) runs += f.Grains.size();
                std::printf("vmdk mount (map): %8.3f s, %zu runs\n", tMount, runs);
                std::printf("vmdk read:        %8.1f MB/s\n", double(bytes) / ReadBack(vmdk, sectors, 2) / 1e6);
            }
        }
    }
    Drives.Clear();
    Drives.VMwares.clear();
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
