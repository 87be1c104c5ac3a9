// The prognosis of a found file as the views show it, and what of it (with a deleted FAT32
// file's candidate first clusters) is still to be read from the file's drive.
#pragma once

#include <string>

#include "engine/e_uFiles.h"

// The prognosis text of the value the entry holds, read from nowhere (3, not computed yet,
// reads as 2 does).
std::string KnownPrognosis(int FileNumber);
// Sets what of a prognosis still 3 needs no read of the drive (a FAT file that is not
// deleted, empty, or of a type without a signature: TFAT::ChangeFilePrognosis unread).
void SettlePrognosisUnread(int FileNumber);
// True when the entry's prognosis is still to be read from its drive (UpdateFilePrognosis
// reads it then).
bool PrognosisReadsDrive(int FileNumber);

// What a found file's entry lacks that only its drive tells: its prognosis while it is 3
// (UpdateFilePrognosis) and, for a deleted FAT32 file, its candidate first clusters
// (TFAT::ChangeFileFirstCluster), in that order, the prognosis from the first cluster the
// entry holds. Read on a copy of the entry, on any thread (a view's read beside the window's
// thread: a read left for a command throws TReadAbandoned), and kept in the entry on the
// engine's thread afterwards, when it still names the same file.
class TPrognosisRead {
public:
    // True when the entry still lacks one of them; the candidates alone.
    static bool Needed(int FileNumber);
    static bool FirstClustersNeeded(int FileNumber);
    explicit TPrognosisRead(int FileNumber);
    int FileNumber() const { return FFile; }
    // Reads them into the copy, holding the engine lock (lent while a request is out).
    void Read();
    // Writes into the entry what was read and it still lacks; true when its prognosis was
    // written. Nothing when the read did not end or the entry names another file now.
    bool Keep() const;

private:
    int FFile;
    std::string FDrive;  // the device of the file's drive when it was copied
    TFile FBefore, FCopy;
    bool FRead = false;
};
