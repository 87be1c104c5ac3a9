// List views: item backgrounds, check-box places, the drive list's six groups with their
// counted headers (a model whose group rows cannot be selected, drawn by a delegate),
// column-width bookkeeping, the used-space bar cache and the Left/Right key navigation of
// the icon views.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>

class QAbstractItemView;
class QPainter;
class TDrives;
struct TDriveInfo;

// ---------------------------------------------------------------------------
// Item backgrounds.
enum : unsigned {
    cdisSelected = 1u << 0,
    cdisGrayed = 1u << 1,
    cdisFocus = 1u << 4,
    cdisHot = 1u << 6,
};
// The theme state an item state draws with: 5 selected without focus, 6 hot (or focused)
// and selected, 3 selected, 2 hot, 0 nothing to draw.
int ListItemThemeState(unsigned state);
// Text mode of an item: 0 normal, 1 highlight (selected, focused list), 2 selected in a
// list without the focus. Draws the item's background; nothing for theme state 0.
int DrawListItemBackground(QPainter* painter, const QWidget* list, const QRect& rect, unsigned state);

// The check box of an item: view 5 (thumbnails) from the item bounds; other views from the
// icon rectangle and the width of the images the view uses.
QRect GetListItemCheckBoxRect(int viewMode, const QRect& itemBounds, const QRect& iconRect, int imageWidth);

// ---------------------------------------------------------------------------
// The drive list's groups, by identifier.
enum TDriveListGroup {
    dgHardDiskVolumes = 1,
    dgRemovableVolumes = 2,
    dgPhysicalDisks = 3,
    dgFoundPartitions = 4,
    dgMountedImages = 5,
    dgLibraries = 6,
};
// The group a drive is counted in; 0 for a sub-drive when sub-drives are not shown.
int DriveListGroupOf(const TDriveInfo& drive, bool showSubDrives);
// Counts per group, at positions 0..5 for the identifiers 1..6.
std::array<int, 6> CountDriveListGroups(const TDrives& drives, bool showSubDrives);
// Two drives as every list of drives orders them within a group: volumes by their kernel
// names, those without one after them by caption; other drives by caption; numbers by their
// value ("Disk 2" before "Disk 10", sdb2 before sdb10). <0, 0 or >0.
int CompareDriveNames(const TDrives& drives, int a, int b);
// "%s (%d)" of the group's language text and its count; "(%d) %s" right to left.
std::string DriveListGroupHeader(int groupId, int count);

// The drives as a two-level model: the six group rows, each with its drives below it.
// Group rows are enabled but cannot be selected; each drive row carries its number.
class TDriveListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // IsGroupRole is answered by every model with group rows (the file list's as well).
    enum { DriveNumberRole = Qt::UserRole + 1, GroupIdRole, IsGroupRole = Qt::UserRole + 64 };
    enum TColumn { colName, colTotal, colFree, colFileSystem, ColumnCount };

    explicit TDriveListModel(TDrives& drives, QObject* parent = nullptr);

    // Reads the drive list anew.
    void Refresh();
    // Rewrites the six headers from the counts (UpdateDriveListGroupHeaders).
    void UpdateDriveListGroupHeaders(bool showSubDrives);
    bool ShowSubDrives = false;
    // Group rows without drives are left out (the counts stay in the headers).
    bool HideEmptyGroups = true;

    QModelIndex IndexOfDrive(int driveNumber) const;
    QString GroupHeader(int groupId) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct TGroup {
        int Id = 0;
        QString Header;
        std::vector<int> Drives;
    };
    TDrives& FDrives;
    std::vector<TGroup> FGroups;  // the shown groups, in identifier order
    std::array<QString, 6> FHeaders;
};

// A caption of an icon-style item broken into lines of at most Width pixels as Font draws
// each of them (shaped, with the fonts it falls back to): at word boundaries where it can,
// within a word longer than a line where it must. At most MaxLines lines; when the text goes
// on beyond the last of them, that line ends in "…" (and is cut short enough to hold it).
QStringList WrapCaption(const QString& Text, const QFont& Font, int Width, int MaxLines);
// Draws Text wrapped into Rect (as many lines as fit), each line centred, the last one
// ending in "…" when the text is longer; nothing is drawn outside Rect. Direction is the
// reading direction of the view.
void DrawWrappedCaption(QPainter* painter, const QRect& Rect, const QString& Text, Qt::LayoutDirection Direction);

