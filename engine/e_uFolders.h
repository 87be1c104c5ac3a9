// The folder-tree model: the main window's tree of drives, libraries and found folders,
// built lazily over the found-file list.
//
// The engine keeps the tree itself (TFolderTree): nodes addressed by persistent ids that
// are never reused, each with a text, an image, its data (a file number, or a negative
// code for groups, separators and placeholders) and ordered children. The user interface
// shows it through a Qt item model that listens to the tree's events; nothing here knows
// Qt. TFolders adds, fills, renames and deletes nodes exactly as the main window expects,
// and keeps for every folder node the pair (file number, node id).
//
// Node data codes: a folder node's data is its file number (0 or above); -1 a separator
// line (and the unselected node), -2 the placeholder child of an unfilled folder, -3 the
// Library group, -4 My Computer, -5 Physical Drives, -6 Found Partitions, -7 Mounted
// Partitions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/e_uFiles.h"
#include "engine/uSaveAnalysisInfo.h"

enum : int {
    ndSeparator = -1,
    ndPlaceholder = -2,
    ndLibrary = -3,
    ndMyComputer = -4,
    ndPhysicalDrives = -5,
    ndFoundPartitions = -6,
    ndMountedPartitions = -7,
};

// Stock icons the engine asks the user interface for (OnGetStockIconIndex).
enum TStockIcon : int {
    siDesktop, siComputer, siRecycleBin, siSearch, siFile, siFileDeleted, siFolder,
    siFolderDeleted, siHardDisk, siHardDiskDeleted, siRemovableDisk, siRemovableDiskDeleted,
    siMountedDisk, siFavorites, siPhysicalDrive
};
// Filled by the icon module: an index valid in the program's 16, 32 and 48 pixel lists.
extern std::function<int(TStockIcon)> OnGetStockIconIndex;
// The slot's answer; -1 (no image) while it is unset.
int GetStockIconIndex(TStockIcon Icon);

// The node store. Id 0 is "no node" and, as a parent, the invisible top level.
class TFolderTree {
public:
    struct TNode {
        int Parent = 0;
        int Row = 0;  // position among the parent's children
        int Data = 0;
        int ImageIndex = -1;
        int SelectedIndex = -1;
        bool Expanded = false;
        std::string Text;
        std::vector<int> Children;
    };

    // Events the user interface's model listens to, in the order an item model needs them.
    std::function<void(int Parent, int Row)> OnBeforeInsert;
    std::function<void(int Parent, int Row)> OnInserted;
    std::function<void(int Parent, int Row)> OnBeforeRemove;  // the node with its subtree
    std::function<void(int Parent, int Row)> OnRemoved;
    std::function<void(int Parent)> OnBeforeReorder;
    std::function<void(int Parent)> OnReordered;
    std::function<void(int Node)> OnChanged;
    std::function<void(int Node, bool Expand)> OnExpandRequested;
    std::function<void(int Node)> OnSelectRequested;
    // Sort order of two siblings (negative: a first). Unset: the default order (below).
    std::function<int(const TFolderTree&, int a, int b)> OnCompare;

    int AddChild(int Parent, const std::string& Text, int ImageIndex, int Data);
    void Delete(int Node);
    void DeleteChildren(int Node);
    bool Exists(int Node) const { return Node != 0 && nodes_.count(Node) != 0; }
    const TNode* Get(int Node) const;
    const std::vector<int>& Children(int Node) const;
    int ChildCount(int Node) const { return int(Children(Node).size()); }
    int Parent(int Node) const;
    int Data(int Node) const;
    std::string Text(int Node) const;
    int ImageIndex(int Node) const;
    void SetText(int Node, const std::string& Text);
    void SetData(int Node, int Data);
    void SetImageIndex(int Node, int ImageIndex);
    void SortChildren(int Node);
    void Expand(int Node, bool Expand = true);
    void Select(int Node);
    int Selected() const { return selected_; }
    size_t NodeCount() const { return nodes_.size(); }
    // Calls f for every node id (no order).
    void ForEach(const std::function<void(int Node, TNode&)>& f);

    // The default order: top-level nodes Desktop first, then groups -3 .. -7, group codes
    // before entries, other codes by descending value; siblings by caption ignoring case;
    // the folders inside lost and found by cluster number.
    static int DefaultCompare(const TFolderTree& tree, int a, int b);

private:
    TNode* Mut(int Node);
    void Renumber(std::vector<int>& v, size_t from);
    void Forget(int Node);
    std::unordered_map<int, TNode> nodes_;
    std::vector<int> top_;
    int nextId_ = 1;
    int selected_ = 0;
};

