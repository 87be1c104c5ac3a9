#include "platform/pPendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace davensil::platform {

namespace {

std::string FolderOf(const std::string& target) {
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

// ".davensil-" and six letters or digits, different on every call: a short name whatever
// the length of the target's, so a name at the file system's limit still gets one.
std::string TempNameIn(const std::string& folder) {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed =
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (uint64_t(::getpid()) << 32);
    uint64_t x = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = folder + "/.davensil-";
    for (int i = 0; i < 6; ++i, x /= 62) name += kChars[x % 62];
    return name;
}

// Unnamed files need /proc to be given a name without privileges.
bool CanLinkUnnamed() {
    static const bool ok = ::access("/proc/self/fd", X_OK) == 0;
    return ok;
}

// The last folder whose file system refused an unnamed file: its files take temporary
// names without asking again.
std::mutex noUnnamedMutex;
std::string noUnnamedFolder;

bool RefusesUnnamed(const std::string& folder) {
    std::lock_guard lock(noUnnamedMutex);
    return folder == noUnnamedFolder;
}

void NoteRefusesUnnamed(const std::string& folder) {
    std::lock_guard lock(noUnnamedMutex);
    noUnnamedFolder = folder;
}

// The batch open on this thread, if any.
thread_local SyncBatch* currentBatch = nullptr;

// Injected sync faults, as SetSyncFaults gives them.
std::mutex syncFaultsMutex;
std::vector<std::string> syncFaults;

void ParseSyncFaults(const std::string& text) {
    syncFaults.clear();
    std::istringstream in(text);
    for (std::string name; std::getline(in, name, ';');)
        if (!name.empty()) syncFaults.push_back(name);
}

bool SyncFaultFor(const std::string& path) {
    std::lock_guard lock(syncFaultsMutex);
    if (syncFaults.empty()) return false;
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const std::string& f : syncFaults)
        if (f == (f.find('/') != std::string::npos ? path : last)) return true;
    return false;
}

// Whether syncfs(2) answers the write-back errors of its file system (Linux 5.8 and later):
// then a batch whose syncfs succeeded has reached the disk, and only the files of a file
// system whose syncfs failed are asked one by one.
bool SyncfsReportsErrors() {
    static const bool reports = [] {
        struct utsname u;
        int major = 0, minor = 0;
        return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
               (major > 5 || (major == 5 && minor >= 8));
    }();
    return reports;
}

}  // namespace

bool SyncToDisk(int fd, const std::string& path) {
    if (::fsync(fd) != 0) return false;
    if (SyncFaultFor(path)) {
        errno = EIO;
        return false;
    }
    return true;
}

void SetSyncFaults(const std::string& text) {
    std::lock_guard lock(syncFaultsMutex);
    ParseSyncFaults(text);
}

// A batch being written back on a thread of its own.
struct SyncBatch::Behind {
    std::vector<Item> items;
    std::vector<int> failed;
    std::thread thread;
};

SyncBatch::SyncBatch() : outer_(currentBatch) { currentBatch = this; }

SyncBatch::~SyncBatch() {
    Flush();
    currentBatch = outer_;
}

void SyncBatch::Add(int fd, const std::string& path, const timespec* times) {
    Item item{fd, path, Tag, times != nullptr, {}};
    if (times) {
        item.times[0] = times[0];
        item.times[1] = times[1];
    }
    items_.push_back(std::move(item));
    // A run that does not flush still holds no more than this many files open.
    if (items_.size() >= 4 * kFiles)
        for (int tag : Flush()) failed_.push_back(tag);
}

void SyncBatch::WriteBack(std::vector<Item>& items, std::vector<int>& failed) {
    // One write-back of each file system holds every file of the batch. Its answer covers
    // the files opened since the descriptor it was asked through (the batch's first file on
    // that file system); where it failed, or where the kernel does not answer, each file's
    // fsync tells whether its own data arrived.
    // The times first: the write-back then holds them too.
    for (const Item& i : items)
        if (i.hasTimes) ::futimens(i.fd, i.times);
    std::vector<std::pair<dev_t, bool>> synced;  // file system, its write-back succeeded
    for (const Item& i : items) {
        struct stat held;
        const bool known = ::fstat(i.fd, &held) == 0;
        auto fs = std::find_if(synced.begin(), synced.end(), [&](const auto& d) { return known && d.first == held.st_dev; });
        if (known && fs == synced.end())
            fs = synced.insert(synced.end(), {held.st_dev, ::syncfs(i.fd) == 0 && SyncfsReportsErrors()});
        bool ok;
        if (fs != synced.end() && fs->second) {
            ok = !SyncFaultFor(i.path);
            if (!ok) errno = EIO;
        } else {
            ok = SyncToDisk(i.fd, i.path);
        }
        ok = ::close(i.fd) == 0 && ok;
        if (ok) continue;
        // Removed only while the name still holds this very file.
        struct stat named;
        if (known && ::lstat(i.path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(i.path.c_str());
        if (i.tag >= 0 && std::find(failed.begin(), failed.end(), i.tag) == failed.end()) failed.push_back(i.tag);
    }
    items.clear();
}

void SyncBatch::JoinBehind() {
    if (!behind_) return;
    behind_->thread.join();
    for (const int tag : behind_->failed)
        if (std::find(failed_.begin(), failed_.end(), tag) == failed_.end()) failed_.push_back(tag);
    behind_.reset();
}

std::vector<int> SyncBatch::Flush() {
    JoinBehind();
    WriteBack(items_, failed_);
    return std::exchange(failed_, {});
}

std::vector<int> SyncBatch::FlushBehind() {
    JoinBehind();
    if (!items_.empty()) {
        auto behind = std::make_unique<Behind>();
        behind->items = std::move(items_);
        items_.clear();
        Behind* b = behind.get();
        try {
            b->thread = std::thread([b] { WriteBack(b->items, b->failed); });
            behind_ = std::move(behind);
        } catch (...) {
            // No thread to be had: the batch is written back here and now.
            WriteBack(b->items, failed_);
        }
    }
    return std::exchange(failed_, {});
}

bool PendingFile::Open(const std::string& target) {
    Discard();
    hasTimes_ = false;
    if (target.empty() || target.back() == '/') {
        errno = EISDIR;
        return false;
    }
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool missingFolder = false;
        if (CanLinkUnnamed() && !RefusesUnnamed(folder)) {
            fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd_ >= 0) return true;
            if (errno == ENOENT) missingFolder = true;
            else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) NoteRefusesUnnamed(folder);
            else return false;
        }
        if (!missingFolder) {
            for (int tries = 0; tries < 100; ++tries) {
                std::string name = TempNameIn(folder);
                fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd_ >= 0) {
                    tempPath_ = std::move(name);
                    return true;
                }
                if (errno != EEXIST) break;
            }
            if (errno != ENOENT) return false;
        }
        if (attempt > 0) break;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            errno = ec.value();
            return false;
        }
    }
    return false;
}

