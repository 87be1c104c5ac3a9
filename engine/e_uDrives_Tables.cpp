// Partition tables (MBR and extended boot records) and the boot-sector tests.
#include <algorithm>
#include <cstring>
#include <set>

#include "engine/e_uBootSector.h"
#include "engine/e_uDrives.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFAT.h"
#include "engine/e_uNTFS.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uImages.h"
#include "platform/pByteView.h"
#include "platform/pDevices.h"
#include "engine/e_uFailures.h"

namespace {

constexpr size_t kTableOffset = 446;

TPartitionTable DecodeTable(const uint8_t* sector) {
    davensil::ByteView v(sector + kTableOffset, 64);
    TPartitionTable t{};
    for (size_t i = 0; i < 4; ++i) {
        const uint64_t o = i * 16;
        TPartitionTableEntry& e = t[i];
        e.BootIndicator = v.u8(o + 0);
        e.StartingHead = v.u8(o + 1);
        e.StartingCylAndSect = v.u16(o + 2);
        e.SystemIndicator = v.u8(o + 4);
        e.EndingHead = v.u8(o + 5);
        e.EndingCylAndSect = v.u16(o + 6);
        e.StartingSector = v.u32(o + 8);
        e.NumberOfSects = v.u32(o + 12);
    }
    return t;
}

// Can the four entries be a partition table? Each one's boot indicator is 0 or 0x80, used
// or not: a sector of other data (a boot sector written over with random bytes, say) gives
// that for all four about once in 270 million.
bool IsPlausibleTable(const TPartitionTable& t) {
    return std::all_of(t.begin(), t.end(), [](const TPartitionTableEntry& e) {
        return e.BootIndicator == 0x00 || e.BootIndicator == 0x80;
    });
}

struct TTableWalk {
    std::string Drive;
    int BytesPerSector = 512;
    int DriveNumber = -1;
    uint64_t Base = 0;  // sector of the first EBR; links in EBRs count from here
    std::set<uint64_t> Visited;
    int Records = 0;
    bool Stopped = false;  // a loop or the record limit ended the walk
    bool* FirstRead = nullptr;  // set when the first sector (the master boot record) was read

    // One partition sector at absolute sector s into node; false when it cannot be read.
    bool Read(TPartitionNode& node, uint64_t relative) {
        const uint64_t s = relative + Base;
        if (s < relative) return false;  // wrapped
        std::vector<uint8_t> buf(static_cast<size_t>(BytesPerSector));
        const uint32_t got = ReadSectors(Drive, s, 1, buf.data(), BytesPerSector, DriveNumber);
        if (got < 512) return false;
        if (s == 0 && FirstRead) *FirstRead = true;
        node.PartitionTable = DecodeTable(buf.data());
        // A sector that is no partition table names no partitions.
        if (!IsPlausibleTable(node.PartitionTable)) node.PartitionTable = TPartitionTable{};
        ProcessMessages();
        bool answer = true;
        for (size_t i = 0; i < 4; ++i) {
            const TPartitionTableEntry& e = node.PartitionTable[i];
            if (!IsExtendedType(e.SystemIndicator)) continue;
            uint64_t childRelative = e.StartingSector;
            if (Base == 0) {
                Base = e.StartingSector;
                childRelative = 0;
            }
            const uint64_t childSector = childRelative + Base;
            if (e.StartingSector == 0 || Visited.count(childSector) || Records >= kMaxExtendedRecords) {
                Stopped = true;  // a link back into the chain, or a chain too long: not followed
                continue;
            }
            if (!answer) continue;
            Visited.insert(childSector);
            ++Records;
            auto child = std::make_shared<TPartitionNode>();
            node.LogicalDrives[i] = child;
            answer = Read(*child, childRelative);
        }
        return answer;
    }
};

struct TFlatten {
    int DiskNumber;
    int32_t MediaType;
    std::vector<TPartInfo>& Out;
    uint64_t Base = 0;  // B'
    size_t FirstIndex;
    int Depth = 0;

    void Walk(const TPartitionNode& node, uint64_t t) {
        if (++Depth > kMaxExtendedRecords + 1) return;
        for (size_t i = 0; i < 4; ++i) {
            const TPartitionTableEntry& e = node.PartitionTable[i];
            if (e.SystemIndicator == 0) continue;
            if (node.LogicalDrives[i]) {
                uint64_t ebr = 0;
                if (Base == 0) {
                    ebr = uint64_t(e.StartingSector) + t;
                    Base = ebr;
                } else {
                    ebr = uint64_t(e.StartingSector) + Base;
                }
                Walk(*node.LogicalDrives[i], ebr);
                continue;
            }
            if (IsExtendedType(e.SystemIndicator)) continue;  // a link that was not followed
            TPartInfo p;
            p.IsBoot = e.BootIndicator == 0x80;
            p.MediaType = MediaType;
            p.SystemIndicator = e.SystemIndicator;
            p.RelativeSector = uint64_t(e.StartingSector) + t;
            p.SectorCount = e.NumberOfSects;
            p.DriveNumber = DiskNumber;
            p.VolumeNumber = int32_t(Out.size() - FirstIndex);
            Out.push_back(p);
            ProcessMessages();
        }
        --Depth;
    }
};

// The 512 bytes at Start of buf, or an empty view.
davensil::ByteView BootView(std::span<const uint8_t> buf, int64_t Start) {
    if (Start < 0 || uint64_t(Start) > buf.size() || buf.size() - uint64_t(Start) < 512) return {};
    return davensil::ByteView(buf.data() + Start, 512);
}

}  // namespace

