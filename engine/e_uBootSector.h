// The first sector of a FAT or NTFS volume: where its parameter block keeps the fields that
// tell the file systems apart, and the one test of which system a sector belongs to, shared
// by the partition search, the FAT reader and the image mounter. Inline: the partition
// search asks it of every sector it reads.
#pragma once

#include <cstdint>

#include "engine/e_uDrives.h"
#include "platform/pByteView.h"

namespace bootsector {

constexpr uint64_t kSize = 512;
constexpr uint64_t kOEMName = 3;             // 8 bytes, "NTFS    " on NTFS
constexpr uint64_t kBytesPerSector = 11;     // u16
constexpr uint64_t kSectorsPerCluster = 13;  // u8
constexpr uint64_t kReservedSectors = 14;    // u16
constexpr uint64_t kFATCount = 16;           // u8
constexpr uint64_t kRootEntries = 17;        // u16
constexpr uint64_t kTotalSectors16 = 19;     // u16
constexpr uint64_t kFATSize16 = 22;          // u16; 0 on FAT32
constexpr uint64_t kTotalSectors32 = 32;     // u32
constexpr uint64_t kNTFSTotalSectors = 40;   // u64
constexpr uint64_t kMark = 510;              // 0x55 0xAA

// NTFS leaves the bytes from the reserved-sector count to the 16-bit total (14 to 20) zero.
constexpr uint64_t kNTFSZeroFirst = 14;
constexpr uint64_t kNTFSZeroLast = 20;

// A FAT volume with this many data clusters or more is FAT16, below it FAT12.
constexpr int64_t kFAT16MinClusters = 4085;

// The sector's shape: the 55 AA mark, a sector size that is a non-zero multiple of 512, and 1
// or an even number of sectors per cluster. False for a view shorter than a sector.
inline bool HasBootShape(const davensil::ByteView& Sector) {
    if (!Sector.has(0, kSize)) return false;
    if (Sector.u8(kMark) != 0x55 || Sector.u8(kMark + 1) != 0xAA) return false;
    const uint16_t bps = Sector.u16(kBytesPerSector);
    if (bps == 0 || bps % 512 != 0) return false;
    const uint8_t spc = Sector.u8(kSectorsPerCluster);
    return spc == 1 || (spc > 0 && spc % 2 == 0);
}

// The volume's total of sectors. A boot sector keeps it in one of its two fields and 0 in the
// other: FAT12 and FAT16 in the 16-bit one whenever it fits, FAT32 (whose 16-bit table size
// is 0) in the 32-bit one. Where both hold a number, one was damaged: the field the system
// keeps it in is taken. (The classification below adds both, as the file-system detection
// does; the FAT reader decides FAT12 or FAT16 again by this total.)
inline int64_t TotalOf(const davensil::ByteView& Sector) {
    const int64_t total16 = Sector.u16(kTotalSectors16), total32 = Sector.u32(kTotalSectors32);
    if (total16 == 0 || total32 == 0) return total16 + total32;
    return Sector.u16(kFATSize16) == 0 ? total32 : total16;
}

// The file system a boot sector describes: NTFS by its seven zero bytes, FAT32 by a zero
// 16-bit FAT size, else FAT12 or FAT16 by the count of data clusters; dsUnknown for a view
// shorter than a sector or a zero sector or cluster size.
inline TDriveSystem SystemOf(const davensil::ByteView& Sector) {
    if (!Sector.has(0, kSize)) return dsUnknown;
    bool ntfs = true;
    for (uint64_t i = kNTFSZeroFirst; i <= kNTFSZeroLast; ++i) ntfs = ntfs && Sector.u8(i) == 0;
    if (ntfs) return dsNTFS;
    const int64_t fatSize = Sector.u16(kFATSize16);
    if (fatSize == 0) return dsFAT32;
    const int64_t spc = Sector.u8(kSectorsPerCluster);
    const int64_t bps = Sector.u16(kBytesPerSector);
    if (spc == 0 || bps == 0) return dsUnknown;
    // A count other than 2 is read as one FAT.
    const int64_t fats = Sector.u8(kFATCount) == 2 ? 2 : 1;
    const int64_t total = int64_t(Sector.u16(kTotalSectors16)) + int64_t(Sector.u32(kTotalSectors32));
    const int64_t rootSectors = (int64_t(Sector.u16(kRootEntries)) * 32 + bps - 1) / bps;
    const int64_t data = total - (int64_t(Sector.u16(kReservedSectors)) + fats * fatSize + rootSectors);
    return data >= kFAT16MinClusters * spc ? dsFAT16 : dsFAT12;
}

}  // namespace bootsector
