// The recovery list's controls: the header, the two views with their drawing, drops, keys
// and hints, the command bar, the menus and actions, the five view styles, the column widths
// and settings of section RecoveryList, and the language texts.
#include "mainwindow/uRecoveryList.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/e_uLanguage.h"
#include "gui/uCaptions.h"
#include "gui/uControls.h"
#include "common/uFormTexts.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "common/uMessagesHold.h"
#include "mainwindow/uMainActions.h"

namespace {

// Builds and drives the list's user interface: a tree view for the details style and a list view
// for the other styles, over one model and one selection. Keys, hints, context menus and drops
// arrive at a view, go on to the frame, and leave it through its actions or its On... slots. The
// shared state is lvStyle, which the delegate, ActiveView and the column code read;
// ChangeListViewStyle switches it together with the visible view. Actions have to exist before the
// controls that carry them, and SetMainActions has to run before Recover or a drop can work.
// ApplySettings then picks the first real style.
QString T(size_t i, const char* fallback) { return QString::fromStdString(FormText(RecoveryList, i, fallback)); }

// The views pass keys, the context menu, hints and drops to the frame.
template <class TView>
class TRecoveryView : public TView {
public:
    // Drops are switched on for the viewport too, because that is the widget under the mouse in a
    // scroll area. The drop indicator is off since the place of a drop has no meaning here:
    // dropEvent passes no position on.
    explicit TRecoveryView(TfrRecoveryList* frame) : TView(frame), FFrame(frame) {
        this->setAcceptDrops(true);
        this->viewport()->setAcceptDrops(true);
        this->setDropIndicatorShown(false);
        this->setDragDropMode(QAbstractItemView::DropOnly);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A key the frame reports as handled stops here; otherwise the view's own handling, such
        // as moving the current row, would run as well.
        if (FFrame->lvMainKeyDown(event->key(), event->modifiers())) return;
        TView::keyPressEvent(event);
    }
    // Tooltip events are answered here and reported as handled, so the view does not go on to look
    // for a tooltip in the model.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* h = static_cast<QHelpEvent*>(event);
            bool unchanged = false;
            const QString text = FFrame->OnShowHint(h->pos(), unchanged);
            // An open hint is left alone while the mouse stays on its row. It is shown again when
            // the row changes, or when the row is the same but the hint has meanwhile disappeared.
            if (text.isEmpty()) QToolTip::hideText();
            else if (!unchanged || !QToolTip::isVisible()) QToolTip::showText(h->globalPos(), text, this->viewport());
            return true;
        }
        return TView::viewportEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        FFrame->ShowContextMenu(this, event->pos());
    }
    // A drop needs the file list's own data format and a main form that allows a recovery at this
    // moment. Dragged data of other kinds, such as files from the desktop, is refused.
    bool Accepts(const QMimeData* data) const {
        return data && data->hasFormat(QString::fromLatin1(kFileNumbersMimeType)) && FFrame->actRecover &&
               FRecoveryAllowed();
    }
    // The flag is a dynamic property that SetMainActions keeps up to date. Before its first call
    // the property does not exist, an invalid QVariant reads as false, and drops are refused.
    bool FRecoveryAllowed() const { return FFrame->property("recoveryAllowed").toBool(); }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (Accepts(event->mimeData())) event->acceptProposedAction();
        else event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (Accepts(event->mimeData())) event->acceptProposedAction();
        else event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        // The test is repeated at the drop itself, because the recovery action may have been
        // disabled since the last drag move.
        if (!Accepts(event->mimeData())) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // The dropped data is not read. It only proves where the drag came from; the slot then
        // adds what is selected in the file list.
        if (FFrame->OnDropFromFileList) FFrame->OnDropFromFileList();
    }

private:
    TfrRecoveryList* FFrame;
};

