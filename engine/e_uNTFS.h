// NTFS volumes read without the operating system's driver: the boot sector, the map from
// MFT record numbers to sectors, the MFT and cluster bitmaps, the analysis of every MFT
// record into the found-file list, and reading a found file's data and streams back.
//
// Parsing is split in two: the functions of namespace ntfs below are pure functions over
// byte spans (fix-ups, attribute headers, run lists) and can be tested from byte arrays;
// TNTFS reads sectors and feeds them through those functions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/e_uBootSector.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFiles.h"
#include "engine/e_uGeneral.h"

namespace ntfs {

// Attribute types.
enum : uint32_t {
    atStandardInformation = 0x10,
    atAttributeList = 0x20,
    atFileName = 0x30,
    atObjectId = 0x40,
    atSecurityDescriptor = 0x50,
    atVolumeName = 0x60,
    atVolumeInformation = 0x70,
    atData = 0x80,
    atIndexRoot = 0x90,
    atIndexAllocation = 0xA0,
    atBitmap = 0xB0,
    atReparsePoint = 0xC0,
    atEAInformation = 0xD0,
    atEA = 0xE0,
    atLoggedUtilityStream = 0x100,
    atEnd = 0xFFFFFFFF,
};

// Attribute flags (bytes 12-13 of the attribute header).
enum : uint16_t { afCompressed = 0x0001, afEncrypted = 0x4000, afSparse = 0x8000 };

// The update-sequence stride: NTFS protects every 512 bytes of a record, whatever the
// sector size of the device.
constexpr int kFixupStride = 512;
// Limits that keep damaged records from running loops away.
constexpr int kMaxAttributes = 257;
constexpr int kMaxRecordsOfFile = 257;
// Highest VCN taken from an attribute (exclusive).
constexpr int64_t kMaxVCN = int64_t(1) << 36;

// Records of the system files the reader opens by number.
constexpr int64_t kVolumeRecord = 3;              // $Volume
constexpr int64_t kBitmapRecord = 6;              // $Bitmap

// Boot sector (offsets from its start): the fields every boot sector shares, then NTFS's own.
constexpr uint64_t kBootOEMName = bootsector::kOEMName;                // "NTFS    "
constexpr uint64_t kBootBytesPerSector = bootsector::kBytesPerSector;  // u16
// u8; above 0x80, 2 to the power (256 - value)
constexpr uint64_t kBootSectorsPerCluster = bootsector::kSectorsPerCluster;
constexpr uint64_t kBootTotalSectors = bootsector::kNTFSTotalSectors;  // u64
constexpr uint64_t kBootMFTCluster = 48;          // u64
constexpr uint64_t kBootMFTMirrCluster = 56;      // u64
// Records 0-3 ($MFT, $MFTMirr, $LogFile, $Volume) have copies in $MFTMirr.
constexpr int64_t kMirroredRecords = 4;
constexpr uint64_t kBootClustersPerRecord = 64;   // s8; below 0, 2 to the power -value bytes
constexpr uint64_t kBootMark = bootsector::kMark;  // 0x55 0xAA

// MFT record header (offsets from the record start).
constexpr uint64_t kRecordFixupOffset = 4;        // u16: the update-sequence array
constexpr uint64_t kRecordFixupCount = 6;         // u16
constexpr uint64_t kRecordFirstAttribute = 20;    // u16
constexpr uint64_t kRecordFlags = 22;             // u16: rfInUse, rfFolder
constexpr uint64_t kRecordAllocatedSize = 28;     // u32: the record size
constexpr uint64_t kRecordBaseRecord = 32;        // u64 reference, the record number in its low 48 bits
enum : uint16_t { rfInUse = 0x01, rfFolder = 0x02 };

// Attribute header (offsets from the attribute start).
constexpr uint64_t kAttrType = 0;                 // u32
constexpr uint64_t kAttrLength = 4;               // u32
constexpr uint64_t kAttrNonResident = 8;          // u8
constexpr uint64_t kAttrNameLength = 9;           // u8, in characters
constexpr uint64_t kAttrNameOffset = 10;          // u16
constexpr uint64_t kAttrFlags = 12;               // u16
constexpr uint64_t kAttrMinLength = 16;           // the common part
//   resident
constexpr uint64_t kAttrContentLength = 16;       // u32
constexpr uint64_t kAttrContentOffset = 20;       // u16
constexpr uint64_t kAttrResidentLength = 24;
//   non-resident
constexpr uint64_t kAttrFirstVCN = 16;            // s64
constexpr uint64_t kAttrLastVCN = 24;             // s64
constexpr uint64_t kAttrRunOffset = 32;           // u16
constexpr uint64_t kAttrCompressionUnit = 34;     // u16
constexpr uint64_t kAttrAllocatedSize = 40;       // s64
constexpr uint64_t kAttrRealSize = 48;            // s64
constexpr uint64_t kAttrInitializedSize = 56;     // s64
constexpr uint64_t kAttrNonResidentLength = 64;

// $STANDARD_INFORMATION content.
constexpr uint64_t kStdCreated = 0;               // u64 file time
constexpr uint64_t kStdModified = 8;              // u64 file time
constexpr uint64_t kStdAccessed = 24;             // u64 file time
constexpr uint64_t kStdAttributes = 32;           // u32 DOS attributes

// $FILE_NAME content, also the key of a folder's index entries.
constexpr uint64_t kNameParent = 0;               // u64 reference, the record number in its low 48 bits
constexpr uint64_t kNameAllocatedSize = 40;       // s64
constexpr uint64_t kNameRealSize = 48;            // s64
constexpr uint64_t kNameLength = 64;              // u8, in characters
constexpr uint64_t kNameSpace = 65;               // u8: nsDOS for the short name
constexpr uint64_t kNameChars = 66;               // UTF-16
enum : uint8_t { nsDOS = 2 };

// $INDEX_ROOT content: the indexed attribute type and the block size, then the index header.
constexpr uint64_t kIndexRootType = 0;            // u32
constexpr uint64_t kIndexRootBlockSize = 8;       // u32
constexpr uint64_t kIndexRootHeader = 16;
// Index header (offsets from its start).
constexpr uint64_t kIndexFirstEntry = 0;          // u32, from the header
constexpr uint64_t kIndexAllocatedSize = 8;       // u32, from the header
// Index entry (offsets from the entry start).
constexpr uint64_t kEntryLength = 8;              // u16
constexpr uint64_t kEntryKeyLength = 10;          // u16
constexpr uint64_t kEntryFlags = 12;              // u32
constexpr uint64_t kEntryKey = 16;

// $ATTRIBUTE_LIST entry (offsets from the entry start).
constexpr uint64_t kListEntryLength = 4;          // u16
constexpr uint64_t kListEntryRecord = 16;         // u64 reference, the record number in its low 48 bits
constexpr uint64_t kListEntryMinLength = 24;      // through the record reference

struct TAttribute {
    uint32_t Offset = 0;  // attribute start within the record
    uint32_t Type = 0;
    uint32_t Length = 0;
    bool NonResident = false;
    uint16_t Flags = 0;
    std::string Name;  // UTF-8
    // resident
    uint32_t ContentOffset = 0;  // within the record
    uint32_t ContentLength = 0;
    // non-resident
    int64_t FirstVCN = 0;
    int64_t LastVCN = -1;
    uint32_t RunOffset = 0;  // within the record
    uint16_t CompressionUnit = 0;
    int64_t AllocatedSize = 0;
    int64_t RealSize = 0;
    int64_t InitializedSize = 0;
};

// One run of a run list: Length clusters from VCN Vcn stored at cluster Lcn (-1 = sparse).
using TRun = ::TNTFSRun;

// True when the four bytes at offset are "FILE" or "BAAD".
bool IsRecordSignature(std::span<const uint8_t> buf, size_t offset);

// Applies the update-sequence fix-ups of a record in place with the given stride. Returns
// false when the update-sequence header lies outside the record or any protected pair did
// not match its check value (the mismatched pairs are left as they are).
bool ApplyFixups(std::span<uint8_t> record, int stride = kFixupStride);

// The attributes of one record, in stored order: at most kMaxAttributes, ending at the end
// marker, at a length of 0, or at the first header that does not fit the record. Every
// offset and length of a returned attribute lies within the record.
std::vector<TAttribute> ParseAttributes(std::span<const uint8_t> record);

// Decodes the run list of a non-resident attribute. Runs cover at most the attribute's
// VCN range; decoding stops at the end marker, at a malformed header, at a run that would
// leave the attribute, or at a cluster number below 0. Cluster numbers are not checked
// against the volume here.
std::vector<TRun> DecodeRuns(std::span<const uint8_t> record, const TAttribute& attr);

// UTF-16LE to UTF-8 (unpaired surrogates become U+FFFD); stops at the end of the span.
std::string Utf16ToUtf8(std::span<const uint8_t> bytes, size_t chars);

// The runs, sorted by VCN, that pieces of one attribute contribute; overlapping pieces
// keep the first.
std::vector<TRun> MergeRuns(std::vector<TRun> runs);

// Index of the run that holds vcn, or -1.
int64_t FindRun(const std::vector<TRun>& runs, int64_t vcn);

// The VCNs of runs (sorted by VCN, none overlapping) that none of minus holds, as runs.
std::vector<TRun> RunsWithout(const std::vector<TRun>& runs, const std::vector<TRun>& minus);

}  // namespace ntfs

