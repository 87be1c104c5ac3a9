// FAT12, FAT16 and FAT32 volumes read without the system's driver: the boot sector, the
// allocation table, the directory tree with its deleted entries and long names, reading a
// found file's bytes back through its cluster chain (or, for a deleted file, through the
// free clusters that follow its first cluster), the first-cluster candidates of deleted
// FAT32 files, each file's prognosis and the FAT side of the partition-recovery scan.
//
// Everything read from the volume is untrusted: every chain and folder walk is bounded and
// every cluster number is checked against the cluster bound before it becomes a sector.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"

// ---------------------------------------------------------------------------
// On-disk layouts (offsets in bytes, little-endian).
//
// Boot sector (first 512 bytes of the volume):
//   11 u16 bytes per sector        13 u8  sectors per cluster   14 u16 reserved sectors
//   16 u8  number of FATs          17 u16 root entries (12/16)   19 u16 total sectors (16-bit)
//   22 u16 sectors per FAT (12/16) 32 u32 total sectors (32-bit) 36 u32 sectors per FAT (32)
//   44 u32 root cluster (32)       43 [11] label (12/16)          71 [11] label (32)
//   510 0x55 0xAA
//
// Directory entry (32 bytes):
//   0 [8] name (0xE5 or 0x00 = deleted, 0x05 stands for 0xE5)   8 [3] extension
//   11 u8 attributes (0x01 read-only, 0x02 hidden, 0x04 system, 0x08 label, 0x10 folder,
//         0x20 archive; exactly 0x0F = long-name piece)
//   13 u8 long-name checksum (pieces)   14 u16 creation time   16 u16 creation date
//   18 u16 access date   20 u16 first cluster, high word (FAT32 only: FAT12/16 systems keep
//         other data there)   22 u16 modification time
//   24 u16 modification date   26 u16 first cluster, low word   28 u32 size
// Long-name piece: UTF-16LE characters at 1..10 (five), 14..25 (six), 28..31 (two).
namespace fatlayout {
constexpr int kBootBytesPerSector = 11;
constexpr int kBootSectorsPerCluster = 13;
constexpr int kBootReservedSectors = 14;
constexpr int kBootFATCount = 16;
constexpr int kBootRootEntries = 17;
constexpr int kBootTotalSectors16 = 19;
constexpr int kBootMedia = 21;
constexpr int kBootFATSize16 = 22;
constexpr int kBootTotalSectors32 = 32;
constexpr int kBootFATSize32 = 36;
constexpr int kBootExtFlags = 40;  // FAT32 u16: bits 0-3 the active copy, bit 7 no mirroring
constexpr int kBootRootCluster = 44;
constexpr int kBootLabel16 = 43;
constexpr int kBootLabel32 = 71;

constexpr int kEntrySize = 32;
constexpr int kEntryAttributes = 11;
constexpr int kEntryCaseFlags = 12;  // 0x08: the base name is lower case, 0x10: the extension
constexpr int kEntryCheckSum = 13;
constexpr int kEntryCreationTime = 14;
constexpr int kEntryCreationDate = 16;
constexpr int kEntryAccessDate = 18;
constexpr int kEntryClusterHigh = 20;
constexpr int kEntryModificationTime = 22;
constexpr int kEntryModificationDate = 24;
constexpr int kEntryClusterLow = 26;
constexpr int kEntrySizeField = 28;
}  // namespace fatlayout

// One piece of a long file name: its characters (UTF-16) and the checksum of its short entry.
struct TLFN {
    std::u16string Name;
    uint32_t CheckSum = 0;
};
using TLFNs = std::vector<TLFN>;

class TFAT {
public:
    // The directories already parsed, and those found but not parsed yet (in the order found).
    std::vector<uint32_t> AnalysedClusters;
    std::deque<uint32_t> WaitingClusters;

    // Filled by the main window with the beginning-of-file dialog: (the record, show the
    // "don't show again" box and Save All, may change the preview) -> 1 OK, 2 Cancel,
    // 10 Save All. Called by the saving routine, never by TFAT itself.
    std::function<int(TFileInfo& FileInfo, bool IsSaving, bool CanChangePreview)> OnShowChangeFirstClusterForm;

