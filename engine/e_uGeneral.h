// Process-wide engine state: run flags, operating-system facts, the partition-recovery mode,
// the global progress slots, shared small types,
// the sector reader and the byte routines every parser uses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/uHost.h"
#include "engine/e_uFailures.h"

// ---------------------------------------------------------------------------
// Run flags. Plain Booleans touched by the main thread only: a long loop lets pending
// events be handled (ProcessMessages) and tests its flag right after.
extern bool IsAnalysing;
extern bool IsRecovering;
extern bool IsSearching;

// True when any of the three run flags is set.
bool IsAnyRunFlagSet();

// Reads of found files in progress (ReadFileData, on any thread). Readers hold drive
// records across message handling, so the drive list takes in no new device while a read,
// an analysis or a recovery runs: DriveListChangesHeld says when to wait.
extern std::atomic<int> FileReadsRunning;
bool DriveListChangesHeld();

// ---------------------------------------------------------------------------
// Operating-system facts. This system is always of the "NT family": full-size blocks,
// 128 KiB save chunks and compressed images are always on.
extern bool IsNT;
extern uint8_t OSVersionCode;

bool IsWindowsNT();
// The version code of a (major, minor, platform) triple; queryOk false gives 0.
uint8_t GetOSVersionCode(bool queryOk, uint32_t major, uint32_t minor, bool ntPlatform);

// ---------------------------------------------------------------------------
// Partition-recovery mode. Nothing in the program sets PartRecMode; tests may.
enum TPartRecAnalyseType { atFAT, atNTFS, atDeep };
struct TPartRecAnalyseInfo {
    bool FullAnalyse = false;
    bool AnalyseTypes[3] = {false, false, false};  // indexed by TPartRecAnalyseType
    bool Has(TPartRecAnalyseType t) const { return AnalyseTypes[t]; }
};
extern bool PartRecMode;
extern TPartRecAnalyseInfo PartRecAnalyseInfo;
bool IsPartRecFullAnalyse();

// ---------------------------------------------------------------------------
// Shared types.
enum TRecoverySender { rsFiles, rsFolders, rsRecoveryList, rsMaster };
enum TViewCategory { vcFiles, vcDrives, vcSubDrives, vcSearchResults };

struct TDetail {
    bool IsGroup = false;
    std::string Caption;
    std::string Value;
};
using TDetails = std::vector<TDetail>;

enum TPreviewReceivedTypeFlag : uint8_t { rtContent = 1, rtDetails = 2 };
using TPreviewReceivedType = uint8_t;  // a set of TPreviewReceivedTypeFlag

// ---------------------------------------------------------------------------
// Global slots. A slot is "set" when it holds a callable; every caller tests that.
extern std::function<void(int DriveNumber, bool Status)> OnAnalysingStatusChanged;
extern TProgressOnProgressChanged OnAnalyseProgress;
extern std::function<void(int64_t Bytes)> OnSaveBytesProgress;
extern TProgressOnProgressChanged OnSaveProgress;
extern TProgressOnProgressChanged OnUFCFProgress;

// Busy-cursor flags: the cursor returns to normal only when neither is set.
extern bool FolderTreeBusy;
extern bool FileListBusy;

// ---------------------------------------------------------------------------
// Sector reader. Every byte the engine takes from a device, an image or a VMware disk
// passes through ReadSectors. Drive strings are paths: a device node or an image file.
struct TReadSectorInfo {
    std::string LastDrive;           // the drive string whose handle is open; empty when none
    bool IsMountedCpmpressed = false;  // the open drive is a compressed disk image
    int hFile = -1;                  // the open descriptor; -1 when none
};
extern TReadSectorInfo ReadSectorInfo;

// The one lock of the engine: the sector reader and reading back found files take it,
// because the disc writer and the media player read from their own threads. It is
// recursive, and while a thread holds it no pending message is handled on that thread
// (ProcessMessages does nothing): a handler run there could wait for another thread that
// waits for the lock. A read lets messages be handled only where it truly releases the
// lock, that is when its caller does not hold it.
class TEngineLock {
public:
    void lock();
    bool try_lock();
    void unlock();
    // How many times the calling thread holds the lock; 0 when it does not.
    static int HeldByThisThread();

private:
    std::recursive_mutex Mutex_;
};
TEngineLock& SectorReaderMutex();

struct TVMwareInfo;

