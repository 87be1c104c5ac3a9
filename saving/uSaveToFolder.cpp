#include "saving/uSaveToFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <utility>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uOutputNames.h"
#include "common/uSafeFormat.h"
#include "common/uSettingVars.h"
#include "engine/e_uFailures.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSaveFile.h"
#include "saving/uFoundTreeWalk.h"
#include "saving/uRecoveryMasterLink.h"
#include "platform/pPendingFile.h"

std::function<void()> OnResetChangeFirstCluster;

bool IsSourceOfSomeDrive(const std::string& Path) {
    struct stat target;
    if (::stat(Path.c_str(), &target) != 0) return false;
    for (int d = 0; d < Drives.Count(); ++d)
        for (const std::string& source : Drives.SourceFiles(d)) {
            struct stat src;
            if (::stat(source.c_str(), &src) != 0) continue;
            if (src.st_dev == target.st_dev && src.st_ino == target.st_ino) return true;
            // Another node of the same device.
            if (S_ISBLK(src.st_mode) && S_ISBLK(target.st_mode) && src.st_rdev == target.st_rdev) return true;
        }
    return false;
}

namespace {

constexpr int64_t kFAT32Limit = int64_t(1) << 32;

// True when Path is a folder (not a link to one) and the very folder Dev and Ino name.
bool FolderStandsAs(const std::string& Path, dev_t Dev, ino_t Ino) {
    struct stat st;
    return ::lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == Dev && st.st_ino == Ino;
}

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
    IncompleteNotes.clear();
    IncompleteByReadError = false;
    FailedReadFiles.clear();
    FailedReadNotes.clear();
    DamagedEntryNotes.clear();
    WrittenOverNotes.clear();
    LostFolders.clear();
    LostFolderNotes.clear();
    MediumChangedNotes.clear();
    MediumChangedFiles.clear();
    GoneDrives.clear();
    Account = TSaveAccount();
    // A sector found unreadable is asked for once in the whole saving, and a drive whose
    // medium was swapped gives nothing.
    TBadSectorMemory badSectors;
    TMediumWatch media;
    RecoverSelected(false, IsMasterResults);
}

// ---------------------------------------------------------------------------
// The walk

