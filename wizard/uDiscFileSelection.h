// Wizard page 15: what goes onto the disc or into the ISO image, as a checkable tree under a
// node that stands for the disc, with the files of an earlier session in grey; and the
// capacity bar below it that shows how much of the disc's (or the target volume's) free space
// the checked files take.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "common/uOutputNames.h"
#include "saving/uDiscBackend.h"

class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The capacity bar: a filled bar, a red mark at the capacity, a scale in the largest fitting
// unit, and a fill that glides to a new position.
class TfrmFileProgress : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFileProgress(QWidget* parent = nullptr);

    void SetMax(int64_t Value);
    void SetPosition(int64_t Value);
    int64_t Max() const { return FMax; }
    int64_t Position() const { return FPos; }
    int64_t CurrentPosition() const { return FCurrentPos; }
    int64_t FullMax() const { return FFullMax; }
    int64_t Multiplier() const { return FMultiplier; }
    double Division() const { return FDivision; }
    std::string MultiplierName() const { return FMultiplierName; }
    // One step of the animation (what the 30 ms timer does).
    void AnimationStep();
    bool IsAnimating() const { return tmrAnimation.isActive() || tmrRedraw.isActive(); }
    // The bar as drawn at a size.
    QImage Render(const QSize& Size) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int64_t FPos = 0, FCurrentPos = 0, FMax = 0, FMultiplier = 1, FFullMax = 0;
    double FDivision = 0;
    std::string FMultiplierName;
    QTimer tmrRedraw, tmrAnimation;
};

class TfrmFileSelection : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFileSelection(QWidget* parent = nullptr);

    QTreeWidget* vstFiles = nullptr;
    QLabel* lblInformation = nullptr;
    QToolButton* btnSelectAll = nullptr;
    QToolButton* btnClearSelection = nullptr;
    QToolButton* btnRename = nullptr;
    TfrmFileProgress* frmFileProgress = nullptr;

    bool IsBurn = true;
    std::string FTargetFileName;
    std::string FVolumeLabel;
    int64_t FFreeSize = 0;
    int64_t FTreeSize = 0;
    // An ISO image: how it is made, and its bytes as the library lays out the checked tree
    // (the files in whole blocks, both trees' records, the descriptors); and the block of
    // the file system it goes to.
    TDiscImageOptions FImageOptions;
    int64_t FImageSize = 0;
    TImageRoom FImageRoom;
    int FAddedNodesCount = 0, FFileCount = 0, FFolderCount = 0;
    // The burner's name for the node paths of the file-exists question.
    std::function<std::string()> OnGetBurnDriveName;
    // Told after every change of the information line (the checked files and their size).
    std::function<void()> OnInformationChanged;
    // Free bytes of the folder an image goes to; tests replace it.
    std::function<int64_t(const std::string& Folder)> OnGetFreeSize;

    // Texts, the free space of the disc (FreeOnDisc) or of the image's folder, the disc node.
    void PrepareInfo(int64_t DiscFreeSize);
    void ClearTree();
    // This session's folder under the disc node; the parent for the new files.
    QTreeWidgetItem* AddCurerntSessionRootNode(const std::string& NodeName);
    // The chosen found files (from the bridge) under Parent (the disc node when null).
    void AddFilesToList(QTreeWidgetItem* Parent, bool IsMasterResults);
    // The earlier session's files, grey and without check boxes.
    void ImportTrack(const TDiscNode& Imported);
    // The checked nodes of this session as the tree to write.
    TDiscNode AddNodesToBurner() const;
    bool ExistSelection() const { return FAddedNodesCount > 0; }
    // Files the user's answers to the bad-name and file-exists questions left out.
    int SkippedCount() const { return FSkippedCount; }
    // What the checked files take where they go: on a disc their bytes, in an ISO image's
    // folder the image file's whole blocks.
    int64_t NeededSize() const { return IsBurn ? FTreeSize : FImageRoom.Needs(FImageSize); }
    bool IsDiskSizeExceed() const { return NeededSize() > FFreeSize; }
    void UpdateInformation();
    QTreeWidgetItem* RootNode();

private:
    QTreeWidgetItem* AddFileNode(std::string Name, int FileNumber, QTreeWidgetItem* Parent);
    QTreeWidgetItem* AddFolderNode(const std::string& Name, bool Deleted, QTreeWidgetItem* Parent);
    QTreeWidgetItem* MergeFolderNode(const std::string& Name, QTreeWidgetItem* Parent);
    void AddFile(int FileNumber, QTreeWidgetItem* Parent);
    void AddFolder(int FolderNumber, bool ParentDeleted, QTreeWidgetItem* Parent, bool Folders);
    void PruneEmptyFolders(bool RecoveryExisting, bool RecoveryDeleted);
    void Rename(QTreeWidgetItem* Item);
    std::string NodePath(QTreeWidgetItem* Node) const;
    void SetAllChecked(bool Checked);
    QTreeWidgetItem* FSessionRoot = nullptr;
    int FRenameChoice = rcRename;
    int FSkippedCount = 0;
    bool FShowExisting = true, FShowDeleted = true;  // the selection's two flags
    bool FUpdating = false;
    QTimer tmrInformation;
};
