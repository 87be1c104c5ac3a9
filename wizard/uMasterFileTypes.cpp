/*
 * Lets the user pick what to recover: all files, a name mask, or types ticked in a two-level tree
 * of groups and types. PrepareInfo rebuilds the tree from one of two type lists, and each node
 * stores its index in that list, because sorting moves it. A tick made in the tree arrives through
 * itemChanged, goes through ApplyNodeCheck to spread to related nodes, and ends in UpdateCommands,
 * which refreshes the buttons and the menu. FApplying is up while the code itself changes ticks,
 * so that those changes don't start the rule again. GetFiles turns the ticked nodes back into
 * extensions through IsDeepAnalyse, which must therefore match the list the tree was built from.
 */
#include "wizard/uMasterFileTypes.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "common/e_uLanguage.h"
#include "gui/uControls.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "gui/uWaitCursor.h"
#include "common/uFunctions.h"
#include "engine/e_uSignatures.h"
#include "engine/e_uFailures.h"

namespace {

// Types and groups must be taken with the same flag: a type's Group is a position in the matching
// group list.
const TMasterFileTypes& TypeList(bool deep) { return deep ? ShortFileTypes : FullFileTypes; }
// Each entry is the number of the group's caption among the MasterFileTypes texts.
const std::vector<int32_t>& GroupList(bool deep) { return deep ? ShortFileTypeGroups : FullFileTypeGroups; }

}  // namespace

// Makes the widgets with blank captions and an empty tree; ChangeLanguage fills in the captions
// and PrepareInfo the tree.
TfrmMasterFileTypes::TfrmMasterFileTypes(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMasterFileTypes"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(4);
    rbAllFiles = new QRadioButton(this);
    rbAllFiles->setObjectName(QStringLiteral("rbAllFiles"));
    rbMask = new QRadioButton(this);
    rbMask->setObjectName(QStringLiteral("rbMask"));
    edMask = new QLineEdit(QStringLiteral("*.*"), this);
    edMask->setObjectName(QStringLiteral("edMask"));
    rbFileTypes = new QRadioButton(this);
    rbFileTypes->setObjectName(QStringLiteral("rbFileTypes"));
    tvFileTypes = new QTreeView(this);
    tvFileTypes->setObjectName(QStringLiteral("tvFileTypes"));
    FileTypesModel = new QStandardItemModel(this);
    tvFileTypes->setModel(FileTypesModel);
    tvFileTypes->setHeaderHidden(true);
    tvFileTypes->setIndentation(19);
    // Stops captions from being edited in place. The check boxes still answer to clicks and the
    // space key, since Qt toggles them without opening an editor.
    tvFileTypes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFileTypes->setMouseTracking(true);
    tvFileTypes->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets the view measure one row instead of all of them; this holds because the style sheet
    // below gives the items one height.
    tvFileTypes->setUniformRowHeights(true);
    tvFileTypes->setStyleSheet(QStringLiteral("QTreeView::item { height: 21px; }"));
    rbAllFiles->setChecked(true);

    pnButtons = new QWidget(this);
    pnButtons->setObjectName(QStringLiteral("pnButtons"));
    auto* h = new QHBoxLayout(pnButtons);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    // Adds each button to the row as it is made, so the order of the calls is the order on screen.
    auto makeButton = [this, h](const char* name) {
        auto* b = new QToolButton(pnButtons);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        h->addWidget(b);
        return b;
    };
    btnSelectAll = makeButton("btnSelectAll");
    btnClearSelection = makeButton("btnClearSelection");
    btnInvertSelection = makeButton("btnInvertSelection");
    h->addStretch(1);

    auto* maskRow = new QHBoxLayout;
    maskRow->setContentsMargins(20, 0, 0, 0);
    maskRow->addWidget(edMask);
    auto* treeRow = new QHBoxLayout;
    treeRow->setContentsMargins(20, 0, 0, 0);
    treeRow->addWidget(tvFileTypes);
    v->addWidget(rbAllFiles);
    v->addWidget(rbMask);
    v->addLayout(maskRow);
    v->addWidget(rbFileTypes);
    v->addLayout(treeRow, 1);
    v->addWidget(pnButtons);

    pmMain = new QMenu(this);
    miSelect = pmMain->addAction(QString());
    pmMain->addSeparator();
    actSelectAll = pmMain->addAction(QString());
    actClearSelection = pmMain->addAction(QString());
    actInvertSelection = pmMain->addAction(QString());
    pmMain->addSeparator();
    actExpandAll = pmMain->addAction(QString());
    actCollapseAll = pmMain->addAction(QString());

    // clicked comes from the user and not from setChecked, so code that sets a radio button itself
    // has to call RadioClick afterwards, as PrepareInfo does.
    connect(rbAllFiles, &QRadioButton::clicked, this, [this] { RadioClick(); });
    connect(rbMask, &QRadioButton::clicked, this, [this] { RadioClick(); });
    connect(rbFileTypes, &QRadioButton::clicked, this, [this] { RadioClick(); });
    connect(btnSelectAll, &QToolButton::clicked, this, [this] { SelectAll(); });
    connect(btnClearSelection, &QToolButton::clicked, this, [this] { ClearSelection(); });
    connect(btnInvertSelection, &QToolButton::clicked, this, [this] { InvertSelection(); });
    connect(actSelectAll, &QAction::triggered, this, [this] { SelectAll(); });
    connect(actClearSelection, &QAction::triggered, this, [this] { ClearSelection(); });
    connect(actInvertSelection, &QAction::triggered, this, [this] { InvertSelection(); });
    connect(actExpandAll, &QAction::triggered, tvFileTypes, &QTreeView::expandAll);
    connect(actCollapseAll, &QAction::triggered, tvFileTypes, &QTreeView::collapseAll);
    // Toggles the current node from the menu. The change is made under FApplying so that
    // itemChanged doesn't apply the rule as well; it is then applied once by the direct call.
    // Without a current row the node is null and nothing happens.
    connect(miSelect, &QAction::triggered, this, [this] {
        QStandardItem* node = FileTypesModel->itemFromIndex(tvFileTypes->currentIndex());
        if (!node || !node->isCheckable()) return;
        FApplying = true;
        node->setCheckState(node->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        FApplying = false;
        ApplyNodeCheck(node);
    });
    // A box changed by a click or the space key: the check rule.
    connect(FileTypesModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        // itemChanged also reports the changes the rule makes to other nodes; without the
        // FApplying test each of them would start the rule anew.
        if (!FApplying && item && item->isCheckable()) ApplyNodeCheck(item);
    });
    // The selection model belongs to the model set above, so this must come after setModel.
    // PrepareInfo empties the model instead of replacing it, which keeps the connection alive.
    connect(tvFileTypes->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateCommands(); });
    connect(tvFileTypes, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The item under the menu may have changed its tick since the last update, so "select" or
        // "deselect" is settled just before the menu opens.
        UpdateCommands();
        PopupMenuRightToLeft(tvFileTypes, pmMain, pos);
    });
    ChangeLanguage();
    RadioClick();
}

