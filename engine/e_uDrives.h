// The drive list: everything that can be analysed. A drive's number is its index in List.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/e_uFATInfo.h"
#include "engine/e_uNTFSInfo.h"

struct TFailureReport;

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

// The least unallocated space of a disk that is listed as a drive of its own.
inline constexpr int64_t kMinUnallocatedBytes = 4 * 1024 * 1024;

inline bool IsFATSystem(TDriveSystem s) { return s == dsFAT12 || s == dsFAT16 || s == dsFAT32; }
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
    // The file name the descriptor gives an extent file that is not there (its sectors read
    // as zeros and count as unread); empty for an extent that is there.
    std::string Missing;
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
    // The kernel name ("sdb1"; "sdb" for a disk); "sdb:5" for a partition found only in the
    // disk's tables (its position in the table walk, from 1); "sdb:free0" for an unallocated
    // area; "$n" for found partitions; the image name for images.
    std::string DriveLetter;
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
    // Its last analysis was stopped before its end (Analysed stays aiPartial, with what it
    // found so far): the window says so, and opening the drive again analyses it. Kept for
    // this run of the program only.
    bool AnalyseStopped = false;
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
    // Where the volume is mounted (first mount point); empty when it is not mounted.
    std::string MountPoint;
    // The device did not answer when the drives were listed (a slow or failing disk): it is
    // shown as not answering, nothing is read of it, and a later listing fills it in.
    bool NotAnswering = false;
    // This user may not read the device (not root, not in the group "disk"): it is shown as
    // such with how to get access, nothing is read of it, and opening it says so.
    bool NoAccess = false;
    // What told the medium in the device from another when it was listed (serial number,
    // the file a loop device reads, a digest of its first sector): a listing that finds
    // another medium in the same device lists another drive.
    std::string Medium;
    // A name no listing of the system gives (a mounted image's partition or unallocated area,
    // a virtual partition, a partition found by the search) is made of the drive texts: entry
    // NameText (0: the name is not made so) with NameNumber and, for a found partition, its
    // start and size in bytes. A change of language makes it again (TDrives::MadeName).
    int32_t NameText = 0;
    int32_t NameNumber = 0;
    int64_t NameStart = 0, NameSize = 0;
};

// 512-byte sectors per sector of a drive (1 when its sector size is not a multiple of 512):
// the partition-recovery scan counts 512-byte sectors, a volume it found counts in its own.
inline int64_t Units512Of(int64_t BytesPerSector) {
    return BytesPerSector >= 512 && BytesPerSector % 512 == 0 ? BytesPerSector / 512 : 1;
}
inline int64_t Units512Of(const TDriveInfo& d) { return Units512Of(d.BytesPerSector); }

// ---------------------------------------------------------------------------
// Partition tables (MBR and the chain of extended boot records).

// One 16-byte entry of a partition sector (offset 446 + 16 * i), as stored.
struct TPartitionTableEntry {
    uint8_t BootIndicator = 0;        // 0: 0x80 = bootable
    uint8_t StartingHead = 0;         // 1
    uint16_t StartingCylAndSect = 0;  // 2
    uint8_t SystemIndicator = 0;      // 4: partition type; 0 = unused
    uint8_t EndingHead = 0;           // 5
    uint16_t EndingCylAndSect = 0;    // 6
    uint32_t StartingSector = 0;      // 8: relative, see ReadPartitionTable
    uint32_t NumberOfSects = 0;       // 12
};
using TPartitionTable = std::array<TPartitionTableEntry, 4>;

// A node of a disk's table tree: the table of one partition sector and, for every entry that
// is an extended partition, the node read for it.
struct TPartitionNode {
    TPartitionTable PartitionTable{};
    std::array<std::shared_ptr<TPartitionNode>, 4> LogicalDrives;
};

// One enumerated physical disk with its table tree.
struct TVolumeInfo : TPartitionNode {
    int32_t PhysicalDriveNumber = 0;  // index of the disk in the device table
    TDiskGeometry DiskGeometry;
    std::string Drive;       // the disk's device node (or image file in fixture mode)
    std::string KernelName;  // "sdb"
    std::string Model;
    std::string Serial;
    bool Readable = false;
    bool NotAnswering = false;  // did not answer when listed: its table is not read
    bool NoAccess = false;      // this user may not read it: its table is not read
    std::string Medium;         // TDriveInfo::Medium of what is read through it
};

