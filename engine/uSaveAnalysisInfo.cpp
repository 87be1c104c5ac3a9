/*
 * Encodes analysed drives and found files into one binary stream, decodes single records again,
 * and runs a save with its progress, cancelling and closing message. The stream has no field tags,
 * so each reading function must take the fields in the order and widths its writer used. Save
 * calls SaveRun, which buffers the bytes, flushes them to a temporary file and renames that over
 * the target; ReportResult then turns the state left in the members into a message. Decoding goes
 * through dai::Reader, whose first failure sticks, so long runs of fields are read and checked at
 * a few points.
 */
#include "engine/uSaveAnalysisInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"
#include "common/e_uDateTime.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "platform/pDevices.h"
#include "platform/pPendingFile.h"
#include "platform/pUnicode.h"

bool IsAnalysisFileLoading = false;
TSaveAnalysisInfo SaveAnalysisInfo;

namespace {

using dai::kFileTag;
using dai::kSectionMarker;
using dai::kVersion;
using dai::kMaxStr1Units;
constexpr int64_t kDateDelta = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30
// 61,439 is 0xEFFF, the highest 2-byte value whose last byte stays below 0xF0. One more would be
// stored as 00 F0 and read back as 0.
constexpr size_t kMaxPicture = 61439;   // the largest picture an int 2 length carries

void PutBytes(std::string& out, const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); }

// A date-time as the two integers of the format: days since 0001-01-01 (+1) and ms since midnight.
void PutDateTime(std::string& out, double dt) {
    // dt counts days from 1899-12-30, with the time of day as the fraction. 1.5 becomes
    // 129,600,000 ms, which splits into day 1 and 43,200,000 ms and is stored as 693595 and
    // 43200000.
    const int64_t ms = std::llround(dt * 86400000.0);
    int64_t days = ms / 86400000;
    int64_t time = ms % 86400000;
    // Division truncates toward zero, so a time before the epoch needs a borrow: -0.25 gives day 0
    // and -21,600,000 ms, turned here into day -1 and 64,800,000 ms (18:00). GetDateTime would
    // refuse a negative time.
    if (time < 0) {
        time += 86400000;
        --days;
    }
    dai::PutInt(out, days + kDateDelta, 4);
    dai::PutInt(out, time, 4);
}

// Both integers are taken before the check, so an unusable stamp loses only its own value and the
// next field still starts at the right byte.
double GetDateTime(dai::Reader& r) {
    const int64_t date = r.Int(4);
    const int64_t time = r.Int(4);
    if (date <= 0 || time < 0 || time >= 86400000) return 0;  // not a usable stamp: unknown
    return double(date - kDateDelta) + double(time) / 86400000.0;
}

template <typename T>
void PutArray(std::string& out, const std::vector<T>& v, int width) {
    dai::PutInt(out, int64_t(v.size()), 4);
    for (const T& e : v) dai::PutInt(out, int64_t(e), width);
}

// The width must be the one the array was written with. raw reads plain unsigned elements, for
// values whose top byte may reach 0xF0. Count has compared the number of elements with the bytes
// left, so a damaged count cannot ask for a huge vector.
template <typename T>
bool GetArray(dai::Reader& r, std::vector<T>& v, int width, bool raw = false) {
    const int64_t n = r.Count(size_t(width));
    if (!r.ok()) return false;
    v.resize(size_t(n));
    for (auto& e : v) e = raw ? T(r.Raw(width)) : T(r.Int(width));
    return r.ok();
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoding

void dai::PutInt(std::string& out, int64_t value, int bytes) {
    // Negating as unsigned also works for the smallest int64_t, where -value would overflow.
    const uint64_t mag = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const size_t start = out.size();
    // Widths above 8 are filled up with zero bytes; SaveRun uses this for a 23-byte run of zeros
    // in the header.
    for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? char(uint8_t(mag >> (8 * i))) : '\0');
    if (value < 0) {
        // The sign shares the last byte with the number, so -5 in 2 bytes is 05 F0. A positive
        // value must keep its last byte below 0xF0 (at most 239 in 1 byte), and a negative one
        // must leave that byte's high nibble free, or it does not read back the same.
        char& last = out[start + size_t(bytes) - 1];
        last = char((uint8_t(last) & 0x0F) | 0xF0);
    }
}

