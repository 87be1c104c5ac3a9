// Wizard page 21 of the FTP destination: a small FTP file manager in which the user picks
// the folder on the server that receives the upload. It lists the current remote folder,
// moves into folders and up, refreshes, makes, renames and deletes folders and files, and
// downloads files and folder trees into a local folder; every step goes to a history list.
// Names listed by the server are hostile input: an entry named "", "." or "..", or holding
// a '/', is never shown; a name that is not valid UTF-8 is shown escaped and still names
// exactly its own entry on the wire; every name passes the one name check before it
// becomes a local path, and folder walks are depth-bounded and never follow links.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uOutputNames.h"
#include "platform/pFtp.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// Texts of the FTP pages that the fixed language tables do not hold.
extern TTextTable MasterFTPNotes;  // 2 entries: the proxy login note, a refused listing
void LoadFtpTexts();

// One remote entry: FileName as shown, Raw as the server sent it.
struct TFilesList {
    bool IsFolder = false;
    std::string FileName;
    std::string Raw;
    int64_t Size = 0;
    int64_t ModifiedDate = -1;
};

// A size as the browser shows it: KB with up to two decimals ("1.5 KB", "2 KB", "0 KB").
std::string FtpSizeText(int64_t Size);

class TfrmFTPClient : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFTPClient(QWidget* parent = nullptr);
    ~TfrmFTPClient() override;

    QTreeWidget* lvFiles = nullptr;
    QTreeWidget* lvHistory = nullptr;
    QLabel* lblDestPath = nullptr;
    QLineEdit* edDestPath = nullptr;
    QAction* actRefresh = nullptr;
    QAction* actSave = nullptr;
    QAction* actNewDir = nullptr;
    QAction* actDelete = nullptr;
    QAction* actRename = nullptr;
    QMenu* pmMain = nullptr;
    TFtpClient clFtp;

    // Server settings, written by the wizard.
    TFtpSettings ServerSettings;
    std::string RemoteDir;

    std::function<bool()> OnGetIsActivePageMe;
    std::function<void(bool)> OnSetButtonNextDefault;
    std::function<void(bool)> OnSetButtonNextEnabled;
    std::function<void(bool)> OnSetButtonCloseCancel;
    // The dialogs (tests replace them): the new folder's name (false: cancelled), the local
    // file of a single download (empty: cancelled), the local folder of a download.
    std::function<bool(std::string& Name)> OnAskFolderName;
    std::function<std::string(const std::string& ProposedName)> OnAskSaveFile;
    std::function<std::string()> OnAskFolder;

    void PrepareInfo();
    void Connect();
    void Disconnect();
    bool NextClick();
    bool IsConnected() const { return clFtp.IsOpen(); }
    const std::string& DestPath() const { return FDestPath; }
    const std::string& CurrentDir() const { return FCurrentDir; }
    const std::vector<TFilesList>& Entries() const { return FEntries; }
    // Opens the folder row named Name (as shown), as a double click does; false when none.
    bool OpenRow(const std::string& Name);
    // Selects the rows named (as shown); the ".." row is "..".
    void SelectRows(const std::vector<std::string>& Names);

    void actRefreshExecute();
    void actSaveExecute();
    void actNewDirExecute();
    void actDeleteExecute();
    void actRenameExecute();
    // Finishes a rename of the selected row to NewName (the edit's end).
    void RenameSelected(const std::string& NewName);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ChangeLanguage();
    void AddLog(const std::string& Text);
    bool RefreshList();
    void ChangeDir(const std::string& Path);
    void GoUp();
    void UpdateDestPath();
    void UpdateActions();
    void SetEditing(bool Value);
    void DoubleClick();
    void FillRows();
    void SelectRow(const std::string& Raw, bool IsFolder);
    int SelectedIndex() const;
    std::vector<int> SelectedEntries() const;
    bool ListFolder(const std::string& Path, std::vector<TFilesList>& Out);
    bool DeleteFolder(const std::string& Path, int Depth);
    void DownloadFile(const std::string& RemotePath, const std::string& LocalName, const std::string& Folder);
    void DownloadFolder(const std::string& RemotePath, const std::string& LocalName, const std::string& Folder,
                        int Depth);
    void ClientOpened();
    void ClientClosed();
    void Pump();

    bool FEditing = false;
    std::string FCurrentDir;
    std::string FDestPath;
    int FSortIndex = 0;
    int FSortRevers = 1;
    bool CanChangeRetrievedDir = true;
    bool FControlsEnabled = true;
    bool FAborted = false;
    int FRenameChoice = rcRename;
    std::vector<TFilesList> FEntries;
    std::string FRenamedFileName;
    bool FRenamedIsFolder = false;
    bool FFilling = false;
};
