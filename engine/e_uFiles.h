// The found-file list: everything the analyses found on all drives, and the pseudo entries
// the folder tree needs. A file's number is its index in List.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/e_uFileTypes.h"

// Marker values of FirstCluster.
enum : int64_t {
    fcUnselected = -1,
    fcDesktop = -2,
    fcRootDir = -8,
    fcNTFSSystemData = -9,
    fcLostAndFound = -10,
    fcDeepAnalyse = -11,
    fcMyDocuments = -12,
    fcMyMusic = -13,
    fcMyPictures = -14,
    fcMyVideo = -15,
    fcUndeterminedData = -16,
    fcSignatureFolderBase = -100,  // -100 - t: folder of the files carved with catalogue entry t
};

struct TThumbnail {
    bool Received = false;
    bool Broken = false;
    std::string Image;  // JPEG bytes; empty when none
    std::string Text;
};

struct TFileInfo {
    bool blnFolder = false;
    bool blnDeleted = false;
    int32_t intPrognosis = 3;
    TAtributes Atributes;
    bool aDeepAnalyse = false;
    int32_t aDriveNumber = -1;
    int64_t FirstCluster = 0;
    int64_t aSize = 0;
    int64_t DefaultSize = 0;
    std::string strName;
    int64_t FirstSector = -1;
    TFirstClusterInfo FirstClusterInfo = fciNormal;
    std::vector<int64_t> FirstClusters;
    bool FirstClustersChanged = false;
    int64_t DataStartingSector = -1;
    bool blnChecked = true;
    TThumbnail Thumbnail;
    TTimeStamp TimeStamp;
};

struct TFile {
    int64_t ParentCluster = 0;
    TFileInfo FileInfo;
};

struct TSelectedFile {
    int32_t FileIndex = -1;
    bool blnDeleted = false;
};
using TSelectedFiles = std::vector<TSelectedFile>;

using TFileEvent = std::function<void(int FileNumber)>;
using TFolderEvent = std::function<void(int FolderNumber)>;

class TFiles {
public:
    int ThumbnailWidth = 114;
    int ThumbnailHeight = 114;
    std::vector<TFile> List;
    int32_t FoundCount = 0;

    std::function<bool(const TFileInfo&)> OnCanBeAdded;
    TFileEvent OnAdded;
    std::function<void(int aDriveNumber)> OnBeforeCleared;
    std::function<void(int aDriveNumber)> OnBeforeDeepCleared;
    std::function<void()> OnRefreshFileList;
    std::function<bool()> OnGetIsMasterShowing;

    bool IsWrongNumber(int64_t aFileNumber) const {
        return List.empty() || aFileNumber < 0 || aFileNumber >= static_cast<int64_t>(List.size());
    }
    int Count() const { return static_cast<int>(List.size()); }

    // Adds an entry under ParentCluster; the new file number, or -1 when refused or when
    // memory ran out (RamFull set).
    int Add(const TFileInfo& aFileInfo, int64_t ParentCluster, bool& RamFull, bool CanIncFoundCount = true);
    int Add(const TFileInfo& aFileInfo, int64_t ParentCluster, bool CanIncFoundCount = true);
    // Resets a record for filling.
    static void ClearInfo(TFileInfo& aFile, int DriveNumber);
    // Removes a drive's results (and, with DeleteDrive, its root entry too).
    void Clear(int aDriveNumber, bool DeleteDrive = false);
};

extern TFiles Files;
