// A drive's NTFS geometry, MFT map and bitmaps. Sector numbers are relative to the drive's
// FirstSector. Bit n of a bitmap is bit (n mod 8) of byte (n div 8).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/e_uFileTypes.h"

struct TPartRecMFT {
    int64_t MFTNumber = 0;
    int64_t SectorNumber = 0;
};

// One file whose MFT record number is not known yet.
struct TUnknownFirstClusterFile {
    bool blnFolder = false;
    bool blnDeleted = false;
    int32_t intPrognosis = 3;
    int32_t aDriveNumber = -1;
    int64_t ParentCluster = 0;
    int64_t FirstCluster = 0;
    int64_t FirstSector = -1;
    int64_t aSize = 0;
    int64_t DataStartingSector = -1;
    std::string strName;
    TAtributes Atributes;
    TFirstClusterInfo FirstClusterInfo = fciNormal;
    TTimeStamp TimeStamp;
};

// One run of a non-resident attribute: Length clusters from VCN Vcn stored at cluster Lcn
// (-1 = sparse).
struct TNTFSRun {
    int64_t Vcn = 0;
    int64_t Lcn = -1;
    int64_t Length = 0;
};

struct TNTFSInfo {
    int32_t SectorsPerCluster = 0;
    int32_t MFTRecordSize = 1024;
    int64_t MFTFirstSector = 0;
    // Where $MFTMirr begins (boot sector bytes 56-63): the copies of records 0-3 that stand in
    // for the MFT's own when those cannot be read. 0 when not known.
    int64_t MFTMirrFirstSector = 0;
    std::vector<int64_t> MFTStructure;
    std::vector<TPartRecMFT> PartRecMFTStructure;
    std::vector<uint8_t> MFTUsage;
    std::vector<uint8_t> ClustersUsage;
    bool IsMFTStructureFilled = false;
    bool IsClustersUsageFilled = false;
    std::vector<TUnknownFirstClusterFile> UnknownFirstClusterFiles;
    bool SystemDataFolderAdded = false;
    bool CanBeTruncated = true;
    int64_t LastMFTNumber = -1;
    // The runs of $MFT itself, built with the map: a record that lies across two runs (when
    // clusters are smaller than records) is read through them. Not kept in analysis files;
    // without them every record is read as one piece from its map entry.
    std::vector<TNTFSRun> MFTRuns;
    // The runs of the unnamed data of the deleted files the analysis found in the MFT, by
    // record number (sorted by it once the analysis ended whole: DeletedRunsKnown). Not kept
    // in analysis files: without them the records are read when the runs are needed.
    struct TDeletedRun {
        int64_t Record = 0;
        TNTFSRun Run;
    };
    std::vector<TDeletedRun> DeletedRuns;
    bool DeletedRunsKnown = false;
};
