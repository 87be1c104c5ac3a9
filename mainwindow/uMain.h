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
#include "mainwindow/uMainActions.h"

namespace davensil::platform {
class DeviceMonitor;
}

class QAbstractButton;
class QToolButton;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QTreeView;
class TDrives;
class TfrFileList;
class TfrDiskManager;
class TfrRecoveryList;
class TfrStatusBar;
class TFolderTreeModel;
struct TFileInfo;
class QKeyEvent;
class TImageList;

// Starts a timer only when it is not running: enabling a running timer does not restart it.
void StartIfInactive(QTimer& timer);

class TfMain : public QMainWindow, public TMainActions {
    Q_OBJECT
public:
    explicit TfMain(QWidget* parent = nullptr);
    ~TfMain() override;

    // State of the form.
    bool FLoading = true;
    bool FCanAskOnClose = true;
    bool IsRefreshing = false;
    QString AutoplayLetter;  // the command carried out now, or this start's own waiting
    bool FCommandRunning = false;  // a handed-over command is being carried out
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
    // Ends the program as closing the window does, without the question (a signal asked):
    // the settings are saved and every event loop ends.
    void EndOnSignal();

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
    // Drives went from the list (unmounted, closed, gone at a refresh): when the place shown
    // went with them, Computer is chosen as a user chooses it, so that the tree, the path
    // box, the list, the information panel and the disk map all show it; otherwise the
    // views follow the drive list.
    void ShowPlaceAfterDrivesWent();

    // Parts of the form the tests and the later frames reach.
    QTreeView* tvFolders = nullptr;
    // The shared picture lists of 16, 32 and 48 pixels (one index serves all three).
    std::unique_ptr<TImageList> ilFiles16, ilFiles32, ilFiles48;
    // The folder model's own tree, shown by tvFolders.
    TFolderTreeModel* FolderTreeModel = nullptr;
    QWidget* frFileList = nullptr;
    // The file list frame inside frFileList.
    TfrFileList* FileListFrame = nullptr;
    QWidget* frDiskManager = nullptr;
    QWidget* frPreview = nullptr;
    QWidget* frRecoveryList = nullptr;
    // The recovery list and the disk map inside their holders (null until created).
    TfrRecoveryList* RecoveryListFrame = nullptr;
    TfrDiskManager* DiskManagerFrame = nullptr;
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

    // The panes of other windows the form hosts. Each stays hidden, with the actions that
    // show it, until its window hands its frame over through SetPane.
    enum TPane { paDiskManager, paPreview, paRecoveryList };
    void SetPane(TPane Pane, QWidget* Frame);
    bool HasPane(TPane Pane) const;

    // Timers, all stopped at start.
    QTimer tmrAutoPlay, tmrAnalyseHint, tmrSetWindowPos, tmrSetFocusOnShow, tmrPopup, tmrDeviceInserted,
        tmrDeviceInserted2, tmrtvFoldersChanged, tmrContentAnalyseRefresh, tmrShowWhere,
        tmrDevicesAnswer;

    // How many times the drives were read again after device arrivals.
    int DeviceRefreshCount = 0;


    // =====================================================================================
    // The folder tree, navigation and path box, and the analysis, search and recovery
    // commands (uMain_Tree.cpp, uMain_Commands.cpp; routines in uNavigate.h).
    // =====================================================================================
    int SelectedFolder = 0;                  // the node whose contents the file list shows
    bool CanExpand = false;
    bool IsLastKey = false;
    bool IspmNavigateShowing = false;
    int tmrtvFoldersChangedCount = 0;
    QMenu* miNavigate = nullptr;             // View > Navigate: Back, Forward, Up, then the history
    TViewCategory ViewCategory = vcDrives;   // what the file list shows
    // How many list fills ran to their end (tests count them).
    int FillCount = 0;
    // The row the list highlights on going up to a folder: the folder just left. It is the
    // list's choice only once the user picks it there; until then the folder the tree shows
    // is what is chosen (the user picks it with a press or with keys that move the focused
    // row or change the selection, in any view style). -1: none.
    int FNavigationRow = -1;
    // Whether the rows selected in the list are what the user chose (not only the row
    // highlighted on going up).
    bool ListSelectionIsChosen() const;
    int FindRows = 0;                       // rows the running search found
    bool FDeepPromptShowing = false;        // the deep-analysis prompt is up

