// The folder back end: the walk that writes the chosen found files, with their folder tree
// when asked, into the output folder. The same walk runs twice for one saving: a dry run that
// adds up the bytes and notes files too large for FAT32, then the real run that creates
// folders, settles bad names and clashes and has the bridge write each file. Everything about
// the chosen entries comes from the recovery data bridge; the options are the settings of
// section Master_Recovery. The wizard's saving page derives from it. No Qt.
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/uOutputNames.h"
#include "engine/e_uFiles.h"
#include "saving/uSaveAccount.h"

class TFoundTreeWalk;
namespace davensil::platform {
class SyncBatch;
}

// Clears the "don't show again" box of the main window's first-cluster choice dialog, so
// that each saving asks again about deleted FAT32 files with several candidate first
// clusters. Filled by the main window; called when a walk starts.
extern std::function<void()> OnResetChangeFirstCluster;

// True when Path is the very file or device a drive of the list reads (its image, an extent
// of its VMware disk, the file its loop device stands on; TDrives::SourceFiles), compared by
// device and inode: nothing is ever written there.
bool IsSourceOfSomeDrive(const std::string& Path);

class TFolderSaver {
public:
    virtual ~TFolderSaver() = default;

    int CurrentRecoveringFile = -1;
    int64_t RecoveredSize = 0;
    int64_t RecoverySize = 0;
    bool IsLargerThanFAT = false;

    // Outcome of the last real run, every chosen file counted once: files written whole,
    // files that failed (could not be created or written, did not reach the disk, or were
    // never reached because the walk failed or the output folder went away), files skipped
    // by the user's answers or by a stop, and files written incomplete because their source
    // ends before they do or a sector of it could not be read (with the paths they were
    // written to, and for each the lines that say what it holds and which read failed).
    int SavedCount = 0;
    int FailedCount = 0;
    int SkippedCount = 0;
    int IncompleteCount = 0;
    std::vector<std::string> IncompleteFiles;
    std::vector<std::string> IncompleteNotes;
    // True when a read failure (not the end of the source) cut one of the incomplete files.
    bool IncompleteByReadError = false;
    // The failed files of which not one byte could be read (a sector at its start cannot be
    // read, its data is another's, or the medium in its drive changed), each by its place on
    // its drive (FoundPlace: nothing stands under its output path), and for each a line naming
    // the failed read: they are among the failed files, and no fault of the output folder.
    // The lines of those whose drive's medium changed are in MediumChangedNotes, the others'
    // in FailedReadNotes.
    std::vector<std::string> FailedReadFiles;
    std::vector<std::string> FailedReadNotes;
    // Of those, the lines of the files whose entry the reader found damaged (a size the
    // volume cannot hold, a first cluster another file in use begins at): nothing was read
    // of them, for none of their bytes can be told. Their paths are in FailedReadFiles.
    std::vector<std::string> DamagedEntryNotes;
    // Of those, the lines of the files whose data another file wrote over (a deleted file's
    // first cluster held by a file in use, or by another deleted file whose bytes show it
    // there): their entry is whole, and each line names the file that holds the data.
    std::vector<std::string> WrittenOverNotes;
    // The found folders whose clusters the analysis found holding no entries: their files
    // could not be listed, and each counts as failed by its path (among the failed files,
    // no fault of the output folder), with a line saying why.
    std::vector<std::string> LostFolders;
    std::vector<std::string> LostFolderNotes;
    std::vector<std::string> MediumChangedNotes;
    // The drives that went while the saving read them (a card taken out, an image file
    // removed), each said once, with the paths of the failed files of it that could not be
    // read for that (they are among FailedReadFiles, and have no line of their own in
    // FailedReadNotes); an incomplete file cut by it says what it holds, its drive named here.
    struct TGoneDrive {
        std::string Drive;
        std::vector<std::string> Files;
    };
    std::vector<TGoneDrive> GoneDrives;
    // The files of MediumChangedNotes as the user chose them: each by its drive and its path
    // there (the medium changed, not the output), paths held in their order.
    std::vector<std::string> MediumChangedFiles;
    // The same with the paths of the saved, incomplete and failed files.
    TSaveAccount Account;
    // The last real run ended because the output folder went away (removed, its disk gone).
    bool OutputFolderGone = false;
    // The error (errno) of the first write into the destination that failed in the last real
    // run (a folder or a file that could not be made, written or named); 0 when none is known.
    int WriteError = 0;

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
        TNameRule NameRule = TNameRule::Windows;  // the names the output folder's file system takes
    };
    void RecoverSelected(bool IsDryRun, bool IsMasterResults);
    void RecoverFolder(int FileNumber, bool Deleted, const TRunInfo& Run);
    void RecoverFile(int FileNumber, const std::string& TargetFolder, const TRunInfo& Run);
    // The found file as the user chose it: its drive and its path there.
    std::string FoundPlace(int FileNumber, const std::string& TargetFolder, const TRunInfo& Run) const;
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
    // The same for one found file, which then counts as settled in this run.
    void NoteFile(int FileNumber, TSaveOutcome Outcome, const std::string& Name);
    // The entry of GoneDrives of Drive, made when it has none.
    TGoneDrive& GoneDrive(const std::string& Drive);
    // Counts every file below a chosen entry that the run did not settle (the walk failed
    // there, the output folder went away, the user stopped it, a folder was skipped) as
    // Outcome, by the path it would have had.
    // Folder's own output path is FolderPath; Walk keeps the folders met once.
    void CountUnreached(int Folder, bool Deleted, const std::string& FolderPath, const TRunInfo& Run,
                        TSaveOutcome Outcome, TFoundTreeWalk& Walk);
    void CountUnreachedEntry(const TSelectedFile& Entry, const TRunInfo& Run, TSaveOutcome Outcome);
    std::string TopTarget(int FileNumber, const TRunInfo& Run) const;
    // True when the output folder is no longer the folder the run started writing into
    // (removed, or its disk gone and the path now leads elsewhere); the failure is then
    // noted and the walk broken off.
    bool DestinationLost();
    // Takes the outcome of files whose data did not reach the disk back to failed; the files
    // written before tag SettledBelow are settled and forgotten.
    void Unflushed(const std::vector<int>& Tags, size_t SettledBelow = SIZE_MAX);
    // TargetFolder's path with its links resolved, when it is still the very folder the last
    // file was written to (then resolved and found below the output folder).
    bool KnownTargetFolder(const std::string& TargetFolder, std::string& Real) const;
    void RememberTargetFolder(const std::string& TargetFolder, const std::string& Real, const struct stat& Before);
    std::unordered_set<int> FSettled;  // file numbers counted in this run
    bool FWalkBroken = false;          // the walk ended before its end (not by a stop)
    bool FHaveOutput = false;
    dev_t FOutputDev = 0;
    ino_t FOutputIno = 0;
    std::string FOutputReal;  // the output folder with its links resolved, at the run's start
    std::string FOutputFolder;
    // Files written whose data may not have reached the disk yet, by the tag they were
    // committed with (FWrittenBase is the tag of the first).
    struct TWritten {
        std::string Path;
        TSaveOutcome Outcome;
        bool Live;  // counted as saved or incomplete
    };
    std::deque<TWritten> FWritten;
    size_t FWrittenBase = 0;
    size_t FBehindMark = 0;  // the files before this tag are handed to the disk
    struct TKnownFolder {
        std::string Path;
        std::string Real;
        dev_t Dev = 0;
        ino_t Ino = 0;
    };
    TKnownFolder FKnownFolder;  // Path empty: none
    davensil::platform::SyncBatch* FBatch = nullptr;
};
