// The folder-tree model over the found-file list: groups, libraries, drive roots and the
// lazily filled found folders.
#include "engine/e_uFolders.h"

#include <algorithm>

#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uFailures.h"

// Mirrors the folders of Files.List in a tree that is filled only as it is opened. List pairs file
// numbers with node ids, and each folder node carries the same file number as its data, so a
// change of numbering has to reach both. A folder not filled yet holds a single placeholder child.
// AnalyseNode runs the drive's analysis, then FillDriveNodes fills the node and one level below it
// from the drive's parent-cluster lists. Tree work is skipped while FolderTreeView is null.
TFolders Folders;

namespace {

// The range runs downward because the markers are negative: fcMyDocuments is its upper end and
// fcMyVideo its lower end. UpdateLanguage uses this test to leave library nodes to
// RenameSystemFolder.
bool IsLibraryMarker(int64_t fc) {
    return fc == fcDesktop || (fc <= fcMyDocuments && fc >= fcMyVideo);
}

}  // namespace

// Returns pointers to the members themselves, so callers change the real records. The loops over 0
// to 4 use the result unchecked; an index outside that range gives nullptr.
TSystemFolder* TFolders::SystemFolders(int i) {
    TSystemFolder* all[5] = {&sfDesktop, &sfMyDocuments, &sfMyMusic, &sfMyPictures, &sfMyVideo};
    return (i >= 0 && i < 5) ? all[i] : nullptr;
}

int TFolders::NodeOfFile(int aFileNumber) const {
    for (const TFolder& f : List)
        if (f.Id == aFileNumber) return f.TN;
    return 0;
}

// ---------------------------------------------------------------------------
// Adding nodes

int TFolders::AddParent(const std::string& aCaption, int aDriveNumber, int ParentNode, int ImageIndex,
                        int64_t aFirstCluster) {
    if (!FolderTreeView) return 0;
    try {
        TFileInfo fi;
        TFiles::ClearInfo(fi, aDriveNumber);
        fi.FirstCluster = aFirstCluster;
        fi.strName = aCaption;
        {
            // Growing Files.List can move its elements, so the append runs under
            // SectorReaderMutex. The lock ends with this block and is not held during the tree
            // work or ProcessMessages.
            std::lock_guard lock(SectorReaderMutex());
            Files.List.push_back(TFile{-1, fi});
        }
        const int n = Files.Count() - 1;
        const int node = FolderTreeView->AddChild(ParentNode, aCaption, ImageIndex, n);
        List.push_back({n, node});
        // Only real parents are sorted here; top-level nodes stay in the order they were added.
        if (ParentNode != 0) FolderTreeView->SortChildren(ParentNode);
        // The placeholder makes the new node count as unfilled, which is what NodeCanBeAnalysed
        // looks for.
        AddNil(node);
        ProcessMessages();
        return node;
    } catch (...) {
        NoteCaughtException("folder tree: adding " + aCaption);
        return 0;
    }
}

bool TFolders::Add(int ParentNode, int FileNumber) {
    if (!FolderTreeView || Files.IsWrongNumber(FileNumber)) return false;
    try {
        const TFileInfo& fi = Files.List[size_t(FileNumber)].FileInfo;
        int image;
        // The recycle bin icon wins even for a deleted entry. Otherwise the normal folder icon
        // needs all three: an entry that is not deleted, a parent not shown with the deleted icon,
        // and a drive that is not deleted. The deleted look is thus handed down from parent to
        // child through the parent's image.
        if (Drives.IsRecycleBinFileNumber(fi.aDriveNumber, FileNumber)) image = GetStockIconIndex(siRecycleBin);
        else if (!fi.blnDeleted && FolderTreeView->ImageIndex(ParentNode) != GetStockIconIndex(siFolderDeleted) &&
                 !Drives.IsDeleted(fi.aDriveNumber))
            image = GetStockIconIndex(siFolder);
        else image = GetStockIconIndex(siFolderDeleted);
        const int node = FolderTreeView->AddChild(ParentNode, fi.strName, image, FileNumber);
        // AddChild gives 0 when the parent node no longer exists; no pair is stored then. Add puts
        // no placeholder under the new node, so a caller that wants it to be openable calls AddNil
        // itself.
        if (!node) return false;
        List.push_back({FileNumber, node});
        return true;
    } catch (...) {
        NoteCaughtException("folder tree: adding file " + std::to_string(FileNumber));
        return false;
    }
}

