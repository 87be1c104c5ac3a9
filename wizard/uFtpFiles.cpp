/*
 * Fills a checkable tree with the files and folders chosen for the FTP upload, and lets the user
 * check, uncheck and rename them. AddFiles takes the selection from RecoveryMasterLink, builds
 * nodes through AddFolder and AddFile, prunes folders left empty, sorts, and then refreshes
 * command states and counters. Each node keeps its accepted name, folder flag, file number and
 * deleted flag in item data, apart from the displayed text. The tree reports a check and a rename
 * through the same itemChanged signal, so ItemChanged tells them apart, and code that changes
 * nodes itself sets FUpdating to keep that handler quiet.
 */
#include "wizard/uFtpFiles.h"

#include <QAction>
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
#include "engine/e_uGeneral.h"
#include "saving/uFoundTreeWalk.h"
#include "saving/uRecoveryMasterLink.h"
#include "wizard/uSaveProgress.h"
#include "engine/e_uFailures.h"

namespace {

// Calls f for all nodes below Item, a parent before its children; Item itself is not visited. The
// child is fetched again after f returns, so f must not delete or move nodes.
template <typename F>
void ForEachNode(QTreeWidgetItem* Item, const F& f) {
    for (int i = 0; i < Item->childCount(); ++i) {
        f(Item->child(i));
        ForEachNode(Item->child(i), f);
    }
}

// Folders before files, then names without regard to letter case.
class TFtpFileItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Used by the tree's own sorting. When just one of the two is a folder, that one is the
    // lesser: the folder "zeta" comes before the file "alpha".
    bool operator<(const QTreeWidgetItem& other) const override {
        const bool a = data(0, frIsFolder).toBool(), b = other.data(0, frIsFolder).toBool();
        if (a != b) return a;
        return CompareTexts(text(0), other.text(0)) < 0;
    }
};

}  // namespace

TfrmFTPFiles::TfrmFTPFiles(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmFTPFiles"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    vstFiles = new QTreeWidget(this);
    vstFiles->setObjectName(QStringLiteral("vstFiles"));
    vstFiles->setHeaderHidden(true);
    vstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vstFiles->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    vstFiles->setItemDelegate(new TNameDelegate(vstFiles));  // names drawn and renamed in their own direction
    vstFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setVisible(!IsRightToLeft);
    auto action = [this](const char* name) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actSelect = action("actSelect");
    actSelectAll = action("actSelectAll");
    actClearSelection = action("actClearSelection");
    actExpandAll = action("actExpandAll");
    actCollapseAll = action("actCollapseAll");
    actRename = action("actRename");
    actRename->setShortcut(QKeySequence(Qt::Key_F2));
    // F2 works while the focus is in this page or one of its children. For that the action must
    // also be added to the page itself, as the next line does.
    actRename->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actRename);
    for (QAction* a : {actSelectAll, actClearSelection, actRename}) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
    }
    bar->addStretch(1);
    lay->addLayout(bar);
    lay->addWidget(vstFiles, 1);
    lay->addWidget(lblInfo);
    pmMain = new QMenu(this);
    pmMain->addAction(actSelect);
    pmMain->addSeparator();
    pmMain->addAction(actSelectAll);
    pmMain->addAction(actClearSelection);
    pmMain->addSeparator();
    pmMain->addAction(actExpandAll);
    pmMain->addAction(actCollapseAll);
    pmMain->addSeparator();
    pmMain->addAction(actRename);
    connect(vstFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pmMain->popup(vstFiles->viewport()->mapToGlobal(p)); });
    connect(actSelect, &QAction::triggered, this, &TfrmFTPFiles::miSelectClick);
    connect(actSelectAll, &QAction::triggered, this, [this] { SetAllChecked(true); });
    connect(actClearSelection, &QAction::triggered, this, [this] { SetAllChecked(false); });
    // The command states are worked out once after the whole tree has opened, without counting on
    // a signal for each node; collapsing does the same.
    connect(actExpandAll, &QAction::triggered, this, [this] {
        vstFiles->expandAll();
        ValidateButtons();
    });
    connect(actCollapseAll, &QAction::triggered, this, [this] {
        vstFiles->collapseAll();
        ValidateButtons();
    });
    connect(actRename, &QAction::triggered, this, &TfrmFTPFiles::actRenameExecute);
    // Fires for check boxes and edited names, and also for changes made by code, which is why
    // FUpdating exists.
    connect(vstFiles, &QTreeWidget::itemChanged, this, &TfrmFTPFiles::ItemChanged);
    connect(vstFiles, &QTreeWidget::itemSelectionChanged, this, &TfrmFTPFiles::ValidateButtons);
    connect(vstFiles, &QTreeWidget::currentItemChanged, this, &TfrmFTPFiles::ValidateButtons);
    connect(vstFiles, &QTreeWidget::itemExpanded, this, &TfrmFTPFiles::ValidateButtons);
    connect(vstFiles, &QTreeWidget::itemCollapsed, this, &TfrmFTPFiles::ValidateButtons);
}

