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

#include "common/e_uLanguage.h"
#include "common/gui/uControls.h"
#include "common/gui/uListViews.h"
#include "common/uFormTexts.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uEventWaitThread.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uSplash.h"
#include "mainwindow/uStatusBar.h"
#include "mainwindow/uStyle.h"

#include "common/gui/uBitmap.h"
#include "common/gui/uFolderTreeModel.h"
#include "common/gui/uHint.h"
#include "common/gui/uProgress.h"
#include "common/gui/uSystemIcons.h"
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

QMessageBox::StandardButtons ToButtons(TPromptButtons b) {
    switch (b) {
    case TPromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case TPromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case TPromptButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

TPromptResult AskUser(TPromptKind kind, TPromptButtons buttons, const std::string& caption, const std::string& text) {
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == TPromptKind::Warning) icon = QMessageBox::Warning;
    if (kind == TPromptKind::Error) icon = QMessageBox::Critical;
    if (kind == TPromptKind::Question) icon = QMessageBox::Question;
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), ToButtons(buttons),
                    QApplication::activeWindow());
    switch (box.exec()) {
    case QMessageBox::Ok: return TPromptResult::Ok;
    case QMessageBox::Yes: return TPromptResult::Yes;
    case QMessageBox::No: return TPromptResult::No;
    default: return TPromptResult::Cancel;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation.

TfMain::TfMain(QWidget* parent) : QMainWindow(parent) {
    fMain = this;
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QString::fromLatin1(AppTitle));
    setWindowIcon(Glyph("app"));
    setMinimumSize(792, 591);
    resize(784, 542);
    // The form follows the application's reading direction.
    SetRightToLeftParams(this);

    FLoading = true;
    FCanAskOnClose = true;
    IsRefreshing = false;

    struct {
        QTimer* t;
        int ms;
    } timers[] = {{&tmrAutoPlay, 100}, {&tmrAnalyseHint, 400}, {&tmrSetWindowPos, 300}, {&tmrSetFocusOnShow, 300},
                  {&tmrPopup, 50}, {&tmrDeviceInserted, 100}, {&tmrDeviceInserted2, 1000}, {&tmrtvFoldersChanged, 50},
                  {&tmrContentAnalyseRefresh, 10000}, {&tmrShowWhere, 1000}};
    for (auto& t : timers) t.t->setInterval(t.ms);
    connect(&tmrAutoPlay, &QTimer::timeout, this, &TfMain::tmrAutoPlayTimer);
    connect(&tmrSetWindowPos, &QTimer::timeout, this, &TfMain::tmrSetWindowPosTimer);
    connect(&tmrSetFocusOnShow, &QTimer::timeout, this, &TfMain::tmrSetFocusOnShowTimer);
    connect(&tmrDeviceInserted, &QTimer::timeout, this, &TfMain::tmrDeviceInsertedTimer);
    connect(&tmrDeviceInserted2, &QTimer::timeout, this, &TfMain::tmrDeviceInserted2Timer);
    connect(&tmrShowWhere, &QTimer::timeout, this, [this] {
        tmrShowWhere.stop();
        actWhereBar->setChecked(Settings.Main.WhereBar);
        tbWhere->setVisible(actWhereBar->isChecked() && actWhereBar->isVisible());
    });
    connect(&tmrContentAnalyseRefresh, &QTimer::timeout, this, [this] {
        tmrContentAnalyseRefresh.stop();
        actRefresh->trigger();
    });
    connect(&tmrPopup, &QTimer::timeout, &tmrPopup, &QTimer::stop);

    // The shared picture lists come first: the views take their icons from them.
    ilFiles16 = std::make_unique<TImageList>(16);
    ilFiles32 = std::make_unique<TImageList>(32);
    ilFiles48 = std::make_unique<TImageList>(48);
    LoadBuiltInPictures(*ilFiles16, *ilFiles32, *ilFiles48);
    FolderTreeModel = new TFolderTreeModel(this);
    FolderTreeModel->SetIconSource([](int i) { return IconOfIndex(i); });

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

    BindEngine();
    SortAscendingBitmap = SortArrow(true);
    SortDescendingBitmap = SortArrow(false);
    LoadCompressionFunctions();
    ProcessMessages();
    InitSystemIcons(ilFiles16.get(), ilFiles32.get(), ilFiles48.get(), 1);
    ProcessMessages();
    InitFolderTree();  // the folder tree, navigation and commands (uMain_Tree.cpp)
    FillLanguageCaptions();
    // The texts of the per-window language file, now and after every language switch.
    OnChangeAllLanguages = [this] { ChangeAllLanguages(); };
    ChangeLanguage();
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
        if (FDeviceMonitor && FDeviceMonitor->TakeEvents()) DeviceArrived();
    });
}

