// Reading a found NTFS file back: resident and non-resident data, sparse runs, LZNT1
// compression units, named streams; the attribute list of a file, its sectors, and the
// recovery prognosis.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/e_uEngineLock.h"
#include "engine/e_uFailures.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "engine/e_uSignatures.h"
#include "platform/pByteView.h"
#include "platform/pLZNT1.h"

using davensil::ByteView;

namespace {

int BytesPerSectorOf(const TDriveInfo& d) { return d.BytesPerSector > 0 ? d.BytesPerSector : 512; }

int64_t ClusterBytesOf(const TDriveInfo& d) { return int64_t(TNTFS::GetSectorsPerCluster(d)) * BytesPerSectorOf(d); }

// Largest compression unit read: 2^8 clusters, and at most 4 MiB of data.
constexpr int kMaxCompressionShift = 8;
constexpr int64_t kMaxUnitBytes = 4 << 20;
constexpr int64_t kMaxReadBytes = 1 << 20;
// Stretches of a deleted file written over that its note names at most.
constexpr size_t kMaxNamedStretches = 8;
// The byte ranges of Runs (clusters of Cb bytes) below End, as a deleted file's note names
// them ("0-4095, 8192-12287"): the first kMaxNamedStretches, then "...".
std::string NamedByteRanges(const std::vector<ntfs::TRun>& Runs, int64_t Cb, int64_t End) {
    std::string places;
    size_t named = 0;
    for (const ntfs::TRun& t : Runs) {
        const int64_t from = t.Vcn * Cb, to = std::min(End, (t.Vcn + t.Length) * Cb);
        if (from >= End) break;
        if (++named <= kMaxNamedStretches)
            places += (places.empty() ? "" : ", ") + std::to_string(from) + "-" + std::to_string(to - 1);
        else if (named == kMaxNamedStretches + 1)
            places += ", ...";
    }
    return places;
}

// "clusters 100-103 of the deleted NAME are" (or "cluster 100 ... is"): the clusters of Run.
std::string DeletedClustersWords(const ntfs::TRun& Run, const std::string& Name) {
    return Run.Length > 1 ? "clusters " + std::to_string(Run.Lcn) + "-" + std::to_string(Run.Lcn + Run.Length - 1) +
                                " of the deleted " + Name + " are"
                          : "cluster " + std::to_string(Run.Lcn) + " of the deleted " + Name + " is";
}

// Sectors listed for one file at most.
constexpr int64_t kMaxFileSectors = int64_t(1) << 22;

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Bytes of an attribute that its runs hold from VCN 0 on: they end at the first cluster no
// run maps, or at the volume's last cluster within a run that leads past it.
int64_t MappedBytes(const TDriveInfo& d, const std::vector<ntfs::TRun>& runs) {
    const int64_t cb = ClusterBytesOf(d);
    const int64_t spc = TNTFS::GetSectorsPerCluster(d);
    const int64_t volumeClusters = d.SectorsCount > 0 ? (d.SectorsCount + spc - 1) / spc : -1;  // the last may be cut
    int64_t vcn = 0;
    for (const ntfs::TRun& r : runs) {
        if (r.Vcn != vcn) break;
        if (r.Lcn >= 0 && volumeClusters >= 0 && r.Lcn + r.Length > volumeClusters) {
            vcn += std::max<int64_t>(0, volumeClusters - r.Lcn);
            break;
        }
        vcn += r.Length;
    }
    return vcn > INT64_MAX / cb ? INT64_MAX : vcn * cb;
}

}  // namespace

std::string TNTFS::GetAttributeNameByType(int aType) {
    switch (aType) {
    case 0x10: return "$STANDARD_INFORMATION";
    case 0x20: return "$ATTRIBUTE_LIST";
    case 0x30: return "$FILE_NAME";
    case 0x40: return "$OBJECT_ID";
    case 0x50: return "$SECURITY_DESCRIPTOR";
    case 0x60: return "$VOLUME_NAME";
    case 0x70: return "$VOLUME_INFORMATION";
    case 0x80: return "$DATA";
    case 0x90: return "$INDEX_ROOT";
    case 0xA0: return "$INDEX_ALLOCATION";
    case 0xB0: return "$BITMAP";
    case 0xC0: return "$REPARSE_POINT";
    case 0xD0: return "$EA_INFORMATION";
    case 0xE0: return "$EA";
    case 0x100: return "$LOGGED_UTILITY_STREAM";
    default: return {};
    }
}