void dai::PutStr(std::string& out, const std::string& utf8, int lengthBytes) {
    std::vector<uint16_t> u = davensil::platform::Utf8ToUtf16(utf8);
    // The length field must stay below the sign nibble: 119 units in a 1-byte field,
    // 30,719 in a 2-byte field. Longer texts are cut (only over-long paths and names).
    const size_t maxUnits = lengthBytes >= 8 ? u.size() : size_t((0xF0ull << (8 * (lengthBytes - 1))) - 1) / 2;
    if (u.size() > maxUnits) u.resize(maxUnits);
    // The length counts bytes, not units: "abc" is written as 6, then 61 00 62 00 63 00.
    PutInt(out, int64_t(u.size() * 2), lengthBytes);
    for (uint16_t c : u) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
}

int64_t dai::Reader::Int(int bytes) {
    if (!ok_) return 0;
    // pos_ never passes size_, so the subtraction cannot wrap. A refused read leaves pos_ where it
    // was.
    if (bytes <= 0 || size_t(bytes) > size_ - pos_) {
        Fail("the file ends inside a record");
        return 0;
    }
    const uint8_t* b = p_ + pos_;
    pos_ += size_t(bytes);
    uint64_t v = 0;
    for (int i = 0; i < bytes && i < 8; ++i) {
        // Only the last byte can carry the sign: 05 F0 is masked to 05 00 and returned as -5.
        // Beyond 8 bytes the extra ones add nothing to the value, but the last still decides the
        // sign.
        const uint8_t byte = (i == bytes - 1 && b[i] >= 0xF0) ? (b[i] & 0x0F) : b[i];
        v |= uint64_t(byte) << (8 * i);
    }
    return b[bytes - 1] >= 0xF0 ? -int64_t(v) : int64_t(v);
}

// Int would take FF FF FF FF for a negative number; here it is 4,294,967,295. A width above 8 does
// not fit the result and counts as a failure.
uint64_t dai::Reader::Raw(int bytes) {
    if (!ok_) return 0;
    if (bytes <= 0 || bytes > 8 || size_t(bytes) > size_ - pos_) {
        Fail("the file ends inside a record");
        return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p_[pos_ + size_t(i)]) << (8 * i);
    pos_ += size_t(bytes);
    return v;
}

std::string dai::Reader::Str(int lengthBytes) {
    const int64_t len = Int(lengthBytes);
    if (!ok_) return {};
    // A unit takes two bytes, so an odd length cannot be right, and a negative one means the sign
    // nibble was set. The test comes before the conversion, which reads len bytes straight from
    // the buffer.
    if (len < 0 || len % 2 != 0 || uint64_t(len) > size_ - pos_) {
        Fail("a text length (" + std::to_string(len) + ") is larger than the file");
        return {};
    }
    std::string s = davensil::platform::Utf16LEBytesToUtf8(p_ + pos_, size_t(len) / 2);
    pos_ += size_t(len);
    return s;
}

int64_t dai::Reader::Count(size_t minElementBytes) {
    const int64_t n = Int(4);
    if (!ok_) return 0;
    // A 4-byte count is below 2^32, so with the small element sizes used here the product fits 64
    // bits. With 100 bytes left and 16-byte elements, 6 passes (96) and 7 fails (112).
    if (n < 0 || uint64_t(n) * std::max<size_t>(minElementBytes, 1) > size_ - pos_) {
        Fail("a count (" + std::to_string(n) + ") is larger than the file can hold");
        return 0;
    }
    return n;
}

// Copies all n bytes or none. An n of 0 succeeds on a working reader, so empty usage maps need no
// case of their own.
bool dai::Reader::Bytes(void* out, size_t n) {
    if (!ok_) return false;
    if (n > size_ - pos_) {
        Fail("the file ends inside a record");
        return false;
    }
    std::copy(p_ + pos_, p_ + pos_ + n, static_cast<uint8_t*>(out));
    pos_ += n;
    return true;
}

