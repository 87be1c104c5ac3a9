// FAT volumes: what a deleted file's clusters are. Its own, taken by a chain in use, held by
// a deleted file whose bytes show it there (or a deleted folder whose entries lie there), or
// shared with a deleted file whose run meets its own where the bytes cannot tell which holds
// them; which clusters the deleted entries claim; and the narrowing of a deleted FAT32
// file's candidate first clusters by the places where other found entries begin.
#include <algorithm>

#include "engine/e_uEngineLock.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFAT.h"
#include "engine/e_uGeneral.h"

using namespace fatdetail;

namespace {

// How often a long walk over the in-memory table lets pending messages be handled.
constexpr uint64_t kPumpEvery = 256;
// Two seconds: the step of the times a FAT entry holds.
constexpr double kTimeStep = 2.0 / 86400.0;
// The judgements kept for the reads of files in chunks.
constexpr size_t kJudgedKept = 4;
// Stretches a note names at most.
constexpr size_t kNamedStretches = 8;

bool TestBit(const std::vector<uint64_t>& Bits, uint64_t C) {
    return size_t(C >> 6) < Bits.size() && (Bits[C >> 6] >> (C & 63)) & 1;
}
void SetBit(std::vector<uint64_t>& Bits, uint64_t C) {
    if (size_t(C >> 6) < Bits.size()) Bits[C >> 6] |= uint64_t(1) << (C & 63);
}

// When a file's bytes were last written: the later of its creation and its modification (a
// copy keeps its source's modification time but is written when it is made).
double WrittenAt(const TFileInfo& I) { return std::max(I.TimeStamp.dtCreated, I.TimeStamp.dtModified); }

// +1 when A was written later than B, -1 when B was, 0 when their times cannot tell (the
// same step of two seconds, or not known). Times of one volume fall on its steps alike: a
// step apart, the later one was written later.
int LaterOf(const TFileInfo& A, const TFileInfo& B) {
    const double a = WrittenAt(A), b = WrittenAt(B);
    if (a <= 0 || b <= 0) return 0;
    if (a > b + kTimeStep / 2) return 1;
    if (b > a + kTimeStep / 2) return -1;
    return 0;
}

// The same found entry, also in a copy whose first cluster was told from its candidates
// (they keep its low word).
bool SameEntry(const TFileInfo& A, const TFileInfo& B) {
    return A.aDriveNumber == B.aDriveNumber && A.blnDeleted == B.blnDeleted && A.blnFolder == B.blnFolder &&
           A.aDeepAnalyse == B.aDeepAnalyse && A.aSize == B.aSize && A.strName == B.strName &&
           A.TimeStamp.dtCreated == B.TimeStamp.dtCreated && A.TimeStamp.dtModified == B.TimeStamp.dtModified &&
           (A.FirstCluster & 0xFFFF) == (B.FirstCluster & 0xFFFF);
}

// A deleted FAT32 file whose stored first cluster fits in 16 bits, on a volume where its data
// may begin 65,536 clusters further on, and whose candidates were not sought yet: where it
// begins is not known.
bool LowOnly(const TFileInfo& I, const TDriveInfo& D) {
    return D.DriveSystem == dsFAT32 && I.blnDeleted && !I.blnFolder && !I.FirstClustersChanged && I.FirstCluster >= 2 &&
           I.FirstCluster <= 0xFFFF && I.FirstCluster + 65536 <= TFAT::ClusterBound(D) + 2;
}

// "clusters 12-15, 20" of stretches.
std::string StretchesText(const std::vector<TFAT::TDeletedClusters::TShared>& S) {
    std::string t;
    uint64_t count = 0;
    for (size_t k = 0; k < S.size(); ++k) {
        count += uint64_t(S[k].Last - S[k].First) + 1;
        if (k < kNamedStretches)
            t += (t.empty() ? "" : ", ") + std::to_string(S[k].First) +
                 (S[k].Last > S[k].First ? "-" + std::to_string(S[k].Last) : std::string());
        else if (k == kNamedStretches)
            t += ", ...";
    }
    return (count > 1 ? "clusters " : "cluster ") + t;
}

}  // namespace

