// The partition-recovery scan of a whole disk: every 512-byte sector goes to the test for
// new partitions, to the carver when asked, and to the FAT and NTFS parsers of each open
// sub-drive. Reached only through AnalyseDrive in partition-recovery full mode, which
// nothing in the program turns on.
#include <algorithm>
#include <vector>

#include "engine/e_uAllFS.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFAT.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "engine/e_uFailures.h"

namespace {

constexpr int kScanSector = 512;

// Whether an absolute 512-byte sector lies in a FAT volume whose layout is known (a sub-drive
// other than Except, or a volume whose boot sector was met) or in an NTFS volume met in the scan.
bool InKnownVolume(int aDriveNumber, int Except, int64_t Absolute) {
    const auto inside = [Absolute](const TDriveInfo& d) {
        const int64_t unit = Units512Of(d);
        return Absolute >= d.FirstSector * unit && Absolute < (d.FirstSector + d.SectorsCount) * unit;
    };
    for (int s : Drives.List[size_t(aDriveNumber)].SubDrives) {
        if (s == Except || Drives.IsWrongNumber(s)) continue;
        const TDriveInfo& d = Drives.List[size_t(s)];
        if (IsFATSystem(d.DriveSystem) && d.FATInfo.SectorsPerCluster > 0 && inside(d)) return true;
    }
    for (const TDriveInfo& f : Drives.PartRecInfo.FoundDrives)
        if (inside(f)) return true;
    return false;
}

// The first sector of a found volume's root directory, in 512-byte sectors from the start of
// the disk's device.
int64_t RootSectorOf(const TDriveInfo& f) {
    return (f.FirstSector + int64_t(f.FATInfo.RootDirFirstSector)) * Units512Of(f);
}

// Whether a sector may tie a found FAT volume to a sub-drive: a folder's first sector, or the
// root directory of a volume whose boot sector was met. Only those are handed on, so that the
// found volumes' records are not gathered for every sector of the disk.
bool MayTieFoundVolume(const std::vector<uint8_t>& buffer, int64_t iStart, int64_t Absolute) {
    const uint8_t* data = buffer.data() + iStart;
    if (fatdetail::HasDotEntries(data, kScanSector)) return true;
    if (data[0] == 0) return false;
    for (const TDriveInfo& f : Drives.PartRecInfo.FoundDrives)
        if (IsFATSystem(f.DriveSystem) && RootSectorOf(f) == Absolute) return true;
    return false;
}

// One sector of the scan, S counted from the disk's first sector.
void ScanSector(const std::vector<uint8_t>& buffer, int64_t iStart, int aDriveNumber, int64_t S) {
    const TPartRecAnalyseInfo& t = PartRecAnalyseInfo;
    if (t.Has(atFAT) || t.Has(atNTFS)) {
        Drives.PartRecCheckForNewPartition(buffer, iStart, aDriveNumber, S);
        Drives.PartRecCheckSubDrivesForEnd(S, false);
    }
    if (t.Has(atDeep)) AllFS.DeepAnalyseSystem(buffer, iStart, S);
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    // The disk's first sector in 512-byte sectors, as S counts.
    const int64_t diskFirst =
        Drives.List[size_t(aDriveNumber)].FirstSector * Units512Of(Drives.List[size_t(aDriveNumber)]);
    if (t.Has(atFAT) && MayTieFoundVolume(buffer, iStart, diskFirst + S))
        FAT.PartRecAnalyseForNewDrive(buffer, int(iStart), aDriveNumber, S);

    if (Drives.IsWrongNumber(aDriveNumber)) return;
    const std::vector<int32_t> subs = Drives.List[size_t(aDriveNumber)].SubDrives;
    bool firstNTFS = true;
    for (int s : subs) {
        if (Drives.IsWrongNumber(s) || Drives.IsWrongNumber(aDriveNumber)) continue;
        const TDriveInfo& d = Drives.List[size_t(s)];
        if (!d.CanBeAnalysed) continue;
        // The sector within the sub-drive, in the sub-drive's own sectors: a volume of larger
        // sectors is met only at the first 512 bytes of each of its sectors.
        const int64_t unit = Units512Of(d);
        const int64_t rel = diskFirst + S - d.FirstSector * unit;
        if (rel % unit != 0) continue;
        const int64_t R = rel / unit;
        if (IsFATSystem(d.DriveSystem)) {
            // A sub-drive still looking for its layout learns it from folders of its own: the
            // folders of a volume already known are that volume's, not a second copy of it.
            if (d.FATInfo.SectorsPerCluster <= 0 && InKnownVolume(aDriveNumber, s, diskFirst + S)) continue;
            FAT.PartRecAnalyseSector(buffer, int(iStart), s, R);
        } else if (d.DriveSystem == dsNTFS) {
            NTFS.AnalyseRecord(buffer, iStart, s, -1, R, firstNTFS);
            firstNTFS = false;
        }
        ProcessMessages();
        if (!IsAnalysing) return;
    }
}

}  // namespace

