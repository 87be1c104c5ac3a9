// The file list: the frame in the centre of the main window that shows what the folder tree
// selects (the drives, one found folder's children, the libraries, the results of a file
// search or a drive's sub-drives) in one of six view styles.
//
// Rows hold file numbers, never copies of entries: ShownItems is one 8-byte TShownItem per
// row in display order, and one table model (TFileListModel) answers every view from it and
// from the found-file list, building a row's texts only when a view asks for them. Sorting
// reorders ShownItems in place with std::stable_sort over keys made for the sort and freed
// after it. The icon styles, the list, the tiles and the thumbnails are one QListView; the
// details style is a QTreeView over the same model with the same selection model.
//
// The frame never changes the found-file list. The main form owns the actions its menus show
// and the operations it calls back (the On... events below); each is fired only when set.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/uListViews.h"  // TTileInfoDiskSizes
#include "mainwindow/uMainActions.h"
#include "engine/e_uGeneral.h"  // TViewCategory

class QAction;
class QItemSelectionModel;
class QLabel;
class QMenu;
class QStackedWidget;
class QStyledItemDelegate;
class QTimer;
class TfrFileList;
struct TFile;

extern TViewCategory CurrentViewCategory;

inline bool IsDrivesCategory(TViewCategory c) { return c == vcDrives || c == vcSubDrives; }

// One row: the found-file entry it shows and its icon in the program's icon lists.
struct TShownItem {
    int32_t FileNumber = -1;
    int32_t ImageIndex = -1;
};
using TShownItems = std::vector<TShownItem>;
// The drives view shows its drives in groups: a group row stands in ShownItems with a
// file number below kGroupRowBase (kGroupRowBase - the group's identifier); it cannot be
// selected and carries no entry.
inline constexpr int32_t kGroupRowBase = -100;
inline bool IsGroupRow(int32_t FileNumber) { return FileNumber <= kGroupRowBase; }

// Columns of the files categories and of the drives categories.
enum : int { fcolName = 0, fcolType, fcolSize, fcolPrognosis, fcolModified, fcolCreated };
enum : int { dcolName = 0, dcolType, dcolSize, dcolFreeSize, dcolFileSystem };

// ---------------------------------------------------------------------------
// Sorting (pure: reads the found-file list and the drive list only).
//
// Rows of a folder are ordered by (is-file, key, caption); sort index 0 (name) by
// (is-file, caption). Ascending lists folders first; descending (SortRevers -1) reverses the
// whole tuple, so files come first and ties go by name descending. Text keys compare by the
// user's locale with letter case counting; equal tuples keep their order. Rows of a
// lost-and-found folder keep the order of their first clusters whatever the column.
void SortFileRows(TShownItems& Items, int SortIndex, int SortRevers, bool AllFilesDeleted);
// The comparison of two drive-view rows (file numbers): drive root entries by their drive's
// kind, the column and then letter or caption; other entries by folder-first and the column.
// 0 when either number is wrong.
int CompareDriveRows(int FileNumber1, int FileNumber2, int SortIndex, int SortRevers);
void SortDriveRows(TShownItems& Items, int SortIndex, int SortRevers);

// Texts of a file row (column 0 is the name): type, size in KB, prognosis, modified, created,
// then the type and the formatted size again for the tiles.
QString FileRowText(int FileNumber, int Column, bool AllFilesDeleted);
// The caption of a column of the files view, or with Drives of the drives view.
QString ColumnCaption(int Column, bool Drives);

// ---------------------------------------------------------------------------
// The model over ShownItems.
class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles {
        FileNumberRole = Qt::UserRole + 1,
        IsFolderRole,
        IsDeletedRole,
        ImageIndexRole,
        ThumbnailRole,   // QImage of the stored thumbnail, or a null image
        ThumbnailTextRole,
        TileMiddleRole,
        TileLastRole,
        DriveNumberRole,  // the drive a drive row stands for, -1 for other rows
        UnreadableRole,   // a drive row whose drive this user may not read
    };
    explicit TFileListModel(TfrFileList* owner);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // Views learn of a new row count or new row contents.
    void Reset();
    void RowsChanged(int first, int last);
    void HeaderChanged();

private:
    friend class TfrFileList;
    TfrFileList* FOwner;
    int FRows = 0;
    int FColumns = 6;
};

// The MIME type of dragged rows: the file numbers as decimal text, one per line.
inline constexpr const char* kFileNumbersMimeType = "application/x-davensil-file-numbers";

