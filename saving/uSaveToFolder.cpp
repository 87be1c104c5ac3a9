#include "saving/uSaveToFolder.h"

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <set>
#include <utility>

#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSettingVars.h"
#include "engine/e_uFailures.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "saving/uRecoveryMasterLink.h"

std::function<void()> OnResetChangeFirstCluster;

bool IsSourceOfSomeDrive(const std::string& Path) {
    struct stat target;
    if (::stat(Path.c_str(), &target) != 0) return false;
    for (const TDriveInfo& d : Drives.List) {
        struct stat src;
        if (d.Drive.empty() || ::stat(d.Drive.c_str(), &src) != 0) continue;
        if (src.st_dev == target.st_dev && src.st_ino == target.st_ino) return true;
    }
    return false;
}

namespace {

constexpr int64_t kFAT32Limit = int64_t(1) << 32;

}  // namespace

void TFolderSaver::PrepareRecovery(bool IsMasterResults) {
    IsLargerThanFAT = false;
    RecoverySize = 0;
    RecoverSelected(true, IsMasterResults);
}

void TFolderSaver::Recovery(bool IsMasterResults) {
    RecoveredSize = 0;
    SavedCount = FailedCount = SkippedCount = IncompleteCount = 0;
    IncompleteFiles.clear();
    Account = TSaveAccount();
    RecoverSelected(false, IsMasterResults);
}

// ---------------------------------------------------------------------------
// The walk

void TFolderSaver::RecoverSelected(bool IsDryRun, bool IsMasterResults) {
    RenameChoice = 1;
    try {
        if (OnResetChangeFirstCluster) OnResetChangeFirstCluster();
    } catch (...) {
        // Setting a check box and a number does not throw; the dialog keeps its last answer then.
    }
    TRunInfo run;
    run.IsDryRun = IsDryRun;
    run.IsMasterResults = IsMasterResults;
    run.Folders = Settings.Master_Recovery.Folders;
    run.OutputFolder = Trim(Settings.Master_Recovery.Path);
    TSelectedFiles selected;
    RecoveryMasterLink.GetSelectedFiles(selected, run.ShowExisting, run.ShowDeleted);
    if (selected.empty()) return;
    // Numbers held by the walk follow a renumbering of the found-file list.
    struct TListen {
        TFolderSaver* p;
        std::function<void(const std::vector<int>&)> previous;
        ~TListen() {
            Files.OnRenumbered = previous;
            p->FActiveSelection = nullptr;
        }
    } listen{this, Files.OnRenumbered};
    FActiveSelection = &selected;
    Files.OnRenumbered = [this, previous = listen.previous](const std::vector<int>& oldToNew) {
        if (previous) previous(oldToNew);
        Renumbered(oldToNew);
    };
    if (!IsDryRun && !run.OutputFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(run.OutputFolder, ec);
    }
    CurrentRecoveringFile = -1;
    if (selected.size() == 1 && !RecoveryMasterLink.GetFileIsFolder(selected[0].FileIndex))
        CurrentRecoveringFile = selected[0].FileIndex;
    struct TEnd {
        TFolderSaver* s;
        bool real;
        ~TEnd() {
            if (real) s->WalkEnded();
        }
    } end{this, !IsDryRun};
    if (!IsDryRun) WalkStarted();
    try {
        for (const TSelectedFile& entry : selected) {
            try {
                const int n = entry.FileIndex;
                if (RecoveryMasterLink.IsFileWrongNumber(n)) continue;
                if (RecoveryMasterLink.GetFileIsFolder(n)) {
                    RecoverFolder(n, entry.blnDeleted, run);
                } else if (RecoveryMasterLink.IsFiltered(n, entry.blnDeleted, run.ShowExisting, run.ShowDeleted)) {
                    std::string target = run.OutputFolder;
                    if (!IsDryRun && IsMasterResults && run.Folders) {
                        const std::string rel = RecoveryMasterLink.GetFilePath(n);
                        const std::string joined = JoinPath(run.OutputFolder, rel);
                        if (!rel.empty() && IsPathBelowFolder(run.OutputFolder, joined)) target = joined;
                    }
                    RecoverFile(n, target, run);
                }
            } catch (...) {
                // This choice is not saved: counted as failed, and the run goes on.
                Note(TSaveOutcome::Failed, RecoveryMasterLink.GetFileName(entry.FileIndex));
                NoteCaughtException("file " + std::to_string(entry.FileIndex));
            }
            if (!IsRecovering) break;
        }
    } catch (...) {
        NoteCaughtException("recovery");
    }
}

