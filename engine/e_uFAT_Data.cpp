// FAT volumes: a found file's clusters and bytes, the first-cluster candidates of deleted
// FAT32 files and the recovery prognosis.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "engine/e_uEngineLock.h"
#include "engine/e_uFailures.h"
#include "engine/e_uFAT.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSignatures.h"

using namespace fatdetail;

namespace {

// How often a long search over the in-memory table lets pending messages be handled.
constexpr uint64_t kPumpEvery = 256;

bool TestBit(const std::vector<uint64_t>& Bits, uint32_t C) {
    return size_t(C >> 6) < Bits.size() && (Bits[C >> 6] >> (C & 63)) & 1;
}
void SetBit(std::vector<uint64_t>& Bits, uint32_t C) {
    if (size_t(C >> 6) < Bits.size()) Bits[C >> 6] |= uint64_t(1) << (C & 63);
}

// True when the table marks cluster C free (or does not cover it, as when it is not loaded).
bool IsFreeInTable(const std::vector<uint32_t>& Table, int64_t C) {
    return Table.empty() || C >= int64_t(Table.size()) || Table[size_t(C)] == 0;
}

// The most of a file's data read at once, from clusters that follow one another on the disk.
constexpr int64_t kRunBytes = 128 * 1024;

// Count clusters from First on in one read into Out, Held getting how many bytes of it the
// source holds; of the last cluster only the sectors that hold its first LastBytes bytes are
// asked for. False when the read met an error: nothing is noted then, and the caller
// reads these clusters one by one, so that the sectors that fail are found and named as a
// read of each cluster finds and names them.
bool ReadClusterRun(int aDriveNumber, uint32_t First, int64_t Count, int64_t LastBytes, std::vector<uint8_t>& Out,
                    int64_t& Held) {
    Held = 0;
    if (Drives.IsWrongNumber(aDriveNumber) || First < 2 || Count <= 0) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int64_t spc = d.FATInfo.SectorsPerCluster;
    if (spc <= 0 || d.BytesPerSector <= 0) return false;
    // The reader fills every byte it does not read with zeros.
    Out.resize(size_t(Count * spc * d.BytesPerSector));
    const int64_t sector = d.FirstSector + TFAT::ClusterSector(d, First);
    const int64_t lastSectors = std::clamp<int64_t>((LastBytes + d.BytesPerSector - 1) / d.BytesPerSector, 1, spc);
    const int64_t sectors = (Count - 1) * spc + lastSectors;
    std::fill(Out.begin() + ptrdiff_t(sectors * d.BytesPerSector), Out.end(), 0);
    uint32_t held = 0;
    if (!ReadSectorsOnce(d.Drive, uint64_t(sector), int(sectors), Out.data(), d.BytesPerSector, aDriveNumber, &held))
        return false;
    Held = held;
    return true;
}

std::string ExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    size_t b = 0, e = ext.size();
    while (b < e && uint8_t(ext[b]) <= ' ') ++b;
    while (e > b && uint8_t(ext[e - 1]) <= ' ') --e;
    ext = ext.substr(b, e - b);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

}  // namespace

bool TFAT::FindSignature(const std::string& FileName, std::vector<int16_t>& Data) {
    Data.clear();
    const std::string ext = ExtensionOf(FileName);
    if (ext.empty()) return false;
    return TFileSignatures::SignatureOf(ext, Data) && !Data.empty();
}

bool TFAT::ReadFirstSectorOfCluster(int aDriveNumber, int64_t Cluster, std::vector<uint8_t>& Out) {
    Out.clear();
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const int64_t spc = d.FATInfo.SectorsPerCluster;
    const int64_t n = ClusterBound(d);
    if (spc <= 0 || d.BytesPerSector <= 0 || Cluster < 2 || Cluster > n + 1) return false;
    Out.assign(size_t(d.BytesPerSector), 0);
    const int64_t sector = d.FirstSector + ClusterSector(d, Cluster);
    return ReadSectors(d.Drive, uint64_t(sector), 1, Out.data(), d.BytesPerSector, aDriveNumber) > 0;
}

// ---------------------------------------------------------------------------
// Following clusters

// The cluster after Cluster: its chain link, else a search forward (wrapping from N + 2 to
// 2) for the next free cluster. Clusters in use are skipped always with SkipUsed, else only
// while an analysis or a recovery runs (the flags are read at every step).
uint32_t TFAT::NextReadCluster(int aDriveNumber, uint32_t Cluster, bool SkipUsed, bool* Unknown) {
    if (Unknown) *Unknown = false;
    // No copy of the table gave the entry: nothing can be said of what follows.
    if (IsEntryUnknown(aDriveNumber, Cluster)) {
        if (Unknown) *Unknown = true;
        return 0;
    }
    const uint32_t link = GetNextCluster(aDriveNumber, Cluster);
    if (link != 0) return link;
    if (Drives.IsWrongNumber(aDriveNumber)) return 0;
    const int64_t n = ClusterBound(Drives.List[size_t(aDriveNumber)]);
    int64_t c = Cluster;
    for (uint64_t steps = 1;; ++steps) {
        ++c;
        if (c > n + 2) c = 2;
        const auto& table = Drives.List[size_t(aDriveNumber)].FATInfo.FATTable;
        if (IsFreeInTable(table, c)) return uint32_t(c);
        // A cluster whose entry is unknown may be free: the search cannot tell what it passed.
        if (Unknown && table[size_t(c)] == kUnknownEntry) *Unknown = true;
        if (steps % kPumpEvery == 0) ProcessMessages();
        if (Drives.IsWrongNumber(aDriveNumber)) return 0;
        if (!SkipUsed && !IsAnalysing && !IsRecovering) return uint32_t(c);
        if (c == int64_t(Cluster) || c + 1 == int64_t(Cluster)) return uint32_t(c);
        if (int64_t(steps) > n) return uint32_t(c);
    }
}

