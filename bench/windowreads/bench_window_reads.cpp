// What a request costs when the window's thread makes it, against the same request made in
// place: bytes the system holds in its page cache are taken at once; any other request goes
// out to the reader thread kept for the device and the window's thread waits for it (handling
// the events of the window in front, when one is). Each way is timed with the image in the
// page cache and with the image dropped from it before each pass (read from the disk).
//
// Run: bench_window_reads [MiB]   (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/e_uEngineLock.h"
#include "engine/e_uSectorReader.h"
#include "common/uFunctions.h"

namespace {

// Reads the whole image in requests of Count sectors; the milliseconds it took.
double ReadAll(const std::string& Image, int64_t Sectors, int Count, bool Cached) {
    if (!Cached) {
        const int fd = ::open(Image.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    std::vector<uint8_t> buffer(size_t(Count) * 512);
    QElapsedTimer t;
    t.start();
    for (int64_t s = 0; s + Count <= Sectors; s += Count)
        if (ReadSectors(Image, uint64_t(s), Count, buffer.data(), 512) == 0) {
            std::fprintf(stderr, "read failed at sector %lld\n", static_cast<long long>(s));
            std::exit(1);
        }
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KeepCNumericLocale();
    const int mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
    char name[] = "/tmp/bench_window_reads_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0 || ftruncate(fd, off_t(mib) << 20) != 0) return 1;
    std::vector<uint8_t> block(1 << 20, 0x5A);
    for (int i = 0; i < mib; ++i)
        if (write(fd, block.data(), block.size()) != ssize_t(block.size())) return 1;
    ::close(fd);
    const std::string image = name;
    const int64_t sectors = int64_t(mib) << 11;
    ::sync();

    const auto waiting = OnDeviceWait;
    if (!waiting) {
        std::fprintf(stderr, "no wait for devices is bound\n");
        return 1;
    }
    QDialog progress;
    std::printf("%-44s %8s %10s %12s\n", "how the window's thread reads", "sectors", "requests", "us/request");
    for (bool cached : {true, false})
        for (int count : {1, 8, 128, 2048}) {
            const int64_t requests = sectors / count;
            const char* where = cached ? "cached" : "from disk";
            ReadAll(image, sectors, 2048, true);  // the file's pages made, then dropped as asked
            OnDeviceWait = nullptr;
            const double inPlace = ReadAll(image, sectors, count, cached);
            OnDeviceWait = waiting;
            const double beside = ReadAll(image, sectors, count, cached);
            progress.open();  // a command's progress in front: its events are handled meanwhile
            const double withProgress = ReadAll(image, sectors, count, cached);
            progress.close();
            const auto line = [&](const char* how, double ms) {
                std::printf("%-10s %-33s %8d %10lld %12.1f\n", where, how, count, static_cast<long long>(requests),
                            ms * 1000 / double(requests));
            };
            line("in place (no hand-off)", inPlace);
            line("beside, no window in front", beside);
            line("beside, progress in front", withProgress);
        }
    ::unlink(name);
    return 0;
}
