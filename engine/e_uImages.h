// Disk images of the program's own format (.dsk) and VMware virtual disks (.vmdk): their
// on-disk layouts and the pure parsers behind TDrives::Save, TDrives::Mount and
// TDrives::AddVMwareInfo. Everything read here comes from a file the user picked and is
// treated as hostile: every count and offset is checked against the file's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/e_uDrives.h"

// ---------------------------------------------------------------------------
// .dsk, compressed form (all numbers little-endian):
//   0   8  "DSK FILE"
//   8   8  L: length of the saved range in bytes
//   16  8  N: number of 64 KiB blocks, ceil(L / 65536)
//   24  2N size table: bytes stored for block k, 0xFFFF = stored uncompressed
//   24+2N  the stored blocks, one after another
// A plain .dsk is the sectors of the range and nothing else.
inline constexpr char kDskSignature[9] = "DSK FILE";
inline constexpr int64_t kDskHeaderSize = 24;
inline constexpr int64_t kDskBlockSize = 65536;
inline constexpr uint16_t kDskStoredBlock = 0xFFFF;
inline constexpr int kImageSectorSize = 512;  // images always count 512-byte sectors

// The name an image is saved under: everything from the last "." of the file name on is
// replaced by ".dsk" when that dot is not the name's first character; else ".dsk" is appended.
std::string ImageFileName(const std::string& FileName);

// Checks the 24 header bytes of a compressed image against the file size. Fills the range
// length L and the block count N; false (and Error) when they cannot be right.
bool ParseImageHeader(const uint8_t* Header, int64_t FileSize, int64_t& Length, int64_t& Blocks,
                      std::string& Error);

// Builds TDiskImage::Table from the N two-byte size fields: entry 0 is 24 + 2N, each next
// entry follows the stored bytes of the block before; a block stored uncompressed has its
// position negated. False when a block would lie past the end of the file.
bool BuildImageTable(const uint8_t* SizeFields, int64_t Blocks, int64_t Length, int64_t FileSize,
                     std::vector<int64_t>& Table, std::string& Error);

// Boot-sector test for an image's first sector: the 55 AA signature, a sector size that is
// a multiple of 512, 1 or an even number of sectors per cluster, and a BPB that is sane for
// FAT (reserved sectors, 1 to 3 FATs, a total) or NTFS ("NTFS" name, a total).
bool IsImageBootSector(const uint8_t* Sector);
// File system of a sector that passes IsImageBootSector (FAT12/FAT16 by the cluster count).
TDriveSystem ImageBootSectorSystem(const uint8_t* Sector);
// The file system of a volume at sector First (512-byte sectors) of Drive, Count sectors long,
// whose first sector cannot be read or is no boot sector: a FAT32 volume is known by the copy
// of its boot sector six of its own sectors on, which must name the sector size it is found
// with (as a bare volume is); its reader then reads the copy. dsUnknown when no copy is found.
TDriveSystem SystemByFAT32Copy(const std::string& Drive, int64_t First, int64_t Count, int DriveNumber);

// ---------------------------------------------------------------------------
// Disk images of other programs that hold the disk's sectors in blocks of their own: read as
// plain bytes they would look like a small disk holding next to nothing. Each is known by
// its own signature:
//   VHD: a 512-byte footer at the end ("conectix" at 0, the disk type big-endian at 60:
//        2 fixed, 3 dynamic, 4 differencing); dynamic and differencing disks have a copy of
//        it at offset 0. Some writers leave the footer 511 bytes long.
//   VHDX: "vhdxfile" at offset 0.
//   VDI: a text "<<< ... >>>" at offset 0, the signature 0xBEDA107F little-endian at 0x40.
//   QCOW and QCOW2 (QEMU): "QFI\xfb" at 0, the version big-endian at 4 (1 QCOW, 2 and 3
//        QCOW2), the backing file's offset big-endian at 8 and its name's length at 16:
//        an overlay names the disk it holds the changes to.
//   QED (QEMU): "QED\0" at 0, the features little-endian at 16 (bit 0: a backing file).
//   Parallels expanding disk: "WithoutFreeSpace" or "WithouFreSpacExt" at 0.
//   Bochs growing, undoable and volatile disks: "Bochs Virtual HD Image" at 0.
//   cloop compressed image: the shell script "#!/bin/sh\n#V2.0 Format\nmodprobe cloop" at 0.
// A fixed VHD is the disk's sectors followed by its footer: it is read as a raw image.
enum class TForeignImage {
    None,
    DynamicVhd,
    DifferencingVhd,
    Vhdx,
    Vdi,
    Qcow,
    Qcow2,
    Qcow2Overlay,
    Qed,
    QedOverlay,
    Parallels,
    Bochs,
    Cloop
};
// The kind of image whose first bytes are Head (HeadSize of them) and whose last bytes are
// Tail (TailSize of them, up to 512; none when not known).
TForeignImage ForeignImageKind(const uint8_t* Head, size_t HeadSize, const uint8_t* Tail, size_t TailSize);

