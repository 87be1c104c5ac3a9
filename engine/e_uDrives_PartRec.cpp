// Partition recovery: a whole disk is scanned sector by sector and what is found is sorted
// into sub-drives, entries of the drive list that stand for the partitions recognised inside
// the disk. This file keeps the sub-drives, the partitions met during the scan and their
// names. The scan counts 512-byte sectors; a sub-drive or a found volume counts in the
// volume's own sectors once its boot sector was read.
#include <algorithm>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "platform/pByteView.h"
#include "engine/e_uFailures.h"

namespace {

// Unit of the scan: sector numbers passed to these methods count from the start of the scanned
// disk in steps of this size, whatever the disk's or the volume's own sector size.
constexpr int64_t kScanSector = 512;
// 10 MiB, or 20480 scan sectors. A boot sector that claims 20479 sectors is ignored, one that
// claims 20480 is accepted.
constexpr int64_t kMinPartitionBytes = 10LL * 1024 * 1024;


// Start of a drive in 512-byte sectors, so that disks, sub-drives and found volumes with different
// sector sizes can be compared. A volume of 4096-byte sectors with FirstSector 256 starts at 256 *
// 8 = 2048.
int64_t FirstOf(const TDriveInfo& d) { return d.FirstSector * Units512Of(d); }
// Length in the same unit as FirstOf; the sum of the two is the first sector after the drive.
int64_t CountOf(const TDriveInfo& d) { return d.SectorsCount * Units512Of(d); }

}  // namespace

// Resets the scan's records and ties the FAT reader to them. MainDrive is stored before the number
// is checked, so after a wrong number the later steps that start from MainDrive find no disk and
// stop early.
void TDrives::PartRecClearInfo(int aDriveNumber) {
    try {
        PartRecInfo.MainDrive = aDriveNumber;
        PartRecInfo.Volumes.clear();
        PartRecInfo.FoundDrives.clear();
        PartRecInfo.LastNTFSFileIsSystem = false;
        PartRecInfo.DefaultFATSystem = dsFAT32;
        if (IsWrongNumber(aDriveNumber)) return;
        // These volumes serve as landmarks: PartRecCheckForNewPartition compares their starts with
        // the sector being scanned.
        for (int v : GetPhysicalDriveVolumes(aDriveNumber, false)) PartRecInfo.Volumes.push_back(v);
        if (IsFloppy(aDriveNumber)) {
            PartRecInfo.DefaultFATSystem = dsFAT12;
        } else {
            const TDriveInfo& d = List[size_t(aDriveNumber)];
            // The disk's size picks the FAT type assumed before a boot sector is seen. Exactly 2
            // GiB (4194304 scan sectors) still gives FAT16, one sector more gives FAT32, and an
            // unknown size of 0 gives FAT32 too.
            const int64_t size = CountOf(d) * kScanSector;
            PartRecInfo.DefaultFATSystem = size == 0 || size > 2LL * 1024 * 1024 * 1024 ? dsFAT32 : dsFAT16;
        }
        // The FAT side asks for the partitions of this scan and hands back the one a
        // directory belongs to.
        FAT.OnPartRecGetFoundDrives = [this]() { return PartRecInfo.FoundDrives; };
        // The reader works on a copy of the found partitions, whose positions can go stale, so it
        // hands back the whole record and PartRecApplyFoundDrive looks it up again by start and
        // file system.
        FAT.OnPartRecApplyToSubDrive = [this](int drive, const TDriveInfo& found) {
            return PartRecApplyFoundDrive(drive, found);
        };
    } catch (...) {
        NoteCaughtException("partition recovery: clearing its records");
    }
}