// Renews the captions of the buttons and the menu but not those of the tree nodes, which get their
// language when PrepareInfo builds them.
void TfrmMasterFileTypes::ChangeLanguage() {
    try {
        rbAllFiles->setText(Q(Txt(MasterFileTypes, 2)));
        rbMask->setText(Q(Txt(MasterFileTypes, 3)));
        rbFileTypes->setText(Q(Txt(MasterFileTypes, 4)));
        btnInvertSelection->setText(Q(Txt(e_Controls, 26)));
        btnSelectAll->setText(Q(Txt(e_Controls, 27)));
        btnClearSelection->setText(Q(Txt(e_Controls, 28)));
        actInvertSelection->setText(Q(Txt(e_Controls, 26)));
        actSelectAll->setText(Q(Txt(e_Controls, 27)));
        actClearSelection->setText(Q(Txt(e_Controls, 28)));
        actExpandAll->setText(Q(Txt(e_Controls, 29)));
        actCollapseAll->setText(Q(Txt(e_Controls, 30)));
        for (QToolButton* b : {btnSelectAll, btnClearSelection, btnInvertSelection}) FitSpeedButtonWidth(b, 16);
        // miSelect has no fixed caption; its text depends on the current node and is set there.
        UpdateCommands();
    } catch (...) {
        // Texts only: what cannot be set keeps its old text; no data is involved.
    }
}