bool TFAT::NextReadClusterFollows(int aDriveNumber, uint32_t Cluster) {
    if (IsEntryUnknown(aDriveNumber, Cluster)) return false;
    const uint32_t link = GetNextCluster(aDriveNumber, Cluster);
    if (link != 0) return int64_t(link) == int64_t(Cluster) + 1;
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    // The first place NextReadCluster looks at (it wraps past N + 2).
    const int64_t c = int64_t(Cluster) + 1;
    return c <= ClusterBound(d) + 2 && IsFreeInTable(d.FATInfo.FATTable, c);
}

std::string TFAT::ChainBreak(int aDriveNumber, uint32_t Cluster, int64_t LastCluster) {
    if (Drives.IsWrongNumber(aDriveNumber) || IsEntryUnknown(aDriveNumber, Cluster)) return {};
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    const auto& t = d.FATInfo.FATTable;
    if (t.empty()) return "no allocation table";
    if (Cluster >= t.size()) return "a cluster beyond the allocation table";
    const uint32_t link = GetNextCluster(aDriveNumber, Cluster);
    if (link == 0) {
        const uint32_t v = t[Cluster];
        return v == 0 ? "a free entry" : v == BadMark(d.DriveSystem) ? "the bad-cluster mark" : "an end mark";
    }
    if (link < 2 || int64_t(link) > LastCluster) return "a link to cluster " + std::to_string(link) + ", outside the volume";
    return {};
}

bool TFAT::IsFreedEntry(int aDriveNumber, uint32_t First) {
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const auto& freed = Drives.List[size_t(aDriveNumber)].FATInfo.FreedFirstClusters;
    return std::binary_search(freed.begin(), freed.end(), First);
}

bool TFAT::FreeClustersFollow(int aDriveNumber, uint32_t Cluster, int64_t Count, int64_t LastCluster) {
    if (Drives.IsWrongNumber(aDriveNumber)) return false;
    const auto& t = Drives.List[size_t(aDriveNumber)].FATInfo.FATTable;
    if (int64_t(Cluster) + Count > LastCluster) return false;
    for (int64_t k = 1; k <= Count; ++k)
        if (!IsFreeInTable(t, int64_t(Cluster) + k)) return false;
    return true;
}

uint32_t TFAT::GetNextRecoveryCluster(int aDriveNumber, uint32_t ClusterNumber) {
    try {
        return NextReadCluster(aDriveNumber, ClusterNumber, false);
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("FAT chain at cluster " + std::to_string(ClusterNumber));
        return 0;
    }
}

std::vector<uint8_t> TFAT::GetClusterData(int aDriveNumber, int64_t ClusterNumber, int64_t SizeInBytes) {
    std::vector<uint8_t> result;
    try {
        if (Drives.IsWrongNumber(aDriveNumber) || SizeInBytes <= 0) return result;
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        const int64_t s = int64_t(std::max(0, d.FATInfo.SectorsPerCluster)) * d.BytesPerSector;
        const int64_t bound = ClusterBound(d);
        if (s <= 0) return result;
        const int64_t n = std::min((SizeInBytes + s - 1) / s, std::max<int64_t>(bound, 1));
        result.assign(size_t(n * s), 0);
        uint32_t c = uint32_t(ClusterNumber);
        std::vector<uint8_t> cl;
        for (int64_t i = 0; i < n; ++i) {
            if (ReadCluster(aDriveNumber, c, cl)) std::memcpy(result.data() + i * s, cl.data(), size_t(s));
            ProcessMessages();
            if (i + 1 < n) {
                c = GetNextRecoveryCluster(aDriveNumber, c);
                if (c == 0) break;
            }
        }
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("FAT cluster data");
    }
    return result;
}