// One line of a file's attribute list (the streams page of the properties dialog).
struct TADS {
    int64_t aType = 0;
    int64_t aSize = 0;
    bool IsSystem = true;
    std::string Name;
};
using TADSDynArray = std::vector<TADS>;

// Where the attribute last read for data lies, and what is needed to read it again.
struct TGetFileDataStructure {
    std::vector<uint8_t> buf;  // the record that holds the attribute (fix-ups applied)
    int32_t LastDriveNumber = -1;
    std::string LastDrive;  // the drive string, so another image under the same number misses
    int64_t LastSectorNumber = -1;
    int32_t LastADSNumber = -2;
    bool CanGet = false;
    bool Compressed = false;
    int64_t AtrStart = 0;
    int64_t SectorNumber = -1;
    // The attribute itself: resident content, or all its runs (from every piece).
    ntfs::TAttribute Attribute;
    std::vector<uint8_t> Content;
    int64_t DataSize = 0;         // bytes of the stream
    int64_t InitializedSize = 0;  // bytes that hold data; zeros after them
    // Bytes that the runs really hold, from the start: up to the first cluster that no run
    // maps or that lies past the end of the volume. Nothing is read past it.
    int64_t RunsEnd = 0;
    // A deleted file's clusters that other found entries took: files in use (TakenRuns) and
    // deleted files written later (TNTFS::DeletedTakers), in the order of its VCNs; nothing
    // there is its own. TakenBy: for each, the deleted file that took it (empty: a file in use).
    std::vector<ntfs::TRun> Taken;
    std::vector<std::string> TakenBy;
    // Its clusters that a deleted file whose times do not tell which was written later holds
    // as well (SharedWith): read as they stand, and named.
    std::vector<ntfs::TRun> Shared;
    std::string SharedWith;
};