// ---------------------------------------------------------------------------
// VMware hosted sparse extent header ("KDMV"), little-endian:
//   0 magic, 4 version, 8 flags, 12 capacity (sectors), 20 grainSize (sectors),
//   28 descriptorOffset, 36 descriptorSize, 44 numGTEsPerGT, 48 rgdOffset,
//   56 gdOffset (sectors), 64 overHead, 72 uncleanShutdown, 77 compressAlgorithm.
struct TVMwareSparseHeader {
    uint32_t Version = 0;
    uint32_t Flags = 0;
    uint64_t Capacity = 0;
    uint64_t GrainSize = 0;
    uint32_t NumGTEsPerGT = 0;
    uint64_t GdOffset = 0;
    uint16_t CompressAlgorithm = 0;
};
inline constexpr int64_t kVMwareDescriptorLimit = 102400;  // smaller files are descriptor texts

// Parses and checks the first 512 bytes of a sparse extent of FileSize bytes: the magic, a
// grain size that is a power of two, a sane grain-table length, a grain directory inside
// the file, no compressed grains. False (and Error) otherwise.
bool ParseVMwareSparseHeader(const uint8_t* Header, size_t Size, int64_t FileSize, TVMwareSparseHeader& Out,
                             std::string& Error);

// One extent line of a descriptor: RW 4192256 SPARSE "disk-s001.vmdk" [offset].
struct TVMwareExtentLine {
    std::string Access;
    int64_t SectorsCount = 0;
    std::string Type;      // SPARSE, FLAT, VMFS, ZERO, ...
    std::string FileName;  // as written, without the quotes
    int64_t Offset = 0;    // flat extents: the first sector used in the file
};
// The extent lines of a descriptor text: the lines after the first one that holds
// "Extent description", up to the first empty line. Lines without a quoted name that is
// not empty (a zero extent written without one, as it names no file, excepted) or without a
// number as size are skipped.
std::vector<TVMwareExtentLine> ParseVMwareDescriptor(const std::string& Text);

// Resolves an extent file named in a descriptor inside the descriptor's folder. Refuses
// absolute names, ".." components and symbolic links that lead out of the folder; the
// result is the canonical path. Missing is set (and true returned) when no file exists.
bool ResolveExtentPath(const std::string& Folder, const std::string& Name, std::string& Resolved, bool& Missing,
                       std::string& Error);

// Appends the runs of Count grain-table entries that describe the grains from FirstGrain
// on: a run starts where an entry does not continue the one before it by GrainSize
// sectors. Previous carries the last entry from one table to the next (0 at the start).
void AppendGrainRuns(std::vector<TVMwareGrain>& Runs, uint64_t& Previous, uint64_t FirstGrain,
                     const uint32_t* Entries, size_t Count, int64_t GrainSize);

// Loads the grain map of one sparse extent from its file. False (and Error) when its
// grain directory or a grain table or grain lies outside the file.
bool LoadGrainTable(TVMwareFile& File, int64_t GrainSize, std::string& Error);

// Loads the maps of every sparse extent of the VMware disk of a drive; nothing when the
// drive is not a mounted VMware disk. False when a map could not be loaded.
bool FillVMwareStructure(int aDriveNumber);
