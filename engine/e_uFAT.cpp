// FAT volumes: boot sector, volume label, allocation table and the cluster-value tests.
#include "engine/e_uFAT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "engine/e_uBootSector.h"
#include "engine/e_uGeneral.h"
#include "platform/pTrim.h"
#include "platform/pByteView.h"
#include "engine/e_uFailures.h"

TFAT FAT;

using davensil::ByteView;
using namespace fatlayout;

namespace fatdetail {

uint32_t BadMark(TDriveSystem s) {
    switch (s) {
        case dsFAT12: return 0xFF7u;
        case dsFAT16: return 0xFFF7u;
        case dsFAT32: return 0x0FFFFFF7u;
        default: return 0;
    }
}

bool IsPartition(const uint8_t* Data, size_t Size) { return bootsector::HasBootShape(ByteView(Data, Size)); }

TDriveSystem SystemByBootSector(const uint8_t* Data, size_t Size) { return bootsector::SystemOf(ByteView(Data, Size)); }

uint32_t EntryFirstCluster(const uint8_t* e, TDriveSystem System) {
    const uint32_t low = uint32_t(e[kEntryClusterLow]) | (uint32_t(e[kEntryClusterLow + 1]) << 8);
    if (System == dsFAT12 || System == dsFAT16) return low;
    return low | (uint32_t(e[kEntryClusterHigh]) << 16) | (uint32_t(e[kEntryClusterHigh + 1]) << 24);
}

bool HasDotEntries(const uint8_t* Data, size_t Size) {
    if (!Data || Size < 64) return false;
    if (Data[0] != '.') return false;
    for (int i = 1; i <= 10; ++i)
        if (Data[i] != ' ') return false;
    if (Data[32] != '.' || Data[33] != '.') return false;
    for (int i = 34; i <= 42; ++i)
        if (Data[i] != ' ') return false;
    return true;
}

int DotEntryFlaws(const uint8_t* Data, size_t Size) {
    if (!Data || Size < 64) return 64;
    int flaws = 0;
    for (int i = 0; i < 11; ++i) {
        flaws += Data[i] != (i == 0 ? '.' : ' ');
        flaws += Data[32 + i] != (i < 2 ? '.' : ' ');
    }
    for (int at : {0, 32}) {
        const uint8_t attr = Data[at + kEntryAttributes];
        flaws += (attr & 0x10) == 0 || attr == 0x0F || (attr & 0x08) != 0;
    }
    return flaws;
}

bool IsDotEntry(const uint8_t* e) {
    return (e[0] == '.' || e[0] == ' ') && (e[1] == '.' || e[1] == ' ') &&
           std::all_of(e + 2, e + 11, [](uint8_t b) { return b == ' '; });
}

bool SignatureMatches(const std::vector<int16_t>& Signature, const uint8_t* Data, size_t Size) {
    if (Signature.empty() || Signature.size() > Size) return false;
    for (size_t i = 0; i < Signature.size(); ++i)
        if (Signature[i] >= 0 && uint8_t(Signature[i]) != Data[i]) return false;
    return true;
}

}  // namespace fatdetail

using namespace fatdetail;

int64_t TFAT::ClusterBound(const TDriveInfo& d) {
    if (d.FATInfo.SectorsPerCluster <= 0 || d.SectorsCount <= 0) return 0;
    return d.SectorsCount / d.FATInfo.SectorsPerCluster;
}

int64_t TFAT::ClusterSector(const TDriveInfo& d, int64_t Cluster) {
    return int64_t(d.FATInfo.DataFirstSector) + (Cluster - 2) * int64_t(d.FATInfo.SectorsPerCluster);
}

// ---------------------------------------------------------------------------
// Boot sector

namespace {

// The number of a drive-list entry given by reference; -1 for a record outside the list
// (the reader then finds a compressed image's table by the drive string).
int NumberOf(const TDriveInfo& d) {
    if (Drives.List.empty() || &d < Drives.List.data() || &d >= Drives.List.data() + Drives.List.size()) return -1;
    return int(&d - Drives.List.data());
}

bool EqualsNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

// A copy of the record without its allocation table, which an attempt at the boot sector
// reads anew: a large volume's table (tens of megabytes) is not copied for nothing.
TDriveInfo CopyWithoutTable(TDriveInfo& from) {
    std::vector<uint32_t> held;
    held.swap(from.FATInfo.FATTable);
    try {
        TDriveInfo copy = from;
        from.FATInfo.FATTable.swap(held);
        return copy;
    } catch (...) {
        from.FATInfo.FATTable.swap(held);
        throw;
    }
}

}  // namespace

namespace {

// Entry 0 of an allocation table holds the media byte: F0, or F8 to FF.
bool IsMediaByte(uint8_t b) { return b == 0xF0 || b >= 0xF8; }

// A sector that begins as an allocation table of System: entry 0 the media byte with every
// higher bit set, entry 1 an end mark (whose two highest bits FAT16 and FAT32 keep for the
// volume's state). A sector inside a table whose entries are end marks begins FF FF FF as
// well: a media byte FF is taken only when the boot sector names it (Media). Any other media
// byte is, as a damaged byte of the boot sector may name another.
bool BeginsAsTable(const uint8_t* s, TDriveSystem System, uint8_t Media) {
    if (!IsMediaByte(s[0]) || (s[0] == 0xFF && Media != 0xFF) || s[1] != 0xFF || s[2] != 0xFF) return false;
    switch (System) {
        case dsFAT12: return true;
        case dsFAT16: return (s[3] & 0x3F) == 0x3F;
        case dsFAT32:
            return (s[3] & 0x0F) == 0x0F && s[4] == 0xFF && s[5] == 0xFF && s[6] == 0xFF && (s[7] & 0x03) == 0x03;
        default: return false;
    }
}

}  // namespace

namespace fatdetail {

bool IsShortEntry(const uint8_t* e) {
    if ((e[kEntryAttributes] & 0xC0) != 0) return false;
    for (int i = 0; i < 11; ++i) {
        const uint8_t c = e[i];
        if (i == 0 && (c == 0xE5 || c == 0x05)) continue;
        if (c < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) return false;
    }
    return true;
}

bool SectorReadsAsEntries(const uint8_t* s, size_t Size, int Damaged) {
    int good = 0, bad = 0;
    for (size_t o = 0; o + 32 <= Size; o += 32) {
        const uint8_t* e = s + o;
        if (e[0] == 0) break;
        const uint8_t attr = e[11];
        bool ok = true;
        if (attr == 0x0F) {
            const uint8_t order = e[0] & 0x1F;
            ok = (e[0] == 0xE5 || (order >= 1 && order <= 20 && (e[0] & 0xA0) == 0)) && e[26] == 0 && e[27] == 0;
        } else {
            ok = IsShortEntry(e);
        }
        (ok ? good : bad) += 1;
    }
    return good > 0 && (bad <= Damaged || bad * 4 <= good);
}

}  // namespace fatdetail

