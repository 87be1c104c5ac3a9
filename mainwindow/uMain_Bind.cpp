// The main form's start-up bindings, by what they bind: the engine's events and global slots
// (undone when the form goes, so that nothing calls into a form that is gone when the
// engine's objects are torn down later), the commands' timers, and the file list frame.
#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTreeView>

#include <memory>

#include "gui/uCommandReport.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uGuiFunctions.h"
#include "gui/uOffThread.h"
#include "gui/uProgress.h"
#include "gui/uWaitCursor.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "engine/uSaveAnalysisInfo.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uPrognosisReads.h"
#include "mainwindow/uMainDialogs.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uRecoveryList.h"
#include "mainwindow/uStatusBar.h"

namespace {

QMessageBox::StandardButtons ToButtons(TPromptButtons b) {
    switch (b) {
    case TPromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case TPromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case TPromptButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

std::string LibraryPath(int64_t Marker) {
    QStandardPaths::StandardLocation loc = QStandardPaths::DesktopLocation;
    switch (Marker) {
        case fcMyDocuments: loc = QStandardPaths::DocumentsLocation; break;
        case fcMyMusic: loc = QStandardPaths::MusicLocation; break;
        case fcMyPictures: loc = QStandardPaths::PicturesLocation; break;
        case fcMyVideo: loc = QStandardPaths::MoviesLocation; break;
        default: break;
    }
    return QStandardPaths::writableLocation(loc).toStdString();
}

}  // namespace

TPromptResult AskUser(TPromptKind kind, TPromptButtons buttons, const std::string& caption, const std::string& text) {
    QMessageBox::Icon icon = QMessageBox::Information;
    if (kind == TPromptKind::Warning) icon = QMessageBox::Warning;
    if (kind == TPromptKind::Error) icon = QMessageBox::Critical;
    if (kind == TPromptKind::Question) icon = QMessageBox::Question;
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), ToButtons(buttons),
                    QApplication::activeWindow());
    // A name or an address in the message can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    switch (box.exec()) {
    case QMessageBox::Ok: return TPromptResult::Ok;
    case QMessageBox::Yes: return TPromptResult::Yes;
    case QMessageBox::No: return TPromptResult::No;
    default: return TPromptResult::Cancel;
    }
}

// ---------------------------------------------------------------------------
// Engine events