void TFolders::AddNil(int ParentNode) {
    if (FolderTreeView) FolderTreeView->AddChild(ParentNode, "", -1, ndPlaceholder);
}

// True only when the placeholder is the sole child. A node with a placeholder beside real folders
// does not count, and neither does the invisible top level.
bool TFolders::NodeCanBeAnalysed(int TN) const {
    if (!FolderTreeView) return false;
    const auto& kids = FolderTreeView->Children(TN);
    return TN != 0 && kids.size() == 1 && FolderTreeView->Data(kids[0]) == ndPlaceholder;
}

// Removes the placeholder only where it is the sole child; FillNode has its own loop for one that
// stands beside other children.
void TFolders::DeleteNil(int Node) {
    if (NodeCanBeAnalysed(Node)) FolderTreeView->Delete(FolderTreeView->Children(Node)[0]);
}

void TFolders::AddUnselectedNode() {
    if (FolderTreeView) FolderTreeView->AddChild(0, "", -1, ndSeparator);
}

int TFolders::GetRootGroupNode(int iNodeData) const {
    if (!FolderTreeView) return 0;
    for (int n : FolderTreeView->Children(0))
        if (FolderTreeView->Data(n) == iNodeData) return n;
    return 0;
}

// Removes a group only once it has no children, together with the spacer line right below it, so
// that no stray gap stays at the top level.
void TFolders::DeleteRootGroupNode(int iNodeData) {
    if (!FolderTreeView) return;
    const int node = GetRootGroupNode(iNodeData);
    if (!node || FolderTreeView->ChildCount(node) > 0) return;
    const auto& top = FolderTreeView->Children(0);
    const int row = FolderTreeView->Get(node)->Row;
    // The spacer is looked up by row while the group's row still holds. The group itself is then
    // deleted by id, so shifted rows do not matter.
    if (row + 1 < int(top.size()) && FolderTreeView->Data(top[size_t(row + 1)]) == ndSeparator)
        FolderTreeView->Delete(top[size_t(row + 1)]);
    FolderTreeView->Delete(node);
}

int TFolders::AddGroup(int iNodeData, const std::string& Caption, int ImageIndex) {
    if (!FolderTreeView) return 0;
    // A group that is already there is returned instead of doubled. The Library group is exempt:
    // each call adds another node for it.
    if (iNodeData != ndLibrary)
        if (int existing = GetRootGroupNode(iNodeData)) return existing;
    const int node = FolderTreeView->AddChild(0, Caption, ImageIndex, iNodeData);
    AddUnselectedNode();
    return node;
}

int TFolders::AddLibrary() { return AddGroup(ndLibrary, Txt(e_General, 10), GetFavoriteIconNumber()); }
int TFolders::AddMyComputer() { return AddGroup(ndMyComputer, Txt(e_General, 15), GetStockIconIndex(siComputer)); }
int TFolders::AddPhysicalDrives() {
    return AddGroup(ndPhysicalDrives, Txt(e_Drives, 1), GetStockIconIndex(siPhysicalDrive));
}
int TFolders::AddFoundPartitions() {
    return AddGroup(ndFoundPartitions, Txt(e_Drives, 2), GetStockIconIndex(siPhysicalDrive));
}
int TFolders::AddMountedPartitions() {
    return AddGroup(ndMountedPartitions, Txt(e_Drives, 3), GetStockIconIndex(siMountedDisk));
}

int TFolders::GetFavoriteIconNumber() const {
    const int i = GetStockIconIndex(siFavorites);
    // Without an icon slot GetStockIconIndex answers -1; this turns it into image 0.
    return i < 0 ? 0 : i;
}