std::vector<uint8_t> TFAT::GetFileData(const TFile& aFile, int64_t iStart, int64_t iSize) {
    std::vector<uint8_t> result;
    try {
        TFileInfo fi = aFile.FileInfo;
        ChangeFileFirstCluster(fi);
        const int drive = fi.aDriveNumber;
        if (Drives.IsWrongNumber(drive) || fi.aSize <= 0 || iSize <= 0) return result;
        if (iStart < 0) iStart = 0;
        if (iStart >= fi.aSize) return result;
        int64_t s = 0;
        int64_t lastCluster = 0;  // the last cluster that begins inside the volume
        int64_t lastReadable = 0;  // the last cluster a read of one cluster would read
        {
            const TDriveInfo& d = Drives.List[size_t(drive)];
            s = int64_t(std::max(0, d.FATInfo.SectorsPerCluster)) * d.BytesPerSector;
            if (d.FATInfo.SectorsPerCluster > 0)
                lastCluster = (d.SectorsCount - int64_t(d.FATInfo.DataFirstSector) + d.FATInfo.SectorsPerCluster - 1) /
                                  d.FATInfo.SectorsPerCluster + 1;
            lastReadable = std::min(lastCluster, ClusterBound(d) + 1);
        }
        if (s <= 0) return result;
        const uint32_t first = uint32_t(uint64_t(fi.FirstCluster) & 0xFFFFFFFFu);
        const std::string where = "FAT " + Drives.List[size_t(drive)].Drive;
        // A size the volume's data area cannot hold is damage: what the entry's cluster and
        // the free clusters after it hold is not this file's data (a chain in use is read as
        // far as it goes, and its break named).
        const int64_t capacity = std::max<int64_t>(0, lastReadable - 1) * s;
        if (fi.aSize > capacity && (fi.blnDeleted || IsFirstClusterFree(drive, first))) {
            NoteFailure(where, "the size of " + aFile.FileInfo.strName + " (" + std::to_string(fi.aSize) +
                                   " bytes) is larger than the volume can hold (" + std::to_string(capacity) +
                                   " bytes): its entry is damaged, and none of its data can be told");
            return result;
        }
        // Another file in use begins at the same cluster: the chain is one file's only.
        if (const std::string shared = SharedFirstCluster(aFile); !shared.empty()) {
            NoteFailure(where, shared);
            return result;
        }
        const int64_t n = (fi.aSize + s - 1) / s;
        // A file in use is read through its chain. Where the chain breaks before the file's
        // size (an end mark, a free entry, the bad-cluster mark, a link out of the volume),
        // its data goes on only when every cluster after the break that the rest of it
        // needs is free: its tail was freed (a power loss while it was written), and lies
        // there as a deleted file's data does. Clusters in use after the break are the lost
        // rest of its chain or other files: what follows cannot be told to be the file's,
        // and the file ends at the break, which is named.
        // An entry still in use whose first cluster every copy of the table gives as free is
        // read the same way, its chain broken at its first cluster: the clusters in use after
        // it are likely the rest of its own chain, never data to skip.
        const bool live = !fi.blnDeleted || IsFreedEntry(drive, first);
        // A deleted file is read as far as its clusters are its own: where another found entry
        // took one (a file or folder in use, a deleted file whose bytes show it begins there, a
        // deleted folder), what lies there is the other's, never this file's; its first one
        // taken, nothing of it is. Clusters another deleted file's run holds as well, where the
        // bytes cannot tell whose they are, are read as they stand, and every read says so.
        TDeletedClusters judged;
        if (!live && !fi.blnFolder && !fi.aDeepAnalyse) {
            judged = JudgeDeletedClusters(fi, first, true);
            if (Drives.IsWrongNumber(drive)) return result;
            if (judged.TakenAt != 0 && judged.Own == 0) {
                // Its entry is whole; its data was written over (the account says so).
                NoteFailure(std::string(kWrittenOverWhere) + " " + Drives.List[size_t(drive)].Drive,
                            TakenText(judged, aFile.FileInfo.strName, fi.aSize, s));
                return result;
            }
            if (!judged.Shared.empty())
                NoteFailure(std::string(kWrittenOverWhere) + " " + Drives.List[size_t(drive)].Drive,
                            SharedText(judged, aFile.FileInfo.strName));
        }
        // The clusters of the file that are read at most.
        const int64_t ownEnd = !live && judged.TakenAt != 0 ? judged.Own : n;
        const int64_t want = std::min(iSize, fi.aSize - iStart);
        result.reserve(size_t(std::min<int64_t>(want, 64 << 20)));
        // The index of the cluster that holds the last byte asked for: no read goes further.
        const int64_t lastWanted = (iStart + want - 1) / s;
        const int64_t wantedEnd = iStart + want;
        const int64_t bps = Drives.List[size_t(drive)].BytesPerSector;
        const int64_t runMax = std::max<int64_t>(1, kRunBytes / s);

        // Resume where the previous read of the same file stopped, when it stopped before iStart.
        // By value: the loop below lets messages be handled, and the list may move.
        const std::string source = Drives.List[size_t(drive)].Drive;
        const int64_t volumeStart = Drives.List[size_t(drive)].FirstSector;
        const uint64_t generation = tableGeneration_;
        // The chain walked is this call's own: taken from the cursor when it resumes there,
        // and left in it when the call returns.
        TChainCursor walk;
        if (cursor_.Valid && cursor_.Drive == drive && cursor_.Source == source && cursor_.FirstSector == volumeStart &&
            cursor_.Generation == generation && cursor_.First == first && cursor_.Index * s <= iStart &&
            cursor_.Index < n) {
            walk = std::move(cursor_);
        } else {
            walk = TChainCursor{true, drive, source, volumeStart, generation, first, 0, first, {}, 0, 0};
            walk.Seen.Insert(first);
        }
        cursor_ = TChainCursor{};
        int64_t idx = walk.Index;
        uint32_t c = walk.Cluster;
        TClusterRuns& chainSeen = walk.Seen;
        // Leaves the chain walked in the cursor on every way out of the loop below.
        struct TKeep {
            TFAT& Self;
            TChainCursor& At;
            ~TKeep() {
                if (At.Generation == Self.tableGeneration_) Self.cursor_ = std::move(At);
            }
        } keep{*this, walk};
        // The clusters read together: Count clusters from First on the disk, which are the
        // file's clusters at indexes Index on. Read: in one read into runData (Held bytes of
        // it held by the source); else each is read alone.
        struct {
            int64_t Index = -1;
            uint32_t First = 0;
            int64_t Count = 0;
            bool Read = false;
            int64_t Held = 0;
            bool Holds(int64_t i) const { return i >= Index && i < Index + Count; }
        } run;
        bool copiesAsked = false;
        // A link into a cluster where another file or folder in use begins, or into another
        // chain that has that cluster as its own (a cross-link), breaks the chain too: the
        // bytes there are the other's.
        enum class TStep { Leads, Freed, Broken };
        std::string brokenWhy;
        bool crossed = false;
        auto stepFrom = [&](uint32_t At, int64_t AtIndex) {
            if (!live) return TStep::Leads;
            if (walk.FreeTailEnd != 0 && At >= walk.FreeTailFrom && At < walk.FreeTailEnd) return TStep::Freed;
            brokenWhy = ChainBreak(drive, At, lastCluster);
            // A chain the table loaded lost a link of: another copy may hold it whole.
            if (!brokenWhy.empty() && !copiesAsked && !fi.blnDeleted) {
                copiesAsked = true;
                if (TakeChainFromCopies(drive, first, n)) brokenWhy = ChainBreak(drive, At, lastCluster);
            }
            crossed = false;
            if (brokenWhy.empty()) {
                // A link back into the file's own chain is a loop, no cross-link: the walk
                // ends there below.
                const uint32_t next = GetNextCluster(drive, At);
                if (chainSeen.Contains(next)) return TStep::Leads;
                brokenWhy = CrossedInto(drive, first, At, next);
                if (brokenWhy.empty()) return TStep::Leads;
                crossed = true;
                return TStep::Broken;
            }
            const int64_t rest = n - AtIndex - 1;
            if (!FreeClustersFollow(drive, At, rest, lastReadable)) return TStep::Broken;
            walk.FreeTailFrom = At;
            walk.FreeTailEnd = uint32_t(int64_t(At) + rest);
            return TStep::Freed;
        };
        std::vector<uint8_t> cl, runData;
        while (idx < n) {
            // No read goes past what the volume holds: a cluster outside its data area (an
            // end mark taken as a link, a forged number) ends the file's data.
            if (c < 2 || int64_t(c) > lastCluster) break;
            const int64_t m = idx * s;
            const int64_t share = std::min(s, fi.aSize - m);
            if (m + share > iStart) {
                if (!run.Holds(idx)) {
                    // The clusters that follow c in the chain and on the disk, new to the chain,
                    // up to the one that holds the last byte asked for: one read for them all.
                    run.Index = idx;
                    run.First = c;
                    run.Count = 1;
                    while (run.Count < runMax && idx + run.Count <= lastWanted && idx + run.Count < ownEnd) {
                        const int64_t next = int64_t(c) + run.Count;
                        if (next > lastReadable || !NextReadClusterFollows(drive, uint32_t(next - 1)) ||
                            chainSeen.Contains(uint32_t(next)) || (!live && TakenFrom(fi, uint32_t(next))) ||
                            stepFrom(uint32_t(next - 1), idx + run.Count - 1) == TStep::Broken)
                            break;
                        ++run.Count;
                    }
                    run.Read = run.Count > 1 &&
                               ReadClusterRun(drive, c, run.Count, wantedEnd - (idx + run.Count - 1) * s, runData, run.Held);
                }
                int64_t held = 0;
                const uint8_t* bytes = nullptr;
                if (run.Read) {
                    const int64_t at = (idx - run.Index) * s;
                    held = std::clamp<int64_t>(run.Held - at, 0, s);
                    bytes = runData.data() + at;
                } else {
                    // The bytes before a sector that cannot be read are the file's, whether
                    // the read gave them at once or read them again in pieces.
                    ReadCluster(drive, c, cl, &held, nullptr, (std::min(s, wantedEnd - m) + bps - 1) / bps);
                    if (int64_t(cl.size()) < s) {
                        cl.assign(size_t(s), 0);
                        held = 0;
                    }
                    bytes = cl.data();
                }
                const int64_t from = std::max<int64_t>(0, iStart - m);
                // Only the sectors that hold bytes asked for are read: one that fails after
                // them, in the file's last cluster or past its end, costs the file nothing.
                const int64_t asked = std::min(share, wantedEnd - m);
                // Bytes past the end of the device or image do not exist: the file ends
                // where they begin, it is never made up with zeros.
                const int64_t to = std::min(asked, held);
                if (to > from) result.insert(result.end(), bytes + from, bytes + to);
                if (to < asked) break;
                if (int64_t(result.size()) >= want) break;
            }
            if (idx + 1 >= n) break;
            if (idx + 1 >= ownEnd) {
                NoteFailure("FAT " + source, TakenText(judged, aFile.FileInfo.strName, fi.aSize, s));
                break;
            }
            if (run.Read && run.Holds(idx + 1)) {
                // The run was read whole: its clusters are the chain's, one after another.
                ++c;
            } else if (const TStep step = stepFrom(c, idx); step == TStep::Broken) {
                NoteFailure("FAT " + source, "the cluster chain of " + aFile.FileInfo.strName + " breaks at cluster " +
                                                 std::to_string(c) + " (" + brokenWhy + ") after " +
                                                 std::to_string((idx + 1) * s) + " of its " + std::to_string(fi.aSize) +
                                                 (crossed ? " bytes: the rest of the file cannot be told from the other's data"
                                                          : " bytes, and the clusters after it are not free (the rest of its "
                                                            "chain, or other files'): the rest of the file cannot be told from "
                                                            "other data"));
                break;
            } else if (step == TStep::Freed) {
                ++c;
            } else {
                // One rule for every reader: the data of a deleted file continues in the free
                // clusters after its first, skipping clusters that other files use.
                bool unknown = false;
                const uint32_t next = NextReadCluster(drive, c, true, &unknown);
                if (unknown) {
                    // The table entry that says where the file goes on could be read in no
                    // copy: the bytes after this cluster are not known to be the file's.
                    NoteFailure("FAT " + source, "the allocation table does not tell which cluster follows cluster " +
                                                     std::to_string(c) + " of " + aFile.FileInfo.strName +
                                                     ": no copy of its entry could be read");
                    break;
                }
                ProcessMessages();
                if (next == 0 || Drives.IsWrongNumber(drive)) break;
                // Where its run meets a cluster a chain in use took, the deleted file was
                // written over from there: what it holds before is its own, the rest is not.
                if (!live) KeepOwners(drive);
                if (const uint32_t taken = live ? 0 : TakenBetween(fi, c, next); taken != 0) {
                    NoteFailure("FAT " + source, "cluster " + std::to_string(taken) + " of the deleted " +
                                                     aFile.FileInfo.strName + " is in use by " + UserOf(drive, taken) +
                                                     ": the deleted file's data was written over after " +
                                                     std::to_string((idx + 1) * s) + " of its " +
                                                     std::to_string(fi.aSize) + " bytes");
                    break;
                }
                c = next;
            }
            // A cluster met before: the chain loops (or the free-cluster search went round
            // the volume). The file's data ends here; nothing is read twice.
            if (!chainSeen.Insert(c)) break;
            ++idx;
            walk.Index = idx;
            walk.Cluster = c;
        }
        if (int64_t(result.size()) > want) result.resize(size_t(want));
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("FAT file data " + aFile.FileInfo.strName);
    }
    return result;
}

