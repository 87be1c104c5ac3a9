#include "engine/e_uSectorReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "common/uFunctions.h"
#include "common/uMessagesHold.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFailures.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uGeneral.h"
#include "platform/pDevices.h"
#include "platform/pLZNT1.h"
#include "platform/pReadFaults.h"

TReadSectorInfo ReadSectorInfo;

namespace {
thread_local TListingReads* ActiveListing = nullptr;
}  // namespace

TListingReads::TListingReads() : Outer_(ActiveListing) { ActiveListing = this; }
TListingReads::~TListingReads() { ActiveListing = Outer_; }

void TListingReads::Serve(const std::string& Drive) {
    if (!Drive.empty() && std::find(Served_.begin(), Served_.end(), Drive) == Served_.end()) Served_.push_back(Drive);
}

bool TListingReads::Silent(const std::string& Drive) const {
    return std::find(Silent_.begin(), Silent_.end(), Drive) != Silent_.end();
}

TListingReads* TListingReads::Innermost() { return ActiveListing; }

TListingReads* TListingReads::For(const std::string& Drive) {
    for (TListingReads* l = ActiveListing; l; l = l->Outer_)
        if (std::find(l->Served_.begin(), l->Served_.end(), Drive) != l->Served_.end()) return l;
    return nullptr;
}

uint32_t TListingReads::Read(const std::string& Drive, uint64_t Offset, void* Buffer, size_t Bytes) {
    std::memset(Buffer, 0, Bytes);
    if (Silent(Drive)) return 0;
    // What the handlers run meanwhile read is read as it always is.
    const int64_t got = davensil::platform::ReadDeviceWithin(Drive, Offset, Buffer, Bytes,
                                                             davensil::platform::kDeviceAnswerBoundMs, [] {
                                                                 struct Aside {
                                                                     TListingReads* listing = ActiveListing;
                                                                     Aside() { ActiveListing = nullptr; }
                                                                     ~Aside() { ActiveListing = listing; }
                                                                 } aside;
                                                                 ProcessMessages();
                                                             });
    if (got < 0) {
        Silent_.push_back(Drive);
        return 0;
    }
    return uint32_t(std::min<int64_t>(got, int64_t(Bytes)));
}

namespace {
// How many times this thread holds the engine lock, and the hold on its messages while it does.
thread_local int EngineLockDepth = 0;
thread_local std::optional<TMessagesHold> EngineLockHold;
}  // namespace

void TEngineLock::lock() {
    Mutex_.lock();
    if (EngineLockDepth++ == 0) EngineLockHold.emplace();
}

bool TEngineLock::try_lock() {
    if (!Mutex_.try_lock()) return false;
    if (EngineLockDepth++ == 0) EngineLockHold.emplace();
    return true;
}

void TEngineLock::unlock() {
    if (--EngineLockDepth == 0) EngineLockHold.reset();
    Mutex_.unlock();
}

int TEngineLock::HeldByThisThread() { return EngineLockDepth; }

TEngineLock& SectorReaderMutex() {
    static TEngineLock m;
    return m;
}

