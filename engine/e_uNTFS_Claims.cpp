// NTFS volumes: what the deleted files found on a drive hold of one another's clusters. Both
// records of two deleted files keep their runs, so where they meet is exact; the one written
// later holds the clusters there, and where their times do not tell, each is named for them.
#include <algorithm>

#include "engine/e_uEngineLock.h"
#include "engine/e_uFailures.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uNTFS.h"

namespace {

// Ten microseconds, in days: NTFS keeps times in steps of 100 ns; times this close are one.
constexpr double kTimeStep = 1e-5 / 86400.0;

// When a file's bytes were last written: the later of its creation and its modification (a
// copy keeps its source's modification time but is written when it is made).
double WrittenAt(const TFileInfo& I) { return std::max(I.TimeStamp.dtCreated, I.TimeStamp.dtModified); }

// +1 when A was written later than B, -1 when B was, 0 when their times cannot tell.
int LaterOf(const TFileInfo& A, const TFileInfo& B) {
    const double a = WrittenAt(A), b = WrittenAt(B);
    if (a <= 0 || b <= 0) return 0;
    if (a > b + kTimeStep) return 1;
    if (b > a + kTimeStep) return -1;
    return 0;
}

// A deleted file found in the MFT by its record number, with data of its own.
bool IsDeletedRecordFile(const TFileInfo& I, int Drive) {
    return I.aDriveNumber == Drive && I.blnDeleted && !I.blnFolder && !I.aDeepAnalyse && I.FirstSector < 0 &&
           I.FirstCluster >= 0 && I.aSize > 0;
}

// The runs the analysis kept of the deleted record Record.
std::vector<ntfs::TRun> KeptRuns(const TNTFSInfo& Info, int64_t Record) {
    std::vector<ntfs::TRun> runs;
    const auto& kept = Info.DeletedRuns;
    auto it = std::lower_bound(kept.begin(), kept.end(), Record,
                               [](const TNTFSInfo::TDeletedRun& r, int64_t n) { return r.Record < n; });
    for (; it != kept.end() && it->Record == Record; ++it) runs.push_back(it->Run);
    return runs;
}

}  // namespace

bool TNTFS::KeepDeletedClaims(int aDriveNumber, bool CanReadRecords) {
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    {
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        const TDeletedClaims& k = deletedClaims_;
        if (k.Valid && k.Drive == aDriveNumber && k.Source == d.Drive && k.FirstSector == d.FirstSector &&
            k.FileCount == Files.Count())
            return true;
        if (!d.NTFSInfo.DeletedRunsKnown && !CanReadRecords) return false;
    }
    TDeletedClaims fresh;
    fresh.Drive = aDriveNumber;
    fresh.Source = Drives.List[size_t(aDriveNumber)].Drive;
    fresh.FirstSector = Drives.List[size_t(aDriveNumber)].FirstSector;
    fresh.FileCount = Files.Count();
    std::vector<uint8_t> record;
    for (size_t f = 0; f < Files.List.size(); ++f) {
        if (Drives.IsWrongNumber(aDriveNumber)) return false;
        const TFileInfo& i = Files.List[f].FileInfo;
        if (!IsDeletedRecordFile(i, aDriveNumber)) continue;
        const int64_t number = i.FirstCluster;
        std::vector<ntfs::TRun> runs;
        const TNTFSInfo& info = Drives.List[size_t(aDriveNumber)].NTFSInfo;
        if (info.DeletedRunsKnown) {
            runs = KeptRuns(info, number);
        } else {
            // Runs not found by an analysis (one read from an analysis file): from the record.
            if (!ReadMFTRecordNear(aDriveNumber, number, record)) continue;
            WalkFileAttributes(aDriveNumber, record, number, false,
                               [&](const std::vector<uint8_t>& rec, const ntfs::TAttribute& a, int) {
                                   if (a.Type == ntfs::atData && IsUnnamedDataName(a.Name) && a.NonResident) {
                                       const std::vector<ntfs::TRun> piece = ntfs::DecodeRuns(rec, a);
                                       runs.insert(runs.end(), piece.begin(), piece.end());
                                   }
                                   return true;
                               });
            runs = ntfs::MergeRuns(std::move(runs));
        }
        for (const ntfs::TRun& r : runs)
            if (r.Lcn >= 0 && r.Length > 0) fresh.Claims.push_back({r.Lcn, r.Lcn + r.Length - 1, int(f)});
    }
    std::sort(fresh.Claims.begin(), fresh.Claims.end(),
              [](const TDeletedClaims::TClaim& a, const TDeletedClaims::TClaim& b) { return a.First < b.First; });
    fresh.Reach.resize(fresh.Claims.size());
    int64_t reach = -1;
    for (size_t k = 0; k < fresh.Claims.size(); ++k) fresh.Reach[k] = reach = std::max(reach, fresh.Claims[k].Last);
    fresh.Valid = true;
    deletedClaims_ = std::move(fresh);
    return true;
}