void TFAT::BuildOwners(int aDriveNumber) {
    owners_ = TOwners{};
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    {
        // A file in use whose chain the loaded table lost a link of, where another copy of the
        // table holds it whole: its clusters are told from that copy, so that a deleted file
        // is never read through them.
        const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
        const TFATInfo& f = d.FATInfo;
        const int64_t s = int64_t(std::max(0, f.SectorsPerCluster)) * d.BytesPerSector;
        const uint32_t bad = BadMark(d.DriveSystem);
        if (f.FATCount >= 2 && f.Mirrored && s > 0 && bad != 0) {
            std::vector<std::pair<uint32_t, int64_t>> broken;
            int64_t budget = 4 * int64_t(f.FATTable.size());
            for (const TFile& file : Files.List) {
                const TFileInfo& i = file.FileInfo;
                if (i.aDriveNumber != aDriveNumber || i.blnDeleted || i.blnFolder || i.aDeepAnalyse || i.aSize <= 0 ||
                    i.FirstCluster < 2 || i.FirstCluster >= int64_t(f.FATTable.size()))
                    continue;
                const int64_t want = std::min<int64_t>((i.aSize + s - 1) / s, int64_t(f.FATTable.size()));
                uint32_t c = uint32_t(i.FirstCluster);
                int64_t length = 1;
                for (; length < want && budget > 0; ++length, --budget) {
                    const uint32_t to = f.FATTable[c];
                    if (to < 2 || to >= f.FATTable.size() || to >= bad) break;
                    c = to;
                }
                if (length < want && budget > 0) broken.emplace_back(uint32_t(i.FirstCluster), want);
            }
            for (const auto& [first, clusters] : broken) TakeChainFromCopies(aDriveNumber, first, clusters);
            owners_ = TOwners{};
        }
    }
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    owners_.Valid = true;
    owners_.Drive = aDriveNumber;
    owners_.Source = d.Drive;
    owners_.FirstSector = d.FirstSector;
    owners_.Generation = tableGeneration_;
    owners_.FileCount = Files.Count();
    const auto& t = d.FATInfo.FATTable;
    const uint32_t n = uint32_t(std::min<size_t>(t.size(), 0xFFFFFFF0u));
    const int64_t s = int64_t(std::max(0, d.FATInfo.SectorsPerCluster)) * d.BytesPerSector;
    if (n < 3 || s <= 0) return;
    owners_.Starts.assign((size_t(n) + 63) / 64, 0);
    // The entries in use of the drive: where each begins, and how many clusters its size takes.
    struct TChain {
        uint32_t First;
        int64_t Clusters;  // -1: a folder, whose chain ends at its end mark
        int File = -1;     // its number in the found-file list; -1 the root folder
    };
    std::vector<TChain> chains;
    std::vector<uint64_t> twice;  // clusters where more than one begins
    auto begins = [&](uint32_t c) {
        if (TestBit(owners_.Starts, c)) {
            if (twice.empty()) twice.assign(owners_.Starts.size(), 0);
            SetBit(twice, c);
        }
        SetBit(owners_.Starts, c);
    };
    const auto inUse = [&](const TFileInfo& i) {
        return i.aDriveNumber == aDriveNumber && !i.blnDeleted && !i.aDeepAnalyse && i.FirstCluster >= 2 &&
               i.FirstCluster < int64_t(n) && (i.blnFolder || i.aSize > 0);
    };
    for (size_t k = 0; k < Files.List.size(); ++k) {
        const TFileInfo& i = Files.List[k].FileInfo;
        if (!inUse(i)) continue;
        begins(uint32_t(i.FirstCluster));
        chains.push_back({uint32_t(i.FirstCluster), i.blnFolder ? -1 : (i.aSize + s - 1) / s, int(k)});
    }
    const bool rootChain = d.DriveSystem == dsFAT32 && d.FATInfo.RootDirFirstCluster >= 2 && d.FATInfo.RootDirFirstCluster < n;
    if (rootChain) {
        begins(d.FATInfo.RootDirFirstCluster);
        chains.push_back({d.FATInfo.RootDirFirstCluster, -1});
    }
    // Who begins at each cluster where more than one does, in the order they were met.
    std::unordered_map<uint32_t, std::vector<TOwners::TStarter>> starters;
    if (!twice.empty()) {
        for (const TFile& f : Files.List) {
            const TFileInfo& i = f.FileInfo;
            if (inUse(i) && TestBit(twice, uint32_t(i.FirstCluster)))
                starters[uint32_t(i.FirstCluster)].push_back({f.ParentCluster, i.strName, i.aSize, i.blnFolder});
        }
        if (rootChain && TestBit(twice, d.FATInfo.RootDirFirstCluster))
            starters[d.FATInfo.RootDirFirstCluster].push_back({fcRootDir, "the root folder", -1, true});
    }
    const uint32_t bad = BadMark(d.DriveSystem);
    // The clusters of the chains in use, each followed as far as its size (a folder's to its
    // end mark); the walks take at most a few times the table's size.
    owners_.Used.assign(owners_.Starts.size(), 0);
    {
        int64_t budget = 4 * int64_t(n);
        auto& runs = owners_.Runs;
        for (const TChain& ch : chains) {
            const int64_t limit = ch.Clusters < 0 ? 8193 : std::min<int64_t>(ch.Clusters, n);
            uint32_t c = ch.First;
            SetBit(owners_.Used, c);
            runs.push_back({c, c, ch.File});
            for (int64_t i = 1; i < limit && budget > 0; ++i, --budget) {
                const uint32_t to = t[c];
                if (to < 2 || to >= n || to >= bad) break;
                SetBit(owners_.Used, to);
                if (to == runs.back().Last + 1) ++runs.back().Last;
                else runs.push_back({to, to, ch.File});
                c = to;
            }
        }
        // (Files written one after another leave them in order already.)
        const auto before = [](const TOwners::TRun& a, const TOwners::TRun& b) { return a.First < b.First; };
        if (!std::is_sorted(runs.begin(), runs.end(), before)) std::sort(runs.begin(), runs.end(), before);
    }
    // Where two begin, the chain is a folder's when one of them is a folder (a file never
    // begins where a folder's entries lie), else the one file's whose size fits its length.
    // Two folders, or no file or more than one whose size fits (files of one size alike),
    // leave it to none of them. A folder whose cluster holds no entries (the analysis found
    // none there: a file's data) has no claim on the chain; the files there compete alone.
    const auto& empty = d.FATInfo.EmptyFolders;
    if (!twice.empty()) {
        for (auto& [c, who] : starters) {
            if (!TestBit(twice, c)) continue;
            TOwners::TShared shared;
            const bool holdsEntries = !std::binary_search(empty.begin(), empty.end(), c);
            int folders = 0, fitting = 0, folder = -1, fits = -1;
            for (size_t k = 0; k < who.size(); ++k) {
                if (who[k].Folder) {
                    if (!holdsEntries && who[k].Size >= 0) continue;
                    ++folders;
                    folder = int(k);
                    continue;
                }
                const int64_t want = (who[k].Size + s - 1) / s;
                uint32_t at = c;
                int64_t length = 1;
                for (; length <= want; ++length) {
                    const uint32_t to = t[at];
                    if (to < 2 || to >= n || to >= bad) {
                        if (to <= bad || to == kUnknownEntry) length = -1;
                        break;
                    }
                    at = to;
                }
                if (length == want) {
                    ++fitting;
                    fits = int(k);
                }
            }
            shared.Owner = folders == 1 ? folder : folders == 0 && fitting == 1 ? fits : -1;
            shared.Starters = std::move(who);
            owners_.Shared.emplace(c, std::move(shared));
        }
    }
    // The clusters two links lead into.
    std::vector<uint64_t> linked((size_t(n) + 63) / 64, 0);
    struct TClaim {
        uint32_t From = 0;
        int64_t Depth = -1;
        bool Fits = false;
        bool Tie = false;
        // Strength of a claim: a chain whose length fits its size, then one that comes from
        // the cluster just before (files mostly lie in one piece), then one that reaches
        // the cluster sooner.
        auto Rank(uint32_t To) const { return std::tuple(Fits, From + 1 == To, -Depth); }
    };
    std::unordered_map<uint32_t, TClaim> claims;
    for (uint32_t c = 2; c < n; ++c) {
        const uint32_t to = t[c];
        if (to < 2 || to >= n || to >= bad) continue;
        if (TestBit(linked, to)) claims.emplace(to, TClaim{});
        else SetBit(linked, to);
    }
    if (claims.empty()) return;
    // Of the chains in use that lead into such a cluster, it is the one's whose length fits
    // its size (the link that broke is in the other), else the one's that comes from the
    // cluster before it, else the one's that reaches it sooner. A tie gives it to none. The
    // walks take at most a few times the table's size.
    int64_t budget = 4 * int64_t(n);
    std::vector<std::pair<uint32_t, TClaim>> met;
    for (const TChain& ch : chains) {
        met.clear();
        const int64_t limit = ch.Clusters < 0 ? 8193 : std::min<int64_t>(ch.Clusters, n);
        uint32_t c = ch.First;
        bool fits = false;
        for (int64_t i = 1; i < limit + 1 && budget > 0; ++i, --budget) {
            const uint32_t to = t[c];
            if (to < 2 || to >= n || to >= bad) {
                // The end of the chain: where the size ends, for a file.
                fits = to >= bad && to != kUnknownEntry && (ch.Clusters < 0 || i == ch.Clusters);
                break;
            }
            if (i >= limit) break;
            if (claims.count(to)) met.push_back({to, TClaim{c, i, false, false}});
            c = to;
        }
        for (auto& [to, claim] : met) {
            claim.Fits = fits;
            TClaim& held = claims[to];
            if (held.Depth < 0 || claim.Rank(to) > held.Rank(to)) {
                held = claim;
            } else if (claim.Rank(to) == held.Rank(to) && claim.From != held.From) {
                held.Tie = true;
            }
        }
    }
    for (const auto& [to, claim] : claims) owners_.Joins.emplace(to, claim.Tie || claim.Depth < 0 ? 0 : claim.From);
}

