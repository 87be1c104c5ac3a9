// The disk map: the panel below the file list that draws every physical disk, whole-disk
// image and VMware disk of the drive list as a strip of cells (uDiskManagerDrive.h), with a
// header, a legend of the file-system colours and the button that shows or hides it.
//
// Selection runs both ways: a click on a cell reports the drive through OnDriveNumberChanged
// (the main window selects it in the file list), and the file list selects a drive's cell
// through SelectDrive without a report back. Strips are rebuilt by UpdateDrives whenever the
// drive list changes; old strips are freed later, as one of them may be the sender.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "mainwindow/uDiskManagerDrive.h"

class QAction;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TfMain;

class TfrDiskManager : public QWidget {
    Q_OBJECT
public:
    explicit TfrDiskManager(QWidget* parent = nullptr);

    // One strip per physical disk, image or VMware disk of the drive list, then the drive
    // CanSelectNumber selected (no report).
    void UpdateDrives(int CanSelectNumber);
    // Selects a drive's cells; reports it through OnDriveNumberChanged only when Sender is a
    // strip (a click in the map).
    void SelectDrive(QObject* Sender, int aDriveNumber);
    int GetMaxHeight() const;
    void Resize();
    void Repaint();
    void ChangeLanguage();
    void actLegendExecute();
    // The main window's actions for the strips' menus, double click and Delete key, and the
    // one that hides the panel.
    void SetActions(const std::vector<QAction*>& StripMenu, QAction* Open, QAction* CloseVirtual, QAction* Unmount,
                    QAction* HidePanel);

    std::vector<TfrDiskManagerDrive*> PhysicalDrives;
    int FSelectedDrive = -1;
    int FMountedDrivesCount = 0;
    int FMaxHeight = 0;
    bool blnLegend = false;
    std::function<void(int aDriveNumber)> OnDriveNumberChanged;

    QAction* actLegend = nullptr;
    QLabel* lblHeader = nullptr;
    QToolButton *sbtnClose = nullptr, *sbtnMenuShow = nullptr;
    QWidget *pnLegend = nullptr, *pnLegendShow = nullptr;
    QLabel *lblOtherOS = nullptr, *lblDamagedPartition = nullptr;
    QScrollArea* sbMain = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void SelectNext(TfrDiskManagerDrive* Sender, bool IsNext, bool SelectFirstCell);
    // Gives the panel this height in its splitter (the file list above takes the difference).
    void SetPanelHeight(int Height);
    QWidget* FHeader = nullptr;
    QVBoxLayout* FStrips = nullptr;
    std::vector<QAction*> FStripMenu;
    QAction *FOpen = nullptr, *FCloseVirtual = nullptr, *FUnmount = nullptr, *FHidePanel = nullptr;
};

// Creates the main window's disk map, places it as its pane and binds it to the file list
// and the drive list.
void InstallDiskManager(TfMain* Form);
