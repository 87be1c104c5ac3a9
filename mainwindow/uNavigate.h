// Routines of the main window without a form of their own: the back-and-forward history of
// the folder tree, the path box, the paths the user sees for tree nodes and found files
// (joined with '/'; a volume's root is its kernel name and a colon, "sdb1:/"), finding the
// node of a typed path, the window title, and the launchers of the other windows.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "engine/e_uGeneral.h"

class QComboBox;
class QWidget;
struct TFile;

constexpr char PathSeparator = '/';

struct TNavigate {
    bool CanSaveToHistory = false;
    int aCurrentNumber = 0;
    std::vector<int> aHistory;  // tree node ids, oldest first
};
extern TNavigate NavigateHistory;
constexpr int MaxNavigateHistory = 10;

// History and path box.
void ClearNavigateHistory();
void DeleteNavigateItem(int Index);
// Records the selected folder in the history (the rule of the tree's selection change).
void SaveNodeToHistory(int Node);
void UpdateNavigateButtons();
void UpdatePathBox();

// Paths.
std::string GetNodeCaption(int Node, bool& IsFolder, bool UseSystemPath);
std::string GetNodePath(int Node, bool UseSystemPath);
std::string GetFullFilePath(const TFile& aFile);
std::string GetFileLocation(int FileNumber);
int FindNodeByPath(const std::string& Path);
void GoToPath(const std::string& Path);

// Selection and title. A FileNumber below 0 is "no row".
void SelectMyComputer(int FileNumber);
void RefreshFileList(int FileNumber);
void UpdateMainTitle(int Percent);
// The hint of a drive's root, a folder or a file: lines joined with line breaks.
std::string GetItemHint(int aFileNumber, bool ShowLocation, bool ShowPrognosis, bool AllFilesDeleted);
void AddTextToHistory(QComboBox* ComboBox);

// ---------------------------------------------------------------------------
// Launchers. Each window registers itself in its slot when its module is linked in; a
// launcher whose slot is empty opens nothing and gives its neutral answer, and the main
// form keeps the command that uses it disabled.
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
    // The recovery wizard's and the partition wizard's events the main form passes on.
    std::function<void(int DriveNumber)> WizardDriveAdded;
    std::function<void(int DriveNumber)> WizardDriveDeleted;
    std::function<void(int FileNumber)> WizardFileAdded;
};
extern TLaunchers Launchers;

// What the recovery wizard reads of the main window when it gathers the selection.
int SelectedTreeFile();            // the file number of the selected tree node; -1 none
bool SelectedTreeNodeDeleted();    // the selected node shows the deleted-folder picture
std::vector<int> SelectedListFiles();  // the selected rows of the file list, in list order
TViewCategory MainViewCategory();      // what the file list shows
void MainShowFlags(bool& ShowExisting, bool& ShowDeleted);
// Carries out a main-window command by its action's name ("actMountImage"); false when the
// main window has no such enabled command.
bool RunMainCommand(const char* ActionName);

// The Recover commands: the wizard in saving-only mode for the sender's selection, the
// information panel's clock paused and the progress slot given back afterwards.
void StartRecoveryMaster(TRecoverySender Sender);
void ShowMaster();
bool ShowCreateImage(int DriveNumber);
int ShowFindPartitions(int DriveNumber);
int ShowCreateVirtualPartition(int DriveNumber);
void ShowHexViewer(int DriveNumber, int FileNumber, const std::string& Location);
void ShowPreviewFullWindow(int FileNumber, bool IsRecoveryListPreview);
bool ShowPartRecMaster(int Node);
void ShowFullPartRecMaster();
