#include "mainwindow/uMain.h"
#include "mainwindow/uMainDialogs.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "common/uViewWork.h"
#include "common/e_uLanguage.h"
#include "gui/uCaptions.h"
#include "gui/uControls.h"
#include "gui/uListViews.h"
#include "common/uFormTexts.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uEventWaitThread.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uDiskManager.h"
#include "mainwindow/uRecoveryList.h"
#include "mainwindow/uSplash.h"
#include "mainwindow/uStatusBar.h"
#include "mainwindow/uPreview_MainWindow.h"
#include "mainwindow/uPrognosisReads.h"
#include "preview/uPreview.h"
#include "gui/uStyle.h"

#include "gui/uBitmap.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uHint.h"
#include "gui/uProgress.h"
#include "gui/uSystemIcons.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "platform/pDevices.h"

QPointer<TfMain> fMain;

void StartIfInactive(QTimer& timer) {
    if (!timer.isActive()) timer.start();
}

namespace {

// The sort marks of the list headers: a small filled triangle pointing up or down.
QImage SortArrow(bool ascending) {
    QImage img(9, 5, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 110));
    const QPolygonF up({QPointF(0, 5), QPointF(4.5, 0), QPointF(9, 5)});
    const QPolygonF down({QPointF(0, 0), QPointF(4.5, 5), QPointF(9, 0)});
    p.drawPolygon(ascending ? up : down);
    return img;
}

QIcon Glyph(const char* name) { return QIcon(QStringLiteral(":/mainwindow/%1.svg").arg(QLatin1String(name))); }

}  // namespace

// ---------------------------------------------------------------------------
// Creation.

namespace {

// The hint of a drive's node whose device this user may not read: its name, that it is not
// readable, and how to get access; "" for any other node.
QString NoAccessHintOfNode(int Node) {
    const TFolderTree* tree = Folders.FolderTreeView;
    if (!tree) return QString();
    const int file = tree->Data(Node);
    if (Files.IsWrongNumber(file) || !Files.IsRootDir(file)) return QString();
    const int drive = Files.List[size_t(file)].FileInfo.aDriveNumber;
    const std::string hint = Drives.NoAccessHint(drive);
    if (hint.empty()) return QString();
    return QString::fromStdString(Drives.List[size_t(drive)].Caption + "\n" + Drives.GetDriveTypeCaption(drive) + "\n" + hint);
}

}  // namespace