// One partition found in the partition tables. Sectors are the disk's logical sectors.
struct TPartInfo {
    bool IsBoot = false;
    int32_t MediaType = 0;
    int32_t SystemIndicator = 0;
    uint64_t RelativeSector = 0;  // absolute first sector on the disk
    uint64_t SectorCount = 0;
    int32_t DriveNumber = 0;      // the disk number
    int32_t VolumeNumber = 0;     // position among the partitions of its disk, in walk order
};

// Media codes of TDiskGeometry::MediaType.
constexpr int32_t kMediaRemovable = 11;
constexpr int32_t kMediaFixed = 12;

// Is a partition type an extended partition (0x05, 0x0F), whose boot record the table walk follows.
bool IsExtendedType(uint8_t Type);

// Most extended boot records followed on one disk; a chain that loops or runs longer ends here.
constexpr int kMaxExtendedRecords = 256;

// Reads the partition sector at sector 0 of Drive and the chain of extended boot records
// below it into Root. Sectors are BytesPerSector long (the table is in the first 512 bytes).
// False when the first sector, or an extended boot record, cannot be read; FirstRead (when
// given) tells whether the first sector was: Root then holds what the records that were read
// name. Every EBR is read once: a link back to one already read, or a chain longer than
// kMaxExtendedRecords, ends the walk there.
bool ReadPartitionTable(const std::string& Drive, TPartitionNode& Root, int BytesPerSector = 512,
                        int DriveNumber = -1, bool* FirstRead = nullptr);
// Flattens a table tree into partitions with absolute first sectors, in table order
// (logical partitions where their extended entry stands). VolumeNumber counts from 0.
void FillPartitions(const TPartitionNode& Root, int DiskNumber, int32_t MediaType, std::vector<TPartInfo>& Out);

// Is the 512 bytes at Start of buf a boot sector (55 AA, bytes per sector a multiple of
// 512, sectors per cluster 1 or even).
bool IsPartition(std::span<const uint8_t> buf, int64_t Start);

using TDriveEvent = std::function<void(int Number)>;

// Partition-recovery state of the drive list: the scanned drive, the volumes the list
// already knows on it, the partitions met in the scan that are not sub-drives yet.
struct TPartRecInfo {
    int32_t MainDrive = -1;
    std::vector<int32_t> Volumes;
    std::vector<TDriveInfo> FoundDrives;
    TDriveSystem DefaultFATSystem = dsFAT32;
    bool LastNTFSFileIsSystem = false;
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

    // Hooks filled by the main window.
    // Folder model: remove the tree's group node (-6 found, -7 mounted) when it has no children.
    static inline std::function<void(int GroupNumber)> OnDeleteRootGroupNode;
    // The folder of a library (-1 Desktop ... -5 Videos); unset: the XDG user folders.
    static inline std::function<std::string(int Number)> OnGetLibraryPath;

    // ---- List management
    int Add(const TDriveInfo& aDrive, bool CanAddToTreeView = true);
    // Refused (false) while an analysis, recovery or search runs.
    bool Delete(int Number);
    void Clear();
    static void ClearInfo(TDriveInfo& aDrive);
    int Count() const { return static_cast<int>(List.size()); }
    bool IsWrongNumber(int64_t aDriveNumber) const {
        return List.empty() || aDriveNumber < 0 || aDriveNumber >= static_cast<int64_t>(List.size());
    }
    void ClearFound();
    bool CloseVirtuals(std::vector<int> DriveNumbers);
    bool UnmountImages(std::vector<int> DriveNumbers);
    // Names every drive as a fresh start in the current language names it.
    void UpdateLanguage();
    // D's name made of the drive texts of the current language (see TDriveInfo::NameText);
    // empty when D's name is not made so. A partition or area of a mounted image carries the
    // image's name in brackets.
    std::string MadeName(const TDriveInfo& D) const;

