// The search for lost FAT and NTFS partitions on a disk, a whole-disk image or a VMware disk.
// A quick pass follows partitions from one to the next (the start of the range, the sector
// after each partition found, the volumes the list already knows); the full pass tests every
// sector. Every partition accepted is added to the drive list as a found partition.
//
// The search counts 512-byte sectors of the drive string. A found partition's FirstSector is
// stored in the unit of the searched disk (its BytesPerSector), as every other volume of it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uCauses.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uFailures.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "platform/pByteView.h"

namespace {

constexpr int64_t kSearchSector = 512;
constexpr int64_t kMinFoundBytes = 10LL * 1024 * 1024;
constexpr int kMaxQuickCycles = 2048;
// How far after the start of a disk whose table cannot be read, and after each of its
// volumes, the boundaries are tested for the next volume: one cylinder of the largest
// geometry (255 heads of 63 sectors, 7.8 MiB), a logical partition's boot record and the
// gap of 1 MiB before it, with room to spare.
constexpr int64_t kMountSearchReach = 16LL * 1024 * 1024 / kSearchSector;


// The unit the searched drive counts its sectors in.
int64_t DriveUnit(const TDriveInfo& d) {
    return d.BytesPerSector >= 512 && d.BytesPerSector % 512 == 0 ? d.BytesPerSector : 512;
}

// Reads one 512-byte sector of a drive string; false when it could not be read whole.
bool ReadSearchSector(const std::string& Drive, int64_t Sector, int DriveNumber, std::vector<uint8_t>& Out) {
    Out.assign(kSearchSector, 0);
    if (Sector < 0) return false;
    return ReadSectors(Drive, uint64_t(Sector), 1, Out.data(), int(kSearchSector), DriveNumber) == kSearchSector;
}

bool SameBytes(std::span<const uint8_t> a, const std::vector<uint8_t>& b) {
    return a.size() >= kSearchSector && b.size() >= kSearchSector && std::memcmp(a.data(), b.data(), kSearchSector) == 0;
}

}  // namespace

int64_t TDrives::SearchStep(int aDriveNumber) const {
    return IsFloppy(aDriveNumber) ? 1 : 128;
}

bool TDrives::SearchBootSector(std::span<const uint8_t> buf, int64_t Start, int aDriveNumber, int64_t SectorNumber,
                               TDriveSystems Systems, int64_t& FoundSize) {
    FoundSize = 0;
    try {
        if (IsWrongNumber(aDriveNumber) || Start < 0 || uint64_t(Start) + kSearchSector > buf.size()) return false;
        if (IsPartitionWithMFTFile(aDriveNumber, buf, Start, SectorNumber))
            return AddFoundPartition(buf, Start, aDriveNumber, SectorNumber, Systems, FoundSize);

        // An NTFS volume keeps a copy of its boot sector in the sector after its last one.
        // When the first sector is lost, the copy places the volume: it starts "total
        // sectors" before the copy, and its MFT must be found from there.
        if (!IsPartition(buf, Start) || GetSystemByBootSector(buf, Start) != dsNTFS) return false;
        const davensil::ByteView v(buf.data() + Start, size_t(kSearchSector));
        const int64_t bps = v.u16(11);
        const uint64_t total = v.u64(40);
        if (bps < 512 || total == 0 || total > uint64_t(INT64_MAX / 4096)) return false;
        const int64_t totalBytes = int64_t(total) * bps;
        if (totalBytes % kSearchSector != 0 || totalBytes / kSearchSector > SectorNumber) return false;
        const int64_t first = SectorNumber - totalBytes / kSearchSector;
        const std::string drive = List[size_t(aDriveNumber)].Drive;
        std::vector<uint8_t> primary;
        // With its first sector intact the volume is found there; this copy adds nothing.
        if (ReadSearchSector(drive, first, aDriveNumber, primary) && IsPartition(primary, 0) &&
            GetSystemByBootSector(primary, 0) == dsNTFS)
            return false;
        if (!IsPartitionWithMFTFile(aDriveNumber, buf, Start, first)) return false;
        // The volume is added with its size (the copy included), so that reading it finds
        // the copy at its end.
        int64_t size = 0;
        const bool accepted = AddFoundPartition(buf, Start, aDriveNumber, first, Systems, size);
        FoundSize = 1;  // the search goes on after the copy
        return accepted;
    } catch (...) {
        NoteCaughtException("partition search at sector " + std::to_string(SectorNumber));
        FoundSize = 0;
        return false;
    }
}