namespace {

constexpr int64_t kImageBlock = 65536;

// Counts the handles opened and closed (ReadHandleGeneration).
uint64_t HandleGeneration = 0;
// The block device read past its cache (after a failure on it), or -1.
int PastCacheFd = -1;
std::string PastCacheDrive;

// Sectors of a read that its source cannot give whatever is asked: a block of a compressed
// image that cannot be read or decoded, an extent file of a VMware disk that is missing.
// Indexes count sectors from the start of the read; the read in progress collects them.
struct TBadPiece {
    int First = 0, Last = 0;
    std::string Why;
};

// What one request to the source gave besides its bytes.
struct TRawRead {
    int Error = 0;            // the first error (errno of a failed open or read), 0 when none
    bool OpenFailed = false;  // the drive (or an extent of it) could not be opened
    bool Allocated = false;   // it reached data (a VMware read of unallocated grains only does not)
    std::vector<TBadPiece> InsideBad;  // sectors the source cannot give whatever is asked
};

// Reads through the open handle of ReadSectorInfo.LastDrive; an error is kept in Raw.
size_t PreadFull(int fd, void* buf, size_t count, uint64_t offset, TRawRead& Raw) {
    int error = 0;
    const size_t got = davensil::platform::ReadAt(ReadSectorInfo.LastDrive, fd, buf, count, offset, error);
    if (error != 0 && Raw.Error == 0) Raw.Error = error;
    return got;
}

// Marks bytes [from, to) of a read of sectors of bps bytes from pos as unreadable for why.
void NoteInsideBad(TRawRead& Raw, uint64_t pos, size_t bytes, uint64_t from, uint64_t to, int bps,
                   const std::string& why) {
    std::vector<TBadPiece>& bad = Raw.InsideBad;
    from = std::max(from, pos);
    to = std::min<uint64_t>(to, pos + bytes);
    if (from >= to || bps <= 0) return;
    TBadPiece p{int((from - pos) / uint64_t(bps)), int((to - 1 - pos) / uint64_t(bps)), why};
    if (!bad.empty() && bad.back().Why == why && bad.back().Last + 1 >= p.First)
        bad.back().Last = std::max(bad.back().Last, p.Last);
    else
        bad.push_back(std::move(p));
}

int ResolveDriveNumber(int driveNumber) { return driveNumber == -1 ? Drives.Current : driveNumber; }

// The block table that applies to a read of drive: the numbered drive's when it is a
// compressed image of that file, else the one of any listed compressed image of the same
// file (a found partition, a virtual partition or a sub-drive inside it has none of its
// own). nullptr when the file is read as it is.
const TDiskImage* CompressedImageOf(const std::string& drive, int driveNumber) {
    auto fits = [&](const TDriveInfo& d) {
        return d.Drive == drive && d.DiskImage.Compressed && !d.DiskImage.Table.empty();
    };
    if (!Drives.IsWrongNumber(driveNumber) && fits(Drives.List[size_t(driveNumber)]))
        return &Drives.List[size_t(driveNumber)].DiskImage;
    for (const TDriveInfo& d : Drives.List)
        if (fits(d)) return &d.DiskImage;
    return nullptr;
}

// The last blocks decompressed, so that reading a file sector by sector or cluster by
// cluster decodes each 64 KiB block once. Emptied whenever the reader's handle closes
// (the drive list clears or drops a drive then). A block that failed is never kept.
struct TImageBlock {
    std::string Drive;
    size_t Index = 0;
    int64_t Offset = 0;  // the table entry the block was decoded from
    std::vector<uint8_t> Data;
    size_t Length = 0;   // bytes of image data the block holds
    uint64_t Used = 0;
    std::string Failure;  // why the block could not be read or decoded; empty when it was
};
constexpr size_t kCachedBlocks = 8;
std::vector<TImageBlock> ImageBlocks;
uint64_t ImageBlockClock = 0;
TImageBlock FailedImageBlock;

// One block of a compressed image, decompressed (or copied when stored raw) into out,
// which holds 64 KiB. A block that cannot be read or decoded reads as zeros, so the
// blocks after it keep their places, and failure says why. Returns how many bytes of
// image data the block holds: 64 KiB, except for the last block, which holds what it
// decodes to.
size_t ReadImageBlock(const TDiskImage& image, size_t i, uint8_t* out, std::string& failure) {
    failure.clear();
    std::memset(out, 0, kImageBlock);
    const auto& t = image.Table;
    const bool last = i + 1 >= t.size();
    const size_t whole = last ? 0 : size_t(kImageBlock);
    const int64_t fileSize = image.CompressedFileSize;
    const int64_t start = t[i] < 0 ? -t[i] : t[i];
    const int64_t next = !last ? (t[i + 1] < 0 ? -t[i + 1] : t[i + 1]) : fileSize;
    int64_t stored = std::min<int64_t>(next - start, kImageBlock);
    const std::string name = "block " + std::to_string(i) + " of the image";
    if (start < 0 || start >= fileSize || stored <= 0) {
        failure = name + " lies outside the image file";
        return whole;
    }
    stored = std::min<int64_t>(stored, fileSize - start);
    std::vector<uint8_t> raw(static_cast<size_t>(stored));
    int error = 0;
    const size_t got = davensil::platform::ReadAt(ReadSectorInfo.LastDrive, ReadSectorInfo.hFile, raw.data(), raw.size(),
                                                  uint64_t(start), error);
    if (got != raw.size()) {
        failure = name + " cannot be read: " + (error != 0 ? SystemErrorText(error) : "the image file ends before it");
        return whole;
    }
    if (t[i] > 0) {
        const int64_t n = davensil::lznt1::Decompress(raw.data(), raw.size(), out, kImageBlock);
        if (n <= 0 || (!last && n < kImageBlock)) {
            std::memset(out, 0, kImageBlock);
            failure = name + " does not decode";
            return whole;
        }
        return last ? size_t(n) : whole;
    }
    std::memcpy(out, raw.data(), raw.size());
    return last ? raw.size() : whole;
}

// Block i of an image through the cache of decoded blocks.
const TImageBlock& CachedImageBlock(const std::string& drive, const TDiskImage& image, size_t i) {
    ++ImageBlockClock;
    for (TImageBlock& b : ImageBlocks) {
        if (b.Index == i && b.Offset == image.Table[i] && b.Drive == drive) {
            b.Used = ImageBlockClock;
            return b;
        }
    }
    TImageBlock block;
    block.Drive = drive;
    block.Index = i;
    block.Offset = image.Table[i];
    block.Data.resize(size_t(kImageBlock));
    block.Length = ReadImageBlock(image, i, block.Data.data(), block.Failure);
    block.Used = ImageBlockClock;
    if (!block.Failure.empty()) {
        // Asked again, it is read again: the failure may have been the file's, not the block's.
        FailedImageBlock = std::move(block);
        return FailedImageBlock;
    }
    TImageBlock* slot = nullptr;
    if (ImageBlocks.size() < kCachedBlocks) {
        slot = &ImageBlocks.emplace_back();
    } else {
        slot = &*std::min_element(ImageBlocks.begin(), ImageBlocks.end(),
                                  [](const TImageBlock& a, const TImageBlock& b) { return a.Used < b.Used; });
    }
    *slot = std::move(block);
    return *slot;
}

// Bytes of a compressed image from sector on. Returns the bytes copied; available gets
// how many of them are image data (the rest lies past the image's end and stays zero).
// The sectors of a block that failed are zeros, counted as held, and noted in Raw.
uint32_t ReadCompressedImage(const std::string& drive, const TDiskImage& image, uint64_t sector, size_t bytes,
                             uint8_t* buffer, int bytesPerSector, size_t& available, TRawRead& Raw) {
    available = 0;
    const uint64_t pos = sector * uint64_t(bytesPerSector);
    const uint64_t first = pos / kImageBlock;
    const uint64_t last = (pos + bytes - 1) / kImageBlock;
    size_t copied = 0;
    bool whole = true;
    for (uint64_t i = first; i <= last && i < image.Table.size(); ++i) {
        const TImageBlock& block = CachedImageBlock(drive, image, size_t(i));
        const size_t from = i == first ? size_t(pos % kImageBlock) : 0;
        const size_t n = std::min(bytes - copied, size_t(kImageBlock) - from);
        std::memcpy(buffer + copied, block.Data.data() + from, n);
        if (!block.Failure.empty())
            NoteInsideBad(Raw, pos, bytes, i * uint64_t(kImageBlock), (i + 1) * uint64_t(kImageBlock), bytesPerSector,
                          block.Failure);
        if (whole) {
            const size_t held = block.Length > from ? std::min(n, block.Length - from) : 0;
            available += held;
            whole = held == n;
        }
        copied += n;
    }
    return uint32_t(copied);
}

// OpenDrive, a failure kept in Raw when given.
void OpenDriveFor(const std::string& Drive, int& DriveNumber, TRawRead* Raw) {
    std::lock_guard lock(SectorReaderMutex());
    if (Drive == ReadSectorInfo.LastDrive && ReadSectorInfo.hFile >= 0) {
        DriveNumber = ResolveDriveNumber(DriveNumber);
        return;
    }
    CloseDrive();
    const int fd = davensil::platform::OpenForReading(Drive);
    ReadSectorInfo.hFile = fd;
    if (fd < 0) {
        if (Raw) {
            if (Raw->Error == 0) Raw->Error = errno ? errno : EIO;
            Raw->OpenFailed = true;
        }
        ReadSectorInfo.LastDrive.clear();
        return;
    }
    ReadSectorInfo.LastDrive = Drive;
    ++HandleGeneration;
    DriveNumber = ResolveDriveNumber(DriveNumber);
    ReadSectorInfo.IsMountedCpmpressed = IsNT && CompressedImageOf(Drive, DriveNumber) != nullptr;
}

uint32_t ReadPlain(const std::string& drive, uint64_t sector, size_t bytes, uint8_t* buffer, int bytesPerSector,
                   int driveNumber, size_t& available, TRawRead& Raw) {
    available = 0;
    OpenDriveFor(drive, driveNumber, &Raw);
    if (ReadSectorInfo.hFile < 0) return 0;
    const TDiskImage* image = IsNT ? CompressedImageOf(drive, ResolveDriveNumber(driveNumber)) : nullptr;
    ReadSectorInfo.IsMountedCpmpressed = image != nullptr;
    if (image) return ReadCompressedImage(drive, *image, sector, bytes, buffer, bytesPerSector, available, Raw);
    available = PreadFull(ReadSectorInfo.hFile, buffer, bytes, sector * uint64_t(bytesPerSector), Raw);
    return uint32_t(available);
}

// Sectors of a VMware disk: the end of its last extent.
int64_t VMwareCapacity(const TVMwareInfo& vm) {
    int64_t end = 0;
    for (const TVMwareFile& f : vm.Files) end = std::max(end, f.StartingSector + f.SectorsCount);
    return end;
}

// The extent of a VMware disk that holds sector, or nullptr.
const TVMwareFile* VMwareExtentOf(const TVMwareInfo& vm, uint64_t sector) {
    for (const TVMwareFile& f : vm.Files)
        if (int64_t(sector) >= f.StartingSector && int64_t(sector) < f.StartingSector + f.SectorsCount) return &f;
    return nullptr;
}

void ClosePastCache() {
    if (PastCacheFd >= 0) ::close(PastCacheFd);
    PastCacheFd = -1;
    PastCacheDrive.clear();
}

// ---------------------------------------------------------------------------
// What a command learns of its sources: the places found unreadable, never asked for
// again while it runs, and how large a request a source answers.

struct TRememberedRun {
    uint64_t First = 0, Last = 0;  // bytes of the drive string, inclusive
    std::string Why;
};
// The times of the last few good requests of a few sectors: their median is what such a
// read costs, whatever a busy machine adds to one of them now and then.
struct TReadTimes {
    static constexpr int kKept = 15;
    double Last[kKept] = {};
    int Count = 0, Next = 0;
    void Add(double t) {
        Last[Next] = t;
        Next = (Next + 1) % kKept;
        Count = std::min(Count + 1, kKept);
    }
    double Median() const {
        if (Count == 0) return -1;
        double v[kKept];
        std::copy(Last, Last + Count, v);
        std::nth_element(v, v + Count / 2, v + Count);
        return v[Count / 2];
    }
};

// Successful requests cut to the learned size before a larger one is tried again; each
// larger size refused again doubles the wait.
constexpr int kGrowAfter = 64;
constexpr int kGrowAfterMost = 1024;
constexpr uint64_t kNoLimitBytes = uint64_t(64) << 20;  // a limit grown this large is none
struct TSourceMemory {
    std::string Drive;
    std::vector<TRememberedRun> Bad;      // ordered, never overlapping
    // Stretches a cache's read found failing, the failure not found yet: ordered, never
    // overlapping, and never over a run of Bad.
    std::vector<TRememberedRun> Suspect;
    uint64_t MaxRequestBytes = 0;     // 0: no request was refused for its size alone
    uint64_t RefusedBytes = 0;        // a request this large failed once though every sector read
    uint64_t GrownFrom = 0;           // MaxRequestBytes before it was last raised; 0: not raised
    int GoodAtLimit = 0;              // requests cut to MaxRequestBytes that read since
    int GrowAfter = kGrowAfter;
    bool PastCache = false;           // a block device that failed: read past its cache
    bool Failed = false;              // a request of this command failed on it
    double FailSeconds = -1;          // how long a failed request takes (a running mean); -1: unknown
    TReadTimes ReadTimes;             // how long good requests of a few sectors take
};
constexpr size_t kRememberedRuns = 100000;  // per source; past it, sectors are asked again
std::vector<TSourceMemory> Memory;
int MemoryDepth = 0;

TSourceMemory* MemoryOf(const std::string& drive, bool add) {
    if (MemoryDepth <= 0) return nullptr;
    for (TSourceMemory& m : Memory)
        if (m.Drive == drive) return &m;
    if (!add) return nullptr;
    Memory.push_back(TSourceMemory{});
    Memory.back().Drive = drive;
    return &Memory.back();
}

// Bytes [from, to) of a source were read without a failure: the stretches known to hold one
// lose them where they begin or end there (a stretch read through in its middle keeps its
// knowledge as it is).
void ClearSuspect(TSourceMemory& m, uint64_t from, uint64_t to) {
    for (auto it = m.Suspect.begin(); it != m.Suspect.end();) {
        if (it->Last < from || it->First >= to) {
            ++it;
            continue;
        }
        if (from <= it->First && to > it->Last) {
            it = m.Suspect.erase(it);
            continue;
        }
        if (from <= it->First) it->First = to;
        else if (to > it->Last) it->Last = from - 1;
        ++it;
    }
}

// A cache's read of bytes [first, last] failed: the failure lies there.
void RememberSuspect(const std::string& drive, uint64_t first, uint64_t last) {
    TSourceMemory* m = MemoryOf(drive, true);
    if (!m || m->Suspect.size() >= kRememberedRuns || first > last) return;
    for (const TRememberedRun& r : m->Bad)
        if (r.First <= last && r.Last >= first) return;
    auto at = std::lower_bound(m->Suspect.begin(), m->Suspect.end(), first,
                               [](const TRememberedRun& r, uint64_t v) { return r.Last < v; });
    // The narrower of two stretches that overlap says more: a known one inside the new one
    // stays, else the new one takes the place of those it overlaps.
    for (auto it = at; it != m->Suspect.end() && it->First <= last; ++it)
        if (it->First >= first && it->Last <= last) return;
    while (at != m->Suspect.end() && at->First <= last) at = m->Suspect.erase(at);
    m->Suspect.insert(at, {first, last, {}});
}

void Remember(const std::string& drive, uint64_t first, uint64_t last, const std::string& why) {
    TSourceMemory* m = MemoryOf(drive, true);
    if (!m) return;
    // A stretch known to fail that holds a sector now found bad is explained by it.
    m->Suspect.erase(std::remove_if(m->Suspect.begin(), m->Suspect.end(),
                                    [&](const TRememberedRun& r) { return r.First <= last && r.Last >= first; }),
                     m->Suspect.end());
    if (m->Bad.size() >= kRememberedRuns) return;
    auto at = std::lower_bound(m->Bad.begin(), m->Bad.end(), first,
                               [](const TRememberedRun& r, uint64_t v) { return r.Last + 1 < v; });
    // Joins the runs it overlaps or touches that fail for the same reason.
    if (at != m->Bad.end() && at->First <= last + 1 && at->Why == why) {
        at->First = std::min(at->First, first);
        at->Last = std::max(at->Last, last);
        auto next = at + 1;
        while (next != m->Bad.end() && next->First <= at->Last + 1 && next->Why == why) {
            at->Last = std::max(at->Last, next->Last);
            next = m->Bad.erase(next);
        }
        return;
    }
    m->Bad.insert(at, {first, last, why});
}

// The engine's own thread: the one that loaded it. Messages are handled only there.
const std::thread::id EngineThread = std::this_thread::get_id();

// Which runs were going when a read began: one of them stopped since means the read's
// caller is to end, and what it has not read yet is left unread.
struct TRunState {
    bool Analysing, Recovering, Searching, CanSearch, CanSave;
    static TRunState Now() { return {IsAnalysing, IsRecovering, IsSearching, Drives.CanSearch, Drives.CanSave}; }
    bool Any() const { return Analysing || Recovering || Searching || CanSearch || CanSave; }
    bool StoppedSince() const {
        const TRunState n = Now();
        return (Analysing && !n.Analysing) || (Recovering && !n.Recovering) || (Searching && !n.Searching) ||
               (CanSearch && !n.CanSearch) || (CanSave && !n.CanSave);
    }
};

// The runs going when each TBadSectorMemory began, innermost last.
std::vector<TRunState> ScopeRuns;

// A run that a command or one of its parts was started for has been stopped: whatever it
// still asks for is not read. Runs and their commands live on the engine's thread; a read
// of another thread (a player, a disc writer) serves no run it could end.
bool ScopeStopped() {
    return std::this_thread::get_id() == EngineThread &&
           std::any_of(ScopeRuns.begin(), ScopeRuns.end(), [](const TRunState& r) { return r.StoppedSince(); });
}

}  // namespace