// ---------------------------------------------------------------------------
// The claims of the deleted entries

void TFAT::BuildClaims(int aDriveNumber) {
    TOwners& o = owners_;
    if (Drives.IsWrongNumber(aDriveNumber) || !o.Valid) return;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const auto& t = d.FATInfo.FATTable;
    const uint32_t n = uint32_t(std::min<size_t>(t.size(), 0xFFFFFFF0u));
    const int64_t s = int64_t(std::max(0, d.FATInfo.SectorsPerCluster)) * d.BytesPerSector;
    const int64_t bound = ClusterBound(d);
    if (n < 3 || s <= 0 || bound <= 0) return;
    // The last cluster a run goes to before it goes round to cluster 2.
    const uint32_t last = uint32_t(std::min<int64_t>(int64_t(n) - 1, bound + 1));
    const size_t words = (size_t(n) + 63) / 64;
    const bool high = d.DriveSystem == dsFAT32 && bound + 2 >= 65536 + 2;
    if (high) o.ExactStarts.assign(words, 0);
    // The walks take at most a few times the table's size over all runs.
    int64_t budget = 8 * int64_t(n) + 4096;
    auto& claims = o.Claims;
    for (size_t k = 0; k < Files.List.size(); ++k) {
        const TFile& f = Files.List[k];
        const TFileInfo& i = f.FileInfo;
        if (i.aDriveNumber != aDriveNumber || !i.blnDeleted || i.aDeepAnalyse || i.FirstCluster < 2 ||
            i.FirstCluster > last || IsFreedEntry(aDriveNumber, uint32_t(i.FirstCluster)))
            continue;
        const uint32_t first = uint32_t(i.FirstCluster);
        if (high && !i.blnFolder && first > 0xFFFF && !i.FirstClustersChanged) o.HighWordsKept = true;
        if (i.blnFolder) {
            // A deleted folder whose entries the analysis listed: they lie at its first cluster.
            const std::vector<int64_t>* held = Drives.FindParentClusterFiles(aDriveNumber, first);
            if (!held || held->empty() || TestBit(o.Used, first)) continue;
            claims.push_back({first, first, int(k), first});
            if (high) SetBit(o.ExactStarts, first);
            continue;
        }
        // Its first cluster taken, it lies nowhere; a size the volume cannot hold is a damaged
        // entry, whose data is never read.
        if (i.aSize <= 0 || i.aSize / s >= bound || TestBit(o.Used, first)) continue;
        if (high) {
            if (LowOnly(i, d)) o.LowStarts[first].push_back(int(k));
            else if (!i.FirstClustersChanged || i.FirstClusters.size() <= 1) SetBit(o.ExactStarts, first);
        }
        // Its run, as the reading takes it: through the free clusters after its first, around
        // the chains in use that were there first, up to one that took it.
        const int64_t want = std::min<int64_t>((i.aSize + s - 1) / s, bound);
        claims.push_back({first, first, int(k), first});
        uint32_t c = first;
        for (int64_t got = 1; got < want && budget > 0; ++got) {
            int64_t x = c;
            bool found = false;
            for (int64_t steps = 0; steps <= bound && budget > 0; ++steps, --budget) {
                if (++x > last) x = 2;
                if (x == first) break;
                const uint32_t v = t[size_t(x)];
                if (v == 0) {
                    found = true;
                    break;
                }
                if (v == kUnknownEntry) break;  // what follows cannot be told
                if (TestBit(o.Used, uint32_t(x)) && TakenFrom(i, uint32_t(x))) break;
            }
            if (!found) break;
            if (uint32_t(x) == claims.back().Last + 1) ++claims.back().Last;
            else claims.push_back({uint32_t(x), uint32_t(x), int(k), first});
            c = uint32_t(x);
        }
    }
    if (claims.empty()) return;
    std::sort(claims.begin(), claims.end(), [](const TOwners::TClaim& a, const TOwners::TClaim& b) { return a.First < b.First; });
    o.Reach.resize(claims.size());
    o.Claimed.assign(words, 0);
    o.ClaimedTwice.assign(words, 0);
    uint32_t reach = 0;
    for (size_t k = 0; k < claims.size(); ++k) {
        reach = std::max(reach, claims[k].Last);
        o.Reach[k] = reach;
        for (uint64_t c = claims[k].First; c <= claims[k].Last; ++c) {
            if (TestBit(o.Claimed, c)) SetBit(o.ClaimedTwice, c);
            else SetBit(o.Claimed, c);
        }
    }
}

