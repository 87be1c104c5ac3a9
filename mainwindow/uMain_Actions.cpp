// The main form's table of actions and the commands that change what is shown rather than
// what is found: the view styles, sort keys and direction, the filter of existing and deleted
// entries, the selection commands, the panels and tool bars, the launchers of the other
// windows, and the rule by which every action is enabled, shown and captioned.
#include <algorithm>
#include <set>
#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "common/uFormTexts.h"
#include "common/uFunctions.h"
#include "common/uSettingVars.h"
#include "common/uViewWork.h"
#include "gui/uCommandReport.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uHelp.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uRecoveryList.h"
#include "mainwindow/uStatusBar.h"
#include "engine/e_uFailures.h"

namespace {

// Builds the icon from the resources by its bare name: "master" gives ":/mainwindow/master.svg".
QIcon Glyph(const char* name) { return QIcon(QStringLiteral(":/mainwindow/%1.svg").arg(QLatin1String(name))); }

// A launcher slot's window exists once the slot is filled.
template <class F>
std::function<bool()> Has(const F& slot) {
    // The slot is held by reference and tested at each call, so a launcher filled or emptied after
    // CreateActions still counts. The slot must therefore outlive the returned function.
    return [&slot] { return bool(slot); };
}

bool IsFolderEntry(int n) { return !Files.IsWrongNumber(n) && Files.List[size_t(n)].FileInfo.blnFolder; }
// Gives -1 for a number outside the file list, which callers pass on as "no drive".
int DriveOf(int n) { return Files.IsWrongNumber(n) ? -1 : Files.List[size_t(n)].FileInfo.aDriveNumber; }
// Either kind of analysis is enough here; IsDriveDeepAnalysed asks for the deep one alone.
bool IsDriveAnalysed(int d) {
    return !Drives.IsWrongNumber(d) &&
           (Drives.List[size_t(d)].Analysed != aiNone || Drives.List[size_t(d)].DeepAnalysed != aiNone);
}
bool IsDriveDeepAnalysed(int d) { return !Drives.IsWrongNumber(d) && Drives.List[size_t(d)].DeepAnalysed != aiNone; }

}  // namespace

// ---------------------------------------------------------------------------
// The table