void TFAT::KeepOwners(int aDriveNumber) {
    if (Drives.IsWrongNumber(aDriveNumber)) return;
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    if (!owners_.Valid || owners_.Drive != aDriveNumber || owners_.Source != d.Drive ||
        owners_.FirstSector != d.FirstSector || owners_.Generation != tableGeneration_ ||
        owners_.FileCount != Files.Count()) {
        BuildOwners(aDriveNumber);
        BuildClaims(aDriveNumber);
    }
}

std::string TFAT::SharedFirstCluster(const TFile& aFile) {
    const TFileInfo& i = aFile.FileInfo;
    if (i.blnDeleted || i.blnFolder || i.aDeepAnalyse || i.FirstCluster < 2 || i.FirstCluster > 0xFFFFFFFFll ||
        Drives.IsWrongNumber(i.aDriveNumber))
        return {};
    KeepOwners(i.aDriveNumber);
    const auto it = owners_.Shared.find(uint32_t(i.FirstCluster));
    if (it == owners_.Shared.end()) return {};
    const TOwners::TShared& shared = it->second;
    auto isThis = [&](const TOwners::TStarter& w) {
        return !w.Folder && w.Parent == aFile.ParentCluster && w.Name == i.strName && w.Size == i.aSize;
    };
    if (shared.Owner >= 0 && isThis(shared.Starters[size_t(shared.Owner)])) return {};
    // Named after the one the chain belongs to, else after the first other one.
    const TOwners::TStarter* other = shared.Owner >= 0 ? &shared.Starters[size_t(shared.Owner)] : nullptr;
    for (const TOwners::TStarter& w : shared.Starters)
        if (!other && !isThis(w)) other = &w;
    if (!other) return {};
    return i.strName + " shares its first cluster (" + std::to_string(i.FirstCluster) + ") with " +
           (other->Folder && other->Size >= 0 ? "the folder " : "") + other->Name +
           (shared.Owner >= 0 ? ", whose chain it is: its own data is not known"
                              : ": which of them the chain belongs to cannot be told, and neither's data is known");
}