// Draws the icon styles and the tiles; details and list are drawn by default.
class TRecoveryItemDelegate : public QStyledItemDelegate {
public:
    explicit TRecoveryItemDelegate(TfrRecoveryList* frame) : QStyledItemDelegate(frame), FFrame(frame) {}
    // The large icon, icon and tile styles give each row the fixed grid cell, so a long caption
    // cannot widen it. Details and list, or a style without a valid grid size, use the default
    // size of the row's content.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TMessagesHold hold;  // no events handled while the view draws or lays out
        const QSize g = FileListGridSize(FFrame->lvStyle);
        if (FFrame->lvStyle != vsDetails && FFrame->lvStyle != vsList && g.isValid()) return g;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TMessagesHold hold;  // no events handled while the view draws or lays out
        try {
            const QWidget* w = option.widget;
            QStyle* style = w ? w->style() : QApplication::style();
            if (FFrame->lvStyle == vsTile) {
                QStyleOptionViewItem o(option);
                initStyleOption(&o, index);
                // A copy without text and icon draws only the item's panel, which shows selection
                // and hover. The full option o is kept for DrawDriveTile, which puts the content
                // on top.
                QStyleOptionViewItem back(o);
                back.text.clear();
                back.icon = QIcon();
                style->drawPrimitive(QStyle::PE_PanelItemViewItem, &back, p, w);
                const int f = index.data(TRecoveryListModel::FileNumberRole).toInt();
                // This test must stay ahead of the Files.List accesses below, which index by the
                // file number. A row whose number is wrong shows just its background.
                if (Files.IsWrongNumber(f)) return;
                TTileContent tile;
                tile.Icon = index.data(Qt::DecorationRole).value<QIcon>();
                tile.Caption = index.data(Qt::DisplayRole).toString().trimmed();
                tile.Middle = index.data(TRecoveryListModel::TileMiddleRole).toString();
                tile.Last = index.data(TRecoveryListModel::TileLastRole).toString();
                tile.Compressed = Files.List[size_t(f)].FileInfo.Atributes.blnCompressed;
                tile.Encrypted = Files.List[size_t(f)].FileInfo.Atributes.blnEncrypted;
                DrawDriveTile(p, o, tile, FFrame->FDiskSizes, Drives, Settings.Main.EncryptedInColor);
                return;
            }
            if (FFrame->lvStyle == vsLargeIcons || FFrame->lvStyle == vsIcons) {
                QStyleOptionViewItem o(option);
                initStyleOption(&o, index);
                // The view stays in list mode for these styles too (see ApplyViewMode), where the
                // icon would stand beside the caption. The option is changed here to put the icon
                // on top with the wrapped caption centred below it.
                o.decorationPosition = QStyleOptionViewItem::Top;
                o.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
                o.features |= QStyleOptionViewItem::WrapText;
                o.textElideMode = Qt::ElideRight;
                const int s = FileListIconSize(FFrame->lvStyle);
                o.decorationSize = QSize(s, s);
                style->drawControl(QStyle::CE_ItemViewItem, &o, p, w);
                return;
            }
            QStyledItemDelegate::paint(p, option, index);
        } catch (...) {
            // Painting only: the next paint draws the row again; no data changes.
        }
    }

private:
    TfrRecoveryList* FFrame;
};

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TfrRecoveryList::TfrRecoveryList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frRecoveryList"));
    FModel = new TRecoveryListModel(this);
    CreateActions();
    CreateControls();
    ListViewColumnsWidth = GetListViewColumnWidths(tvMain);
    CheckActionsEnabled();
}

// FDiskSizes is lent to the tile drawing by reference and is released here. The views, model and
// actions are children of the frame, so Qt deletes them after this body has run.
TfrRecoveryList::~TfrRecoveryList() {
    ShownItems.clear();
    FreeTileInfoDiskSizes(FDiskSizes);
}

