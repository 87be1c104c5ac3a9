// The file list's view side: the frame's widgets, the view categories with their settings,
// the six view styles, columns and sort commands, the thumbnail job, the selection
// follow-up, keys, mouse, hints and dropped image files (the drawing is uFileList_Draw.cpp).
//
// The thumbnail job runs on the GUI thread between events: it walks the rows in display
// order, asks OnGetThumbnail for each and lets pending events run after each row, so the
// user can scroll, select or start a preview meanwhile; a stop request ends it after the
// current row. The frame can be destroyed while the job waits for events, hence the guards.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "common/uViewWork.h"
#include "common/e_uDateTime.h"
#include "common/e_uLanguage.h"
#include "gui/uCaptions.h"
#include "gui/uHint.h"
#include "gui/uQtText.h"
#include "gui/uSystemIcons.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "mainwindow/uFileList.h"
#include "engine/e_uFailures.h"

namespace {

// A timer that already runs is not restarted.
void StartIfInactive(QTimer* t) {
    // start() on a running QTimer begins its interval anew, so repeated requests would keep
    // pushing the tick away; with this check the first request sets the time.
    if (t && !t->isActive()) t->start();
}

void Run(QAction* a) {
    if (a && a->isEnabled()) a->trigger();
}

}  // namespace

// ---------------------------------------------------------------------------
// The views

template <class TView>
TFileViewInput<TView>::TFileViewInput(TfrFileList* frame) : TView(frame), FFrame(frame) {}

// The frame sees each key first, and a key it reports as handled does not reach the view. For the
// rest, row and selection are compared before and after the view's own handling, so a key that
// changes neither does not count as choosing rows.
template <class TView>
void TFileViewInput<TView>::keyPressEvent(QKeyEvent* event) {
    if (FFrame->lvFilesKeyDown(event->key(), event->modifiers())) return;
    // A key that moves the focused row or changes the selection chooses rows, as a press does.
    QItemSelectionModel* sm = this->selectionModel();
    const int row = sm ? sm->currentIndex().row() : -1;
    // The selection is copied because the row alone is not enough: selecting all rows, for
    // instance, leaves the focused row where it was.
    const QItemSelection selected = sm ? sm->selection() : QItemSelection();
    TView::keyPressEvent(event);
    if (sm && (sm->currentIndex().row() != row || sm->selection() != selected)) FFrame->RowsChosen();
}
template <class TView>
void TFileViewInput<TView>::mousePressEvent(QMouseEvent* event) {
    // Kept in viewport coordinates, as indexAt() in lvFilesDblClick expects them.
    FFrame->StoreMousePos(event->position().toPoint());
    TView::mousePressEvent(event);
}
template <class TView>
void TFileViewInput<TView>::mouseDoubleClickEvent(QMouseEvent* event) {
    // The view goes first, so that its own handling of the click has settled the selection before
    // lvFilesDblClick asks which file is selected.
    TView::mouseDoubleClickEvent(event);
    FFrame->lvFilesDblClick();
}
template <class TView>
bool TFileViewInput<TView>::viewportEvent(QEvent* event) {
    // Tooltip events end here, so Qt's own tooltip handling does not run as well. With unchanged
    // set, the hint on screen is left alone; otherwise even an empty text is passed on.
    if (event->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(event);
        bool unchanged = false;
        const QString text = FFrame->OnShowHint(he->pos(), unchanged);
        if (!unchanged) ShowHintText(he->globalPos(), text, this->viewport());
        return true;
    }
    return TView::viewportEvent(event);
}
template <class TView>
void TFileViewInput<TView>::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends the move and drop events only after the enter event was accepted, so both handlers
    // accept the same thing: data with URLs. Other drags get the view's default answer.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    else TView::dragEnterEvent(event);
}
template <class TView>
void TFileViewInput<TView>::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    else TView::dragMoveEvent(event);
}
template <class TView>
void TFileViewInput<TView>::dropEvent(QDropEvent* event) {
    // Other data is refused here and not handed to the base class, so a drop cannot reach the
    // model through the view's default handling.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    // Only URLs of local files become names. If none is local the list stays empty, and DropFiles
    // then asks nothing and mounts nothing.
    QStringList names;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile()) names << u.toLocalFile();
    event->acceptProposedAction();
    FFrame->DropFiles(names);
}
template <class TView>
void TFileViewInput<TView>::contextMenuEvent(QContextMenuEvent* event) {
    FFrame->ShowContextMenu(event->globalPos());
}

// The template's members are defined in this source file, so other units can link only against the
// instances made here; a third base view would need its own line.
template class TFileViewInput<QListView>;
template class TFileViewInput<QTreeView>;

// ---------------------------------------------------------------------------
// The frame