namespace {

// A sector that reads as a folder's entries beyond doubt: as entries, and most of the short
// entries in use (at least one) with the case flags and the modification date a folder
// gives them. A sector of a full table, whose links count up, may read as entries; its
// bytes rarely give those fields.
bool ReadsAsFolderEntries(const uint8_t* s, size_t Size) {
    if (!SectorReadsAsEntries(s, Size)) return false;
    int plausible = 0, other = 0;
    for (size_t o = 0; o + kEntrySize <= Size; o += kEntrySize) {
        const uint8_t* e = s + o;
        if (e[0] == 0) break;
        if (e[0] == 0xE5 || e[kEntryAttributes] == 0x0F || !IsShortEntry(e)) continue;
        const uint16_t date = ByteView(e, kEntrySize).u16(kEntryModificationDate);
        const int month = (date >> 5) & 0x0F, day = date & 0x1F;
        const bool ok = (e[kEntryCaseFlags] & ~0x18) == 0 && month >= 1 && month <= 12 && day >= 1;
        (ok ? plausible : other) += 1;
    }
    return plausible > 0 && other <= plausible;
}

// Whether the copies of the table begin Reserved sectors into the volume, one after the
// other: 1 when a copy that reads begins as a table there and so does every copy after it
// that reads (a first copy whose first sector was zeroed or written over does not unmake
// the layout the copy after it shows; a later copy that is not where the table's size puts
// it does); 0 when copies read and that does not hold; -1 when none can be read (a failing
// sector or a short copy: the table's reader says what it lacks). Loaded gets the copy to
// load: the first that begins as a table when each one before it was read and does not.
// Misplaced gets the copy that does not begin where the table's size puts it after one that
// does (-1 when none).
int TablesBeginAt(const TDriveInfo& d, int Number, int64_t Reserved, int& Loaded, int& Misplaced) {
    const int bps = d.BytesPerSector;
    std::vector<uint8_t> buf(size_t(bps), 0);
    bool read = false, unreadBefore = false;
    int first = -1;
    Loaded = 0;
    Misplaced = -1;
    TFailureReport passed;
    TFailureScope quiet(passed, TFailureScope::LastResort);
    for (int k = 0; k < d.FATInfo.FATCount; ++k) {
        const int64_t at = Reserved + int64_t(k) * d.FATInfo.FATSize;
        if (at >= d.SectorsCount) break;
        if (ReadSectors(d.Drive, uint64_t(d.FirstSector + at), 1, buf.data(), bps, Number) < uint32_t(bps)) {
            unreadBefore = unreadBefore || first < 0;
            continue;
        }
        read = true;
        if (BeginsAsTable(buf.data(), d.DriveSystem, d.FATInfo.Media)) {
            if (first < 0) first = k;
        } else if (first >= 0) {
            Misplaced = k;
            return 0;
        }
    }
    if (first >= 0 && !unreadBefore) Loaded = first;
    return first >= 0 ? 1 : read ? 0 : -1;
}

// Whether the first sector of the root folder (with EntriesNeeded) reads as entries, or
// cannot be read (its reader says so). A root has no "." entry: a sector that begins with
// one is another folder's, a layout off by a cluster.
bool RootReadsAsEntries(const TDriveInfo& d, int Number, bool EntriesNeeded) {
    const int bps = d.BytesPerSector;
    std::vector<uint8_t> buf(size_t(bps), 0);
    TFailureReport passed;
    TFailureScope quiet(passed, TFailureScope::LastResort);
    if (ReadSectors(d.Drive, uint64_t(d.FirstSector + d.FATInfo.RootDirFirstSector), 1, buf.data(), bps, Number) <
        uint32_t(bps))
        return true;
    return buf[0] != '.' && (!EntriesNeeded || SectorReadsAsEntries(buf.data(), buf.size()));
}

// Whether what follows the tables (the root folder of FAT12 and FAT16, FAT32's first
// cluster, its root's as a rule) begins before where the layout places it: one of the
// sectors right before it, as many as there are copies of the table (a table's size one
// too large moves it by that many), reads as a folder's entries. Those are the last sectors
// of the table; a root moved later would read as entries from its middle on.
bool TablesEndBefore(const TDriveInfo& d, int Number) {
    const int bps = d.BytesPerSector;
    const int64_t end = int64_t(d.FATInfo.FATFirstSector) + int64_t(d.FATInfo.FATCount) * d.FATInfo.FATSize;
    std::vector<uint8_t> buf(size_t(bps), 0);
    TFailureReport passed;
    TFailureScope quiet(passed, TFailureScope::LastResort);
    for (int k = 1; k <= d.FATInfo.FATCount; ++k) {
        const int64_t at = end - k;
        if (at <= int64_t(d.FATInfo.FATFirstSector) || at >= d.SectorsCount) break;
        if (ReadSectors(d.Drive, uint64_t(d.FirstSector + at), 1, buf.data(), bps, Number) < uint32_t(bps)) continue;
        if (ReadsAsFolderEntries(buf.data(), buf.size())) return true;
    }
    return false;
}

// Whether the sector right after the last copy of the table begins as a table too (a volume
// with more copies than the count says): -1 when it cannot be read.
int TableFollowsCopies(const TDriveInfo& d, int Number) {
    const int bps = d.BytesPerSector;
    const int64_t at = int64_t(d.FATInfo.FATFirstSector) + int64_t(d.FATInfo.FATCount) * d.FATInfo.FATSize;
    if (at >= d.SectorsCount) return -1;
    std::vector<uint8_t> buf(size_t(bps), 0);
    TFailureReport passed;
    TFailureScope quiet(passed, TFailureScope::LastResort);
    if (ReadSectors(d.Drive, uint64_t(d.FirstSector + at), 1, buf.data(), bps, Number) < uint32_t(bps)) return -1;
    return BeginsAsTable(buf.data(), d.DriveSystem == dsFAT32 ? dsFAT32 : dsFAT12, d.FATInfo.Media) ? 1 : 0;
}

// What the root folder's entries in use show of a layout whose table is loaded: each folder's
// first cluster lies in the volume and begins with a "." entry that names that cluster, and
// each file's first cluster lies in the volume and its chain (one that ends with an end mark)
// is as long as its size needs. A layout off by some sectors puts the folders' clusters
// elsewhere; a wrong cluster size makes the chains too long or too short, or the clusters
// more than the volume holds.
struct TLayoutEvidence {
    // Folders whose first cluster begins with their own "." entry; with one that names
    // another cluster; with no folder's start at all, or past the last cluster (a folder
    // entry damaged alone may give that).
    int FoldersOwn = 0, FoldersElsewhere = 0, FoldersNone = 0;
    int ChainsFit = 0, ChainsOther = 0;
    int FoldersOther() const { return FoldersElsewhere + FoldersNone; }
    // The layout is contradicted when most of the folders (one of them found elsewhere, or
    // two with no start), or most of the chains, that could be checked say otherwise.
    bool Contradicted() const {
        return (FoldersOther() > FoldersOwn && (FoldersElsewhere > 0 || FoldersNone > 1)) || ChainsOther > ChainsFit;
    }
};

TLayoutEvidence RootEvidence(const TDriveInfo& d, int Number) {
    TLayoutEvidence out;
    const TFATInfo& f = d.FATInfo;
    const int64_t bps = d.BytesPerSector, spc = f.SectorsPerCluster;
    const int64_t bound = TFAT::ClusterBound(d);
    const auto& table = f.FATTable;
    if (bps <= 0 || spc <= 0 || bound <= 0) return out;
    TFailureReport passed;
    TFailureScope quiet(passed, TFailureScope::LastResort);
    // The root's first entries: 32 KiB at most (of FAT32's first cluster).
    const int64_t rootBytes = d.DriveSystem == dsFAT32 ? spc * bps : int64_t(f.RootDirMaxFiles) * kEntrySize;
    const int64_t sectors = std::min<int64_t>((std::min<int64_t>(rootBytes, 32768) + bps - 1) / bps, 32768 / bps + 1);
    if (sectors <= 0) return out;
    std::vector<uint8_t> root(size_t(sectors * bps), 0);
    const uint32_t got =
        ReadSectors(d.Drive, uint64_t(d.FirstSector + f.RootDirFirstSector), int(sectors), root.data(), int(bps), Number);
    const uint32_t bad = BadMark(d.DriveSystem);
    std::vector<uint8_t> first(size_t(bps), 0);
    int checked = 0;
    for (size_t o = 0; o + kEntrySize <= got && checked < 48; o += kEntrySize) {
        const uint8_t* e = root.data() + o;
        if (e[0] == 0) break;
        const uint8_t attr = e[kEntryAttributes];
        if (e[0] == 0xE5 || attr == 0x0F || (attr & 0x08) != 0 || IsDotEntry(e) || !IsShortEntry(e)) continue;
        const uint32_t c = EntryFirstCluster(e, d.DriveSystem);
        if (c < 2) continue;
        ++checked;
        // A first cluster past the last the layout gives.
        if (int64_t(c) > bound + 1) {
            ((attr & 0x10) ? out.FoldersNone : out.ChainsOther) += 1;
            continue;
        }
        if (attr & 0x10) {
            const int64_t at = TFAT::ClusterSector(d, c);
            if (ReadSectors(d.Drive, uint64_t(d.FirstSector + at), 1, first.data(), int(bps), Number) < uint32_t(bps))
                continue;
            const bool start = first[0] == '.' && first[1] == ' ' && (first[kEntryAttributes] & 0x10) != 0;
            (!start ? out.FoldersNone : EntryFirstCluster(first.data(), d.DriveSystem) == c ? out.FoldersOwn
                                                                                            : out.FoldersElsewhere) += 1;
            continue;
        }
        const int64_t size = ByteView(e, kEntrySize).u32(kEntrySizeField);
        const int64_t need = (size + spc * bps - 1) / (spc * bps);
        if (need <= 0 || need > 65536 || c >= table.size()) continue;
        // The chain's length, up to one link past what the size needs. A chain that runs
        // into a free or bad cluster, or past the last, is not the table of this system and
        // size; one whose entries no copy gives, or the copy ends before, shows nothing.
        int64_t length = 1;
        uint32_t cur = c;
        bool ended = false, broken = false;
        while (length <= need) {
            const uint32_t next = table[cur];
            if (next == TFAT::kUnknownEntry) break;
            if (next > bad) {
                ended = true;
                break;
            }
            if (next < 2 || next == bad || int64_t(next) > bound + 1) {
                broken = true;
                break;
            }
            if (next >= table.size()) break;
            cur = next;
            ++length;
        }
        if (ended) (length == need ? out.ChainsFit : out.ChainsOther) += 1;
        else if (broken || length > need) out.ChainsOther += 1;
    }
    return out;
}

}  // namespace

