// The optical-disc layer of the recovery wizard: burners, their media, the disc's sessions
// and tracks, erasing, and the two runs that put a tree of found files onto a disc or into an
// ISO image file. The wizard's pages talk only to TDiscBackend; the program uses the one over
// libburn and libisofs, the page tests a scripted one. No Qt here.
//
// Found files reach the image as streams of our own that read through the recovery data
// bridge; they are read on the library's writer thread under the engine's sector lock, and
// nothing is written to a temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "saving/uSaveAccount.h"

// Kinds of media (DISC_TYPE_ values).
enum TDiscType {
    DISC_TYPE_UNKNOWN = 0,
    DISC_TYPE_CDROM = 1,
    DISC_TYPE_CDR = 2,
    DISC_TYPE_CDRW = 3,
    DISC_TYPE_DVDROM = 4,
    DISC_TYPE_DVDR = 5,
    DISC_TYPE_DVDRAM = 6,
    DISC_TYPE_DVDRWRO = 7,
    DISC_TYPE_DVDRWSR = 8,
    DISC_TYPE_DVDPLUSRW = 9,
    DISC_TYPE_DDCDROM = 10,
    DISC_TYPE_DDCDR = 11,
    DISC_TYPE_DDCDRW = 12,
    DISC_TYPE_DVDPLUSR = 13,
    DISC_TYPE_NO_MEDIA = 14,
    DISC_TYPE_DVDPLUSR_DL = 15,
    DISC_TYPE_BDROM = 16,
    DISC_TYPE_DVDR_DL = 17,
    DISC_TYPE_BDR = 18,
    DISC_TYPE_BDRE = 19,
    DISC_TYPE_HDDVDROM = 20,
    DISC_TYPE_HDDVDR = 21,
    DISC_TYPE_HDDVDRW = 22,
};
// Read-only kinds (1, 4, 10) cannot be written.
bool IsDiscTypeWritable(int DiscType);
// Kinds that can be erased (3, 6, 7, 8, 9, 12, 19).
bool IsDiscTypeErasable(int DiscType);
// The disc type of an MMC profile number (0xffff, a file standing as a drive, is overwriteable
// like a DVD+RW).
int DiscTypeOfProfile(int Profile);

struct TDiscSizeInfo {
    int64_t FreeOnDisc = 0;
    int64_t TotalDiscSize = 0;
    int64_t OccupDiscSize = 0;
    int64_t TotalFreeSectors = 0;
};

// File systems found on a disc.
struct TDiscFileSystem {
    bool UDF = false;
    bool Joliet = false;
    bool ISO9660 = false;
    bool ElTorito = false;
};

// One burner and the medium in it.
struct TDiscDevice {
    std::string DeviceName;  // the library's address ("/dev/sr0", "stdio:/path/file")
    std::string Vendor, Product, Revision;
    bool CanWriteCDR = false;
    int DiscType = DISC_TYPE_UNKNOWN;
    std::string DiscLabel;
    TDiscSizeInfo DiscSize;
    bool DiscInfoValid = false;             // the medium's state could be read
    bool NextWritableAddressValid = false;  // a new track can start somewhere
    int64_t NextWritableAddress = 0;        // 2048-byte blocks
};

// One track read from the disc.
struct TDiscTrack {
    int TrackNumber = 0;
    int SessionNumber = 0;
    int64_t StartBlock = 0;
    int64_t Blocks = 0;
    int64_t Bytes = 0;
};

// One write speed of a burner; kB/s, 0 = the drive's maximum.
struct TBurnSpeed {
    int SpeedInSize = 0;
    double SpeedInPoint = 0;  // in units of the medium's 1x speed
};

// A node of the tree that goes onto the disc: a folder with children, or a found file.
struct TDiscNode {
    std::string Name;
    bool IsFolder = true;
    int FileNumber = -1;  // a found file's number (of a folder: the found folder, for its time)
    int64_t Size = 0;     // a found file's size
    int64_t ModifiedTime = 0;  // the found modification time, seconds since 1970 UTC; 0 unknown
    std::vector<TDiscNode> Kids;
};