TfrFileList::TfrFileList(QWidget* parent) : QWidget(parent) {
    setObjectName("frFileList");
    FModel = new TFileListModel(this);
    FStack = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FStack);

    // The delegate has the frame as its parent and so lives as long as the frame: setItemDelegate
    // does not take ownership.
    auto* delegate = CreateFileItemDelegate(this);
    lvFiles = new TFileListView(this);
    lvFiles->setObjectName("lvFiles");
    lvFiles->setModel(FModel);
    lvFiles->setItemDelegate(delegate);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setFrameShape(QFrame::NoFrame);
    lvFiles->setUniformItemSizes(true);
    lvFiles->setMovement(QListView::Static);
    lvFiles->setResizeMode(QListView::Adjust);
    lvFiles->setLayoutMode(QListView::SinglePass);
    lvFiles->setAcceptDrops(true);
    lvFiles->setDragDropMode(QAbstractItemView::DragDrop);
    lvFiles->setDefaultDropAction(Qt::CopyAction);
    lvFiles->setTextElideMode(Qt::ElideRight);

    tvFiles = new TFileTreeView(this);
    tvFiles->setObjectName("lvFilesDetails");
    tvFiles->setModel(FModel);
    // Both views work on one selection model, so switching to or from the details keeps the
    // selected rows and the focused row. setModel gives a view a selection model of its own, hence
    // this must follow both setModel calls.
    tvFiles->setSelectionModel(lvFiles->selectionModel());
    tvFiles->setItemDelegate(new TGroupRowDelegate(tvFiles));  // the platform's drawing, and the group rows
    tvFiles->setRootIsDecorated(false);
    tvFiles->setItemsExpandable(false);
    tvFiles->setUniformRowHeights(false);
    // Group rows span the columns of the details view.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        // A reset makes the tree forget its spans, so they are set anew for each group row. Slots
        // run in the order they were connected, and this one was connected after setModel, so it
        // comes after the view's own reset.
        for (int r = 0; r < int(ShownItems.size()); ++r)
            if (IsGroupRow(ShownItems[size_t(r)].FileNumber)) tvFiles->setFirstColumnSpanned(r, QModelIndex(), true);
    });
    tvFiles->setAllColumnsShowFocus(true);
    tvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFiles->setFrameShape(QFrame::NoFrame);
    tvFiles->setAcceptDrops(true);
    tvFiles->setDragDropMode(QAbstractItemView::DragDrop);
    tvFiles->setDefaultDropAction(Qt::CopyAction);
    tvFiles->setIconSize(QSize(16, 16));
    QHeaderView* header = tvFiles->header();
    // The same floor of 50 pixels as in the code that applies stored widths.
    header->setMinimumSectionSize(50);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { ChangeSort(column); });
    connect(header, &QHeaderView::sectionResized, this, [this](int, int, int) {
        // A resized column puts the sort mark again.
        if (ViewStyle == vsDetails) PutSortMark();
    });

    FStack->addWidget(lvFiles);
    FStack->addWidget(tvFiles);

    // The label is a child of the frame but not in its layout: it lies over the views, and
    // resizeEvent sets its geometry while it is visible.
    stEmptyFolder = new QLabel(this);
    stEmptyFolder->setObjectName("stEmptyFolder");
    stEmptyFolder->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    stEmptyFolder->setWordWrap(true);
    stEmptyFolder->setContentsMargins(0, 20, 0, 0);
    stEmptyFolder->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    {
        QPalette p = stEmptyFolder->palette();
        p.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
        stEmptyFolder->setPalette(p);
    }
    // The label receives the mouse itself, so a right click on it would not reach the view below;
    // it opens the same menu on its own, with the position mapped from the label to the screen.
    stEmptyFolder->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(stEmptyFolder, &QLabel::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowContextMenu(stEmptyFolder->mapToGlobal(pos)); });
    stEmptyFolder->hide();

    pmFiles = new QMenu(this);
    pmDiscs = new QMenu(this);

    tmrOnChanged = new QTimer(this);
    tmrOnChanged->setInterval(300);
    tmrOnChanged->setSingleShot(true);
    connect(tmrOnChanged, &QTimer::timeout, this, &TfrFileList::tmrOnChangedTimer);
    // Not a single shot, unlike the other two: it keeps ticking until tmrThumbnailsTimer finds no
    // job running and stops it.
    tmrThumbnails = new QTimer(this);
    tmrThumbnails->setInterval(300);
    connect(tmrThumbnails, &QTimer::timeout, this, &TfrFileList::tmrThumbnailsTimer);
    tmrShowThumbnailsProgress = new QTimer(this);
    // A job that ends within 500 ms shows no progress, as tmrShowThumbnailsProgressTimer then
    // finds nothing running.
    tmrShowThumbnailsProgress->setInterval(500);
    tmrShowThumbnailsProgress->setSingleShot(true);
    connect(tmrShowThumbnailsProgress, &QTimer::timeout, this, &TfrFileList::tmrShowThumbnailsProgressTimer);

    // The selection model is shared, so one connection for each signal serves both views. The
    // pressed signal belongs to the view and has to be connected twice.
    QItemSelectionModel* sm = lvFiles->selectionModel();
    connect(sm, &QItemSelectionModel::selectionChanged, this, [this] { lvFilesChange(); });
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(lvFiles), static_cast<QAbstractItemView*>(tvFiles)})
        connect(v, &QAbstractItemView::pressed, this, [this] { RowsChosen(); });
    connect(sm, &QItemSelectionModel::currentChanged, this, [this] { lvFilesChange(); });

    FColumnsWidth.assign(6, 0);
    ApplyViewMode();
}

TfrFileList::~TfrFileList() {
    // The job may be waiting in ProcessMessages further up the stack. There it looks at its
    // QPointer first, because this flag goes away with the frame.
    CanThumbnailsAbort = true;
    ShownItems.clear();
    FreeTileInfoDiskSizes(FDiskSizes);
}

// Follows ViewStyle, not the page on top of the stack, so the answer changes as soon as ViewStyle
// is assigned. With no style yet (-1) it is lvFiles, in line with ApplyViewMode.
QAbstractItemView* TfrFileList::ActiveView() const {
    return ViewStyle == vsDetails ? static_cast<QAbstractItemView*>(tvFiles) : static_cast<QAbstractItemView*>(lvFiles);
}

void TfrFileList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (stEmptyFolder->isVisible())
        stEmptyFolder->setGeometry(0, 0, width(), stEmptyFolder->sizeHint().height() + 40);
}