int64_t TFAT::FindTables(const TDriveInfo& d, int aDriveNumber, int64_t Claimed) {
    const int64_t bps = d.BytesPerSector, fatSize = d.FATInfo.FATSize, copies = d.FATInfo.FATCount;
    if (bps <= 0 || fatSize <= 0 || copies <= 0) return -1;
    // The count is 16 bits; no more than the first 32 MiB are looked through.
    const int64_t last = std::min({int64_t(65535), (int64_t(32) << 20) / bps, d.SectorsCount - copies * fatSize - 1});
    // FAT12 or FAT16 is told by the count of data clusters, which a damaged count of
    // reserved sectors changes: both are looked for by what their tables share.
    const TDriveSystem marks = d.DriveSystem == dsFAT16 ? dsFAT12 : d.DriveSystem;
    TFailureReport passed;
    TFailureScope quiet(passed, TFailureScope::LastResort);
    const int64_t chunk = std::max<int64_t>(1, (int64_t(64) << 10) / bps);
    std::vector<uint8_t> buf(size_t(chunk * bps), 0), copy(size_t(bps), 0);
    // Where the boot sectors met on the way (another volume's, in an image file the volume
    // holds) place their tables: those are not this volume's.
    std::vector<int64_t> others;
    for (int64_t s = 1; s <= last; s += chunk) {
        const int64_t count = std::min(chunk, last - s + 1);
        const uint32_t got = ReadSectors(d.Drive, uint64_t(d.FirstSector + s), int(count), buf.data(), int(bps), aDriveNumber);
        for (int64_t k = 0; k < count && uint64_t(k + 1) * uint64_t(bps) <= got; ++k) {
            const int64_t at = s + k;
            const uint8_t* sector = buf.data() + k * bps;
            if (bps >= 512 && IsPartition(sector, size_t(bps))) {
                const TDriveSystem other = SystemByBootSector(sector, 512);
                if (other == dsFAT12 || other == dsFAT16 || other == dsFAT32)
                    others.push_back(at + ByteView(sector, 512).u16(kBootReservedSectors));
            }
            if (at == Claimed || !BeginsAsTable(sector, marks, d.FATInfo.Media)) continue;
            if (std::find(others.begin(), others.end(), at) != others.end()) continue;
            // The copy that follows begins the same way; a volume of one copy, its root
            // folder (FAT12 and FAT16) reads as entries.
            const int64_t next = at + fatSize;
            if (ReadSectors(d.Drive, uint64_t(d.FirstSector + next), 1, copy.data(), int(bps), aDriveNumber) <
                uint32_t(bps))
                continue;
            const bool follows = copies >= 2 ? BeginsAsTable(copy.data(), marks, d.FATInfo.Media)
                                             : d.DriveSystem == dsFAT32 || SectorReadsAsEntries(copy.data(), copy.size());
            if (follows) return at;
        }
    }
    return -1;
}