// Reads Count sectors of BytesPerSector bytes from sector Sector (relative to the device
// or file the drive string opens) into Buffer, which holds Count * BytesPerSector bytes.
// DriveNumber names the drive-list entry whose disk-image record applies (-1 =
// Drives.Current); when that entry reads another file, the record of the listed compressed
// image with this drive string applies, so a partition found inside a compressed image, a
// virtual partition or a sub-drive of one reads through the image's block table whatever
// drive is current.
//
// What a read answers:
// - The result is the number of bytes of Buffer that hold the source's data: every sector
//   that read, the retries below included, up to where the source ends (sectors past its
//   end are zeros and no failure). 0 when not one sector read, and for a VMware read of
//   unallocated grains only (zeros).
// - LastReadUnreadable lists the sectors inside the read that it could not read: they are
//   zeros in Buffer and not counted in the result. The result equals Count *
//   BytesPerSector exactly when every sector read.
// - Available, when given, receives how many bytes from the start of Buffer hold the
//   source's data without a gap (read, or an unallocated grain inside a VMware disk): up to
//   the first sector LastReadUnreadable lists, or the end of the source.
//
// A read that fails is read again in pieces, so that every sector that reads reaches
// Buffer and only the sectors that truly fail are zeros, noted (NoteFailure and
// NoteUnreadable, merged into runs) and listed. How the failure is looked for depends on
// what failures cost on the source, which the reader times: where a failed request takes
// much longer than a good one (a dying disk that retries), the sectors from where the
// failure began are read one at a time until one fails, so that each bad sector costs at
// most one failed request besides the one that met it; where failures are about as quick
// as reads (card readers, FUSE, network files), the failed stretch is halved until the bad
// sector is found, so that no bad sector costs hundreds of single reads. What follows a
// bad sector is read in pieces that double. A block device is read past its page cache
// once it failed (the cache fails every sector of a page round a bad one). A source that
// refuses large requests though each sector reads is asked for smaller ones once the
// command saw the same size refused twice with every sector readable (one failure that
// does not come back is no refusal), and larger ones are tried again now and then
// (TBadSectorMemory). Sectors the source cannot give whatever is asked are not read again
// in pieces: a block of a compressed image that cannot be read or does not decode, an
// extent file of a VMware disk that is missing (both zeros, named with their cause). On
// the engine's thread (the one runs and commands live on), while a run goes on and the
// caller does not hold the engine lock, pending messages are handled between the pieces
// of a read that failed; when the analysis, recovery, search or image saving that was
// going when the read began is stopped meanwhile, the read ends there and its unread rest
// is listed by LastReadUnreadable (not noted).
//
// What the caller keeps decides how a failure is read around: rkAll (a scan: deep
// analysis, partition search, image creation, file-system structures) reads every sector
// it can, around every bad one; rkPrefix (a found file's data, which ends at its first
// unreadable byte) ends the read at the first sector that fails: what follows is neither
// asked for nor listed, and holds zeros.
enum TReadKeep { rkAll, rkPrefix };
uint32_t ReadSectors(const std::string& Drive, uint64_t Sector, int Count, void* Buffer,
                     int BytesPerSector, int DriveNumber = -1, uint32_t* Available = nullptr,
                     TReadKeep Keep = rkAll);
// While one lives, the sector reader remembers, per drive string, the sectors it found
// unreadable (and never asks for them again: a read of them answers them as failed, naming
// them as before), the stretches a cache's read found failing (ReadSectorsAhead: a later
// read looks for the bad sector there without asking for the stretch whole again), how
// large a request each source answers, how long its failures and reads take, and which
// block devices are read past their cache. A command, an analysis, a search or a saving holds one: a command
// starts with an empty memory (a device's bad sectors may have changed between commands),
// the parts of it keep what it learned, and the memory is emptied when the last one ends.
// Each also notes which runs were going when it began (analysis, recovery, search, image
// saving): once one of them is stopped, a read made inside it (on the engine's thread) asks
// nothing more of the source and lists what it was asked for as unread, so Stop ends the
// run at once however slowly the disk fails.
class TBadSectorMemory {
public:
    TBadSectorMemory();
    ~TBadSectorMemory();
    TBadSectorMemory(const TBadSectorMemory&) = delete;
    TBadSectorMemory& operator=(const TBadSectorMemory&) = delete;
};
// One attempt at the read ReadSectors makes, for a caller that can read the same sectors in
// smaller parts instead: true when it met no error, with Buffer and Available as ReadSectors
// gives them (counted as one read). A read that stops on an error (or cannot open its
// drive) is neither read again in pieces nor noted: it returns false, and the caller reads
// those sectors through ReadSectors, which finds and notes the ones that truly fail. So is
// a read that meets a block of a compressed image that failed or a missing VMware extent.
bool ReadSectorsOnce(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                     int DriveNumber, uint32_t* Available);
// The sectors (numbered as the last ReadSectors call on this thread numbered them) that it
// could not read, merged into runs; empty when it read every sector it asked for or the
// source ended before them (sectors past the end are zeros, not failures). A caller that
// uses the bytes of a read that met a failure takes them from here: the result of
// ReadSectors counts the bytes read, not where they lie.
const std::vector<TSectorRange>& LastReadUnreadable();
// Reads Count sectors for a cache, where a read that fails costs nothing but itself:
// nothing is noted or counted, no failed piece is read again, and LastReadUnreadable
// stays as it was. Returns how many bytes from the start of Buffer the source holds
// (fewer than asked when it ends first), or -1 when a read failed, the drive could not be
// opened, the command knows the request would fail (TBadSectorMemory), or it met sectors
// the source cannot give (a compressed image's block that failed, a missing VMware
// extent). Bytes not read are zero.
int64_t ReadSectorsAhead(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                         int DriveNumber);
// Counts one read that such a cache served in place of a ReadSectors that would have read
// every sector: whoever listens counts the same reads either way.
void NoteReadFromCache();
// Changes whenever the reader's handle closes or another one opens: bytes read through an
// earlier handle may not be what the drive holds now.
uint64_t ReadHandleGeneration();
void OpenDrive(const std::string& Drive, int& DriveNumber);
void CloseDrive();
void CloseReadHandle();
// Maps a sector of a VMware disk to an extent file and a sector in it.
void MapVMwareSector(const TVMwareInfo& VMwareInfo, std::string& Drive, uint64_t& Sector, bool& Unallocated);