// ---------------------------------------------------------------------------
// Categories, styles, columns and sorting

void TfrFileList::StoreViewSettings() {
    try {
        if (ViewStyle == -1) return;  // no category applied yet: nothing of ours to keep
        // The widths go to the settings of CurrentViewCategory, so this must run before the
        // category changes. In the other styles there is nothing to fetch: ChangeViewStyle stored
        // the widths when it left the details.
        if (ViewStyle == vsDetails) ApplyColumnsWidth(false);
        if (IsDrivesCategory(CurrentViewCategory)) {
            Settings.FileListDisks.SortIndex = FilesSortIndex;
            Settings.FileListDisks.SortRevers = FilesSortRevers;
            Settings.FileListDisks.ViewStyle = ViewStyle;
        } else {
            Settings.FileList.SortIndex = FilesSortIndex;
            Settings.FileList.SortRevers = FilesSortRevers;
            Settings.FileList.ViewStyle = ViewStyle;
        }
    } catch (...) {
        // View settings only: the next view starts from the defaults.
    }
}

void TfrFileList::ChangeViewCategory(TViewCategory NewCategory) {
    try {
        // The first call finds ViewStyle at -1 and goes through even if NewCategory equals the
        // initial value; later calls with the same category change nothing.
        if (ViewStyle != -1) {
            if (NewCategory == CurrentViewCategory) return;
            StoreViewSettings();
        }
        // Must be reset before ChangeViewStyle below. If it still said vsDetails, a change to
        // another style would store the header's widths, which belong to the old category, under
        // the new one.
        ViewStyle = -1;
        CurrentViewCategory = NewCategory;
        const bool drives = IsDrivesCategory(NewCategory);
        int style;
        if (drives) {
            // Stored values are brought into range before use: the drives views have five columns,
            // 0 to 4, the file views six. A stored 7 becomes 4 here, and any direction below zero
            // becomes -1, the rest 1.
            FilesSortIndex = std::clamp(Settings.FileListDisks.SortIndex, 0, 4);
            FilesSortRevers = Settings.FileListDisks.SortRevers < 0 ? -1 : 1;
            style = Settings.FileListDisks.ViewStyle;
            // The drives views have no list and no thumbnails.
            if (style == vsList || style == vsThumbnails) style = vsDetails;
        } else {
            FilesSortIndex = std::clamp(Settings.FileList.SortIndex, 0, 5);
            FilesSortRevers = Settings.FileList.SortRevers < 0 ? -1 : 1;
            style = Settings.FileList.ViewStyle;
        }
        FModel->HeaderChanged();
        ChangeViewStyle(std::clamp(style, 0, 5));
        RenameColumns();
        auto show = [](QAction* a, bool v) {
            if (a) a->setVisible(v);
        };
        // By the order noted in SetActions, 6 and 7 are free size and file system, while 3, 4 and
        // 5 are prognosis, modified and created. Both menus hold all eight actions, so this
        // visibility decides which ones the user sees.
        show(FActions.actSortBy[6], drives);
        show(FActions.actSortBy[7], drives);
        show(FActions.actSortBy[3], !drives);
        show(FActions.actSortBy[4], !drives);
        show(FActions.actSortBy[5], !drives);
        show(FActions.actView[vsList], !drives);
        show(FActions.actView[vsThumbnails], !drives);
        // The handler gets a column number, not an index into actSortBy: in the drives views
        // columns run from 0 to 4, although actions 6 and 7 are among those shown.
        if (OnCheckSortActionBySortIndex) OnCheckSortActionBySortIndex(FilesSortIndex);
        if (ViewStyle == vsDetails) ApplyColumnsWidth(true);
        PutSortMark();
        if (FActions.actSortAscending) FActions.actSortAscending->setChecked(FilesSortRevers == 1);
        if (FActions.actSortDescending) FActions.actSortDescending->setChecked(FilesSortRevers != 1);
        // Called last, when style, columns, sort mark and actions already fit the new category.
        if (OnCategoryChanged) OnCategoryChanged(NewCategory);
    } catch (...) {
        NoteCaughtException("file list view");
    }
}

void TfrFileList::RenameColumns() {
    FModel->HeaderChanged();
    // Columns the user has not sized follow their captions in the new language.
    if (ViewStyle != vsDetails || FColumnsWidth.empty()) return;
    const bool drives = IsDrivesCategory(CurrentViewCategory);
    // A default-constructed TSettings supplies the initial widths, so no second table of them is
    // kept here.
    const TSettings defaults;
    const int32_t* initial = drives ? defaults.FileListDisks.ColumnWidths.data() : defaults.FileList.ColumnWidths.data();
    const int32_t* widths = drives ? Settings.FileListDisks.ColumnWidths.data() : Settings.FileList.ColumnWidths.data();
    QHeaderView* h = tvFiles->header();
    for (int c = 0; c < int(FColumnsWidth.size()) && c < h->count(); ++c) {
        // Two signs that a width is not to be touched: the stored one differs from the default, or
        // the column is no longer as wide as when FColumnsWidth was filled. With 120 applied and
        // the column since dragged to 140, the column stays at 140.
        if (widths[c] != initial[c] || h->sectionSize(c) != FColumnsWidth[size_t(c)]) continue;
        // Back to the default first, because WidenUnsizedColumn only widens; otherwise a long
        // caption of the previous language would keep the column wide.
        h->resizeSection(c, std::max(50, int(initial[c])));
        WidenUnsizedColumn(c, drives);
        // Remembered as applied, so that the next language change does not take this new width for
        // one set by the user.
        FColumnsWidth[size_t(c)] = h->sectionSize(c);
    }
}