bool TDrives::AddFoundPartition(std::span<const uint8_t> buf, int64_t Start, int aDriveNumber, int64_t SectorNumber,
                                TDriveSystems Systems, int64_t& FoundSize) {
    FoundSize = 0;
    try {
        if (IsWrongNumber(aDriveNumber) || Start < 0 || uint64_t(Start) + kSearchSector > buf.size()) return false;
        if (!IsPartition(buf, Start)) return false;
        const davensil::ByteView v(buf.data() + Start, size_t(kSearchSector));
        int64_t s = SectorNumber;

        // The file system and its size in bytes (the boot sector counts its own sectors).
        TDriveSystem system;
        int64_t bps = v.u16(11);
        if (bps < 512 || bps % 512 != 0) bps = 512;
        uint64_t total;
        bool sevenZero = true;
        for (int i = 14; i <= 20; ++i) sevenZero = sevenZero && v.u8(uint64_t(i)) == 0;
        if (sevenZero) {
            system = dsNTFS;
            total = v.u64(40);
        } else {
            total = uint64_t(v.u16(19)) + uint64_t(v.u32(32));
            if (v.u16(22) == 0)
                system = dsFAT32;
            else if (v.u8(13) == 0)
                return false;
            else
                system = GetSystemByBootSector(buf, Start);
            if (!IsFATSystem(system)) return false;
        }
        if (total > uint64_t(INT64_MAX / 4096)) return false;
        int64_t size = int64_t(total) * bps / kSearchSector;  // in 512-byte sectors
        // An NTFS boot sector counts the volume's sectors without the last one, which holds
        // the copy of the boot sector: the partition is one sector longer.
        if (system == dsNTFS) size += bps / kSearchSector;

        const std::string drive = List[size_t(aDriveNumber)].Drive;
        const int64_t unit = DriveUnit(List[size_t(aDriveNumber)]);
        const int64_t driveSectors = List[size_t(aDriveNumber)].SectorsCount * (unit / kSearchSector);

        // FAT32 keeps a copy of its boot sector a few sectors after the first. The copy is
        // not a partition of its own: with the first sector intact the volume is found
        // there; with it lost, the copy places the volume when its FAT lies where the
        // first sector would put it.
        int64_t shift = 0;
        if (system == dsFAT32) {
            const int64_t backup = v.u16(50);
            const int64_t reserved = v.u16(14);
            const int64_t unitsPerSector = bps / kSearchSector;
            if (backup > 0 && backup < reserved && s >= backup * unitsPerSector) {
                std::vector<uint8_t> other;
                if (ReadSearchSector(drive, s - backup * unitsPerSector, aDriveNumber, other) &&
                    SameBytes(buf.subspan(size_t(Start)), other))
                    return false;
                auto fatStartsAt = [&](int64_t sector) {
                    std::vector<uint8_t> fat;
                    if (!ReadSearchSector(drive, sector, aDriveNumber, fat)) return false;
                    const uint32_t first = uint32_t(fat[0]) | (uint32_t(fat[1]) << 8) | (uint32_t(fat[2]) << 16) |
                                           (uint32_t(fat[3]) << 24);
                    return (first & 0x0FFFFFFFu) == (0x0FFFFF00u | v.u8(21));
                };
                if (!fatStartsAt(s + reserved * unitsPerSector) &&
                    fatStartsAt(s + (reserved - backup) * unitsPerSector)) {
                    shift = backup * unitsPerSector;
                    s -= shift;
                }
            }
        }

        // The partition ends with the drive at the latest.
        if (driveSectors > 0 && s + size > driveSectors) size = driveSectors - s;
        FoundSize = size - shift;
        if (size * kSearchSector < kMinFoundBytes) return false;
        if ((Systems & (TDriveSystems(1) << system)) == 0) return false;
        // A volume starts on a sector of the disk's own size.
        if ((s * kSearchSector) % unit != 0) return false;
        const int64_t first = s * kSearchSector / unit;

        int listed = -1;
        for (int i = 0; i < Count(); ++i) {
            const TDriveInfo& e = List[size_t(i)];
            if (e.Drive != drive) continue;
            const int64_t eUnit = DriveUnit(e) / kSearchSector;  // 512-byte sectors per sector of the entry
            const int64_t eFirst = e.FirstSector * eUnit;
            if (eFirst == s) {
                if (IsPhysical(i)) return false;
                listed = i;
                break;
            }
            if (IsFATSystem(e.DriveSystem) && eFirst == s - 6 * eUnit) return false;
            if (e.DriveSystem == dsNTFS && e.SectorsCount > 0 && eFirst + (e.SectorsCount - 1) * eUnit == s)
                return false;
        }

        if (listed < 0 && FoundCollector) {
            // Met again (the quick pass may pass a volume twice): counted once.
            for (const TPartInfo& p : *FoundCollector)
                if (int64_t(p.RelativeSector) == s) return true;
            TPartInfo p;
            p.RelativeSector = uint64_t(s);
            p.SectorCount = uint64_t(size);
            p.SystemIndicator = system == dsNTFS ? 0x07 : system == dsFAT32 ? 0x0C : system == dsFAT16 ? 0x06 : 0x01;
            p.VolumeNumber = int32_t(FoundCollector->size());
            FoundCollector->push_back(p);
            return true;
        }
        if (listed < 0) {
            TDriveInfo d;
            ClearInfo(d);
            d.NameText = 24;
            d.NameNumber = FoundCount + 1;
            d.NameStart = s * kSearchSector;
            d.NameSize = size * kSearchSector;
            d.Caption = MadeName(d);
            d.Drive = drive;
            d.DriveLetter = "$" + std::to_string(FoundCount);
            const int32_t kind = List[size_t(aDriveNumber)].DriveType;
            d.DriveType = kind == dtFixedDisk ? dtFoundOnFixed : kind == dtRemovableDisk ? dtFoundOnRemovable : dtFoundOnImage;
            d.DriveSystem = d.DefaultSystem = system;
            d.FirstSector = d.DefaultFirstSector = first;
            // A FAT volume's size is read from its boot sector when first asked for. An NTFS
            // volume's is known now (its first sector may be lost, and the copy at its end
            // is found through it); it is there before the find is announced.
            d.SectorsCount = d.DefaultSectorsCount = system == dsNTFS ? size * kSearchSector / unit : 0;
            d.BytesPerSector = 0;
            listed = Add(d, true);
            if (listed < 0) return false;
            ++FoundCount;
        }
        if (OnFound) OnFound(listed);
        return true;
    } catch (...) {
        NoteCaughtException("partition search at sector " + std::to_string(SectorNumber));
        return false;
    }
}

