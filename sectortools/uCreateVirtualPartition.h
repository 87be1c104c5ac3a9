// The virtual-partition dialog: defines a sector range of a physical drive that the drive
// list then treats as a volume of its own, to be analysed like any other drive. The drive
// list creates it; the dialog chooses the disk and the range, preset from the volume it was
// opened on when that volume is read through a disk.
#pragma once

#include <QDialog>

class QAction;
class QComboBox;
class QGroupBox;
class QPushButton;
class TfrDiskSize;

class TfCreateVirtualPartition : public QDialog {
    Q_OBJECT
public:
    explicit TfCreateVirtualPartition(QWidget* parent = nullptr);
    QGroupBox* gbPhysicalDrive = nullptr;
    QComboBox* cbDrives = nullptr;
    QGroupBox* gbSize = nullptr;
    TfrDiskSize* frDiskSize = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnCreate = nullptr;
    QPushButton* btnCancel = nullptr;
    QAction* actHelp = nullptr;

    int aDriveNumber = -1;
    int FSelectedDriveNumber = -1;
    int CreatedDriveNumber = -1;

    // Shows the dialog modally; the new drive's number when it closed with OK, else -1.
    int Run(int DriveNumber);
    void ChangeLanguage();
    void cbDrivesChange();
    void btnCreateClick();

private:
    void UpdateCreateEnabled();
};

TfCreateVirtualPartition* CreateVirtualPartitionDialog();