void TNTFS::InvalidateCaches() {
    std::lock_guard lock(SectorReaderMutex());
    GetFileDataStructure = TGetFileDataStructure{};
    AttributeDataStructure = TAttributeDataStructure{};
    MFTWindow = TMFTWindow{};
    deletedClaims_ = TDeletedClaims{};
}

bool TNTFS::GetFileRecordSector(const TFile& aFile, int64_t& Sector) {
    const int drive = aFile.FileInfo.aDriveNumber;
    if (Drives.IsWrongNumber(drive)) return false;
    const TDriveInfo& d = Drives.List[size_t(drive)];
    if (aFile.FileInfo.FirstSector >= 0) {
        Sector = aFile.FileInfo.FirstSector + (d.DefaultFirstSector - d.FirstSector);
        return Sector >= 0;
    }
    return GetMFTRecordSector(d, aFile.FileInfo.FirstCluster, aFile.FileInfo.strName == "$MFT", Sector);
}

void TNTFS::ReadDataAttribute(TFileInfo& aFile, std::span<const uint8_t> Record, const ntfs::TAttribute& Attr,
                              bool CanReadSectors, bool IsMFTNumberKnown, int aDriveNumber) {
    aFile.Atributes.blnCompressed = (Attr.Flags & ntfs::afCompressed) != 0;
    aFile.Atributes.blnEncrypted = (Attr.Flags & ntfs::afEncrypted) != 0;
    if (!Attr.NonResident) {
        if (Attr.ContentLength != 0) aFile.aSize = Attr.ContentLength;
        aFile.DefaultSize = aFile.aSize;
        if (!aFile.blnFolder) aFile.intPrognosis = 2;
        return;
    }
    if (Attr.RealSize != 0) aFile.aSize = Attr.RealSize;
    if (aFile.aSize == 0) aFile.aSize = Attr.AllocatedSize;
    aFile.DefaultSize = aFile.aSize;
    if (aFile.blnFolder) return;
    if (!aFile.blnDeleted && IsMFTNumberKnown) {
        aFile.intPrognosis = 2;
        return;
    }
    if (aFile.aSize == 0) {
        aFile.intPrognosis = 0;
        return;
    }
    const std::vector<ntfs::TRun> runs = ntfs::DecodeRuns(Record, Attr);
    if (runs.empty()) {
        aFile.intPrognosis = 0;
        return;
    }
    const TDriveInfo* d = Drives.IsWrongNumber(aDriveNumber) ? nullptr : &Drives.List[size_t(aDriveNumber)];
    if (!d) return;
    int64_t firstCluster = -1;
    for (const ntfs::TRun& r : runs)
        if (r.Lcn >= 0) {
            firstCluster = r.Lcn;
            break;
        }
    if (firstCluster < 0) {  // nothing but holes: nothing on the disk to lose
        aFile.intPrognosis = 1;
        return;
    }
    aFile.DataStartingSector = firstCluster * GetSectorsPerCluster(*d);
    // A deleted file whose clusters files in use took: its first one taken, it is lost; a
    // later one, poor at best.
    int64_t firstVcn = -1;
    for (const ntfs::TRun& r : runs)
        if (r.Lcn >= 0) {
            firstVcn = r.Vcn;
            break;
        }
    int64_t taken = aFile.blnDeleted ? FirstTakenVcn(aDriveNumber, runs) : -1;
    // The same of a deleted file written later that holds its clusters (asked once the
    // analysis found them all: when the prognosis is read); one whose times do not tell
    // which was written later leaves it poor at best.
    bool doubtful = false;
    if (aFile.blnDeleted && CanReadSectors) {
        const TDeletedTakers t = DeletedTakers(aDriveNumber, aFile, ntfs::MergeRuns(runs), true);
        if (!t.Lost.empty() && (taken < 0 || t.Lost.front().Vcn < taken)) taken = t.Lost.front().Vcn;
        doubtful = !t.Shared.empty();
        if (Drives.IsWrongNumber(aDriveNumber)) return;
        d = &Drives.List[size_t(aDriveNumber)];
    }
    if (taken >= 0 && taken <= firstVcn) {
        aFile.intPrognosis = 0;
        return;
    }
    const std::string ext = LowerExtension(aFile.strName);
    std::vector<int16_t> signature;
    const bool known = TFileSignatures::SignatureOf(ext, signature);
    if (ext.empty() || !known || signature.empty()) {
        aFile.intPrognosis = 1;
        return;
    }
    if (!CanReadSectors) return;  // stays as it is until asked for
    const int bps = BytesPerSectorOf(*d);
    std::vector<uint8_t> sector(static_cast<size_t>(bps));
    // A sector that cannot be read tells nothing of the file: the prognosis stays open
    // rather than reading the failure as a signature that does not match.
    if (ReadSectors(d->Drive, uint64_t(d->FirstSector + aFile.DataStartingSector), 1, sector.data(), bps,
                    aDriveNumber) < uint32_t(bps))
        return;
    bool match = signature.size() <= sector.size();
    for (size_t i = 0; match && i < signature.size(); ++i)
        if (signature[i] >= 0 && uint8_t(signature[i]) != sector[i]) match = false;
    aFile.intPrognosis = match ? (taken >= 0 || doubtful ? 1 : 2) : 0;
}