void TfMain::BindEngineEvents() {
    InstallProgressHost(this);
    InstallOpenDocumentHost();
    InstallPaintGuard();
    InstallUnheardFailureHost();
    OnProcessMessages = [] { PumpMessages(); };
    OnRunOffThread = [](const std::function<void()>& Work, const std::function<bool()>& ShouldStop) {
        RunOffGuiThread(Work, ShouldStop);
    };
    OnPrompt = AskUser;
    OnAnalyseProgress = [this](double f) {
        if (frStatusBar) frStatusBar->SetAnalyseProgress(f);
    };
    OnAnalysingStatusChanged = [this](int d, bool s) { ChangeAnalysingStatus(d, s); };

    // The folder model starts afresh with this form's tree.
    Folders.List.clear();
    for (TSystemFolder* sf : {&Folders.sfDesktop, &Folders.sfMyDocuments, &Folders.sfMyMusic, &Folders.sfMyPictures,
                              &Folders.sfMyVideo})
        *sf = TSystemFolder{};
    Folders.AssignTreeView(&FolderTreeModel->Tree());
    // The tree's fill shows the wait cursor from its start to its end (one cursor, however
    // often it says it is busy).
    Folders.OnBusyCursor = [](bool busy) {
        static std::unique_ptr<TWaitCursor> wait;
        if (busy && !wait) wait = std::make_unique<TWaitCursor>();
        else if (!busy) wait.reset();
    };
    Folders.OnGetSystemFolder = [](TSystemFolder& sf, int64_t Marker) {
        sf.Path = LibraryPath(Marker);
        sf.DriveNumber = sf.Path.empty() ? -1 : Drives.GetDriveNumberByPath(sf.Path);
    };
    Folders.OnAnalyseDrive = [](int d) { AnalyseDrive(d); };
    Folders.OnShowAnalyseProgress = [this](int d) { ShowAnalyseProgress(d); };
    Folders.OnGetIsAnalyseProgressShowing = [this] { return IsAnalyseProgressShowing(); };
    Folders.OnBeforeDeleted = [this](int i) { OnBeforeFolderDeleted(i); };
    Folders.OnBeforeCleared = [this](int d, bool withRoot) { OnBeforeFoldersCleared(d, withRoot); };

    Files.OnAdded = [this](int n) { OnFileAdded(n); };
    Files.OnGetIsMasterShowing = [this] { return IsMasterShowing(); };
    Files.OnRefreshFileList = [] { RefreshFileList(-1); };
    // Rows of the file list follow their entries when the found-file list renumbers them.
    Files.OnRenumbered = [this](const std::vector<int>& oldToNew) {
        TPrognosisReads::Instance()->Forget();
        FileListFrame->Renumber(oldToNew);
        if (RecoveryListFrame) RecoveryListFrame->Renumber(oldToNew);
    };

    Drives.OnBeforeFill = [this](TDrives& d) { FillDrives(d); };
    Drives.OnAdded = [this](int d) {
        OnDriveAdded(d);
        if (!Drives.IsUpdating) RefreshDriveViews();
    };
    Drives.OnBeforeDeleted = [this](int d) { OnBeforeDriveDeleted(d); };
    Drives.OnDeleted = [this](int d) { OnDriveDeleted(d); };
    Drives.OnShowMounted = [this](int d) { OnShowMounted(d); };
    Drives.OnPartRecDriveCaptionChanged = [](int n, const std::string& caption) { Folders.PartRecChangeDriveCaption(n, caption); };
    // An empty "Found partitions" or "Mounted images" group leaves the tree.
    TDrives::OnDeleteRootGroupNode = [](int group) { Folders.DeleteRootGroupNode(group); };
    // The library folders the drive list names are the ones the tree shows.
    TDrives::OnGetLibraryPath = [](int number) {
        static const int64_t markers[] = {fcDesktop, fcMyDocuments, fcMyMusic, fcMyPictures, fcMyVideo};
        return number <= -1 && number >= -5 ? LibraryPath(markers[-number - 1]) : std::string();
    };
    // A saving or the wizard found a drive's medium swapped: listed anew, its results go.
    TDrives::OnMediumChangeFound = [this] { RescanDrivesSoon(); };
    // Streams are saved with their files as the recovery settings say.
    NTFS.OnGetRecoveryADS = [] { return Settings.Master_Recovery.ADS; };

    // The folder model's steps of loading an analysis file: a drive whose results are
    // replaced is collapsed first, a results folder not searched yet gets its placeholder,
    // each placed drive's nodes are filled, and the shown list follows.
    SaveAnalysisInfo.OnCollapseDrive = [this](int d) {
        if (const int node = Folders.GetDriveRootNode(d)) tvFolders->collapse(FolderTreeModel->IndexOfNode(node));
    };
    SaveAnalysisInfo.OnAddNil = [](int FileNumber) {
        if (const int node = Folders.NodeOfFile(FileNumber)) Folders.AddNil(node);
    };
    SaveAnalysisInfo.OnFillDriveNodes = [](int d) {
        if (const int node = Folders.GetDriveRootNode(d)) Folders.FillDriveNodes(node);
    };
    SaveAnalysisInfo.OnLoaded = [this](const std::vector<int>&) {
        RefreshFileList(SelectedRow());
        CheckActionsEnabled();
    };
    BindMainDialogs(this);
    BindMainWindowServices();
}

