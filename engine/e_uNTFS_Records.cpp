// MFT records: fix-ups, attribute headers, and one record turned into a found-file entry.
#include <algorithm>
#include <cstring>

#include "common/e_uLanguage.h"
#include "common/e_uDateTime.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "platform/pByteView.h"
#include "platform/pTrim.h"
#include "platform/pUnicode.h"
#include "engine/e_uEngineLock.h"
#include "engine/e_uFailures.h"

using davensil::ByteView;

namespace ntfs {

// Tells whether a record header starts at the offset. The range test comes first because both
// sizes are unsigned: with an offset past the end, buf.size() - offset would wrap around to a huge
// number. A record marked BAAD counts too, so it is still analysed.
bool IsRecordSignature(std::span<const uint8_t> buf, size_t offset) {
    if (offset > buf.size() || buf.size() - offset < 4) return false;
    const uint8_t* p = buf.data() + offset;
    return std::memcmp(p, "FILE", 4) == 0 || std::memcmp(p, "BAAD", 4) == 0;
}

// Undoes, in place, the protection NTFS puts on the last two bytes of each stride. The array at u
// holds the check value first, then the true bytes for each stride. With n = 3 and a stride of
// 512, the pairs at 510 and 1022 are restored from u + 2 and u + 4. Run it once per copy: after a
// good run the check value is gone from the stride ends, so a second run would normally report
// damage.
bool ApplyFixups(std::span<uint8_t> record, int stride) {
    if (record.size() < kRecordFixupCount + 2 || stride < 2) return false;
    ByteView v(record.data(), record.size());
    const uint64_t u = v.u16(kRecordFixupOffset);
    const uint64_t n = v.u16(kRecordFixupCount);
    if (n == 0) return false;
    // Covers the check value and all n - 1 saved pairs, so the reads from record[u + 2 * i] in the
    // loop need no test of their own.
    if (u + 2 * n > record.size()) return false;
    bool ok = true;
    for (uint64_t i = 1; i < n; ++i) {
        const uint64_t at = i * uint64_t(stride) - 2;
        // The array claims more strides than the record holds. Pairs restored so far stay
        // restored, and the caller gets false.
        if (at + 2 > record.size()) {
            ok = false;
            break;
        }
        if (record[at] == record[u] && record[at + 1] == record[u + 1]) {
            record[at] = record[u + 2 * i];
            record[at + 1] = record[u + 2 * i + 1];
        } else {
            ok = false;  // torn write or damage: leave the pair as it is
        }
    }
    return ok;
}

// The count is cut to the whole UTF-16 units present: 5 bytes yield at most 2, whatever the caller
// asks for.
std::string Utf16ToUtf8(std::span<const uint8_t> bytes, size_t chars) {
    return davensil::platform::Utf16LEBytesToUtf8(bytes.data(), std::min(chars, bytes.size() / 2));
}

// Walks the attribute headers and returns those whose inner offsets hold up. A broken length ends
// the walk, since the next header cannot be found without it; a bad name, content or run offset
// drops just that attribute. ContentOffset and RunOffset in the result count from the start of the
// record, not of the attribute.
std::vector<TAttribute> ParseAttributes(std::span<const uint8_t> record) {
    std::vector<TAttribute> list;
    ByteView v(record.data(), record.size());
    uint64_t pos = v.u16(kRecordFirstAttribute);
    const uint64_t size = record.size();
    for (int count = 0; count < kMaxAttributes; ++count) {
        if (pos + kAttrLength + 4 > size) break;  // the type and the length
        const uint32_t type = v.u32(pos);
        if (type == atEnd) break;
        const uint32_t length = v.u32(pos + kAttrLength);
        if (length < kAttrMinLength || pos + length > size) break;  // an attribute longer than the record ends the walk
        TAttribute a;
        a.Offset = uint32_t(pos);
        a.Type = type;
        a.Length = length;
        a.NonResident = v.u8(pos + kAttrNonResident) != 0;
        a.Flags = v.u16(pos + kAttrFlags);
        const uint32_t nameLength = v.u8(pos + kAttrNameLength);
        const uint32_t nameOffset = v.u16(pos + kAttrNameOffset);
        bool valid = true;
        if (nameLength > 0) {
            // The name has to end inside its own attribute. The attribute was already checked
            // against the record, so the subspan below stays in range.
            if (uint64_t(nameOffset) + 2ull * nameLength > length) {
                valid = false;
            } else {
                a.Name = Utf16ToUtf8(record.subspan(pos + nameOffset, 2ull * nameLength), nameLength);
            }
        }
        if (valid && !a.NonResident) {
            if (length < kAttrResidentLength) {
                valid = false;
            } else {
                const uint32_t contentLength = v.u32(pos + kAttrContentLength);
                const uint32_t contentOffset = v.u16(pos + kAttrContentOffset);
                // Added in 64 bits on purpose: a content length of 0xFFFFFFF0 with an offset of
                // 0x18 would wrap to 8 in 32 bits and pass.
                if (uint64_t(contentOffset) + contentLength > length) {
                    valid = false;
                } else {
                    a.ContentOffset = uint32_t(pos + contentOffset);
                    a.ContentLength = contentLength;
                }
            }
        } else if (valid) {
            if (length < kAttrNonResidentLength) {
                valid = false;
            } else {
                a.FirstVCN = v.s64(pos + kAttrFirstVCN);
                // Tested below against the upper limit alone, because an attribute without
                // clusters stores -1 here.
                a.LastVCN = v.s64(pos + kAttrLastVCN);
                const uint32_t runOffset = v.u16(pos + kAttrRunOffset);
                a.CompressionUnit = v.u16(pos + kAttrCompressionUnit);
                a.AllocatedSize = std::max<int64_t>(0, v.s64(pos + kAttrAllocatedSize));
                a.RealSize = std::max<int64_t>(0, v.s64(pos + kAttrRealSize));
                a.InitializedSize = std::max<int64_t>(0, v.s64(pos + kAttrInitializedSize));
                // VCNs beyond 2^36 clusters exceed any file NTFS can hold; refusing them
                // keeps every byte position below 2^62 whatever the cluster size.
                if (runOffset >= length || a.FirstVCN < 0 || a.FirstVCN >= kMaxVCN || a.LastVCN >= kMaxVCN) valid = false;
                a.RunOffset = uint32_t(pos + runOffset);
            }
        }
        if (valid) list.push_back(std::move(a));
        // Reached for dropped attributes too, so one bad header does not hide those behind it.
        pos += length;
    }
    return list;
}

}  // namespace ntfs