// Adds a sub-drive that at first spans the whole parent; a known volume or a boot sector narrows
// it later. Returns its number in the drive list, or -1 on failure.
int TDrives::PartRecAddSubdrive(int ParentDriveNumber) {
    try {
        if (IsWrongNumber(ParentDriveNumber)) return -1;
        const TDriveInfo& p = List[size_t(ParentDriveNumber)];
        TDriveInfo d;
        ClearInfo(d);
        // The caption is numbered from 0 by the sub-drives the parent has at this moment.
        // PartRecDoAfterAnalyse replaces it for the FAT and NTFS sub-drives that remain.
        d.Caption = Fmt(Txt(e_Drives, 20), int(p.SubDrives.size()));
        d.Drive = p.Drive;
        d.DriveLetter = p.DriveLetter;
        d.DriveIcon = p.DriveIcon;
        // The range is converted to 512-byte sectors because the sub-drive gets BytesPerSector 512
        // below. Copying the parent's own counts would shrink the range eightfold on a disk of
        // 4096-byte sectors.
        d.FirstSector = FirstOf(p);
        d.SectorsCount = CountOf(p);
        switch (p.DriveType) {
            case dtFixedDisk: d.DriveType = dtFixedVolume; break;
            case dtRemovableDisk: d.DriveType = dtRemovableVolume; break;
            // A VMware disk is an image of a whole disk as well.
            case dtDiskImage: case dtVMware: d.DriveType = dtPartitionImage; break;
            default: d.DriveType = p.DriveType; break;
        }
        d.BytesPerSector = 512;
        d.DefaultBytesPerSector = 512;
        d.DeepAnalysed = aiPartial;
        d.DefaultFirstSector = d.FirstSector;
        d.DefaultSectorsCount = d.SectorsCount;
        d.DefaultSectorsPerCluster = p.DefaultSectorsPerCluster;
        d.IsSubDrive = true;
        // The parent learns the number before the entry exists, on the expectation that Add puts
        // it at the end of the list. Add can move List in memory, so p must not be used after it.
        const int n = Count();
        List[size_t(ParentDriveNumber)].SubDrives.push_back(n);
        const int added = Add(d, true);
        if (added != n) {
            // The entry did not get the expected number: the parent's reference is taken back, or
            // it would point to a different drive.
            if (!IsWrongNumber(ParentDriveNumber)) std::erase(List[size_t(ParentDriveNumber)].SubDrives, n);
            return -1;
        }
        return n;
    } catch (...) {
        NoteCaughtException("partition recovery: adding a found partition");
        return -1;
    }
}

// Gives the new sub-drive the FAT type assumed from the disk's size. If a boot sector is applied
// later, PartRecApplyFoundDriveInfoToDrive overwrites it with the real type.
int TDrives::PartRecAddFATSubdrive(int ParentDriveNumber) {
    try {
        const int n = PartRecAddSubdrive(ParentDriveNumber);
        if (IsWrongNumber(n)) return -1;
        List[size_t(n)].DriveSystem = List[size_t(n)].DefaultSystem = PartRecInfo.DefaultFATSystem;
        Files.DoBeforeAnalyse(n);
        return n;
    } catch (...) {
        NoteCaughtException("partition recovery: adding a found FAT partition");
        return -1;
    }
}

// As for FAT, but the NTFS reader is prepared as well, before the file list. The file system is
// set ahead of both calls.
int TDrives::PartRecAddNTFSSubdrive(int ParentDriveNumber) {
    try {
        const int n = PartRecAddSubdrive(ParentDriveNumber);
        if (IsWrongNumber(n)) return -1;
        List[size_t(n)].DriveSystem = List[size_t(n)].DefaultSystem = dsNTFS;
        NTFS.DoBeforeAnalyse(n);
        Files.DoBeforeAnalyse(n);
        return n;
    } catch (...) {
        NoteCaughtException("partition recovery: adding a found NTFS partition");
        return -1;
    }
}

// Returns the first sub-drive without files whose file system is exactly System, or -1. FAT types
// do not stand in for one another: an empty FAT32 sub-drive is not offered for a FAT16 volume.
int TDrives::PartRecFindEmptySubDrive(int aDriveNumber, TDriveSystem System) const {
    if (IsWrongNumber(aDriveNumber)) return -1;
    for (int s : List[size_t(aDriveNumber)].SubDrives)
        if (!IsWrongNumber(s) && List[size_t(s)].DriveSystem == System && IsEmpty(s)) return s;
    return -1;
}

