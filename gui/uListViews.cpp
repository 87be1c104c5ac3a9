/*
 * Supplies the drive list and the drawing shared by list views: a two-level model of groups and
 * their drives, a tree view that keeps the groups spanned and open, and delegates for rows and
 * tiles. Refresh sorts the numbers of the drives into groups; indexes, data and delegates then
 * work from those numbers, so the model must be refreshed when the drive list changes. Usage bars
 * are cached per drive between paints. Free functions handle column widths, arrow keys and the
 * wrapping of captions, which measures text exactly as it is drawn.
 */
#include "gui/uListViews.h"
#include "gui/uQtText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextBoundaryFinder>

#include <cmath>

#include "common/e_uLanguage.h"
#include "gui/uSystemIcons.h"
#include "gui/uTextOrder.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "common/uMessagesHold.h"

// ---------------------------------------------------------------------------
// Item backgrounds.

int ListItemThemeState(unsigned state) {
    // The order of the tests sets the priority: selected and grayed gives 5 even under the mouse,
    // selected and hot gives 6, selected alone gives 3. Focus without selection counts as nothing
    // and gives 0.
    const bool selected = state & cdisSelected;
    if (selected && (state & cdisGrayed)) return 5;
    if (selected && (state & (cdisHot | cdisFocus))) return 6;
    if (selected) return 3;
    if (state & cdisHot) return 2;
    return 0;
}

// The result tells the caller which text colour suits: 1 for an active selection, 2 for a grayed
// one, 0 for a hovered or plain item. With state 0 nothing is painted at all.
int DrawListItemBackground(QPainter* painter, const QWidget* list, const QRect& rect, unsigned state) {
    const int theme = ListItemThemeState(state);
    if (!painter || theme == 0) return 0;
    QStyleOptionViewItem opt;
    opt.rect = rect;
    opt.state = QStyle::State_Enabled;
    if (state & cdisSelected) opt.state |= QStyle::State_Selected;
    if (state & cdisHot) opt.state |= QStyle::State_MouseOver;
    // Without the active flag the style draws the selection as that of a window not in use.
    if (!(state & cdisGrayed)) opt.state |= QStyle::State_Active;
    if (list) opt.palette = list->palette();
    QStyle* style = list ? list->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, list);
    if (theme == 5) return 2;
    if (state & cdisSelected) return 1;
    return 0;
}

QRect GetListItemCheckBoxRect(int viewMode, const QRect& itemBounds, const QRect& iconRect, int imageWidth) {
    // The corners given to QRect are both inside it, so 2 to 15 makes a box of 14 by 14.
    if (viewMode == 5) return QRect(QPoint(itemBounds.left() + 2, itemBounds.top() + 2), QPoint(itemBounds.left() + 15, itemBounds.top() + 15));
    QRect r = iconRect;
    if (viewMode == 0 || viewMode == 2 || viewMode == 4) r.setLeft(r.left() + 15);
    // The box goes just left of the image, which is centred in the icon rectangle. With left 10,
    // width 32, height 32 and an image 16 wide, mode 1 gives x0 = 18 and a box at x 4, y 9. In
    // mode 0 the left edge first moves to 25 and the width shrinks to 17, so the box starts at 11.
    const int x0 = r.left() + (r.width() - imageWidth) / 2;
    const int top = r.top() + (r.height() - 13) / 2;
    return QRect(x0 - 14, top, 14, 13);
}

// ---------------------------------------------------------------------------
// Groups.

int DriveListGroupOf(const TDriveInfo& drive, bool showSubDrives) {
    // 0 means that the drive belongs to no group, and the callers leave it out. That happens just
    // to sub-drives of the volume kinds while showSubDrives is off; kinds not named here count as
    // physical disks.
    switch (drive.DriveType) {
    case dtFloppy:
    case dtRemovableVolume:
        if (drive.IsSubDrive && !showSubDrives) return 0;
        return dgRemovableVolumes;
    case dtFixedVolume:
    case dtVirtualPartition:
        if (drive.IsSubDrive && !showSubDrives) return 0;
        return dgHardDiskVolumes;
    case dtFoundOnFixed:
    case dtFoundOnRemovable:
    case dtFoundOnImage:
        return dgFoundPartitions;
    case dtDiskImage:
    case dtPartitionImage:
    case dtVMware:
        return dgMountedImages;
    default:
        return dgPhysicalDisks;
    }
}

std::array<int, 6> CountDriveListGroups(const TDrives& drives, bool showSubDrives) {
    std::array<int, 6> counts{};
    for (const TDriveInfo& d : drives.List) {
        const int g = DriveListGroupOf(d, showSubDrives);
        // Group ids start at 1 and the array at 0, hence the shift by one here and in the model.
        if (g > 0) ++counts[g - 1];
    }
    // DriveListGroupOf never answers with the library group, so its count comes from the separate
    // list.
    counts[dgLibraries - 1] = static_cast<int>(drives.Libraries.size());
    return counts;
}

