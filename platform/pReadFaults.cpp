#include "platform/pReadFaults.h"
#include "platform/pTrim.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>


namespace davensil::platform {

namespace {

constexpr uint64_t kFaultUnit = 512;

struct FaultRange {
    uint64_t first = 0, last = 0;  // 512-byte units, inclusive
};

struct FileFaults {
    std::string pattern;
    bool refuseOpen = false;
    bool failAll = false;
    bool failWhole = false;  // a read that touches a range delivers nothing
    uint64_t maxUnits = 0;   // a read of more units fails whole; 0 = no limit
    unsigned slowMs = 0;     // a failed read waits this long first
    bool once = false;       // each range fails the first read that meets it, then reads
    std::vector<FaultRange> ranges;
    // With once: the ranges that have failed a read (guarded by OnceLock).
    mutable std::vector<char> fired;
};
std::mutex OnceLock;

struct FaultTable {
    std::mutex lock;
    std::vector<std::shared_ptr<const FileFaults>> files;
};

FaultTable& Table() {
    static FaultTable t;
    return t;
}
std::atomic<bool> AnyFaults{false};
std::atomic<uint64_t> Injected{0};
std::atomic<uint64_t> Requests{0};
std::atomic<void (*)()> InjectedHook{nullptr};
// The reading thread's clock while faults are set (ReadClock), in nanoseconds.
thread_local uint64_t SimulatedNs = 0;
constexpr uint64_t kSimulatedReadNs = 100000;
// Where the reading thread's costs and hooks go while it reads for another thread.
thread_local TReadOnBehalf* Behalf = nullptr;

// Moves the reading thread's simulated clock on (only while faults are set).
void Spend(uint64_t ns) {
    if (!AnyFaults.load()) return;
    if (Behalf) Behalf->SimulatedNs += ns;
    else SimulatedNs += ns;
}

// Counts one injected failure: waits first when the faults say so, and tells the hook.
void Inject(const FileFaults& f) {
    if (f.slowMs > 0) {
        ::usleep(useconds_t(f.slowMs) * 1000);
        Spend(uint64_t(f.slowMs) * 1000000);
    }
    ++Injected;
    if (Behalf) ++Behalf->Hooks;
    else if (void (*hook)() = InjectedHook.load()) hook();
}

// Orders the ranges and joins those that overlap or touch: a read finds its first one by
// a binary search, however many there are.
void Normalise(std::vector<FaultRange>& ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const FaultRange& a, const FaultRange& b) { return a.first < b.first; });
    std::vector<FaultRange> out;
    for (const FaultRange& r : ranges) {
        if (!out.empty() && r.first <= out.back().last + 1) out.back().last = std::max(out.back().last, r.last);
        else out.push_back(r);
    }
    ranges = std::move(out);
}

bool ParseNumber(const std::string& s, uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + uint64_t(c - '0');
    }
    return true;
}

bool Parse(const std::string& text, std::vector<std::shared_ptr<const FileFaults>>& out) {
    out.clear();
    std::istringstream entries(text);
    for (std::string entry; std::getline(entries, entry, ';');) {
        entry = davensil::TrimBlanks(entry);
        if (entry.empty()) continue;
        const size_t eq = entry.rfind('=');
        if (eq == std::string::npos || eq == 0) return false;
        FileFaults f;
        f.pattern = davensil::TrimBlanks(entry.substr(0, eq));
        std::string what = davensil::TrimBlanks(entry.substr(eq + 1));
        if (what.rfind("slow:", 0) == 0) {
            const size_t colon = what.find(':', 5);
            uint64_t ms = 0;
            if (colon == std::string::npos || !ParseNumber(what.substr(5, colon - 5), ms) || ms > 60000) return false;
            f.slowMs = unsigned(ms);
            what = davensil::TrimBlanks(what.substr(colon + 1));
        }
        if (what.rfind("whole:", 0) == 0) {
            f.failWhole = true;
            what = davensil::TrimBlanks(what.substr(6));
        }
        if (what.rfind("once:", 0) == 0) {
            f.once = true;
            what = davensil::TrimBlanks(what.substr(5));
        }
        if ((f.failWhole || f.once) && (what == "open" || what == "all")) return false;
        if (what == "open") {
            f.refuseOpen = true;
        } else if (what == "all") {
            f.failAll = true;
        } else {
            std::istringstream parts(what);
            for (std::string part; std::getline(parts, part, ',');) {
                part = davensil::TrimBlanks(part);
                if (part.rfind("max:", 0) == 0) {
                    if (!ParseNumber(part.substr(4), f.maxUnits) || f.maxUnits == 0) return false;
                    continue;
                }
                FaultRange r;
                const size_t dash = part.find('-');
                if (dash == std::string::npos) {
                    if (!ParseNumber(part, r.first)) return false;
                    r.last = r.first;
                } else if (!ParseNumber(part.substr(0, dash), r.first) || !ParseNumber(part.substr(dash + 1), r.last) ||
                           r.last < r.first) {
                    return false;
                }
                f.ranges.push_back(r);
            }
            if (f.ranges.empty() && f.maxUnits == 0) return false;
            Normalise(f.ranges);
            f.fired.assign(f.ranges.size(), 0);
        }
        out.push_back(std::make_shared<const FileFaults>(std::move(f)));
    }
    return true;
}

bool Matches(const std::string& pattern, const std::string& path) {
    if (pattern.find('/') != std::string::npos) return pattern == path;
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1)) == pattern;
}

