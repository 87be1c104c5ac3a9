// The Qt item model of the folder tree. The engine keeps the nodes (TFolderTree, addressed
// by persistent ids); this model only shows them: an index carries its node's id, and the
// tree's events become the model's insert, remove, layout and data signals.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <functional>

#include "engine/e_uFolders.h"

class TFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles { NodeIdRole = Qt::UserRole + 1, NodeDataRole, ImageIndexRole };

    explicit TFolderTreeModel(QObject* parent = nullptr);
    ~TFolderTreeModel() override;

    // The node store the folder model fills: Folders.AssignTreeView(&model.Tree()).
    TFolderTree& Tree() { return tree_; }
    const TFolderTree& Tree() const { return tree_; }
    // Icons by image index; by default the program's icon lists (IconOfIndex).
    void SetIconSource(std::function<QIcon(int ImageIndex)> source) { iconSource_ = std::move(source); }
    // The hint of a node; an empty one leaves the node's text as its hint.
    void SetHintSource(std::function<QString(int Node)> source) { hintSource_ = std::move(source); }

    QModelIndex IndexOfNode(int Node) const;
    static int NodeOfIndex(const QModelIndex& index) { return index.isValid() ? int(index.internalId()) : 0; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The engine asks the view to expand or collapse a node, or to select it.
    void expandRequested(const QModelIndex& index, bool expand);
    void selectRequested(const QModelIndex& index);

private:
    TFolderTree tree_;
    std::function<QIcon(int)> iconSource_;
    std::function<QString(int)> hintSource_;
    QModelIndexList reorderPersistent_;
    QList<int> reorderNodes_;
};