void TfMain::CreateActions() {
    // The order matters: the values index the groups array below, so ViewStyle (2), SortKey (3)
    // and SortDirection (4) find their groups there, while Plain (0) and Check (1) find null.
    enum TKind { Plain, Check, ViewStyle, SortKey, SortDirection };
    const auto run = [this](void (TfMain::*m)()) { return std::function<void()>([this, m] { (this->*m)(); }); };
    const auto view = [this](int style) { return std::function<void()>([this, style] { actViewExecute(style); }); };
    const auto sort = [this](int index) { return std::function<void()>([this, index] { actSortByExecute(index); }); };
    // HasPane is asked when the function is called, so a pane handed over later through SetPane
    // brings up its action without a change to the table.
    const auto pane = [this](TPane p) { return std::function<bool()>([this, p] { return HasPane(p); }); };
    // Deliberately an empty function: CheckActionsEnabled skips such entries and WindowExists
    // answers true for them. It must not be called without that test.
    const std::function<bool()> always;
    struct TDef {
        // A reference to the form's own pointer, so storing the new action through it fills the
        // member. Its address also serves as the key looked up in the reading set.
        QAction*& Slot;
        const char* Name;
        const char* Caption;
        const char* Glyph;
        TKind Kind;
        std::function<void()> Execute;
        // Whether the window the command opens exists; unset: always. An action whose window
        // does not exist stays hidden.
        std::function<bool()> Window;
    };
    const TDef defs[] = {
        // File
        {actOpen, "actOpen", "&Open", nullptr, Plain, run(&TfMain::actOpenExecute), always},
        {actReopen, "actReopen", "&Reopen", nullptr, Plain, run(&TfMain::actReopenExecute), always},
        {actStopAnalyse, "actStopAnalyse", "&Stop Analyse", nullptr, Plain, run(&TfMain::actStopAnalyseExecute), always},
        {actMaster, "actMaster", "Master", "master", Plain, run(&TfMain::actMasterExecute),
         [] { return Launchers.RecoveryMaster && Launchers.CanShowFullMaster && Launchers.CanShowFullMaster(); }},
        {actRecovery, "actRecovery", "Recovery", "recovery", Plain, run(&TfMain::actRecoveryExecute), Has(Launchers.RecoveryMaster)},
        {actAddToRecoveryList, "actAddToRecoveryList", "Add to Recovery list", nullptr, Plain,
         run(&TfMain::actAddToRecoveryListExecute), pane(paRecoveryList)},
        {actRecoveryFromList, "actRecoveryFromList", "Recovery from list", nullptr, Plain,
         run(&TfMain::actRecoveryFromListExecute), pane(paRecoveryList)},
        {actSaveAnalysisInfo, "actSaveAnalysisInfo", "Save Analysis Information...", nullptr, Plain,
         run(&TfMain::actSaveAnalysisInfoExecute), always},
        {actLoadAnalysisInfo, "actLoadAnalysisInfo", "Load Analysis Information...", nullptr, Plain,
         run(&TfMain::actLoadAnalysisInfoExecute), always},
        {actFindPartitions, "actFindPartitions", "Find Partitions...", nullptr, Plain, run(&TfMain::actFindPartitionsExecute),
         Has(Launchers.FindPartitions)},
        {actCreateVirtualPartition, "actCreateVirtualPartition", "Create Virtual Partition...", nullptr, Plain,
         run(&TfMain::actCreateVirtualPartitionExecute), Has(Launchers.CreateVirtualPartition)},
        {actCloseVirtualPartition, "actCloseVirtualPartition", "Close Virtual Partition", nullptr, Plain,
         run(&TfMain::actCloseVirtualPartitionExecute), always},
        {actHexViewer, "actHexViewer", "Hex Viewer", nullptr, Plain, run(&TfMain::actHexViewerExecute), Has(Launchers.HexViewer)},
        {actPreviewFullScreen, "actPreviewFullScreen", "Preview in full screen", nullptr, Plain,
         run(&TfMain::actPreviewFullScreenExecute), Has(Launchers.PreviewFullWindow)},
        {actProperties, "actProperties", "Properties", nullptr, Plain, run(&TfMain::actPropertiesExecute), Has(Launchers.Properties)},
        {actExit, "actExit", "E&xit", nullptr, Plain, run(&TfMain::actExitExecute), always},
        // Edit
        {actSelectAll, "actSelectAll", "Select All", nullptr, Plain, run(&TfMain::actSelectAllExecute), always},
        {actInvertSelection, "actInvertSelection", "Invert Selection", nullptr, Plain, run(&TfMain::actInvertSelectionExecute), always},
        {actFindFile, "actFindFile", "Find File...", "findfile", Plain, run(&TfMain::actFindFileExecute),
         [this] { return OnShowFindDialog && OnIsFileFind; }},
        {actFoundFileLocation, "actFoundFileLocation", "File location", nullptr, Plain,
         run(&TfMain::actFoundFileLocationExecute), always},
        // Panels and tool bars
        {actImageBar, "actImageBar", "Image Bar", nullptr, Check, run(&TfMain::actImageBarExecute), always},
        {actCommunityBar, "actCommunityBar", "Community", nullptr, Check, run(&TfMain::actCommunityBarExecute), Has(Launchers.Community)},
        {actWhereBar, "actWhereBar", "Where My Files", nullptr, Check, run(&TfMain::actWhereBarExecute), Has(Launchers.Where)},
        {actDiskManager, "actDiskManager", "Disk Manager", "diskmanager", Check, run(&TfMain::actDiskManagerExecute), pane(paDiskManager)},
        {actPreview, "actPreview", "Preview", "preview", Check, run(&TfMain::actPreviewExecute), pane(paPreview)},
        {actRecoveryList, "actRecoveryList", "Recovery List", "recoverylist", Check, run(&TfMain::actRecoveryListExecute),
         pane(paRecoveryList)},
        // View styles, by the file list's style numbers
        {actView[vsLargeIcons], "actViewLargeIcons", "Large Icons", nullptr, ViewStyle, view(vsLargeIcons), always},
        {actView[vsIcons], "actViewIcons", "Small Icons", nullptr, ViewStyle, view(vsIcons), always},
        {actView[vsList], "actViewList", "List", nullptr, ViewStyle, view(vsList), always},
        {actView[vsDetails], "actViewDetails", "Details", nullptr, ViewStyle, view(vsDetails), always},
        {actView[vsTile], "actViewTile", "Tile", nullptr, ViewStyle, view(vsTile), always},
        {actView[vsThumbnails], "actViewThumbnails", "Thumbnails", nullptr, ViewStyle, view(vsThumbnails), always},
        // Sort keys
        {actSortBy[sbName], "actSortByName", "Name", nullptr, SortKey, sort(sbName), always},
        {actSortBy[sbType], "actSortByType", "Type", nullptr, SortKey, sort(sbType), always},
        {actSortBy[sbSize], "actSortBySize", "Size", nullptr, SortKey, sort(sbSize), always},
        {actSortBy[sbFreeSize], "actSortByFreeSize", "Free size", nullptr, SortKey, sort(sbFreeSize), always},
        {actSortBy[sbFileSystem], "actSortByFileSystem", "File system", nullptr, SortKey, sort(sbFileSystem), always},
        {actSortBy[sbPrognosis], "actSortByPrognosis", "Prognosis", nullptr, SortKey, sort(sbPrognosis), always},
        {actSortBy[sbModified], "actSortByModified", "Modified", nullptr, SortKey, sort(sbModified), always},
        {actSortBy[sbCreated], "actSortByCreated", "Created", nullptr, SortKey, sort(sbCreated), always},
        {actSortAscending, "actSortAscending", "Ascending", nullptr, SortDirection, run(&TfMain::actSortAscendingExecute), always},
        {actSortDescending, "actSortDescending", "Descending", nullptr, SortDirection, run(&TfMain::actSortDescendingExecute), always},
        // Navigation
        {actNavigateBack, "actNavigateBack", "Back", "back", Plain, run(&TfMain::actNavigateBackExecute), always},
        {actNavigateForward, "actNavigateForward", "Forward", "forward", Plain, run(&TfMain::actNavigateForwardExecute), always},
        {actNavigateUp, "actNavigateUp", "Up", "up", Plain, run(&TfMain::actNavigateUpExecute), always},
        {actNavigateDown, "actNavigateDown", "History", "down", Plain, run(&TfMain::actNavigateDownExecute), always},
        // Filter and refresh
        {actShowExisting, "actShowExisting", "Show existing files", nullptr, Check, run(&TfMain::actShowExistingExecute), always},
        {actShowDeleted, "actShowDeleted", "Show deleted files", nullptr, Check, run(&TfMain::actShowDeletedExecute), always},
        {actRefresh, "actRefresh", "Refresh", "go", Plain, run(&TfMain::actRefreshExecute), always},
        // Service
        {actCreateImage, "actCreateImage", "Create Image", "createimage", Plain, run(&TfMain::actCreateImageExecute),
         Has(Launchers.CreateImage)},
        {actMountImage, "actMountImage", "Mount Image", "mountimage", Plain, run(&TfMain::actMountImageExecute), always},
        {actUnmountImage, "actUnmountImage", "Unmount Image", "unmountimage", Plain, run(&TfMain::actUnmountImageExecute), always},
        {actSettings, "actSettings", "Program Settings...", nullptr, Plain, run(&TfMain::actSettingsExecute), Has(Launchers.Settings)},
        // Help
        {actHelp, "actHelp", "Content", "help", Plain, run(&TfMain::actHelpExecute),
         [] { return HelpTopicExists("main_about.htm"); }},
        {actFeedback, "actFeedback", "Feedback", nullptr, Plain, run(&TfMain::actFeedbackExecute),
         [] { return !GetSupportPageUrl().empty(); }},
        {actCommunity, "actCommunity", "Our Community", "community", Plain, run(&TfMain::actCommunityExecute), Has(Launchers.Community)},
        {actWhere, "actWhere", "Where Are My Files", "where", Plain, run(&TfMain::actWhereExecute), Has(Launchers.Where)},
        {actAbout, "actAbout", "About", nullptr, Plain, run(&TfMain::actAboutExecute), Has(Launchers.About)},
        // The folder tree's menu
        {actExpand, "actExpand", "Expand", nullptr, Plain, run(&TfMain::actExpandExecute), always},
        {acttvFoldersReopen, "acttvFoldersReopen", "&Reopen", nullptr, Plain, run(&TfMain::acttvFoldersReopenExecute), always},
        {acttvFoldersRecovery, "acttvFoldersRecovery", "Recovery", "recovery", Plain, run(&TfMain::acttvFoldersRecoveryExecute),
         Has(Launchers.RecoveryMaster)},
        {acttvFoldersProperties, "acttvFoldersProperties", "Properties", nullptr, Plain,
         run(&TfMain::acttvFoldersPropertiesExecute), Has(Launchers.Properties)},
        {acttvFoldersHexViewer, "acttvFoldersHexViewer", "Hex Viewer", nullptr, Plain,
         run(&TfMain::acttvFoldersHexViewerExecute), Has(Launchers.HexViewer)},
    };
    // An action group is exclusive by default, so one view style, one sort key and one direction
    // are checked at a time. Checking one unchecks its neighbours without further code here.
    QActionGroup* groups[5] = {nullptr, nullptr, new QActionGroup(this), new QActionGroup(this), new QActionGroup(this)};
    // The commands that read a device on the window's thread, at the user's word and with
    // their progress (a refresh of the drives, mounting, an image, an analysis opened again,
    // the hex viewer and the properties of a drive): every other action reads only beside it,
    // and so do the views these open of a found file (common/uViewWork.h).
    const std::set<QAction**> reading = {&actRefresh,  &actMountImage,      &actUnmountImage, &actCreateImage,
                                         &actExpand,   &acttvFoldersReopen, &actHexViewer,    &acttvFoldersHexViewer,
                                         &actProperties, &acttvFoldersProperties};
    for (const TDef& d : defs) {
        auto* a = new QAction(QString::fromLatin1(d.Caption), this);
        a->setObjectName(QLatin1String(d.Name));
        if (d.Glyph) a->setIcon(Glyph(d.Glyph));
        // Qt flips a checkable action before it emits triggered. The tool bar commands rely on
        // this and read isChecked, while the filter and panel commands flip a flag of their own
        // and then set the check from it.
        if (d.Kind != Plain) a->setCheckable(true);
        if (groups[d.Kind]) groups[d.Kind]->addAction(a);
        // Each command tells what failed while it ran when it ends.
        connect(a, &QAction::triggered, this, [e = d.Execute, name = QString::fromLatin1(d.Caption).remove(QLatin1Char('&')).toStdString(),
                                               reads = reading.count(&d.Slot) > 0] {
            // Declared before the call so that it lives until the command has ended, nested
            // dialogs included. The lambda holds its own copies of the function and the name
            // because the defs array ends with CreateActions; the name is the caption without its
            // ampersand, so "&Open" is told as "Open".
            const TUserCommand command(reads);
            RunUserCommand(name, e);
        });
        // The member is null until this point, so the checks and shortcuts set below have to come
        // after the loop.
        d.Slot = a;
        // These pairs are what WindowExists and the last loop of CheckActionsEnabled go through.
        FActionWindows.emplace_back(a, d.Window);
    }
    // setChecked emits toggled but not triggered, so these starting states run no command.
    actShowExisting->setChecked(true);
    actShowDeleted->setChecked(true);
    actSortAscending->setChecked(true);
    actNavigateUp->setShortcut(QKeySequence(Qt::Key_Backspace));
    actNavigateUp->setShortcutContext(Qt::WindowShortcut);
    actSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    actRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    actFindFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    // The actions take their keys in the whole window, whichever pane has the focus.
    for (QAction* a : {actSelectAll, actRefresh, actFindFile, actHelp}) a->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works once its action belongs to a widget; adding these to the form makes the
    // keys work even when no menu or tool bar holds the action.
    addActions({actSelectAll, actRefresh, actFindFile, actNavigateUp, actHelp});
}