int TFAT::OwnerOf(uint32_t Cluster) const {
    const auto& runs = owners_.Runs;
    auto it = std::upper_bound(runs.begin(), runs.end(), Cluster,
                               [](uint32_t c, const TOwners::TRun& r) { return c < r.First; });
    // Runs of two chains may overlap (a cross-link): the nearest ones before are asked.
    for (int k = 0; k < 4 && it != runs.begin(); ++k) {
        --it;
        if (it->Last >= Cluster) return it->File;
    }
    return -2;
}

std::string TFAT::UserOf(int aDriveNumber, uint32_t Cluster) const {
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    // A file or folder in use beginning there is named first, then the one whose chain holds it.
    if (d.DriveSystem == dsFAT32 && Cluster == d.FATInfo.RootDirFirstCluster) return "the root folder";
    int who = -2;
    for (size_t k = 0; who < 0 && TestBit(owners_.Starts, Cluster) && k < Files.List.size(); ++k) {
        const TFileInfo& o = Files.List[k].FileInfo;
        if (o.aDriveNumber == aDriveNumber && !o.blnDeleted && !o.aDeepAnalyse && o.FirstCluster == int64_t(Cluster) &&
            (o.blnFolder || o.aSize > 0))
            who = int(k);
    }
    if (who < 0) who = OwnerOf(Cluster);
    if (who == -1) return "the root folder";
    if (who < 0 || size_t(who) >= Files.List.size()) return "another file or folder in use";
    const TFileInfo& o = Files.List[size_t(who)].FileInfo;
    return (o.blnFolder ? "the folder " : "") + o.strName;
}