void TNTFS::ChangeFilePrognosis(int FileIndex) {
    if (Files.IsWrongNumber(FileIndex)) return;
    TFile file = Files.List[size_t(FileIndex)];
    const int before = file.FileInfo.intPrognosis;
    ChangeFilePrognosis(file);
    if (file.FileInfo.intPrognosis != before && !Files.IsWrongNumber(FileIndex))
        Files.List[size_t(FileIndex)].FileInfo.intPrognosis = file.FileInfo.intPrognosis;
}

void TNTFS::ChangeFilePrognosis(TFile& aFile) {
    try {
        if (aFile.FileInfo.intPrognosis != 3) return;
        int64_t sector = 0;
        if (!GetFileRecordSector(aFile, sector)) return;
        const int drive = aFile.FileInfo.aDriveNumber;
        std::vector<uint8_t> record;
        const bool read = aFile.FileInfo.FirstSector < 0 ? ReadMFTRecord(drive, aFile.FileInfo.FirstCluster, record)
                                                         : ReadRecordAt(Drives.List[size_t(drive)], drive, sector, record);
        if (!read) return;
        TFileInfo info = aFile.FileInfo;
        bool found = false;
        WalkFileAttributes(drive, record, aFile.FileInfo.FirstCluster, false,
                           [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int) {
                               if (a.Type != ntfs::atData || !IsUnnamedDataName(a.Name)) return true;
                               ReadDataAttribute(info, rec, a, true, false, drive);
                               found = true;
                               return false;
                           });
        if (found) aFile.FileInfo.intPrognosis = info.intPrognosis;
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("prognosis of " + aFile.FileInfo.strName);
    }
}