int TFAT::StartShows(const TFileInfo& Info, uint32_t Start, bool CanReadSectors) {
    std::vector<int16_t> sig;
    if (!CanReadSectors || !FindSignature(Info.strName, sig)) return 0;
    std::vector<uint8_t> sector;
    TFailureReport reads;
    TFailureScope scope(reads);
    if (!ReadFirstSectorOfCluster(Info.aDriveNumber, Start, sector) || !reads.Empty()) return 0;
    return SignatureMatches(sig, sector.data(), sector.size()) ? 1 : -1;
}

bool TFAT::ClaimStands(int File, uint32_t Anchor, bool CanReadSectors) {
    if (Files.IsWrongNumber(File)) return false;
    const TFileInfo& l = Files.List[size_t(File)].FileInfo;
    // Its first cluster was told from its candidates since: the claim followed is not its own.
    if (l.FirstCluster != int64_t(Anchor)) return false;
    if (Drives.IsWrongNumber(l.aDriveNumber) || !LowOnly(l, Drives.List[size_t(l.aDriveNumber)])) return true;
    if (const auto it = owners_.Resolved.find(File); it != owners_.Resolved.end())
        return it->second == 0 || it->second == int64_t(Anchor);
    // Where an entry that fits in 16 bits begins is known once its candidates are sought.
    if (!CanReadSectors) return false;
    TFileInfo copy = l;
    copy.Thumbnail = TThumbnail{};
    const uint64_t generation = owners_.Generation;
    const int count = owners_.FileCount;
    ChangeFileFirstCluster(copy);
    const int64_t start = copy.FirstClusters.size() == 1 ? copy.FirstClusters.front()
                          : copy.FirstClusters.empty() ? int64_t(Anchor)
                                                       : 0;
    if (owners_.Valid && owners_.Generation == generation && owners_.FileCount == count) owners_.Resolved[File] = start;
    return start == 0 || start == int64_t(Anchor);
}

int TFAT::StartShownOf(int File, uint32_t Anchor) {
    if (const auto known = owners_.StartShown.find(File); known != owners_.StartShown.end()) return known->second;
    if (Files.IsWrongNumber(File)) return 0;
    TFileInfo info = Files.List[size_t(File)].FileInfo;
    info.Thumbnail = TThumbnail{};
    const uint64_t generation = owners_.Generation;
    const int count = owners_.FileCount;
    const int shown = StartShows(info, Anchor, true);
    if (owners_.Valid && owners_.Generation == generation && owners_.FileCount == count) owners_.StartShown[File] = shown;
    return shown;
}

bool TFAT::RunEndsBefore(int File, uint32_t Anchor, uint32_t Cluster, const TFileInfo& Except) {
    if (Cluster <= Anchor) return false;  // a run gone round the volume's end: not told
    std::vector<std::pair<int, uint32_t>> starts;
    {
        const auto& claims = owners_.Claims;
        auto it = std::upper_bound(claims.begin(), claims.end(), Anchor,
                                   [](uint32_t c, const TOwners::TClaim& a) { return c < a.First; });
        for (int steps = 0; it != claims.end() && it->First <= Cluster && steps < 64; ++it, ++steps)
            if (it->First == it->Anchor && it->File != File) starts.emplace_back(it->File, it->Anchor);
    }
    for (const auto& [file, anchor] : starts) {
        if (Files.IsWrongNumber(file)) continue;
        TFileInfo info = Files.List[size_t(file)].FileInfo;
        info.Thumbnail = TThumbnail{};
        if (!SameEntry(info, Except) && StartShownOf(file, anchor) > 0) return true;
    }
    return false;
}

