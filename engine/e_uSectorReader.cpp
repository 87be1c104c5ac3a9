#include "engine/e_uSectorReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "common/uFunctions.h"
#include "common/uMessagesHold.h"
#include "engine/e_uDrives.h"
#include "engine/e_uFailures.h"
#include "engine/e_uReadStop.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uSectorReader_Job.h"
#include "platform/pDevices.h"
#include "platform/pLZNT1.h"
#include "platform/pReadFaults.h"

TReadSectorInfo ReadSectorInfo;

namespace sectorreader {

// The block device read past its cache (after a failure on it), or -1.
int PastCacheFd = -1;
std::string PastCacheDrive;

int ResolveDriveNumber(int driveNumber) { return driveNumber == -1 ? Drives.Current : driveNumber; }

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

void ClosePastCache() {
    if (PastCacheFd >= 0) ::close(PastCacheFd);
    PastCacheFd = -1;
    PastCacheDrive.clear();
}

namespace {

constexpr int64_t kImageBlock = 65536;

// Counts the handles opened and closed (ReadHandleGeneration).
uint64_t HandleGeneration = 0;

// Reads drive through the open handle fd; an error is kept in Raw. On the thread of a view's
// read the request is lent (LentRequest): the kernel then writes into the request's own
// buffer through a handle of its own (fd is not used, and may be -1), and buf gets the bytes
// only once the lock is back.
size_t PreadFull(const std::string& drive, int fd, void* buf, size_t count, uint64_t offset, TRawRead& Raw) {
    int error = 0;
    bool openFailed = false;
    const size_t got = LentRequest(drive, fd, buf, count, offset, error, &openFailed);
    if (error != 0 && Raw.Error == 0) Raw.Error = error;
    if (openFailed) Raw.OpenFailed = true;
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
size_t ReadImageBlock(const std::string& drive, const TDiskImage& image, size_t i, uint8_t* out,
                      std::string& failure) {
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
    const size_t got = LentRequest(drive, ReadSectorInfo.hFile, raw.data(), raw.size(), uint64_t(start), error);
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
    block.Length = ReadImageBlock(drive, image, i, block.Data.data(), block.Failure);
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
    const int fd = OpenSource(Drive);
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

// The handle a read of drive goes through: the shared one, opened (under the engine lock)
// when it is another drive's; -1 when it cannot be opened (noted in Raw). A view's read
// opens no shared handle: its requests are lent and open their own on their threads, so an
// open that hangs (an image on a share that stopped answering) never holds the lock.
// Returns false when the read cannot be made.
bool HandleFor(const std::string& drive, int& driveNumber, TRawRead& Raw, int& fd) {
    if (ViewReadBound()) {
        fd = -1;
        driveNumber = ResolveDriveNumber(driveNumber);
        return true;
    }
    OpenDriveFor(drive, driveNumber, &Raw);
    fd = ReadSectorInfo.hFile;
    return fd >= 0;
}

uint32_t ReadPlain(const std::string& drive, uint64_t sector, size_t bytes, uint8_t* buffer, int bytesPerSector,
                   int driveNumber, size_t& available, TRawRead& Raw) {
    available = 0;
    int fd = -1;
    if (!HandleFor(drive, driveNumber, Raw, fd)) return 0;
    const TDiskImage* image = IsNT ? CompressedImageOf(drive, ResolveDriveNumber(driveNumber)) : nullptr;
    if (!ViewReadBound()) ReadSectorInfo.IsMountedCpmpressed = image != nullptr;
    if (image) return ReadCompressedImage(drive, *image, sector, bytes, buffer, bytesPerSector, available, Raw);
    available = PreadFull(drive, fd, buffer, bytes, sector * uint64_t(bytesPerSector), Raw);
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

}  // namespace

}  // namespace sectorreader

using namespace sectorreader;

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

namespace sectorreader {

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
                int fd = -1;
                size_t got = 0;
                if (HandleFor(target, DriveNumber, Raw, fd))
                    got = PreadFull(target, fd, dst, runBytes, mapped * uint64_t(BytesPerSector), Raw);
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
    } catch (const TReadAbandoned&) {
        // An abandoned view's read: Buffer may no longer be its caller's.
        throw;
    } catch (const TRequestLeft&) {
        // Left to the source by a stopped command: the read ends as stopped.
        throw;
    } catch (...) {
        // The read counts as failed: ReadSectors notes it with its sectors.
        if (Raw.Error == 0) Raw.Error = EIO;
        zeroFrom(0);
        if (Available) *Available = 0;
        return 0;
    }
}

}  // namespace sectorreader

uint32_t ReadSectors(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                     int DriveNumber, uint32_t* Available, TReadKeep Keep) {
    const TSectorRead r = ReadSectorRange(Drive, Sector, Count, Buffer, BytesPerSector, DriveNumber, Keep);
    if (Available) *Available = r.Available;
    return r.Bytes;
}

namespace {

// Runs the job: an exception counts the read as failed from where it stood, and nothing
// after that is taken as data.
void RunReadJob(TReadJob& job) {
    try {
        job.Run();
    } catch (const TReadAbandoned&) {
        throw;
    } catch (const TRequestLeft&) {
        // A request the stopped command left to the source: the job's StopAt says where.
    } catch (...) {
        job.Failed = true;
        if (job.Error == 0) job.Error = EIO;
        if (job.StopAt < 0) job.StopAt = 0;
    }
}

// The sectors a read could not read: those that failed (noted), then those a stop left unread.
struct TUnreadSectors {
    std::vector<TSectorRange> Ranges;  // every unread sector, numbered as the read numbers them
    std::vector<TBadPiece> Noted;      // the failed ones, as indexes of the read
    int64_t NotedSectors = 0;
    size_t LostBytes = 0;              // bytes up to End that hold no data of the source
    size_t FirstLost = 0;              // the first of them; End when none
};

TUnreadSectors CollectUnread(const TReadJob& job, uint64_t Sector, int BytesPerSector, size_t end) {
    const int endSectors = int((end + size_t(BytesPerSector) - 1) / size_t(BytesPerSector));
    TUnreadSectors u;
    u.FirstLost = end;
    for (const TBadPiece& p : job.Bad) {
        if (p.First >= endSectors) continue;
        const int last = std::min(p.Last, endSectors - 1);
        u.Noted.push_back({p.First, last, p.Why});
        u.Ranges.push_back({Sector + uint64_t(p.First), Sector + uint64_t(last)});
        u.NotedSectors += last - p.First + 1;
        u.FirstLost = std::min(u.FirstLost, size_t(p.First) * size_t(BytesPerSector));
        u.LostBytes += std::min(end, size_t(last + 1) * size_t(BytesPerSector)) - size_t(p.First) * size_t(BytesPerSector);
    }
    if (job.StopAt >= 0 && job.StopAt < endSectors) {
        u.Ranges.push_back({Sector + uint64_t(job.StopAt), Sector + uint64_t(endSectors - 1)});
        u.FirstLost = std::min(u.FirstLost, size_t(job.StopAt) * size_t(BytesPerSector));
        u.LostBytes += end - size_t(job.StopAt) * size_t(BytesPerSector);
    }
    MergeSectorRanges(u.Ranges);
    u.LostBytes = std::min(u.LostBytes, end);
    return u;
}

// Counts the read for whoever listens, and notes its failed sectors: one note for each
// cause, naming its sectors. A read that ends at the end of the source is no failure, nor
// one whose pieces all read.
void NoteUnread(const std::string& Drive, uint64_t Sector, int BytesPerSector, const TUnreadSectors& u) {
    if (!FailuresListened()) return;
    NoteRead(!u.Noted.empty(), u.NotedSectors * BytesPerSector);
    std::vector<std::string> whys;
    for (const TBadPiece& p : u.Noted)
        if (std::find(whys.begin(), whys.end(), p.Why) == whys.end()) whys.push_back(p.Why);
    for (const std::string& why : whys) {
        std::vector<TSectorRange> runs;
        for (const TBadPiece& p : u.Noted)
            if (p.Why == why) runs.push_back({Sector + uint64_t(p.First), Sector + uint64_t(p.Last)});
        MergeSectorRanges(runs);
        NoteFailure("ReadSectors " + Drive, SectorRangesText(runs, 20) + ": " + why);
        for (const TSectorRange& r : runs) NoteUnreadable(Drive, BytesPerSector, r.First, r.Last, why);
    }
}

}  // namespace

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
    RunReadJob(job);
    // A stop asked during the read's last request ends the run as well: its caller looks at
    // the run flags next.
    if (std::this_thread::get_id() == EngineThread) TakeRunStop();
    if (job.Failed)
        if (TSourceMemory* m = MemoryOf(Drive, true)) m->Failed = true;
    const size_t end = std::min(job.End(), bytes);
    // What lies past the source's end, or was not read because a run was stopped, is zeros.
    size_t unreadFrom = end;
    if (job.StopAt >= 0) unreadFrom = std::min(unreadFrom, size_t(job.StopAt) * size_t(BytesPerSector));
    if (unreadFrom < bytes) std::memset(out + unreadFrom, 0, bytes - unreadFrom);

