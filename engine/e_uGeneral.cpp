#include "engine/e_uGeneral.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/uFunctions.h"
#include "engine/e_uDrives.h"
#include "platform/pCodePage.h"
#include "platform/pDevices.h"
#include "platform/pLZNT1.h"
#include "platform/pReadFaults.h"
#include "engine/e_uFailures.h"

bool IsAnalysing = false;
bool IsRecovering = false;
std::atomic<int> FileReadsRunning{0};

bool DriveListChangesHeld() { return IsAnalysing || IsRecovering || FileReadsRunning.load() > 0; }
bool IsSearching = false;

bool IsAnyRunFlagSet() { return IsAnalysing || IsRecovering || IsSearching; }

bool IsNT = true;
uint8_t OSVersionCode = 0;

bool PartRecMode = false;
TPartRecAnalyseInfo PartRecAnalyseInfo;

std::function<void(int, bool)> OnAnalysingStatusChanged;
TProgressOnProgressChanged OnAnalyseProgress;
std::function<void(int64_t)> OnSaveBytesProgress;
TProgressOnProgressChanged OnSaveProgress;
TProgressOnProgressChanged OnUFCFProgress;

bool FolderTreeBusy = false;
bool FileListBusy = false;

TReadSectorInfo ReadSectorInfo;

uint8_t GetOSVersionCode(bool queryOk, uint32_t major, uint32_t minor, bool ntPlatform) {
    if (!queryOk) return 0;
    switch (major) {
        case 0: case 1: case 2: return 0;
        case 3: return 4;
        case 4:
            if (minor == 0) return ntPlatform ? 5 : 1;
            if (minor == 10) return 2;
            if (minor == 90) return 3;
            return 0;
        case 5:
            return minor <= 2 ? uint8_t(6 + minor) : 0;
        case 6:
            return minor <= 2 ? uint8_t(9 + minor) : 12;
        default:
            return 12;
    }
}

bool IsWindowsNT() {
    // Linux counts as the newest family: the code of "7 and above".
    OSVersionCode = GetOSVersionCode(true, 10, 0, true);
    ProcessMessages();
    return true;
}

bool IsPartRecFullAnalyse() { return PartRecMode && PartRecAnalyseInfo.FullAnalyse; }

// ---------------------------------------------------------------------------
// Sector reader

std::recursive_mutex& SectorReaderMutex() {
    static std::recursive_mutex m;
    return m;
}