void TFolderSaver::RecoverSelected(bool IsDryRun, bool IsMasterResults) {
    RenameChoice = rcRename;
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
    FSettled.clear();
    FWalkBroken = false;
    FHaveOutput = false;
    OutputFolderGone = false;
    WriteError = 0;
    FWritten.clear();
    FWrittenBase = 0;
    FBehindMark = 0;
    FKnownFolder = {};
    if (!IsDryRun && !run.OutputFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(run.OutputFolder, ec);
        if (ec && !WriteError) WriteError = ec.value();
        // The folder the run writes into: should it go away (removed, its disk gone), the
        // walk ends rather than make a new one where the old one stood.
        struct stat st;
        if (::stat(run.OutputFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            FHaveOutput = true;
            FOutputDev = st.st_dev;
            FOutputIno = st.st_ino;
            FOutputFolder = run.OutputFolder;
            FOutputReal = ResolveOutputFolder(run.OutputFolder);
        }
        // Only a name the output folder itself refuses is repaired or asked about.
        run.NameRule = OutputNameRule(run.OutputFolder);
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
    // Saved files are held until their data is on the disk: flushed in batches and at the end.
    davensil::platform::SyncBatch batch;
    struct TBatch {
        TFolderSaver* p;
        ~TBatch() { p->FBatch = nullptr; }
    } batchReset{this};
    if (!IsDryRun) FBatch = &batch;
    try {
        for (const TSelectedFile& entry : selected) {
            try {
                const int n = entry.FileIndex;
                if (RecoveryMasterLink.IsFileWrongNumber(n)) continue;
                if (RecoveryMasterLink.GetFileIsFolder(n)) {
                    RecoverFolder(n, entry.blnDeleted, run);
                } else if (RecoveryMasterLink.IsFiltered(n, entry.blnDeleted, run.ShowExisting, run.ShowDeleted)) {
                    RecoverFile(n, IsDryRun ? run.OutputFolder : TopTarget(n, run), run);
                }
            } catch (...) {
                // This choice is not saved (what of it was not yet settled): counted as
                // failed, and the run goes on.
                NoteCaughtException("file " + std::to_string(entry.FileIndex));
                if (!IsDryRun) CountUnreachedEntry(entry, run, TSaveOutcome::Failed);
            }
            if (!IsRecovering || FWalkBroken) break;
        }
    } catch (...) {
        NoteCaughtException("recovery");
        FWalkBroken = true;
    }
    if (IsDryRun) return;
    try {
        Unflushed(batch.Flush());
        // Whatever the walk did not reach is counted: failed when the walk broke off,
        // skipped when the user stopped it.
        if (FWalkBroken || !IsRecovering)
            for (const TSelectedFile& entry : selected)
                CountUnreachedEntry(entry, run, FWalkBroken ? TSaveOutcome::Failed : TSaveOutcome::Skipped);
    } catch (...) {
        NoteCaughtException("recovery account");
    }
}

std::string TFolderSaver::TopTarget(int FileNumber, const TRunInfo& Run) const {
    if (!Run.IsMasterResults || !Run.Folders) return Run.OutputFolder;
    const std::string rel = RecoveryMasterLink.GetFilePath(FileNumber);
    const std::string joined = JoinPath(Run.OutputFolder, rel);
    return !rel.empty() && IsPathBelowFolder(Run.OutputFolder, joined) ? joined : Run.OutputFolder;
}

void TFolderSaver::CountUnreachedEntry(const TSelectedFile& Entry, const TRunInfo& Run, TSaveOutcome Outcome) {
    const int n = Entry.FileIndex;
    if (RecoveryMasterLink.IsFileWrongNumber(n)) return;
    if (RecoveryMasterLink.GetFileIsFolder(n)) {
        TFoundTreeWalk walk(n);
        CountUnreached(n, Entry.blnDeleted, JoinPath(Run.OutputFolder, RecoveryMasterLink.GetFileName(n)), Run, Outcome,
                       walk);
    } else if (RecoveryMasterLink.IsFiltered(n, Entry.blnDeleted, Run.ShowExisting, Run.ShowDeleted) &&
               !FSettled.count(n)) {
        NoteFile(n, Outcome, JoinPath(TopTarget(n, Run), RecoveryMasterLink.GetFileName(n)));
    }
}

void TFolderSaver::CountUnreached(int Folder, bool Deleted, const std::string& FolderPath, const TRunInfo& Run,
                                  TSaveOutcome Outcome, TFoundTreeWalk& Walk) {
    // The files the walk would have saved below the folder, as it would have chosen them.
    std::deque<TFolder> queue;
    queue.push_back({Folder, Run.Folders ? FolderPath : Run.OutputFolder, Deleted});
    while (!queue.empty()) {
        const TFolder head = queue.front();
        queue.pop_front();
        for (const int64_t c : TFoundTreeWalk::ChildrenOf(head.aFileNumber)) {
            const int n = TFoundTreeWalk::ChildNumber(c);
            if (n < 0) continue;
            if (RecoveryMasterLink.GetFileIsFolder(n)) {
                if (Walk.FirstVisit(n))
                    queue.push_back({n, Run.Folders ? JoinPath(head.Path, RecoveryMasterLink.GetFileName(n)) : head.Path,
                                     false});
            } else if (RecoveryMasterLink.IsFiltered(n, head.Deleted, Run.ShowExisting, Run.ShowDeleted) &&
                       !FSettled.count(n)) {
                NoteFile(n, Outcome, JoinPath(head.Path, RecoveryMasterLink.GetFileName(n)));
            }
        }
    }
}

bool TFolderSaver::DestinationLost() {
    if (!FHaveOutput) return false;
    struct stat st;
    if (::stat(FOutputFolder.c_str(), &st) == 0 && st.st_dev == FOutputDev && st.st_ino == FOutputIno) return false;
    // Said in the language of the window that shows it: the folder, and what became of it.
    NoteFailure(FOutputFolder, SaveAccountText(18));
    FWalkBroken = true;
    OutputFolderGone = true;
    return true;
}

void TFolderSaver::Unflushed(const std::vector<int>& Tags, size_t SettledBelow) {
    for (const int tag : Tags) {
        if (tag < 0 || size_t(tag) < FWrittenBase || size_t(tag) - FWrittenBase >= FWritten.size()) continue;
        TWritten& w = FWritten[size_t(tag) - FWrittenBase];
        if (!w.Live) continue;
        // Its data did not reach the disk: the file was removed, and it counts as failed.
        NoteFailure("SaveFile " + w.Path, "the data did not reach the disk");
        Account.Retract(w.Outcome, w.Path);
        if (w.Outcome == TSaveOutcome::Incomplete) {
            const auto it = std::find(IncompleteFiles.begin(), IncompleteFiles.end(), w.Path);
            if (it != IncompleteFiles.end()) {
                IncompleteNotes.erase(IncompleteNotes.begin() + (it - IncompleteFiles.begin()));
                IncompleteFiles.erase(it);
            }
        }
        Note(TSaveOutcome::Failed, w.Path);
        w.Live = false;
    }
    while (!FWritten.empty() && FWrittenBase < SettledBelow) {
        FWritten.pop_front();
        ++FWrittenBase;
    }
}

bool TFolderSaver::KnownTargetFolder(const std::string& TargetFolder, std::string& Real) const {
    // The same folder (not something put in its place, nor a path that now leads elsewhere):
    // it is where it was when its path was resolved, inside the output folder.
    if (FKnownFolder.Path.empty() || TargetFolder != FKnownFolder.Path ||
        !FolderStandsAs(TargetFolder, FKnownFolder.Dev, FKnownFolder.Ino))
        return false;
    Real = FKnownFolder.Real;
    return true;
}

void TFolderSaver::RememberTargetFolder(const std::string& TargetFolder, const std::string& Real,
                                        const struct stat& Before) {
    FKnownFolder = {};
    // Remembered only when the folder stood unchanged while its path was resolved.
    if (Real.empty() || !S_ISDIR(Before.st_mode) || !FolderStandsAs(TargetFolder, Before.st_dev, Before.st_ino))
        return;
    FKnownFolder = {TargetFolder, Real, Before.st_dev, Before.st_ino};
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
    std::unordered_set<int> settled;
    for (const int n : FSettled)
        if (const int m = map(n); m >= 0) settled.insert(m);
    FSettled = std::move(settled);
}

bool TFolderSaver::CreateOutputFolder(const std::string& Path, const TRunInfo& Run) {
    if (Run.OutputFolder.empty() || !IsPathBelowFolder(Run.OutputFolder, Path)) return false;
    // Never made anew where a gone output folder stood: the walk ends instead.
    if (DestinationLost()) return false;
    std::error_code ec;
    std::filesystem::create_directories(Path, ec);
    if (ec && !WriteError) WriteError = ec.value();
    // A link planted inside the output folder must not have been followed out of it.
    return !ec && IsPathBelowFolder(Run.OutputFolder, Path);
}

void TFolderSaver::RecoverFolder(int FileNumber, bool Deleted, const TRunInfo& Run) {
    const bool writeFolders = !Run.IsDryRun && Run.Folders;
    std::string name = RecoveryMasterLink.GetFileName(FileNumber);
    TFoundTreeWalk walk(FileNumber);
    if (writeFolders && !SettleOutputName(name, true, RenameChoice, Run.NameRule)) {
        // Skipped with every file below it.
        CountUnreached(FileNumber, Deleted, JoinPath(Run.OutputFolder, name), Run, TSaveOutcome::Skipped, walk);
        return;
    }
    std::deque<TFolder> queue;
    queue.push_back({FileNumber, name, Deleted});
    FActiveQueue = &queue;
    struct TReset {
        TFolderSaver* p;
        ~TReset() { p->FActiveQueue = nullptr; p->FActiveChildFolders = nullptr; p->FActiveChildren = nullptr; }
    } reset{this};
    while (!queue.empty() && IsRecovering && !FWalkBroken) {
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
                    const std::string freeName = FirstFreeName(JoinPath(Run.OutputFolder, parentRel), leaf, true);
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
            // A folder whose entries the analysis could not read: what it holds is not
            // known, and it is named as a failure, never passed over as empty.
            if (!Run.IsDryRun && !FSettled.count(head.aFileNumber)) {
                const std::string lost = TFoundTreeWalk::EntriesLost(head.aFileNumber);
                if (!lost.empty()) {
                    NoteFile(head.aFileNumber, TSaveOutcome::Failed, folderPath);
                    LostFolders.push_back(folderPath);
                    LostFolderNotes.push_back(Fmt(SaveAccountText(12), LtrRunText(folderPath), lost));
                }
            }
            std::vector<int64_t> children = TFoundTreeWalk::ChildrenOf(head.aFileNumber);
            std::vector<TFolder> childFolders;
            FActiveChildren = &children;
            FActiveChildFolders = &childFolders;
            for (size_t ci = 0; ci < children.size(); ++ci) {
                const int n = TFoundTreeWalk::ChildNumber(children[ci]);
                if (n < 0) continue;
                if (RecoveryMasterLink.GetFileIsFolder(n)) {
                    if (!walk.FirstVisit(n)) continue;
                    std::string childName = RecoveryMasterLink.GetFileName(n);
                    if (writeFolders && !SettleOutputName(childName, true, RenameChoice, Run.NameRule)) {
                        CountUnreached(n, false, JoinPath(folderPath, childName), Run, TSaveOutcome::Skipped, walk);
                        continue;
                    }
                    childFolders.push_back({n, childName, false});
                    continue;
                }
                if (RecoveryMasterLink.IsFiltered(n, head.Deleted, Run.ShowExisting, Run.ShowDeleted)) {
                    if (!Run.IsDryRun && !created && Run.Folders) createHead();
                    if (!Run.IsDryRun && Run.Folders && !canWriteHere) {
                        NoteFile(n, TSaveOutcome::Failed, JoinPath(folderPath, RecoveryMasterLink.GetFileName(n)));
                    } else {
                        RecoverFile(n, Run.Folders ? folderPath : Run.OutputFolder, Run);
                    }
                }
                ProcessMessages();
                if (!IsRecovering || FWalkBroken) return;
            }
            // Sub-folders join the queue under the head's final path.
            FActiveChildren = nullptr;
            FActiveChildFolders = nullptr;
            for (TFolder& child : childFolders) {
                child.Path = head.Path + "/" + child.Path;
                queue.push_back(std::move(child));
            }
        } catch (...) {
            // The rest of this folder is not saved: each of its files not yet settled counts
            // as a failure, never as done.
            NoteCaughtException("folder " + head.Path);
            FActiveChildren = nullptr;
            FActiveChildFolders = nullptr;
            if (!Run.IsDryRun) {
                TFoundTreeWalk rest(head.aFileNumber);
                CountUnreached(head.aFileNumber, head.Deleted, JoinPath(Run.OutputFolder, head.Path), Run,
                               TSaveOutcome::Failed, rest);
            }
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
    // Counted already (by a count of what a broken-off part of the walk had not reached).
    if (FSettled.count(FileNumber)) return;
    try {
        CurrentRecoveringFile = FileNumber;
        const std::string shown = JoinPath(TargetFolder, RecoveryMasterLink.GetFileName(FileNumber));
        // The folder of the file before still standing where it stood lies inside the output
        // folder, which is then still there; any other is checked in full.
        std::string realTarget;
        if (!KnownTargetFolder(TargetFolder, realTarget)) {
            if (DestinationLost()) {
                // Nothing more is written, and the rest of the walk counts as failed.
                NoteFile(FileNumber, TSaveOutcome::Failed, shown);
                return;
            }
            // The output folder is the one the run began with (just checked): its resolved
            // path is taken from then.
            const bool known = FHaveOutput && !FOutputReal.empty();
            struct stat before;
            const bool stands = ::lstat(TargetFolder.c_str(), &before) == 0;
            if (Run.OutputFolder.empty() ||
                !IsPathBelowFolder(Run.OutputFolder, TargetFolder,
                                   known ? FOutputReal : ResolveOutputFolder(Run.OutputFolder), &realTarget)) {
                NoteFile(FileNumber, TSaveOutcome::Failed, shown);
                return;
            }
            if (stands) RememberTargetFolder(TargetFolder, realTarget, before);
        }
        std::string path, plain;
        bool overwrite = false;
        switch (PlaceOutputFile(TargetFolder, RecoveryMasterLink.GetFileName(FileNumber), true, RenameChoice, path,
                                overwrite, realTarget, &Run.NameRule, &plain)) {
            case TOutputPlace::Skipped:
                NoteFile(FileNumber, TSaveOutcome::Skipped, shown);
                return;
            case TOutputPlace::Failed:
                NoteFile(FileNumber, TSaveOutcome::Failed, shown);
                return;
            case TOutputPlace::Ready:
                break;
        }
        // Replacing never writes over the image or device a drive reads.
        if (overwrite && IsSourceOfSomeDrive(path)) {
            NoteFile(FileNumber, TSaveOutcome::Failed, path);
            return;
        }
        // The files this saving commits join the flush batch under the entry's index.
        FWritten.push_back({path, TSaveOutcome::Failed, false});
        const size_t writtenTag = FWrittenBase + FWritten.size() - 1;
        TFailureReport failures;
        TRecoveryResult r;
        {
            TFailureScope scope(failures);
            if (FBatch) FBatch->Tag = int(writtenTag);
            // Replaced only what the user chose to replace; a name another saving took
            // meanwhile is numbered again, and the file is counted under the name it took.
            r = RecoveryMasterLink.Recovery(FileNumber, path, overwrite, plain);
            if (FBatch) FBatch->Tag = -1;
        }
        if (!r && !WriteError) WriteError = LastSaveFileError();
        if (!r.SavedAs.empty()) path = r.SavedAs;
        FWritten[writtenTag - FWrittenBase].Path = path;
        if (r) {
            NoteFile(FileNumber, TSaveOutcome::Saved, path);
            FWritten[writtenTag - FWrittenBase] = {path, TSaveOutcome::Saved, true};
        } else if (r.Result == TSaveFileResult::Incomplete) {
            NoteFile(FileNumber, TSaveOutcome::Incomplete, path);
            FWritten[writtenTag - FWrittenBase] = {path, TSaveOutcome::Incomplete, true};
            // What the file holds, and the read that failed when one did (rather than the
            // end of its source).
            struct stat st;
            const int64_t kept = ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
            // A file of its whole size holds zeros where files in use wrote over it: the cause
            // alone says so.
            const int64_t size = RecoveryMasterLink.GetFileSize(FileNumber);
            std::string note = kept < size ? Fmt(SaveAccountText(7), LtrRunText(path), kept, size) : std::string();
            if (const TFailure* cause = ReadFailureCause(failures)) {
                IncompleteByReadError = true;
                // A drive that went is said once for the whole saving, not as a sector of each file.
                if (const std::string drive = GoneDriveOf(*cause); !drive.empty()) {
                    GoneDrive(drive);
                    if (note.empty()) note = LtrRunText(path);
                } else {
                    note += (note.empty() ? "" : "\n") + Fmt(SaveAccountText(12), LtrRunText(path), ShownFailure(*cause, RecoveryMasterLink.GetFileDriveNumber(FileNumber)));
                }
            }
            IncompleteNotes.back() = note;
        } else if (r.Result == TSaveFileResult::Stopped || !IsRecovering) {
            NoteFile(FileNumber, TSaveOutcome::Skipped, path);  // stopped by the user halfway: the partial file is gone
        } else {
            // Not one byte could be read: the read is the cause, never the destination. A
            // reader that found the file's entry damaged (or its data another's) says why.
            const bool writeFailed = std::any_of(failures.Items.begin(), failures.Items.end(),
                                                 [](const TFailure& f) { return f.Where.rfind("SaveFile ", 0) == 0; });
            const bool readFailed = failures.FailedReads > 0 || !failures.Unread.empty();
            if ((readFailed || failures.OtherCount > 0) && !writeFailed) {
                // Nothing was written under the output path: the file is named by its place on
                // its drive.
                const std::string place = FoundPlace(FileNumber, TargetFolder, Run);
                NoteFile(FileNumber, TSaveOutcome::Failed, place);
                FailedReadFiles.push_back(place);
                const TFailure* cause = ReadFailureCause(failures);
                const bool changed = cause && IsMediumChange(*cause);
                // A drive that went is said once for the whole saving, with its files: never as
                // a sector of each.
                const std::string gone = cause && !changed ? GoneDriveOf(*cause) : std::string();
                if (!gone.empty()) {
                    GoneDrive(gone).Files.push_back(place);
                } else {
                    (changed                          ? MediumChangedNotes
                     : readFailed                     ? FailedReadNotes
                     : cause && IsWrittenOver(*cause) ? WrittenOverNotes
                                                      : DamagedEntryNotes)
                        .push_back(Fmt(SaveAccountText(12), place,
                                       cause ? ShownFailure(*cause, RecoveryMasterLink.GetFileDriveNumber(FileNumber)) : std::string()));
                }
                if (changed) MediumChangedFiles.push_back(place);
            } else {
                NoteFile(FileNumber, TSaveOutcome::Failed, path);
            }
        }
        if (FBatch && FBatch->Size() >= davensil::platform::SyncBatch::kFiles) {
            // Written back while the walk goes on; what the batch before it did not get to the
            // disk is answered now, and the files before it are settled.
            const size_t mark = FWrittenBase + FWritten.size();
            Unflushed(FBatch->FlushBehind(), FBehindMark);
            FBehindMark = mark;
        }
    } catch (...) {
        NoteCaughtException("saving file " + std::to_string(FileNumber));
        if (!FSettled.count(FileNumber)) NoteFile(FileNumber, TSaveOutcome::Failed, RecoveryMasterLink.GetFileName(FileNumber));
    }
}

std::string TFolderSaver::FoundPlace(int FileNumber, const std::string& TargetFolder, const TRunInfo& Run) const {
    // The folders below the output folder are the found file's folders, as the saving names them.
    std::string below;
    if (!Run.OutputFolder.empty() && TargetFolder.compare(0, Run.OutputFolder.size(), Run.OutputFolder) == 0)
        below = TargetFolder.substr(Run.OutputFolder.size());
    while (!below.empty() && below.front() == '/') below.erase(0, 1);
    const std::string name = RecoveryMasterLink.GetFileName(FileNumber);
    std::string found = "/" + (below.empty() ? std::string() : below + "/") + name;
    // A file saved without its folders (a list of files) is named by its folders on the drive.
    if (below.empty() && !Files.IsWrongNumber(FileNumber) && Files.List[size_t(FileNumber)].FileInfo.strName == name)
        found = "/" + Files.PathOf(FileNumber);
    const int drive = RecoveryMasterLink.GetFileDriveNumber(FileNumber);
    const std::string caption = Drives.IsWrongNumber(drive) ? std::string() : Drives.List[size_t(drive)].Caption;
    return caption.empty() ? LtrRunText(found) : LtrRunText(caption) + ": " + LtrRunText(found);
}

TFolderSaver::TGoneDrive& TFolderSaver::GoneDrive(const std::string& Drive) {
    for (TGoneDrive& g : GoneDrives)
        if (g.Drive == Drive) return g;
    GoneDrives.push_back({Drive, {}});
    return GoneDrives.back();
}

void TFolderSaver::Note(TSaveOutcome Outcome, const std::string& Name) {
    Account.Add(Outcome, Name);
    SavedCount = Account.Saved;
    IncompleteCount = Account.Incomplete;
    SkippedCount = Account.Skipped;
    FailedCount = Account.Failed;
    if (Outcome == TSaveOutcome::Incomplete) {
        IncompleteFiles.push_back(Name);
        IncompleteNotes.push_back(Name);
    }
}

void TFolderSaver::NoteFile(int FileNumber, TSaveOutcome Outcome, const std::string& Name) {
    FSettled.insert(FileNumber);
    Note(Outcome, Name);
}