    // --- Volume and table -------------------------------------------------------------
    // Reads the boot sector (or its backup at +6) into the drive's FATInfo, completes its
    // geometry and volume name and loads FAT copy 0. False when neither boot sector serves;
    // Why then says why when a boot sector was read whose layout the volume does not show.
    bool GetDriveInfo(TDriveInfo& aDriveInfo, std::string* Why = nullptr);
    // Loads FAT copy FATNumber (0 = first) into aFATTable; empty when implausible.
    // aDriveNumber is the record's number in the drive list (-1: found from the record).
    // With OtherCopies, a sector of the copy that cannot be read is taken from the first
    // other copy that reads it (only while the copies are mirrored: a FAT32 volume that
    // keeps one active copy leaves the others stale), and the entries of a sector that no
    // copy gives are kUnknownEntry; without, the copy is shown as it stands (its unread
    // sectors as zeros). The analysis loads the active copy.
    void FillTable(TDriveInfo& aDriveInfo, std::vector<uint32_t>& aFATTable, int FATNumber, int aDriveNumber = -1,
                   bool OtherCopies = false);
    // The table value of a cluster whose entry no copy of the table could give: the chain
    // through it is unknown. It is no link, no free mark, no end: the cluster counts as in use.
    static constexpr uint32_t kUnknownEntry = 0xFFFFFFF0u;
    // True when the cluster's entry is kUnknownEntry.
    bool IsEntryUnknown(int aDriveNumber, uint32_t ClusterNumber);
    // The entry of Cluster in table copy Copy as it stands on the volume (read from the
    // device: the sector or two that hold it, kept while the table loaded stays). False when
    // it cannot be read.
    bool CopyEntry(const TDriveInfo& d, int aDriveNumber, int Copy, uint32_t Cluster, uint32_t& Value);
    // For a file in use beginning at First whose chain in the table loaded does not fit its
    // Clusters (a free entry, an end too early, a link out of the volume): the chain of the
    // first other copy of the table that fits them is taken into the table loaded, where that
    // copy differs from it. False when no copy gives such a chain (or the volume keeps one
    // copy current only).
    bool TakeChainFromCopies(int aDriveNumber, uint32_t First, int64_t Clusters);
    // The whole analysis of one drive: every entry of its tree goes to the found-file list.
    void AnalyseSystem(int aDriveNumber);
    // Forgets where the last read of a file stopped. The drive list calls it whenever it
    // is cleared or drops a drive, because drive numbers then change.
    void InvalidateCaches() {
        cursor_ = TChainCursor{};
        owners_ = TOwners{};
        judged_.clear();
    }
    // A cluster's FAT entry; 0 for no table, beyond the table, an end or a bad mark.
    uint32_t GetNextCluster(int aDriveNumber, uint32_t ClusterNumber);