// One attempt at the boot sector Sector sectors of UnitBytes after the drive's first byte.
// Works on a copy of the record and keeps it only when the attempt succeeds, so a damaged
// main boot sector leaves nothing behind for the backup attempt. Reserved gets the sector's
// reserved-sector count once it reads as a FAT boot sector. The layout it gives must show
// in the volume, by Trust:
//   Tables   a copy of the table begins where the reserved-sector count says (or cannot be
//            read there);
//   Search   the tables are looked for past the boot sector, and read where they begin;
//   Entries  the root folder reads as entries where the count puts it (a volume whose
//            tables were wiped).
// Whatever the trust, the volume must show the rest of the layout: a table that covers the
// clusters its size gives and is not far larger, no further copy after the last counted, a
// root that is no other folder, and the root's folders and files where the layout places
// them. Flaw says which field a sector that reads as a boot sector gives that the volume
// does not show.
bool TFAT::ReadBootSector(TDriveInfo& drive, int64_t Sector, int UnitBytes, TLayoutTrust Trust, int64_t& Reserved,
                          std::string& Flaw) {
    if (UnitBytes < 512 || UnitBytes > 65536 || Sector < 0) return false;
    TDriveInfo d = CopyWithoutTable(drive);
    const int number = NumberOf(drive);
    const int64_t unit = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    const int64_t firstByte = (d.FirstSector < 0 ? 0 : d.FirstSector) * unit;
    if (firstByte % UnitBytes != 0) return false;
    std::vector<uint8_t> buf(size_t(UnitBytes), 0);
    if (ReadSectors(d.Drive, uint64_t(firstByte / UnitBytes + Sector), 1, buf.data(), UnitBytes, number) == 0)
        return false;
    if (!IsPartition(buf.data(), buf.size())) return false;
    const ByteView v(buf.data(), 512);
    // The first sector is the volume's word on its layout from here on: a layout it gives
    // that does not hold is told (a backup that does not hold stands for nothing).
    if (Sector == 0) Reserved = v.u16(kBootReservedSectors);

    const uint16_t bootBps = v.u16(kBootBytesPerSector);
    // A backup read with a guessed sector size must name that size, or the sector numbers of
    // the attempt meant something else.
    if (Sector != 0 && bootBps != UnitBytes) return false;
    if (d.BytesPerSector == 0) {
        d.BytesPerSector = bootBps;
        d.DefaultBytesPerSector = bootBps;
    } else if (d.BytesPerSector != bootBps && firstByte % bootBps == 0) {
        // An image taken as 512-byte sectors that holds a volume of larger sectors (or the
        // reverse): every sector number of the volume counts in its own sectors.
        d.FirstSector = firstByte / bootBps;
        d.SectorsCount = d.SectorsCount * d.BytesPerSector / bootBps;
        d.BytesPerSector = bootBps;
    }
    if (d.BytesPerSector <= 0) return false;
    if (d.FATInfo.SectorsPerCluster == 0) {
        d.FATInfo.SectorsPerCluster = v.u8(kBootSectorsPerCluster);
        d.DefaultSectorsPerCluster = d.FATInfo.SectorsPerCluster;
    }
    if (d.FATInfo.SectorsPerCluster <= 0) return false;
    if (d.SectorsCount == 0) {
        d.SectorsCount = bootsector::TotalOf(v);
        d.DefaultSectorsCount = d.SectorsCount;
    }
    // A partition entry larger than the disk it lies on (its size field damaged) does not
    // make the volume larger than its boot sector says it is.
    if (const int64_t total = bootsector::TotalOf(v);
        total > 0 && d.SectorsCount > total) {
        const int64_t source = SourceBytes(d.Drive);
        if (source >= 0 && (d.FirstSector + d.SectorsCount) * d.BytesPerSector > source) {
            d.FATInfo.EntryBytes = d.SectorsCount * d.BytesPerSector;
            d.SectorsCount = total;
        }
    }
    const int64_t n = ClusterBound(d);
    if (n <= 0 || n > 0x0FFFFFF5) {
        Flaw = "its size (" + std::to_string(d.SectorsCount) + " sectors, " + std::to_string(d.FATInfo.SectorsPerCluster) +
               " to a cluster) gives no count of clusters a FAT volume can have";
        return false;
    }

    TFATInfo& f = d.FATInfo;
    if (Sector != 0) {
        // Only FAT32 keeps a copy of its boot sector: the copy tells the system, whatever a
        // damaged first sector made the drive list take the volume for.
        if (SystemByBootSector(buf.data(), 512) != dsFAT32) return false;
        if (d.DefaultSystem == d.DriveSystem) d.DefaultSystem = dsFAT32;
        d.DriveSystem = dsFAT32;
    } else if (d.DriveSystem != dsFAT12 && d.DriveSystem != dsFAT16 && d.DriveSystem != dsFAT32) {
        // The drive list normally knows the system; a drive that does not is decided by the
        // boot sector the way the file-system detection decides it.
        const TDriveSystem s = SystemByBootSector(buf.data(), 512);
        if (s != dsFAT12 && s != dsFAT16 && s != dsFAT32) return false;
        d.DriveSystem = s;
        if (d.DefaultSystem == dsUnknown) d.DefaultSystem = s;
    }
    const int64_t claimed = v.u16(kBootReservedSectors);
    Reserved = claimed;
    // A cluster size of the sector's own is a power of two, 256 KiB at most; a volume has one
    // table or two (each copy is checked where it begins, and none may follow the last).
    const int64_t spc = f.SectorsPerCluster;
    const bool ownClusterSize = spc == v.u8(kBootSectorsPerCluster);
    if (ownClusterSize && ((spc & (spc - 1)) != 0 || spc * d.BytesPerSector > (256 << 10))) {
        Flaw = "its cluster size (" + std::to_string(spc) + " sectors of " + std::to_string(d.BytesPerSector) +
               " bytes) is none a FAT volume has";
        return false;
    }
    f.Media = v.u8(kBootMedia);
    f.FATCount = v.u8(kBootFATCount);
    if (f.FATCount != 1 && f.FATCount != 2) {
        Flaw = "its count of allocation tables is " + std::to_string(f.FATCount);
        return false;
    }
    if (d.DriveSystem == dsFAT32) {
        f.FATSize = v.u32(kBootFATSize32);
        f.RootDirFirstCluster = v.u32(kBootRootCluster);
        f.RootDirMaxFiles = 0;
        const uint16_t ext = v.u16(kBootExtFlags);
        f.Mirrored = (ext & 0x80) == 0;
        // An active copy the volume does not have names nothing: the first copy serves.
        f.ActiveFAT = f.Mirrored || (ext & 0x0F) >= f.FATCount ? 0 : (ext & 0x0F);
        if (f.RootDirFirstCluster < 2 || int64_t(f.RootDirFirstCluster) > n + 1) {
            Flaw = "its root cluster (" + std::to_string(f.RootDirFirstCluster) + ") " +
                   (f.RootDirFirstCluster < 2 ? "is none a folder can begin at" : "lies past the end of the volume");
            return false;
        }
    } else {
        f.FATSize = v.u16(kBootFATSize16);
        f.RootDirFirstCluster = 0;
        f.Mirrored = true;
        f.ActiveFAT = 0;
        f.RootDirMaxFiles = v.u16(kBootRootEntries);
        if (f.RootDirMaxFiles == 0) {
            Flaw = "its root folder has room for no entries";
            return false;
        }
    }
    // The layout when the tables begin Reserved sectors in. A data area that starts beyond
    // the volume leaves nothing to parse.
    auto place = [&](int64_t reserved) {
        f.FATFirstSector = uint32_t(reserved);
        const int64_t tablesEnd = reserved + int64_t(f.FATSize) * f.FATCount;
        int64_t dataFirst = 0, rootFirst = 0;
        if (d.DriveSystem == dsFAT32) {
            dataFirst = tablesEnd;
            rootFirst = dataFirst + (int64_t(f.RootDirFirstCluster) - 2) * f.SectorsPerCluster;
        } else {
            rootFirst = tablesEnd;
            dataFirst = rootFirst + (int64_t(f.RootDirMaxFiles) * 32 + d.BytesPerSector - 1) / d.BytesPerSector;
        }
        if (rootFirst > UINT32_MAX || dataFirst <= 0 || dataFirst >= d.SectorsCount || dataFirst > UINT32_MAX) return false;
        f.RootDirFirstSector = uint32_t(rootFirst);
        f.DataFirstSector = uint32_t(dataFirst);
        return true;
    };
    switch (Trust) {
        case TLayoutTrust::Tables: {
            int first = -1, misplaced = -1;
            if (!place(claimed)) return false;
            if (TablesBeginAt(d, number, claimed, first, misplaced) == 0) {
                if (misplaced > 0)
                    Flaw = "copy " + std::to_string(misplaced + 1) + " of its allocation table does not begin where the "
                           "table's size (" + std::to_string(f.FATSize) + " sectors) puts it";
                return false;
            }
            // A first copy that does not begin as a table (its first sector zeroed or
            // written over) is read no further while another copy does: the copies mirror each other.
            if (first > 0 && f.Mirrored) f.ActiveFAT = first;
            break;
        }
        case TLayoutTrust::Search: {
            const int64_t found = FindTables(d, number, claimed);
            if (found < 0 || !place(found)) return false;
            break;
        }
        case TLayoutTrust::Entries:
            if (!place(claimed)) return false;
            break;
    }
    // The root folder: not another folder (which begins with its "." entry); where the
    // layout was not shown by the tables where the sector says, it reads as entries.
    if (!RootReadsAsEntries(d, number, Trust != TLayoutTrust::Tables)) {
        if (Trust == TLayoutTrust::Tables) Flaw = "its root folder begins where another folder does";
        return false;
    }
    // Nor does the root (or the data area) begin earlier: a root read from its middle gives
    // its later entries and puts every cluster as many sectors late.
    if (TablesEndBefore(d, number)) {
        Flaw = std::string(d.DriveSystem == dsFAT32 ? "its data area" : "its root folder") +
               " begins before where its tables' size and count place it (the sector before reads as a folder's entries)";
        return false;
    }

    // What the volume's size shows: the data area lies within its total of sectors, and the
    // table covers every cluster there, without being far larger than they need (a cluster
    // size or a total that is not the volume's). FAT12 or FAT16 as the count of clusters
    // tells it, when the system was this sector's word.
    const int64_t total = bootsector::TotalOf(v);
    if (total <= int64_t(f.DataFirstSector)) {
        Flaw = "its data area begins past its total of sectors";
        return false;
    }
    const int64_t clusters = (total - int64_t(f.DataFirstSector)) / spc;
    if (d.DriveSystem == dsFAT32 && int64_t(f.RootDirFirstCluster) > clusters + 1) {
        Flaw = "its root cluster (" + std::to_string(f.RootDirFirstCluster) + ") lies past its last cluster (" +
               std::to_string(clusters + 1) + ")";
        return false;
    }
    if (d.DriveSystem != dsFAT32 && d.DriveSystem == SystemByBootSector(buf.data(), 512)) {
        const TDriveSystem s = clusters >= bootsector::kFAT16MinClusters ? dsFAT16 : dsFAT12;
        if (d.DefaultSystem == d.DriveSystem) d.DefaultSystem = s;
        d.DriveSystem = s;
    }
    const int64_t bits = d.DriveSystem == dsFAT12 ? 12 : d.DriveSystem == dsFAT16 ? 16 : 32;
    const int64_t room = int64_t(f.FATSize) * d.BytesPerSector * 8 / bits, perSector = d.BytesPerSector * 8 / bits;
    if (room < clusters + 2) {
        Flaw = "its allocation table (" + std::to_string(f.FATSize) + " sectors) is too small for the " +
               std::to_string(clusters) + " clusters its size gives";
        return false;
    }
    // (A formatter may round the table up to whole clusters.)
    if (ownClusterSize && room > (clusters + 2) * 3 / 2 + perSector * (spc + 1)) {
        Flaw = "its allocation table (" + std::to_string(f.FATSize) + " sectors) is far larger than the " +
               std::to_string(clusters) + " clusters its size gives need";
        return false;
    }
    if (TableFollowsCopies(d, number) == 1) {
        Flaw = "another copy of its allocation table follows the " + std::to_string(f.FATCount) + " it counts";
        return false;
    }

    if (d.VolumeName.empty()) ReadVolumeLabel(d, number);
    FillTable(d, f.FATTable, f.ActiveFAT, number, true);
    // FAT32's root cluster is checked as the other fields are: a chain in use (in some copy
    // of the table) whose first sector reads as a root's entries, or as an empty root.
    if (d.DriveSystem == dsFAT32) {
        const uint32_t root = f.RootDirFirstCluster, bad = BadMark(dsFAT32);
        const auto& t = f.FATTable;
        auto inUse = [&](uint32_t v) { return v != 0 && v != bad; };
        // (Tables wiped whole are taken only where the root reads as entries: see Entries.)
        bool used = t.empty() || Trust == TLayoutTrust::Entries || (root < t.size() && inUse(t[root]));
        for (int copy = 0; !used && copy < f.FATCount; ++copy) {
            uint32_t v = 0;
            used = copy != f.ActiveFAT && CopyEntry(d, number, copy, root, v) && inUse(v & 0x0FFFFFFFu);
        }
        if (!used) {
            Flaw = "its root cluster (" + std::to_string(root) + ") is free in the allocation table";
            return false;
        }
        // Another's data there: the copy of the boot sector decides when it names another
        // cluster (its own attempt follows); otherwise the root is read as it stands.
        if (Sector == 0 && !RootReadsAsEntries(d, number, true)) {
            std::vector<uint8_t> first(size_t(d.BytesPerSector), 0), copy(size_t(UnitBytes), 0);
            TFailureReport passed;
            TFailureScope quiet(passed, TFailureScope::LastResort);
            const bool empty =
                ReadSectors(d.Drive, uint64_t(d.FirstSector + f.RootDirFirstSector), 1, first.data(), d.BytesPerSector, number) ==
                    uint32_t(d.BytesPerSector) &&
                std::all_of(first.begin(), first.begin() + kEntrySize, [](uint8_t b) { return b == 0; });
            if (!empty && ReadSectors(d.Drive, uint64_t(firstByte / UnitBytes + 6), 1, copy.data(), UnitBytes, number) ==
                              uint32_t(UnitBytes) &&
                IsPartition(copy.data(), copy.size()) && SystemByBootSector(copy.data(), 512) == dsFAT32) {
                const uint32_t named = ByteView(copy.data(), 512).u32(kBootRootCluster);
                if (named != root && named >= 2 && int64_t(named) <= n + 1) {
                    Flaw = "its root cluster (" + std::to_string(root) +
                           ") holds no folder's entries, and the copy of the boot sector names cluster " + std::to_string(named);
                    return false;
                }
            }
        }
    }
    // The root's folders and files: their "." entries and chains.
    if (const TLayoutEvidence evidence = ownClusterSize ? RootEvidence(d, number) : TLayoutEvidence{};
        evidence.Contradicted()) {
        Flaw = evidence.FoldersOther() > evidence.FoldersOwn
                   ? "the folders of its root folder do not begin where it places them (their first clusters hold no "
                     "\".\" entry that names them)"
                   : "the chains of the files in its root folder do not fit their sizes at its cluster size of " +
                         std::to_string(spc) + " sectors";
        return false;
    }
    drive = std::move(d);
    return true;
}