TfMain::TfMain(QWidget* parent) : QMainWindow(parent) {
    fMain = this;
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QString::fromLatin1(AppTitle));
    setWindowIcon(Glyph("app"));
    setMinimumSize(792, 591);
    resize(784, 542);
    // The form follows the application's reading direction.
    SetRightToLeftParams(this);
    // Captions that do not fit in any window are cut with an ellipsis and a hint.
    InstallCaptionFitting();

    FLoading = true;
    FCanAskOnClose = true;
    IsRefreshing = false;

    struct {
        QTimer* t;
        int ms;
    } timers[] = {{&tmrAutoPlay, 100}, {&tmrAnalyseHint, 400}, {&tmrSetWindowPos, 300}, {&tmrSetFocusOnShow, 300},
                  {&tmrPopup, 50}, {&tmrDeviceInserted, 100}, {&tmrDeviceInserted2, 1000}, {&tmrtvFoldersChanged, 50},
                  {&tmrContentAnalyseRefresh, 10000}, {&tmrShowWhere, 1000}, {&tmrDevicesAnswer, 250}};
    for (auto& t : timers) t.t->setInterval(t.ms);
    connect(&tmrAutoPlay, &QTimer::timeout, this, &TfMain::tmrAutoPlayTimer);
    connect(&tmrSetWindowPos, &QTimer::timeout, this, &TfMain::tmrSetWindowPosTimer);
    connect(&tmrSetFocusOnShow, &QTimer::timeout, this, &TfMain::tmrSetFocusOnShowTimer);
    connect(&tmrDeviceInserted, &QTimer::timeout, this, &TfMain::tmrDeviceInsertedTimer);
    connect(&tmrDeviceInserted2, &QTimer::timeout, this, &TfMain::tmrDeviceInserted2Timer);
    connect(&tmrDevicesAnswer, &QTimer::timeout, this, &TfMain::tmrDevicesAnswerTimer);
    connect(&tmrPopup, &QTimer::timeout, &tmrPopup, &QTimer::stop);

    // The shared picture lists come first: the views take their icons from them.
    ilFiles16 = std::make_unique<TImageList>(16);
    ilFiles32 = std::make_unique<TImageList>(32);
    ilFiles48 = std::make_unique<TImageList>(48);
    LoadBuiltInPictures(*ilFiles16, *ilFiles32, *ilFiles48);
    FolderTreeModel = new TFolderTreeModel(this);
    FolderTreeModel->SetIconSource([](int i) { return IconOfIndex(i); });
    // A mounted image's node names the image's whole path: two images of the same name in
    // different folders are told apart.
    FolderTreeModel->SetHintSource([](int Node) {
        const TFolderTree* tree = Folders.FolderTreeView;
        if (const QString access = NoAccessHintOfNode(Node); !access.isEmpty()) return access;
        if (!tree || tree->Data(tree->Parent(Node)) != ndMountedPartitions) return QString();
        const int file = tree->Data(Node);
        if (Files.IsWrongNumber(file)) return QString();
        const int drive = Files.List[size_t(file)].FileInfo.aDriveNumber;
        return !Drives.IsWrongNumber(drive) && Drives.IsMounted(drive) ? QString::fromStdString(Drives.List[size_t(drive)].Drive)
                                                                       : QString();
    });

    CreateActions();
    CreateMenus();
    CreateToolBars();
    CreatePanels();

    ApplySettings(true);
    CheckWhereBar(false);
    ProcessMessages();

    IsAnalysing = false;
    IsRecovering = false;
    IsSearching = false;
    FolderTreeBusy = false;
    FileListBusy = false;
    PartRecMode = false;
    IsFunctionWorking = false;
    CanBeTerminated = false;
    ShowExisting = true;
    ShowDeleted = true;

    BindEngineEvents();
    SortAscendingBitmap = SortArrow(true);
    SortDescendingBitmap = SortArrow(false);
    LoadCompressionFunctions();
    ProcessMessages();
    InitSystemIcons(ilFiles16.get(), ilFiles32.get(), ilFiles48.get(), 1);
    ProcessMessages();
    BindTree();
    BindNavigation();
    BindCommands();
    BindFileList();
    // The preview pane makes the file list's thumbnails and previews the selection.
    auto* preview = new TfrPreview(frPreview);
    SetPane(paPreview, preview);
    BindPreviewToMainWindow(this, preview);
    InstallRecoveryList(this);
    InstallDiskManager(this);
    CheckActionsEnabled();
    FillLanguageCaptions();
    // The texts of the per-window language file, now and after every language switch.
    OnChangeAllLanguages = [this] { ChangeAllLanguages(); };
    try {
        ChangeLanguage();
    } catch (...) {
        // The labels the form was built with stay; the language menu can switch again.
    }
    SetManualMenuHotkeys(this);
    StartDeviceMonitor();
}

void TfMain::StartDeviceMonitor() {
    FDeviceMonitor = std::make_unique<davensil::platform::DeviceMonitor>();
    if (!FDeviceMonitor->Start() || FDeviceMonitor->Fd() < 0) {
        FDeviceMonitor.reset();
        return;
    }
    auto* n = new QSocketNotifier(FDeviceMonitor->Fd(), QSocketNotifier::Read, this);
    connect(n, &QSocketNotifier::activated, this, [this] {
        if (!FDeviceMonitor) return;
        const bool arrived = FDeviceMonitor->TakeEvents();
        // A reader whose medium changed counts as Refresh: the old medium's results go.
        if (FDeviceMonitor && FDeviceMonitor->TakeMediaChanged()) RescanDrivesSoon();
        else if (arrived) DeviceArrived();
    });
}

TfMain::~TfMain() {
    UnbindTree();
    FDeviceMonitor.reset();
    CloseReadHandle();
    FreeSystemIcons();
    UnbindEngineEvents();
    OnChangeAllLanguages = nullptr;
    SortAscendingBitmap = QImage();
    SortDescendingBitmap = QImage();
    if (fMain == this) fMain = nullptr;
}