namespace {

// The order is the data: each index is the number of that file's MFT record, as
// GetSystemFileNumber returns it. "$MFT" is 0, "." (the root folder) is 5 and "$Extend" is 11, so
// an entry cannot be moved or inserted freely.
const char* const kSystemFiles[] = {"$MFT",  "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".",
                                    "$Bitmap", "$Boot",  "$BadClus", "$Secure", "$Upcase", "$Extend"};

}  // namespace

// The main content of a file is its unnamed data attribute; other names are alternate streams. A
// name that is blank after trimming, or spelled "$DATA", counts as unnamed.
bool IsUnnamedDataName(const std::string& Name) {
    const std::string t = davensil::TrimLineSpace(Name);
    return t.empty() || t == "$DATA";
}

bool TNTFS::IsMFT(std::span<const uint8_t> buf, int64_t atrStart) {
    return atrStart >= 0 && ntfs::IsRecordSignature(buf, size_t(atrStart));
}

bool TNTFS::IsSystemFile(const std::string& FileName) { return GetSystemFileNumber(FileName) >= 0; }

int64_t TNTFS::GetSystemFileNumber(const std::string& FileName) {
    for (size_t i = 0; i < std::size(kSystemFiles); ++i)
        if (FileName == kSystemFiles[i]) return int64_t(i);
    return -1;
}

