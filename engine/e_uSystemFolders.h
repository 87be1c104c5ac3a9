// Special folders and paths among the drive list and the found folders.
#pragma once

#include <string>

#include "common/uFunctions.h"

// The folder's path (from the XDG user folders), its caption emptied, and the number of the
// drive-list entry whose device holds the folder (-1 when none).
void GetSystemFolder(int Csidl, std::string& Path, std::string& Caption, int& DriveNumber);
// The first drive-list entry whose device node is the device that holds Path; -1 when none.
int DriveNumberOfPath(const std::string& Path);
// Walks Path's components (the first one, the drive, skipped) down the drive's found
// folders from the root; the file number of the last one.
bool FindFolderByPath(int DriveNumber, const std::string& Path, int& FileNumber);