void TfMain::CreateMenus() {
    QMenuBar* mb = menuBar();
    QMenu* file = mb->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("miFile"));
    file->addActions({actOpen, actReopen, actStopAnalyse});
    file->addSeparator();
    file->addActions({actMaster, actRecovery, actAddToRecoveryList, actRecoveryFromList});
    file->addSeparator();
    file->addActions({actSaveAnalysisInfo, actLoadAnalysisInfo});
    file->addSeparator();
    file->addActions({actFindPartitions, actCreateVirtualPartition, actCloseVirtualPartition});
    file->addSeparator();
    file->addActions({actHexViewer, actPreviewFullScreen, actProperties});
    file->addSeparator();
    file->addAction(actExit);

    QMenu* edit = mb->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("miEdit"));
    edit->addActions({actSelectAll, actInvertSelection});
    edit->addSeparator();
    edit->addActions({actFindFile, actFoundFileLocation});

    QMenu* view = mb->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("miView"));
    QMenu* panels = view->addMenu(tr("Panels"));
    panels->setObjectName(QStringLiteral("miPanels"));
    panels->addActions({actImageBar, actCommunityBar, actWhereBar});
    panels->addSeparator();
    panels->addActions({actDiskManager, actPreview, actRecoveryList});
    view->addSeparator();
    const QList<QAction*> styles = {actView[vsLargeIcons], actView[vsIcons], actView[vsList], actView[vsDetails], actView[vsTile],
                                    actView[vsThumbnails]};
    view->addActions(styles);
    view->addSeparator();
    QMenu* sort = view->addMenu(tr("Sort by"));
    sort->setObjectName(QStringLiteral("miSort"));
    for (int i : {sbName, sbType, sbSize, sbFreeSize, sbFileSystem, sbPrognosis, sbModified, sbCreated}) sort->addAction(actSortBy[i]);
    sort->addSeparator();
    sort->addActions({actSortAscending, actSortDescending});
    miNavigate = view->addMenu(tr("Navigate"));
    miNavigate->setObjectName(QStringLiteral("miNavigate"));
    miNavigate->addActions({actNavigateBack, actNavigateForward, actNavigateUp});
    QMenu* filter = view->addMenu(tr("Filter"));
    filter->setObjectName(QStringLiteral("miFilter"));
    filter->addActions({actShowExisting, actShowDeleted});
    miLanguage = view->addMenu(tr("Language"));
    miLanguage->setObjectName(QStringLiteral("miLanguage"));
    view->addSeparator();
    view->addAction(actRefresh);

    QMenu* service = mb->addMenu(tr("&Service"));
    service->setObjectName(QStringLiteral("miService"));
    service->addActions({actCreateImage, actMountImage, actUnmountImage});
    service->addSeparator();
    service->addAction(actSettings);

    QMenu* help = mb->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("miHelp"));
    help->addActions({actHelp, actFeedback, actCommunity, actWhere});
    help->addSeparator();
    help->addAction(actAbout);

    pmFolders = new QMenu(this);
    pmFolders->setObjectName(QStringLiteral("pmFolders"));
    pmFolders->addActions({actExpand, acttvFoldersReopen, actStopAnalyse, acttvFoldersRecovery});
    pmFolders->addSeparator();
    pmFolders->addActions({actFindPartitions, actCreateVirtualPartition, actCloseVirtualPartition});
    pmFolders->addSeparator();
    pmFolders->addActions({actCreateImage, actMountImage, actUnmountImage});
    pmFolders->addSeparator();
    pmFolders->addActions({acttvFoldersHexViewer, acttvFoldersProperties});
    pmView = new QMenu(this);
    pmView->addActions(styles);
    pmFilter = new QMenu(this);
    pmFilter->addActions({actShowExisting, actShowDeleted});
    pmPanels = new QMenu(this);
    pmPanels->addActions({actImageBar, actCommunityBar});
    pmNavigate = new QMenu(this);
}