// ---------------------------------------------------------------------------
// Panes of other windows

void TfMain::SetPane(TPane Pane, QWidget* Frame) {
    // A value other than the first two picks the recovery list's holder, so the range test on the
    // next line is what keeps a bad value from indexing FPanes.
    QWidget* holder = Pane == paDiskManager ? frDiskManager : Pane == paPreview ? frPreview : frRecoveryList;
    if (!holder || !Frame || Pane < 0 || Pane > 2) return;
    // The layout makes the holder the parent of Frame, so from here on the frame lives and dies
    // with the holder.
    holder->layout()->addWidget(Frame);
    FPanes[Pane] = Frame;
    // isVisibleTo tells whether the panel would show if pnMain did, so the comparison also works
    // before the window is on screen. It must be taken before ApplyPanelVisibility changes the
    // state.
    const bool rightShown = pnRight->isVisibleTo(pnMain);
    ApplyPanelVisibility();
    // The right panel takes its stored width when a pane first brings it up.
    if (!rightShown && pnRight->isVisibleTo(pnMain)) ApplyPanelWidths();
    // The pane's commands were hidden while HasPane was false; this brings them up.
    CheckActionsEnabled();
}

bool TfMain::HasPane(TPane Pane) const { return Pane >= 0 && Pane <= 2 && FPanes[Pane] != nullptr; }