// Reads the stored name, not the displayed text. During a rename the two differ, and ItemChanged
// relies on that.
std::string TfrmFTPFiles::NodeName(const QTreeWidgetItem* Item) {
    return Item ? Item->data(0, frName).toString().toStdString() : std::string();
}
bool TfrmFTPFiles::NodeIsFolder(const QTreeWidgetItem* Item) { return Item && Item->data(0, frIsFolder).toBool(); }
// The answer is -1 for no node and for a folder node not tied to a found folder, such as one made
// from a path.
int TfrmFTPFiles::NodeFileNumber(const QTreeWidgetItem* Item) { return Item ? Item->data(0, frFileNumber).toInt() : -1; }
bool TfrmFTPFiles::IsNodeChecked(const QTreeWidgetItem* Item) { return Item && Item->checkState(0) == Qt::Checked; }

// Empties the tree and brings the counters back to zero. AddFiles only adds to what is there, so
// this is the place where an earlier choice is dropped.
void TfrmFTPFiles::PrepareInfo() {
    try {
        actSelect->setText(Q(Txt(e_Controls, 24)));
        actSelectAll->setText(Q(Txt(e_Controls, 27)));
        actClearSelection->setText(Q(Txt(e_Controls, 28)));
        actExpandAll->setText(Q(Txt(e_Controls, 29)));
        actCollapseAll->setText(Q(Txt(e_Controls, 30)));
        actRename->setText(Q(Txt(e_Controls, 9)));
        vstFiles->clear();
        ValidateButtons();
        ValidateCounters();
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

// Makes a checked node at the end of Parent, or at the top level when Parent is null. FUpdating is
// cleared at the end whatever it was before, so do not call this inside a block that needs it to
// stay set. Counters are not touched; the caller refreshes them after its last node.
QTreeWidgetItem* TfrmFTPFiles::NewNode(const std::string& Name, bool IsFolder, int FileNumber, bool Deleted,
                                       QTreeWidgetItem* Parent) {
    FUpdating = true;
    QTreeWidgetItem* item = Parent ? new TFtpFileItem(Parent) : new TFtpFileItem(vstFiles);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    item->setText(0, Q(Name));
    item->setData(0, frName, Q(Name));
    item->setData(0, frIsFolder, IsFolder);
    item->setData(0, frFileNumber, FileNumber);
    item->setData(0, frDeleted, Deleted);
    item->setCheckState(0, Qt::Checked);
    const int icon = GetFileIconIndex(Q(Name), false, IsFolder, false, false);
    if (icon >= 0) item->setIcon(0, IconOfIndex(icon));
    FUpdating = false;
    return item;
}

// Compares with the stored names of direct children only; a null Parent means the top level. Files
// and folders share one set of names.
QTreeWidgetItem* TfrmFTPFiles::FindChild(const std::string& Name, QTreeWidgetItem* Parent) const {
    const int n = Parent ? Parent->childCount() : vstFiles->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* c = Parent ? Parent->child(i) : vstFiles->topLevelItem(i);
        if (SameTextUtf8(NodeName(c), Name)) return c;
    }
    return nullptr;
}

// A found folder whose name is taken gets a free name, so two different folders called the same
// stay apart in the tree. The result is the node to put its files under.
QTreeWidgetItem* TfrmFTPFiles::AddFolderNode(const std::string& Name, bool Deleted, QTreeWidgetItem* Parent) {
    std::string name = Name;
    if (FindChild(name, Parent)) {
        name = FirstFreeName(Name, [&](const std::string& n) { return FindChild(n, Parent) != nullptr; }, true);
        // Every name taken: the folder merges with its namesake, its files numbered there.
        if (name.empty()) return FindChild(Name, Parent);
    }
    return NewNode(name, true, -1, Deleted, Parent);
}

// Unlike AddFolderNode, an existing folder is reused, so files with the same path end up together.
// A new one gets number -1 and counts as not deleted.
QTreeWidgetItem* TfrmFTPFiles::FindOrAddPathFolder(const std::string& Name, QTreeWidgetItem* Parent) {
    if (QTreeWidgetItem* f = FindChild(Name, Parent)) return f;
    return NewNode(Name, true, -1, false, Parent);
}

// Adds a file under a name no sibling has, or leaves it out. On a clash rrSkipAll drops the file,
// rrRenameAll takes the proposed name without asking, and otherwise the user is asked; an answer
// other than the two renames drops the file too.
void TfrmFTPFiles::AddFileNode(std::string Name, int FileNumber, QTreeWidgetItem* Parent) {
    if (FindChild(Name, Parent)) {
        if (FileExistsRenameResult == rrSkipAll) return;
        // A typed name can clash again, so the check is repeated for it: if "a.txt" is taken and
        // the user types "b.txt", which is also taken, the next round asks about "b.txt". After 64
        // rounds a name that still clashes is given up.
        for (int guard = 0; guard < 64; ++guard) {
            const std::string clashing = Name;
            const std::string proposed =
                FirstFreeName(clashing, [&](const std::string& n) { return FindChild(n, Parent) != nullptr; });
            if (proposed.empty()) return;
            Name = proposed;
            if (FileExistsRenameResult != rrRenameAll) {
                std::string typed = proposed;
                switch (ShowFileExists(clashing, GetNodePath(Parent), proposed, false, typed)) {
                    case rrRename: {
                        typed = Trim(typed);
                        // A typed name passes the one name check like a found one.
                        int choice = rcRename;
                        if (!SettleOutputName(typed, false, choice)) return;
                        Name = typed;
                        break;
                    }
                    case rrRenameAll:
                        break;
                    default:
                        return;
                }
            }
            if (!FindChild(Name, Parent)) break;
        }
        if (FindChild(Name, Parent)) return;
    }
    NewNode(Name, false, FileNumber, RecoveryMasterLink.GetFileDeleted(FileNumber), Parent);
}

// A usable name goes on unchanged; a bad or overlong one must first be settled, and without a
// settled name the file is left out. The limit is in bytes: 100 letters of two bytes each count as
// 200.
void TfrmFTPFiles::AddFile(int FileNumber, QTreeWidgetItem* Parent, int& RenameChoice) {
    std::string name = RecoveryMasterLink.GetFileName(FileNumber);
    if (!IsValidFileName(name) || name.size() > kMaxFileNameBytes) {
        if (RenameChoice == rcSkipAll) return;
        if (!SettleOutputName(name, false, RenameChoice)) return;
    }
    AddFileNode(name, FileNumber, Parent);
}

// Walks the found folder level by level with a queue instead of recursion, so a deep tree does not
// use up the stack. With the Folders setting off no folder nodes are made: the files all land at
// the top level, and folder names need no check.
void TfrmFTPFiles::AddFolder(int FileNumber, bool Deleted, bool RecoveryExisting, bool RecoveryDeleted,
                             QTreeWidgetItem* Parent, int& RenameChoice) {
    // A folder waiting its turn. Node stays null until its turn comes; ParentNode is ready by
    // then, because a parent is handled before its subfolders are queued.
    struct TFolder {
        int aFileNumber;
        QTreeWidgetItem* Node;
        QTreeWidgetItem* ParentNode;
        std::string Name;
        bool Deleted;
    };
    const bool folders = Settings.Master_Recovery.Folders;
    std::string name = RecoveryMasterLink.GetFileName(FileNumber);
    if (folders && (!IsValidFileName(name) || name.size() > kMaxFileNameBytes)) {
        if (RenameChoice == rcSkipAll) return;
        if (!SettleOutputName(name, true, RenameChoice)) return;
    }
    TFoundTreeWalk walk(FileNumber);
    std::deque<TFolder> queue;
    queue.push_back({FileNumber, nullptr, folders ? Parent : nullptr, name,
                     Deleted || RecoveryMasterLink.GetFileDeleted(FileNumber)});
    while (!queue.empty()) {
        // The reference stays valid while subfolders are appended, since push_back on a deque does
        // not move its elements. It ends with pop_front, so the handler below may still use
        // head.Name.
        TFolder& head = queue.front();
        // An exception costs only the rest of this folder and the subfolders gathered from it;
        // folders already queued are still handled.
        try {
            if (folders) head.Node = AddFolderNode(head.Name, head.Deleted, head.ParentNode);
            // The found folder it stands for, for the upload's account (a namesake it merged
            // with keeps its own).
            if (head.Node && NodeFileNumber(head.Node) < 0) head.Node->setData(0, frFileNumber, head.aFileNumber);
            const std::vector<int64_t> children = TFoundTreeWalk::ChildrenOf(head.aFileNumber);
            std::vector<TFolder> sub;
            for (const int64_t c : children) {
                const int n = TFoundTreeWalk::ChildNumber(c);
                if (n < 0) continue;
                if (RecoveryMasterLink.GetFileIsFolder(n)) {
                    // A folder refused here is not queued again, which keeps folders that list one
                    // another from turning the walk into an endless loop. Subfolders are not
                    // filtered by state at this point; PruneEmptyFolders removes the unwanted ones
                    // that stay empty.
                    if (!walk.FirstVisit(n)) continue;
                    std::string childName = RecoveryMasterLink.GetFileName(n);
                    if (folders && (!IsValidFileName(childName) || childName.size() > kMaxFileNameBytes)) {
                        if (RenameChoice == rcSkipAll) continue;
                        if (!SettleOutputName(childName, true, RenameChoice)) continue;
                    }
                    sub.push_back({n, nullptr, folders ? head.Node : nullptr, childName,
                                   Deleted || RecoveryMasterLink.GetFileDeleted(n)});
                } else if (RecoveryMasterLink.IsFiltered(n, head.Deleted, RecoveryExisting, RecoveryDeleted)) {
                    AddFile(n, folders ? head.Node : nullptr, RenameChoice);
                }
            }
            for (TFolder& s : sub) queue.push_back(std::move(s));
        } catch (...) {
            NoteCaughtException("folder " + head.Name);
        }
        queue.pop_front();
        ProcessMessages();
        // Checked after each folder, so a stop takes effect between folders and keeps the nodes
        // added so far.
        if (!IsRecovering) break;
    }
}

// Removes childless folders whose state, deleted or existing, was not asked for. Removing one can
// leave its parent empty, so passes repeat until nothing is found: for unwanted folders a/b/c the
// first three passes take c, b and a, and the fourth ends the loop. A folder of a wanted state
// stays even when empty.
void TfrmFTPFiles::PruneEmptyFolders(bool RecoveryExisting, bool RecoveryDeleted) {
    if (RecoveryExisting && RecoveryDeleted) return;
    for (bool removed = true; removed;) {
        removed = false;
        QTreeWidgetItem* victim = nullptr;
        auto test = [&](QTreeWidgetItem* n) {
            // ForEachNode cannot be stopped early, so once a victim is found the remaining calls
            // do nothing.
            if (victim || n->childCount() > 0 || !NodeIsFolder(n)) return;
            const bool deleted = n->data(0, frDeleted).toBool();
            if ((deleted && !RecoveryDeleted) || (!deleted && !RecoveryExisting)) victim = n;
        };
        for (int i = 0; i < vstFiles->topLevelItemCount() && !victim; ++i) {
            test(vstFiles->topLevelItem(i));
            ForEachNode(vstFiles->topLevelItem(i), test);
        }
        if (victim) {
            // Done only after the walk, because deleting inside it would take the node away from
            // under ForEachNode. The item's destructor takes it out of the tree.
            delete victim;
            removed = true;
        }
    }
}

// Climbs from the node to the top, putting each name in front: "docs" inside "work" gives
// "/work/docs/". A null node gives "/".
std::string TfrmFTPFiles::GetNodePath(QTreeWidgetItem* Node) const {
    std::string path;
    for (QTreeWidgetItem* n = Node; n; n = n->parent()) path = NodeName(n) + "/" + path;
    return "/" + path;
}

void TfrmFTPFiles::SortTree() { vstFiles->sortItems(0, Qt::AscendingOrder); }

// One renameChoice serves the whole run, so an answer meant for all bad names holds across the
// selected entries. An exception ends the adding but keeps the nodes made so far.
void TfrmFTPFiles::AddFiles(bool IsMasterResults) {
    try {
        TSelectedFiles selected;
        bool existing = true, deleted = true;
        RecoveryMasterLink.GetSelectedFiles(selected, existing, deleted);
        int renameChoice = rcRename;
        if (OnResetChangeFirstCluster) OnResetChangeFirstCluster();
        // Rows must not be moved while nodes are being added; the tree is sorted once at the end.
        vstFiles->setSortingEnabled(false);
        for (const TSelectedFile& entry : selected) {
            const int n = entry.FileIndex;
            if (RecoveryMasterLink.IsFileWrongNumber(n)) continue;
            if (RecoveryMasterLink.GetFileIsFolder(n)) {
                AddFolder(n, entry.blnDeleted, existing, deleted, nullptr, renameChoice);
            } else if (RecoveryMasterLink.IsFiltered(n, entry.blnDeleted, existing, deleted)) {
                QTreeWidgetItem* parent = nullptr;
                if (IsMasterResults && Settings.Master_Recovery.Folders) {
                    const std::string path = RecoveryMasterLink.GetFilePath(n);
                    size_t b = 0;
                    // Splits at either kind of slash: "docs\2020/" gives "docs" and "2020", and
                    // the loop ends with no empty part after the last slash. A part that fails the
                    // name check is skipped, and the next one goes under the last folder accepted.
                    while (b < path.size()) {
                        size_t e = path.find_first_of("\\/", b);
                        if (e == std::string::npos) e = path.size();
                        const std::string part = path.substr(b, e - b);
                        if (IsValidFileName(part)) parent = FindOrAddPathFolder(part, parent);
                        b = e + 1;
                    }
                }
                AddFile(n, parent, renameChoice);
            }
        }
        PruneEmptyFolders(existing, deleted);
        SortTree();
        if (vstFiles->topLevelItemCount() == 1) vstFiles->topLevelItem(0)->setExpanded(true);
        ValidateButtons();
    } catch (...) {
        NoteCaughtException("the chosen files");
    }
    // Outside the try block, so the totals match the tree even when adding broke off.
    ValidateCounters();
}

// Counts from zero on each call, looking at each node's own check mark: a checked file counts even
// if its folder is unchecked. A file with a wrong number is counted but adds nothing to the size.
void TfrmFTPFiles::ValidateCounters() {
    FAddedNodesCount = FFolderCount = FFileCount = 0;
    FTreeSize = 0;
    try {
        auto count = [this](QTreeWidgetItem* n) {
            if (!IsNodeChecked(n)) return;
            ++FAddedNodesCount;
            if (NodeIsFolder(n)) {
                ++FFolderCount;
            } else {
                ++FFileCount;
                const int f = NodeFileNumber(n);
                if (!RecoveryMasterLink.IsFileWrongNumber(f)) FTreeSize += RecoveryMasterLink.GetFileSize(f);
            }
        };
        ForEachNode(vstFiles->invisibleRootItem(), count);
        lblInfo->setText(Q(Fmt(Txt(MasterFTPFiles, 4), FormatFileSize(FTreeSize), int64_t(FFileCount),
                               int64_t(FFolderCount))));
    } catch (...) {
        NoteCaughtException("counting the chosen files");
    }
}

void TfrmFTPFiles::ValidateButtons() {
    try {
        QTreeWidgetItem* focused = vstFiles->currentItem();
        actRename->setEnabled(focused != nullptr);
        const QList<QTreeWidgetItem*> sel = vstFiles->selectedItems();
        // The first selected node decides the text, or the current one when nothing is selected.
        // miSelectClick reads the same node, so the text fits what the click will do.
        const QTreeWidgetItem* decides = sel.isEmpty() ? focused : sel.first();
        actSelect->setText(Q(Txt(e_Controls, decides && IsNodeChecked(decides) ? 25 : 24)));
        actSelect->setEnabled(!sel.isEmpty() || focused);
        bool anyUnchecked = false, anyChecked = false, anyCollapsed = false, anyExpanded = false;
        // A command is enabled only if it would change something: with two nodes checked and one
        // not, both select all and clear are on. Nodes without children do not count for
        // expanding, and an empty tree turns all four off.
        ForEachNode(vstFiles->invisibleRootItem(), [&](QTreeWidgetItem* n) {
            (IsNodeChecked(n) ? anyChecked : anyUnchecked) = true;
            if (n->childCount() > 0) (n->isExpanded() ? anyExpanded : anyCollapsed) = true;
        });
        actSelectAll->setEnabled(anyUnchecked);
        actClearSelection->setEnabled(anyChecked);
        actExpandAll->setEnabled(anyCollapsed);
        actCollapseAll->setEnabled(anyExpanded);
    } catch (...) {
        // Command states only: they are worked out again on the next change.
    }
}

// Asks about check marks, not highlighted rows; one checked node at any depth is enough.
bool TfrmFTPFiles::ExistSelection() const {
    bool any = false;
    ForEachNode(vstFiles->invisibleRootItem(), [&](QTreeWidgetItem* n) { any = any || IsNodeChecked(n); });
    return any;
}

// Gives the item's state to everything below it. Checking also checks the folders above, so a
// checked file never sits in an unchecked folder; unchecking leaves them alone, so a folder stays
// checked after its last file is unchecked.
void TfrmFTPFiles::PropagateNodeCheck(QTreeWidgetItem* Item) {
    const bool on = IsNodeChecked(Item);
    const bool was = FUpdating;
    FUpdating = true;
    ForEachNode(Item, [on](QTreeWidgetItem* n) { n->setCheckState(0, on ? Qt::Checked : Qt::Unchecked); });
    if (on)
        for (QTreeWidgetItem* p = Item->parent(); p; p = p->parent()) p->setCheckState(0, Qt::Checked);
    // Put back rather than cleared: miSelectClick calls this in a loop with the flag already set,
    // and clearing it would let ItemChanged run for the nodes that follow.
    FUpdating = was;
}

void TfrmFTPFiles::SetAllChecked(bool Checked) {
    if (vstFiles->topLevelItemCount() == 0) return;
    FUpdating = true;
    ForEachNode(vstFiles->invisibleRootItem(),
                [Checked](QTreeWidgetItem* n) { n->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked); });
    FUpdating = false;
    ValidateButtons();
    ValidateCounters();
}