// How an image is made.
struct TDiscImageOptions {
    std::string Label;
    bool Joliet = true;   // ISO 9660 with Joliet; else plain ISO 9660
    bool Level2 = false;  // ISO 9660 level 2 (else level 1; Joliet images use level 2)
    // Burning: the track of an earlier session whose files the new session carries; -1 none.
    int ImportTrackStart = -1;
    bool MultiSession = true;  // leave the disc open for another session
    int SpeedInSize = 0;       // kB/s, 0 = maximum
    bool EjectAfter = true;
    // Entries the user's answers left out before the run (counted as skipped in the account).
    int SkippedCount = 0;
};

enum class TDiscLogKind { Info, Error, Warning };

// What a run tells and asks while it lasts: the progress in percent, log lines, whether the
// user asked to stop, and a pump called every 80 ms while the library works on its threads.
struct TDiscRunMonitor {
    std::function<void(int Percent)> OnProgress;
    std::function<void(const std::string& Message, TDiscLogKind Kind)> OnLog;
    std::function<bool()> IsCancelled;
    std::function<void()> Pump;
    // Filled by a burn or an image run: what became of every file of the tree. The run's log
    // ends with its lines.
    TSaveAccount* Account = nullptr;

    void Progress(int p) const { if (OnProgress) OnProgress(p); }
    void Log(const std::string& m, TDiscLogKind k) const { if (OnLog) OnLog(m, k); }
    bool Cancelled() const { return IsCancelled && IsCancelled(); }
};

class TDiscBackend {
public:
    virtual ~TDiscBackend() = default;
    // Every burner (and every file standing as one). Slow on real hardware: callers run it
    // off the GUI thread.
    virtual std::vector<TDiscDevice> FindDevices() = 0;
    // Opens or closes a burner's tray; failures are ignored.
    virtual void SetTray(const std::string& DeviceName, bool Open) = 0;
    // The disc's tracks in order. False on a failure (Error set); true with none when the disc
    // has no contents.
    virtual bool ReadTracks(const TDiscDevice& Device, std::vector<TDiscTrack>& Tracks, std::string& Error) = 0;
    // The file systems on the last session of the disc.
    virtual bool GetFileSystem(const TDiscDevice& Device, TDiscFileSystem& FileSystem, std::string& Error) = 0;
    // The burner's write speeds for the medium, slowest first, and the current one.
    virtual std::vector<TBurnSpeed> GetSpeeds(const TDiscDevice& Device, int& CurrentSpeedInSize) = 0;
    // The files and folders of a track (an earlier session's tree) as nodes.
    virtual bool ImportTrack(const TDiscDevice& Device, const TDiscTrack& Track, bool Joliet, TDiscNode& Root,
                             std::string& Error) = 0;
    // Burns the tree (Root's children at the disc's root) as one new track.
    virtual bool Burn(const TDiscDevice& Device, const TDiscNode& Root, const TDiscImageOptions& Options,
                      const TDiscRunMonitor& Monitor) = 0;
    // Writes the tree as an ISO image file. An existing file is replaced only when the whole
    // image was written; a failed or stopped run leaves it as it was.
    virtual bool WriteImage(const std::string& FileName, const TDiscNode& Root, const TDiscImageOptions& Options,
                            const TDiscRunMonitor& Monitor) = 0;
    // Erases a rewritable disc (fast).
    virtual bool Erase(const TDiscDevice& Device, const TDiscRunMonitor& Monitor) = 0;
};

// The backend the wizard uses: the libburn one unless a test set another (not owned).
TDiscBackend& DiscBackend();
void SetDiscBackend(TDiscBackend* Backend);
// For the tests: files standing as burners ("stdio:PATH", separated by ';') that the libburn
// backend's FindDevices lists after the burners it finds, and whether it looks for burners
// at all (Scan false: only those files). The program sets neither.
void SetExtraDiscDrives(const std::string& Addresses);
void SetDiscDriveScan(bool Scan);

// The bytes of the image the tree makes (Root's children at its root), as the library lays
// it out before writing: the files at their found sizes in whole blocks, both trees'
// directory records and path tables, the volume descriptors and the system area. Nothing is
// read: it may be asked on the window's thread. -1 when the image cannot be laid out.
int64_t DiscImageBytes(const TDiscNode& Root, const TDiscImageOptions& Options);