bool TFAT::GetDriveInfo(TDriveInfo& aDriveInfo, std::string* Why) {
    if (Why) Why->clear();
    // The boot sector, then the FAT32 backup boot sector six sectors on: the drive's own
    // sector size first, then each common size (the backup must name the size it was read
    // with). Each is first taken where its tables begin where it says; then, for the
    // sectors that read as boot sectors, where the tables are found, and last where the root
    // folder reads as entries: a damaged count of reserved sectors is no reason to read
    // files out of whatever lies where it points.
    struct TAttempt {
        int64_t Sector;
        int Unit;
        int64_t Reserved;
        std::string Flaw;  // what the volume does not show of the sector's layout
    };
    std::vector<TAttempt> attempts{{0, aDriveInfo.BytesPerSector > 0 ? aDriveInfo.BytesPerSector : 512, -1, {}}};
    for (int unit : {aDriveInfo.BytesPerSector, 512, 1024, 2048, 4096}) {
        if (unit <= 0 || std::any_of(attempts.begin() + 1, attempts.end(), [&](const TAttempt& a) { return a.Unit == unit; }))
            continue;
        attempts.push_back({6, unit, -1, {}});
    }
    for (TLayoutTrust trust : {TLayoutTrust::Tables, TLayoutTrust::Search, TLayoutTrust::Entries}) {
        for (TAttempt& a : attempts) {
            if (trust != TLayoutTrust::Tables && a.Reserved < 0) continue;
            // The flaw told is the one of the layout the sector gives as it stands.
            std::string flaw;
            try {
                if (ReadBootSector(aDriveInfo, a.Sector, a.Unit, trust, a.Reserved, flaw)) return true;
                if (trust == TLayoutTrust::Tables) a.Flaw = flaw;
            } catch (...) {
                NoteCaughtException(a.Sector == 0 ? "FAT boot sector" : "FAT backup boot sector");
                return false;
            }
        }
    }
    const auto described =
        std::find_if(attempts.begin(), attempts.end(), [](const TAttempt& a) { return a.Reserved >= 0; });
    if (Why && described != attempts.end() && !described->Flaw.empty())
        *Why = "its boot sector gives a layout the volume does not show: " + described->Flaw +
               (aDriveInfo.DriveSystem == dsFAT32 && described->Sector == 0 ? ", nor does the copy of it" : "") +
               "; nothing is read from a place that is not the volume's";
    else if (Why && described != attempts.end())
        *Why = "its boot sector gives a layout the volume does not show: no allocation table begins " +
               std::to_string(described->Reserved) +
               " sectors in (its reserved-sector count), none was found in its first sectors, and its root folder "
               "does not read as entries there; nothing is read from a place that is not the volume's";
    return false;
}