// One quick pass over the sectors First .. End - 1 of a searched drive. It follows the
// candidates from one partition to the next and notes what the partitions it accepts cover;
// Found is set when it accepts one.
class TDrives::TQuickPass {
public:
    TQuickPass(TDrives& Owner, int DriveNumber, TDriveSystems aSystems, int64_t First, int64_t End, bool& aFound)
        : D(Owner), Searched(DriveNumber), Systems(aSystems), B(Owner.SearchStep(DriveNumber)), E(End),
          Candidates{First}, P(First - 1), Block(size_t(B * kSearchSector)), Found(aFound) {}

    // Follows the candidates: around each, the sectors from 2b before to 2b after (from the
    // candidate itself the first time). False when the pass is to end (stopped, the drive
    // gone, the end of the range reached).
    bool FollowCandidates() {
        while (!Candidates.empty() && Cycles <= kMaxQuickCycles) {
            const int64_t c = Candidates.front();
            Candidates.erase(Candidates.begin());
            Taken.push_back(c);
            if (Cycles > 0) ScanVolumes(P, c - 2 * B < 0 ? E : c - 2 * B);
            const int64_t h = Cycles == 0 ? 0 : 2;
            ++Cycles;
            for (int64_t p = c - h * B; p <= c + 2 * B; ++p) {
                P = p;
                ScanAtNoting(p);
                ProcessMessages();
                if (!D.CanSearch || D.IsWrongNumber(Searched)) return false;
                if (p >= E) return true;
            }
        }
        return true;
    }

    // The volumes the list knows after the last place examined.
    void ScanRemainingVolumes() { ScanVolumes(P, E); }

    // A partition the caller knows (its table names it), first to end - 1: not searched for
    // again, and the sector after it is followed as after a partition accepted.
    void Known(int64_t First, int64_t End) {
        Covered.emplace_back(First, End);
        AddCandidate(End);
    }