// Finds the attribute with stream number ADSNumber (-1: the unnamed data) of a file and
// keeps what reading it needs in the caches.
bool TNTFS::LoadAttribute(const TFile& aFile, int ADSNumber) {
    const int drive = aFile.FileInfo.aDriveNumber;
    if (Drives.IsWrongNumber(drive)) return false;
    int64_t sector = 0;
    if (!GetFileRecordSector(aFile, sector)) return false;
    const TDriveInfo& d = Drives.List[size_t(drive)];
    TGetFileDataStructure& c = GetFileDataStructure;
    if (c.CanGet && c.LastDriveNumber == drive && c.LastDrive == d.Drive && c.LastSectorNumber == sector &&
        c.LastADSNumber == ADSNumber)
        return true;
    c = TGetFileDataStructure{};
    c.LastDriveNumber = drive;
    c.LastDrive = d.Drive;
    c.LastSectorNumber = sector;
    c.LastADSNumber = ADSNumber;
    std::vector<uint8_t> base;
    // A record of a known number is read through the MFT's runs: one that straddles two
    // of them is not in one piece at its first sector. The records of files read one after
    // another mostly come from the stretch of the MFT read for the one before.
    const bool read = aFile.FileInfo.FirstSector < 0 ? ReadMFTRecordNear(drive, aFile.FileInfo.FirstCluster, base)
                                                     : ReadRecordAt(d, drive, sector, base);
    if (!read) return false;

    struct Piece {
        uint32_t Type;
        std::string Name;
        ntfs::TAttribute Attr;
        std::vector<ntfs::TRun> Runs;
    };
    std::vector<Piece> pieces;
    bool found = false;
    ntfs::TAttribute wanted;
    const int64_t baseNumber = aFile.FileInfo.FirstSector >= 0 ? -1 : aFile.FileInfo.FirstCluster;
    WalkFileAttributes(drive, base, baseNumber, false,
                       [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int position) {
                           if (a.NonResident) pieces.push_back({a.Type, a.Name, a, ntfs::DecodeRuns(rec, a)});
                           if (found) return true;
                           const bool hit = ADSNumber >= 0 ? position == ADSNumber
                                                           : (a.Type == ntfs::atData && IsUnnamedDataName(a.Name) &&
                                                              (!a.NonResident || a.FirstVCN == 0));
                           if (!hit) return true;
                           found = true;
                           wanted = a;
                           c.buf = rec;
                           c.AtrStart = a.Offset;
                           if (!a.NonResident)
                               c.Content.assign(rec.begin() + a.ContentOffset, rec.begin() + a.ContentOffset + a.ContentLength);
                           return true;
                       });
    if (!found) return false;
    c.Attribute = wanted;
    c.SectorNumber = sector;
    if (!wanted.NonResident) {
        c.DataSize = c.InitializedSize = int64_t(c.Content.size());
    } else {
        // Every piece of the same attribute (the same type and name), from whatever record
        // of the file it lies in, contributes its runs.
        std::vector<ntfs::TRun> runs;
        const ntfs::TAttribute* first = nullptr;
        for (const Piece& p : pieces) {
            if (p.Type != wanted.Type || p.Name != wanted.Name) continue;
            if (p.Attr.FirstVCN == 0 && !first) first = &p.Attr;
            runs.insert(runs.end(), p.Runs.begin(), p.Runs.end());
        }
        if (!first) first = &wanted;
        c.DataSize = first->RealSize;
        c.InitializedSize = std::min(first->InitializedSize, first->RealSize);
        c.Compressed = (first->Flags & ntfs::afCompressed) != 0 && first->CompressionUnit > 0;
        c.Attribute.CompressionUnit = first->CompressionUnit;
        AttributeDataStructure.LastDriveNumber = drive;
        AttributeDataStructure.LastSectorNumber = sector;
        AttributeDataStructure.IDA = ntfs::MergeRuns(std::move(runs));
        c.RunsEnd = MappedBytes(d, AttributeDataStructure.IDA);
        if (aFile.FileInfo.blnDeleted) {
            c.Taken = TakenRuns(drive, AttributeDataStructure.IDA);
            c.TakenBy.assign(c.Taken.size(), std::string());
            // Of its unnamed data, also what deleted files written later hold (their runs
            // read once per drive and file list), and what one whose times do not tell does.
            if (wanted.Type == ntfs::atData && IsUnnamedDataName(wanted.Name)) {
                const std::vector<ntfs::TRun> ida = AttributeDataStructure.IDA;
                const TDeletedTakers t = DeletedTakers(drive, aFile.FileInfo, ida, true);
                if (Drives.IsWrongNumber(drive)) return false;
                // Restored: reading the records of the deleted files went through the caches.
                AttributeDataStructure.LastDriveNumber = drive;
                AttributeDataStructure.LastSectorNumber = sector;
                AttributeDataStructure.IDA = ida;
                struct TTaken {
                    ntfs::TRun Run;
                    std::string By;
                };
                std::vector<TTaken> all;
                for (size_t k = 0; k < c.Taken.size(); ++k) all.push_back({c.Taken[k], {}});
                // A cluster a file in use holds is named for it, whoever held it before.
                for (size_t k = 0; k < t.Lost.size(); ++k)
                    for (const ntfs::TRun& r : ntfs::RunsWithout({t.Lost[k]}, c.Taken)) all.push_back({r, t.LostTo[k]});
                std::stable_sort(all.begin(), all.end(), [](const TTaken& a, const TTaken& b) { return a.Run.Vcn < b.Run.Vcn; });
                c.Taken.clear();
                c.TakenBy.clear();
                for (const TTaken& x : all) {
                    c.Taken.push_back(x.Run);
                    c.TakenBy.push_back(x.By);
                }
                c.Shared = ntfs::RunsWithout(t.Shared, c.Taken);
                c.SharedWith = t.SharedWith;
            }
        }
    }
    c.CanGet = true;
    return true;
}