    std::vector<int> SelectedDrives() const;
    void UnmountImages(bool Virtual);
    // The find dialog's filter and text; unset: the find command stays disabled.
    std::function<bool()> OnShowFindDialog;                // modal; true on OK
    std::function<bool(const TFileInfo&)> OnIsFileFind;
    std::function<std::string()> OnGetFindText;
    // The deep-analysis prompt's answer (tests answer it); unset: the prompt is shown.
    std::function<bool()> OnAskDeepAnalyse;
    void tmrAnalyseHintTimer();

    // The start-up bindings, by what they bind (each undone by its own routine when the
    // form goes): the engine's events, the folder tree, the navigation and path box, the
    // commands (the action table) and the file list frame.
    void BindEngineEvents();
    void UnbindEngineEvents();
    void BindTree();
    void UnbindTree();
    void BindNavigation();
    void BindCommands();
    void BindFileList();
    int SelectedNode() const;
    void SelectNode(int Node);
    int NodeData(int Node) const;
    // The file number of the single selected row of the file list, -1 when none or several.
    int SelectedRow() const;
    // How many rows of the file list are selected.
    int SelectedRowCount() const;
    // The drive Find Partitions and Create Virtual Partition start on.
    int SectorToolDrive() const;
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
    // Re-labels the window from the per-window language file (uMain_Language.cpp).
    void ChangeLanguage();
    // After a language switch: the engine's lists, this window and its frames, then a fresh
    // navigation history.
    void ChangeAllLanguages();
    // Re-captions the folder tree's top-level group nodes.
    void UpdateLanguage();
    // The click of a Language menu item (its data is the language name).
    void OnLanguageClick(QAction* Item);
    void cbPathClick(int Index);
    void actRefreshExecute();

    void Analyse(int FileIndex, bool IsReopen, bool CanSelectNode, bool CanExpandNode, int Node);
    // Opening drive D asks first whether the medium in its device is the one it was listed
    // with, as Refresh (F5) tells it: another one is listed anew as Refresh lists it and the
    // user is told (true then: the drive is not opened).
    bool MediumChangedOnOpen(int D);
    void ChangeAnalysingStatus(int aDriveNumber, bool Status);
    void ChangeRecoveringStatus(bool Status);
    void ChangeSearchingStatus(bool Status);
    void ShowAnalyseProgress(int aDriveNumber);
    void OnFileAdded(int FileNumber);
    // Enabled, visible and captions of every action from the current state.
    void CheckActionsEnabled();
    void CheckSortActionBySortIndex(int Index);
    void CheckDiskManagerVisible();
    // Whether the window an action opens exists (actions of windows not built stay hidden).
    bool WindowExists(QAction* Action) const;
    void ChangeHint();
    void UpdateStatusIcon();
    void MountImages(const QStringList& Files);
    // Mounts one image file with its partitions and chooses the image; false when refused.
    bool MountImageFile(const std::string& Path);
    // The breadth-first walk over the found folders below the selected node (or every drive
    // root); returns the rows found.
    int FindFiles();
    // The Recover commands hand their sender's selection to the recovery wizard.
    void StartRecovery(TRecoverySender Sender);

