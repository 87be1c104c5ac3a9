// Signature carving and reading carved files back. See e_uAllFS.h for the model.
//
// Per sector, in this order: the header test (candidates picked by the catalogue's start
// index, so a sector costs a few table look-ups unless one of its first bytes starts a
// known pattern), the same-signature scan, the half-file check, the end-pattern search,
// the trailing-zeros rule, the zip end record, and the note of the sector's last two bytes.
// Every step after the header test sees a file the header test opened in the same sector,
// so a file that fits in its first sector is finished at once.
#include "engine/e_uAllFS.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDateTime.h"
#include "engine/e_uDrives.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSignatures.h"

TAllFS AllFS;

namespace {

constexpr int64_t kSector = TAllFS::kSectorSize;

bool ValidIndex(int64_t i) { return i >= 0 && i < int64_t(Signatures.size()); }

// The size of an icon file whose directory starts at position of data: the image count is
// not 0, the first entry's reserved byte is 0 or 255 and its planes below 2, every
// directory entry lies inside data, and the images lie back to back right behind the
// directory. The size is the last image's offset plus its size.
bool IcoFileSize(std::span<const uint8_t> data, int64_t& size, int64_t position) {
    size = 0;
    if (position < 0 || int64_t(data.size()) - position < 12) return false;
    const std::span<const uint8_t> d = data.subspan(size_t(position));
    const int64_t count = int64_t(ReadUnsignedLE(d, 4, 2));
    if (count == 0) return false;
    if (d[9] != 0 && d[9] != 255) return false;
    if (ReadUnsignedLE(d, 10, 2) >= 2) return false;
    if (6 + 16 * count > int64_t(d.size())) return false;
    int64_t expected = 6 + 16 * count;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t entry = 6 + 16 * k;
        const int64_t offset = int64_t(ReadUnsignedLE(d, entry + 12, 4));
        const int64_t bytes = int64_t(ReadUnsignedLE(d, entry + 8, 4));
        if (offset != expected) return false;
        expected = offset + bytes;
    }
    size = expected;
    return true;
}

// A name with the characters a file name may not hold removed; when nothing is left, the
// name with each of them replaced by "_".
std::string RemoveInvalidChars(const std::string& name) {
    auto invalid = [](unsigned char c) { return c < 32 || std::strchr("\\/:*?\"<>|", c) != nullptr; };
    std::string kept;
    for (unsigned char c : name)
        if (!invalid(c)) kept += char(c);
    if (!kept.empty()) return kept;
    std::string replaced = name;
    for (char& c : replaced)
        if (invalid(static_cast<unsigned char>(c))) c = '_';
    return replaced;
}

// The type name of an extension for a carving type folder. Stands in for the found-file
// list's type-name look-up until that is available: text 7 of e_General filled with the
// extension upper-cased, or the extension itself when that text is missing.
std::string CarvedTypeName(const std::string& ext) {
    std::string upper = ext.size() > 1 ? ext.substr(1) : ext;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string t = Txt(e_General, 7).empty() ? std::string() : Fmt(Txt(e_General, 7), upper);
    return t.empty() ? upper : t;
}

double NowDateTime() { return UnixToLocalDateTime(double(std::time(nullptr))); }

// Makes sure the drive's signature-search results folder (-11) exists. A minimal form of
// the found-file list's AddDeepAnalyseDir (without tree-node selection), used until the
// list provides it.
void EnsureDeepAnalyseDir(int aDriveNumber) {
    for (const TFile& f : Files.List)
        if (f.FileInfo.aDriveNumber == aDriveNumber && f.FileInfo.FirstCluster == fcDeepAnalyse) return;
    TFileInfo info;
    TFiles::ClearInfo(info, aDriveNumber);
    info.blnFolder = true;
    info.aDeepAnalyse = true;
    info.FirstCluster = fcDeepAnalyse;
    info.strName = "$ " + Txt(e_General, 18);
    const double now = NowDateTime();
    info.TimeStamp = TTimeStamp{now, now, now};
    Files.Add(info, fcRootDir, false);
}