int CompareDriveNames(const TDrives& drives, int a, int b) {
    // A number outside the list compares as equal to everything, which keeps the lookups below in
    // range.
    if (drives.IsWrongNumber(a) || drives.IsWrongNumber(b)) return 0;
    const TDriveInfo& da = drives.List[size_t(a)];
    const TDriveInfo& db = drives.List[size_t(b)];
    // Between two volumes, one with a letter comes before one without, and two letters are
    // compared with each other. Two volumes without letters, or a pair that includes something
    // other than a volume, go by caption.
    if (drives.IsVolume(a) && drives.IsVolume(b)) {
        const bool la = !da.DriveLetter.empty(), lb = !db.DriveLetter.empty();
        if (la && lb) return CompareNumberedTexts(da.DriveLetter, db.DriveLetter);
        if (la != lb) return la ? -1 : 1;
    }
    return CompareNumberedTexts(da.Caption, db.Caption);
}

namespace {
const std::string& GroupText(int groupId) {
    switch (groupId) {
    case dgHardDiskVolumes: return Txt(e_Drives, 0);
    case dgRemovableVolumes: return Txt(e_Drives, 4);
    case dgPhysicalDisks: return Txt(e_Drives, 1);
    case dgFoundPartitions: return Txt(e_Drives, 2);
    case dgMountedImages: return Txt(e_Drives, 3);
    default: return Txt(e_General, 10);
    }
}


// A negative size means that it is not known and shows as blank; zero is formatted like any other
// size.
QString SizeText(int64_t bytes) { return bytes < 0 ? QString() : QString::fromStdString(FormatFileSize(bytes)); }

QString FileSystemText(const TDriveInfo& d) {
    switch (d.DriveSystem) {
    case dsFAT12: return QStringLiteral("FAT12");
    case dsFAT16: return QStringLiteral("FAT16");
    case dsFAT32: return QStringLiteral("FAT32");
    case dsNTFS: return QStringLiteral("NTFS");
    default: return {};
    }
}

QIcon DriveIcon(const TDriveInfo& d) {
    // The drive's own icon (the picture of its kind, given when it joined the list); then the
    // program's stock pictures once the icon lists exist; the style's own before.
    if (d.DriveIcon > 0) {
        const QIcon own = IconOfIndex(d.DriveIcon);
        if (!own.isNull()) return own;
    }
    int stock = -1;
    switch (d.DriveType) {
    case dtRemovableVolume:
    case dtFoundOnRemovable: stock = IconRemovableDisk; break;
    case dtFixedDisk:
    case dtRemovableDisk: stock = IconPhysicalDrive; break;
    case dtDiskImage:
    case dtPartitionImage:
    case dtVMware: stock = IconMountedDisk; break;
    default: stock = IconHardDisk; break;
    }
    if (stock >= 0) {
        const QIcon icon = IconOfIndex(stock);
        if (!icon.isNull()) return icon;
    }
    QStyle* s = QApplication::style();
    switch (d.DriveType) {
    case dtFloppy: return s->standardIcon(QStyle::SP_DriveFDIcon);
    case dtRemovableVolume:
    case dtRemovableDisk:
    case dtFoundOnRemovable: return s->standardIcon(QStyle::SP_DriveCDIcon);
    case dtDiskImage:
    case dtPartitionImage:
    case dtVMware: return s->standardIcon(QStyle::SP_DriveNetIcon);
    default: return s->standardIcon(QStyle::SP_DriveHDIcon);
    }
}

// Marks the index of a group row. The index of a drive row carries the position of its group in
// FGroups instead, so this must be a value that no position can reach.
constexpr quintptr GroupTag = ~quintptr(0);
}  // namespace

std::string DriveListGroupHeader(int groupId, int count) {
    // In a right-to-left interface the count goes first in the string: "(3) name" instead of "name
    // (3)".
    if (IsRightToLeft) return Fmt("(%d) %s", count, GroupText(groupId));
    return Fmt("%s (%d)", GroupText(groupId), count);
}

TDriveListModel::TDriveListModel(TDrives& drives, QObject* parent) : QAbstractItemModel(parent), FDrives(drives) {
    Refresh();
}

