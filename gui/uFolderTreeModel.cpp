// The folder tree's item model over the engine's node store.
#include "gui/uFolderTreeModel.h"

#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "common/uMessagesHold.h"

// Wires the node store's callbacks to Qt's model signals and answers the view's queries straight
// from that store, keeping no copy of the nodes. Each change comes as a before and after pair, so
// the store alters its nodes between Qt's begin and end calls. An index carries its node's id as
// internal id and takes its row from the node or its place among the siblings; an invalid index
// maps to id 0, whose children are the top level. A reorder also passes state from its first
// callback to its second through two member lists.
TFolderTreeModel::TFolderTreeModel(QObject* parent) : QAbstractItemModel(parent), iconSource_(IconOfIndex) {
    tree_.OnBeforeInsert = [this](int p, int row) { beginInsertRows(IndexOfNode(p), row, row); };
    tree_.OnInserted = [this](int, int) { endInsertRows(); };
    tree_.OnBeforeRemove = [this](int p, int row) { beginRemoveRows(IndexOfNode(p), row, row); };
    tree_.OnRemoved = [this](int, int) { endRemoveRows(); };
    tree_.OnBeforeReorder = [this](int p) {
        const QModelIndex pi = IndexOfNode(p);
        // Emitted before the persistent indexes are collected, because a view may create more of
        // them in answer to this signal.
        emit layoutAboutToBeChanged({QPersistentModelIndex(pi)}, QAbstractItemModel::VerticalSortHint);
        reorderPersistent_.clear();
        reorderNodes_.clear();
        for (const QModelIndex& i : persistentIndexList()) {
            // Only direct children of the reordered node change rows; deeper indexes keep both row
            // and id, so they stay valid as they are.
            if (i.parent() != pi) continue;
            reorderPersistent_.append(i);
            reorderNodes_.append(NodeOfIndex(i));
        }
    };
    tree_.OnReordered = [this](int p) {
        QModelIndexList now;
        for (int id : reorderNodes_) {
            const TFolderTree::TNode* n = tree_.Get(id);
            // With id 7 moved from row 2 to row 0, the saved index (row 2, id 7) is replaced by
            // (row 0, id 7). A node no longer found gets an invalid index, which keeps both lists
            // equal in length and paired by position.
            now.append(n ? createIndex(n->Row, 0, quintptr(id)) : QModelIndex());
        }
        changePersistentIndexList(reorderPersistent_, now);
        reorderPersistent_.clear();
        reorderNodes_.clear();
        emit layoutChanged({QPersistentModelIndex(IndexOfNode(p))}, QAbstractItemModel::VerticalSortHint);
    };
    tree_.OnChanged = [this](int id) {
        const QModelIndex i = IndexOfNode(id);
        if (i.isValid()) emit dataChanged(i, i);
    };
    tree_.OnExpandRequested = [this](int id, bool expand) { emit expandRequested(IndexOfNode(id), expand); };
    tree_.OnSelectRequested = [this](int id) { emit selectRequested(IndexOfNode(id)); };
}

TFolderTreeModel::~TFolderTreeModel() {
    // The folder model must not reach a tree that is gone.
    if (Folders.FolderTreeView == &tree_) Folders.AssignTreeView(nullptr);
    // The callbacks capture this model, and tree_, declared first, is destroyed after the other
    // members; cleared here, they cannot run during that teardown.
    tree_.OnBeforeInsert = nullptr;
    tree_.OnInserted = nullptr;
    tree_.OnBeforeRemove = nullptr;
    tree_.OnRemoved = nullptr;
    tree_.OnBeforeReorder = nullptr;
    tree_.OnReordered = nullptr;
    tree_.OnChanged = nullptr;
    tree_.OnExpandRequested = nullptr;
    tree_.OnSelectRequested = nullptr;
}

QModelIndex TFolderTreeModel::IndexOfNode(int Node) const {
    const TFolderTree::TNode* n = tree_.Get(Node);
    return n ? createIndex(n->Row, 0, quintptr(Node)) : QModelIndex();
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const auto& kids = tree_.Children(NodeOfIndex(parent));
    // With three children, row 3 is refused here, before the list is read past its end.
    if (row >= int(kids.size())) return {};
    return createIndex(row, 0, quintptr(kids[size_t(row)]));
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return IndexOfNode(tree_.Parent(NodeOfIndex(child)));
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only column 0 has children.
    if (parent.isValid() && parent.column() != 0) return 0;
    return tree_.ChildCount(NodeOfIndex(parent));
}

int TFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    const TFolderTree::TNode* n = tree_.Get(NodeOfIndex(index));
    if (!n) return {};
    switch (role) {
        case Qt::DisplayRole: return LtrRun(QString::fromStdString(n->Text));
        case Qt::ToolTipRole: {
            const QString hint = hintSource_ ? hintSource_(NodeOfIndex(index)) : QString();
            return hint.isEmpty() ? QString::fromStdString(n->Text) : hint;
        }
        case Qt::DecorationRole:
            // A negative image index means the node has no icon.
            if (n->ImageIndex < 0 || !iconSource_) return {};
            return iconSource_(n->ImageIndex);
        case NodeIdRole: return NodeOfIndex(index);
        case NodeDataRole: return n->Data;
        case ImageIndexRole: return n->ImageIndex;
        default: return {};
    }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
    const TFolderTree::TNode* n = tree_.Get(NodeOfIndex(index));
    if (!n) return Qt::NoItemFlags;
    // Separator lines and placeholders cannot be chosen.
    if (n->Data == ndSeparator || n->Data == ndPlaceholder) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
