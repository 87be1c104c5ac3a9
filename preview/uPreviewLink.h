// The one road from the preview to a found file. The host, the thumbnail and details jobs,
// the pane and the previewers that read a file themselves ask these ten questions by file
// number and by nothing else, so another source of files could stand behind the previewers
// by binding other handlers. Each wrapper calls its event when it is set, swallows what the
// handler throws and answers the neutral value (false, 0, "", no bytes) otherwise. Only the
// end of a view's read that was left, or not made because its card does not answer
// (TReadAbandoned, engine/e_uEngineLock.h), passes unnoted to the view that reads: it is
// no failure, and its bytes are not the end of the file.
//
// ResetToDefaults binds handlers over the found-file list (and the drives' folder index) and the engine's reader of found
// files. The default first-clusters question has a side effect that the pane relies on: on
// a FAT32 drive it recomputes the record's candidate first clusters before it answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TByteDynArray = std::vector<uint8_t>;

class TPreviewLink {
public:
    std::function<bool(int FileNumber)> OnGetIsFileWrongNumber;
    std::function<bool(int FileNumber)> OnGetFileIsFolder;
    std::function<std::string(int FileNumber)> OnGetFileName;
    std::function<int64_t(int FileNumber)> OnGetFileSize;
    std::function<bool(int FileNumber)> OnGetFileDeleted;
    std::function<int(int FileNumber)> OnGetFileDriveNumber;
    std::function<bool(int FileNumber)> OnGetFileThumbnailReceived;
    std::function<bool(int FileIndex)> OnGetFirstClusters;
    std::function<TByteDynArray(int FileNumber, int64_t iStart, int64_t iSize)> OnGetFileData;
    std::function<bool(int FileNumber, const std::string& Name)> OnGetFileHasSibling;

    // Binds the ten handlers that answer from the found-file list.
    void ResetToDefaults();

    bool IsFileWrongNumber(int FileNumber) const;
    bool GetFileIsFolder(int FileNumber) const;
    std::string GetFileName(int FileNumber) const;
    int64_t GetFileSize(int FileNumber) const;
    bool GetFileDeleted(int FileNumber) const;
    int GetFileDriveNumber(int FileNumber) const;
    bool GetFileThumbnailReceived(int FileNumber) const;
    // Whether the file has more than one candidate first cluster (recomputed on FAT32).
    bool GetFirstClusters(int FileIndex) const;
    // Up to iSize bytes of the file's main data from byte iStart; empty at the end or on failure.
    TByteDynArray GetFileData(int FileNumber, int64_t iStart, int64_t iSize) const;
    // Whether the file's found folder holds another entry, not a folder, of that name (in
    // any case of its letters): asked of what the analysis found, never of the device.
    bool GetFileHasSibling(int FileNumber, const std::string& Name) const;
    // GetFileData of one file for a read made on another thread, taken on the thread that
    // owns the found-file list. Under the default handler it reads a copy of the file's
    // record taken now, so the list may change meanwhile; another handler is called with
    // the file number, as GetFileData calls it. Guarded the same way.
    std::function<TByteDynArray(int64_t iStart, int64_t iSize)> FileDataReader(int FileNumber) const;
};

// The program's one link, bound to the defaults when the program loads.
TPreviewLink& PreviewLink();
