// The found-file list: adding, clearing and renumbering, the filter and the view texts.
#include "engine/e_uFiles.h"
#include "engine/e_uPrognosisRead.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"
#include "common/uSizeInKB.h"
#include "common/e_uDateTime.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uNTFS.h"
#include "engine/e_uFolders.h"
#include "platform/pTrim.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uFailures.h"

TFiles Files;

namespace {

double NowDateTime() {
    using namespace std::chrono;
    return UnixToLocalDateTime(duration<double>(system_clock::now().time_since_epoch()).count());
}

std::string UpperAscii(std::string s) {
    // Only a to z change, so the bytes of multi-byte UTF-8 characters stay intact.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Digits of a non-negative number with a comma every three.
std::string GroupThousands(int64_t v) {
    std::string d = std::to_string(v);
    std::string out;
    const int n = int(d.size());
    for (int i = 0; i < n; ++i) {
        // For 1234567 a comma goes in where 6 and then 3 digits are left, which gives 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += d[size_t(i)];
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queries

bool TFiles::IsLibrary(int aFileNumber) const {
    if (IsWrongNumber(aFileNumber)) return false;
    for (const TSystemFolder* sf : {&Folders.sfDesktop, &Folders.sfMyDocuments, &Folders.sfMyMusic,
                                    &Folders.sfMyPictures, &Folders.sfMyVideo})
        if (sf->FileIndex == aFileNumber) return true;
    return false;
}

bool TFiles::IsRecycleBin(int aFileNumber) const {
    if (IsWrongNumber(aFileNumber)) return false;
    const TFile& f = List[size_t(aFileNumber)];
    // Only a folder directly below the root counts; one of the same name deeper down is an
    // ordinary folder.
    if (!f.FileInfo.blnFolder || f.ParentCluster != fcRootDir) return false;
    const std::string n = UpperAscii(f.FileInfo.strName);
    // The last form is a deleted FAT folder: deletion overwrites the first character of the name.
    return n == "$RECYCLE.BIN" || n == "RECYCLER" || n == "?ECYCLER";
}

bool TFiles::IsFiltered(bool IsFileDeleted, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted) {
    return (IsFileDeleted || IsParentDeleted) ? ShowDeleted : ShowExisting;
}

// Unlike the overload above, this one lets libraries through whatever the settings, and a folder
// in use when either kind is shown, so that deleted files inside it can still be reached.
bool TFiles::IsFiltered(int aFileNumber, bool IsParentDeleted, bool ShowExisting, bool ShowDeleted) const {
    if (IsWrongNumber(aFileNumber)) return false;
    if (IsLibrary(aFileNumber)) return true;
    const TFileInfo& fi = Info(aFileNumber);
    if (fi.blnDeleted || IsParentDeleted) return ShowDeleted;
    if (fi.blnFolder) return ShowExisting || ShowDeleted;
    return ShowExisting;
}

// Looks for the extension in the FileTypes cache, then asks OnGetTypeName, and last builds a text
// from the extension itself. The result is cached, so the callback is not asked again for the same
// extension.
std::string TFiles::GetType(const std::string& FileName) {
    try {
        const auto dot = FileName.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : davensil::TrimLineSpace(FileName.substr(dot));
        // The extension is compared with its dot and in its own case, so ".JPG" and ".jpg" get
        // separate cache entries.
        for (const TFileTypes& t : FileTypes)
            if (t.sExt == ext) return t.sType;
        std::string result;
        if (!ext.empty() && OnGetTypeName) result = davensil::TrimLineSpace(OnGetTypeName(ext));
        if (result.empty()) {
            // A lone dot at the end of a name leaves an extension of length 1, which gets the
            // general text, as does a name without a dot.
            if (ext.size() > 1) result = Fmt(Txt(e_General, 7), UpperAscii(ext.substr(1)));
            else result = Txt(e_General, 5);
        }
        if (!result.empty()) FileTypes.push_back({ext, result});
        return result;
    } catch (...) {
        // The type column stays empty: only the description of the type is missing.
        return {};
    }
}

std::string TFiles::GetSizeInKB(int FileNumber) const {
    if (IsWrongNumber(FileNumber)) return {};
    const TFileInfo& fi = Info(FileNumber);
    if (fi.blnFolder) return {};
    return GroupThousands(SizeInWholeKB(fi.aSize)) + " " + Txt(e_General, 1);
}

// Climbs from the file to the root through the parent clusters and puts each folder name in front.
// If a folder is not found, the path starts at the highest one reached. The limit of 16 levels
// also ends the climb when damaged parents form a ring.
std::string TFiles::PathOf(int FileNumber) const {
    if (IsWrongNumber(FileNumber)) return {};
    const TFile& f = List[size_t(FileNumber)];
    std::string path = f.FileInfo.strName;
    int64_t parent = f.ParentCluster;
    for (int depth = 0; depth < 16 && parent != fcRootDir && parent >= 0; ++depth) {
        // The folder of the same drive whose first cluster (or record) the parent names; one in
        // use before a deleted one.
        const TFile* folder = nullptr;
        for (const TFile& o : List) {
            const TFileInfo& i = o.FileInfo;
            if (i.blnFolder && !i.aDeepAnalyse && i.aDriveNumber == f.FileInfo.aDriveNumber && i.FirstCluster == parent &&
                (!folder || (folder->FileInfo.blnDeleted && !i.blnDeleted)))
                folder = &o;
        }
        // A folder that names itself as its parent would otherwise be repeated up to the depth
        // limit.
        if (!folder || folder->ParentCluster == parent) break;
        path = folder->FileInfo.strName + "/" + path;
        parent = folder->ParentCluster;
    }
    return path;
}

// May read the drive to settle the prognosis first; KnownPrognosis gives the text of the stored
// value without a read.
std::string TFiles::GetPrognosis(int FileNumber) {
    if (IsWrongNumber(FileNumber)) return {};
    UpdateFilePrognosis(FileNumber);
    return KnownPrognosis(FileNumber);
}

std::string KnownPrognosis(int FileNumber) {
    if (Files.IsWrongNumber(FileNumber)) return {};
    switch (Files.List[size_t(FileNumber)].FileInfo.intPrognosis) {
        case 0: return Txt(e_Files, 4);
        case 1: return Txt(e_Files, 2);
        // 2 and 3 share one text, though 3 is the value that PrognosisReadsDrive still takes as
        // open.
        case 2:
        case 3: return Txt(e_Files, 3);
        default: return {};
    }
}

// Returns -1 when no size can be given. 10000 bytes in clusters of 4096 are 2 whole ones and a
// rest of 1808, so 3 clusters or 12288 bytes; 8192 stays 8192, and 0 stays 0.
int64_t TFiles::RoundUpToClusters(int64_t Size, int64_t ClusterBytes) {
    if (ClusterBytes <= 0 || Size < 0) return -1;
    const int64_t clusters = Size / ClusterBytes + (Size % ClusterBytes ? 1 : 0);
    // The limit is divided rather than the product tested, because the multiplication itself could
    // overflow.
    return clusters > INT64_MAX / ClusterBytes ? -1 : clusters * ClusterBytes;
}

// Returns -1 when the size on disk is not known. On FAT it follows from the file size alone; on
// NTFS the allocated clusters are asked for, as a compressed or sparse file can take fewer than
// its size suggests.
int64_t TFiles::GetSizeOnDisk(const TFile& aFile) {
    const TFileInfo& fi = aFile.FileInfo;
    if (fi.blnFolder || Drives.IsWrongNumber(fi.aDriveNumber)) return -1;
    const TDriveInfo& d = Drives.List[size_t(fi.aDriveNumber)];
    if (IsFATSystem(d.DriveSystem)) return RoundUpToClusters(fi.aSize, int64_t(d.BytesPerSector) * d.FATInfo.SectorsPerCluster);
    if (d.DriveSystem != dsNTFS) return -1;
    const int64_t clusterBytes = int64_t(TNTFS::GetSectorsPerCluster(d)) * d.BytesPerSector;
    // A carved file has no record: it takes whole clusters from where it starts.
    if (fi.aDeepAnalyse) return RoundUpToClusters(fi.aSize, clusterBytes);
    if (clusterBytes <= 0) return -1;
    const int64_t clusters = NTFS.GetFileAllocatedClusters(aFile);
    if (clusters < 0 || clusters > INT64_MAX / clusterBytes) return -1;
    return clusters * clusterBytes;
}

// Tells beforehand whether GetSizeOnDisk will go to NTFS for the allocated clusters. The
// conditions repeat the ones there, so a change to one has to be made in both.
bool TFiles::SizeOnDiskReadsRecord(const TFile& aFile) {
    const TFileInfo& fi = aFile.FileInfo;
    return !fi.blnFolder && !fi.aDeepAnalyse && !Drives.IsWrongNumber(fi.aDriveNumber) &&
           Drives.List[size_t(fi.aDriveNumber)].DriveSystem == dsNTFS;
}

std::string TFiles::GetProperties(const TFile& aFile) {
    const TAtributes& a = aFile.FileInfo.Atributes;
    // The order has to match texts 5 to 10 of e_Files, since the index picks the text.
    const bool set[6] = {a.blnReadOnly, a.blnHidden, a.blnSystem, a.blnArchive, a.blnCompressed, a.blnEncrypted};
    std::string s;
    for (int i = 0; i < 6; ++i) {
        if (!set[i]) continue;
        if (!s.empty()) s += ", ";
        s += Txt(e_Files, size_t(5 + i));
    }
    return s;
}

// Returns 0 for a name without forbidden characters, else the position, counted from 1, of the one
// found. The order of the table decides which is reported: "a?b:c" gives 4, for the colon, because
// the colon is looked for before the question mark.
int TFiles::RightName(const std::string& FileName) {
    static const char bad[] = {'\\', '/', ':', '*', '?', '"', '<', '>', '|'};
    for (char c : bad) {
        const auto p = FileName.find(c);
        if (p == std::string::npos) continue;
        // Position in characters (UTF-8 continuation bytes do not count).
        int pos = 0;
        // In "é:" the colon is byte 2 counted from 0, but one continuation byte is left out, so
        // the position is 2.
        for (size_t i = 0; i <= p; ++i)
            if ((uint8_t(FileName[i]) & 0xC0) != 0x80) ++pos;
        return pos;
    }
    return 0;
}

// An empty result means that the number is not one of these markers; UpdateLanguage relies on that
// to leave other names alone.
std::string TFiles::MarkerFolderName(int64_t aFirstCluster) {
    switch (aFirstCluster) {
        case fcNTFSSystemData: return "$ " + Txt(e_General, 19);
        case fcLostAndFound: return "$ " + Txt(e_General, 17);
        case fcDeepAnalyse: return "$ " + Txt(e_General, 18);
        default: return {};
    }
}

std::string TFiles::LostAndFoundFolderName(int aDriveNumber, int64_t aCluster) {
    // On NTFS the number names a file record, on other systems a cluster, and the text differs
    // accordingly.
    const bool record = !Drives.IsWrongNumber(aDriveNumber) && Drives.List[size_t(aDriveNumber)].DriveSystem == dsNTFS;
    return Fmt(Txt(e_General, record ? 21 : 8), aCluster);
}

// ---------------------------------------------------------------------------
// Adding

void TFiles::ClearInfo(TFileInfo& aFile, int DriveNumber) {
    aFile = TFileInfo{};
    // The callers in this file all build folders from the cleared record, so it starts out as one.
    aFile.blnFolder = true;
    aFile.aDriveNumber = DriveNumber;
}

// An entry is a duplicate when the same parent already holds one with the same name, the same
// deleted state and the same start of data.
bool TFiles::IsAlreadyAdded(const TFileInfo& aFileInfo, int64_t ParentCluster) const {
    const auto* files = Drives.FindParentClusterFiles(aFileInfo.aDriveNumber, ParentCluster);
    if (!files) return false;
    for (int64_t n : *files) {
        if (IsWrongNumber(n)) continue;
        const TFileInfo& fi = Info(int(n));
        // A negative starting sector is left out of the comparison, or two entries without one
        // would pass for the same data.
        const bool sameData = fi.FirstCluster == aFileInfo.FirstCluster ||
                              (aFileInfo.DataStartingSector >= 0 && fi.DataStartingSector == aFileInfo.DataStartingSector);
        if (sameData && fi.strName == aFileInfo.strName && fi.blnDeleted == aFileInfo.blnDeleted) return true;
    }
    return false;
}

// Appends the entry, indexes it under its drive and parent, then announces and counts it. Returns
// the new number, or -1 when nothing was added; RamFull tells a full list or lack of memory from a
// duplicate or another error.
int TFiles::Add(const TFileInfo& aFileInfo, int64_t ParentCluster, bool& RamFull, bool CanIncFoundCount) {
    RamFull = false;
    try {
        // Checked only in the full partition scan, where the same directory can be parsed more
        // than once, for instance a root read early and met again later.
        if (IsPartRecFullAnalyse() && IsAlreadyAdded(aFileInfo, ParentCluster)) return -1;
        if (List.size() >= size_t(INT32_MAX)) {
            RamFull = true;
            return -1;
        }
        // Set before the append, so that it still stands when the append runs out of memory; it is
        // taken back once that has worked.
        RamFull = true;
        {
            // A playback thread may be reading a found file through the list.
            std::lock_guard lock(SectorReaderMutex());
            List.push_back(TFile{ParentCluster, aFileInfo});
        }
        RamFull = false;
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (...) {
        NoteCaughtException("adding found file " + aFileInfo.strName);
        RamFull = false;
        return -1;
    }
    const int n = Count() - 1;
    const int d = aFileInfo.aDriveNumber;
    // The entry is registered before anyone hears of it, so that a listener that lists
    // the folder already finds it there.
    try {
        if (aFileInfo.blnFolder && !Drives.IsWrongNumber(d))
            Drives.List[size_t(d)].FileFirstClusters.push_back(aFileInfo.FirstCluster);
        Drives.AddParentCluster(d, ParentCluster, n);
    } catch (...) {
        // The entry is in the list by now, so a failed indexing is noted and the number is still
        // returned.
        NoteCaughtException("indexing found file " + aFileInfo.strName);
    }
    if (OnAdded) OnAdded(n);
    // Marker folders have negative first clusters and are not counted as found; fcUndeterminedData
    // is the exception.
    if (CanIncFoundCount && (aFileInfo.FirstCluster >= 0 || aFileInfo.FirstCluster == fcUndeterminedData)) {
        ++FoundCount;
        if (aFileInfo.blnFolder) ++Folders.FoundCount;
    }
    if (aFileInfo.aDeepAnalyse && aFileInfo.blnFolder) Folders.AddDeep(n);
    return n;
}

int TFiles::Add(const TFileInfo& aFileInfo, int64_t ParentCluster, bool CanIncFoundCount) {
    bool ramFull = false;
    return Add(aFileInfo, ParentCluster, ramFull, CanIncFoundCount);
}

// ---------------------------------------------------------------------------
// Deleting and renumbering

void TFiles::DeleteWhere(const std::function<bool(int)>& drop) {
    try {
        const size_t old = List.size();
        std::vector<int> oldToNew(old);
        size_t w = 0;
        // Holds the new number of each entry, or -1 for a dropped one: dropping number 1 of four
        // gives 0, -1, 1, 2. The predicate is asked for all entries before any is moved, so it may
        // read List by the old numbers.
        for (size_t i = 0; i < old; ++i) oldToNew[i] = drop(int(i)) ? -1 : int(w++);
        if (w == old) return;
        // The folder model lets go of the nodes of dropped folders while their numbers
        // still name them, then takes the new numbers.
        Folders.RenumberFileNumbers(oldToNew);
        {
            std::lock_guard lock(SectorReaderMutex());
            for (size_t i = 0; i < old; ++i) {
                const int n = oldToNew[i];
                // The new number is never above the old one, so going upwards overwrites only
                // entries already moved or dropped.
                if (n >= 0 && size_t(n) != i) List[size_t(n)] = std::move(List[i]);
            }
            List.erase(List.begin() + std::ptrdiff_t(w), List.end());
            // Memory is given back only when the capacity is above 4096 and less than a quarter of
            // it is used, which saves a reallocation after small removals.
            if (List.capacity() > 4096 && List.size() < List.capacity() / 4) List.shrink_to_fit();
        }
        // The drives' index and the listeners get the new numbers after the list is packed and the
        // lock released.
        Drives.RenumberFileNumbers(oldToNew);
        if (OnRenumbered) OnRenumbered(oldToNew);
    } catch (...) {
        NoteCaughtException("removing found files");
    }
    ProcessMessages();
}

void TFiles::DeleteFiles(int Count, int aFileNumber) {
    // The last number is worked out in 64 bits so that it cannot overflow. A range reaching past
    // the end removes nothing, not just the part that fits.
    if (Count <= 0 || aFileNumber < 0 || IsWrongNumber(int64_t(aFileNumber) + Count - 1)) return;
    DeleteWhere([&](int i) { return i >= aFileNumber && i < aFileNumber + Count; });
}

// Removes the results of a drive and resets its analysis state. With DeleteDrive its entries with
// parent -1 go too; without it they stay, so the drive can be analysed again.
void TFiles::Clear(int aDriveNumber, bool DeleteDrive) {
    if (OnBeforeCleared) OnBeforeCleared(aDriveNumber);
    NTFS.InvalidateCaches();
    if (!Drives.IsWrongNumber(aDriveNumber)) {
        TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        d.Analysed = aiNone;
        d.DeepAnalysed = aiNone;
        d.AnalyseStopped = false;
        d.RecycleBinFileNumbers.clear();
        Drives.ClearParentClusters(aDriveNumber);
    }
    Folders.ClearDriveFolders(aDriveNumber, DeleteDrive);
    DeleteWhere([&](int i) {
        const TFile& f = List[size_t(i)];
        return f.FileInfo.aDriveNumber == aDriveNumber && (DeleteDrive || f.ParentCluster != -1);
    });
    // Entries of later drives move down by one, as in a drive list that has lost this drive. The
    // list itself is not shortened here.
    if (DeleteDrive)
        for (TFile& f : List)
            if (f.FileInfo.aDriveNumber > aDriveNumber) --f.FileInfo.aDriveNumber;
    if (aDriveNumber == Drives.Current && OnRefreshFileList) OnRefreshFileList();
}

void TFiles::ClearDeep(int aDriveNumber) {
    if (OnBeforeDeepCleared) OnBeforeDeepCleared(aDriveNumber);
    if (!Drives.IsWrongNumber(aDriveNumber)) Drives.List[size_t(aDriveNumber)].DeepAnalysed = aiNone;
    Folders.ClearDeepFolders(aDriveNumber);
    DeleteWhere([&](int i) {
        const TFileInfo& fi = List[size_t(i)].FileInfo;
        // The results folder itself carries fcDeepAnalyse and stays, while the entries found by
        // the search go.
        return fi.aDriveNumber == aDriveNumber && fi.aDeepAnalyse && fi.FirstCluster != fcDeepAnalyse;
    });
    if (aDriveNumber == Drives.Current && OnRefreshFileList) OnRefreshFileList();
}

// Drops the drive's own entries with parent -1 and the root entries of its sub-drives; what was
// found below them stays in the list.
void TFiles::ClearUnselected(int aDriveNumber) {
    std::vector<int32_t> subDrives;
    if (!Drives.IsWrongNumber(aDriveNumber)) subDrives = Drives.List[size_t(aDriveNumber)].SubDrives;
    DeleteWhere([&](int i) {
        const TFile& f = List[size_t(i)];
        if (f.FileInfo.aDriveNumber == aDriveNumber && f.ParentCluster == -1) return true;
        return f.FileInfo.FirstCluster == fcRootDir &&
               std::find(subDrives.begin(), subDrives.end(), f.FileInfo.aDriveNumber) != subDrives.end();
    });
}

// ---------------------------------------------------------------------------
// Around an analysis

void TFiles::DoBeforeAnalyse(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    // The root and the system data folder count as known from the start. Add appends the first
    // cluster of each folder it takes in, and DoAfterAnalyse looks for parents missing from this
    // list.
    Drives.List[size_t(aDriveNumber)].FileFirstClusters = {fcRootDir, fcNTFSSystemData};
}

void TFiles::AddLostAndFoundNumber(int, int64_t Cluster, const std::vector<int64_t>& sortedKnown) {
    // Cluster and record numbers are never negative: a negative parent is one of the
    // program's own marker folders and never lost.
    if (Cluster < 0) return;
    // The known numbers must be sorted in ascending order, or the binary search misses some and
    // their folders pass for lost.
    if (std::binary_search(sortedKnown.begin(), sortedKnown.end(), Cluster)) return;
    if (std::find(LostAndFoundNumbers.begin(), LostAndFoundNumbers.end(), Cluster) != LostAndFoundNumbers.end()) return;
    LostAndFoundNumbers.push_back(Cluster);
}

void TFiles::AddLostAndFoundFolders(int aDriveNumber) {
    if (LostAndFoundNumbers.empty()) return;
    // The common folder comes first, because the folders below name it as their parent.
    AddLostAndFoundDir(aDriveNumber);
    // The loop runs over a copy, so that a change to the member while messages are handled cannot
    // invalidate it.
    const std::vector<int64_t> clusters = LostAndFoundNumbers;
    const double now = NowDateTime();
    for (int64_t c : clusters) {
        TFileInfo fi;
        ClearInfo(fi, aDriveNumber);
        fi.blnDeleted = true;
        // The folder takes the number of the missing one, so the files that name it as their
        // parent are found below it.
        fi.FirstCluster = c;
        fi.strName = LostAndFoundFolderName(aDriveNumber, c);
        fi.TimeStamp = {now, now, now};
        Add(fi, fcLostAndFound, false);
        ProcessMessages();
    }
}

// Closes an analysis: marks the recycle bins in the root, points the system folders at their real
// clusters, and gives each parent that no folder accounts for a folder of its own. With folders 5
// and 9 known and files below 5 and 12, a folder is made for 12.
void TFiles::DoAfterAnalyse(int aDriveNumber) {
    try {
        if (!Drives.IsWrongNumber(aDriveNumber)) {
            if (const auto* root = Drives.FindParentClusterFiles(aDriveNumber, fcRootDir)) {
                // Copied, so that the loop does not depend on the drive's index staying unchanged.
                const std::vector<int64_t> rootFiles = *root;
                for (int64_t n : rootFiles)
                    if (IsRecycleBin(int(n)) && !Drives.IsRecycleBinFileNumber(aDriveNumber, int(n)))
                        Drives.SetRecycleBinFileNumber(aDriveNumber, int(n));
            }
            GetSystemFoldersFirstCluster(aDriveNumber);
            LostAndFoundNumbers.clear();
            std::vector<int64_t> known = Drives.List[size_t(aDriveNumber)].FileFirstClusters;
            std::sort(known.begin(), known.end());
            for (int64_t c : Drives.GetFoundPosParentClusters(aDriveNumber))
                if (c != -1) AddLostAndFoundNumber(aDriveNumber, c, known);
            AddLostAndFoundFolders(aDriveNumber);
        }
    } catch (...) {
        NoteCaughtException("closing the analysis of drive " + std::to_string(aDriveNumber));
    }
    // Outside the try block, so that the lists are emptied after a failure too and nothing is
    // carried into the next analysis.
    LostAndFoundNumbers.clear();
    if (!Drives.IsWrongNumber(aDriveNumber)) Drives.List[size_t(aDriveNumber)].FileFirstClusters.clear();
}

int TFiles::AddLostAndFoundDir(int aDriveNumber) {
    TFileInfo fi;
    ClearInfo(fi, aDriveNumber);
    fi.blnDeleted = true;
    fi.FirstCluster = fcLostAndFound;
    fi.strName = MarkerFolderName(fcLostAndFound);
    const double now = NowDateTime();
    fi.TimeStamp = {now, now, now};
    return Add(fi, fcRootDir, false);
}

void TFiles::AddDeepAnalyseDir(int aDriveNumber, bool CanAddNil) {
    try {
        TFolderTree* tree = Folders.FolderTreeView;
        // A new or existing folder may be selected only when the callback is set and says that the
        // master is not showing.
        const bool mayShow = OnGetIsMasterShowing && !OnGetIsMasterShowing();
        // An existing results folder of the drive is shown again, not added twice.
        for (const TFolder& f : Folders.List) {
            if (IsWrongNumber(f.Id)) continue;
            const TFileInfo& fi = Info(f.Id);
            if (fi.aDriveNumber != aDriveNumber || fi.FirstCluster != fcDeepAnalyse) continue;
            if (tree && tree->Exists(f.TN)) {
                if (!IsAnalysisFileLoading) {
                    if (mayShow) tree->Select(f.TN);
                } else if (tree->ChildCount(f.TN) == 0 && !Drives.IsWrongNumber(aDriveNumber) &&
                           Drives.List[size_t(aDriveNumber)].DeepAnalysed == aiNone) {
                    // Only a search not run yet has something to open there.
                    Folders.AddNil(f.TN);
                }
            }
            return;
        }
        TFileInfo fi;
        ClearInfo(fi, aDriveNumber);
        fi.aDeepAnalyse = true;
        fi.FirstCluster = fcDeepAnalyse;
        fi.strName = MarkerFolderName(fcDeepAnalyse);
        const double now = NowDateTime();
        fi.TimeStamp = {now, now, now};
        const int n = Add(fi, fcRootDir, false);
        if (n < 0 || !tree || Folders.List.empty()) return;
        // Add hands a deep folder on to Folders.AddDeep, so the newest entry of the folder list is
        // taken for its node.
        const int node = Folders.List.back().TN;
        if (!tree->Exists(node)) return;
        tree->SortChildren(tree->Parent(node));
        if (CanAddNil) Folders.AddNil(node);
        else if (mayShow && !IsPartRecFullAnalyse()) tree->Select(node);
    } catch (...) {
        NoteCaughtException("folder of the deep analysis of drive " + std::to_string(aDriveNumber));
    }
}

// Finds a folder by its path below the drive's root, by names. The path may begin with
// folders above the volume's mount point: leading parts are dropped one at a time.
static int64_t FindFolderByPath(int aDriveNumber, const std::string& Path) {
    std::vector<std::string> parts;
    size_t s = 0;
    while (s <= Path.size()) {
        const size_t e = Path.find('/', s);
        const std::string part = Path.substr(s, e == std::string::npos ? std::string::npos : e - s);
        // Leading, trailing and doubled slashes give empty parts, which are dropped.
        if (!part.empty()) parts.push_back(part);
        if (e == std::string::npos) break;
        s = e + 1;
    }
    // "mnt/data/Music" is tried whole from the root, then as "data/Music", then as "Music"; the
    // first that matches in full wins, so the longest match is preferred.
    for (size_t start = 0; start < parts.size(); ++start) {
        int64_t cluster = fcRootDir;
        bool ok = true;
        for (size_t i = start; i < parts.size() && ok; ++i) {
            ok = false;
            const auto* files = Drives.FindParentClusterFiles(aDriveNumber, cluster);
            if (!files) break;
            for (int64_t n : *files) {
                if (Files.IsWrongNumber(n)) continue;
                const TFileInfo& fi = Files.List[size_t(n)].FileInfo;
                // Deleted folders are passed over and names are compared exactly, including case.
                if (fi.blnFolder && !fi.blnDeleted && fi.strName == parts[i]) {
                    cluster = fi.FirstCluster;
                    ok = true;
                    break;
                }
            }
        }
        if (ok) return cluster;
    }
    // Also the result for a path without any parts, as the loop above then never runs.
    return fcUnselected;
}

void TFiles::GetSystemFolderFirstCluster(TSystemFolder& aSystemFolder, int aDriveNumber) {
    if (aSystemFolder.DriveNumber != aDriveNumber || IsWrongNumber(aSystemFolder.FileIndex)) return;
    if (aSystemFolder.Path.empty()) return;
    const int64_t c = FindFolderByPath(aDriveNumber, aSystemFolder.Path);
    // With the cluster of the real folder, the library entry leads to that folder's files. When
    // the path is not found, the entry keeps the value it had.
    if (c != fcUnselected) List[size_t(aSystemFolder.FileIndex)].FileInfo.FirstCluster = c;
}

void TFiles::GetSystemFoldersFirstCluster(int aDriveNumber) {
    for (TSystemFolder* sf : {&Folders.sfDesktop, &Folders.sfMyDocuments, &Folders.sfMyMusic,
                              &Folders.sfMyPictures, &Folders.sfMyVideo})
        GetSystemFolderFirstCluster(*sf, aDriveNumber);
}

void TFiles::UpdateLanguage() {
    // Type names are language texts too: forget the cached ones.
    FileTypes.clear();
    for (TFile& f : List) {
        // Names of program-made folders are stored as text in the old language, so they are built
        // again from the first cluster; names read from a drive are left alone.
        const std::string m = MarkerFolderName(f.FileInfo.FirstCluster);
        if (!m.empty()) f.FileInfo.strName = m;
        else if (f.ParentCluster == fcLostAndFound)
            f.FileInfo.strName = LostAndFoundFolderName(f.FileInfo.aDriveNumber, f.FileInfo.FirstCluster);
    }
}

// The counterpart of UpdateFilePrognosis that passes false to the FAT side; a file on NTFS keeps
// its open value.
void SettlePrognosisUnread(int FileNumber) {
    if (!PrognosisReadsDrive(FileNumber)) return;
    TFileInfo& fi = Files.List[size_t(FileNumber)].FileInfo;
    if (IsFATSystem(Drives.List[size_t(fi.aDriveNumber)].DriveSystem)) FAT.ChangeFilePrognosis(fi, false);
}

// Guards both prognosis functions here. A true result also means that the file and drive numbers
// are valid, which lets them index the lists without another check.
bool PrognosisReadsDrive(int FileNumber) {
    if (Files.IsWrongNumber(FileNumber)) return false;
    const TFileInfo& fi = Files.List[size_t(FileNumber)].FileInfo;
    // Only the value 3 is still open, so once another value is stored the drive is not read for it
    // again.
    if (fi.blnFolder || fi.aDeepAnalyse || fi.intPrognosis != 3 || Drives.IsWrongNumber(fi.aDriveNumber)) return false;
    const TDriveSystem system = Drives.List[size_t(fi.aDriveNumber)].DriveSystem;
    return IsFATSystem(system) || system == dsNTFS;
}

void UpdateFilePrognosis(int aFileNumber) {
    if (!PrognosisReadsDrive(aFileNumber)) return;
    TFileInfo& fi = Files.List[size_t(aFileNumber)].FileInfo;
    if (Drives.List[size_t(fi.aDriveNumber)].DriveSystem == dsNTFS) NTFS.ChangeFilePrognosis(aFileNumber);
    else FAT.ChangeFilePrognosis(fi, true);
}