// Fills aFile from one record: checks the bounds, repairs a copy, then lets WalkFileAttributes
// hand each attribute to the lambda, which stores what its type offers. It returns true only if a
// name that is not blank was found; after false, aFile may be partly filled. The runs of a deleted
// file are left in deletedRuns_ for AnalyseRecord.
bool TNTFS::AnalyseMFTRecord(std::span<const uint8_t> buf, int64_t iStart, int aDriveNumber, bool CanCheckForAnalysing,
                             TFile& aFile, bool& HaveMainRecord, std::string& sVolumeName, int64_t MFTNumber,
                             int64_t SectorNumber) {
    sVolumeName.clear();
    HaveMainRecord = false;
    try {
        if (Drives.IsWrongNumber(aDriveNumber)) return false;
        const int64_t recordSize = Drives.List[size_t(aDriveNumber)].NTFSInfo.MFTRecordSize;
        if (recordSize < 256 || iStart < 0 || uint64_t(iStart) + uint64_t(recordSize) > buf.size()) return false;
        if (!IsMFT(buf, iStart)) return false;
        // A copy, because the fix-ups write into the record while buf is read-only.
        std::vector<uint8_t> record(buf.begin() + iStart, buf.begin() + iStart + recordSize);
        TFileInfo& fi = aFile.FileInfo;
        TFiles::ClearInfo(fi, aDriveNumber);
        aFile.ParentCluster = 0;
        // This member outlives the call. Runs left by an earlier record, for instance one that was
        // refused, would otherwise be booked to this file.
        deletedRuns_.clear();
        // Has to come before any field is read, as attributes may lie across a stride end. The
        // result is not tested, so a record with a torn sector is still analysed.
        ntfs::ApplyFixups(record);
        ByteView v(record.data(), record.size());
        const uint16_t flags = v.u16(ntfs::kRecordFlags);
        fi.blnFolder = (flags & ntfs::rfFolder) != 0;
        fi.blnDeleted = (flags & ntfs::rfInUse) == 0;
        fi.strName.clear();
        // For NTFS this field holds the MFT record number, not a cluster. A negative value means
        // the number is not known, and FirstSector then keeps the place where the record was
        // found.
        fi.FirstCluster = MFTNumber;
        if (MFTNumber < 0) fi.FirstSector = SectorNumber;
        // A base reference other than zero marks an extension record, which holds overflow
        // attributes of another file. AnalyseRecord drops such records.
        HaveMainRecord = v.u64(ntfs::kRecordBaseRecord) != 0;

        // Lives outside the lambda because the index root sets it and the index allocation uses
        // it. NTFS sorts attributes by type, so the root comes first; while this is 0, the
        // allocation is passed over.
        int64_t indexBlockSize = 0;
        const TWalkResult walk = WalkFileAttributes(
            aDriveNumber, record, MFTNumber, CanCheckForAnalysing,
            [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int) {
                // Stays empty for a non-resident attribute, whose content lies elsewhere on the
                // drive, so the cases that read it look at NonResident first.
                const std::span<const uint8_t> content =
                    a.NonResident ? std::span<const uint8_t>() : std::span<const uint8_t>(rec).subspan(a.ContentOffset, a.ContentLength);
                ByteView c(content.data(), content.size());
                switch (a.Type) {
                case ntfs::atStandardInformation: {
                    if (a.NonResident) break;
                    // A time that does not convert is kept as "not known" (0): the record stays.
                    fi.TimeStamp.dtCreated = FileTimeToLocalDateTime(c.u64(ntfs::kStdCreated));
                    fi.TimeStamp.dtModified = FileTimeToLocalDateTime(c.u64(ntfs::kStdModified));
                    fi.TimeStamp.dtAccessed = FileTimeToLocalDateTime(c.u64(ntfs::kStdAccessed));
                    const uint32_t attr = c.u32(ntfs::kStdAttributes);
                    fi.Atributes.blnReadOnly = attr & 0x01;
                    fi.Atributes.blnHidden = attr & 0x02;
                    fi.Atributes.blnSystem = attr & 0x04;
                    fi.Atributes.blnArchive = attr & 0x20;
                    break;
                }
                case ntfs::atFileName: {
                    if (a.NonResident || content.size() < ntfs::kNameChars) break;
                    // The low 48 bits of a file reference are the record number; the 16 bits above
                    // them are a sequence number and are left out.
                    aFile.ParentCluster = int64_t(c.u48(ntfs::kNameParent));
                    const int64_t real = c.s64(ntfs::kNameRealSize);
                    const int64_t allocated = c.s64(ntfs::kNameAllocatedSize);
                    // A real size of 0 falls back to the allocated size, and a negative result
                    // becomes 0.
                    fi.aSize = std::max<int64_t>(0, real != 0 ? real : allocated);
                    fi.DefaultSize = fi.aSize;
                    const uint32_t nameLength = c.u8(ntfs::kNameLength);
                    const uint32_t nameSpace = c.u8(ntfs::kNameSpace);
                    // The length counts UTF-16 units, so a name of 8 needs 16 bytes after
                    // kNameChars. A name that does not fit leaves an earlier one in place, though
                    // parent and size are already taken from this attribute.
                    if (nameLength == 0 || ntfs::kNameChars + 2ull * nameLength > content.size()) break;
                    if (!fi.strName.empty() && nameSpace == ntfs::nsDOS) break;  // keep the long name
                    fi.strName = ntfs::Utf16ToUtf8(content.subspan(ntfs::kNameChars, 2ull * nameLength), nameLength);
                    break;
                }
                case ntfs::atVolumeName:
                    // The unit count is rounded up and then clipped by Utf16ToUtf8: 7 bytes ask
                    // for 4 units and get 3.
                    if (IsPartRecFullAnalyse() && !a.NonResident && a.ContentLength > 0)
                        sVolumeName = ntfs::Utf16ToUtf8(content, (a.ContentLength + 1) / 2);
                    break;
                case ntfs::atData:
                    // A fragmented file can spread its data over several attributes. Only the one
                    // that starts at VCN 0 carries the sizes of the whole stream, so later pieces
                    // are not read here.
                    if (IsUnnamedDataName(a.Name) && (!a.NonResident || a.FirstVCN == 0))
                        ReadDataAttribute(fi, rec, a, false, MFTNumber >= 0, aDriveNumber);
                    // Where a deleted file lies, every piece of it: the data of another it meets.
                    if (fi.blnDeleted && !fi.blnFolder && IsUnnamedDataName(a.Name) && a.NonResident) {
                        const std::vector<ntfs::TRun> piece = ntfs::DecodeRuns(rec, a);
                        deletedRuns_.insert(deletedRuns_.end(), piece.begin(), piece.end());
                    }
                    break;
                case ntfs::atIndexRoot:
                    // Folders index their entries by file name; an index over another attribute
                    // type has entries of a different layout.
                    if (fi.blnFolder && !a.NonResident && c.u32(ntfs::kIndexRootType) == ntfs::atFileName) {
                        indexBlockSize = c.u32(ntfs::kIndexRootBlockSize);
                        FindFolderRecordNumber(content, indexBlockSize, fi);
                    }
                    break;
                case ntfs::atIndexAllocation:
                    if (fi.blnFolder && indexBlockSize > 0 && a.NonResident) {
                        const std::vector<ntfs::TRun> runs = ntfs::DecodeRuns(rec, a);
                        TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
                        // Needed only while the cluster size of the drive is unknown. A negative
                        // Lcn names no place on the drive, so such a first run is of no use for
                        // it.
                        if (!runs.empty() && runs.front().Lcn >= 0 && d.NTFSInfo.SectorsPerCluster <= 0)
                            GetSectorsPerClusterByIndex(d.NTFSInfo.SectorsPerCluster, aDriveNumber, runs.front().Lcn, runs,
                                                        indexBlockSize);
                    }
                    break;
                default:
                    break;
                }
                return true;
            });
        // A record of the file's list that cannot be found ends the walk; the file stays.
        if (walk == TWalkResult::Stopped) return false;
        // A record without a usable name gives no entry. This also ends extension records that
        // hold no name, before the caller looks at HaveMainRecord.
        return !davensil::TrimLineSpace(fi.strName).empty();
    } catch (const TReadAbandoned&) {
        // This handler has to stand before the catch-all, which would turn an abandoned read into
        // a plain false and let the caller carry on.
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("NTFS record at sector " + std::to_string(SectorNumber));
        return false;
    }
}