// Resets the record, lets the user interface fill it, then adds the node. The caption is set after
// the callback and so replaces one the callback may have written, and the file icon can only be
// looked up once the callback has supplied Path.
void TFolders::AddSystemFolder(TSystemFolder& sf, int ParentNode, int64_t Marker, const std::string& Caption) {
    sf = TSystemFolder{};
    if (OnGetSystemFolder) OnGetSystemFolder(sf, Marker);
    sf.Caption = Caption;
    if (Marker == fcDesktop) sf.IconNumber = GetStockIconIndex(siDesktop);
    else sf.IconNumber = GetFileIconIndex(sf.Path, true, false);
    ProcessMessages();
    sf.TN = AddParent(sf.Caption, sf.DriveNumber, ParentNode, sf.IconNumber, Marker);
    // When no node was made the index is -1, which RenumberFileNumbers passes over.
    sf.FileIndex = sf.TN ? Files.Count() - 1 : -1;
}

int TFolders::AddDesktop() {
    if (!FolderTreeView) return 0;
    AddSystemFolder(sfDesktop, 0, fcDesktop, Txt(e_General, 9));
    AddUnselectedNode();
    return sfDesktop.TN;
}
void TFolders::AddMyDocuments(int ParentNode) { AddSystemFolder(sfMyDocuments, ParentNode, fcMyDocuments, Txt(e_General, 11)); }
void TFolders::AddMyMusic(int ParentNode) { AddSystemFolder(sfMyMusic, ParentNode, fcMyMusic, Txt(e_General, 13)); }
void TFolders::AddMyPictures(int ParentNode) { AddSystemFolder(sfMyPictures, ParentNode, fcMyPictures, Txt(e_General, 12)); }
void TFolders::AddMyVideo(int ParentNode) { AddSystemFolder(sfMyVideo, ParentNode, fcMyVideo, Txt(e_General, 14)); }

int TFolders::GetDriveRootNode(int DriveNumber) const {
    for (const TFolder& f : List) {
        if (Files.IsWrongNumber(f.Id)) continue;
        const TFileInfo& fi = Files.List[size_t(f.Id)].FileInfo;
        // A drive's root is recognised by its entry's fcRootDir cluster, not by its place in the
        // tree. The first matching pair wins.
        if (fi.aDriveNumber == DriveNumber && fi.FirstCluster == fcRootDir) return f.TN;
    }
    return 0;
}

// Searches the other way round from GetDriveRootNode: it goes through the drive roots in List and
// returns the one whose drive names SubDriveNumber among its SubDrives.
int TFolders::GetSubDriveParentNode(int SubDriveNumber) const {
    for (const TFolder& f : List) {
        if (Files.IsWrongNumber(f.Id)) continue;
        const TFileInfo& fi = Files.List[size_t(f.Id)].FileInfo;
        if (fi.FirstCluster != fcRootDir || Drives.IsWrongNumber(fi.aDriveNumber)) continue;
        const auto& subs = Drives.List[size_t(fi.aDriveNumber)].SubDrives;
        if (std::find(subs.begin(), subs.end(), SubDriveNumber) != subs.end()) return f.TN;
    }
    return 0;
}

