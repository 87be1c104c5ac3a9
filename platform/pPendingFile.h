// A new file written in full before it takes its name.
//
// While it is written the file has no name in the folder (an unnamed file of the folder's
// file system, O_TMPFILE) or, where the file system cannot make one, a short temporary
// name of its own created exclusively. Commit gives it the target's name in one step
// (link, or a rename that replaces nothing; where the file system takes neither, a rename
// over an empty file it claimed the name with itself, O_EXCL; a rename over an existing entry
// only when replacing was chosen), so no half-written file ever stands under the target's name, and
// nothing that stood there beforehand (a file, a link) is written through or, unless asked
// for, replaced. A new file, an existing one replaced, takes 5 system calls: open, write, set
// the times, link, close (in a SyncBatch the times and the close wait for the batch's flush).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace davensil::platform {

class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // An uncommitted file is discarded.
    ~PendingFile() { Discard(); }

    // Opens a new empty file for writing in target's folder, with the permissions a new
    // file gets (0666 less the umask). A missing folder is created with its parents.
    // False with errno on failure.
    bool Open(const std::string& target);
    int Fd() const { return fd_; }
    // The access and modification times the file takes when it is committed (in a SyncBatch,
    // when the batch is written back, before its data is).
    void SetTimes(const timespec& Accessed, const timespec& Modified);
    // Gives the written file target's name and closes it (with a SyncBatch open on this
    // thread, the batch keeps it open until its Flush). Replace: what stands under the name
    // is replaced. Otherwise nothing standing there is ever replaced (another saving may have
    // put it there since the name was chosen): the commit then fails with errno EEXIST and
    // the file stays pending, to be committed under another name or discarded. False when
    // it could not (the file is then discarded, but for that EEXIST).
    bool Commit(const std::string& target, bool Replace = false);
    // Closes and forgets the file; nothing stays in the folder.
    void Discard();

private:
    // Sets the times asked for, if any, on fd.
    void ApplyTimes(int fd) const;
    int fd_ = -1;
    std::string tempPath_;  // empty for an unnamed file
    bool closed_ = false;   // written whole and closed, waiting under tempPath_ for a free name
    bool hasTimes_ = false;
    timespec times_[2] = {};
};

// Saved files that have reached the disk. write(2) only hands the bytes to the page cache:
// a memory card that fails the write-back later is heard of only through syncfs or fsync. A
// saving run opens a SyncBatch on its thread; every PendingFile committed there meanwhile
// joins it under the run's current Tag and stays open until the batch is written back: each
// file system of the batch in one go (syncfs, which answers the write-back errors of the
// files opened since); where that failed (or the kernel is older than 5.8 and does not
// answer), each file is asked whether its data arrived (fsync), then closed. A file whose
// data did not arrive is removed, and its tag is answered. The run hands the batch over
// whenever Size() reaches kFiles (FlushBehind: it is written back while the run writes the
// next one) and waits for everything at its end (Flush). A batch that grows far beyond
// kFiles flushes by itself and keeps the tags.
class SyncBatch {
public:
    static constexpr size_t kFiles = 256;
    SyncBatch();
    // Flushes what is left; tags that failed then are lost (a run flushes before it ends).
    ~SyncBatch();
    SyncBatch(const SyncBatch&) = delete;
    SyncBatch& operator=(const SyncBatch&) = delete;

    // The tag the next committed files join with.
    int Tag = -1;
    size_t Size() const { return items_.size(); }
    // Writes back every file committed so far, waiting for it: the tags of the files that
    // did not reach the disk since the last Flush, each once.
    std::vector<int> Flush();
    // Starts writing back the files committed so far and returns at once; their files stay
    // open meanwhile. Waits for the batch handed over before, if any, and answers the tags of
    // what has not reached the disk so far (that batch's and earlier), each once.
    std::vector<int> FlushBehind();

private:
    friend class PendingFile;
    void Add(int fd, const std::string& path, const timespec* times);
    struct Item {
        int fd;
        std::string path;
        int tag;
        bool hasTimes;
        timespec times[2];
    };
    // Writes back and closes the items; adds the tags of those whose data did not arrive.
    static void WriteBack(std::vector<Item>& items, std::vector<int>& failed);
    // Waits for the batch being written back, if any, and takes its failed tags.
    void JoinBehind();
    std::vector<Item> items_;
    std::vector<int> failed_;
    struct Behind;
    std::unique_ptr<Behind> behind_;
    SyncBatch* outer_ = nullptr;
};

// fsync(2) of fd, which holds the file at path. False with errno when the file's data did
// not reach the disk. Tests make it fail for chosen files through SetSyncFaults (the test
// build of the command-line tool, davensil_cli_faults, from the environment variable
// DAVENSIL_SYNC_FAULTS; the shipped program and tool take no such variable): names separated
// by ';', each an exact path when it holds a '/', else the last component of any path; the
// sync of such a file fails with EIO.
bool SyncToDisk(int fd, const std::string& path);
// Replaces the injected sync faults; "" removes them.
void SetSyncFaults(const std::string& text);

}  // namespace davensil::platform