// FAT32 keeps a copy of its boot sector in sector 6, which would otherwise look like a second
// volume. With the disk at 0 and a volume at 2048, the copy is met at 2054, or at 2096 if the
// volume has 4096-byte sectors (6 * 8 = 48).
bool TDrives::PartRecIsBackupBootSector(int aDriveNumber, int64_t SectorNumber, int64_t BytesPerSector) {
    try {
        if (IsWrongNumber(aDriveNumber)) return false;
        // Six of the volume's own sectors before, counted in 512-byte sectors.
        const int64_t at = FirstOf(List[size_t(aDriveNumber)]) + SectorNumber - 6 * Units512Of(BytesPerSector);
        // Both lists are needed: a volume leaves FoundDrives as soon as it is applied to a
        // sub-drive, and from then on its start is known from the sub-drive alone.
        for (int s : List[size_t(aDriveNumber)].SubDrives)
            if (!IsWrongNumber(s) && FirstOf(List[size_t(s)]) == at) return true;
        for (const TDriveInfo& f : PartRecInfo.FoundDrives)
            if (FirstOf(f) == at) return true;
    } catch (...) {
        NoteCaughtException("partition recovery: backup boot sector at " + std::to_string(SectorNumber));
    }
    // An exception ends here too, so the sector is then treated as a boot sector in its own right.
    return false;
}

// A volume known just from its folders has no reliable end, so the start of the next volume
// becomes its end. Absolute counts 512-byte sectors in the same way as FirstOf, not from the start
// of the scanned disk.
void TDrives::PartRecEndLostVolumesAt(int aDriveNumber, int64_t Absolute) {
    if (IsWrongNumber(aDriveNumber)) return;
    for (int s : List[size_t(aDriveNumber)].SubDrives) {
        if (IsWrongNumber(s)) continue;
        TDriveInfo& d = List[size_t(s)];
        // Found by its folders: its cluster size was learnt from them, no boot sector was read.
        if (!d.CanBeAnalysed || !IsFATSystem(d.DriveSystem) || d.FATInfo.SectorsPerCluster <= 0 || d.FATInfo.FATCount > 0)
            continue;
        // Both comparisons are strict: a volume that starts at Absolute is not cut to nothing, and
        // one that ends there already stays as it is. A volume at 2048 with 100000 sectors, cut at
        // 50048, keeps 48000.
        if (FirstOf(d) < Absolute && FirstOf(d) + CountOf(d) > Absolute)
            d.SectorsCount = d.DefaultSectorsCount = (Absolute - FirstOf(d)) / Units512Of(d);
    }
}