void OpenDrive(const std::string& Drive, int& DriveNumber) { OpenDriveFor(Drive, DriveNumber, nullptr); }

void CloseDrive() {
    std::lock_guard lock(SectorReaderMutex());
    if (ReadSectorInfo.hFile >= 0) ::close(ReadSectorInfo.hFile);
    ReadSectorInfo.hFile = -1;
    ReadSectorInfo.LastDrive.clear();
    ReadSectorInfo.IsMountedCpmpressed = false;
    ImageBlocks.clear();
    FailedImageBlock = TImageBlock();
    ClosePastCache();
    ++HandleGeneration;
}

uint64_t ReadHandleGeneration() {
    std::lock_guard lock(SectorReaderMutex());
    return HandleGeneration;
}

void CloseReadHandle() {
    try {
        CloseDrive();
    } catch (...) {
        // Closing a handle: nothing is read or lost when it fails.
    }
}

TBadSectorMemory::TBadSectorMemory() {
    std::lock_guard lock(SectorReaderMutex());
    // A new command asks every source afresh; a part of one keeps what it learned.
    if (MemoryDepth++ == 0) Memory.clear();
    ScopeRuns.push_back(TRunState::Now());
}

TBadSectorMemory::~TBadSectorMemory() {
    std::lock_guard lock(SectorReaderMutex());
    if (!ScopeRuns.empty()) ScopeRuns.pop_back();
    if (--MemoryDepth <= 0) {
        MemoryDepth = 0;
        Memory.clear();
    }
}

