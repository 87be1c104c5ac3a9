// FAT volumes: the FAT side of the partition-recovery scan. Directory sectors met in the
// scan are parsed as they come (without queueing their folders); a sub-drive whose
// geometry is not known yet learns its cluster size from two directory sectors.
#include <algorithm>

#include "engine/e_uFAT.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uFailures.h"

using namespace fatlayout;
using namespace fatdetail;

void TFAT::AddWaitingSector(TDriveInfo& d, int64_t Sector) {
    // The sectors waiting for the geometry are kept once each and bounded.
    auto& w = d.FATInfo.WaitingSectors;
    // At 65536 entries further sectors are dropped without a note, which also bounds the linear
    // search below.
    if (w.size() >= 65536) return;
    if (std::find(w.begin(), w.end(), Sector) == w.end()) w.push_back(Sector);
}

// Returns true when the cluster size is known or no full scan runs. Otherwise the sector is
// queued, and its directory's own cluster number is compared with the pair kept from an earlier
// call: the sector distance divided by the cluster distance is the cluster size.
bool TFAT::PartRecFindGeometry(int aDriveNumber, int64_t SectorNumber, const uint8_t* Data, size_t Size) {
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    if (!IsPartRecFullAnalyse()) return true;
    TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    if (d.FATInfo.SectorsPerCluster > 0) return true;
    // Queued before the data is looked at, so that a sector without a usable entry can still be
    // parsed once the geometry is known.
    AddWaitingSector(d, SectorNumber);
    if (!Data || Size < 64) return false;
    const int64_t c = EntryFirstCluster(Data, d.DriveSystem);
    if (c <= 1) return false;
    TFATInfo& f = d.FATInfo;
    // A LastSector of 0 means that no pair is kept yet, and two are needed for a distance.
    if (f.LastSector == 0) {
        f.LastSector = uint32_t(SectorNumber);
        f.LastCluster = uint32_t(c);
        return false;
    }
    const int64_t ds = SectorNumber - int64_t(f.LastSector);
    const int64_t dc = c - int64_t(f.LastCluster);
    int64_t q = 0;
    // Cluster 10 at sector 1064, then cluster 15 at sector 1104, give ds 40, dc 5 and q 8. With dc
    // 0 or a remainder q stays 0 and is refused below.
    if (dc != 0 && ds % dc == 0) q = ds / dc;
    if (q == 2 || q == 4 || q == 8 || q == 16 || q == 32 || q == 64) {
        // Cluster numbers of the data area start at 2, so cluster 15 at sector 1104 with q 8 puts
        // its start at 1104 - 13 * 8 = 1000.
        const int64_t dataFirst = SectorNumber - (c - 2) * q;
        // A start before sector 0 shows that the two directories do not belong together; the newer
        // one is kept for the next comparison.
        if (dataFirst < 0) {
            f.LastSector = uint32_t(SectorNumber);
            f.LastCluster = uint32_t(c);
            return false;
        }
        f.SectorsPerCluster = int32_t(q);
        f.DataFirstSector = uint32_t(dataFirst);
        if (d.DriveSystem == dsFAT32) {
            f.RootDirFirstSector = f.DataFirstSector;
            f.RootDirFirstCluster = 2;
        } else {
            // 512 entries of 32 bytes fill 32 sectors of 512 bytes, and this root lies right
            // before the data area: data at 1000 puts it at 968.
            f.RootDirFirstSector = f.DataFirstSector >= 32 ? f.DataFirstSector - 32 : 0;
            f.RootDirMaxFiles = 512;
        }
        // Has to come after the fields are set, as the queued sectors are turned into clusters
        // with them.
        PartRecAnalyseWaitingSectors(aDriveNumber);
        return true;
    }
    f.LastSector = uint32_t(SectorNumber);
    f.LastCluster = uint32_t(c);
    return false;
}

void TFAT::PartRecAnalyseWaitingSectors(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    std::vector<int64_t> waiting;
    {
        TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        // The queue is moved out first, so that sectors queued during the parsing cannot disturb
        // the loop over it.
        waiting.swap(d.FATInfo.WaitingSectors);
        if (d.DriveSystem == dsFAT32) {
            std::vector<uint8_t> buf;
            const uint32_t root = d.FATInfo.RootDirFirstCluster;
            if (ReadCluster(aDriveNumber, root, buf))
                AnalyseDirectory(buf, 0, false, int64_t(Drives.List[size_t(aDriveNumber)].FATInfo.RootDirFirstSector),
                                 root, aDriveNumber);
        } else {
            AnalyseRootDir(aDriveNumber, nullptr, false);
        }
    }
    std::vector<uint8_t> buf;
    for (int64_t sector : waiting) {
        if (!IsAnalysing || Drives.IsWrongNumber(aDriveNumber)) break;
        // The record is looked up again on each pass, so no reference into the drive list is
        // carried over the parsing and ProcessMessages of the pass before.
        const TFATInfo& f = Drives.List[size_t(aDriveNumber)].FATInfo;
        const int64_t spc = f.SectorsPerCluster;
        if (spc <= 0 || sector == int64_t(f.RootDirFirstSector) || sector < int64_t(f.DataFirstSector) ||
            (sector - int64_t(f.DataFirstSector)) % spc != 0)
            continue;
        // With the data area at 1000 and 8 sectors per cluster, sector 1104 is cluster 104 / 8 + 2
        // = 15; sector 1101 leaves a remainder and was skipped above.
        const int64_t c = (sector - int64_t(f.DataFirstSector)) / spc + 2;
        if (c > UINT32_MAX) continue;
        if (ReadCluster(aDriveNumber, uint32_t(c), buf)) AnalyseDirectory(buf, 0, false, sector, uint32_t(c), aDriveNumber);
        ProcessMessages();
    }
    if (!Drives.IsWrongNumber(aDriveNumber)) Drives.List[size_t(aDriveNumber)].FATInfo.WaitingSectors.clear();
}