    // A place where a volume may begin that the pass has no other way to reach (an extended
    // partition whose boot record cannot be read): followed, and tested from as from First.
    void Seed(int64_t Sector) {
        Seeds.push_back(Sector);
        AddCandidate(Sector);
    }

    // Partitioning tools start partitions on track boundaries (63 sectors) or on boundaries
    // of 1 MiB (2048 sectors). On a disk whose table was wiped, the stretches no accepted
    // partition covers are tested there from First on, one sector per place; a partition
    // found that way is followed to the next one as above. With Reach above 0 only the
    // boundaries at most Reach sectors after First, after a seed or after the end of a
    // partition accepted or known are tested: volumes lie one after another, so the places
    // tested grow with the number of volumes, not with the size of the disk. A boundary
    // whose sector cannot be read may hold a FAT32 volume: the copy of its boot sector
    // places it.
    void TestBoundaries(int64_t First, int64_t Reach = 0) {
        int64_t polled = 0;
        for (int64_t p = NextBoundary(std::max<int64_t>(First, 0)); p < E;) {
            const auto inside = std::find_if(Covered.begin(), Covered.end(),
                                             [&](const auto& r) { return r.first <= p && p < r.second; });
            if (inside != Covered.end()) {
                p = NextBoundary(inside->second);
                continue;
            }
            if (Reach > 0) {
                const int64_t next = NextReached(First, Reach, p);
                if (next != p) {
                    if (next < 0) return;
                    p = NextBoundary(next);
                    continue;
                }
            }
            // A stretch a VMware disk holds in no file is zeros: no boundary there is tested.
            if (const int64_t zeros = D.KnownZeroSectors(D.List[size_t(Searched)].Drive, p, E - p); zeros > 0) {
                p = NextBoundary(p + zeros);
                ProcessMessages();
                if (!D.CanSearch || D.IsWrongNumber(Searched)) return;
                continue;
            }
            P = p;
            const size_t before = Covered.size();
            int64_t size = 0;
            const bool read = ReadFirstSector(D.List[size_t(Searched)].Drive, p);
            if (read)
                TestSector(p, 0, size);
            else
                TestFAT32Copy(p);
            if (Covered.size() != before && !FollowCandidates()) return;
            // Pending events every 256 places: each is one sector read from the cache or
            // the disk's read-ahead. A place that could not be read may have taken a dying
            // disk long, and its copy was looked for: events are seen after it at once.
            if (++polled % 256 == 0 || Covered.size() != before || !read) {
                ProcessMessages();
                if (!D.CanSearch || D.IsWrongNumber(Searched)) return;
            }
            p = NextBoundary(p + 1);
        }
    }

private:
    // p when it lies at most Reach sectors after First, a seed or the end of a covered
    // partition; else the nearest of those after p (-1: none).
    int64_t NextReached(int64_t First, int64_t Reach, int64_t p) const {
        int64_t next = -1;
        const auto from = [&](int64_t s) {
            if (s <= p && p - s <= Reach) next = p;
            else if (s > p && next != p && (next < 0 || s < next)) next = s;
        };
        from(First);
        for (int64_t s : Seeds) from(s);
        for (const auto& r : Covered) from(r.second);
        return next;
    }

    static int64_t NextBoundary(int64_t s) {
        constexpr int64_t kTrack = 63, kMiB = 2048;
        const int64_t t = (s + kTrack - 1) / kTrack * kTrack;
        const int64_t m = (s + kMiB - 1) / kMiB * kMiB;
        return std::min(t, m);
    }

    // A candidate near one already waiting or taken is not added: a volume met again (an
    // NTFS volume placed by the copy at its end is met from the candidate just after it)
    // must not send the pass round the same place again.
    void AddCandidate(int64_t v) {
        for (int64_t x : Candidates)
            if (x - 2 * B <= v && v <= x + 2 * B) return;
        for (int64_t x : Taken)
            if (x - 2 * B <= v && v <= x + 2 * B) return;
        auto at = std::find_if(Candidates.begin(), Candidates.end(), [&](int64_t x) { return x >= v; });
        Candidates.insert(at, v);
    }

    // Reads sector p into the block's first sector (zeros where it cannot be read); false
    // when it could not be read whole.
    bool ReadFirstSector(const std::string& Drive, int64_t p) {
        std::fill(Block.begin(), Block.begin() + kSearchSector, uint8_t(0));
        return ReadSectors(Drive, uint64_t(p), 1, Block.data(), int(kSearchSector), Searched) == kSearchSector;
    }