void MapVMwareSector(const TVMwareInfo& VMwareInfo, std::string& Drive, uint64_t& Sector, bool& Unallocated) {
    Unallocated = false;
    for (const TVMwareFile& f : VMwareInfo.Files) {
        const int64_t s = static_cast<int64_t>(Sector);
        if (s < f.StartingSector || s >= f.StartingSector + f.SectorsCount) continue;
        const int64_t inExtent = s - f.StartingSector;
        if (f.Flat) {
            Drive = f.strPath;
            Sector = uint64_t(f.FlatOffset + inExtent);
            return;
        }
        if (f.Grains.empty() || VMwareInfo.GrainSize <= 0) {
            Unallocated = true;
            return;
        }
        // The last run whose first grain starts at or before the sector.
        const int64_t grain = inExtent / VMwareInfo.GrainSize;
        auto it = std::upper_bound(f.Grains.begin(), f.Grains.end(), grain,
                                   [](int64_t g, const TVMwareGrain& r) { return g < int64_t(r.Number); });
        if (it == f.Grains.begin()) {
            Unallocated = true;
            return;
        }
        --it;
        if (it->Location == 0) {
            Unallocated = true;
            return;
        }
        Drive = f.strPath;
        Sector = it->Location + uint64_t(inExtent - int64_t(it->Number) * VMwareInfo.GrainSize);
        return;
    }
    // Outside every extent: zeros, never the bytes of the descriptor file itself.
    Unallocated = true;
}

namespace {

// One request: the bytes it placed, what failed in Raw.
uint32_t ReadSectorsUnnoted(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                            int DriveNumber, uint32_t* Available, TRawRead& Raw) {
    if (Available) *Available = 0;
    if (Count <= 0 || BytesPerSector <= 0 || !Buffer) return 0;
    const size_t bytes = size_t(Count) * size_t(BytesPerSector);
    auto* out = static_cast<uint8_t*>(Buffer);
    // What cannot be read reads as zeros: no stale bytes of an earlier read reach a parser.
    auto zeroFrom = [&](size_t done) {
        if (done < bytes) std::memset(out + done, 0, bytes - done);
    };
    std::lock_guard lock(SectorReaderMutex());
    try {
        const TVMwareInfo* vm = nullptr;
        for (const TVMwareInfo& v : Drives.VMwares) {
            if (v.Drive == Drive) {
                vm = &v;
                break;
            }
        }
        if (!vm) {
            size_t available = 0;
            const uint32_t n = ReadPlain(Drive, Sector, bytes, out, BytesPerSector, DriveNumber, available, Raw);
            zeroFrom(n);
            if (Available) *Available = uint32_t(available);
            Raw.Allocated = true;
            return n;
        }

        // VMware: sector by sector through the extent map, merging runs that stay contiguous.
        // Sectors of an extent file that is missing read as zeros and are noted in Raw.
        const int64_t capacity = VMwareCapacity(*vm);
        uint32_t placed = 0;
        size_t available = 0;
        bool whole = true;
        bool anyAllocated = false;
        auto missingOf = [&](uint64_t sector) -> const std::string* {
            const TVMwareFile* f = VMwareExtentOf(*vm, sector);
            return f && !f->Missing.empty() ? &f->Missing : nullptr;
        };
        int i = 0;
        while (i < Count) {
            std::string target = Drive;
            uint64_t mapped = Sector + uint64_t(i);
            bool unallocated = false;
            const std::string* missing = missingOf(mapped);
            MapVMwareSector(*vm, target, mapped, unallocated);
            int run = 1;
            while (i + run < Count) {
                std::string t2 = Drive;
                uint64_t m2 = Sector + uint64_t(i + run);
                bool u2 = false;
                if (missingOf(m2) != missing) break;
                MapVMwareSector(*vm, t2, m2, u2);
                if (u2 != unallocated || (!u2 && (t2 != target || m2 != mapped + uint64_t(run)))) break;
                ++run;
            }
            uint8_t* dst = out + size_t(i) * size_t(BytesPerSector);
            const size_t runBytes = size_t(run) * size_t(BytesPerSector);
            size_t held = 0;
            if (unallocated) {
                std::memset(dst, 0, runBytes);
                placed += uint32_t(runBytes);
                // Inside the disk an unallocated grain holds zeros; past its end nothing.
                const int64_t first = int64_t(Sector) + i;
                held = first >= capacity ? 0
                                         : size_t(std::min<int64_t>(run, capacity - first)) * size_t(BytesPerSector);
                if (missing) {
                    anyAllocated = true;
                    const uint64_t pos = Sector * uint64_t(BytesPerSector);
                    NoteInsideBad(Raw, pos, bytes, pos + uint64_t(i) * uint64_t(BytesPerSector),
                                  pos + uint64_t(i + run) * uint64_t(BytesPerSector), BytesPerSector,
                                  "the extent file " + *missing + " is missing");
                }
            } else {
                anyAllocated = true;
                // Extent files are plain files: never treat them as compressed images.
                OpenDriveFor(target, DriveNumber, &Raw);
                size_t got = 0;
                if (ReadSectorInfo.hFile >= 0)
                    got = PreadFull(ReadSectorInfo.hFile, dst, runBytes, mapped * uint64_t(BytesPerSector), Raw);
                if (got < runBytes) std::memset(dst + got, 0, runBytes - got);
                placed += uint32_t(got);
                held = got;
            }
            if (whole) {
                available += held;
                whole = held == runBytes;
            }
            i += run;
        }
        if (Available) *Available = uint32_t(available);
        if (anyAllocated) Raw.Allocated = true;
        return anyAllocated ? placed : 0;
    } catch (...) {
        // The read counts as failed: ReadSectors notes it with its sectors.
        if (Raw.Error == 0) Raw.Error = EIO;
        zeroFrom(0);
        if (Available) *Available = 0;
        return 0;
    }
}

// One ReadSectors: reads what the source gives, finds the sectors that truly fail, and
// tells which. See ReadSectors in the header for the rules.
class TReadJob {
public:
    TReadJob(std::unique_lock<TEngineLock>& Lock, const std::string& Drive, uint64_t Sector, int Count, uint8_t* Out,
             int Bps, int DriveNumber, TReadKeep Keep)
        : Lock_(Lock), Drive_(Drive), Sector_(Sector), Count_(Count), Out_(Out), Bps_(Bps), DriveNumber_(DriveNumber),
          Prefix_(Keep == rkPrefix), End_(size_t(Count) * size_t(Bps)), Run_(TRunState::Now()) {
        if (const TSourceMemory* m = MemoryOf(Drive_, false)) {
            FailSeconds_ = m->FailSeconds;
            ReadTimes_ = m->ReadTimes;
        }
    }
    ~TReadJob() {
        if (TSourceMemory* m = MemoryOf(Drive_, FailSeconds_ >= 0)) {
            m->FailSeconds = FailSeconds_;
            m->ReadTimes = ReadTimes_;
        }
    }