// Per-signature data the sector loop needs in a ready form: same-signature patterns as
// byte strings, the first fixed element of each end pattern, and the zip-end rule.
struct TCarveCache {
    size_t Count = size_t(-1);
    std::vector<std::vector<std::pair<std::string, std::string>>> Same;  // (bytes, ext) per entry
    std::vector<int> EndAnchor;                                          // -1 = no fixed element
    std::vector<bool> ZipEnd;                                            // .odp, .ods, .odt
    std::vector<std::vector<std::string>> HalfFile;                      // duplicate-begin bytes
};
TCarveCache Cache;

std::string PatternBytes(const TPattern& p) {
    std::string s;
    for (int16_t v : p) s += char(uint8_t(v < 0 ? 0 : v));
    return s;
}

void PrepareCache() {
    if (Cache.Count == Signatures.size()) return;
    TCarveCache c;
    const size_t n = Signatures.size();
    c.Same.resize(n);
    c.EndAnchor.assign(n, -1);
    c.ZipEnd.assign(n, false);
    c.HalfFile.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const TSignature& s = Signatures[i];
        for (const TSameSignature& ss : s.SameSignatures) c.Same[i].emplace_back(PatternBytes(ss.Data), ss.Ext);
        for (size_t k = 0; k < s.EndData.size(); ++k)
            if (s.EndData[k] >= 0) {
                c.EndAnchor[i] = int(k);
                break;
            }
        c.ZipEnd[i] = s.Ext == ".odp" || s.Ext == ".ods" || s.Ext == ".odt";
        for (const TPattern& p : s.DuplicateBeginData) c.HalfFile[i].push_back(PatternBytes(p));
    }
    c.Count = n;
    Cache = std::move(c);
}

}  // namespace

bool TAllFS::DoBeforeDeepAnalyse(int aDriveNumber) {
    try {
        if (Signatures.empty()) return false;
        if (Drives.IsWrongNumber(aDriveNumber)) return false;
        TDriveInfo& drive = Drives.List[size_t(aDriveNumber)];
        drive.DeepAnalysed = aiPartial;
        if (!IsPartRecFullAnalyse()) EnsureDeepAnalyseDir(aDriveNumber);
        if (drive.SectorsCount <= 0) return false;
        PrepareCache();
        IcoIndex = TFileSignatures::FindSignature(".ico");
        // Everything a stopped run may have left behind is reset, not only the counters.
        DeepAnalyseInfo = TDeepAnalyseInfo{};
        DeepAnalyseInfo.FileTypes.assign(Signatures.size(), 0);
        TFiles::ClearInfo(DeepAnalyseInfo.aFileInfo, aDriveNumber);
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        DeepAnalyseInfo.DriveBytes = d.SectorsCount * (d.BytesPerSector > 0 ? d.BytesPerSector : kSector);
        return true;
    } catch (...) {
        return false;
    }
}

void TAllFS::DeepAnalyseSystem(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber) {
    try {
        if (iStart < 0 || int64_t(buf.size()) - iStart < kSector) return;
        PrepareCache();
        const uint8_t* sector = buf.data() + iStart;
        HeaderTest(buf, iStart, SectorNumber);
        ScanSameSignatures(sector);
        CheckHalfFile(sector);
        FindEndData(buf, iStart, SectorNumber);
        TruncateAtZeros(sector, SectorNumber);
        FindZipEnd(sector, SectorNumber);
        DeepAnalyseInfo.LastByteIsNil = sector[510] == 0 && sector[511] == 0;
    } catch (...) {
    }
}

bool TAllFS::DeepAnalyseBlock(std::span<const uint8_t> Block, int64_t FirstSectorNumber) {
    const size_t sectors = Block.size() / kSector;
    for (size_t j = 0; j < sectors; ++j) DeepAnalyseSystem(Block, int64_t(j) * kSector, FirstSectorNumber + int64_t(j));
    ProcessMessages();
    return IsAnalysing;
}

