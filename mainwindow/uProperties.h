// The properties dialog: what the program knows about the computer, a volume, a physical
// disk, a library folder or a found file, on up to three pages, plus a found file's details
// and NTFS data streams (uProperties_Streams.cpp). It lets the user correct what the
// analysis relies on (a volume's file system and geometry, a disk's sector size and count,
// a found file's size); OK writes the values into the drive list or the found file, and
// refuses values the engine could not work with.
#pragma once

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uFiles.h"
#include "engine/e_uNTFS.h"
#include "sectortools/uHexFileReads.h"

class QComboBox;
class QFormLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QAction;
class QCheckBox;
class QMenu;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class THexStreamView;

enum TPropertiesObject { poSystem, poDrive, poDriveLibrary, poFile, poFileByBuffer };

struct TPropertiesInfo {
    TPropertiesObject PropertiesObject = poSystem;
    int DriveNumber = -1;
    int FileNumber = -1;
    TDriveLibrary DriveLibrary;
    TFile aFile;
    bool IsFileDeleted = false;
    std::string Location;
};


// Bounds of the geometry a user may type: the engine divides by these.
constexpr int64_t kMaxBytesPerSector = 65536;
constexpr int64_t kMaxSectorsPerCluster = 4096;

class TfProperties : public QDialog {
    Q_OBJECT
public:
    explicit TfProperties(QWidget* parent = nullptr);

    enum TPage { tsHardDrive, tsPhysicalDrive, tsFile, tsSystem, tsDetails, tsADS, PageCount };
    QTabWidget* pcMain = nullptr;
    QWidget* Pages[PageCount] = {};
    QPushButton *btnOk = nullptr, *btnCancel = nullptr, *btnReset = nullptr, *btnHelp = nullptr;

    // Volume page.
    QLabel* imgHardDrive = nullptr;
    QLineEdit *edHardName = nullptr, *edHardType = nullptr, *edHardSize = nullptr, *edHardFree = nullptr,
              *edHardUsed = nullptr, *edHardFirstSector = nullptr, *edHardSectors = nullptr, *edHardClusterSize = nullptr,
              *edHardSerial = nullptr;
    QProgressBar* pbHardUsed = nullptr;
    QComboBox *cmbHardFileSystem = nullptr, *cmbHardBytesPerSector = nullptr, *cmbHardSectorsPerCluster = nullptr;
    // Physical page.
    QLabel* imgPhysicalDrive = nullptr;
    QLineEdit *edPhysicalName = nullptr, *edPhysicalType = nullptr, *edPhysicalSize = nullptr,
              *edPhysicalSectors = nullptr, *edPhysicalSerial = nullptr;
    QComboBox* cmbPhysicalBytesPerSector = nullptr;
    QLabel* lblPhysicalVolumes = nullptr;
    QTreeWidget* lvPhysicalVolumes = nullptr;
    // File page.
    QLabel* imgFile = nullptr;
    QLineEdit *edFileName = nullptr, *edFileType = nullptr, *edFileLocation = nullptr, *edFileStatus = nullptr,
              *edFileSize = nullptr, *edChangeFileSize = nullptr, *edFileSizeOnDisk = nullptr, *edFileCreated = nullptr,
              *edFileModified = nullptr, *edFileAccessed = nullptr, *edFileAttributes = nullptr;
    QToolButton* sbtnChangeFileSize = nullptr;
    // Computer page.
    QLineEdit *edOSName = nullptr, *edComputerName = nullptr, *edUserName = nullptr;
    QLabel *lblSystemDrives = nullptr, *lblShowVolumes = nullptr, *lblShowPhysical = nullptr;
    QTreeWidget *lvSystemDrives = nullptr, *lvSystemPhysicalDrives = nullptr;
    // Details page.
    QTreeWidget* lvDetails = nullptr;
    // Data-streams page.
    QTreeWidget* lvADS = nullptr;
    QCheckBox* cbShowSystemADS = nullptr;
    QLabel* stNoADS = nullptr;
    QWidget* pnADSMenu = nullptr;          // the tool panel over the view
    QComboBox* cmbADSEncoding = nullptr;   // the text encoding of the view
    QToolButton *tbtnADSGoTo = nullptr, *tbtnADSSave = nullptr;
    QAction *actADSGoTo = nullptr, *actADSSave = nullptr;
    QMenu* pmADS = nullptr;                // the view's pop-up menu
    THexStreamView* ADSViewer = nullptr;
    TADSDynArray ADS;
    // The bytes of the stream shown, read beside the window's thread.
    std::unique_ptr<THexFileReads> ADSReads;

    TPropertiesInfo PropertiesInfo;
    bool blnPropertiesChanged = false;
    int aPhysicalDriveNumber = -1;
    // The preview's details of a found file; unset: only the general group.
    std::function<void(int FileNumber, TDetails& Details)> OnGetDetails;
    // The file a stream is saved to (tests answer it); unset: the save dialog.
    std::function<QString(const QString& Proposed)> OnChooseStreamFile;

    // Fills and shows the dialog for Info; true when it closed with OK.
    bool Run(const TPropertiesInfo& Info);
    void ChangeLanguage();
    // The size on disk of Size bytes with clusters of ClusterBytes: whole clusters; -1
    // when the cluster size is unknown.
    static int64_t SizeOnDisk(int64_t Size, int64_t ClusterBytes);
    // A typed number: blanks and the locale's group separators removed; false when it is
    // no whole number.
    static bool ParseNumber(const QString& Text, int64_t& Value);

    // Streams page (uProperties_Streams.cpp).
    void FillADS();
    void FillADSList(bool KeepSelection);
    void ShowSelectedStream();
    void actADSSaveExecute();
    // Moves the view to the byte, sector or line asked in the go-to dialog.
    void actADSGoToExecute();
    // Details page.
    void LoadDetails();

public slots:
    void btnOkClick();
    void btnResetClick();

protected:
    void done(int r) override;

private:
    // The pages, one routine each, then what marks the dialog changed.
    void BuildPages();
    void BuildVolumePage();
    void BuildPhysicalPage();
    void BuildFilePage();
    void BuildSystemPage();
    void BuildDetailsPage();
    void ConnectEditing();
    // Adds Field to Form as a row with its own label (FLabels), and answers Field.
    template <class TWidget>
    TWidget* AddRow(QFormLayout* Form, TWidget* Field);
    void BuildStreamsPage();
    void ShowPages(std::initializer_list<int> Indexes);
    bool FormShow();
    void FillHardDrive(int Drive);
    void FillPhysicalDrive(int Drive);
    void FillFile(const TFile& aFile, bool ByBuffer);
    // False when the dialog was closed meanwhile.
    bool FillSizeOnDisk(const TFile& aFile);
    void FillLibrary();
    void FillSystem();
    void PageChanged();
    void UpdateClusterSize();
    void ApplyFileSize();
    const TFile* CurrentFile() const;
    QStringList Captions;
    QHash<QWidget*, QLabel*> FLabels;  // the label of each value row
    int FPageOfCaption[PageCount] = {};
};

TfProperties* fProperties();