bool TFAT::TakenFrom(const TFileInfo& FileInfo, uint32_t Cluster) const {
    if (!TestBit(owners_.Used, Cluster)) return false;
    const int who = OwnerOf(Cluster);
    if (who < 0 || size_t(who) >= Files.List.size()) return true;
    const TFileInfo& o = Files.List[size_t(who)].FileInfo;
    if (o.blnFolder) return true;
    // A file in use last written (created or changed) clearly before the deleted file was
    // made was there when the deleted file was written, which went on past it. Two
    // seconds: the step of the modification time an entry holds. Times that do not tell
    // them apart leave the cluster taken: the deleted file is never read through it.
    constexpr double kStep = 2.0 / 86400.0;
    const double made = FileInfo.TimeStamp.dtCreated > 0 ? FileInfo.TimeStamp.dtCreated : FileInfo.TimeStamp.dtModified;
    const double written = std::max(o.TimeStamp.dtCreated, o.TimeStamp.dtModified);
    return !(made > 0 && written > 0 && written + kStep < made);
}

std::string TFAT::CrossedInto(int aDriveNumber, uint32_t FileFirst, uint32_t From, uint32_t To) {
    if (To < 2 || To == FileFirst || Drives.IsWrongNumber(aDriveNumber)) return {};
    const TDriveInfo& d = Drives.List[size_t(aDriveNumber)];
    KeepOwners(aDriveNumber);
    if (TestBit(owners_.Starts, To)) {
        std::string who = "another file or folder in use";
        if (d.DriveSystem == dsFAT32 && To == d.FATInfo.RootDirFirstCluster) {
            who = "the root folder";
        } else {
            for (const TFile& f : Files.List)
                if (f.FileInfo.aDriveNumber == aDriveNumber && !f.FileInfo.blnDeleted && !f.FileInfo.aDeepAnalyse &&
                    f.FileInfo.FirstCluster == int64_t(To)) {
                    who = (f.FileInfo.blnFolder ? "the folder " : "") + f.FileInfo.strName;
                    break;
                }
        }
        return "a link into cluster " + std::to_string(To) + ", where " + who + " begins: a cross-link";
    }
    const auto it = owners_.Joins.find(To);
    if (it != owners_.Joins.end() && it->second != From)
        return "a link into cluster " + std::to_string(To) + ", which another chain in use leads into as well: a cross-link";
    return {};
}

bool TFAT::TClusterRuns::Contains(uint32_t Cluster) const {
    auto next = runs_.upper_bound(Cluster);
    return next != runs_.begin() && std::prev(next)->second >= Cluster;
}

bool TFAT::TClusterRuns::Insert(uint32_t Cluster) {
    auto next = runs_.upper_bound(Cluster);
    if (next != runs_.begin()) {
        auto prev = std::prev(next);
        if (prev->second >= Cluster) return false;
        if (prev->second + 1 == Cluster) {
            prev->second = Cluster;
            if (next != runs_.end() && next->first == Cluster + 1) {
                prev->second = next->second;
                runs_.erase(next);
            }
            return true;
        }
    }
    if (next != runs_.end() && next->first == Cluster + 1) {
        const uint32_t last = next->second;
        runs_.erase(next);
        runs_.emplace(Cluster, last);
        return true;
    }
    runs_.emplace(Cluster, Cluster);
    return true;
}

// ---------------------------------------------------------------------------
// First-cluster candidates and prognosis

void TFAT::ChangeFileFirstCluster(TFileInfo& FileInfo) {
    try {
        const int drive = FileInfo.aDriveNumber;
        if (Drives.IsWrongNumber(drive)) return;
        if (!FileInfo.blnDeleted || FileInfo.blnFolder || FileInfo.aDeepAnalyse ||
            Drives.List[size_t(drive)].DriveSystem != dsFAT32 || FileInfo.FirstCluster > 0xFFFF ||
            FileInfo.FirstCluster < 0 || FileInfo.aSize <= 0 || FileInfo.FirstClustersChanged)
            return;
        // An entry in use keeps its whole first cluster, though the table gives it free.
        if (IsFreedEntry(drive, uint32_t(FileInfo.FirstCluster))) return;
        FileInfo.FirstClusters.clear();
        FileInfo.FirstClustersChanged = true;
        std::vector<int64_t> found = FirstClusterCandidates(FileInfo);
        if (Drives.IsWrongNumber(drive)) return;
        // A place where another found entry's file begins is no start of this one while
        // another place fits.
        NarrowCandidates(FileInfo, found);
        if (found.empty()) return;
        FileInfo.FirstClusters = std::move(found);
        FileInfo.FirstCluster = FileInfo.FirstClusters.front();
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("first cluster of " + FileInfo.strName);
    }
}