void PartRecAnalyseDrive(int aDriveNumber) {
    const TPartRecAnalyseInfo t = PartRecAnalyseInfo;
    TBadSectorMemory badSectors;
    bool stopped = false;
    int64_t last = -1;
    try {
        if (OnAnalyseProgress) OnAnalyseProgress(0);
        Drives.PartRecClearInfo(aDriveNumber);
        if (Drives.IsWrongNumber(aDriveNumber)) return;
        Drives.List[size_t(aDriveNumber)].DeepAnalysed = aiPartial;

        const int64_t B = Drives.IsVMware(aDriveNumber) ? 128 : 256;
        // The disk in 512-byte sectors.
        const TDriveInfo& disk = Drives.List[size_t(aDriveNumber)];
        const int64_t unit = Units512Of(disk);
        const int64_t sectors = disk.SectorsCount * unit;
        if (sectors < B) return;

        if (t.Has(atDeep)) AllFS.DoBeforeDeepAnalyse(aDriveNumber);
        if (t.Has(atFAT)) Drives.PartRecAddFATSubdrive(aDriveNumber);
        if (t.Has(atNTFS)) Drives.PartRecAddNTFSSubdrive(aDriveNumber);

        if (IsAnalysing) {
            std::vector<uint8_t> buffer(size_t(B * kScanSector));
            // Whole blocks, then the sectors left at the end of the disk in one short block.
            const int64_t blocks = (sectors + B - 1) / B;
            for (int64_t k = 0; k < blocks && !stopped; ++k) {
                if (Drives.IsWrongNumber(aDriveNumber)) break;
                const int64_t n = std::min(B, sectors - k * B);
                const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
                const uint64_t at = uint64_t(d.FirstSector * unit + k * B);
                // A block that cannot be read is scanned as zeros, never with the bytes of the
                // block before it.
                std::fill(buffer.begin(), buffer.end(), uint8_t(0));
                ReadSectors(d.Drive, at, int(n), buffer.data(), kScanSector, aDriveNumber);
                for (int64_t j = 0; j < n; ++j) {
                    const int64_t S = k * B + j;
                    ScanSector(buffer, j * kScanSector, aDriveNumber, S);
                    last = S;
                    ProcessMessages();
                    if (!IsAnalysing) {
                        stopped = true;
                        break;
                    }
                }
                if (stopped) break;
                ProcessMessages();
                if (!IsAnalysing) {
                    stopped = true;
                    break;
                }
                if (OnAnalyseProgress) OnAnalyseProgress(double(k * B + n) / double(sectors));
            }
        } else {
            stopped = true;
        }
    } catch (...) {
        NoteCaughtException("partition recovery of drive " + std::to_string(aDriveNumber));
        stopped = true;
    }
    try {
        if (OnAnalyseProgress) OnAnalyseProgress(1.0);
        if (t.Has(atDeep)) AllFS.DoAfterDeepAnalyse(aDriveNumber, last < 0 ? 0 : last);
        Drives.PartRecDoAfterAnalyse(aDriveNumber);
        if (!stopped && !Drives.IsWrongNumber(aDriveNumber)) Drives.List[size_t(aDriveNumber)].DeepAnalysed = aiFull;
    } catch (...) {
        NoteCaughtException("closing the partition recovery of drive " + std::to_string(aDriveNumber));
    }
}
