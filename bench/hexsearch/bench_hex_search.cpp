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
    // Written back before the runs: no write-back competes with the searches.
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    return synced;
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
    // The same needle case-insensitive: every character accepts both cases.
    THexSearchPattern anyCase;
    for (const char* c = kNeedle; *c; ++c) {
        THexSearchPattern::TUnit u;
        u.Alternatives.push_back({uint8_t(*c)});
        if (std::isalpha(uint8_t(*c))) u.Alternatives.push_back({uint8_t(*c ^ 0x20)});
        anyCase.Units.push_back(u);
    }
    anyCase.Prepare();
    // grep's count line for a command, and its time.
    auto runGrep = [](const std::string& command, char (&out)[64]) {
        const auto t0 = std::chrono::steady_clock::now();
        FILE* p = popen(command.c_str(), "r");
        out[0] = 0;
        if (p) {
            if (!std::fgets(out, sizeof(out), p)) out[0] = 0;
            pclose(p);
        }
        return Seconds(t0);
    };
    const std::string grep = std::string("grep -c -a -F '") + kNeedle + "' '" + path + "'";
    const std::string grepi = std::string("grep -c -a -F -i '") + kNeedle + "' '" + path + "'";
    // Each of the four in turn, best of five rounds: a moment of other work on the machine
    // slows one round of one side, not the figure.
    double t1 = 1e9, t2 = 1e9, t3 = 1e9, t4 = 1e9;
    int hits = 0, hitsAnyCase = 0;
    char out[64] = {}, outi[64] = {};
    for (int round = 0; round < 5; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        hits = CountHits(source, exact);
        t1 = std::min(t1, Seconds(t0));
        t0 = std::chrono::steady_clock::now();
        hitsAnyCase = CountHits(source, anyCase);
        t2 = std::min(t2, Seconds(t0));
        t3 = std::min(t3, runGrep(grep, out));
        t4 = std::min(t4, runGrep(grepi, outi));
    }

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