// Looks at one scanned sector, found at offset Start in buf, in two independent steps: does a
// known volume start here, and is this a boot sector? The second step merely records the volume; a
// sub-drive receives it later through PartRecApplyFoundDrive.
void TDrives::PartRecCheckForNewPartition(std::span<const uint8_t> buf, int64_t Start, int aDriveNumber,
                                          int64_t SectorNumber) {
    try {
        // The whole sector must lie in buf, since the boot sector fields below are read from it.
        // Start is tested for a negative value before the cast, which would turn it into a huge
        // number.
        if (IsWrongNumber(aDriveNumber) || Start < 0 || uint64_t(Start) + kScanSector > buf.size()) return;
        const bool wantFAT = PartRecAnalyseInfo.Has(atFAT);
        const bool wantNTFS = PartRecAnalyseInfo.Has(atNTFS);
        // Values are taken here instead of a reference to the disk, because adding sub-drives
        // below can move List.
        const int64_t diskFirst = FirstOf(List[size_t(aDriveNumber)]);
        const int64_t diskCount = CountOf(List[size_t(aDriveNumber)]);
        const int64_t absolute = diskFirst + SectorNumber;

        // 1. A volume the list knows starts here: empty sub-drives take its range.
        if (SectorNumber != 0) {
            // Sector 0 is excluded: a volume that starts with the disk needs no new range, as
            // fresh sub-drives begin there anyway.
            bool known = false;
            for (int v : PartRecInfo.Volumes)
                if (!IsWrongNumber(v) && FirstOf(List[size_t(v)]) == absolute) known = true;
            if (known) {
                // Done before the new ranges are set, so that it acts on the volumes that came
                // before this one.
                PartRecEndLostVolumesAt(aDriveNumber, absolute);
                std::vector<int> subs;
                if (wantFAT) {
                    // An empty sub-drive is reused before one is added, so known volumes in which
                    // nothing is found do not pile up sub-drives.
                    int f = PartRecFindEmptySubDrive(aDriveNumber, PartRecInfo.DefaultFATSystem);
                    if (f < 0) f = PartRecAddFATSubdrive(aDriveNumber);
                    if (f >= 0) subs.push_back(f);
                }
                if (wantNTFS) {
                    int n = PartRecFindEmptySubDrive(aDriveNumber, dsNTFS);
                    if (n < 0) n = PartRecAddNTFSSubdrive(aDriveNumber);
                    if (n >= 0) subs.push_back(n);
                }
                // The file system is not known yet, so the FAT and the NTFS sub-drive can take the
                // same range. Whichever stays empty is removed by PartRecDoAfterAnalyse.
                for (int s : subs) {
                    if (IsWrongNumber(s)) continue;
                    TDriveInfo& d = List[size_t(s)];
                    d.FirstSector = d.DefaultFirstSector = absolute;
                    // The volume's end is not known here either, so the range runs to the end of
                    // the disk: on a disk of 1000000 sectors, a start at 2048 leaves 997952.
                    d.SectorsCount = d.DefaultSectorsCount = std::max<int64_t>(0, diskCount - SectorNumber);
                }
            }
        }

        // 2. A boot sector: a partition met in the scan.
        if (!IsPartition(buf, Start)) return;
        const davensil::ByteView v(buf.data() + Start, size_t(kScanSector));
        const TDriveSystem system = GetSystemByBootSector(buf, Start);
        TDriveInfo rec;
        ClearInfo(rec);
        rec.Drive = List[size_t(aDriveNumber)].Drive;
        rec.FirstSector = absolute;
        rec.DriveSystem = system;
        // FAT and NTFS keep these two fields at the same offsets; the total sector count is at
        // different ones and is read per file system below.
        const int64_t bps = v.u16(11);
        const int64_t spc = v.u8(13);
        uint64_t total = 0;
        if (IsFATSystem(system)) {
            if (!wantFAT) return;
            const uint64_t t16 = v.u16(19), t32 = v.u32(32);
            // FAT stores its total in either the 16-bit or the 32-bit field and leaves the other
            // 0. Both zero or both set means this is no usable boot sector; otherwise the sum is
            // the one that is set.
            if ((t16 == 0) == (t32 == 0)) return;
            total = t16 + t32;
        } else if (system == dsNTFS) {
            if (!wantNTFS) return;
            total = v.u64(40);
        } else {
            return;
        }
        // The limit on total keeps total * bps below the 64-bit maximum for sectors of up to 4096
        // bytes.
        if (bps == 0 || spc == 0 || total > uint64_t(INT64_MAX / 4096)) return;
        // Converts the volume's own sectors to scan sectors: 262144 sectors of 4096 bytes become
        // 2097152.
        const int64_t size = int64_t(total) * bps / kScanSector;
        // The volume must also end within the disk; ending exactly at the disk's last sector is
        // accepted.
        if (size * kScanSector < kMinPartitionBytes || SectorNumber + size > diskCount) return;
        rec.SectorsCount = size;
        // The scan counts 512-byte sectors; the file-system readers scale a volume of larger
        // sectors to them.
        rec.BytesPerSector = int32_t(kScanSector);
        if (IsFATSystem(system)) {
            if (PartRecIsBackupBootSector(aDriveNumber, SectorNumber, bps)) return;
            if (!FAT.GetDriveInfo(rec)) return;
            PartRecInfo.FoundDrives.push_back(rec);
        } else {
            NTFS.GetDriveInfo(rec, false, true);
            PartRecInfo.FoundDrives.push_back(rec);
            // The system records met before (the end of another volume's MFT or its mirror)
            // are no run this volume's MFT continues: its first system record may start it.
            PartRecInfo.LastNTFSFileIsSystem = false;
        }
        // Reached just for an accepted volume, so a rejected sector never shortens a volume found
        // by its folders.
        PartRecEndLostVolumesAt(aDriveNumber, absolute);
    } catch (...) {
        NoteCaughtException("partition recovery: new partition at sector " + std::to_string(SectorNumber));
    }
}

