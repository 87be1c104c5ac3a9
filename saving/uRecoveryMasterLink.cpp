/*
 * Passes questions about found files through replaceable handlers and turns an unset handler or an
 * exception into a neutral answer. A call goes from a public routine, mostly through Call, to the
 * bound handler; the defaults bound by the constructor look the number up in Files or Drives and
 * leave reading and saving to ReadFileData and SaveFile. Exceptions are caught in two layers: most
 * defaults guard their own engine access, and Call guards whatever handler was bound in their
 * place. The GetFileData that fills a status runs the plain one and judges the failures noted
 * during it.
 */
#include "saving/uRecoveryMasterLink.h"

#include "engine/e_uFailures.h"

#include <algorithm>

#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "saving/uFoundTreeWalk.h"

// Constructing it only binds lambdas and touches neither Files nor Drives, so it does not matter
// whether those globals are initialized before or after it.
TRecoveryMasterLink RecoveryMasterLink;

namespace {

// T is deduced from neutral alone, and the handler's answer is converted to it, so the neutral
// value must have the routine's exact return type. With a plain 0 in place of int64_t(0), T would
// be int, and a size of 4294967296 would come back as 0.
template <typename T, typename F>
T Call(const F& f, T neutral, const auto&... args) {
    if (!f) return neutral;
    try {
        return f(args...);
    } catch (...) {
        NoteCaughtException("recovery data");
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
// Keeps an unknown size apart from an empty file, which GetFileSize cannot do because its neutral
// answer is 0 as well. Size is 0 whenever the answer is false.
bool TRecoveryMasterLink::TryGetFileSize(int n, int64_t& Size) const {
    Size = 0;
    if (!OnGetFileSize || IsFileWrongNumber(n)) return false;
    try {
        // The handler is called directly, not through Call, which would turn an exception into 0
        // and let it pass for the size of an empty file.
        Size = OnGetFileSize(n);
    } catch (...) {
        NoteCaughtException("recovery data");
        Size = 0;
        return false;
    }
    if (Size >= 0) return true;
    Size = 0;
    return false;
}
bool TRecoveryMasterLink::GetFileDeleted(int n) const { return Call(OnGetFileDeleted, false, n); }
int TRecoveryMasterLink::GetFileDriveNumber(int n) const { return Call(OnGetFileDriveNumber, 0, n); }
int64_t TRecoveryMasterLink::GetFileFirstCluster(int n) const { return Call(OnGetFileFirstCluster, int64_t(0), n); }

// The type of the first argument picks the overload: an int asks about a file number, a bool takes
// the deleted state itself. A caller that changes that argument's type silently changes the
// question.
bool TRecoveryMasterLink::IsFiltered(int n, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted) const {
    return Call(OnGetIsFiltered, false, n, IsParentDeleted, ShowExisting, ShowDeleted);
}

bool TRecoveryMasterLink::IsFiltered(bool IsFileDeleted, bool IsParentDeleted, bool ShowExisting,
                                     bool ShowDeleted) const {
    return Call(OnGetIsFiltered2, false, IsFileDeleted, IsParentDeleted, ShowExisting, ShowDeleted);
}

std::vector<int64_t> TRecoveryMasterLink::GetParentClusters(int aDriveNumber, int64_t Number) const {
    return Call(OnGetParentClusters, std::vector<int64_t>(), aDriveNumber, Number);
}

std::vector<uint8_t> TRecoveryMasterLink::GetFileData(int n, int64_t iStart, int64_t iSize) const {
    std::vector<uint8_t> data = Call(OnGetFileData, std::vector<uint8_t>(), n, iStart, iSize);
    if (iSize <= 0) return {};
    // A replaced handler may read in larger units and deliver too much. Callers place pieces by
    // the size they asked for, so for iSize 1000 an answer of 1024 bytes is cut to 1000.
    if (int64_t(data.size()) > iSize) data.resize(size_t(iSize));
    return data;
}

std::vector<uint8_t> TRecoveryMasterLink::GetFileData(int n, int64_t iStart, int64_t iSize,
                                                      TFileReadStatus& Status) const {
    // Whatever reads on this thread below notes its failures here.
    TFailureReport failures;
    std::vector<uint8_t> data;
    {
        // The scope covers the read alone; it is closed before GetFileSize is asked below, so a
        // failure in that lookup is not counted against the bytes.
        TFailureScope scope(failures);
        data = GetFileData(n, iStart, iSize);
    }
    // Only a failure that cut the bytes asked for counts (one past them, as a sector after the
    // file's end in its last cluster, holds nothing of them), as ReadFileData counts it: every
    // destination counts a file by the same rule.
    int64_t asked = iSize;
    if (!failures.Empty() && iStart >= 0 && iSize > 0) {
        // Cuts the request to what the file holds from iStart on. For a file of 1000 bytes, iStart
        // 512 and iSize 1024, asked becomes 488; if 488 bytes arrive, a failure noted beyond them
        // does not make the read failed.
        const int64_t size = GetFileSize(n);
        if (size >= 0) asked = std::min(asked, std::max<int64_t>(0, size - iStart));
    }
    // A short answer without a noted failure is not a failed read; the caller has to compare the
    // sizes itself. When asked is 0 or less, as for a start past the file's end, no byte count can
    // clear the failure, so a noted one counts.
    Status.Failed = !failures.Empty() && (asked <= 0 || int64_t(data.size()) < asked);
    const TFailure* cause = ReadFailureCause(failures);
    // Why is filled whenever a cause is found, even if Failed stays false because the bytes asked
    // for all arrived. Test Failed, not Why, to learn whether the read is good.
    Status.Why = cause ? ShownFailure(*cause, GetFileDriveNumber(n)) : std::string();
    Status.MediumChanged = cause && IsMediumChange(*cause);
    Status.WrittenOver = std::any_of(failures.Items.begin(), failures.Items.end(), IsWrittenOver);
    if (Status.MediumChanged) {
        // Nothing of a medium changed under the read is given.
        Status.Failed = true;
        data.clear();
    }
    return data;
}

TRecoveryResult TRecoveryMasterLink::Recovery(int n, const std::string& FileName, bool Replace,
                                              const std::string& PlainName) const {
    return Call(OnRecovery, TRecoveryResult(), n, FileName, Replace, PlainName);
}

// Without a handler the three arguments keep what the caller put in them, so the caller must
// initialize them beforehand.
void TRecoveryMasterLink::GetSelectedFiles(TSelectedFiles& SelectedFiles, bool& RecoveryExisting,
                                           bool& RecoveryDeleted) const {
    if (!OnGetSelectedFiles) return;
    try {
        // The filtering runs after the handler and inside the same try: if the handler throws, the
        // entries it had already added stay in SelectedFiles unfiltered.
        OnGetSelectedFiles(SelectedFiles, RecoveryExisting, RecoveryDeleted);
        // Whatever chose it (all rows of a drive's root, the recovery list), the empty
        // folder of a deep analysis goes nowhere.
        std::erase_if(SelectedFiles, [](const TSelectedFile& f) { return TFoundTreeWalk::IsEmptyDeepAnalysisFolder(f.FileIndex); });
    } catch (...) {
        NoteCaughtException("the chosen files");
    }
}

std::string TRecoveryMasterLink::GetFilePath(int n) const { return Call(OnGetFilePath, std::string(), n); }

// The lambdas capture this, so a copy of the object would still call the original's default
// handlers; call ResetToDefaults on a copy to bind it to itself. Handlers set by the program for
// these events are replaced.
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
    OnRecovery = [this](int n, const std::string& f, bool r, const std::string& p) {
        return DefaultRecovery(n, f, r, p);
    };
}

// ---------------------------------------------------------------------------
// Engine handlers

bool TRecoveryMasterLink::DefaultIsFileWrongNumber(int n) {
    try {
        return Files.IsWrongNumber(n);
    } catch (...) {
        NoteCaughtException("file number " + std::to_string(n));
        return false;
    }
}

// Forms the whole body of a getter: it needs a parameter named n and returns on each path. The
// number is checked before List is indexed, and expr is evaluated inside the try, so a failing
// copy of a name also ends in the neutral value. The getters return by value, so no reference into
// the list leaves them.
#define DAVENSIL_WITH_FILE(neutral, expr)             \
    try {                                             \
        if (Files.IsWrongNumber(n)) return neutral;   \
        const TFileInfo& fi = Files.List[size_t(n)].FileInfo; \
        return expr;                                  \
    } catch (...) {                                   \
        NoteCaughtException("file number " + std::to_string(n)); \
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
        NoteCaughtException("filter of file " + std::to_string(n));
        return false;
    }
}

#undef DAVENSIL_WITH_FILE

// Needs no file number and reads no list entry: the static TFiles::IsFiltered decides from the
// four flags. It has no try of its own; Call catches for it.
bool TRecoveryMasterLink::DefaultIsFiltered2(bool IsFileDeleted, bool IsParentDeleted, bool ShowExisting,
                                             bool ShowDeleted) {
    return TFiles::IsFiltered(IsFileDeleted, IsParentDeleted, ShowExisting, ShowDeleted);
}

std::vector<int64_t> TRecoveryMasterLink::DefaultGetParentClusters(int aDriveNumber, int64_t Number) {
    try {
        return Drives.GetParentClusters(aDriveNumber, Number);
    } catch (...) {
        NoteCaughtException("folder index of drive " + std::to_string(aDriveNumber));
        return {};
    }
}

std::vector<uint8_t> TRecoveryMasterLink::DefaultGetFileData(int n, int64_t iStart, int64_t iSize) {
    try {
        if (Files.IsWrongNumber(n)) return {};
        std::vector<uint8_t> data = ReadFileData(Files.List[size_t(n)], -1, iStart, iSize);
        // Trims here too, because the handler can be called without the routine that trims. The
        // test for iSize >= 0 keeps a negative size from becoming a huge size_t in resize.
        if (iSize >= 0 && int64_t(data.size()) > iSize) data.resize(size_t(iSize));
        return data;
    } catch (...) {
        NoteCaughtException("recovery data of file " + std::to_string(n));
        return {};
    }
}

TRecoveryResult TRecoveryMasterLink::DefaultRecovery(int n, const std::string& FileName, bool Replace,
                                                     const std::string& PlainName) {
    try {
        if (Files.IsWrongNumber(n)) return TSaveFileResult::Failed;
        // Takes a copy, not a reference, so the save does not depend on the entry staying in place
        // in Files.List while it runs.
        const TFile aFile = Files.List[size_t(n)];
        // The main data only: named streams are saved one by one from the properties window.
        std::string savedAs;
        TRecoveryResult r = SaveFile(aFile, FileName, -1, -1, Replace, &savedAs, PlainName);
        // SavedAs is set only when the path differs: asked for "C:\a.txt" and saved under that
        // name, it stays empty. If SaveFile reports no path, the empty text is copied, which means
        // the same to the caller.
        if (savedAs != FileName) r.SavedAs = savedAs;
        return r;
    } catch (...) {
        NoteCaughtException("saving file " + std::to_string(n) + " as " + FileName);
        return TSaveFileResult::Failed;
    }
}