// The two views (icons and details) call back into the frame for keys, mouse, hints and
// drops; one template serves both.
template <class TView>
class TFileViewInput : public TView {
public:
    explicit TFileViewInput(TfrFileList* frame);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TfrFileList* FFrame;
};
using TFileListView = TFileViewInput<QListView>;
using TFileTreeView = TFileViewInput<QTreeView>;


// The cell of an item in the styles that place items on a grid, and the icon size of a style.
QSize FileListGridSize(int style);
int FileListIconSize(int style);
// The delegate that draws the rows in every style but details and list.
QStyledItemDelegate* CreateFileItemDelegate(TfrFileList* frame);

class TfrFileList : public QWidget {
    Q_OBJECT
public:
    explicit TfrFileList(QWidget* parent = nullptr);
    ~TfrFileList() override;

    // ---- Rows ------------------------------------------------------------------------
    void Clear();
    // Every drive of the computer, or with Only the drives of those root entries (a group of
    // the folder tree lists the drives standing under it).
    void AddDrivesToList(int CanSelectItemIndex, const std::vector<int>* Only = nullptr);
    void AddDriveToList(int aFileNumber);
    void AddSubDrivesToList(int FileIndex, int CanSelectItemIndex);
    void AddFilesToList(int FileIndex, int CanSelectItemIndex, bool AllFilesDeleted, bool ShowExisting,
                        bool ShowDeleted);
    void AddFileToList(int aFileNumber, bool ShowExisting, bool ShowDeleted, bool CanSort, int IconNumber);
    void AddLibrariesToList();
    void AlphaSort(bool CanInvalidate, int CanSelectFileNumber);
    // The file number of the selected row when exactly one row is selected, else -1.
    int GetSelected() const;
    // The file numbers of the selected rows, in display order.
    std::vector<int> SelectedFileNumbers() const;
    int SelectedCount() const;
    void SelectItem(int aFileIndex);
    void SelectDrive(int aDriveNumber);
    void UpdateEmptyFolderText(bool ShowExisting, bool ShowDeleted);
    // After the found-file list renumbered its entries: rows follow their entries, rows of
    // entries that are gone disappear.
    void Renumber(const std::vector<int>& oldToNew);

    // ---- Views (uFileList_Views.cpp) ---------------------------------------------------
    void ChangeViewCategory(TViewCategory NewCategory);
    void ChangeViewStyle(int aListViewStyle);
    void SetNextViewStyle();
    void ApplyColumnsWidth(bool ToListView);
    void RenameColumns();
    // The width a column the user never sized takes, and widens it to that.
    int UnsizedColumnWidth(int Column, bool Drives) const;
    void WidenUnsizedColumn(int Column, bool Drives);
    // The width the files view's Details columns take, as stored or first shown, with the
    // list's frame and scroll bar.
    int FilesDetailsWidth() const;
    void ChangeSort(int Column);
    void SetSortDirection(int Revers);
    void SetOwnerDataMode(bool Value);
    // Stores the current category's sort, style and (details) column widths in the settings
    // (the main form calls it before saving the settings at exit).
    void StoreViewSettings();
    // Fills the two context menus with the main form's actions.
    void SetActions(const TMainActions& Actions);

    // ---- Thumbnails ------------------------------------------------------------------
    void StartThumbnails(bool ShowProgress);
    void CreateThumbnails();
    void AbortThumbnails();

    // ---- Input -------------------------------------------------------------------------
    // Returns true when the key was handled.
    bool lvFilesKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void lvFilesDblClick();
    // Tells OnRowsChosen.
    void RowsChosen();
    void StoreMousePos(const QPoint& Pos);
    // The hint of the row at a viewport position (empty: hide). Same row as last time: the
    // text stays as it is shown (Unchanged set).
    QString OnShowHint(const QPoint& ViewportPos, bool& Unchanged);
    // Dropped files: one question, then every name with an extension is mounted.
    void DropFiles(const QStringList& FileNames);

    // The view that is showing (the list or the details tree).
    QAbstractItemView* ActiveView() const;
    QListView* ListView() const { return lvFiles; }
    QTreeView* DetailsView() const { return tvFiles; }
    TFileListModel* Model() const { return FModel; }
    QLabel* EmptyFolderLabel() const { return stEmptyFolder; }
    QMenu* FilesMenu() const { return pmFiles; }
    QMenu* DiscsMenu() const { return pmDiscs; }
    bool IsOwnerDataMode() const { return FOwnerData; }
    bool AllFilesDeleted() const { return FAllFilesDeleted; }