namespace {

constexpr int64_t kImageBlock = 65536;

// The first error of the read in progress (errno of a failed open or read), 0 when none.
int ReadError = 0;
// The read in progress could not open its drive (or an extent of it).
bool OpenFailed = false;
// The unreadable sectors of the last ReadSectors of each thread.
thread_local std::vector<TSectorRange> LastUnreadable;
// Counts the handles opened and closed (ReadHandleGeneration).
uint64_t HandleGeneration = 0;

// Reads through the open handle of ReadSectorInfo.LastDrive; an error is kept in ReadError.
size_t PreadFull(int fd, void* buf, size_t count, uint64_t offset) {
    int error = 0;
    const size_t got = davensil::platform::ReadAt(ReadSectorInfo.LastDrive, fd, buf, count, offset, error);
    if (error != 0 && ReadError == 0) ReadError = error;
    return got;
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
// (the drive list clears or drops a drive then).
struct TImageBlock {
    std::string Drive;
    size_t Index = 0;
    int64_t Offset = 0;  // the table entry the block was decoded from
    std::vector<uint8_t> Data;
    size_t Length = 0;   // bytes of image data the block holds
    uint64_t Used = 0;
};
constexpr size_t kCachedBlocks = 8;
std::vector<TImageBlock> ImageBlocks;
uint64_t ImageBlockClock = 0;

// One block of a compressed image, decompressed (or copied when stored raw) into out,
// which holds 64 KiB. A block that cannot be read or decoded reads as zeros, so the
// blocks after it keep their places. Returns how many bytes of image data the block
// holds: 64 KiB, except for the last block, which holds what it decodes to.
size_t ReadImageBlock(const TDiskImage& image, size_t i, uint8_t* out) {
    std::memset(out, 0, kImageBlock);
    const auto& t = image.Table;
    const bool last = i + 1 >= t.size();
    const size_t whole = last ? 0 : size_t(kImageBlock);
    const int64_t fileSize = image.CompressedFileSize;
    const int64_t start = t[i] < 0 ? -t[i] : t[i];
    const int64_t next = !last ? (t[i + 1] < 0 ? -t[i + 1] : t[i + 1]) : fileSize;
    int64_t stored = std::min<int64_t>(next - start, kImageBlock);
    if (start < 0 || start >= fileSize || stored <= 0) return whole;
    stored = std::min<int64_t>(stored, fileSize - start);
    std::vector<uint8_t> raw(static_cast<size_t>(stored));
    const size_t got = PreadFull(ReadSectorInfo.hFile, raw.data(), raw.size(), uint64_t(start));
    if (got != raw.size()) return whole;
    if (t[i] > 0) {
        const int64_t n = davensil::lznt1::Decompress(raw.data(), raw.size(), out, kImageBlock);
        return last ? size_t(std::max<int64_t>(n, 0)) : whole;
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
    TImageBlock* slot = nullptr;
    if (ImageBlocks.size() < kCachedBlocks) {
        slot = &ImageBlocks.emplace_back();
    } else {
        slot = &*std::min_element(ImageBlocks.begin(), ImageBlocks.end(),
                                  [](const TImageBlock& a, const TImageBlock& b) { return a.Used < b.Used; });
    }
    slot->Drive = drive;
    slot->Index = i;
    slot->Offset = image.Table[i];
    slot->Data.resize(size_t(kImageBlock));
    slot->Length = ReadImageBlock(image, i, slot->Data.data());
    slot->Used = ImageBlockClock;
    return *slot;
}

// Bytes of a compressed image from sector on. Returns the bytes copied; available gets
// how many of them are image data (the rest lies past the image's end and stays zero).
uint32_t ReadCompressedImage(const std::string& drive, const TDiskImage& image, uint64_t sector, size_t bytes,
                             uint8_t* buffer, int bytesPerSector, size_t& available) {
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
        if (whole) {
            const size_t held = block.Length > from ? std::min(n, block.Length - from) : 0;
            available += held;
            whole = held == n;
        }
        copied += n;
    }
    return uint32_t(copied);
}

uint32_t ReadPlain(const std::string& drive, uint64_t sector, size_t bytes, uint8_t* buffer, int bytesPerSector,
                   int driveNumber, size_t& available) {
    available = 0;
    OpenDrive(drive, driveNumber);
    if (ReadSectorInfo.hFile < 0) return 0;
    const TDiskImage* image = IsNT ? CompressedImageOf(drive, ResolveDriveNumber(driveNumber)) : nullptr;
    ReadSectorInfo.IsMountedCpmpressed = image != nullptr;
    if (image) return ReadCompressedImage(drive, *image, sector, bytes, buffer, bytesPerSector, available);
    available = PreadFull(ReadSectorInfo.hFile, buffer, bytes, sector * uint64_t(bytesPerSector));
    return uint32_t(available);
}

// Sectors of a VMware disk: the end of its last extent.
int64_t VMwareCapacity(const TVMwareInfo& vm) {
    int64_t end = 0;
    for (const TVMwareFile& f : vm.Files) end = std::max(end, f.StartingSector + f.SectorsCount);
    return end;
}

}  // namespace

void OpenDrive(const std::string& Drive, int& DriveNumber) {
    std::lock_guard lock(SectorReaderMutex());
    if (Drive == ReadSectorInfo.LastDrive && ReadSectorInfo.hFile >= 0) {
        DriveNumber = ResolveDriveNumber(DriveNumber);
        return;
    }
    CloseDrive();
    const int fd = davensil::platform::OpenForReading(Drive);
    ReadSectorInfo.hFile = fd;
    if (fd < 0) {
        if (ReadError == 0) ReadError = errno ? errno : EIO;
        OpenFailed = true;
        ReadSectorInfo.LastDrive.clear();
        return;
    }
    ReadSectorInfo.LastDrive = Drive;
    ++HandleGeneration;
    DriveNumber = ResolveDriveNumber(DriveNumber);
    ReadSectorInfo.IsMountedCpmpressed = IsNT && CompressedImageOf(Drive, DriveNumber) != nullptr;
}

void CloseDrive() {
    std::lock_guard lock(SectorReaderMutex());
    if (ReadSectorInfo.hFile >= 0) ::close(ReadSectorInfo.hFile);
    ReadSectorInfo.hFile = -1;
    ReadSectorInfo.LastDrive.clear();
    ReadSectorInfo.IsMountedCpmpressed = false;
    ImageBlocks.clear();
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

namespace {

uint32_t ReadSectorsUnnoted(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                            int DriveNumber, uint32_t* Available) {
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
            const uint32_t n = ReadPlain(Drive, Sector, bytes, out, BytesPerSector, DriveNumber, available);
            zeroFrom(n);
            if (Available) *Available = uint32_t(available);
            return n;
        }

        // VMware: sector by sector through the extent map, merging runs that stay contiguous.
        const int64_t capacity = VMwareCapacity(*vm);
        uint32_t placed = 0;
        size_t available = 0;
        bool whole = true;
        bool anyAllocated = false;
        int i = 0;
        while (i < Count) {
            std::string target = Drive;
            uint64_t mapped = Sector + uint64_t(i);
            bool unallocated = false;
            MapVMwareSector(*vm, target, mapped, unallocated);
            int run = 1;
            while (i + run < Count) {
                std::string t2 = Drive;
                uint64_t m2 = Sector + uint64_t(i + run);
                bool u2 = false;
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
            } else {
                anyAllocated = true;
                // Extent files are plain files: never treat them as compressed images.
                OpenDrive(target, DriveNumber);
                size_t got = 0;
                if (ReadSectorInfo.hFile >= 0)
                    got = PreadFull(ReadSectorInfo.hFile, dst, runBytes, mapped * uint64_t(BytesPerSector));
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
        return anyAllocated ? placed : 0;
    } catch (...) {
        // The read counts as failed (ReadError): ReadSectors notes it with its sectors.
        if (ReadError == 0) ReadError = EIO;
        zeroFrom(0);
        if (Available) *Available = 0;
        return 0;
    }
}

}  // namespace

namespace {

// After a read of Count sectors failed, reads its sectors from From on again in pieces:
// one sector first, twice as many after each piece that reads, and after a piece that
// fails, from its first unread sector on one sector again (or half the piece when the
// source delivered nothing of it). Sectors that fail alone are added to Bad (indexes into
// the read). Error gets the first error met, when it has none yet.
void ReadAround(const std::string& Drive, uint64_t Sector, int Count, uint8_t* Out, int BytesPerSector, int DriveNumber,
                int From, std::vector<TSectorRange>& Bad, int& Error) {
    auto markBad = [&](int first, int last) {
        if (!Bad.empty() && Bad.back().Last + 1 == uint64_t(first)) Bad.back().Last = uint64_t(last);
        else Bad.push_back({uint64_t(first), uint64_t(last)});
    };
    int s = From;
    int chunk = 1;
    while (s < Count) {
        const int c = std::min(chunk, Count - s);
        ReadError = 0;
        OpenFailed = false;
        uint32_t held = 0;
        ReadSectorsUnnoted(Drive, Sector + uint64_t(s), c, Out + size_t(s) * size_t(BytesPerSector), BytesPerSector,
                           DriveNumber, &held);
        const int error = ReadError;
        ReadError = 0;
        const int good = std::min(c, int(held / uint32_t(BytesPerSector)));
        if (error == 0) {
            if (good < c) break;  // the source ends here: what follows is no sector of it
            s += c;
            chunk = std::min(Count, chunk * 2);
            continue;
        }
        if (Error == 0) Error = error;
        if (OpenFailed) {
            // The drive is gone: nothing after this will read either.
            markBad(s, Count - 1);
            break;
        }
        if (good > 0) {
            s += good;
            chunk = 1;  // the source stopped at the next sector: that one alone
        } else if (c == 1) {
            // A block device may have failed the sector for its neighbour in the same page
            // of its cache: the sector is asked for once more past the cache.
            uint8_t* at = Out + size_t(s) * size_t(BytesPerSector);
            if (!davensil::platform::ReadPastCache(Drive, at, size_t(BytesPerSector),
                                                  (Sector + uint64_t(s)) * uint64_t(BytesPerSector)))
                markBad(s, s);
            ++s;
        } else {
            chunk = c / 2;
        }
    }
}

}  // namespace

const std::vector<TSectorRange>& LastReadUnreadable() { return LastUnreadable; }

uint32_t HeldBeforeUnreadable(uint64_t Sector, int Count, int BytesPerSector, uint32_t Available) {
    if (Count <= 0 || BytesPerSector <= 0) return 0;
    const uint64_t asked = uint64_t(Count) * uint64_t(BytesPerSector);
    uint64_t firstBad = UINT64_MAX;
    for (const TSectorRange& r : LastReadUnreadable())
        if (r.Last >= Sector) firstBad = std::min(firstBad, std::max(r.First, Sector));
    if (firstBad == UINT64_MAX || firstBad - Sector >= uint64_t(Count)) return uint32_t(std::min<uint64_t>(Available, asked));
    return uint32_t((firstBad - Sector) * uint64_t(BytesPerSector));
}

uint32_t ReadSectors(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                     int DriveNumber, uint32_t* Available) {
    std::lock_guard lock(SectorReaderMutex());
    LastUnreadable.clear();
    ReadError = 0;
    OpenFailed = false;
    uint32_t held = 0;
    uint32_t n = ReadSectorsUnnoted(Drive, Sector, Count, Buffer, BytesPerSector, DriveNumber, &held);
    if (Available) *Available = held;
    int error = ReadError;
    ReadError = 0;
    if (Count <= 0 || BytesPerSector <= 0 || !Buffer) return n;
    if (error == 0) {
        if (FailuresListened()) NoteRead(false, 0);
        return n;
    }

    // The read stopped on an error: find the sectors that truly fail.
    std::vector<TSectorRange> bad;
    const int from = std::min(Count, int(held / uint32_t(BytesPerSector)));
    // A compressed image fails by its 64 KiB blocks, which its cache then serves as zeros:
    // pieces of it would tell nothing, so what follows the failure counts as unread.
    const bool compressed = IsNT && CompressedImageOf(Drive, ResolveDriveNumber(DriveNumber)) != nullptr;
    if (Count == 1 || OpenFailed || compressed) {
        // A block of a compressed image that failed counts as held: where it lies in the
        // read is not known, so the whole read counts as unread.
        const int first = compressed && from >= Count ? 0 : from;
        // A single sector of a block device is asked for once more past the device's cache,
        // which may have failed it for a neighbour in the same page.
        const bool readPastCache = Count == 1 && !OpenFailed && !compressed &&
                                   davensil::platform::ReadPastCache(Drive, Buffer, size_t(BytesPerSector),
                                                                     Sector * uint64_t(BytesPerSector));
        if (readPastCache) {
            n = uint32_t(BytesPerSector);
            if (Available) *Available = n;
        } else if (first < Count) {
            bad.push_back({uint64_t(first), uint64_t(Count - 1)});
        }
    } else {
        int retryError = 0;
        ReadAround(Drive, Sector, Count, static_cast<uint8_t*>(Buffer), BytesPerSector, DriveNumber, from, bad,
                   retryError);
        if (retryError != 0) error = retryError;
    }
    OpenFailed = false;
    int64_t badSectors = 0;
    for (TSectorRange& r : bad) {
        badSectors += int64_t(r.Last - r.First + 1);
        r.First += Sector;
        r.Last += Sector;
    }
    LastUnreadable = bad;
    if (!FailuresListened()) return n;
    // A read that ends at the end of the source is no failure, nor one whose pieces all read.
    NoteRead(!bad.empty(), badSectors * BytesPerSector);
    if (!bad.empty()) {
        const std::string why = SystemErrorText(error);
        NoteFailure("ReadSectors " + Drive, SectorRangesText(bad, 20) + ": " + why);
        for (const TSectorRange& r : bad) NoteUnreadable(Drive, BytesPerSector, r.First, r.Last, why);
    }
    return n;
}

int64_t ReadSectorsAhead(const std::string& Drive, uint64_t Sector, int Count, void* Buffer, int BytesPerSector,
                         int DriveNumber) {
    std::lock_guard lock(SectorReaderMutex());
    if (Count <= 0 || BytesPerSector <= 0 || !Buffer) return -1;
    const size_t bytes = size_t(Count) * size_t(BytesPerSector);
    if (IsNT && CompressedImageOf(Drive, ResolveDriveNumber(DriveNumber)) != nullptr) {
        std::memset(Buffer, 0, bytes);
        return -1;
    }
    // The error state belongs to the ReadSectors that may be in progress round this call.
    const int error = ReadError;
    const bool openFailed = OpenFailed;
    ReadError = 0;
    OpenFailed = false;
    uint32_t held = 0;
    ReadSectorsUnnoted(Drive, Sector, Count, Buffer, BytesPerSector, DriveNumber, &held);
    const bool failed = ReadError != 0 || OpenFailed;
    ReadError = error;
    OpenFailed = openFailed;
    if (failed) return -1;
    return int64_t(std::min<size_t>(held, bytes));
}

void NoteReadFromCache() {
    LastUnreadable.clear();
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

bool LoadCompressionFunctions() {
    ProcessMessages();
    return true;
}

std::vector<uint8_t> CompressBlock(const void* Buffer, int Size) {
    if (!Buffer || Size <= 0) return {};
    std::vector<uint8_t> out = davensil::lznt1::Compress(static_cast<const uint8_t*>(Buffer), size_t(Size));
    if (out.empty() || out.size() >= size_t(Size)) return {};
    return out;
}

std::vector<uint8_t> DecompressBlock(const void* Buffer, int Size) {
    if (!Buffer || Size <= 0) return {};
    std::vector<uint8_t> out(65536);
    const int64_t n = davensil::lznt1::Decompress(static_cast<const uint8_t*>(Buffer), size_t(Size), out.data(), out.size());
    if (n <= 0) return {};
    out.resize(size_t(n));
    return out;
}

// ---------------------------------------------------------------------------
// Byte routines

uint64_t ReadUnsignedLE(std::span<const uint8_t> Data, int64_t Index, int64_t Count) {
    if (Count <= 0 || Index < 0 || Index > int64_t(Data.size()) || Count > int64_t(Data.size()) - Index) return 0;
    uint64_t v = 0;
    for (int64_t i = 0; i < Count && i < 8; ++i) v |= uint64_t(Data[size_t(Index + i)]) << (8 * i);
    return v;
}

int64_t ReadSignedLE(std::span<const uint8_t> Data, int64_t Index, int64_t Count) {
    if (Count <= 0 || Index < 0 || Index > int64_t(Data.size()) || Count > int64_t(Data.size()) - Index) return 0;
    uint64_t v = ReadUnsignedLE(Data, Index, Count);
    if (Count < 8 && (Data[size_t(Index + Count - 1)] & 0x80)) v |= ~uint64_t(0) << (8 * Count);
    return static_cast<int64_t>(v);
}

void WriteUnsignedLE(std::span<uint8_t> Data, int64_t Index, int64_t Count, int64_t Value) {
    if (Count <= 0 || Index < 0 || Index > int64_t(Data.size()) || Count > int64_t(Data.size()) - Index) return;
    const uint64_t v = static_cast<uint64_t>(Value);
    for (int64_t i = 0; i < Count; ++i) Data[size_t(Index + i)] = i < 8 ? uint8_t(v >> (8 * i)) : 0;
}

uint32_t GetFAT12Value(uint8_t Low, uint8_t High, bool Even) {
    return Even ? ((uint32_t(High) * 256u + Low) & 0xFFFu) : ((uint32_t(High) * 16u + Low / 16u) & 0xFFFu);
}

std::string OemCharToAnsi(uint8_t C) { return davensil::platform::Cp437ToUtf8(C); }