bool dai::Reader::Skip(size_t n) {
    if (!ok_ || n > size_ - pos_) {
        // On a reader that has already failed this changes nothing, because Fail keeps the first
        // reason.
        Fail("the file ends inside its header");
        return false;
    }
    pos_ += n;
    return true;
}

// ---------------------------------------------------------------------------
// Records

void dai::WriteDrive(std::string& out, int number, const TDriveInfo& d) {
    // ReadDrive mirrors this sequence field by field. A field added, dropped or resized here
    // shifts everything after it there, so both must change together.
    PutInt(out, number, 4);
    PutStr(out, d.VolumeName, 2);
    PutStr(out, d.Caption, 2);
    PutStr(out, d.Drive, 1);
    PutStr(out, d.DriveLetter, 1);
    PutInt(out, d.IsSystem, 1);
    PutInt(out, d.IsBoot, 1);
    PutStr(out, d.Serial, 2);
    PutInt(out, d.DriveType, 1);
    PutInt(out, d.ReceivedType, 1);
    PutInt(out, d.DriveSystem, 1);
    PutInt(out, d.DriveIcon, 4);
    // DriveSystem is already written at this point, so the reader knows whether a FAT block, an
    // NTFS block or neither follows.
    if (IsFATSystem(d.DriveSystem)) {
        const TFATInfo& f = d.FATInfo;
        for (int64_t v : {int64_t(f.SectorsPerCluster), int64_t(f.FATCount), int64_t(f.FATFirstSector),
                          int64_t(f.FATSize), int64_t(f.RootDirFirstSector), int64_t(f.RootDirFirstCluster),
                          int64_t(f.RootDirMaxFiles), int64_t(f.DataFirstSector)})
            PutInt(out, v, 4);
        // FAT entries are unsigned: written as their raw bytes.
        PutInt(out, int64_t(f.FATTable.size()), 4);
        for (uint32_t e : f.FATTable)
            for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(e >> (8 * i))));
        PutInt(out, f.LastSector, 4);
        PutInt(out, f.LastCluster, 4);
        PutArray(out, f.WaitingSectors, 8);
    } else if (d.DriveSystem == dsNTFS) {
        const TNTFSInfo& n = d.NTFSInfo;
        PutInt(out, n.SectorsPerCluster, 4);
        PutInt(out, n.MFTRecordSize, 4);
        PutInt(out, n.MFTFirstSector, 8);
        PutArray(out, n.MFTStructure, 8);
        PutInt(out, int64_t(n.PartRecMFTStructure.size()), 4);
        for (const TPartRecMFT& m : n.PartRecMFTStructure) {
            PutInt(out, m.MFTNumber, 8);
            PutInt(out, m.SectorNumber, 8);
        }
        // The two usage maps go out as a count and plain bytes: PutInt has no 1-byte form for
        // values from 0xF0 up that reads back unchanged.
        PutInt(out, int64_t(n.MFTUsage.size()), 4);
        PutBytes(out, n.MFTUsage.data(), n.MFTUsage.size());
        PutInt(out, int64_t(n.ClustersUsage.size()), 4);
        PutBytes(out, n.ClustersUsage.data(), n.ClustersUsage.size());
        PutInt(out, n.IsMFTStructureFilled, 1);
        PutInt(out, n.IsClustersUsageFilled, 1);
        PutInt(out, n.SystemDataFolderAdded, 1);
        PutInt(out, n.CanBeTruncated, 1);
        PutInt(out, n.LastMFTNumber, 8);
    }
    PutInt(out, d.FirstSector, 8);
    PutInt(out, d.BytesPerSector, 4);
    PutInt(out, d.SectorsCount, 8);
    PutInt(out, d.aFreeSize, 8);
    PutInt(out, d.Analysed, 1);
    PutInt(out, d.DeepAnalysed, 1);
    const TDiskGeometry& g = d.DiskGeometry;
    PutInt(out, g.Cylinders, 8);
    PutInt(out, g.MediaType, 4);
    PutInt(out, g.TracksPerCylinder, 4);
    PutInt(out, g.SectorsPerTrack, 4);
    PutInt(out, g.SectorCount, 8);
    PutInt(out, g.BytesPerSector, 4);
    PutInt(out, d.DiskImage.Compressed, 1);
    PutInt(out, d.DiskImage.CompressedFileSize, 8);
    PutArray(out, d.DiskImage.Table, 8);
    PutArray(out, d.RecycleBinFileNumbers, 4);
    PutInt(out, d.DefaultSystem, 1);
    PutInt(out, d.DefaultFirstSector, 8);
    PutInt(out, d.DefaultBytesPerSector, 8);
    PutInt(out, d.DefaultSectorsCount, 8);
    PutInt(out, d.DefaultSectorsPerCluster, 8);
    PutArray(out, d.FileFirstClusters, 8);
    PutArray(out, d.SubDrives, 4);
    PutInt(out, d.CanBeAnalysed, 1);
    PutInt(out, d.IsSubDrive, 1);
}