    // The empty-folder texts: text 7 of Main, and text 8 of Main formatted with text 2 of
    // Main and text 48 of Menu (filled by the main form's language code).
    void SetEmptyFolderTexts(const std::string& EmptyText, const std::string& FilterHintFormat,
                             const std::string& ShowDeletedCaption, const std::string& FilterMenuCaption);

    // ---- State ---------------------------------------------------------------------------
    TShownItems ShownItems;
    // Used-space bars of the drive tiles, per drive and width (drawn once, reused).
    TTileInfoDiskSizes FDiskSizes;
    int ViewStyle = -1;
    int FilesSortIndex = 0;
    int FilesSortRevers = 1;
    bool IsThumbnailsCreating = false;
    bool CanThumbnailsAbort = false;
    bool CanThumbnailsShowProgress = false;
    int32_t ThumbnailFilesCount = 0;
    double LastThumbnailProgress = 0;

    // ---- Events --------------------------------------------------------------------------
    std::function<bool(int FileIndex, bool& AbortedByPreview)> OnGetThumbnail;
    std::function<void()> OnThumbnailStart;
    std::function<void()> OnThumbnailStop;
    std::function<void(double Progress)> OnThumbnailProgress;
    std::function<void()> OnThumbnailAbort;
    // Operations of the main form.
    std::function<bool()> CanBeTerminated;
    std::function<void()> OnCheckActionsEnabled;
    std::function<void(int Index)> OnCheckSortActionBySortIndex;
    std::function<void(TViewCategory Category)> OnCategoryChanged;  // filter bar, disk map
    std::function<void(int Style, const QString& ActionCaption)> OnViewStyleChanged;
    std::function<void()> OnChangeHint;
    std::function<void()> OnChangePreview;
    std::function<void()> OnStopSearch;  // ChangeSearchingStatus (False)
    // The user chose rows in the list: a press on a row, or a key that moved the focused row
    // or changed the selection (in every view style).
    std::function<void()> OnRowsChosen;
    std::function<void(int aDriveNumber)> OnDiskMapSelectDrive;
    std::function<void()> OnDiskMapUpdateDrives;
    std::function<void(int SelectFileNumber)> OnRefreshFileList;
    // GetItemHint of the path box: (file, show location, show prognosis, all deleted).
    std::function<std::string(int FileNumber, bool ShowLocation, bool ShowPrognosis, bool AllFilesDeleted)>
        OnGetItemHint;

    // Timers (exposed for tests).
    QTimer* tmrOnChanged = nullptr;
    QTimer* tmrThumbnails = nullptr;
    QTimer* tmrShowThumbnailsProgress = nullptr;

signals:
    void SelectionFollowUp(int FileNumber, int Count);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TFileListModel;
    template <class>
    friend class TFileViewInput;
    void lvFilesChange();
    void tmrOnChangedTimer();
    void tmrThumbnailsTimer();
    void tmrShowThumbnailsProgressTimer();
    int IconOf(int FileNumber, bool Deleted) const;
    void SetBusy(bool Busy);
    void FinishListing();
    void ApplyViewMode();
    void PutSortMark();
    void ShowContextMenu(const QPoint& GlobalPos);
    QString DriveRowText(int FileNumber, int SubItem) const;
    void FillDriveTexts(int FileNumber);
    void ScrollToFirstRow();
    // Puts the group rows before the drives of each group, in the order the sort left them.
    void CreateDriveListGroups();

    TFileListModel* FModel = nullptr;
    QStackedWidget* FStack = nullptr;
    TFileListView* lvFiles = nullptr;
    TFileTreeView* tvFiles = nullptr;
    QLabel* stEmptyFolder = nullptr;
    QMenu* pmFiles = nullptr;
    QMenu* pmDiscs = nullptr;
    TMainActions FActions;
    bool FOwnerData = true;
    bool FAllFilesDeleted = false;
    bool FBusy = false;
    bool FUpdatingSelection = false;
    std::vector<int> FColumnsWidth;
    QPoint FMousePos;
    int FHintFileIndex = -1;
    int FSelectedFileIndex = -1;
    int FSelectedCount = 0;
    // The rows went with the list (Clear) while a selection was shown or about to be: the
    // next selection change is followed whatever it selects.
    bool FSelectionGone = false;
    // The seven sub-item texts of the rows of the drives views, by file number.
    QHash<int, QStringList> FDriveTexts;
    // The group rows' headers by group identifier.
    QHash<int, QString> FGroupHeaders;
    std::string FEmptyText, FFilterHintFormat, FShowDeletedCaption, FFilterMenuCaption;
};