TFAT::TClaimVerdict TFAT::ClaimAt(const TFileInfo& Self, uint32_t First, uint32_t Cluster, bool CanReadSectors) {
    TClaimVerdict v;
    if (!TestBit(owners_.Claimed, Cluster)) return v;
    // The claims that hold the cluster (a bounded look back past those that end before it).
    std::vector<std::pair<int, uint32_t>> who;
    {
        const auto& claims = owners_.Claims;
        size_t k = size_t(std::upper_bound(claims.begin(), claims.end(), Cluster,
                                           [](uint32_t c, const TOwners::TClaim& a) { return c < a.First; }) -
                          claims.begin());
        for (int steps = 0; k > 0 && steps < 4096; ++steps) {
            --k;
            if (owners_.Reach[k] < Cluster) break;
            if (claims[k].Last >= Cluster) who.emplace_back(claims[k].File, claims[k].Anchor);
        }
    }
    // A FAT32 entry that kept only the low word of its first cluster may begin elsewhere: its
    // first sector tells nothing of it unless its candidates give no other place.
    const auto selfElsewhere = [&] {
        if (Drives.IsWrongNumber(Self.aDriveNumber) || !LowOnly(Self, Drives.List[size_t(Self.aDriveNumber)])) return false;
        TFileInfo copy = Self;
        copy.Thumbnail = TThumbnail{};
        ChangeFileFirstCluster(copy);
        return std::any_of(copy.FirstClusters.begin(), copy.FirstClusters.end(), [&](int64_t c) { return c != int64_t(First); });
    };
    // What the judged file's first sector shows, read once when it matters.
    int selfRead = 2;
    const auto selfShows = [&] {
        if (selfRead == 2) selfRead = StartShows(Self, First, CanReadSectors);
        return selfRead;
    };
    for (const auto& [file, anchor] : who) {
        if (Files.IsWrongNumber(file)) continue;
        TFileInfo other = Files.List[size_t(file)].FileInfo;
        other.Thumbnail = TThumbnail{};
        if (SameEntry(other, Self)) continue;
        if (other.blnFolder) {
            // The entries of a deleted folder lie there: none of a file's data.
            v = {TClaimVerdict::Lost, file, TDeletedClusters::THow::Later};
            return v;
        }
        // Seeking where the other begins lets messages be handled: the list may have changed.
        if (!ClaimStands(file, anchor, CanReadSectors) || Files.IsWrongNumber(file) ||
            !SameEntry(Files.List[size_t(file)].FileInfo, other))
            continue;
        // Where two deleted files' runs meet, only a first cluster is known of either: the
        // rest of a run is where reading it goes, a guess. Their times cannot tell which
        // wrote over the other (the later one may have gone round the earlier one while it
        // was in use, both deleted after), so the bytes alone decide: a first cluster that
        // does not begin as its kind does is not that file's; one that does holds the
        // cluster against a run that only goes on there. Where the bytes cannot tell, the
        // cluster is shared: each file is read through it, and named for it.
        const bool otherStart = Cluster == anchor, selfStart = Cluster == First;
        using THow = TDeletedClusters::THow;
        // The other's first cluster not its own, nothing of its run is; its run ends where a
        // third deleted file begins as its kind does, on its way to the cluster.
        const int otherShows = CanReadSectors ? StartShownOf(file, anchor) : 0;
        if (otherShows < 0 || (!otherStart && CanReadSectors && RunEndsBefore(file, anchor, Cluster, Self))) continue;
        if (selfStart && selfShows() < 0 && !selfElsewhere()) return {TClaimVerdict::Lost, file, THow::NotItsStart};
        if (otherStart != selfStart) {
            if (otherStart && otherShows > 0) return {TClaimVerdict::Lost, file, THow::Begins};
            if (selfStart && selfShows() > 0) continue;
        } else if (!selfStart) {
            // Both runs only go on there: one that came through the other's start, which
            // begins as its kind does, ended there.
            if (anchor < First && First < Cluster && selfShows() > 0) continue;
            if (First < anchor && anchor < Cluster && otherShows > 0) return {TClaimVerdict::Lost, file, THow::Begins};
        }
        if (v.Is == TClaimVerdict::Own) v = {TClaimVerdict::Shared, file, THow::Later, {}};
        v.With.push_back(file);
    }
    return v;
}