// Hangs a carved entry under the first listed folder on the same drive whose FirstCluster equals
// the entry's ParentCluster. An entry with ParentCluster 40 goes under the folder that starts at
// cluster 40; if no such folder is listed, no node is added.
void TFolders::AddDeep(int aFileNumber) {
    if (Files.IsWrongNumber(aFileNumber)) return;
    try {
        if (IsPartRecFullAnalyse() && !DeepAnalyseDirAdded) {
            // Set before the call, so a nested AddDeep would not ask for the directory again.
            // AnalyseNode and FolderListCleared reset the flag.
            DeepAnalyseDirAdded = true;
            Files.AddDeepAnalyseDir(Files.List[size_t(aFileNumber)].FileInfo.aDriveNumber, false);
        }
        if (!FolderTreeView) return;
        // Taken only after AddDeepAnalyseDir, since a reference held across that call would dangle
        // if Files.List grew.
        const TFile& nf = Files.List[size_t(aFileNumber)];
        for (const TFolder& f : List) {
            if (Files.IsWrongNumber(f.Id) || f.Id == aFileNumber) continue;
            const TFileInfo& fi = Files.List[size_t(f.Id)].FileInfo;
            if (fi.aDriveNumber != nf.FileInfo.aDriveNumber || fi.FirstCluster != nf.ParentCluster) continue;
            // Add appends to List, which can move its elements and leave f and the loop's
            // iterators invalid. The node id is therefore copied first, and each path after Add
            // leaves the loop by returning.
            const int parent = f.TN;
            if (!FolderTreeView->Exists(parent) || !Add(parent, aFileNumber)) return;
            FolderTreeView->SortChildren(parent);
            // The parent is opened only for its first child, and only outside a partition scan,
            // outside the loading of an analysis and while the master is not showing. Later
            // children leave the user's own collapsing alone.
            if (!IsPartRecFullAnalyse() && !IsAnalysisFileLoading && Files.OnGetIsMasterShowing &&
                !Files.OnGetIsMasterShowing() && FolderTreeView->ChildCount(parent) == 1)
                FolderTreeView->Expand(parent);
            return;
        }
    } catch (...) {
        NoteCaughtException("folder tree: adding carved file " + std::to_string(aFileNumber));
    }
}

// ---------------------------------------------------------------------------
// Filling

bool TFolders::HasDeepAnalyseFolder() const {
    for (const TFolder& f : List)
        if (!Files.IsWrongNumber(f.Id) && Files.List[size_t(f.Id)].FileInfo.FirstCluster == fcDeepAnalyse) return true;
    return false;
}

// Turns the entries listed under the node's cluster into child nodes, folders only. A second call
// on a filled node adds nothing, which lets FillNodes and FillDriveNodes call it freely.
void TFolders::FillNode(int Node) {
    if (!FolderTreeView || !FolderTreeView->Exists(Node)) return;
    try {
        const int n = FolderTreeView->Data(Node);
        if (Files.IsWrongNumber(n)) return;
        const TFileInfo& fi = Files.List[size_t(n)].FileInfo;
        std::vector<int64_t> kids = Drives.GetParentClusters(fi.aDriveNumber, fi.FirstCluster);
        // A deep-analysis folder without entries keeps its placeholder and so still looks
        // unfilled. Any other folder loses it even when nothing is inside, and becomes a leaf.
        if (fi.FirstCluster != fcDeepAnalyse || !kids.empty()) {
            // The node is filled now: no placeholder stays, also one left beside folders an
            // analysis file added before.
            for (int c : std::vector<int>(FolderTreeView->Children(Node)))
                if (FolderTreeView->Data(c) == ndPlaceholder) FolderTreeView->Delete(c);
        }
        if (kids.empty()) return;
        // One ordinary folder among the children proves that the node was filled before.
        // Deep-analysis folders and drive roots prove nothing, because they are put there by other
        // routes, so filling goes on beside them.
        for (int c : FolderTreeView->Children(Node)) {
            const int d = FolderTreeView->Data(c);
            if (Files.IsWrongNumber(d)) continue;
            const int64_t cfc = Files.List[size_t(d)].FileInfo.FirstCluster;
            if (cfc != fcDeepAnalyse && cfc != fcRootDir) return;  // already filled
        }
        const bool hasDeep = HasDeepAnalyseFolder();
        for (int64_t k : kids) {
            if (Files.IsWrongNumber(k)) continue;
            const TFileInfo& ki = Files.List[size_t(k)].FileInfo;
            if (!ki.blnFolder) continue;
            // The deep-analysis folder is left out when List already held one before the loop
            // began.
            if (ki.FirstCluster == fcDeepAnalyse && hasDeep) continue;
            // Add has just appended its pair, so List.back() is the new folder. Its placeholder
            // lets it be opened and filled later in turn.
            if (Add(Node, int(k))) AddNil(List.back().TN);
        }
        FolderTreeView->SortChildren(Node);
    } catch (...) {
        NoteCaughtException("folder tree: filling a folder");
    }
}