    // --- Found files ------------------------------------------------------------------
    // The cluster that follows when a file's data is read: the chain link, else the next
    // free cluster (skipping clusters in use only while an analysis or a recovery runs).
    uint32_t GetNextRecoveryCluster(int aDriveNumber, uint32_t ClusterNumber);
    // Whole clusters from a cluster on, enough for SizeInBytes.
    std::vector<uint8_t> GetClusterData(int aDriveNumber, int64_t ClusterNumber, int64_t SizeInBytes);
    // Up to iSize bytes of a found file from offset iStart.
    std::vector<uint8_t> GetFileData(const TFile& aFile, int64_t iStart, int64_t iSize);
    // The candidate first clusters of a deleted FAT32 file whose stored first cluster fits
    // in 16 bits (computed once per record). A place where another found entry's file begins
    // is no candidate while another place fits (NarrowCandidates).
    void ChangeFileFirstCluster(TFileInfo& FileInfo);
    // Sets intPrognosis (0, 1 or 2); a deleted file of a known type keeps 3 unless
    // CanReadSectors allows reading its first sector. With CanReadSectors, a deleted file
    // whose clusters other found entries took (JudgeDeletedClusters) gets 0 when its first one
    // was taken, at most 1 when a later one was or another deleted file holds some as well.
    void ChangeFilePrognosis(TFileInfo& FileInfo, bool CanReadSectors);
    // One judgement of a deleted file's clusters, which the reading, the saving and the
    // prognosis share: from its first cluster First on, through the free clusters that
    // follow (as it is read), how many clusters are its own before a cluster that another
    // found entry took (TakenAt, 0 when none; Own 0 when its first cluster is taken), and who
    // took it: a chain in use, a deleted folder whose entries lie there, or a deleted file
    // whose run holds it too (ByDeleted). Of two deleted files whose runs hold a cluster, only
    // a first cluster is known; the rest of a run is a guess, and the times cannot tell which
    // wrote over the other (the later one may have gone round the earlier one while that was
    // in use). The bytes decide: a file whose first cluster does not begin as its kind does
    // (its signature) loses it; one whose first cluster does holds it against the other's run
    // that only goes on there. Where the bytes cannot tell (no signature, both beginning
    // there as their kinds do, both runs only going on there), the cluster is Shared: each
    // file is read through it as it stands, and named for it; neither is cut there. A run
    // that went through another deleted file's first cluster that begins as its kind does
    // ended there, and one whose own first cluster does not claims nothing.
    // A file in use whose times say it was there before the deleted file was made is read
    // around; but where what lies past it is not the deleted file's (clusters a chain in use
    // takes, or with CanReadSectors, never-written ones), the file in use took it:
    // the deleted file ends where the file in use begins. With CanReadSectors the first
    // sector of a cluster is read where the table cannot tell (see ClaimAt).
    struct TDeletedClusters {
        int64_t Own = 0;
        uint32_t TakenAt = 0;
        std::string TakenBy;
        bool ByDeleted = false;
        // A file in use read around took it after all (see above).
        bool AroundFailed = false;
        // How another entry holds TakenAt: a folder's entries or a file in use read around
        // (Later), a deleted file beginning there as its kind does (this file's run only goes
        // on there), or this file's first cluster does not begin as its kind does.
        enum class THow { Later, Begins, NotItsStart } How = THow::Later;
        struct TShared {
            uint32_t First = 0, Last = 0;
            std::string With;
        };
        std::vector<TShared> Shared;
    };
    TDeletedClusters JudgeDeletedClusters(const TFileInfo& FileInfo, uint32_t First, bool CanReadSectors = false);
    // What the account says of a deleted file whose judgement J found clusters taken or
    // shared (Name its name, Size its bytes, ClusterBytes the cluster size): why it ends
    // where it ends, and why what it holds may be another's. Empty when there is nothing.
    static std::string TakenText(const TDeletedClusters& J, const std::string& Name, int64_t Size, int64_t ClusterBytes);
    static std::string SharedText(const TDeletedClusters& J, const std::string& Name);
    // After an analysis: the prognosis of each deleted file of the drive that its clusters
    // lower (its first cluster taken 0, a later one or one shared 1); for a file that meets
    // nothing, the table in memory only.
    void JudgeDeletedPrognoses(int aDriveNumber);
    bool IsClusterBad(int aDriveNumber, uint32_t ClusterNumber);
    // True when the table gives the cluster as part of a chain: a link, an end mark or an
    // unknown entry (not free, not marked bad, not beyond the table).
    bool IsClusterInUse(int aDriveNumber, uint32_t ClusterNumber);
    bool IsClusterEOF(int aDriveNumber, uint32_t ClusterNumber);
    bool IsClusterDeleted(int aDriveNumber, int64_t SectorNumber, bool Default);

    // Why the files of a found folder cannot be listed: the analysis found its clusters
    // holding no entries. Empty when they can.
    std::string FolderEntriesLost(const TFileInfo& Info);

    // --- Partition recovery -----------------------------------------------------------
    // One 512-byte sector of the scan (buf at iStart), numbered within the FAT sub-drive.
    void PartRecAnalyseSector(const std::vector<uint8_t>& buf, int iStart, int aDriveNumber, int64_t SectorNumber);
    // One sector of the scanned disk that may be a directory of a found FAT partition.
    // The drive list's partition-recovery services it needs are reached through
    // OnPartRecApplyToSubDrive (see the .cpp); unset, it does nothing.
    void PartRecAnalyseForNewDrive(const std::vector<uint8_t>& buf, int iStart, int aDriveNumber, int64_t SectorNumber);
    // (scanned drive, found partition's record) -> the sub-drive number that received it, or -1.
    std::function<int(int aDriveNumber, const TDriveInfo& Found)> OnPartRecApplyToSubDrive;
    // The found partitions of the current partition-recovery scan (most recent last).
    std::function<std::vector<TDriveInfo>()> OnPartRecGetFoundDrives;