    // ---- Queries by kind
    bool IsFloppy(int n) const;
    bool IsVolume(int n) const;
    bool IsPhysical(int n) const;
    bool IsRemovable(int n) const;
    bool IsFound(int n) const;
    bool IsDeleted(int n) const;
    bool IsMounted(int n) const;
    bool IsVirtual(int n) const;
    bool IsVMware(int n) const;
    bool IsReally(int n) const;
    bool IsSubDrive(int n) const;
    bool HasSubDrives(int n) const;
    bool IsParentDriveForSubDrive(int ParentDrive, int SubDrive) const;
    bool IsTheSameDrive(int aDriveNumber1, int aDriveNumber2, bool IncludeSubDrives) const;
    bool CanBeAnalysed(int n) const;
    bool IsEmpty(int n) const;
    static bool IsLibrary(int n) { return n < 0; }

    // ---- Information about one drive
    void GetInfo(int aDriveNumber, bool CanGetFloppy, bool CanGetIfAnalyzed, bool CanFillClustersUsage);
    int64_t GetSize(int aDriveNumber, bool CanGetFloppy);
    // The size as far as the drive's record knows it, 0 when it does not (for what a window
    // shows: the drive is neither read nor opened).
    int64_t KnownSize(int aDriveNumber) const;
    int64_t GetFreeSize(int aDriveNumber, bool CanGetFloppy);
    // Free bytes of the file system holding sDrive (a mount point or a path in it).
    static bool GetFreeSize(const std::string& sDrive, int64_t& aSize);
    // Bytes of a drive from byte offset iStart (relative to the drive). At most
    // kMaxDriveDataSize bytes and never past the drive's end; zeros where the read failed.
    std::vector<uint8_t> GetDriveData(int aDriveNumber, int64_t iStart, int64_t iSize);
    static constexpr int64_t kMaxDriveDataSize = 64 << 20;
    // The same bytes straight into Buffer (which holds iSize bytes), without a copy of its
    // own; returns how many were placed (GetDriveData's length), 0 when none. Unreadable,
    // when given (iSize bytes, cleared here), gets 1 for each placed byte of a sector that
    // could not be read: its zero is no data.
    int64_t ReadDriveData(int aDriveNumber, int64_t iStart, int64_t iSize, uint8_t* Buffer,
                          uint8_t* Unreadable = nullptr);
    std::string GetDriveTypeCaption(int aDriveNumber) const;
    // A device that did not answer when the drives were listed is not read: the window would
    // wait on it. True (the user told so) for such a drive.
    bool RefusedAsNotAnswering(int aDriveNumber) const;
    // How a user who may not read the drive's device gets access ("" when the user may): an
    // ordinary user as root or through the group "disk"; root, refused by the system itself,
    // where the system sets it.
    std::string NoAccessHint(int aDriveNumber) const;
    std::string GetSystemNameBySystem(int aDriveNumber, bool CanGetUnknown) const;
    std::string GetVolumeName(int aDriveNumber) const;
    // The label of the file system on a device node or image file; empty on failure.
    static std::string GetVolumeName(const std::string& Drive);
    // The file system of a device node or image file as the system's prober names it.
    static TDriveSystem GetSystem(const std::string& Drive);
    // The file system of a prober's type and version ("vfat", "FAT32"); dsUnknown for others.
    static TDriveSystem SystemByFsType(const std::string& Type, const std::string& Version);
    int GetAnalysedCount() const;
    bool IsDiskIn(int aDriveNumber, bool CanShowMessages);
    bool GetParentPhysicalDriveNumber(int VolumeNumber, int& ParentDriveNumber) const;
    std::vector<int> GetPhysicalDriveVolumes(int PhysicalDriveNumber, bool CanGetSubDrives) const;
    // The drive that holds a path (the volume with the longest mount point that contains
    // it); -1 when none.
    int GetDriveNumberByPath(const std::string& Path) const;