void TfrRecoveryList::CreateActions() {
    const auto make = [this](QAction*& slot, const char* name, const char* caption) {
        slot = new QAction(QString::fromLatin1(caption), this);
        slot->setObjectName(QLatin1String(name));
        return slot;
    };
    auto* views = new QActionGroup(this);
    // Slot is a reference to the frame's member, so make() stores the new action straight into it.
    // The table itself lives only during this call.
    struct {
        QAction*& Slot;
        const char* Name;
        const char* Caption;
        int Style;
    } styles[] = {{actViewLargeIcons, "actViewLargeIcons", "Large Icons", vsLargeIcons},
                  {actViewIcons, "actViewIcons", "Icons", vsIcons},
                  {actViewList, "actViewList", "List", vsList},
                  {actViewDetails, "actViewDetails", "Details", vsDetails},
                  {actViewTile, "actViewTile", "Tile", vsTile}};
    for (auto& s : styles) {
        QAction* a = make(s.Slot, s.Name, s.Caption);
        a->setCheckable(true);
        views->addAction(a);
        // The style is captured by value because the table is gone when the action fires. The
        // signal is triggered, not toggled: setChecked in ChangeListViewStyle does not emit it, so
        // checking the action there cannot start a second style change.
        connect(a, &QAction::triggered, this, [this, style = s.Style] { ChangeListViewStyle(style); });
    }
    auto* keys = new QActionGroup(this);
    int index = 0;
    for (auto* slot : {&actSortByName, &actSortByType, &actSortBySize}) {
        static const char* names[] = {"actSortByName", "actSortByType", "actSortBySize"};
        static const char* captions[] = {"Name", "Type", "Size"};
        QAction* a = make(*slot, names[index], captions[index]);
        a->setCheckable(true);
        keys->addAction(a);
        // The captured index is 0 for name, 1 for type and 2 for size, the same numbers that
        // lvSortIndex uses and that the header sections have.
        connect(a, &QAction::triggered, this, [this, index] { SortBy(index); });
        ++index;
    }
    auto* dirs = new QActionGroup(this);
    make(actSortAscending, "actSortAscending", "Ascending")->setCheckable(true);
    make(actSortDescending, "actSortDescending", "Descending")->setCheckable(true);
    dirs->addAction(actSortAscending);
    dirs->addAction(actSortDescending);
    connect(actSortAscending, &QAction::triggered, this, [this] { SetSortDirection(1); });
    connect(actSortDescending, &QAction::triggered, this, [this] { SetSortDirection(-1); });
    connect(make(actDelete, "actDelete", "Delete"), &QAction::triggered, this, &TfrRecoveryList::actDeleteExecute);
    connect(make(actClear, "actClear", "Clear list"), &QAction::triggered, this, &TfrRecoveryList::actClearExecute);
    make(actMenu, "actMenu", "Menu")->setCheckable(true);
    connect(actMenu, &QAction::triggered, this, &TfrRecoveryList::actMenuExecute);
    connect(make(actPreview, "actPreview", "Preview"), &QAction::triggered, this, &TfrRecoveryList::actPreviewExecute);
    connect(make(actProperties, "actProperties", "Properties"), &QAction::triggered, this,
            &TfrRecoveryList::actPropertiesExecute);
    connect(make(actHexViewer, "actHexViewer", "Hex Viewer"), &QAction::triggered, this,
            &TfrRecoveryList::actHexViewerExecute);
    // The Recover button and menu item carry this list's own caption and run the main
    // form's restore of the list.
    connect(make(actRecover, "actRecover", "Recover"), &QAction::triggered, this, [this] {
        // FRecoveryFromList is a QPointer, so it is null before SetMainActions and becomes null
        // again if the main form's action is deleted. In both cases the click does nothing.
        if (FRecoveryFromList && FRecoveryFromList->isEnabled()) FRecoveryFromList->trigger();
    });
    actRecover->setEnabled(false);
    actRecover->setIcon(QIcon(QStringLiteral(":/mainwindow/recovery.svg")));
    actDelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    actClear->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    // These checks match the initial lvSortIndex 0 and lvSortRevers 1. They do not emit triggered,
    // so nothing is sorted during construction.
    actSortByName->setChecked(true);
    actSortAscending->setChecked(true);
}