// ---------------------------------------------------------------------------
// One judgement of a deleted file's clusters

uint32_t TFAT::TakenBetween(const TFileInfo& FileInfo, uint32_t From, uint32_t To, uint32_t* Around) {
    if (Around) *Around = 0;
    if (Drives.IsWrongNumber(FileInfo.aDriveNumber)) return 0;
    const int64_t n = ClusterBound(Drives.List[size_t(FileInfo.aDriveNumber)]);
    int64_t c = From;
    for (int64_t steps = 0; steps <= n + 2; ++steps) {
        if (++c > n + 2) c = 2;
        if (TakenFrom(FileInfo, uint32_t(c))) return uint32_t(c);
        if (c == int64_t(To)) break;
        if (Around && *Around == 0 && TestBit(owners_.Used, uint32_t(c))) *Around = uint32_t(c);
    }
    return 0;
}

TFAT::TDeletedClusters TFAT::JudgeDeletedClusters(const TFileInfo& FileInfo, uint32_t First, bool CanReadSectors) {
    TDeletedClusters r;
    const int drive = FileInfo.aDriveNumber;
    if (Drives.IsWrongNumber(drive) || First < 2 || FileInfo.aSize <= 0) return r;
    const int64_t s = int64_t(std::max(0, Drives.List[size_t(drive)].FATInfo.SectorsPerCluster)) *
                      Drives.List[size_t(drive)].BytesPerSector;
    if (s <= 0) return r;
    KeepOwners(drive);
    // A file read in chunks is judged once.
    const std::string source = Drives.List[size_t(drive)].Drive;
    const auto same = [&](const TJudged& j) {
        return j.Generation == owners_.Generation && j.FileCount == owners_.FileCount && j.Drive == drive &&
               j.Source == source && j.FirstSector == owners_.FirstSector && j.Name == FileInfo.strName && j.Size == FileInfo.aSize &&
               j.Stored == FileInfo.FirstCluster && j.Created == FileInfo.TimeStamp.dtCreated &&
               j.Modified == FileInfo.TimeStamp.dtModified && j.First == First && j.CanReadSectors == CanReadSectors;
    };
    for (const TJudged& j : judged_)
        if (same(j)) return j.Judged;
    const uint64_t generation = owners_.Generation;
    const int count = owners_.FileCount;

    // The index of each shared stretch's first cluster in the file.
    std::vector<int64_t> sharedAt;
    const auto lostTo = [&](const TClaimVerdict& v, uint32_t At) {
        r.TakenAt = At;
        r.ByDeleted = true;
        r.How = v.How;
        const bool folder = !Files.IsWrongNumber(v.By) && Files.List[size_t(v.By)].FileInfo.blnFolder;
        r.TakenBy = std::string(folder ? "the deleted folder " : "the deleted file ") + Files.PathOf(v.By);
    };
    // True when the cluster is lost to another deleted entry; a shared one is noted.
    const auto claimed = [&](uint32_t Cluster, int64_t Index) {
        const TClaimVerdict v = ClaimAt(FileInfo, First, Cluster, CanReadSectors);
        if (v.Is == TClaimVerdict::Lost) {
            lostTo(v, Cluster);
            return true;
        }
        for (const int by : v.With) {
            const std::string with =
                Files.IsWrongNumber(by) ? std::string("another deleted file") : "the deleted file " + Files.PathOf(by);
            // The stretch with the same file that ends just before it goes on (among the last few).
            const auto go = std::find_if(r.Shared.rbegin(), r.Shared.rbegin() + std::min<ptrdiff_t>(ptrdiff_t(r.Shared.size()), 8),
                                         [&](const TDeletedClusters::TShared& x) { return x.Last + 1 == Cluster && x.With == with; });
            if (go != r.Shared.rbegin() + std::min<ptrdiff_t>(ptrdiff_t(r.Shared.size()), 8)) {
                ++go->Last;
            } else {
                r.Shared.push_back({Cluster, Cluster, with});
                sharedAt.push_back(Index);
            }
        }
        return false;
    };

    if (TestBit(owners_.Used, First)) {
        r.TakenAt = First;
        r.TakenBy = UserOf(drive, First);
    } else if (!claimed(First, 0)) {
        const int64_t n = (FileInfo.aSize + s - 1) / s;
        // The first chain in use the file was read around, and the index of its cluster after it.
        uint32_t aroundAt = 0;
        int64_t aroundOwn = -1;
        uint32_t c = First;
        for (r.Own = 1; r.Own < n; ++r.Own) {
            bool unknown = false;
            const uint32_t next = NextReadCluster(drive, c, true, &unknown);
            if (unknown || next == 0 || Drives.IsWrongNumber(drive)) break;
            KeepOwners(drive);
            uint32_t around = 0;
            if (const uint32_t taken = TakenBetween(FileInfo, c, next, &around); taken != 0) {
                r.TakenAt = taken;
                r.TakenBy = UserOf(drive, taken);
                break;
            }
            if (around != 0 && aroundAt == 0) {
                aroundAt = around;
                aroundOwn = r.Own;
            }
            if (next == First) break;
            if (claimed(next, r.Own)) break;
            c = next;
        }
        // Read around a file in use whose times say it was there first: where what lies past
        // it is a chain in use's or was never written (the first sector of the last cluster
        // read is all zeros), the times lie: the file in use took the deleted file's
        // clusters, which ends where it begins. A deleted file met past it tells nothing of
        // the file in use (the deleted file may have gone round it into the other's clusters).
        if (aroundAt != 0 && !Drives.IsWrongNumber(drive)) {
            bool lie = r.TakenAt != 0 && !r.ByDeleted;
            if (!lie && CanReadSectors) {
                std::vector<uint8_t> sector;
                TFailureReport reads;
                TFailureScope scope(reads);
                lie = ReadFirstSectorOfCluster(drive, c, sector) && reads.Empty() &&
                      std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0; });
            }
            if (lie && !Drives.IsWrongNumber(drive)) {
                KeepOwners(drive);
                r.Own = aroundOwn;
                r.TakenAt = aroundAt;
                r.TakenBy = UserOf(drive, aroundAt);
                r.ByDeleted = false;
                r.How = TDeletedClusters::THow::Later;
                r.AroundFailed = true;
                while (!sharedAt.empty() && sharedAt.back() >= aroundOwn) {
                    sharedAt.pop_back();
                    r.Shared.pop_back();
                }
            }
        }
    }
    if (owners_.Valid && owners_.Generation == generation && owners_.FileCount == count) {
        TJudged j;
        j.Generation = generation;
        j.FileCount = count;
        j.Drive = drive;
        j.Source = source;
        j.FirstSector = owners_.FirstSector;
        j.Name = FileInfo.strName;
        j.Size = FileInfo.aSize;
        j.Stored = FileInfo.FirstCluster;
        j.Created = FileInfo.TimeStamp.dtCreated;
        j.Modified = FileInfo.TimeStamp.dtModified;
        j.First = First;
        j.CanReadSectors = CanReadSectors;
        j.Judged = r;
        judged_.push_front(std::move(j));
        if (judged_.size() > kJudgedKept) judged_.pop_back();
    }
    return r;
}