// ---------------------------------------------------------------------------
// Enabling

int TfMain::SelectedRow() const { return FileListFrame ? FileListFrame->GetSelected() : -1; }
// Without a file list frame the row is -1 and the count 0, which the rules below take as nothing
// selected.
int TfMain::SelectedRowCount() const { return FileListFrame ? FileListFrame->SelectedCount() : 0; }

// Works out the state of the commands from one snapshot of the running work, the tree node and the
// selected rows. Commands with a state rule of their own go through show, others are greyed by
// setEnabled, and the last loop sets the visibility of those that depend on their window alone. It
// has to run again after a change to any of these inputs, as nothing here watches them.
void TfMain::CheckActionsEnabled() {
    try {
        const bool analysing = IsAnalysing, recovering = IsRecovering;
        const int node = SelectedNode();
        const int data = NodeData(node);
        const bool idle = !analysing && !recovering && node != 0;
        const int count = SelectedRowCount();
        const int row = SelectedRow();
        // The row the drive rules look at: the single selected one, else the first.
        int anyRow = row;
        // With rows 7 and 9 selected and no single row, anyRow becomes 7, so the drive rules
        // follow drive 7's entry while the rules for one file still see no row.
        if (anyRow < 0 && count > 0 && FileListFrame) {
            const std::vector<int> rows = FileListFrame->SelectedFileNumbers();
            if (!rows.empty()) anyRow = rows.front();
        }
        const bool drivesView = ViewCategory == vcDrives;
        const int rowDrive = DriveOf(anyRow);
        // Tests row and not anyRow, so a selection without a single row fails the hex viewer and
        // full screen rules.
        const bool rowValid = !Files.IsWrongNumber(row);
        // Actions shown by a state rule; the window test below leaves them to it.
        std::vector<QAction*> ruled;
        // Joins the state rule with the window test and records the action, so that the last loop
        // does not overwrite the result with the window test alone. A new state rule for
        // visibility should go through here for the same reason.
        const auto show = [this, &ruled](QAction* a, bool on) {
            a->setVisible(on && WindowExists(a));
            ruled.push_back(a);
        };

        show(actOpen, count == 1 && IsFolderEntry(row));
        // In the drives view a whole drive that has been analysed can be reopened, but not a
        // sub-drive. In other views the row must be a deep analysis entry and the current drive
        // must have been deeply analysed.
        bool reopen = !analysing && count == 1 && IsFolderEntry(row);
        if (reopen) {
            const int d = DriveOf(row);
            reopen = drivesView ? (!Drives.IsSubDrive(d) && IsDriveAnalysed(d))
                                : (Files.IsDeepAnalyse(row) && IsDriveDeepAnalysed(Drives.Current));
        }
        show(actReopen, reopen);
        // The tree's own variant takes the drive from the node's entry instead of the current one.
        // A folder below the root needs no earlier analysis of the drive, whereas the root itself
        // does.
        bool treeReopen = !analysing && !Files.IsWrongNumber(data);
        if (treeReopen) {
            const int d = DriveOf(data);
            if (Files.IsDeepAnalyse(data)) treeReopen = IsDriveDeepAnalysed(d);
            else treeReopen = !Drives.IsSubDrive(d) && (!Files.IsRootDir(data) || IsDriveAnalysed(d));
        }
        show(acttvFoldersReopen, treeReopen);
        show(actStopAnalyse, analysing);
        // Greyed and not hidden: whether it shows is left to the window test in the last loop.
        actMaster->setEnabled(!analysing && !recovering);
        actMountImage->setEnabled(!analysing && !recovering);

        bool recovery = false;
        // Selected rows are refused when the tree node has no entry of its own (data below 0),
        // except in search results, where the rows need no such node. Three found files with data
        // at -1 can thus be recovered.
        if (count > 0) recovery = !(data < 0 && ViewCategory != vcSearchResults);
        else if (!Files.IsWrongNumber(data)) {
            // With no row selected the tree node is what gets recovered. A drive's root needs
            // something in the shown list, and a library node must be one that cannot be analysed;
            // other entries pass.
            if (Files.IsRootDir(data)) recovery = FileListFrame && !FileListFrame->ShownItems.empty();
            else if (Files.IsLibrary(data)) recovery = !Folders.NodeCanBeAnalysed(node);
            else recovery = true;
        }
        // The busy states are applied last, so they overrule whichever case was chosen above.
        recovery = recovery && !analysing && !recovering && !IsSearching;
        actRecovery->setEnabled(recovery);
        acttvFoldersRecovery->setEnabled(recovery);
        show(actAddToRecoveryList, recovery && count > 0);
        // Depends on what the recovery list holds and not on the selection in the file list.
        actRecoveryFromList->setEnabled(!analysing && !recovering && RecoveryListFrame && !RecoveryListFrame->ShownItems.empty());
        // With rows selected there must be exactly one; with none the tree node stands in, and 0
        // counts as no node.
        actProperties->setEnabled(count > 0 ? count == 1 : node != 0);
        acttvFoldersProperties->setEnabled(node != 0);
        // A drive that was only carved is analysed too: the file keeps its results.
        const bool anyResults = std::any_of(Drives.List.begin(), Drives.List.end(), [](const TDriveInfo& d) {
            return d.Analysed != aiNone || d.DeepAnalysed != aiNone;
        });
        actSaveAnalysisInfo->setEnabled(!analysing && !recovering && !IsSearching && anyResults);
        actLoadAnalysisInfo->setEnabled(!analysing && !recovering && !IsSearching);
        actFindPartitions->setEnabled(idle);
        actCreateVirtualPartition->setEnabled(idle);
        // In the drives view this follows the selected row and is -1 when there is none, so the
        // image and virtual partition commands do not fall back on the current drive there.
        const int driveOfView = drivesView ? rowDrive : Drives.Current;
        const bool haveDrive = !Drives.IsWrongNumber(driveOfView);
        // haveDrive comes first in these tests so that a wrong number is not used to look up the
        // drive.
        const bool isVirtual = haveDrive && Drives.IsVirtual(driveOfView);
        // The two commands trade places: an idle window on a virtual partition shows Close and
        // hides Create, and in other states it is the other way round, with Create greyed while
        // not idle.
        show(actCloseVirtualPartition, idle && isVirtual);
        show(actCreateVirtualPartition, !(idle && isVirtual));
        const bool isMounted = haveDrive && Drives.IsMounted(driveOfView);
        // Nothing of a drive this user may not read can be copied into an image.
        const bool readable = haveDrive && !Drives.List[size_t(driveOfView)].NoAccess;
        // Mounted images are left out here and are what the unmount command asks for, so the two
        // are not enabled for the same drive at once.
        actCreateImage->setEnabled(idle && readable && !isMounted);
        actUnmountImage->setEnabled(idle && isMounted);
        bool hex = idle;
        // A drive's root is let through before the folder test, since it may be flagged as a
        // folder too. An ordinary folder fails both halves, as does a selection of two rows. With
        // nothing selected the tree node must be a drive's root.
        if (hex && count > 0) hex = count < 2 && rowValid && (Files.IsRootDir(row) || !IsFolderEntry(row));
        else if (hex) hex = Files.IsRootDir(data);
        actHexViewer->setEnabled(hex);
        acttvFoldersHexViewer->setEnabled(!analysing && !recovering && Files.IsRootDir(data));
        show(actWhere, FWhereShown);
        show(actWhereBar, FWhereShown);
        const bool location = ViewCategory == vcSearchResults && count == 1;
        show(actFoundFileLocation, location);
        // Text 80 is for a folder and 81 for a file; an empty text leaves the caption as it is.
        if (location && !Txt(Menu, IsFolderEntry(row) ? 80 : 81).empty())
            actFoundFileLocation->setText(QString::fromStdString(Txt(Menu, IsFolderEntry(row) ? 80 : 81)));
        show(actPreviewFullScreen, ViewCategory == vcFiles && rowValid && !IsFolderEntry(row));
        // Stays enabled while a search runs, even during an analysis or with an empty file list.
        actFindFile->setEnabled(IsSearching || (Files.Count() > 0 && !analysing));

        // Commands of windows that do not exist yet stay hidden; the others show.
        for (const auto& [a, window] : FActionWindows)
            if (window && std::find(ruled.begin(), ruled.end(), a) == ruled.end()) a->setVisible(window());
        // Comes after the visibility rules because the bar of actWhereBar is shown by that
        // action's isVisible.
        ApplyToolBarVisibility();
        UpdateNavigateButtons();
    } catch (...) {
        // Command states only: they are worked out again on the next change.
    }
}