void TFolders::FillNodes(int TN, bool CanChangeCursor) {
    if (!FolderTreeView) return;
    // A copy, because filling nodes changes the tree while the loop runs.
    const std::vector<int> kids = FolderTreeView->Children(TN);
    // The busy cursor appears from 49 children on; 48 or fewer are filled without it.
    const bool busy = CanChangeCursor && kids.size() > 48;
    if (busy) {
        FolderTreeBusy = true;
        if (OnBusyCursor) OnBusyCursor(true);
    }
    try {
        for (int k : kids) FillNode(k);
    } catch (...) {
        NoteCaughtException("folder tree: filling folders");
    }
    // Placed after the catch so that a failure cannot leave the busy state on. The cursor itself
    // stays busy while the file list is still working.
    if (busy) {
        FolderTreeBusy = false;
        if (!FileListBusy && OnBusyCursor) OnBusyCursor(false);
    }
    ProcessMessages();
}

// Fills the node and then each of its children, so one level more than the visible one is ready.
// Library folders on the same drive are rebuilt as well, because they show parts of that drive
// elsewhere in the tree.
void TFolders::FillDriveNodes(int TN) {
    if (!FolderTreeView || !FolderTreeView->Exists(TN)) return;
    FillNode(TN);
    FillNodes(TN, false);
    const int n = FolderTreeView->Data(TN);
    const int drive = Files.IsWrongNumber(n) ? -1 : Files.List[size_t(n)].FileInfo.aDriveNumber;
    if (!PartRecMode) {
        for (int i = 0; i < 5; ++i) {
            TSystemFolder* sf = SystemFolders(i);
            if (sf->DriveNumber != drive || !FolderTreeView->Exists(sf->TN)) continue;
            // The old children have to go first: FillNode takes an ordinary child folder as a sign
            // that the node is filled and would return early.
            FolderTreeView->DeleteChildren(sf->TN);
            AddNil(sf->TN);
            FillNode(sf->TN);
            FillNodes(sf->TN, false);
        }
    }
    if (!IsPartRecFullAnalyse()) Files.AddDeepAnalyseDir(drive, true);
}

void TFolders::FillDesktopNode() {
    if (!FolderTreeView || !FolderTreeView->Exists(sfDesktop.TN)) return;
    FillNode(sfDesktop.TN);
    FillNodes(sfDesktop.TN, false);
}

// Returns false only when a progress window is already showing. True means the request was passed
// on, not that anything could be read, so AnalyseNode looks at the drive's state afterwards.
bool TFolders::AnalyseDrive(int aDriveNumber, bool CanShowProgress) {
    if (CanShowProgress) {
        if (OnGetIsAnalyseProgressShowing && OnGetIsAnalyseProgressShowing()) return false;
        if (OnShowAnalyseProgress) OnShowAnalyseProgress(aDriveNumber);
    } else if (OnAnalyseDrive) {
        OnAnalyseDrive(aDriveNumber);
    }
    return true;
}

