/*
 * Builds the checkable tree of recovered files and folders for a disc or image, and works out
 * whether the checked part fits. AddFilesToList walks the chosen files, and AddFolder and AddFile
 * settle their names before the node makers insert them; AddNodesToBurner later copies the checked
 * part out. UpdateInformation recounts the whole tree and feeds the totals to the text line and
 * the bar. The tree items themselves hold the data, under the Role constants, and FUpdating keeps
 * the code's own edits from being taken for the user's. IsBurn and, for an image, FTargetFileName
 * must be set before PrepareInfo.
 */
#include "wizard/uDiscFileSelection.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <deque>

#include "common/e_uLanguage.h"
#include "gui/uListViews.h"
#include "gui/uTextOrder.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uFailures.h"
#include "engine/e_uGeneral.h"
#include "saving/uFoundTreeWalk.h"
#include "saving/uRecoveryMasterLink.h"
#include "wizard/uSaveProgress.h"

namespace {

// Stored in each item under RoleKind. An item whose kind is not set yet reads as 0, the disc node,
// and so counts as having no check box.
enum TNodeKind { nkDisc = 0, nkFolder = 1, nkFile = 2, nkImported = 3, nkImportedFolder = 4 };
// RoleFile is the found file's number; a folder has it only if it stands for a found folder.
// RoleName is the last accepted name, and a text that differs from it is how a rename is noticed.
constexpr int RoleKind = Qt::UserRole, RoleFile = Qt::UserRole + 1, RoleSize = Qt::UserRole + 2,
              RoleDeleted = Qt::UserRole + 3, RoleName = Qt::UserRole + 4;

int Kind(const QTreeWidgetItem* i) { return i->data(0, RoleKind).toInt(); }
bool IsFileNode(const QTreeWidgetItem* i) { return Kind(i) == nkFile || Kind(i) == nkImported; }
bool HasCheckBox(const QTreeWidgetItem* i) { return Kind(i) == nkFolder || Kind(i) == nkFile; }
// A partly checked folder counts as checked, as it is needed to hold its checked files.
bool IsChecked(const QTreeWidgetItem* i) { return HasCheckBox(i) && i->checkState(0) != Qt::Unchecked; }

// Folders before files, then by name without regard to case.
class TDiscItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        const bool f1 = !IsFileNode(this), f2 = !IsFileNode(&other);
        if (f1 != f2) return f1;
        return CompareTexts(text(0), other.text(0)) < 0;
    }
};

// Looks at one level and ignores case, so "Photos" and "photos" collide. Unchecked and grey nodes
// count as taken too. A rename passes its own item as except, so that changing just the case of a
// name is no collision.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const std::string& name, const QTreeWidgetItem* except = nullptr) {
    const QString n = Q(name);
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i) != except && parent->child(i)->text(0).compare(n, Qt::CaseInsensitive) == 0)
            return parent->child(i);
    return nullptr;
}

QIcon IconFor(const std::string& name, bool folder, bool deleted) {
    const int i = GetFileIconIndex(Q(name), deleted, folder, false, false);
    return i >= 0 ? IconOfIndex(i) : QIcon();
}

// Visits a node before its children. f must not delete nodes, as the loops above it still use
// them; PruneEmptyFolders therefore notes its victim and deletes it afterwards.
void ForEach(QTreeWidgetItem* n, const std::function<void(QTreeWidgetItem*)>& f) {
    f(n);
    for (int i = 0; i < n->childCount(); ++i) ForEach(n->child(i), f);
}

// Copies the checked nodes below n, but not n itself. An unchecked folder is left out with all
// below it, and grey imported nodes drop out because they have no check box.
void AddChecked(QTreeWidgetItem* n, TDiscNode& into) {
    for (int i = 0; i < n->childCount(); ++i) {
        QTreeWidgetItem* c = n->child(i);
        if (!IsChecked(c)) continue;
        TDiscNode k;
        k.Name = c->text(0).toStdString();
        if (Kind(c) == nkFile) {
            k.IsFolder = false;
            k.FileNumber = c->data(0, RoleFile).toInt();
            k.Size = c->data(0, RoleSize).toLongLong();
        } else {
            // The found folder it stands for, if any: its time, and whether its entries
            // could all be listed, go with it.
            bool found = false;
            const int folder = c->data(0, RoleFile).toInt(&found);
            // Without RoleFile, toInt gives 0, which could not be told from a file numbered 0; -1
            // marks a folder made only for the tree.
            k.FileNumber = found ? folder : -1;
            AddChecked(c, k);
        }
        into.Kids.push_back(std::move(k));
    }
}

}  // namespace

