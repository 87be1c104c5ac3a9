// The main window: the folder tree on the left, the file list with the disk map below it in
// the centre, the preview pane and the recovery list on the right, the information panel at
// the bottom, two tool bars and the path box at the top. It binds the engine's events and
// global slots when created and empties them when destroyed, enumerates the drives when
// first shown, carries out the commands of the single-instance channel, follows device
// arrival, and saves the settings when it closes.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/e_uGeneral.h"

namespace davensil::platform {
class DeviceMonitor;
}

class QAbstractButton;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QTreeView;
class TDriveListModel;
class TDriveListView;
class TDrives;
class TfrFileList;
class TfrStatusBar;
class TFolderTreeModel;
struct TFileInfo;
class QKeyEvent;
class TImageList;

// Starts a timer only when it is not running: enabling a running timer does not restart it.
void StartIfInactive(QTimer& timer);

class TfMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    // State of the form.
    bool FLoading = true;
    bool FCanAskOnClose = true;
    bool IsRefreshing = false;
    QString AutoplayLetter;  // the command waiting to be carried out
    bool blnDiskManager = false;
    bool blnPreview = false;
    bool blnRecoveryList = false;
    bool ShowExisting = true;
    bool ShowDeleted = true;
    bool IsFunctionWorking = false;
    bool CanBeTerminated = false;
    // The first command-line argument of this start, taken as a command when first shown.
    QString StartCommand;
    bool HasStartCommand = false;

    // The single-instance channel.
    void WMCommandEvent();
    QString ReadMailslot();
    void RestoreMainWindow();
    void tmrAutoPlayTimer();
    // Carries out one command at once (what tmrAutoPlay does with AutoplayLetter).
    void RunCommand(const QString& command);

    // Callbacks handed to the engine and the dialogs.
    bool IsMasterShowing() const;
    bool IsAnalyseProgressShowing() const;
    void FillDrives();
    void FillDrives(TDrives& drives);
    void CheckWhereBar(bool show);

    // The arrow glyphs the hex viewer, the disk map and the recovery list put on buttons.
    enum TArrow { arLeft, arRight, arUp, arDown };
    void GetArrow(QAbstractButton* button, TArrow arrow) const;

    // Look and layout.
    void ChangeInterfaceStyle();
    void ApplySettings(bool toForm);

    // A block device appeared (the device monitor's arrival event).
    void DeviceArrived();
    // The drive list changed: the tree and the drives view read it again.
    void RefreshDriveViews();

    // Parts of the form the tests and the later frames reach.
    QTreeView* tvFolders = nullptr;
    TDriveListView* lvDrives = nullptr;
    TDriveListModel* FolderModel = nullptr;
    TDriveListModel* DrivesModel = nullptr;
    // The folder model's own tree. The tree view shows the grouped drive list until the
    // folder-tree handlers fill this one.
    TFolderTreeModel* FolderTreeModel = nullptr;
    // The shared picture lists of 16, 32 and 48 pixels (one index serves all three).
    std::unique_ptr<TImageList> ilFiles16, ilFiles32, ilFiles48;
    QWidget* frFileList = nullptr;
    // The file list frame inside frFileList; hidden until the folder tree lists into it.
    TfrFileList* FileListFrame = nullptr;
    QWidget* frDiskManager = nullptr;
    QWidget* frPreview = nullptr;
    QWidget* frRecoveryList = nullptr;
    TfrStatusBar* frStatusBar = nullptr;
    QWidget* pnLeft = nullptr;
    QSplitter* pnMain = nullptr;
    QSplitter* pnCenter = nullptr;
    QSplitter* pnRightFrames = nullptr;
    QWidget* pnRight = nullptr;
    QWidget* pnRecoveryList = nullptr;
    QComboBox* cbPath = nullptr;
    QToolBar* tbStandardButtons = nullptr;
    QToolBar* tbImageBar = nullptr;
    QToolBar* tbCommunity = nullptr;
    QToolBar* tbWhere = nullptr;
    QToolBar* tbAddress = nullptr;
    QMenu* miLanguage = nullptr;
    QMenu* pmFolders = nullptr;
    QMenu* pmView = nullptr;
    QMenu* pmFilter = nullptr;
    QMenu* pmPanels = nullptr;
    QMenu* pmNavigate = nullptr;

    // Actions of alMain.
    QAction *actOpen, *actReopen, *actStopAnalyse, *actMaster, *actRecovery, *actAddToRecoveryList,
        *actRecoveryFromList, *actSaveAnalysisInfo, *actLoadAnalysisInfo, *actFindPartitions,
        *actCreateVirtualPartition, *actCloseVirtualPartition, *actHexViewer, *actPreviewFullScreen,
        *actProperties, *actExit;
    QAction *actSelectAll, *actInvertSelection, *actFindFile, *actFileLocation;
    QAction *actImageBar, *actCommunityBar, *actWhereBar, *actDiskManager, *actPreview, *actRecoveryList;
    QAction *actViewLargeIcons, *actViewSmallIcons, *actViewList, *actViewDetails, *actViewTile, *actViewThumbnails;
    QAction* actSortBy[8];
    QAction *actSortAscending, *actSortDescending;
    QAction *actBack, *actForward, *actUp, *actDown;
    QAction *actShowExisting, *actShowDeleted, *actRefresh;
    QAction *actCreateImage, *actMountImage, *actUnmountImage, *actSettings;
    QAction *actHelp, *actFeedback, *actCommunity, *actWhere, *actAbout, *actExpand;

    // Timers, all stopped at start.
    QTimer tmrAutoPlay, tmrAnalyseHint, tmrSetWindowPos, tmrSetFocusOnShow, tmrPopup, tmrDeviceInserted,
        tmrDeviceInserted2, tmrtvFoldersChanged, tmrContentAnalyseRefresh, tmrShowWhere;

    // How many times the drives were read again after device arrivals.
    int DeviceRefreshCount = 0;


    // =====================================================================================
    // The folder tree, navigation and path box, and the analysis, search and recovery
    // commands (uMain_Tree.cpp, uMain_Commands.cpp; routines in uNavigate.h).
    // =====================================================================================
    TFolderTreeModel* FolderTree = nullptr;  // the model of tvFolders (the folder model's nodes)
    int SelectedFolder = 0;                  // the node whose contents the file list shows
    bool CanExpand = false;
    bool IsLastKey = false;
    bool IspmNavigateShowing = false;
    int tmrtvFoldersChangedCount = 0;
    QMenu* miNavigate = nullptr;             // View > Navigate: Back, Forward, Up, then the history
    TViewCategory ViewCategory = vcDrives;   // what the file list shows
    // How many list fills ran to their end (tests count them).
    int FillCount = 0;
    int FindRows = 0;                       // rows the running search found
    bool FDeepPromptShowing = false;        // the deep-analysis prompt is up

    // The file list's side of a fill. Until the file list frame is wired in, the drives
    // view of the form stands in for the group nodes and entries list nothing.
    std::function<void(int N, int RowToSelect, bool AllFilesDeleted)> OnFillFileList;
    std::function<void()> OnClearFileList;
    std::function<int()> OnGetSelectedFile;                // the single selected row's file number, -1
    std::function<std::vector<int>()> OnGetSelectedFiles;  // every selected row's file number
    std::function<void(int FileNumber)> OnSelectFileRow;
    std::function<void(int FileNumber)> OnAddFileToList;   // appends one row (search, carving)
    // The drives of the selected rows of the drives view; unset: the form's drives view.
    std::function<std::vector<int>()> OnGetSelectedDrives;
    std::vector<int> SelectedDrives() const;
    void actUnmountImageExecute(bool Virtual);
    // The find dialog's filter and text; unset: the find command stays disabled.
    std::function<bool()> OnShowFindDialog;                // modal; true on OK
    std::function<bool(const TFileInfo&)> OnIsFileFind;
    std::function<std::string()> OnGetFindText;
    // The deep-analysis prompt's answer (tests answer it); unset: the prompt is shown.
    std::function<bool()> OnAskDeepAnalyse;
    // File choices (tests answer them); unset: the file dialogs. Kind: 0 images to mount,
    // 1 the analysis file to save (Proposed is the default name), 2 the analysis file to load.
    std::function<QStringList(int Kind, const QString& Proposed)> OnChooseFiles;
    void tmrAnalyseHintTimer();

    void InitFolderTree();
    void WireFileList();
    void UnbindFolderTree();
    int SelectedNode() const;
    void SelectNode(int Node);
    int NodeData(int Node) const;
    void OntvFoldersChange(bool CanShowErrorMessage);
    void tmrtvFoldersChangedTimer();
    void tvFoldersExpanded(const QModelIndex& index);
    bool tvFoldersKeyDown(QKeyEvent* event);
    void OnDriveAdded(int aDriveNumber);
    void OnBeforeDriveDeleted(int Number);
    void OnDriveDeleted(int Number);
    void OnShowMounted(int aDriveNumber);
    void OnBeforeFolderDeleted(int FolderNumber);
    void OnBeforeFoldersCleared(int aDriveNumber, bool WithRoot);
    void ForgetNode(int Node);
    int GetDeepAnalyseNode() const;
    int GetLostAndFoundNode() const;
    bool IsDeepAnalysed() const;
    bool HasLostAndFound() const;
    void SelectDeepAnalyseNode();
    void SelectLostAndFoundNode();
    void SelectDriveNode(int aDriveNumber);
    void actNavigateBackExecute();
    void actNavigateForwardExecute();
    void actNavigateUpExecute();
    void actNavigateDownExecute();
    void NavigateItemsClick(int Index);
    void SetNavigateGoButton();
    void cbPathClick(int Index);
    void actRefreshExecute();

    void Analyse(int FileIndex, bool IsReopen, bool CanSelectNode, bool CanExpandNode, int Node);
    void ChangeAnalysingStatus(int aDriveNumber, bool Status);
    void ChangeRecoveringStatus(bool Status);
    void ChangeSearchingStatus(bool Status);
    void ShowAnalyseProgress(int aDriveNumber);
    void OnFileAdded(int FileNumber);
    void UpdateCommandActions();
    void ChangeHint();
    void UpdateStatusIcon();
    void actOpenExecute();
    void actReopenExecute();
    void acttvFoldersReopenExecute();
    void actStopAnalyseExecute();
    void actRecoveryExecute(TRecoverySender Sender);
    void actSaveAnalysisInfoExecute();
    void actLoadAnalysisInfoExecute();
    void actMountImageExecute();
    void MountImages(const QStringList& Files);
    void actFindFileExecute();
    // The breadth-first walk over the found folders below the selected node (or every drive
    // root); returns the rows found.
    int FindFiles();
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void CreatePanels();
    void BindEngine();
    void UnbindEngine();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void ApplyPanelVisibility();
    void ApplyPanelWidths();
    void KeepPanelLimits();
    void tmrSetWindowPosTimer();
    void tmrSetFocusOnShowTimer();
    void tmrDeviceInsertedTimer();
    void tmrDeviceInserted2Timer();
    void MountImageCommand(const std::string& path);
    void SelectDriveCommand(const std::string& name);

    void StartDeviceMonitor();

    std::unique_ptr<davensil::platform::DeviceMonitor> FDeviceMonitor;
    bool FShownOnce = false;
    bool FClosed = false;
};

extern QPointer<TfMain> fMain;
