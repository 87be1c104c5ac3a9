#include "engine/e_uDrives.h"

#include "engine/e_uGeneral.h"

TDrives Drives;

int TDrives::Add(const TDriveInfo& aDrive, bool CanAddToTreeView) {
    List.push_back(aDrive);
    const int n = Count() - 1;
    ProcessMessages();
    if (CanAddToTreeView && OnAdded) OnAdded(n);
    return n;
}

void TDrives::Clear() {
    List.clear();
    CloseDrive();
}

void TDrives::ClearInfo(TDriveInfo& aDrive) { aDrive = TDriveInfo{}; }

void TDrives::Delete(int Number) {
    if (IsWrongNumber(Number)) return;
    if (OnBeforeDeleted) OnBeforeDeleted(Number);
    List.erase(List.begin() + Number);
    CloseDrive();
    if (OnDeleted) OnDeleted(Number);
}

int64_t TDrives::FirstByte(int aDriveNumber) const {
    if (IsWrongNumber(aDriveNumber)) return 0;
    const TDriveInfo& d = List[size_t(aDriveNumber)];
    return d.FirstSector * (d.BytesPerSector > 0 ? d.BytesPerSector : 512);
}
