// A drive's FAT geometry and allocation table. Sector numbers are relative to the drive's
// FirstSector.
#pragma once

#include <cstdint>
#include <vector>

struct TFATInfo {
    int32_t SectorsPerCluster = 0;
    int32_t FATCount = 0;
    // FAT32 (boot sector bytes 40-41): the copy the system keeps up to date, and whether it
    // mirrors it to the others. Without mirroring the other copies are stale.
    int32_t ActiveFAT = 0;
    bool Mirrored = true;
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
};