bool dai::ReadDrive(Reader& r, int& number, TDriveInfo& d) {
    // Clearing first means that the block of a file system this drive does not have holds what
    // ClearInfo set, not data of a drive read into d before.
    TDrives::ClearInfo(d);
    number = int(r.Int(4));
    d.VolumeName = r.Str(2);
    d.Caption = r.Str(2);
    d.Drive = r.Str(1);
    d.DriveLetter = r.Str(1);
    d.IsSystem = r.Bool();
    d.IsBoot = r.Bool();
    d.Serial = r.Str(2);
    d.DriveType = int32_t(r.Int(1));
    const int64_t received = r.Int(1);
    const int64_t system = r.Int(1);
    // The ranges are tested before the casts to the enums. DriveSystem also selects the block
    // parsed next, so with a wrong value the remaining fields would be read from the wrong bytes.
    if (received < rtUnknown || received > rtByUnallocatedSpace || system < dsUnknown || system > dsVmware) {
        r.Fail("a drive record holds an unknown kind or file system");
        return false;
    }
    d.ReceivedType = TReceivedType(received);
    d.DriveSystem = TDriveSystem(system);
    d.DriveIcon = int32_t(r.Int(4));
    if (IsFATSystem(d.DriveSystem)) {
        TFATInfo& f = d.FATInfo;
        f.SectorsPerCluster = int32_t(r.Int(4));
        f.FATCount = int32_t(r.Int(4));
        f.FATFirstSector = uint32_t(r.Int(4));
        f.FATSize = uint32_t(r.Int(4));
        f.RootDirFirstSector = uint32_t(r.Int(4));
        f.RootDirFirstCluster = uint32_t(r.Int(4));
        f.RootDirMaxFiles = uint32_t(r.Int(4));
        f.DataFirstSector = uint32_t(r.Int(4));
        // raw matches the unsigned entries WriteDrive puts out; a FAT entry of 0xFFFFFFFF would
        // otherwise come back negative.
        if (!GetArray(r, f.FATTable, 4, true)) return false;
        f.LastSector = uint32_t(r.Int(4));
        f.LastCluster = uint32_t(r.Int(4));
        if (!GetArray(r, f.WaitingSectors, 8)) return false;
    } else if (d.DriveSystem == dsNTFS) {
        TNTFSInfo& n = d.NTFSInfo;
        n.SectorsPerCluster = int32_t(r.Int(4));
        n.MFTRecordSize = int32_t(r.Int(4));
        n.MFTFirstSector = r.Int(8);
        if (!GetArray(r, n.MFTStructure, 8)) return false;
        // 16 is the stored size of one entry, two 8-byte integers. After a failure Count returns
        // 0, so the vectors stay empty and the reads that follow yield zeros until a check ends
        // the record.
        const int64_t pr = r.Count(16);
        n.PartRecMFTStructure.resize(size_t(pr));
        for (TPartRecMFT& m : n.PartRecMFTStructure) {
            m.MFTNumber = r.Int(8);
            m.SectorNumber = r.Int(8);
        }
        const int64_t mu = r.Count(1);
        n.MFTUsage.resize(size_t(mu));
        r.Bytes(n.MFTUsage.data(), n.MFTUsage.size());
        const int64_t cu = r.Count(1);
        n.ClustersUsage.resize(size_t(cu));
        r.Bytes(n.ClustersUsage.data(), n.ClustersUsage.size());
        n.IsMFTStructureFilled = r.Bool();
        n.IsClustersUsageFilled = r.Bool();
        n.SystemDataFolderAdded = r.Bool();
        n.CanBeTruncated = r.Bool();
        n.LastMFTNumber = r.Int(8);
    }
    d.FirstSector = r.Int(8);
    d.BytesPerSector = int32_t(r.Int(4));
    d.SectorsCount = r.Int(8);
    d.aFreeSize = r.Int(8);
    const int64_t analysed = r.Int(1);
    const int64_t deep = r.Int(1);
    if (analysed < aiNone || analysed > aiFull || deep < aiNone || deep > aiFull) {
        r.Fail("a drive record holds an unknown analysis state");
        return false;
    }
    d.Analysed = TAnalyseInformation(analysed);
    d.DeepAnalysed = TAnalyseInformation(deep);
    TDiskGeometry& g = d.DiskGeometry;
    g.Cylinders = r.Int(8);
    g.MediaType = int32_t(r.Int(4));
    g.TracksPerCylinder = int32_t(r.Int(4));
    g.SectorsPerTrack = int32_t(r.Int(4));
    g.SectorCount = r.Int(8);
    g.BytesPerSector = int32_t(r.Int(4));
    d.DiskImage.Compressed = r.Bool();
    d.DiskImage.CompressedFileSize = r.Int(8);
    if (!GetArray(r, d.DiskImage.Table, 8)) return false;
    if (!GetArray(r, d.RecycleBinFileNumbers, 4)) return false;
    const int64_t defSystem = r.Int(1);
    // This value selects no block, so an unknown one becomes dsUnknown instead of refusing the
    // whole drive as DriveSystem does.
    d.DefaultSystem = (defSystem >= dsUnknown && defSystem <= dsVmware) ? TDriveSystem(defSystem) : dsUnknown;
    d.DefaultFirstSector = r.Int(8);
    d.DefaultBytesPerSector = r.Int(8);
    d.DefaultSectorsCount = r.Int(8);
    d.DefaultSectorsPerCluster = r.Int(8);
    if (!GetArray(r, d.FileFirstClusters, 8)) return false;
    if (!GetArray(r, d.SubDrives, 4)) return false;
    d.CanBeAnalysed = r.Bool();
    d.IsSubDrive = r.Bool();
    // Covers the fields read since the last array without a check of their own, before their
    // values are judged.
    if (!r.ok()) return false;
    // Zero is accepted for all three values, so code that divides by BytesPerSector has to test it
    // first.
    if (d.BytesPerSector < 0 || d.BytesPerSector > 65536 || d.FirstSector < 0 || d.SectorsCount < 0) {
        r.Fail("a drive record holds an impossible geometry");
        return false;
    }
    return true;
}