    // The first sector of a volume that may begin at p cannot be read. A FAT32 volume keeps a
    // copy of its boot sector six of its own sectors on: for each common sector size, a copy
    // there that names that size and that place is tested as the quick pass tests any copy
    // (it places the volume when its FAT lies where the copy says).
    void TestFAT32Copy(int64_t p) {
        const std::string drive = D.List[size_t(Searched)].Drive;
        for (const int64_t unit : {512, 1024, 2048, 4096}) {
            const int64_t perUnit = unit / kSearchSector;
            const int64_t at = p + 6 * perUnit;
            if (p % perUnit != 0 || at >= E) continue;
            if (!ReadFirstSector(drive, at)) continue;
            if (!IsPartition(Block, 0) || D.GetSystemByBootSector(Block, 0) != dsFAT32) continue;
            const davensil::ByteView v(Block.data(), size_t(kSearchSector));
            if (v.u16(11) != unit || v.u16(50) != 6) continue;
            const size_t before = Covered.size();
            int64_t size = 0;
            TestSector(at, 0, size);
            // The volume covers its sectors from its first one on, the unreadable one too.
            if (Covered.size() != before) Covered.back().first = p;
            return;
        }
    }

    // Tests the sector at Start of the block, sector Sector of the drive; a partition
    // accepted is covered and the sector after it becomes a candidate.
    void TestSector(int64_t Sector, int64_t Start, int64_t& Size) {
        if (!D.SearchBootSector(Block, Start, Searched, Sector, Systems, Size)) return;
        Found = true;
        if (Size > 0) {
            Covered.emplace_back(Sector, Sector + Size);
            AddCandidate(Sector + Size);
        }
    }

    // Examines position p: its first sector, and while a partition is accepted, the sectors
    // after it in the same block.
    void ScanAt(int64_t p) {
        if (p < 0 || D.IsWrongNumber(Searched)) return;
        const std::string drive = D.List[size_t(Searched)].Drive;
        if (RestHeld) {
            std::fill(Block.begin() + kSearchSector, Block.end(), uint8_t(0));
            RestHeld = false;
        }
        if (!ReadFirstSector(drive, p)) return;
        bool restRead = false;
        int64_t foundSize = 0;
        for (int64_t i = 0; i < B; ++i) {
            if (i > 0) {
                if (i > foundSize || !D.CanSearch) break;  // the last sector tested was i - 1
                if (!restRead) {
                    ReadSectors(drive, uint64_t(p + 1), int(B - 1), Block.data() + kSearchSector, int(kSearchSector),
                                Searched);
                    restRead = true;
                    RestHeld = true;
                }
            }
            int64_t size = 0;
            TestSector(p + i, i * kSearchSector, size);
            foundSize = size;
        }
    }

    // One position that fails is noted and passed over: the rest of the pass goes on.
    void ScanAtNoting(int64_t p) {
        try {
            ScanAt(p);
        } catch (...) {
            NoteCaughtException("quick partition search at sector " + std::to_string(p));
        }
    }

    // The first sectors of the volumes the list knows on this disk, strictly between lo and hi.
    void ScanVolumes(int64_t lo, int64_t hi) {
        std::vector<int64_t> starts;
        const std::string drive = D.List[size_t(Searched)].Drive;
        for (int i = 0; i < D.Count(); ++i) {
            if (i == Searched) continue;
            const TDriveInfo& e = D.List[size_t(i)];
            const bool volume = e.DriveType == dtFloppy || e.DriveType == dtFixedVolume ||
                                e.DriveType == dtRemovableVolume || e.DriveType == dtVirtualPartition;
            if (!volume || e.Drive != drive) continue;
            const int64_t first = e.FirstSector * (DriveUnit(e) / kSearchSector);
            if (first > lo && first < hi) starts.push_back(first);
        }
        for (int64_t s : starts) {
            if (!D.CanSearch) return;
            ScanAtNoting(s);
            ProcessMessages();
        }
    }

    TDrives& D;
    const int Searched;
    const TDriveSystems Systems;
    const int64_t B;  // sectors read at one position
    const int64_t E;  // the end of the range
    std::vector<int64_t> Candidates;
    std::vector<int64_t> Taken;  // candidates already followed
    // The sectors of the partitions accepted in this pass or known (first, end).
    std::vector<std::pair<int64_t, int64_t>> Covered;
    std::vector<int64_t> Seeds;
    int64_t P;  // the last place examined
    int Cycles = 0;
    std::vector<uint8_t> Block;
    // Whether sectors after the first hold an earlier position's bytes: only then are they
    // cleared (the first is always read afresh), not at every one of the many positions.
    bool RestHeld = false;
    bool& Found;
};