// Decides where a parsed record goes: dropped, taken over by partition recovery, put on the list
// of files without a number, or added to Files. A negative MFTNumber means the record was found by
// scanning. True means the record was dealt with, even where nothing was added, as for the root
// folder.
bool TNTFS::AnalyseRecord(std::span<const uint8_t> buf, int64_t iStart, int aDriveNumber, int64_t MFTNumber,
                          int64_t SectorNumber, bool CanCheckNewDrive) {
    try {
        TFile file;
        bool haveMainRecord = false;
        std::string volumeName;
        if (!AnalyseMFTRecord(buf, iStart, aDriveNumber, true, file, haveMainRecord, volumeName, MFTNumber, SectorNumber))
            return false;
        if (haveMainRecord) return false;  // an extension record: its base record carries the file
        // Partition recovery: records found by scanning, without their numbers.
        if (CanCheckNewDrive && IsPartRecFullAnalyse() &&
            PartRecCheckForNewMFT(buf, iStart, aDriveNumber, file, SectorNumber))
            return true;
        if (MFTNumber < 0) {
            // Comes before GetFileDeleted, which looks up the bitmap by the record number in
            // FirstCluster.
            PartRecSetMFTNumber(file, aDriveNumber, SectorNumber);
            GetFileDeleted(file.FileInfo);  // found by scanning: the bitmaps decide
        }
        // Still without a number, the file cannot be filed under one, so it goes to the separate
        // list.
        if (file.FileInfo.FirstCluster < 0) {
            AddToUFCF(file);
            return true;
        }
        // Record 5 is the root folder itself. The tree has fcRootDir for it, so it gets no entry
        // of its own.
        if (file.FileInfo.FirstCluster != 5) {
            // Has to run before Files.Add, which is given the parent it may have replaced.
            SetParentFolder(file);
            Files.Add(file.FileInfo, file.ParentCluster, true);
            const TFileInfo& fi = file.FileInfo;
            // The runs are stored under the record number, so they are kept only when the caller
            // knew it. Runs with a negative Lcn occupy no clusters and are left out below.
            if (MFTNumber >= 0 && fi.blnDeleted && !fi.blnFolder && !deletedRuns_.empty() &&
                !Drives.IsWrongNumber(aDriveNumber)) {
                auto& kept = Drives.List[size_t(aDriveNumber)].NTFSInfo.DeletedRuns;
                for (const ntfs::TRun& r : ntfs::MergeRuns(std::move(deletedRuns_)))
                    if (r.Lcn >= 0) kept.push_back({MFTNumber, r});
            }
            // Also brings the vector back to a known empty state after the move above.
            deletedRuns_.clear();
        }
        return true;
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("NTFS record at sector " + std::to_string(SectorNumber));
        return false;
    }
}

