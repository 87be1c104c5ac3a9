// The result page of the recovery wizard (page 6). It analyses the chosen drive again, or
// walks what an earlier analysis of it found, and lists every found file that passes the
// file-type and filter pages' choices, each row with a check box, all checked at first. The
// checked rows are what the guided wizard restores. While a run lasts a bar shows its
// progress, the list grows every 400 ms, and the wizard's Next is the stop button.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/e_uFiles.h"
#include "wizard/uMasterResultFilter.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;
class QTreeView;

// One accepted file: its number in the found-file list, and whether it counts as deleted
// here (its own flag, or an existing file inside a folder the tree shows as deleted).
struct PShownFiles {
    int64_t FileIndex = -1;
    bool Deleted = false;
};

// What a row shows, read from the found-file list when the row is first needed.
struct TResultRow {
    int64_t FileIndex = -1;
    bool Deleted = false;
    int ImageIndex = -1;
    std::string Name;
    std::string Type;
    int64_t Size = 0;
    std::string Status;
    double Modified = 0;
    double Created = 0;
    bool Compressed = false;
    bool Encrypted = false;
    bool Filled = false;
};

// The rows of the result list over the page's accepted files, with a check bit each. Only
// the first VisibleCount entries are rows (the count grows by the run's timer).
class TMasterResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName, colType, colSize, colStatus, colModified, colCreated, ColumnCount };
    explicit TMasterResultModel(QObject* parent = nullptr);

    std::vector<PShownFiles>* ShownFiles = nullptr;
    std::vector<char> Checked;
    std::vector<TResultRow> Rows;

    void Reset();
    // Makes the first Count accepted files rows.
    void SetRowCount(int Count);
    int VisibleCount() const { return FVisible; }
    TResultRow& Row(int r);
    void SetChecked(int r, bool On);
    bool IsChecked(int r) const { return r >= 0 && size_t(r) < Checked.size() && Checked[size_t(r)]; }
    void RepaintAll();
    // Sorts the rows by a column; ties by name.
    void SortRows(int Column, bool Ascending);
    // The row's entry was read again (after Properties).
    void Refill(int r);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    std::function<void()> OnCheckChanged;

private:
    void Fill(TResultRow& row, const PShownFiles& shown) const;
    int FVisible = 0;
};

class TfrmMasterResult : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMasterResult(QWidget* parent = nullptr);
    ~TfrmMasterResult() override;

    QTreeView* vstFiles = nullptr;
    TMasterResultModel* Model = nullptr;
    QWidget* pnBottom = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* lblStopped = nullptr;
    QToolButton *btnSelectAll = nullptr, *btnClearSelection = nullptr, *btnInvertSelection = nullptr;
    QToolButton* tbtnSort = nullptr;
    QProgressBar* pgAnalyse = nullptr;
    QMenu* pmMain = nullptr;
    QMenu* miSort = nullptr;
    QAction *miSelect = nullptr, *actSelectAll = nullptr, *actClearSelection = nullptr, *actInvertSelection = nullptr,
            *actProperties = nullptr, *actAscending = nullptr, *actDescending = nullptr;
    QAction* actSortColumn[6] = {};
    QTimer* tmrAnalyseHint = nullptr;

    // The wizard's settings of the run.
    int DriveNumber = 0;
    bool DeepAnalyse = false;
    bool ReAnalyse = true;
    // The last run of the page was stopped before its end, or listed the results of an
    // analysis that was: the page says so.
    bool Stopped = false;
    TMasterFile FileTypes;
    TMasterFileOptions FileOptions;
    std::vector<PShownFiles> ShownFiles;
    int FSelectedCount = 0;
    int64_t FSelectedSize = 0;
    int SortColumn = 0;
    bool SortAscending = true;

    // Hooks into the wizard and the main window.
    std::function<void(std::function<void(int64_t)>)> OnSetFileAdded;  // the wizard's OnFileAdded
    std::function<void(bool)> OnSetNextEnabled;
    std::function<bool(int DriveNumber)> OnIsDiskIn;
    std::function<void()> OnSelectMyComputer;
    std::function<bool(int FileNumber, int DriveNumber, bool IsDeleted, const std::string& Location)> OnShowProperties;
    std::function<std::string(int FileNumber)> OnGetFileLocation;
    // The picture index of a folder-tree node that shows a deleted folder; -1 none.
    std::function<int()> OnGetDeletedFolderIconIndex;

    void PrepareInfo();
    void DoActions();
    // The results of Drive's last analysis of that kind (Deep) are those of one stopped
    // before its end.
    static bool HeldResultsStopped(int Drive, bool Deep);
    void SetAnalyseProgress(double NewPosition);
    void AddFileToList(int64_t aFileNumber);
    void AddFileToList(int64_t aFileNumber, bool Deleted);
    void GetSelectedFiles(TSelectedFiles& SelectedFiles) const;
    bool IsSelected() const { return FSelectedCount > 0; }
    // The found-file list was renumbered: entries gone are dropped, the others follow.
    void Renumbered(const std::vector<int>& oldToNew);

    bool IsFileShown(const TFile& File, bool Deleted) const;
    bool MatchesFileChoice(const TFile& File) const;
    bool MatchesFileOptions(const TFile& File, bool Deleted) const;

    void UpdateSelectionInfo();
    void UpdateCommands();
    void SelectAll();
    void ClearSelection();
    void InvertSelection();
    void SelectClick();
    void SetSort(int Column, bool Ascending);
    void ColumnClick(int Column);
    void Properties();

private:
    void RunAnalysis();
    void ListFoundFiles();
    void MarkFilesInDeletedFolders();
    void UpdateInfoLabel();
    void tmrAnalyseHintTimer();
    void ApplySort();
    double FNow = 0;
};