TfrmFileSelection::TfrmFileSelection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFileSelection"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 4, 0, 0);
    vstFiles = new QTreeWidget(this);
    vstFiles->setObjectName(QStringLiteral("vstFiles"));
    vstFiles->setHeaderHidden(true);
    vstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vstFiles->setEditTriggers(QAbstractItemView::EditKeyPressed);
    vstFiles->setItemDelegate(new TNameDelegate(vstFiles));  // names drawn and renamed in their own direction
    vstFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lay->addWidget(vstFiles, 1);
    auto* row = new QHBoxLayout;
    lblInformation = new QLabel(this);
    lblInformation->setObjectName(QStringLiteral("lblInformation"));
    btnSelectAll = new QToolButton(this);
    btnClearSelection = new QToolButton(this);
    btnRename = new QToolButton(this);
    btnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
    btnClearSelection->setObjectName(QStringLiteral("btnClearSelection"));
    btnRename->setObjectName(QStringLiteral("btnRename"));
    // Shown in every language, wrapped when long: in a right-to-left one too the line is
    // what says by how much the files exceed the free space (the bar's colour alone would not).
    lblInformation->setWordWrap(true);
    lay->addWidget(lblInformation);
    row->addStretch(1);
    row->addWidget(btnSelectAll);
    row->addWidget(btnClearSelection);
    row->addWidget(btnRename);
    lay->addLayout(row);
    frmFileProgress = new TfrmFileProgress(this);
    lay->addWidget(frmFileProgress);
    OnGetFreeSize = [](const std::string& Folder) { return ImageFileRoom(Folder).Free; };
    // An image's size is laid out once the checks of a click have all arrived (a folder's
    // check reaches every file below it one by one).
    tmrInformation.setSingleShot(true);
    tmrInformation.setInterval(0);
    connect(&tmrInformation, &QTimer::timeout, this, &TfrmFileSelection::UpdateInformation);
    connect(btnSelectAll, &QToolButton::clicked, this, [this] { SetAllChecked(true); });
    connect(btnClearSelection, &QToolButton::clicked, this, [this] { SetAllChecked(false); });
    connect(btnRename, &QToolButton::clicked, this, [this] {
        QTreeWidgetItem* c = vstFiles->currentItem();
        if (c && HasCheckBox(c)) vstFiles->editItem(c, 0);
    });
    connect(vstFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // itemChanged comes for text, checks and data alike, whoever changed them. Code that edits
        // items sets FUpdating first, and calls UpdateInformation itself where the totals change.
        if (FUpdating) return;
        if (item->text(0) != item->data(0, RoleName).toString()) Rename(item);
        // For a disc the needed size is a plain sum and can follow every signal; for an image the
        // timer gathers a burst of signals into one layout.
        if (IsBurn) UpdateInformation();
        else tmrInformation.start();
    });
    connect(vstFiles, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* c, QTreeWidgetItem*) {
        btnRename->setEnabled(c && HasCheckBox(c));
    });
    // The disc node stays open: a collapse by the user is undone at once.
    connect(vstFiles, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* i) {
        if (Kind(i) == nkDisc) vstFiles->expandItem(i);
    });
    connect(vstFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The node under the mouse is chosen first.
        if (QTreeWidgetItem* at = vstFiles->itemAt(p); at && !at->isSelected()) vstFiles->setCurrentItem(at);
        QList<QTreeWidgetItem*> targets;
        for (QTreeWidgetItem* i : vstFiles->selectedItems())
            if (HasCheckBox(i)) targets << i;
        if (targets.isEmpty() && vstFiles->currentItem() && HasCheckBox(vstFiles->currentItem()))
            targets << vstFiles->currentItem();
        bool someChecked = false, someUnchecked = false, someCollapsed = false, someExpanded = false;
        ForEach(RootNode(), [&](QTreeWidgetItem* n) {
            if (HasCheckBox(n)) (n->checkState(0) == Qt::Unchecked ? someUnchecked : someChecked) = true;
            if (n->childCount() > 0) (n->isExpanded() ? someExpanded : someCollapsed) = true;
        });
        // The first target decides for all of them: if it is unchecked, the entry checks the whole
        // selection, otherwise it unchecks it.
        const bool check = !targets.isEmpty() && targets.first()->checkState(0) == Qt::Unchecked;
        QMenu menu(this);
        menu.addAction(Q(Txt(e_Controls, check || targets.isEmpty() ? 24 : 25)), this, [this, targets, check] {
            // With the flag set, any number of targets leads to one recount instead of one for
            // each changed item.
            FUpdating = true;
            for (QTreeWidgetItem* i : targets) i->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
            FUpdating = false;
            UpdateInformation();
        })->setEnabled(!targets.isEmpty());
        menu.addAction(Q(Txt(e_Controls, 27)), this, [this] { SetAllChecked(true); })->setEnabled(someUnchecked);
        menu.addAction(Q(Txt(e_Controls, 28)), this, [this] { SetAllChecked(false); })->setEnabled(someChecked);
        menu.addAction(Q(Txt(e_Controls, 29)), vstFiles, &QTreeWidget::expandAll)->setEnabled(someCollapsed);
        menu.addAction(Q(Txt(e_Controls, 30)), this, [this] {
            // collapseAll closes the disc node as well, so it is opened again.
            vstFiles->collapseAll();
            if (RootNode()) vstFiles->expandItem(RootNode());
        })->setEnabled(someExpanded);
        menu.addAction(Q(Txt(e_Controls, 9)), btnRename, &QToolButton::click)->setEnabled(btnRename->isEnabled());
        menu.exec(vstFiles->viewport()->mapToGlobal(p));
    });
}

