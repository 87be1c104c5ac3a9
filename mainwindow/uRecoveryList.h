// The recovery list: the frame below the preview pane that gathers found files and folders
// from any number of folders and drives, so that they are restored together.
//
// Rows hold file numbers, as the file list's do (TShownItem, one per row, no number twice).
// A number names a file only as long as the found-file list keeps its order, so the list
// follows the engine: a drive's rows go before its results are cleared (ClearFiles,
// ClearDeepFiles), and every other row takes its entry's new number when the found-file list
// renumbers (Renumber). The recovery wizard reads FileNumbers() when it gathers the files.
//
// One table model answers both views: a QListView for the icon, list and tile styles and a
// QTreeView for the details style, sharing one selection model. The frame never changes the
// found-file list; what it asks of the main window goes through the On... slots below.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "gui/uListViews.h"
#include "mainwindow/uFileList.h"  // TShownItem

class QAbstractItemView;
class QAction;
class QActionGroup;
class QItemSelectionModel;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeView;
class TfMain;
class TfrRecoveryList;

// Orders rows by (is-file, key, caption), the key being the caption for index 0, the type
// text for 1 and the size for 2; descending (SortRevers < 0) reverses the whole order, so
// files come before folders. Rows whose number is wrong go last, in their order.
void SortRecoveryRows(TShownItems& Items, int SortIndex, int SortRevers);
// The rows left after the found-file list renumbered: each row takes its entry's new number,
// rows of entries that are gone are dropped, the order is kept.
TShownItems RenumberRows(const TShownItems& Items, const std::vector<int>& oldToNew);

class TRecoveryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles { FileNumberRole = Qt::UserRole + 1, TileMiddleRole, TileLastRole };
    explicit TRecoveryListModel(TfrRecoveryList* owner);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override;
    // Views learn of a new row count.
    void Reset();

private:
    TfrRecoveryList* FOwner;
    int FRows = 0;
};

class TfrRecoveryList : public QWidget {
    Q_OBJECT
public:
    explicit TfrRecoveryList(QWidget* parent = nullptr);
    ~TfrRecoveryList() override;

    // ---- Rows --------------------------------------------------------------------------
    // Appends the rows (file number and icon) that are valid and not listed yet, then sorts.
    void AddFiles(const TShownItems& Rows);
    // A drive's rows, or only its carved rows, leave the list (before the engine drops them).
    void ClearFiles(int aDriveNumber);
    void ClearDeepFiles(int aDriveNumber);
    void Renumber(const std::vector<int>& oldToNew);
    void DeleteItem(int Index);
    void SortItems(bool CanInvalidate, int CanSelectFileNumber);
    void SelectRow(int FileNumber);
    // The listed file numbers in display order (what a restore saves).
    std::vector<int> FileNumbers() const;
    std::vector<int> SelectedFileNumbers() const;
    // The first selected row's file number, -1 when none is selected.
    int SelectedFile() const;

    // ---- Views and state ---------------------------------------------------------------
    void ChangeListViewStyle(int aListViewStyle);
    void CheckSortActionBySortIndex(int Index);
    void lvApplyColumnsWidth(bool ToListView);
    void CheckActionsEnabled();
    void ChangeLanguage();
    // Takes the section RecoveryList of the settings (ToFrame) or stores the frame's state there.
    void ApplySettings(bool ToFrame);
    // The hint of the row at a viewport position; empty hides it.
    QString OnShowHint(const QPoint& ViewportPos, bool& Unchanged);
    // Keys of the views; true when handled.
    bool lvMainKeyDown(int Key, Qt::KeyboardModifiers Shift);
    // The main form's command that restores the list and the one that tells whether a
    // recovery may start (drops are accepted only then).
    void SetMainActions(QAction* RecoveryFromList, QAction* Recovery, QAction* HidePane);
    // The context menu at a position of a view's viewport.
    void ShowContextMenu(QAbstractItemView* View, const QPoint& ViewportPos);