// The cluster map of the attribute last read, kept as runs.
struct TAttributeDataStructure {
    int32_t LastDriveNumber = -1;
    int64_t LastSectorNumber = -1;
    std::vector<ntfs::TRun> IDA;
};

// A stretch of the MFT read in one piece while found files are read back: the records of
// the files of one folder lie close together, so most of them are then taken from memory.
// It is valid only for the drive, source and handle it was read through.
struct TMFTWindow {
    int32_t DriveNumber = -1;
    std::string Drive;
    int64_t FirstSector = -1;  // the drive's first sector and size when it was read
    int64_t SectorsCount = -1;
    uint64_t Handle = 0;       // ReadHandleGeneration when it was read
    int32_t BytesPerSector = 0;
    int32_t RecordSize = 0;
    int64_t FirstRecord = 0;   // records FirstRecord to FirstRecord + Records - 1
    int64_t Records = 0;
    int64_t Sector = -1;       // where FirstRecord lies, within the drive
    // A sector of the stretch could not be read: its records are read one by one, so that
    // what fails is noted for the file whose record it is and no other.
    bool Unreadable = false;
    std::vector<uint8_t> Bytes;  // as read, without fix-ups
};

// What walking a file's records ends with.
enum class TWalkResult { Done, Stopped, RecordNotFound };