void TfrRecoveryList::CreateControls() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Header: caption and close button.
    const TPaneHeader header = AddPaneHeader(this, v, [this] {
        // The close button runs the main form's own pane action, so the pane and that action's
        // state change together. Until SetMainActions supplies the action, the button has no
        // effect.
        if (FHidePane) FHidePane->trigger();
    });
    lblHeader = header.Caption;
    lblHeader->setText(T(0, "Recovery list"));
    sbtnClose = header.Close;

    // The two views over one model and one selection.
    FStack = new QStackedWidget(this);
    auto* list = new TRecoveryView<QListView>(this);
    auto* tree = new TRecoveryView<QTreeView>(this);
    lvMain = list;
    tvMain = tree;
    lvMain->setObjectName(QStringLiteral("lvMain"));
    tvMain->setObjectName(QStringLiteral("lvMainDetails"));
    lvMain->setModel(FModel);
    tvMain->setModel(FModel);
    // Both setModel calls must come first, because setModel gives a view a new selection model of
    // its own. Set again later, it would end the sharing, and the selection would be lost on a
    // change between details and another style.
    FSelection = lvMain->selectionModel();
    tvMain->setSelectionModel(FSelection);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(lvMain), static_cast<QAbstractItemView*>(tvMain)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Each view gets its own delegate. A view does not take ownership of its delegate, so the
        // frame is made the parent and deletes it.
        view->setItemDelegate(new TRecoveryItemDelegate(this));
        view->setMouseTracking(true);
        view->setFocusPolicy(Qt::NoFocus);
    }
    lvMain->setResizeMode(QListView::Adjust);
    lvMain->setMovement(QListView::Static);
    lvMain->viewport()->setAcceptDrops(true);
    lvMain->setUniformItemSizes(true);
    tvMain->setRootIsDecorated(false);
    tvMain->setUniformRowHeights(true);
    tvMain->setIconSize(QSize(16, 16));
    tvMain->header()->setMinimumSectionSize(50);
    tvMain->header()->setSectionsClickable(true);
    tvMain->header()->setStretchLastSection(false);
    const int widths[3] = {200, 90, 160};
    // The starting widths are set before sectionResized is connected below, so they are not taken
    // for a change made by the user.
    for (int c = 0; c < 3; ++c) tvMain->header()->resizeSection(c, widths[c]);
    connect(tvMain->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
    connect(tvMain->header(), &QHeaderView::sectionResized, this, [this] {
        if (StoreChangedColumnWidth(tvMain, lvStyle == vsDetails, ListViewColumnsWidth)) PutSortMark();
    });
    connect(FSelection, &QItemSelectionModel::selectionChanged, this, [this] { CheckActionsEnabled(); });
    FStack->addWidget(lvMain);
    FStack->addWidget(tvMain);
    v->addWidget(FStack, 1);

    // Menus.
    pmView = new QMenu(this);
    pmView->setObjectName(QStringLiteral("pmView"));
    pmView->addActions({actViewLargeIcons, actViewIcons, actViewList, actViewDetails, actViewTile});
    pmSort = new QMenu(this);
    pmSort->setObjectName(QStringLiteral("pmSort"));
    pmSort->addActions({actSortByName, actSortByType, actSortBySize});
    pmSort->addSeparator();
    pmSort->addActions({actSortAscending, actSortDescending});
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    pmMain->addAction(actRecover);
    pmMain->addSeparator();
    pmMain->addActions({actDelete, actClear});
    pmMain->addSeparator();
    miView = pmMain->addMenu(T(9, "View"));
    miView->setObjectName(QStringLiteral("miView"));
    // The submenus hold the same action objects as pmView and pmSort, so check marks, texts and
    // enabled states agree everywhere without being copied.
    miView->addActions(pmView->actions());
    miSort = pmMain->addMenu(T(16, "Sort by"));
    miSort->setObjectName(QStringLiteral("miSort"));
    miSort->addActions(pmSort->actions());
    pmMain->addSeparator();
    pmMain->addAction(actMenu);
    pmMain->addSeparator();
    pmMain->addActions({actPreview, actHexViewer});
    pmMain->addSeparator();
    pmMain->addAction(actProperties);

    // The command bar, and below it the row with its toggle.
    pnMenu = new QWidget(this);
    pnMenu->setObjectName(QStringLiteral("pnMenu"));
    // A plain QBoxLayout is used because FitCommandBar finds it by this type and turns its
    // direction between one line and two.
    auto* mh = new QBoxLayout(QBoxLayout::LeftToRight, pnMenu);
    mh->setContentsMargins(2, 0, 2, 0);
    mh->setSpacing(0);
    tbMenu01 = new QToolBar(pnMenu);
    tbMenu01->setObjectName(QStringLiteral("tbMenu01"));
    tbMenu01->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbMenu01->setIconSize(QSize(16, 16));
    tbMenu01->addAction(actRecover);
    tbMenu01->addSeparator();
    tbMenu01->addActions({actDelete, actClear});
    mh->addWidget(tbMenu01, 1);
    tbMenu02 = new QToolBar(pnMenu);
    tbMenu02->setObjectName(QStringLiteral("tbMenu02"));
    tbMenu02->setIconSize(QSize(16, 16));
    tbtnView = new QToolButton(tbMenu02);
    tbtnView->setObjectName(QStringLiteral("tbtnView"));
    tbtnView->setMenu(pmView);
    // With this mode the button has two parts: its face steps to the next style through
    // tbtnViewClick, and its arrow opens the menu. The sort button below works alike.
    tbtnView->setPopupMode(QToolButton::MenuButtonPopup);
    tbtnView->setIcon(QIcon(QStringLiteral(":/mainwindow/view.svg")));
    connect(tbtnView, &QToolButton::clicked, this, &TfrRecoveryList::tbtnViewClick);
    tbMenu02->addWidget(tbtnView);
    tbtnSort = new QToolButton(tbMenu02);
    tbtnSort->setObjectName(QStringLiteral("tbtnSort"));
    tbtnSort->setMenu(pmSort);
    tbtnSort->setPopupMode(QToolButton::MenuButtonPopup);
    tbtnSort->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    connect(tbtnSort, &QToolButton::clicked, this, &TfrRecoveryList::tbtnSortClick);
    tbMenu02->addWidget(tbtnSort);
    mh->addWidget(tbMenu02, 0, Qt::AlignLeading);
    v->addWidget(pnMenu);
    pnMenu->hide();
    pnMenuShow = new QWidget(this);
    pnMenuShow->setObjectName(QStringLiteral("pnMenuShow"));
    auto* sh = new QHBoxLayout(pnMenuShow);
    sh->setContentsMargins(0, 0, 0, 0);
    sbtnMenuShow = SmallButton(pnMenuShow, "sbtnMenuShow");
    sbtnMenuShow->setDefaultAction(actMenu);
    sbtnMenuShow->setToolButtonStyle(Qt::ToolButtonIconOnly);
    sbtnMenuShow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sbtnMenuShow->setFixedHeight(12);
    sh->addWidget(sbtnMenuShow);
    v->addWidget(pnMenuShow);
}