void TFAT::PartRecAnalyseSector(const std::vector<uint8_t>& buf, int iStart, int aDriveNumber, int64_t SectorNumber) {
    try {
        if (Drives.IsWrongNumber(aDriveNumber) || iStart < 0 || size_t(iStart) + 512 > buf.size()) return;
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        const TFATInfo& f = d.FATInfo;
        const int64_t spc = f.SectorsPerCluster;
        if (spc > 0) {
            const bool isRootSector = SectorNumber == int64_t(f.RootDirFirstSector);
            const int64_t rel = SectorNumber - int64_t(f.DataFirstSector);
            // A directory starts at the start of a cluster or, for the root, at its own first
            // sector; other sectors are passed over once the geometry is known.
            if (!isRootSector && (rel < 0 || rel % spc != 0)) return;
            if (d.DriveSystem != dsFAT32 && isRootSector) {
                AnalyseRootDir(aDriveNumber, nullptr, false);
                return;
            }
            // Only a FAT32 root sector can still fail here, since the other sectors passed the
            // same test above.
            if (rel < 0 || rel % spc != 0) return;
            const int64_t c = rel / spc + 2;
            if (c > UINT32_MAX) return;
            AnalyseDirectory(buf, size_t(iStart), false, SectorNumber, uint32_t(c), aDriveNumber);
        } else {
            // Without the geometry no cluster number can be worked out, so 0 is passed in its
            // place.
            AnalyseDirectory(buf, size_t(iStart), false, SectorNumber, 0, aDriveNumber);
        }
    } catch (...) {
        NoteCaughtException("FAT partition recovery at sector " + std::to_string(SectorNumber));
    }
}

// Compares a scanned sector with the volumes found so far and applies the first that fits to a
// sub-drive. It fits where the volume's root directory starts, or where a folder's own entry names
// the cluster that its position gives.
void TFAT::PartRecAnalyseForNewDrive(const std::vector<uint8_t>& buf, int iStart, int aDriveNumber,
                                     int64_t SectorNumber) {
    try {
        if (!OnPartRecGetFoundDrives || !OnPartRecApplyToSubDrive) return;
        if (Drives.IsWrongNumber(aDriveNumber) || iStart < 0 || size_t(iStart) + 512 > buf.size()) return;
        const uint8_t* data = buf.data() + iStart;
        const bool dots = HasDotEntries(data, 512);
        // The first entry of a root directory: anything but the end mark (a label, a file, a
        // deleted entry).
        const bool rootEntry = data[0] != 0;
        if (!dots && !rootEntry) return;
        // A local copy, so that p stays valid while the apply callback runs.
        const std::vector<TDriveInfo> found = OnPartRecGetFoundDrives();
        if (found.empty()) return;
        // Every sector number below counts 512-byte sectors from the start of the device; a
        // volume counts in its own sectors and is scaled to them.
        const int64_t absolute =
            Drives.List[size_t(aDriveNumber)].FirstSector * Units512Of(Drives.List[size_t(aDriveNumber)]) + SectorNumber;
        // Walked from the end, so where two volumes fit, the one later in the list is taken.
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            const TDriveInfo& p = *it;
            if (!IsFATSystem(p.DriveSystem)) continue;
            const int64_t unit = Units512Of(p);
            const int64_t spc = int64_t(p.FATInfo.SectorsPerCluster) * unit;
            if (spc <= 0) continue;
            // A volume whose boot sector was met is taken where its root directory starts:
            // its files are found whether or not it has folders. The scan parses the root
            // there as the sub-drive's own sector.
            if (rootEntry && absolute == (p.FirstSector + int64_t(p.FATInfo.RootDirFirstSector)) * unit) {
                OnPartRecApplyToSubDrive(aDriveNumber, p);
                return;
            }
            if (!dots) continue;
            const int64_t dataStart = (p.FirstSector + int64_t(p.FATInfo.DataFirstSector)) * unit;
            if (absolute < dataStart || absolute > (p.FirstSector + p.SectorsCount) * unit) continue;
            if ((absolute - dataStart) % spc != 0) continue;
            const uint32_t low = uint32_t(data[kEntryClusterLow]) | (uint32_t(data[kEntryClusterLow + 1]) << 8);
            // Only the low 16 bits are compared, as the high half of the number is stored
            // elsewhere in the entry. A position that gives cluster 70000 needs a stored low half
            // of 4464.
            if (low != uint32_t(((absolute - dataStart) / spc + 2) % 65536)) continue;
            const int sub = OnPartRecApplyToSubDrive(aDriveNumber, p);
            // The scan may already be past the root when a folder is met, so the root is read here
            // at once. A first sector of 0 means that its place is not known.
            if (!Drives.IsWrongNumber(sub) && Drives.List[size_t(sub)].FATInfo.RootDirFirstSector != 0) {
                if (Drives.List[size_t(sub)].DriveSystem == dsFAT32) {
                    std::vector<uint8_t> rootBuf;
                    const uint32_t root = Drives.List[size_t(sub)].FATInfo.RootDirFirstCluster;
                    if (ReadCluster(sub, root, rootBuf))
                        AnalyseDirectory(rootBuf, 0, false, int64_t(Drives.List[size_t(sub)].FATInfo.RootDirFirstSector),
                                         root, sub);
                } else {
                    AnalyseRootDir(sub, nullptr, false);
                }
            }
            return;
        }
    } catch (...) {
        NoteCaughtException("FAT partition recovery: folder of a new partition");
    }
}