    // ---- Folder index
    void AddParentCluster(int aDriveNumber, int64_t Number, int64_t FileIndex);
    void DeleteParentCluster(int aDriveNumber, int64_t Number, int64_t FileIndex);
    void ClearParentClusters(int aDriveNumber);
    std::vector<int64_t> GetParentClusters(int aDriveNumber, int64_t Number) const;
    // The files of Number without a copy: nullptr when Number is not indexed on the drive.
    const std::vector<int64_t>* FindParentClusterFiles(int aDriveNumber, int64_t Number) const;
    std::vector<int64_t> GetFoundPosParentClusters(int aDriveNumber) const;
    // After the found-file list dropped or moved entries: oldToNew[old] is the new number,
    // -1 for a dropped entry. Every drive's index and recycle-bin numbers follow in one pass.
    void RenumberFileNumbers(const std::vector<int>& oldToNew);
    void MoveParentClusters(int64_t aFileNumber, int64_t Count);
    void MergeParentClusters(int SourceNumber, int DestNumber);
    // Position of Number in a sorted index: true and its index, or false and where to insert it.
    static bool FindParentCluster(const TParentClusters& Index, int64_t Number, size_t& Position);

    // ---- Recycle-bin numbers
    void SetRecycleBinFileNumber(int aDriveNumber, int FileNumber);
    bool IsRecycleBinFileNumber(int aDriveNumber, int FileNumber) const;
    void MoveRecycleBinFileNumbers(int64_t aFileNumber, int64_t Count);

    // ---- Libraries (-1 Desktop, -2 Documents, -3 Music, -4 Pictures, -5 Videos)
    TDriveLibrary GetLibrary(int aDriveNumber) const;
    static std::string GetLibraryName(int aDriveNumber);
    static std::string GetLibraryType(int aDriveNumber);
    int GetLibraryDrive(int aDriveNumber) const;

    // ---- Enumeration
    // Clears and rebuilds the list: kernel volumes (read through their disk), partitions
    // found only in the partition tables, unallocated areas of 4 MiB or more, physical
    // disks, then the libraries; OnAdded fires for every entry at the end.
    void Fill();
    // Adds the drives that appeared since the last enumeration (the owner calls it when a
    // davensil::platform::DeviceMonitor reports an arrival). OnBeforeFill, when set, must run
    // GetVolumes on the list it is given; unset, DeviceInserted runs it itself.
    void DeviceInserted();
    // Lists the devices anew and brings the list up to date with them (Refresh): a device
    // that appeared is added, one that went away is removed with everything read through it,
    // and one that now answers is filled in where it stands; the drives that stay keep their
    // entries. Nothing changes while an analysis, recovery or search runs (false then).
    bool Rescan();
    // Whether the medium in the device of drive Number is still the one the drive was
    // listed with (Medium): read now on a thread of its own, at most as long as the listing
    // waits for a device (WhileWaiting called meanwhile). Unknown when no medium is told
    // for the drive (an image file) or its device does not answer.
    enum class TMediumState { Unknown, Same, Changed };
    TMediumState MediumNow(int Number, const std::function<void()>& WhileWaiting = {}) const;
    // The same told without reading a sector (pMediumIdentity.h): a new disk sequence number
    // (a card taken out and put in, the same or another), a loop device that reads another
    // file, or the file written anew; cheap enough to ask before and after each read of a
    // found file. Unknown when nothing tells it (an image file, a kernel without sequence
    // numbers).
    TMediumState QuickMediumNow(int Number) const;
    // The medium now in the device of drive Number, for a drive whose results are made
    // anew from it; empty when it cannot be told.
    std::string CurrentMedium(int Number, const std::function<void()>& WhileWaiting = {}) const;
    // Fired on the engine's thread when a saving or a reuse of results found a drive whose
    // medium changed since it was listed: the owner lists the drives anew as soon as the
    // list is free, which drops what was found on the old medium.
    static inline std::function<void()> OnMediumChangeFound;
    void GetVolumes();
    void FillVolumes(bool CanAddToTreeView);
    void FillLogicalDrives(bool CanAddToTreeView);
    void FillMBRPartitions(bool CanAddToTreeView);
    void FillUnallocatedSpaces(bool CanAddToTreeView);
    void FillPhysicalDrives(bool CanAddToTreeView);
    void FillLibraries();
    // Disk number and 0-based partition index of a volume by kernel name; false when unknown.
    bool GetVolumeDiskNumber(const std::string& Drive, int& DiskNumber, int& PartitionIndex) const;
    const std::vector<TVolumeInfo>& PhysicalDriveList() const { return PhysicalDrives; }
    const std::vector<TPartInfo>& VolumeList() const { return Volumes; }

