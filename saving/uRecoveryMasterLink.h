// The recovery data bridge: every saving back end of the recovery wizard learns what to
// save, reads a found file's bytes and has a found file written only through this object.
// It is a table of fourteen replaceable handlers with one calling routine each; the calling
// routines never throw and answer a neutral value when a handler is unset or fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"

// The outcome of writing one found file. A handler that only knows success or failure may
// answer a Boolean; only a whole file tests true, so an incomplete one is never taken for
// a saved one.
struct TRecoveryResult {
    TSaveFileResult Result = TSaveFileResult::Failed;
    // The path the file took when it is not the one asked for (its name was taken meanwhile
    // and was numbered again); empty otherwise.
    std::string SavedAs;
    TRecoveryResult() = default;
    TRecoveryResult(TSaveFileResult r) : Result(r) {}
    TRecoveryResult(bool Saved) : Result(Saved ? TSaveFileResult::Saved : TSaveFileResult::Failed) {}
    explicit operator bool() const { return Result == TSaveFileResult::Saved; }
};

class TRecoveryMasterLink {
public:
    TRecoveryMasterLink();

    // The fourteen events, in table order.
    std::function<bool(int FileNumber)> OnGetIsFileWrongNumber;
    std::function<bool(int FileNumber)> OnGetFileIsFolder;
    std::function<std::string(int FileNumber)> OnGetFileName;
    std::function<int64_t(int FileNumber)> OnGetFileSize;
    std::function<bool(int FileNumber)> OnGetFileDeleted;
    std::function<int(int FileNumber)> OnGetFileDriveNumber;
    std::function<int64_t(int FileNumber)> OnGetFileFirstCluster;
    std::function<bool(int FileNumber, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted)> OnGetIsFiltered;
    std::function<bool(bool IsFileDeleted, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted)> OnGetIsFiltered2;
    std::function<std::vector<int64_t>(int aDriveNumber, int64_t Number)> OnGetParentClusters;
    std::function<std::vector<uint8_t>(int FileNumber, int64_t iStart, int64_t iSize)> OnGetFileData;
    // Writes the found file to the full path FileName: saved whole, incomplete (the source
    // ends before the file does; the bytes that exist are kept), failed or stopped. Replace:
    // what stands under FileName is replaced; otherwise nothing is, and a name taken by then
    // is numbered again (SavedAs), from PlainName: the name FileName's counter was added to
    // (empty: FileName's own name, which holds no counter of the saving's).
    std::function<TRecoveryResult(int FileNumber, const std::string& FileName, bool Replace,
                                  const std::string& PlainName)>
        OnRecovery;
    std::function<void(TSelectedFiles& SelectedFiles, bool& RecoveryExisting, bool& RecoveryDeleted)> OnGetSelectedFiles;
    std::function<std::string(int FileIndex)> OnGetFilePath;

    // The calling routines.
    bool IsFileWrongNumber(int FileNumber) const;
    bool GetFileIsFolder(int FileNumber) const;
    std::string GetFileName(int FileNumber) const;
    int64_t GetFileSize(int FileNumber) const;
    // The size when it can be read: false when the entry is no longer in the list, the
    // handler is unset or fails, or the size it answers is negative.
    bool TryGetFileSize(int FileNumber, int64_t& Size) const;
    bool GetFileDeleted(int FileNumber) const;
    int GetFileDriveNumber(int FileNumber) const;
    int64_t GetFileFirstCluster(int FileNumber) const;
    bool IsFiltered(int FileNumber, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted) const;
    bool IsFiltered(bool IsFileDeleted, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted) const;
    std::vector<int64_t> GetParentClusters(int aDriveNumber, int64_t Number) const;
    // At most iSize bytes, even when the reader delivered more.
    std::vector<uint8_t> GetFileData(int FileNumber, int64_t iStart, int64_t iSize) const;
    // The same, and Status says whether a failure (an unreadable sector, an error the
    // reader gave up on) cut the bytes short or spoiled them: a back end then counts the
    // file as incomplete or failed, never as sent. Call it on the thread that reads.
    std::vector<uint8_t> GetFileData(int FileNumber, int64_t iStart, int64_t iSize, TFileReadStatus& Status) const;
    // Tests false when nothing or not all of the file was written, or the event is unset.
    TRecoveryResult Recovery(int FileNumber, const std::string& FileName, bool Replace = false,
                             const std::string& PlainName = {}) const;
    void GetSelectedFiles(TSelectedFiles& SelectedFiles, bool& RecoveryExisting, bool& RecoveryDeleted) const;
    std::string GetFilePath(int FileIndex) const;

    // Binds the twelve engine handlers to events 1 to 12; the selection and path events stay.
    void ResetToDefaults();

    // The engine handlers (over Files, Drives, the file reader and the file saver).
    bool DefaultIsFileWrongNumber(int FileNumber);
    bool DefaultGetFileIsFolder(int FileNumber);
    std::string DefaultGetFileName(int FileNumber);
    int64_t DefaultGetFileSize(int FileNumber);
    bool DefaultGetFileDeleted(int FileNumber);
    int DefaultGetFileDriveNumber(int FileNumber);
    int64_t DefaultGetFileFirstCluster(int FileNumber);
    bool DefaultIsFiltered(int FileNumber, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted);
    bool DefaultIsFiltered2(bool IsFileDeleted, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted);
    std::vector<int64_t> DefaultGetParentClusters(int aDriveNumber, int64_t Number);
    std::vector<uint8_t> DefaultGetFileData(int FileNumber, int64_t iStart, int64_t iSize);
    TRecoveryResult DefaultRecovery(int FileNumber, const std::string& FileName, bool Replace,
                                    const std::string& PlainName);
};

// The one bridge of the program, bound to the engine when the program loads.
extern TRecoveryMasterLink RecoveryMasterLink;
