/*
 * Fills in what a found file's entry lacks in three stages: the constructor copies the entry, Read
 * works on that copy under the engine lock, and Keep merges the result back. File and drive
 * numbers are only list indexes that may name something else later, so the entry and device string
 * saved at construction are checked again before anything is used. Keep merges nothing until Read
 * has run to its end.
 */
#include "engine/e_uPrognosisRead.h"

#include <mutex>

#include "engine/e_uDrives.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFAT.h"
#include "engine/e_uNTFS.h"

namespace {
// A deleted FAT32 file whose candidate first clusters were not sought yet (the search itself
// tells whether it has any).
bool FirstClustersToSeek(const TFileInfo& fi) {
    return fi.blnDeleted && !fi.blnFolder && !fi.aDeepAnalyse && !fi.FirstClustersChanged &&
           !Drives.IsWrongNumber(fi.aDriveNumber) && Drives.List[size_t(fi.aDriveNumber)].DriveSystem == dsFAT32;
}
// Leaves out intPrognosis, FirstCluster and FirstClusters: an entry completed by another path
// meanwhile is still the same file.
bool SameFile(const TFile& a, const TFile& b) {
    const TFileInfo &x = a.FileInfo, &y = b.FileInfo;
    return a.ParentCluster == b.ParentCluster && x.aDriveNumber == y.aDriveNumber && x.strName == y.strName &&
           x.blnDeleted == y.blnDeleted && x.blnFolder == y.blnFolder && x.aDeepAnalyse == y.aDeepAnalyse &&
           x.FirstSector == y.FirstSector && x.DataStartingSector == y.DataStartingSector && x.aSize == y.aSize;
}
}  // namespace

bool TPrognosisRead::Needed(int FileNumber) {
    return PrognosisReadsDrive(FileNumber) || FirstClustersNeeded(FileNumber);
}

bool TPrognosisRead::FirstClustersNeeded(int FileNumber) {
    return !Files.IsWrongNumber(FileNumber) && FirstClustersToSeek(Files.List[size_t(FileNumber)].FileInfo);
}

TPrognosisRead::TPrognosisRead(int FileNumber) : FFile(FileNumber) {
    // A wrong number leaves FDrive empty, so Read returns early and FRead stays false.
    if (Files.IsWrongNumber(FileNumber)) return;
    FBefore = FCopy = Files.List[size_t(FileNumber)];
    const int d = FCopy.FileInfo.aDriveNumber;
    if (!Drives.IsWrongNumber(d)) FDrive = Drives.List[size_t(d)].Drive;
}

void TPrognosisRead::Read() {
    std::lock_guard lock(SectorReaderMutex());
    TFileInfo& fi = FCopy.FileInfo;
    const int d = fi.aDriveNumber;
    // The drive list changed since the copy was taken: what it names is no longer this file's.
    if (FDrive.empty() || Drives.IsWrongNumber(d) || Drives.List[size_t(d)].Drive != FDrive) return;
    const TDriveSystem system = Drives.List[size_t(d)].DriveSystem;
    if (fi.intPrognosis == 3 && !fi.blnFolder && !fi.aDeepAnalyse) {
        if (system == dsNTFS) NTFS.ChangeFilePrognosis(FCopy);
        else if (IsFATSystem(system)) FAT.ChangeFilePrognosis(fi, true);
    }
    if (FirstClustersToSeek(fi)) FAT.ChangeFileFirstCluster(fi);
    // Reached only when no call above threw, so a half-filled copy is never merged.
    FRead = true;
}

bool TPrognosisRead::Keep() const {
    if (!FRead || Files.IsWrongNumber(FFile)) return false;
    TFile& entry = Files.List[size_t(FFile)];
    if (!SameFile(entry, FBefore)) return false;
    const int d = entry.FileInfo.aDriveNumber;
    if (Drives.IsWrongNumber(d) || Drives.List[size_t(d)].Drive != FDrive) return false;
    bool prognosis = false;
    // The entry is tested again: if it went from 3 to 2 since the copy was taken, it keeps 2
    // whatever the copy holds.
    if (entry.FileInfo.intPrognosis == 3 && FCopy.FileInfo.intPrognosis != 3) {
        entry.FileInfo.intPrognosis = FCopy.FileInfo.intPrognosis;
        prognosis = true;
    }
    if (!entry.FileInfo.FirstClustersChanged && FCopy.FileInfo.FirstClustersChanged) {
        // Under this lock no reader that also takes it meets the new candidates beside the old
        // first cluster.
        std::lock_guard lock(SectorReaderMutex());
        entry.FileInfo.FirstClusters = FCopy.FileInfo.FirstClusters;
        entry.FileInfo.FirstCluster = FCopy.FileInfo.FirstCluster;
        entry.FileInfo.FirstClustersChanged = true;
    }
    return prognosis;
}