    QAbstractItemView* ActiveView() const;
    QListView* ListView() const { return lvMain; }
    QTreeView* DetailsView() const { return tvMain; }
    TRecoveryListModel* Model() const { return FModel; }

    TShownItems ShownItems;
    int lvStyle = -1;       // 0 large icons, 1 details, 2 icons, 3 list, 4 tile
    int lvSortIndex = 0;    // 0 name, 1 type, 2 size
    int lvSortRevers = 1;   // 1 ascending, -1 descending
    bool blnMenu = false;   // the command bar is shown
    TTileInfoDiskSizes FDiskSizes;

    // Actions (alMain).
    QAction *actViewLargeIcons = nullptr, *actViewIcons = nullptr, *actViewList = nullptr, *actViewDetails = nullptr,
            *actViewTile = nullptr, *actSortByName = nullptr, *actSortByType = nullptr, *actSortBySize = nullptr,
            *actSortAscending = nullptr, *actSortDescending = nullptr, *actDelete = nullptr, *actClear = nullptr,
            *actMenu = nullptr, *actPreview = nullptr, *actProperties = nullptr, *actHexViewer = nullptr,
            *actRecover = nullptr;
    QLabel* lblHeader = nullptr;
    QToolButton *sbtnClose = nullptr, *sbtnMenuShow = nullptr, *tbtnView = nullptr, *tbtnSort = nullptr;
    QWidget *pnMenu = nullptr, *pnMenuShow = nullptr;
    QMenu *pmMain = nullptr, *pmView = nullptr, *pmSort = nullptr, *miView = nullptr, *miSort = nullptr;

    // ---- What the frame asks of the main window (each used only when set) ---------------
    std::function<void(int FileNumber)> OnPreviewFile;       // show the pane and preview the file
    std::function<void()> OnClearListPreview;                // clear a preview of a listed file
    std::function<void(int FileNumber)> OnHexViewer;
    std::function<void(int FileNumber)> OnProperties;
    std::function<bool()> OnCanPreview;                      // the preview pane exists
    std::function<bool()> OnCanHexViewer;
    std::function<bool()> OnCanProperties;
    std::function<void()> OnDropFromFileList;                // adds the file list's selection
    std::function<std::string(int FileNumber)> OnGetItemHint;
    std::function<void()> OnChanged;                         // rows or the selection changed

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Lays the command bar out for the pane's width and the captions' lengths.
    void FitCommandBar();

private:
    friend class TRecoveryListModel;
    void CreateActions();
    void CreateControls();
    void ApplyViewMode();
    void PutSortMark();
    void SortBy(int Index);
    void SetSortDirection(int Revers);
    void actDeleteExecute();
    void actClearExecute();
    void actMenuExecute();
    void actPreviewExecute();
    void actHexViewerExecute();
    void actPropertiesExecute();
    void tbtnViewClick();
    void tbtnSortClick();
    void RemoveRowsWhere(const std::function<bool(int FileNumber)>& Drop);
    // Selects again the rows of these files (after the rows were rebuilt).
    void ReselectFiles(const std::vector<int>& FileNumbers);
    // The action of a view style, and the style an action stands for.
    QAction* StyleAction(int Style) const;

    TRecoveryListModel* FModel = nullptr;
    QStackedWidget* FStack = nullptr;
    QListView* lvMain = nullptr;
    QTreeView* tvMain = nullptr;
    QItemSelectionModel* FSelection = nullptr;
    QToolBar *tbMenu01 = nullptr, *tbMenu02 = nullptr;
    QPointer<QAction> FRecoveryFromList, FRecovery, FHidePane;
    std::vector<int> ListViewColumnsWidth;
    int FHintItem = -1;
    bool FDataSetUpdating = false;
};

// Creates the main window's recovery list, places it as its pane and binds it to the form,
// the file list, the preview pane, the engine's clears and the recovery wizard.
void InstallRecoveryList(TfMain* Form);
// The file numbers of the main window's recovery list, in list order (empty without one).
std::vector<int> RecoveryListFiles();
