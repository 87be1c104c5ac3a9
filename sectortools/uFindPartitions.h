// The find-partitions dialog: searches a physical disk, or a sector range of it, for lost
// FAT12, FAT16, FAT32 and NTFS partitions with the drive list's partition search, which adds
// each partition it finds to the drive list. The dialog has three states: the options (disk,
// file systems, range), the search (found partitions listed as they come, with progress and
// Stop search) and the results (Back to the options). Choosing a found partition closes it
// with that partition's drive number.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/e_uDrives.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class TfrDiskSize;

// The physical drives of the drive list into a list: caption, drive number as item data.
// Chooses the item of Selected, else the first; the chosen drive number, -1 when none.
int FillPhysicalDrives(QComboBox* Box, int Selected);
// The disk through which a volume is read: the first physical drive with the volume's
// Drive string; -1 when the drive is a physical drive itself or no disk has that string.
int ParentDiskOf(int aDriveNumber);

class TfrmFindPartitionsOptions : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFindPartitionsOptions(QWidget* parent = nullptr);
    QGroupBox* gbPhysicalDrive = nullptr;
    QComboBox* cbDrives = nullptr;
    QGroupBox* gbSystem = nullptr;
    QCheckBox *cbFAT12 = nullptr, *cbFAT16 = nullptr, *cbFAT32 = nullptr, *cbNTFS = nullptr;
    QGroupBox* gbSize = nullptr;
    TfrDiskSize* frDiskSize = nullptr;

    int64_t aDiskSize = 0;
    std::function<void()> OnDriveChange;

    void PrepareInfo(int DriveNumber);
    int DriveNumber() const { return FDriveNumber; }
    TDriveSystems DriveSystems() const;
    int64_t FirstSector() const;
    int64_t SectorsCount() const;
    void cbDrivesChange();

private:
    int FDriveNumber = -1;
};

class TfrmFindPartitionsResults : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFindPartitionsResults(QWidget* parent = nullptr);
    QTreeWidget* lvPartitions = nullptr;
    QWidget* pnProgress = nullptr;
    QProgressBar* pgMain = nullptr;
    QLabel* lblProgress = nullptr;
    // Below the list after a search: the places it could not read; hidden when none.
    QLabel* lblReadFailures = nullptr;
    std::string lngFoundName;
    std::function<void(int DriveNumber)> OnLastFoundDriveNumberChange;

    void ChangeLanguage();
    void ChangeSearchingStatus(bool Status);
    void AddFoundDrive(int aDriveNumber);
    void SetProgress(double p);
    // Shows what the search could not read (empty: hides the line).
    void ShowReadFailures(const std::string& Text);
    void ChooseSelected();
    // The width the list takes to show every column whole, in the language shown.
    int ListWidthNeeded() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

enum TFindPartitionFrame { frOptions, frSearch, frResults };

class TfFindPartitions : public QDialog {
    Q_OBJECT
public:
    explicit TfFindPartitions(QWidget* parent = nullptr);
    QStackedWidget* pnFrames = nullptr;
    TfrmFindPartitionsOptions* frmFindPartitionsOptions = nullptr;
    TfrmFindPartitionsResults* frmFindPartitionsResults = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnFind = nullptr;
    QPushButton* btnClose = nullptr;
    QAction* actHelp = nullptr;

    int aDriveNumber = -1;
    int LastFoundDriveNumber = -1;
    TFindPartitionFrame FFrame = frOptions;
    std::string lngFind, lngStopSearch, lngBack;

    // Shows the dialog modally for a drive; the chosen found partition, -1 when none.
    int Run(int DriveNumber);
    void ChangeLanguage();
    void SetFrame(TFindPartitionFrame Frame);
    void btnFindClick();
    void btnCloseClick();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void UpdateFindEnabled();
    void FitToColumns();
};

TfFindPartitions* FindPartitionsDialog();