std::vector<int64_t> TFAT::FirstClusterCandidates(const TFileInfo& FileInfo) {
    std::vector<int64_t> found;
    const int drive = FileInfo.aDriveNumber;
    if (Drives.IsWrongNumber(drive) || !FileInfo.blnDeleted || FileInfo.blnFolder || FileInfo.aDeepAnalyse ||
        Drives.List[size_t(drive)].DriveSystem != dsFAT32 || FileInfo.FirstCluster < 0 || FileInfo.aSize <= 0)
        return found;
    std::vector<int16_t> sig;
    const bool hasSig = FindSignature(FileInfo.strName, sig);
    const int64_t low = FileInfo.FirstCluster & 0xFFFF;
    // The stored first cluster in the chain of a file or folder in use: the deleted file was
    // written over there, whatever its kind; no cluster further on is taken for its start
    // (the saving names it written over).
    KeepOwners(drive);
    if (low >= 2 && TestBit(owners_.Used, uint32_t(low))) return found;
    // A start that matches the signature inside a chain in use is another file's: taken
    // only when no free one matches, so that the file is named written over by it.
    int64_t takenMatch = -1;
    std::vector<uint8_t> sector;
    for (int64_t k = 0; k <= 512; ++k) {
        const TDriveInfo& d = Drives.List[size_t(drive)];
        const int64_t n = ClusterBound(d);
        const int64_t s = int64_t(std::max(0, d.FATInfo.SectorsPerCluster)) * d.BytesPerSector;
        if (s <= 0) return found;
        const int64_t c = k * 65536 + low;
        if (c > n + 2) break;
        if (c >= 2) {
            if (!hasSig) {
                const auto& t = d.FATInfo.FATTable;
                const int64_t e = (FileInfo.aSize + s - 1) / s;
                // c starts a file unless the cluster before it chains into it: free, an
                // end or bad mark, or a link of another file that jumps elsewhere (a
                // fragmented file whose next part lies further on) all leave c a start.
                bool ok = c - 1 < int64_t(t.size()) && (t[size_t(c - 1)] & 0x0FFFFFFFu) != uint32_t(c);
                for (int64_t i = 0; ok && i < e && c + i < int64_t(t.size()); ++i) ok = t[size_t(c + i)] == 0;
                // A run in never-written space (its first sector all zeros) holds no
                // file: no candidate. Every other run that fits is one, in rising order:
                // with two or more, the content cannot tell which the file's is.
                if (ok) {
                    if (!ReadFirstSectorOfCluster(drive, c, sector)) break;
                    if (std::any_of(sector.begin(), sector.end(), [](uint8_t b) { return b != 0; })) found.push_back(c);
                }
            } else {
                if (!ReadFirstSectorOfCluster(drive, c, sector)) break;
                const bool matches = SignatureMatches(sig, sector.data(), sector.size());
                if (matches && TestBit(owners_.Used, uint32_t(c))) {
                    if (takenMatch < 0) takenMatch = c;
                } else if (matches) {
                    found.push_back(c);
                }
            }
        }
        ProcessMessages();
        if (Drives.IsWrongNumber(drive)) return found;
        KeepOwners(drive);
    }
    if (found.empty() && takenMatch >= 0) found.push_back(takenMatch);
    return found;
}

void TFAT::ChangeFilePrognosis(TFileInfo& FileInfo, bool CanReadSectors) {
    try {
        if (FileInfo.blnFolder) return;
        if (!FileInfo.blnDeleted) {
            FileInfo.intPrognosis = 2;
            return;
        }
        if (FileInfo.aSize == 0) {
            FileInfo.intPrognosis = 0;
            return;
        }
        const int64_t first = int64_t(uint64_t(FileInfo.FirstCluster) & 0xFFFFFFFFu);
        // Its clusters taken by other found entries (files in use, deleted files written
        // whose bytes show them there): the first lost (0), a later one poor (1); poor as well
        // where a deleted file's run holds them too and the bytes cannot tell whose they are.
        auto judged = [&] {
            if (!CanReadSectors) return;
            const TDeletedClusters j = JudgeDeletedClusters(FileInfo, uint32_t(first), true);
            // A first cluster that does not begin as its kind does was graded above.
            const bool start = j.ByDeleted && j.How == TDeletedClusters::THow::NotItsStart;
            if (j.TakenAt != 0) FileInfo.intPrognosis = j.Own == 0 && !start ? 0 : std::min(FileInfo.intPrognosis, 1);
            else if (!j.Shared.empty()) FileInfo.intPrognosis = std::min(FileInfo.intPrognosis, 1);
        };
        std::vector<int16_t> sig;
        if (!FindSignature(FileInfo.strName, sig)) {
            FileInfo.intPrognosis = 1;
            judged();
            return;
        }
        if (!CanReadSectors) return;
        std::vector<uint8_t> sector;
        TFailureReport reads;
        bool read = false;
        {
            TFailureScope scope(reads);
            read = ReadFirstSectorOfCluster(FileInfo.aDriveNumber, first, sector);
        }
        // A sector that cannot be read tells nothing of the file: the prognosis stays open.
        if (reads.FailedReads > 0) return;
        if (!read) {
            FileInfo.intPrognosis = 0;
            return;
        }
        if (SignatureMatches(sig, sector.data(), sector.size())) FileInfo.intPrognosis = 2;
        else if (Drives.List[size_t(FileInfo.aDriveNumber)].DriveSystem == dsFAT32 && FileInfo.FirstCluster < 65536)
            FileInfo.intPrognosis = 1;
        else FileInfo.intPrognosis = 0;
        judged();
    } catch (const TReadAbandoned&) {
        throw;  // a view's read left for a command: nothing of it is kept
    } catch (...) {
        NoteCaughtException("prognosis of " + FileInfo.strName);
        FileInfo.intPrognosis = 0;
    }
}