    // ---- Partition types and boot sectors
    static TDriveSystem GetSystemByPartitionType(uint8_t Type);
    static TDriveSystem GetSystemByBootSector(std::span<const uint8_t> buf, int64_t Start);
    bool IsPartitionWithMFTFile(int aDriveNumber, std::span<const uint8_t> buf, int64_t Start, int64_t SectorNumber);

    // Identity of a drive: byte offset of its first sector inside Drive.
    int64_t FirstByte(int aDriveNumber) const;
    // The sectors of BytesPerSector bytes that what holds the drive (device, image file,
    // decompressed image or VMware disk) really has from the drive's FirstSector on; -1
    // when that cannot be told. Sizes read from boot sectors or analysis files are
    // trusted only up to it.
    int64_t HeldSectors(const TDriveInfo& d, int BytesPerSector) const;

    // Disk images, virtual partitions and VMware disks
    // (e_uDrives_Images.cpp, e_uDrives_VMware.cpp; formats in e_uImages.h).
    enum class TImageSaveStatus {
        Saved,         // the whole range is in the file
        Stopped,       // CanSave was cleared: the file holds the blocks read before the stop (none: no file)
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
    // What reading a drive reads, never to be written by a saving: its file or device, the
    // extent files of a VMware disk, the file a loop device (or a partition of one) stands on.
    std::vector<std::string> SourceFiles(int aDriveNumber) const;
    // Adds an image file (plain or compressed .dsk, raw dump, partition image, .vmdk) as a drive.
    bool Mount(const std::string& FileName);
    // Adds a drive that is a sector range of another drive; the new number, -1 when refused.
    // The range must lie inside what the source holds, when that is known; MayEndPastSource:
    // a partition of the source's own table, which a source copied short (an image or a card
    // that ends a little early) may end before, is read up to the source's end, as a bare
    // volume cut short is; it must still begin inside.
    int CreateVirtual(int aDriveNumber, int64_t aFirstSector, int64_t SectorsCount, bool MayEndPastSource = false);
    // The partitions of a whole-disk image's table become mounted partitions on it
    // ("Partition n (image)"), each with the file system found at its start, analysed like
    // any volume and unmounted with the image, then its unallocated areas; the number of
    // partitions added.
    int AddImagePartitions(int aDriveNumber);
    // Why a partition of a disk (a drive that cannot be analysed) is not read, in the
    // interface language: it holds an exFAT volume, or no FAT or NTFS volume; Carve names
    // what finds its files. Empty for a drive that can be analysed.
    std::string UnreadVolumeText(int aDriveNumber, const std::string& Carve);
    // The same for every partition of the disk aDriveNumber lies on, beside it, that is
    // listed and cannot be analysed.
    std::vector<std::string> UnreadVolumesBeside(int aDriveNumber, const std::string& Carve);
    // Why no FAT or NTFS file system was found on a drive, and what to do, in the interface
    // language: its disk's partition table is empty or a GPT (Search, the partition search,
    // finds its volumes), or it holds an exFAT volume, which is not read (Carve, the search
    // by contents, finds its files). Otherwise, with Generic, that none was found at the
    // start or where the table points (Search searches every sector); without it, empty.
    std::string NoFileSystemText(int aDriveNumber, const std::string& Search, const std::string& Carve, bool Generic);
    // The unallocated areas of 4 MiB and more of a whole-disk image of Total sectors, between
    // and around what is listed on it ("Unallocated Space k (image)"), as sub-drives that
    // go with the image.
    void AddImageUnallocatedAreas(int aDriveNumber, int64_t Total);
    // Writes the 24 header bytes of a compressed image and a zeroed size table.
    static bool WriteImageHeader(int hFile, int64_t TotalLength);
    // A file's size from its directory entry; -1 when it cannot be found.
    static int64_t GetFileSizeByName(const std::string& Path);
    // Adds the extents of a .vmdk to VMwares; Size gets the disk's size in bytes.
    bool AddVMwareInfo(const std::string& Drive, int64_t& Size);
    void DeleteVMwareInfo(const std::string& Drive);
    int32_t VirtualPartitionsCount = 0;  // running number of virtual-partition captions
    std::string ImageError;              // why the last Mount, Save or VMware load failed (for the log)
    // The last VMware load failed because an extent file cannot be opened or holds fewer
    // sectors than its descriptor gives it, or the last Mount found another program's image
    // format it does not read (a dynamic VHD, say): the disk cannot be read, whatever the
    // reason said.
    bool ImageUnreadable = false;

private:
    std::vector<TVolumeInfo> PhysicalDrives;
    std::vector<TPartInfo> Volumes;
    // Kernel volumes of the last GetVolumes (platform device table), with their disk number.
    struct TKernelVolume {
        std::string KernelName, Node, Label, FsType, FsVersion;
        std::vector<std::string> MountPoints;
        int32_t DiskNumber = -1;     // -1: a stand-alone volume (device mapper, md, image)
        int32_t PartitionIndex = -1;
        uint64_t Start512 = 0, Size512 = 0;
        uint32_t SectorSize = 512;
        bool Removable = false;
        bool NotAnswering = false;
        bool NoAccess = false;
        std::string Medium;
    };
    std::vector<TKernelVolume> KernelVolumes;
    // Marks what is read through a device that stopped answering while it was listed.
    void MarkSilent();

