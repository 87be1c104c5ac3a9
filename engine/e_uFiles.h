// The found-file list: everything the analyses found on all drives, and the pseudo entries
// the folder tree needs. A file's number is its index in List.
//
// Entries are linked to their folders by cluster numbers, not pointers: ParentCluster names
// the FirstCluster of the containing folder on the same drive, and the drive list keeps the
// index from parent cluster to file numbers (TDrives::AddParentCluster). Deleting entries
// renumbers every later entry; the list then renumbers every holder it knows (the drive
// list's index and recycle-bin numbers, the folder model) in one pass and tells everyone
// else through OnRenumbered, so that nobody keeps a number that now names another file.
//
// A record is kept small because an analysis can add millions: the thumbnail's picture
// bytes and text live behind one pointer each (TCompact), empty costing 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// A value held behind one pointer: 8 bytes while empty. Copies are deep. Reads of an
// empty value see an empty T.
template <typename T>
class TCompact {
public:
    TCompact() = default;
    TCompact(const T& v) { Assign(T(v)); }
    TCompact(T&& v) { Assign(std::move(v)); }
    TCompact(const TCompact& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    TCompact(TCompact&&) noexcept = default;
    TCompact& operator=(const TCompact& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    TCompact& operator=(TCompact&&) noexcept = default;
    TCompact& operator=(const T& v) { Assign(T(v)); return *this; }
    TCompact& operator=(T&& v) { Assign(std::move(v)); return *this; }

    const T& get() const { static const T none{}; return p_ ? *p_ : none; }
    T& mut() { if (!p_) p_ = std::make_unique<T>(); return *p_; }
    operator const T&() const { return get(); }

    bool empty() const { return !p_ || p_->empty(); }
    size_t size() const { return p_ ? p_->size() : 0; }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    auto begin() { return mut().begin(); }
    auto end() { return mut().end(); }
    const auto& operator[](size_t i) const { return get()[i]; }
    auto& operator[](size_t i) { return mut()[i]; }
    auto data() const { return get().data(); }
    auto data() { return mut().data(); }
    void resize(size_t n) {
        if (n == 0) p_.reset();
        else mut().resize(n);
    }
    template <typename... A>
    void assign(A&&... a) { mut().assign(std::forward<A>(a)...); }
    void clear() { p_.reset(); }
    template <typename V>
    void push_back(V&& v) { mut().push_back(std::forward<V>(v)); }

    friend bool operator==(const TCompact& a, const TCompact& b) { return a.get() == b.get(); }
    friend bool operator==(const TCompact& a, const T& b) { return a.get() == b; }

private:
    void Assign(T&& v) {
        if (v.empty()) p_.reset();
        else p_ = std::make_unique<T>(std::move(v));
    }
    std::unique_ptr<T> p_;
};

struct TThumbnail {
    bool Received = false;
    bool Broken = false;
    // Given up because its card did not answer: Text says so until it is asked for again.
    bool Unanswered = false;
    TCompact<std::string> Image;  // JPEG bytes; empty when none
    TCompact<std::string> Text;
};

struct TFileInfo {
    bool blnFolder = false;
    bool blnDeleted = false;
    int32_t intPrognosis = 3;  // 0, 1, 2 as the file systems compute it; 3 = not computed yet
    TAtributes Atributes;
    bool aDeepAnalyse = false;
    int32_t aDriveNumber = -1;
    int64_t FirstCluster = 0;
    int64_t aSize = 0;
    int64_t DefaultSize = 0;
    std::string strName;
    int64_t FirstSector = -1;
    TFirstClusterInfo FirstClusterInfo = fciNormal;
    bool FirstClustersChanged = false;
    bool blnChecked = true;
    std::vector<int64_t> FirstClusters;  // first-cluster candidates of a deleted FAT32 file
    int64_t DataStartingSector = -1;
    TThumbnail Thumbnail;
    TTimeStamp TimeStamp;
};

struct TFile {
    int64_t ParentCluster = 0;
    TFileInfo FileInfo;
};

struct TFileTypes {
    std::string sExt;
    std::string sType;
};

struct TSelectedFile {
    int32_t FileIndex = -1;
    bool blnDeleted = false;
};
using TSelectedFiles = std::vector<TSelectedFile>;

using TFileEvent = std::function<void(int FileNumber)>;
using TFolderEvent = std::function<void(int FolderNumber)>;

struct TSystemFolder;

class TFiles {
public:
    int ThumbnailWidth = 114;
    int ThumbnailHeight = 114;
    std::vector<int64_t> LostAndFoundNumbers;  // scratch list of missing parent clusters
    std::vector<TFileTypes> FileTypes;         // type-name cache
    std::vector<TFile> List;
    int32_t FoundCount = 0;

    TFileEvent OnAdded;
    std::function<void(int aDriveNumber)> OnBeforeCleared;
    std::function<void(int aDriveNumber)> OnBeforeDeepCleared;
    std::function<void()> OnRefreshFileList;
    std::function<bool()> OnGetIsMasterShowing;
    // Entries left the list or moved: oldToNew[old file number] is the new number, -1 for
    // an entry that is gone; numbers at or beyond oldToNew.size() did not exist. Fired once
    // per deleting operation, after the list, the drive list's index and the folder model
    // were renumbered. Every other holder of file numbers listens here.
    std::function<void(const std::vector<int>& oldToNew)> OnRenumbered;
    // The type description of an extension (".txt"), empty when unknown. The user
    // interface fills it from its MIME database; unset, the fallback texts apply.
    std::function<std::string(const std::string& Ext)> OnGetTypeName;

    int Count() const { return static_cast<int>(List.size()); }
    bool IsWrongNumber(int64_t aFileNumber) const {
        return List.empty() || aFileNumber < 0 || aFileNumber >= static_cast<int64_t>(List.size());
    }

    // Marker queries: FirstCluster -1, -8, -9, -10, -11.
    static bool IsUnselected(const TFileInfo& aFileInfo) { return aFileInfo.FirstCluster == fcUnselected; }
    static bool IsRootDir(const TFileInfo& aFileInfo) { return aFileInfo.FirstCluster == fcRootDir; }
    static bool IsNTFSSystemData(const TFileInfo& aFileInfo) { return aFileInfo.FirstCluster == fcNTFSSystemData; }
    static bool IsLostAndFound(const TFileInfo& aFileInfo) { return aFileInfo.FirstCluster == fcLostAndFound; }
    static bool IsDeepAnalyse(const TFileInfo& aFileInfo) { return aFileInfo.FirstCluster == fcDeepAnalyse; }
    bool IsUnselected(int aFileNumber) const { return !IsWrongNumber(aFileNumber) && IsUnselected(Info(aFileNumber)); }
    bool IsRootDir(int aFileNumber) const { return !IsWrongNumber(aFileNumber) && IsRootDir(Info(aFileNumber)); }
    bool IsNTFSSystemData(int aFileNumber) const { return !IsWrongNumber(aFileNumber) && IsNTFSSystemData(Info(aFileNumber)); }
    bool IsLostAndFound(int aFileNumber) const { return !IsWrongNumber(aFileNumber) && IsLostAndFound(Info(aFileNumber)); }
    bool IsDeepAnalyse(int aFileNumber) const { return !IsWrongNumber(aFileNumber) && IsDeepAnalyse(Info(aFileNumber)); }
    // One of the five library folders of the folder model.
    bool IsLibrary(int aFileNumber) const;
    // A folder directly in a drive's root named $RECYCLE.BIN, RECYCLER or ?ECYCLER.
    bool IsRecycleBin(int aFileNumber) const;

    // Whether an entry shows under the existing/deleted choice.
    static bool IsFiltered(bool IsFileDeleted, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted);
    bool IsFiltered(int aFileNumber, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted) const;

    // Texts shown in the views.
    std::string GetType(const std::string& FileName);
    std::string GetSizeInKB(int FileNumber) const;
    std::string GetPrognosis(int FileNumber);
    static std::string GetProperties(const TFile& aFile);
    // A found entry's path from its drive's root ("TMP/LATER.BIN"), through the folders found
    // (at most 16 of them; a folder not found ends it).
    std::string PathOf(int FileNumber) const;
    // Bytes of the disk a found file takes up: on NTFS the clusters its data really holds
    // (none for data kept in the record, only the stored clusters of a compressed or sparse
    // file), elsewhere its size rounded up to whole clusters. -1 for a folder, a drive
    // without clusters, or an NTFS record that cannot be read.
    static int64_t GetSizeOnDisk(const TFile& aFile);
    // True when GetSizeOnDisk reads the file's record from its drive (an NTFS file found in
    // its table); any other size is counted without reading.
    static bool SizeOnDiskReadsRecord(const TFile& aFile);
    // Size rounded up to whole clusters of ClusterBytes; -1 when either is not usable.
    static int64_t RoundUpToClusters(int64_t Size, int64_t ClusterBytes);
    // 1-based position in \/:*?"<>| of the first of those characters found in FileName; 0 when none.
    static int RightName(const std::string& FileName);
    void SetThumbnailSize(int Width, int Height) { ThumbnailWidth = Width; ThumbnailHeight = Height; }
    void GetThumbnailSize(int& Width, int& Height) const { Width = ThumbnailWidth; Height = ThumbnailHeight; }

    // Adds an entry under ParentCluster; the new file number, or -1 when refused or when
    // memory ran out (RamFull set).
    int Add(const TFileInfo& aFileInfo, int64_t ParentCluster, bool& RamFull, bool CanIncFoundCount = true);
    int Add(const TFileInfo& aFileInfo, int64_t ParentCluster, bool CanIncFoundCount = true);
    // Resets a record for filling.
    static void ClearInfo(TFileInfo& aFile, int DriveNumber);
    // Removes a drive's results; without DeleteDrive its top-level pseudo entries stay.
    void Clear(int aDriveNumber, bool DeleteDrive = false);
    // Removes a drive's carved entries (the results folder stays).
    void ClearDeep(int aDriveNumber);
    // Removes a drive's top-level pseudo entries and its sub-drives' root entries.
    void ClearUnselected(int aDriveNumber);
    // Removes Count entries from aFileNumber on and renumbers every holder.
    void DeleteFiles(int Count, int aFileNumber);

    void DoBeforeAnalyse(int aDriveNumber);
    void DoAfterAnalyse(int aDriveNumber);
    int AddLostAndFoundDir(int aDriveNumber);
    void AddDeepAnalyseDir(int aDriveNumber, bool CanAddNil);
    void GetSystemFoldersFirstCluster(int aDriveNumber);
    void GetSystemFolderFirstCluster(TSystemFolder& aSystemFolder, int aDriveNumber);
    void UpdateLanguage();

    // The "$ " caption of the marker folders -9, -10, -11; empty for other values.
    static std::string MarkerFolderName(int64_t aFirstCluster);
    // The caption of a folder re-created under lost and found: named by its cluster, or on
    // an NTFS drive by its MFT record.
    static std::string LostAndFoundFolderName(int aDriveNumber, int64_t aCluster);

private:
    const TFileInfo& Info(int n) const { return List[size_t(n)].FileInfo; }
    bool IsAlreadyAdded(const TFileInfo& aFileInfo, int64_t ParentCluster) const;
    // Removes every entry for which drop(n) holds, keeping the order of the rest, and
    // renumbers every holder once.
    void DeleteWhere(const std::function<bool(int)>& drop);
    void AddLostAndFoundNumber(int aDriveNumber, int64_t Cluster, const std::vector<int64_t>& sortedKnown);
    void AddLostAndFoundFolders(int aDriveNumber);
};

extern TFiles Files;

// Computes a prognosis that is still 3 by the drive's file system.
void UpdateFilePrognosis(int aFileNumber);