// The record has the same fields with and without thumbnails, so a reader finds the next record
// without knowing the header's thumbnail flag.
void dai::WriteFileRecord(std::string& out, int number, const TFile& file, bool withThumbnails) {
    const TFileInfo& f = file.FileInfo;
    PutInt(out, number, 4);
    PutInt(out, file.ParentCluster, 8);
    PutInt(out, f.blnFolder, 1);
    PutInt(out, f.blnDeleted, 1);
    PutInt(out, f.intPrognosis, 4);
    // One byte per attribute, in the order ReadFileRecord assigns them.
    for (bool b : {f.Atributes.blnReadOnly, f.Atributes.blnHidden, f.Atributes.blnSystem, f.Atributes.blnArchive,
                   f.Atributes.blnCompressed, f.Atributes.blnEncrypted})
        PutInt(out, b, 1);
    PutInt(out, f.aDeepAnalyse, 1);
    PutInt(out, f.aDriveNumber, 4);
    PutInt(out, f.FirstCluster, 8);
    PutInt(out, f.aSize, 8);
    PutInt(out, f.DefaultSize, 8);
    PutStr(out, f.strName, 2);
    PutInt(out, f.FirstSector, 8);
    PutInt(out, f.FirstClusterInfo, 1);
    PutArray(out, f.FirstClusters, 8);
    PutInt(out, f.FirstClustersChanged, 1);
    PutInt(out, f.DataStartingSector, 8);
    PutInt(out, f.blnChecked, 1);
    // A thumbnail given up because its card did not answer is stored as one still to come.
    if (withThumbnails && !f.Thumbnail.Unanswered) {
        const TThumbnail& t = f.Thumbnail;
        // A picture that is broken, empty or over the limit is written with length 0; its flags
        // and text are still kept.
        const bool picture = t.Received && !t.Broken && !t.Image.empty() && t.Image.size() <= kMaxPicture;
        PutInt(out, t.Received, 1);
        PutInt(out, t.Broken, 1);
        PutInt(out, picture ? int64_t(t.Image.size()) : 0, 2);
        if (picture) out += t.Image;
        PutStr(out, t.Text, 2);
    } else {
        // Zeros in the widths of the branch above. The last one is the length of an empty text,
        // the same two bytes PutStr writes for one.
        PutInt(out, 0, 1);
        PutInt(out, 0, 1);
        PutInt(out, 0, 2);
        PutInt(out, 0, 2);
    }
    PutDateTime(out, f.TimeStamp.dtCreated);
    PutDateTime(out, f.TimeStamp.dtModified);
    PutDateTime(out, f.TimeStamp.dtAccessed);
}

