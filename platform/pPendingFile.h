// A new file written in full before it takes its name.
//
// While it is written the file has no name in the folder (an unnamed file of the folder's
// file system, O_TMPFILE) or, where the file system cannot make one, a short temporary
// name of its own created exclusively. Commit gives it the target's name in one step
// (link, or rename over an existing entry), so no half-written file ever stands under the
// target's name, and nothing that stood there beforehand (a file, a link) is written
// through. A new file, an existing one replaced, takes 5 system calls: open, write, set
// the times, link, close.
#pragma once

#include <string>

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
    // Gives the written file target's name, replacing what stands there, and closes it.
    // False when it could not (the file is then discarded).
    bool Commit(const std::string& target);
    // Closes and forgets the file; nothing stays in the folder.
    void Discard();

private:
    int fd_ = -1;
    std::string tempPath_;  // empty for an unnamed file
};

}  // namespace davensil::platform
