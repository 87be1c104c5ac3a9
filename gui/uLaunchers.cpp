/*
 * Holds the single table of launchers and opens the disk tools and the hex viewer through it. Each
 * Show function first asks Drives whether the drive is refused, then calls its slot if one is
 * filled. An exception is noted and ends in the same neutral answer as an empty slot.
 */
#include "gui/uLaunchers.h"

#include "engine/e_uDrives.h"
#include "engine/e_uFailures.h"

TLaunchers& TheLaunchers() {
    static TLaunchers launchers;
    return launchers;
}

TLaunchers& Launchers = TheLaunchers();

bool ShowCreateImage(int DriveNumber) {
    try {
        if (Drives.RefusedAsNotAnswering(DriveNumber)) return false;
        // The slot is tested first because calling an empty std::function throws.
        return Launchers.CreateImage && Launchers.CreateImage(DriveNumber);
    } catch (...) {
        NoteCaughtException("creating a disk image");
        return false;
    }
}

int ShowFindPartitions(int DriveNumber) {
    try {
        if (Drives.RefusedAsNotAnswering(DriveNumber)) return -1;
        return Launchers.FindPartitions ? Launchers.FindPartitions(DriveNumber) : -1;
    } catch (...) {
        NoteCaughtException("finding partitions");
        return -1;
    }
}

int ShowCreateVirtualPartition(int DriveNumber) {
    try {
        if (Drives.RefusedAsNotAnswering(DriveNumber)) return -1;
        return Launchers.CreateVirtualPartition ? Launchers.CreateVirtualPartition(DriveNumber) : -1;
    } catch (...) {
        NoteCaughtException("creating a virtual partition");
        return -1;
    }
}

void ShowHexViewer(int DriveNumber, int FileNumber, const std::string& Location) {
    try {
        if (Drives.RefusedAsNotAnswering(DriveNumber)) return;
        if (Launchers.HexViewer) Launchers.HexViewer(DriveNumber, FileNumber, Location);
    } catch (...) {
        NoteCaughtException("hex viewer");
    }
}
