// The main form's commands that start work: analysing a drive or folder (a deep analysis
// for physical disks and the signature-search folder, after the prompt), stopping it, the
// three run states, the search over what was found, the recovery commands that hand the
// selection to the recovery wizard, analysis-information files and mounting images.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTreeView>

#include <deque>
#include <set>

#include "common/uViewWork.h"
#include "gui/uHelp.h"
#include "common/e_uLanguage.h"
#include "gui/uListViews.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uSystemIcons.h"
#include "common/uFunctions.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "engine/e_uFailures.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "engine/uSaveAnalysisInfo.h"
#include "mainwindow/uAnalyseProgress.h"
#include "mainwindow/uDeepAnalyseMessage.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uStatusBar.h"
#include "gui/uStyle.h"

namespace {
const char* const kFindFile = "Find File...";
const char* const kStopSearch = "Stop Search";
const char* const kSearchIn = "Search results in %s";
const char* const kFoundRows = "Files found: %s";
const char* const kNotFound = "No files matching \"%s\" were found.";
const char* const kNotFoundCaption = "Search in %s";
const char* const kImageFilter = "Disk images (*.dsk *.hdd *.vdi *.vhd *.vhdx *.vmdk *.dd *.img *.raw);;All files (*)";
const char* const kDaiFilter = "Analysis information (*.dai);;All files (*)";

// The view is asked for at each use because it can be null: UnbindEngineEvents detaches it from
// Folders when the form goes.
TFolderTree* Tree() { return Folders.FolderTreeView; }

// A file-dialog filter of a language text, written "name|patterns|name|patterns" with the
// patterns separated by ';'; Fallback while the text is empty or malformed.
QString DialogFilter(const std::string& Text, const char* Fallback) {
    // Empty parts are kept by the split, so a well-formed text gives an even number of parts.
    // "Images|*.dsk;*.img|All|*.*" gives four and becomes "Images (*.dsk *.img);;All (*)".
    const QStringList parts = QString::fromStdString(Text).split(QLatin1Char('|'));
    if (Text.empty() || parts.size() % 2 != 0) return QString::fromLatin1(Fallback);
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*")) p = QStringLiteral("*");  // every name, with a dot or not
        }
        const QString name = parts[i].trimmed();
        // A name that already has a parenthesis is taken to show its own patterns and is passed on
        // as it stands; the patterns part is then dropped.
        filters << (name.contains(QLatin1Char('(')) ? name : name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}
QString ImageFilter() {
    // Both names are needed: with one of them empty the whole built-in filter is used, so that the
    // dialog has no nameless entry.
    if (Txt(Main, 4).empty() || Txt(Main, 5).empty()) return QString::fromLatin1(kImageFilter);
    return DialogFilter(Fmt("%s|*.dsk;*.hdd;*.vdi;*.vhd;*.vhdx;*.vmdk;*.dd;*.img;*.raw|%s|*.*", Txt(Main, 4), Txt(Main, 5)), kImageFilter);
}

// The number is tested before it indexes the list, so callers may pass a selected row or a cluster
// list's entry without a check of their own.
bool IsFolderEntry(int n) { return !Files.IsWrongNumber(n) && Files.List[size_t(n)].FileInfo.blnFolder; }
}  // namespace

// ---------------------------------------------------------------------------
// Analysis