    // The commands, one handler per action (uMain_Commands.cpp, uMain_Actions.cpp).
    void actOpenExecute();
    void actReopenExecute();
    void acttvFoldersReopenExecute();
    void actStopAnalyseExecute();
    void actMasterExecute();
    void actRecoveryExecute();
    void acttvFoldersRecoveryExecute();
    void actAddToRecoveryListExecute();
    void actRecoveryFromListExecute();
    void actSaveAnalysisInfoExecute();
    void actLoadAnalysisInfoExecute();
    void actFindPartitionsExecute();
    void actCreateVirtualPartitionExecute();
    void actCloseVirtualPartitionExecute();
    void actHexViewerExecute();
    void acttvFoldersHexViewerExecute();
    void actPreviewFullScreenExecute();
    void actPropertiesExecute();
    void acttvFoldersPropertiesExecute();
    void actExitExecute();
    void actSelectAllExecute();
    void actInvertSelectionExecute();
    void actFindFileExecute();
    void actFoundFileLocationExecute();
    void actImageBarExecute();
    void actCommunityBarExecute();
    void actWhereBarExecute();
    void actDiskManagerExecute();
    void actPreviewExecute();
    void actRecoveryListExecute();
    void actViewExecute(int Style);
    void tbtnViewClick();
    void actSortByExecute(int Index);
    void actSortAscendingExecute();
    void actSortDescendingExecute();
    void actShowExistingExecute();
    void actShowDeletedExecute();
    void tbtnFilterClick();
    void actCreateImageExecute();
    void actMountImageExecute();
    void actUnmountImageExecute();
    void actSettingsExecute();
    void actHelpExecute();
    void actFeedbackExecute();
    void actCommunityExecute();
    void actWhereExecute();
    void actAboutExecute();
    void actExpandExecute();
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void CreatePanels();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void ApplyPanelVisibility();
    // The optional tool bars: each shown when checked and its commands exist.
    void ApplyToolBarVisibility();
    // The filter button shows pressed while either filter is off.
    void UpdateFilterButton();
    // Refills the list after a filter change, keeping the selected row.
    void RefillKeepingRow(bool HandleMessages);
    // Calls a window's launcher with the information panel's clock paused.
    void WithClockPaused(const std::function<void()>& Launch);
    void ApplyPanelWidths();
    // Where the window opens when no placement is stored (Area: the screen's free area).
    QRect FirstPlacement(const QRect& Area) const;
    static constexpr QSize kLeastFirstSize{800, 600};
    void FitFirstPlacement();
    bool FFirstPlacement = false;  // no placement was stored: the window took its first one
    // The first placement, widened for the language while the window was maximised: the
    // window takes it when it is restored.
    QRect FRestorePlacement;
    // Keeps G as the window's normal placement in the settings.
    static void KeepNormalPlacement(const QRect& G);
    static constexpr int kFileListMargins = 8;
    void KeepPanelLimits();
    void tmrSetWindowPosTimer();
    void tmrSetFocusOnShowTimer();
    void tmrDeviceInsertedTimer();
    void tmrDeviceInserted2Timer();
    // Scrolls the chosen folder of the tree and the chosen row of the file list into view.
    void ScrollChosenIntoView();
    // Lists the devices anew (Refresh, a device that answered late) and shows the result.
    void RescanDrives();
    // Lists the devices anew now when the drive list may change, else as soon as it may (a
    // reader's medium changed, a saving or the wizard found a drive's medium swapped).
    void RescanDrivesSoon();
    // Watches devices that did not answer when listed; a late answer fills them in.
    void WatchSilentDevices();
    void tmrDevicesAnswerTimer();
    // The devices are to be listed anew once the drive list may change: a device answered
    // late, or F5 came while an analysis, a recovery or a file read held the list.
    bool FLateAnswer = false;
    void MountImageCommand(const std::string& path);
    void SelectDriveCommand(const std::string& name);

    void StartDeviceMonitor();

    std::unique_ptr<davensil::platform::DeviceMonitor> FDeviceMonitor;
    // Each action with the test of whether its window exists (unset: always).
    std::vector<std::pair<QAction*, std::function<bool()>>> FActionWindows;
    QToolButton* tbtnView = nullptr;
    QToolButton* tbtnFilter = nullptr;
    QToolButton* tbtnDiskManager = nullptr;
    QWidget* FPanes[3] = {};
    bool FWhereShown = false;
    int FLastHintCount = -1;  // the found count the description shows  // the where-are-my-files commands are offered (after an analysis)
    bool FShownOnce = false;
    bool FClosed = false;
};

extern QPointer<TfMain> fMain;
