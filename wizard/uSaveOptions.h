// Wizard page 10: the folder destination's options. The output folder, whether the found
// folder tree is rebuilt, whether NTFS streams are wanted, whether refused characters are
// replaced by a fixed character; the bytes the saving will write and the free space of the
// chosen volume; and the two questions the wizard asks before saving starts.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

// The one-character field of the replacement character: Backspace and Enter pass, a
// character allowed in file names replaces the whole text, any other is ignored.
class TUnknownSymbolsEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TfrmSaveOptions : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSaveOptions(QWidget* parent = nullptr);

    QLabel* lblPath = nullptr;
    QLineEdit* edPath = nullptr;
    QPushButton* btnPath = nullptr;
    QCheckBox* cbRestoreFolders = nullptr;
    QCheckBox* cbRecoveryADS = nullptr;
    QCheckBox* cbReplaceSymbols = nullptr;
    TUnknownSymbolsEdit* edUnknownSymbols = nullptr;
    QLabel* lblSpaceRequired = nullptr;
    QLabel* lblSpaceAvailable = nullptr;

    // The mount point whose free space lblSpaceAvailable shows; empty when none.
    std::string LastSelectedDrive;

    void PrepareInfo(bool UseRestoreFolders, int64_t SpaceRequired);
    void ApplySettings(bool ToForm);
    // The output folder lies on the device of the drive being recovered (devices compared,
    // not names).
    bool IsCurrentDriveForRecovery() const;
    // The output folder lies on a FAT volume.
    bool IsDriveFAT() const;

    // Free bytes of the volume mounted at a mount point; false when unknown. Tests replace it.
    std::function<bool(const std::string& MountPoint, int64_t& FreeBytes)> OnGetFreeSize;
    // The folder browser; returns the chosen folder, empty when cancelled. Tests replace it.
    std::function<std::string(const std::string& Caption, const std::string& Start)> OnBrowseFolder;
    // How often the free space was asked (for tests of the once-per-volume rule).
    int FreeSizeQueries = 0;

public slots:
    void btnPathClick();
    void cbReplaceSymbolsClick();
    void edPathChange();
};

// The mount point of the file system that holds Path (its nearest existing ancestor); empty
// when none.
std::string DrivePartOfPath(const std::string& Path);
// The device of the nearest existing ancestor of Path (st_dev); false when none exists.
bool DeviceOfPath(const std::string& Path, uint64_t& Device);
// The device a drive reads: st_rdev of a device node, st_dev of an image file.
bool DeviceOfDrive(int aDriveNumber, uint64_t& Device, bool& IsBlockDevice);
// True when a file on device FolderDevice lives on the device node the drive reads: the same
// device, or a partition of the whole disk the drive reads. Never for an image file: saving
// beside it cannot overwrite the image's own blocks.
bool IsFolderOnDriveDevice(uint64_t FolderDevice, int aDriveNumber);
