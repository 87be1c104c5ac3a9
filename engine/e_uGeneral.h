// Process-wide engine state: run flags, operating-system facts, the partition-recovery mode,
// the global progress slots, shared small types, LZNT1 and the byte routines every parser
// uses. The sector reader has its own header (engine/e_uSectorReader.h).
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
// Run flags. Set and dropped on the main thread: a long loop lets pending events be handled
// (ProcessMessages) and tests its flag right after. The parsers also read them on the threads
// that read found files for a run (a saving's read aside, the disc writer's, the player's).
extern std::atomic<bool> IsAnalysing;
extern std::atomic<bool> IsRecovering;
extern std::atomic<bool> IsSearching;

// True when any of the three run flags is set.
bool IsAnyRunFlagSet();

// Reads of found files in progress (ReadFileData, on any thread). Readers hold drive
// records across message handling, so the drive list takes in no new device while a read,
// an analysis or a recovery runs: DriveListChangesHeld says when to wait.
extern std::atomic<int> FileReadsRunning;
bool DriveListChangesHeld();
// Counts one read of a found file on the calling thread in FileReadsRunning while it lives.
class TFileReadRunning {
public:
    TFileReadRunning();
    ~TFileReadRunning();
    TFileReadRunning(const TFileReadRunning&) = delete;
    TFileReadRunning& operator=(const TFileReadRunning&) = delete;
};
// While a view's read lends the engine lock for a request (TEngineLock), its thread holds
// no record anyone could change under it (whoever takes the lock abandons the read): its
// reads are not counted meanwhile. Lends them: how many there were; Takes back what Lends gave.
int LendThisThreadsFileReads();
void TakeBackThisThreadsFileReads(int Reads);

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
// The sector reader, its memory of a command's bad sectors and its caches have their own
// header; it is included here for the files that take it through this one.
#include "engine/e_uSectorReader.h"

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
// Bytes the drive string really holds: a VMware disk's capacity, a compressed image's range
// length, else the size of the file or device. -1 when unknown.
int64_t SourceBytes(const std::string& Drive);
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
    std::string Why;  // the first failure, as the user is told it (ShownFailure)
    // The medium in the drive changed before or while the bytes were read: none is given,
    // and nothing read of the file before is its own for sure.
    bool MediumChanged = false;
    // The file is a deleted one some of whose clusters files in use took (said on every
    // read of it): bytes there are given as zeros, never as its own, and it is not whole (a
    // saving reads on for its own bytes after them and counts it incomplete). Why names it.
    bool WrittenOver = false;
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
                 // the bytes that could be read, never zeros in place of missing ones; or
                 // files in use took some of a deleted file's clusters: zeros stand in their
                 // place, its own bytes at theirs
    Failed,      // the file could not be created or written; nothing is left behind
    Stopped,     // the recovery was stopped halfway; nothing is left behind
};
// Writes a found file (or one stream) to FileName in chunks of 128 KiB, with its times.
// The file takes its name only once written; a failed or stopped one is removed. With
// several first-cluster copies the worst outcome of them is returned. Replace: what stands
// under FileName when the file takes its name is replaced (the user chose that name, and to
// replace). Otherwise nothing is ever replaced: a name taken by then (by another saving
// into the same folder) is numbered again ("name (2).ext", shortened to fit a file name),
// from PlainName: the name a counter of the saving's in FileName was added to ("a.txt" of
// "a (3).txt", which then becomes "a (4).txt"); empty, FileName's own name is numbered (a
// found "a (1).txt" becomes "a (1) (2).txt").
// SavedAs, when given, receives the path the file took (FileName, or the numbered one).
TSaveFileResult SaveFile(const TFile& aFile, const std::string& FileName, int ADSNumber = -1, int64_t iSize = -1,
                         bool Replace = true, std::string* SavedAs = nullptr, const std::string& PlainName = {});