class TNTFS {
public:
    TGetFileDataStructure GetFileDataStructure;
    TAttributeDataStructure AttributeDataStructure;
    int32_t UFCFDriveNumber = -1;
    int64_t TotalUFCF = 0;
    int64_t LastSector = -1;

    std::function<bool()> OnGetRecoveryADS;

    // --- volume and MFT ---
    // Why, when given, says why a boot sector was read whose layout the volume does not show
    // (nor does its copy): $MFT's record 0 is not where it places it, or not of its record
    // size, or the volume holds more clusters than its total gives.
    bool GetDriveInfo(TDriveInfo& aDriveInfo, bool CanFillClustersUsage, bool ForSubDrive, std::string* Why = nullptr);
    void AnalyseSystem(int aDriveNumber);
    void DoBeforeAnalyse(int aDriveNumber);
    void DoAfterAnalyse(int aDriveNumber);
    void AddUFCF(int aDriveNumber);
    static int GetSectorsPerCluster(const TDriveInfo& aDriveInfo);
    // Runs and IndexBlockSize, when given, name the folder's other index blocks: a block
    // that cannot be read leaves the size to the next one that reads.
    void GetSectorsPerClusterByIndex(int& SectorsPerCluster, int aDriveNumber, int64_t ClusterNumber,
                                     const std::vector<ntfs::TRun>& Runs = {}, int64_t IndexBlockSize = 0);
    bool IsMFTDeleted(int aDriveNumber, int64_t MFTNumber, bool Default);
    bool IsClusterDeleted(int aDriveNumber, int64_t SectorNumber, bool Default);
    static bool GetMFTRecordSector(const TDriveInfo& aDriveInfo, int64_t MFTNumber, bool IsMFTFile, int64_t& Sector);

    // --- records and attributes ---
    bool AnalyseMFTRecord(std::span<const uint8_t> buf, int64_t iStart, int aDriveNumber, bool CanCheckForAnalysing,
                          TFile& aFile, bool& HaveMainRecord, std::string& sVolumeName, int64_t MFTNumber,
                          int64_t SectorNumber);
    bool AnalyseRecord(std::span<const uint8_t> buf, int64_t iStart, int aDriveNumber, int64_t MFTNumber,
                       int64_t SectorNumber, bool CanCheckNewDrive);
    static bool IsMFT(std::span<const uint8_t> buf, int64_t atrStart);
    // For a file not marked deleted: deleted when its record is free in the MFT bitmap or
    // the cluster where its data starts is free in the cluster bitmap.
    void GetFileDeleted(TFileInfo& aFileInfo);
    static bool IsSystemFile(const std::string& FileName);
    static int64_t GetSystemFileNumber(const std::string& FileName);