// The faults of path; null when it has none.
std::shared_ptr<const FileFaults> FaultsOf(const std::string& path) {
    if (!AnyFaults.load()) return nullptr;
    FaultTable& t = Table();
    std::lock_guard g(t.lock);
    for (const auto& f : t.files)
        if (Matches(f->pattern, path)) return f;
    return nullptr;
}

// Reads count bytes at offset, retrying short reads and interruptions; stops at the end of
// the file or at an error (kept in error).
size_t PreadAll(int fd, void* buf, size_t count, uint64_t offset, int& error) {
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;  // the file ends here
        done += size_t(n);
    }
    return done;
}

}  // namespace

int OpenForReading(const std::string& path) {
    if (const auto f = FaultsOf(path); f && f->refuseOpen) {
        ++Injected;
        errno = EACCES;
        return -1;
    }
    // Opened without waiting: a FIFO nobody writes to would hold a blocking open for ever. The
    // descriptor then reads as usual (a positioned read of a FIFO fails at once).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

size_t ReadAt(const std::string& path, int fd, void* buf, size_t count, uint64_t offset, int& error) {
    error = 0;
    ++Requests;
    size_t allowed = count;
    bool injected = false;
    const auto f = count > 0 ? FaultsOf(path) : nullptr;
    if (f) {
        if (f->failAll) {
            allowed = 0;
            injected = true;
        } else {
            // Stop before the first unreadable unit the request touches.
            const uint64_t firstUnit = offset / kFaultUnit;
            const uint64_t lastUnit = (offset + count - 1) / kFaultUnit;
            if (f->maxUnits > 0 && lastUnit - firstUnit + 1 > f->maxUnits) {
                Inject(*f);
                error = EIO;
                return 0;
            }
            auto r = std::lower_bound(f->ranges.begin(), f->ranges.end(), firstUnit,
                                      [](const FaultRange& x, uint64_t v) { return x.last < v; });
            if (f->once) {
                // A range that failed once reads from then on: the first one this read meets
                // that has not failed yet fails it, and is spent.
                std::lock_guard g(OnceLock);
                while (r != f->ranges.end() && r->first <= lastUnit && f->fired[size_t(r - f->ranges.begin())]) ++r;
                if (r != f->ranges.end() && r->first <= lastUnit) f->fired[size_t(r - f->ranges.begin())] = 1;
            }
            if (r != f->ranges.end() && r->first <= lastUnit) {
                const uint64_t stop = std::max(r->first, firstUnit);
                allowed = f->failWhole ? 0 : size_t(std::max<uint64_t>(stop * kFaultUnit, offset) - offset);
                injected = true;
            }
        }
    }
    if (allowed > 0) Spend(kSimulatedReadNs);
    const size_t done = PreadAll(fd, buf, allowed, offset, error);
    if (error != 0 || done < allowed) return done;
    if (injected) {
        Inject(*f);
        error = EIO;
    }
    return done;
}

int OpenPastCache(const std::string& path) {
    if (FaultsOf(path)) return -1;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return -1;
    return ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
}

size_t ReadAtPastCache(int fd, void* buf, size_t count, uint64_t offset, int& error) {
    error = 0;
    if (count == 0) return 0;
    ++Requests;
    Spend(kSimulatedReadNs);
    if (fd < 0 || count % 512 != 0 || offset % 512 != 0) {
        error = EINVAL;
        return 0;
    }
    // Direct reads go in whole logical blocks from an aligned buffer.
    constexpr size_t kAlign = 4096;
    void* aligned = nullptr;
    if (::posix_memalign(&aligned, kAlign, count) != 0) {
        error = ENOMEM;
        return 0;
    }
    const size_t done = PreadAll(fd, aligned, count, offset, error);
    std::memcpy(buf, aligned, done);
    std::free(aligned);
    return done;
}

void SetInjectedFaultHook(void (*Hook)()) { InjectedHook = Hook; }

bool SetReadFaults(const std::string& text) {
    FaultTable& t = Table();
    std::lock_guard g(t.lock);
    const bool ok = Parse(text, t.files);
    if (!ok) t.files.clear();
    AnyFaults = !t.files.empty();
    Injected = 0;
    Requests = 0;
    return ok;
}

uint64_t InjectedReadFaults() { return Injected.load(); }

double ReadClock() {
    if (AnyFaults.load()) return double(SimulatedNs) / 1e9;
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ReadAtIfCached(const std::string& path, int fd, void* buf, size_t count, uint64_t offset) {
    (void)path;
    // With faults set every request goes the way the faults see it.
    if (count == 0 || fd < 0 || AnyFaults.load()) return false;
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (done < count) {
        iovec v{p + done, count - done};
        // RWF_NOWAIT: what is not in the page cache is not asked of the device (EAGAIN), and a
        // file system that cannot promise that refuses the flag (EOPNOTSUPP).
        const ssize_t n = ::preadv2(fd, &v, 1, static_cast<off_t>(offset + done), RWF_NOWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // not cached, refused, or the file's end: read as usual
        done += size_t(n);
    }
    ++Requests;
    return true;
}

uint64_t ReadRequests() { return Requests.load(); }

void ReadOnBehalf(TReadOnBehalf* Into) { Behalf = Into; }

void TakeOverRead(const TReadOnBehalf& Done) {
    if (AnyFaults.load()) SimulatedNs += Done.SimulatedNs;
    for (int i = 0; i < Done.Hooks; ++i)
        if (void (*hook)() = InjectedHook.load()) hook();
}

}  // namespace davensil::platform