// Meant to be called once, since each call adds connections to the actions it is given. Null
// actions are allowed: Recover then stays disabled and drops are refused.
void TfrRecoveryList::SetMainActions(QAction* RecoveryFromList, QAction* Recovery, QAction* HidePane) {
    FRecoveryFromList = RecoveryFromList;
    FRecovery = Recovery;
    FHidePane = HidePane;
    const auto follow = [this] {
        actRecover->setEnabled(FRecoveryFromList && FRecoveryFromList->isEnabled());
        // A drag is accepted exactly while a recovery may start.
        setProperty("recoveryAllowed", FRecovery && FRecovery->isEnabled());
    };
    if (RecoveryFromList) connect(RecoveryFromList, &QAction::changed, this, follow);
    if (Recovery) connect(Recovery, &QAction::changed, this, follow);
    // The signals report only later changes, so the present state of the main form's actions is
    // taken over once by hand.
    follow();
}

// ---------------------------------------------------------------------------
// View styles and columns

QAbstractItemView* TfrRecoveryList::ActiveView() const {
    return lvStyle == vsDetails ? static_cast<QAbstractItemView*>(tvMain) : static_cast<QAbstractItemView*>(lvMain);
}

QAction* TfrRecoveryList::StyleAction(int Style) const {
    switch (Style) {
    case vsLargeIcons: return actViewLargeIcons;
    case vsDetails: return actViewDetails;
    case vsIcons: return actViewIcons;
    case vsList: return actViewList;
    case vsTile: return actViewTile;
    default: return nullptr;
    }
}

