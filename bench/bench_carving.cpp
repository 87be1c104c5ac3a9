// Carving speed against a plain read of the same image, and recovery against the carvers
// installed on the machine.
//
// Builds an image of random bytes (512 MiB by default; the first argument sets MiB) with a
// few hundred real files laid sector-aligned in it (JPEG, PNG, GIF from ImageMagick, zip and
// gzip archives, when those tools are installed; otherwise synthetic JPEG-like files). Then,
// on the cached image:
//   - a plain read: a pread loop over the whole image in 128 KiB blocks;
//   - carving: the same reads through the sector reader, each block given to the carver;
// and prints MB/s of both and their ratio (goal: carving at 70% or more of the plain read).
// When photorec or foremost is installed, it runs them on the same image and prints their
// times. For all three it prints how many laid files came back byte-identical.
// Run by hand: build/bench/bench_carving [MiB]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/e_uLanguage.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct LaidFile {
    std::string name;
    std::vector<uint8_t> bytes;
    int64_t sector = 0;
};

uint64_t Fnv(const std::vector<uint8_t>& d) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : d) h = (h ^ b) * 1099511628211ull;
    return h ^ d.size();
}

std::vector<uint8_t> Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Processor time of this thread (user and system): steadier than the wall clock on a
// machine busy with other work. Used for the read and carving figures.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Xorshift {
    uint64_t s;
    uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// Real files from the installed tools, or synthetic JPEG-like files without them.
std::vector<LaidFile> MakeFiles(const fs::path& dir) {
    std::vector<LaidFile> files;
    const fs::path src = dir / "src";
    fs::create_directories(src);
    if (Have("convert")) {
        struct Batch {
            const char* ext;
            const char* size;
            int count;
            int seed;
        };
        for (const Batch& b : {Batch{"jpg", "160x120", 50, 1}, Batch{"jpg", "480x360", 50, 2}, Batch{"png", "120x90", 40, 3},
                               Batch{"png", "320x240", 20, 4}, Batch{"gif", "200x150", 40, 5}}) {
            std::string cmd = "cd '" + src.string() + "' && convert -seed " + std::to_string(b.seed) + " -size " + b.size;
            for (int i = 0; i < b.count; ++i) cmd += " plasma:";
            cmd += " -strip +adjoin " + std::string(b.ext) + std::to_string(b.seed) + "_%03d." + b.ext;
            Shell(cmd + " 2>/dev/null");
        }
    }
    if (Have("zip") && Have("gzip")) {
        Xorshift r{12345};
        for (int i = 0; i < 50; ++i) {
            std::string text;
            const int lines = 200 + int(r.Next() % 3000);
            for (int l = 0; l < lines; ++l) text += "line " + std::to_string(l) + " of note " + std::to_string(r.Next() % 100000) + "\n";
            const std::string n = "note" + std::to_string(i) + ".txt";
            std::ofstream(src / n) << text;
            Shell("cd '" + src.string() + "' && zip -X -q note" + std::to_string(i) + ".zip " + n + " && gzip -n -k " + n);
        }
    }
    for (const auto& e : fs::directory_iterator(src)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".txt") continue;
        files.push_back({e.path().filename().string(), Slurp(e.path()), 0});
    }
    if (files.empty()) {
        Xorshift r{777};
        for (int i = 0; i < 300; ++i) {
            std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0};
            const size_t n = 2000 + r.Next() % 60000;
            for (size_t k = 0; k < n; ++k) {
                const uint8_t v = uint8_t(r.Next());
                b.push_back(v);
                if (v == 0xFF) b.push_back(0);  // byte stuffing, as in entropy-coded JPEG data
            }
            b.push_back(0xFF);
            b.push_back(0xD9);
            files.push_back({"synthetic" + std::to_string(i) + ".jpg", b, 0});
        }
    }
    std::sort(files.begin(), files.end(), [](const LaidFile& a, const LaidFile& b) { return a.name < b.name; });
    return files;
}

