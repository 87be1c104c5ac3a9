// The main form's folder tree: drives entering and leaving the drive list become nodes of
// the folder model, selecting a node fills the file list (one fill at a time, the last
// selection wins), expanding a node never opened analyses it first, and the back, forward,
// up and down navigation and the path box follow the selection.
#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "gui/uHelp.h"
#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "gui/uFolderTreeModel.h"
#include "gui/uListViews.h"
#include "gui/uTextOrder.h"
#include "common/uFunctions.h"
#include "common/uMessagesHold.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "engine/e_uAllFS.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uFolders.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uAnalyseProgress.h"
#include "preview/uPreview.h"
#include "preview/uPreview_main.h"
#include "mainwindow/uFileList.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uPrognosisReads.h"
#include "mainwindow/uNavigate.h"
#include "mainwindow/uStatusBar.h"
#include "engine/e_uFailures.h"

namespace {
const char* const kStopForOtherDrive = "An analysis is running. Do you want to stop it?";
const char* const kGoEmpty = "Go";
const char* const kGoTo = "Go to \"%s\"";

TFolderTree& FT() { return *Folders.FolderTreeView; }
bool HaveTree() { return Folders.FolderTreeView != nullptr; }

// The mounted image that the mounted drive d belongs to: itself for an image, the whole
// disk's image for one of its partitions or unallocated areas; -1 for any other drive.
int MountedImageOf(int d) {
    if (Drives.IsWrongNumber(d) || !Drives.IsMounted(d)) return -1;
    if (Drives.IsPhysical(d)) return d;
    for (int i = 0; i < Drives.Count(); ++i)
        if (Drives.IsMounted(i) && Drives.IsPhysical(i) && Drives.List[size_t(i)].Drive == Drives.List[size_t(d)].Drive) return i;
    return d;
}

// Set while the form itself moves the selection back; the change handler ignores it.
bool gReselecting = false;
// Set while the engine expands or collapses a node.
bool gEngineExpand = false;

}  // namespace

// ---------------------------------------------------------------------------
// Wiring