    std::vector<TBadPiece> Bad;  // ordered by First
    int StopAt = -1;             // the first sector left unread because a run was stopped
    int Error = 0;               // the first error met
    bool Failed = false;         // some request failed

    void Run() {
        // The run this read serves was stopped and its source has failed in this command: a
        // dying disk is asked nothing more. A source that has not failed is read as usual,
        // for a run's flag drops at its normal end too, and what a run reads as it ends (a
        // volume's name, its usage) must read.
        if (ThreadReadsStopped()) {
            StopAt = 0;  // the run that reads on this thread was stopped: nothing is asked
            return;
        }
        if (ScopeStopped()) {
            const TSourceMemory* m = MemoryOf(Drive_, false);
            if (m && m->Failed) {
                StopAt = 0;
                return;
            }
        }
        bool direct = false;
        if (const TSourceMemory* m = MemoryOf(Drive_, false)) direct = m->PastCache;
        if (direct) UsePastCache();
        // The places this command found unreadable are not asked for again, and the
        // stretches a cache's read found failing are read as after a failure.
        const std::vector<TBadPiece> known = Pieces(false);
        const std::vector<TBadPiece> suspect = Pieces(true);
        size_t k = 0, u = 0;
        int i = 0;
        while (i < Count_) {
            while (k < known.size() && known[k].Last < i) ++k;
            while (u < suspect.size() && suspect[u].Last < i) ++u;
            const int nextKnown = k < known.size() ? std::max(known[k].First, i) : Count_;
            const int nextSuspect = u < suspect.size() ? std::max(suspect[u].First, i) : Count_;
            if (i == nextKnown) {
                const TBadPiece& p = known[k];
                std::memset(Out_ + size_t(i) * size_t(Bps_), 0, size_t(p.Last - i + 1) * size_t(Bps_));
                AddBad(i, p.Last, p.Why, false);
                i = p.Last + 1;
                if (Prefix_) return Cut(i);
                continue;
            }
            if (i == nextSuspect) {
                const int e = std::min(suspect[u].Last + 1, nextKnown);
                bool bad = false;
                const bool on = Explain(i, e, e, 0, &bad);
                if (!bad && on)
                    if (TSourceMemory* m = MemoryOf(Drive_, false))
                        ClearSuspect(*m, (Sector_ + uint64_t(i)) * uint64_t(Bps_), (Sector_ + uint64_t(e)) * uint64_t(Bps_));
                if (!on) return;
                i = e;
                continue;
            }
            const int e = std::min(nextKnown, nextSuspect);
            if (!ReadStretch(i, e)) return;
            i = e;
        }
    }

    // Bytes from the start of the buffer that the source covers: all of them, unless it ends
    // (or, for a prefix, the read ended after its first bad sector).
    size_t End() const { return End_; }
    bool Allocated() const { return Allocated_; }

private:
    struct TProbe {
        int Error = 0;
        size_t Held = 0;
        bool OpenFailed = false;
        bool Failed() const { return Error != 0 || OpenFailed; }
    };

    std::unique_lock<TEngineLock>& Lock_;
    const std::string Drive_;  // a copy: the caller's string may live in a list that changes
    const uint64_t Sector_;
    const int Count_;
    uint8_t* const Out_;
    const int Bps_;
    const int DriveNumber_;
    const bool Prefix_;
    size_t End_;
    const TRunState Run_;
    bool Direct_ = false;
    bool Allocated_ = false;
    double FailSeconds_ = -1;  // what a failed request takes on this source; -1: not known yet
    TReadTimes ReadTimes_;     // what good requests of a few sectors take

    // The remembered bad runs (Suspect false) or failing stretches (true) inside this read,
    // as sector indexes of it.
    std::vector<TBadPiece> Pieces(bool Suspect) const {
        std::vector<TBadPiece> out;
        const TSourceMemory* m = MemoryOf(Drive_, false);
        if (!m) return out;
        const std::vector<TRememberedRun>& runs = Suspect ? m->Suspect : m->Bad;
        const uint64_t from = Sector_ * uint64_t(Bps_);
        const uint64_t to = from + uint64_t(Count_) * uint64_t(Bps_);  // exclusive
        auto it = std::lower_bound(runs.begin(), runs.end(), from,
                                   [](const TRememberedRun& r, uint64_t v) { return r.Last < v; });
        for (; it != runs.end() && it->First < to; ++it) {
            const int first = int((std::max(it->First, from) - from) / uint64_t(Bps_));
            const int last = int((std::min(it->Last, to - 1) - from) / uint64_t(Bps_));
            if (!out.empty() && out.back().Last >= first) {
                out.back().Last = std::max(out.back().Last, last);
                continue;
            }
            out.push_back({first, last, it->Why});
        }
        return out;
    }