// Random bytes with the files laid at sector-aligned places, each followed by zeros to the
// end of its last sector. Returns false when the files do not fit.
bool MakeImage(const fs::path& path, int64_t bytes, std::vector<LaidFile>& files) {
    const int64_t sectors = bytes / 512;
    int64_t need = 0;
    for (const LaidFile& f : files) need += int64_t(f.bytes.size() + 511) / 512;
    if (need * 2 > sectors) return false;
    Xorshift r{0x9E3779B97F4A7C15ull};
    const int64_t spare = sectors - need - 2048;
    const int64_t meanGap = spare / int64_t(files.size() + 1);
    int64_t pos = 2048;
    // Shuffle the order so types alternate.
    for (size_t i = files.size(); i > 1; --i) std::swap(files[i - 1], files[r.Next() % i]);
    for (LaidFile& f : files) {
        pos += int64_t(r.Next() % uint64_t(std::max<int64_t>(1, meanGap * 3 / 2)));  // on average 3/4 of the room
        f.sector = pos;
        pos += int64_t(f.bytes.size() + 511) / 512;
        if (pos >= sectors) return false;
    }
    std::vector<uint8_t> chunk(64 << 20);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int64_t at = 0; at < bytes; at += int64_t(chunk.size())) {
        const int64_t n = std::min<int64_t>(int64_t(chunk.size()), bytes - at);
        for (int64_t k = 0; k < n; k += 8) {
            const uint64_t v = r.Next();
            std::memcpy(chunk.data() + k, &v, size_t(std::min<int64_t>(8, n - k)));
        }
        // Lay every file that starts in this chunk (a file may run into the next chunk: the
        // rest is written when that chunk is made).
        for (size_t i = 0; i < files.size(); ++i) {
            const LaidFile& f = files[i];
            const int64_t start = f.sector * 512;
            const int64_t end = start + (int64_t(f.bytes.size()) + 511) / 512 * 512;
            if (end <= at || start >= at + n) continue;
            for (int64_t p = std::max(start, at); p < std::min(end, at + n); ++p) {
                const int64_t off = p - start;
                chunk[size_t(p - at)] = off < int64_t(f.bytes.size()) ? f.bytes[size_t(off)] : 0;
            }
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), n);
    }
    return bool(out);
}

double PlainRead(const std::string& path, int64_t bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<uint8_t> buf(256 * 512);
    uint64_t sum = 0;
    const double t0 = ThreadSeconds();
    for (int64_t at = 0; at < bytes; at += int64_t(buf.size())) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
        if (n <= 0) break;
        sum += buf[size_t(n) - 1];
    }
    const double t1 = ThreadSeconds();
    ::close(fd);
    if (sum == 42) std::printf(" ");  // keep the loop
    return t1 - t0;
}

// The reads of a carving run alone, through the sector reader.
double ReaderOnly(int drive) {
    const TDriveInfo d = Drives.List[size_t(drive)];
    std::vector<uint8_t> block(256 * 512);
    const double t0 = ThreadSeconds();
    for (int64_t s = 0; s < d.SectorsCount; s += 256)
        ReadSectors(d.Drive, uint64_t(s), int(std::min<int64_t>(256, d.SectorsCount - s)), block.data(), 512, drive);
    return ThreadSeconds() - t0;
}

double Carve(int drive) {
    Files.List.clear();
    Files.FoundCount = 0;
    const TDriveInfo d = Drives.List[size_t(drive)];
    std::vector<uint8_t> block(256 * 512);
    const double t0 = ThreadSeconds();
    if (!AllFS.DoBeforeDeepAnalyse(drive)) return 0;
    for (int64_t s = 0; s < d.SectorsCount; s += 256) {
        const int n = int(std::min<int64_t>(256, d.SectorsCount - s));
        ReadSectors(d.Drive, uint64_t(s), n, block.data(), 512, drive);
        if (!AllFS.DeepAnalyseBlock({block.data(), size_t(n) * 512}, s)) break;
    }
    AllFS.DoAfterDeepAnalyse(drive, d.SectorsCount - 1);
    return ThreadSeconds() - t0;
}