std::vector<uint8_t> TNTFS::GetFileData(const TFile& aFile, int64_t iStart, int64_t iSize, int ADSNumber) {
    std::vector<uint8_t> result;
    try {
        std::lock_guard lock(SectorReaderMutex());
        if (iStart < 0 || iSize <= 0) return result;
        if (ADSNumber < -1) return result;
        if (ADSNumber == -1 && iStart >= aFile.FileInfo.aSize) return result;
        if (!LoadAttribute(aFile, ADSNumber)) return result;
        const TGetFileDataStructure& c = GetFileDataStructure;
        // The main data ends at the file's size (which the user may change); another
        // stream ends at its own size.
        int64_t limit = ADSNumber == -1 ? aFile.FileInfo.aSize : c.DataSize;
        if (c.Attribute.NonResident) limit = std::min(limit, c.RunsEnd);
        // A deleted file's clusters that files in use took hold none of its bytes: they are
        // given as zeros, and its data ends where nothing of its own follows them (a
        // compressed stream at its first one: a unit written over does not decode).
        const int drive = aFile.FileInfo.aDriveNumber;
        const int64_t cb = Drives.IsWrongNumber(drive) ? 0 : ClusterBytesOf(Drives.List[size_t(drive)]);
        const bool taken = c.Attribute.NonResident && !c.Taken.empty() && cb > 0;
        if (taken) {
            const int64_t whole = limit;
            int64_t own = limit;
            if (c.Compressed) own = std::min(own, c.Taken.front().Vcn * cb);
            for (auto t = c.Taken.rbegin(); !c.Compressed && t != c.Taken.rend(); ++t) {
                if (t->Vcn * cb >= own) continue;
                if ((t->Vcn + t->Length) * cb < own) break;
                own = t->Vcn * cb;
            }
            limit = std::min(limit, own);
            // The bytes written over, from the first of the file's to its end. Every read of
            // the file says so (its readers judge the file by any read of it).
            const std::string places = NamedByteRanges(c.Taken, cb, whole);
            int64_t ownBytes = own;
            for (const ntfs::TRun& t : c.Taken) {
                const int64_t from = t.Vcn * cb, to = std::min(whole, (t.Vcn + t.Length) * cb);
                if (from >= whole) break;
                if (from < own) ownBytes -= std::min(to, own) - from;
            }
            if (!places.empty()) {
                const ntfs::TRun first = c.Taken.front();
                // Taken by a deleted file written later (named), or by a file in use.
                const std::string by = c.TakenBy.empty() ? std::string() : c.TakenBy.front();
                std::string who = by;
                if (who.empty()) {
                    who = UserOfCluster(drive, first.Lcn);
                    if (Drives.IsWrongNumber(drive)) return result;
                    if (who.empty()) who = "a file in use (the volume's cluster bitmap gives it in use)";
                }
                const std::string clusters = DeletedClustersWords(first, aFile.FileInfo.strName);
                // What the file holds: zeros for the clusters taken before its last own one;
                // those after it are not given at all, the file ends there.
                const bool zeros = std::any_of(c.Taken.begin(), c.Taken.end(), [&](const ntfs::TRun& t) { return t.Vcn * cb < own; });
                const std::string mine = std::to_string(ownBytes);
                std::string holds;
                if (ownBytes <= 0) holds = "not a byte of it is its own";
                else if (own >= whole) holds = "given as zeros; its own " + mine + " bytes at their places";
                else if (zeros)
                    holds = "those before its last own cluster given as zeros, its own " + mine +
                            " bytes at their places; the file ends after that cluster, at " + std::to_string(own) + " bytes";
                else holds = "the file ends before them, at " + std::to_string(own) + " bytes: its own " + mine + " bytes";
                NoteFailure(std::string(kWrittenOverWhere) + " " + Drives.List[size_t(drive)].Drive,
                            clusters + (by.empty() ? " in use by " + who : " written over by " + who + ", written after it") +
                                ": the deleted file's data was written over at bytes " + places + " of its " +
                                std::to_string(whole) + " bytes (" + holds + ")");
            }
        }
        // Clusters a deleted file whose times do not tell which was written later holds as
        // well: read as they stand, and every read says that they may be the other's.
        if (c.Attribute.NonResident && !c.Shared.empty() && cb > 0 && !Drives.IsWrongNumber(drive)) {
            const std::string places = NamedByteRanges(c.Shared, cb, limit);
            if (!places.empty()) {
                NoteFailure(std::string(kWrittenOverWhere) + " " + Drives.List[size_t(drive)].Drive,
                            DeletedClustersWords(c.Shared.front(), aFile.FileInfo.strName) + " claimed by " + (c.SharedWith.empty() ? std::string("another deleted file") : c.SharedWith) +
                                " as well, and their times do not tell which was written later: bytes " + places +
                                " of its " + std::to_string(limit) + " bytes may have been written over by it");
            }
        }
        if (iStart >= limit) return result;
        const int64_t size = std::min(iSize, limit - iStart);
        result = ReadAttributeData(aFile.FileInfo.aDriveNumber, iStart, size, aFile.FileInfo.strName);
        if (int64_t(result.size()) > size) result.resize(size_t(size));
        if (taken)
            for (const ntfs::TRun& t : c.Taken) {
                const int64_t from = std::max(iStart, t.Vcn * cb);
                const int64_t to = std::min(iStart + int64_t(result.size()), (t.Vcn + t.Length) * cb);
                if (to > from) std::fill(result.begin() + (from - iStart), result.begin() + (to - iStart), uint8_t(0));
            }
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("NTFS file data " + aFile.FileInfo.strName);
    }
    return result;
}