// Starts the page afresh for the given analysis: earlier ticks are lost, each type is ticked again
// and the choice returns to all files. Nodes are first made in list order, so that Group can be
// used as an index, and sorted afterwards.
void TfrmMasterFileTypes::PrepareInfo(bool DeepAnalyse) {
    try {
        IsDeepAnalyse = DeepAnalyse;
        ChangeLanguage();
        // Must come down again on both ways out, at the end of the build and in the catch. Left
        // up, it would make the page ignore the user's ticks.
        FApplying = true;
        FileTypesModel->clear();
        const TMasterFileTypes& types = TypeList(DeepAnalyse);
        const std::vector<int32_t>& groups = GroupList(DeepAnalyse);
        const QIcon folder = IconOfIndex(IconFolder);
        std::vector<QStandardItem*> groupNodes;
        for (size_t g = 0; g < groups.size(); ++g) {
            // max keeps a negative entry from becoming a huge number when it is cast to size_t.
            auto* node = new QStandardItem(folder, Q(Txt(MasterFileTypes, size_t(std::max(0, groups[g])))));
            // The index in the list, kept because the row number no longer tells it after sorting.
            // Group and type indexes overlap, so IsGroupRole is needed to tell which list one
            // belongs to.
            node->setData(int(g), TypeIndexRole);
            node->setData(true, IsGroupRole);
            node->setCheckable(true);
            node->setCheckState(Qt::Checked);
            node->setEditable(false);
            groupNodes.push_back(node);
        }
        for (size_t t = 0; t < types.size(); ++t) {
            const TMasterFileType& type = types[t];
            // A type whose group is not in the list gets no node, and so can't be chosen.
            if (type.Group < 0 || size_t(type.Group) >= groupNodes.size()) continue;
            const QString caption = Q(type.Caption.empty() ? type.Ext : type.Caption);
            // The icon is looked up by a made-up file name, "a" followed by the extension.
            auto* node = new QStandardItem(IconOfIndex(GetFileIconIndex(Q("a" + type.Ext), false, false, false, false)),
                                           caption);
            node->setData(int(t), TypeIndexRole);
            node->setData(false, IsGroupRole);
            node->setCheckable(true);
            node->setCheckState(Qt::Checked);
            node->setEditable(false);
            groupNodes[size_t(type.Group)]->appendRow(node);
        }
        // Groups by caption, the "other files" group of the full list last (no group of the
        // short list has its index); types by caption.
        const int otherGroup = int(FullFileTypeGroups.size()) - 1;
        std::vector<QStandardItem*> order = groupNodes;
        // When just one of the two is the "other" group, returning bo puts that one second
        // whatever the captions are. With 8 groups its index is 7: comparing 2 with 7 gives true,
        // 7 with 2 gives false.
        std::stable_sort(order.begin(), order.end(), [otherGroup](QStandardItem* a, QStandardItem* b) {
            const bool ao = a->data(TypeIndexRole).toInt() == otherGroup, bo = b->data(TypeIndexRole).toInt() == otherGroup;
            if (ao != bo) return bo;
            return QString::compare(a->text(), b->text(), Qt::CaseInsensitive) < 0;
        });
        for (QStandardItem* g : order) {
            // takeRow hands the items over without deleting them, so the rows can be sorted
            // outside the tree and put back. The group owns them again after appendRow.
            std::vector<QList<QStandardItem*>> rows;
            while (g->rowCount() > 0) rows.push_back(g->takeRow(0));
            std::stable_sort(rows.begin(), rows.end(), [](const QList<QStandardItem*>& a, const QList<QStandardItem*>& b) {
                return QString::compare(a[0]->text(), b[0]->text(), Qt::CaseInsensitive) < 0;
            });
            for (auto& r : rows) g->appendRow(r);
            FileTypesModel->appendRow(g);
        }
        FApplying = false;
        rbMask->setVisible(!DeepAnalyse);
        edMask->setVisible(!DeepAnalyse);
        // The mask choice may have been on when its button was hidden just now; going back to all
        // files keeps GetFiles from returning a mask nobody can see.
        rbAllFiles->setChecked(true);
        tvFileTypes->collapseAll();
        RadioClick();
    } catch (...) {
        NoteCaughtException("list of file types");
        FApplying = false;
    }
}

// The tree's enabled state must be set before UpdateCommands, which reads it to decide on the
// buttons.
void TfrmMasterFileTypes::RadioClick() {
    edMask->setEnabled(rbMask->isChecked());
    tvFileTypes->setEnabled(rbFileTypes->isChecked());
    UpdateCommands();
}

// Visits a group first and then its types, in display order, and goes no deeper than these two
// levels. The callback may change ticks but must not add or remove rows, as the loops go by row
// number.
void TfrmMasterFileTypes::ForEachCheckable(const std::function<void(QStandardItem*)>& f) const {
    for (int g = 0; g < FileTypesModel->rowCount(); ++g) {
        QStandardItem* group = FileTypesModel->item(g);
        if (group->isCheckable()) f(group);
        for (int t = 0; t < group->rowCount(); ++t)
            if (group->child(t)->isCheckable()) f(group->child(t));
    }
}

// Ticked groups alone don't count, since GetFiles returns types. The other two choices are always
// complete: an empty mask is taken as all files.
bool TfrmMasterFileTypes::IsFilesChosen() const {
    if (!rbFileTypes->isChecked()) return true;
    bool any = false;
    ForEachCheckable([&any](QStandardItem* n) {
        if (!n->data(IsGroupRole).toBool() && n->checkState() == Qt::Checked) any = true;
    });
    return any;
}