    // A prefix ends after its first bad sector, at sector s: nothing from there is asked for.
    void Cut(int s) { End_ = std::min(End_, size_t(s) * size_t(Bps_)); }

    int Limit() const {
        const TSourceMemory* m = MemoryOf(Drive_, false);
        if (!m || m->MaxRequestBytes == 0) return Count_;
        return int(std::max<uint64_t>(1, m->MaxRequestBytes / uint64_t(Bps_)));
    }

    // A block device that failed is read past its cache from here on (this read, and the
    // rest of the command): the cache fails every sector of a page or folio round a bad one.
    void UsePastCache() {
        if (Direct_) return;
        const bool plain = std::none_of(Drives.VMwares.begin(), Drives.VMwares.end(),
                                        [&](const TVMwareInfo& v) { return v.Drive == Drive_; }) &&
                           !(IsNT && CompressedImageOf(Drive_, ResolveDriveNumber(DriveNumber_)));
        if (!plain || Bps_ % 512 != 0) return;
        if (PastCacheDrive != Drive_) {
            ClosePastCache();
            PastCacheFd = davensil::platform::OpenPastCache(Drive_);
            if (PastCacheFd < 0) return;
            PastCacheDrive = Drive_;
        }
        Direct_ = true;
        if (TSourceMemory* m = MemoryOf(Drive_, true)) m->PastCache = true;
    }

    // One request for sectors [s, s + c), timed.
    TProbe Probe(int s, int c) {
        const auto started = std::chrono::steady_clock::now();
        TProbe r = Ask(s, c);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Running means, so that one slow answer does not change the way failures are read.
        auto mean = [](double& m, double v) { m = m < 0 ? v : 0.75 * m + 0.25 * v; };
        if (r.Failed() && !r.OpenFailed) mean(FailSeconds_, took);
        else if (!r.Failed() && c <= 8) ReadTimes_.Add(took);
        return r;
    }

    TProbe Ask(int s, int c) {
        TProbe r;
        uint8_t* at = Out_ + size_t(s) * size_t(Bps_);
        const size_t bytes = size_t(c) * size_t(Bps_);
        if (Direct_ && PastCacheDrive == Drive_ && PastCacheFd >= 0) {
            int error = 0;
            r.Held = davensil::platform::ReadAtPastCache(PastCacheFd, at, bytes, (Sector_ + uint64_t(s)) * uint64_t(Bps_),
                                                         error);
            if (r.Held < bytes) std::memset(at + r.Held, 0, bytes - r.Held);
            Allocated_ = true;
            if (error != EINVAL) {
                r.Error = error;
                return r;
            }
            Direct_ = false;  // the device takes no direct read of this size: through the cache
        }
        uint32_t held = 0;
        TRawRead raw;
        ReadSectorsUnnoted(Drive_, Sector_ + uint64_t(s), c, at, Bps_, DriveNumber_, &held, raw);
        if (raw.Allocated) Allocated_ = true;
        r.Held = held;
        r.Error = raw.Error;
        r.OpenFailed = raw.OpenFailed;
        // Pieces the source cannot give whatever is asked: unread without asking again.
        for (const TBadPiece& p : raw.InsideBad) AddBad(s + p.First, s + p.Last, p.Why, true);
        return r;
    }

    void AddBad(int first, int last, const std::string& why, bool remember) {
        if (remember)
            Remember(Drive_, (Sector_ + uint64_t(first)) * uint64_t(Bps_), (Sector_ + uint64_t(last) + 1) * uint64_t(Bps_) - 1,
                     why);
        if (!Bad.empty() && Bad.back().Why == why && Bad.back().Last + 1 >= first) {
            Bad.back().Last = std::max(Bad.back().Last, last);
            return;
        }
        auto at = std::upper_bound(Bad.begin(), Bad.end(), first,
                                   [](int v, const TBadPiece& p) { return v < p.First; });
        Bad.insert(at, {first, last, why});
    }

    void Fail(const TProbe& r) {
        Failed = true;
        if (Error == 0) Error = r.Error != 0 ? r.Error : EIO;
    }

    // Whole sectors a request of c sectors delivered.
    int Whole(const TProbe& r, int c) const { return int(std::min<size_t>(r.Held / size_t(Bps_), size_t(c))); }

    // Request [s, s + c) met no error: false when the source ends inside it (the read ends).
    bool Delivered(int s, int c, const TProbe& r) {
        if (r.Held >= size_t(c) * size_t(Bps_)) return true;
        End_ = std::min(End_, size_t(s) * size_t(Bps_) + r.Held);
        return false;
    }

    // The drive (or an extent of it) cannot be opened: nothing from sector from on reads
    // either, and the read ends.
    bool Unopened(int from) {
        AddBad(from, Count_ - 1, SystemErrorText(Error), false);
        return false;
    }

    // Between two pieces of a read that failed: pending messages are handled (on the
    // engine's thread, while a run goes on, where the read truly releases the engine lock),
    // and a run stopped meanwhile ends the read.
    bool Interrupted() {
        if (ThreadReadsStopped()) return true;  // any thread: its run was stopped meanwhile
        if (!Run_.Any() || std::this_thread::get_id() != EngineThread) return false;
        if (TEngineLock::HeldByThisThread() == 1) {
            Lock_.unlock();
            ProcessMessages();
            Lock_.lock();
        }
        return Run_.StoppedSince() || ScopeStopped();
    }

    // A failed request that takes this long is a disk retrying inside (a dying disk): every
    // further failed request costs at least as much and wears it, whatever a read costs on a
    // machine that happens to be busy.
    static constexpr double SlowFailureSeconds = 0.01;

    // Whether a stretch of L sectors known to hold a failure is looked through by halves
    // rather than one sector at a time: when the failed requests halving costs take less
    // time than the single reads up to the failure would (on a source whose failures are
    // about as quick as its reads), never on one whose failures are slow.
    bool Halving(int L) const {
        const double read = ReadTimes_.Median();
        if (L <= 2 || FailSeconds_ < 0 || read < 0 || FailSeconds_ >= SlowFailureSeconds) return false;
        const double levels = std::log2(double(L));
        return levels * (FailSeconds_ + read) < 0.5 * double(L) * read;
    }