// Analyses the drive behind a node and fills the tree from the result. False means that the node
// is unusable, a progress window was already open, nothing could be read, or an exception was
// caught.
bool TFolders::AnalyseNode(int TN, bool CanShowProgress) {
    if (!FolderTreeView || !FolderTreeView->Exists(TN)) return false;
    try {
        const int n = FolderTreeView->Data(TN);
        if (Files.IsWrongNumber(n)) return false;
        DeepAnalyseDirAdded = false;
        if (!PartRecMode) {
            for (int i = 0; i < 5; ++i) {
                TSystemFolder* sf = SystemFolders(i);
                if (sf->TN != TN || !sf->TN) continue;
                if (!AnalyseDrive(sf->DriveNumber, CanShowProgress)) continue;
                // A library folder has no analysis of its own: the drive that holds it is
                // analysed, and FillDriveNodes on that drive's root also refills the library
                // folder.
                FillDriveNodes(sf->DriveTN);
                return true;
            }
        }
        if (IsPartRecFullAnalyse()) {
            FolderTreeView->Expand(TN, false);
            DeleteNil(TN);
        }
        const int drive = Files.List[size_t(n)].FileInfo.aDriveNumber;
        // The partition-recovery scan of a drive marks it deep-analysed; the volumes it finds
        // are the drive's sub-drives, analysed by the scan itself.
        const bool partRec = IsPartRecFullAnalyse();
        if (!AnalyseDrive(drive, CanShowProgress)) return false;
        if (!Drives.IsWrongNumber(drive) && FolderTreeView->Exists(TN)) {
            const TDriveInfo& d = Drives.List[size_t(drive)];
            // For a partition scan DeepAnalysed alone is enough to count as read; otherwise
            // Analysed has to be set. partRec was taken before the analysis ran, so the same mode
            // governs this test and the sub-drive loop below.
            if (d.Analysed == aiNone && (!partRec || d.DeepAnalysed == aiNone)) {
                // Nothing could be read (the user was told why): the drive stays one to open.
                FolderTreeView->DeleteChildren(TN);
                AddNil(TN);
                return false;
            }
        }
        FillDriveNodes(TN);
        // Only sub-drives that have a root node in the tree are filled. The number list is copied,
        // so the loop does not depend on Drives.List staying unchanged.
        if (partRec && !Drives.IsWrongNumber(drive))
            for (int s : std::vector<int32_t>(Drives.List[size_t(drive)].SubDrives))
                if (const int node = GetDriveRootNode(s)) FillDriveNodes(node);
        return true;
    } catch (...) {
        NoteCaughtException("folder tree: analysing a folder");
        return false;
    }
}

// Lists the names directly inside one folder, without going deeper. Both output lists are emptied
// first, so a wrong number or a folder with no entries yields two empty lists.
void TFolders::GetFilesInside(int aFileNumber, bool ShowExisting, bool ShowDeleted, std::vector<std::string>& slFolders,
                              std::vector<std::string>& slFiles) const {
    slFolders.clear();
    slFiles.clear();
    if (Files.IsWrongNumber(aFileNumber)) return;
    const TFileInfo& fi = Files.List[size_t(aFileNumber)].FileInfo;
    if (const auto* kids = Drives.FindParentClusterFiles(fi.aDriveNumber, fi.FirstCluster)) {
        for (int64_t k : *kids) {
            // A true answer from IsFiltered means that the entry is kept; the others are skipped.
            if (!Files.IsFiltered(int(k), fi.blnDeleted, ShowExisting, ShowDeleted)) continue;
            const TFileInfo& ki = Files.List[size_t(k)].FileInfo;
            (ki.blnFolder ? slFolders : slFiles).push_back(ki.strName);
        }
    }
    // Plain byte order, unlike the tree's own caption order: "Zoo" comes before "apple" here.
    std::sort(slFolders.begin(), slFolders.end());
    std::sort(slFiles.begin(), slFiles.end());
}

// ---------------------------------------------------------------------------
// Clearing and renumbering

void TFolders::DeleteFolderWhere(const std::function<bool(const TFolder&)>& drop, bool deleteNodes) {
    // Closes the gaps in a single pass: w is the next place for a kept pair. With five pairs and 1
    // and 3 dropped, pairs 0, 2 and 4 move to 0, 1 and 2, and the list shrinks to 3. The test runs
    // once per pair, in order, and must not change List itself.
    size_t w = 0;
    for (size_t i = 0; i < List.size(); ++i) {
        if (drop(List[i])) {
            // The index is the pair's position before the clearing. The pair can still be read
            // there, because w never runs ahead of i.
            if (OnBeforeDeleted) OnBeforeDeleted(int(i));
            if (deleteNodes && FolderTreeView) FolderTreeView->Delete(List[i].TN);  // no-op when gone already
            continue;
        }
        List[w++] = List[i];
    }
    List.resize(w);
    ProcessMessages();
}