void TfrmFTPFiles::miSelectClick() {
    const QList<QTreeWidgetItem*> sel = vstFiles->selectedItems();
    if (!sel.isEmpty()) {
        // One target state for the whole selection, the opposite of the first node's. If the first
        // is checked and two others are not, all three end up unchecked.
        const bool on = !IsNodeChecked(sel.first());
        FUpdating = true;
        for (QTreeWidgetItem* n : sel) {
            n->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            PropagateNodeCheck(n);
        }
        FUpdating = false;
    } else if (QTreeWidgetItem* f = vstFiles->currentItem()) {
        FUpdating = true;
        f->setCheckState(0, IsNodeChecked(f) ? Qt::Unchecked : Qt::Checked);
        FUpdating = false;
    }
    ValidateButtons();
    ValidateCounters();
}

// Only opens the editor; the typed name comes back through ItemChanged, which checks it.
void TfrmFTPFiles::actRenameExecute() {
    QTreeWidgetItem* f = vstFiles->currentItem();
    if (!f) return;
    vstFiles->setFocus();
    vstFiles->editItem(f, 0);
}

// A displayed text that differs from the stored name means a rename; otherwise the change is taken
// for a check mark. A refused name is replaced by the stored one, so text and stored name agree
// again.
void TfrmFTPFiles::ItemChanged(QTreeWidgetItem* Item, int Column) {
    if (FUpdating || Column != 0) return;
    const std::string text = Item->text(0).toStdString();
    const std::string old = NodeName(Item);
    if (text != old) {
        // A rename in place.
        FUpdating = true;
        const std::string typed = Trim(text);
        QTreeWidgetItem* clash = FindChild(typed, Item->parent());
        if (!IsValidFileName(typed) || typed.size() > kMaxFileNameBytes) {
            Item->setText(0, Q(old));
            // Cleared before the message appears, so the guard does not stay set while the user
            // reads it.
            FUpdating = false;
            ShowInvalidFileNameMessage();
            return;
        }
        if (clash) {
            Item->setText(0, Q(old));
            FUpdating = false;
            Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(MasterFTPFiles, NodeIsFolder(Item) ? 3 : 2), LtrRunText(typed)));
            return;
        }
        Item->setText(0, Q(typed));
        Item->setData(0, frName, Q(typed));
        FUpdating = false;
        // The new name can move the row, so the tree is sorted again and scrolled to keep the item
        // in view. Check marks and sizes are unchanged, so the counters need no refresh.
        SortTree();
        vstFiles->scrollToItem(Item);
        return;
    }
    // A check box clicked.
    PropagateNodeCheck(Item);
    ValidateButtons();
    ValidateCounters();
}