// Expects lvStyle to be set already. The list style fills columns from top to bottom, without word
// wrap and without a grid; the other styles of lvMain fill rows from left to right in grid cells
// of a fixed size.
void TfrRecoveryList::ApplyViewMode() {
    if (lvStyle == vsDetails) {
        FStack->setCurrentWidget(tvMain);
        return;
    }
    FStack->setCurrentWidget(lvMain);
    lvMain->setViewMode(QListView::ListMode);
    lvMain->setWrapping(true);
    lvMain->setFlow(lvStyle == vsList ? QListView::TopToBottom : QListView::LeftToRight);
    lvMain->setWordWrap(lvStyle != vsList);
    const int icon = FileListIconSize(lvStyle);
    lvMain->setIconSize(QSize(icon, icon));
    lvMain->setGridSize(lvStyle == vsList ? QSize() : FileListGridSize(lvStyle));
    lvMain->setSpacing(0);
    // A static list refuses drops unless told otherwise: rows are dropped here from the file list.
    lvMain->viewport()->setAcceptDrops(true);
}

void TfrRecoveryList::ChangeListViewStyle(int aListViewStyle) {
    try {
        if (aListViewStyle < 0 || aListViewStyle > 4) return;
        // The live column widths are saved while lvStyle still says details. The focus test below
        // also needs the old style, because ActiveView depends on lvStyle.
        if (lvStyle == vsDetails && aListViewStyle != vsDetails) lvApplyColumnsWidth(false);
        const bool hadFocus = ActiveView()->hasFocus();
        lvStyle = aListViewStyle;
        ApplyViewMode();
        if (lvStyle == vsDetails) lvApplyColumnsWidth(true);
        if (hadFocus) ActiveView()->setFocus();
        QAction* a = StyleAction(lvStyle);
        // StyleAction cannot return null here, since the range check above lets through only the
        // five known styles. The action group unchecks the style that was checked before.
        a->setChecked(true);
        pmView->setDefaultAction(a);
        tbtnView->setToolTip(QString::fromStdString(
            SafeFormat(FormText(RecoveryList, 10, "View: %s"), {a->text().remove(QLatin1Char('&')).toStdString()})));
        PutSortMark();
        const QModelIndex cur = FSelection->currentIndex();
        if (cur.isValid()) ActiveView()->scrollTo(cur);
    } catch (...) {
        // View style only: the list keeps its rows in the old style.
    }
}

void TfrRecoveryList::tbtnViewClick() {
    // large icons -> icons -> list -> details -> tile -> large icons
    static const int next[5] = {vsIcons, vsTile, vsList, vsDetails, vsLargeIcons};
    // The table is indexed by the current style: from 0 (large icons) it leads to icons, from 2
    // (icons) to list, from 3 to details, from 1 to tile and from 4 back to large icons. A style
    // not yet set, -1, is taken as 0.
    ChangeListViewStyle(next[std::clamp(lvStyle, 0, 4)]);
}

// Updates the check mark and the tooltip only; no rows are sorted. An index other than 1 or 2
// counts as name, and index 2 gives "Sort by: Size" in the default texts.
void TfrRecoveryList::CheckSortActionBySortIndex(int Index) {
    QAction* a = Index == 1 ? actSortByType : Index == 2 ? actSortBySize : actSortByName;
    a->setChecked(true);
    tbtnSort->setToolTip(QString::fromStdString(
        SafeFormat(FormText(RecoveryList, 17, "Sort by: %s"), {a->text().remove(QLatin1Char('&')).toStdString()})));
}

// Copies the widths from the settings to the header (true) or back (false). The details style is
// the only one that shows the header, so the widths are stored when that style is left or when the
// settings are saved in it.
void TfrRecoveryList::lvApplyColumnsWidth(bool ToListView) {
    auto& w = Settings.RecoveryList.ColumnWidths;
    QHeaderView* header = tvMain->header();
    if (ToListView) {
        const TSettings defaults;
        for (int c = 0; c < 3; ++c) {
            // The floor of 50 equals the header's minimum section size, so a stored width of 30
            // comes out as 50.
            header->resizeSection(c, std::max(w[size_t(c)], 50));
            // A column the user never sized shows its whole caption in every language.
            if (w[size_t(c)] == defaults.RecoveryList.ColumnWidths[size_t(c)]) WidenSectionToCaption(header, c);
        }
        // The widths are read back from the header rather than taken from the settings, because
        // the floor and the widening to the caption may have changed them.
        ListViewColumnsWidth = GetListViewColumnWidths(tvMain);
    } else {
        for (int c = 0; c < 3; ++c) w[size_t(c)] = header->sectionSize(c);
    }
}