// Replaces whatever Files held. The extensions come out in the order of the tree, not of the type
// list, and a ticked group adds nothing by itself.
void TfrmMasterFileTypes::GetFiles(TMasterFile& Files) const {
    try {
        Files = TMasterFile{};
        const std::string mask = Trim(edMask->text().toStdString());
        if (rbAllFiles->isChecked()) Files.FileChoice = fcAll;
        else if (rbMask->isChecked()) Files.FileChoice = mask.empty() ? fcAll : fcMask;
        else Files.FileChoice = fcTypes;
        // Filled in whatever the choice is, so FileChoice has to be looked at before the mask is
        // used.
        Files.FileMask = mask;
        if (Files.FileChoice != fcTypes) return;
        const TMasterFileTypes& types = TypeList(IsDeepAnalyse);
        ForEachCheckable([&](QStandardItem* n) {
            if (n->data(IsGroupRole).toBool() || n->checkState() != Qt::Checked) return;
            const int i = n->data(TypeIndexRole).toInt();
            // The index goes back into the list chosen by IsDeepAnalyse; one outside it is
            // skipped.
            if (i >= 0 && size_t(i) < types.size()) Files.FileTypes.push_back(types[size_t(i)].Ext);
        });
    } catch (...) {
        NoteCaughtException("the chosen file types");
    }
}

// Expects the node's own tick to be set already and lets PropagateNodeCheck carry it on. FApplying
// is put to false at the end, not to its former value, so a caller that needs it up must not call
// this in the middle of its work.
void TfrmMasterFileTypes::ApplyNodeCheck(QStandardItem* Node) {
    if (!Node) return;
    FApplying = true;
    PropagateNodeCheck(Node);
    FApplying = false;
    UpdateCommands();
}

// Sets groups and types directly, with no need for the rule. FApplying keeps itemChanged from
// running the rule and UpdateCommands for each node; one update follows at the end.
void TfrmMasterFileTypes::SelectAll() {
    TWaitCursor wait;
    FApplying = true;
    ForEachCheckable([](QStandardItem* n) { n->setCheckState(Qt::Checked); });
    FApplying = false;
    UpdateCommands();
}

void TfrmMasterFileTypes::ClearSelection() {
    TWaitCursor wait;
    FApplying = true;
    ForEachCheckable([](QStandardItem* n) { n->setCheckState(Qt::Unchecked); });
    FApplying = false;
    UpdateCommands();
}

// Flips the types and then derives each group's tick. A ticked group with A on and B off turns to
// A off and B on and stays ticked; with both on, both go off and the group is cleared. A group
// that was not ticked becomes ticked in any case, even without types.
void TfrmMasterFileTypes::InvertSelection() {
    FApplying = true;
    for (int g = 0; g < FileTypesModel->rowCount(); ++g) {
        QStandardItem* group = FileTypesModel->item(g);
        bool anyChecked = false;
        for (int t = 0; t < group->rowCount(); ++t) {
            QStandardItem* n = group->child(t);
            n->setCheckState(n->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            anyChecked = anyChecked || n->checkState() == Qt::Checked;
        }
        // Read after the types have changed, yet still the old state: FApplying has kept the rule
        // from touching the group meanwhile.
        const bool wasUnchecked = group->checkState() != Qt::Checked;
        group->setCheckState(wasUnchecked || anyChecked ? Qt::Checked : Qt::Unchecked);
    }
    FApplying = false;
    UpdateCommands();
}

// Works out the commands from the present ticks, so it can be called at any time, also on the
// empty tree during construction, where the commands end up disabled.
void TfrmMasterFileTypes::UpdateCommands() {
    try {
        QStandardItem* current = FileTypesModel->itemFromIndex(tvFileTypes->currentIndex());
        // Text 25 goes with a ticked current node, text 24 with one that is not ticked or with
        // none.
        miSelect->setText(Q(Txt(e_Controls, current && current->checkState() == Qt::Checked ? 25 : 24)));
        bool anyChecked = false, anyUnchecked = false;
        // Groups count here as well as types, and a partly checked node counts as unchecked.
        // "Select all" is thus offered while a single node lacks a full tick.
        ForEachCheckable([&](QStandardItem* n) {
            (n->checkState() == Qt::Checked ? anyChecked : anyUnchecked) = true;
        });
        // False unless the choice by types is on, which switches off the buttons and the menu
        // commands set below together with the tree.
        const bool enabled = tvFileTypes->isEnabled();
        const bool empty = FileTypesModel->rowCount() == 0;
        btnSelectAll->setEnabled(enabled && anyUnchecked);
        actSelectAll->setEnabled(enabled && anyUnchecked);
        btnClearSelection->setEnabled(enabled && anyChecked);
        actClearSelection->setEnabled(enabled && anyChecked);
        btnInvertSelection->setEnabled(enabled && !empty);
        actInvertSelection->setEnabled(enabled && !empty);
        miSelect->setEnabled(enabled && current);
    } catch (...) {
        // Command states only: they are worked out again on the next change.
    }
}