TfMain::~TfMain() {
    UnbindFolderTree();
    FDeviceMonitor.reset();
    CloseReadHandle();
    FreeSystemIcons();
    UnbindEngine();
    OnChangeAllLanguages = nullptr;
    SortAscendingBitmap = QImage();
    SortDescendingBitmap = QImage();
    if (fMain == this) fMain = nullptr;
}

void TfMain::CreateActions() {
    auto make = [this](const char* name, const QString& text, const char* glyph = nullptr) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        if (glyph) a->setIcon(Glyph(glyph));
        return a;
    };
    actOpen = make("actOpen", tr("&Open"));
    actReopen = make("actReopen", tr("&Reopen"));
    actStopAnalyse = make("actStopAnalyse", tr("&Stop Analyse"));
    actMaster = make("actMaster", tr("Master"), "master");
    actRecovery = make("actRecovery", tr("Recovery"), "recovery");
    actAddToRecoveryList = make("actAddToRecoveryList", tr("Add to Recovery list"));
    actRecoveryFromList = make("actRecoveryFromList", tr("Recovery from list"));
    actSaveAnalysisInfo = make("actSaveAnalysisInfo", tr("Save Analysis Information..."));
    actLoadAnalysisInfo = make("actLoadAnalysisInfo", tr("Load Analysis Information..."));
    actFindPartitions = make("actFindPartitions", tr("Find Partitions..."));
    actCreateVirtualPartition = make("actCreateVirtualPartition", tr("Create Virtual Partition..."));
    actCloseVirtualPartition = make("actCloseVirtualPartition", tr("Close Virtual Partition"));
    actHexViewer = make("actHexViewer", tr("Hex Viewer"));
    actPreviewFullScreen = make("actPreviewFullScreen", tr("Preview in full screen"));
    actProperties = make("actProperties", tr("Properties"));
    actExit = make("actExit", tr("E&xit"));
    actSelectAll = make("actSelectAll", tr("Select All"));
    actInvertSelection = make("actInvertSelection", tr("Invert Selection"));
    actFindFile = make("actFindFile", tr("Find File..."), "findfile");
    actFileLocation = make("actFileLocation", tr("File location"));
    actImageBar = make("actImageBar", tr("Image Bar"));
    actCommunityBar = make("actCommunityBar", tr("Community"));
    actWhereBar = make("actWhereBar", tr("Where My Files"));
    actDiskManager = make("actDiskManager", tr("Disk Manager"), "diskmanager");
    actPreview = make("actPreview", tr("Preview"), "preview");
    actRecoveryList = make("actRecoveryList", tr("Recovery List"), "recoverylist");
    for (QAction* a : {actImageBar, actCommunityBar, actWhereBar, actDiskManager, actPreview, actRecoveryList})
        a->setCheckable(true);
    actViewLargeIcons = make("actViewLargeIcons", tr("Large Icons"));
    actViewSmallIcons = make("actViewSmallIcons", tr("Small Icons"));
    actViewList = make("actViewList", tr("List"));
    actViewDetails = make("actViewDetails", tr("Details"));
    actViewTile = make("actViewTile", tr("Tile"));
    actViewThumbnails = make("actViewThumbnails", tr("Thumbnails"));
    auto* views = new QActionGroup(this);
    for (QAction* a : {actViewLargeIcons, actViewSmallIcons, actViewList, actViewDetails, actViewTile, actViewThumbnails}) {
        a->setCheckable(true);
        views->addAction(a);
    }
    static const char* sortNames[8] = {"Name", "Type", "Size", "Created", "Modified", "Accessed", "Prognosis", "Location"};
    auto* sorts = new QActionGroup(this);
    for (int i = 0; i < 8; ++i) {
        actSortBy[i] = make(qPrintable(QStringLiteral("actSortBy%1").arg(QLatin1String(sortNames[i]))), QLatin1String(sortNames[i]));
        actSortBy[i]->setCheckable(true);
        sorts->addAction(actSortBy[i]);
    }
    actSortAscending = make("actSortAscending", tr("Ascending"));
    actSortDescending = make("actSortDescending", tr("Descending"));
    auto* dirs = new QActionGroup(this);
    for (QAction* a : {actSortAscending, actSortDescending}) {
        a->setCheckable(true);
        dirs->addAction(a);
    }
    actBack = make("actBack", tr("Back"), "back");
    actForward = make("actForward", tr("Forward"), "forward");
    actUp = make("actUp", tr("Up"), "up");
    actDown = make("actDown", tr("History"), "down");
    actShowExisting = make("actShowExisting", tr("Show existing files"));
    actShowDeleted = make("actShowDeleted", tr("Show deleted files"));
    for (QAction* a : {actShowExisting, actShowDeleted}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    actRefresh = make("actRefresh", tr("Refresh"), "go");
    actCreateImage = make("actCreateImage", tr("Create Image"), "createimage");
    actMountImage = make("actMountImage", tr("Mount Image"), "mountimage");
    actUnmountImage = make("actUnmountImage", tr("Unmount Image"), "unmountimage");
    actSettings = make("actSettings", tr("Program Settings..."));
    actHelp = make("actHelp", tr("Content"), "help");
    actFeedback = make("actFeedback", tr("Feedback"));
    actCommunity = make("actCommunity", tr("Our Community"), "community");
    actWhere = make("actWhere", tr("Where Are My Files"), "where");
    actAbout = make("actAbout", tr("About"));
    actExpand = make("actExpand", tr("Expand"));

    // The commands of the later parts of the main window come with them; until then their
    // actions stay disabled so that nothing offers what does not exist yet.
    for (QAction* a : {actOpen, actReopen, actStopAnalyse, actMaster, actRecovery, actAddToRecoveryList,
                       actRecoveryFromList, actSaveAnalysisInfo, actLoadAnalysisInfo, actFindPartitions,
                       actCreateVirtualPartition, actCloseVirtualPartition, actHexViewer, actPreviewFullScreen,
                       actProperties, actSelectAll, actInvertSelection, actFindFile, actFileLocation, actBack,
                       actForward, actUp, actDown, actCreateImage, actMountImage, actUnmountImage, actSettings,
                       actHelp, actFeedback, actCommunity, actWhere, actAbout, actExpand})
        a->setEnabled(false);

    connect(actExit, &QAction::triggered, this, &QWidget::close);
    connect(actRefresh, &QAction::triggered, this, [this] { FillDrives(); });
    // The panel toggles: each flips its panel, so that executing one after setting the flag
    // to the opposite of a setting leaves the panel as the setting says.
    connect(actDiskManager, &QAction::triggered, this, [this] {
        blnDiskManager = !blnDiskManager;
        ApplyPanelVisibility();
    });
    connect(actPreview, &QAction::triggered, this, [this] {
        blnPreview = !blnPreview;
        ApplyPanelVisibility();
    });
    connect(actRecoveryList, &QAction::triggered, this, [this] {
        blnRecoveryList = !blnRecoveryList;
        ApplyPanelVisibility();
    });
    connect(actImageBar, &QAction::toggled, this, [this](bool on) {
        if (tbImageBar) tbImageBar->setVisible(on);
    });
    connect(actCommunityBar, &QAction::toggled, this, [this](bool on) {
        if (tbCommunity) tbCommunity->setVisible(on);
    });
    connect(actWhereBar, &QAction::toggled, this, [this](bool on) {
        if (tbWhere) tbWhere->setVisible(on && actWhereBar->isVisible());
    });
    connect(actShowExisting, &QAction::toggled, this, [this](bool on) { ShowExisting = on; });
    connect(actShowDeleted, &QAction::toggled, this, [this](bool on) { ShowDeleted = on; });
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
    edit->addActions({actFindFile, actFileLocation});

    QMenu* view = mb->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("miView"));
    QMenu* panels = view->addMenu(tr("Panels"));
    panels->setObjectName(QStringLiteral("miPanels"));
    panels->addActions({actImageBar, actCommunityBar, actWhereBar});
    panels->addSeparator();
    panels->addActions({actDiskManager, actPreview, actRecoveryList});
    view->addSeparator();
    const QList<QAction*> styles = {actViewLargeIcons, actViewSmallIcons, actViewList, actViewDetails, actViewTile, actViewThumbnails};
    view->addActions(styles);
    view->addSeparator();
    QMenu* sort = view->addMenu(tr("Sort by"));
    sort->setObjectName(QStringLiteral("miSort"));
    for (QAction* a : actSortBy) sort->addAction(a);
    sort->addSeparator();
    sort->addActions({actSortAscending, actSortDescending});
    QMenu* navigate = view->addMenu(tr("Navigate"));
    navigate->addActions({actBack, actForward, actUp});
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
    pmFolders->addActions({actExpand, actReopen, actStopAnalyse, actRecovery});
    pmFolders->addSeparator();
    pmFolders->addActions({actFindPartitions, actCreateVirtualPartition, actCloseVirtualPartition});
    pmFolders->addSeparator();
    pmFolders->addActions({actCreateImage, actMountImage, actUnmountImage});
    pmFolders->addSeparator();
    pmFolders->addActions({actHexViewer, actProperties});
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
    tbAddress->addActions({actBack, actForward, actUp, actDown});
    cbPath = new QComboBox(tbAddress);
    cbPath->setObjectName(QStringLiteral("cbPath"));
    cbPath->setEditable(true);
    cbPath->setMinimumWidth(200);
    cbPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tbAddress->addWidget(cbPath);
    tbAddress->addActions({actPreview, actRecoveryList, actFindFile, actHelp});
    auto* view = new QToolButton(tbAddress);
    view->setObjectName(QStringLiteral("tbtnView"));
    view->setIcon(Glyph("view"));
    view->setMenu(pmView);
    view->setPopupMode(QToolButton::InstantPopup);
    tbAddress->addWidget(view);
    auto* filter = new QToolButton(tbAddress);
    filter->setObjectName(QStringLiteral("tbtnFilter"));
    filter->setIcon(Glyph("filter"));
    filter->setMenu(pmFilter);
    filter->setPopupMode(QToolButton::InstantPopup);
    tbAddress->addWidget(filter);
    tbAddress->addAction(actDiskManager);
    tbAddress->addAction(actRefresh);
}