    // --- Entry decoding (exposed for tests) --------------------------------------------
    // Decodes the 32-byte entry at Offset of Data. Label mode decodes only volume labels.
    // IsEnd is set for an all-zero entry. A long-name piece fills Piece and sets IsLFN.
    bool ParseEntry(const uint8_t* Data, size_t Size, size_t Offset, bool LabelMode, int aDriveNumber,
                    TFileInfo& Info, bool& IsEnd, bool& IsLFN, TLFN& Piece);

    // Cluster bound N = SectorsCount div SectorsPerCluster (0 when unknown).
    static int64_t ClusterBound(const TDriveInfo& d);
    // The sector, counted from the volume's start, where Cluster's data begins.
    static int64_t ClusterSector(const TDriveInfo& d, int64_t Cluster);

private:
    // How a folder waiting to be parsed was reached. Live: through entries in use from the
    // root down; its entry says it is a folder, and its clusters are read without further
    // proof. Otherwise (a deleted folder, or one below a deleted folder) its first cluster
    // must show that it is still this folder's (see IsOwnFolderStart). Parent: the folder it
    // was found in; Name: its found name.
    struct TFolderReach {
        bool Live = false;
        int64_t Parent = 0;
        std::string Name;
    };
    struct TGeometry;  // a drive's geometry, taken fresh after every pump of messages
    std::unordered_set<uint32_t> analysedSet_;
    std::unordered_map<uint32_t, TFolderReach> waitingSet_;
    // Clusters of deleted folders refused as no longer theirs: a folder in use found later
    // with the same first cluster is still parsed.
    std::unordered_set<uint32_t> refusedSet_;
    // Whether the directory being parsed was reached through entries in use.
    bool parsingLive_ = true;
    TLFNs lfns_;
    uint64_t tableGeneration_ = 0;
    // Sectors of table copies read by CopyEntry: (volume, copy, sector) -> bytes, for the
    // table generation they were read under.
    struct TCopySectors {
        uint64_t Generation = 0;
        std::map<std::tuple<std::string, int64_t, int, int64_t>, std::vector<uint8_t>> Sectors;
    } copySectors_;

    // The clusters of a file read so far, as runs (first -> last): a chain that comes back
    // on itself ends the file's data instead of repeating it.
    class TClusterRuns {
    public:
        void Clear() { runs_.clear(); }
        // False when Cluster is in already.
        bool Insert(uint32_t Cluster);
        bool Contains(uint32_t Cluster) const;

    private:
        std::map<uint32_t, uint32_t> runs_;
    };
    // Reading back: where the last read of a file left off, so that reading a large file
    // in chunks does not walk its chain from the start at every call. A read takes it over
    // whole into its own locals and leaves it here when it returns: a read of another file
    // made by a handler that runs while messages are handled in the middle of it neither
    // sees nor disturbs the chain it is walking.
    struct TChainCursor {
        bool Valid = false;
        int Drive = -1;
        std::string Source;       // the drive's drive string and first sector: a number
        int64_t FirstSector = 0;  // alone names another drive after a renumbering
        uint64_t Generation = 0;
        uint32_t First = 0;
        int64_t Index = 0;     // cluster index within the file
        uint32_t Cluster = 0;  // that cluster
        TClusterRuns Seen;     // the file's clusters at indexes 0 .. Index
        // A file in use whose chain broke at cluster FreeTailFrom before its size: the
        // clusters after it up to FreeTailEnd were found free, and its data goes on there.
        uint32_t FreeTailFrom = 0, FreeTailEnd = 0;
    } cursor_;