    result.Stopped = job.StopAt >= 0 && size_t(job.StopAt) * size_t(BytesPerSector) < end;
    TUnreadSectors unread = CollectUnread(job, Sector, BytesPerSector, end);
    result.Bytes = uint32_t(end - unread.LostBytes);
    // A VMware read of unallocated grains only holds zeros and gives 0.
    if (!job.Allocated() && job.Bad.empty() && job.StopAt < 0) result.Bytes = 0;
    result.Available = uint32_t(std::min(unread.FirstLost, end));
    NoteUnread(Drive, Sector, BytesPerSector, unread);
    result.Unreadable = std::move(unread.Ranges);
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
    if (std::this_thread::get_id() == EngineThread) TakeRunStop();
    if (ScopeStopped() || WorkStopped() || ThreadReadsStopped()) {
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
    try {
        ReadSectorsUnnoted(Drive, Sector, Count, Buffer, BytesPerSector, DriveNumber, &held, raw);
    } catch (const TRequestLeft&) {
        // Left to the source by a stopped command: unread, and no failure of the source.
        std::memset(Buffer, 0, bytes);
        return -1;
    }
    // The source went: the run this read served ends, and nothing more is asked of it.
    if (WorkSourceWent(raw.Error)) {
        std::memset(Buffer, 0, bytes);
        return -1;
    }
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