void TFAT::ReadVolumeLabel(TDriveInfo& d, int aDriveNumber) {
    const int bps = d.BytesPerSector;
    if (bps <= 0) return;
    std::vector<uint8_t> buf(size_t(bps), 0);
    std::string label;
    if (ReadSectors(d.Drive, uint64_t(d.FirstSector + d.FATInfo.RootDirFirstSector), 1, buf.data(), bps,
                    aDriveNumber) > 0) {
        TFileInfo info;
        bool isEnd = false, isLFN = false;
        TLFN piece;
        if (ParseEntry(buf.data(), buf.size(), 0, true, -1, info, isEnd, isLFN, piece) && !isLFN) label = info.strName;
    }
    if (label.empty()) {
        int at = -1;
        if (d.DriveSystem == dsFAT32) at = kBootLabel32;
        else if (d.DriveSystem == dsFAT12 || d.DriveSystem == dsFAT16) at = kBootLabel16;
        if (at < 0) return;
        if (ReadSectors(d.Drive, uint64_t(d.FirstSector), 1, buf.data(), bps, aDriveNumber) == 0) return;
        std::string s;
        for (int i = 0; i < 11; ++i) s += OemCharToAnsi(buf[size_t(at + i)]);
        label = davensil::TrimControls(s);
        if (EqualsNoCase(label, "NO NAME")) label.clear();
    }
    if (!label.empty()) d.VolumeName = label;
}

// ---------------------------------------------------------------------------
// Allocation table