// Finds the record number of a folder from its own index: each entry's key is a file name
// attribute, and the parent it names is this folder. The first plausible parent is taken, and a
// number already known is never replaced.
void TNTFS::FindFolderRecordNumber(std::span<const uint8_t> Content, int64_t IndexBlockSize, TFileInfo& aFile) {
    if (aFile.FirstCluster >= 0 || Drives.IsWrongNumber(aFile.aDriveNumber)) return;
    const TDriveInfo& d = Drives.List[size_t(aFile.aDriveNumber)];
    const int64_t bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    // Upper limit for a plausible number, as if the whole drive were MFT: 2,097,152 sectors of 512
    // bytes with 1024-byte records give 1,048,576.
    const int64_t records = d.NTFSInfo.MFTRecordSize > 0 ? d.SectorsCount * bps / d.NTFSInfo.MFTRecordSize : 0;
    ByteView c(Content.data(), Content.size());
    using namespace ntfs;
    const uint64_t header = kIndexRootHeader;
    // Offsets in the index header count from that header, not from the start of the content, so it
    // is added here and for the end.
    uint64_t pos = header + c.u32(header + kIndexFirstEntry);
    const uint64_t end = std::min<uint64_t>(Content.size(), header + c.u32(header + kIndexAllocatedSize));
    if (pos + kEntryKey > end || c.u32(pos + kEntryFlags) >= 4) return;
    for (int count = 0; count < kMaxAttributes && pos + kEntryKey <= end; ++count) {
        const uint32_t length = c.u16(pos + kEntryLength);
        const uint32_t keyLength = c.u16(pos + kEntryKeyLength);
        const uint64_t key = pos + kEntryKey;
        const uint32_t nameLength = c.u8(key + kNameLength);
        if (keyLength >= kNameChars && nameLength > 0 && c.u8(key + kNameSpace) != nsDOS) {
            for (uint32_t i = 0; i < nameLength && c.has(key + kNameChars + 2 * i, 2); ++i)
                if (c.u16(key + kNameChars + 2 * i) == 0) return;  // not a name: give up
        }
        if (aFile.FirstCluster < 0 && keyLength != 0 && c.has(key, 6)) {
            const int64_t parent = int64_t(c.u48(key + kNameParent));
            if (parent > 0 && parent < records) aFile.FirstCluster = parent;
        }
        // An entry of length 0 would have the loop read the same place again until the count runs
        // out.
        if (length == 0) break;
        pos += length;
        if (IndexBlockSize > 0 && pos > uint64_t(IndexBlockSize)) break;
    }
}