void TfMain::BindTree() {
    // Below a group, drives sort as the file list and the wizard's drive list sort them; every
    // other name below the top level by the language's order.
    FolderTreeModel->Tree().OnCompare = [](const TFolderTree& tree, int a, int b) {
        const TFolderTree::TNode* na = tree.Get(a);
        const TFolderTree::TNode* nb = tree.Get(b);
        if (!na || !nb || na->Parent == 0) return TFolderTree::DefaultCompare(tree, a, b);
        if (!Files.IsWrongNumber(na->Data) && !Files.IsWrongNumber(nb->Data)) {
            const TFile& fa = Files.List[size_t(na->Data)];
            const TFile& fb = Files.List[size_t(nb->Data)];
            // Below Mounted Images each image comes first and its partitions and unallocated
            // areas after it, whatever the language names them; the images by their names.
            const int ia = TFiles::IsRootDir(fa.FileInfo) ? MountedImageOf(fa.FileInfo.aDriveNumber) : -1;
            const int ib = TFiles::IsRootDir(fb.FileInfo) ? MountedImageOf(fb.FileInfo.aDriveNumber) : -1;
            if (ia >= 0 && ib >= 0 && tree.Data(na->Parent) == ndMountedPartitions && na->Parent == nb->Parent) {
                if (ia != ib) {
                    if (const int c = CompareDriveNames(Drives, ia, ib)) return c;
                    return ia < ib ? -1 : 1;
                }
                const bool aImage = fa.FileInfo.aDriveNumber == ia, bImage = fb.FileInfo.aDriveNumber == ib;
                if (aImage != bImage) return aImage ? -1 : 1;
            }
            // Drives as every list of drives orders them: disks as numbered.
            if (TFiles::IsRootDir(fa.FileInfo) && TFiles::IsRootDir(fb.FileInfo) &&
                !Drives.IsWrongNumber(fa.FileInfo.aDriveNumber) && !Drives.IsWrongNumber(fb.FileInfo.aDriveNumber))
                return CompareDriveNames(Drives, fa.FileInfo.aDriveNumber, fb.FileInfo.aDriveNumber);
            // Lost-and-found folders keep the order of their clusters.
            if (fa.ParentCluster == fcLostAndFound && fb.ParentCluster == fcLostAndFound)
                return TFolderTree::DefaultCompare(tree, a, b);
        }
        return CompareTexts(na->Text, nb->Text);
    };
    tvFolders->setModel(FolderTreeModel);
    tvFolders->setUniformRowHeights(true);
    tvFolders->viewport()->installEventFilter(this);
    tvFolders->installEventFilter(this);

    connect(FolderTreeModel, &TFolderTreeModel::expandRequested, this, [this](const QModelIndex& i, bool expand) {
        if (!i.isValid()) return;
        gEngineExpand = true;
        tvFolders->setExpanded(i, expand);
        gEngineExpand = false;
    });
    connect(FolderTreeModel, &TFolderTreeModel::selectRequested, this, [this](const QModelIndex& i) {
        if (i.isValid()) tvFolders->setCurrentIndex(i);
    });
    connect(tvFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (gReselecting || !current.isValid()) return;
                // Spacer lines are never selected: the keyboard moves on past them, anything
                // else leaves the selection where it was.
                const int data = current.data(TFolderTreeModel::NodeDataRole).toInt();
                if (data == ndSeparator || data == ndPlaceholder) {
                    QModelIndex to = previous;
                    if (IsLastKey && previous.isValid()) {
                        const bool above = tvFolders->visualRect(current).top() < tvFolders->visualRect(previous).top();
                        to = above ? tvFolders->indexAbove(current) : tvFolders->indexBelow(current);
                    }
                    gReselecting = true;
                    tvFolders->setCurrentIndex(to);
                    gReselecting = false;
                    if (to.isValid() && to != previous) OntvFoldersChange(true);
                    return;
                }
                OntvFoldersChange(true);
            });
    connect(tvFolders, &QTreeView::expanded, this, &TfMain::tvFoldersExpanded);
    connect(tvFolders, &QTreeView::collapsed, this, [this](const QModelIndex&) { CanExpand = false; });

    // The tree's menu opens over a node, which is selected first; never over a spacer line.
    connect(tvFolders, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex at = tvFolders->indexAt(p);
        const int data = at.data(TFolderTreeModel::NodeDataRole).toInt();
        if (!at.isValid() || data == ndSeparator || data == ndPlaceholder) return;
        tvFolders->setCurrentIndex(at);
        CheckActionsEnabled();
        // Expand or Collapse, by the node's state; only a node with children can do either.
        const bool expanded = tvFolders->isExpanded(at);
        actExpand->setEnabled(tvFolders->model()->rowCount(at) > 0);
        actExpand->setText(QString::fromStdString(FormText(Main, expanded ? 1 : 0, expanded ? "Collapse" : "Expand")));
        PopupMenuRightToLeft(tvFolders, pmFolders, p);
    });
    connect(&tmrtvFoldersChanged, &QTimer::timeout, this, &TfMain::tmrtvFoldersChangedTimer);
}

void TfMain::UnbindTree() {
    if (FolderTreeModel) FolderTreeModel->Tree().OnCompare = nullptr;
}

