#include "engine/e_uFiles.h"

#include <new>

TFiles Files;

int TFiles::Add(const TFileInfo& aFileInfo, int64_t ParentCluster, bool& RamFull, bool CanIncFoundCount) {
    RamFull = false;
    if (OnCanBeAdded && !OnCanBeAdded(aFileInfo)) return -1;
    try {
        List.push_back(TFile{ParentCluster, aFileInfo});
    } catch (const std::bad_alloc&) {
        RamFull = true;
        return -1;
    }
    const int n = Count() - 1;
    if (OnAdded) OnAdded(n);
    if (CanIncFoundCount && (aFileInfo.FirstCluster >= 0 || aFileInfo.FirstCluster == fcUndeterminedData)) ++FoundCount;
    return n;
}

int TFiles::Add(const TFileInfo& aFileInfo, int64_t ParentCluster, bool CanIncFoundCount) {
    bool ramFull = false;
    return Add(aFileInfo, ParentCluster, ramFull, CanIncFoundCount);
}

void TFiles::ClearInfo(TFileInfo& aFile, int DriveNumber) {
    aFile = TFileInfo{};
    aFile.aDriveNumber = DriveNumber;
}

void TFiles::Clear(int aDriveNumber, bool) {
    if (OnBeforeCleared) OnBeforeCleared(aDriveNumber);
    std::erase_if(List, [&](const TFile& f) { return f.FileInfo.aDriveNumber == aDriveNumber; });
}