bool TDrives::QuickFind(int aDriveNumber, TDriveSystems Systems, int64_t aFirstSector, int64_t SectorsCount,
                        bool Boundaries) {
    bool found = false;
    try {
        if (SectorsCount <= 0 || IsWrongNumber(aDriveNumber)) return false;
        TQuickPass pass(*this, aDriveNumber, Systems, aFirstSector, aFirstSector + SectorsCount, found);
        if (!pass.FollowCandidates()) return found;
        pass.ScanRemainingVolumes();
        if (Boundaries) pass.TestBoundaries(aFirstSector);
    } catch (...) {
        NoteCaughtException("quick partition search");
    }
    return found;
}

std::vector<TPartInfo> TDrives::SearchPartitionsWithoutTable(int aDriveNumber, const std::vector<TPartInfo>& Known,
                                                             const std::vector<int64_t>& Seeds) {
    std::vector<TPartInfo> found;
    if (IsWrongNumber(aDriveNumber)) return found;
    const bool wasSearching = CanSearch;
    struct TRestore {
        TDrives& D;
        bool Searching;
        ~TRestore() {
            D.FoundCollector = nullptr;
            D.CanSearch = Searching;
        }
    } restore{*this, wasSearching};
    const std::string drive = List[size_t(aDriveNumber)].Drive;
    try {
        const TDriveInfo& d = List[size_t(aDriveNumber)];
        const int64_t unit = DriveUnit(d);
        const int64_t sectors = d.SectorsCount * (unit / kSearchSector);
        if (sectors <= 0) return found;
        FoundCollector = &found;
        CanSearch = true;
        const TDriveSystems all = (1u << dsFAT12) | (1u << dsFAT16) | (1u << dsFAT32) | (1u << dsNTFS);
        const int64_t first = d.FirstSector * (unit / kSearchSector);
        bool any = false;
        TQuickPass pass(*this, aDriveNumber, all, first, first + sectors, any);
        for (const TPartInfo& k : Known)
            pass.Known(int64_t(k.RelativeSector), int64_t(k.RelativeSector + k.SectorCount));
        for (int64_t s : Seeds) pass.Seed(s);
        if (pass.FollowCandidates()) {
            pass.ScanRemainingVolumes();
            pass.TestBoundaries(first, kMountSearchReach);
        }
    } catch (...) {
        NoteCaughtException("partitions of a disk without a table");
    }
    // What the table names is the caller's: a volume found inside it is that volume.
    std::erase_if(found, [&](const TPartInfo& p) {
        return std::any_of(Known.begin(), Known.end(), [&](const TPartInfo& k) {
            return p.RelativeSector < k.RelativeSector + k.SectorCount && k.RelativeSector < p.RelativeSector + p.SectorCount;
        });
    });
    std::sort(found.begin(), found.end(),
              [](const TPartInfo& a, const TPartInfo& b) { return a.RelativeSector < b.RelativeSector; });
    for (size_t i = 0; i < found.size(); ++i) found[i].VolumeNumber = int32_t(i);
    // The account says what the search left out, and why nothing may have been found.
    const size_t slash = drive.find_last_of('/');
    NoteFailure("partition table of " + (slash == std::string::npos ? drive : drive.substr(slash + 1)),
                std::string("not read whole: its volumes were looked for at the start of the disk and after each volume, "
                            "where partitioning tools place them, not those under 10 MiB; Find Partitions searches "
                            "every sector") +
                    (found.empty() && Known.empty() ? "; no FAT or NTFS file system was found (a FAT12 or FAT16 volume "
                                                      "keeps no copy of its boot sector)"
                                                    : ""));
    return found;
}

std::string TDrives::SearchFailuresText(const TFailureReport& Failures) {
    if (Failures.Empty()) return {};
    // The sectors that could not be read, merged into runs (a sector the passes read twice
    // is named once), then whatever else went wrong with where it happened.
    std::string text = Txt(s_FindPartitions, 9);
    if (text.empty()) text = "%d places could not be read, so partitions that lie there may not be found: %s";
    return Fmt(PluralText(text, Failures.PlacesCount()), Failures.PlacesCount(), ShownPlacesText(Failures, 5, "; "));
}

