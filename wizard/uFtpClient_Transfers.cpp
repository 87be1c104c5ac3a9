// The FTP browser's commands that walk and move data: deleting entries (a folder with
// everything below it, depth-first), and downloading files and folder trees into a local
// folder. Names from the server pass the one name check before they become local paths,
// files are written beside their place and put there only when whole, and folder walks are
// bounded in depth and never follow links.
#include <QApplication>
#include <QSaveFile>
#include <QTreeWidget>
#include <filesystem>

#include "gui/uQtText.h"
#include "gui/uWaitCursor.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "engine/e_uGeneral.h"
#include "wizard/uFtpClient.h"

namespace {

// Folder walks stop this deep: a server may list a folder inside itself without end.
constexpr int kMaxWalkDepth = 32;

}  // namespace

// Removes what the listing of Path holds, last entry first, going into subfolders so that their
// contents are deleted before their own RemoveDir. The first failure ends the loop and travels up
// as false, so the callers stop as well. Depth is 0 for the selected folder: 32 levels below it
// are still entered, and at 33 the call returns false without listing anything.
bool TfrmFTPClient::DeleteFolder(const std::string& Path, int Depth) {
    ProcessMessages();
    if (FAborted || Depth > kMaxWalkDepth) return false;
    CanChangeRetrievedDir = false;
    std::vector<TFilesList> entries;
    bool ok = ListFolder(Path, entries);
    if (ok) {
        for (auto it = entries.rbegin(); it != entries.rend() && ok; ++it) {
            if (FAborted) {
                ok = false;
                break;
            }
            const std::string child = JoinFtpPath(Path, it->Raw);
            ok = it->IsFolder ? DeleteFolder(child, Depth + 1) : clFtp.DeleteFile(child);
        }
        // RemoveDir stands first in the condition, so it is tried even when a child failed; the
        // earlier failure still makes the result false.
        ok = clFtp.RemoveDir(Path) && ok;
    }
    CanChangeRetrievedDir = true;
    return ok;
}

// Asks once for the whole selection, then deletes entry by entry until one fails. The folder is
// listed again in either case, because part of the selection may already be gone.
void TfrmFTPClient::actDeleteExecute() {
    if (!actDelete->isEnabled()) return;
    const std::vector<int> rows = SelectedEntries();
    if (rows.empty()) return;
    // Text numbers for a selection of several entries. A single entry gets its own pair and is
    // named in the question: 38 and 41 for a folder, 32 and 35 for a file.
    int question = 36, failure = 37;
    std::string text = Txt(MasterFTPClient, 36);
    if (rows.size() == 1) {
        const TFilesList& e = FEntries[size_t(rows[0])];
        question = e.IsFolder ? 38 : 32;
        failure = e.IsFolder ? 41 : 35;
        text = Fmt(Txt(MasterFTPClient, question), LtrRunText(e.FileName));
    }
    if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, text) != TPromptResult::Ok) return;
    TWaitCursor wait;
    FControlsEnabled = false;
    UpdateActions();
    bool ok = true;
    for (auto it = rows.rbegin(); it != rows.rend() && ok; ++it) {
        // A copy, so the path and the log texts do not depend on an element of FEntries while the
        // walk below processes messages.
        const TFilesList e = FEntries[size_t(*it)];
        const std::string path = JoinFtpPath(FCurrentDir, e.Raw);
        if (e.IsFolder) {
            AddLog(Fmt(Txt(MasterFTPClient, 39), LtrRunText(e.FileName)));
            ok = DeleteFolder(path, 0);
            if (ok) AddLog(Txt(MasterFTPClient, 40));
        } else {
            AddLog(Fmt(Txt(MasterFTPClient, 33), LtrRunText(e.FileName)));
            ok = clFtp.DeleteFile(path);
            if (ok) AddLog(Txt(MasterFTPClient, 34));
        }
    }
    if (!ok) AddLog(Txt(MasterFTPClient, failure));
    FControlsEnabled = true;
    // Read before RefreshList renews the rows. The row becomes current again only if it still
    // exists: with row 4 current out of 5 and one row gone, 4 < 4 fails and nothing is set.
    const int index = lvFiles->currentIndex().row();
    RefreshList();
    if (index > 0 && index < lvFiles->topLevelItemCount()) lvFiles->setCurrentItem(lvFiles->topLevelItem(index));
}