// An action that is not in the table counts as having its window, so show then follows the state
// rule alone.
bool TfMain::WindowExists(QAction* Action) const {
    for (const auto& [a, window] : FActionWindows)
        if (a == Action) return !window || window();
    return true;
}

// ---------------------------------------------------------------------------
// View and sort

void TfMain::actViewExecute(int Style) {
    if (FileListFrame) FileListFrame->ChangeViewStyle(Style);
}

void TfMain::tbtnViewClick() {
    if (FileListFrame) FileListFrame->SetNextViewStyle();
}

// The action index is not always the column: sbFreeSize (6) becomes column 3 and sbFileSystem (7)
// column 4, while sbPrognosis (3) stays 3, so column 3 means free size among drives and prognosis
// among files.
void TfMain::actSortByExecute(int Index) {
    if (!FileListFrame) return;
    // The drives' free size and file system are their views' columns 3 and 4.
    const int column = Index == sbFreeSize ? 3 : Index == sbFileSystem ? 4 : Index;
    FileListFrame->ChangeSort(column);
    // Reads the index back from the list instead of reusing column, so the check mark follows the
    // key the list holds after the change.
    CheckSortActionBySortIndex(FileListFrame->FilesSortIndex);
}

void TfMain::actSortAscendingExecute() {
    if (!FileListFrame) return;
    // AlphaSort is given no direction of its own, so the sign has to be in place before the call:
    // 1 for ascending, -1 for descending.
    FileListFrame->FilesSortRevers = 1;
    FileListFrame->AlphaSort(true, -1);
    actSortAscending->setChecked(true);
}