    // --- file data and streams ---
    std::vector<uint8_t> GetFileData(const TFile& aFile, int64_t iStart, int64_t iSize, int ADSNumber);
    std::vector<int64_t> GetFileSectors(const TFile& aFile);
    // Clusters of the volume that the unnamed data of a file takes up, over every piece of
    // the attribute: 0 for resident data, holes and sparse compression units not counted.
    // -1 when the record cannot be read or holds no unnamed data.
    int64_t GetFileAllocatedClusters(const TFile& aFile);
    TADSDynArray FillADS(const TFile& aFile);
    static std::string GetAttributeNameByType(int aType);
    void ChangeFilePrognosis(int FileIndex);
    // The first cluster of Runs (by its place in the stream, VCN) that the volume's cluster
    // bitmap gives in use, read once per volume; -1 when none, or when the bitmap cannot
    // be read. For a deleted file: a file in use took its clusters from there on.
    int64_t FirstTakenVcn(int aDriveNumber, const std::vector<ntfs::TRun>& Runs);
    // Every stretch of Runs' clusters that the bitmap gives in use, in the runs' order: each
    // with its first VCN, its first LCN and its length. FirstOnly: the first stretch only.
    std::vector<ntfs::TRun> TakenRuns(int aDriveNumber, const std::vector<ntfs::TRun>& Runs, bool FirstOnly = false);
    // The name of the found entry in use whose attributes hold cluster Lcn, as a failure
    // names it (its records read one after another, the last answer kept).
    std::string UserOfCluster(int aDriveNumber, int64_t Lcn);
    // What the other deleted files found on the drive hold of the clusters of the deleted
    // file aFile (Runs: its unnamed data). Both records keep their runs, so where they meet is
    // exact; their times tell which was written later, and the one written later holds the
    // clusters. Lost: the stretches a deleted file written later holds, in the order of
    // aFile's VCNs, each with that file (LostTo, "the deleted file a/b.txt"); Shared: those
    // held as well by one whose times do not tell (SharedWith: the first of them). The runs
    // of the deleted files come from the analysis, else from their records when
    // CanReadRecords allows reading them.
    struct TDeletedTakers {
        std::vector<ntfs::TRun> Lost;
        std::vector<std::string> LostTo;
        std::vector<ntfs::TRun> Shared;
        std::string SharedWith;
    };
    TDeletedTakers DeletedTakers(int aDriveNumber, const TFileInfo& aFile, const std::vector<ntfs::TRun>& Runs,
                                 bool CanReadRecords);
    // After an analysis of the drive: the prognosis of each deleted file whose clusters a
    // deleted file written later holds (its first one 0, another 1) or one whose times do not
    // tell holds as well (1); from the runs the analysis found, nothing read.
    void JudgeDeletedPrognoses(int aDriveNumber);
    // The same on an entry's copy: its intPrognosis is set from its record.
    void ChangeFilePrognosis(TFile& aFile);
    bool GetFileRecordSector(const TFile& aFile, int64_t& Sector);
    // Forgets the record and cluster caches (a drive was cleared, removed or re-mounted).
    void InvalidateCaches();

    // Reads one MFT record by number with its fix-ups applied; false when it cannot be
    // located or is not a record.
    bool ReadMFTRecord(int aDriveNumber, int64_t MFTNumber, std::vector<uint8_t>& Record, int64_t* Sector = nullptr);

    // Walks every attribute of a file: the base record (already read, fix-ups applied),
    // then the records its attribute list names, each in stored order. The visitor gets the
    // record, the attribute and its running position (the stream number) and returns false
    // to stop the walk.
    using TAttributeVisitor =
        std::function<bool(const std::vector<uint8_t>& Record, const ntfs::TAttribute& Attr, int Position)>;
    TWalkResult WalkFileAttributes(int aDriveNumber, const std::vector<uint8_t>& BaseRecord, int64_t BaseNumber,
                                   bool CanCheckForAnalysing, const TAttributeVisitor& Visit);

    // Reads Count clusters from Cluster into Out (Count * cluster bytes); clusters outside
    // the volume and failed reads give zeros. Returns how many bytes from the start of Out
    // the volume really holds: fewer when the device or image ends (or fails) first.
    // Keep rkPrefix ends the read at its first unreadable sector. Bytes, when not negative,
    // asks only for the sectors that hold the first Bytes bytes (the rest of Out stays
    // zeros): a sector that fails after them costs nothing.
    int64_t ReadClusters(int aDriveNumber, int64_t Cluster, int64_t Count, uint8_t* Out, TReadKeep Keep = rkAll,
                         int64_t Bytes = -1);

private:
    // The drive record a drive number stands for; -1 while GetDriveInfo works on a record
    // that is not (yet) in the drive list gives that record.
    TDriveInfo* Probe = nullptr;
    const TDriveInfo* DriveFor(int aDriveNumber) const;