bool IsExtendedType(uint8_t Type) { return Type == 0x05 || Type == 0x0F; }

bool ReadPartitionTable(const std::string& Drive, TPartitionNode& Root, int BytesPerSector, int DriveNumber,
                        bool* FirstRead) {
    if (FirstRead) *FirstRead = false;
    try {
        Root = TPartitionNode{};
        TTableWalk walk;
        walk.Drive = Drive;
        walk.BytesPerSector = BytesPerSector >= 512 && BytesPerSector <= 65536 ? BytesPerSector : 512;
        walk.DriveNumber = DriveNumber;
        walk.Visited.insert(0);
        walk.FirstRead = FirstRead;
        return walk.Read(Root, 0);
    } catch (...) {
        NoteCaughtException("partition table of " + Drive);
        return false;
    }
}

void FillPartitions(const TPartitionNode& Root, int DiskNumber, int32_t MediaType, std::vector<TPartInfo>& Out) {
    try {
        TFlatten f{DiskNumber, MediaType, Out, 0, Out.size(), 0};
        f.Walk(Root, 0);
    } catch (...) {
        NoteCaughtException("partitions of disk " + std::to_string(DiskNumber));
    }
}

bool IsPartition(std::span<const uint8_t> buf, int64_t Start) { return bootsector::HasBootShape(BootView(buf, Start)); }

TDriveSystem TDrives::GetSystemByPartitionType(uint8_t Type) {
    switch (Type) {
        case 0x01: case 0x11: return dsFAT12;
        case 0x04: case 0x06: case 0x0E: case 0x14: case 0x16: case 0x1E: return dsFAT16;
        case 0x0B: case 0x0C: case 0x1B: case 0x1C: return dsFAT32;
        case 0x07: return dsNTFS;
        default: return dsUnknown;
    }
}

TDriveSystem TDrives::GetSystemByBootSector(std::span<const uint8_t> buf, int64_t Start) {
    return bootsector::SystemOf(BootView(buf, Start));
}

bool TDrives::IsPartitionWithMFTFile(int aDriveNumber, std::span<const uint8_t> buf, int64_t Start, int64_t SectorNumber) {
    try {
        if (!IsPartition(buf, Start)) return false;
        const davensil::ByteView v = BootView(buf, Start);
        const TDriveSystem s = GetSystemByBootSector(buf, Start);
        if (IsFATSystem(s)) {
            const uint16_t total16 = v.u16(bootsector::kTotalSectors16);
            const uint32_t total32 = v.u32(bootsector::kTotalSectors32);
            const uint8_t fats = v.u8(bootsector::kFATCount);
            return v.u16(bootsector::kReservedSectors) > 0 && fats >= 1 && fats <= 3 &&
                   ((total16 == 0) != (total32 == 0));
        }
        if (s != dsNTFS || IsWrongNumber(aDriveNumber)) return false;
        // SectorNumber counts 512-byte sectors; a cluster holds spc of the volume's own sectors
        // (bytes per sector a multiple of 512, as IsPartition has it).
        const uint64_t mftCluster = v.u64(ntfs::kBootMFTCluster);
        const uint64_t per512 = std::max<uint64_t>(v.u8(ntfs::kBootSectorsPerCluster), 1) *
                                (v.u16(bootsector::kBytesPerSector) / 512);
        if (SectorNumber < 0 || mftCluster > (uint64_t(INT64_MAX) / 2) / per512) return false;
        const TDriveInfo& d = List[size_t(aDriveNumber)];
        const uint64_t sector = uint64_t(d.FirstSector) + uint64_t(SectorNumber) + mftCluster * per512;
        std::vector<uint8_t> rec(512);
        if (ReadSectors(d.Drive, sector, 1, rec.data(), 512, aDriveNumber) < 512) return false;
        return TNTFS::IsMFT(rec, 0);
    } catch (...) {
        NoteCaughtException("boot sector at sector " + std::to_string(SectorNumber));
        return false;
    }
}