struct TFolder {
    int Id = -1;  // the file number of the folder's entry
    int TN = 0;   // its node
};

struct TSystemFolder {
    std::string Path;
    std::string Caption;
    int DriveNumber = -1;
    int FileIndex = -1;
    int IconNumber = 0;
    int TN = 0;
    int DriveTN = 0;
};

class TFolders {
public:
    TFolderTree* FolderTreeView = nullptr;
    std::vector<TFolder> List;
    int32_t FoundCount = 0;
    bool DeepAnalyseDirAdded = false;
    TSystemFolder sfDesktop, sfMyDocuments, sfMyMusic, sfMyPictures, sfMyVideo;

    TFolderEvent OnBeforeDeleted;
    std::function<void(int aDriveNumber, bool DeleteDrive)> OnBeforeCleared;
    std::function<bool()> OnGetIsAnalyseProgressShowing;
    std::function<void(int aDriveNumber)> OnShowAnalyseProgress;
    // Filled by the user interface: the path of a library folder (marker -2, -12 .. -15)
    // and the drive that holds it (-1 when none); the caption and icon are set here.
    std::function<void(TSystemFolder&, int64_t Marker)> OnGetSystemFolder;
    // Runs a drive's analysis directly (the analysis drivers' AnalyseDrive).
    std::function<void(int aDriveNumber)> OnAnalyseDrive;
    // Shows or clears the busy cursor.
    std::function<void(bool Busy)> OnBusyCursor;

    void AssignTreeView(TFolderTree* aTreeView) { FolderTreeView = aTreeView; }
    int AddParent(const std::string& aCaption, int aDriveNumber, int ParentNode, int ImageIndex, int64_t aFirstCluster);
    bool Add(int ParentNode, int FileNumber);
    void AddNil(int ParentNode);
    void DeleteNil(int Node);
    void AddUnselectedNode();
    bool NodeCanBeAnalysed(int TN) const;
    int AddDesktop();
    int AddLibrary();
    void AddMyDocuments(int ParentNode);
    void AddMyMusic(int ParentNode);
    void AddMyPictures(int ParentNode);
    void AddMyVideo(int ParentNode);
    int AddMyComputer();
    int AddPhysicalDrives();
    int AddFoundPartitions();
    int AddMountedPartitions();
    int GetRootGroupNode(int iNodeData) const;
    void DeleteRootGroupNode(int iNodeData);
    int GetDriveRootNode(int DriveNumber) const;
    int GetSubDriveParentNode(int SubDriveNumber) const;
    int GetFavoriteIconNumber() const;
    void AddDeep(int aFileNumber);
    bool AnalyseNode(int TN, bool CanShowProgress);
    void FillNodes(int TN, bool CanChangeCursor);
    void FillDriveNodes(int TN);
    void FillDesktopNode();
    void GetFilesInside(int aFileNumber, bool ShowExisting, bool ShowDeleted,
                        std::vector<std::string>& slFolders, std::vector<std::string>& slFiles) const;
    void FolderListCleared(int aDriveNumber);
    void PartRecChangeDriveCaption(int aDriveNumber, const std::string& NewName);
    void UpdateLanguage();

    // Called by the found-file list.
    void ClearDriveFolders(int aDriveNumber, bool DeleteDrive);
    void ClearDeepFolders(int aDriveNumber);
    void ShiftFileNumbers(int Count, int aFileNumber);
    // oldToNew as in TFiles::OnRenumbered; folders whose entry is gone are dropped.
    void RenumberFileNumbers(const std::vector<int>& oldToNew);
    void FillNode(int Node);
    bool HasDeepAnalyseFolder() const;
    bool IsWrongFolderNumber(int Number) const { return Number < 0 || Number >= int(List.size()); }
    // The node of the folder entry that shows file number aFileNumber; 0 when none.
    int NodeOfFile(int aFileNumber) const;

private:
    void DeleteFolders(int Count, int Index);
    void DeleteFolderWhere(const std::function<bool(const TFolder&)>& drop, bool deleteNodes);
    int AddGroup(int iNodeData, const std::string& Caption, int ImageIndex);
    void AddSystemFolder(TSystemFolder& sf, int ParentNode, int64_t Marker, const std::string& Caption);
    void RenameSystemFolder(TSystemFolder& sf, const std::string& Caption);
    bool AnalyseDrive(int aDriveNumber, bool CanShowProgress);
    TSystemFolder* SystemFolders(int i);
};

extern TFolders Folders;