namespace {
QWidget* Placeholder(const char* name, QWidget* parent) {
    auto* w = new QFrame(parent);
    w->setObjectName(QLatin1String(name));
    w->setFrameShape(QFrame::StyledPanel);
    w->setAutoFillBackground(true);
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

    // Left: the folder tree. Until the folder model takes it over, it shows the drive list
    // in its groups.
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
    connect(tvFolders, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenuRightToLeft(tvFolders, pmFolders, p); });
    FolderModel = new TDriveListModel(Drives, this);
    tvFolders->setModel(FolderModel);
    for (int c = 1; c < FolderModel->columnCount(); ++c) tvFolders->setColumnHidden(c, true);
    tvFolders->setItemDelegate(new TGroupRowDelegate(tvFolders));
    lv->addWidget(tvFolders);

    // Centre: the file list above the disk map.
    pnCenter = new QSplitter(Qt::Vertical, pnMain);
    pnCenter->setObjectName(QStringLiteral("pnCenter"));
    pnCenter->setChildrenCollapsible(false);
    pnCenter->setMinimumWidth(130);
    frFileList = Placeholder("frFileList", pnCenter);
    frFileList->setMinimumHeight(56);
    auto* fl = new QVBoxLayout(frFileList);
    fl->setContentsMargins(0, 0, 0, 0);
    lvDrives = new TDriveListView(frFileList);
    lvDrives->setObjectName(QStringLiteral("lvDrives"));
    DrivesModel = new TDriveListModel(Drives, this);
    DrivesModel->HideEmptyGroups = false;
    DrivesModel->Refresh();
    lvDrives->setModel(DrivesModel);
    lvDrives->header()->setStretchLastSection(false);
    lvDrives->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    fl->addWidget(lvDrives);
    FileListFrame = new TfrFileList(frFileList);
    FileListFrame->hide();
    fl->addWidget(FileListFrame);
    frDiskManager = Placeholder("frDiskManager", pnCenter);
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
    frPreview = Placeholder("frPreview", pnRightFrames);
    frPreview->setMinimumHeight(150);
    pnRecoveryList = new QWidget(pnRightFrames);
    pnRecoveryList->setObjectName(QStringLiteral("pnRecoveryList"));
    pnRecoveryList->setMinimumHeight(60);
    auto* rl = new QVBoxLayout(pnRecoveryList);
    rl->setContentsMargins(0, 0, 0, 0);
    frRecoveryList = Placeholder("frRecoveryList", pnRecoveryList);
    rl->addWidget(frRecoveryList);
    rv->addWidget(pnRightFrames);

