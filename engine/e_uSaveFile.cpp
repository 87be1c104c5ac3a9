// Reading back and saving found files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "engine/e_uAllFS.h"
#include "common/e_uDateTime.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uMediumCheck.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSaveFile.h"
#include "engine/e_uNTFS.h"
#include "engine/e_uReadAside.h"
#include "platform/pDevices.h"
#include "platform/pPendingFile.h"

namespace {

template <typename C>
std::vector<uint8_t> ToBytes(C&& c) {
    if constexpr (std::is_same_v<std::decay_t<C>, std::vector<uint8_t>>) {
        return std::forward<C>(c);
    } else {
        return std::vector<uint8_t>(c.begin(), c.end());
    }
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// LocalDateTimeToUnix for many files: mktime reads the time-zone file again on every call,
// so the offset from local to universal time is asked once per quarter hour of local time
// (zones change their offset on whole or half hours) and kept.
double LocalToUnix(double dateTime) {
    int y, mo, d, h, mi, s, ms;
    if (!DecodeDateTime(dateTime, y, mo, d, h, mi, s, ms)) return 0;
    const int64_t wall = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    static thread_local std::unordered_map<int64_t, int64_t> offsets;
    // A zone set through TZ while the program runs starts afresh.
    static thread_local std::string zone = "\x01";
    const char* tz = std::getenv("TZ");
    if (zone != (tz ? tz : "")) {
        zone = tz ? tz : "";
        offsets.clear();
    }
    const int64_t quarter = wall >= 0 ? wall / 900 : (wall - 899) / 900;
    auto it = offsets.find(quarter);
    if (it == offsets.end()) {
        const double unix = LocalDateTimeToUnix(dateTime);
        const int64_t offset = int64_t(std::llround(unix - ms / 1000.0)) - wall;
        if (unix == -1.0 + ms / 1000.0) return unix;  // mktime failed: nothing to keep
        if (offsets.size() >= 65536) offsets.clear();
        it = offsets.emplace(quarter, offset).first;
    }
    return double(wall + it->second) + ms / 1000.0;
}

timespec ToTimespec(double dateTime) {
    timespec ts{};
    if (dateTime == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    const double unix = LocalToUnix(dateTime);
    ts.tv_sec = time_t(std::floor(unix));
    ts.tv_nsec = long((unix - std::floor(unix)) * 1e9);
    return ts;
}

// The path of copy i: the file's name numbered i + 1 ("name (2).ext").
std::string CopyName(const std::string& fileName, int i) {
    if (i == 0) return fileName;
    const size_t slash = fileName.rfind('/');
    const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    return fileName.substr(0, leaf) + NumberedName(fileName.substr(leaf), i + 1);
}

using CopyResult = TSaveFileResult;

// The error of the last file this thread's SaveFile could not create, write or name.
thread_local int SaveFileError = 0;

// Writes one copy as a file that takes its final name only once written: whole, or
// incomplete when the source holds fewer bytes than the file's size. Until then it has no
// name in the folder (or a temporary one): it never replaces another saved file halfway
// nor follows a link that stands under its name.
// Replace: what stands under the name by then is replaced; otherwise a counter is added to
// Plain (the name without the counters this saving added) until the file takes a free name.
CopyResult SaveCopy(const TFile& file, std::string& name, int ADSNumber, int64_t size, bool Replace,
                    const std::string& Plain) {
    davensil::platform::PendingFile out;
    if (!out.Open(name)) {
        SaveFileError = errno;
        NoteFailure("SaveFile " + name, std::string("cannot create the file: ") + std::strerror(SaveFileError));
        return CopyResult::Failed;
    }
    constexpr int64_t kChunk = 131072;
    CopyResult result = CopyResult::Saved;
    bool readFailed = false;
    bool writtenOver = false;  // zeros stand for bytes files in use took
    int64_t pos = 0;
    while (pos < size) {
        TFileReadStatus status;
        std::vector<uint8_t> data = ReadFileData(file, ADSNumber, pos, std::min(kChunk, size - pos), &status);
        // A stop that lands during the read (the window handles Stop while a saving's read
        // is made aside) ends the file, whatever the read gave: a stopped file is discarded.
        if (!IsRecovering) {
            result = CopyResult::Stopped;
            break;
        }
        const int64_t n = std::min<int64_t>(int64_t(data.size()), size - pos);
        // A medium changed under the file: the file fails, what was written of it goes.
        if (status.MediumChanged) {
            result = CopyResult::Failed;
            break;
        }
        // A read that failed on the way ends the file where its good bytes end.
        if (status.Failed) readFailed = true;
        if (status.WrittenOver) writtenOver = true;
        if (n <= 0) break;  // nothing more can be read: a shorter file
        if (!davensil::platform::WriteAll(out.Fd(), data.data(), size_t(n))) {
            SaveFileError = errno;
            NoteFailure("SaveFile " + name, std::string("cannot write: ") + std::strerror(SaveFileError));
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
    if (result == CopyResult::Saved && (pos < size || readFailed || writtenOver)) {
        // Not one byte could be read because of a failure: there is nothing to keep.
        result = readFailed && pos == 0 ? CopyResult::Failed : CopyResult::Incomplete;
    }
    if (result != CopyResult::Saved && result != CopyResult::Incomplete) return result;  // discarded
    if (ADSNumber == -1) {
        const TTimeStamp& t = file.FileInfo.TimeStamp;
        // Linux keeps no settable creation time: access and modification times are given.
        out.SetTimes(ToTimespec(t.dtAccessed), ToTimespec(t.dtModified));
    }
    bool named = out.Commit(name, Replace);
    // Taken since it was chosen: the first free numbered name of the plain one (counted on
    // from the counter this saving gave it; a counter of the found name stays its own).
    const std::filesystem::path asked(name);
    const std::string root = Plain.empty() ? asked.filename().string() : Plain;
    for (int tries = 0; !named && errno == EEXIST && !Replace && tries < 100; ++tries) {
        const std::string freeName = FirstFreeName(asked.parent_path().string(), root);
        if (freeName.empty()) break;
        name = (asked.parent_path() / freeName).string();
        named = out.Commit(name, false);
    }
    if (!named) {
        SaveFileError = errno;
        NoteFailure("SaveFile " + name, std::string("cannot give the file its name: ") + std::strerror(SaveFileError));
        return CopyResult::Failed;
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

// True when Delivered bytes are every byte of the file (or stream) that a read of iSize
// bytes from iStart asks for: the whole request, or the file's bytes up to its end.
bool AllAskedDelivered(const TFile& aFile, int ADSNumber, int64_t iStart, int64_t iSize, size_t Delivered) {
    if (iStart < 0 || iSize <= 0) return false;
    int64_t asked = iSize;
    if (ADSNumber == -1 && aFile.FileInfo.aSize >= 0) asked = std::min(asked, std::max<int64_t>(0, aFile.FileInfo.aSize - iStart));
    return asked > 0 && int64_t(Delivered) >= asked;
}

}  // namespace

std::vector<uint8_t> ReadFileData(const TFile& aFile, int ADSNumber, int64_t iStart, int64_t iSize,
                                  TFileReadStatus* Status) {
    // Every failure below (a sector that cannot be read, an error a parser gave up on) is
    // noted here, and in the report of whoever listens outside.
    TFailureReport failures;
    std::vector<uint8_t> data;
    // No device joins the drive list while the parsers hold its records.
    const TFileReadRunning reading;
    const int drive = aFile.FileInfo.aDriveNumber;
    // The bytes are another medium's, not this file's: nothing read is given.
    auto refuse = [&] {
        TFailureScope scope(failures);
        NoteFailure(kMediumChangedWhere, MediumChangedText(drive));
        NoteRead(true, 0);
        data.clear();
    };
    // The parsers hold their records for the whole read, under the engine lock. A medium
    // changed since the drive was listed (told without reading a sector) gives nothing: not
    // before the read, and not when it changed while the read went on.
    // The check asks the device (a stat of its node, a loop device's file, which may hang on
    // a network share): it is made outside the lock, on copies of the drive's record.
    bool changed = false;
    std::string node, listed;
    {
        std::lock_guard lock(SectorReaderMutex());
        if (!Drives.IsWrongNumber(drive)) {
            node = Drives.List[size_t(drive)].Drive;
            listed = Drives.List[size_t(drive)].Medium;
        }
    }
    const auto swapped = [&] { return MediumStateOf(node, listed, true) == TDrives::TMediumState::Changed; };
    auto read = [&](const TFile& file) {
        if (swapped()) {
            changed = true;
            return;
        }
        {
            std::lock_guard lock(SectorReaderMutex());
            TFailureScope scope(failures);
            try {
                data = ReadFromParser(file, ADSNumber, iStart, iSize);
            } catch (const TReadAbandoned&) {
                throw;  // a view's read left for a command: nothing of it is kept
            } catch (...) {
                NoteCaughtException("ReadFileData " + file.FileInfo.strName);
                data.clear();
            }
        }
        if (swapped()) changed = true;
    };
    // A saving reads nothing of a drive whose medium was swapped since it was listed: the
    // bytes there are another medium's, not this file's.
    if (!TMediumWatch::MediumStillIn(drive)) {
        refuse();
        if (Status) {
            Status->Failed = Status->MediumChanged = true;
            Status->Why = ShownFailure(failures.Items.back(), drive);
        }
        return {};
    }
    try {
        if (CanReadAside()) {
            // A saving's read is made beside the window's thread, which handles Stop meanwhile;
            // it reads a copy of the file's record, which the window's lists may change.
            const TFile copy = aFile;
            ReadAside([&] { read(copy); });
        } else {
            read(aFile);
        }
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        // The lock could not be taken: nothing was read.
        failures.Add("ReadFileData", "the sector reader is not available");
        data.clear();
    }
    if (changed) {
        // What the read met before is of no matter: the change is its cause.
        failures = TFailureReport();
        refuse();
        TMediumWatch::NoteChangeFound();
    }
    if (Status) {
        // Only a failure that cut the bytes asked for counts against them: one met after them
        // (a sector past the file's end in its last cluster, or past the chunk asked for) holds
        // nothing of them, and every destination counts the same bytes the same way.
        Status->Failed = !failures.Empty() && !AllAskedDelivered(aFile, ADSNumber, iStart, iSize, data.size());
        Status->Why = failures.Items.empty() ? std::string() : ShownFailure(failures.Items[0], drive);
        Status->MediumChanged = changed;
        Status->WrittenOver = !changed && std::any_of(failures.Items.begin(), failures.Items.end(), IsWrittenOver);
    }
    return data;
}

int LastSaveFileError() { return SaveFileError; }

TSaveFileResult SaveFile(const TFile& aFile, const std::string& FileName, int ADSNumber, int64_t iSize, bool Replace,
                         std::string* SavedAs, const std::string& PlainName) {
    if (SavedAs) *SavedAs = FileName;
    SaveFileError = 0;
    TSaveFileResult result = TSaveFileResult::Failed;
    // A stopped saving reads nothing more; the saving round it keeps what it learned.
    TBadSectorMemory badSectors;
    try {
        TFile copy = aFile;
        // The folder is created with its parents when the file is opened and finds it missing.
        const int64_t size = iSize == -1 ? copy.FileInfo.aSize : iSize;
        int copies = 1;
        // Two or more places fit a deleted file's start and none was chosen: the one read
        // is a guess, and the file is never counted saved whole.
        std::string guess;
        const int d = copy.FileInfo.aDriveNumber;
        if (!Drives.IsWrongNumber(d) && Drives.List[size_t(d)].DriveSystem == dsFAT32 && copy.FileInfo.blnDeleted &&
            !copy.FileInfo.aDeepAnalyse) {
            FAT.ChangeFileFirstCluster(copy.FileInfo);
            const auto& candidates = copy.FileInfo.FirstClusters;
            const int answer = candidates.size() > 1 && FAT.OnShowChangeFirstClusterForm
                                   ? FAT.OnShowChangeFirstClusterForm(copy.FileInfo, true, false)
                                   : 0;
            if (answer == 10) copies = int(candidates.size());
            if (candidates.size() > 1 && answer != 1 && answer != 10) {
                std::string places;
                for (size_t k = 0; k < candidates.size() && k < 8; ++k)
                    places += (k ? ", " : "") + std::to_string(candidates[k]);
                if (candidates.size() > 8) places += ", ...";
                guess = "the first cluster of the deleted " + copy.FileInfo.strName + " is a guess: " +
                        std::to_string(candidates.size()) + " places fit its start (clusters " + places +
                        ") and its content cannot tell which is its own; it was read from cluster " +
                        std::to_string(copy.FileInfo.FirstCluster);
            }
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
            // Only the file itself replaces what the user chose to replace; a later copy never does.
            // The file is numbered from its plain name; a later copy from the file's name, which
            // its own counter was added to.
            const std::string plain = i == 0 ? PlainName : std::filesystem::path(FileName).filename().string();
            const CopyResult r =
                SaveCopy(copy, name, ADSNumber, std::max<int64_t>(size, 0), Replace && i == 0, plain);
            if (i == 0 && SavedAs) *SavedAs = name;
            result = Worse(result, r);
            if (r == CopyResult::Failed || r == CopyResult::Stopped) break;
            if (size <= 0) break;
        }
        // Said also of a file incomplete for another cause: what it holds may be another's.
        if (!guess.empty() && (result == TSaveFileResult::Saved || result == TSaveFileResult::Incomplete)) {
            NoteFailure("FAT " + (Drives.IsWrongNumber(d) ? std::string() : Drives.List[size_t(d)].Drive), guess);
            result = TSaveFileResult::Incomplete;
        }
    } catch (...) {
        NoteCaughtException("SaveFile " + FileName);
        result = TSaveFileResult::Failed;
    }
    if (ADSNumber != -1 && OnSaveProgress) OnSaveProgress(0);
    return result;
}