// number and aDriveNumber come back as they were when the file was saved. Nothing here translates
// them to the lists of the running program, so the caller must do that before using them as
// indexes.
bool dai::ReadFileRecord(Reader& r, int& number, TFile& file) {
    TFileInfo& f = file.FileInfo;
    TFiles::ClearInfo(f, 0);
    number = int(r.Int(4));
    file.ParentCluster = r.Int(8);
    f.blnFolder = r.Bool();
    f.blnDeleted = r.Bool();
    f.intPrognosis = int32_t(r.Int(4));
    f.Atributes.blnReadOnly = r.Bool();
    f.Atributes.blnHidden = r.Bool();
    f.Atributes.blnSystem = r.Bool();
    f.Atributes.blnArchive = r.Bool();
    f.Atributes.blnCompressed = r.Bool();
    f.Atributes.blnEncrypted = r.Bool();
    f.aDeepAnalyse = r.Bool();
    f.aDriveNumber = int32_t(r.Int(4));
    f.FirstCluster = r.Int(8);
    f.aSize = r.Int(8);
    f.DefaultSize = r.Int(8);
    f.strName = r.Str(2);
    f.FirstSector = r.Int(8);
    // Any value other than fciUnknown counts as fciNormal, so no undefined enum value can arise.
    f.FirstClusterInfo = r.Int(1) == fciUnknown ? fciUnknown : fciNormal;
    if (!GetArray(r, f.FirstClusters, 8)) return false;
    f.FirstClustersChanged = r.Bool();
    f.DataStartingSector = r.Int(8);
    f.blnChecked = r.Bool();
    f.Thumbnail.Received = r.Bool();
    f.Thumbnail.Broken = r.Bool();
    const int64_t pictureLength = r.Int(2);
    // Fail makes ok() false, so a negative length never reaches the resize. A positive one is at
    // most 61,439, which keeps the allocation small even when the file ends before the picture
    // does.
    if (pictureLength < 0) r.Fail("a thumbnail length is negative");
    if (r.ok() && pictureLength > 0) {
        f.Thumbnail.Image.resize(size_t(pictureLength));
        r.Bytes(f.Thumbnail.Image.data(), f.Thumbnail.Image.size());
    }
    f.Thumbnail.Text = r.Str(2);
    f.TimeStamp.dtCreated = GetDateTime(r);
    f.TimeStamp.dtModified = GetDateTime(r);
    f.TimeStamp.dtAccessed = GetDateTime(r);
    // Tested after the last field; a size of zero passes.
    if (f.aSize < 0 || f.DefaultSize < 0) r.Fail("a file record holds a negative size");
    return r.ok();
}

// ---------------------------------------------------------------------------
// Save and load

std::string TSaveAnalysisInfo::GetDefaultFileName(const std::string& FileExt) {
    const time_t now = time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%d", &lt);
    // FileExt comes without its dot: "dai" ends the name in ").dai". The date is local time, and
    // its year-first form makes the names sort by day.
    return Fmt("%s (%s).%s", "Tolvar Davensil", std::string(date), FileExt);
}