void TfMain::CreateToolBars() {
    auto bar = [this](const char* name) {
        auto* t = new QToolBar(this);
        t->setObjectName(QLatin1String(name));
        t->setMovable(false);
        t->setFloatable(false);
        t->setIconSize(QSize(32, 32));
        t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        t->setContextMenuPolicy(Qt::PreventContextMenu);
        addToolBar(Qt::TopToolBarArea, t);
        return t;
    };
    tbStandardButtons = bar("tbStandardButtons");
    tbStandardButtons->addAction(actMaster);
    tbStandardButtons->addSeparator();
    tbStandardButtons->addAction(actRecovery);
    tbImageBar = bar("tbImageBar");
    tbImageBar->addActions({actCreateImage, actMountImage, actUnmountImage});
    tbCommunity = bar("tbCommunity");
    tbCommunity->addAction(actCommunity);
    tbWhere = bar("tbWhere");
    tbWhere->addAction(actWhere);
    for (QToolBar* t : {tbStandardButtons, tbImageBar, tbCommunity, tbWhere})
        for (QWidget* w : t->findChildren<QToolButton*>()) w->setMinimumWidth(52);
    addToolBarBreak(Qt::TopToolBarArea);

    // The address bar: navigation, the path box and the small buttons.
    tbAddress = new QToolBar(this);
    tbAddress->setObjectName(QStringLiteral("pnAddressBar"));
    tbAddress->setMovable(false);
    tbAddress->setFloatable(false);
    tbAddress->setIconSize(QSize(20, 20));
    tbAddress->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, tbAddress);
    tbAddress->addActions({actNavigateBack, actNavigateForward, actNavigateUp, actNavigateDown});
    cbPath = new QComboBox(tbAddress);
    cbPath->setObjectName(QStringLiteral("cbPath"));
    cbPath->setEditable(true);
    cbPath->setMinimumWidth(200);
    cbPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tbAddress->addWidget(cbPath);
    tbAddress->addActions({actPreview, actRecoveryList, actFindFile, actHelp});
    // The view button steps to the next style, its arrow offers them all; the filter button
    // turns both filters on, its arrow offers each.
    tbtnView = new QToolButton(tbAddress);
    tbtnView->setObjectName(QStringLiteral("tbtnView"));
    tbtnView->setIcon(Glyph("view"));
    tbtnView->setMenu(pmView);
    tbtnView->setPopupMode(QToolButton::MenuButtonPopup);
    connect(tbtnView, &QToolButton::clicked, this, &TfMain::tbtnViewClick);
    tbAddress->addWidget(tbtnView);
    tbtnFilter = new QToolButton(tbAddress);
    tbtnFilter->setObjectName(QStringLiteral("tbtnFilter"));
    tbtnFilter->setIcon(Glyph("filter"));
    tbtnFilter->setMenu(pmFilter);
    tbtnFilter->setCheckable(true);
    tbtnFilter->setPopupMode(QToolButton::MenuButtonPopup);
    connect(tbtnFilter, &QToolButton::clicked, this, &TfMain::tbtnFilterClick);
    tbAddress->addWidget(tbtnFilter);
    tbAddress->addAction(actDiskManager);
    tbAddress->addAction(actRefresh);
}

namespace {
// The holder of a pane: empty and hidden until the pane's window hands its frame over.
QWidget* PaneHolder(const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    w->hide();
    return w;
}
}  // namespace