// Changes the captions alone, without a model reset, so the view keeps its selection and its
// collapsed groups. The rows stay as the last Refresh left them.
void TDriveListModel::UpdateDriveListGroupHeaders(bool showSubDrives) {
    const auto counts = CountDriveListGroups(FDrives, showSubDrives);
    for (int g = 0; g < 6; ++g) FHeaders[g] = Q(DriveListGroupHeader(g + 1, counts[g]));
    for (int row = 0; row < static_cast<int>(FGroups.size()); ++row) {
        // A group's position is not its id once empty groups are left out: if only ids 2 and 4
        // have drives, position 1 holds id 4.
        FGroups[row].Header = FHeaders[FGroups[row].Id - 1];
        const QModelIndex i = index(row, 0);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

// Rebuilds the rows between beginResetModel and endResetModel, so indexes handed out earlier are
// invalid afterwards. The view answers the reset by spanning and expanding the groups again.
void TDriveListModel::Refresh() {
    beginResetModel();
    FGroups.clear();
    std::array<std::vector<int>, 6> members;
    for (int n = 0; n < FDrives.Count(); ++n) {
        const int g = DriveListGroupOf(FDrives.List[n], ShowSubDrives);
        // Only the position in the drive list is kept, not a copy, so data() reads the drive's
        // current values.
        if (g > 0) members[g - 1].push_back(n);
    }
    const auto counts = CountDriveListGroups(FDrives, ShowSubDrives);
    for (int g = 0; g < 6; ++g) {
        FHeaders[g] = Q(DriveListGroupHeader(g + 1, counts[g]));
        // Libraries are not drives of the list; their rows come with the file list.
        if (HideEmptyGroups && members[g].empty()) continue;
        FGroups.push_back({g + 1, FHeaders[g], members[g]});
    }
    endResetModel();
}

QString TDriveListModel::GroupHeader(int groupId) const {
    // Headers of all six groups are kept, so this also answers for a group that is hidden as
    // empty.
    return groupId >= 1 && groupId <= 6 ? FHeaders[groupId - 1] : QString();
}

// Searches the groups that are shown; a drive that belongs to none of them gives an invalid index.
QModelIndex TDriveListModel::IndexOfDrive(int driveNumber) const {
    for (int g = 0; g < static_cast<int>(FGroups.size()); ++g)
        for (int r = 0; r < static_cast<int>(FGroups[g].Drives.size()); ++r)
            if (FGroups[g].Drives[r] == driveNumber) return createIndex(r, 0, quintptr(g));
    return {};
}

QModelIndex TDriveListModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= ColumnCount || row < 0) return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(FGroups.size())) return {};
        return createIndex(row, column, GroupTag);
    }
    // Drive rows have no children, which limits the tree to two levels.
    if (parent.internalId() != GroupTag) return {};
    const int g = parent.row();
    if (g >= static_cast<int>(FGroups.size()) || row >= static_cast<int>(FGroups[g].Drives.size())) return {};
    // The group's position travels in the internal id, from which parent() and data() find the
    // group again.
    return createIndex(row, column, quintptr(g));
}

QModelIndex TDriveListModel::parent(const QModelIndex& child) const {
    // Group rows lie directly under the invisible root, which an invalid index stands for.
    if (!child.isValid() || child.internalId() == GroupTag) return {};
    return createIndex(static_cast<int>(child.internalId()), 0, GroupTag);
}

int TDriveListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(FGroups.size());
    // By Qt's convention children hang on column 0 only, and a drive row has none.
    if (parent.internalId() != GroupTag || parent.column() != 0) return 0;
    return parent.row() < static_cast<int>(FGroups.size()) ? static_cast<int>(FGroups[parent.row()].Drives.size()) : 0;
}

int TDriveListModel::columnCount(const QModelIndex&) const { return ColumnCount; }

QVariant TDriveListModel::data(const QModelIndex& index, int role) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    if (!index.isValid()) return {};
    if (index.internalId() == GroupTag) {
        const TGroup& g = FGroups[index.row()];
        switch (role) {
        case Qt::DisplayRole: return index.column() == 0 ? QVariant(g.Header) : QVariant();
        case GroupIdRole: return g.Id;
        case IsGroupRole: return true;
        // No drive has this number, so a group row cannot be taken for one.
        case DriveNumberRole: return -1;
        default: return {};
        }
    }
    const TGroup& g = FGroups[index.internalId()];
    const int n = g.Drives[index.row()];
    // The numbers date from the last Refresh; one the drive list no longer accepts gives empty
    // values instead of reading past its end.
    if (FDrives.IsWrongNumber(n)) return {};
    const TDriveInfo& d = FDrives.List[n];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case colName: return Q(d.Caption.empty() ? d.DriveLetter : d.Caption);
        case colTotal: return SizeText(FDrives.KnownSize(n));
        case colFree: {
            const int64_t freeBytes = FDrives.GetFreeSize(n, false);
            // Zero free bytes show as blank, unlike a total of zero, which is printed.
            return freeBytes > 0 ? SizeText(freeBytes) : QString();
        }
        case colFileSystem: return FileSystemText(d);
        default: return {};
        }
    case Qt::DecorationRole: return index.column() == 0 ? QVariant(DriveIcon(d)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == colTotal || index.column() == colFree ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case DriveNumberRole: return n;
    case GroupIdRole: return g.Id;
    case IsGroupRole: return false;
    default: return {};
    }
}

