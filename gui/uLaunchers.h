// How the windows reach one another. The main window is the shell at the top: the windows
// below it (recovery wizard, preview, sector tools) include nothing of it and reach it, and
// one another, only through these slots. Each window registers its launcher when it is
// installed; the main form fills what it offers the others when it is created. A slot left
// empty opens nothing and gives its neutral answer, and the main form keeps the command
// that uses it disabled.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/e_uGeneral.h"

class QWidget;
struct TFile;

struct TLaunchers {
    // The recovery wizard: RecoverySender, FullMaster; shown modally.
    std::function<void(TRecoverySender Sender, bool FullMaster, QWidget* Parent)> RecoveryMaster;
    // Whether the guided wizard has its pages (drive, analysis, file types ...); until it
    // has, only saving the chosen files is offered.
    std::function<bool()> CanShowFullMaster;
    std::function<bool(int FileNumber, int DriveNumber, bool IsDeleted, const std::string& Location)> Properties;
    std::function<bool(int DriveNumber)> CreateImage;
    std::function<int(int DriveNumber)> FindPartitions;
    std::function<int(int DriveNumber)> CreateVirtualPartition;
    std::function<void(int DriveNumber, int FileNumber, const std::string& Location)> HexViewer;
    std::function<void(int FileNumber, bool IsRecoveryListPreview)> PreviewFullWindow;
    std::function<bool(int Node)> PartRecMaster;
    std::function<int()> FullPartRecMaster;  // the node the wizard left selected, 0 when none
    std::function<bool()> Settings;
    std::function<void()> About;
    std::function<void()> Community;
    std::function<int(std::function<bool()> HasLostAndFound, std::function<bool()> IsDeepAnalysed)> Where;
    // The recovery list takes the selected rows of the file list.
    std::function<void(const std::vector<int>& FileNumbers)> AddToRecoveryList;
    // The recovery wizard's and the partition wizard's events the main form passes on.
    std::function<void(int DriveNumber)> WizardDriveAdded;
    std::function<void(int DriveNumber)> WizardDriveDeleted;
    std::function<void(int FileNumber)> WizardFileAdded;
    // The properties dialog of a drive and of a file record that is not in the found-file
    // list, offered by the dialog as the program loads.
    std::function<bool(int DriveNumber)> DriveProperties;
    std::function<bool(int DriveNumber, const TFile& aFile, bool IsFileDeleted, const std::string& Location)>
        FileRecordProperties;
    // What the main window offers the other windows, filled by the main form when it is
    // created and emptied when it is destroyed: its commands by action name ("actMountImage";
    // false when it has no such enabled command), going to My Computer with a row selected
    // (-1 keeps the selected row), the path it shows for a found file, and its selection.
    std::function<bool(const char* ActionName)> RunMainCommand;
    std::function<void(int FileNumber)> SelectMyComputer;
    std::function<std::string(const TFile& aFile)> FullFilePath;
    std::function<int()> SelectedTreeFile;            // the file of the selected tree node; -1 none
    std::function<bool()> SelectedTreeNodeDeleted;    // the node shows the deleted-folder picture
    std::function<std::vector<int>()> SelectedListFiles;  // the selected rows, in list order
    std::function<TViewCategory()> ViewCategory;      // what the file list shows
    std::function<void(bool& ShowExisting, bool& ShowDeleted)> ShowFlags;
    std::function<std::vector<int>()> RecoveryListFiles;
};
// The one instance, made on first use: a module that fills a slot while the program loads
// goes through TheLaunchers(), whatever the order in which modules are initialised.
TLaunchers& TheLaunchers();
extern TLaunchers& Launchers;

// The disk tools and the hex viewer through their launchers; the neutral answer (false, -1,
// nothing) when the slot is empty or the window fails.
bool ShowCreateImage(int DriveNumber);
int ShowFindPartitions(int DriveNumber);
int ShowCreateVirtualPartition(int DriveNumber);
void ShowHexViewer(int DriveNumber, int FileNumber, const std::string& Location);