int IdenticalInFolder(const fs::path& dir, const std::vector<LaidFile>& files) {
    std::set<std::pair<size_t, uint64_t>> found;
    if (fs::exists(dir))
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) {
                const auto b = Slurp(e.path());
                found.insert({b.size(), Fnv(b)});
            }
    int n = 0;
    for (const LaidFile& f : files) n += found.count({f.bytes.size(), Fnv(f.bytes)}) ? 1 : 0;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? std::max(16L, std::atol(argv[1])) : 512;
    const int64_t bytes = mib << 20;
    const fs::path dir = fs::temp_directory_path() / ("bench-carving-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string image = (dir / "image.dd").string();

    std::vector<LaidFile> files = MakeFiles(dir);
    if (!MakeImage(image, bytes, files)) {
        std::fprintf(stderr, "the files do not fit in %lld MiB\n", (long long)mib);
        fs::remove_all(dir);
        return 1;
    }
    std::printf("image: %lld MiB of random bytes with %zu laid files\n", (long long)mib, files.size());

    e_General.assign(21, "");
    e_General[5] = "File";
    TDriveInfo d;
    d.Drive = image;
    d.BytesPerSector = 512;
    d.SectorsCount = bytes / 512;
    const int drive = Drives.Add(d, false);
    Drives.Current = drive;
    IsAnalysing = true;

    PlainRead(image, bytes);  // bring the image into the cache
    double plain = 1e9, reader = 1e9, carve = 1e9;
    for (int i = 0; i < 5; ++i) {
        plain = std::min(plain, PlainRead(image, bytes));
        reader = std::min(reader, ReaderOnly(drive));
        carve = std::min(carve, Carve(drive));
    }
    const double mb = double(bytes) / 1e6;
    std::printf("(rates from this thread's processor time, best of 5)\n");
    std::printf("plain read (pread, 128 KiB): %8.1f MB/s\n", mb / plain);
    std::printf("sector reader alone        : %8.1f MB/s\n", mb / reader);
    std::printf("carving (read + carve)     : %8.1f MB/s\n", mb / carve);
    std::printf("ratio carving / plain read : %8.1f %%  (goal >= 70 %%)\n", 100.0 * plain / carve);

    // Ours: a laid file counts when a carved file starts at its sector and reads back equal.
    int ours = 0;
    size_t carved = 0;
    for (const TFile& f : Files.List) carved += f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder;
    for (const LaidFile& lf : files)
        for (const TFile& f : Files.List)
            if (!f.FileInfo.blnFolder && f.FileInfo.aDeepAnalyse && f.FileInfo.FirstCluster == lf.sector &&
                f.FileInfo.aSize == int64_t(lf.bytes.size()) && AllFS.GetFileData(f, 0, f.FileInfo.aSize) == lf.bytes) {
                ++ours;
                break;
            }
    std::printf("%-10s %8.2f s processor  %zu files carved, %d of %zu laid files byte-identical\n", "davensil", carve,
                carved, ours, files.size());
    // A fingerprint of what was carved (first sector, size and name of every carved file, in
    // list order): a change to the carver that should not alter its results must leave it alone.
    uint64_t print = 1469598103934665603ull;
    auto mix = [&](const void* p, size_t n) {
        for (size_t k = 0; k < n; ++k) print = (print ^ static_cast<const uint8_t*>(p)[k]) * 1099511628211ull;
    };
    for (const TFile& f : Files.List)
        if (f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder) {
            mix(&f.FileInfo.FirstCluster, sizeof f.FileInfo.FirstCluster);
            mix(&f.FileInfo.aSize, sizeof f.FileInfo.aSize);
            mix(f.FileInfo.strName.data(), f.FileInfo.strName.size() + 1);
        }
    std::printf("carved list fingerprint (first sector, size, name): %016llx\n", (unsigned long long)print);

    if (Have("photorec")) {
        const auto t0 = Clock::now();
        fs::create_directories(dir / "photorec");
        Shell("cd '" + (dir / "photorec").string() + "' && photorec /log /d '" + (dir / "photorec" / "r").string() + "' /cmd '" + image +
              "' partition_none,fileopt,everything,enable,search >/dev/null 2>&1");
        const double t = Seconds(t0, Clock::now());
        std::printf("%-10s %8.2f s wall       %d of %zu laid files byte-identical\n", "photorec", t,
                    IdenticalInFolder(dir / "photorec", files), files.size());
    } else {
        std::printf("photorec   not installed\n");
    }
    if (Have("foremost")) {
        const auto t0 = Clock::now();
        Shell("foremost -Q -t all -i '" + image + "' -o '" + (dir / "foremost").string() + "' >/dev/null 2>&1");
        const double t = Seconds(t0, Clock::now());
        std::printf("%-10s %8.2f s wall       %d of %zu laid files byte-identical\n", "foremost", t,
                    IdenticalInFolder(dir / "foremost", files), files.size());
    } else {
        std::printf("foremost   not installed\n");
    }
    fs::remove_all(dir);
    return 0;
}