    void DeleteOne(int Number);

    // ---------------------------------------------------------------------------------
    // Partition search and partition-recovery sub-drives
    // (e_uDrives_Search.cpp, e_uDrives_PartRec.cpp). Sector numbers of the search and of
    // the partition-recovery scan count 512-byte sectors.
public:
    // Searches sectors aFirstSector .. aFirstSector + SectorsCount - 1 of the drive string of
    // a disk, an image or a VMware disk for lost FAT and NTFS partitions of Systems (a set
    // of 1 << TDriveSystem): a quick pass, then, after a question, every sector. Clear
    // CanSearch to stop.
    void Find(int aDriveNumber, int64_t aFirstSector, int64_t SectorsCount, TDriveSystems Systems);
    // What a search could not read, for the user: "N places could not be read, ...: sectors
    // 2048-2303: Input/output error; ..."; empty when every read went through.
    static std::string SearchFailuresText(const TFailureReport& Failures);
    // The quick pass; true when it accepted at least one partition. With Boundaries it also
    // tests the track (63-sector) and 1 MiB boundaries that no accepted partition covers,
    // where partitioning tools start partitions: what a wiped disk's table held.
    bool QuickFind(int aDriveNumber, TDriveSystems Systems, int64_t aFirstSector, int64_t SectorsCount,
                   bool Boundaries = false);
    // The FAT and NTFS partitions of a disk, an image or a VMware disk whose partition table
    // cannot be read (whole), found as the quick pass finds them and not added to the list:
    // first sector and sector count in 512-byte sectors, a partition type for the system, in
    // disk order. The track and 1 MiB boundaries are tested only within 16 MiB after the
    // start of the disk, after each of Seeds and after the end of each volume found or
    // Known (what the part of the table that was read names, not found again), so that the
    // reads grow with the number of volumes, not with the disk's size; the failure report
    // is told so. A FAT32 volume whose first sector cannot be read is found by the copy of
    // its boot sector. Nothing the list holds is touched.
    std::vector<TPartInfo> SearchPartitionsWithoutTable(int aDriveNumber, const std::vector<TPartInfo>& Known = {},
                                                        const std::vector<int64_t>& Seeds = {});
    // The partitions of a whole-disk image or a VMware disk: those its table names; where
    // the table cannot be read whole (its first sector or an extended boot record is bad),
    // what the records read name and the volumes SearchPartitionsWithoutTable finds around them.
    std::vector<TPartInfo> ImagePartitions(int aDriveNumber);
    // The 512-byte sectors from Sector on (at most Limit) of the drive string Drive that a
    // VMware disk holds in no extent file: a zero extent, grains never written, sectors past
    // a sparse extent's capacity. They read as zeros, so a scan passes over them unread. 0
    // when Sector is held by a file (or a missing one) or Drive is no VMware disk.
    int64_t KnownZeroSectors(const std::string& Drive, int64_t Sector, int64_t Limit) const;
    // Decides on the boot sector at Start of buf, sector SectorNumber of the searched drive:
    // adds it as a found partition (or meets a listed one) and fires OnFound; FoundSize gets
    // the sectors from SectorNumber to the partition's end.
    bool AddFoundPartition(std::span<const uint8_t> buf, int64_t Start, int aDriveNumber, int64_t SectorNumber,
                           TDriveSystems Systems, int64_t& FoundSize);