// Returns the disc node and makes it on first use, so callers need no null check. FVolumeLabel is
// read only at that moment; a label changed later shows after ClearTree has made a new node.
QTreeWidgetItem* TfrmFileSelection::RootNode() {
    if (vstFiles->topLevelItemCount() > 0) return vstFiles->topLevelItem(0);
    if (FVolumeLabel.empty()) FVolumeLabel = Txt(MasterFileSelection, 4);
    // The old value is put back rather than false, because SetAllChecked calls this with the flag
    // already set and needs it to stay set for the checks that follow.
    const bool was = FUpdating;
    FUpdating = true;
    auto* root = new TDiscItem(vstFiles, {Q(FVolumeLabel)});
    root->setData(0, RoleKind, nkDisc);
    root->setData(0, RoleName, Q(FVolumeLabel));
    root->setIcon(0, IconFor(FVolumeLabel, true, false));
    root->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
    FUpdating = was;
    return root;
}

void TfrmFileSelection::PrepareInfo(int64_t DiscFreeSize) {
    btnSelectAll->setText(Q(Txt(e_Controls, 27)));
    btnClearSelection->setText(Q(Txt(e_Controls, 28)));
    btnRename->setText(Q(Txt(e_Controls, 9)));
    if (IsBurn) {
        FFreeSize = DiscFreeSize;
    } else {
        const size_t slash = FTargetFileName.find_last_of('/');
        // The slash is kept, so "/x.iso" gives "/" and not an empty path; a bare "x.iso" gives the
        // current folder.
        const std::string folder = slash == std::string::npos ? "." : FTargetFileName.substr(0, slash + 1);
        FImageRoom = ImageFileRoom(folder);
        FFreeSize = OnGetFreeSize ? OnGetFreeSize(folder) : 0;
    }
    QTreeWidgetItem* root = RootNode();
    vstFiles->clearSelection();
    vstFiles->setCurrentItem(root);
    // Sets only the scale of the bar; its fill comes from UpdateInformation.
    frmFileProgress->SetMax(FFreeSize);
}

void TfrmFileSelection::ClearTree() {
    FUpdating = true;
    vstFiles->clear();
    FUpdating = false;
    // clear() has deleted the item this pointed to, so a pointer kept here would dangle.
    FSessionRoot = nullptr;
    FSkippedCount = 0;
    RootNode();
    UpdateInformation();
}