// ---------------------------------------------------------------------------
// Names in a right-to-left window.
// A view whose cells hold names as they are kept, edited and saved (a tree of an ISO image,
// a disc or an upload): each text is drawn fenced by LtrRun, so that in a right-to-left
// interface "?MG_0003.jpg" does not read "MG_0003.jpg?", and a cell edited in place is
// edited in its name's own direction; the text itself gets no marks.
class TNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};

// Draws one group row: the header text in bold with a rule over the rest of the row.
void DrawGroupRow(QPainter* painter, const QStyleOptionViewItem& option, const QString& header);

// Draws the group rows of a grouped list: the header text with a rule after it.
class TGroupRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A list of drives in groups: group rows span the row, a click on one folds it.
class TDriveListView : public QTreeView {
    Q_OBJECT
public:
    explicit TDriveListView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    // Makes every group row span the columns and opens it.
    void CreateDriveListGroups();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// ---------------------------------------------------------------------------
// Column widths.
std::vector<int> GetListViewColumnWidths(const QTreeView* list);
// In the details view: finds the first column whose width differs from Stored, stores the
// new width there and returns true; false otherwise.
bool StoreChangedColumnWidth(const QTreeView* list, bool isDetailsView, std::vector<int>& stored);

// ---------------------------------------------------------------------------
// Used-space bars of drive tiles, cached per drive and width.
struct TTileInfoDiskSize {
    int aDriveNumber = -1;
    QPixmap Bitmap;  // null when the drive has no bar
};
using TTileInfoDiskSizes = std::vector<TTileInfoDiskSize>;
void FreeTileInfoDiskSizes(TTileInfoDiskSizes& sizes);
// The index of the drive's entry whose bar is to be drawn at Width, or -1 for no bar.
int GetDriveUsageBarIndex(TTileInfoDiskSizes& sizes, TDrives& drives, int driveNumber, int width);

// ---------------------------------------------------------------------------
// Left/Right keys in the icon views.
struct TKeyNavigation {
    bool Consumed = false;  // the key is taken (also when nothing moves)
    int Target = -1;        // the item to focus, -1 for none
};
// Count items, the focused one at Focused (-1 none). Style codes 1 (details) and 3 (list)
// and every key but Left/Right are left alone, as is any key with Alt held.
TKeyNavigation ListViewKeyTarget(int count, int focused, int styleCode, int key, bool alt, bool rightToLeft);
// Applies the navigation to a view: Shift keeps the selection and adds, Ctrl only moves
// the focus. Sets Key to 0 when consumed.
void ListViewKeyNavigate(QAbstractItemView* list, int styleCode, int& key, Qt::KeyboardModifiers shift);

// ---------------------------------------------------------------------------
// Tiles: an icon and up to three lines of text. For a drive the middle line is its
// used-space bar (when it has one); colour-files draws compressed files blue and encrypted
// ones green.
struct TTileContent {
    QIcon Icon;
    QString Caption;
    QString Middle;          // sub-item of the middle line (files)
    QString Last;            // sub-item of the last line
    int DriveNumber = -1;    // a drive (or a drive's root folder): the bar replaces Middle
    bool IsLibrary = false;  // a library folder: only the last line
    bool Compressed = false;
    bool Encrypted = false;
};
// The pixels of a tile's width beside its text: the icon's square at the leading side and
// the margins on either side of the text.
inline constexpr int DriveTileTextMargins = 66;
// Draws one tile into Option.rect; Sizes caches the bars of the drives.
void DrawDriveTile(QPainter* painter, const QStyleOptionViewItem& option, const TTileContent& tile,
                   TTileInfoDiskSizes& sizes, TDrives& drives, bool colourFiles);
// The number of text lines a tile shows (1 to 3), as its vertical centring counts them.
int TileLineCount(const TTileContent& tile, bool hasBar);

// Draws the drive rows of a TDriveListModel as tiles (the drives view's tile style).
class TDriveTileDelegate : public TGroupRowDelegate {
    Q_OBJECT
public:
    TDriveTileDelegate(TDrives& drives, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    mutable TTileInfoDiskSizes Sizes;

private:
    TDrives& FDrives;
};