// LZNT1 through our own codec: always available.
bool LoadCompressionFunctions();
// Compresses Size bytes; returns the compressed bytes, or empty when they would not be
// smaller than Size (the caller then stores the block raw).
std::vector<uint8_t> CompressBlock(const void* Buffer, int Size);
// Decompresses Size bytes into at most 65,536 bytes; empty on failure.
std::vector<uint8_t> DecompressBlock(const void* Buffer, int Size);

// ---------------------------------------------------------------------------
// Byte routines on sector buffers. Index and Count are 64-bit; bytes outside Data give 0.
uint64_t ReadUnsignedLE(std::span<const uint8_t> Data, int64_t Index, int64_t Count);
// Sign-extended to 64 bits for every Count from 1 to 8 (0x80 alone gives -128).
int64_t ReadSignedLE(std::span<const uint8_t> Data, int64_t Index, int64_t Count);
void WriteUnsignedLE(std::span<uint8_t> Data, int64_t Index, int64_t Count, int64_t Value);
uint32_t GetFAT12Value(uint8_t Low, uint8_t High, bool Even);
inline uint16_t BytesToWord(uint8_t Low, uint8_t High) { return uint16_t(High * 256u + Low); }
inline uint32_t BytesToDWord(uint8_t B0, uint8_t B1, uint8_t B2, uint8_t B3) {
    return uint32_t(B0) | (uint32_t(B1) << 8) | (uint32_t(B2) << 16) | (uint32_t(B3) << 24);
}
// One OEM (code page 437) character as UTF-8; used for FAT short names.
std::string OemCharToAnsi(uint8_t C);

// ---------------------------------------------------------------------------
// Analysis drivers, reading back and saving found files.
struct TFile;

// Rebuilds a FAT or NTFS drive's tree of found files (or, in partition-recovery full mode,
// scans the whole disk).
void AnalyseDrive(int aDriveNumber);
// Carves files out of every sector of a drive by their signatures.
void DeepAnalyseDrive(int aDriveNumber);
// Partition-recovery scan of a whole disk.
void PartRecAnalyseDrive(int aDriveNumber);

// How one read of a found file's bytes went.
struct TFileReadStatus {
    // A read of the source failed on the way, or the reader gave up on an error: the bytes
    // delivered end where the failure began (or are fewer than asked), and a save that
    // counts them as the whole file would report a loss as a success.
    bool Failed = false;
    std::string Why;  // the first failure: "where: why"
};
// Up to iSize bytes of a found file's data (ADSNumber -1) or of one of its NTFS streams,
// from byte iStart. Empty when nothing can be read. Status, when given, says whether a
// failure cut the bytes short (a file that ends before iStart + iSize is no failure).
std::vector<uint8_t> ReadFileData(const TFile& aFile, int ADSNumber, int64_t iStart, int64_t iSize,
                                  TFileReadStatus* Status = nullptr);
// How the saving of one found file ended.
enum class TSaveFileResult {
    Saved,       // every byte of the file is in the saved file
    Incomplete,  // the source ends (or fails) before the file's size: the saved file holds
                 // the bytes that could be read, never zeros in place of missing ones
    Failed,      // the file could not be created or written; nothing is left behind
    Stopped,     // the recovery was stopped halfway; nothing is left behind
};
// Writes a found file (or one stream) to FileName in chunks of 128 KiB, with its times.
// The file takes its name only once written; a failed or stopped one is removed. With
// several first-cluster copies the worst outcome of them is returned.
TSaveFileResult SaveFile(const TFile& aFile, const std::string& FileName, int ADSNumber = -1, int64_t iSize = -1);