    // Reads sectors [a, e), none of them remembered. False when the read ends there (the
    // source ends, cannot be opened, a run was stopped, or a prefix met its first bad sector).
    bool ReadStretch(int a, int e) {
        int s = a;
        while (s < e) {
            if (s > a && ThreadReadsStopped()) {
                StopAt = s;
                return false;
            }
            const int limit = Limit();
            const int c = std::min(e - s, limit);
            const TProbe r = Probe(s, c);
            if (!r.Failed()) {
                if (!Delivered(s, c, r)) return false;
                s += c;
                if (c == limit && limit < Count_) ReadAtLimit();
                continue;
            }
            if (!Retry(s, s + c, r)) return false;
            s += c;
        }
        return true;
    }

    // Request [a, e) failed as first says: its sectors are read again (Explain), so that only
    // those that truly fail are lost.
    bool Retry(int a, int e, const TProbe& first) {
        Fail(first);
        if (first.OpenFailed) return Unopened(a + Whole(first, e - a));
        const bool wasDirect = Direct_;
        UsePastCache();
        const int s = a + Whole(first, e - a);
        if (e - a == 1 && s == a && (wasDirect || !Direct_)) {
            // A single sector that failed (past the cache when that can be had) is bad.
            AddBad(s, s, SystemErrorText(first.Error != 0 ? first.Error : EIO), true);
            if (Prefix_) {
                Cut(s + 1);
                return false;
            }
            return true;
        }
        return Explain(s, e, e, e - a, nullptr, s > a);
    }

    // Reads sectors [s, e), of which [s, suspectEnd) is known to hold a failure (a request of
    // failedSize sectors that failed, 0 when a cache's read found it): that stretch is read
    // one sector at a time, or by halves where failures are quick, until the failure is
    // found; what follows a bad sector is read in pieces that double, up to the size the
    // source is known to answer. A failed request that delivered the sectors before its
    // failure (AtFailure) is followed by a read of the sector where they stop, which is
    // most likely the bad one. When every sector of a failed request reads, the source
    // refused its size, or failed once in passing (RequestRefused). Bad, when given, is set
    // when a sector was found bad. False when the read ends.
    bool Explain(int s, int e, int suspectEnd, int failedSize, bool* Bad_, bool AtFailure = false) {
        int chunk = 1;
        // How the stretch known to fail is looked through, chosen once for it when what
        // failures and reads cost is known: by halves, or one sector at a time.
        int halve = -1;
        while (s < e) {
            if (Interrupted()) {
                StopAt = s;
                return false;
            }
            const bool suspect = s < suspectEnd;
            int c = 1;
            if (suspect) {
                if (halve < 0 && !AtFailure && FailSeconds_ >= 0 && ReadTimes_.Count > 0) halve = Halving(suspectEnd - s);
                if (halve == 1 && !AtFailure && suspectEnd - s > 2) c = (suspectEnd - s) / 2;
                AtFailure = false;
            } else {
                halve = -1;
                c = std::min({chunk, e - s, Limit()});
            }
            const TProbe r = Probe(s, c);
            if (!r.Failed()) {
                if (!Delivered(s, c, r)) return false;
                s += c;
                if (suspect && s >= suspectEnd && failedSize > 1) RequestRefused(failedSize);
                if (!suspect) chunk = std::min(chunk * 2, std::max(1, e - s));
                continue;
            }
            Fail(r);
            if (r.OpenFailed) return Unopened(s + Whole(r, c));
            const int good = Whole(r, c);
            if (c == 1 && good == 0) {
                AddBad(s, s, SystemErrorText(r.Error != 0 ? r.Error : EIO), true);
                if (Bad_) *Bad_ = true;
                ++s;
                if (Prefix_) {
                    Cut(s);
                    return false;
                }
                suspectEnd = s;  // explained: what follows is read in pieces again
                chunk = 1;
                continue;
            }
            s += good;
            suspectEnd = s + (c - good);
            failedSize = c;
            AtFailure = good > 0;
        }
        return true;
    }

    // A request of size sectors failed though each of its sectors reads alone. Once is no
    // rule (a weak disk fails a sector now and then and reads it on the next try); the same
    // size refused again is: the source is asked for half as many from then on. A larger
    // size tried again (ReadAtLimit) and refused goes back at once.
    void RequestRefused(int size) {
        TSourceMemory* m = MemoryOf(Drive_, true);
        if (!m) return;
        const uint64_t bytes = uint64_t(size) * uint64_t(Bps_);
        if (m->GrownFrom != 0 && bytes > m->GrownFrom) {
            m->MaxRequestBytes = m->GrownFrom;
            m->GrownFrom = 0;
            m->GoodAtLimit = 0;
            m->GrowAfter = std::min(m->GrowAfter * 2, kGrowAfterMost);
            return;
        }
        if (m->RefusedBytes != bytes) {
            m->RefusedBytes = bytes;
            return;
        }
        const uint64_t half = std::max<uint64_t>(uint64_t(Bps_), uint64_t(size / 2) * uint64_t(Bps_));
        m->MaxRequestBytes = m->MaxRequestBytes == 0 ? half : std::min(m->MaxRequestBytes, half);
        m->RefusedBytes = 0;
        m->GrownFrom = 0;
        m->GoodAtLimit = 0;
    }

    // A request cut to the learned size read: after enough of them, twice the size is tried.
    // A larger size that reads shows the source has changed: the next one is tried soon.
    void ReadAtLimit() {
        TSourceMemory* m = MemoryOf(Drive_, false);
        if (!m || m->MaxRequestBytes == 0) return;
        if (m->GrownFrom != 0) {
            m->GrownFrom = 0;
            m->GrowAfter = kGrowAfter;
        }
        if (++m->GoodAtLimit < m->GrowAfter) return;
        m->GoodAtLimit = 0;
        m->GrownFrom = m->MaxRequestBytes;
        m->MaxRequestBytes *= 2;
        if (m->MaxRequestBytes >= kNoLimitBytes) m->MaxRequestBytes = m->GrownFrom = 0;
    }
};

}  // namespace

uint32_t ReadSectors(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                     int DriveNumber, uint32_t* Available, TReadKeep Keep) {
    const TSectorRead r = ReadSectorRange(Drive, Sector, Count, Buffer, BytesPerSector, DriveNumber, Keep);
    if (Available) *Available = r.Available;
    return r.Bytes;
}

