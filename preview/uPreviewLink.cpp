// The preview's data link: ten guarded wrappers and their default handlers over TFiles.
#include "preview/uPreviewLink.h"

#include <memory>

#include "engine/e_uDrives.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uFailures.h"
#include "common/uFunctions.h"

namespace {
// Calls an event when it is set; a handler that throws, or no handler, gives Neutral. A
// view's read that was left, or not made at its device's bound, is no failure: it passes
// to the view's own handling (TReadAbandoned), unnoted.
template <typename R, typename F, typename... A>
R Call(const F& Event, R Neutral, A... Args) {
    // An empty std::function is tested here because calling one would throw. The arguments are
    // taken by value, so a string passed in is copied for the call.
    if (!Event) return Neutral;
    try {
        return Event(Args...);
    } catch (const TReadAbandoned&) {
        // This clause must stand before the catch-all: swallowed there, a read that was left would
        // come back as no bytes, which a reader takes for the end of the file.
        throw;
    } catch (...) {
        NoteCaughtException("preview link");
        return Neutral;
    }
}

// The default reader of a file's bytes: its main data through the engine.
TByteDynArray DefaultGetFileData(int n, int64_t iStart, int64_t iSize) {
    // The number is checked before it indexes the list; a negative start or an empty count ends
    // here too, without a read.
    if (Files.IsWrongNumber(n) || iSize <= 0 || iStart < 0) return TByteDynArray();
    return ReadFileData(Files.List[size_t(n)], -1, iStart, iSize);
}

// The record of a valid file number, or null.
const TFileInfo* Info(int FileNumber) {
    if (Files.IsWrongNumber(FileNumber)) return nullptr;
    // The pointer leads into the list itself, so it holds only while the list stays as it is; the
    // handlers below use it at once and keep nothing.
    return &Files.List[size_t(FileNumber)].FileInfo;
}
}  // namespace

TPreviewLink& PreviewLink() {
    // Made on the first call and bound before it is returned, so no caller meets the link with its
    // handlers unset.
    static TPreviewLink link = [] {
        TPreviewLink l;
        l.ResetToDefaults();
        return l;
    }();
    return link;
}

// Replaces whatever handlers were bound before. The lambdas capture nothing and look the file up
// at each call, so they follow the list as it changes.
void TPreviewLink::ResetToDefaults() {
    OnGetIsFileWrongNumber = [](int n) { return Files.IsWrongNumber(n); };
    OnGetFileIsFolder = [](int n) {
        const TFileInfo* fi = Info(n);
        return fi && fi->blnFolder;
    };
    OnGetFileName = [](int n) {
        const TFileInfo* fi = Info(n);
        return fi ? fi->strName : std::string();
    };
    OnGetFileSize = [](int n) -> int64_t {
        const TFileInfo* fi = Info(n);
        return fi ? fi->aSize : 0;
    };
    OnGetFileDeleted = [](int n) {
        const TFileInfo* fi = Info(n);
        return fi && fi->blnDeleted;
    };
    OnGetFileDriveNumber = [](int n) {
        const TFileInfo* fi = Info(n);
        // A wrong number gives 0, the same answer as a record whose drive number is 0; callers
        // that must tell them apart ask IsFileWrongNumber first.
        return fi ? int(fi->aDriveNumber) : 0;
    };
    OnGetFileThumbnailReceived = [](int n) {
        const TFileInfo* fi = Info(n);
        return fi && fi->Thumbnail.Received;
    };
    OnGetFirstClusters = [](int n) {
        if (Files.IsWrongNumber(n)) return false;
        // Taken by non-const reference, since the FAT32 step below works on the list's own record
        // and the count is then read from it.
        TFileInfo& fi = Files.List[size_t(n)].FileInfo;
        if (Drives.IsWrongNumber(fi.aDriveNumber)) return false;
        if (Drives.List[size_t(fi.aDriveNumber)].DriveSystem == dsFAT32) FAT.ChangeFileFirstCluster(fi);
        // One candidate answers false, two answer true.
        return fi.FirstClusters.size() > 1;
    };
    // Bound as a plain function pointer, not a lambda: FileDataReader recognises the default by
    // this type and address, and would otherwise miss it and read the live list from another
    // thread.
    OnGetFileData = &DefaultGetFileData;
    OnGetFileHasSibling = [](int n, const std::string& Name) {
        if (Files.IsWrongNumber(n) || Name.empty()) return false;
        const TFile& f = Files.List[size_t(n)];
        const std::vector<int64_t>* kids = Drives.FindParentClusterFiles(f.FileInfo.aDriveNumber, f.ParentCluster);
        if (!kids) return false;
        for (const int64_t k : *kids) {
            // The file itself is no sibling of its own. The range is tested before the cast:
            // 4294967297 cut to 32 bits would become 1 and name an unrelated file.
            if (k == n || k < 0 || k > INT32_MAX || Files.IsWrongNumber(int(k))) continue;
            // A folder of many files is asked once per file shown: names of another length
            // are passed over first.
            const TFileInfo& sibling = Files.List[size_t(k)].FileInfo;
            // The cheap tests come first, so the text comparison runs only for files of the same
            // drive whose names have as many bytes.
            if (sibling.strName.size() == Name.size() && !sibling.blnFolder && sibling.aDriveNumber == f.FileInfo.aDriveNumber &&
                SameTextUtf8(sibling.strName, Name))
                return true;
        }
        return false;
    };
}

