// Reading back and saving found files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uDateTime.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "platform/pDevices.h"

namespace {

template <typename C>
std::vector<uint8_t> ToBytes(C&& c) {
    if constexpr (std::is_same_v<std::decay_t<C>, std::vector<uint8_t>>) {
        return std::forward<C>(c);
    } else {
        return std::vector<uint8_t>(c.begin(), c.end());
    }
}

timespec ToTimespec(double dateTime) {
    timespec ts{};
    if (dateTime == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    const double unix = LocalDateTimeToUnix(dateTime);
    ts.tv_sec = time_t(std::floor(unix));
    ts.tv_nsec = long((unix - std::floor(unix)) * 1e9);
    return ts;
}

// The name of copy i: "%s (%d)%s" with the path without its extension, i + 1 and the extension.
std::string CopyName(const std::string& fileName, int i) {
    if (i == 0) return fileName;
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasExt ? fileName.substr(0, dot) : fileName;
    const std::string ext = hasExt ? fileName.substr(dot) : std::string();
    return Fmt("%s (%d)%s", base, i + 1, ext);
}

using CopyResult = TSaveFileResult;

// Writes one copy through a temporary file that takes the final name once written: whole,
// or incomplete when the source holds fewer bytes than the file's size.
CopyResult SaveCopy(const TFile& file, const std::string& name, int ADSNumber, int64_t size) {
    // A fresh temporary file beside the target, created exclusively: it never replaces
    // another saved file nor follows a link that stands under its name.
    std::string tmp;
    const int fd = davensil::platform::CreateTempBeside(name, tmp);
    if (fd < 0) {
        NoteFailure("SaveFile " + name, std::string("cannot create the file: ") + std::strerror(errno));
        return CopyResult::Failed;
    }
    constexpr int64_t kChunk = 131072;
    CopyResult result = CopyResult::Saved;
    bool readFailed = false;
    int64_t pos = 0;
    while (pos < size) {
        TFileReadStatus status;
        std::vector<uint8_t> data = ReadFileData(file, ADSNumber, pos, kChunk, &status);
        const int64_t n = std::min<int64_t>(int64_t(data.size()), size - pos);
        // A read that failed on the way ends the file where its good bytes end.
        if (status.Failed) readFailed = true;
        if (n <= 0) break;  // nothing more can be read: a shorter file
        if (!davensil::platform::WriteAll(fd, data.data(), size_t(n))) {
            NoteFailure("SaveFile " + name, std::string("cannot write: ") + std::strerror(errno));
            result = CopyResult::Failed;
            break;
        }
        pos += n;
        if (ADSNumber == -1) {
            if (OnSaveBytesProgress) OnSaveBytesProgress(n);
        } else if (OnSaveProgress) {
            OnSaveProgress(double(pos) / double(size));
        }
        ProcessMessages();
        if (!IsRecovering) {
            result = CopyResult::Stopped;
            break;
        }
        if (readFailed) break;
    }
    if (result == CopyResult::Saved && (pos < size || readFailed)) {
        // Not one byte could be read because of a failure: there is nothing to keep.
        result = readFailed && pos == 0 ? CopyResult::Failed : CopyResult::Incomplete;
    }
    const bool keep = result == CopyResult::Saved || result == CopyResult::Incomplete;
    if (keep && ADSNumber == -1) {
        const TTimeStamp& t = file.FileInfo.TimeStamp;
        // Linux keeps no settable creation time: access and modification times are given.
        const timespec times[2] = {ToTimespec(t.dtAccessed), ToTimespec(t.dtModified)};
        ::futimens(fd, times);
    }
    if (::close(fd) != 0 && keep) result = CopyResult::Failed;
    if ((result != CopyResult::Saved && result != CopyResult::Incomplete) || ::rename(tmp.c_str(), name.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return result == CopyResult::Saved || result == CopyResult::Incomplete ? CopyResult::Failed : result;
    }
    return result;
}

// The worse of two outcomes: failed, then stopped, then incomplete, then saved.
TSaveFileResult Worse(TSaveFileResult a, TSaveFileResult b) {
    auto rank = [](TSaveFileResult r) {
        switch (r) {
            case TSaveFileResult::Failed: return 3;
            case TSaveFileResult::Stopped: return 2;
            case TSaveFileResult::Incomplete: return 1;
            default: return 0;
        }
    };
    return rank(a) >= rank(b) ? a : b;
}

}  // namespace

namespace {

std::vector<uint8_t> ReadFromParser(const TFile& aFile, int ADSNumber, int64_t iStart, int64_t iSize) {
    if (iStart < 0 || iSize <= 0) return {};
    if (aFile.FileInfo.aDeepAnalyse) return ToBytes(AllFS.GetFileData(aFile, iStart, iSize));
    const int d = aFile.FileInfo.aDriveNumber;
    if (Drives.IsWrongNumber(d)) return {};
    switch (Drives.List[size_t(d)].DriveSystem) {
        case dsFAT12:
        case dsFAT16:
        case dsFAT32:
            return ToBytes(FAT.GetFileData(aFile, iStart, iSize));
        case dsNTFS:
            return ToBytes(NTFS.GetFileData(aFile, iStart, iSize, ADSNumber));
        default:
            return {};
    }
}

}  // namespace

std::vector<uint8_t> ReadFileData(const TFile& aFile, int ADSNumber, int64_t iStart, int64_t iSize,
                                  TFileReadStatus* Status) {
    // Every failure below (a sector that cannot be read, an error a parser gave up on) is
    // noted here, and in the report of whoever listens outside.
    TFailureReport failures;
    std::vector<uint8_t> data;
    // No device joins the drive list while the parsers hold its records.
    struct TReading {
        TReading() { ++FileReadsRunning; }
        ~TReading() { --FileReadsRunning; }
    } reading;
    try {
        std::lock_guard lock(SectorReaderMutex());
        TFailureScope scope(failures);
        try {
            data = ReadFromParser(aFile, ADSNumber, iStart, iSize);
        } catch (...) {
            NoteCaughtException("ReadFileData " + aFile.FileInfo.strName);
            data.clear();
        }
    } catch (...) {
        // The lock could not be taken: nothing was read.
        failures.Add("ReadFileData", "the sector reader is not available");
        data.clear();
    }
    if (Status) {
        Status->Failed = !failures.Empty();
        Status->Why = failures.Items.empty() ? std::string() : failures.Items[0].Where + ": " + failures.Items[0].Why;
    }
    return data;
}

TSaveFileResult SaveFile(const TFile& aFile, const std::string& FileName, int ADSNumber, int64_t iSize) {
    TSaveFileResult result = TSaveFileResult::Failed;
    try {
        TFile copy = aFile;
        const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        const int64_t size = iSize == -1 ? copy.FileInfo.aSize : iSize;
        int copies = 1;
        const int d = copy.FileInfo.aDriveNumber;
        if (!Drives.IsWrongNumber(d) && Drives.List[size_t(d)].DriveSystem == dsFAT32 && copy.FileInfo.blnDeleted &&
            !copy.FileInfo.aDeepAnalyse) {
            FAT.ChangeFileFirstCluster(copy.FileInfo);
            if (copy.FileInfo.FirstClusters.size() > 1 && FAT.OnShowChangeFirstClusterForm &&
                FAT.OnShowChangeFirstClusterForm(copy.FileInfo, true, false) == 10)
                copies = int(copy.FileInfo.FirstClusters.size());
        }
        result = TSaveFileResult::Saved;
        for (int i = 0; i < copies; ++i) {
            // One file per candidate, each from its own cluster, whichever was chosen last.
            if (copies > 1) copy.FileInfo.FirstCluster = copy.FileInfo.FirstClusters[size_t(i)];
            // A later copy never replaces a file of its name: it takes the first free one.
            std::string name = CopyName(FileName, i);
            if (i >= 1 && OutputPathExists(name)) {
                const std::filesystem::path p(FileName);
                const std::string freeName = FirstFreeName(p.parent_path().string(), p.filename().string());
                if (freeName.empty()) {
                    result = TSaveFileResult::Failed;
                    break;
                }
                name = (p.parent_path() / freeName).string();
            }
            const CopyResult r = SaveCopy(copy, name, ADSNumber, std::max<int64_t>(size, 0));
            result = Worse(result, r);
            if (r == CopyResult::Failed || r == CopyResult::Stopped) break;
            if (size <= 0) break;
        }
    } catch (...) {
        NoteCaughtException("SaveFile " + FileName);
        result = TSaveFileResult::Failed;
    }
    if (ADSNumber != -1 && OnSaveProgress) OnSaveProgress(0);
    return result;
}