void TfMain::Analyse(int FileIndex, bool IsReopen, bool CanSelectNode, bool CanExpandNode, int Node) {
    // Runs in stages: find the node, decide whether it needs analysing, refuse a drive that cannot
    // be read, then take one of three ways: the partition-recovery wizard, a deep analysis after a
    // prompt, or an ordinary AnalyseNode. A Node of 0 means that the caller knows only the file
    // entry. Exceptions end here and are noted, so callers see no failure.
    try {
        if (!Tree()) return;
        if (!Node) {
            // A child of the selected node is preferred, so that opening a row goes down from the
            // folder on show; NodeOfFile is asked when no child carries this entry.
            if (const int sel = SelectedNode())
                for (int c : Tree()->Children(sel))
                    if (Tree()->Data(c) == FileIndex) {
                        Node = c;
                        break;
                    }
            if (!Node) Node = Folders.NodeOfFile(FileIndex);
            if (!Node) return;
        }
        if (!Tree()->Exists(Node) || !IsFolderEntry(FileIndex)) return;
        // A drive whose analysis was stopped is opened as one never opened: it is analysed.
        const int rootOf = Files.IsRootDir(FileIndex) ? Files.List[size_t(FileIndex)].FileInfo.aDriveNumber : -1;
        // This is a lambda because it is asked twice, before the analysis and after it, and the
        // run in between can change AnalyseStopped. An entry that is no root directory has rootOf
        // -1 and so does not count as a stopped drive.
        const auto stoppedDrive = [rootOf] { return !Drives.IsWrongNumber(rootOf) && Drives.List[size_t(rootOf)].AnalyseStopped; };
        if (IsReopen || Folders.NodeCanBeAnalysed(Node) || (!IsAnalysing && stoppedDrive())) {
            const int D = Files.List[size_t(FileIndex)].FileInfo.aDriveNumber;
            // These three refusals come before Drives.Current is set, so a drive that is turned
            // down does not become the current one.
            if (Drives.IsFloppy(D) && !Drives.IsDiskIn(D, true)) return;
            if (Drives.RefusedAsNotAnswering(D)) return;
            if (MediumChangedOnOpen(D)) return;
            // The sector reader takes the image record of the current drive.
            if (!Drives.IsWrongNumber(D)) Drives.Current = D;
            // Partition-recovery mode: the partition-recovery wizard analyses the drive.
            if (PartRecMode && Launchers.PartRecMaster && !Files.IsDeepAnalyse(FileIndex)) {
                // The wizard can change the tree while it is open, so the node is looked up again
                // before each use.
                if (ShowPartRecMaster(Node)) {
                    if (CanSelectNode && Tree()->Exists(Node)) SelectNode(Node);
                    if (CanExpandNode && Tree()->Exists(Node)) Tree()->Expand(Node);
                }
                CheckWhereBar(true);
                return;
            }
            if (Files.IsDeepAnalyse(FileIndex) || Drives.IsPhysical(D)) {
                bool ok = false;
                // The flag is up just while the question stands. The catch below swallows a
                // failure, so the line that lowers the flag is reached in that case too.
                FDeepPromptShowing = true;
                try {
                    ok = OnAskDeepAnalyse ? OnAskDeepAnalyse() : DeepAnalyseMessage()->exec() == QDialog::Accepted;
                } catch (...) {
                    // The question could not be asked: the deep analysis does not start and nothing changes.
                }
                FDeepPromptShowing = false;
                if (!ok) return;
                // The placeholder goes before real nodes can come. The node is selected before the
                // run starts because OnFileAdded shows a find only if its parent is the folder
                // selected in the tree.
                Folders.DeleteNil(Node);
                SelectNode(Node);
                ChangeAnalysingStatus(D, true);
                // The dialog's choice of file types filters this one run. The filter is removed
                // after the catch, so a failed run does not leave it behind for the next.
                AllFS.OnCanFileBeAdded = [](const std::string& ext) { return DeepAnalyseMessage()->CanFileBeAdded(ext); };
                try {
                    // The deep analysis the user asked for, its progress in the status bar.
                    const TUserCommand command;
                    DeepAnalyseDrive(D);
                } catch (...) {
                    NoteCaughtException("deep analysis");
                }
                AllFS.OnCanFileBeAdded = nullptr;
                ChangeAnalysingStatus(D, false);
                // A drive that could not be read (the user was told why) stays one to open; so
                // does one whose search was stopped before it found anything.
                if (!Drives.IsWrongNumber(D) && Drives.List[size_t(D)].DeepAnalysed != aiFull && Tree()->Exists(Node)) {
                    // A drive with no result at all loses its child nodes, except for the
                    // signature-search folder, which keeps them. A node left without children gets
                    // its placeholder back, so that it can be opened again.
                    const bool unread = Drives.List[size_t(D)].DeepAnalysed == aiNone;
                    if (unread && !Files.IsDeepAnalyse(FileIndex)) Tree()->DeleteChildren(Node);
                    if (Tree()->ChildCount(Node) == 0) Folders.AddNil(Node);
                }
                CheckWhereBar(true);
                return;
            }
            // An already selected node would not bring a new list by being selected again, so its
            // list is refreshed directly; another node is selected if the caller allows it.
            if (Folders.AnalyseNode(Node, true)) {
                if (Node == SelectedNode()) RefreshFileList(-1);
                else if (CanSelectNode) SelectNode(Node);
                // A stopped analysis leaves the drive closed, to be opened (analysed) again.
                if (Tree()->Exists(Node) && stoppedDrive()) Tree()->Expand(Node, false);
                else if (CanExpandNode && Tree()->Exists(Node)) Tree()->Expand(Node);
            }
        } else if (Tree()->Parent(Node) && FileIndex >= 0) {
            // Nothing needs analysing here: the folder's results are known, so it is just shown
            // and its child nodes are filled in.
            if (CanSelectNode) SelectNode(Node);
            Folders.FillNodes(Node, true);
        }
        CheckWhereBar(true);
    } catch (...) {
        NoteCaughtException("deep analysis");
    }
}