// Nothing is returned: a skip or a failure goes to the history list only, so a folder walk carries
// on with its next file.
void TfrmFTPClient::DownloadFile(const std::string& RemotePath, const std::string& LocalName,
                                 const std::string& Folder) {
    ProcessMessages();
    if (FAborted) return;
    AddLog(Fmt(Txt(MasterFTPClient, 44), LtrRunText(LocalName)));
    std::string path;
    bool overwrite = false;
    // Asked before the download, since afterwards a file of that name would be there in any case.
    // It matters only when the placed name is still LocalName.
    const bool existed = OutputPathExists(JoinOutputPath(Folder, LocalName));
    switch (PlaceOutputFile(Folder, LocalName, true, FRenameChoice, path, overwrite)) {
        case TOutputPlace::Skipped:
            AddLog(Txt(MasterFTPClient, 48));
            return;
        case TOutputPlace::Failed:
            AddLog(Txt(MasterFTPClient, 51));
            return;
        case TOutputPlace::Ready:
            break;
    }
    const std::string placed = std::filesystem::path(path).filename().string();
    if (placed != LocalName) AddLog(Txt(MasterFTPClient, 47));
    else if (existed) AddLog(Txt(MasterFTPClient, 46));
    // Written beside its place and put there only when whole.
    QSaveFile out(Q(path));
    bool ok = out.open(QIODevice::WriteOnly);
    if (ok) {
        const std::function<bool(const char*, size_t)> sink = [&out](const char* d, size_t n) {
            return out.write(d, qint64(n)) == qint64(n);
        };
        // A short write makes the sink answer false, and commit() is reached only when Download
        // succeeded. Without a commit, a file already at this path keeps its old content.
        ok = clFtp.Download(RemotePath, sink) && out.commit();
    }
    if (!ok) {
        out.cancelWriting();
        AddLog(Txt(MasterFTPClient, 51));
    }
}

// Makes the local folder first and then fills it, so a folder that is empty or cannot be listed
// still leaves an empty local one. The depth limit works as in DeleteFolder, but a folder too deep
// is passed over silently.
void TfrmFTPClient::DownloadFolder(const std::string& RemotePath, const std::string& LocalName,
                                   const std::string& Folder, int Depth) {
    ProcessMessages();
    if (FAborted || Depth > kMaxWalkDepth) return;
    std::string name = LocalName;
    if (!SettleOutputName(name, true, FRenameChoice)) return;
    const std::string local = JoinOutputPath(Folder, name);
    if (local.empty()) return;
    std::error_code ec;
    // An existing directory is no error here, so the download merges into it.
    std::filesystem::create_directories(local, ec);
    // A link planted in the folder must not have been followed out of it.
    if (ec || !IsPathBelowFolder(Folder, local)) return;
    std::vector<TFilesList> entries;
    CanChangeRetrievedDir = false;
    if (ListFolder(RemotePath, entries))
        for (const TFilesList& e : entries) {
            if (FAborted) break;
            const std::string child = JoinFtpPath(RemotePath, e.Raw);
            if (e.IsFolder) DownloadFolder(child, e.FileName, local, Depth + 1);
            else DownloadFile(child, e.FileName, local);
        }
    CanChangeRetrievedDir = true;
    UpdateDestPath();
}

void TfrmFTPClient::actSaveExecute() {
    if (!actSave->isEnabled()) return;
    const std::vector<int> rows = SelectedEntries();
    if (rows.empty()) return;
    // Starts each command afresh, so a choice about bad names made in an earlier download does not
    // carry over.
    FRenameChoice = rcRename;
    if (rows.size() == 1 && !FEntries[size_t(rows[0])].IsFolder) {
        const TFilesList e = FEntries[size_t(rows[0])];
        const std::string file = OnAskSaveFile ? OnAskSaveFile(e.FileName) : std::string();
        // A cancelled dialog leaves here before the controls are disabled, so there is nothing to
        // restore.
        if (file.empty()) return;
        // The save dialog asked about replacing already.
        FileExistsRenameResult = rrReplaceAll;
        FControlsEnabled = false;
        UpdateActions();
        // The chosen path is split for DownloadFile: "/home/u/a.txt" gives the name "a.txt" and
        // the folder "/home/u".
        const std::filesystem::path p(file);
        DownloadFile(JoinFtpPath(FCurrentDir, e.Raw), p.filename().string(), p.parent_path().string());
    } else {
        const std::string folder = OnAskFolder ? OnAskFolder() : std::string();
        if (folder.empty()) return;
        FileExistsRenameResult = rrSkip;
        CanChangeRetrievedDir = false;
        FControlsEnabled = false;
        UpdateActions();
        const std::string current = FCurrentDir;
        for (const int i : rows) {
            const TFilesList e = FEntries[size_t(i)];
            if (e.IsFolder) DownloadFolder(JoinFtpPath(current, e.Raw), e.FileName, folder, 0);
            else DownloadFile(JoinFtpPath(current, e.Raw), e.FileName, folder);
        }
    }
    CanChangeRetrievedDir = true;
    FControlsEnabled = true;
    UpdateActions();
    AddLog(Txt(MasterFTPClient, 50));
}