// Returns false for a failure and for a cancel alike. FDrivesAdded is filled by SaveRun and read
// by ReportResult for the captions, so it is emptied before the run and again only after the
// message.
bool TSaveAnalysisInfo::Save(const std::string& FileName, bool CanSaveThumbnails) {
    FDrivesAdded.clear();
    FFileName = FileName;
    FCanSaveThumbnails = CanSaveThumbnails;
    FOperationResult = false;
    // The second callback merely raises FCanAbort. SaveRun stops at its next check of the flag,
    // not at once.
    RunWithProgress(Txt(s_SaveAnalysisInfo, 4), [this](const TProgressOnProgressChanged& p) { SaveRun(p); },
                    [this] { FCanAbort = true; });
    const bool result = FOperationResult;
    ReportResult(false);
    FDrivesAdded.clear();
    return result;
}

// FOperationResult turns true only in the last line, so each early return counts as not saved. A
// cancel leaves FErrorDetail empty, while a failure puts its reason there.
void TSaveAnalysisInfo::SaveRun(const TProgressOnProgressChanged& progress) {
    FOperationResult = false;
    FCanAbort = false;
    FErrorDetail.clear();
    auto report = [&](double v) {
        if (OnProgressChanged) OnProgressChanged(v);
        if (progress) progress(v);
    };
    // Written to a temporary file beside the target and put in place only when complete,
    // so that a failed or cancelled save never destroys an earlier file of that name.
    std::string tmp;
    // A file beside the target is on the same file system, which the rename at the end needs.
    int fd = davensil::platform::CreateTempBeside(FFileName, tmp);
    if (fd < 0) {
        FErrorDetail = "cannot create " + FFileName;
        return;
    }
    std::string buf;
    buf.reserve(1 << 20);
    // The buffer is emptied even when the write fails. Each caller gives up the save then, so no
    // later flush continues a file with a gap in it.
    auto flush = [&]() -> bool {
        const bool ok = davensil::platform::WriteAll(fd, buf.data(), buf.size());
        buf.clear();
        return ok;
    };
    // Closing sets fd to -1, so a failure after the final close does not close the same number
    // twice; it could belong to another file by then.
    auto abandon = [&](const std::string& why) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        ::unlink(tmp.c_str());
        FErrorDetail = why;
    };

    // The header is 32 bytes: 7 for the tag, 1 for the version, 1 for the thumbnail flag and 23
    // zeros.
    PutBytes(buf, kFileTag, sizeof kFileTag);
    dai::PutInt(buf, kVersion, 1);
    dai::PutInt(buf, FCanSaveThumbnails ? 1 : 0, 1);
    dai::PutInt(buf, 0, 23);
    ProcessMessages();
    if (FCanAbort) return abandon("");

    PutBytes(buf, kSectionMarker, sizeof kSectionMarker);
    std::vector<int> drives;
    // Drives with no analysis at all are left out, but the others keep their list index. If 0 and
    // 3 of four drives are analysed, the count is 2 and the record numbers are 0 and 3.
    for (int i = 0; i < Drives.Count(); ++i)
        if (Drives.List[size_t(i)].Analysed != aiNone || Drives.List[size_t(i)].DeepAnalysed != aiNone) drives.push_back(i);
    dai::PutInt(buf, int64_t(drives.size()), 4);
    FSaveNotes.clear();
    for (int i : drives) {
        const TDriveInfo& d = Drives.List[size_t(i)];
        // PutStr cuts such a path to 119 units without reporting it, so the note for the closing
        // message has to be made here.
        if (davensil::platform::Utf8ToUtf16(d.Drive).size() > kMaxStr1Units)
            FSaveNotes.push_back(Fmt(Txt(s_SaveAnalysisInfo, 17), d.Caption));
        dai::WriteDrive(buf, i, Drives.List[size_t(i)]);
        // A save renumbers nothing, so both numbers are i; ReportResult looks the caption up by
        // the new one.
        FDrivesAdded.push_back({i, i});
        // Flushed after each drive, since a single record can hold a whole FAT table or usage map.
        if (!flush()) return abandon("cannot write " + FFileName);
        ProcessMessages();
        if (FCanAbort) return abandon("");
    }

    PutBytes(buf, kSectionMarker, sizeof kSectionMarker);
    const size_t count = Files.List.size();
    // The count stands ahead of the records, so exactly this many must follow. It is taken once
    // and also bounds the loop.
    dai::PutInt(buf, int64_t(count), 4);
    for (size_t i = 0; i < count; ++i) {
        dai::WriteFileRecord(buf, int(i), Files.List[i], FCanSaveThumbnails);
        // File records are small, so they gather until the buffer reaches 1,048,576 bytes.
        if (buf.size() >= (1 << 20) && !flush()) return abandon("cannot write " + FFileName);
        // Runs for records 0, 256, 512 and so on, which keeps progress and cancelling alive
        // without slowing each record. An empty list never gets here, so count is not zero in the
        // division.
        if (i % 256 == 0) {
            report(double(i) / double(count));
            ProcessMessages();
            if (FCanAbort) return abandon("");
        }
    }
    if (!flush()) return abandon("cannot write " + FFileName);
    // On the disk before it replaces an earlier file: a write-back that fails later would
    // leave neither.
    if (!davensil::platform::SyncToDisk(fd, FFileName)) return abandon("cannot write " + FFileName);
    // close can still report a write error, so its result is checked before the rename. fd is
    // reset first because it must not be closed again, even after an error.
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon("cannot write " + FFileName);
    // rename replaces an existing target in one step. If it fails, the earlier file is still in
    // place and abandon removes the temporary one.
    if (::rename(tmp.c_str(), FFileName.c_str()) != 0) return abandon("cannot write " + FFileName);
    report(1.0);
    FOperationResult = true;
}