// Returns true when the caller must give up opening the drive. An Unknown state counts as
// unchanged, so a drive whose medium cannot be told apart still opens.
bool TfMain::MediumChangedOnOpen(int D) {
    TDrives::TMediumState state = TDrives::TMediumState::Unknown;
    {
        // The device is read at the user's word, its events handled meanwhile.
        const TUserCommand command;
        // The inner block ends the user command as soon as the medium is read, so it does not stay
        // in force during the message below.
        state = Drives.MediumNow(D, ProcessMessages);
    }
    if (state != TDrives::TMediumState::Changed) return false;
    // The text is made before the rescan is asked for, while D still stands for the drive the user
    // opened.
    const std::string why = MediumChangedText(D);
    RescanDrivesSoon();
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, why);
    return true;
}

void TfMain::ShowAnalyseProgress(int aDriveNumber) {
    TfAnalyseProgress* w = AnalyseProgressWindow();
    w->aDriveNumber = aDriveNumber;
    QPointer<TfAnalyseProgress> pw(w);
    // Progress goes to the window while it is open and back to the status bar afterwards. Both
    // handlers hold a QPointer, so a progress call that comes after the widget is destroyed does
    // nothing.
    OnAnalyseProgress = [pw](double f) {
        if (pw) pw->SetAnalyseProgress(f);
    };
    tmrAnalyseHint.stop();
    w->ChangeColors(IsVistaColors);
    try {
        w->exec();
    } catch (...) {
        NoteCaughtException("analysis progress");
    }
    // This stands after the catch so that the status bar gets its progress back even if showing
    // the window failed.
    QPointer<TfrStatusBar> bar(frStatusBar);
    OnAnalyseProgress = [bar](double f) {
        if (bar) bar->SetAnalyseProgress(f);
    };
}

namespace {
void UpdateHintTimer(TfMain* f) {
    // StartIfInactive leaves a running timer alone, so repeated status changes do not keep pushing
    // its next tick away. The progress window shows its own figures, hence no hints beside it.
    if ((IsAnalysing || IsSearching) && !IsRecovering && !f->IsAnalyseProgressShowing()) StartIfInactive(f->tmrAnalyseHint);
    else f->tmrAnalyseHint.stop();
}
}  // namespace

void TfMain::ChangeHint() {
    if (!frStatusBar) return;
    try {
        THintContext c;
        c.FileList = FileListFrame;
        const int node = SelectedNode();
        // Without a selected node the node fields keep their defaults, and the description rests
        // on the list and the search text alone.
        if (node) {
            c.NodeNumber = NodeData(node);
            c.NodeText = Tree()->Text(node);
            c.NodeChildCount = Tree()->ChildCount(node);
            c.NodeDeleted = SelectedTreeNodeDeleted();
        }
        if (OnGetFindText) c.SearchingText = OnGetFindText();
        frStatusBar->ChangeHint(c);
    } catch (...) {
        NoteCaughtException("status bar");
    }
}

void TfMain::UpdateStatusIcon() {
    // During an analysis or a recovery the icon belongs to the drive being worked on, so a change
    // of selection must not replace it.
    if (!frStatusBar || IsAnalysing || IsRecovering) return;
    const int node = SelectedNode();
    if (ViewCategory == vcSearchResults) {
        frStatusBar->ShowSearch(node ? Tree()->ImageIndex(node) : IconFolder, IsSearching);
        return;
    }
    int icon = -1;
    const int row = SelectedRow();
    // A selected row goes before the tree's node. If the row is not among the shown items the icon
    // stays -1 and the node's icon is not used instead.
    if (row >= 0 && FileListFrame) {
        for (const TShownItem& i : FileListFrame->ShownItems)
            if (i.FileNumber == row) {
                icon = i.ImageIndex;
                break;
            }
    } else if (node) {
        icon = Tree()->ImageIndex(node);
    }
    frStatusBar->ChangeIcon(icon);
    ProcessMessages();
}