// Only ever turns a live file into a deleted one. Either sign is enough: its MFT record is marked
// free, or the place where its data starts is.
void TNTFS::GetFileDeleted(TFileInfo& aFileInfo) {
    if (aFileInfo.blnDeleted) return;
    aFileInfo.blnDeleted = IsMFTDeleted(aFileInfo.aDriveNumber, aFileInfo.FirstCluster, false) ||
                           IsClusterDeleted(aFileInfo.aDriveNumber, aFileInfo.DataStartingSector, false);
}

// Touches only children of record 5, the root; other parents stay as they are. Names that start
// with "$" and have no dot are gathered in the system folder: "$MFT" goes there, while "$a.txt"
// goes to fcRootDir.
void TNTFS::SetParentFolder(TFile& aFile) {
    if (aFile.ParentCluster != 5 || aFile.FileInfo.strName.empty()) return;
    const std::string& name = aFile.FileInfo.strName;
    if (name[0] == '$' && name.find('.') == std::string::npos) {
        aFile.ParentCluster = fcNTFSSystemData;
        AddSystemDataFolder(aFile.FileInfo.aDriveNumber);
    } else {
        aFile.ParentCluster = fcRootDir;
    }
}

// Creates, once per drive and only when first needed, a folder that does not exist on the drive.
// Having no stored times, it gets the current time for all three.
void TNTFS::AddSystemDataFolder(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    TNTFSInfo& info = Drives.List[size_t(aDriveNumber)].NTFSInfo;
    if (info.SystemDataFolderAdded) return;
    TFileInfo fi;
    TFiles::ClearInfo(fi, aDriveNumber);
    fi.blnFolder = true;
    fi.Atributes.blnSystem = true;
    fi.FirstCluster = fcNTFSSystemData;
    fi.strName = "$ " + Txt(e_General, 19);
    const double now = UnixToLocalDateTime(double(time(nullptr)));
    fi.TimeStamp = {now, now, now};
    // Set before the add, so a failure there does not lead to a second attempt for the next system
    // file.
    info.SystemDataFolderAdded = true;
    Files.Add(fi, fcRootDir, false);
}

// Keeps a file whose record number is unknown, with the sector it was found at. SetParentFolder
// has not run for it, so a child of the root is stored with parent 5, not fcRootDir.
void TNTFS::AddToUFCF(const TFile& aFile) {
    const int drive = aFile.FileInfo.aDriveNumber;
    if (Drives.IsWrongNumber(drive)) return;
    const TFileInfo& fi = aFile.FileInfo;
    TUnknownFirstClusterFile u;
    u.blnFolder = fi.blnFolder;
    u.blnDeleted = fi.blnDeleted;
    u.intPrognosis = fi.intPrognosis;
    u.aDriveNumber = drive;
    u.ParentCluster = aFile.ParentCluster;
    u.FirstCluster = fi.FirstCluster;
    u.FirstSector = fi.FirstSector;
    u.aSize = fi.aSize;
    u.DataStartingSector = fi.DataStartingSector;
    u.strName = fi.strName;
    u.Atributes = fi.Atributes;
    u.FirstClusterInfo = fi.FirstClusterInfo;
    u.TimeStamp = fi.TimeStamp;
    Drives.List[size_t(drive)].NTFSInfo.UnknownFirstClusterFiles.push_back(std::move(u));
    // Counted by hand, since this entry does not pass through Files.Add here.
    ++Files.FoundCount;
}