// Moves a found record into a sub-drive: file system, names and geometry come from the record,
// while the results of the scan stay with the sub-drive.
void TDrives::PartRecApplyFoundDriveInfoToDrive(int aDriveNumber, int FoundDriveInfoNumber) {
    try {
        if (IsWrongNumber(aDriveNumber) || FoundDriveInfoNumber < 0 ||
            size_t(FoundDriveInfoNumber) >= PartRecInfo.FoundDrives.size())
            return;
        // Copied because the record is erased next. Positions after it drop by one, so an index
        // into FoundDrives must not be kept across this call.
        const TDriveInfo f = PartRecInfo.FoundDrives[size_t(FoundDriveInfoNumber)];
        PartRecInfo.FoundDrives.erase(PartRecInfo.FoundDrives.begin() + FoundDriveInfoNumber);
        TDriveInfo& d = List[size_t(aDriveNumber)];
        d.VolumeName = f.VolumeName;
        d.Serial = f.Serial;
        d.DriveSystem = f.DriveSystem;
        d.DefaultSystem = f.DriveSystem;
        d.FATInfo = f.FATInfo;
        // The geometry of the found volume; what the scan gathered for the sub-drive stays.
        TNTFSInfo n = f.NTFSInfo;
        // These have to be taken out of d before its NTFSInfo is replaced as a whole, or the
        // records gathered so far would be lost.
        n.PartRecMFTStructure = std::move(d.NTFSInfo.PartRecMFTStructure);
        n.UnknownFirstClusterFiles = std::move(d.NTFSInfo.UnknownFirstClusterFiles);
        n.LastMFTNumber = d.NTFSInfo.LastMFTNumber;
        n.SystemDataFolderAdded = d.NTFSInfo.SystemDataFolderAdded;
        n.CanBeTruncated = d.NTFSInfo.CanBeTruncated;
        d.NTFSInfo = std::move(n);
        // Must be set before the unit is computed, because Units512Of(d) depends on it.
        d.BytesPerSector = f.BytesPerSector > 0 ? f.BytesPerSector : 512;
        // The scan counts 512-byte sectors: the volume's range is kept in those.
        const int64_t unit = Units512Of(d);
        // The start is brought to 512-byte sectors and then to the volume's own: 2048 becomes 256
        // with 4096-byte sectors, and FirstOf gives 2048 again.
        d.FirstSector = FirstOf(f) / unit;
        d.SectorsCount = CountOf(f) / unit;
        d.DefaultFirstSector = d.FirstSector;
        d.DefaultSectorsCount = d.SectorsCount;
        d.DefaultBytesPerSector = d.BytesPerSector;
        d.DefaultSectorsPerCluster = f.FATInfo.SectorsPerCluster > 0 ? f.FATInfo.SectorsPerCluster
                                                                       : f.NTFSInfo.SectorsPerCluster;
        // Opens the sub-drive for PartRecCheckSubDrivesForEnd, which skips those without this flag
        // and clears it once the scan has passed their end.
        d.CanBeAnalysed = true;
    } catch (...) {
        NoteCaughtException("partition recovery: applying a found partition");
    }
}

