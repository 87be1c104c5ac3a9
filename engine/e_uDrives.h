// The drive list: everything that can be analysed. A drive's number is its index in List.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/e_uFATInfo.h"
#include "engine/e_uNTFSInfo.h"

// Kinds of drive (TDriveInfo::DriveType).
enum : int32_t {
    dtFloppy = 0,
    dtFixedVolume = 1,
    dtRemovableVolume = 2,
    dtFoundOnFixed = 3,
    dtFoundOnRemovable = 4,
    dtFoundOnImage = 5,
    dtFixedDisk = 6,
    dtRemovableDisk = 7,
    dtDiskImage = 8,
    dtPartitionImage = 9,
    dtVirtualPartition = 10,
    dtVMware = 11,
};

enum TReceivedType : uint8_t { rtUnknown, rtBySystem, rtByMBR, rtBySystemAndMBR, rtByUnallocatedSpace };

enum TDriveSystem : uint8_t {
    dsUnknown, dsFAT12, dsFAT16, dsFAT32, dsNTFS, dsLinux, dsSolaris, dsFreeBSD,
    dsOpenBSD, dsMacOSX, dsNetBSD, dsBSDI, dsEFI, dsVmware
};
using TDriveSystems = uint16_t;  // bit (1 << TDriveSystem)

enum TAnalyseInformation : uint8_t { aiNone, aiPartial, aiFull };

struct TDiskGeometry {
    int64_t Cylinders = 0;
    int32_t MediaType = 0;  // 11 = removable media
    int32_t TracksPerCylinder = 0;
    int32_t SectorsPerTrack = 0;
    int64_t SectorCount = 0;
    int32_t BytesPerSector = 0;
};

// A mounted image of the program's own format. Table holds the file offset of every
// 64 KiB block of image data; a block stored raw has its offset negated.
struct TDiskImage {
    bool Compressed = false;
    int64_t CompressedFileSize = 0;
    std::vector<int64_t> Table;
};

struct TParentClusterInfo {
    int64_t Number = 0;
    std::vector<int64_t> Files;
};
using TParentClusters = std::vector<TParentClusterInfo>;

struct TDriveLibrary {
    int32_t Number = 0;  // -1 .. -5
    int32_t IconIndex = 0;
    std::string strPath;
};

// VMware mapping (filled when a .vmdk is mounted).
struct TVMwareGrain {
    uint32_t Number = 0;    // grain number within the extent
    uint64_t Location = 0;  // sector in the extent file where the grain (run) starts; 0 = unallocated
};
struct TVMwareFile {
    int64_t StartingSector = 0;  // first virtual sector of the extent
    int64_t SectorsCount = 0;
    std::vector<TVMwareGrain> Grains;  // ordered by Number
    std::string strPath;               // the extent file
    bool Flat = false;                 // a flat extent: sector n of the extent is sector Offset + n of the file
    int64_t FlatOffset = 0;
};
struct TVMwareInfo {
    std::string Drive;      // the virtual disk's drive string (the .vmdk path)
    int64_t GrainSize = 0;  // sectors per grain
    std::vector<TVMwareFile> Files;
};

struct TDriveInfo {
    std::string VolumeName;
    std::string Caption;
    std::string Drive;        // what the sector reader opens: a device node or an image file
    std::string DriveLetter;  // the kernel name (sdb1), "$n" for found partitions, the image name
    bool IsSystem = false;
    bool IsBoot = false;
    std::string Serial;
    int32_t DriveType = 0;
    TReceivedType ReceivedType = rtUnknown;
    TDriveSystem DriveSystem = dsUnknown;
    int32_t DriveIcon = 0;
    TFATInfo FATInfo;
    TNTFSInfo NTFSInfo;
    int64_t FirstSector = 0;
    int32_t BytesPerSector = 0;
    int64_t SectorsCount = 0;
    int64_t aFreeSize = 0;
    TAnalyseInformation Analysed = aiNone;
    TAnalyseInformation DeepAnalysed = aiNone;
    TDiskGeometry DiskGeometry;
    TDiskImage DiskImage;
    std::vector<int32_t> RecycleBinFileNumbers;
    TDriveSystem DefaultSystem = dsUnknown;
    int64_t DefaultFirstSector = 0;
    int64_t DefaultBytesPerSector = 0;
    int64_t DefaultSectorsCount = 0;
    int64_t DefaultSectorsPerCluster = 0;
    TParentClusters ParentClusters;
    std::vector<int64_t> FileFirstClusters;
    std::vector<int32_t> SubDrives;
    bool CanBeAnalysed = true;
    bool IsSubDrive = false;
};