void TfrRecoveryList::ApplySettings(bool ToFrame) {
    try {
        auto& s = Settings.RecoveryList;
        if (ToFrame) {
            // With no style set, ChangeListViewStyle takes the list as not being in details and
            // does not store the header's present widths over the settings that are about to be
            // applied.
            lvStyle = -1;
            // Stored numbers outside the range are brought back into it: a sort index of 7 becomes
            // 2, a negative direction becomes -1, and a direction of 0 or more becomes 1.
            lvSortIndex = std::clamp(s.SortIndex, 0, 2);
            lvSortRevers = s.SortRevers < 0 ? -1 : 1;
            ChangeListViewStyle(std::clamp(s.ViewStyle, 0, 4));
            lvApplyColumnsWidth(true);
            CheckSortActionBySortIndex(lvSortIndex);
            (lvSortRevers == 1 ? actSortAscending : actSortDescending)->setChecked(true);
            tbtnSort->setIcon(style()->standardIcon(lvSortRevers == 1 ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown));
            CheckActionsEnabled();
            // The flag is set to the opposite because the action flips it. For a stored false,
            // blnMenu becomes true here and actMenuExecute turns it to false, updating bar,
            // tooltip and arrow on the way.
            blnMenu = !s.Menu;
            actMenu->trigger();
        } else {
            // In the other styles the settings already hold the widths, stored when details was
            // left.
            if (lvStyle == vsDetails) lvApplyColumnsWidth(false);
            s.ViewStyle = lvStyle;
            s.SortIndex = lvSortIndex;
            s.SortRevers = lvSortRevers;
            s.Menu = blnMenu;
        }
    } catch (...) {
        // View settings only: the list starts from the defaults.
    }
}