std::vector<uint8_t> TNTFS::ReadAttributeData(int aDriveNumber, int64_t iStart, int64_t iSize, const std::string& Name) {
    std::vector<uint8_t> out;
    const TGetFileDataStructure& c = GetFileDataStructure;
    if (!c.Attribute.NonResident) {
        const int64_t n = int64_t(c.Content.size());
        if (iStart >= n) return out;
        const int64_t take = std::min(iSize, n - iStart);
        out.assign(c.Content.begin() + iStart, c.Content.begin() + iStart + take);
        return out;
    }
    if (Drives.IsWrongNumber(aDriveNumber)) return out;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int64_t cb = ClusterBytesOf(d);
    const std::vector<ntfs::TRun>& runs = AttributeDataStructure.IDA;
    if (runs.empty()) return out;
    const int64_t end = iStart + iSize;
    if (c.Compressed && c.Attribute.CompressionUnit <= kMaxCompressionShift &&
        (cb << c.Attribute.CompressionUnit) <= kMaxUnitBytes) {
        out = ReadCompressedData(aDriveNumber, iStart, end, Name);
    } else {
        out.assign(size_t(iSize), 0);
        std::vector<uint8_t> buf;
        int64_t pos = iStart;
        while (pos < end) {
            const int64_t vcn = pos / cb;
            const int64_t idx = ntfs::FindRun(runs, vcn);
            if (idx < 0) {  // not mapped: zeros up to the next run
                auto next = std::upper_bound(runs.begin(), runs.end(), vcn,
                                             [](int64_t v, const ntfs::TRun& r) { return v < r.Vcn; });
                pos = next == runs.end() ? end : std::min(end, next->Vcn * cb);
                continue;
            }
            const ntfs::TRun& r = runs[size_t(idx)];
            const int64_t pieceEnd = std::min({end, (r.Vcn + r.Length) * cb, pos + kMaxReadBytes});
            if (r.Lcn >= 0) {
                const int64_t lastVcn = (pieceEnd - 1) / cb;
                const int64_t n = lastVcn - vcn + 1;
                buf.resize(size_t(n * cb));
                // Only the sectors that hold bytes asked for: a sector that fails after
                // them, in the last cluster or past the stream's end, costs it nothing.
                const int64_t held =
                    ReadClusters(aDriveNumber, r.Lcn + (vcn - r.Vcn), n, buf.data(), rkPrefix, pieceEnd - vcn * cb);
                const int64_t heldEnd = vcn * cb + held;  // the stream's first byte the volume lacks
                std::memcpy(out.data() + (pos - iStart), buf.data() + (pos - vcn * cb), size_t(pieceEnd - pos));
                if (heldEnd < pieceEnd && heldEnd < c.InitializedSize) {
                    // The device or image ends inside this piece: the data ends there, and
                    // is never made up with zeros (past the initialized size zeros are the
                    // data, whatever the clusters hold).
                    out.resize(size_t(std::max(heldEnd, pos) - iStart));
                    break;
                }
            }
            pos = pieceEnd;
            ProcessMessages();
        }
    }
    // Past the initialized size a stream holds zeros, whatever the clusters contain.
    if (c.InitializedSize < c.DataSize && c.InitializedSize < end) {
        for (int64_t p = std::max(iStart, c.InitializedSize); p < std::min(end, c.DataSize); ++p)
            if (p - iStart < int64_t(out.size())) out[size_t(p - iStart)] = 0;
    }
    return out;
}