    // Which clusters the files and folders in use own, for telling a chain that runs into
    // another's clusters (a cross-link): the clusters where they begin, and each cluster
    // that two links of the table lead into, with the one that leads into it as the chain
    // it belongs to has it, and every cluster of a chain in use. Built once per table and
    // found-file list: one pass over the table, and one or two walks of each chain in use.
    // Three bits a cluster, and an entry a cluster led into twice.
    struct TOwners {
        bool Valid = false;
        int Drive = -1;
        std::string Source;
        int64_t FirstSector = 0;
        uint64_t Generation = 0;
        int FileCount = -1;
        std::vector<uint64_t> Starts;
        std::vector<uint64_t> Used;  // the clusters of the chains in use
        std::unordered_map<uint32_t, uint32_t> Joins;  // cluster -> the cluster that leads in as its chain's (0: none)
        // A cluster where more than one file or folder in use begins: who begins there (by
        // parent, name and size), and which of them the chain belongs to (-1: none can be told).
        struct TStarter {
            int64_t Parent = 0;
            std::string Name;
            int64_t Size = 0;
            bool Folder = false;
        };
        struct TShared {
            std::vector<TStarter> Starters;
            int Owner = -1;
        };
        std::unordered_map<uint32_t, TShared> Shared;
        // Where the chains in use lie, for telling who took a cluster: runs of clusters one
        // after another, each with the entry whose chain it is (its number in the found-file
        // list; -1 the FAT32 root folder), sorted by their first cluster.
        struct TRun {
            uint32_t First = 0, Last = 0;
            int File = -1;
        };
        std::vector<TRun> Runs;
        // Where the deleted files lie as their reading takes them: each one's run from its
        // first cluster through the free clusters after it (around the chains in use that
        // were there first), as stretches of clusters, and the first cluster of each deleted
        // folder whose entries the analysis read there. Sorted by their first cluster; Reach
        // gives the highest last cluster of the claims up to each. Anchor: the first cluster
        // the entry held when its run was followed. Claimed: clusters some claim holds;
        // ClaimedTwice: clusters two or more hold. Built with the rest, within a bound of
        // steps over the table (a run not followed whole keeps what was followed).
        struct TClaim {
            uint32_t First = 0, Last = 0;
            int File = -1;
            uint32_t Anchor = 0;
        };
        std::vector<TClaim> Claims;
        std::vector<uint32_t> Reach;
        std::vector<uint64_t> Claimed, ClaimedTwice;
        // FAT32 over 65,536 clusters: where deleted files whose entries keep a high word, and
        // deleted folders (found at their "." entry), begin; and the deleted files whose
        // first cluster fits in 16 bits, by that value (the places their data may begin at
        // are that value plus multiples of 65,536).
        std::vector<uint64_t> ExactStarts;
        std::unordered_map<uint32_t, std::vector<int>> LowStarts;
        // A deleted file's entry keeps a high word: the system that deleted the volume's files
        // keeps them, and a low word is where its file begins (see NarrowCandidates).
        bool HighWordsKept = false;
        // The first cluster of an entry of LowStarts as its candidates give it (0: no one
        // place), found when a claim of it mattered.
        std::unordered_map<int, int64_t> Resolved;
        // What the first cluster of a deleted entry whose claim met another shows of it (see
        // StartShows), read once.
        std::unordered_map<int, int> StartShown;
    } owners_;
    // How a cluster of a deleted file's run stands against the runs of other deleted files
    // (see JudgeDeletedClusters): Lost to the file By (or the deleted folder), Shared with it,
    // or its own. Self: the judged file; First: its first cluster; CanReadSectors: the first
    // clusters of entries that fit in 16 bits may be sought, and the first sector of a file
    // that begins where another's run goes on read for its kind's signature.
    struct TClaimVerdict {
        enum { Own, Lost, Shared } Is = Own;
        int By = -1;
        TDeletedClusters::THow How = TDeletedClusters::THow::Later;
        // Shared: every file whose run holds the cluster as well (By the first of them).
        std::vector<int> With;
    };
    // What cluster Start shows of the found file Info beginning there: 1 its kind's signature,
    // -1 another start (not Info's bytes), 0 when it cannot be told (a kind without a
    // signature, a read that fails; read only with CanReadSectors).
    int StartShows(const TFileInfo& Info, uint32_t Start, bool CanReadSectors);
    TClaimVerdict ClaimAt(const TFileInfo& Self, uint32_t First, uint32_t Cluster, bool CanReadSectors);
    // StartShows of the deleted entry File at its first cluster Anchor, kept in owners_.
    int StartShownOf(int File, uint32_t Anchor);
    // True when the run of the deleted entry File from Anchor meets, after Anchor and up to
    // Cluster, the first cluster of another deleted file (not Except) that begins as its kind
    // does: its run ends there (a bounded look at the claims).
    bool RunEndsBefore(int File, uint32_t Anchor, uint32_t Cluster, const TFileInfo& Except);
    // True when the claim of the deleted entry File, followed from Anchor, is still its own:
    // the entry begins there (for one whose first cluster fits in 16 bits, no other place
    // its candidates give, when CanReadSectors lets them be sought).
    bool ClaimStands(int File, uint32_t Anchor, bool CanReadSectors);
    // The last judgements made, for the reads of a file in chunks.
    struct TJudged {
        uint64_t Generation = 0;
        int FileCount = -1;
        int Drive = -1;
        std::string Source;
        int64_t FirstSector = 0;
        std::string Name;
        int64_t Size = 0, Stored = 0;
        double Created = 0, Modified = 0;
        uint32_t First = 0;
        bool CanReadSectors = false;
        TDeletedClusters Judged;
    };
    std::deque<TJudged> judged_;
    // The candidates ChangeFileFirstCluster finds before other entries narrow them: every
    // place that fits the file (its signature there, or a free run of its size that holds
    // something), in rising order.
    std::vector<int64_t> FirstClusterCandidates(const TFileInfo& FileInfo);
    // Drops, while another one is left, the candidates where another found entry's file
    // begins: a deleted file whose entry keeps its high word or a deleted folder; and, on a
    // volume where no deleted file's entry keeps a high word (the system that deleted them
    // clears it), the low word itself when a deleted file of that low word was written before
    // this one (it began there), and the one other place that fits a deleted file of that
    // low word written after this one (its entry lost its high word).
    void NarrowCandidates(const TFileInfo& FileInfo, std::vector<int64_t>& Candidates);
    // The found-file number whose chain in use holds Cluster (-1 the root folder, -2 none).
    int OwnerOf(uint32_t Cluster) const;
    // True when Cluster, met on the way of the deleted file FileInfo, was taken from it by a
    // chain in use: every cluster of such a chain, unless the chain is a file's last written
    // (its creation or modification time) clearly before the deleted file was made: it was
    // there when the deleted file was written, which went on past it.
    bool TakenFrom(const TFileInfo& FileInfo, uint32_t Cluster) const;
    // The first cluster after From up to To (going round past the last cluster) that
    // TakenFrom gives; 0 when none. Around, when given, gets the first cluster of a chain in
    // use passed on the way that TakenFrom does not give (a file there first; 0 when none).
    uint32_t TakenBetween(const TFileInfo& FileInfo, uint32_t From, uint32_t To, uint32_t* Around = nullptr);
    // The name of the entry whose chain in use holds Cluster, as a failure names it.
    std::string UserOf(int aDriveNumber, uint32_t Cluster) const;
    void BuildOwners(int aDriveNumber);
    // The claims of the deleted entries in owners_ (see TOwners), after BuildOwners.
    void BuildClaims(int aDriveNumber);
    // Builds owners_ again when the table or the found-file list changed since.
    void KeepOwners(int aDriveNumber);
    // For a file in use: empty when no other file or folder in use begins at its first
    // cluster, or when the chain there is its own (its length fits its size, the other's
    // does not); else why its data cannot be told from the other's.
    std::string SharedFirstCluster(const TFile& aFile);
    // For a file in use beginning at FileFirst whose chain links From to To: empty when To
    // may be its own, else how To is another's (where a file or folder in use begins, or in
    // another chain that leads into it).
    std::string CrossedInto(int aDriveNumber, uint32_t FileFirst, uint32_t From, uint32_t To);