// Ties a found volume to a sub-drive and returns the sub-drive's number. Returns -1 if no record
// matches, which is also the case when the volume was applied before, as its record is then gone.
int TDrives::PartRecApplyFoundDrive(int aDriveNumber, const TDriveInfo& Found) {
    try {
        if (IsWrongNumber(aDriveNumber)) return -1;
        int index = -1;
        // Searched from the back, so the newest record wins if the same start was recorded twice.
        for (size_t i = PartRecInfo.FoundDrives.size(); i-- > 0;) {
            const TDriveInfo& f = PartRecInfo.FoundDrives[i];
            if (f.DriveSystem == Found.DriveSystem && FirstOf(f) == FirstOf(Found)) {
                index = int(i);
                break;
            }
        }
        if (index < 0) return -1;
        int sub = PartRecFindEmptySubDrive(aDriveNumber, Found.DriveSystem);
        // A FAT sub-drive added here may carry the assumed FAT type for a moment; applying the
        // record sets the right one.
        if (sub < 0) sub = IsFATSystem(Found.DriveSystem) ? PartRecAddFATSubdrive(aDriveNumber) : PartRecAddNTFSSubdrive(aDriveNumber);
        if (IsWrongNumber(sub)) return -1;
        PartRecApplyFoundDriveInfoToDrive(sub, index);
        return sub;
    } catch (...) {
        NoteCaughtException("partition recovery: applying a found partition");
        return -1;
    }
}

// Closes the sub-drives the scan has left behind, then adds a new one for each wanted file system
// that has none open.
void TDrives::PartRecCheckSubDrivesForEnd(int64_t SectorNumber, bool DeleteNTFSTruncated) {
    try {
        const int main = PartRecInfo.MainDrive;
        if (IsWrongNumber(main)) return;
        const int64_t at = FirstOf(List[size_t(main)]) + SectorNumber;
        const std::vector<int32_t> subs = List[size_t(main)].SubDrives;
        bool openFAT = false, openNTFS = false;
        for (size_t k = subs.size(); k-- > 0;) {
            const int s = subs[k];
            if (IsWrongNumber(s)) continue;
            TDriveInfo& d = List[size_t(s)];
            if (!d.CanBeAnalysed) continue;
            // With DeleteNTFSTruncated set, an NTFS sub-drive marked as truncatable closes
            // wherever it ends. Otherwise a sub-drive closes once its end lies before the scan
            // position: one that ends at 50048 is still open at 50048 and closes at 50049.
            if (DeleteNTFSTruncated && d.DriveSystem == dsNTFS && d.NTFSInfo.CanBeTruncated)
                d.CanBeAnalysed = false;
            else if (FirstOf(d) + CountOf(d) < at)
                d.CanBeAnalysed = false;
            if (d.CanBeAnalysed) {
                openFAT = openFAT || IsFATSystem(d.DriveSystem);
                openNTFS = openNTFS || d.DriveSystem == dsNTFS;
            }
        }
        // Adding waits until the loop is over, because a growing List would leave d dangling
        // inside it.
        if (PartRecAnalyseInfo.Has(atFAT) && !openFAT) PartRecAddFATSubdrive(main);
        if (PartRecAnalyseInfo.Has(atNTFS) && !openNTFS) PartRecAddNTFSSubdrive(main);
    } catch (...) {
        NoteCaughtException("partition recovery: partitions ending at sector " + std::to_string(SectorNumber));
    }
}