bool TAllFS::HeaderTest(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    const TFileSignatures::TCandidateMask mask = FileSignatures.Candidates(buf.data() + iStart);
    if (mask.Empty()) return false;
    const std::span<const uint8_t> here = buf.subspan(size_t(iStart));
    for (size_t w = 0; w < TFileSignatures::kMaskWords; ++w) {
        uint64_t bits = mask.Words[w];
        while (bits != 0) {
            const size_t i = w * 64 + size_t(std::countr_zero(bits));
            bits &= bits - 1;
            if (i >= Signatures.size()) return false;
            const TSignature& sig = Signatures[i];
            if (!TFileSignatures::PatternMatches(sig.Data, here)) continue;
            if (int(i) == IcoIndex) {
                // An icon is carved at once by its directory and never counts as accepted.
                CheckIconHeader(buf, iStart, SectorNumber);
                continue;
            }
            if (sig.CanSplitIfLastByteNotNil && ValidIndex(d.PredNumberSignature) &&
                sig.Ext == Signatures[size_t(d.PredNumberSignature)].Ext && !d.LastByteIsNil)
                continue;
            if (d.FileOpen && d.EOFSize == 0 && d.CheckedForHalfFile) continue;
            CloseCarvedFile(SectorNumber);
            if (sig.CanDeepSearch) {
                OpenFile(int(i), SectorNumber);
                return true;
            }
            // Without CanDeepSearch a later entry with the same start may still open the file.
        }
    }
    return false;
}

void TAllFS::CheckIconHeader(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber) {
    int64_t size = 0;
    if (!IcoFileSize(buf, size, iStart) || size <= 0) return;
    // An icon that would run past the end of the drive is no icon.
    if (DeepAnalyseInfo.DriveBytes > 0 && size > DeepAnalyseInfo.DriveBytes - SectorNumber * kSector) return;
    CloseCarvedFile(SectorNumber);
    OpenFile(IcoIndex, SectorNumber);
    DeepAnalyseInfo.EOFSize = 0;
    DeepAnalyseInfo.aFileInfo.aSize = size;
    AddCarvedFile();
}

void TAllFS::ScanSameSignatures(const uint8_t* sector) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    if (!d.FileOpen || !ValidIndex(d.PredNumberSignature)) return;
    for (const auto& [bytes, ext] : Cache.Same[size_t(d.PredNumberSignature)]) {
        if (bytes.empty() || bytes.size() > size_t(kSector)) continue;
        if (!memmem(sector, size_t(kSector), bytes.data(), bytes.size())) continue;
        d.SameSignaturesFound = true;
        const int t = TFileSignatures::FindSignature(ext);
        if (t >= 0) d.PredNumberSignature = t;
        return;
    }
}

void TAllFS::CheckHalfFile(const uint8_t* sector) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    d.CheckedForHalfFile = false;
    if (!d.FileOpen || !ValidIndex(d.PredNumberSignature)) return;
    for (const std::string& p : Cache.HalfFile[size_t(d.PredNumberSignature)]) {
        if (p.empty() || p.size() > size_t(kSector)) continue;
        if (std::memcmp(sector + kSector - int64_t(p.size()), p.data(), p.size()) == 0) {
            d.CheckedForHalfFile = true;
            return;
        }
    }
}

void TAllFS::FindEndData(std::span<const uint8_t> buf, int64_t iStart, int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    if (!d.FileOpen || !ValidIndex(d.PredNumberSignature)) return;
    const TPattern& end = Signatures[size_t(d.PredNumberSignature)].EndData;
    const int64_t len = int64_t(end.size());
    if (len == 0) return;
    // The last offset o (at most 511) at which the pattern fits in buf.
    const int64_t maxO = std::min<int64_t>(kSector - 1, int64_t(buf.size()) - iStart - len);
    if (maxO < 0) return;
    const int64_t base = (SectorNumber - d.aFileInfo.FirstCluster) * kSector;
    const int anchor = Cache.EndAnchor[size_t(d.PredNumberSignature)];
    if (anchor < 0) {
        d.EOFSize = base + maxO + len;
        return;
    }
    // Walk the anchor byte's occurrences from the highest offset down; the first full match wins.
    const uint8_t* lo = buf.data() + iStart + anchor;
    const int b = end[size_t(anchor)];
    size_t span = size_t(maxO) + 1;
    while (span > 0) {
        const void* hit = memrchr(lo, b, span);
        if (!hit) return;
        const size_t o = size_t(static_cast<const uint8_t*>(hit) - lo);
        if (TFileSignatures::PatternMatches(end, buf.subspan(size_t(iStart) + o))) {
            d.EOFSize = base + int64_t(o) + len;
            return;
        }
        span = o;
    }
}

