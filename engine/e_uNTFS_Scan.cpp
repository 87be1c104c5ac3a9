// NTFS records found by the partition-recovery scan: the records come from anywhere on a
// disk, without their record numbers. The start of a found partition's MFT ties the records
// that follow to that partition's sub-drive; record numbers are inferred from anchors (the
// system files, whose numbers are fixed); files whose number stays unknown wait until the
// end of the scan. When a sub-drive's analysis ends, its volume name and cluster bitmap are
// read and duplicates left by the scan are cleaned up.
#include <algorithm>
#include <cstring>

#include "common/e_uLanguage.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"
#include "engine/e_uFailures.h"

namespace {

// Files waiting for their record numbers above this many are added under the progress window.
constexpr int64_t kUFCFWindowThreshold = 50000;
// A record is numbered from the last anchor only when it lies this close after it.
constexpr int64_t kMaxAnchorDistance = 1024;

// Used as a divisor, so the result is at least 1: records of 1024 bytes take 2 sectors of 512, and
// on sectors of 4096 the quotient 0 is raised to 1.
int64_t SectorsPerRecord(const TDriveInfo& d) {
    const int64_t bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    const int64_t per = d.NTFSInfo.MFTRecordSize / bps;
    return per > 0 ? per : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Anchors

void TNTFS::PartRecAddMFTRecord(int aDriveNumber, int64_t MFTNumber, int64_t SectorNumber) {
    try {
        if (Drives.IsWrongNumber(aDriveNumber) || MFTNumber < 0 || SectorNumber < 0) return;
        auto& anchors = Drives.List[size_t(aDriveNumber)].NTFSInfo.PartRecMFTStructure;
        // The anchors are kept sorted by record number, with one entry for each number.
        // PartRecFindMFTNumber depends on this order.
        auto at = std::lower_bound(anchors.begin(), anchors.end(), MFTNumber,
                                   [](const TPartRecMFT& a, int64_t n) { return a.MFTNumber < n; });
        // The first sector noted for a number stays; a later sighting of the same number, such as
        // a copy of the record elsewhere, does not replace it.
        if (at != anchors.end() && at->MFTNumber == MFTNumber) return;
        anchors.insert(at, TPartRecMFT{MFTNumber, SectorNumber});
    } catch (...) {
        NoteCaughtException("NTFS record anchor " + std::to_string(MFTNumber));
    }
}

// Infers a record number from the anchors collected so far. The walk goes up by record number,
// stops at the first anchor beyond the sector and counts on from the last usable one before it.
// Without such an anchor the result is -1.
int64_t TNTFS::PartRecFindMFTNumber(int aDriveNumber, int64_t SectorNumber) {
    try {
        if (Drives.IsWrongNumber(aDriveNumber) || SectorNumber < 0) return -1;
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        const TPartRecMFT* best = nullptr;
        for (const TPartRecMFT& a : d.NTFSInfo.PartRecMFTStructure) {
            if (a.SectorNumber > SectorNumber) break;
            if (a.SectorNumber > 0) best = &a;
        }
        if (!best) return -1;
        // With record 5 anchored at sector 1000 and 2 sectors to a record, sector 1010 gives 5 +
        // 10 / 2 = 10.
        const int64_t n = best->MFTNumber + (SectorNumber - best->SectorNumber) / SectorsPerRecord(d);
        return n >= 0 ? n : -1;
    } catch (...) {
        NoteCaughtException("NTFS record number at sector " + std::to_string(SectorNumber));
        return -1;
    }
}

// True only for the first system file after a file that was not one. Each call overwrites the
// remembered state, so it should be called once for each record: asking again with the same system
// name gives false.
bool TNTFS::PartRecIsNewSystemFile(const std::string& FileName) {
    const bool isSystem = GetSystemFileNumber(FileName) >= 0;
    const bool wasSystem = Drives.PartRecInfo.LastNTFSFileIsSystem;
    Drives.PartRecInfo.LastNTFSFileIsSystem = isSystem;
    return isSystem && !wasSystem;
}

void TNTFS::PartRecSetSystemFileNumber(TFile& aFile) {
    // Record 5 is the root folder in NTFS. A file that merely bears a system name in some other
    // folder must not get the fixed number.
    if (aFile.ParentCluster != 5) return;
    const int64_t n = GetSystemFileNumber(aFile.FileInfo.strName);
    if (n >= 0) aFile.FileInfo.FirstCluster = n;
}

void TNTFS::PartRecSetMFTNumber(TFile& aFile, int aDriveNumber, int64_t SectorNumber) {
    try {
        if (Drives.IsWrongNumber(aDriveNumber)) return;
        PartRecSetSystemFileNumber(aFile);
        TFileInfo& fi = aFile.FileInfo;
        TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        // Holds both for a number set just above and for one that came with the record, as long as
        // it agrees with the fixed number of that name. Such a record becomes the new anchor for
        // those that follow.
        if (fi.FirstCluster >= 0 && GetSystemFileNumber(fi.strName) == fi.FirstCluster && aFile.ParentCluster == 5) {
            d.NTFSInfo.LastMFTNumber = fi.FirstCluster;
            LastSector = SectorNumber;
            PartRecAddMFTRecord(aDriveNumber, fi.FirstCluster, SectorNumber);
        } else if (fi.FirstCluster < 0 && d.NTFSInfo.LastMFTNumber >= 0 &&
                   SectorNumber - LastSector < kMaxAnchorDistance) {
            // With the last anchor at record 5 in sector 1000 and 2 sectors to a record, a record
            // at sector 1006 becomes number 8. This assumes that the records between lie without
            // gaps, hence the limit on the distance.
            const int64_t n = d.NTFSInfo.LastMFTNumber + (SectorNumber - LastSector) / SectorsPerRecord(d);
            if (n >= 0) {
                fi.FirstCluster = n;
                // Marks the number as inferred. PartRecRemoveDuplicateFolders relies on this mark
                // to tell which of two equal folders may go.
                fi.FirstClusterInfo = fciUnknown;
            }
        }
    } catch (...) {
        NoteCaughtException("NTFS record number at sector " + std::to_string(SectorNumber));
    }
}

// ---------------------------------------------------------------------------
// A found partition's MFT begins

bool TNTFS::PartRecCheckForNewMFT(std::span<const uint8_t> buf, int64_t iStart, int aDriveNumber,
                                  const TFile& aFile, int64_t SectorNumber) {
    try {
        TPartRecInfo& info = Drives.PartRecInfo;
        // Tested before PartRecIsNewSystemFile, so the remembered state does not change while no
        // partition has been found.
        if (info.FoundDrives.empty()) return false;
        if (!PartRecIsNewSystemFile(aFile.FileInfo.strName)) return false;
        if (Drives.IsWrongNumber(aDriveNumber)) return false;
        const int64_t n = GetSystemFileNumber(aFile.FileInfo.strName);
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        // FirstSector turns the sector within the drive into one that can be compared with the
        // places of the found partitions. It is worked out before a sub-drive is filled in below,
        // which may change what the old sector number was relative to.
        const int64_t a = d.FirstSector + SectorNumber;
        // The record's place in 512-byte sectors from the disk's first sector, as the check for
        // sub-drives that have ended counts.
        const int main = info.MainDrive;
        if (Drives.IsWrongNumber(main)) return false;
        const TDriveInfo& m = Drives.List[size_t(main)];
        const int64_t fromDisk = a * Units512Of(d) - m.FirstSector * Units512Of(m);
        int match = -1;
        for (size_t i = 0; i < info.FoundDrives.size(); ++i) {
            const TDriveInfo& f = info.FoundDrives[i];
            if (f.DriveSystem != d.DriveSystem) continue;
            const int64_t bps = f.BytesPerSector > 0 ? f.BytesPerSector : 512;
            // The place where record n of the found partition should lie. With the partition at
            // sector 2048, its MFT 6291456 sectors further on and 1024-byte records on 512-byte
            // sectors, record 3 is expected at 6293504 + 6 = 6293510. Any system file can thus
            // reveal the MFT, even when record 0 was not seen.
            if (f.FirstSector + f.NTFSInfo.MFTFirstSector + f.NTFSInfo.MFTRecordSize * n / bps == a) {
                match = int(i);
                break;
            }
        }
        if (match < 0) return false;
        int target = -1;
        // An empty sub-drive with the same file system is used first; a new one is added only when
        // there is none.
        for (int s : Drives.List[size_t(main)].SubDrives)
            if (!Drives.IsWrongNumber(s) && Drives.List[size_t(s)].DriveSystem == d.DriveSystem && Drives.IsEmpty(s)) {
                target = s;
                break;
            }
        if (target < 0) target = Drives.PartRecAddNTFSSubdrive(main);
        if (Drives.IsWrongNumber(target)) return false;
        Drives.PartRecApplyFoundDriveInfoToDrive(target, match);
        Drives.List[size_t(target)].NTFSInfo.CanBeTruncated = false;
        Drives.PartRecCheckSubDrivesForEnd(fromDisk, true);
        // False leaves the record to the caller. It is taken again here only when the sub-drive it
        // was being analysed for is the one just given the partition's data.
        if (target != aDriveNumber || Drives.IsWrongNumber(target)) return false;
        // The record belongs to the sub-drive that now stands for the partition: it is
        // taken again, numbered within it.
        const TDriveInfo& t = Drives.List[size_t(target)];
        // The sector is counted again from the sub-drive's present FirstSector: a stays fixed on
        // the disk while the start of the sub-drive may just have changed. True then means that
        // the record has already been dealt with.
        AnalyseRecord(buf, iStart, target, -1, a - t.FirstSector, false);
        return true;
    } catch (...) {
        NoteCaughtException("NTFS master file table at sector " + std::to_string(SectorNumber));
        return false;
    }
}

// ---------------------------------------------------------------------------
// Files whose record number is not known until the end of the scan

void TNTFS::AddUFCF(int aDriveNumber) {
    try {
        if (Drives.IsWrongNumber(aDriveNumber) || Drives.List[size_t(aDriveNumber)].SubDrives.empty()) return;
        UFCFDriveNumber = aDriveNumber;
        TotalUFCF = 0;
        // The total is needed beforehand: it decides whether a progress window is worthwhile and
        // is the divisor for the progress that AddUFCFFiles reports.
        for (int s : Drives.List[size_t(aDriveNumber)].SubDrives)
            if (!Drives.IsWrongNumber(s) && Drives.List[size_t(s)].DriveSystem == dsNTFS)
                TotalUFCF += int64_t(Drives.List[size_t(s)].NTFSInfo.UnknownFirstClusterFiles.size());
        if (TotalUFCF == 0) return;
        if (TotalUFCF < kUFCFWindowThreshold) {
            AddUFCFFiles();
            return;
        }
        // Cancelling only clears IsAnalysing. AddUFCFFiles looks at it after each file and then
        // stops by itself.
        RunWithProgress(
            Txt(e_General, 20),
            [this](const TProgressOnProgressChanged& progress) {
                OnUFCFProgress = progress;
                AddUFCFFiles();
                OnUFCFProgress = nullptr;
            },
            [] { IsAnalysing = false; });
        // The reset inside the work function is skipped if AddUFCFFiles throws, and a callback
        // left behind would refer to a progress window that is gone.
        OnUFCFProgress = nullptr;
        // Cancelled or not, nothing waits any more.
        if (!Drives.IsWrongNumber(aDriveNumber))
            for (int s : Drives.List[size_t(aDriveNumber)].SubDrives)
                if (!Drives.IsWrongNumber(s)) Drives.List[size_t(s)].NTFSInfo.UnknownFirstClusterFiles.clear();
    } catch (...) {
        NoteCaughtException("NTFS files without a first cluster");
        OnUFCFProgress = nullptr;
    }
}

// Gives the waiting files a number from the anchors, which are more complete now than when the
// files were found, and adds them to the file list. Works on the drive that AddUFCF put in
// UFCFDriveNumber.
void TNTFS::AddUFCFFiles() {
    const int drive = UFCFDriveNumber;
    if (Drives.IsWrongNumber(drive)) return;
    // A copy, because ProcessMessages below lets other code run in the middle of the loop.
    const std::vector<int32_t> subs = Drives.List[size_t(drive)].SubDrives;
    int64_t done = 0;
    bool stop = false;
    for (int s : subs) {
        if (Drives.IsWrongNumber(s) || Drives.List[size_t(s)].DriveSystem != dsNTFS) continue;
        std::vector<TUnknownFirstClusterFile> waiting;
        // The list is taken out of the drive before any file is added, so the loop runs over
        // storage of its own and the drive's list is already empty if the work is cut short.
        waiting.swap(Drives.List[size_t(s)].NTFSInfo.UnknownFirstClusterFiles);
        if (stop) continue;  // stopped: the rest are dropped
        for (const TUnknownFirstClusterFile& u : waiting) {
            TFile f;
            TFiles::ClearInfo(f.FileInfo, s);
            f.ParentCluster = u.ParentCluster;
            f.FileInfo.blnFolder = u.blnFolder;
            f.FileInfo.blnDeleted = u.blnDeleted;
            f.FileInfo.intPrognosis = u.intPrognosis;
            f.FileInfo.FirstSector = u.FirstSector;
            f.FileInfo.aSize = f.FileInfo.DefaultSize = u.aSize;
            f.FileInfo.DataStartingSector = u.DataStartingSector;
            f.FileInfo.strName = u.strName;
            f.FileInfo.Atributes = u.Atributes;
            f.FileInfo.FirstClusterInfo = u.FirstClusterInfo;
            f.FileInfo.TimeStamp = u.TimeStamp;
            const int64_t n = PartRecFindMFTNumber(s, u.FirstSector);
            // A number from an anchor is still an inference and is marked so. Without an anchor
            // the file is added all the same, with fcUndeterminedData in place of a number.
            if (n >= 0) {
                f.FileInfo.FirstCluster = n;
                f.FileInfo.FirstClusterInfo = fciUnknown;
            } else {
                f.FileInfo.FirstCluster = fcUndeterminedData;
            }
            SetParentFolder(f);
            bool ramFull = false;
            Files.Add(f.FileInfo, f.ParentCluster, ramFull, false);
            if (ramFull) break;
            ++done;
            if (OnUFCFProgress) OnUFCFProgress(double(done) / double(std::max<int64_t>(1, TotalUFCF)));
            ProcessMessages();
            // Looked at right after ProcessMessages, where a cancel can arrive. The file just
            // added stays; the remaining ones of this and the later sub-drives are dropped.
            if (!IsAnalysing) {
                stop = true;
                break;
            }
        }
        // The number is checked again because the drive list may have changed during
        // ProcessMessages.
        if (!Drives.IsWrongNumber(s)) Drives.List[size_t(s)].NTFSInfo.UnknownFirstClusterFiles.clear();
    }
}

// ---------------------------------------------------------------------------
// End of a sub-drive's analysis

bool TNTFS::PartRecReadSystemRecord(int aDriveNumber, int64_t MFTNumber, const char* Name, std::vector<uint8_t>& Record,
                                    std::string* VolumeName) {
    // Reads a system record from the place its number gives it and accepts it only if the name
    // found there matches. This guards against a wrong MFT start or a record that has been
    // overwritten.
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    // A copy, so that the geometry stays the same through the reads below.
    const TDriveInfo d = Drives.List[size_t(aDriveNumber)];
    const int64_t bps = d.BytesPerSector > 0 ? d.BytesPerSector : 512;
    const int64_t size = d.NTFSInfo.MFTRecordSize;
    // The size must be a whole number of sectors, or size / bps would read less than one record.
    if (size < 256 || size > 65536 || size % bps != 0) return false;
    // Record 6 with 1024 bytes to a record and 512 to a sector lies 12 sectors after the start of
    // the MFT.
    const int64_t sector = d.NTFSInfo.MFTFirstSector + size * MFTNumber / bps;
    std::vector<uint8_t> raw(size_t(size), 0);
    // A record with a sector that did not read is no record to trust.
    if (ReadSectors(d.Drive, uint64_t(d.FirstSector + sector), int(size / bps), raw.data(), int(bps), aDriveNumber) !=
        uint64_t(size))
        return false;
    TFile file;
    bool haveMain = false;
    std::string volumeName;
    if (!AnalyseMFTRecord(raw, 0, aDriveNumber, false, file, haveMain, volumeName, MFTNumber, sector)) return false;
    if (file.FileInfo.strName != Name) return false;
    // Filled in before the last read, so it may hold a name even when the result is false; callers
    // should use it only after true.
    if (VolumeName) *VolumeName = volumeName;
    return ReadRecordAt(d, aDriveNumber, sector, Record);
}

void TNTFS::PartRecReadVolumeName(int aDriveNumber) {
    try {
        // A name that is already known is kept, and the disk is not read.
        if (Drives.IsWrongNumber(aDriveNumber) || !Drives.List[size_t(aDriveNumber)].VolumeName.empty()) return;
        std::vector<uint8_t> record;
        std::string name;
        if (!PartRecReadSystemRecord(aDriveNumber, 3, "$Volume", record, &name)) return;
        while (!name.empty() && (name.back() == '\0' || name.back() == ' ')) name.pop_back();
        if (!name.empty() && !Drives.IsWrongNumber(aDriveNumber)) Drives.List[size_t(aDriveNumber)].VolumeName = name;
    } catch (...) {
        NoteCaughtException("NTFS volume name");
    }
}

void TNTFS::PartRecReadClustersUsage(int aDriveNumber) {
    try {
        // A bitmap that is already there is kept. Here ClustersUsage being empty, not the flag,
        // decides whether to read.
        if (Drives.IsWrongNumber(aDriveNumber) || !Drives.List[size_t(aDriveNumber)].NTFSInfo.ClustersUsage.empty()) return;
        std::vector<uint8_t> record;
        if (!PartRecReadSystemRecord(aDriveNumber, 6, "$Bitmap", record, nullptr)) return;
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        const int64_t spc = std::max<int64_t>(1, d.NTFSInfo.SectorsPerCluster);
        const int64_t clusters = d.SectorsCount > 0 ? d.SectorsCount / spc : 0;
        // The bitmap has one bit for each cluster, so 8000000 clusters need 1000000 bytes, to
        // which 4096 are added as slack. With no sector count to go by, the limit is 64 MB. It
        // keeps a damaged RealSize from asking for a huge buffer.
        const int64_t maxBytes = clusters > 0 ? clusters / 8 + 4096 : (int64_t(64) << 20);
        std::vector<uint8_t> bitmap;
        WalkFileAttributes(aDriveNumber, record, 6, false,
                           [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int) {
                               // True goes on to the next attribute; the first data attribute ends
                               // the walk, whether or not it gave any bytes.
                               if (a.Type != ntfs::atData) return true;
                               if (a.NonResident)
                                   bitmap = ReadNonResident(aDriveNumber, ntfs::DecodeRuns(rec, a), a.RealSize, maxBytes);
                               else
                                   bitmap.assign(rec.begin() + a.ContentOffset, rec.begin() + a.ContentOffset + a.ContentLength);
                               return false;
                           });
        // An empty result leaves both fields untouched, so the flag is set only together with a
        // bitmap.
        if (bitmap.empty() || Drives.IsWrongNumber(aDriveNumber)) return;
        TNTFSInfo& info = Drives.List[size_t(aDriveNumber)].NTFSInfo;
        info.ClustersUsage = std::move(bitmap);
        info.IsClustersUsageFilled = true;
    } catch (...) {
        NoteCaughtException("NTFS cluster usage");
    }
}

void TNTFS::PartRecRemoveDuplicateFolders(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    // A copy, since DeleteParentCluster changes the drive's own groups while the loop runs.
    const TParentClusters groups = Drives.List[size_t(aDriveNumber)].ParentClusters;
    for (size_t g = groups.size(); g-- > 0;) {
        const TParentClusterInfo& group = groups[g];
        if (group.Files.size() > 1) {
            std::vector<int64_t> files = group.Files;
            // Going from the end, an erase shifts only entries that have already been looked at.
            for (size_t j = files.size(); j-- > 0;) {
                if (Files.IsWrongNumber(files[j])) continue;
                const TFileInfo& f = Files.List[size_t(files[j])].FileInfo;
                // Only a folder with an inferred number can go, and only in favour of one marked
                // fciNormal with the same name and deleted state. Two inferred folders of the same
                // name both stay.
                if (!f.blnFolder || f.FirstClusterInfo != fciUnknown) continue;
                bool duplicate = false;
                for (size_t i = 0; i < files.size() && !duplicate; ++i) {
                    if (i == j || Files.IsWrongNumber(files[i])) continue;
                    const TFileInfo& o = Files.List[size_t(files[i])].FileInfo;
                    duplicate = o.blnFolder && o.FirstClusterInfo == fciNormal && o.strName == f.strName &&
                                o.blnDeleted == f.blnDeleted;
                }
                if (duplicate) {
                    Drives.DeleteParentCluster(aDriveNumber, group.Number, files[j]);
                    // Keeps the working copy in step, so that a removed folder is not compared
                    // again.
                    files.erase(files.begin() + std::ptrdiff_t(j));
                }
            }
        }
        ProcessMessages();
        if (!IsAnalysing || Drives.IsWrongNumber(aDriveNumber)) return;
    }
}

void TNTFS::PartRecMarkDuplicateFiles(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    const TParentClusters groups = Drives.List[size_t(aDriveNumber)].ParentClusters;
    for (const TParentClusterInfo& group : groups) {
        if (group.Files.size() > 1) {
            // From the end, so that the earliest live entry is the one that tends to stay: of
            // three live files with one name, the third and the second are marked because of the
            // first, which then finds no live namesake.
            for (size_t j = group.Files.size(); j-- > 0;) {
                if (Files.IsWrongNumber(group.Files[j])) continue;
                // A reference into the file list: the mark is seen at once by later comparisons,
                // and this is what keeps the last live file of a name from being marked too.
                TFileInfo& f = Files.List[size_t(group.Files[j])].FileInfo;
                // Files with aDeepAnalyse set are not marked themselves, but they still count as
                // namesakes for the others.
                if (f.aDeepAnalyse || f.blnDeleted) continue;
                for (size_t i = 0; i < group.Files.size(); ++i) {
                    if (i == j || Files.IsWrongNumber(group.Files[i])) continue;
                    const TFileInfo& o = Files.List[size_t(group.Files[i])].FileInfo;
                    if (!o.blnDeleted && o.strName == f.strName) {
                        f.blnDeleted = true;
                        break;
                    }
                }
            }
        }
        ProcessMessages();
        if (!IsAnalysing || Drives.IsWrongNumber(aDriveNumber)) return;
    }
}

void TNTFS::PartRecEndAnalyse(int aDriveNumber) {
    try {
        // The name and the bitmap are read even when the analysis has been cancelled; only the
        // passes over the files are skipped then.
        PartRecReadVolumeName(aDriveNumber);
        PartRecReadClustersUsage(aDriveNumber);
        if (!IsAnalysing) return;
        // Must come before the marking. Marking sets blnDeleted on one of two live namesakes, and
        // the folder pass, which wants equal deleted states, would then no longer see them as
        // duplicates.
        PartRecRemoveDuplicateFolders(aDriveNumber);
        if (!IsAnalysing) return;
        PartRecMarkDuplicateFiles(aDriveNumber);
    } catch (...) {
        NoteCaughtException("NTFS partition recovery: closing the analysis");
    }
}