void TfMain::ChangeAnalysingStatus(int aDriveNumber, bool Status) {
    // The flag is set first because the hint timer, the actions and the hint below all read it. It
    // can be cleared twice for one run: by the stop command and again by Analyse when the deep
    // analysis returns.
    IsAnalysing = Status;
    // No count is ever -1, so the next tick of the hint timer sees a difference and writes the
    // description even for a count of 0.
    FLastHintCount = -1;
    if (Status) {
        Files.FoundCount = 0;
        Folders.FoundCount = 0;
    } else if (!IsMasterShowing()) {
        RefreshFileList(-1);
    }
    if (!IsMasterShowing()) {
        UpdateHintTimer(this);
        if (frStatusBar) {
            if (Status) frStatusBar->StartAnalyse(Drives.IsWrongNumber(aDriveNumber) ? -1 : Drives.List[size_t(aDriveNumber)].DriveIcon);
            else frStatusBar->StopAnalyse();
        }
        CheckActionsEnabled();
        ChangeHint();
        if (!IsAnalysing && !IsSearching) UpdateStatusIcon();
    }
    ProcessMessages();
}

void TfMain::ChangeRecoveringStatus(bool Status) {
    // While the wizard is showing, the call changes nothing, IsRecovering included.
    if (IsMasterShowing()) return;
    IsRecovering = Status;
    if (Status && frStatusBar && !Drives.IsWrongNumber(Drives.Current))
        frStatusBar->ChangeIcon(Drives.List[size_t(Drives.Current)].DriveIcon);
    UpdateHintTimer(this);
    CheckActionsEnabled();
    ChangeHint();
    if (!IsRecovering && !IsSearching) UpdateStatusIcon();
    ProcessMessages();
}

void TfMain::ChangeSearchingStatus(bool Status) {
    // This flag is also what stops a search: FindFiles tests it after handling events, so clearing
    // it here ends the walk.
    IsSearching = Status;
    FLastHintCount = -1;
    actFindFile->setText(QString::fromStdString(Status ? FormText(Menu, 20, kStopSearch) : FormText(Menu, 18, kFindFile)));
    if (!Txt(Menu, Status ? 21 : 19).empty()) actFindFile->setToolTip(QString::fromStdString(Txt(Menu, Status ? 21 : 19)));
    // The category is tested as well, so that the end of a search still redraws the panel while
    // its results are on show.
    if (frStatusBar && (IsSearching || ViewCategory == vcSearchResults)) {
        const int node = SelectedNode();
        frStatusBar->ShowSearch(node ? Tree()->ImageIndex(node) : IconFolder, IsSearching);
    }
    UpdateHintTimer(this);
    CheckActionsEnabled();
    if (frStatusBar) frStatusBar->CheckPanelsVisible();
    ChangeHint();
}

void TfMain::tmrAnalyseHintTimer() {
    if (!frStatusBar) return;
    // The description is written again, with the new count, only when the count changed:
    // the rest of it stays as the run's description has it.
    const int count = IsSearching ? FindRows : Files.FoundCount;
    if (count == FLastHintCount) return;
    FLastHintCount = count;
    if (IsSearching) {
        const std::string text = OnGetFindText ? Trim(OnGetFindText()) : std::string();
        frStatusBar->SetInfoText(QString::fromStdString(text.empty() ? Txt(StatusBar, 4) : Fmt(Txt(StatusBar, 5), text)));
        frStatusBar->AddInfo(Fmt(FormText(StatusBar, 8, kFoundRows), FormatNumber(count)));
    } else if (IsAnalysing && count > 0) {
        ChangeHint();
    }
}

