// A drive's FAT geometry and allocation table. Sector numbers are relative to the drive's
// FirstSector.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TFATInfo {
    int32_t SectorsPerCluster = 0;
    int32_t FATCount = 0;
    // FAT32 (boot sector bytes 40-41): the copy the system keeps up to date, and whether it
    // mirrors it to the others. Without mirroring the other copies are stale.
    int32_t ActiveFAT = 0;
    bool Mirrored = true;
    // The media byte the boot sector names (byte 21); entry 0 of each table copy holds it.
    uint8_t Media = 0;
    uint32_t FATFirstSector = 0;
    uint32_t FATSize = 0;
    uint32_t RootDirFirstSector = 0;
    uint32_t RootDirFirstCluster = 0;
    uint32_t RootDirMaxFiles = 0;
    uint32_t DataFirstSector = 0;
    std::vector<uint32_t> FATTable;
    uint32_t LastSector = 0;
    uint32_t LastCluster = 0;
    std::vector<int64_t> WaitingSectors;
    // The first clusters (sorted) of folders in use whose clusters hold no entries (zeros,
    // or data of another kind): their files cannot be listed. Filled by the analysis.
    std::vector<uint32_t> EmptyFolders;
    // The folders (by first cluster; 0 for the root) that the copy being read ends before,
    // whole or in part (an image or a card copied short), with what it ends before: what
    // they hold past its end cannot be listed. Filled by the analysis.
    std::vector<std::pair<uint32_t, std::string>> CutFolders;
    // The first clusters (sorted) of entries still marked in use whose first cluster every
    // copy of the table gives as free: listed as deleted, their data is read as a file in
    // use whose chain broke at its first cluster. Filled by the analysis.
    std::vector<uint32_t> FreedFirstClusters;
    // The bytes a partition entry larger than the disk gave the volume (its size field
    // damaged): the volume is read as its boot sector describes it. 0 for none.
    int64_t EntryBytes = 0;
};