// The file system an image file goes into: the bytes free there for this user and its block.
struct TImageRoom {
    int64_t Free = 0;
    int64_t Block = 1;
    // What an image of ImageBytes takes there while it is written: whole blocks. (It goes to
    // a new file beside the target, so an earlier file of the target's name still holds its
    // own room meanwhile, and no other room is needed.)
    int64_t Needs(int64_t ImageBytes) const { return (ImageBytes + Block - 1) / Block * Block; }
    bool Takes(int64_t ImageBytes) const { return Needs(ImageBytes) <= Free; }
};
// The room of the file system that holds Folder (nothing free when it cannot be read).
TImageRoom ImageFileRoom(const std::string& Folder);

// The message of an image that does not fit, in the interface language: into the free space
// of the folder Where (named full as a saving into a folder names it) or, with Disc, of the
// disc in the burner Where.
std::string ImageDoesNotFitMessage(int64_t ImageBytes, int64_t FreeBytes, const std::string& Where, bool Disc);
// The message of an image file that could not be made or written (errno Error): its cause
// as a saving into a folder names it, or as the system words it; the block and the error
// number when the language names no cause for it.
std::string ImageNotWrittenMessage(int64_t Block, int Error);

// The shown paths of every file of a tree.
std::vector<std::string> DiscTreeFiles(const TDiscNode& Root);
// Ends a run's log with the account's lines: the counts, then each incomplete file marked
// as a warning and each failed one as an error.
void LogAccount(const TDiscRunMonitor& Monitor, const TSaveAccount& Account, const std::string& Where);

// The longest name (UTF-16 code units) that a Joliet tree of our images holds.
constexpr int kJolietNameUnits = 103;
// The longest name (UTF-8 bytes) that the image's own tree takes (libisofs refuses longer
// ones): 103 Chinese characters are 309 bytes.
constexpr int kIsoNameBytes = 255;
// True when Name fits both trees as it stands.
bool DiscNameFits(const std::string& Name);
// A name that fits the Joliet tree and the image's tree: Name itself when it fits, else
// shortened with its extension kept, never inside a character. Taken tells whether a name is in use in the folder already (compared
// without regard to case); a clash gets "%s (%d)%s" with a counter from 2.
std::string DiscName(const std::string& Name, const std::function<bool(const std::string&)>& Taken);

// The found modification time of a found file, for the image's records (0 unknown).
extern std::function<int64_t(int FileNumber)> OnGetDiscFileTime;

// The found file's reader the image streams use: up to Count bytes of found file FileNumber
// from Offset; fewer at its end, none past it or when the engine cannot read them. Called on
// the library's writer thread. Unset, the recovery data bridge is read under the sector lock.
extern std::function<std::vector<uint8_t>(int FileNumber, int64_t Offset, int64_t Count)> OnReadDiscFileData;

// A found file read through a read-ahead window: a read that the window does not hold fetches
// max(Count, 131072) bytes from the current position in one call.
class TDiscFileWindow {
public:
    TDiscFileWindow(int FileNumber, int64_t Size) : FFileNumber(FileNumber), FSize(Size) {}
    static constexpr int64_t WindowBytes = 131072;
    // Up to Count bytes at the position; 0 at or past the end (or when nothing could be read).
    // After a read of the source failed, the bytes end where that read's good bytes end.
    int64_t Read(void* Buffer, int64_t Count);
    // Whether a read of the source failed, and the first failure ("where: why").
    bool Failed() const { return FFailed; }
    const std::string& Why() const { return FWhy; }
    void Seek(int64_t Position) { FPosition = Position < 0 ? 0 : Position; }
    int64_t Position() const { return FPosition; }
    int64_t Size() const { return FSize; }
    int Fetches() const { return FFetches; }
    int64_t LastFetchStart() const { return FLastFetchStart; }
    int64_t LastFetchCount() const { return FLastFetchCount; }

private:
    int FFileNumber;
    int64_t FSize;
    int64_t FPosition = 0;
    int64_t FWindowStart = 0;
    std::vector<uint8_t> FWindow;
    int FFetches = 0;
    int64_t FLastFetchStart = -1, FLastFetchCount = 0;
    bool FFailed = false;
    std::string FWhy;
};