void TDrives::Find(int aDriveNumber, int64_t aFirstSector, int64_t SectorsCount, TDriveSystems Systems) {
    if (SectorsCount <= 0 || aFirstSector < 0 || IsWrongNumber(aDriveNumber)) return;
    CanSearch = true;
    // Both passes ask for each unreadable sector once.
    TBadSectorMemory badSectors;
    try {
        bool fullPass = true;
        // The quick pass's failures go into the question that ends it (and to whoever
        // listens outside): it never reads as a clean finish when places could not be read.
        // It tests the boundaries where a wiped table had its partitions: what a user keeps
        // by answering No is what the quick pass alone finds.
        TFailureReport quickFailures;
        bool quickFound = false;
        {
            TFailureScope scope(quickFailures);
            quickFound = QuickFind(aDriveNumber, Systems, aFirstSector, SectorsCount, true);
        }
        if (quickFound) {
            ProcessMessages();
            const std::string unread = SearchFailuresText(quickFailures);
            fullPass = CanSearch && Prompt(TPromptKind::Question, TPromptButtons::YesNo,
                                           Txt(e_Message, 5) + (unread.empty() ? "" : "\r\n\r\n" + unread) +
                                               "\r\n\r\n" + Txt(e_Message, 6)) == TPromptResult::Yes;
        } else if (!CanSearch) {
            fullPass = false;
        }
        if (fullPass) {
            // Blocks of b sectors, read 16 at a time (1 MiB with b = 128): the disk is read
            // in long sequential requests, as a plain copy would read it, and the system's
            // own read-ahead keeps it busy between reads (asking it to read further ahead
            // with POSIX_FADV_WILLNEED made the pass half as fast as a copy).
            const int64_t b = SearchStep(aDriveNumber);
            const int64_t d = SectorsCount / b;
            constexpr int64_t kBlocksPerRead = 16;
            std::vector<uint8_t> buf(size_t(kBlocksPerRead * b * kSearchSector));
            bool stop = false;
            for (int64_t k = 0; k <= d + 1 && !stop;) {
                if (IsWrongNumber(aDriveNumber)) break;
                // Whole blocks a VMware disk holds in no file read as zeros: no boot sector
                // lies there, and they are passed over unread.
                const int64_t zeros =
                    KnownZeroSectors(List[size_t(aDriveNumber)].Drive, aFirstSector + k * b, (d + 2 - k) * b) / b;
                if (zeros > 0) {
                    k += zeros;
                    if (OnFindProgressChanged)
                        OnFindProgressChanged(d > 0 ? std::min(1.0, double(k - 1) / double(d)) : 1.0);
                    ProcessMessages();
                    if (!CanSearch) break;
                    continue;
                }
                const int64_t blocks = std::min(kBlocksPerRead, d + 2 - k);
                // What cannot be read reads as zeros.
                ReadSectors(List[size_t(aDriveNumber)].Drive, uint64_t(aFirstSector + k * b), int(blocks * b), buf.data(),
                            int(kSearchSector), aDriveNumber);
                const int64_t sectors = std::min(blocks * b, SectorsCount - k * b);
                if (sectors < blocks * b) stop = true;  // the range ends inside this read
                for (int64_t i = 0; i < sectors; ++i) {
                    // Every boot sector the search accepts ends with 55 AA: the rest are
                    // passed over without a closer look.
                    const uint8_t* sector = buf.data() + i * kSearchSector;
                    if (sector[510] != 0x55 || sector[511] != 0xAA) continue;
                    int64_t size = 0;
                    SearchBootSector(buf, i * kSearchSector, aDriveNumber, aFirstSector + k * b + i, Systems, size);
                    if (IsWrongNumber(aDriveNumber)) break;
                }
                k += blocks;
                // Progress and pending events once per read: a read takes well under a
                // millisecond from the cache and a few from a disk, so Stop takes effect at once.
                if (OnFindProgressChanged) OnFindProgressChanged(d > 0 ? std::min(1.0, double(k - 1) / double(d)) : 1.0);
                ProcessMessages();
                if (!CanSearch) break;
            }
        }
    } catch (...) {
        NoteCaughtException("partition search");
    }
    if (OnFindProgressChanged) OnFindProgressChanged(0);
    CanSearch = false;
}