void TfMain::actSortDescendingExecute() {
    if (!FileListFrame) return;
    FileListFrame->FilesSortRevers = -1;
    FileListFrame->AlphaSort(true, -1);
    actSortDescending->setChecked(true);
}

// Finds the action for a list column, the reverse of the mapping in actSortByExecute. Columns 3
// and 4 each have two candidates and the visible one wins: column 3 with the free size action
// hidden checks Prognosis. The visibility of the sort actions must therefore be current before
// this is called. With no visible match the check mark stays where it was.
void TfMain::CheckSortActionBySortIndex(int Index) {
    static const struct {
        int Index;
        int Action;
    } rules[] = {{0, sbName},     {1, sbType},      {2, sbSize},     {3, sbFreeSize},
                 {4, sbFileSystem}, {3, sbPrognosis}, {4, sbModified}, {5, sbCreated}};
    for (const auto& r : rules)
        if (r.Index == Index && actSortBy[r.Action]->isVisible()) {
            // This does not emit triggered, so marking the key does not sort the list a second
            // time.
            actSortBy[r.Action]->setChecked(true);
            return;
        }
}

// ---------------------------------------------------------------------------
// Filter

void TfMain::UpdateFilterButton() {
    // The button is down while either kind of entry is filtered out, and up when both are shown.
    if (tbtnFilter) tbtnFilter->setChecked(!ShowExisting || !ShowDeleted);
}

// The row is a file number and not a position, so it still names the same entry after the filter
// has changed the order and count of rows. It is read before the refill, and the frame is tested
// again afterwards because ProcessMessages lets other events run in between.
void TfMain::RefillKeepingRow(bool HandleMessages) {
    const int row = SelectedRow();
    RefreshFileList(-1);
    if (HandleMessages) ProcessMessages();
    if (row >= 0 && FileListFrame) FileListFrame->SelectItem(row);
}

void TfMain::actShowExistingExecute() {
    // The flag is the truth and the action's check is set from it, so the two agree even when this
    // is called other than by the action.
    ShowExisting = !ShowExisting;
    actShowExisting->setChecked(ShowExisting);
    UpdateFilterButton();
    RefillKeepingRow(true);
}

void TfMain::actShowDeletedExecute() {
    ShowDeleted = !ShowDeleted;
    actShowDeleted->setChecked(ShowDeleted);
    UpdateFilterButton();
    RefillKeepingRow(false);
}

void TfMain::tbtnFilterClick() {
    // With nothing filtered there is nothing to lift, but the click itself may have pressed the
    // button; UpdateFilterButton puts it up again and the list is not refilled.
    if (ShowExisting && ShowDeleted) {
        UpdateFilterButton();
        return;
    }
    // The button can lift the filter but not set one: both flags go back to true, whichever was
    // off, and one refill serves both.
    ShowExisting = ShowDeleted = true;
    actShowExisting->setChecked(true);
    actShowDeleted->setChecked(true);
    UpdateFilterButton();
    RefillKeepingRow(false);
}

// ---------------------------------------------------------------------------
// Selection and tree

void TfMain::actSelectAllExecute() {
    // The recovery list selects its own rows while it has the focus.
    if (auto* v = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
        v && FPanes[paRecoveryList] && FPanes[paRecoveryList]->isAncestorOf(v)) {
        v->selectAll();
        return;
    }
    // Ctrl+A is taken by the whole window, so a text field with the focus has to be served here or
    // the key would select files while the user edits text.
    if (auto* l = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        l->selectAll();
        return;
    }
    if (!FileListFrame) return;
    FileListFrame->ActiveView()->selectAll();
    // Gives the list the focus so that the keys pressed next act on the rows just selected.
    FileListFrame->ActiveView()->setFocus();
}