using TDriveEvent = std::function<void(int Number)>;

// Partition-recovery state of the drive list.
struct TPartRecInfo {
    int32_t DriveNumber = -1;
    int32_t SubDrivesCount = 0;
};

class TDrives {
public:
    std::vector<TDriveInfo> List;
    int32_t Current = -1;
    bool CanSearch = false;
    bool CanSave = false;
    int32_t FoundCount = 0;
    TPartRecInfo PartRecInfo;
    bool IsUpdating = false;
    std::vector<TDriveLibrary> Libraries;
    std::vector<TVMwareInfo> VMwares;

    std::function<void(TDrives&)> OnBeforeFill;
    TDriveEvent OnAdded;
    TDriveEvent OnBeforeDeleted;
    TDriveEvent OnDeleted;
    TDriveEvent OnFound;
    TDriveEvent OnShowMounted;
    std::function<void(double)> OnFindProgressChanged;
    std::function<void(double)> OnSaveProgressChanged;
    std::function<void(int, const std::string&)> OnPartRecDriveCaptionChanged;

    // List management.
    int Add(const TDriveInfo& aDrive, bool CanAddToTreeView = true);
    void Delete(int Number);
    void Clear();
    static void ClearInfo(TDriveInfo& aDrive);
    int Count() const { return static_cast<int>(List.size()); }
    bool IsWrongNumber(int64_t aDriveNumber) const {
        return List.empty() || aDriveNumber < 0 || aDriveNumber >= static_cast<int64_t>(List.size());
    }

    // Identity of a drive: byte offset of its first sector inside Drive.
    int64_t FirstByte(int aDriveNumber) const;

    // Disk images, virtual partitions and VMware disks
    // (e_uDrives_Images.cpp, e_uDrives_VMware.cpp; formats in e_uImages.h).
    enum class TImageSaveStatus {
        Saved,         // the whole range is in the file
        Stopped,       // CanSave was cleared: the file holds what was written so far
        Declined,      // the file exists and the user did not confirm replacing it
        WrongRange,    // a wrong drive number or a negative range
        TargetIsSource,  // the file would land on the file or device being read
        NoSpace,       // the target's file system has too little free space
        CannotCreate,  // the file could not be created
        WriteFailed,   // a write failed or was short: the partial file was removed
    };
    struct TImageSaveResult {
        TImageSaveStatus Status = TImageSaveStatus::WrongRange;
        std::string FileName;           // the file written, with its ".dsk" extension
        int64_t UnreadableSectors = 0;  // sectors that could not be read and were saved as zeros
        int Error = 0;                  // errno of a failed create or write
    };
    // Saves sectors aFirstSector .. aFirstSector + SectorsCount - 1 (512 bytes each, counted
    // from the drive's FirstSector) to a plain or compressed .dsk.
    TImageSaveResult Save(int aDriveNumber, int64_t aFirstSector, int64_t SectorsCount, const std::string& FileName,
                          bool Compressed);
    // Adds an image file (plain or compressed .dsk, raw dump, partition image, .vmdk) as a drive.
    bool Mount(const std::string& FileName);
    // Adds a drive that is a sector range of another drive; the new number, -1 when refused.
    int CreateVirtual(int aDriveNumber, int64_t aFirstSector, int64_t SectorsCount);
    // Writes the 24 header bytes of a compressed image and a zeroed size table.
    static bool WriteImageHeader(int hFile, int64_t TotalLength);
    // A file's size from its directory entry; -1 when it cannot be found.
    static int64_t GetFileSizeByName(const std::string& Path);
    // Adds the extents of a .vmdk to VMwares; Size gets the disk's size in bytes.
    bool AddVMwareInfo(const std::string& Drive, int64_t& Size);
    void DeleteVMwareInfo(const std::string& Drive);
    int32_t VirtualPartitionsCount = 0;  // running number of virtual-partition captions
    std::string ImageError;              // why the last Mount, Save or VMware load failed (for the log)
};

extern TDrives Drives;