void TFolders::DeleteFolders(int Count, int Index) {
    // The whole range has to lie inside List; a range that is only partly valid deletes nothing.
    if (Count <= 0 || Index < 0 || IsWrongFolderNumber(Index + Count - 1)) return;
    int i = -1;
    // Counts its own calls to know the position, which works because the test runs once per pair
    // in order. Index 2 with Count 3 drops pairs 2, 3 and 4.
    DeleteFolderWhere([&](const TFolder&) { ++i; return i >= Index && i < Index + Count; }, true);
}

// Takes a drive's folders out of tree and List, with its root when DeleteDrive is set. It judges
// the pairs by their entries in Files.List, so those entries must still be there when it is
// called.
void TFolders::ClearDriveFolders(int aDriveNumber, bool DeleteDrive) {
    if (List.empty()) return;
    // Listeners are told before any node goes, while the old selection and nodes can still be
    // looked up.
    if (OnBeforeCleared) OnBeforeCleared(aDriveNumber, DeleteDrive);
    if (FolderTreeView) {
        const int root = GetDriveRootNode(aDriveNumber);
        if (root && FolderTreeView->Exists(root)) {
            // Removing the subtree in one step makes the later per-pair deletes of these nodes do
            // nothing.
            if (DeleteDrive) FolderTreeView->Delete(root);
            else FolderTreeView->DeleteChildren(root);
        }
    }
    DeleteFolderWhere([&](const TFolder& f) {
        // A pair whose file number is no longer valid is dropped whatever drive is being cleared.
        if (Files.IsWrongNumber(f.Id)) return true;
        const TFile& file = Files.List[size_t(f.Id)];
        // Without DeleteDrive, entries whose ParentCluster is -1 keep their pair and node.
        return file.FileInfo.aDriveNumber == aDriveNumber && (DeleteDrive || file.ParentCluster != -1);
    }, true);
}

void TFolders::ClearDeepFolders(int aDriveNumber) {
    DeleteFolderWhere([&](const TFolder& f) {
        if (Files.IsWrongNumber(f.Id)) return false;
        const TFileInfo& fi = Files.List[size_t(f.Id)].FileInfo;
        if (fi.aDriveNumber != aDriveNumber || !fi.aDeepAnalyse) return false;
        // The deep-analysis folder itself stays, only emptied. The other pairs of this drive
        // marked aDeepAnalyse are dropped, and entries from the normal analysis are untouched.
        if (fi.FirstCluster == fcDeepAnalyse) {
            if (FolderTreeView) FolderTreeView->DeleteChildren(f.TN);
            return false;
        }
        return true;
    }, true);
}

// Moves pairs, node data and library records to new numbers. With the table {0, -1, 1}, file 2
// becomes 1, the pair and node of file 1 go, and number 3, beyond the table, stays 3.
void TFolders::RenumberFileNumbers(const std::vector<int>& oldToNew) {
    const auto map = [&](int f) { return (f >= 0 && f < int(oldToNew.size())) ? oldToNew[size_t(f)] : f; };
    // Dropping comes before the renumbering below: the test maps old numbers, and a number mapped
    // twice would point to another file.
    DeleteFolderWhere([&](const TFolder& f) { return map(f.Id) < 0; }, true);
    for (TFolder& f : List) f.Id = map(f.Id);
    if (FolderTreeView)
        FolderTreeView->ForEach([&](int, TFolderTree::TNode& n) {
            // Negative data are group, separator and placeholder codes, not file numbers, and must
            // stay as they are.
            if (n.Data >= 0) n.Data = map(n.Data);
        });
    for (int i = 0; i < 5; ++i) {
        TSystemFolder* sf = SystemFolders(i);
        if (sf->FileIndex >= 0) sf->FileIndex = map(sf->FileIndex);
    }
}

// Closes the gap after Count entries from aFileNumber on were removed. With aFileNumber 10 and
// Count 3, number 13 becomes 10 while 10 to 12 stay unchanged, so pairs for the removed entries
// have to be gone beforehand.
void TFolders::ShiftFileNumbers(int Count, int aFileNumber) {
    if (Count <= 0) return;
    const auto shift = [&](int& f) {
        if (f > aFileNumber + Count - 1) f -= Count;
    };
    for (TFolder& f : List) shift(f.Id);
    if (FolderTreeView)
        FolderTreeView->ForEach([&](int, TFolderTree::TNode& n) {
            if (n.Data >= 0) shift(n.Data);
        });
}