void TfMain::CreatePanels() {
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    pnMain = new QSplitter(Qt::Horizontal, central);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    pnMain->setChildrenCollapsible(false);

    // Left: the folder tree.
    pnLeft = new QWidget(pnMain);
    pnLeft->setObjectName(QStringLiteral("pnLeft"));
    pnLeft->setMinimumWidth(130);
    auto* lv = new QVBoxLayout(pnLeft);
    lv->setContentsMargins(0, 0, 0, 0);
    tvFolders = new QTreeView(pnLeft);
    tvFolders->setObjectName(QStringLiteral("tvFolders"));
    tvFolders->setHeaderHidden(true);
    tvFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFolders->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvFolders->setIndentation(19);
    tvFolders->setMouseTracking(true);
    tvFolders->setContextMenuPolicy(Qt::CustomContextMenu);
    lv->addWidget(tvFolders);

    // Centre: the file list above the disk map.
    pnCenter = new QSplitter(Qt::Vertical, pnMain);
    pnCenter->setObjectName(QStringLiteral("pnCenter"));
    pnCenter->setChildrenCollapsible(false);
    pnCenter->setMinimumWidth(130);
    frFileList = new QWidget(pnCenter);
    frFileList->setObjectName(QStringLiteral("frFileList"));
    frFileList->setMinimumHeight(56);
    auto* fl = new QVBoxLayout(frFileList);
    fl->setContentsMargins(0, 0, 0, 0);
    FileListFrame = new TfrFileList(frFileList);
    fl->addWidget(FileListFrame);
    frFileList->setFocusProxy(FileListFrame);
    frDiskManager = PaneHolder("frDiskManager", pnCenter);
    frDiskManager->setMinimumHeight(40);
    pnCenter->setStretchFactor(0, 1);
    pnCenter->setStretchFactor(1, 0);

    // Right: the preview pane above the recovery list.
    pnRight = new QWidget(pnMain);
    pnRight->setObjectName(QStringLiteral("pnRight"));
    pnRight->setMinimumWidth(130);
    auto* rv = new QVBoxLayout(pnRight);
    rv->setContentsMargins(0, 0, 0, 0);
    pnRightFrames = new QSplitter(Qt::Vertical, pnRight);
    pnRightFrames->setObjectName(QStringLiteral("pnRightFrames"));
    pnRightFrames->setChildrenCollapsible(false);
    frPreview = PaneHolder("frPreview", pnRightFrames);
    frPreview->setMinimumHeight(150);
    pnRecoveryList = new QWidget(pnRightFrames);
    pnRecoveryList->setObjectName(QStringLiteral("pnRecoveryList"));
    pnRecoveryList->setMinimumHeight(60);
    auto* rl = new QVBoxLayout(pnRecoveryList);
    rl->setContentsMargins(0, 0, 0, 0);
    frRecoveryList = PaneHolder("frRecoveryList", pnRecoveryList);
    rl->addWidget(frRecoveryList);
    rv->addWidget(pnRightFrames);

    pnMain->setStretchFactor(0, 0);
    pnMain->setStretchFactor(1, 1);
    pnMain->setStretchFactor(2, 0);
    v->addWidget(pnMain, 1);

    frStatusBar = new TfrStatusBar(central);
    v->addWidget(frStatusBar);
    // Prognoses still to be read come beside the window's thread; the panel and the list show
    // each once it came.
    auto* prognoses = new TPrognosisReads(this);
    prognoses->OnCame = [this](int n) {
        frStatusBar->PrognosisCame(n);
        // The rows of the file show it anew.
        if (!IsDrivesCategory(CurrentViewCategory))
            for (size_t r = 0; r < FileListFrame->ShownItems.size(); ++r)
                if (FileListFrame->ShownItems[r].FileNumber == n) FileListFrame->Model()->RowsChanged(int(r), int(r));
    };
    // Tool tips go through the program's own hint window while the Vista look is on.
    InstallHintWindow();
    setCentralWidget(central);

    // The frames take no part in the tab order but the file list.
    frPreview->setFocusPolicy(Qt::NoFocus);
    frRecoveryList->setFocusPolicy(Qt::NoFocus);
    frStatusBar->setFocusPolicy(Qt::NoFocus);

    connect(pnCenter, &QSplitter::splitterMoved, this, [this] {
        if (frDiskManager->isVisible()) Settings.DiskManager.Height = frDiskManager->height();
    });
    connect(pnRightFrames, &QSplitter::splitterMoved, this, [this] {
        if (pnRecoveryList->isVisible()) Settings.RecoveryList.Height = pnRecoveryList->height();
    });
}

bool TfMain::IsMasterShowing() const {
    // The recovery wizard and the partition wizard are top-level dialogs of their own.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QString n = w->objectName();
        if (w->isVisible() && (n == QLatin1String("fRecoveryMaster") || n == QLatin1String("fPartRecMaster"))) return true;
    }
    return false;
}