void TfMain::OnFileAdded(int FileNumber) {
    try {
        // The single-pass loop lets each break skip the display alone: the wizard's callback below
        // it still gets the file, also after an exception.
        do {
            if (Files.IsWrongNumber(FileNumber) || !Tree()) break;
            const TFile& f = Files.List[size_t(FileNumber)];
            if (!f.FileInfo.aDeepAnalyse || IsMasterShowing() || ViewCategory != vcFiles) break;
            const int shown = NodeData(SelectedNode());
            if (Files.IsWrongNumber(shown)) break;
            const TFileInfo& si = Files.List[size_t(shown)].FileInfo;
            // The find belongs to the shown folder if both lie on the same drive and the folder's
            // first cluster is the find's parent cluster.
            if (si.aDriveNumber != f.FileInfo.aDriveNumber || si.FirstCluster != f.ParentCluster) break;
            if (TFiles::IsDeepAnalyse(si)) {
                if (FileListFrame) FileListFrame->AddFileToList(FileNumber, ShowExisting, ShowDeleted, true, -1);
            } else {
                // The first find since the last refresh starts the clock; later ones leave it.
                StartIfInactive(tmrContentAnalyseRefresh);
            }
        } while (false);
    } catch (...) {
        NoteCaughtException("showing carved file " + std::to_string(FileNumber));
    }
    if (Launchers.WizardFileAdded) Launchers.WizardFileAdded(FileNumber);
}

// ---------------------------------------------------------------------------
// Actions

void TfMain::actOpenExecute() {
    const int row = SelectedRow();
    if (!IsFolderEntry(row)) return;
    if (ViewCategory == vcSearchResults) {
        std::string path = GetFullFilePath(Files.List[size_t(row)]);
        if (path.empty() || path.back() != PathSeparator) path += PathSeparator;
        GoToFolder(row, path + Files.List[size_t(row)].FileInfo.strName);
        return;
    }
    const int node = SelectedNode();
    // The selected node's children are filled first, because Analyse gets no node here and looks
    // for the row's entry among them.
    if (node && Tree()->Parent(node) && NodeData(node) >= 0) Folders.FillNodes(node, true);
    Analyse(row, false, true, false, 0);
}

void TfMain::actReopenExecute() {
    if (IsAnalysing) return;
    const int row = SelectedRow();
    if (IsFolderEntry(row)) Analyse(row, true, true, false, 0);
    else acttvFoldersReopenExecute();
}

void TfMain::acttvFoldersReopenExecute() {
    const int node = SelectedNode();
    const int data = NodeData(node);
    if (IsAnalysing || Files.IsWrongNumber(data)) return;
    // The node is already selected, so it is not selected again; its present open or closed state
    // decides whether it is expanded after the analysis.
    Analyse(data, true, false, tvFolders->isExpanded(FolderTreeModel->IndexOfNode(node)), node);
}

void TfMain::actStopAnalyseExecute() {
    // The status bar's clock stands still while the question is open and goes on whatever the
    // answer is.
    if (frStatusBar) frStatusBar->TimePause();
    const bool stop = Prompt(TPromptKind::Question, TPromptButtons::OkCancel, Txt(e_Message, 4)) == TPromptResult::Ok;
    if (frStatusBar) frStatusBar->TimeContinue();
    if (!stop) return;
    ChangeAnalysingStatus(Drives.Current, false);
    ProcessMessages();
}

void TfMain::actMasterExecute() {
    ShowMaster();
    CheckWhereBar(true);
    CheckActionsEnabled();
}

bool TfMain::ListSelectionIsChosen() const {
    const int count = SelectedRowCount();
    // A single row that navigation selected is not the user's choice. With FNavigationRow at 12,
    // row 12 alone gives false and rows 12 and 13 give true; once OnRowsChosen has set it to -1,
    // row 12 alone gives true as well.
    return count > 0 && !(count == 1 && FNavigationRow >= 0 && SelectedRow() == FNavigationRow);
}

void TfMain::actRecoveryExecute() {
    // Rows chosen in the list are what is saved; without any, the folder the tree shows.
    StartRecovery(ListSelectionIsChosen() ? rsFiles : rsFolders);
}

void TfMain::acttvFoldersRecoveryExecute() { StartRecovery(rsFolders); }

void TfMain::actAddToRecoveryListExecute() {
    if (Launchers.AddToRecoveryList && FileListFrame) Launchers.AddToRecoveryList(FileListFrame->SelectedFileNumbers());
}

void TfMain::actRecoveryFromListExecute() { StartRecovery(rsRecoveryList); }