    // Partition recovery. Nothing in the program turns it on (PartRecMode); the scan is
    // PartRecAnalyseDrive.
    void PartRecClearInfo(int aDriveNumber);
    // Each answers the new sub-drive's number, -1 when none was added.
    int PartRecAddSubdrive(int ParentDriveNumber);
    int PartRecAddFATSubdrive(int ParentDriveNumber);
    int PartRecAddNTFSSubdrive(int ParentDriveNumber);
    void PartRecCheckForNewPartition(std::span<const uint8_t> buf, int64_t Start, int aDriveNumber, int64_t SectorNumber);
    void PartRecApplyFoundDriveInfoToDrive(int aDriveNumber, int FoundDriveInfoNumber);
    // Gives the partition of FoundDrives that starts at Found's first sector with Found's
    // system to an empty sub-drive of aDriveNumber of that system (or a new one); the
    // sub-drive's number, -1 when none.
    int PartRecApplyFoundDrive(int aDriveNumber, const TDriveInfo& Found);
    void PartRecCheckSubDrivesForEnd(int64_t SectorNumber, bool DeleteNTFSTruncated);
    void PartRecDoAfterAnalyse(int aDriveNumber);
    void PartRecDeleteSubdrives(int aDriveNumber);
    int PartRecGetSubDrivesCount();
    // BytesPerSector: the sector size the boot sector names; its backup lies six of those on.
    bool PartRecIsBackupBootSector(int aDriveNumber, int64_t SectorNumber, int64_t BytesPerSector = 512);
    bool PartRecIsSingleSubDriveWhole(int aDriveNumber);
    void PartRecMergeSubDrive(int aDriveNumber, int SubDriveNumber);

private:
    // One quick pass of QuickFind (e_uDrives_Search.cpp).
    class TQuickPass;
    // Sectors the search reads at once.
    int64_t SearchStep(int aDriveNumber) const;
    // One sector of the search: a boot sector that passes the search's test, or the copy
    // of an NTFS boot sector whose first sector is lost.
    bool SearchBootSector(std::span<const uint8_t> buf, int64_t Start, int aDriveNumber, int64_t SectorNumber,
                          TDriveSystems Systems, int64_t& FoundSize);
    // While set, the partitions the search accepts go here instead of into the list.
    std::vector<TPartInfo>* FoundCollector = nullptr;
    int PartRecFindEmptySubDrive(int aDriveNumber, TDriveSystem System) const;
    void PartRecFinishSubDrive(int SubDriveNumber);
    // A volume is known to begin at Absolute (512-byte sectors from the start of the device):
    // a volume found only by its folders that began before it ends there.
    void PartRecEndLostVolumesAt(int aDriveNumber, int64_t Absolute);
};

extern TDrives Drives;

// While one lives (a saving), the first read of a found file of each drive checks first that
// the medium in the drive's device is the one the drive was listed with (a few sectors per
// drive, read aside, bounded as the listing's reads are): a drive whose card was swapped, or
// whose loop device now reads another file or the file written anew, gives no bytes, and
// each of its files fails with MediumChangedText as its cause, never counted saved with the
// new medium's bytes. When the last one ends after such a find, OnMediumChangeFound fires.
class TMediumWatch {
public:
    TMediumWatch();
    ~TMediumWatch();
    TMediumWatch(const TMediumWatch&) = delete;
    TMediumWatch& operator=(const TMediumWatch&) = delete;
    // False when a watch lives and drive Number's medium changed (checked once per drive).
    static bool MediumStillIn(int Number);
    // A read found a drive's medium changed otherwise (ReadFileData's check before and after
    // each read): the drives are listed anew when the last watch ends, as after such a find.
    static void NoteChangeFound();
};
// Why a file of drive Number, whose medium changed, was not read (the drive named by its caption).
std::string MediumChangedText(int Number);
// Where a failure notes a medium changed under a read (its Why is MediumChangedText).
inline constexpr const char* kMediumChangedWhere = "medium changed";

// Name of a partition type byte, for the sector tools and the properties ("FAT32 (LBA)").
std::string GetPartitionTypeName(uint8_t Type);