void TfMain::actInvertSelectionExecute() {
    if (!FileListFrame) return;
    QAbstractItemView* v = FileListFrame->ActiveView();
    QAbstractItemModel* m = v->model();
    if (!m || m->rowCount() == 0) return;
    // Every row that can be selected flips (group rows cannot).
    QItemSelection rows;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->flags(m->index(r, 0)) & Qt::ItemIsSelectable) rows.select(m->index(r, 0), m->index(r, m->columnCount() - 1));
    // The rows are gathered first and toggled in one call, so the selection changes once and not
    // row by row.
    v->selectionModel()->select(rows, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void TfMain::actExpandExecute() {
    const QModelIndex at = tvFolders->currentIndex();
    // Acts as a switch: an open node is closed again, and a node without children is left alone.
    if (at.isValid() && tvFolders->model()->rowCount(at) > 0) tvFolders->setExpanded(at, !tvFolders->isExpanded(at));
}

// ---------------------------------------------------------------------------
// Panels and tool bars

void TfMain::actDiskManagerExecute() {
    blnDiskManager = !blnDiskManager;
    actDiskManager->setChecked(blnDiskManager);
    // The hint changes with the state, text 77 while the panel is wanted and 76 while it is not;
    // an empty text keeps the present hint.
    if (!Txt(Menu, blnDiskManager ? 77 : 76).empty())
        actDiskManager->setToolTip(QString::fromStdString(Txt(Menu, blnDiskManager ? 77 : 76)));
    ApplyPanelVisibility();
}

void TfMain::CheckDiskManagerVisible() {
    const bool drives = ViewCategory == vcDrives;
    actDiskManager->setVisible(drives && HasPane(paDiskManager));
    ApplyPanelVisibility();
}

void TfMain::actPreviewExecute() {
    blnPreview = !blnPreview;
    actPreview->setChecked(blnPreview);
    ApplyPanelVisibility();
}

void TfMain::actRecoveryListExecute() {
    blnRecoveryList = !blnRecoveryList;
    actRecoveryList->setChecked(blnRecoveryList);
    // Text 30 goes with the list switched on and 29 with it off, as for the disk manager above.
    if (!Txt(Menu, blnRecoveryList ? 30 : 29).empty())
        actRecoveryList->setToolTip(QString::fromStdString(Txt(Menu, blnRecoveryList ? 30 : 29)));
    ApplyPanelVisibility();
}

// Each bar follows its action's check mark, and the last two also need their window. The where bar
// asks isVisible because its action has a state rule besides the window test, so it can be hidden
// while still checked.
void TfMain::ApplyToolBarVisibility() {
    if (tbImageBar) tbImageBar->setVisible(actImageBar->isChecked());
    if (tbCommunity) tbCommunity->setVisible(actCommunityBar->isChecked() && WindowExists(actCommunityBar));
    if (tbWhere) tbWhere->setVisible(actWhereBar->isChecked() && actWhereBar->isVisible());
}

// Qt has already flipped the check mark when this runs, so the bars need just to follow it.
void TfMain::actImageBarExecute() { ApplyToolBarVisibility(); }
void TfMain::actCommunityBarExecute() { ApplyToolBarVisibility(); }

void TfMain::actWhereBarExecute() {
    ApplyToolBarVisibility();
    // Kept in the settings as well, since the launcher of the where window sets this action from
    // the same value when that window closes.
    Settings.Main.WhereBar = actWhereBar->isChecked();
}

// ---------------------------------------------------------------------------
// The other windows

void TfMain::WithClockPaused(const std::function<void()>& Launch) {
    // Stops the status bar's clock while a window is open. An exception from the launch is noted
    // here and goes no further, so the clock is started again in that case too, and the caller
    // goes on with whatever values it had before the launch.
    if (frStatusBar) frStatusBar->TimePause();
    try {
        Launch();
    } catch (...) {
        NoteCaughtException("command");
    }
    if (frStatusBar) frStatusBar->TimeContinue();
}

// The drive a sector tool starts on: in a list of drives the chosen row's (none when no row
// is chosen), elsewhere the current drive.
int TfMain::SectorToolDrive() const {
    if (!IsDrivesCategory(ViewCategory)) return Drives.Current;
    const int row = SelectedRow();
    // The -1 is handed on to the sector tool, so the current drive is not chosen silently when the
    // list of drives has no single row.
    return row >= 0 ? DriveOf(row) : -1;
}

void TfMain::actFindPartitionsExecute() { OnShowMounted(ShowFindPartitions(SectorToolDrive())); }
void TfMain::actCreateVirtualPartitionExecute() { OnShowMounted(ShowCreateVirtualPartition(SectorToolDrive())); }
// The flag tells the shared routine which command called it: true for closing a virtual partition,
// false for unmounting an image.
void TfMain::actCloseVirtualPartitionExecute() { UnmountImages(true); }
void TfMain::actCreateImageExecute() {
    const int row = SelectedRow();
    // Unlike SectorToolDrive, the drives view falls back on the current drive here when no row is
    // selected.
    ShowCreateImage(ViewCategory == vcDrives && row >= 0 ? DriveOf(row) : Drives.Current);
}
void TfMain::actUnmountImageExecute() { UnmountImages(false); }

void TfMain::actHexViewerExecute() {
    // A file row opens the viewer on the file, a drive's root on the drive; folders nothing.
    int n = SelectedRow();
    // The list wins over the tree; the tree node is used when no single row is selected.
    if (n < 0) n = NodeData(SelectedNode());
    if (Files.IsWrongNumber(n)) return;
    const TFile& f = Files.List[size_t(n)];
    // A file number of -1 with an empty path stands for the whole drive; a file passes its own
    // number and full path.
    if (TFiles::IsRootDir(f.FileInfo)) ShowHexViewer(f.FileInfo.aDriveNumber, -1, std::string());
    else if (!f.FileInfo.blnFolder) ShowHexViewer(f.FileInfo.aDriveNumber, n, GetFullFilePath(f));
}

void TfMain::acttvFoldersHexViewerExecute() {
    // Takes the tree node even when the list has a selection, since this command belongs to the
    // tree's menu.
    const int n = NodeData(SelectedNode());
    if (Files.IsRootDir(n)) ShowHexViewer(DriveOf(n), -1, std::string());
}

void TfMain::actPropertiesExecute() {
    if (!Launchers.Properties) return;
    int n = SelectedRow();
    // Noted before n may be replaced by the tree node's entry, since the refresh at the end is for
    // list rows.
    const bool fromList = n >= 0;
    if (!fromList) n = NodeData(SelectedNode());
    // An entry that is not deleted itself still counts as deleted when the selected tree node is.
    const bool deleted = (!Files.IsWrongNumber(n) && Files.List[size_t(n)].FileInfo.blnDeleted) || SelectedTreeNodeDeleted();
    bool ok = false;
    WithClockPaused([&] {
        ok = Launchers.Properties(n, Drives.Current, deleted, Files.IsWrongNumber(n) ? std::string() : GetFileLocation(n));
    });
    // ok stays false when the window reports no change or the launch fails, and the list is then
    // left as it is. Otherwise it is refilled with n handed over as the row.
    if (ok && fromList) RefreshFileList(n);
}

void TfMain::acttvFoldersPropertiesExecute() {
    if (!Launchers.Properties) return;
    const int n = NodeData(SelectedNode());
    const bool deleted = SelectedTreeNodeDeleted();
    WithClockPaused([&] {
        // The result is not used here: the tree's command does not refill the file list.
        Launchers.Properties(n, Drives.Current, deleted, Files.IsWrongNumber(n) ? std::string() : GetFileLocation(n));
    });
}

void TfMain::actPreviewFullScreenExecute() {
    const int n = SelectedRow();
    // Repeats the rule by which the action is shown, so a call that does not come through the
    // visible action is held to it too.
    if (ViewCategory == vcFiles && !Files.IsWrongNumber(n) && !Files.List[size_t(n)].FileInfo.blnFolder)
        ShowPreviewFullWindow(n, false);
}

void TfMain::actFoundFileLocationExecute() {
    const int n = SelectedRow();
    if (ViewCategory != vcSearchResults || Files.IsWrongNumber(n)) return;
    // The folder that holds the file, not the first folder of its path's name.
    const TFile f = Files.List[size_t(n)];
    GoToFolder(GetParentFolder(f), GetFullFilePath(f));
    // Comes after the navigation, since the row must be in the list now shown; n is a file number
    // and holds across the change of folder.
    if (FileListFrame) FileListFrame->SelectItem(n);
}

void TfMain::actWhereExecute() {
    if (!Launchers.Where) return;
    // 0 leads to no action, and it remains when the launch throws, because WithClockPaused
    // swallows the exception.
    int action = 0;
    WithClockPaused([&] { action = Launchers.Where([this] { return HasLostAndFound(); }, [this] { return IsDeepAnalysed(); }); });
    // The follow-up runs after the clock has been started again. Answer 3 goes through the action,
    // so the search runs as a command of its own, with its own report, and not when the find
    // command is hidden or greyed.
    if (action == 1) SelectLostAndFoundNode();
    else if (action == 2) SelectDeepAnalyseNode();
    else if (action == 3 && actFindFile->isVisible() && actFindFile->isEnabled()) actFindFile->trigger();
}

void TfMain::actSettingsExecute() {
    // The slot is tested before the clock is paused, so an unbound launcher leaves the clock
    // running.
    if (Launchers.Settings) WithClockPaused([] { Launchers.Settings(); });
}
void TfMain::actAboutExecute() {
    if (Launchers.About) WithClockPaused([] { Launchers.About(); });
}
void TfMain::actCommunityExecute() {
    if (Launchers.Community) WithClockPaused([] { Launchers.Community(); });
}
// The same topic is tested in the action table, so the command is hidden when the topic is not
// there.
void TfMain::actHelpExecute() { ShowHelpTopic("main_about.htm"); }
void TfMain::actFeedbackExecute() { OpenDocument(GetSupportPageUrl()); }
// Goes through the window's close event, which can still refuse, instead of ending the program
// directly.
void TfMain::actExitExecute() { close(); }