std::string TFAT::TakenText(const TDeletedClusters& J, const std::string& Name, int64_t Size, int64_t ClusterBytes) {
    if (J.TakenAt == 0) return {};
    using THow = TDeletedClusters::THow;
    const std::string at = std::to_string(J.TakenAt);
    const bool folder = J.ByDeleted && J.TakenBy.rfind("the deleted folder ", 0) == 0;
    if (J.Own == 0) {
        if (folder)
            return "the first cluster of the deleted " + Name + " (" + at + ") holds the entries of " + J.TakenBy +
                   ": the deleted file's data was written over, and none of it can be told";
        if (J.ByDeleted && J.How == THow::NotItsStart)
            return "the first cluster of the deleted " + Name + " (" + at + ") does not begin as its kind does and lies in the run of " +
                   J.TakenBy + ": the deleted file was written over by " + J.TakenBy + ", and none of its data can be told";
        return "the first cluster of the deleted " + Name + " (" + at + ") is in use by " + J.TakenBy +
               ": the deleted file's data was written over, and none of it can be told";
    }
    const std::string after =
        " after " + std::to_string(std::min(Size, J.Own * ClusterBytes)) + " of its " + std::to_string(Size) + " bytes";
    if (J.AroundFailed)
        return "cluster " + at + " of the deleted " + Name + " is in use by " + J.TakenBy +
               ", whose times say it was there before the deleted file was made; but what lies past it is not the "
               "deleted file's (never written, or another file's): the deleted file's data was written over by " +
               J.TakenBy + after;
    if (folder)
        return "cluster " + at + " of the deleted " + Name + " holds the entries of " + J.TakenBy +
               ": the deleted file's data was written over" + after;
    if (J.ByDeleted && J.How == THow::Begins)
        return "cluster " + at + " of the deleted " + Name + " is where " + J.TakenBy +
               " begins, as its kind begins: the deleted file goes on elsewhere, or was written over by " + J.TakenBy +
               " there; its data ends" + after;
    return "cluster " + at + " of the deleted " + Name + " is in use by " + J.TakenBy +
           ": the deleted file's data was written over" + after;
}