QVariant TDriveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case colName: return Q(Txt(e_Files, 11));
    case colTotal: return Q(Txt(e_Files, 13));
    case colFree: return Q(Txt(e_Drives, 28));
    case colFileSystem: return Q(Txt(e_Drives, 29));
    default: return {};
    }
}

Qt::ItemFlags TDriveListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Group rows are enabled but not selectable, so selecting a range of rows skips them.
    if (index.internalId() == GroupTag) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---------------------------------------------------------------------------
// Names in a right-to-left window.

QString TNameDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    return LtrRun(QStyledItemDelegate::displayText(value, locale));
}

void TNameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    QStyledItemDelegate::setEditorData(editor, index);
    // In a right-to-left interface the editor follows the name being edited: "photo.jpg" is edited
    // left to right, while an Arabic name or an empty field runs right to left.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && IsRightToLeft)
        line->setLayoutDirection(line->text().isEmpty() || line->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
}

// ---------------------------------------------------------------------------
// Group rows.

void DrawGroupRow(QPainter* painter, const QStyleOptionViewItem& option, const QString& header) {
    painter->save();
    const QRect r = option.rect.adjusted(4, 0, -4, 0);
    QFont f = option.font;
    f.setBold(true);
    painter->setFont(f);
    const QColor text = option.palette.color(QPalette::Link);
    painter->setPen(text);
    // The painter follows the view's reading direction: "left" is the leading edge.
    QRect used;
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, header, &used);
    // A rule over the rest of the row, on whichever side the text left free.
    QColor line = text;
    line.setAlpha(80);
    painter->setPen(line);
    const int y = r.center().y() + 1;
    // In a row 300 wide starting at 0, r runs from 4 to 295. Text occupying 4 to 100 leaves the
    // right side free, and the rule runs from 108 to 295; text occupying 200 to 295 gets its rule
    // from 4 to 192. With less than the gap of 8 on either side no rule is drawn.
    if (used.left() - 8 > r.left()) painter->drawLine(r.left(), y, used.left() - 8, y);
    else if (used.right() + 8 < r.right()) painter->drawLine(used.right() + 8, y, r.right(), y);
    painter->restore();
}

void TGroupRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    if (!index.data(TDriveListModel::IsGroupRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The header is drawn once, from column 0, which the view spans over the whole row.
    if (index.column() != 0) return;
    DrawGroupRow(painter, option, index.data(Qt::DisplayRole).toString());
}

QSize TGroupRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // A group row is at least 10 pixels taller than its font and a drive row at least 21 pixels
    // high, which is why the view cannot use uniform row heights.
    if (index.data(TDriveListModel::IsGroupRole).toBool()) s.setHeight(std::max(s.height(), option.fontMetrics.height() + 10));
    else s.setHeight(std::max(s.height(), 21));
    return s;
}

TDriveListView::TDriveListView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    // Turns off Qt's own handling of expanding by the user; mousePressEvent toggles the groups
    // itself.
    setItemsExpandable(false);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIndentation(0);
    setItemDelegate(new TGroupRowDelegate(this));
    setAllColumnsShowFocus(true);
}

void TDriveListView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    if (model) {
        // Connected after the base class has set up its own handling, so on a reset the tree first
        // drops its old state and the groups are then spanned and expanded anew.
        connect(model, &QAbstractItemModel::modelReset, this, &TDriveListView::CreateDriveListGroups);
        connect(model, &QAbstractItemModel::rowsInserted, this, &TDriveListView::CreateDriveListGroups);
    }
    // The model may already hold rows, as TDriveListModel does from its constructor on, and no
    // signal will announce those.
    CreateDriveListGroups();
}

// Spanning and expansion belong to the view and are lost with a model reset, so this runs after
// each one. It opens every group, including those the user had collapsed.
void TDriveListView::CreateDriveListGroups() {
    if (!model()) return;
    for (int r = 0; r < model()->rowCount(); ++r) {
        setFirstColumnSpanned(r, QModelIndex(), true);
        expand(model()->index(r, 0));
    }
}

void TDriveListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex i = indexAt(event->position().toPoint());
    if (i.isValid() && i.data(TDriveListModel::IsGroupRole).toBool() && event->button() == Qt::LeftButton) {
        // A tree keeps expansion by the index in column 0, whichever column was clicked. The press
        // is not passed on to the base class, so the selection stays as it is.
        const QModelIndex g = i.siblingAtColumn(0);
        setExpanded(g, !isExpanded(g));
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

// ---------------------------------------------------------------------------
// Column widths.

std::vector<int> GetListViewColumnWidths(const QTreeView* list) {
    std::vector<int> widths;
    if (!list || !list->model()) return widths;
    for (int c = 0; c < list->model()->columnCount(); ++c) widths.push_back(list->columnWidth(c));
    return widths;
}

// Stores one difference per call, the first from the left. With {200, 80, 80} stored and {200, 95,
// 90} on screen, the first call stores 95, the second 90, and the third returns false. If stored
// has fewer entries than the view has columns, nothing is compared or changed.
bool StoreChangedColumnWidth(const QTreeView* list, bool isDetailsView, std::vector<int>& stored) {
    if (!list || !isDetailsView) return false;
    const std::vector<int> now = GetListViewColumnWidths(list);
    if (now.empty() || stored.size() < now.size()) return false;
    for (size_t c = 0; c < now.size(); ++c) {
        if (now[c] != stored[c]) {
            stored[c] = now[c];
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Used-space bars.

void FreeTileInfoDiskSizes(TTileInfoDiskSizes& sizes) { sizes.clear(); }

namespace {
QPixmap DrawUsageBarPixmap(int width, int64_t total, int64_t freeBytes) {
    QPixmap bar(width, 12);
    bar.fill(Qt::transparent);
    QPainter p(&bar);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The outline reaches one pixel past this rectangle, so width - 1 and 11 make it end on the
    // last pixels of the picture.
    const QRect frame(0, 0, width - 1, 11);
    p.setPen(QColor(140, 140, 140));
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(frame);
    const double used = total > 0 ? double(total - freeBytes) / double(total) : 0.0;
    // With a width of 202, a total of 1000 and 250 free, used is 0.75 and the filled part is 150
    // of 200 pixels. The clamp keeps the bar inside its frame when the free size exceeds the
    // total; above 0.9 the colour turns red.
    const int w = static_cast<int>((width - 2) * std::clamp(used, 0.0, 1.0));
    QLinearGradient g(0, 1, 0, 11);
    const bool nearlyFull = used > 0.9;
    g.setColorAt(0, nearlyFull ? QColor(236, 120, 110) : QColor(120, 180, 240));
    g.setColorAt(1, nearlyFull ? QColor(200, 40, 30) : QColor(38, 120, 210));
    p.fillRect(QRect(1, 1, w, 10), g);
    return bar;
}
}  // namespace

// Returns an index into sizes, or -1 for no bar. Each drive has one entry, added at the first
// request and reused by later paints, so the sizes are not asked for on each repaint. New
// free-space figures show after FreeTileInfoDiskSizes clears the cache or when the width changes.
int GetDriveUsageBarIndex(TTileInfoDiskSizes& sizes, TDrives& drives, int driveNumber, int width) {
    try {
        int idx = -1;
        for (size_t i = 0; i < sizes.size(); ++i)
            if (sizes[i].aDriveNumber == driveNumber) {
                idx = static_cast<int>(i);
                break;
            }
        if (idx >= 0) {
            // An entry without a picture records that an earlier call drew no bar, and the sizes
            // are not asked for again.
            if (sizes[idx].Bitmap.isNull()) return -1;
            if (sizes[idx].Bitmap.width() == width) return idx;
        } else {
            sizes.push_back({driveNumber, QPixmap()});
            idx = static_cast<int>(sizes.size()) - 1;
        }
        if (drives.IsWrongNumber(driveNumber) || width <= 2) return -1;
        if (drives.IsPhysical(driveNumber)) return -1;
        const int64_t total = drives.KnownSize(driveNumber);
        const int64_t freeBytes = drives.GetFreeSize(driveNumber, false);
        // No bar is drawn when the free size is zero or less, or equals the total.
        if (freeBytes <= 0 || freeBytes == total) return -1;
        sizes[idx].Bitmap = DrawUsageBarPixmap(width, total, freeBytes);
        return idx;
    } catch (...) {
        // No usage bar: the drive shows without one.
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Key navigation.

TKeyNavigation ListViewKeyTarget(int count, int focused, int styleCode, int key, bool alt, bool rightToLeft) {
    TKeyNavigation r;
    // Not consumed means that the view handles the key itself: with Alt held, in styles 1 and 3,
    // and in an empty list.
    if (alt || styleCode == 1 || styleCode == 3 || count <= 0) return r;
    if (key != Qt::Key_Left && key != Qt::Key_Right) return r;
    r.Consumed = true;
    bool right = key == Qt::Key_Right;
    if (rightToLeft) right = !right;
    // With no focused row, either arrow goes to the first one.
    if (focused < 0 || focused >= count) {
        r.Target = 0;
        return r;
    }
    const int t = right ? focused + 1 : focused - 1;
    // At the ends the key is consumed but the target is -1, so nothing moves: with 5 rows and row
    // 4 focused, Right would lead to 5. There is no wrapping around.
    r.Target = t >= 0 && t < count ? t : -1;
    return r;
}

void ListViewKeyNavigate(QAbstractItemView* list, int styleCode, int& key, Qt::KeyboardModifiers shift) {
    if (!list || !list->model()) return;
    QAbstractItemModel* m = list->model();
    const int count = m->rowCount(list->rootIndex());
    const QModelIndex cur = list->currentIndex();
    // A current index below another parent counts as no focus, since its row number would belong
    // to a different set of rows.
    const int focused = cur.isValid() && cur.parent() == list->rootIndex() ? cur.row() : -1;
    const TKeyNavigation nav = ListViewKeyTarget(count, focused, styleCode, key, shift & Qt::AltModifier,
                                                 list->layoutDirection() == Qt::RightToLeft);
    if (!nav.Consumed) return;
    // Zeroing the caller's key tells it that the key has been dealt with, even when no row is left
    // to move to.
    key = 0;
    if (nav.Target < 0) return;
    QItemSelectionModel* sel = list->selectionModel();
    const bool keep = shift & (Qt::ShiftModifier | Qt::ControlModifier);
    const QModelIndex target = m->index(nav.Target, 0, list->rootIndex());
    if (!keep && sel) sel->clearSelection();
    if (sel) {
        // With Ctrl just the focus moves, and the selection stays. With Shift the target row is
        // added to the selection, and without either it replaces the selection, cleared just
        // before.
        QItemSelectionModel::SelectionFlags f = QItemSelectionModel::NoUpdate;
        if (!(shift & Qt::ControlModifier)) f = QItemSelectionModel::Select | QItemSelectionModel::Rows;
        sel->setCurrentIndex(target, f);
    }
    list->scrollTo(target);
}

// ---------------------------------------------------------------------------
// Tiles.

int TileLineCount(const TTileContent& tile, bool hasBar) {
    if (tile.IsLibrary) return tile.Last.trimmed().isEmpty() ? 1 : 2;
    // The usage bar takes the place of the middle text, so the two together count as one line: a
    // drive with a bar and a last text has 3 lines, one with neither has 1.
    return 1 + ((hasBar || !tile.Middle.trimmed().isEmpty()) ? 1 : 0) + (tile.Last.trimmed().isEmpty() ? 0 : 1);
}

void DrawDriveTile(QPainter* painter, const QStyleOptionViewItem& option, const TTileContent& tile,
                   TTileInfoDiskSizes& sizes, TDrives& drives, bool colourFiles) {
    if (!painter) return;
    painter->save();
    unsigned state = 0;
    if (option.state & QStyle::State_Selected) state |= cdisSelected;
    if (option.state & QStyle::State_MouseOver) state |= cdisHot;
    if (option.state & QStyle::State_HasFocus) state |= cdisFocus;
    if (!(option.state & QStyle::State_Active)) state |= cdisGrayed;
    const int mode = DrawListItemBackground(painter, option.widget, option.rect, state);
    const bool rtl = option.direction == Qt::RightToLeft;

    // The icon, centred in a square at the leading side.
    const int iconSize = 48;
    // In a tile 240 wide starting at 0, the icon's area covers 4 to 59 and the text 61 to 234.
    // Right to left, the same widths are laid out from the other edge.
    QRect iconRect(option.rect.left() + 4, option.rect.top(), iconSize + 8, option.rect.height());
    if (rtl) iconRect.moveRight(option.rect.right() - 4);
    tile.Icon.paint(painter, iconRect, Qt::AlignCenter);

    QRect text = option.rect;
    if (rtl) text.setRight(iconRect.left() - 2), text.setLeft(option.rect.left() + 5);
    else text.setLeft(iconRect.right() + 2), text.setRight(option.rect.right() - 5);

    int bar = -1;
    // Has to come before the line count, since having a bar can add a line and so shifts the
    // vertical start of the text.
    if (!tile.IsLibrary && tile.DriveNumber >= 0) bar = GetDriveUsageBarIndex(sizes, drives, tile.DriveNumber, text.width());
    const int lines = TileLineCount(tile, bar >= 0);
    // Lines are 16 high: in a tile of 60, three lines start 6 from the top and two start 14 from
    // it.
    int top = text.top() + (text.height() - 16 * lines) / 2;

    const QPalette& pal = option.palette;
    QColor first = mode == 1 ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    // File colours apply to rows without a drive number and outside any selection, where they stay
    // readable. An entry marked both compressed and encrypted is drawn blue.
    if (mode == 0 && colourFiles && tile.DriveNumber < 0) {
        if (tile.Compressed) first = QColor(0, 0, 255);
        else if (tile.Encrypted) first = QColor(0, 128, 0);
    }
    const QColor grey = mode == 1 ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Disabled, QPalette::Text);
    // Leading-edge text: the painter mirrors it under a right-to-left layout.
    const Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    const QFontMetrics fm(option.font);

    painter->setFont(option.font);
    painter->setPen(first);
    painter->drawText(QRect(text.left(), top, text.width(), 16), align, fm.elidedText(tile.Caption, Qt::ElideRight, text.width()));
    top += 16;
    painter->setPen(grey);
    if (!tile.IsLibrary) {
        if (bar >= 0) {
            const QPixmap& p = sizes[bar].Bitmap;
            // The painter mirrors aligned text but not pictures, so right to left the bar is
            // placed by hand; the + 1 makes it end exactly on text.right().
            const int x = rtl ? text.right() - p.width() + 1 : text.left();
            painter->drawPixmap(x, top + (16 - p.height()) / 2, p);
            top += 16;
        } else if (!tile.Middle.trimmed().isEmpty()) {
            painter->drawText(QRect(text.left(), top, text.width(), 16), align,
                              fm.elidedText(tile.Middle.trimmed(), Qt::ElideRight, text.width()));
            top += 16;
        }
    }
    if (!tile.Last.trimmed().isEmpty())
        painter->drawText(QRect(text.left(), top, text.width(), 16), align,
                          fm.elidedText(tile.Last.trimmed(), Qt::ElideRight, text.width()));
    painter->restore();
}

TDriveTileDelegate::TDriveTileDelegate(TDrives& drives, QObject* parent) : TGroupRowDelegate(parent), FDrives(drives) {}

void TDriveTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    if (index.data(TDriveListModel::IsGroupRole).toBool()) {
        TGroupRowDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    TTileContent tile;
    // Whichever column is being painted, the tile gathers its texts from the whole row.
    const QModelIndex first = index.siblingAtColumn(TDriveListModel::colName);
    tile.Icon = first.data(Qt::DecorationRole).value<QIcon>();
    tile.Caption = first.data().toString();
    tile.DriveNumber = first.data(TDriveListModel::DriveNumberRole).toInt();
    const QString fs = index.siblingAtColumn(TDriveListModel::colFileSystem).data().toString();
    const QString total = index.siblingAtColumn(TDriveListModel::colTotal).data().toString();
    // Middle stays empty for drives, so a drive without a bar gets two lines: its name, then file
    // system and size.
    tile.Last = fs.isEmpty() ? total : fs + QStringLiteral(", ") + total;
    DrawDriveTile(painter, opt, tile, Sizes, FDrives, false);
}

QSize TDriveTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    TMessagesHold hold;  // no events handled while the view draws or lays out
    if (index.data(TDriveListModel::IsGroupRole).toBool()) return TGroupRowDelegate::sizeHint(option, index);
    // The height holds the icon of 48 pixels as well as three text lines of 16.
    return QSize(240, 60);
}

// ---------------------------------------------------------------------------
// Captions of the icon styles

namespace {

// The positions of text after start where a piece of it may end (breaks of the given kind),
// in order; the text's end is the last.
std::vector<int> EndsAfter(const QString& text, int start, QTextBoundaryFinder::BoundaryType type) {
    std::vector<int> out;
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(start);
    // toNextBoundary returns -1 after the last boundary, which ends the loop.
    for (qsizetype at = finder.toNextBoundary(); at > start; at = finder.toNextBoundary()) out.push_back(int(at));
    // WrapCaption relies on the last entry being the text's end, so it is added when the finder
    // did not report it.
    if (out.empty() || out.back() != text.size()) out.push_back(int(text.size()));
    return out;
}

// The last of ends whose piece (text from start to it, made a line by line()) fits Width as
// the font draws it, shaped and with its fallback fonts; -1 when not even the first fits.
// Pieces grow with their ends, so a binary search finds it; only a piece measured to fit is
// taken.
template <class Line>
int LongestFitting(const QFontMetrics& fm, int Width, const std::vector<int>& ends, Line line) {
    int fitting = -1, lo = 0, hi = int(ends.size()) - 1;
    while (lo <= hi) {
        // With ends 5, 9 and 14, piece widths of 40, 70 and 110 and a Width of 80, the search
        // tries 9, which fits, then 14, which does not, and returns 9.
        const int mid = lo + (hi - lo) / 2;
        if (fm.horizontalAdvance(line(ends[size_t(mid)])) <= Width) {
            fitting = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return fitting < 0 ? -1 : ends[size_t(fitting)];
}

// The letter before pos joins the one after it (Arabic and its kin): cut there, it keeps its
// joined form before the ellipsis (a zero-width joiner), as the word goes on.
bool JoinsOn(const QString& text, int pos) {
    // At the end of the text or before a space the word is complete, so no joiner is wanted.
    if (pos >= text.size() || text.at(pos).isSpace()) return false;
    while (pos > 0 && text.at(pos - 1).category() == QChar::Mark_NonSpacing) --pos;
    // The loop above steps back over vowel marks, which sit between the letters and do not decide
    // the joining. Nothing but marks before pos means there is no letter to join.
    if (pos == 0) return false;
    const QChar::JoiningType joining = text.at(pos - 1).joiningType();
    return joining == QChar::Joining_Dual || joining == QChar::Joining_Causing;
}

}  // namespace

QStringList WrapCaption(const QString& Text, const QFont& Font, int Width, int MaxLines) {
    QStringList lines;
    // Runs of white space, line breaks included, become single spaces, so the lines depend on the
    // width alone.
    const QString text = Text.simplified();
    if (text.isEmpty() || Width <= 0 || MaxLines <= 0) return lines;
    // Every line is measured as it is drawn (the whole string, shaped, in its fonts), so no
    // line is wider than Width whatever fonts the desktop has.
    const QFontMetrics fm(Font);
    const QString ellipsis(QChar(0x2026));
    int start = 0;
    while (start < text.size()) {
        const QString rest = text.mid(start);
        if (fm.horizontalAdvance(rest) <= Width) {
            lines << rest;
            break;
        }
        // The space at which a line breaks is neither measured nor drawn.
        const auto piece = [&](int end) { return text.mid(start, end - start).trimmed(); };
        int end = -1;
        // Lines before the last permitted one break without an ellipsis. With MaxLines 1 this is
        // skipped and an overlong text is cut straight away.
        if (lines.size() < MaxLines - 1) {
            // At a word boundary where a word fits, else inside a word longer than a line.
            end = LongestFitting(fm, Width, EndsAfter(text, start, QTextBoundaryFinder::Line), piece);
            // Breaking between graphemes keeps a letter together with its combining marks.
            if (end < 0) end = LongestFitting(fm, Width, EndsAfter(text, start, QTextBoundaryFinder::Grapheme), piece);
        }
        if (end < 0) {
            // The last line (or one where not a letter fits): as much as fits before "…".
            const auto cut = [&](int at) { return piece(at) + (JoinsOn(text, at) ? QString(QChar(0x200D)) : QString()) + ellipsis; };
            std::vector<int> ends = EndsAfter(text, start, QTextBoundaryFinder::Grapheme);
            ends.pop_back();  // the whole rest does not fit
            // Adding the start offers an empty piece, so the ellipsis alone is the shortest
            // candidate. If even that is too wide, the search gives -1 and no line is added.
            ends.insert(ends.begin(), start);
            const int at = LongestFitting(fm, Width, ends, cut);
            // The bare ellipsis is used at the start because cut() would look at the letter before
            // it, which stands on the previous line, and might add a joiner with nothing to join.
            if (at >= 0) lines << (at == start ? ellipsis : cut(at));
            break;
        }
        lines << piece(end);
        // end always lies beyond start, so each round moves on and the loop ends.
        start = end;
        while (start < text.size() && text.at(start).isSpace()) ++start;
    }
    return lines;
}

void DrawWrappedCaption(QPainter* painter, const QRect& Rect, const QString& Text, Qt::LayoutDirection Direction) {
    const QFontMetrics fm(painter->font());
    // At least 1, because the next line divides by it.
    const int lineHeight = std::max(1, fm.lineSpacing());
    // A cell 50 high with a spacing of 16 holds 3 lines. A cell lower than one line still gets
    // one, clipped to the cell. Wrapping uses the painter's own font, so the measured widths hold
    // when drawing.
    const QStringList lines = WrapCaption(Text, painter->font(), Rect.width(), std::max(1, Rect.height() / lineHeight));
    painter->save();
    painter->setLayoutDirection(Direction);
    // A font's marks can reach past its line spacing or its advances (marks below Arabic
    // letters, overhanging strokes): nothing is drawn outside the caption's own cell.
    painter->setClipRect(Rect, Qt::IntersectClip);
    int top = Rect.top();
    for (const QString& line : lines) {
        painter->drawText(QRect(Rect.left(), top, Rect.width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop, LtrRun(line));
        top += lineHeight;
    }
    painter->restore();
}