void TAllFS::TruncateAtZeros(const uint8_t* sector, int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    if (!d.FileOpen || !ValidIndex(d.PredNumberSignature)) return;
    if (!Signatures[size_t(d.PredNumberSignature)].CanTruncate) return;
    static constexpr uint8_t zeros[16] = {};
    if (std::memcmp(sector + 496, zeros, 16) != 0) return;
    int64_t j = 495;
    while (j >= 0 && sector[j] == 0) --j;
    d.aFileInfo.aSize = (SectorNumber - d.aFileInfo.FirstCluster) * kSector + j + 1;
    AddCarvedFile();
}

void TAllFS::FindZipEnd(const uint8_t* sector, int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    if (!d.FileOpen || !ValidIndex(d.PredNumberSignature)) return;
    if (!Cache.ZipEnd[size_t(d.PredNumberSignature)]) return;
    static constexpr uint8_t tag[4] = {0x50, 0x4B, 0x05, 0x06};
    size_t span = 509;  // offsets 0..508
    while (span > 0) {
        const void* hit = memrchr(sector, tag[0], span);
        if (!hit) return;
        const size_t o = size_t(static_cast<const uint8_t*>(hit) - sector);
        if (std::memcmp(sector + o, tag, 4) == 0) {
            d.aFileInfo.aSize = (SectorNumber - d.aFileInfo.FirstCluster) * kSector + int64_t(o) + 22;
            AddCarvedFile();
            return;
        }
        span = o;
    }
}

void TAllFS::OpenFile(int index, int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    d.FileOpen = true;
    d.aFileInfo.FirstCluster = SectorNumber;
    d.PredNumberSignature = index;
    d.SameSignaturesFound = false;
    d.EOFSize = 0;
}

void TAllFS::CloseCarvedFile(int64_t SectorNumber) {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    if (!d.FileOpen) return;
    d.aFileInfo.aSize = (SectorNumber - d.aFileInfo.FirstCluster) * kSector;
    AddCarvedFile();
}

void TAllFS::AddCarvedFile() {
    TDeepAnalyseInfo& d = DeepAnalyseInfo;
    // Work on a copy; the carver is idle afterwards whatever happens below.
    TFileInfo info = d.aFileInfo;
    const int64_t eofSize = d.EOFSize;
    const bool sameFound = d.SameSignaturesFound;
    int index = d.PredNumberSignature;
    d.FileOpen = false;
    d.aFileInfo.FirstCluster = 0;
    d.SameSignaturesFound = false;
    d.EOFSize = 0;
    try {
        if (!ValidIndex(index)) return;
        // Types sharing a start pattern: without a found sub-pattern, the fallback type or nothing.
        const std::vector<TSameSignature>& same = Signatures[size_t(index)].SameSignatures;
        if (!same.empty() && !sameFound) {
            auto fallback = std::find_if(same.begin(), same.end(), [](const TSameSignature& s) { return s.Data.empty(); });
            if (fallback == same.end()) return;
            index = TFileSignatures::FindSignature(fallback->Ext);
            if (index < 0) return;
        }
        const std::string ext = Signatures[size_t(index)].Ext;
        if (OnCanFileBeAdded && !OnCanFileBeAdded(ext)) return;
        int64_t size = eofSize != 0 ? eofSize : info.aSize;
        const int64_t minSize = Signatures[size_t(index)].MinSize;
        if (minSize > 0 && size < minSize) return;
        // No carved file runs past the end of the drive.
        if (d.DriveBytes > 0) size = std::min(size, d.DriveBytes - info.FirstCluster * kSector);
        const int t = TFileSignatures::FindSignature(ext);
        if (t < 0 || size_t(t) >= d.FileTypes.size()) return;
        const int32_t n = d.FileTypes[size_t(t)] + 1;
        std::string number = std::to_string(n);
        for (int32_t limit : {10000, 1000, 100, 10})
            if (limit > n) number = "0" + number;
        if (size <= 0 || !IsAnalysing) return;

        info.blnFolder = false;
        info.blnDeleted = false;
        info.intPrognosis = 2;
        info.aDeepAnalyse = true;
        info.aSize = size;
        info.DefaultSize = size;
        info.strName = Txt(e_General, 5) + " " + number + ext;
        info.FirstSector = -1;
        info.DataStartingSector = -1;
        info.blnChecked = true;
        info.Thumbnail = TThumbnail{};
        info.TimeStamp = TTimeStamp{};
        const int64_t typeFolder = fcSignatureFolderBase - t;
        if (Files.Add(info, typeFolder, true) < 0) return;
        if (d.FileTypes[size_t(t)] == 0) {
            TFileInfo folder = info;
            folder.blnFolder = true;
            folder.strName = RemoveInvalidChars(CarvedTypeName(ext)) + " (" + ext + ")";
            folder.FirstCluster = typeFolder;
            Files.Add(folder, fcDeepAnalyse, false);
        }
        d.FileTypes[size_t(t)] = n;
    } catch (...) {
    }
}