void TfMain::BindNavigation() {
    connect(&tmrPopup, &QTimer::timeout, this, [this] { IspmNavigateShowing = false; });
    if (miNavigate) miNavigate->addSeparator();
    // The path box and Go.
    cbPath->setInsertPolicy(QComboBox::NoInsert);
    cbPath->installEventFilter(this);
    if (cbPath->lineEdit()) cbPath->lineEdit()->installEventFilter(this);
    // The folders visited before whose paths begin as the typed text does are offered in a
    // list under the box, matched in their letter case as paths are; the typed text is never
    // completed by itself. A path chosen from the list is gone to (as one chosen from the
    // box's own list); Enter with none chosen goes to the path as typed.
    if (QCompleter* c = cbPath->completer()) {
        c->setCompletionMode(QCompleter::PopupCompletion);
        c->setCaseSensitivity(Qt::CaseSensitive);
        // After the completer's own filter: this one is asked first.
        c->popup()->installEventFilter(this);
    }
    connect(cbPath, &QComboBox::activated, this, &TfMain::cbPathClick);
    // Go's hint names the path the box shows, also one the program puts there (with the box's
    // own signals blocked, its line edit still tells).
    if (cbPath->lineEdit()) connect(cbPath->lineEdit(), &QLineEdit::textChanged, this, [this] { SetNavigateGoButton(); });
    else connect(cbPath, &QComboBox::editTextChanged, this, [this] { SetNavigateGoButton(); });
    ClearNavigateHistory();
}

int TfMain::SelectedNode() const {
    if (!tvFolders || !FolderTreeModel || tvFolders->model() != FolderTreeModel) return 0;
    const int n = TFolderTreeModel::NodeOfIndex(tvFolders->currentIndex());
    return HaveTree() && FT().Exists(n) ? n : 0;
}

void TfMain::SelectNode(int Node) {
    if (!FolderTreeModel) return;
    const QModelIndex i = FolderTreeModel->IndexOfNode(Node);
    if (!i.isValid()) return;
    tvFolders->setCurrentIndex(i);
    tvFolders->scrollTo(i);
}

int TfMain::NodeData(int Node) const { return HaveTree() && FT().Exists(Node) ? FT().Data(Node) : ndSeparator; }

// ---------------------------------------------------------------------------
// Filling the file list for the selected node

