// Reads a file through ReadSectors in 256-sector blocks and through a plain pread loop,
// and prints MB/s of both. Usage: bench_sector_reader [FILE] (default: a 1 GiB temporary file).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/e_uGeneral.h"

namespace {
// The steady clock never steps back, so a change of the system time during a run cannot distort
// the difference.
double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}
}  // namespace

int main(int argc, char** argv) {
    std::string path;
    bool made = false;
    const uint64_t size = 1ull << 30;
    if (argc > 1) {
        path = argv[1];
    } else {
        char tmpl[] = "/tmp/davensil-bench-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) return 1;
        path = tmpl;
        made = true;
        std::vector<uint8_t> block(1 << 20);
        // The byte is cut to 8 bits: i = 8 gives 255, i = 9 gives 286 - 256 = 30.
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 31 + 7);
        for (uint64_t done = 0; done < size; done += block.size())
            if (write(fd, block.data(), block.size()) != ssize_t(block.size())) return 1;
        close(fd);
    }
    // One request is 256 * 512 = 131072 bytes; both timed loops use this size, so their rates
    // compare like with like.
    constexpr int kCount = 256;
    std::vector<uint8_t> buf(kCount * 512);
    uint64_t total = 0;
    // Warm the cache once so both loops read from memory.
    for (uint64_t s = 0;; s += kCount) {
        const uint32_t n = ReadSectors(path, s, kCount, buf.data(), 512);
        if (n == 0) break;
        total += n;
        if (n < buf.size()) break;
    }
    auto t0 = std::chrono::steady_clock::now();
    uint64_t read1 = 0;
    for (uint64_t s = 0;; s += kCount) {
        const uint32_t n = ReadSectors(path, s, kCount, buf.data(), 512);
        read1 += n;
        // A return of 0 is also below the buffer size, so this one test covers both a partial last
        // block and the end.
        if (n < buf.size()) break;
    }
    const double t1 = Seconds(t0);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    t0 = std::chrono::steady_clock::now();
    uint64_t read2 = 0;
    // Here the offset is in bytes. A partial last block is counted, and the next pread, past the
    // end, returns 0 and stops the loop.
    for (uint64_t off = 0;; off += buf.size()) {
        const ssize_t n = pread(fd, buf.data(), buf.size(), off_t(off));
        if (n <= 0) break;
        read2 += uint64_t(n);
    }
    const double t2 = Seconds(t0);
    close(fd);
    CloseReadHandle();
    if (made) unlink(path.c_str());
    std::printf("ReadSectors: %.1f MB/s (%llu bytes in %.3f s)\n", read1 / t1 / 1e6, (unsigned long long)read1, t1);
    std::printf("pread loop:  %.1f MB/s (%llu bytes in %.3f s)\n", read2 / t2 / 1e6, (unsigned long long)read2, t2);
    // Above 1 means ReadSectors was the faster.
    std::printf("ratio: %.2f\n", (read1 / t1) / (read2 / t2));
    return 0;
}
