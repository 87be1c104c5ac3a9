/*
 * Opens windows through function slots held in one shared object; an empty slot or an exception
 * gives the caller false, -1 or no effect, and no throw gets out.
 */
#include "common/gui/uLaunchers.h"

TLaunchers& TheLaunchers() {
    // Built on the first call, so start-up code in another source file can fill slots through
    // TheLaunchers() even before the reference below is bound.
    static TLaunchers launchers;
    return launchers;
}

TLaunchers& Launchers = TheLaunchers();

bool ShowCreateImage(int DriveNumber) {
    try {
        return Launchers.CreateImage && Launchers.CreateImage(DriveNumber);
    } catch (...) {
        return false;
    }
}

int ShowFindPartitions(int DriveNumber) {
    try {
        return Launchers.FindPartitions ? Launchers.FindPartitions(DriveNumber) : -1;
    } catch (...) {
        return -1;
    }
}

int ShowCreateVirtualPartition(int DriveNumber) {
    try {
        return Launchers.CreateVirtualPartition ? Launchers.CreateVirtualPartition(DriveNumber) : -1;
    } catch (...) {
        return -1;
    }
}

void ShowHexViewer(int DriveNumber, int FileNumber, const std::string& Location) {
    try {
        if (Launchers.HexViewer) Launchers.HexViewer(DriveNumber, FileNumber, Location);
    } catch (...) {
    }
}