    // How far an attempt at a boot sector trusts the layout it gives (see the .cpp).
    enum class TLayoutTrust { Tables, Search, Entries };
    bool ReadBootSector(TDriveInfo& d, int64_t Sector, int UnitBytes, TLayoutTrust Trust, int64_t& Reserved,
                        std::string& Flaw);
    // The first sector of the volume's tables when the boot sector's reserved-sector count
    // does not lead to them: the first sector past the boot sector where a table and its
    // copy begin (not Claimed, the count's). -1 when none is found.
    int64_t FindTables(const TDriveInfo& d, int aDriveNumber, int64_t Claimed);
    void ReadVolumeLabel(TDriveInfo& d, int aDriveNumber);
    bool IsFirstClusterFree(int aDriveNumber, int64_t Cluster);
    // True for the entry at Offset of Data when it is a long-name piece (deleted or in use)
    // whose attribute byte was lost (see the .cpp): no file, though it does not read as a piece.
    bool IsLostNamePiece(int aDriveNumber, const uint8_t* Data, size_t Size, size_t Offset);
    bool IsDirectoryStart(int aDriveNumber, const uint8_t* Data, size_t Size, bool IsRoot);
    // For a folder not reached through entries in use: does its first cluster (Data) still
    // begin with its own "." and ".." entries? See the .cpp for the rule.
    bool IsOwnFolderStart(int aDriveNumber, const uint8_t* Data, size_t Size, uint32_t Cluster, int64_t Parent);
    // Says that a folder in use whose first cluster holds no entries cannot be listed, and
    // keeps its cluster in the drive's EmptyFolders.
    void NoteFolderWithoutEntries(int aDriveNumber, uint32_t Cluster, const std::string& Name);
    // The sectors of the drive (from its first) that the device or image holds, while an
    // analysis runs on a copy shorter than its volume claims; -1 otherwise.
    int64_t heldSectors_ = -1;
    // How many sectors of the cluster the copy holds (all of them when it is not short).
    int64_t HeldSectorsOf(int aDriveNumber, uint32_t Cluster);
    // True when the cluster's entry lies in the part of the allocation table that the
    // copy ends before.
    bool EntryPastCopyEnd(int aDriveNumber, uint32_t Cluster);
    // Says that a folder is cut short (Cluster its first cluster, 0 and IsRoot for the root;
    // Cause: why, such as the copy ending before a part of it), and keeps it in the drive's
    // CutFolders: the folder counts as failed when it is saved.
    void NoteFolderCut(int aDriveNumber, uint32_t Cluster, bool IsRoot, const std::string& Name, const std::string& Cause);
    bool AnalyseEntry(const uint8_t* Data, size_t Size, size_t Offset, bool& IsEnd, bool CanQueue,
                      int64_t ParentCluster, int aDriveNumber);
    // FirstUnread: one flag a sector of the first cluster in Buffer, true for a sector that
    // could not be read (skipped, never taken for an end mark).
    // Reach: how a folder queued by the walk was reached (null: a directory found by a scan,
    // which must begin with "." and ".." entries). False when the data was refused as no
    // directory (or not this folder's).
    bool AnalyseDirectory(const std::vector<uint8_t>& Buffer, size_t Offset, bool CanQueue, int64_t SectorNumber,
                          uint32_t FirstCluster, int aDriveNumber, const std::vector<bool>* FirstUnread = nullptr,
                          const TFolderReach* Reach = nullptr);
    void AnalyseRootDir(int aDriveNumber, const std::vector<uint8_t>* Given, bool CanQueue);
    // Says that the root of the drive (its first sector given) is not taken for a folder.
    void NoteRootRefused(int aDriveNumber, int64_t SectorNumber);
    void AnalyseRootDirEntries(int aDriveNumber, const std::vector<uint8_t>& Buffer, bool CanQueue,
                               const std::vector<bool>* Unread = nullptr);
    void AnalyseRootDirFAT32(int aDriveNumber);
    bool FindFolderFirstCluster(int aDriveNumber, TFileInfo& Info, int64_t ParentCluster);
    void AddWaitingCluster(uint32_t Cluster, const TFolderReach& Reach);
    void MarkClusterAnalysed(uint32_t Cluster);
    void AnalyseWaitingClusters(int aDriveNumber);
    // Reads one cluster into Out (zeros where nothing could be read). Available, when
    // given, gets the bytes from its start that the drive really holds, before the first
    // sector that could not be read.
    // Unread, when given, gets one flag a sector of the cluster: true for a sector that could
    // not be read (its bytes are zeros).
    // Sectors, when above 0, reads only that many sectors from the cluster's start (the rest
    // of Out stays zeros and is not asked for).
    bool ReadCluster(int aDriveNumber, uint32_t Cluster, std::vector<uint8_t>& Out, int64_t* Available = nullptr,
                     std::vector<bool>* Unread = nullptr, int64_t Sectors = -1);
    // Unknown, when given, is set when the cluster's entry is unknown (0 is returned then)
    // or the search for a free cluster passed an entry that is unknown: what follows
    // Cluster cannot be told.
    uint32_t NextReadCluster(int aDriveNumber, uint32_t Cluster, bool SkipUsed, bool* Unknown = nullptr);
    // True when NextReadCluster(Cluster, true) gives Cluster + 1 without searching the
    // table: Cluster links to it, or has no link and Cluster + 1 is free.
    bool NextReadClusterFollows(int aDriveNumber, uint32_t Cluster);
    // For a file in use: empty when Cluster's entry leads on to a cluster of the volume
    // (LastCluster the last one), else how its chain breaks there ("an end mark", "a free
    // entry", ...).
    std::string ChainBreak(int aDriveNumber, uint32_t Cluster, int64_t LastCluster);
    // True when the Count clusters after Cluster, up to LastCluster, are all free in the
    // table: the tail of a file in use whose chain broke at Cluster was freed, and its data
    // lies there as a deleted file's does.
    bool FreeClustersFollow(int aDriveNumber, uint32_t Cluster, int64_t Count, int64_t LastCluster);
    // True when First is the first cluster of an entry still in use that every copy of the
    // table gives as free (FATInfo.FreedFirstClusters).
    bool IsFreedEntry(int aDriveNumber, uint32_t First);
    // The signature catalogue's start pattern for the file name's extension.
    bool FindSignature(const std::string& FileName, std::vector<int16_t>& Data);
    bool ReadFirstSectorOfCluster(int aDriveNumber, int64_t Cluster, std::vector<uint8_t>& Out);
    void AddWaitingSector(TDriveInfo& d, int64_t Sector);
    bool PartRecFindGeometry(int aDriveNumber, int64_t SectorNumber, const uint8_t* Data, size_t Size);
    void PartRecAnalyseWaitingSectors(int aDriveNumber);
};