// True if the disk has exactly one sub-drive and it covers the same range with the same file
// system, as on a medium without partitions.
bool TDrives::PartRecIsSingleSubDriveWhole(int aDriveNumber) {
    if (IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = List[size_t(aDriveNumber)];
    if (d.SubDrives.size() != 1 || IsWrongNumber(d.SubDrives[0])) return false;
    const TDriveInfo& s = List[size_t(d.SubDrives[0])];
    // The lengths may differ by up to 1024 sectors of 512 bytes, or 512 KiB: 2048000 against
    // 2046976 still counts as the whole drive, 2046975 does not.
    return s.DriveSystem == d.DriveSystem && FirstOf(s) == FirstOf(d) &&
           Units512Of(s) == Units512Of(d) && std::llabs(CountOf(s) - CountOf(d)) <= 1024;
}

// The NTFS part is closed before the file list. The drive list may differ afterwards, so callers
// check the number again.
void TDrives::PartRecFinishSubDrive(int SubDriveNumber) {
    if (IsWrongNumber(SubDriveNumber)) return;
    if (List[size_t(SubDriveNumber)].DriveSystem == dsNTFS) NTFS.DoAfterAnalyse(SubDriveNumber);
    Files.DoAfterAnalyse(SubDriveNumber);
}

// Hands everything found on the sub-drive to the disk and deletes the sub-drive. Deletion comes
// last because it shifts the numbers of the drives behind it.
void TDrives::PartRecMergeSubDrive(int aDriveNumber, int SubDriveNumber) {
    try {
        if (IsWrongNumber(aDriveNumber) || IsWrongNumber(SubDriveNumber) || aDriveNumber == SubDriveNumber) return;
        // Entries with ParentCluster -1 keep the sub-drive's number; PartRecGetSubDrivesCount does
        // not count them as found files either.
        for (TFile& f : Files.List)
            if (f.FileInfo.aDriveNumber == SubDriveNumber && f.ParentCluster != -1) f.FileInfo.aDriveNumber = aDriveNumber;
        MergeParentClusters(SubDriveNumber, aDriveNumber);
        // The disk's recycle-bin numbers are replaced, not extended, and stay untouched if the
        // sub-drive has none.
        if (!List[size_t(SubDriveNumber)].RecycleBinFileNumbers.empty())
            List[size_t(aDriveNumber)].RecycleBinFileNumbers = List[size_t(SubDriveNumber)].RecycleBinFileNumbers;
        // The sub-drive's own index now belongs to its disk: it leaves without its files.
        List[size_t(SubDriveNumber)].ParentClusters.clear();
        DeleteOne(SubDriveNumber);
    } catch (...) {
        NoteCaughtException("partition recovery: merging a found partition");
    }
}

// Closes the scan: removes empty sub-drives, then either merges the single one that is the whole
// disk or finishes, sorts and names the rest.
void TDrives::PartRecDoAfterAnalyse(int aDriveNumber) {
    try {
        if (IsWrongNumber(aDriveNumber)) return;
        // 1. Empty sub-drives go, from the last down.
        {
            // A copy, because DeleteOne changes the disk's own list during the loop.
            std::vector<int32_t> subs = List[size_t(aDriveNumber)].SubDrives;
            for (size_t k = subs.size(); k-- > 0;) {
                if (IsWrongNumber(subs[k]) || !IsEmpty(subs[k])) continue;
                const int gone = subs[k];
                DeleteOne(gone);
                // Drives behind a deleted one move down by one, so the numbers still held here
                // must follow. With 5, 6 and 7, deleting 6 turns 7 into 6 and leaves 5; the disk's
                // number is corrected in the same way.
                for (int32_t& s : subs)
                    if (s > gone) --s;
                if (aDriveNumber > gone) --aDriveNumber;
            }
        }
        if (IsWrongNumber(aDriveNumber) || List[size_t(aDriveNumber)].SubDrives.empty()) return;
        // 2. Files whose record number is still unknown.
        NTFS.AddUFCF(aDriveNumber);
        // 3. One sub-drive that is the whole drive merges into it.
        if (PartRecIsSingleSubDriveWhole(aDriveNumber)) {
            // Finished under its own number first, since the merge deletes it.
            const int s = List[size_t(aDriveNumber)].SubDrives[0];
            PartRecFinishSubDrive(s);
            PartRecMergeSubDrive(aDriveNumber, s);
            return;
        }
        // 4. Otherwise each sub-drive is finished and named, in the order of the disk (the
        // scan ties volumes to sub-drives in the order their folders are met).
        std::vector<int32_t>& order = List[size_t(aDriveNumber)].SubDrives;
        std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
            if (IsWrongNumber(a) || IsWrongNumber(b)) return false;
            return FirstOf(List[size_t(a)]) < FirstOf(List[size_t(b)]);
        });
        // The loops below use a copy, so changes to the disk's list while a sub-drive is being
        // finished do not disturb them.
        const std::vector<int32_t> subs = order;
        // Counted ahead of naming, because a single FAT or NTFS partition gets a name without a
        // number, while several are numbered from 0 in disk order, separately for each kind.
        int fatCount = 0, ntfsCount = 0;
        for (int s : subs) {
            if (IsWrongNumber(s)) continue;
            if (IsFATSystem(List[size_t(s)].DriveSystem)) ++fatCount;
            else if (List[size_t(s)].DriveSystem == dsNTFS) ++ntfsCount;
        }
        int fatNumber = 0, ntfsNumber = 0;
        for (int s : subs) {
            if (IsWrongNumber(s)) continue;
            PartRecFinishSubDrive(s);
            // Finishing may have changed the drive list, so the number is checked again and d is
            // taken after it.
            if (IsWrongNumber(s)) continue;
            TDriveInfo& d = List[size_t(s)];
            std::string name;
            if (IsFATSystem(d.DriveSystem))
                name = fatCount == 1 ? Txt(e_Drives, 14) : Fmt(Txt(e_Drives, 21), fatNumber++);
            else if (d.DriveSystem == dsNTFS)
                name = ntfsCount == 1 ? Txt(e_Drives, 15) : Fmt(Txt(e_Drives, 22), ntfsNumber++);
            else
                continue;
            d.DriveLetter = name;
            d.Caption = d.VolumeName.empty() ? name : Fmt("%s (%s)", name, d.VolumeName);
            if (OnPartRecDriveCaptionChanged) OnPartRecDriveCaptionChanged(s, d.Caption);
        }
    } catch (...) {
        NoteCaughtException("partition recovery: closing the found partitions");
    }
}