void TfMain::StartRecovery(TRecoverySender Sender) {
    // A disk whose partition-recovery scan found volumes is saved whole: every row the list
    // shows for it (each found volume, and the files its contents search found), chosen in
    // the list so that the user sees what goes.
    if (Sender == rsFolders && ViewCategory == vcSubDrives && FileListFrame && !FileListFrame->ShownItems.empty()) {
        FileListFrame->ActiveView()->selectAll();
        Sender = rsFiles;
    }
    // The status brackets the wizard: the catch lets the closing call run after a failure too, so
    // the form does not stay in its recovering state.
    ChangeRecoveringStatus(true);
    try {
        StartRecoveryMaster(Sender);
    } catch (...) {
        NoteCaughtException("recovery");
    }
    ChangeRecoveringStatus(false);
    CheckActionsEnabled();
}

void TfMain::actSaveAnalysisInfoExecute() {
    const QString proposed = QString::fromStdString(TSaveAnalysisInfo::GetDefaultFileName("dai"));
    QString name = QFileDialog::getSaveFileName(this, QString(), proposed, DialogFilter(Txt(s_SaveAnalysisInfo, 2), kDaiFilter));
    if (name.isEmpty()) return;
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".dai");
    SaveAnalysisInfo.Save(name.toStdString(), false);
}

void TfMain::actLoadAnalysisInfoExecute() {
    const QString name = QFileDialog::getOpenFileName(this, QString(), QString(), DialogFilter(Txt(s_SaveAnalysisInfo, 3), kDaiFilter));
    if (name.isEmpty()) return;
    SaveAnalysisInfo.Load(name.toStdString(), false);
    CheckActionsEnabled();
}

void TfMain::actMountImageExecute() {
    MountImages(QFileDialog::getOpenFileNames(this, QString(), QString(), ImageFilter()));
}

void TfMain::MountImages(const QStringList& Names) {
    for (const QString& f : Names)
        if (!f.isEmpty()) MountImageFile(f.toStdString());
}

bool TfMain::MountImageFile(const std::string& Path) {
    // Mounting reads the image's tables at the user's word (the menu, a file dropped, a
    // command handed over), on this thread.
    const TUserCommand command;
    if (!Drives.Mount(Path)) return false;
    // The new image is the last drive at this moment, so its number must be taken before its
    // partitions are added. With four drives before, the image is 4 and the loop below reads from
    // 4 to the end.
    const int image = Drives.Count() - 1;
    // A whole disk's partitions and unallocated areas stand under it; the image itself
    // stays the chosen row, not the last area listed.
    Drives.AddImagePartitions(image);
    // What the views tell of each drive is read now, with the mounting, never by a view.
    for (int d = image; d < Drives.Count(); ++d) Drives.GetInfo(d, false, false, false);
    RefreshDriveViews();
    // The views are rebuilt before this call, so that the image has a row to be chosen.
    OnShowMounted(image);
    return true;
}

std::vector<int> TfMain::SelectedDrives() const {
    std::vector<int> out;
    if (!FileListFrame) return out;
    for (int n : FileListFrame->SelectedFileNumbers())
        if (Files.IsRootDir(n)) out.push_back(Files.List[size_t(n)].FileInfo.aDriveNumber);
    return out;
}

void TfMain::UnmountImages(bool Virtual) {
    const auto fits = [Virtual](int d) { return Virtual ? Drives.IsVirtual(d) : Drives.IsMounted(d); };
    // The numbers are gathered in full before anything is closed, since closing removes drives
    // from the list they index. In the drive list the selected rows count, elsewhere the current
    // drive.
    std::vector<int> numbers;
    if (ViewCategory == vcDrives) {
        for (int d : SelectedDrives())
            if (fits(d)) numbers.push_back(d);
    } else if (!Drives.IsWrongNumber(Drives.Current) && fits(Drives.Current)) {
        numbers.push_back(Drives.Current);
    }
    if (numbers.empty()) return;
    try {
        if (Virtual) Drives.CloseVirtuals(numbers);
        else Drives.UnmountImages(numbers);
    } catch (...) {
        NoteCaughtException("closing disk images");
    }
    // The views follow the drives that went as each of their deletions tells them.
}

// ---------------------------------------------------------------------------
// Find file