// A column the user never sized shows its whole caption in every language, and a date
// column a whole date (the widest of the interface's format: two-digit day and month, a
// morning and an evening time).
int TfrFileList::UnsizedColumnWidth(int Column, bool Drives) const {
    const TSettings defaults;
    const int columns = Drives ? int(defaults.FileListDisks.ColumnWidths.size()) : int(defaults.FileList.ColumnWidths.size());
    // A column outside the category's range gives 0, which leaves a width unchanged in the
    // callers, since they take the larger value or add it.
    if (Column < 0 || Column >= columns) return 0;
    const int initial = Drives ? defaults.FileListDisks.ColumnWidths[size_t(Column)] : defaults.FileList.ColumnWidths[size_t(Column)];
    int width = std::max({50, initial, HeaderCaptionWidth(tvFiles->header(), ColumnCaption(Column, Drives))});
    // In the file views 4 and 5 are the modified and created columns. 28 December gives two digits
    // for day and month, and 11 and 23 o'clock give two-digit hours on a 24-hour clock as well as
    // on a 12-hour one, where they are 11 in the morning and 11 in the evening.
    if (!Drives && (Column == 4 || Column == 5))
        for (const int hour : {11, 23})
            width = std::max(width, CellTextWidth(tvFiles, Q(FormatFileDate("ddddd t", EncodeDateTime(2024, 12, 28, hour, 58, 58)))));
    return width;
}

// Only ever widens, so the caller must first set the width it wants as the minimum.
void TfrFileList::WidenUnsizedColumn(int Column, bool Drives) {
    QHeaderView* h = tvFiles->header();
    h->resizeSection(Column, std::max(h->sectionSize(Column), UnsizedColumnWidth(Column, Drives)));
}

// Adds up the width the details view of files needs, scroll bar and frame included. It works from
// the settings and not from the header, so the result does not depend on the category or style now
// on screen.
int TfrFileList::FilesDetailsWidth() const {
    const TSettings defaults;
    int width = tvFiles->verticalScrollBar()->sizeHint().width() + 2 * tvFiles->frameWidth();
    for (int c = 0; c < int(defaults.FileList.ColumnWidths.size()); ++c) {
        const int stored = Settings.FileList.ColumnWidths[size_t(c)];
        // A stored width that differs from the default is taken as it is, but at least 50: a
        // stored 30 counts as 50. One equal to the default is measured like an unsized column, as
        // ApplyColumnsWidth does.
        width += stored != defaults.FileList.ColumnWidths[size_t(c)] ? std::max(50, stored) : UnsizedColumnWidth(c, false);
    }
    return width;
}

// Works in both directions: true takes the widths from the settings to the header, false from the
// header to the settings. The settings block is chosen by CurrentViewCategory, so category and
// header must belong together at the call.
void TfrFileList::ApplyColumnsWidth(bool ToListView) {
    try {
        const bool drives = IsDrivesCategory(CurrentViewCategory);
        int32_t* widths = drives ? Settings.FileListDisks.ColumnWidths.data() : Settings.FileList.ColumnWidths.data();
        const int n = drives ? 5 : 6;
        QHeaderView* h = tvFiles->header();
        const TSettings defaults;
        const int32_t* initial = drives ? defaults.FileListDisks.ColumnWidths.data() : defaults.FileList.ColumnWidths.data();
        for (int c = 0; c < n && c < h->count(); ++c) {
            if (!ToListView) {
                widths[c] = h->sectionSize(c);
                continue;
            }
            h->resizeSection(c, std::max(50, widths[c]));
            // A stored width equal to the default counts as not sized by the user and may grow to
            // fit its caption or date.
            if (widths[c] == initial[c]) WidenUnsizedColumn(c, drives);
        }
        // Noted in either direction, since RenameColumns compares the header with these widths to
        // find columns dragged meanwhile.
        FColumnsWidth.assign(size_t(n), 0);
        for (int c = 0; c < n && c < h->count(); ++c) FColumnsWidth[size_t(c)] = h->sectionSize(c);
    } catch (...) {
        // Column widths only: nothing read or saved depends on them.
    }
}

void TfrFileList::ApplyViewMode() {
    const int style = ViewStyle < 0 ? vsIcons : ViewStyle;
    // The keyboard given to the list goes to the view that shows the rows.
    setFocusProxy(ActiveView());
    // The settings below concern lvFiles alone, so the details style is done once its page is on
    // top.
    if (style == vsDetails) {
        FStack->setCurrentWidget(tvFiles);
        return;
    }
    FStack->setCurrentWidget(lvFiles);
    // The icon styles use ListMode too; flow, wrapping, grid and icon size make the difference.
    // The mode is set first, because setViewMode can put such properties back to the mode's
    // defaults.
    lvFiles->setViewMode(QListView::ListMode);
    lvFiles->setWrapping(true);
    // The list style fills columns from top to bottom, the others fill lines from left to right.
    lvFiles->setFlow(style == vsList ? QListView::TopToBottom : QListView::LeftToRight);
    lvFiles->setWordWrap(style != vsList);
    lvFiles->setIconSize(QSize(FileListIconSize(style), FileListIconSize(style)));
    // The drives view lays its items out one by one, so that a group row, as wide as the
    // view, starts a line of its own; the other views keep one grid, but for the tiles of
    // drives, as wide as their texts need.
    const bool groups = CurrentViewCategory == vcDrives;
    const bool driveTiles = style == vsTile && IsDrivesCategory(CurrentViewCategory);
    // With uniform sizes Qt takes one item's size for all, which would give a group row the size
    // of a drive.
    lvFiles->setUniformItemSizes(!groups);
    // An invalid QSize turns the grid off, and each item's size hint then decides its place.
    lvFiles->setGridSize(groups || driveTiles ? QSize() : FileListGridSize(style));
    lvFiles->setSpacing(0);
}