QTreeWidgetItem* TfrmFileSelection::AddCurerntSessionRootNode(const std::string& NodeName) {
    QTreeWidgetItem* root = RootNode();
    std::string name = NodeName;
    // Tries the plain name, then "Name 2", "Name 3" and so on. Nodes already under the disc node
    // count, so folders of an imported session push the number up.
    for (int64_t i = 2; ChildNamed(root, name) && i < 100000; ++i) name = Fmt("%s %d", NodeName, i);
    FSessionRoot = AddFolderNode(name, false, root);
    vstFiles->expandItem(root);
    vstFiles->setCurrentItem(FSessionRoot);
    vstFiles->sortItems(0, Qt::AscendingOrder);  // the whole tree, every level
    UpdateInformation();
    return FSessionRoot;
}

// Always makes a new node, under a free variant of the name if it is taken. Returns null when the
// parent is a file or no free name is found. It leaves FUpdating false, so it must not be called
// from inside a longer stretch of silent edits.
QTreeWidgetItem* TfrmFileSelection::AddFolderNode(const std::string& Name, bool Deleted, QTreeWidgetItem* Parent) {
    if (!Parent) Parent = RootNode();
    if (IsFileNode(Parent)) return nullptr;
    std::string name = Name;
    if (ChildNamed(Parent, name)) {
        name = FirstFreeName(Name, [&](const std::string& n) { return ChildNamed(Parent, n) != nullptr; }, true);
        if (name.empty()) return nullptr;
    }
    FUpdating = true;
    auto* n = new TDiscItem(Parent, {Q(name)});
    n->setData(0, RoleKind, nkFolder);
    n->setData(0, RoleDeleted, Deleted);
    n->setData(0, RoleName, Q(name));
    n->setIcon(0, IconFor(name, true, Deleted));
    // With automatic tristate a folder's box follows its children, and checking the folder checks
    // everything below it.
    n->setFlags(n->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate | Qt::ItemIsEditable);
    n->setCheckState(0, Qt::Checked);
    FUpdating = false;
    return n;
}

QTreeWidgetItem* TfrmFileSelection::MergeFolderNode(const std::string& Name, QTreeWidgetItem* Parent) {
    if (!Parent) Parent = RootNode();
    if (IsFileNode(Parent)) return nullptr;
    // An existing folder is shared, so files with the same path meet in one node. If a file holds
    // the name, AddFolderNode picks another one for the folder.
    if (QTreeWidgetItem* c = ChildNamed(Parent, Name))
        if (!IsFileNode(c)) return c;
    return AddFolderNode(Name, false, Parent);
}

// Climbs from the node to the disc node and puts each name in front. Folder "Photos" on disc
// "DISC" gives "DISC/Photos/", and with a burner named "D" it is "D:/DISC/Photos/".
std::string TfrmFileSelection::NodePath(QTreeWidgetItem* Node) const {
    std::string path;
    for (QTreeWidgetItem* n = Node; n; n = n->parent()) path = n->text(0).toStdString() + "/" + path;
    if (IsBurn && OnGetBurnDriveName) path = OnGetBurnDriveName() + ":/" + path;
    return path;
}

QTreeWidgetItem* TfrmFileSelection::AddFileNode(std::string Name, int FileNumber, QTreeWidgetItem* Parent) {
    if (!Parent) Parent = RootNode();
    if (IsFileNode(Parent)) return nullptr;
    // Repeats until the name is free, so a typed name that is taken as well leads to a new
    // question. Skip-all and rename-all are looked at first and settle the clash without asking. A
    // null result means the file was left out, which AddFile counts.
    for (int guard = 0; ChildNamed(Parent, Name) && guard < 1000; ++guard) {
        if (FileExistsRenameResult == rrSkipAll) return nullptr;
        const std::string counter =
            FirstFreeName(Name, [&](const std::string& n) { return ChildNamed(Parent, n) != nullptr; });
        if (counter.empty()) return nullptr;
        if (FileExistsRenameResult == rrRenameAll) {
            Name = counter;
            continue;
        }
        std::string typed;
        const TRenameResult r = ShowFileExists(Name, NodePath(Parent), counter, false, typed);
        if (r == rrRename) {
            typed = Trim(typed);
            if (!IsValidFileName(typed)) return nullptr;
            Name = typed;
        } else if (r == rrRenameAll) {
            Name = counter;
        } else {
            return nullptr;
        }
    }
    const bool deleted = RecoveryMasterLink.GetFileDeleted(FileNumber);
    FUpdating = true;
    auto* n = new TDiscItem(Parent, {Q(Name)});
    n->setData(0, RoleKind, nkFile);
    n->setData(0, RoleFile, FileNumber);
    // A negative size is stored as 0, so it cannot lower the total in UpdateInformation.
    n->setData(0, RoleSize, qlonglong(std::max<int64_t>(0, RecoveryMasterLink.GetFileSize(FileNumber))));
    n->setData(0, RoleDeleted, deleted);
    n->setData(0, RoleName, Q(Name));
    n->setIcon(0, IconFor(Name, false, deleted));
    n->setFlags((n->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable) & ~Qt::ItemIsAutoTristate);
    n->setCheckState(0, Qt::Checked);
    FUpdating = false;
    return n;
}