void TFAT::FillTable(TDriveInfo& aDriveInfo, std::vector<uint32_t>& aFATTable, int FATNumber, int aDriveNumber,
                     bool OtherCopies) {
    aFATTable.clear();
    ++tableGeneration_;
    if (aDriveNumber == -1) aDriveNumber = NumberOf(aDriveInfo);
    try {
        const TDriveInfo& d = aDriveInfo;
        double width = 0;
        switch (d.DriveSystem) {
            case dsFAT12: width = 1.5; break;
            case dsFAT16: width = 2; break;
            case dsFAT32: width = 4; break;
            default: return;
        }
        const int64_t n = ClusterBound(d);
        const int bps = d.BytesPerSector;
        const int64_t fatSize = d.FATInfo.FATSize;
        if (n <= 0 || bps <= 0 || fatSize <= 0 || FATNumber < 0) return;
        if (double(n) * 64.0 < double(fatSize) * double(bps) / width) return;

        // Only the bytes that hold entries of clusters 0 .. N + 1 are needed.
        const int64_t neededBytes = int64_t(std::ceil(double(n + 2) * width)) + 1;
        const int64_t fatBytes = std::min<int64_t>(fatSize * bps, neededBytes);
        const int64_t sectors = (fatBytes + bps - 1) / bps;
        auto copyStart = [&](int copy) {
            return d.FirstSector + int64_t(d.FATInfo.FATFirstSector) + int64_t(copy) * fatSize;
        };
        const int64_t start = copyStart(FATNumber);

        // Read in chunks, each straight into the end of the table's bytes: the table grows
        // only with bytes the device really holds, so a forged size cannot make it allocate
        // more than the volume is worth.
        std::vector<uint8_t> raw;
        std::vector<TSectorRange> unread;  // sectors of the copy (0 = its first) that failed
        const int64_t chunkSectors = std::max<int64_t>(1, (1 << 20) / bps);
        for (int64_t s = 0; s < sectors; s += chunkSectors) {
            const int64_t count = std::min(chunkSectors, sectors - s);
            const size_t before = raw.size(), chunkBytes = size_t(count * bps);
            raw.resize(before + chunkBytes, 0);
            uint8_t* const chunk = raw.data() + before;
            const TSectorRead read = ReadSectorRange(d.Drive, uint64_t(start + s), int(count), chunk, bps, aDriveNumber);
            const uint32_t got = read.Bytes;
            // Sectors that fail inside the table are zeros in it: the sectors read round
            // them keep their entries.
            const bool failedInside = !read.Unreadable.empty();
            for (const TSectorRange& r : read.Unreadable)
                unread.push_back({r.First - uint64_t(start), r.Last - uint64_t(start)});
            if (got == 0 && !failedInside) {
                // A gap in the middle of a readable table reads as zeros; the end of the
                // device ends the table.
                std::vector<uint8_t> last(size_t(bps), 0);
                if (ReadSectors(d.Drive, uint64_t(start + sectors - 1), 1, last.data(), bps, aDriveNumber) == 0) {
                    raw.resize(before);
                    break;
                }
            }
            if (got > 0 && got < chunkBytes && !failedInside) break;
        }
        if (int64_t(raw.size()) > fatBytes) raw.resize(size_t(fatBytes));

        // What one copy lacks, another may hold: each copy is the whole table.
        const int64_t rawSectors = (int64_t(raw.size()) + bps - 1) / bps;
        for (int copy = 0; OtherCopies && d.FATInfo.Mirrored && !unread.empty() && copy < d.FATInfo.FATCount; ++copy) {
            if (copy == FATNumber) continue;
            std::vector<TSectorRange> still;
            for (const TSectorRange& r : unread) {
                if (int64_t(r.First) >= rawSectors) continue;
                const int64_t first = int64_t(r.First), count = std::min<int64_t>(int64_t(r.Last) + 1, rawSectors) - first;
                std::vector<uint8_t> other(size_t(count * bps), 0);
                std::vector<TSectorRange> failed =
                    ReadSectorRange(d.Drive, uint64_t(copyStart(copy) + first), int(count), other.data(), bps, aDriveNumber)
                        .Unreadable;
                for (TSectorRange& f : failed) {
                    f.First -= uint64_t(copyStart(copy));
                    f.Last -= uint64_t(copyStart(copy));
                }
                for (int64_t k = 0; k < count; ++k) {
                    const uint64_t sector = uint64_t(first + k);
                    const bool bad = std::any_of(failed.begin(), failed.end(),
                                                 [&](const TSectorRange& f) { return sector >= f.First && sector <= f.Last; });
                    if (bad) {
                        if (!still.empty() && still.back().Last + 1 == sector) still.back().Last = sector;
                        else still.push_back({sector, sector});
                        continue;
                    }
                    const size_t at = size_t(sector) * size_t(bps);
                    const size_t len = std::min(size_t(bps), raw.size() - at);
                    std::memcpy(raw.data() + at, other.data() + size_t(k) * size_t(bps), len);
                }
            }
            unread = std::move(still);
        }

        int64_t entries = 0;
        if (d.DriveSystem == dsFAT12) entries = raw.size() >= 2 ? (int64_t(raw.size()) - 2) * 2 / 3 + 1 : 0;
        else entries = int64_t(raw.size()) / int64_t(width);
        entries = std::min(entries, n + 2);
        if (entries <= 2) return;
        aFATTable.assign(size_t(entries), 0);
        const ByteView v(raw.data(), raw.size());
        for (int64_t c = 2; c < entries; ++c) {
            uint32_t e = 0;
            if (d.DriveSystem == dsFAT12) {
                const uint64_t o = uint64_t(c) * 3 / 2;
                if (v.has(o, 2)) e = GetFAT12Value(raw[o], raw[o + 1], c % 2 == 0);
            } else if (d.DriveSystem == dsFAT16) {
                e = v.u16(uint64_t(c) * 2);
            } else {
                e = v.u32(uint64_t(c) * 4);
            }
            aFATTable[size_t(c)] = e;
        }
        if (!OtherCopies || unread.empty()) return;
        // The entries that no copy gives, even in part: their chains are unknown.
        const int64_t entryBytes = d.DriveSystem == dsFAT32 ? 4 : 2;
        std::vector<TSectorRange> clusters;
        for (const TSectorRange& r : unread) {
            const int64_t firstByte = int64_t(r.First) * bps, lastByte = (int64_t(r.Last) + 1) * bps - 1;
            const int64_t from = std::max<int64_t>(2, int64_t(double(firstByte) / width) - 1);
            const int64_t to = std::min<int64_t>(entries - 1, int64_t(double(lastByte) / width) + 1);
            for (int64_t c = from; c <= to; ++c) {
                const int64_t o = int64_t(double(c) * width);
                if (o > lastByte || o + entryBytes - 1 < firstByte) continue;
                aFATTable[size_t(c)] = kUnknownEntry;
                if (!clusters.empty() && clusters.back().Last + 1 == uint64_t(c)) clusters.back().Last = uint64_t(c);
                else clusters.push_back({uint64_t(c), uint64_t(c)});
            }
        }
        if (clusters.empty()) return;
        std::string text = SectorRangesText(clusters, 20);
        text.replace(0, text.find(' '), clusters.size() == 1 && clusters[0].First == clusters[0].Last ? "cluster" : "clusters");
        // A volume that keeps one copy current (FAT32 without mirroring) has stale copies
        // beside it, which may well read: they are not taken, and not said to have failed.
        const std::string which = d.FATInfo.Mirrored || d.FATInfo.FATCount < 2
                                      ? "no copy of the allocation table could be read for "
                                      : "the active copy of the allocation table (the only one kept current: the "
                                        "volume does not mirror it) could not be read for ";
        NoteFailure("FAT " + d.Drive, which + text + ": the files and folders whose chains pass there are cut short");
    } catch (...) {
        NoteCaughtException("FAT table " + std::to_string(FATNumber));
        aFATTable.clear();
    }
}

bool TFAT::CopyEntry(const TDriveInfo& d, int aDriveNumber, int Copy, uint32_t Cluster, uint32_t& Value) {
    Value = 0;
    const int64_t bps = d.BytesPerSector;
    const TFATInfo& f = d.FATInfo;
    if (bps <= 0 || Copy < 0 || Copy >= f.FATCount || int64_t(Cluster) > ClusterBound(d) + 1) return false;
    const int64_t width2 = d.DriveSystem == dsFAT12 ? 3 : d.DriveSystem == dsFAT16 ? 4 : d.DriveSystem == dsFAT32 ? 8 : 0;
    if (width2 == 0) return false;
    const int64_t offset = int64_t(Cluster) * width2 / 2, bytes = d.DriveSystem == dsFAT32 ? 4 : 2;
    if (offset + bytes > int64_t(f.FATSize) * bps) return false;
    if (copySectors_.Generation != tableGeneration_ || copySectors_.Sectors.size() > 4096) {
        copySectors_.Sectors.clear();
        copySectors_.Generation = tableGeneration_;
    }
    uint8_t raw[4] = {0, 0, 0, 0};
    for (int64_t at = offset; at < offset + bytes; ++at) {
        const int64_t sector = int64_t(f.FATFirstSector) + int64_t(Copy) * f.FATSize + at / bps;
        auto& bytesOf = copySectors_.Sectors[{d.Drive, d.FirstSector, Copy, sector}];
        if (bytesOf.empty()) {
            std::vector<uint8_t> buf(size_t(bps), 0);
            TFailureReport passed;
            TFailureScope quiet(passed, TFailureScope::LastResort);
            if (ReadSectors(d.Drive, uint64_t(d.FirstSector + sector), 1, buf.data(), int(bps), aDriveNumber) < uint32_t(bps)) {
                copySectors_.Sectors.erase({d.Drive, d.FirstSector, Copy, sector});
                return false;
            }
            bytesOf = std::move(buf);
        }
        raw[at - offset] = bytesOf[size_t(at % bps)];
    }
    if (d.DriveSystem == dsFAT12) Value = GetFAT12Value(raw[0], raw[1], Cluster % 2 == 0);
    else if (d.DriveSystem == dsFAT16) Value = uint32_t(raw[0]) | uint32_t(raw[1]) << 8;
    else Value = uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 | uint32_t(raw[3]) << 24;
    return true;
}