void TfrFileList::ChangeViewStyle(int aListViewStyle) {
    try {
        // Also keeps the index into FActions.actView within its six entries.
        if (aListViewStyle < 0 || aListViewStyle > 5) return;
        // Stored while ViewStyle still says details; after the assignment below nothing would tell
        // that the header held widths to keep.
        if (ViewStyle == vsDetails && aListViewStyle != vsDetails) ApplyColumnsWidth(false);
        // Asked before ViewStyle changes, as ActiveView then names the other view. Without handing
        // the focus on, the keyboard would stay with the view that was hidden.
        const bool hadFocus = ActiveView()->hasFocus();
        ViewStyle = aListViewStyle;
        ApplyViewMode();
        if (ViewStyle == vsDetails) ApplyColumnsWidth(true);
        if (hadFocus) ActiveView()->setFocus();
        QAction* a = FActions.actView[ViewStyle];
        if (a) a->setChecked(true);
        if (OnViewStyleChanged) OnViewStyleChanged(ViewStyle, a ? a->text() : QString());
        // Thumbnails are made only from this style: entering it starts the timer, leaving it ends
        // a running job a few lines below.
        if (ViewStyle == vsThumbnails) StartIfInactive(tmrThumbnails);
        PutSortMark();
        if (ViewStyle != vsThumbnails && IsThumbnailsCreating) AbortThumbnails();
        // The new layout puts the rows elsewhere, so the focused one is scrolled into view again.
        const QModelIndex cur = lvFiles->selectionModel()->currentIndex();
        if (cur.isValid()) ActiveView()->scrollTo(cur);
    } catch (...) {
        // View style only: the list keeps its rows in the old style.
    }
}

void TfrFileList::SetOwnerDataMode(bool Value) {
    FOwnerData = Value;
    if (ViewStyle == vsTile) ApplyViewMode();
}

void TfrFileList::SetNextViewStyle() {
    // large icons -> icons -> list -> details -> tile -> thumbnails -> large icons
    static const int next[6] = {vsIcons, vsTile, vsList, vsDetails, vsThumbnails, vsLargeIcons};
    // With no style applied yet, -1 is taken as 0, so the index stays within the table.
    int s = next[std::clamp(ViewStyle, 0, 5)];
    // The drives view skips the two styles it lacks: the step after icons is details instead of
    // list, and the step after tile is large icons instead of thumbnails.
    if (CurrentViewCategory == vcDrives) {
        if (s == vsList) s = vsDetails;
        if (s == vsThumbnails) s = vsLargeIcons;
    }
    ChangeViewStyle(s);
}