// Removes the disk's sub-drives from the last down, with the same renumbering as in
// PartRecDoAfterAnalyse. A sub-drive that has sub-drives itself is left in place.
void TDrives::PartRecDeleteSubdrives(int aDriveNumber) {
    try {
        if (IsWrongNumber(aDriveNumber)) return;
        std::vector<int32_t> subs = List[size_t(aDriveNumber)].SubDrives;
        for (size_t k = subs.size(); k-- > 0;) {
            const int s = subs[k];
            if (IsWrongNumber(s) || s == aDriveNumber || HasSubDrives(s)) continue;
            DeleteOne(s);
            for (int32_t& o : subs)
                if (o > s) --o;
            if (aDriveNumber > s) --aDriveNumber;
        }
    } catch (...) {
        NoteCaughtException("partition recovery: removing the found partitions");
    }
}

// Outside a full partition recovery, and on failure, the answer is 1: the drive counts as a single
// one.
int TDrives::PartRecGetSubDrivesCount() {
    try {
        const int main = PartRecInfo.MainDrive;
        if (!IsPartRecFullAnalyse() || IsWrongNumber(main)) return 1;
        // A drive counts when something was found on it: a sub-drive with files, or, when
        // the one volume found was the whole disk and went into it, the disk itself.
        if (List[size_t(main)].SubDrives.empty()) {
            // One regular file on the disk is enough for 1. Files from the deep analysis and
            // entries with ParentCluster -1 do not count, so a disk with just those gives 0.
            for (const TFile& f : Files.List)
                if (f.FileInfo.aDriveNumber == main && !f.FileInfo.aDeepAnalyse && f.ParentCluster != -1) return 1;
            return 0;
        }
        int n = 0;
        // Empty sub-drives can still be in the list before PartRecDoAfterAnalyse has removed them,
        // so they are left out of the count.
        for (int s : List[size_t(main)].SubDrives)
            if (!IsWrongNumber(s) && !IsEmpty(s)) ++n;
        return n;
    } catch (...) {
        NoteCaughtException("partition recovery: counting the found partitions");
        return 1;
    }
}