void TFolderSaver::Renumbered(const std::vector<int>& oldToNew) {
    auto map = [&oldToNew](int64_t n) -> int {
        if (n < 0 || n >= int64_t(oldToNew.size())) return int(n);
        return oldToNew[size_t(n)];
    };
    if (FActiveSelection)
        for (TSelectedFile& f : *FActiveSelection) f.FileIndex = map(f.FileIndex);
    if (FActiveQueue)
        for (TFolder& f : *FActiveQueue) f.aFileNumber = map(f.aFileNumber);
    if (FActiveChildFolders)
        for (TFolder& f : *FActiveChildFolders) f.aFileNumber = map(f.aFileNumber);
    if (FActiveChildren)
        for (int64_t& c : *FActiveChildren) c = map(int32_t(uint32_t(uint64_t(c))));
    if (CurrentRecoveringFile >= 0) CurrentRecoveringFile = map(CurrentRecoveringFile);
}

bool TFolderSaver::CreateOutputFolder(const std::string& Path, const TRunInfo& Run) {
    if (Run.OutputFolder.empty() || !IsPathBelowFolder(Run.OutputFolder, Path)) return false;
    std::error_code ec;
    std::filesystem::create_directories(Path, ec);
    // A link planted inside the output folder must not have been followed out of it.
    return !ec && IsPathBelowFolder(Run.OutputFolder, Path);
}