void TFolders::FolderListCleared(int aDriveNumber) {
    // Node id 0 never exists, so later fills and renames pass over the library folders until they
    // are added again.
    for (int i = 0; i < 5; ++i) SystemFolders(i)->TN = 0;
    DeepAnalyseDirAdded = false;
    // Sub-drives are cleared by their own numbers, since their entries do not carry the parent
    // drive's number. Their list is copied in case a callback changes Drives.List.
    if (!Drives.IsWrongNumber(aDriveNumber))
        for (int s : std::vector<int32_t>(Drives.List[size_t(aDriveNumber)].SubDrives)) ClearDriveFolders(s, true);
    ClearDriveFolders(aDriveNumber, true);
    Files.ClearUnselected(aDriveNumber);
}

void TFolders::PartRecChangeDriveCaption(int aDriveNumber, const std::string& NewName) {
    for (const TFolder& f : List) {
        if (Files.IsWrongNumber(f.Id)) continue;
        TFileInfo& fi = Files.List[size_t(f.Id)].FileInfo;
        if (fi.aDriveNumber != aDriveNumber || fi.FirstCluster != fcRootDir) continue;
        // The entry and its node both hold the name, so both are changed. Only the first root
        // entry found for the drive is renamed.
        fi.strName = NewName;
        if (FolderTreeView) {
            // A drive named anew (the drives listed again) takes its place among its siblings.
            FolderTreeView->SetText(f.TN, NewName);
            FolderTreeView->SortChildren(FolderTreeView->Parent(f.TN));
        }
        return;
    }
}

void TFolders::RenameSystemFolder(TSystemFolder& sf, const std::string& Caption) {
    sf.Caption = Caption;
    if (!Files.IsWrongNumber(sf.FileIndex)) Files.List[size_t(sf.FileIndex)].FileInfo.strName = Caption;
    if (FolderTreeView && FolderTreeView->Exists(sf.TN)) {
        // The text has to change before the sort, because the default order compares node
        // captions.
        FolderTreeView->SetText(sf.TN, Caption);
        FolderTreeView->SortChildren(FolderTreeView->Parent(sf.TN));
    }
}

void TFolders::UpdateLanguage() {
    if (!PartRecMode) {
        // The text numbers must match those used when the folders are added, or a language change
        // would swap captions.
        RenameSystemFolder(sfDesktop, Txt(e_General, 9));
        RenameSystemFolder(sfMyDocuments, Txt(e_General, 11));
        RenameSystemFolder(sfMyMusic, Txt(e_General, 13));
        RenameSystemFolder(sfMyPictures, Txt(e_General, 12));
        RenameSystemFolder(sfMyVideo, Txt(e_General, 14));
    }
    if (!FolderTreeView) return;
    std::vector<int> parents;
    for (const TFolder& f : List) {
        if (Files.IsWrongNumber(f.Id) || !FolderTreeView->Exists(f.TN)) continue;
        const TFile& file = Files.List[size_t(f.Id)];
        // An empty name means that the cluster is no marker. The folder may then be one inside
        // lost and found, whose name is built from drive and cluster; if that is empty too, its
        // caption does not depend on the language.
        std::string text = TFiles::MarkerFolderName(file.FileInfo.FirstCluster);
        if (text.empty() && file.ParentCluster == fcLostAndFound)
            text = TFiles::LostAndFoundFolderName(file.FileInfo.aDriveNumber, file.FileInfo.FirstCluster);
        if (text.empty() || IsLibraryMarker(file.FileInfo.FirstCluster)) continue;
        if (FolderTreeView->Text(f.TN) == text) continue;
        FolderTreeView->SetText(f.TN, text);
        parents.push_back(FolderTreeView->Parent(f.TN));
    }
    // Each parent is sorted once however many of its children were renamed: {7, 3, 7} becomes {3,
    // 7}.
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (int p : parents) FolderTreeView->SortChildren(p);
}
