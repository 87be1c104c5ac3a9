// The partition-recovery wizard, opened only in partition-recovery mode: in full mode
// (the Master command) welcome, drive, analysis type, progress and finish; in node mode (a
// drive's node of the folder tree that would otherwise be analysed at once) from the
// analysis type on. It runs the engine's partition-recovery analysis through the folder
// model on the main thread, with its progress, counters and times, and Stop on the Next
// button while it runs.
#pragma once

#include <QPointer>
#include <array>
#include <functional>
#include <string>

#include "gui/uWizardFrame.h"

class TfrmMasterWelcome;
class TfrmMasterChooseDrive;
class TfrmPartRecMasterAnalyseType;
class TfrmPartRecMasterProgress;
class TfrmPartRecMasterFinish;

// The partition-recovery wizard's pages, in the order of its page control.
enum TPartRecPage : int { ppWelcome, ppChooseDrive, ppAnalyseType, ppProgress, ppFinish, ppPageCount };

class TfPartRecMaster : public TWizardFrame {
    Q_OBJECT
public:
    explicit TfPartRecMaster(QWidget* parent = nullptr);
    static constexpr int PageCount = ppPageCount;

    QPointer<TfrmMasterWelcome> frmMasterWelcome;
    QPointer<TfrmMasterChooseDrive> frmMasterChooseDrive;
    QPointer<TfrmPartRecMasterAnalyseType> frmMasterAnalyseType;
    QPointer<TfrmPartRecMasterProgress> frmMasterProgress;
    QPointer<TfrmPartRecMasterFinish> frmMasterFinish;

    bool FullMaster = true;
    int SelectedNode = 0;
    bool MasterResult = false;
    int FDriveNumber = -1;
    int FActivePage = ppWelcome;
    std::function<void(int)> OnDriveAdded, OnDriveDeleted;
    // The main window's drive commands for the drive page (mount an image, find partitions).
    std::function<void()> OnMountImage;
    std::function<int(int DriveNumber)> OnFindPartitions;
    std::function<void()> OnSelectMyComputer;

    // Shows the wizard modally in full mode (Node 0) or for a folder-tree node; MasterResult.
    bool Run(bool Full, int Node);
    void ShowPage(int n);
    bool ValidatePage();
    void btnNextClick();
    void btnBackClick();
    void ChangeLanguage();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void PreparePage(int n);
    void SetComment();
    bool FRunning = false;
};

TfPartRecMaster* PartRecMaster();
// Registers the wizard with the main window (its full-mode and node-mode openers).
void InstallPartRecMaster();