bool TFAT::TakeChainFromCopies(int aDriveNumber, uint32_t First, int64_t Clusters) {
    if (Drives.IsWrongNumber(aDriveNumber) || Clusters <= 0) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const TFATInfo& f = d.FATInfo;
    const auto& t = f.FATTable;
    const int64_t n = ClusterBound(d);
    const uint32_t bad = BadMark(d.DriveSystem);
    if (f.FATCount < 2 || !f.Mirrored || t.empty() || First < 2 || First >= t.size() || bad == 0 || Clusters > n) return false;
    for (int copy = 0; copy < f.FATCount; ++copy) {
        if (copy == f.ActiveFAT) continue;
        // The copy's chain: a link to a cluster of the volume for every cluster but the last,
        // whose entry is an end mark; no cluster twice.
        std::vector<std::pair<uint32_t, uint32_t>> chain;  // cluster -> its entry in the copy
        std::unordered_set<uint32_t> seen;
        uint32_t c = First;
        bool fits = false;
        for (int64_t i = 0; i < Clusters; ++i) {
            uint32_t v = 0;
            if (c >= t.size() || !seen.insert(c).second || !CopyEntry(d, aDriveNumber, copy, c, v)) break;
            chain.emplace_back(c, v);
            if (i + 1 == Clusters) {
                fits = v > bad;
                break;
            }
            if (v < 2 || v >= bad || int64_t(v) > n + 1) break;
            c = v;
        }
        if (!fits) continue;
        // Only entries the loaded table lost are taken (free, an end or bad mark, a link out of
        // the volume, unknown): where it links elsewhere within the volume the copies
        // disagree on more than a lost entry, and neither is known to be right.
        const bool lostOnly = std::all_of(chain.begin(), chain.end(), [&](const std::pair<uint32_t, uint32_t>& e) {
            const uint32_t was = t[e.first];
            return was == e.second || was < 2 || was >= bad || int64_t(was) > n + 1;
        });
        if (!lostOnly) continue;
        auto& table = Drives.List[size_t(aDriveNumber)].FATInfo.FATTable;
        for (const auto& [at, v] : chain) table[at] = v;
        // The owners of the clusters are told again from the table as it now stands.
        owners_ = TOwners{};
        return true;
    }
    return false;
}

bool TFAT::IsEntryUnknown(int aDriveNumber, uint32_t ClusterNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const auto& t = Drives.List[size_t(aDriveNumber)].FATInfo.FATTable;
    return ClusterNumber < t.size() && t[ClusterNumber] == kUnknownEntry;
}

uint32_t TFAT::GetNextCluster(int aDriveNumber, uint32_t ClusterNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return 0;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const auto& t = d.FATInfo.FATTable;
    if (t.empty() || ClusterNumber >= t.size()) return 0;
    const uint32_t v = t[ClusterNumber];
    const uint32_t bad = BadMark(d.DriveSystem);
    if (bad == 0 || v >= bad) return 0;
    return v;
}

bool TFAT::IsClusterBad(int aDriveNumber, uint32_t ClusterNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const uint32_t bad = BadMark(Drives.List[size_t(aDriveNumber)].DriveSystem);
    return bad != 0 && ClusterNumber == bad;
}

bool TFAT::IsClusterInUse(int aDriveNumber, uint32_t ClusterNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const auto& t = d.FATInfo.FATTable;
    if (ClusterNumber < 2 || ClusterNumber >= t.size()) return false;
    const uint32_t v = t[ClusterNumber];
    return v != 0 && v != BadMark(d.DriveSystem);
}

bool TFAT::IsClusterEOF(int aDriveNumber, uint32_t ClusterNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const uint32_t bad = BadMark(Drives.List[size_t(aDriveNumber)].DriveSystem);
    return bad != 0 && ClusterNumber > bad;
}

bool TFAT::IsClusterDeleted(int aDriveNumber, int64_t SectorNumber, bool Default) {
    if (Drives.IsWrongNumber(aDriveNumber)) return Default;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int64_t spc = d.FATInfo.SectorsPerCluster;
    if (spc <= 0) return Default;
    const int64_t rel = SectorNumber - int64_t(d.FATInfo.DataFirstSector);
    if (rel < 0 || rel % spc != 0) return Default;
    const int64_t c = rel / spc + 2;
    const auto& t = d.FATInfo.FATTable;
    if (c >= int64_t(t.size())) return false;
    const uint32_t v = t[size_t(c)];
    const uint32_t bad = BadMark(d.DriveSystem);
    if (v != 0 && v < bad) return false;
    return Default;
}

bool TFAT::ReadCluster(int aDriveNumber, uint32_t Cluster, std::vector<uint8_t>& Out, int64_t* Available,
                       std::vector<bool>* Unread, int64_t Sectors) {
    Out.clear();
    if (Available) *Available = 0;
    if (Unread) Unread->clear();
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int64_t spc = d.FATInfo.SectorsPerCluster;
    const int64_t n = ClusterBound(d);
    if (spc <= 0 || d.BytesPerSector <= 0 || Cluster < 2 || int64_t(Cluster) > n + 1) return false;
    Out.assign(size_t(spc * d.BytesPerSector), 0);
    const int64_t sector = d.FirstSector + ClusterSector(d, Cluster);
    const int64_t count = Sectors > 0 ? std::min(Sectors, spc) : spc;
    const TSectorRead got = ReadSectorRange(d.Drive, uint64_t(sector), int(count), Out.data(), d.BytesPerSector, aDriveNumber,
                                            Available && !Unread ? rkPrefix : rkAll);
    const bool read = got.Bytes > 0;
    if (Available) *Available = got.Available;
    if (Unread) {
        Unread->assign(size_t(spc), false);
        for (const TSectorRange& r : got.Unreadable)
            for (uint64_t s = r.First; s <= r.Last; ++s)
                if (s >= uint64_t(sector) && s < uint64_t(sector + spc)) (*Unread)[size_t(s - uint64_t(sector))] = true;
    }
    return read;
}
