#include "gui/uLaunchers.h"

#include "common/e_uLanguage.h"
#include "common/uHost.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFailures.h"

TLaunchers& TheLaunchers() {
    static TLaunchers launchers;
    return launchers;
}

TLaunchers& Launchers = TheLaunchers();

namespace {
// A device that did not answer when the drives were listed is not read by a sector tool
// either: the window would wait on it. The user is told why nothing opens.
bool RefusedAsNotAnswering(int DriveNumber) {
    if (Drives.IsWrongNumber(DriveNumber) || !Drives.List[size_t(DriveNumber)].NotAnswering) return false;
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, Fmt(Txt(e_Drives, 35), Drives.List[size_t(DriveNumber)].Caption));
    return true;
}
}  // namespace

bool ShowCreateImage(int DriveNumber) {
    try {
        if (RefusedAsNotAnswering(DriveNumber)) return false;
        return Launchers.CreateImage && Launchers.CreateImage(DriveNumber);
    } catch (...) {
        NoteCaughtException("creating a disk image");
        return false;
    }
}

int ShowFindPartitions(int DriveNumber) {
    try {
        if (RefusedAsNotAnswering(DriveNumber)) return -1;
        return Launchers.FindPartitions ? Launchers.FindPartitions(DriveNumber) : -1;
    } catch (...) {
        NoteCaughtException("finding partitions");
        return -1;
    }
}

int ShowCreateVirtualPartition(int DriveNumber) {
    try {
        if (RefusedAsNotAnswering(DriveNumber)) return -1;
        return Launchers.CreateVirtualPartition ? Launchers.CreateVirtualPartition(DriveNumber) : -1;
    } catch (...) {
        NoteCaughtException("creating a virtual partition");
        return -1;
    }
}

void ShowHexViewer(int DriveNumber, int FileNumber, const std::string& Location) {
    try {
        if (RefusedAsNotAnswering(DriveNumber)) return;
        if (Launchers.HexViewer) Launchers.HexViewer(DriveNumber, FileNumber, Location);
    } catch (...) {
        NoteCaughtException("hex viewer");
    }
}