void TfMain::OntvFoldersChange(bool CanShowErrorMessage) {
    if (FLoading || Drives.IsUpdating || IsAnalyseProgressShowing() || IsMasterShowing() || FDeepPromptShowing) {
        IsFunctionWorking = false;
        return;
    }
    if (IsFunctionWorking) {
        CanBeTerminated = true;
        tmrtvFoldersChangedCount = 0;
        StartIfInactive(tmrtvFoldersChanged);
        return;
    }
    IsFunctionWorking = true;
    CanBeTerminated = false;
    struct TDone {
        TfMain* f;
        ~TDone() { f->IsFunctionWorking = false; }
    } done{this};
    try {
        int node = SelectedNode();
        if (!node) {
            CheckActionsEnabled();
            return;
        }
        const int N = NodeData(node);
        const bool isGroup = N < 0;
        const int entryDrive = Files.IsWrongNumber(N) ? -1 : Files.List[size_t(N)].FileInfo.aDriveNumber;

        if (CanShowErrorMessage && !IsMasterShowing() && IsAnalysing && (isGroup || entryDrive != Drives.Current)) {
            if (frStatusBar) frStatusBar->TimePause();
            if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, FormText(Message, 2, kStopForOtherDrive)) !=
                TPromptResult::Ok) {
                if (frStatusBar) frStatusBar->TimeContinue();
                gReselecting = true;
                if (SelectedFolder && FT().Exists(SelectedFolder)) SelectNode(SelectedFolder);
                gReselecting = false;
                return;
            }
            if (frStatusBar) frStatusBar->TimeContinue();
            ChangeAnalysingStatus(Drives.Current, false);
            ProcessMessages();
        }
        if (IsSearching) {
            ChangeSearchingStatus(false);
            ProcessMessages();
        }
        if (!isGroup && entryDrive >= 0) Drives.Current = entryDrive;

        node = SelectedNode();
        if (!node) {
            // The node went meanwhile: the path box shows no path, the list stays.
            if (cbPath) {
                const QSignalBlocker b(cbPath);
                cbPath->setCurrentIndex(-1);
                cbPath->setEditText(QString());
            }
            CheckActionsEnabled();
            return;
        }
        UpdatePathBox();
        ProcessMessages();
        if (CanBeTerminated) return;

        int rowToSelect = -1;
        const bool folderChanged = node != SelectedFolder;
        if (folderChanged) {
            rowToSelect = SelectedFolder && FT().Exists(SelectedFolder) ? NodeData(SelectedFolder) : -1;
            SelectedFolder = node;
        }
        SaveNodeToHistory(SelectedFolder);
        ProcessMessages();
        if (CanBeTerminated) return;
        UpdateNavigateButtons();
        tmrContentAnalyseRefresh.stop();
        FileListFrame->Clear();

        const int n = NodeData(SelectedFolder);
        // In partition-recovery mode a drive whose scan found partitions lists them.
        const bool subDrives = PartRecMode && n >= 0 && Files.IsRootDir(n) &&
                               Drives.HasSubDrives(Files.List[size_t(n)].FileInfo.aDriveNumber);
        if (n == ndLibrary) ViewCategory = vcFiles;
        else if (n < 0) ViewCategory = vcDrives;
        else if (subDrives) ViewCategory = vcSubDrives;
        else ViewCategory = vcFiles;
        const bool allDeleted = FT().ImageIndex(SelectedFolder) == GetStockIconIndex(siFolderDeleted) &&
                                GetStockIconIndex(siFolderDeleted) >= 0;
        if (n == ndLibrary) {
            FileListFrame->ChangeViewCategory(vcFiles);
            FileListFrame->AddLibrariesToList();
        } else if (n < 0) {
            // My Computer lists every drive; another group the drives standing under it, as
            // the information panel counts them.
            std::vector<int> own;
            if (n != ndMyComputer)
                for (int child : FT().Children(SelectedFolder))
                    if (FT().Data(child) >= 0) own.push_back(FT().Data(child));
            FileListFrame->ChangeViewCategory(vcDrives);
            FileListFrame->AddDrivesToList(rowToSelect, n == ndMyComputer ? nullptr : &own);
        } else if (subDrives) {
            FileListFrame->ChangeViewCategory(vcSubDrives);
            FileListFrame->AddSubDrivesToList(n, rowToSelect);
        } else {
            FileListFrame->ChangeViewCategory(vcFiles);
            FileListFrame->AddFilesToList(n, rowToSelect, allDeleted, ShowExisting, ShowDeleted);
        }
        // The folder just left stands highlighted; a new folder shown forgets the last one.
        if (rowToSelect >= 0 || folderChanged)
            FNavigationRow = rowToSelect >= 0 && FileListFrame->GetSelected() == rowToSelect ? rowToSelect : -1;
        ++FillCount;
        ProcessMessages();
        if (CanBeTerminated) return;
        CheckActionsEnabled();
        if (!IsAnalysing && !IsRecovering && !IsSearching) ChangeHint();
        UpdateStatusIcon();
    } catch (...) {
        NoteCaughtException("showing the chosen folder");
    }
}

void TfMain::tmrtvFoldersChangedTimer() {
    ++tmrtvFoldersChangedCount;
    if (tmrtvFoldersChangedCount > 20) IsFunctionWorking = false;
    else if (IsFunctionWorking) return;
    tmrtvFoldersChanged.stop();
    OntvFoldersChange(true);
}

void TfMain::tvFoldersExpanded(const QModelIndex& index) {
    if (gEngineExpand || !HaveTree()) return;
    const int node = TFolderTreeModel::NodeOfIndex(index);
    if (!FT().Exists(node)) return;
    if (Folders.NodeCanBeAnalysed(node)) {
        // A node never opened expands only after its analysis.
        gEngineExpand = true;
        tvFolders->collapse(index);
        gEngineExpand = false;
        const int n = NodeData(node);
        const int drive = Files.IsWrongNumber(n) ? -1 : Files.List[size_t(n)].FileInfo.aDriveNumber;
        if (IsAnalysing && drive != Drives.Current) {
            if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, FormText(Message, 2, kStopForOtherDrive)) !=
                TPromptResult::Ok)
                return;
            ChangeAnalysingStatus(Drives.Current, false);
            ProcessMessages();
        }
    }
    // After the view has finished its own expansion.
    QTimer::singleShot(0, this, [this, node] {
        if (HaveTree() && FT().Exists(node)) Analyse(NodeData(node), false, false, true, node);
    });
}