    // Flaw gets why a boot sector read at Sector is not taken (empty when none is there);
    // the drive record is then as it was.
    bool ReadBootSector(TDriveInfo& d, int aDriveNumber, int64_t Sector, bool CanFillClustersUsage, bool ForSubDrive,
                        std::string& Flaw);
    // Why $MFT's record 0 does not stand where the boot sector's layout places it (empty
    // when it does, or when it cannot be read): no record, of another size, not naming
    // $MFT, its data not beginning at MFTCluster or running past the total's Clusters.
    std::string MFTRecordFlaw(const TDriveInfo& d, int aDriveNumber, int64_t MFTCluster, int64_t Clusters);
    // Why the boot sector's total of Clusters is less than $Bitmap covers (empty when it is
    // not, or $Bitmap cannot be read).
    std::string ClusterCountFlaw(const TDriveInfo& d, int aDriveNumber, int64_t Clusters);
    void FillMFTStructure(TDriveInfo& d, int aDriveNumber);
    // Record n (0 to 3) analysed from its copy in $MFTMirr: the MFT's own could not be read.
    void AnalyseMirroredRecord(int aDriveNumber, int64_t n);
    void FillClustersUsage(TDriveInfo& d, int aDriveNumber);
    void ReadVolumeName(TDriveInfo& d, int aDriveNumber);
    static bool FixRecord(std::vector<uint8_t>& Record, int64_t Sector);
    // Refused, when given, gets why a record whose sectors read is not taken (no "FILE"
    // signature, or an update sequence that does not match), and nothing is noted of it.
    bool ReadRecordAt(const TDriveInfo& d, int aDriveNumber, int64_t Sector, std::vector<uint8_t>& Record,
                      std::string* Refused = nullptr);
    // The copy of record n (0 to 3) that $MFTMirr keeps: with its fix-ups applied (Fixed), or
    // as stored. False when there is no such copy or it cannot be read.
    bool ReadMirrorRecord(const TDriveInfo& d, int aDriveNumber, int64_t n, std::vector<uint8_t>& Record, bool Fixed);
    // Record 0 to 3 at Sector, else its copy in $MFTMirr (said when the record read but was
    // refused; sectors that could not be read are named by the reader).
    bool ReadSystemRecordAt(const TDriveInfo& d, int aDriveNumber, int64_t n, int64_t Sector,
                            std::vector<uint8_t>& Record);
    // ReadMFTRecord for reading a file back: the record is taken from MFTWindow, which is
    // read first when it does not hold it; a record the window cannot give (split over two
    // runs of the MFT, in a stretch that failed, outside the runs) is read as ReadMFTRecord
    // reads it. The same record, the same checks and the same notes either way.
    bool ReadMFTRecordNear(int aDriveNumber, int64_t MFTNumber, std::vector<uint8_t>& Record);
    // Reads the stretch of the MFT around record n (at Sector) into MFTWindow; false when
    // the record lies in no run of the MFT that the window can cover.
    bool LoadMFTWindow(const TDriveInfo& d, int aDriveNumber, int64_t n, int64_t Sector);
    TMFTWindow MFTWindow;
    // Where the deleted files of a drive lie (their unnamed data's clusters), for
    // DeletedTakers: built once per drive and found-file list. Claims sorted by their first
    // cluster; Reach: the highest last cluster of the claims up to each.
    struct TDeletedClaims {
        bool Valid = false;
        int Drive = -1;
        std::string Source;
        int64_t FirstSector = 0;
        int FileCount = -1;
        struct TClaim {
            int64_t First = 0, Last = 0;
            int File = -1;
        };
        std::vector<TClaim> Claims;
        std::vector<int64_t> Reach;
    } deletedClaims_;
    // Builds deletedClaims_ again when the drive or the found-file list changed; false when
    // the runs of the deleted files are not known (not found by the analysis, and their
    // records may not be read).
    bool KeepDeletedClaims(int aDriveNumber, bool CanReadRecords);
    // The runs of a deleted record's unnamed data, kept while the analysis parses it.
    std::vector<ntfs::TRun> deletedRuns_;
    struct {
        int Drive = -1;
        std::string Source;
        int64_t Lcn = -1;
        int FileCount = -1;
        std::string Name;
    } lastUser_;
    std::vector<uint8_t> ReadNonResident(int aDriveNumber, const std::vector<ntfs::TRun>& Runs, int64_t Size,
                                         int64_t MaxSize);
    void ReadAttributeList(int aDriveNumber, std::span<const uint8_t> Record, const ntfs::TAttribute& Attr,
                           std::deque<int64_t>& Queue, std::set<int64_t>& Seen);
    // True when MFT record n lies in one run of the MFT (always, when the runs are not known
    // or a cluster holds whole records).
    static bool IsMFTRecordContiguous(const TDriveInfo& d, int64_t n);
    // Reads MFT record n sector by sector through the MFT's runs into Out (one record);
    // false when a sector of it lies in no run or cannot be read.
    bool ReadMFTRecordSectors(const TDriveInfo& d, int aDriveNumber, int64_t n, uint8_t* Out);
    void SetParentFolder(TFile& aFile);
    // A folder whose own record number is unknown takes it from the parent reference of
    // the entries of its index root (content = the $INDEX_ROOT content).
    void FindFolderRecordNumber(std::span<const uint8_t> Content, int64_t IndexBlockSize, TFileInfo& aFile);
    void AddSystemDataFolder(int aDriveNumber);
    void ReadDataAttribute(TFileInfo& aFile, std::span<const uint8_t> Record, const ntfs::TAttribute& Attr,
                           bool CanReadSectors, bool IsMFTNumberKnown, int aDriveNumber);
    bool LoadAttribute(const TFile& aFile, int ADSNumber);
    // Name: the file's, for the notes of what cannot be read.
    std::vector<uint8_t> ReadAttributeData(int aDriveNumber, int64_t iStart, int64_t iSize, const std::string& Name);
    // A unit that does not decode ends the bytes returned at its start, and is noted with
    // its sectors.
    std::vector<uint8_t> ReadCompressedData(int aDriveNumber, int64_t iStart, int64_t iEnd, const std::string& Name);
    void AddToUFCF(const TFile& aFile);
    std::vector<ntfs::TRun> CollectRuns(int aDriveNumber, const std::vector<uint8_t>& BaseRecord, int64_t BaseNumber,
                                        uint32_t Type, const std::string& Name, bool AnyName);