void TfMain::actFindFileExecute() {
    // One action starts and stops the search, so a call during a search is the stop command.
    if (IsSearching) {
        ChangeSearchingStatus(false);
        return;
    }
    if (!OnShowFindDialog || !OnIsFileFind) return;
    if (frStatusBar) frStatusBar->TimePause();
    bool ok = false;
    try {
        ok = OnShowFindDialog();
    } catch (...) {
        NoteCaughtException("find dialog");
    }
    if (frStatusBar) frStatusBar->TimeContinue();
    if (!ok || Files.Count() == 0) return;
    FindFiles();
}

int TfMain::FindFiles() {
    // The count is zeroed before the search is announced, because the hint timer reads FindRows as
    // soon as IsSearching is set.
    FindRows = 0;
    ChangeSearchingStatus(true);
    try {
        if (FileListFrame) FileListFrame->Clear();
        ViewCategory = vcSearchResults;
        if (FileListFrame) FileListFrame->ChangeViewCategory(vcSearchResults);
        const int node = SelectedNode();
        if (cbPath) {
            // Signals are blocked so that putting the search entry into the path box is not taken
            // for the user choosing a path.
            const QSignalBlocker b(cbPath);
            cbPath->insertItem(0, IconOfIndex(IconSearch),
                               QString::fromStdString(Fmt(FormText(Main, 3, kSearchIn), LtrRunText(GetNodePath(node, false)))), 0);
            cbPath->setCurrentIndex(0);
        }
        if (frFileList) frFileList->setFocus();

        // Found folder trees can name their own ancestors: every folder is walked once.
        std::deque<std::vector<int64_t>> queue;
        std::set<std::pair<int, int64_t>> visited;
        auto enqueue = [&](int64_t n) {
            if (!IsFolderEntry(int(n))) return;
            const TFileInfo& fi = Files.List[size_t(n)].FileInfo;
            // A folder is known by its drive and first cluster, so a second entry that leads to
            // the same folder is not walked again. Without this, a folder that contains its own
            // ancestor would keep the search going forever.
            if (!visited.insert({fi.aDriveNumber, fi.FirstCluster}).second) return;
            std::vector<int64_t> kids = Drives.GetParentClusters(fi.aDriveNumber, fi.FirstCluster);
            // Each queue element is the child list of one folder, which makes the walk go level by
            // level. Empty folders add nothing.
            if (!kids.empty()) queue.push_back(std::move(kids));
            ProcessMessages();
        };
        const int data = NodeData(node);
        // A selected folder limits the search to what lies below it; the folder itself is not
        // matched. Otherwise the walk starts from each root directory whose parent is
        // fcUnselected.
        if (data >= 0 && !Files.IsUnselected(data)) {
            enqueue(data);
        } else {
            for (int i = 0; i < Files.Count(); ++i)
                if (Files.IsRootDir(i) && Files.List[size_t(i)].ParentCluster == fcUnselected) enqueue(i);
        }
        while (!queue.empty() && IsSearching) {
            const std::vector<int64_t> list = queue.front();
            for (int64_t n : list) {
                if (Files.IsWrongNumber(n)) continue;
                // Folders are matched like files, and afterwards enqueue takes in the folders and
                // ignores the rest.
                if (OnIsFileFind(Files.List[size_t(n)].FileInfo)) {
                    if (FileListFrame) FileListFrame->AddFileToList(int(n), ShowExisting, ShowDeleted, true, -1);
                    ++FindRows;
                }
                ProcessMessages();
                // The events just handled may have included the stop command, so the flag is
                // tested before another folder is read.
                if (!IsSearching) break;
                enqueue(n);
            }
            // enqueue adds at the back, so the front is still the list just walked.
            if (!queue.empty()) queue.pop_front();
            ProcessMessages();
        }
    } catch (...) {
        NoteCaughtException("search");
    }
    // The count is copied because the message box below handles events, and another search could
    // change FindRows before the return.
    const int rows = FindRows;
    // IsSearching still being set means that the user did not stop the search, so the message
    // about no matches is not shown for one broken off.
    if (IsSearching && rows == 0) {
        ChangeSearchingStatus(false);
        const int node = SelectedNode();
        const std::string text = OnGetFindText ? OnGetFindText() : std::string();
        Prompt(TPromptKind::Information, TPromptButtons::Ok,
               Fmt(FormText(Message, 0, kNotFound), QString::fromStdString(text).trimmed().toStdString()),
               Fmt(FormText(Message, 1, kNotFoundCaption), node ? Tree()->Text(node) : std::string()));
    } else {
        ChangeSearchingStatus(false);
    }
    return rows;
}