void TfMain::UnbindEngineEvents() {
    UnbindMainDialogs();
    UnbindMainWindowServices();
    Folders.OnBusyCursor = nullptr;
    Folders.OnGetSystemFolder = nullptr;
    Folders.OnAnalyseDrive = nullptr;
    Folders.OnShowAnalyseProgress = nullptr;
    Folders.OnGetIsAnalyseProgressShowing = nullptr;
    Folders.OnBeforeDeleted = nullptr;
    Folders.OnBeforeCleared = nullptr;
    if (FolderTreeModel && Folders.FolderTreeView == &FolderTreeModel->Tree()) Folders.AssignTreeView(nullptr);
    Files.OnAdded = nullptr;
    Files.OnGetIsMasterShowing = nullptr;
    Files.OnRefreshFileList = nullptr;
    Files.OnRenumbered = nullptr;
    Files.OnBeforeCleared = nullptr;
    Files.OnBeforeDeepCleared = nullptr;
    AllFS.OnCanFileBeAdded = nullptr;
    Drives.OnBeforeFill = nullptr;
    Drives.OnAdded = nullptr;
    Drives.OnBeforeDeleted = nullptr;
    Drives.OnDeleted = nullptr;
    Drives.OnShowMounted = nullptr;
    Drives.OnPartRecDriveCaptionChanged = nullptr;
    TDrives::OnDeleteRootGroupNode = nullptr;
    TDrives::OnGetLibraryPath = nullptr;
    TDrives::OnMediumChangeFound = nullptr;
    NTFS.OnGetRecoveryADS = nullptr;
    SaveAnalysisInfo.OnCollapseDrive = nullptr;
    SaveAnalysisInfo.OnAddNil = nullptr;
    SaveAnalysisInfo.OnFillDriveNodes = nullptr;
    SaveAnalysisInfo.OnLoaded = nullptr;
    OnAnalysingStatusChanged = nullptr;
    OnAnalyseProgress = nullptr;
    OnPrompt = nullptr;
    OnProcessMessages = nullptr;
    OnRunOffThread = nullptr;
    OnRunProgress = nullptr;
    OnOpenDocument = nullptr;
    InstallUnheardFailureHost(false);
}

// ---------------------------------------------------------------------------
// Commands: the actions are connected by their table; here the timers that run commands.

void TfMain::BindCommands() {
    connect(&tmrAnalyseHint, &QTimer::timeout, this, &TfMain::tmrAnalyseHintTimer);
    // Finds of a running carve refresh the shown list (not the path typed meanwhile).
    connect(&tmrContentAnalyseRefresh, &QTimer::timeout, this, [this] {
        tmrContentAnalyseRefresh.stop();
        RefreshFileList(SelectedRow());
    });
    connect(&tmrShowWhere, &QTimer::timeout, this, [this] {
        tmrShowWhere.stop();
        actWhereBar->setChecked(Settings.Main.WhereBar);
        ApplyToolBarVisibility();
    });
}

// ---------------------------------------------------------------------------
// The file list frame: it gets the whole action table and calls back into the form.

void TfMain::BindFileList() {
    TfrFileList* fl = FileListFrame;
    fl->SetActions(*this);
    fl->OnThumbnailStart = [this] { frStatusBar->ThumbnailStart(); };
    fl->OnThumbnailStop = [this] { frStatusBar->ThumbnailStop(); };
    fl->OnThumbnailProgress = [this](double p) { frStatusBar->ThumbnailProgress(p); };
    frStatusBar->OnThumbnailsAbort = [fl] { fl->AbortThumbnails(); };
    frStatusBar->SetStopAction(actStopAnalyse);
    frStatusBar->OnUpdateMainTitle = [](int percent) { UpdateMainTitle(percent); };
    frStatusBar->OnGetIsAnalyseProgressShowing = [this] { return IsAnalyseProgressShowing(); };
    frStatusBar->OnGetFileLocation = [](int n) { return GetFileLocation(n); };
    fl->CanBeTerminated = [this] { return CanBeTerminated; };
    fl->OnCheckActionsEnabled = [this] { CheckActionsEnabled(); };
    // Rows chosen in the list, by a press or by keys, are the user's own choice.
    fl->OnRowsChosen = [this] { FNavigationRow = -1; };
    fl->OnCheckSortActionBySortIndex = [this](int i) { CheckSortActionBySortIndex(i); };
    fl->OnCategoryChanged = [this](TViewCategory c) {
        ViewCategory = c;
        CheckDiskManagerVisible();
    };
    fl->OnStopSearch = [this] { ChangeSearchingStatus(false); };
    fl->OnChangeHint = [this] {
        ChangeHint();
        UpdateStatusIcon();
    };
    fl->OnRefreshFileList = [](int n) { RefreshFileList(n); };
    fl->OnGetItemHint = [](int n, bool location, bool prognosis, bool allDeleted) {
        return GetItemHint(n, location, prognosis, allDeleted);
    };
}