std::string TFAT::SharedText(const TDeletedClusters& J, const std::string& Name) {
    if (J.Shared.empty()) return {};
    // Each file the stretches are shared with, in the order met, with its stretches.
    std::vector<std::pair<std::string, std::vector<TDeletedClusters::TShared>>> with;
    for (const TDeletedClusters::TShared& x : J.Shared) {
        auto it = std::find_if(with.begin(), with.end(), [&](const auto& w) { return w.first == x.With; });
        if (it == with.end()) it = with.insert(with.end(), {x.With, {}});
        it->second.push_back(x);
    }
    std::string t;
    for (size_t k = 0; k < with.size() && k < kNamedStretches; ++k) {
        const std::string stretches = StretchesText(with[k].second);
        const bool many = stretches.rfind("clusters ", 0) == 0;
        t += k == 0 ? stretches + " of the deleted " + Name + (many ? " are" : " is") + " in the run of " + with[k].first + " too"
                    : (k + 1 == with.size() ? ", and " : ", ") + stretches + " in the run of " + with[k].first;
    }
    if (with.size() > kNamedStretches) t += ", and others";
    return t + (with.size() == 1 ? ": one of the two was written over there and holds the other's bytes"
                                 : ": at each, one of the two was written over and holds the other's bytes") +
           ", and the bytes cannot tell which (the deleted file is given as it stands there)";
}

