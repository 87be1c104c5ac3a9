// The hex viewer: one modal window that shows the raw bytes of a drive of the drive list
// or of a found file, read through the engine, sector by sector.
//
// Around the hex view (uHexView.h) it has an information panel on the left (file, volume
// or physical-disk facts), the structure panel on the right (the volumes of a disk, a FAT
// or NTFS volume's structures, a file's sectors, each entry moving the view to its
// sector), the find panel and the search, the go-to bar and the status bar. The view asks
// the window for every stretch it draws (ReadViewerData), so disks of any size open at
// once. Drives are addressed in bytes from their first byte throughout (view, search and
// structure panel agree whatever a drive's sector size), with 64-bit offsets.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/e_uFiles.h"
#include "sectortools/uHexFileReads.h"
#include "sectortools/uHexViewerFind.h"

class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class THexUpDown;
class THexView;
class THexStructureModel;
class TfrmHexViewerStatusBar;

enum THexViewerObject { hvoDrive = 0, hvoFile = 1 };

// What the window shows; filled by the caller.
struct THexViewerInfo {
    THexViewerObject HexViewerObject = hvoDrive;
    int32_t DriveNumber = -1;
    TFile aFile;           // the found file's record, a copy (hvoFile only)
    std::string Location;  // the caller's location text (the window derives its own)
};

// Structure panel lists.
struct TMFTRecord {
    int64_t MFTNumber = 0;
    int64_t SectorNumber = 0;
};
using TMFTRecords = std::vector<TMFTRecord>;
struct TMFTStructure {
    std::vector<int64_t> BootSectors;
    std::vector<TMFTRecords> MFT;  // one array per run of adjacent records
};
struct TFATStructure {
    std::vector<int64_t> BootSectors;
    std::vector<std::vector<uint32_t>> FAT;  // one per copy; cell i stands for cluster i + 2
    int64_t DataArea = 0;
    int64_t RootDir = 0;
};
// A run of a file's sectors: SectorInDrive + j is sector SectorInFile + j of the file
// (SectorInDrive -1: sectors that lie nowhere on the drive, such as a sparse stretch).
struct TFileStructure {
    int64_t SectorInDrive = 0;
    int64_t SectorInFile = 0;
    int64_t Count = 0;
};

// Groups MFT record sectors (by record number) into runs: a record opens a new run when
// its sector is not the previous record's sector plus the record length in sectors.
std::vector<TMFTRecords> GroupMFTRecords(const std::vector<int64_t>& RecordSectors, int64_t RecordLength);
// Groups a file's sector list (one drive sector per file sector, -1 for none) into runs:
// an entry continues a run when it is the previous one plus 1, or both are -1.
std::vector<TFileStructure> GroupFileSectors(const std::vector<int64_t>& Sectors);
// The sectors of a FAT file in runs, following its clusters from FirstCluster through Next
// until SectorsWanted sectors are listed; a cluster that does not follow the previous one
// opens a run. Bounded by the cluster count: a chain that loops ends.
std::vector<TFileStructure> FATFileRuns(uint32_t FirstCluster, int64_t SectorsPerCluster, int64_t DataFirstSector,
                                        int64_t SectorsWanted, int64_t ClusterBound,
                                        const std::function<uint32_t(uint32_t)>& Next);

// What the structure panel shows: a disk's volumes, a FAT or NTFS volume's structures, or the
// sector runs of a found file.
enum TRightInfoKind : uint8_t { rikNone, rikVolumes, rikFAT, rikNTFS, rikFileSectors };

class TfHexViewer : public QDialog {
    Q_OBJECT
public:
    explicit TfHexViewer(QWidget* parent = nullptr);
    ~TfHexViewer() override;

    THexViewerInfo HexViewerInfo;
    int64_t FSectorsCount = 0;
    bool blnInfo = true, blnTable = true;
    THexViewerFindOptions FFindOptions;
    bool FFound = false;
    int64_t FSearchUnreadable = 0;  // sectors the last search could not read
    int64_t GotoPos = 0;
    int GotoUnit = 0;  // 0 byte, 1 sector, 2 line
    bool CanEditOnChange = true;

    // Structure panel state.
    TRightInfoKind RightInfoKind = rikNone;
    std::vector<int32_t> RightInfoPartitions;
    TMFTStructure RightInfoMFT;
    TFATStructure RightInfoFAT;
    std::vector<TFileStructure> RightInfoFileRuns;
    TFile RightInfoMFTFile;

    // Properties of an MFT record given by its record (the properties dialog fills it);
    // while unset the structure panel offers no Properties for records.
    std::function<bool(int DriveNumber, const TFile& aFile, bool IsFileDeleted, const std::string& Location)>
        OnShowFileRecordProperties;