void TfrFileList::PutSortMark() {
    tvFiles->header()->setSortIndicator(FilesSortIndex, FilesSortRevers == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TfrFileList::ChangeSort(int Column) {
    try {
        // The sorted column turns its direction, another one starts ascending. Two clicks on
        // column 2 after sorting by 0 give index 2 with direction 1, then -1. The direction is
        // held at 1 or -1, so negating it is enough.
        if (Column == FilesSortIndex) {
            FilesSortRevers = -FilesSortRevers;
        } else {
            FilesSortIndex = Column;
            FilesSortRevers = 1;
            if (OnCheckSortActionBySortIndex) OnCheckSortActionBySortIndex(Column);
        }
        AlphaSort(true, -1);
        if (FActions.actSortAscending) FActions.actSortAscending->setChecked(FilesSortRevers == 1);
        if (FActions.actSortDescending) FActions.actSortDescending->setChecked(FilesSortRevers != 1);
    } catch (...) {
        NoteCaughtException("sorting the file list");
    }
}

void TfrFileList::SetSortDirection(int Revers) {
    // Any negative value means descending; zero and above mean ascending.
    FilesSortRevers = Revers < 0 ? -1 : 1;
    AlphaSort(true, -1);
}

void TfrFileList::SetActions(const TMainActions& A) {
    // Only the pointers are copied. Adding an action to a menu does not pass ownership either, so
    // the actions must outlive the frame's use of them. A null one simply gets no entry.
    FActions = A;
    auto add = [](QMenu* m, QAction* a) {
        if (a) m->addAction(a);
    };
    // Cleared first, so that a second call does not add the entries twice.
    pmFiles->clear();
    pmDiscs->clear();
    // Files
    add(pmFiles, A.actOpen);
    if (A.actOpen) pmFiles->setDefaultAction(A.actOpen);
    add(pmFiles, A.actReopen);
    add(pmFiles, A.actStopAnalyse);
    pmFiles->addSeparator();
    add(pmFiles, A.actRecovery);
    add(pmFiles, A.actAddToRecoveryList);
    pmFiles->addSeparator();
    auto viewMenu = [&](QMenu* parent, bool files) {
        // The submenu has no caption yet; the object name set below is what identifies it.
        QMenu* m = parent->addMenu(QString());
        m->setObjectName("miView");
        // The drives menu goes without thumbnails and list, the two styles ChangeViewCategory does
        // not allow there.
        if (files) add(m, A.actView[vsThumbnails]);
        for (int s : {vsLargeIcons, vsIcons, vsList, vsDetails, vsTile})
            if (files || s != vsList) add(m, A.actView[s]);
        return m;
    };
    auto sortMenu = [&](QMenu* parent) {
        QMenu* m = parent->addMenu(QString());
        m->setObjectName("miSortBy");
        // Name, Type, Size, Free size, File system, Prognosis, Modified, Created
        for (int i : {0, 1, 2, 6, 7, 3, 4, 5}) add(m, A.actSortBy[i]);
        m->addSeparator();
        add(m, A.actSortAscending);
        add(m, A.actSortDescending);
        return m;
    };
    viewMenu(pmFiles, true);
    sortMenu(pmFiles);
    add(pmFiles, A.actRefresh);
    pmFiles->addSeparator();
    {
        QMenu* m = pmFiles->addMenu(QString());
        m->setObjectName("miFilter");
        add(m, A.actShowExisting);
        add(m, A.actShowDeleted);
    }
    add(pmFiles, A.actFindFile);
    pmFiles->addSeparator();
    add(pmFiles, A.actHexViewer);
    pmFiles->addSeparator();
    add(pmFiles, A.actPreviewFullScreen);
    add(pmFiles, A.actFoundFileLocation);
    add(pmFiles, A.actProperties);
    // Drives
    add(pmDiscs, A.actOpen);
    if (A.actOpen) pmDiscs->setDefaultAction(A.actOpen);
    add(pmDiscs, A.actReopen);
    add(pmDiscs, A.actStopAnalyse);
    pmDiscs->addSeparator();
    add(pmDiscs, A.actFindPartitions);
    add(pmDiscs, A.actCreateVirtualPartition);
    add(pmDiscs, A.actCloseVirtualPartition);
    pmDiscs->addSeparator();
    add(pmDiscs, A.actCreateImage);
    add(pmDiscs, A.actMountImage);
    add(pmDiscs, A.actUnmountImage);
    pmDiscs->addSeparator();
    viewMenu(pmDiscs, false);
    sortMenu(pmDiscs);
    add(pmDiscs, A.actRefresh);
    pmDiscs->addSeparator();
    add(pmDiscs, A.actHexViewer);
    pmDiscs->addSeparator();
    add(pmDiscs, A.actProperties);
}

void TfrFileList::ShowContextMenu(const QPoint& GlobalPos) {
    QMenu* m = IsDrivesCategory(CurrentViewCategory) ? pmDiscs : pmFiles;
    // The menu is empty until SetActions has run. popup() returns at once, so the event handler
    // that called this is not held up while the menu is open.
    if (m && !m->isEmpty()) m->popup(GlobalPos);
}

// ---------------------------------------------------------------------------
// Thumbnails

void TfrFileList::StartThumbnails(bool ShowProgress) {
    // Makes no thumbnail itself: it sets what the job will report and leaves the start to the
    // timer. If a job is running, the first tick ends it and a later one begins the new job.
    CanThumbnailsShowProgress = ShowProgress;
    if (ShowProgress) {
        LastThumbnailProgress = 0;
        if (OnThumbnailProgress) OnThumbnailProgress(0);
    }
    StartIfInactive(tmrThumbnails);
}

void TfrFileList::tmrThumbnailsTimer() {
    // This tick came from the ProcessMessages call inside the running job, so a new job started
    // here would be nested in the old one. The job is only asked to stop, and the timer goes on
    // ticking until it has.
    if (IsThumbnailsCreating) {
        AbortThumbnails();  // the next tick tries again
        return;
    }
    // Stopped before the job starts, because the job lets timers run: the next tick would find it
    // at work and abort it.
    tmrThumbnails->stop();
    CreateThumbnails();
}

void TfrFileList::CreateThumbnails() {
    if (!OnGetThumbnail) return;
    // OnGetThumbnail and ProcessMessages can both let the frame be destroyed. After each of them
    // self is tested before a member is touched.
    QPointer<TfrFileList> self(this);
    bool byPreview = false;
    try {
        CanThumbnailsAbort = false;
        IsThumbnailsCreating = true;
        if (CanThumbnailsShowProgress) tmrShowThumbnailsProgress->start();
        int counter = 0;
        // A file whose read the card holds is left to it at first (not received): the rows
        // after it come first, and the left ones are asked for again after them.
        std::vector<std::pair<size_t, int>> left;  // row, file
        // A number outside Files counts as received. Such a row is therefore not left for later,
        // and the test for leftNow ends before it indexes Files.List with it.
        const auto received = [](int f) { return Files.IsWrongNumber(f) || Files.List[size_t(f)].FileInfo.Thumbnail.Received; };
        const size_t firstPass = ShownItems.size();
        // Rows first, then those left over: with 10 rows of which 3 and 7 were left, k from 0 to 9
        // walks the rows, and 10 and 11 take left[0] and left[1]. A left row is not left a second
        // time, so the loop ends.
        for (size_t k = 0; k < firstPass + left.size(); ++k) {
            const bool again = k >= firstPass;
            const size_t row = again ? left[k - firstPass].first : k;
            // The list may have changed meanwhile: a left row is asked for only while it shows its file.
            if (row >= ShownItems.size() || (again && ShownItems[row].FileNumber != left[k - firstPass].second)) continue;
            const int f = ShownItems[row].FileNumber;
            bool aborted = false;
            const bool wasReceived = received(f);
            const bool made = OnGetThumbnail(f, aborted);
            if (!self) return;
            // The row is also repainted when the file became received without a picture being
            // made, hence the comparison with the state before the call.
            if (made || (!wasReceived && received(f))) FModel->RowsChanged(int(row), int(row));
            // The handler broke off, so the timer is set to begin again from the first row. As the
            // work is to go on, byPreview keeps OnThumbnailStop from being called below.
            if (aborted) {
                byPreview = true;
                StartIfInactive(tmrThumbnails);
                break;
            }
            const bool leftNow = !again && !wasReceived && !received(f) && !Files.List[size_t(f)].FileInfo.blnFolder;
            if (leftNow) left.emplace_back(row, f);
            // A left row counts only when asked for again, so no file counts twice; folders do not
            // count. With 50 of 200 files done p is 0.25. It is capped at 1 and reported only when
            // it grows, so the progress does not run backwards.
            if (!leftNow && CanThumbnailsShowProgress && !Files.IsWrongNumber(f) && !Files.List[size_t(f)].FileInfo.blnFolder) {
                ++counter;
                if (ThumbnailFilesCount > 0) {
                    const double p = std::min(1.0, double(counter) / double(ThumbnailFilesCount));
                    if (p > LastThumbnailProgress) {
                        LastThumbnailProgress = p;
                        if (OnThumbnailProgress) OnThumbnailProgress(p);
                    }
                }
            }
            ProcessMessages();
            if (!self) return;
            if (CanThumbnailsAbort) break;
        }
    } catch (...) {
        // Thumbnails are optional pictures: a file without one shows its icon.
    }
    // Tested once more, as an exception can also arrive here after the frame is gone. The flag
    // below is then cleared on failure too; otherwise the next tick would see a job still running.
    if (!self) return;
    IsThumbnailsCreating = false;
    if (!byPreview && OnThumbnailStop) OnThumbnailStop();
}

void TfrFileList::tmrShowThumbnailsProgressTimer() {
    // The timer is not stopped when the job ends, so it may fire after the end or after an abort;
    // then nothing is shown.
    if (IsThumbnailsCreating && !CanThumbnailsAbort && OnThumbnailStart) OnThumbnailStart();
}

void TfrFileList::AbortThumbnails() {
    // Only a request: the job sees it after its current row, and IsThumbnailsCreating stays set
    // until then. OnThumbnailStop can come twice for one job, here and at its end, so its handler
    // must bear that.
    CanThumbnailsAbort = true;
    if (OnThumbnailAbort) OnThumbnailAbort();
    if (OnThumbnailStop) OnThumbnailStop();
}

// ---------------------------------------------------------------------------
// Selection, keys, mouse, hints, drops

void TfrFileList::lvFilesChange() {
    if (FUpdatingSelection) return;
    // start() begins the wait anew here, on purpose without StartIfInactive: changes at 0, 100 and
    // 250 ms give one follow-up at 550 ms. The actions are updated at once.
    tmrOnChanged->start();  // waits 300 ms after the last change
    if (OnCheckActionsEnabled) OnCheckActionsEnabled();
}

void TfrFileList::tmrOnChangedTimer() {
    try {
        const int file = GetSelected();
        const int count = SelectedCount();
        // The count is compared too, since the same file may be reported while more rows were
        // selected. FSelectionGone forces the follow-up even if both are equal.
        if (file == FSelectedFileIndex && count == FSelectedCount && !FSelectionGone) return;
        FSelectionGone = false;
        // Stored before the handlers run, so if one of them throws, the same selection is not
        // followed up again.
        FSelectedFileIndex = file;
        FSelectedCount = count;
        if (CurrentViewCategory == vcDrives && OnDiskMapSelectDrive) {
            // Stays -1 unless the selected item is the root of a drive, which tells the disk map
            // that no drive is selected.
            int drive = -1;
            if (!Files.IsWrongNumber(file) && TFiles::IsRootDir(Files.List[size_t(file)].FileInfo))
                drive = Files.List[size_t(file)].FileInfo.aDriveNumber;
            OnDiskMapSelectDrive(drive);
        }
        // During an analysis, recovery or search the selection leaves the hint alone, except in
        // the search results.
        if ((CurrentViewCategory == vcSearchResults || !(IsAnalysing || IsRecovering || IsSearching)) && OnChangeHint)
            OnChangeHint();
        if (OnChangePreview) OnChangePreview();
        emit SelectionFollowUp(file, count);
    } catch (...) {
        NoteCaughtException("selection of the file list");
    }
}

// Returns true when the key is used up; keyPressEvent then keeps it from the view. Escape, Enter
// and Delete are used up even when there was nothing to do.
bool TfrFileList::lvFilesKeyDown(int Key, Qt::KeyboardModifiers Shift) {
    try {
        switch (Key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            if (Shift & Qt::AltModifier) {
                Run(FActions.actProperties);
                return true;
            }
            const int count = SelectedCount();
            // Several selected rows go to recovery, whatever they are. A single folder is opened
            // and a single file recovered.
            if (count >= 2) {
                Run(FActions.actRecovery);
            } else if (count == 1) {
                const int f = GetSelected();
                if (!Files.IsWrongNumber(f))
                    Run(Files.List[size_t(f)].FileInfo.blnFolder ? FActions.actOpen : FActions.actRecovery);
            }
            return true;
        }
        case Qt::Key_Escape:
            if (IsAnalysing) {
                Run(FActions.actStopAnalyse);
            } else if (IsSearching) {
                if (OnStopSearch) OnStopSearch();
                ProcessMessages();
            }
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            if ((Shift & Qt::AltModifier) || ViewStyle == vsDetails || ViewStyle == vsList || ShownItems.empty())
                return false;
            // The icon styles step to the previous or next item, across line ends.
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            // In a right-to-left layout the arrows swap: Right gives true != true, so it steps
            // back, and Left steps forward.
            const bool forward = (Key == Qt::Key_Right) != rtl;
            QItemSelectionModel* sm = lvFiles->selectionModel();
            const QModelIndex cur = sm->currentIndex();
            int target = 0;
            if (cur.isValid()) {
                target = cur.row() + (forward ? 1 : -1);
                // At either end the key is used up and the focus stays: with 5 items, Right on row
                // 4 gives 5 and is dropped. Without a focused row, the first item is taken.
                if (target < 0 || target >= int(ShownItems.size())) return true;
            }
            const QModelIndex t = FModel->index(target, 0);
            // Ctrl moves the focus and leaves the selection, Shift adds the target to it, and a
            // plain arrow selects the target alone. Ctrl is tested first and so wins over Shift.
            QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::NoUpdate;
            if (!(Shift & Qt::ControlModifier))
                flags = ((Shift & Qt::ShiftModifier) ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                        QItemSelectionModel::Rows;
            sm->setCurrentIndex(t, flags);
            lvFiles->scrollTo(t);
            // Called here because keyPressEvent returns early for a handled key and does not
            // compare the rows.
            RowsChosen();
            return true;
        }
        case Qt::Key_Delete:
            // Visibility decides here, so unmounting is not considered while the closing action is
            // visible; Run still checks that the action is enabled.
            if (FActions.actCloseVirtualPartition && FActions.actCloseVirtualPartition->isVisible())
                Run(FActions.actCloseVirtualPartition);
            else if (FActions.actUnmountImage && FActions.actUnmountImage->isEnabled())
                Run(FActions.actUnmountImage);
            return true;
        case Qt::Key_F5: Run(FActions.actRefresh); return true;
        default: return false;
        }
    } catch (...) {
        // Keys only: an unhandled key goes on to its default handling.
        return false;
    }
}

void TfrFileList::StoreMousePos(const QPoint& Pos) { FMousePos = Pos; }

void TfrFileList::RowsChosen() {
    if (OnRowsChosen) OnRowsChosen();
}

void TfrFileList::lvFilesDblClick() {
    try {
        const int f = GetSelected();
        if (Files.IsWrongNumber(f)) return;
        // Among the drives, a double click on empty space must not open the selected drive, so the
        // place last pressed has to lie on a selected row.
        if (CurrentViewCategory == vcDrives) {
            const QModelIndex under = ActiveView()->indexAt(FMousePos);
            if (!under.isValid() || !lvFiles->selectionModel()->isRowSelected(under.row(), QModelIndex())) return;
        }
        Run(Files.List[size_t(f)].FileInfo.blnFolder || TFiles::IsRootDir(Files.List[size_t(f)].FileInfo)
                ? FActions.actOpen
                : FActions.actRecovery);
    } catch (...) {
        NoteCaughtException("opening the selected item");
    }
}

QString TfrFileList::OnShowHint(const QPoint& ViewportPos, bool& Unchanged) {
    Unchanged = false;
    try {
        const QModelIndex i = ActiveView()->indexAt(ViewportPos);
        if (!i.isValid() || size_t(i.row()) >= ShownItems.size()) {
            // Forgotten when the mouse is over no row, so that coming back to the same item shows
            // its hint again.
            FHintFileIndex = -1;
            return {};
        }
        const int f = ShownItems[size_t(i.row())].FileNumber;
        // Still over the same item: the caller leaves the hint on screen and no text is built.
        if (f == FHintFileIndex) {
            Unchanged = true;
            return {};
        }
        FHintFileIndex = f;
        if (!OnGetItemHint) return {};
        return Q(OnGetItemHint(f, CurrentViewCategory == vcSearchResults, true, FAllFilesDeleted));
    } catch (...) {
        // An optional hint: without it no hint shows, never a wrong one.
        return {};
    }
}

void TfrFileList::DropFiles(const QStringList& FileNames) {
    bool mounted = false;
    // Set for the whole time of asking and mounting. It is cleared after the catch block, so a
    // failure does not leave it set.
    Drives.IsUpdating = true;
    try {
        // Images dropped are mounted at the user's word, on this thread.
        const TUserCommand command;
        // A name without a suffix is not taken for an image; in a drop of several files it is
        // passed over without a message.
        auto hasExtension = [](const QString& name) { return !QFileInfo(name).suffix().isEmpty(); };
        if (FileNames.size() == 1) {
            const QString& name = FileNames.first();
            // A single file is asked about by name, several get one common question. The
            // conditions run from left to right, so without a suffix there is no question, and
            // without a yes no mount.
            if (hasExtension(name) &&
                Prompt(TPromptKind::Question, TPromptButtons::YesNo,
                       Fmt(Txt(e_Message, 13), LtrRunText(QFileInfo(name).fileName().toStdString())),
                       "Tolvar Davensil") == TPromptResult::Yes)
                mounted = Drives.Mount(name.toStdString()) && (Drives.AddImagePartitions(Drives.Count() - 1), true);
        } else if (FileNames.size() > 1) {
            if (Prompt(TPromptKind::Question, TPromptButtons::YesNo, Txt(e_Message, 14), "Tolvar Davensil") ==
                TPromptResult::Yes)
                for (const QString& name : FileNames)
                    if (hasExtension(name) && Drives.Mount(name.toStdString())) {
                        // The image just mounted is the last drive, hence Count() - 1.
                        Drives.AddImagePartitions(Drives.Count() - 1);
                        mounted = true;
                    }
        }
    } catch (...) {
        NoteCaughtException("opening dropped files");
    }
    Drives.IsUpdating = false;
    // One successful mount is enough to refresh the map and the list. This waits until IsUpdating
    // is cleared, so both handlers find the drives no longer marked as updating.
    if (mounted) {
        if (OnDiskMapUpdateDrives) OnDiskMapUpdateDrives();
        if (OnRefreshFileList) OnRefreshFileList(Files.Count() - 1);
    }
}