void TFAT::JudgeDeletedPrognoses(int aDriveNumber) {
    try {
        for (size_t k = 0; k < Files.List.size() && !Drives.IsWrongNumber(aDriveNumber); ++k) {
            TFileInfo& fi = Files.List[k].FileInfo;
            if (fi.aDriveNumber != aDriveNumber || !fi.blnDeleted || fi.blnFolder || fi.aDeepAnalyse || fi.aSize <= 0 ||
                fi.intPrognosis == 0)
                continue;
            // A file whose clusters the table gives free, one after another, and that no other
            // deleted file's run holds, met nothing: the judgement is asked for only when not.
            const uint32_t first = uint32_t(uint64_t(fi.FirstCluster) & 0xFFFFFFFFu);
            KeepOwners(aDriveNumber);
            {
                const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
                const auto& t = d.FATInfo.FATTable;
                const int64_t s = int64_t(std::max(0, d.FATInfo.SectorsPerCluster)) * d.BytesPerSector;
                if (s <= 0 || first < 2) continue;
                const int64_t end = std::min<int64_t>(int64_t(first) + (fi.aSize + s - 1) / s, int64_t(t.size()));
                bool free = int64_t(first) < int64_t(t.size());
                for (int64_t c = first; free && c < end; ++c)
                    free = t[size_t(c)] == 0 && !TestBit(owners_.ClaimedTwice, uint64_t(c));
                if (free) continue;
            }
            // Read only for what the table cannot tell: where a deleted file that another's
            // run meets begins (one sector of each place its first cluster may be), and the
            // last cluster a file read around a file in use reaches.
            const TFileInfo copy = Files.List[k].FileInfo;
            const TDeletedClusters j = JudgeDeletedClusters(copy, first, true);
            if (Files.IsWrongNumber(int64_t(k)) || !SameEntry(Files.List[k].FileInfo, copy)) continue;
            TFileInfo& now = Files.List[k].FileInfo;
            // One still 3 whose later clusters were taken is judged again when its first
            // sector is read.
            if (j.TakenAt != 0 && j.Own == 0) now.intPrognosis = 0;
            else if ((j.TakenAt != 0 || !j.Shared.empty()) && now.intPrognosis != 3)
                now.intPrognosis = std::min(now.intPrognosis, 1);
            if (k % kPumpEvery == 0) ProcessMessages();
        }
    } catch (...) {
        NoteCaughtException("FAT prognosis of deleted files");
    }
}

// ---------------------------------------------------------------------------
// Candidate first clusters narrowed by the other found entries

void TFAT::NarrowCandidates(const TFileInfo& FileInfo, std::vector<int64_t>& Candidates) {
    if (Candidates.size() < 2 || Drives.IsWrongNumber(FileInfo.aDriveNumber)) return;
    const int drive = FileInfo.aDriveNumber;
    KeepOwners(drive);
    // Drops the candidates Where gives while another one is left.
    const auto drop = [&](const auto& Where) {
        std::vector<int64_t> kept;
        for (const int64_t c : Candidates)
            if (!Where(c)) kept.push_back(c);
        if (!kept.empty()) Candidates.swap(kept);
    };
    // A place where a deleted file whose entry keeps its high word, or a deleted folder,
    // begins is that one's start, no other file's.
    const std::vector<uint64_t> exact = owners_.ExactStarts;
    drop([&](int64_t c) { return TestBit(exact, uint64_t(c)); });
    if (Candidates.size() < 2) return;
    // Deleted files of the same low word on a volume whose system clears the high words of
    // the files it deletes: the one written first began there (files are written onwards
    // from where the last one ended); one written later, whose entry lost its high word,
    // begins at its one other place that fits. Where high words are kept, two of one low
    // word both began there, the later one over the earlier: that is judged as such.
    if (owners_.HighWordsKept) return;
    const uint32_t low = uint32_t(FileInfo.FirstCluster & 0xFFFF);
    const auto it = owners_.LowStarts.find(low);
    if (it == owners_.LowStarts.end()) return;
    const std::vector<int> others = it->second;
    for (const int k : others) {
        if (Candidates.size() < 2 || Files.IsWrongNumber(k)) break;
        TFileInfo other = Files.List[size_t(k)].FileInfo;
        other.Thumbnail = TThumbnail{};
        if (SameEntry(other, FileInfo) || other.blnFolder || !other.blnDeleted) continue;
        const int later = LaterOf(FileInfo, other);
        if (later > 0) {
            drop([&](int64_t c) { return c == int64_t(low); });
        } else if (later < 0) {
            std::vector<int64_t> theirs = other.FirstClustersChanged ? other.FirstClusters : FirstClusterCandidates(other);
            std::erase_if(theirs, [&](int64_t c) { return c == int64_t(low) || TestBit(exact, uint64_t(c)); });
            if (theirs.size() == 1) drop([&](int64_t c) { return c == theirs.front(); });
        }
        if (Drives.IsWrongNumber(drive)) return;
    }
}
