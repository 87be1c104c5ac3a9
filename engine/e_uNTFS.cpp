// NTFS volume level: boot sector, the MFT map, the MFT and cluster bitmaps, the volume
// name, reading records and their attribute lists, and the analysis loop over the MFT.
#include "engine/e_uFailures.h"
#include "engine/e_uNTFS.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

#include "engine/e_uGeneral.h"
#include "platform/pByteView.h"

using davensil::ByteView;

TNTFS NTFS;

namespace {

// Bitmaps and lists read from a volume are capped by what the volume can hold.
constexpr int64_t kMaxAttributeListBytes = 4 << 20;
// Entries taken from a resident attribute list, or from each cluster of a non-resident one.
constexpr int kMaxAttributeListEntries = 257;
// Sectors that AnalyseSystem aims to read at once. With 1,024-byte records on 512-byte sectors, a
// record takes 2 sectors and a block holds 128 records.
constexpr int kBlockSectors = 256;
// The largest piece ReadClusters and ReadNonResident ask for in one go, 256 clusters of 4,096
// bytes. A cluster larger than this is still read whole.
constexpr int64_t kMaxReadBytes = 1 << 20;
// The stretch of the MFT read at once for reading files back (MFTWindow).
constexpr int64_t kMFTWindowBytes = 64 << 10;

// Compares addresses, not contents: a copy of a listed drive's record gives -1, and GetDriveInfo
// then treats it as a drive that is not listed.
int DriveNumberOf(const TDriveInfo& d) {
    for (size_t i = 0; i < Drives.List.size(); ++i)
        if (&Drives.List[i] == &d) return int(i);
    return -1;
}

int BytesPerSectorOf(const TDriveInfo& d) { return d.BytesPerSector > 0 ? d.BytesPerSector : 512; }

// An NTFS boot sector: the OEM name "NTFS    ", the end marker and sane geometry bytes.
bool LooksLikeNTFSBootSector(std::span<const uint8_t> s) {
    if (s.size() < 512) return false;
    if (std::memcmp(s.data() + ntfs::kBootOEMName, "NTFS    ", 8) != 0) return false;
    // Just the name and the end mark are tested here. The geometry is left to ReadBootSector,
    // which can say what is wrong with it.
    return s[ntfs::kBootMark] == 0x55 && s[ntfs::kBootMark + 1] == 0xAA;
}

// Clusters of the volume (0 when not known).
int64_t ClusterCount(const TDriveInfo& d) {
    const int spc = TNTFS::GetSectorsPerCluster(d);
    // Counts whole clusters: 1,003 sectors at 8 per cluster give 125. The divisor cannot be zero,
    // as GetSectorsPerCluster falls back to 8.
    return d.SectorsCount > 0 ? d.SectorsCount / spc : 0;
}

// The result says whether the bitmap has bit n at all; value is written only then. Bits count from
// the lowest of each byte, so n = 10 is bit 2 of byte 1. Callers turn false into their own
// default.
bool BitSet(const std::vector<uint8_t>& bits, int64_t n, bool& value) {
    if (n < 0 || bits.empty() || uint64_t(n / 8) >= bits.size()) return false;
    value = (bits[size_t(n / 8)] >> (n % 8)) & 1;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Boot sector

bool TNTFS::GetDriveInfo(TDriveInfo& aDriveInfo, bool CanFillClustersUsage, bool ForSubDrive, std::string* Why) {
    // Tries the likely places of a boot sector in order and stops at the first one ReadBootSector
    // accepts. Why stays empty when the first sector could not be read or is no NTFS boot sector;
    // it is filled only when that sector was one and its layout was refused.
    if (Why) Why->clear();
    try {
        const int driveNumber = DriveNumberOf(aDriveInfo);
        // A record outside Drives.List has no number, so the reading methods reach it through
        // Probe when they are given -1 (see DriveFor). The guard puts the old pointer back on
        // every way out, exceptions included, so Probe does not outlive the caller's record.
        struct ProbeGuard {
            TDriveInfo*& p;
            TDriveInfo* old;
            ~ProbeGuard() { p = old; }
        } guard{Probe, Probe};
        if (driveNumber < 0) Probe = &aDriveInfo;
        // The boot sector, then its copy at the volume's end: in the drive's last sector, or
        // right after the sectors its total gives (where the formatter writes it, its total
        // one short of the drive), or in the last sector the source holds, in each common
        // sector size. Then the sectors round the middle, where older systems kept it.
        const int64_t first = aDriveInfo.FirstSector;
        const int bps = BytesPerSectorOf(aDriveInfo);
        const int64_t held = Drives.HeldSectors(aDriveInfo, bps);
        std::vector<int64_t> tries{first};
        if (aDriveInfo.SectorsCount > 0) {
            // With the volume at sector 2048 and a count of 1,000, the places are 2048, 3047 and,
            // if the source holds more than 1,000 sectors, 3048.
            tries.push_back(first + aDriveInfo.SectorsCount - 1);
            if (aDriveInfo.SectorsCount < held) tries.push_back(first + aDriveInfo.SectorsCount);
        }
        if (held > 0) {
            for (int unit : {bps, 512, 1024, 2048, 4096}) {
                // A unit smaller than the drive's sector, or no multiple of it, cannot be
                // addressed in the drive's sectors.
                if (unit < bps || unit % bps != 0) continue;
                const int64_t per = unit / bps;
                // Steps back one whole unit from the end. With 1,003 sectors of 512 bytes held and
                // a unit of 4,096, per is 8 and 1003 / 8 = 125, so sector first + 992 is tried. At
                // least two units are needed, since with one the place would be the first sector
                // again.
                if (held / per >= 2) tries.push_back(first + (held / per - 1) * per);
            }
        }
        // Marks where the copies at the end stop and the middle sectors begin: a flaw found in the
        // middle must not be told as a flaw of the copy at the end.
        const size_t copies = tries.size();
        if (aDriveInfo.SectorsCount > 0)
            for (int k = -2; k <= 2; ++k) tries.push_back(first + aDriveInfo.SectorsCount / 2 + k);
        std::string firstFlaw;
        bool copyFlawed = false;
        std::set<int64_t> tried;
        for (size_t i = 0; i < tries.size(); ++i) {
            // Several rules can name the same sector, and on a tiny volume the middle less two is
            // negative; each place is read once at most.
            if (tries[i] < 0 || !tried.insert(tries[i]).second) continue;
            std::string flaw;
            if (ReadBootSector(aDriveInfo, driveNumber, tries[i], CanFillClustersUsage, ForSubDrive, flaw)) return true;
            if (i == 0) firstFlaw = flaw;
            else if (i < copies && !flaw.empty()) copyFlawed = true;
        }
        // A boot sector was read whose layout the volume does not show: the volume is named,
        // never taken for empty.
        if (Why && !firstFlaw.empty())
            *Why = "its boot sector gives a layout the volume does not show: " + firstFlaw +
                   (copyFlawed ? ", nor does its copy at the volume's end" : ", and no copy of it was found at the volume's end") +
                   "; nothing is read from a place that is not the volume's";
        return false;
    } catch (...) {
        NoteCaughtException("NTFS boot sector");
        return false;
    }
}

// Works in three phases: it reads and scales the sector's fields without touching d, then stores
// them in d, then checks them against $MFT and $Bitmap and gives the old values back if they do
// not fit. False with an empty Flaw means that the sector could not be read or is no NTFS boot
// sector; false with a text means its layout was refused.
bool TNTFS::ReadBootSector(TDriveInfo& d, int aDriveNumber, int64_t Sector, bool CanFillClustersUsage,
                           bool ForSubDrive, std::string& Flaw) {
    Flaw.clear();
    const int readBps = BytesPerSectorOf(d);
    std::vector<uint8_t> s(size_t(std::max(readBps, 512)), 0);
    if (ReadSectors(d.Drive, uint64_t(Sector), 1, s.data(), readBps, aDriveNumber) == 0) return false;
    if (!LooksLikeNTFSBootSector(s)) return false;
    ByteView v(s.data(), s.size());
    const int bootBps = v.u16(ntfs::kBootBytesPerSector);
    // A power of two has a single bit set, so ANDing it with itself less one gives 0: 512 & 511 is
    // 0, while 520 & 519 is not.
    if (bootBps < 256 || bootBps > 65536 || (bootBps & (bootBps - 1)) != 0) {
        Flaw = "its sector size of " + std::to_string(bootBps) + " bytes is none a volume has";
        return false;
    }
    const uint8_t spcByte = v.u8(ntfs::kBootSectorsPerCluster);
    // Byte values up to 0x80 are the sector count itself. Above that the byte is a negative power
    // of two: 0xF4 is 244, and 256 - 244 = 12 gives 4,096 sectors. The exponent is held to 24 so
    // that the shift and the product below stay in range; the 64 MiB limit then refuses what is
    // absurd.
    int64_t bootSpc = spcByte <= 0x80 ? spcByte : (int64_t(1) << std::min(256 - spcByte, 24));
    const int64_t clusterBytes = bootSpc * bootBps;
    if (bootSpc < 1 || clusterBytes > (int64_t(1) << 26)) {
        Flaw = "its cluster size of " + std::to_string(bootSpc) + " sectors is none a volume has";
        return false;
    }

    // Everything below counts in the drive's own sectors: a volume formatted with
    // 4,096-byte sectors on a drive that reads 512-byte sectors is scaled.
    const int bps = d.BytesPerSector > 0 ? d.BytesPerSector : bootBps;
    if (clusterBytes % bps != 0) {
        Flaw = "its clusters of " + std::to_string(clusterBytes) + " bytes are no whole number of the drive's " +
               std::to_string(bps) + "-byte sectors";
        return false;
    }
    // A cluster size already in the drive's record wins over the boot sector's. Otherwise one
    // 4,096-byte sector per cluster on a drive of 512-byte sectors gives 8.
    const int32_t spc = d.NTFSInfo.SectorsPerCluster > 0 ? d.NTFSInfo.SectorsPerCluster : int32_t(clusterBytes / bps);

    const int8_t recordByte = v.s8(ntfs::kBootClustersPerRecord);
    // A negative byte is a power of two in bytes: -10 gives 1,024. A positive one counts clusters:
    // 1 with 4,096-byte clusters gives 4,096.
    int64_t recordSize = recordByte < 0 ? (int64_t(1) << std::min(-int(recordByte), 24)) : int64_t(recordByte) * clusterBytes;
    // An unusable size is replaced by 1,024 and tested again. On a drive with 4,096-byte sectors
    // that fallback is no whole number of sectors either, so the next test refuses it.
    if (recordSize <= 0 || recordSize % bps != 0) recordSize = 1024;
    if (recordSize % bps != 0 || recordSize < 256 || recordSize > 65536) {
        Flaw = "its MFT records of " + std::to_string(recordSize) + " bytes are none a volume has";
        return false;
    }

    const uint64_t totalBootSectors = v.u64(ntfs::kBootTotalSectors);
    const uint64_t mftCluster = v.u64(ntfs::kBootMFTCluster);
    const uint64_t mirrCluster = v.u64(ntfs::kBootMFTMirrCluster);
    // The total is cut to 2^40 before it is multiplied: with sectors of up to 2^16 bytes the
    // product stays within 2^56 and cannot overflow.
    const int64_t totalSectors = int64_t(std::min<uint64_t>(totalBootSectors, uint64_t(1) << 40) * uint64_t(bootBps) / uint64_t(bps));
    int64_t mftSector = 0;
    if (mftCluster > (uint64_t(1) << 48) || __builtin_mul_overflow(int64_t(mftCluster), int64_t(spc), &mftSector)) {
        Flaw = "its MFT cluster " + std::to_string(mftCluster) + " lies past any volume";
        return false;
    }
    // The boot sector's size is believed only as far as the device or file holds sectors.
    // A cluster cut short still counts: its bytes that exist are read.
    const int64_t heldBytes = Drives.HeldSectors(d, 1);
    // Asked in units of one byte, then rounded up to whole clusters: 10,000 bytes with 4,096-byte
    // clusters make 3 clusters, or 24 sectors of 512 bytes. -1 stands for a size that is not known
    // and switches the limit off.
    const int64_t held = heldBytes >= 0 ? (heldBytes + clusterBytes - 1) / clusterBytes * (clusterBytes / bps) : -1;
    const int64_t heldTotal = held >= 0 ? std::min(totalSectors, held) : totalSectors;
    const int64_t volumeSectors = d.SectorsCount > 0 ? d.SectorsCount : heldTotal;
    if (volumeSectors > 0 && mftSector >= volumeSectors) {
        Flaw = "it places $MFT at sector " + std::to_string(mftSector) + ", past the volume's " +
               std::to_string(volumeSectors) + " sectors";
        return false;
    }

    // What this sector sets is given back when the volume does not show its layout.
    struct TSet {
        int32_t BytesPerSector;
        int64_t DefaultBytesPerSector, DefaultSectorsPerCluster, SectorsCount, DefaultSectorsCount;
        TNTFSInfo NTFSInfo;
    };
    // Filled only when the layout will be checked. The lambda below reads it without a test and
    // moves NTFSInfo out of it, so it may be called only where ForSubDrive is false, and only
    // once.
    std::optional<TSet> before;
    if (!ForSubDrive)
        before = TSet{d.BytesPerSector, d.DefaultBytesPerSector, d.DefaultSectorsPerCluster, d.SectorsCount,
                      d.DefaultSectorsCount, d.NTFSInfo};
    auto refuse = [&](std::string flaw) {
        Flaw = std::move(flaw);
        d.BytesPerSector = before->BytesPerSector;
        d.DefaultBytesPerSector = before->DefaultBytesPerSector;
        d.DefaultSectorsPerCluster = before->DefaultSectorsPerCluster;
        d.SectorsCount = before->SectorsCount;
        d.DefaultSectorsCount = before->DefaultSectorsCount;
        d.NTFSInfo = std::move(before->NTFSInfo);
        return false;
    };

    // Only what the record does not know yet is filled in, here and for the cluster size, so
    // values set before the call survive it.
    if (d.BytesPerSector <= 0) {
        d.BytesPerSector = bps;
        d.DefaultBytesPerSector = bps;
    }
    if (d.NTFSInfo.SectorsPerCluster <= 0) {
        d.NTFSInfo.SectorsPerCluster = spc;
        d.DefaultSectorsPerCluster = spc;
    }
    // Counted from the volume's first sector, not the disk's; the record readers add FirstSector
    // themselves.
    d.NTFSInfo.MFTFirstSector = mftSector;
    // The mirror is believed only inside the volume and away from the MFT itself.
    int64_t mirrSector = 0;
    // All mirrored records must fit before the volume's end: four records of 1,024 bytes take 8
    // sectors of 512. A rejected mirror becomes 0, which ReadMirrorRecord takes as having no
    // mirror.
    if (mirrCluster == 0 || mirrCluster > (uint64_t(1) << 48) ||
        __builtin_mul_overflow(int64_t(mirrCluster), int64_t(spc), &mirrSector) || mirrSector == mftSector ||
        (volumeSectors > 0 && mirrSector + ntfs::kMirroredRecords * recordSize / bps > volumeSectors))
        mirrSector = 0;
    d.NTFSInfo.MFTMirrFirstSector = mirrSector;
    d.NTFSInfo.MFTRecordSize = int32_t(recordSize);
    if (d.SectorsCount <= 0) {
        d.SectorsCount = heldTotal;
        d.DefaultSectorsCount = heldTotal;
    } else if (held >= 0 && d.SectorsCount > held) {
        // A count larger than what the source holds is cut down, so that later bounds tests do not
        // let reads run past the end.
        d.SectorsCount = held;
    }
    if (!ForSubDrive) {
        // The layout is taken only where the volume shows it.
        std::string flaw = MFTRecordFlaw(d, aDriveNumber, int64_t(mftCluster), totalSectors / spc);
        if (!flaw.empty()) return refuse(std::move(flaw));
        FillMFTStructure(d, aDriveNumber);
        // The order matters: record 0 is checked before the map is built from it, and the cluster
        // count after, because finding $Bitmap's record needs that map.
        flaw = ClusterCountFlaw(d, aDriveNumber, totalSectors / spc);
        if (!flaw.empty()) return refuse(std::move(flaw));
    }
    // This and the volume name both find their record through the MFT map, and return at once when
    // the map does not reach it.
    if (CanFillClustersUsage) FillClustersUsage(d, aDriveNumber);
    if (!ForSubDrive && d.VolumeName.empty()) ReadVolumeName(d, aDriveNumber);
    return true;
}

// Returns what speaks against the layout, or an empty text both when it fits and when nothing can
// be told. In order it asks whether record 0 has the size the boot sector gives, names itself
// $MFT, has its data start at the boot sector's MFT cluster, and keeps all its runs within the
// total.
std::string TNTFS::MFTRecordFlaw(const TDriveInfo& d, int aDriveNumber, int64_t MFTCluster, int64_t Clusters) {
    const TNTFSInfo& info = d.NTFSInfo;
    const std::string where = "$MFT's record 0 at sector " + std::to_string(info.MFTFirstSector) + ", where its MFT cluster " +
                              std::to_string(MFTCluster) + " and cluster size of " + std::to_string(info.SectorsPerCluster) +
                              " sectors place it,";
    // Record 0 where the boot sector places it, else the copy $MFTMirr keeps of it: nothing
    // is noted of a place that is not the MFT. A record that cannot be read says nothing
    // of the layout (the reader names the sectors), nor does one torn or damaged where the
    // layout places it, but for its size (its header lies before the first protected pair):
    // reading it notes it.
    std::vector<uint8_t> record;
    std::string refused;
    if (!ReadRecordAt(d, aDriveNumber, info.MFTFirstSector, record, &refused)) {
        // Nothing was refused, so the sectors could not be read or lie outside the volume: no
        // evidence against the layout.
        if (refused.empty()) return {};
        std::vector<uint8_t> copy;
        // The copy is fetched raw and its fixups are applied here, so that a bad copy is not noted
        // as a failure while the layout is still in doubt.
        if (ReadMirrorRecord(d, aDriveNumber, 0, copy, false) && ntfs::ApplyFixups(copy)) {
            record = std::move(copy);
        } else if (ntfs::IsRecordSignature(record, 0)) {
            const uint32_t allocated = ByteView(record.data(), record.size()).u32(ntfs::kRecordAllocatedSize);
            if (allocated == uint32_t(info.MFTRecordSize)) return {};
        } else {
            return where + " " + refused;
        }
    }
    ByteView v(record.data(), record.size());
    const uint32_t allocated = v.u32(ntfs::kRecordAllocatedSize);
    if (allocated != uint32_t(info.MFTRecordSize))
        return where + " is a record of " + std::to_string(allocated) + " bytes, not the " +
               std::to_string(info.MFTRecordSize) + " bytes the boot sector gives";
    bool named = false;
    std::vector<ntfs::TRun> runs;
    for (const ntfs::TAttribute& a : ntfs::ParseAttributes(record)) {
        // The length test keeps both the name's length byte and its characters inside the content.
        // A record may hold several file names, and one that reads $MFT is enough.
        if (a.Type == ntfs::atFileName && !a.NonResident && a.ContentLength > ntfs::kNameChars) {
            const std::span<const uint8_t> c = std::span<const uint8_t>(record).subspan(a.ContentOffset, a.ContentLength);
            named = named || ntfs::Utf16ToUtf8(c.subspan(ntfs::kNameChars), c[ntfs::kNameLength]) == "$MFT";
        } else if (a.Type == ntfs::atData && IsUnnamedDataName(a.Name) && a.NonResident && a.FirstVCN == 0 && runs.empty()) {
            runs = ntfs::DecodeRuns(record, a);
        }
    }
    if (!named) return where + " does not name $MFT";
    if (runs.empty() || runs.front().Vcn != 0 || runs.front().Lcn != MFTCluster)
        return where + " keeps the MFT's data elsewhere" +
               (runs.empty() || runs.front().Lcn < 0 ? std::string() : " (from cluster " + std::to_string(runs.front().Lcn) + ")");
    for (const ntfs::TRun& r : runs)
        if (Clusters > 0 && r.Lcn >= 0 && r.Lcn + r.Length > Clusters)
            return "$MFT's data runs to cluster " + std::to_string(r.Lcn + r.Length - 1) + ", past the " +
                   std::to_string(Clusters) + " clusters of its total";
    return {};
}

std::string TNTFS::ClusterCountFlaw(const TDriveInfo& d, int aDriveNumber, int64_t Clusters) {
    // $Bitmap has a bit for every cluster of the volume, rounded up to whole 8-byte words.
    const TNTFSInfo& info = d.NTFSInfo;
    constexpr size_t bitmap = size_t(ntfs::kBitmapRecord);
    // Without a total or a known place of $Bitmap's record there is nothing to compare, which
    // counts as no flaw.
    if (Clusters <= 0 || info.MFTStructure.size() <= bitmap || info.MFTStructure[bitmap] <= 0) return {};
    std::vector<uint8_t> record;
    std::string refused;
    if (!ReadRecordAt(d, aDriveNumber, info.MFTStructure[bitmap], record, &refused)) return {};
    for (const ntfs::TAttribute& a : ntfs::ParseAttributes(record)) {
        if (a.Type != ntfs::atData || !IsUnnamedDataName(a.Name) || a.FirstVCN != 0) continue;
        const int64_t bits = (a.NonResident ? a.RealSize : int64_t(a.ContentLength)) * 8;
        // The slack of 64 bits covers the rounding. 1,000 clusters need 125 bytes, rounded up to
        // 128 or 1,024 bits, which is within 1,064; a bitmap of 136 bytes has 1,088 bits and shows
        // that the total is too small. A bitmap that is too short is not judged here.
        if (bits > Clusters + 64)
            return "its total gives " + std::to_string(Clusters) + " clusters, but $Bitmap has bits for " +
                   std::to_string(bits) + " clusters";
        break;
    }
    return {};
}

// Never returns zero or less, so callers may divide by the result; 8 stands in while the size is
// not known.
int TNTFS::GetSectorsPerCluster(const TDriveInfo& aDriveInfo) {
    return aDriveInfo.NTFSInfo.SectorsPerCluster > 0 ? aDriveInfo.NTFSInfo.SectorsPerCluster : 8;
}

// Finds an unknown cluster size by trial: for each size it works out where an index block would
// lie and looks for "INDX" there. Cluster 100 at 8 sectors each means sector 800 of the volume. A
// size that is already known is kept, and when no size fits SectorsPerCluster is left unchanged.
void TNTFS::GetSectorsPerClusterByIndex(int& SectorsPerCluster, int aDriveNumber, int64_t ClusterNumber,
                                        const std::vector<ntfs::TRun>& Runs, int64_t IndexBlockSize) {
    if (SectorsPerCluster > 0 || Drives.IsWrongNumber(aDriveNumber) || ClusterNumber < 0) return;
    // Taken as copies, because the loop below handles messages between reads and must not depend
    // on a reference into the drive list.
    const std::string drive = Drives.List[size_t(aDriveNumber)].Drive;
    const int64_t first = Drives.List[size_t(aDriveNumber)].FirstSector;
    const int bps = BytesPerSectorOf(Drives.List[size_t(aDriveNumber)]);
    // Where index blocks begin, in clusters and blocks: the cluster given, then the first
    // and second block of each run of the index. A block that cannot be read says nothing
    // of a cluster size, so the next one is asked.
    struct TPlace {
        int64_t Cluster;
        int64_t Block;
    };
    std::vector<TPlace> places{{ClusterNumber, 0}};
    const int64_t blockSectors = IndexBlockSize > 0 ? (IndexBlockSize + bps - 1) / bps : 0;
    for (const ntfs::TRun& r : Runs) {
        // Bounds the number of reads per size. The test comes before a run that may add two
        // places, so the list can end at nine.
        if (places.size() >= 8) break;
        if (r.Lcn < 0 || r.Length <= 0) continue;
        if (r.Lcn != ClusterNumber) places.push_back({r.Lcn, 0});
        if (blockSectors > 0) places.push_back({r.Lcn, 1});
    }
    std::vector<uint8_t> s(static_cast<size_t>(bps));
    for (int value : {8, 1, 2, 4, 16, 32, 64, 128}) {
        for (const TPlace& p : places) {
            // A second block must lie inside its run at this cluster size.
            if (p.Block > 0) {
                bool inside = false;
                for (const ntfs::TRun& r : Runs)
                    if (r.Lcn == p.Cluster) inside = r.Length * value >= (p.Block + 1) * blockSectors;
                if (!inside) continue;
            }
            std::fill(s.begin(), s.end(), 0);
            const uint64_t sector = uint64_t(first + p.Cluster * value + p.Block * blockSectors);
            const bool read = ReadSectorRange(drive, sector, 1, s.data(), bps, aDriveNumber).Unreadable.empty();
            ProcessMessages();
            if (!read) continue;  // unknown: the next place of an index block is asked
            if (s.size() >= 4 && std::memcmp(s.data(), "INDX", 4) == 0) {
                SectorsPerCluster = value;
                return;
            }
            break;  // a readable sector that is no index block: not this size
        }
    }
}

// ---------------------------------------------------------------------------
// Records

bool TNTFS::GetMFTRecordSector(const TDriveInfo& aDriveInfo, int64_t MFTNumber, bool IsMFTFile, int64_t& Sector) {
    // Gives the record's sector, counted from the volume's start. A place in the map is taken as
    // it is; for a hole or a number past the map it is reckoned from the nearest known record
    // below. False means that no place could be worked out.
    const std::vector<int64_t>& map = aDriveInfo.NTFSInfo.MFTStructure;
    if (MFTNumber < 0 || map.empty()) return false;
    if (MFTNumber < int64_t(map.size()) && (map[size_t(MFTNumber)] != 0 || IsMFTFile)) {
        Sector = map[size_t(MFTNumber)];
        return true;
    }
    const int bps = BytesPerSectorOf(aDriveInfo);
    const int64_t perRecord = std::max<int64_t>(1, aDriveInfo.NTFSInfo.MFTRecordSize / bps);
    // Assumes that the records go on without a gap from the last known one. If record 99 is at
    // sector 5000 and a record takes 2 sectors, record 105 is expected at 5000 + 6 * 2 = 5012. The
    // guess may be wrong, so the signature test at reading has to confirm it.
    int64_t c = std::min<int64_t>(MFTNumber, int64_t(map.size()) - 1);
    while (c >= 0 && map[size_t(c)] <= 0) --c;
    if (c < 0) return false;
    int64_t result = 0;
    if (__builtin_mul_overflow(MFTNumber - c, perRecord, &result) ||
        __builtin_add_overflow(result, map[size_t(c)], &result) || result < 0)
        return false;
    Sector = result;
    return true;
}

// Applies a read record's update sequence. A record whose sector ends do not carry its
// update number was torn by an interrupted write or damaged: its attributes would be read
// with two wrong bytes at the end of every sector, so it is noted and not used.
bool TNTFS::FixRecord(std::vector<uint8_t>& Record, int64_t Sector) {
    if (ntfs::ApplyFixups(Record)) return true;
    NoteFailure("NTFS record at sector " + std::to_string(Sector), "its update sequence does not match (torn or damaged)");
    return false;
}

// Reads one record lying in one piece; Sector counts from the volume's start. With Refused given,
// the reason a record was turned down goes there and nothing is noted, so the caller decides what
// to report. Refused is not written when the sectors cannot be read, which is how callers tell the
// two cases apart.
bool TNTFS::ReadRecordAt(const TDriveInfo& d, int aDriveNumber, int64_t Sector, std::vector<uint8_t>& Record,
                         std::string* Refused) {
    const int bps = BytesPerSectorOf(d);
    const int64_t size = d.NTFSInfo.MFTRecordSize;
    if (size < 256 || size % bps != 0 || Sector < 0) return false;
    if (d.SectorsCount > 0 && Sector + size / bps > d.SectorsCount) return false;
    Record.assign(size_t(size), 0);
    // Every sector of the record, or no record: zeros in place of one would fail its fixups
    // and blame the record.
    if (ReadSectors(d.Drive, uint64_t(d.FirstSector + Sector), int(size / bps), Record.data(), bps, aDriveNumber) !=
        uint64_t(size))
        return false;
    if (!ntfs::IsRecordSignature(Record, 0)) {
        if (Refused) {
            std::string signature;
            for (int i = 0; i < 4; ++i) signature += Record[size_t(i)] >= 0x20 && Record[size_t(i)] < 0x7F ? char(Record[size_t(i)]) : '?';
            *Refused = "does not begin with \"FILE\" (it reads \"" + signature + "\")";
        }
        return false;
    }
    if (!Refused) return FixRecord(Record, Sector);
    if (ntfs::ApplyFixups(Record)) return true;
    *Refused = std::string(std::memcmp(Record.data(), "BAAD", 4) == 0 ? "is marked \"BAAD\" and " : "") +
               "has an update sequence that does not match (torn or damaged)";
    return false;
}

// Record n lies n records after the mirror's start: with the mirror at sector 16 and 1,024-byte
// records on 512-byte sectors, record 2 is at 16 + 2 * 2 = 20. Fixed asks for the update sequence
// to be applied, and a mismatch noted. Without it the raw bytes are given after the signature test
// alone.
bool TNTFS::ReadMirrorRecord(const TDriveInfo& d, int aDriveNumber, int64_t n, std::vector<uint8_t>& Record,
                             bool Fixed) {
    const int bps = BytesPerSectorOf(d);
    const int64_t size = d.NTFSInfo.MFTRecordSize;
    if (n < 0 || n >= ntfs::kMirroredRecords || d.NTFSInfo.MFTMirrFirstSector <= 0 || size < 256 || size % bps != 0)
        return false;
    const int64_t sector = d.NTFSInfo.MFTMirrFirstSector + n * (size / bps);
    if (Fixed) return ReadRecordAt(d, aDriveNumber, sector, Record);
    if (d.SectorsCount > 0 && sector + size / bps > d.SectorsCount) return false;
    Record.assign(size_t(size), 0);
    if (ReadSectors(d.Drive, uint64_t(d.FirstSector + sector), int(size / bps), Record.data(), bps, aDriveNumber) !=
        uint64_t(size))
        return false;
    return ntfs::IsRecordSignature(Record, 0);
}

bool TNTFS::ReadSystemRecordAt(const TDriveInfo& d, int aDriveNumber, int64_t n, int64_t Sector,
                               std::vector<uint8_t>& Record) {
    // Only records 0-3 have a copy in $MFTMirr.
    if (n < 0 || n >= ntfs::kMirroredRecords) return ReadRecordAt(d, aDriveNumber, Sector, Record);
    std::string refused;
    if (ReadRecordAt(d, aDriveNumber, Sector, Record, &refused)) return true;
    // The copy is read into the same buffer, so after a false result Record holds nothing usable.
    if (!ReadMirrorRecord(d, aDriveNumber, n, Record, true)) {
        if (!refused.empty())
            NoteFailure("NTFS " + d.Drive, "MFT record " + std::to_string(n) + " at sector " +
                                               std::to_string(d.FirstSector + Sector) + " " + refused +
                                               ", and its copy in $MFTMirr cannot be read");
        return false;
    }
    if (!refused.empty())
        NoteFailure("NTFS " + d.Drive, "MFT record " + std::to_string(n) + " at sector " +
                                           std::to_string(d.FirstSector + Sector) + " " + refused +
                                           ": its copy in $MFTMirr is read instead");
    return true;
}

// -1 stands for the record GetDriveInfo is probing, and gives null outside such a probe. Every
// other number that is not in the list gives null too.
const TDriveInfo* TNTFS::DriveFor(int aDriveNumber) const {
    if (!Drives.IsWrongNumber(aDriveNumber)) return &Drives.List[size_t(aDriveNumber)];
    return aDriveNumber == -1 ? Probe : nullptr;
}

// Finds the record through the map and reads it whole, or sector by sector when it is split over
// two runs of the MFT. Sector, when given, is filled before the read, so it names the place even
// if reading fails.
bool TNTFS::ReadMFTRecord(int aDriveNumber, int64_t MFTNumber, std::vector<uint8_t>& Record, int64_t* Sector) {
    const TDriveInfo* pd = DriveFor(aDriveNumber);
    if (!pd) return false;
    const TDriveInfo& d = *pd;
    int64_t sector = 0;
    if (!GetMFTRecordSector(d, MFTNumber, MFTNumber == 0, sector)) return false;
    if (Sector) *Sector = sector;
    if (IsMFTRecordContiguous(d, MFTNumber)) return ReadSystemRecordAt(d, aDriveNumber, MFTNumber, sector, Record);
    Record.assign(size_t(d.NTFSInfo.MFTRecordSize), 0);
    if (ReadMFTRecordSectors(d, aDriveNumber, MFTNumber, Record.data()) && ntfs::IsRecordSignature(Record, 0) &&
        FixRecord(Record, sector))
        return true;
    // For a split record the copy in $MFTMirr is the last resort; numbers without a copy get false
    // here at once.
    return ReadMirrorRecord(d, aDriveNumber, MFTNumber, Record, true);
}

// Serves records that lie close together from one read of up to 64 KiB, which is 64 records of
// 1,024 bytes. Whenever the window cannot be used, the record is read on its own by ReadMFTRecord.
bool TNTFS::ReadMFTRecordNear(int aDriveNumber, int64_t MFTNumber, std::vector<uint8_t>& Record) {
    if (Drives.IsWrongNumber(aDriveNumber)) return ReadMFTRecord(aDriveNumber, MFTNumber, Record);
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    int64_t sector = 0;
    if (!GetMFTRecordSector(d, MFTNumber, MFTNumber == 0, sector)) return false;
    const int bps = BytesPerSectorOf(d);
    const int64_t size = d.NTFSInfo.MFTRecordSize;
    if (size < 256 || size % bps != 0) return ReadMFTRecord(aDriveNumber, MFTNumber, Record);
    TMFTWindow& w = MFTWindow;
    // The window answers only for the same drive, geometry and read-handle generation it was
    // filled under, and only if the map still puts the record where the window has it. Leaving a
    // part out could hand over bytes of another volume or of an older map.
    auto holds = [&]() {
        return w.DriveNumber == aDriveNumber && w.Drive == d.Drive && w.FirstSector == d.FirstSector &&
               w.SectorsCount == d.SectorsCount && w.Handle == ReadHandleGeneration() && w.BytesPerSector == bps &&
               w.RecordSize == size && MFTNumber >= w.FirstRecord && MFTNumber - w.FirstRecord < w.Records &&
               sector == w.Sector + (MFTNumber - w.FirstRecord) * (size / bps);
    };
    // The test is repeated after loading, because a source that ends inside the stretch leaves
    // fewer records than were asked for. An unreadable window has no bytes at all, so it must be
    // caught before anything is copied from it.
    if ((!holds() && (!LoadMFTWindow(d, aDriveNumber, MFTNumber, sector) || !holds())) || w.Unreadable)
        return ReadMFTRecord(aDriveNumber, MFTNumber, Record);
    const size_t at = size_t((MFTNumber - w.FirstRecord) * size);
    Record.assign(w.Bytes.begin() + ptrdiff_t(at), w.Bytes.begin() + ptrdiff_t(at + size_t(size)));
    NoteReadFromCache();
    if (!ntfs::IsRecordSignature(Record, 0)) return false;
    return FixRecord(Record, sector);
}

bool TNTFS::LoadMFTWindow(const TDriveInfo& d, int aDriveNumber, int64_t n, int64_t Sector) {
    // Emptied first, so a load that gives up halfway leaves nothing of the old window behind.
    MFTWindow = TMFTWindow{};
    const std::vector<ntfs::TRun>& runs = d.NTFSInfo.MFTRuns;
    const int bps = BytesPerSectorOf(d);
    const int64_t spc = GetSectorsPerCluster(d);
    const int64_t clusterBytes = spc * bps;
    const int64_t size = d.NTFSInfo.MFTRecordSize;
    // The limit on n keeps the products of record number and record size below from overflowing.
    if (runs.empty() || n < 0 || size < 256 || size % bps != 0 || n >= INT64_MAX / size - 1) return false;
    if (!IsMFTRecordContiguous(d, n)) return false;
    const int64_t i = ntfs::FindRun(runs, n * size / clusterBytes);
    if (i < 0 || runs[size_t(i)].Lcn < 0) return false;
    const ntfs::TRun& run = runs[size_t(i)];
    int64_t runStart = 0, runEnd = 0, lcnByte = 0;
    if (__builtin_mul_overflow(run.Vcn, clusterBytes, &runStart) ||
        __builtin_mul_overflow(run.Vcn + run.Length, clusterBytes, &runEnd) ||
        __builtin_mul_overflow(run.Lcn, clusterBytes, &lcnByte))
        return false;
    // Whole records of this run only, in the aligned stretch that holds record n.
    const int64_t perWindow = std::max<int64_t>(1, kMFTWindowBytes / size);
    // The window is aligned to its own size and then cut to the run. With 64 records per window,
    // record 100 falls into 64 to 127; if its run starts at byte 81,920 of the MFT, the first
    // whole record is 80 and the window begins there. Rounding up leaves out a record that began
    // in the run before.
    int64_t first = std::max(n - n % perWindow, (runStart + size - 1) / size);
    int64_t last = std::min(n - n % perWindow + perWindow, runEnd / size);  // exclusive
    int64_t firstByte = 0;
    if (__builtin_add_overflow(lcnByte, first * size - runStart, &firstByte)) return false;
    const int64_t firstSector = firstByte / bps;
    const int64_t perRecord = size / bps;
    // Nothing past the end of the volume.
    if (d.SectorsCount > 0) last = std::min(last, first + (d.SectorsCount - firstSector) / perRecord);
    // The record must lie where the map puts it, or the window does not apply to it.
    if (n < first || n >= last || firstSector + (n - first) * perRecord != Sector) return false;
    TMFTWindow& w = MFTWindow;
    w.DriveNumber = aDriveNumber;
    w.Drive = d.Drive;
    w.FirstSector = d.FirstSector;
    w.SectorsCount = d.SectorsCount;
    w.BytesPerSector = bps;
    w.RecordSize = int32_t(size);
    w.FirstRecord = first;
    w.Records = last - first;
    w.Sector = firstSector;
    w.Bytes.assign(size_t(w.Records * size), 0);
    const int64_t held = ReadSectorsAhead(d.Drive, uint64_t(d.FirstSector + firstSector), int(w.Records * perRecord),
                                          w.Bytes.data(), bps, aDriveNumber);
    // Taken once the read is over: if the generation moved on during the read, this is the one
    // later lookups are compared with.
    w.Handle = ReadHandleGeneration();
    if (held < 0) {
        // The failure is remembered with the stretch it covers, so the neighbours go straight to
        // single reads and the large read is not repeated for each of them.
        w.Unreadable = true;
        w.Bytes.clear();
    } else {
        // The device or image ends inside the stretch: the records it holds whole stay.
        w.Records = std::min(w.Records, held / size);
        w.Bytes.resize(size_t(w.Records * size));
    }
    return true;
}

bool TNTFS::IsMFTRecordContiguous(const TDriveInfo& d, int64_t n) {
    const std::vector<ntfs::TRun>& runs = d.NTFSInfo.MFTRuns;
    const int64_t recordSize = d.NTFSInfo.MFTRecordSize;
    const int64_t clusterBytes = int64_t(GetSectorsPerCluster(d)) * BytesPerSectorOf(d);
    // A record no larger than a cluster cannot be split. True is also the answer while the runs
    // are not known, as they are not until FillMFTStructure ends.
    if (runs.empty() || n < 0 || recordSize <= clusterBytes || n >= INT64_MAX / recordSize - 1) return true;
    const int64_t firstVcn = n * recordSize / clusterBytes;
    const int64_t lastVcn = ((n + 1) * recordSize - 1) / clusterBytes;
    const int64_t i = ntfs::FindRun(runs, firstVcn);
    // A record outside the runs is located as the map says (by extrapolation).
    if (i < 0 || runs[size_t(i)].Lcn < 0) return true;
    // With 1,024-byte clusters and 4,096-byte records, record 3 covers clusters 12 to 15 of the
    // MFT. If its run ends after cluster 13, then 15 < 14 fails and the record has to be read
    // piecewise. The runs were merged, so pieces that touch on the volume count as one.
    return lastVcn < runs[size_t(i)].Vcn + runs[size_t(i)].Length;
}

bool TNTFS::ReadMFTRecordSectors(const TDriveInfo& d, int aDriveNumber, int64_t n, uint8_t* Out) {
    const std::vector<ntfs::TRun>& runs = d.NTFSInfo.MFTRuns;
    const int bps = BytesPerSectorOf(d);
    const int64_t spc = GetSectorsPerCluster(d);
    const int64_t clusterBytes = spc * bps;
    const int64_t recordSize = d.NTFSInfo.MFTRecordSize;
    if (n < 0 || recordSize < bps || recordSize % bps != 0) return false;
    // Looks up the run for each sector, since a record may change runs at any cluster. Sector 5 of
    // record 3, with 4,096-byte records, is at byte 12,288 + 2,560 = 14,848: cluster 14 of the MFT
    // at 1,024 bytes each, and the second 512-byte sector in it. One missing sector fails the
    // record, with Out partly filled.
    for (int64_t k = 0; k < recordSize / bps; ++k) {
        const int64_t byte = n * recordSize + k * bps;
        const int64_t vcn = byte / clusterBytes;
        const int64_t i = ntfs::FindRun(runs, vcn);
        if (i < 0 || runs[size_t(i)].Lcn < 0) return false;
        const int64_t sector = (runs[size_t(i)].Lcn + vcn - runs[size_t(i)].Vcn) * spc + (byte % clusterBytes) / bps;
        if (d.SectorsCount > 0 && sector >= d.SectorsCount) return false;
        if (ReadSectors(d.Drive, uint64_t(d.FirstSector + sector), 1, Out + k * bps, bps, aDriveNumber) == 0)
            return false;
    }
    return true;
}

// Out must have room for Count whole clusters; it is zeroed first, so what cannot be read stays
// zero. The result is the number of bytes read without a gap from the start, not the total that
// was read.
int64_t TNTFS::ReadClusters(int aDriveNumber, int64_t Cluster, int64_t Count, uint8_t* Out, TReadKeep Keep, int64_t Bytes) {
    const TDriveInfo* pd = DriveFor(aDriveNumber);
    if (!pd || Count <= 0) return 0;
    const TDriveInfo& d = *pd;
    const int bps = BytesPerSectorOf(d);
    const int64_t spc = GetSectorsPerCluster(d);
    const int64_t clusterBytes = spc * bps;
    std::memset(Out, 0, size_t(Count * clusterBytes));
    if (Cluster < 0) return 0;
    const int64_t total = ClusterCount(d);
    int64_t count = Count;
    if (total > 0) {
        if (Cluster >= total) return 0;  // past the volume: zeros
        count = std::min(count, total - Cluster);
    }
    // 4,096-byte clusters on 512-byte sectors give 256 * 8 = 2,048 sectors per read. When a
    // cluster exceeds the limit the division gives 0, and one cluster is read at a time.
    const int64_t sectorsPerRead = std::max<int64_t>(spc, (kMaxReadBytes / clusterBytes) * spc);
    int64_t sector = d.FirstSector + Cluster * spc;
    int64_t left = count * spc;
    // Rounded up to whole sectors: 1,000 bytes need 2 sectors of 512.
    if (Bytes >= 0) left = std::min(left, (Bytes + bps - 1) / bps);
    uint8_t* p = Out;
    int64_t held = 0;
    bool whole = true;
    while (left > 0) {
        const int64_t n = std::min(left, sectorsPerRead);
        uint32_t got = 0;
        ReadSectors(d.Drive, uint64_t(sector), int(n), p, bps, aDriveNumber, &got, Keep);
        // Counting ends at the first short read. The loop may still fetch what lies behind the
        // gap, but those bytes are not part of the result.
        if (whole) {
            held += got;
            whole = int64_t(got) == n * bps;
        }
        if (!whole && Keep == rkPrefix) break;  // a prefix ends at its first gap: zeros after it
        p += n * bps;
        sector += n;
        left -= n;
    }
    return held;
}

// Gathers an attribute's content from its runs. The result has the full length asked for even when
// clusters could not be read: those and the holes are zeros, and no failure is returned.
std::vector<uint8_t> TNTFS::ReadNonResident(int aDriveNumber, const std::vector<ntfs::TRun>& Runs, int64_t Size,
                                            int64_t MaxSize) {
    std::vector<uint8_t> out;
    const TDriveInfo* pd = DriveFor(aDriveNumber);
    if (!pd) return out;
    const TDriveInfo& d = *pd;
    const int64_t clusterBytes = int64_t(GetSectorsPerCluster(d)) * BytesPerSectorOf(d);
    // The size comes from the volume, so it is limited before memory is taken for it.
    Size = std::clamp<int64_t>(Size, 0, MaxSize);
    out.assign(size_t(Size), 0);
    std::vector<uint8_t> buf;
    for (const ntfs::TRun& r : Runs) {
        // Relies on the runs coming in VCN order: the first one beyond the size ends the work.
        if (r.Vcn * clusterBytes >= Size) break;
        if (r.Lcn < 0) continue;
        // Only as many clusters as the size still needs. With 10,000 bytes and a run at VCN 2 of
        // 4,096-byte clusters, 1,808 bytes are left, so one cluster is read and take cuts the copy
        // to 1,808.
        const int64_t clusters = std::min<int64_t>(r.Length, (Size - r.Vcn * clusterBytes + clusterBytes - 1) / clusterBytes);
        for (int64_t done = 0; done < clusters;) {
            const int64_t n = std::min<int64_t>(clusters - done, std::max<int64_t>(1, kMaxReadBytes / clusterBytes));
            buf.resize(size_t(n * clusterBytes));
            ReadClusters(aDriveNumber, r.Lcn + done, n, buf.data());
            const int64_t at = (r.Vcn + done) * clusterBytes;
            const int64_t take = std::min<int64_t>(n * clusterBytes, Size - at);
            std::memcpy(out.data() + at, buf.data(), size_t(take));
            done += n;
            ProcessMessages();
        }
    }
    return out;
}

// Queues the MFT records that an attribute list names, for WalkFileAttributes to read later. Seen
// is shared over the whole walk, so lists that name each other cannot keep it going.
void TNTFS::ReadAttributeList(int aDriveNumber, std::span<const uint8_t> Record, const ntfs::TAttribute& Attr,
                              std::deque<int64_t>& Queue, std::set<int64_t>& Seen) {
    std::vector<uint8_t> list;
    int64_t maxEntries = kMaxAttributeListEntries;
    if (!Attr.NonResident) {
        list.assign(Record.begin() + Attr.ContentOffset, Record.begin() + Attr.ContentOffset + Attr.ContentLength);
    } else {
        list = ReadNonResident(aDriveNumber, ntfs::DecodeRuns(Record, Attr), Attr.RealSize, kMaxAttributeListBytes);
        const TDriveInfo* pd = DriveFor(aDriveNumber);
        const int64_t clusterBytes = pd ? int64_t(GetSectorsPerCluster(*pd)) * BytesPerSectorOf(*pd) : 4096;
        // The cap on entries grows with the list: 10,000 bytes in 4,096-byte clusters count as 3
        // clusters, which allows 771 entries.
        maxEntries *= std::max<int64_t>(1, (int64_t(list.size()) + clusterBytes - 1) / clusterBytes);
    }
    ByteView v(list.data(), list.size());
    uint64_t pos = 0;
    for (int64_t count = 0; count < maxEntries && pos + ntfs::kListEntryMinLength <= list.size(); ++count) {
        const uint32_t length = v.u16(pos + ntfs::kListEntryLength);
        // A length of zero would leave pos where it is and read the same entry until the cap.
        if (length == 0) break;
        // Records queued or done already are not queued again (a set keeps this n log n).
        const int64_t number = int64_t(v.u48(pos + ntfs::kListEntryRecord));
        if (Seen.insert(number).second) Queue.push_back(number);
        pos += length;
    }
}

// Shows Visit the attributes of a file's base record, then those of the further records its
// attribute lists name. Visit ends the walk by returning false, which still counts as Done. The
// buffer is reused from one further record to the next, so a visitor has to copy what it wants to
// keep.
TWalkResult TNTFS::WalkFileAttributes(int aDriveNumber, const std::vector<uint8_t>& BaseRecord, int64_t BaseNumber,
                                      bool CanCheckForAnalysing, const TAttributeVisitor& Visit) {
    std::deque<int64_t> queue;
    // The base record is marked as seen from the start, because its own list usually names it as
    // well.
    std::set<int64_t> seen{BaseNumber};
    int position = 0;
    // Returns 0 to go on, 1 when the visitor has had enough and 2 when the analysis was stopped.
    // The position given to the visitor runs on across records.
    auto walkRecord = [&](const std::vector<uint8_t>& record) -> int {
        for (const ntfs::TAttribute& a : ntfs::ParseAttributes(record)) {
            if (a.Type == ntfs::atAttributeList) ReadAttributeList(aDriveNumber, record, a, queue, seen);
            if (!Visit(record, a, position++)) return 1;
            if (CanCheckForAnalysing && !IsAnalysing) return 2;
        }
        return 0;
    };
    int r = walkRecord(BaseRecord);
    if (r == 1) return TWalkResult::Done;
    if (r == 2) return TWalkResult::Stopped;
    std::vector<uint8_t> record;
    int records = 1;
    // The limit counts the base record and also records skipped as another file's, so a damaged
    // list cannot make the walk read without end.
    while (!queue.empty() && records < ntfs::kMaxRecordsOfFile) {
        const int64_t number = queue.front();
        queue.pop_front();
        ++records;
        // One record that cannot be read ends the walk; what was visited before it has already
        // reached the visitor.
        if (!ReadMFTRecord(aDriveNumber, number, record)) return TWalkResult::RecordNotFound;
        ByteView v(record.data(), record.size());
        // A record that belongs to another file (reused since) contributes nothing.
        if (BaseNumber >= 0 && int64_t(v.u48(ntfs::kRecordBaseRecord)) != BaseNumber) continue;
        ProcessMessages();
        r = walkRecord(record);
        if (r == 1) return TWalkResult::Done;
        if (r == 2) return TWalkResult::Stopped;
    }
    return TWalkResult::Done;
}

// ---------------------------------------------------------------------------
// MFT map and bitmaps

void TNTFS::FillMFTStructure(TDriveInfo& d, int aDriveNumber) {
    // Builds the table from record number to sector out of $MFT's own data runs. Those runs may
    // continue in further records that can only be found through the map itself, so the map is
    // rebuilt after each piece and the walk can then reach the next one.
    TNTFSInfo& info = d.NTFSInfo;
    if (info.SectorsPerCluster == 0 || info.MFTFirstSector <= 0) return;
    // Set before anything is read: it says that filling was tried, and the map may still be empty
    // afterwards.
    info.IsMFTStructureFilled = true;
    info.MFTStructure.clear();
    info.MFTUsage.clear();
    info.MFTRuns.clear();
    // A dropped flag may end the work only if it was up at the start. Called outside an analysis,
    // the walk would otherwise end after its first attribute.
    const bool watchFlag = IsAnalysing;
    std::vector<uint8_t> record;
    if (!ReadSystemRecordAt(d, aDriveNumber, 0, info.MFTFirstSector, record)) return;

    const int bps = BytesPerSectorOf(d);
    const int64_t clusterBytes = int64_t(GetSectorsPerCluster(d)) * bps;
    const int64_t recordSize = info.MFTRecordSize;
    // Records the volume can hold at most.
    const int64_t maxRecords = d.SectorsCount > 0 ? d.SectorsCount * bps / recordSize + 1 : (int64_t(1) << 26);
    std::vector<ntfs::TRun> runs;
    int64_t dataSize = -1;
    int64_t bitmapSize = -1;
    std::vector<ntfs::TRun> bitmapRuns;

    auto rebuildMap = [&]() {
        const std::vector<ntfs::TRun> merged = ntfs::MergeRuns(runs);
        int64_t covered = 0;  // bytes of MFT data reachable from VCN 0 on
        for (const ntfs::TRun& r : merged) covered = std::max(covered, (r.Vcn + r.Length) * clusterBytes);
        // The smaller of what the runs cover and what the data size gives: 40 clusters of 4,096
        // bytes cover 160 records of 1,024 bytes, but a data size of 102,400 bytes leaves 100.
        int64_t count = covered / recordSize;
        if (dataSize >= 0) count = std::min(count, dataSize / recordSize);
        count = std::clamp<int64_t>(count, 0, maxRecords);
        info.MFTStructure.assign(size_t(count), 0);
        for (const ntfs::TRun& r : merged) {
            const int64_t startByte = r.Vcn * clusterBytes;
            const int64_t endByte = (r.Vcn + r.Length) * clusterBytes;
            // Starts at the first record that begins inside the run. With 1,024-byte clusters and
            // 4,096-byte records, a run at VCN 14 starts at byte 14,336, so record 4 at byte
            // 16,384 is its first. Record 3 was placed by the run it begins in.
            for (int64_t n = (startByte + recordSize - 1) / recordSize; n < count && n * recordSize < endByte; ++n) {
                if (r.Lcn < 0) continue;  // a hole in the MFT: the record's place stays unknown
                // Record 5 of a run at VCN 0 and LCN 1,000, with 4,096-byte clusters and
                // 1,024-byte records, lies at (4,096,000 + 5,120) / 512 = sector 8,010.
                info.MFTStructure[size_t(n)] = (r.Lcn * clusterBytes + (n * recordSize - startByte)) / bps;
            }
        }
        if (count > 0) info.MFTStructure[0] = info.MFTFirstSector;
    };
    info.MFTStructure.assign(1, info.MFTFirstSector);  // record 0 is known before its runs are

    WalkFileAttributes(aDriveNumber, record, 0, false,
                       [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int) {
                           if (a.Type == ntfs::atData && IsUnnamedDataName(a.Name) && a.NonResident) {
                               // Only the piece that starts at VCN 0 carries the size of the whole
                               // stream.
                               if (a.FirstVCN == 0) dataSize = a.RealSize;
                               const std::vector<ntfs::TRun> piece = ntfs::DecodeRuns(rec, a);
                               runs.insert(runs.end(), piece.begin(), piece.end());
                               rebuildMap();
                               ProcessMessages();
                           } else if (a.Type == ntfs::atBitmap && a.Name.empty()) {
                               if (a.NonResident) {
                                   if (a.FirstVCN == 0) bitmapSize = a.RealSize;
                                   const std::vector<ntfs::TRun> piece = ntfs::DecodeRuns(rec, a);
                                   // Only collected here, since the bitmap's runs may be spread
                                   // over several records. It is read in one go after the walk,
                                   // unless the analysis was stopped by then.
                                   bitmapRuns.insert(bitmapRuns.end(), piece.begin(), piece.end());
                               } else {
                                   info.MFTUsage.assign(rec.begin() + a.ContentOffset,
                                                        rec.begin() + a.ContentOffset + a.ContentLength);
                               }
                           }
                           return !(watchFlag && !IsAnalysing);
                       });
    info.MFTRuns = ntfs::MergeRuns(runs);
    if (bitmapSize > 0 && !(watchFlag && !IsAnalysing))
        info.MFTUsage = ReadNonResident(aDriveNumber, ntfs::MergeRuns(bitmapRuns), bitmapSize, maxRecords / 8 + 4096);
}

void TNTFS::FillClustersUsage(TDriveInfo& d, int aDriveNumber) {
    TNTFSInfo& info = d.NTFSInfo;
    constexpr size_t bitmap = size_t(ntfs::kBitmapRecord);
    if (info.SectorsPerCluster == 0 || info.MFTStructure.size() <= bitmap || info.MFTStructure[bitmap] == 0) return;
    // Also set when the bitmap then cannot be read, so TakenRuns does not try again for every
    // file. An empty ClustersUsage makes the callers fall back on their defaults.
    info.IsClustersUsageFilled = true;
    info.ClustersUsage.clear();
    std::vector<uint8_t> record;
    if (!ReadRecordAt(d, aDriveNumber, info.MFTStructure[bitmap], record)) return;
    // One bit per cluster plus some room, or 64 MiB when the number of clusters is not known.
    const int64_t maxBytes = ClusterCount(d) > 0 ? ClusterCount(d) / 8 + 4096 : (int64_t(64) << 20);
    WalkFileAttributes(aDriveNumber, record, ntfs::kBitmapRecord, false,
                       [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int) {
                           if (a.Type != ntfs::atData) return true;
                           if (a.NonResident) {
                               info.ClustersUsage = ReadNonResident(aDriveNumber, ntfs::DecodeRuns(rec, a), a.RealSize, maxBytes);
                           } else {
                               info.ClustersUsage.assign(rec.begin() + a.ContentOffset,
                                                         rec.begin() + a.ContentOffset + a.ContentLength);
                           }
                           // The first data attribute decides and ends the walk.
                           return false;
                       });
}

void TNTFS::ReadVolumeName(TDriveInfo& d, int aDriveNumber) {
    const TNTFSInfo& info = d.NTFSInfo;
    constexpr size_t volume = size_t(ntfs::kVolumeRecord);
    if (info.SectorsPerCluster == 0 || info.MFTStructure.size() <= volume || info.MFTStructure[volume] == 0) return;
    std::vector<uint8_t> record;
    if (!ReadSystemRecordAt(d, aDriveNumber, ntfs::kVolumeRecord, info.MFTStructure[volume], record)) return;
    std::string name;
    WalkFileAttributes(aDriveNumber, record, ntfs::kVolumeRecord, false,
                       [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int) {
                           if (a.Type != ntfs::atVolumeName || a.NonResident) return true;
                           name = ntfs::Utf16ToUtf8(std::span<const uint8_t>(rec).subspan(a.ContentOffset, a.ContentLength),
                                                    (a.ContentLength + 1) / 2);
                           return false;
                       });
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    // A volume without a name, or with one made of blanks alone, keeps whatever name the record
    // had.
    if (!name.empty()) d.VolumeName = name;
}

bool TNTFS::IsMFTDeleted(int aDriveNumber, int64_t MFTNumber, bool Default) {
    if (Drives.IsWrongNumber(aDriveNumber)) return Default;
    bool used = false;
    // A set bit means that the record is in use. Numbers the bitmap does not cover, or a bitmap
    // that was never read, leave the answer to the caller's Default.
    if (!BitSet(Drives.List[size_t(aDriveNumber)].NTFSInfo.MFTUsage, MFTNumber, used)) return Default;
    return !used;
}

int64_t TNTFS::FirstTakenVcn(int aDriveNumber, const std::vector<ntfs::TRun>& Runs) {
    // Gives the first cluster of the file, counted within the file, that is in use now, or -1. An
    // unknown bitmap gives -1 as well, so the result is no proof that the clusters are free.
    const std::vector<ntfs::TRun> taken = TakenRuns(aDriveNumber, Runs, true);
    return taken.empty() ? -1 : taken.front().Vcn;
}

// Cuts out of Runs the stretches whose clusters the volume's bitmap marks as in use, each with its
// place in the file and on the volume. With FirstOnly it stops once the first stretch is complete.
std::vector<ntfs::TRun> TNTFS::TakenRuns(int aDriveNumber, const std::vector<ntfs::TRun>& Runs, bool FirstOnly) {
    std::vector<ntfs::TRun> taken;
    if (Drives.IsWrongNumber(aDriveNumber)) return taken;
    TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    if (!d.NTFSInfo.IsClustersUsageFilled) FillClustersUsage(d, aDriveNumber);
    // Reading the bitmap handles messages, so the number is tested again and the drive looked up
    // anew; d is not used after this.
    if (Drives.IsWrongNumber(aDriveNumber)) return taken;
    const std::vector<uint8_t>& bits = Drives.List[size_t(aDriveNumber)].NTFSInfo.ClustersUsage;
    if (bits.empty()) return taken;
    for (const ntfs::TRun& r : Runs) {
        if (r.Lcn < 0) continue;
        for (int64_t k = 0; k < r.Length; ++k) {
            bool used = false;
            // Past the bitmap: a cluster the volume does not have, no file's.
            if (!BitSet(bits, r.Lcn + k, used)) break;
            if (!used) {
                if (FirstOnly && !taken.empty()) return taken;
                continue;
            }
            // Grows the last stretch while clusters follow on. A run of 5 from cluster 100 with
            // 101, 102 and 104 in use gives a stretch of 2 from 101 and one of 1 from 104. As k
            // must be above 0, stretches of two different runs stay apart.
            if (k > 0 && !taken.empty() && taken.back().Lcn + taken.back().Length == r.Lcn + k &&
                taken.back().Vcn + taken.back().Length == r.Vcn + k)
                ++taken.back().Length;
            else
                taken.push_back({r.Vcn + k, r.Lcn + k, 1});
        }
        if (FirstOnly && !taken.empty()) return taken;
    }
    return taken;
}

// Searches the found files that are in use for one whose runs hold the cluster, and returns its
// name. That costs a record read per file, so the last answer is kept; a change in the number of
// files makes it invalid.
std::string TNTFS::UserOfCluster(int aDriveNumber, int64_t Lcn) {
    if (Drives.IsWrongNumber(aDriveNumber) || Lcn < 0) return {};
    const std::string source = Drives.List[size_t(aDriveNumber)].Drive;
    if (lastUser_.Drive == aDriveNumber && lastUser_.Source == source && lastUser_.Lcn == Lcn &&
        lastUser_.FileCount == Files.Count())
        return lastUser_.Name;
    std::string who;
    std::vector<uint8_t> record;
    for (size_t k = 0; who.empty() && k < Files.List.size(); ++k) {
        // A copy, because messages are handled inside the loop and a reference into the list could
        // go stale.
        const TFileInfo o = Files.List[k].FileInfo;
        // Entries in use whose record number is known.
        if (o.aDriveNumber != aDriveNumber || o.blnDeleted || o.aDeepAnalyse || o.FirstSector >= 0 || o.FirstCluster < 0)
            continue;
        if (!ReadMFTRecordNear(aDriveNumber, o.FirstCluster, record)) continue;
        WalkFileAttributes(aDriveNumber, record, o.FirstCluster, false,
                           [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int) {
                               if (!a.NonResident) return true;
                               // Every non-resident attribute is looked at, not just the data: a
                               // folder's index or a named stream holds clusters too.
                               for (const ntfs::TRun& r : ntfs::DecodeRuns(rec, a))
                                   if (r.Lcn >= 0 && Lcn >= r.Lcn && Lcn < r.Lcn + r.Length) {
                                       who = (o.blnFolder ? "the folder " : "") + o.strName;
                                       return false;
                                   }
                               return true;
                           });
        if (k % 256 == 0) ProcessMessages();
        if (Drives.IsWrongNumber(aDriveNumber)) return {};
    }
    // An empty name is kept as well, so a cluster without a known user is not searched for again.
    lastUser_ = {aDriveNumber, source, Lcn, Files.Count(), who};
    return who;
}

bool TNTFS::IsClusterDeleted(int aDriveNumber, int64_t SectorNumber, bool Default) {
    if (Drives.IsWrongNumber(aDriveNumber) || SectorNumber < 0) return Default;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int spc = GetSectorsPerCluster(d);
    // Only a sector that begins a cluster is answered for: with 8 sectors per cluster, 808 is
    // cluster 101, while 810 gives Default.
    if (SectorNumber % spc != 0) return Default;
    bool used = false;
    if (!BitSet(d.NTFSInfo.ClustersUsage, SectorNumber / spc, used)) return Default;
    return !used;
}

// ---------------------------------------------------------------------------
// The analysis

void TNTFS::DoBeforeAnalyse(int aDriveNumber) {
    // Drops what an earlier run learnt about the records, so that no question is answered from the
    // old map or bitmap. GetDriveInfo then fills both again, which is why AnalyseSystem calls this
    // first.
    InvalidateCaches();
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    TNTFSInfo& info = Drives.List[size_t(aDriveNumber)].NTFSInfo;
    info.MFTStructure.clear();
    info.PartRecMFTStructure.clear();
    info.MFTUsage.clear();
    info.UnknownFirstClusterFiles.clear();
    info.IsMFTStructureFilled = false;
    info.SystemDataFolderAdded = false;
    info.LastMFTNumber = -1;
    info.DeletedRuns.clear();
    info.DeletedRunsKnown = false;
}

void TNTFS::DoAfterAnalyse(int aDriveNumber) {
    {
        // The lock covers just this assignment and is released before the closing steps below.
        std::lock_guard lock(SectorReaderMutex());
        MFTWindow = TMFTWindow{};
    }
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    if (IsPartRecFullAnalyse()) PartRecEndAnalyse(aDriveNumber);
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    TNTFSInfo& info = Drives.List[size_t(aDriveNumber)].NTFSInfo;
    // Only the working state of the run is cleared. The map, the record bitmap and the deleted
    // runs stay for questions asked after the analysis.
    info.UnknownFirstClusterFiles.clear();
    info.SystemDataFolderAdded = false;
    info.LastMFTNumber = -1;
}

// Analyses the $MFTMirr copy of record n in place of the record itself. Numbers that have no copy
// do nothing, so callers may pass every record they could not use.
void TNTFS::AnalyseMirroredRecord(int aDriveNumber, int64_t n) {
    if (n < 0 || n >= ntfs::kMirroredRecords || Drives.IsWrongNumber(aDriveNumber)) return;
    std::vector<uint8_t> record;
    if (ReadMirrorRecord(Drives.List[size_t(aDriveNumber)], aDriveNumber, n, record, false))
        AnalyseRecord(record, 0, aDriveNumber, n, -1, true);
}

// Reads the MFT from the first record to the last in blocks and hands each record to
// AnalyseRecord. The drive counts as partly analysed from the start and as fully analysed only at
// the very end, so a stop or an exception on the way leaves it partial. DoAfterAnalyse runs on
// every way out once the preparation is done.
void TNTFS::AnalyseSystem(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    if (OnAnalyseProgress) OnAnalyseProgress(0);
    Drives.List[size_t(aDriveNumber)].Analysed = aiPartial;
    DoBeforeAnalyse(aDriveNumber);
    try {
        std::string why;
        const bool read = GetDriveInfo(Drives.List[size_t(aDriveNumber)], false, false, &why);
        if (!read || !IsAnalysing || Drives.List[size_t(aDriveNumber)].NTFSInfo.MFTStructure.empty()) {
            // A volume whose boot sector leads nowhere is named, never passed over as empty.
            const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
            if (!read && !why.empty())
                NoteFailure("NTFS " + d.Drive + (d.FirstSector > 0 ? " (the volume at sector " + std::to_string(d.FirstSector) + ")" : ""),
                            why);
            DoAfterAnalyse(aDriveNumber);
            return;
        }
        // The geometry of this run; the map is looked up again after every pump of messages.
        const std::string drive = Drives.List[size_t(aDriveNumber)].Drive;
        const int64_t firstSector = Drives.List[size_t(aDriveNumber)].FirstSector;
        const int bps = BytesPerSectorOf(Drives.List[size_t(aDriveNumber)]);
        const int64_t s = Drives.List[size_t(aDriveNumber)].NTFSInfo.MFTRecordSize / bps;
        // Rounded up, and at least 1, so the buffer always holds a whole record: with 4,096-byte
        // records on 512-byte sectors, 256 / 8 = 32 records.
        const int64_t perBlock = std::max<int64_t>(1, (kBlockSectors + s - 1) / s);
        const int64_t n = int64_t(Drives.List[size_t(aDriveNumber)].NTFSInfo.MFTStructure.size());
        std::vector<uint8_t> block(static_cast<size_t>(perBlock * s * bps));
        int64_t r = 0;
        while (r < n) {
            const std::vector<int64_t>& map = Drives.List[size_t(aDriveNumber)].NTFSInfo.MFTStructure;
            // r and n were reckoned for the map as it was at the start; if its size changed while
            // messages were handled, they no longer fit and the loop ends.
            if (int64_t(map.size()) != n) break;
            if (r > 0 && map[size_t(r)] <= 0) {  // the record's place is not known
                ++r;
                continue;
            }
            const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
            const bool whole = IsMFTRecordContiguous(d, r);
            int64_t count = 1;
            // Takes in further records as long as each lies right behind the one before. With
            // places 800, 802, 804 and 900 and 2 sectors per record, the first three are read at
            // once and the fourth by itself.
            while (whole && count < perBlock && r + count < n && map[size_t(r + count)] - map[size_t(r + count - 1)] == s &&
                   IsMFTRecordContiguous(d, r + count))
                ++count;
            uint32_t got = 0;
            std::vector<TSectorRange> unread;
            if (!whole) {
                // A record split over two runs of the MFT: read it piece by piece.
                std::fill(block.begin(), block.end(), 0);
                // Here got is just a mark for success, not a number of bytes; it is only compared
                // with 0 below.
                got = ReadMFTRecordSectors(d, aDriveNumber, r, block.data()) ? 1 : 0;
            } else {
                TSectorRead read = ReadSectorRange(drive, uint64_t(firstSector + map[size_t(r)]), int(count * s),
                                                   block.data(), bps, aDriveNumber);
                got = read.Bytes;
                unread = std::move(read.Unreadable);
            }
            // A block that cannot be read is skipped, not parsed from stale bytes; of a block
            // read round sectors that failed, the records that lie wholly in sectors that
            // read are parsed.
            if (got > 0 || !unread.empty()) {
                const uint64_t blockFirst = uint64_t(firstSector + map[size_t(r)]);
                for (int64_t i = 0; i < count && IsAnalysing; ++i) {
                    const uint64_t first = blockFirst + uint64_t(i * s), last = first + uint64_t(s) - 1;
                    // Two ranges overlap when each begins before the other ends. With 2 sectors
                    // per record and a block at sector 800, an unreadable sector 803 hits the
                    // record at 802 to 803 and spares its neighbours.
                    const bool hit = std::any_of(unread.begin(), unread.end(), [&](const TSectorRange& u) {
                        return u.First <= last && u.Last >= first;
                    });
                    // Records 0 to 3 must also show a valid signature, since a copy in $MFTMirr
                    // can stand in for them. Later records have no copy and are passed on as they
                    // were read, or left out when a failed sector touches them.
                    if (!hit && (r + i >= ntfs::kMirroredRecords || ntfs::IsRecordSignature(block, size_t(i * s * bps))))
                        AnalyseRecord(block, i * s * bps, aDriveNumber, r + i, -1, true);
                    else if (!hit || r + i < ntfs::kMirroredRecords)
                        AnalyseMirroredRecord(aDriveNumber, r + i);
                }
            } else {
                // Nothing of the block was read. Only records that have a copy in the mirror can
                // still be analysed.
                for (int64_t i = 0; i < count && IsAnalysing; ++i) AnalyseMirroredRecord(aDriveNumber, r + i);
            }
            r += count;
            // The division is by n - 1 and r is held to that, so the last block gives exactly 1.0;
            // a single record would divide by zero and is told as done.
            if (OnAnalyseProgress) OnAnalyseProgress(n > 1 ? double(std::min(r, n - 1)) / double(n - 1) : 1.0);
            ProcessMessages();
            // Handling messages may have stopped the run or removed the drive, so both are tested
            // before the list is indexed again.
            if (!IsAnalysing || Drives.IsWrongNumber(aDriveNumber)) {
                DoAfterAnalyse(aDriveNumber);
                return;
            }
        }
        if (IsAnalysing) {
            // Every deleted record was met: where the deleted files lie is known.
            auto& kept = Drives.List[size_t(aDriveNumber)].NTFSInfo.DeletedRuns;
            // Sorted by record number; the stable sort keeps the runs of one record in the order
            // they were added.
            std::stable_sort(kept.begin(), kept.end(),
                             [](const TNTFSInfo::TDeletedRun& a, const TNTFSInfo::TDeletedRun& b) { return a.Record < b.Record; });
            // Set before the judging below, and only when the loop was not stopped: a list cut
            // short would miss deleted files.
            Drives.List[size_t(aDriveNumber)].NTFSInfo.DeletedRunsKnown = true;
            JudgeDeletedPrognoses(aDriveNumber);
            // Stopped during the closing judgement, the analysis did not reach its end.
            if (IsAnalysing && !Drives.IsWrongNumber(aDriveNumber)) {
                Drives.List[size_t(aDriveNumber)].Analysed = aiFull;
                if (OnAnalyseProgress) OnAnalyseProgress(1.0);
            }
        }
        DoAfterAnalyse(aDriveNumber);
    } catch (...) {
        NoteCaughtException("NTFS analysis");
        // The progress is closed so that it does not stand still after an error, but the drive is
        // not marked as fully analysed here.
        if (IsAnalysing && OnAnalyseProgress) OnAnalyseProgress(1.0);
        DoAfterAnalyse(aDriveNumber);
    }
}