std::vector<uint8_t> TNTFS::ReadCompressedData(int aDriveNumber, int64_t iStart, int64_t iEnd, const std::string& Name) {
    std::vector<uint8_t> out(size_t(iEnd - iStart), 0);
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int64_t cb = ClusterBytesOf(d);
    const int64_t u = int64_t(1) << GetFileDataStructure.Attribute.CompressionUnit;
    const int64_t unitBytes = u * cb;
    const std::vector<ntfs::TRun>& runs = AttributeDataStructure.IDA;
    const int64_t listEnd = runs.back().Vcn + runs.back().Length;  // clusters the list covers
    std::vector<int64_t> lcns(static_cast<size_t>(u));
    std::vector<uint8_t> unit(static_cast<size_t>(unitBytes));
    std::vector<uint8_t> raw(static_cast<size_t>(unitBytes));
    for (int64_t k = iStart / unitBytes; k * unitBytes < iEnd; ++k) {
        const int64_t vcn0 = k * u;
        const int64_t clusters = std::clamp<int64_t>(listEnd - vcn0, 0, u);  // the last unit may be shorter
        for (int64_t i = 0; i < clusters; ++i) {
            const int64_t idx = ntfs::FindRun(runs, vcn0 + i);
            lcns[size_t(i)] = idx < 0 || runs[size_t(idx)].Lcn < 0 ? -1 : runs[size_t(idx)].Lcn + (vcn0 + i - runs[size_t(idx)].Vcn);
        }
        int64_t h = 0;
        while (h < clusters && lcns[size_t(h)] >= 0) ++h;
        std::fill(unit.begin(), unit.end(), 0);
        const int64_t unitStart = k * unitBytes;
        // The stream's bytes end inside this unit: past the end of the device or image, at a
        // sector that cannot be read, or at a unit that does not decode.
        bool missing = false;
        // Of the unit, the bytes from its start that are the stream's own.
        int64_t kept = unitBytes;
        if (h > 0 && h < clusters) {
            // Compressed: the clusters before the first hole hold LZNT1 data of the unit,
            // which decodes whole or not at all.
            for (int64_t i = 0; i < h && !missing; ++i)
                missing = ReadClusters(aDriveNumber, lcns[size_t(i)], 1, raw.data() + i * cb, rkPrefix) < cb;
            if (missing) {
                kept = 0;
            } else {
                // A unit that decodes short is padded with zeros, as NTFS pads it; one that
                // does not decode (a cluster reused by other data) is no data of the stream,
                // nor is one whose chunks end before its last stored cluster while a cluster
                // after them holds bytes: NTFS stores a unit in no more clusters than its
                // chunks need, so those were written over.
                size_t consumed = 0;
                const int64_t n =
                    davensil::lznt1::Decompress(raw.data(), size_t(h * cb), unit.data(), size_t(unitBytes), &consumed);
                const size_t usedClusters = (consumed + size_t(cb) - 1) / size_t(cb);
                const bool overwritten =
                    n > 0 && std::any_of(raw.begin() + long(std::max<size_t>(usedClusters, 1) * size_t(cb)),
                                         raw.begin() + long(h * cb), [](uint8_t b) { return b != 0; });
                if (n <= 0 || overwritten) {
                    missing = true;
                    kept = 0;
                    std::fill(unit.begin(), unit.end(), 0);
                    const int bps = BytesPerSectorOf(d);
                    const int64_t spc = GetSectorsPerCluster(d);
                    std::vector<TSectorRange> sectors;
                    for (int64_t i = 0; i < h; ++i) {
                        const uint64_t first = uint64_t(d.FirstSector + lcns[size_t(i)] * spc);
                        sectors.push_back({first, first + uint64_t(spc) - 1});
                    }
                    MergeSectorRanges(sectors);
                    const std::string why = "compression unit " + std::to_string(k) + " of " + Name + " (bytes " +
                                            std::to_string(unitStart) + "-" + std::to_string(unitStart + unitBytes - 1) +
                                            ") does not decode" + std::string(n > 0 ? " (its chunks end before its last cluster)" : "");
                    NoteFailure("NTFS file data " + d.Drive, SectorRangesText(sectors, 20) + ": " + why);
                    for (const TSectorRange& r : sectors) NoteUnreadable(d.Drive, bps, r.First, r.Last, why);
                }
            }
        } else {
            // Stored as it is (or a hole): only the clusters that hold bytes asked for are
            // read, and of them the bytes before the first unread byte are the stream's own.
            for (int64_t i = 0; i < clusters && !missing; ++i) {
                const int64_t at = unitStart + i * cb;
                if (at >= iEnd) break;
                if (lcns[size_t(i)] < 0 || at + cb <= iStart) continue;
                const int64_t need = std::min(cb, iEnd - at);
                const int64_t got = ReadClusters(aDriveNumber, lcns[size_t(i)], 1, unit.data() + i * cb, rkPrefix, need);
                if (got < need) {
                    missing = true;
                    kept = i * cb + got;
                }
            }
        }
        const int64_t from = std::max(unitStart, iStart);
        const int64_t to = std::min(unitStart + kept, iEnd);
        if (to > from) std::memcpy(out.data() + (from - iStart), unit.data() + (from - unitStart), size_t(to - from));
        if (missing) {
            out.resize(size_t(std::max(to, from) - iStart));
            return out;
        }
        ProcessMessages();
    }
    return out;
}

