// The folder back end: the walk that writes the chosen found files, with their folder tree
// when asked, into the output folder. The same walk runs twice for one saving: a dry run that
// adds up the bytes and notes files too large for FAT32, then the real run that creates
// folders, settles bad names and clashes and has the bridge write each file. Everything about
// the chosen entries comes from the recovery data bridge; the options are the settings of
// section Master_Recovery. The wizard's saving page derives from it. No Qt.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/uOutputNames.h"
#include "engine/e_uFiles.h"
#include "saving/uSaveAccount.h"

// Clears the "don't show again" box of the main window's first-cluster choice dialog, so
// that each saving asks again about deleted FAT32 files with several candidate first
// clusters. Filled by the main window; called when a walk starts.
extern std::function<void()> OnResetChangeFirstCluster;

// True when Path is the very file or device a drive of the list reads: nothing is ever
// written there.
bool IsSourceOfSomeDrive(const std::string& Path);

class TFolderSaver {
public:
    virtual ~TFolderSaver() = default;

    int CurrentRecoveringFile = -1;
    int64_t RecoveredSize = 0;
    int64_t RecoverySize = 0;
    bool IsLargerThanFAT = false;

    // Outcome of the last real run: files written whole, files that failed (could not be
    // created or written, or were stopped halfway), entries skipped by the user's answers,
    // and files written incomplete because their source ends before they do (with the
    // paths they were written to).
    int SavedCount = 0;
    int FailedCount = 0;
    int SkippedCount = 0;
    int IncompleteCount = 0;
    std::vector<std::string> IncompleteFiles;
    // The same with the paths of the saved, incomplete and failed files.
    TSaveAccount Account;

    // The dry run: RecoverySize and IsLargerThanFAT.
    void PrepareRecovery(bool IsMasterResults);
    // The real run.
    void Recovery(bool IsMasterResults);

protected:
    // The real run starts and ends (the page shows the file being written meanwhile).
    virtual void WalkStarted() {}
    virtual void WalkEnded() {}

private:
    struct TRunInfo {
        bool IsDryRun = false;
        bool IsMasterResults = false;
        bool ShowExisting = false;
        bool ShowDeleted = false;
        bool Folders = true;
        std::string OutputFolder;
    };
    void RecoverSelected(bool IsDryRun, bool IsMasterResults);
    void RecoverFolder(int FileNumber, bool Deleted, const TRunInfo& Run);
    void RecoverFile(int FileNumber, const std::string& TargetFolder, const TRunInfo& Run);
    bool CreateOutputFolder(const std::string& Path, const TRunInfo& Run);
    // The found-file list was renumbered while the walk holds numbers: map them.
    void Renumbered(const std::vector<int>& oldToNew);
    int RenameChoice = rcRename;
    // File numbers the running walk holds (null while no walk runs).
    struct TFolder {
        int aFileNumber = -1;
        std::string Path;  // relative to the output folder, its own name last
        bool Deleted = false;
    };
    TSelectedFiles* FActiveSelection = nullptr;
    std::deque<TFolder>* FActiveQueue = nullptr;
    std::vector<TFolder>* FActiveChildFolders = nullptr;
    std::vector<int64_t>* FActiveChildren = nullptr;
    void Note(TSaveOutcome Outcome, const std::string& Name);
};
