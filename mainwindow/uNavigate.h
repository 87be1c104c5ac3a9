// Routines of the main window without a form of their own: the back-and-forward history of
// the folder tree, the path box, the paths the user sees for tree nodes and found files
// (joined with '/'; a volume's root is its kernel name and a colon, "sdb1:/"), finding the
// node of a typed path, the window title, and what the main window offers the other windows
// through gui/uLaunchers.h.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "gui/uControls.h"
#include "gui/uLaunchers.h"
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
// The folder of the found-file list that holds aFile (the drive's root entry for a file in
// its root folder); -1 when none.
int GetParentFolder(const TFile& aFile);
// The tree node of the folder entry FolderNumber itself (not of a namesake beside it), the
// levels above it filled on the way; 0 when it is not in the tree.
int FindNodeOfFolder(int FolderNumber);
// Goes to the folder entry FolderNumber, by its path Path when its node cannot be found.
void GoToFolder(int FolderNumber, const std::string& Path);
// Shows the node itself again, as going to its path does, but never opens it (a drive never
// opened stays unread).
void GoToNode(int Node);

// Selection and title. A FileNumber below 0 is "no row".
void SelectMyComputer(int FileNumber);
void RefreshFileList(int FileNumber);
void UpdateMainTitle(int Percent);
// The hint of a drive's root, a folder or a file: lines joined with line breaks.
std::string GetItemHint(int aFileNumber, bool ShowLocation, bool ShowPrognosis, bool AllFilesDeleted);


// What the recovery wizard reads of the main window when it gathers the selection.
int SelectedTreeFile();            // the file number of the selected tree node; -1 none
bool SelectedTreeNodeDeleted();    // the selected node shows the deleted-folder picture
std::vector<int> SelectedListFiles();  // the selected rows of the file list, in list order
TViewCategory MainViewCategory();      // what the file list shows
void MainShowFlags(bool& ShowExisting, bool& ShowDeleted);
// Carries out a main-window command by its action's name ("actMountImage"); false when the
// main window has no such enabled command.
bool RunMainCommand(const char* ActionName);
// Fills and empties what the main window offers the other windows (gui/uLaunchers.h):
// its commands, selection and paths.
void BindMainWindowServices();
void UnbindMainWindowServices();

// The Recover commands: the wizard in saving-only mode for the sender's selection, the
// information panel's clock paused and the progress slot given back afterwards.
void StartRecoveryMaster(TRecoverySender Sender);
void ShowMaster();
void ShowPreviewFullWindow(int FileNumber, bool IsRecoveryListPreview);
bool ShowPartRecMaster(int Node);
void ShowFullPartRecMaster();
