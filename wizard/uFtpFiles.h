// Wizard page 19 of the FTP destination: the tree of what will be uploaded, built from the
// chosen found files and folders, with the names they will have on the server (refused
// characters handled, clashes inside the tree settled). The user checks and unchecks
// entries and renames them in place; a line under the tree sums up the checked ones.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "common/uOutputNames.h"

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// Roles of the tree's items (column 0).
enum TFtpFileRole { frIsFolder = Qt::UserRole + 1, frFileNumber, frDeleted, frName };

class TfrmFTPFiles : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFTPFiles(QWidget* parent = nullptr);

    QTreeWidget* vstFiles = nullptr;
    QLabel* lblInfo = nullptr;
    QAction* actSelect = nullptr;
    QAction* actSelectAll = nullptr;
    QAction* actClearSelection = nullptr;
    QAction* actExpandAll = nullptr;
    QAction* actCollapseAll = nullptr;
    QAction* actRename = nullptr;
    QMenu* pmMain = nullptr;

    void PrepareInfo();
    void AddFiles(bool IsMasterResults);
    void ValidateButtons();
    void ValidateCounters();

    bool ExistSelection() const;
    QTreeWidget* FileList() const { return vstFiles; }
    int64_t TreeSize() const { return FTreeSize; }
    int FileCount() const { return FFileCount; }
    int FolderCount() const { return FFolderCount; }

    // The name an item will have on the server.
    static std::string NodeName(const QTreeWidgetItem* Item);
    static bool NodeIsFolder(const QTreeWidgetItem* Item);
    static int NodeFileNumber(const QTreeWidgetItem* Item);
    static bool IsNodeChecked(const QTreeWidgetItem* Item);

private:
    QTreeWidgetItem* FindChild(const std::string& Name, QTreeWidgetItem* Parent) const;
    QTreeWidgetItem* AddFolderNode(const std::string& Name, bool Deleted, QTreeWidgetItem* Parent);
    QTreeWidgetItem* FindOrAddPathFolder(const std::string& Name, QTreeWidgetItem* Parent);
    void AddFileNode(std::string Name, int FileNumber, QTreeWidgetItem* Parent);
    void AddFile(int FileNumber, QTreeWidgetItem* Parent, int& RenameChoice);
    void AddFolder(int FileNumber, bool Deleted, bool RecoveryExisting, bool RecoveryDeleted, QTreeWidgetItem* Parent,
                   int& RenameChoice);
    void PruneEmptyFolders(bool RecoveryExisting, bool RecoveryDeleted);
    std::string GetNodePath(QTreeWidgetItem* Node) const;
    QTreeWidgetItem* NewNode(const std::string& Name, bool IsFolder, int FileNumber, bool Deleted,
                             QTreeWidgetItem* Parent);
    void SortTree();
    void PropagateNodeCheck(QTreeWidgetItem* Item);
    void SetAllChecked(bool Checked);
    void ItemChanged(QTreeWidgetItem* Item, int Column);
    void miSelectClick();
    void actRenameExecute();

    int FAddedNodesCount = 0, FFolderCount = 0, FFileCount = 0;
    int64_t FTreeSize = 0;
    bool FUpdating = false;
};