int64_t TNTFS::GetFileAllocatedClusters(const TFile& aFile) {
    try {
        std::lock_guard lock(SectorReaderMutex());
        if (!LoadAttribute(aFile, -1)) return -1;
        if (!GetFileDataStructure.Attribute.NonResident) return 0;
        int64_t clusters = 0;
        for (const ntfs::TRun& r : AttributeDataStructure.IDA)
            if (r.Lcn >= 0) clusters += r.Length;
        return clusters;
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("clusters of " + aFile.FileInfo.strName);
        return -1;
    }
}

std::vector<int64_t> TNTFS::GetFileSectors(const TFile& aFile) {
    std::vector<int64_t> result;
    try {
        std::lock_guard lock(SectorReaderMutex());
        const int drive = aFile.FileInfo.aDriveNumber;
        if (Drives.IsWrongNumber(drive)) return result;
        int64_t sector = 0;
        if (!GetFileRecordSector(aFile, sector)) return result;
        const TDriveInfo& d = Drives.List[size_t(drive)];
        std::vector<uint8_t> record;
        if (!ReadRecordAt(d, drive, sector, record)) return result;
        const int spc = GetSectorsPerCluster(d);
        const int bps = BytesPerSectorOf(d);
        const int64_t limit = std::min<int64_t>(kMaxFileSectors, (std::max<int64_t>(0, aFile.FileInfo.aSize) + bps - 1) / bps);
        WalkFileAttributes(drive, record, aFile.FileInfo.FirstSector >= 0 ? -1 : aFile.FileInfo.FirstCluster, false,
                           [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int) {
                               if (a.Type != ntfs::atData) return true;
                               if (!a.NonResident) {
                                   result.push_back(sector);
                                   return false;
                               }
                               for (const ntfs::TRun& r : ntfs::DecodeRuns(rec, a)) {
                                   for (int64_t i = 0; i < r.Length && int64_t(result.size()) < limit; ++i) {
                                       // Every sector of a hole is -1: it lies nowhere on the volume.
                                       const int64_t base = r.Lcn >= 0 ? (r.Lcn + i) * spc : -1;
                                       for (int s = 0; s < spc && int64_t(result.size()) < limit; ++s)
                                           result.push_back(base < 0 ? -1 : base + s);
                                   }
                               }
                               return false;
                           });
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("sectors of " + aFile.FileInfo.strName);
    }
    return result;
}

TADSDynArray TNTFS::FillADS(const TFile& aFile) {
    TADSDynArray result;
    try {
        std::lock_guard lock(SectorReaderMutex());
        const int drive = aFile.FileInfo.aDriveNumber;
        if (Drives.IsWrongNumber(drive)) return result;
        int64_t sector = 0;
        if (!GetFileRecordSector(aFile, sector)) return result;
        std::vector<uint8_t> record;
        if (!ReadRecordAt(Drives.List[size_t(drive)], drive, sector, record)) return result;
        WalkFileAttributes(drive, record, aFile.FileInfo.FirstSector >= 0 ? -1 : aFile.FileInfo.FirstCluster, false,
                           [&](const std::vector<uint8_t>&, const ntfs::TAttribute& a, int) {
                               TADS ads;
                               ads.aType = a.Type;
                               ads.Name = a.Name;
                               const bool unnamedData = a.Type == ntfs::atData && IsUnnamedDataName(a.Name);
                               if (unnamedData) ads.aSize = aFile.FileInfo.aSize;
                               else ads.aSize = a.NonResident ? a.RealSize : int64_t(a.ContentLength);
                               ads.IsSystem = !(a.Type == ntfs::atData && !unnamedData);
                               result.push_back(std::move(ads));
                               return true;
                           });
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("streams of " + aFile.FileInfo.strName);
    }
    return result;
}