extern TFAT FAT;

// What is said of a folder in use whose clusters hold no entries: Name ("\"DCIM\" ", or
// empty) at Cluster.
std::string FolderWithoutEntriesText(const std::string& Name, uint32_t Cluster);

// Helpers shared by the FAT sources.
namespace fatdetail {
// The bad-cluster mark of a system (0 for a non-FAT system).
uint32_t BadMark(TDriveSystem s);
// The boot-sector test: signature 0x55AA, bytes per sector a non-zero multiple of 512,
// sectors per cluster 1 or even.
bool IsPartition(const uint8_t* Data, size_t Size);
// FAT12 / FAT16 / FAT32 by the boot sector (dsUnknown when not decidable).
TDriveSystem SystemByBootSector(const uint8_t* Data, size_t Size);
// The first cluster a 32-byte directory entry names on a volume of the system: the low word,
// and on FAT32 (or a volume whose system is not known yet) the high word too.
uint32_t EntryFirstCluster(const uint8_t* Entry, TDriveSystem System);
// Does the sector begin with "." and ".." entries?
bool HasDotEntries(const uint8_t* Data, size_t Size);
// How many bytes of the first two entries' names differ from "." and ".." padded with
// blanks, plus one for each of the two whose attribute byte does not say folder.
int DotEntryFlaws(const uint8_t* Data, size_t Size);
// Is the 32-byte entry's short name "." or ".." (or blank)? Such an entry names no file.
bool IsDotEntry(const uint8_t* Entry);
// A short-name entry whose name and attributes a folder holds.
bool IsShortEntry(const uint8_t* Entry);
// A sector of a folder that reads as entries: up to the first free slot, slots in use or
// deleted whose names and attributes a folder holds, most of them (a damaged slot or two
// is allowed; Damaged of them whatever the count), at least one.
bool SectorReadsAsEntries(const uint8_t* Sector, size_t Size, int Damaged = 0);
// Does the signature match the bytes?
bool SignatureMatches(const std::vector<int16_t>& Signature, const uint8_t* Data, size_t Size);
}  // namespace fatdetail
