// The disk-image dialog: writes a drive of the drive list, or a range of its sectors, to a
// disk image of the program's own .dsk format, plain or compressed, so that it can be
// mounted later. The user picks the file, compression and the range; the dialog checks the
// free space, refuses a target that is the drive itself, a device or anything but a file,
// runs the engine's image writer with a progress bar and a stop button, and tells what
// became of the image: created, stopped, or why it could not be written.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TfrDiskSize;

// The path a chosen file name becomes: everything from the last dot of the name (not of
// its folder) on is replaced by ".dsk", or ".dsk" is appended.
std::string DiskImagePathOf(const std::string& Chosen);
// A drive's caption without the characters a file name may not hold (\ / : * ? " < > |).
std::string DiskImageNameOf(const std::string& Caption);
// Why the image must not be written to Path (typed) for the drive aDriveNumber: true when
// the path or the .dsk it becomes is the drive's own file or device, a device, a folder or
// anything else that is not a plain file.
bool IsRefusedImageTarget(const std::string& Path, int aDriveNumber);

class TfCreateImage : public QDialog {
    Q_OBJECT
public:
    explicit TfCreateImage(QWidget* parent = nullptr);

    QGroupBox* gbDestination = nullptr;
    QLineEdit* edPath = nullptr;
    QPushButton* btnPath = nullptr;
    QCheckBox* cbCompressData = nullptr;
    QLabel* lblSpaceRequired = nullptr;
    QLabel* lblSpaceAvailable = nullptr;
    QGroupBox* gbSize = nullptr;
    TfrDiskSize* frDiskSize = nullptr;
    QWidget* pnProgress = nullptr;
    QProgressBar* pbMain = nullptr;
    QLabel* lblProgress = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;
    QAction* actHelp = nullptr;

    int aDriveNumber = -1;
    int64_t SpaceRequired = 0;
    int64_t SpaceAvailable = 0;  // 0 or less: unknown
    std::string LastSelectedDrive;
    // The remembered folder of the last image (setting MountImage/Create).
    std::function<std::string()> OnGetMountImageCreate;
    std::function<void(const std::string&)> OnSetMountImageCreate;

    // Shows the dialog modally for a drive; true when an image was created.
    bool Run(int DriveNumber);
    void ChangeLanguage();
    void UpdateSpaceRequired();
    void SetSaving(bool Value);
    void SetProgress(double x);
    bool IsSaving() const;

    void btnPathClick();
    void btnSaveClick();
    void btnCloseClick();
    void edPathChange();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    bool FormShow();
    bool FCreated = false;
    bool HasDrivePart() const;
};

TfCreateImage* CreateImageDialog();
