// The drive page of the recovery wizard (page 1): every entry of the drive list in groups
// (hard-disk volumes, removable volumes and floppies, physical disks, found partitions,
// mounted images), one that can be read preselected, with the commands that add drives: mount a disk image
// and search for lost partitions. The list follows drives added and removed while shown.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;
class QStandardItemModel;
class TDriveListView;

class TfrmMasterChooseDrive : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMasterChooseDrive(QWidget* parent = nullptr);

    TDriveListView* lvMain = nullptr;
    QStandardItemModel* DriveModel = nullptr;
    QWidget* pnButtons = nullptr;
    QPushButton* btnMountImage = nullptr;
    QPushButton* btnFindPartition = nullptr;

    void PrepareInfo();
    // The drive of the selected row; 0 when none (or not a valid drive).
    int DriveNumber() const;
    // Selects and shows the row of a drive; nothing when no row has it.
    void SetDriveNumber(int Value);
    bool IsSelected() const;
    void OnDriveAdded(int aDriveNumber);
    void OnDriveDeleted(int aDriveNumber);

    // Told whenever the selection changes (the hosting wizard enables its Next) and on a
    // double click on a selected row (the wizard presses Next).
    std::function<void(bool Selected)> OnSelectionChanged;
    std::function<void()> OnDoubleClick;
    // The main window's drive view: true with the drives behind its selected items when it
    // shows drives. Unset: not in the drive view.
    std::function<bool(std::vector<int>& SelectedDrives)> OnGetDriveView;
    // The main window's commands: mount an image (true when one was mounted) and find
    // partitions (the drive found, -1 when none).
    std::function<void()> OnMountImage;
    std::function<int(int DriveNumber)> OnFindPartitions;
    // The row Mount Image chooses: false (a recovery) the last partition of the image's
    // table, the image itself when it has none; true (a search for lost partitions) the
    // image itself.
    bool MountChoosesWholeImage = false;

    // Rank of a drive across groups (lower first).
    static int DriveRank(int aDriveNumber);
    // The list order of two drives: rank, then volumes by letter (lettered first) or caption,
    // other drives by caption, all without regard to case.
    static bool DriveLess(int a, int b);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The columns take their designed widths at least, and what their texts need while the
    // list has room for it.
    void FitColumns();
    // The drive Mount Image chooses among those it added from number First on.
    int MountedChoice(int First) const;
    void FillList();
    void ApplyTexts();
    void btnMountImageClick();
    void btnFindPartitionClick();
};