void TfrmFileSelection::AddFile(int FileNumber, QTreeWidgetItem* Parent) {
    std::string name = RecoveryMasterLink.GetFileName(FileNumber);
    if (!SettleOutputName(name, false, FRenameChoice) || !AddFileNode(name, FileNumber, Parent)) ++FSkippedCount;
}

// Walks the folder level by level with a queue, so a folder's node exists before its contents need
// it as parent. With Folders false no folder nodes are made and all files go straight under the
// session's folder, whatever Parent is.
void TfrmFileSelection::AddFolder(int FolderNumber, bool ParentDeleted, QTreeWidgetItem* Parent, bool Folders) {
    struct TFolder {
        int Number;
        QTreeWidgetItem* ParentNode;
        std::string Name;
        bool Deleted;
    };
    std::string name = RecoveryMasterLink.GetFileName(FolderNumber);
    if (Folders && !SettleOutputName(name, true, FRenameChoice)) return;
    TFoundTreeWalk walk(FolderNumber);
    std::deque<TFolder> queue{{FolderNumber, Parent, name, ParentDeleted}};
    const bool showExisting = FShowExisting, showDeleted = FShowDeleted;
    // ProcessMessages below lets the window react during the walk; once IsRecovering is cleared,
    // the folders still queued are dropped.
    while (IsRecovering && !queue.empty()) {
        TFolder head = queue.front();
        queue.pop_front();
        try {
            QTreeWidgetItem* node = Folders ? AddFolderNode(head.Name, head.Deleted, head.ParentNode) : nullptr;
            // Without a node there is no parent for the contents, so the whole branch is left out.
            if (Folders && !node) continue;
            // AddChecked reads this number to link the written folder to the found one.
            if (node) node->setData(0, RoleFile, head.Number);
            for (int64_t c : TFoundTreeWalk::ChildrenOf(head.Number)) {
                const int n = TFoundTreeWalk::ChildNumber(c);
                if (n < 0) continue;
                if (RecoveryMasterLink.GetFileIsFolder(n)) {
                    // A folder met before is not queued again; otherwise folders that contain each
                    // other would keep the queue from ever emptying.
                    if (!walk.FirstVisit(n)) continue;
                    std::string child = RecoveryMasterLink.GetFileName(n);
                    if (Folders && !SettleOutputName(child, true, FRenameChoice)) continue;
                    queue.push_back({n, node, child, false});
                } else if (RecoveryMasterLink.IsFiltered(n, head.Deleted, showExisting, showDeleted)) {
                    // A true result from IsFiltered lets the file in, despite the name.
                    AddFile(n, Folders ? node : FSessionRoot);
                }
            }
        } catch (...) {
            // The folder is not on the disc: that is said at the end of the fill, not lost.
            NoteCaughtException("folder " + head.Name);
        }
        ProcessMessages();
    }
}