bool TfMain::IsAnalyseProgressShowing() const {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("fAnalyseProgress")) return true;
    return false;
}

void TfMain::FillDrives(TDrives& drives) {
    drives.GetVolumes();
    ProcessMessages();
}

void TfMain::FillDrives() {
    // The program's start lists the devices, on this thread.
    const TUserCommand command;
    Drives.IsUpdating = true;
    Drives.Fill();
    Drives.IsUpdating = false;
    RefreshDriveViews();
    WatchSilentDevices();
}

void TfMain::RescanDrives() {
    // The devices are listed anew at the user's word (F5) or the system's (a device came or
    // went), on this thread; a device that does not answer is left to its own thread there.
    const TUserCommand command;
    Drives.IsUpdating = true;
    const bool done = Drives.Rescan();
    Drives.IsUpdating = false;
    if (done) ShowPlaceAfterDrivesWent();
    WatchSilentDevices();
}

void TfMain::RescanDrivesSoon() {
    if (!DriveListChangesHeld() && !FLoading && !IsRefreshing) {
        RescanDrives();
        return;
    }
    FLateAnswer = true;
    StartIfInactive(tmrDevicesAnswer);
}

void TfMain::WatchSilentDevices() {
    if (davensil::platform::AnyDeviceUnanswered() || FLateAnswer) StartIfInactive(tmrDevicesAnswer);
}

void TfMain::tmrDevicesAnswerTimer() {
    if (davensil::platform::LateAnswersArrived()) FLateAnswer = true;
    if (FLateAnswer && !DriveListChangesHeld() && !FLoading && !IsRefreshing) {
        FLateAnswer = false;
        tmrDevicesAnswer.stop();
        RescanDrives();
        return;
    }
    if (!FLateAnswer && !davensil::platform::AnyDeviceUnanswered()) tmrDevicesAnswer.stop();
}

void TfMain::ShowPlaceAfterDrivesWent() {
    // The tree's changes held back while the drives went: when the shown folder went with its
    // drive, Computer is shown, as when a drive goes, never the node the tree moved on to (a
    // drive the user did not choose), so that the list, the path box and the information
    // panel no longer show what went. No row is chosen there: the rows of the list shown
    // before went with their drive.
    const int node = SelectedNode();
    const bool nowhere = !node || NodeData(node) == ndSeparator;
    const bool went = !SelectedFolder || !Folders.FolderTreeView || !Folders.FolderTreeView->Exists(SelectedFolder);
    if (FLoading || IsFunctionWorking || !(nowhere || went || node != SelectedFolder)) {
        RefreshDriveViews();
        return;
    }
    if (nowhere || went) {
        if (FileListFrame) FileListFrame->Clear();
        SelectMyComputer(-1);
    } else {
        RefreshFileList(-1);
    }
    if (DiskManagerFrame) DiskManagerFrame->UpdateDrives(-1);
}

void TfMain::RefreshDriveViews() {
    // The drive rows of a shown drives view follow the drive list.
    if (!FLoading && ViewCategory == vcDrives && !IsFunctionWorking) RefreshFileList(SelectedRow());
    // The disk map draws the disks of the drive list anew.
    if (DiskManagerFrame) DiskManagerFrame->UpdateDrives(-1);
}

void TfMain::GetArrow(QAbstractButton* button, TArrow arrow) const {
    if (!button) return;
    static const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_ArrowLeft, QStyle::SP_ArrowRight, QStyle::SP_ArrowUp,
                                                     QStyle::SP_ArrowDown};
    button->setIcon(style()->standardIcon(pixmaps[arrow], nullptr, button));
}

void TfMain::CheckWhereBar(bool show) {
    // Offered after the first analysis, when the window exists; the bar then follows its
    // setting a moment later.
    if (show && !FWhereShown && Launchers.Where) {
        FWhereShown = true;
        StartIfInactive(tmrShowWhere);
    } else if (!show) {
        FWhereShown = false;
    }
    actWhere->setVisible(FWhereShown && WindowExists(actWhere));
    actWhereBar->setVisible(FWhereShown && WindowExists(actWhereBar));
    ApplyToolBarVisibility();
}