bool TfMain::tvFoldersKeyDown(QKeyEvent* event) {
    IsLastKey = true;
    const int node = SelectedNode();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && node) {
        if (event->modifiers() & Qt::AltModifier) {
            if (actProperties->isEnabled()) actProperties->trigger();
            return true;
        }
        if (ViewCategory == vcSearchResults) OntvFoldersChange(true);
        Analyse(NodeData(node), false, false, false, node);
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        if (IsAnalysing) actStopAnalyseExecute();
        else if (IsSearching) {
            ChangeSearchingStatus(false);
            ProcessMessages();
        }
        return true;
    }
    return false;
}

bool TfMain::eventFilter(QObject* watched, QEvent* event) {
    if (cbPath && cbPath->completer() && watched == cbPath->completer()->popup() && event->type() == QEvent::KeyPress) {
        // Enter in the list of visited paths with none of them chosen: the typed path.
        auto* ke = static_cast<QKeyEvent*>(event);
        QAbstractItemView* list = cbPath->completer()->popup();
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && !list->currentIndex().isValid()) {
            list->hide();
            actRefresh->trigger();
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (tvFolders && watched == tvFolders->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            CanExpand = true;
            IsLastKey = false;
            auto* me = static_cast<QMouseEvent*>(event);
            const QModelIndex at = tvFolders->indexAt(me->position().toPoint());
            // The list of search results gives way to the folder clicked again.
            if (ViewCategory == vcSearchResults && at.isValid() && TFolderTreeModel::NodeOfIndex(at) == SelectedNode())
                RefreshFileList(-1);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QModelIndex at = tvFolders->indexAt(me->position().toPoint());
            if (me->button() == Qt::LeftButton && CanExpand && at.isValid() &&
                TFolderTreeModel::NodeOfIndex(at) == SelectedNode() && !tvFolders->isExpanded(at))
                QTimer::singleShot(0, this, [this, n = SelectedNode()] {
                    if (FolderTreeModel && n == SelectedNode()) tvFolders->expand(FolderTreeModel->IndexOfNode(n));
                });
        }
    } else if (watched == tvFolders && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter || ke->key() == Qt::Key_Escape)
            return tvFoldersKeyDown(ke);
        IsLastKey = true;
    } else if (cbPath && (watched == cbPath || watched == cbPath->lineEdit())) {
        if (event->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
                actRefresh->trigger();
                return true;
            }
            if (ke->key() == Qt::Key_Escape) {
                if (frFileList) frFileList->setFocus();
                return true;
            }
        } else if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
                   static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) {
            // The box's list or completion opened or closed: the keyboard stays in the box.
        } else if (event->type() == QEvent::FocusIn) {
            // Backspace edits the path while the box has the focus. (The box takes the focus
            // for its line edit, which is handed the focus events directly: they are seen
            // here as the box's.)
            actNavigateUp->setShortcut(QKeySequence());
            SetNavigateGoButton();
        } else if (event->type() == QEvent::FocusOut) {
            actNavigateUp->setShortcut(QKeySequence(Qt::Key_Backspace));
            SetNavigateGoButton();
            if (ViewCategory == vcSearchResults) {
                if (cbPath->count() > 0 && cbPath->currentIndex() != 0) cbPath->setCurrentIndex(0);
            } else if (SelectedNode() && cbPath->currentText().toStdString() != GetNodePath(SelectedNode(), false)) {
                UpdatePathBox();
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Drives entering and leaving the drive list

void TfMain::OnDriveAdded(int aDriveNumber) {
    if (!HaveTree() || Drives.IsWrongNumber(aDriveNumber)) return;
    try {
        const bool isSub = Drives.IsSubDrive(aDriveNumber);
        if (FT().Children(0).empty()) {
            Folders.AddDesktop();
            const int lib = Folders.AddLibrary();
            Folders.AddMyDocuments(lib);
            Folders.AddMyMusic(lib);
            Folders.AddMyPictures(lib);
            Folders.AddMyVideo(lib);
            FT().Expand(lib);
        }
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        int parent = 0;
        bool isVolume = false;
        if (isSub) parent = Folders.GetSubDriveParentNode(aDriveNumber);
        else if (Drives.IsVolume(aDriveNumber)) {
            parent = Folders.AddMyComputer();
            isVolume = true;
        } else if (Drives.IsFound(aDriveNumber)) parent = Folders.AddFoundPartitions();
        else if (Drives.IsMounted(aDriveNumber)) parent = Folders.AddMountedPartitions();
        else if (Drives.IsPhysical(aDriveNumber)) parent = Folders.AddPhysicalDrives();
        if (!parent) return;
        const int root = Folders.AddParent(d.Caption, aDriveNumber, parent, d.DriveIcon, fcRootDir);
        if (!root) return;
        const int rootFile = FT().Data(root);
        if (isVolume)
            for (TSystemFolder* sf : {&Folders.sfDesktop, &Folders.sfMyDocuments, &Folders.sfMyMusic,
                                      &Folders.sfMyPictures, &Folders.sfMyVideo})
                if (sf->DriveNumber == aDriveNumber) sf->DriveTN = root;
        if (!isSub) {
            FT().Expand(parent);
            if ((IsAnalysing && (isVolume || Drives.IsPhysical(aDriveNumber))) || IsMasterShowing()) RefreshFileList(-1);
            else SelectMyComputer(Drives.IsMounted(aDriveNumber) ? rootFile : -1);
        }
    } catch (...) {
        NoteCaughtException("adding drive " + std::to_string(aDriveNumber) + " to the tree");
    }
    if (Launchers.WizardDriveAdded) Launchers.WizardDriveAdded(aDriveNumber);
}

void TfMain::OnBeforeDriveDeleted(int Number) {
    if (IsAnalysing && Number == Drives.Current) ChangeAnalysingStatus(Number, false);
    // The current drive is the one the user chose: when it goes, none is (never the drive that
    // takes its number); when one listed before it goes, it stays current under its new number.
    if (Number == Drives.Current) Drives.Current = -1;
    else if (Drives.Current > Number) --Drives.Current;
    if (Launchers.WizardDriveDeleted) Launchers.WizardDriveDeleted(Number);
}

void TfMain::OnDriveDeleted(int) {
    if (Drives.IsUpdating) return;
    // The shown node went with the drive (its group too, when it was the group's last drive):
    // the tree then stands on nothing, on a spacer line or on the node it moved on to, and
    // Computer is shown.
    ShowPlaceAfterDrivesWent();
}

void TfMain::OnShowMounted(int aDriveNumber) {
    for (const TFolder& f : Folders.List) {
        if (Files.IsWrongNumber(f.Id)) continue;
        const TFileInfo& fi = Files.List[size_t(f.Id)].FileInfo;
        if (fi.aDriveNumber == aDriveNumber && TFiles::IsRootDir(fi) && HaveTree() && FT().Parent(f.TN)) {
            SelectMyComputer(f.Id);
            return;
        }
    }
}

void TfMain::ForgetNode(int Node) {
    auto& h = NavigateHistory.aHistory;
    for (int i = int(h.size()) - 1; i >= 0; --i)
        if (h[size_t(i)] == Node) DeleteNavigateItem(i);
    if (cbPath)
        for (int i = cbPath->count() - 1; i >= 0; --i)
            if (cbPath->itemData(i).toInt() == Node) cbPath->removeItem(i);
    // The shown folder is going: nothing may read it later.
    if (SelectedFolder == Node) SelectedFolder = 0;
}

void TfMain::OnBeforeFolderDeleted(int FolderNumber) {
    if (Folders.IsWrongFolderNumber(FolderNumber)) return;
    const int node = Folders.List[size_t(FolderNumber)].TN;
    // The node's subtree goes with it.
    std::vector<int> stack{node};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        ForgetNode(n);
        if (HaveTree() && FT().Exists(n))
            for (int c : FT().Children(n)) stack.push_back(c);
    }
}

void TfMain::OnBeforeFoldersCleared(int aDriveNumber, bool WithRoot) {
    // The pane lets go of a file of the drive whose results go (a swapped card's analysis
    // dropped, the drive gone): nothing it shows outlives the entry it was read from.
    if (TfrPreview* pane = MainPreviewPane()) {
        const int shown = pane->frPreview_main->PreviewedFile.FileIndex;
        if (!Files.IsWrongNumber(shown) && Files.List[size_t(shown)].FileInfo.aDriveNumber == aDriveNumber) {
            // The results are half way through going: no event is handled meanwhile.
            const TMessagesHold hold;
            pane->ClearPreview();
        }
    }
    for (const TFolder& f : Folders.List) {
        if (Files.IsWrongNumber(f.Id)) continue;
        const TFileInfo& fi = Files.List[size_t(f.Id)].FileInfo;
        if (fi.aDriveNumber != aDriveNumber) continue;
        if (TFiles::IsRootDir(fi) && !WithRoot) continue;
        ForgetNode(f.TN);
    }
}

// ---------------------------------------------------------------------------
// Node finders

namespace {
int FindMarkedChild(int aDriveNumber, int64_t Marker) {
    const int root = Folders.GetDriveRootNode(aDriveNumber);
    if (!root || !HaveTree()) return 0;
    for (int c : FT().Children(root)) {
        const int d = FT().Data(c);
        if (!Files.IsWrongNumber(d) && Files.List[size_t(d)].FileInfo.FirstCluster == Marker) return c;
    }
    return 0;
}
int FindMarkedNode(int64_t Marker) {
    if (int n = FindMarkedChild(Drives.Current, Marker)) return n;
    if (!Drives.IsWrongNumber(Drives.Current) && Drives.List[size_t(Drives.Current)].Analysed != aiNone) return 0;
    for (int d = 0; d < Drives.Count(); ++d)
        if (d != Drives.Current)
            if (int n = FindMarkedChild(d, Marker)) return n;
    return 0;
}
}  // namespace

int TfMain::GetDeepAnalyseNode() const { return FindMarkedNode(fcDeepAnalyse); }
int TfMain::GetLostAndFoundNode() const { return FindMarkedNode(fcLostAndFound); }
bool TfMain::HasLostAndFound() const { return GetLostAndFoundNode() != 0; }
bool TfMain::IsDeepAnalysed() const {
    const int n = GetDeepAnalyseNode();
    return n && !Folders.NodeCanBeAnalysed(n);
}
void TfMain::SelectDeepAnalyseNode() {
    if (int n = GetDeepAnalyseNode()) SelectNode(n);
}
void TfMain::SelectLostAndFoundNode() {
    if (int n = GetLostAndFoundNode()) SelectNode(n);
}

void TfMain::SelectDriveNode(int aDriveNumber) {
    if (int n = Folders.GetDriveRootNode(aDriveNumber)) SelectNode(n);
}

// ---------------------------------------------------------------------------
// Navigation

void TfMain::actNavigateBackExecute() {
    if (NavigateHistory.aCurrentNumber > 0 && NavigateHistory.CanSaveToHistory)
        NavigateItemsClick(NavigateHistory.aCurrentNumber - 1);
}

void TfMain::actNavigateForwardExecute() {
    if (NavigateHistory.aCurrentNumber < int(NavigateHistory.aHistory.size()) - 1 && NavigateHistory.CanSaveToHistory)
        NavigateItemsClick(NavigateHistory.aCurrentNumber + 1);
}

void TfMain::NavigateItemsClick(int Index) {
    auto& n = NavigateHistory;
    if (Index < 0 || Index >= int(n.aHistory.size()) || !n.CanSaveToHistory) return;
    n.CanSaveToHistory = false;
    try {
        n.aCurrentNumber = Index;
        const int node = n.aHistory[size_t(Index)];
        if (HaveTree() && FT().Exists(node)) SelectNode(node);
    } catch (...) {
        // Navigation only: the view stays where it was and nothing is read or lost.
    }
    n.CanSaveToHistory = true;
    UpdateNavigateButtons();
}

void TfMain::actNavigateUpExecute() {
    const int node = SelectedNode();
    if (node && FT().Parent(node)) SelectNode(FT().Parent(node));
}

void TfMain::actNavigateDownExecute() {
    if (IspmNavigateShowing || !pmNavigate || pmNavigate->isEmpty()) return;
    IspmNavigateShowing = true;
    StartIfInactive(tmrPopup);
    QPoint at = pnMain ? pnMain->mapToGlobal(QPoint(0, -1)) : mapToGlobal(QPoint(0, 0));
    pmNavigate->popup(at);
}

void TfMain::SetNavigateGoButton() {
    if (!cbPath) return;
    const QString path = cbPath->currentText().trimmed();
    // While the path box is being edited the button goes to the typed path; otherwise it
    // refreshes the shown one.
    const bool typing = cbPath->hasFocus() || (cbPath->lineEdit() && cbPath->lineEdit()->hasFocus());
    const std::string hint = path.isEmpty() ? FormText(Menu, typing ? 65 : 70, kGoEmpty)
                                            : Fmt(FormText(Menu, typing ? 66 : 71, kGoTo), LtrRunText(path.toStdString()));
    actRefresh->setToolTip(QString::fromStdString(hint));
}

void TfMain::cbPathClick(int Index) {
    const int node = cbPath->itemData(Index).toInt();
    if (node && HaveTree() && FT().Exists(node)) {
        SelectNode(node);
        if (SelectedNode() != node) {
            const QSignalBlocker b(cbPath);
            cbPath->setEditText(QString::fromStdString(GetNodePath(SelectedNode(), false)));
        }
    }
    const QSignalBlocker b(cbPath);
    for (int i = cbPath->count() - 1; i >= 0; --i)
        if (!cbPath->itemData(i).toInt()) cbPath->removeItem(i);
}

void TfMain::actRefreshExecute() {
    if (IsRefreshing) return;
    IsRefreshing = true;
    try {
        // The folder shown is shown again itself: its path names the first folder of that
        // name, and a folder deleted and made anew stands beside the new one. A path typed
        // into the box is gone to.
        const int shown = SelectedNode();
        const std::string shownPath = GetNodePath(shown, false);
        const std::string path = ViewCategory == vcSearchResults ? shownPath : cbPath->currentText().toStdString();
        const bool again = shown && path == shownPath;
        // Prognoses the cards did not give are asked for again as their files show.
        TPrognosisReads::Instance()->AskAgain();
        // The devices are listed anew: disks attached since come in, detached ones go. While
        // an analysis, a recovery or a file read holds the drive list, as soon as it ends.
        if (!DriveListChangesHeld()) {
            RescanDrives();
        } else {
            FLateAnswer = true;
            StartIfInactive(tmrDevicesAnswer);
        }
        // The row chosen, as the rows follow their files when the drives that went take
        // theirs along.
        const int selected = SelectedRow();
        // A folder that went with its drive is not looked for: the listing has shown what a
        // drive that goes leaves.
        if (!again) GoToPath(path);
        else if (HaveTree() && FT().Exists(shown)) GoToNode(shown);
        if (selected >= 0) FileListFrame->SelectItem(selected);
        // Thumbnails given up because their card did not answer are asked for again.
        if (TfrPreview* pane = MainPreviewPane()) pane->AskUnansweredThumbnailsAgain();
        if (frFileList) frFileList->setFocus();
    } catch (...) {
        // A refresh only: the list keeps what it showed until the next one.
    }
    IsRefreshing = false;
}