// With no handler, or one that throws, the answer is false, meaning the number is not reported as
// wrong.
bool TPreviewLink::IsFileWrongNumber(int FileNumber) const { return Call(OnGetIsFileWrongNumber, false, FileNumber); }
bool TPreviewLink::GetFileIsFolder(int FileNumber) const { return Call(OnGetFileIsFolder, false, FileNumber); }
std::string TPreviewLink::GetFileName(int FileNumber) const { return Call(OnGetFileName, std::string(), FileNumber); }
int64_t TPreviewLink::GetFileSize(int FileNumber) const { return Call(OnGetFileSize, int64_t(0), FileNumber); }
bool TPreviewLink::GetFileDeleted(int FileNumber) const { return Call(OnGetFileDeleted, false, FileNumber); }
int TPreviewLink::GetFileDriveNumber(int FileNumber) const { return Call(OnGetFileDriveNumber, 0, FileNumber); }
bool TPreviewLink::GetFileThumbnailReceived(int FileNumber) const {
    return Call(OnGetFileThumbnailReceived, false, FileNumber);
}
bool TPreviewLink::GetFirstClusters(int FileIndex) const { return Call(OnGetFirstClusters, false, FileIndex); }
TByteDynArray TPreviewLink::GetFileData(int FileNumber, int64_t iStart, int64_t iSize) const {
    // A bound handler therefore sees only counts above zero; the start is passed on unchecked, and
    // the default handler refuses a negative one itself.
    if (iSize <= 0) return {};
    return Call(OnGetFileData, TByteDynArray(), FileNumber, iStart, iSize);
}

bool TPreviewLink::GetFileHasSibling(int FileNumber, const std::string& Name) const {
    return Call(OnGetFileHasSibling, false, FileNumber, Name);
}

std::function<TByteDynArray(int64_t, int64_t)> TPreviewLink::FileDataReader(int FileNumber) const {
    using TDefault = TByteDynArray (*)(int, int64_t, int64_t);
    // Gives null when the event is empty or holds a callable of another type, such as a lambda.
    const TDefault* bound = OnGetFileData.target<TDefault>();
    if (bound && *bound == &DefaultGetFileData) {
        if (Files.IsWrongNumber(FileNumber)) return [](int64_t, int64_t) { return TByteDynArray(); };
        // Shared because std::function copies its callable: every copy of the reader then uses
        // this one record, which lives as long as the last of them.
        auto copy = std::make_shared<const TFile>(Files.List[size_t(FileNumber)]);
        return [copy](int64_t iStart, int64_t iSize) {
            if (iSize <= 0 || iStart < 0) return TByteDynArray();
            try {
                return ReadFileData(*copy, -1, iStart, iSize);
            } catch (const TReadAbandoned&) {
                throw;
            } catch (...) {
                NoteCaughtException("preview link");
                return TByteDynArray();
            }
        };
    }
    // The event is copied, so the reader keeps this handler even if the link is bound anew. The
    // handler runs on whichever thread calls the reader and must bear that.
    auto handler = OnGetFileData;
    return [handler, FileNumber](int64_t iStart, int64_t iSize) {
        if (iSize <= 0) return TByteDynArray();
        return Call(handler, TByteDynArray(), FileNumber, iStart, iSize);
    };
}
