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

#include <memory>
#include <string>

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
class TfrStatusBar;
class TFolderTreeModel;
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