    // ---------------------------------------------------------------------------------
    // NTFS records found by scanning (partition recovery), e_uNTFS_Scan.cpp
public:
    // Anchors: record numbers with the sector (within the sub-drive) where they were met,
    // sorted by number, one per number.
    void PartRecAddMFTRecord(int aDriveNumber, int64_t MFTNumber, int64_t SectorNumber);
    // The record number of a record at SectorNumber from the anchors; -1 when none applies.
    int64_t PartRecFindMFTNumber(int aDriveNumber, int64_t SectorNumber);
    // Numbers a scanned record: a system file under the root by its fixed number (an
    // anchor), others from the last anchor when close after it.
    void PartRecSetMFTNumber(TFile& aFile, int aDriveNumber, int64_t SectorNumber);
    // A system record right after a non-system one, where a found partition's MFT begins,
    // ties that partition to a sub-drive; true when the record was taken over there.
    bool PartRecCheckForNewMFT(std::span<const uint8_t> buf, int64_t iStart, int aDriveNumber, const TFile& aFile,
                               int64_t SectorNumber);
    // The end of a sub-drive's analysis in partition recovery: volume name, cluster bitmap,
    // duplicate folders and files.
    void PartRecEndAnalyse(int aDriveNumber);

private:
    bool PartRecIsNewSystemFile(const std::string& FileName);
    void PartRecSetSystemFileNumber(TFile& aFile);
    void AddUFCFFiles();
    bool PartRecReadSystemRecord(int aDriveNumber, int64_t MFTNumber, const char* Name, std::vector<uint8_t>& Record,
                                 std::string* VolumeName);
    void PartRecReadVolumeName(int aDriveNumber);
    void PartRecReadClustersUsage(int aDriveNumber);
    void PartRecRemoveDuplicateFolders(int aDriveNumber);
    void PartRecMarkDuplicateFiles(int aDriveNumber);
};

extern TNTFS NTFS;

// True for the unnamed data attribute: a name that is empty after trimming, or "$DATA".
bool IsUnnamedDataName(const std::string& Name);