void TfrmFileSelection::AddFilesToList(QTreeWidgetItem* Parent, bool IsMasterResults) {
    IsRecovering = true;
    FRenameChoice = rcRename;
    bool stopped = false;
    // What could not be put in the plan; the user hears of it before the disc is written.
    TFailureReport dropped;
    TFailureScope scope(dropped);
    try {
        TSelectedFiles selected;
        bool existing = true, deleted = true;
        RecoveryMasterLink.GetSelectedFiles(selected, existing, deleted);
        FShowExisting = existing;
        FShowDeleted = deleted;
        if (OnResetChangeFirstCluster) OnResetChangeFirstCluster();
        const bool folders = Settings.Master_Recovery.Folders;
        for (const TSelectedFile& e : selected) {
            const int n = e.FileIndex;
            if (RecoveryMasterLink.IsFileWrongNumber(n)) continue;
            if (RecoveryMasterLink.GetFileIsFolder(n)) {
                AddFolder(n, e.blnDeleted, Parent, folders);
            } else if (RecoveryMasterLink.IsFiltered(n, e.blnDeleted, existing, deleted)) {
                QTreeWidgetItem* p = Parent;
                if (IsMasterResults && folders) {
                    const std::string path = RecoveryMasterLink.GetFilePath(n);
                    // Splits the path at its slashes and goes one folder deeper for each part.
                    // "/Photos//2020/" gives Photos and then 2020, as empty parts are skipped. A
                    // part that is no valid file name is skipped too, so its contents move up one
                    // level.
                    size_t at = 0;
                    for (int guard = 0; guard < 4096; ++guard) {
                        const size_t slash = path.find('/', at);
                        const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
                        if (!part.empty() && IsValidFileName(part)) p = MergeFolderNode(part, p);
                        if (slash == std::string::npos || !p) break;
                        at = slash + 1;
                    }
                }
                AddFile(n, p);
            }
            ProcessMessages();
            // Checked after each chosen entry, which also catches a stop that happened inside
            // AddFolder.
            if (!IsRecovering) {
                stopped = true;
                break;
            }
        }
        // After a stop the tree is left as far as it got, with no folders pruned.
        if (!stopped) PruneEmptyFolders(existing, deleted);
    } catch (...) {
        NoteCaughtException("the chosen files");
    }
    if (!dropped.Empty())
        Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(e_Message, 26), dropped.Count, dropped.Text(10)));
    QTreeWidgetItem* root = RootNode();
    // Reached after a stop or a failure as well, so the tree is sorted and the totals match
    // whatever was added.
    vstFiles->sortItems(0, Qt::AscendingOrder);  // the whole tree, every level
    vstFiles->expandItem(FSessionRoot ? FSessionRoot : root);
    vstFiles->expandItem(root);
    UpdateInformation();
}

// Removes empty folders of the kind, deleted or existing, that was not asked for. With both kinds
// wanted there is nothing to remove. The session's folder and imported folders stay.
void TfrmFileSelection::PruneEmptyFolders(bool RecoveryExisting, bool RecoveryDeleted) {
    if (RecoveryExisting && RecoveryDeleted) return;
    // Removing a folder can leave its parent empty, so the search starts again after each removal.
    // For a nested A/B/C with no files, C goes first, then B, then A, and a fourth pass finds
    // nothing.
    for (bool again = true; again;) {
        again = false;
        QTreeWidgetItem* victim = nullptr;
        ForEach(RootNode(), [&](QTreeWidgetItem* n) {
            if (victim || Kind(n) != nkFolder || n == FSessionRoot || n->childCount() > 0) return;
            const bool del = n->data(0, RoleDeleted).toBool();
            if ((del && !RecoveryDeleted) || (!del && !RecoveryExisting)) victim = n;
        });
        if (victim) {
            delete victim;
            again = true;
        }
    }
}

// Copies the earlier session's tree under the disc node. Its nodes get no check state and kinds
// that HasCheckBox rejects, so they are neither counted nor written, but their names still block
// new nodes beside them.
void TfrmFileSelection::ImportTrack(const TDiscNode& Imported) {
    std::function<void(const TDiscNode&, QTreeWidgetItem*)> add = [&](const TDiscNode& n, QTreeWidgetItem* parent) {
        for (const TDiscNode& k : n.Kids) {
            FUpdating = true;
            auto* item = new TDiscItem(parent, {Q(k.Name)});
            item->setData(0, RoleKind, k.IsFolder ? nkImportedFolder : nkImported);
            item->setData(0, RoleName, Q(k.Name));
            item->setIcon(0, IconFor(k.Name, k.IsFolder, false));
            item->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
            item->setFlags(item->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsEditable));
            FUpdating = false;
            add(k, item);
        }
    };
    add(Imported, RootNode());
    vstFiles->sortItems(0, Qt::AscendingOrder);
    UpdateInformation();
}

// The result has no name of its own; its Kids are the checked nodes directly under the disc node.
// Without a tree it is empty.
TDiscNode TfrmFileSelection::AddNodesToBurner() const {
    TDiscNode root;
    if (vstFiles->topLevelItemCount() > 0) AddChecked(vstFiles->topLevelItem(0), root);
    return root;
}