    pnMain->setStretchFactor(0, 0);
    pnMain->setStretchFactor(1, 1);
    pnMain->setStretchFactor(2, 0);
    v->addWidget(pnMain, 1);

    frStatusBar = new TfrStatusBar(central);
    v->addWidget(frStatusBar);
    // The file list's thumbnail job reports to the information panel, whose abort button stops it.
    FileListFrame->OnGetThumbnail = MakePictureThumbnail;
    FileListFrame->OnThumbnailStart = [this] { frStatusBar->ThumbnailStart(); };
    FileListFrame->OnThumbnailStop = [this] { frStatusBar->ThumbnailStop(); };
    FileListFrame->OnThumbnailProgress = [this](double p) { frStatusBar->ThumbnailProgress(p); };
    frStatusBar->OnThumbnailsAbort = [this] { FileListFrame->AbortThumbnails(); };
    frStatusBar->SetStopAction(actStopAnalyse);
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

// ---------------------------------------------------------------------------
// Engine bindings.

void TfMain::BindEngine() {
    InstallProgressHost(this);
    OnProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    OnPrompt = AskUser;
    OnAnalyseProgress = [this](double f) {
        if (frStatusBar) frStatusBar->SetAnalyseProgress(f);
    };
    OnAnalysingStatusChanged = [this](int, bool status) {
        IsAnalysing = status;
        if (actStopAnalyse) actStopAnalyse->setEnabled(status);
    };
    Drives.OnBeforeFill = [this](TDrives& d) { FillDrives(d); };
    Drives.OnAdded = [this](int) {
        if (!Drives.IsUpdating) RefreshDriveViews();
    };
    Drives.OnBeforeDeleted = [](int) {};
    Drives.OnDeleted = [this](int) {
        if (!Drives.IsUpdating) RefreshDriveViews();
    };
    Files.OnGetIsMasterShowing = [this] { return IsMasterShowing(); };
    // Rows of the file list follow their entries when the found-file list renumbers them.
    Files.OnRenumbered = [this](const std::vector<int>& oldToNew) { FileListFrame->Renumber(oldToNew); };
    Folders.AssignTreeView(&FolderTreeModel->Tree());
    Folders.OnGetIsAnalyseProgressShowing = [this] { return IsAnalyseProgressShowing(); };
    Drives.OnPartRecDriveCaptionChanged = [](int n, const std::string& caption) { Folders.PartRecChangeDriveCaption(n, caption); };
    Drives.OnShowMounted = [this](int n) {
        RefreshDriveViews();
        const QModelIndex i = FolderModel->IndexOfDrive(n);
        if (i.isValid()) tvFolders->setCurrentIndex(i);
    };
    BindMainDialogs(this);
}

void TfMain::UnbindEngine() {
    // Every binding made when the form was created, so that nothing calls into a form that
    // is gone when the engine's objects are torn down later.
    UnbindMainDialogs();
    Drives.OnBeforeFill = nullptr;
    Drives.OnAdded = nullptr;
    Drives.OnBeforeDeleted = nullptr;
    Drives.OnDeleted = nullptr;
    Drives.OnShowMounted = nullptr;
    Drives.OnPartRecDriveCaptionChanged = nullptr;
    Files.OnGetIsMasterShowing = nullptr;
    Files.OnRenumbered = nullptr;
    Folders.AssignTreeView(nullptr);
    Folders.OnGetIsAnalyseProgressShowing = nullptr;
    OnAnalysingStatusChanged = nullptr;
    OnAnalyseProgress = nullptr;
    OnPrompt = nullptr;
    OnProcessMessages = nullptr;
    OnRunProgress = nullptr;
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
    Drives.IsUpdating = true;
    Drives.Fill();
    Drives.IsUpdating = false;
    RefreshDriveViews();
}

void TfMain::RefreshDriveViews() {
    FolderModel->Refresh();
    if (tvFolders->model() == FolderModel) {  // until the folder tree takes the view over
        tvFolders->expandAll();
        for (int r = 0; r < FolderModel->rowCount(); ++r) tvFolders->setFirstColumnSpanned(r, QModelIndex(), true);
    }
    DrivesModel->Refresh();
}

void TfMain::GetArrow(QAbstractButton* button, TArrow arrow) const {
    if (!button) return;
    static const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_ArrowLeft, QStyle::SP_ArrowRight, QStyle::SP_ArrowUp,
                                                     QStyle::SP_ArrowDown};
    button->setIcon(style()->standardIcon(pixmaps[arrow], nullptr, button));
}

void TfMain::CheckWhereBar(bool show) {
    if (show) {
        if (!actWhereBar->isVisible()) {
            actWhere->setVisible(true);
            actWhereBar->setVisible(true);
            StartIfInactive(tmrShowWhere);
        }
    } else {
        actWhere->setVisible(false);
        actWhereBar->setVisible(false);
        tbWhere->setVisible(false);
    }
}