void TfrRecoveryList::actMenuExecute() {
    blnMenu = !blnMenu;
    pnMenuShow->hide();
    pnMenu->setVisible(blnMenu);
    pnMenuShow->show();
    // A trigger toggles the action's own check, which can differ from blnMenu when ApplySettings
    // has preset the flag. Setting it here makes the flag decide.
    actMenu->setChecked(blnMenu);
    actMenu->setToolTip(T(blnMenu ? 6 : 5, blnMenu ? "Hide the command bar" : "Show the command bar"));
    sbtnMenuShow->setIcon(style()->standardIcon(blnMenu ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
}

void TfrRecoveryList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitCommandBar();
}

void TfrRecoveryList::FitCommandBar() {
    // A narrow pane puts the view and sort buttons on a line of their own below the commands,
    // and a very narrow one shows the commands by their pictures.
    auto* box = qobject_cast<QBoxLayout*>(pnMenu->layout());
    if (!box) return;
    const int room = width() - 8;
    // Captions are switched on before measuring, otherwise a bar once reduced to pictures would
    // stay so after the pane grew. In a pane 300 wide there is room for 292: captions needing 250
    // fit, but with view and sort buttons of 70 the sum is 320, so those go to a second line.
    tbMenu01->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (tbMenu01->sizeHint().width() > room) tbMenu01->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int need = tbMenu01->sizeHint().width() + tbMenu02->sizeHint().width();
    box->setDirection(room < need ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// ---------------------------------------------------------------------------
// Input and hints

bool TfrRecoveryList::lvMainKeyDown(int Key, Qt::KeyboardModifiers Shift) {
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && (Shift & Qt::AltModifier)) {
        if (actProperties->isVisible() && actProperties->isEnabled()) actProperties->trigger();
        return true;
    }
    if (Key == Qt::Key_Delete) {
        if (actDelete->isEnabled()) actDelete->trigger();
        return true;
    }
    if (Key == Qt::Key_Left || Key == Qt::Key_Right) {
        int key = Key;
        // ListViewKeyNavigate gets a copy of the key that it can change. Zero afterwards means
        // that it has moved the selection itself; another value leaves the key to the view.
        ListViewKeyNavigate(ActiveView(), lvStyle, key, Shift);
        return key == 0;
    }
    return false;
}

void TfrRecoveryList::ShowContextMenu(QAbstractItemView* View, const QPoint& ViewportPos) {
    // The row under the mouse becomes the selected one; the menu shows the states it gives.
    PopupMenuRightToLeft(View, pmMain, ViewportPos);
    CheckActionsEnabled();
}

QString TfrRecoveryList::OnShowHint(const QPoint& ViewportPos, bool& Unchanged) {
    Unchanged = false;
    const QModelIndex at = ActiveView()->indexAt(ViewportPos);
    // The model keeps a row count of its own, which Reset brings up to date, so a row of the view
    // is checked against ShownItems before it is used as an index.
    if (!at.isValid() || size_t(at.row()) >= ShownItems.size()) {
        // Forgetting the row makes a return to it count as new, so its hint is shown again after
        // the mouse has been over empty space.
        FHintItem = -1;
        return {};
    }
    const int f = ShownItems[size_t(at.row())].FileNumber;
    Unchanged = at.row() == FHintItem;
    FHintItem = at.row();
    if (!OnGetItemHint || Files.IsWrongNumber(f)) return {};
    return QString::fromStdString(OnGetItemHint(f));
}

// ---------------------------------------------------------------------------
// Language

void TfrRecoveryList::ChangeLanguage() {
    lblHeader->setText(T(0, "Recovery list"));
    actRecover->setText(T(1, "Recover"));
    actDelete->setText(T(2, "Delete"));
    actClear->setText(T(3, "Clear list"));
    actMenu->setText(T(4, "Menu"));
    actMenu->setToolTip(T(blnMenu ? 6 : 5, blnMenu ? "Hide the command bar" : "Show the command bar"));
    // A change of the action gives the toggle button the action's (empty) icon, which would
    // show the caption instead of the arrow.
    sbtnMenuShow->setIcon(style()->standardIcon(blnMenu ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
    actProperties->setText(T(7, "Properties"));
    actPreview->setText(T(8, "Preview"));
    miView->setTitle(T(9, "View"));
    static const char* views[5] = {"Large Icons", "Icons", "List", "Details", "Tile"};
    QAction* viewActions[5] = {actViewLargeIcons, actViewIcons, actViewList, actViewDetails, actViewTile};
    for (size_t i = 0; i < 5; ++i) viewActions[i]->setText(T(11 + i, views[i]));
    // The style button's tooltip contains the style's caption, so the current style is applied
    // again to rebuild it from the new text. At installation the language is set before the
    // settings, while lvStyle is still -1, and this step is skipped.
    if (lvStyle >= 0) ChangeListViewStyle(lvStyle);
    miSort->setTitle(T(16, "Sort by"));
    static const char* sorts[5] = {"Name", "Type", "Size", "Ascending", "Descending"};
    QAction* sortActions[5] = {actSortByName, actSortByType, actSortBySize, actSortAscending, actSortDescending};
    // The texts follow one another in the language section: Name is 18, Type 19, Size 20,
    // Ascending 21 and Descending 22. The array order must keep to that.
    for (size_t i = 0; i < 5; ++i) sortActions[i]->setText(T(18 + i, sorts[i]));
    // Has to follow the new captions above, because the sort tooltip is built from the checked
    // action's text.
    CheckSortActionBySortIndex(lvSortIndex);
    // The model is told that its three column captions changed, so that the header asks for them
    // again; no rows are touched.
    FModel->headerDataChanged(Qt::Horizontal, 0, 2);
    sbtnClose->setToolTip(QString::fromStdString(FormText(Menu, 30, "Hide the recovery list")));
    actHexViewer->setText(QString::fromStdString(FormText(Menu, 74, "Hex Viewer")));
    // Captions of another length: the bar is laid out again, as at a start in this language.
    FitCommandBar();
}