void TfrmFileSelection::SetAllChecked(bool Checked) {
    FUpdating = true;
    ForEach(RootNode(), [&](QTreeWidgetItem* n) {
        if (HasCheckBox(n)) n->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
    });
    FUpdating = false;
    UpdateInformation();
}

// Called once the edited text is already in the item while RoleName still has the old name. The
// new name is either accepted into both or the old text is put back; the totals are left to the
// caller.
void TfrmFileSelection::Rename(QTreeWidgetItem* Item) {
    const std::string name = Item->text(0).trimmed().toStdString();
    const QString old = Item->data(0, RoleName).toString();
    auto revert = [&] {
        FUpdating = true;
        Item->setText(0, old);
        FUpdating = false;
    };
    if (!HasCheckBox(Item)) return revert();
    if (!IsValidFileName(name)) {
        Prompt(TPromptKind::Warning, TPromptButtons::Ok, Txt(e_Message, 1));
        return revert();
    }
    if (Item->parent() && ChildNamed(Item->parent(), name, Item)) {
        Prompt(TPromptKind::Warning, TPromptButtons::Ok,
               Fmt(Txt(MasterFileSelection, Kind(Item) == nkFolder ? 6 : 5), LtrRunText(name)));
        return revert();
    }
    FUpdating = true;
    // The trimmed name goes into the text and RoleName together; if they differed, the next
    // itemChanged would be taken for another rename.
    Item->setText(0, Q(name));
    Item->setData(0, RoleName, Q(name));
    FUpdating = false;
    if (Item->parent()) Item->parent()->sortChildren(0, Qt::AscendingOrder);
    vstFiles->scrollToItem(Item);
}

// Counts everything afresh, so it can be called after any change to the tree. The order matters:
// NeededSize uses FTreeSize or FImageSize, which must be set before the bar and the text ask for
// it.
void TfrmFileSelection::UpdateInformation() {
    FAddedNodesCount = FFileCount = FFolderCount = 0;
    FTreeSize = 0;
    int boxes = 0;
    if (vstFiles->topLevelItemCount() > 0)
        ForEach(vstFiles->topLevelItem(0), [this, &boxes](QTreeWidgetItem* n) {
            if (HasCheckBox(n)) ++boxes;
            if (!IsChecked(n)) return;
            ++FAddedNodesCount;
            if (Kind(n) == nkFile) {
                ++FFileCount;
                FTreeSize += n->data(0, RoleSize).toLongLong();
            } else {
                ++FFolderCount;
            }
        });
    // A folder with two files, one of them checked, gives 3 boxes and 2 checked nodes, the partly
    // checked folder included, so both buttons are enabled.
    btnSelectAll->setEnabled(FAddedNodesCount < boxes);
    btnClearSelection->setEnabled(FAddedNodesCount > 0);
    // A recount still waiting on the timer would only repeat this one.
    tmrInformation.stop();
    if (!IsBurn) {
        // The image holds its own structures besides the files; one that cannot be laid out
        // is counted by its files.
        const int64_t image = DiscImageBytes(AddNodesToBurner(), FImageOptions);
        FImageSize = image >= 0 ? image : FTreeSize;
    }
    frmFileProgress->SetPosition(NeededSize());
    // With 700 MB free and 750 MB needed this is -50 MB, and the text for missing space shows it
    // as 50 MB.
    const int64_t remaining = FFreeSize - NeededSize();
    const std::string freePart = remaining >= 0 ? Fmt(Txt(MasterFileSelection, 7), FormatFileSize(remaining))
                                                : Fmt(Txt(MasterFileSelection, 8), FormatFileSize(-remaining));
    // "Files and folders: 11.17 MB (11 files, 0 folders)", then the free or missing space.
    const std::string files = Fmt(PluralText(Txt(MasterFileSelection, 14), FFileCount), FormatNumber(FFileCount));
    const std::string folders = Fmt(PluralText(Txt(MasterFileSelection, 15), FFolderCount), FormatNumber(FFolderCount));
    lblInformation->setText(Q(Fmt("%s            %s", Fmt(Txt(MasterFileSelection, 9), FormatFileSize(FTreeSize), files, folders),
                                  freePart)));
    // Called last, so a listener that reads the counts or asks IsDiskSizeExceed gets the new
    // state.
    if (OnInformationChanged) OnInformationChanged();
}