void TDrives::GetInfo(int aDriveNumber, bool CanGetFloppy, bool CanGetIfAnalyzed, bool CanFillClustersUsage) {
    if (IsWrongNumber(aDriveNumber)) return;
    if (IsFloppy(aDriveNumber) && !CanGetFloppy) return;
    if (!CanGetIfAnalyzed && List[size_t(aDriveNumber)].BytesPerSector != 0) return;
    // A device that did not answer is not read: the caller would wait on it. Nor is one this
    // user may not read.
    if (List[size_t(aDriveNumber)].NotAnswering || List[size_t(aDriveNumber)].NoAccess) return;
    try {
        TDriveInfo& d = List[size_t(aDriveNumber)];
        // The unit FirstSector counts in: the drive's own sector size, else its disk's.
        int unit = d.BytesPerSector;
        if (unit <= 0) {
            for (const TVolumeInfo& v : PhysicalDrives)
                if (v.Drive == d.Drive && v.DiskGeometry.BytesPerSector > 0) unit = v.DiskGeometry.BytesPerSector;
        }
        if (unit <= 0) {
            davensil::platform::DeviceSize ds;
            unit = QuerySourceSize(d.Drive, ds) && ds.isBlockDevice ? int(ds.sectorSize) : 512;
        }
        if (unit < 512 || unit > 65536) unit = 512;

        if (d.DriveSystem == dsUnknown) {
            std::vector<int64_t> candidates{d.FirstSector, d.FirstSector + 6};
            if (d.SectorsCount > 0) candidates.push_back(d.FirstSector + d.SectorsCount - 1);
            std::vector<uint8_t> buf(static_cast<size_t>(unit));
            const std::string drive = d.Drive;
            const int64_t first = d.FirstSector, sectors = d.SectorsCount;
            for (int64_t s : candidates) {
                if (s < 0) continue;
                if (ReadSectors(drive, uint64_t(s), 1, buf.data(), unit, aDriveNumber) < 512) continue;
                if (IsWrongNumber(aDriveNumber)) return;
                if (!IsPartition(buf, 0)) continue;
                const TDriveSystem system = GetSystemByBootSector(buf, 0);
                // A copy stands for the drive's own boot sector only where the volume keeps
                // it: a FAT32 copy six sectors on, an NTFS copy right after the volume's
                // last sector. The copy at the end of a disk whose last partition is NTFS
                // describes that partition, not the disk.
                const davensil::ByteView v(buf.data(), 512);
                const int64_t offset = s - first;
                if (offset == 6 && system != dsFAT32) continue;
                if (offset > 6 && !(system == dsNTFS && v.u16(11) == unit && int64_t(v.u64(40)) == offset)) continue;
                List[size_t(aDriveNumber)].DriveSystem = system;
                break;
            }
            // A first sector that is no boot sector (zeroed, its mark or its fields damaged)
            // of a FAT32 volume of any sector size: the volume is known by its copy.
            if (!IsWrongNumber(aDriveNumber) && List[size_t(aDriveNumber)].DriveSystem == dsUnknown && first >= 0) {
                const int64_t per512 = unit / 512;
                const int64_t count = sectors > 0 ? sectors * per512 : INT64_MAX / 2;
                if (unit % 512 == 0)
                    List[size_t(aDriveNumber)].DriveSystem = SystemByFAT32Copy(drive, first * per512, count, aDriveNumber);
            }
        }
        TDriveInfo& e = List[size_t(aDriveNumber)];
        // The file-system readers address the drive in its own sectors: give them the unit
        // FirstSector counts in.
        if (e.BytesPerSector == 0 && (e.DriveSystem != dsUnknown)) e.BytesPerSector = unit;
        switch (e.DriveSystem) {
            case dsFAT12: case dsFAT16: case dsFAT32:
                FAT.GetDriveInfo(e);
                break;
            case dsNTFS:
                NTFS.GetDriveInfo(e, CanFillClustersUsage, false);
                break;
            default: break;
        }
        TDriveInfo& f = List[size_t(aDriveNumber)];
        if (f.BytesPerSector == 0 && f.SectorsCount > 0) f.BytesPerSector = unit;
    } catch (...) {
        NoteCaughtException("information of drive " + std::to_string(aDriveNumber));
    }
}

std::string GetPartitionTypeName(uint8_t Type) {
    switch (Type) {
        case 0x00: return "Empty";
        case 0x01: return "FAT12";
        case 0x04: return "FAT16 (< 32 MB)";
        case 0x05: return "Extended";
        case 0x06: return "FAT16";
        case 0x07: return "NTFS";
        case 0x0B: return "FAT32";
        case 0x0C: return "FAT32 (LBA)";
        case 0x0E: return "FAT16 (LBA)";
        case 0x0F: return "Extended (LBA)";
        case 0x11: return "Hidden FAT12";
        case 0x14: return "Hidden FAT16 (< 32 MB)";
        case 0x16: return "Hidden FAT16";
        case 0x17: return "Hidden NTFS";
        case 0x1B: return "Hidden FAT32";
        case 0x1C: return "Hidden FAT32 (LBA)";
        case 0x1E: return "Hidden FAT16 (LBA)";
        case 0x27: return "Recovery";
        case 0x42: return "Dynamic disk";
        case 0x82: return "Linux swap / Solaris";
        case 0x83: return "Linux";
        case 0x85: return "Linux extended";
        case 0x8E: return "Linux LVM";
        case 0xA5: return "FreeBSD";
        case 0xA6: return "OpenBSD";
        case 0xA8: return "Mac OS X";
        case 0xA9: return "NetBSD";
        case 0xAF: return "Mac OS X HFS+";
        case 0xEE: return "GPT protective";
        case 0xEF: return "EFI system";
        case 0xFB: return "VMware VMFS";
        case 0xFD: return "Linux RAID";
        default: return "Unknown";
    }
}
