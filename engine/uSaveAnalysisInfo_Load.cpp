// Loading an analysis-information file: reading and checking it whole, placing its drives
// on the drives present (or adding them), appending their files with new numbers. A drive
// that cannot be placed is named with the reason and the others load all the same; every
// geometry and size of the file is checked against the drive before a reader uses it.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "common/e_uLanguage.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uImageNames.h"
#include "engine/uSaveAnalysisInfo.h"
#include "platform/pUnicode.h"

using dai::kFileTag;
using dai::kMaxStr1Units;
using dai::kSectionMarker;
using dai::kVersion;

namespace {

bool IsSameDrive(const TDriveInfo& a, const TDriveInfo& b) {
    return a.VolumeName == b.VolumeName && a.IsSystem == b.IsSystem && a.IsBoot == b.IsBoot && a.Serial == b.Serial &&
           a.DriveType == b.DriveType && a.DefaultSystem == b.DefaultSystem &&
           a.DefaultFirstSector == b.DefaultFirstSector && a.DefaultBytesPerSector == b.DefaultBytesPerSector &&
           a.DefaultSectorsCount == b.DefaultSectorsCount && a.DefaultSectorsPerCluster == b.DefaultSectorsPerCluster;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsImageKind(int32_t t) { return t == dtDiskImage || t == dtPartitionImage || t == dtVMware; }

bool IsPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// A loaded drive record's geometry must be one the readers can work with, and its sizes
// must fit what holds the drive (Held sectors of its own size, -1 when not known).
// SectorsCount is cut to what is held; everything else that does not fit refuses the record.
bool FitGeometry(TDriveInfo& d, int64_t Held) {
    const int64_t bps = d.BytesPerSector;
    if (bps != 0 && (!IsPowerOfTwo(bps) || bps < 256 || bps > 65536)) return false;
    if (d.DefaultBytesPerSector < 0 || d.DefaultBytesPerSector > 65536) return false;
    if (d.DefaultSectorsPerCluster < 0 || d.DefaultSectorsPerCluster > 65536) return false;
    if (d.FirstSector < 0 || d.SectorsCount < 0 || d.DefaultFirstSector < 0 || d.DefaultSectorsCount < 0) return false;
    if (Held >= 0 && d.SectorsCount > Held) d.SectorsCount = Held;
    const int64_t unit = bps > 0 ? bps : 512;
    if (IsFATSystem(d.DriveSystem)) {
        const TFATInfo& f = d.FATInfo;
        if (f.SectorsPerCluster < 0 || f.SectorsPerCluster > 256) return false;
        if (f.SectorsPerCluster > 0 && int64_t(f.SectorsPerCluster) * unit > (int64_t(1) << 20)) return false;
        if (f.FATCount < 0 || f.FATCount > 2) return false;
        if (f.FATTable.size() > 0x0FFFFFF8u) return false;
        if (d.SectorsCount > 0 && f.DataFirstSector > 0 && int64_t(f.DataFirstSector) >= d.SectorsCount) return false;
    } else if (d.DriveSystem == dsNTFS) {
        const TNTFSInfo& n = d.NTFSInfo;
        if (n.SectorsPerCluster < 0 || int64_t(n.SectorsPerCluster) * unit > (int64_t(1) << 26)) return false;
        if (n.MFTRecordSize < 256 || n.MFTRecordSize > 65536 || n.MFTRecordSize % unit != 0) return false;
        if (n.MFTFirstSector < 0 || (d.SectorsCount > 0 && n.MFTFirstSector >= d.SectorsCount)) return false;
        if (d.SectorsCount > 0 && int64_t(n.MFTStructure.size()) > d.SectorsCount * unit / n.MFTRecordSize + 1) return false;
        for (int64_t e : n.MFTStructure)
            if (e < 0 || (d.SectorsCount > 0 && e >= d.SectorsCount)) return false;
        for (const TPartRecMFT& m : n.PartRecMFTStructure)
            if (m.MFTNumber < 0 || m.SectorNumber < 0) return false;
        if (d.SectorsCount > 0 && int64_t(n.ClustersUsage.size()) > d.SectorsCount / 8 + 4096) return false;
    }
    return true;
}

// A compressed image's block table, as loaded, must be the table of the image file itself.
bool ImageTableFits(const TDiskImage& image, const std::string& path) {
    if (!image.Compressed) return image.Table.empty();
    const int64_t size = TDrives::GetFileSizeByName(path);
    if (size <= 0 || image.CompressedFileSize != size || image.Table.empty()) return false;
    const int64_t n = int64_t(image.Table.size());
    if (n > (size - 24) / 2) return false;
    int64_t at = 24 + 2 * n;
    for (size_t k = 0; k < image.Table.size(); ++k) {
        const int64_t e = image.Table[k];
        const int64_t pos = e < 0 ? -e : e;
        if (pos != at && k == 0) return false;
        if (pos < at || pos > size || (k > 0 && pos - at > 65536)) return false;
        at = pos;
    }
    return true;
}

// A file record must fit the drive it is placed on: a carved file lies inside the drive,
// an MFT record number has 48 bits, FAT sizes have 32. False refuses the record.
bool FileFits(TFileInfo& f, const TDriveInfo& d, int64_t Held) {
    const int64_t unit = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    const int64_t sectors = d.SectorsCount > 0 ? d.SectorsCount : Held;
    const int64_t bytes = sectors > 0 && sectors < INT64_MAX / unit ? sectors * unit : -1;
    if (f.aSize < 0 || f.DefaultSize < 0) return false;
    // A carved file starts at FirstCluster, counted in 512-byte sectors from the drive's
    // start; the signature-search folders carry marker values there.
    if (f.aDeepAnalyse && f.blnFolder && (f.FirstCluster >= 0 || (bytes >= 0 && f.aSize > bytes))) return false;
    if (f.aDeepAnalyse && !f.blnFolder) {
        constexpr int64_t kCarvedSector = 512;
        if (f.FirstCluster < 0 || f.FirstCluster > INT64_MAX / kCarvedSector) return false;
        if (bytes >= 0 && (f.FirstCluster * kCarvedSector >= std::max<int64_t>(bytes, 1) ||
                           f.aSize > bytes - f.FirstCluster * kCarvedSector))
            return false;
    }
    if (IsFATSystem(d.DriveSystem) && !f.aDeepAnalyse) {
        if (f.aSize > int64_t(UINT32_MAX) || f.FirstCluster > int64_t(UINT32_MAX)) return false;
        for (int64_t c : f.FirstClusters)
            if (c < 0 || c > int64_t(UINT32_MAX)) return false;
    }
    if (d.DriveSystem == dsNTFS && !f.aDeepAnalyse) {
        if (f.FirstCluster >= (int64_t(1) << 48)) return false;
        if (f.FirstSector >= 0 && sectors >= 0 && f.FirstSector >= sectors) return false;
    }
    // Where the data starts only serves the prognosis: a place outside the drive is unknown.
    if (f.DataStartingSector < -1 || (sectors > 0 && f.DataStartingSector >= sectors)) f.DataStartingSector = -1;
    return true;
}

// A drive record's sector unit: its own sector size, 512 bytes when not known.
int64_t SectorUnit(const TDriveInfo& d) { return d.BytesPerSector > 0 ? d.BytesPerSector : 512; }

// An image file the load may add as a drive of its own.
bool IsImageFile(int32_t t) { return t == dtDiskImage || t == dtPartitionImage; }

// Where a loaded drive is present: the drive of its old number when that is the same drive,
// else the first such drive not yet taken, else the same image mounted again; -1 when none.
int FindPresentDrive(const TDriveInfo& info, int oldNumber, const std::vector<bool>& taken) {
    const int o = oldNumber;
    if (!Drives.IsWrongNumber(o) && !taken[size_t(o)] && IsSameDrive(Drives.List[size_t(o)], info)) return o;
    for (int d = 0; d < Drives.Count(); ++d)
        if (d != o && !taken[size_t(d)] && IsSameDrive(Drives.List[size_t(d)], info)) return d;
    // An image mounted again since the file was saved is that image, whatever its
    // sizes say before it is analysed.
    for (int d = 0; IsImageKind(info.DriveType) && d < Drives.Count(); ++d)
        if (!taken[size_t(d)] && Drives.List[size_t(d)].DriveType == info.DriveType &&
            Drives.List[size_t(d)].DefaultFirstSector == info.DefaultFirstSector &&
            SameFile(Drives.List[size_t(d)].Drive, info.Drive))
            return d;
    return -1;
}

// Takes over the image of the present drive Found (as mounted now) and checks the record's
// geometry against that drive; false refuses the record.
bool FitPresentDrive(TDriveInfo& info, int Found) {
    info.DiskImage = Drives.List[size_t(Found)].DiskImage;
    TDriveInfo probe = info;
    probe.Drive = Drives.List[size_t(Found)].Drive;
    return FitGeometry(info, Drives.HeldSectors(probe, SectorUnit(info)));
}

// Whether a loaded drive that is not present may be added; false with the reason in Why.
// AddedPaths: the drive strings of the images this load adds before it.
bool CanAddDrive(TDriveInfo& info, const std::vector<std::string>& AddedPaths, std::string& Why) {
    const int t = info.DriveType;
    const bool image = IsImageFile(t);
    const bool onDrive = t == dtFoundOnFixed || t == dtFoundOnRemovable || t == dtFoundOnImage ||
                         t == dtVirtualPartition || (info.IsSubDrive && PartRecMode);
    if (!image && !onDrive) {
        Why = Fmt(Txt(s_SaveAnalysisInfo, 16), info.Caption);
        return false;
    }
    // An image is added only when its file is there; a found or virtual partition only on
    // a drive that is listed (or added by this load): a file from elsewhere names no
    // device of its own choosing.
    bool there = false;
    if (image) {
        there = IsRegularFile(info.Drive);
    } else {
        for (const TDriveInfo& d : Drives.List) there = there || d.Drive == info.Drive;
        there = there || std::find(AddedPaths.begin(), AddedPaths.end(), info.Drive) != AddedPaths.end();
    }
    if (!there) {
        const bool cut = davensil::platform::Utf8ToUtf16(info.Drive).size() == kMaxStr1Units;
        Why = cut ? Fmt(Txt(s_SaveAnalysisInfo, 14), info.Caption)
                  : Fmt(Txt(s_SaveAnalysisInfo, 13), info.Caption, info.Drive);
        return false;
    }
    if ((image && !ImageTableFits(info.DiskImage, info.Drive)) ||
        !FitGeometry(info, Drives.HeldSectors(info, SectorUnit(info)))) {
        Why = Fmt(Txt(s_SaveAnalysisInfo, 15), info.Caption);
        return false;
    }
    return true;
}

// Reads a section marker; false (and r failed) when it is not there.
bool ReadMarker(dai::Reader& r) {
    uint8_t m[4] = {};
    if (!r.Bytes(m, 4) || !std::equal(m, m + 4, kSectionMarker)) r.Fail("a section marker is missing");
    return r.ok();
}

}  // namespace

// What a load reads from the file, and where each drive record goes, before anything
// loaded changes.
struct TSaveAnalysisInfo::TLoadedRecords {
    struct TDriveRecord {
        int Number;
        TDriveInfo Info;
    };
    static constexpr int kDropped = -2, kAddNew = -1;
    std::vector<TDriveRecord> DriveRecords;
    std::vector<std::pair<int, TFile>> FileRecords;
    std::vector<int> Target;  // per drive record: kDropped, kAddNew or the drive it is placed on
};

bool TSaveAnalysisInfo::Load(const std::string& FileName, bool WithThumbnailsOnly) {
    FDrivesAdded.clear();
    FFilesAdded.clear();
    FFileName = FileName;
    FWithThumbnailsOnly = WithThumbnailsOnly;
    FOperationResult = false;
    RunWithProgress(Txt(s_SaveAnalysisInfo, 5), [this](const TProgressOnProgressChanged& p) { LoadRun(p); },
                    [this] { FCanAbort = true; });
    const bool result = FOperationResult;
    ReportResult(true);
    FDrivesAdded.clear();
    FFilesAdded.clear();
    return result;
}

void TSaveAnalysisInfo::LoadRun(const TProgressOnProgressChanged& progress) {
    FOperationResult = false;
    FIncorrectVersion = false;
    FCanAbort = false;
    FErrorDetail.clear();
    FNotPlaced.clear();
    FFilesLeftOut = 0;
    try {
        LoadFile(progress);
    } catch (const std::exception& e) {
        FOperationResult = false;
        FErrorDetail = std::string("the file is damaged (") + e.what() + ")";
    } catch (...) {
        // FErrorDetail tells the user that the file is damaged; nothing of it is used.
        FOperationResult = false;
        FErrorDetail = "the file is damaged";
    }
    IsAnalysisFileLoading = false;
}

void TSaveAnalysisInfo::LoadFile(const TProgressOnProgressChanged& progress) {
    const TProgressOnProgressChanged report = [&](double v) {
        if (OnProgressChanged) OnProgressChanged(v);
        if (progress) progress(v);
    };
    std::string data;
    if (!ReadWholeFile(data)) return;

    // Everything is read and checked first; nothing already loaded changes unless the whole
    // file is sound.
    dai::Reader r(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (!ReadHeader(r)) return;
    ProcessMessages();
    if (FCanAbort) return;
    TLoadedRecords loaded;
    if (!ReadDrives(r, loaded) || !ReadFiles(r, loaded, report)) return;
    MatchDrives(loaded);

    IsAnalysisFileLoading = true;
    PartRecAnalyseInfo.FullAnalyse = true;
    PlaceDrives(loaded);
    AppendFiles(loaded, report);
    LinkUpPlacedDrives();
    IsAnalysisFileLoading = false;
    FOperationResult = true;
}

bool TSaveAnalysisInfo::ReadWholeFile(std::string& Data) {
    std::ifstream in(FFileName, std::ios::binary | std::ios::ate);
    if (!in) {
        FErrorDetail = "cannot open " + FFileName;
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        FErrorDetail = "cannot read " + FFileName;
        return false;
    }
    if (int64_t(size) > kMaxLoadBytes) {
        FErrorDetail = "the file is larger (" + std::to_string(int64_t(size)) + " bytes) than an analysis file can be";
        return false;
    }
    Data.assign(size_t(size), '\0');
    in.seekg(0);
    if (!in.read(Data.data(), size)) {
        FErrorDetail = "cannot read " + FFileName;
        return false;
    }
    return true;
}

bool TSaveAnalysisInfo::ReadHeader(dai::Reader& r) {
    uint8_t tag[7] = {};
    if (!r.Bytes(tag, sizeof tag) || !std::equal(tag, tag + 7, kFileTag)) {
        FErrorDetail = "this is not an analysis-information file";
        return false;
    }
    if (r.Int(1) != kVersion) {
        FIncorrectVersion = true;
        FErrorDetail = "the file is of another version";
        return false;
    }
    const bool thumbnails = r.Int(1) != 0;
    if (FWithThumbnailsOnly && !thumbnails) {
        FIncorrectVersion = true;
        FErrorDetail = "the file holds no thumbnails";
        return false;
    }
    r.Skip(23);
    return true;
}

bool TSaveAnalysisInfo::ReadDrives(dai::Reader& r, TLoadedRecords& Loaded) {
    if (!ReadMarker(r)) {
        FErrorDetail = r.error();
        return false;
    }
    const int64_t driveCount = r.Count(40);
    for (int64_t i = 0; i < driveCount && r.ok(); ++i) {
        TLoadedRecords::TDriveRecord d{};
        if (!dai::ReadDrive(r, d.Number, d.Info)) break;
        Loaded.DriveRecords.push_back(std::move(d));
        ProcessMessages();
        if (FCanAbort) return false;
    }
    if (!r.ok() || !ReadMarker(r)) {
        FErrorDetail = r.error();
        return false;
    }
    return true;
}

bool TSaveAnalysisInfo::ReadFiles(dai::Reader& r, TLoadedRecords& Loaded, const TProgressOnProgressChanged& report) {
    const int64_t fileCount = r.Count(60);
    std::vector<std::pair<int, TFile>>& files = Loaded.FileRecords;
    files.reserve(size_t(fileCount));
    for (int64_t i = 0; i < fileCount && r.ok(); ++i) {
        std::pair<int, TFile> f;
        if (!dai::ReadFileRecord(r, f.first, f.second)) break;
        files.push_back(std::move(f));
        if (i % 256 == 0) {
            report(0.5 * double(i) / double(fileCount));
            ProcessMessages();
            if (FCanAbort) return false;
        }
    }
    if (!r.ok()) {
        FErrorDetail = r.error();
        return false;
    }
    return true;
}

// Matches every drive of the file with a drive present, or decides to add it. A drive that
// cannot be placed is named with the reason; the others are placed all the same.
void TSaveAnalysisInfo::MatchDrives(TLoadedRecords& Loaded) {
    Loaded.Target.assign(Loaded.DriveRecords.size(), TLoadedRecords::kDropped);
    std::vector<bool> taken(size_t(Drives.Count()), false);
    std::vector<std::string> addedPaths;  // drive strings of the drives this load adds
    for (size_t k = 0; k < Loaded.DriveRecords.size(); ++k) {
        TLoadedRecords::TDriveRecord& ld = Loaded.DriveRecords[k];
        if (ld.Info.IsSubDrive && !PartRecMode) continue;
        const int found = FindPresentDrive(ld.Info, ld.Number, taken);
        if (found >= 0) {
            if (!FitPresentDrive(ld.Info, found)) {
                FNotPlaced.push_back(Fmt(Txt(s_SaveAnalysisInfo, 15), ld.Info.Caption));
                continue;
            }
            taken[size_t(found)] = true;
            Loaded.Target[k] = found;
            continue;
        }
        std::string why;
        if (!CanAddDrive(ld.Info, addedPaths, why)) {
            FNotPlaced.push_back(why);
            continue;
        }
        if (IsImageFile(ld.Info.DriveType)) addedPaths.push_back(ld.Info.Drive);
        Loaded.Target[k] = TLoadedRecords::kAddNew;
    }
}

// Puts each matched drive record over its drive (whose results go) and adds the new ones.
void TSaveAnalysisInfo::PlaceDrives(const TLoadedRecords& Loaded) {
    for (size_t k = 0; k < Loaded.DriveRecords.size(); ++k) {
        TDriveInfo info = Loaded.DriveRecords[k].Info;
        const int oldNumber = Loaded.DriveRecords[k].Number;
        if (!PartRecMode) info.SubDrives.clear();
        if (Loaded.Target[k] >= 0) {
            const int d = Loaded.Target[k];
            if (OnCollapseDrive) OnCollapseDrive(d);
            Files.Clear(d, false);
            TDriveInfo& cur = Drives.List[size_t(d)];
            info.Drive = cur.Drive;
            info.DriveLetter = cur.DriveLetter;
            info.DriveIcon = cur.DriveIcon;  // icon indexes hold for one run only
            cur = std::move(info);
            FDrivesAdded.push_back({oldNumber, d});
        } else if (Loaded.Target[k] == TLoadedRecords::kAddNew) {
            info.DriveIcon = 0;  // the drive list gives it the icon of its kind
            const int n = Drives.Add(info, true);
            FDrivesAdded.push_back({oldNumber, n});
        }
    }
    // Images of one name (loaded, or loaded beside mounted ones) are named apart.
    NameImagesApart(Drives);
}

// Appends the files of the placed drives with new numbers; a record that does not fit its
// drive is counted and left out.
void TSaveAnalysisInfo::AppendFiles(TLoadedRecords& Loaded, const TProgressOnProgressChanged& report) {
    std::vector<int64_t> held(FDrivesAdded.size());
    for (size_t k = 0; k < FDrivesAdded.size(); ++k) {
        const TDriveInfo& d = Drives.List[size_t(FDrivesAdded[k].NewNumber)];
        held[k] = Drives.HeldSectors(d, SectorUnit(d));
    }
    std::vector<std::pair<int, TFile>>& files = Loaded.FileRecords;
    for (size_t i = 0; i < files.size(); ++i) {
        auto& [number, file] = files[i];
        if (file.FileInfo.FirstCluster == fcRootDir) continue;
        auto it = std::find_if(FDrivesAdded.begin(), FDrivesAdded.end(),
                               [&](const TDriveAdded& a) { return a.OldNumber == file.FileInfo.aDriveNumber; });
        if (it == FDrivesAdded.end()) continue;
        if (!FileFits(file.FileInfo, Drives.List[size_t(it->NewNumber)], held[size_t(it - FDrivesAdded.begin())])) {
            ++FFilesLeftOut;
            continue;
        }
        file.FileInfo.aDriveNumber = it->NewNumber;
        const int g = Files.Add(file.FileInfo, file.ParentCluster, true);
        if (g < 0) continue;
        if (file.FileInfo.FirstCluster == fcDeepAnalyse && Drives.List[size_t(it->NewNumber)].DeepAnalysed == aiNone &&
            OnAddNil)
            OnAddNil(g);
        FFilesAdded.push_back({number, g});
        if (i % 256 == 0) {
            report(0.5 + 0.5 * double(i) / double(files.size()));
            ProcessMessages();
        }
    }
    report(1.0);
}

// Gives the placed drives' recycle-bin lists the new file numbers, fills their tree nodes
// and announces them.
void TSaveAnalysisInfo::LinkUpPlacedDrives() {
    if (!FDrivesAdded.empty() && !FFilesAdded.empty()) {
        std::vector<TFileAdded> byOld = FFilesAdded;
        std::sort(byOld.begin(), byOld.end(), [](const TFileAdded& a, const TFileAdded& b) { return a.OldNumber < b.OldNumber; });
        for (const TDriveAdded& a : FDrivesAdded) {
            for (int32_t& n : Drives.List[size_t(a.NewNumber)].RecycleBinFileNumbers) {
                auto f = std::lower_bound(byOld.begin(), byOld.end(), n,
                                          [](const TFileAdded& x, int32_t v) { return x.OldNumber < v; });
                if (f != byOld.end() && f->OldNumber == n) n = f->NewNumber;
            }
        }
    }
    for (const TDriveAdded& a : FDrivesAdded) {
        if (Drives.List[size_t(a.NewNumber)].IsSubDrive) continue;
        if (OnFillDriveNodes) OnFillDriveNodes(a.NewNumber);
        ProcessMessages();
    }
    if (OnLoaded) {
        std::vector<int> numbers;
        for (const TDriveAdded& a : FDrivesAdded) numbers.push_back(a.NewNumber);
        OnLoaded(numbers);
    }
}
