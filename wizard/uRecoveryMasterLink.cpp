/*
 * Gives the wizard its access to found files through replaceable handlers. The public routines
 * forward to a handler and fall back to a neutral value when none is set or it throws. The
 * constructor installs engine handlers, which work on the global file and drive lists. A saving
 * runs from DefaultRecovery to SaveFoundFile, which pulls the data in pieces through
 * ReadFoundFileData; SaveNamedStreams then works on the finished file. IsRecovering must be true
 * before a saving starts, since clearing it is the stop signal.
 */
#include "wizard/uRecoveryMasterLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "engine/e_uDateTime.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uNTFS.h"
#include "common/uSettingVars.h"
#include "engine/e_uGeneral.h"

// Construction only stores lambdas; the global lists are first touched when a handler is called,
// so the order in which the program's globals are built does not matter here.
TRecoveryMasterLink RecoveryMasterLink;

namespace {

// ---------------------------------------------------------------------------
// Reading and saving a found file. These follow the engine's file reader and file saver
// (main data only); they dispatch to the file-system readers available here.
std::vector<uint8_t> ReadFoundFileData(const TFile& aFile, int64_t iStart, int64_t iSize) {
    // An empty result stands for a bad range, a wrong drive number, an unsupported file system and
    // an exception alike, so callers can judge a read only by its size.
    try {
        if (iSize <= 0 || iStart < 0) return {};
        const int d = aFile.FileInfo.aDriveNumber;
        if (Drives.IsWrongNumber(d)) return {};
        // Held for the whole read, including the look at the drive's file system, so that other
        // threads using this mutex cannot read in between.
        std::lock_guard<std::recursive_mutex> lock(SectorReaderMutex());
        const TDriveSystem s = Drives.List[size_t(d)].DriveSystem;
        if (s == dsFAT12 || s == dsFAT16 || s == dsFAT32) return FAT.GetFileData(aFile, iStart, iSize);
        // The last argument picks the data stream: -1 is the main data, while SaveNamedStreams
        // passes a stream's index.
        if (s == dsNTFS) return NTFS.GetFileData(aFile, iStart, iSize, -1);
        return {};
    } catch (...) {
        return {};
    }
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated; a result of 0 counts as failure, as it would otherwise
        // loop forever.
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

timespec ToTimespec(double dateTime) {
    timespec t{};
    // A time of 0 means none is known: UTIME_OMIT makes utimensat leave that time of the file as
    // it is.
    if (dateTime == 0) {
        t.tv_nsec = UTIME_OMIT;
        return t;
    }
    const double u = LocalDateTimeToUnix(dateTime);
    // Rounding down keeps tv_nsec from going negative for times before 1970: -1.25 gives -2
    // seconds and 750000000 nanoseconds.
    t.tv_sec = time_t(std::floor(u));
    t.tv_nsec = long((u - std::floor(u)) * 1e9);
    return t;
}

// Writes the main data of aFile to FileName through a temporary name in the same folder;
// the finished file replaces FileName. False, with nothing left behind, on a failed or
// short write or a stop.
bool SaveFoundFile(const TFile& aFile, const std::string& FileName) {
    std::string temp;
    int fd = -1;
    try {
        namespace fs = std::filesystem;
        const fs::path target(FileName);
        std::error_code ec;
        // The error code is not looked at: if the folder could not be made, mkstemp below fails
        // and ends the saving.
        if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
        temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        // mkstemp replaces the six X in the buffer itself, so temp holds the real name afterwards.
        // On failure it is cleared, as there is no file to remove.
        fd = mkstemp(temp.data());
        if (fd < 0) {
            temp.clear();
            return false;
        }
        const int64_t size = std::max<int64_t>(0, aFile.FileInfo.aSize);
        constexpr int64_t kChunk = 131072;
        bool ok = true;
        // A size of 300000 is written as 131072, 131072 and 37856 bytes. A size of 0 or less skips
        // the loop and gives an empty file.
        for (int64_t pos = 0; pos < size; pos += kChunk) {
            const int64_t want = std::min(kChunk, size - pos);
            std::vector<uint8_t> data = ReadFoundFileData(aFile, pos, want);
            if (int64_t(data.size()) > want) data.resize(size_t(want));
            // Bytes the reader could not deliver are written as zeros: the file keeps its size.
            if (int64_t(data.size()) < want) data.resize(size_t(want), 0);
            if (!WriteAll(fd, data.data(), data.size())) {
                ok = false;
                break;
            }
            // Progress counts the bytes written, zero filling included, so the total reaches the
            // file's size.
            if (OnSaveBytesProgress) OnSaveBytesProgress(want);
            ProcessMessages();
            // ProcessMessages lets the stop button act, which clears the flag. A stop after the
            // last piece still discards the file.
            if (!IsRecovering) {
                ok = false;
                break;
            }
        }
        // EINVAL means the target does not support syncing, which is no write error.
        if (ok) ok = ::fsync(fd) == 0 || errno == EINVAL;
        // close can report a delayed write error, so its result counts too. Setting fd to -1 keeps
        // the handler below from closing it twice.
        if (::close(fd) != 0) ok = false;
        fd = -1;
        // mkstemp creates the file readable by its owner only, hence the new mode. The times are
        // set after the last write, which would change them again; failures of either step do not
        // fail the saving.
        if (ok) {
            ::fchmodat(AT_FDCWD, temp.c_str(), 0644, 0);
            const timespec times[2] = {ToTimespec(aFile.FileInfo.TimeStamp.dtAccessed),
                                       ToTimespec(aFile.FileInfo.TimeStamp.dtModified)};
            ::utimensat(AT_FDCWD, temp.c_str(), times, 0);
            // Both names lie in the same folder, so the rename replaces an existing file in one
            // step and never shows a half-written one.
            ok = ::rename(temp.c_str(), FileName.c_str()) == 0;
        }
        if (!ok) ::unlink(temp.c_str());
        return ok;
    } catch (...) {
        if (fd >= 0) ::close(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
        return false;
    }
}

// The named data streams of an NTFS file, kept as extended attributes "user.<stream name>"
// of the saved file (the form Linux NTFS drivers give them). False when a stream could not
// be read whole or stored.
bool SaveNamedStreams(const TFile& aFile, const std::string& FileName) {
    const int d = aFile.FileInfo.aDriveNumber;
    // Other file systems have no named streams to keep here, so this counts as success.
    if (Drives.IsWrongNumber(d) || Drives.List[size_t(d)].DriveSystem != dsNTFS) return true;
    const TADSDynArray streams = NTFS.FillADS(aFile);
    bool ok = true;
    // The index i also identifies the stream to the reader below, so skipped entries must keep
    // their place in the list.
    for (size_t i = 0; i < streams.size(); ++i) {
        const TADS& a = streams[i];
        if (a.IsSystem || a.Name.empty() || a.aSize < 0) continue;
        // Extended attributes hold at most 64 KiB each.
        if (a.aSize > 65536) {
            // One stream that fails does not stop the rest: 65536 bytes still fit, 65537 give
            // false at the end.
            ok = false;
            continue;
        }
        std::vector<uint8_t> data;
        {
            // The inner block releases the lock before the attribute is written to the target.
            std::lock_guard<std::recursive_mutex> lock(SectorReaderMutex());
            data = NTFS.GetFileData(aFile, 0, a.aSize, int(i));
        }
        // Unlike the main data, a short stream is not filled with zeros but left out and reported.
        if (int64_t(data.size()) < a.aSize) {
            ok = false;
            continue;
        }
        data.resize(size_t(a.aSize));
        const std::string name = "user." + a.Name;
        // Flags of 0 create the attribute or replace one of that name. This also fails where the
        // target file system takes no user attributes.
        if (::lsetxattr(FileName.c_str(), name.c_str(), data.data(), data.size(), 0) != 0) ok = false;
    }
    return ok;
}

// The return type is that of the neutral value, so callers write int64_t(0) or std::string() to
// get the right one.
template <typename T, typename F>
T Call(const F& f, T neutral, const auto&... args) {
    if (!f) return neutral;
    try {
        return f(args...);
    } catch (...) {
        return neutral;
    }
}

}  // namespace

TRecoveryMasterLink::TRecoveryMasterLink() { ResetToDefaults(); }

// ---------------------------------------------------------------------------
// Calling routines

bool TRecoveryMasterLink::IsFileWrongNumber(int n) const { return Call(OnGetIsFileWrongNumber, false, n); }
bool TRecoveryMasterLink::GetFileIsFolder(int n) const { return Call(OnGetFileIsFolder, false, n); }
std::string TRecoveryMasterLink::GetFileName(int n) const { return Call(OnGetFileName, std::string(), n); }
int64_t TRecoveryMasterLink::GetFileSize(int n) const { return Call(OnGetFileSize, int64_t(0), n); }
bool TRecoveryMasterLink::GetFileDeleted(int n) const { return Call(OnGetFileDeleted, false, n); }
int TRecoveryMasterLink::GetFileDriveNumber(int n) const { return Call(OnGetFileDriveNumber, 0, n); }
int64_t TRecoveryMasterLink::GetFileFirstCluster(int n) const { return Call(OnGetFileFirstCluster, int64_t(0), n); }

bool TRecoveryMasterLink::IsFiltered(int n, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted) const {
    return Call(OnGetIsFiltered, false, n, IsParentDeleted, ShowExisting, ShowDeleted);
}

bool TRecoveryMasterLink::IsFiltered(bool IsFileDeleted, bool IsParentDeleted, bool ShowExisting,
                                     bool ShowDeleted) const {
    // The type of the first argument chooses the overload: an int is a file number, a bool the
    // deleted state itself.
    return Call(OnGetIsFiltered2, false, IsFileDeleted, IsParentDeleted, ShowExisting, ShowDeleted);
}

std::vector<int64_t> TRecoveryMasterLink::GetParentClusters(int aDriveNumber, int64_t Number) const {
    return Call(OnGetParentClusters, std::vector<int64_t>(), aDriveNumber, Number);
}

std::vector<uint8_t> TRecoveryMasterLink::GetFileData(int n, int64_t iStart, int64_t iSize) const {
    // A handler may return more than was asked, so the excess is cut. A shorter result passes
    // unchanged, and the caller must check its size.
    std::vector<uint8_t> data = Call(OnGetFileData, std::vector<uint8_t>(), n, iStart, iSize);
    if (iSize <= 0) return {};
    if (int64_t(data.size()) > iSize) data.resize(size_t(iSize));
    return data;
}

bool TRecoveryMasterLink::Recovery(int n, const std::string& FileName) const {
    return Call(OnRecovery, false, n, FileName);
}

void TRecoveryMasterLink::GetSelectedFiles(TSelectedFiles& SelectedFiles, bool& RecoveryExisting,
                                           bool& RecoveryDeleted) const {
    if (!OnGetSelectedFiles) return;
    // If the handler throws, the arguments keep whatever it had written to them by then.
    try {
        OnGetSelectedFiles(SelectedFiles, RecoveryExisting, RecoveryDeleted);
    } catch (...) {
    }
}

std::string TRecoveryMasterLink::GetFilePath(int n) const { return Call(OnGetFilePath, std::string(), n); }

// OnGetSelectedFiles and OnGetFilePath get no engine handler and stay as they are. The lambdas
// hold this, so they stay bound to the object that set them.
void TRecoveryMasterLink::ResetToDefaults() {
    OnGetIsFileWrongNumber = [this](int n) { return DefaultIsFileWrongNumber(n); };
    OnGetFileIsFolder = [this](int n) { return DefaultGetFileIsFolder(n); };
    OnGetFileName = [this](int n) { return DefaultGetFileName(n); };
    OnGetFileSize = [this](int n) { return DefaultGetFileSize(n); };
    OnGetFileDeleted = [this](int n) { return DefaultGetFileDeleted(n); };
    OnGetFileDriveNumber = [this](int n) { return DefaultGetFileDriveNumber(n); };
    OnGetFileFirstCluster = [this](int n) { return DefaultGetFileFirstCluster(n); };
    OnGetIsFiltered = [this](int n, bool p, bool e, bool d) { return DefaultIsFiltered(n, p, e, d); };
    OnGetIsFiltered2 = [this](bool f, bool p, bool e, bool d) { return DefaultIsFiltered2(f, p, e, d); };
    OnGetParentClusters = [this](int d, int64_t c) { return DefaultGetParentClusters(d, c); };
    OnGetFileData = [this](int n, int64_t s, int64_t z) { return DefaultGetFileData(n, s, z); };
    OnRecovery = [this](int n, const std::string& f) { return DefaultRecovery(n, f); };
}

// ---------------------------------------------------------------------------
// Engine handlers

bool TRecoveryMasterLink::DefaultIsFileWrongNumber(int n) {
    try {
        return Files.IsWrongNumber(n);
    } catch (...) {
        return false;
    }
}

// Expects a parameter named n in the function using it. The number is checked before the list is
// indexed, and expr reads the entry through fi.
#define DAVENSIL_WITH_FILE(neutral, expr)             \
    try {                                             \
        if (Files.IsWrongNumber(n)) return neutral;   \
        const TFileInfo& fi = Files.List[size_t(n)].FileInfo; \
        return expr;                                  \
    } catch (...) {                                   \
        return neutral;                               \
    }

bool TRecoveryMasterLink::DefaultGetFileIsFolder(int n) { DAVENSIL_WITH_FILE(false, fi.blnFolder) }
std::string TRecoveryMasterLink::DefaultGetFileName(int n) { DAVENSIL_WITH_FILE(std::string(), fi.strName) }
int64_t TRecoveryMasterLink::DefaultGetFileSize(int n) { DAVENSIL_WITH_FILE(int64_t(0), fi.aSize) }
bool TRecoveryMasterLink::DefaultGetFileDeleted(int n) { DAVENSIL_WITH_FILE(false, fi.blnDeleted) }
int TRecoveryMasterLink::DefaultGetFileDriveNumber(int n) { DAVENSIL_WITH_FILE(0, int(fi.aDriveNumber)) }
int64_t TRecoveryMasterLink::DefaultGetFileFirstCluster(int n) { DAVENSIL_WITH_FILE(int64_t(0), fi.FirstCluster) }

bool TRecoveryMasterLink::DefaultIsFiltered(int n, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted) {
    try {
        return Files.IsFiltered(n, IsParentDeleted, ShowExisting, ShowDeleted);
    } catch (...) {
        return false;
    }
}

#undef DAVENSIL_WITH_FILE

bool TRecoveryMasterLink::DefaultIsFiltered2(bool IsFileDeleted, bool IsParentDeleted, bool ShowExisting,
                                             bool ShowDeleted) {
    return TFiles::IsFiltered(IsFileDeleted, IsParentDeleted, ShowExisting, ShowDeleted);
}

std::vector<int64_t> TRecoveryMasterLink::DefaultGetParentClusters(int aDriveNumber, int64_t Number) {
    try {
        return Drives.GetParentClusters(aDriveNumber, Number);
    } catch (...) {
        return {};
    }
}

std::vector<uint8_t> TRecoveryMasterLink::DefaultGetFileData(int n, int64_t iStart, int64_t iSize) {
    try {
        if (Files.IsWrongNumber(n)) return {};
        std::vector<uint8_t> data = ReadFoundFileData(Files.List[size_t(n)], iStart, iSize);
        if (iSize >= 0 && int64_t(data.size()) > iSize) data.resize(size_t(iSize));
        return data;
    } catch (...) {
        return {};
    }
}

bool TRecoveryMasterLink::DefaultRecovery(int n, const std::string& FileName) {
    try {
        if (Files.IsWrongNumber(n)) return false;
        // A copy, not a reference: saving processes messages, during which the file list could
        // change.
        const TFile aFile = Files.List[size_t(n)];
        if (!SaveFoundFile(aFile, FileName)) return false;
        // With the ADS setting off the main data alone decides. With it on, a lost stream gives
        // false although the saved file stays in place.
        return !Settings.Master_Recovery.ADS || SaveNamedStreams(aFile, FileName);
    } catch (...) {
        return false;
    }
}