void TAllFS::DoAfterDeepAnalyse(int aDriveNumber, int64_t LastSectorNumber) {
    try {
        TDeepAnalyseInfo& d = DeepAnalyseInfo;
        if (d.FileOpen) {
            d.aFileInfo.aSize = (LastSectorNumber - d.aFileInfo.FirstCluster + 1) * kSector;
            AddCarvedFile();
        }
        TFiles::ClearInfo(d.aFileInfo, aDriveNumber);
        d.FileOpen = false;
    } catch (...) {
    }
}

std::vector<uint8_t> TAllFS::GetFileData(const TFile& aFile, int64_t iStart, int64_t iSize) {
    std::vector<uint8_t> out;
    try {
        const TFileInfo& f = aFile.FileInfo;
        if (f.aSize <= 0 || iSize <= 0 || f.FirstCluster < 0) return out;
        if (iStart < 0) iStart = 0;
        if (iStart >= f.aSize) return out;
        if (Drives.IsWrongNumber(f.aDriveNumber)) return out;
        const int driveNumber = f.aDriveNumber;
        const std::string drive = Drives.List[size_t(driveNumber)].Drive;
        const int64_t firstByte = Drives.FirstByte(driveNumber);
        if (firstByte % kSector != 0) return out;
        const uint64_t firstSector = uint64_t(firstByte / kSector + f.FirstCluster);
        const int64_t want = std::min(iSize, f.aSize - iStart);
        const int64_t stop = iStart + want;
        const int64_t sectors = (f.aSize + kSector - 1) / kSector;
        out.reserve(size_t(std::min<int64_t>(want, 64 << 20)));
        std::vector<uint8_t> run(size_t(kReadRunSectors) * kSector);
        for (int64_t k = 0; k * kReadRunSectors < sectors; ++k) {
            const int64_t runStart = k * kReadRunSectors * kSector;
            const int64_t count = std::min<int64_t>(kReadRunSectors, sectors - k * kReadRunSectors);
            const int64_t runEnd = runStart + count * kSector;
            if (runEnd <= iStart) continue;
            if (runStart >= stop) break;
            // A part that cannot be read comes back as zeros (the reader zero-fills).
            ReadSectors(drive, firstSector + uint64_t(k * kReadRunSectors), int(count), run.data(), kSector, driveNumber);
            const int64_t from = std::max(iStart, runStart);
            const int64_t to = std::min(runEnd, stop);
            out.insert(out.end(), run.begin() + (from - runStart), run.begin() + (to - runStart));
            if (int64_t(out.size()) >= want) break;
            ProcessMessages();
        }
    } catch (...) {
    }
    return out;
}