namespace {

// Gives the file named From the name To in one step, never replacing what stands under To
// (EEXIST then): a rename that refuses to replace, or where the file system does not take
// that, a second link and the first name removed. A file system that takes neither (FAT or
// exFAT through FUSE, say) has the name claimed first by an empty file of this saving's own,
// created only where nothing stands (O_EXCL, one step on every file system), and the file is
// then renamed over that claim alone. A crash between the two leaves the empty claim, never
// a file that looks whole and is not.
bool RenameNoReplace(const std::string& From, const std::string& To) {
    if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (::link(From.c_str(), To.c_str()) == 0) {
        ::unlink(From.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    const int claim = ::open(To.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claim < 0) return false;
    struct stat claimed;
    const bool known = ::fstat(claim, &claimed) == 0;
    ::close(claim);
    if (::rename(From.c_str(), To.c_str()) == 0) return true;
    const int err = errno;
    // The claim is removed while the name still holds it (and nothing was written into it).
    struct stat named;
    if (known && ::lstat(To.c_str(), &named) == 0 && named.st_dev == claimed.st_dev &&
        named.st_ino == claimed.st_ino && S_ISREG(named.st_mode) && named.st_size == 0)
        ::unlink(To.c_str());
    errno = err == EEXIST ? EIO : err;
    return false;
}

}  // namespace

bool PendingFile::Commit(const std::string& target, bool Replace) {
    if (fd_ < 0 && !closed_) return false;
    if (!tempPath_.empty()) {
        auto name = [&] {
            return Replace ? ::rename(tempPath_.c_str(), target.c_str()) == 0 : RenameNoReplace(tempPath_, target);
        };
        auto fail = [&] {
            // A name taken meanwhile keeps the file pending: the caller may give it another.
            const int err = errno;
            if (err == EEXIST && !Replace) return false;
            Discard();
            errno = err;
            return false;
        };
        if (currentBatch && !closed_) {
            // Named while still open: the batch closes it once its data is on the disk.
            if (!name()) return fail();
            currentBatch->Add(fd_, target, hasTimes_ ? times_ : nullptr);
            fd_ = -1;
            tempPath_.clear();
            return true;
        }
        if (!closed_) {
            // Closed first, so a failing close keeps it from the name.
            const int fd = std::exchange(fd_, -1);
            ApplyTimes(fd);
            closed_ = true;
            if (::close(fd) != 0) {
                errno = errno == EEXIST ? EIO : errno;
                return fail();
            }
        }
        if (!name()) return fail();
        tempPath_.clear();
        closed_ = false;
        return true;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
    // A name taken meanwhile keeps the file pending: the caller may give it another.
    if (!linked && errno == EEXIST && !Replace) return false;
    if (!linked && errno == EEXIST) {
        // Something stands under the name: a temporary name first, then renamed over it
        // in one step (a link standing there is replaced, never followed).
        const std::string folder = FolderOf(target);
        for (int tries = 0; tries < 100 && !linked; ++tries) {
            const std::string temp = TempNameIn(folder);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST) continue;
                break;
            }
            linked = ::rename(temp.c_str(), target.c_str()) == 0;
            if (!linked) ::unlink(temp.c_str());
            break;
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (linked && currentBatch) {
        currentBatch->Add(fd, target, hasTimes_ ? times_ : nullptr);
        return true;
    }
    if (linked) ApplyTimes(fd);
    if (::close(fd) != 0 && linked) {
        ::unlink(target.c_str());
        return false;
    }
    return linked;
}

void PendingFile::SetTimes(const timespec& Accessed, const timespec& Modified) {
    times_[0] = Accessed;
    times_[1] = Modified;
    hasTimes_ = true;
}

void PendingFile::ApplyTimes(int fd) const {
    // Times that cannot be set leave the file's own: its data is what counts.
    if (hasTimes_) ::futimens(fd, times_);
}

void PendingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    closed_ = false;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

}  // namespace davensil::platform