TNTFS::TDeletedTakers TNTFS::DeletedTakers(int aDriveNumber, const TFileInfo& aFile, const std::vector<ntfs::TRun>& Runs,
                                           bool CanReadRecords) {
    TDeletedTakers t;
    if (!IsDeletedRecordFile(aFile, aDriveNumber) || !KeepDeletedClaims(aDriveNumber, CanReadRecords)) return t;
    const TDeletedClaims& k = deletedClaims_;
    if (k.Claims.empty()) return t;
    struct TPiece {
        ntfs::TRun Run;
        int File = -1;
        bool Lost = false;
    };
    std::vector<TPiece> pieces;
    for (const ntfs::TRun& r : Runs) {
        if (r.Lcn < 0 || r.Length <= 0) continue;
        const int64_t a = r.Lcn, b = r.Lcn + r.Length - 1;
        // The claims that meet [a, b]: those that begin by b, looked back at while any
        // before them reaches a (a bounded look).
        size_t at = size_t(std::upper_bound(k.Claims.begin(), k.Claims.end(), b,
                                            [](int64_t c, const TDeletedClaims::TClaim& x) { return c < x.First; }) -
                           k.Claims.begin());
        for (int steps = 0; at > 0 && steps < 4096; ++steps) {
            --at;
            if (k.Reach[at] < a) break;
            const TDeletedClaims::TClaim& c = k.Claims[at];
            if (c.Last < a || Files.IsWrongNumber(c.File)) continue;
            const TFileInfo& o = Files.List[size_t(c.File)].FileInfo;
            if (o.FirstCluster == aFile.FirstCluster) continue;  // its own record
            const int later = LaterOf(o, aFile);
            if (later < 0) continue;
            const int64_t from = std::max(a, c.First), to = std::min(b, c.Last);
            pieces.push_back({{r.Vcn + (from - r.Lcn), from, to - from + 1}, c.File, later > 0});
        }
    }
    if (pieces.empty()) return t;
    std::stable_sort(pieces.begin(), pieces.end(), [](const TPiece& x, const TPiece& y) { return x.Run.Vcn < y.Run.Vcn; });
    std::vector<ntfs::TRun> lost, shared;
    std::vector<int> lostBy;
    int sharedWith = -1;
    for (const TPiece& p : pieces) {
        if (p.Lost) {
            lost.push_back(p.Run);
            lostBy.push_back(p.File);
        } else {
            shared.push_back(p.Run);
            if (sharedWith < 0) sharedWith = p.File;
        }
    }
    // Where two later ones hold a cluster, the first named keeps it in the account.
    t.Lost = ntfs::MergeRuns(lost);
    for (const ntfs::TRun& r : t.Lost) {
        size_t m = 0;
        while (m + 1 < lost.size() && !(lost[m].Vcn <= r.Vcn && r.Vcn < lost[m].Vcn + lost[m].Length)) ++m;
        t.LostTo.push_back("the deleted file " + Files.PathOf(lostBy[m]));
    }
    t.Shared = ntfs::RunsWithout(ntfs::MergeRuns(shared), t.Lost);
    if (!t.Shared.empty() && sharedWith >= 0) t.SharedWith = "the deleted file " + Files.PathOf(sharedWith);
    return t;
}

void TNTFS::JudgeDeletedPrognoses(int aDriveNumber) {
    try {
        if (Drives.IsWrongNumber(aDriveNumber) || !KeepDeletedClaims(aDriveNumber, false)) return;
        for (size_t f = 0; f < Files.List.size() && !Drives.IsWrongNumber(aDriveNumber); ++f) {
            const TFileInfo& i = Files.List[f].FileInfo;
            if (!IsDeletedRecordFile(i, aDriveNumber) || i.intPrognosis == 0) continue;
            const std::vector<ntfs::TRun> runs = KeptRuns(Drives.List[size_t(aDriveNumber)].NTFSInfo, i.FirstCluster);
            if (runs.empty()) continue;
            const TDeletedTakers t = DeletedTakers(aDriveNumber, i, runs, false);
            if (t.Lost.empty() && t.Shared.empty()) continue;
            int64_t firstVcn = -1;
            for (const ntfs::TRun& r : runs)
                if (r.Lcn >= 0) {
                    firstVcn = r.Vcn;
                    break;
                }
            TFileInfo& now = Files.List[f].FileInfo;
            // Its first cluster a later deleted file's: lost. Another one, or one held as well
            // by a deleted file whose times do not tell: poor at best (a type whose start is
            // read when shown is judged then).
            if (!t.Lost.empty() && t.Lost.front().Vcn <= firstVcn) now.intPrognosis = 0;
            else if (now.intPrognosis != 3) now.intPrognosis = std::min(now.intPrognosis, 1);
        }
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("NTFS prognosis of deleted files");
    }
}