TSectorRead ReadSectorRange(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                            int DriveNumber, TReadKeep Keep) {
    TSectorRead result;
    if (Count <= 0 || BytesPerSector <= 0 || !Buffer) return result;
    if (TListingReads* listing = TListingReads::For(Drive)) {
        // A device being listed: read on its own thread, not under the engine lock.
        const size_t want = size_t(Count) * size_t(BytesPerSector);
        const uint32_t got = listing->Read(Drive, Sector * uint64_t(BytesPerSector), Buffer, want);
        // What it does not give (its end, or a device that fell silent) is zeros.
        result.Bytes = result.Available = got / uint32_t(BytesPerSector) * uint32_t(BytesPerSector);
        return result;
    }
    std::unique_lock<TEngineLock> lock(SectorReaderMutex());
    auto* out = static_cast<uint8_t*>(Buffer);
    const size_t bytes = size_t(Count) * size_t(BytesPerSector);
    TReadJob job(lock, Drive, Sector, Count, out, BytesPerSector, DriveNumber, Keep);
    try {
        job.Run();
    } catch (...) {
        // The read counts as failed from where it stood: nothing after it is taken as data.
        job.Failed = true;
        if (job.Error == 0) job.Error = EIO;
        if (job.StopAt < 0) job.StopAt = 0;
    }
    if (job.Failed)
        if (TSourceMemory* m = MemoryOf(Drive, true)) m->Failed = true;
    const size_t end = std::min(job.End(), bytes);
    // What lies past the source's end, or was not read because a run was stopped, is zeros.
    size_t unreadFrom = end;
    if (job.StopAt >= 0) unreadFrom = std::min(unreadFrom, size_t(job.StopAt) * size_t(BytesPerSector));
    if (unreadFrom < bytes) std::memset(out + unreadFrom, 0, bytes - unreadFrom);
    const int endSectors = int((end + size_t(BytesPerSector) - 1) / size_t(BytesPerSector));

    // The sectors it could not read: failed ones, then those a stop left unread.
    std::vector<TSectorRange> bad;
    std::vector<TBadPiece> noted;
    int64_t badSectors = 0;
    size_t lostBytes = 0;
    size_t firstLost = end;
    for (const TBadPiece& p : job.Bad) {
        if (p.First >= endSectors) continue;
        const int last = std::min(p.Last, endSectors - 1);
        noted.push_back({p.First, last, p.Why});
        bad.push_back({Sector + uint64_t(p.First), Sector + uint64_t(last)});
        badSectors += last - p.First + 1;
        firstLost = std::min(firstLost, size_t(p.First) * size_t(BytesPerSector));
        lostBytes += std::min(end, size_t(last + 1) * size_t(BytesPerSector)) - size_t(p.First) * size_t(BytesPerSector);
    }
    if (job.StopAt >= 0 && job.StopAt < endSectors) {
        bad.push_back({Sector + uint64_t(job.StopAt), Sector + uint64_t(endSectors - 1)});
        firstLost = std::min(firstLost, size_t(job.StopAt) * size_t(BytesPerSector));
        lostBytes += end - size_t(job.StopAt) * size_t(BytesPerSector);
    }
    MergeSectorRanges(bad);
    result.Unreadable = std::move(bad);
    lostBytes = std::min(lostBytes, end);
    result.Bytes = uint32_t(end - lostBytes);
    // A VMware read of unallocated grains only holds zeros and gives 0.
    if (!job.Allocated() && job.Bad.empty() && job.StopAt < 0) result.Bytes = 0;
    result.Available = uint32_t(std::min(firstLost, end));
    if (!FailuresListened()) return result;
    // A read that ends at the end of the source is no failure, nor one whose pieces all read.
    NoteRead(!noted.empty(), badSectors * BytesPerSector);
    if (noted.empty()) return result;
    // One note for each cause, naming its sectors.
    std::vector<std::string> whys;
    for (const TBadPiece& p : noted)
        if (std::find(whys.begin(), whys.end(), p.Why) == whys.end()) whys.push_back(p.Why);
    for (const std::string& why : whys) {
        std::vector<TSectorRange> runs;
        for (const TBadPiece& p : noted)
            if (p.Why == why) runs.push_back({Sector + uint64_t(p.First), Sector + uint64_t(p.Last)});
        MergeSectorRanges(runs);
        NoteFailure("ReadSectors " + Drive, SectorRangesText(runs, 20) + ": " + why);
        for (const TSectorRange& r : runs) NoteUnreadable(Drive, BytesPerSector, r.First, r.Last, why);
    }
    return result;
}

int64_t ReadSectorsAhead(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                         int DriveNumber) {
    if (Count <= 0 || BytesPerSector <= 0 || !Buffer) return -1;
    const size_t bytes = size_t(Count) * size_t(BytesPerSector);
    if (TListingReads::For(Drive)) {
        // A device being listed is read only through ReadSectors, on its own thread.
        std::memset(Buffer, 0, bytes);
        return -1;
    }
    std::lock_guard lock(SectorReaderMutex());
    if (ScopeStopped() || ThreadReadsStopped()) {
        std::memset(Buffer, 0, bytes);
        return -1;
    }
    // A request the command knows to fail (it holds a sector found unreadable, or is larger
    // than the source answers) is not made.
    if (const TSourceMemory* m = MemoryOf(Drive, false)) {
        const uint64_t from = Sector * uint64_t(BytesPerSector);
        const uint64_t to = from + bytes;
        const bool tooLarge = m->MaxRequestBytes != 0 && bytes > m->MaxRequestBytes;
        const auto overlaps = [&](const TRememberedRun& r) { return r.First < to && r.Last >= from; };
        const bool holdsBad = std::any_of(m->Bad.begin(), m->Bad.end(), overlaps) ||
                              std::any_of(m->Suspect.begin(), m->Suspect.end(), overlaps);
        if (tooLarge || holdsBad || m->PastCache) {
            std::memset(Buffer, 0, bytes);
            return -1;
        }
    }
    uint32_t held = 0;
    TRawRead raw;
    ReadSectorsUnnoted(Drive, Sector, Count, Buffer, BytesPerSector, DriveNumber, &held, raw);
    const bool failed = raw.Error != 0 || raw.OpenFailed || !raw.InsideBad.empty();
    // A request that failed on the source holds a failure from where its bytes stop: the
    // read that comes for these sectors looks for it there without asking for them whole.
    if (raw.Error != 0 && !raw.OpenFailed && raw.InsideBad.empty()) {
        const uint64_t from = Sector * uint64_t(BytesPerSector) + held / uint32_t(BytesPerSector) * uint64_t(BytesPerSector);
        RememberSuspect(Drive, from, Sector * uint64_t(BytesPerSector) + bytes - 1);
    }
    if (failed) {
        if (TSourceMemory* m = MemoryOf(Drive, true)) m->Failed = true;
        return -1;
    }
    return int64_t(std::min<size_t>(held, bytes));
}

void NoteReadFromCache() {
    if (FailuresListened()) NoteRead(false, 0);
}

bool ReadSectorsOnce(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                     int DriveNumber, uint32_t* Available) {
    if (Available) *Available = 0;
    const int64_t held = ReadSectorsAhead(Drive, Sector, Count, Buffer, BytesPerSector, DriveNumber);
    if (held < 0) return false;
    if (Available) *Available = uint32_t(held);
    // Read whole: counted as the one read it was.
    NoteReadFromCache();
    return true;
}