void TFolderSaver::RecoverFolder(int FileNumber, bool Deleted, const TRunInfo& Run) {
    const bool writeFolders = !Run.IsDryRun && Run.Folders;
    std::string name = RecoveryMasterLink.GetFileName(FileNumber);
    if (writeFolders && !SettleOutputName(name, true, RenameChoice)) {
        Note(TSaveOutcome::Skipped, name);
        return;
    }
    // Found folder trees can loop: a folder entry may point at an ancestor (or at itself).
    std::set<std::pair<int, int64_t>> visited;
    auto key = [](int n) {
        return std::make_pair(RecoveryMasterLink.GetFileDriveNumber(n), RecoveryMasterLink.GetFileFirstCluster(n));
    };
    std::deque<TFolder> queue;
    queue.push_back({FileNumber, name, Deleted});
    FActiveQueue = &queue;
    struct TReset {
        TFolderSaver* p;
        ~TReset() { p->FActiveQueue = nullptr; p->FActiveChildFolders = nullptr; p->FActiveChildren = nullptr; }
    } reset{this};
    visited.insert(key(FileNumber));
    while (!queue.empty() && IsRecovering) {
        TFolder head = queue.front();
        // A folder whose entry left the list meanwhile is passed over.
        if (!RecoveryMasterLink.IsFileWrongNumber(head.aFileNumber)) try {
            std::string folderPath = JoinPath(Run.OutputFolder, head.Path);
            bool created = false;
            bool canWriteHere = true;
            // Creates the head's folder; a file of that name already there (a found file
            // and a found folder may share a name) gives the folder the first free name.
            auto createHead = [&] {
                created = true;
                struct stat st;
                if (::lstat(folderPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                    const size_t slash = head.Path.find_last_of('/');
                    const std::string parentRel = slash == std::string::npos ? std::string() : head.Path.substr(0, slash);
                    const std::string leaf = slash == std::string::npos ? head.Path : head.Path.substr(slash + 1);
                    const std::string freeName = FirstFreeName(JoinPath(Run.OutputFolder, parentRel), leaf);
                    if (freeName.empty()) {
                        canWriteHere = false;
                        return;
                    }
                    head.Path = parentRel.empty() ? freeName : parentRel + "/" + freeName;
                    folderPath = JoinPath(Run.OutputFolder, head.Path);
                }
                canWriteHere = CreateOutputFolder(folderPath, Run);
            };
            if (RecoveryMasterLink.IsFiltered(head.Deleted, false, Run.ShowExisting, Run.ShowDeleted) && writeFolders)
                createHead();
            std::vector<int64_t> children = RecoveryMasterLink.GetParentClusters(
                RecoveryMasterLink.GetFileDriveNumber(head.aFileNumber),
                RecoveryMasterLink.GetFileFirstCluster(head.aFileNumber));
            std::vector<TFolder> childFolders;
            FActiveChildren = &children;
            FActiveChildFolders = &childFolders;
            for (size_t ci = 0; ci < children.size(); ++ci) {
                const int n = int32_t(uint32_t(uint64_t(children[ci])));
                if (RecoveryMasterLink.IsFileWrongNumber(n)) continue;
                if (RecoveryMasterLink.GetFileIsFolder(n)) {
                    if (!visited.insert(key(n)).second) continue;
                    std::string childName = RecoveryMasterLink.GetFileName(n);
                    if (writeFolders && !SettleOutputName(childName, true, RenameChoice)) {
                        Note(TSaveOutcome::Skipped, childName);
                        continue;
                    }
                    childFolders.push_back({n, childName, false});
                    continue;
                }
                if (RecoveryMasterLink.IsFiltered(n, head.Deleted, Run.ShowExisting, Run.ShowDeleted)) {
                    if (!Run.IsDryRun && !created && Run.Folders) createHead();
                    if (!Run.IsDryRun && Run.Folders && !canWriteHere) {
                        Note(TSaveOutcome::Failed, JoinPath(folderPath, RecoveryMasterLink.GetFileName(n)));
                    } else {
                        RecoverFile(n, Run.Folders ? folderPath : Run.OutputFolder, Run);
                    }
                }
                ProcessMessages();
                if (!IsRecovering) return;
            }
            // Sub-folders join the queue under the head's final path.
            FActiveChildren = nullptr;
            FActiveChildFolders = nullptr;
            for (TFolder& child : childFolders) {
                child.Path = head.Path + "/" + child.Path;
                queue.push_back(std::move(child));
            }
        } catch (...) {
            // The rest of this folder is not saved: that counts as a failure, never as done.
            Note(TSaveOutcome::Failed, JoinPath(Run.OutputFolder, head.Path));
            NoteCaughtException("folder " + head.Path);
            FActiveChildren = nullptr;
            FActiveChildFolders = nullptr;
        }
        queue.pop_front();
        ProcessMessages();
    }
}

void TFolderSaver::RecoverFile(int FileNumber, const std::string& TargetFolder, const TRunInfo& Run) {
    if (Run.IsDryRun) {
        const int64_t size = RecoveryMasterLink.GetFileSize(FileNumber);
        RecoverySize += size;
        if (size >= kFAT32Limit) IsLargerThanFAT = true;
        return;
    }
    try {
        CurrentRecoveringFile = FileNumber;
        const std::string shown = JoinPath(TargetFolder, RecoveryMasterLink.GetFileName(FileNumber));
        if (Run.OutputFolder.empty() || !IsPathBelowFolder(Run.OutputFolder, TargetFolder)) {
            Note(TSaveOutcome::Failed, shown);
            return;
        }
        std::string path;
        bool overwrite = false;
        switch (PlaceOutputFile(TargetFolder, RecoveryMasterLink.GetFileName(FileNumber), true, RenameChoice, path,
                                overwrite)) {
            case TOutputPlace::Skipped:
                Note(TSaveOutcome::Skipped, shown);
                return;
            case TOutputPlace::Failed:
                Note(TSaveOutcome::Failed, shown);
                return;
            case TOutputPlace::Ready:
                break;
        }
        // Replacing never writes over the image or device a drive reads.
        if (overwrite && IsSourceOfSomeDrive(path)) {
            Note(TSaveOutcome::Failed, path);
            return;
        }
        const TRecoveryResult r = RecoveryMasterLink.Recovery(FileNumber, path);
        if (r) {
            Note(TSaveOutcome::Saved, path);
        } else if (r.Result == TSaveFileResult::Incomplete) {
            Note(TSaveOutcome::Incomplete, path);
        } else if (r.Result == TSaveFileResult::Stopped || !IsRecovering) {
            Note(TSaveOutcome::Skipped, path);  // stopped by the user halfway: the partial file is gone
        } else {
            Note(TSaveOutcome::Failed, path);
        }
    } catch (...) {
        NoteCaughtException("saving file " + std::to_string(FileNumber));
        Note(TSaveOutcome::Failed, RecoveryMasterLink.GetFileName(FileNumber));
    }
}

void TFolderSaver::Note(TSaveOutcome Outcome, const std::string& Name) {
    Account.Add(Outcome, Name);
    SavedCount = Account.Saved;
    IncompleteCount = Account.Incomplete;
    SkippedCount = Account.Skipped;
    FailedCount = Account.Failed;
    if (Outcome == TSaveOutcome::Incomplete) IncompleteFiles.push_back(Name);
}