    void ApplySettings(bool ToForm);
    void ChangeLanguage();
    void ChangeColors(bool VistaStyle);
    // Loads the object of HexViewerInfo (what showing the window does).
    void LoadObject();
    // Unreadable, when given (Size bytes, zeroed), gets 1 for every byte that could not be
    // read; the sector of each such byte is kept in UnreadableSectors with why.
    bool ReadViewerData(uint8_t* Buffer, uint32_t Size, int64_t Position, uint32_t& ReadCount,
                        uint8_t* Unreadable = nullptr);
    // The sectors of the view (as the status bar counts them) that could not be read.
    std::map<int64_t, std::string> UnreadableSectors;
    // The found file's bytes read beside the window's thread (a found file's view only).
    std::unique_ptr<THexFileReads> FFileReads;
    // The status bar names the first unreadable sector in view (and how many there are).
    void ShowReadErrors();

    // Information panel.
    void ShowInfo();
    void ShowFileInfo();
    void ShowVolumeInfo();
    void ShowPhysicalInfo();

    // Go-to bar.
    bool GetGotoPosition(int64_t& Value);
    void GoToPosition();
    void ShowGotoPosition();

    // Search.
    void StartFind();
    void FindNext();
    void HideFindPanel();
    void PrepareFindPanel();
    void Search();

    // Structure panel.
    void FillRightInfo();
    // Empties the panel and its lists (closing the window).
    void EmptyRightInfo();
    void UpdateRightInfoAction();
    void UpdateRightInfoCommands();
    void PrepareRightInfoColumns();
    void FitLastColumn();
    void FillDiskPartitions();
    void AddPartitionDriveNumber(int32_t DriveNumber);
    void FillFATStructure();
    void FillMFTStructure();
    void FillFileStructure();
    void FillDeepFileStructure();
    void FillFATFileStructure();
    void FillNTFSFileStructure();
    bool CanShowMFTRecordProperties();
    void ShowMFTRecordProperties();
    void ShowPartitionProperties();
    void RightInfoGotoSector();
    // Enter, Alt+Enter and the context-menu key on the structure tree; true when taken.
    bool RightInfoKey(QKeyEvent* e);
    // The byte offset a structure row goes to; false when it has none.
    bool RightInfoRowByte(const QModelIndex& Index, int64_t& Offset) const;

    // Controls.
    QWidget* pnMenu = nullptr;
    QLabel* lblEncoding = nullptr;
    QComboBox* cmbEncoding = nullptr;
    QToolBar *tbMain = nullptr, *tbPanels = nullptr;
    QWidget* pnGoto = nullptr;
    QLabel* lblGoto = nullptr;
    QLineEdit* edGoto = nullptr;
    THexUpDown* udGoto = nullptr;
    QComboBox* cmbBytes = nullptr;
    QCheckBox* cbGotoHexMode = nullptr;
    QWidget *pnInfo = nullptr, *pnInfoShow = nullptr, *pnRightInfo = nullptr, *pnRightInfoShow = nullptr;
    QToolButton *sbtnInfoShow = nullptr, *sbtnRightInfoShow = nullptr;
    QWidget *pnFile = nullptr, *pnVolume = nullptr, *pnPhysical = nullptr, *pnVolumePhysicalDisk = nullptr;
    QLabel* imgVolumeSizeUsed = nullptr;
    QLabel* lblVolumeSizeUsed = nullptr;
    THexView* HexViewer = nullptr;
    QLabel* lblRightInfo = nullptr;
    QTreeView* vstRightInfo = nullptr;
    THexStructureModel* RightInfoModel = nullptr;
    QMenu* pmRightInfo = nullptr;
    TfrmHexViewerStatusBar* frmStatusBar = nullptr;
    TfrmHexViewerFind* frmFind = nullptr;
    QTimer* tmrSetWindowPos = nullptr;
    QAction *actInfo = nullptr, *actRightInfo = nullptr, *actRightInfoProperties = nullptr,
            *actRightInfoGotoSector = nullptr, *actFind = nullptr, *actFindNext = nullptr, *actCalc = nullptr,
            *actHelp = nullptr;

    // Value labels of the information pages by name ("lblFileSize" ...), for the texts.
    QLabel* InfoValue(const char* Name) const;

    // Closing while the object is loaded (a found file's record read beside the window's
    // thread, its wait answering events) ends that wait and closes once the window's own
    // loop runs: a modal window hidden before its loop began would never end it.
    void done(int r) override;
    // True once the window was asked to close while its object was loaded.
    bool CloseAskedWhileLoading() const { return FCloseAsked; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Puts the go-to bar beside the buttons where it fits, else on a row of its own.
    void PlaceGotoBar();
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void CreateTopBar();
    void CreateInfoPanel();
    void CreateRightInfoPanel();
    void CreateActions();
    void UpdateInfoAction();
    void UpdateStatusSector();
    void RunSearch();
    QWidget* AddInfoRow(QWidget* Page, const char* CaptionName, const char* ValueName);
    QString calculator_;
    bool FLoading = false, FCloseAsked = false;
    int FCloseResult = 0;
};

// The window, made on first use.
TfHexViewer* HexViewerWindow();
// Copies Info into the window and shows it modally.
void ShowHexViewer(const THexViewerInfo& Info);
// Registers the viewer in the main window's launcher.
void InstallHexViewer();