// Each block begins with a blank line, so the result can be appended directly to a message; it is
// empty when there is nothing to tell.
std::string TSaveAnalysisInfo::Notes(bool loading) const {
    std::string text;
    if (loading && !FNotPlaced.empty()) {
        text += "\r\n\r\n" + Txt(s_SaveAnalysisInfo, 12);
        for (const std::string& line : FNotPlaced) text += "\r\n" + line;
    }
    if (loading && FFilesLeftOut > 0) text += "\r\n\r\n" + Fmt(Txt(s_SaveAnalysisInfo, 18), FFilesLeftOut);
    if (!loading)
        for (const std::string& line : FSaveNotes) text += "\r\n\r\n" + line;
    return text;
}

void TSaveAnalysisInfo::ReportResult(bool loading) {
    // Success is tested before FCanAbort, so a cancel that comes after SaveRun's last check still
    // gets the message for the completed file. A run that finished without any drive takes the
    // warning text further down.
    if (FOperationResult && !FDrivesAdded.empty()) {
        std::string text = loading ? Txt(s_SaveAnalysisInfo, 8) + "\r\n" + Txt(s_SaveAnalysisInfo, 9)
                                   : Txt(s_SaveAnalysisInfo, 6);
        text += "\r\n";
        for (const TDriveAdded& a : FDrivesAdded)
            if (!Drives.IsWrongNumber(a.NewNumber)) text += "\r\n" + Drives.List[size_t(a.NewNumber)].Caption;
        text += Notes(loading);
        // FNotPlaced belongs to loads, so a save disregards what an earlier load left in it.
        Prompt(FNotPlaced.empty() || !loading ? TPromptKind::Information : TPromptKind::Warning, TPromptButtons::Ok, text);
        return;
    }
    // The user already knows about a cancel, so it ends without a message.
    if (FCanAbort) return;
    std::string text = loading ? Txt(s_SaveAnalysisInfo, 10) : Txt(s_SaveAnalysisInfo, 7);
    if (loading && FIncorrectVersion) text += "\r\n" + Txt(s_SaveAnalysisInfo, 11);
    if (!FErrorDetail.empty()) text += "\r\n\r\n" + FErrorDetail;
    text += Notes(loading);
    Prompt(TPromptKind::Warning, TPromptButtons::Ok, text);
}
