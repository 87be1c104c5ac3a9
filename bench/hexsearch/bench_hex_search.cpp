// Search throughput of the hex viewer over a 1 GiB disk image, beside `grep -c` of the same
// bytes, with the ratios (grep's time over the search's). The image is mounted as a drive and read the way the viewer reads it (the drive's
// bytes through the engine, blocks of 64 KiB with the pattern's overlap); the byte pattern
// is planted a few times, each on a line of its own, so both tools count the same hits.
// Usage: bench_hex_search [IMAGE] (default: a 1 GiB temporary file of pseudo-random bytes).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "sectortools/uHexByteSource.h"
#include "sectortools/uHexViewerSearchCore.h"

namespace {
const char kNeedle[] = "Tolvar-hex-bench-needle";

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

bool MakeImage(const std::string& path, uint64_t size, int plants) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<uint8_t> block(1 << 20);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint64_t done = 0; done < size; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(block.data() + i, &x, 8);
        }
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) return ::close(fd), false;
    }
    const std::string line = std::string("\n") + kNeedle + "\n";
    for (int i = 0; i < plants; ++i) {
        const uint64_t at = size / uint64_t(plants) * uint64_t(i) + size / uint64_t(plants) / 2 + 12345;
        if (::pwrite(fd, line.data(), line.size(), off_t(at)) != ssize_t(line.size())) return ::close(fd), false;
    }
    ::close(fd);
    return true;
}

// Counts the hits of a pattern by searching forward from each hit's end, as Find next does.
int CountHits(THexByteSource& source, const THexSearchPattern& pattern) {
    int hits = 0;
    int64_t from = 0;
    for (;;) {
        int64_t block = 0, offset = 0, at = 0;
        HexSearchStart(false, 0, from, 0, block, offset);  // after a "selection" of 0 .. from - 1
        THexSearchRun run;
        run.Source = &source;
        run.Pattern = &pattern;
        if (!HexSearch(run, block, offset, at)) return hits;
        ++hits;
        from = at + pattern.Length;
    }
}
}  // namespace

int main(int argc, char** argv) {
    std::string path;
    bool made = false;
    const uint64_t size = 1ull << 30;
    if (argc > 1) {
        path = argv[1];
    } else {
        char tmpl[] = "/tmp/davensil-hexsearch-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) return 1;
        ::close(fd);
        path = tmpl;
        made = true;
        if (!MakeImage(path, size, 8)) return 1;
    }
    if (!Drives.Mount(path)) {
        std::fprintf(stderr, "cannot mount %s\n", path.c_str());
        return 1;
    }
    const int drive = Drives.Count() - 1;
    const int64_t bytes = Drives.GetSize(drive, false);
    // The viewer's read callback for a drive: the engine reads straight into the buffer.
    THexCallbackSource source(bytes, [drive](uint8_t* buf, uint32_t n, int64_t pos, uint32_t& got) {
        got = uint32_t(std::max<int64_t>(0, Drives.ReadDriveData(drive, pos, n, buf)));
        return got > 0;
    });
    // Warm the page cache so that both tools read from memory.
    const std::string warm = "cat '" + path + "' > /dev/null";
    if (std::system(warm.c_str()) != 0) return 1;

    const THexSearchPattern exact = MakeBytePattern(std::vector<uint8_t>(kNeedle, kNeedle + std::strlen(kNeedle)));
    auto t0 = std::chrono::steady_clock::now();
    const int hits = CountHits(source, exact);
    const double t1 = Seconds(t0);

    // The same needle case-insensitive: every character accepts both cases.
    THexSearchPattern anyCase;
    for (const char* c = kNeedle; *c; ++c) {
        THexSearchPattern::TUnit u;
        u.Alternatives.push_back({uint8_t(*c)});
        if (std::isalpha(uint8_t(*c))) u.Alternatives.push_back({uint8_t(*c ^ 0x20)});
        anyCase.Units.push_back(u);
    }
    anyCase.Prepare();
    t0 = std::chrono::steady_clock::now();
    const int hitsAnyCase = CountHits(source, anyCase);
    const double t2 = Seconds(t0);

    const std::string grep = std::string("grep -c -a -F '") + kNeedle + "' '" + path + "'";
    t0 = std::chrono::steady_clock::now();
    FILE* p = popen(grep.c_str(), "r");
    char out[64] = {};
    if (p) {
        if (!std::fgets(out, sizeof(out), p)) out[0] = 0;
        pclose(p);
    }
    const double t3 = Seconds(t0);
    const std::string grepi = std::string("grep -c -a -F -i '") + kNeedle + "' '" + path + "'";
    t0 = std::chrono::steady_clock::now();
    p = popen(grepi.c_str(), "r");
    char outi[64] = {};
    if (p) {
        if (!std::fgets(outi, sizeof(outi), p)) outi[0] = 0;
        pclose(p);
    }
    const double t4 = Seconds(t0);

    const double mb = double(bytes) / 1e6;
    std::printf("image: %s (%.0f MB)\n", path.c_str(), mb);
    std::printf("hex search, bytes:        %8.0f MB/s  %d hits\n", mb / t1, hits);
    std::printf("hex search, any case:     %8.0f MB/s  %d hits\n", mb / t2, hitsAnyCase);
    std::printf("grep -c -F:               %8.0f MB/s  %s", mb / t3, out[0] ? out : "?\n");
    std::printf("grep -c -F -i:            %8.0f MB/s  %s", mb / t4, outi[0] ? outi : "?\n");
    // Above 1: the hex search is faster than grep on the same bytes.
    std::printf("ratio bytes / grep -F:    %8.2fx\n", t3 / t1);
    std::printf("ratio any case / grep -i: %8.2fx\n", t4 / t2);
    if (made) ::unlink(path.c_str());
    return 0;
}
