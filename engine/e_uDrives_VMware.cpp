// VMware virtual disks: descriptor files with their extents (sparse, flat, zero), monolithic
// sparse files, and the grain maps the sector reader follows (MapVMwareSector).
#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uDrives.h"
#include "platform/pDevices.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uImages.h"
#include "platform/pTrim.h"
#include "platform/pByteView.h"
#include "engine/e_uFailures.h"

namespace {

constexpr uint32_t kSparseMagic = 0x564D444B;  // "KDMV"
constexpr uint32_t kFlagCompressedGrains = 1u << 16;
constexpr int64_t kSector = 512;
// This comes to 2^52 - 1 sectors, so a disk size in bytes stays below 2^61, and a start plus a
// length stays below 2^53.
constexpr int64_t kMaxSectors = INT64_MAX / 512 / 4;  // keeps byte sizes and sums far from overflow

// Takes plain digits only, with blanks around them trimmed, so a sign or a unit makes it fail and
// a result is never negative. The limit of 18 digits keeps v below 10^18, which fits in int64_t
// without an overflow test. out is left as it was on failure.
bool ParseCount(const std::string& text, int64_t& out) {
    const std::string t = davensil::TrimSpace(text);
    if (t.empty() || t.size() > 18) return false;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// "disk.vmdk" gives ".", "/disk.vmdk" gives "/" and "/vm/disk.vmdk" gives "/vm", so the result can
// be handed to realpath in each case.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A negative offset would turn into a huge unsigned one, so it counts as nothing read. Callers
// compare the returned number of bytes with what they asked for to notice a short read.
size_t PreadAll(int fd, void* buf, size_t count, int64_t offset) {
    return offset < 0 ? 0 : davensil::platform::PreadAll(fd, buf, count, uint64_t(offset));
}

// Closes the descriptor on every way out of the scope, exceptions included. It must not be copied,
// as both copies would close the same descriptor.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens a regular file and reads its header sector; false when it is no regular file.
bool OpenExtent(const std::string& path, int& fd, int64_t& size, std::vector<uint8_t>& head, std::string& error) {
    // Never waits for a writer: a FIFO put in the file's place is refused below.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Building the message can change errno, so it is saved first.
        const int err = errno;
        error = "cannot open " + path + ": " + std::strerror(err);
        errno = err;  // for the caller's own message
        return false;
    }
    struct stat st {};
    // On this failure fd stays open and belongs to the caller. Callers tell the two failures apart
    // by it: fd below 0 means that open failed, otherwise the path is not a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    size = int64_t(st.st_size);
    // A file shorter than a sector leaves zeros in the rest of head, so the header parser gets 512
    // bytes in any case and an empty file fails the magic test.
    head.assign(size_t(kSector), 0);
    PreadAll(fd, head.data(), head.size(), 0);
    return true;
}

// Loads the maps of every sparse extent of one disk.
bool LoadVMwareMaps(TVMwareInfo& vm, std::string& error) {
    // Stops at the first extent that fails. LoadGrainTable leaves that one without a map, while
    // the extents before it keep theirs.
    for (TVMwareFile& f : vm.Files) {
        if (!LoadGrainTable(f, vm.GrainSize, error)) return false;
        ProcessMessages();
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure parts

bool ParseVMwareSparseHeader(const uint8_t* Header, size_t Size, int64_t FileSize, TVMwareSparseHeader& Out,
                             std::string& Error) {
    const davensil::ByteView v(Header, Size);
    // 80 bytes cover the last field read below, the 16-bit value at offset 77. The size is tested
    // first, so a short buffer is not read.
    if (Size < 80 || v.u32(0) != kSparseMagic) {
        Error = "no sparse extent header (KDMV)";
        return false;
    }
    TVMwareSparseHeader h;
    h.Version = v.u32(4);
    h.Flags = v.u32(8);
    h.Capacity = v.u64(12);
    h.GrainSize = v.u64(20);
    h.NumGTEsPerGT = v.u32(44);
    h.GdOffset = v.u64(56);
    h.CompressAlgorithm = v.u16(77);
    if (h.Version > 3) {
        Error = "sparse extent version " + std::to_string(h.Version) + " is not supported";
        return false;
    }
    if ((h.Flags & kFlagCompressedGrains) || h.CompressAlgorithm != 0) {
        Error = "compressed grains (stream-optimised disk) are not supported";
        return false;
    }
    // A power of two has a single bit set: 128 & 127 is 0 and passes, 96 & 95 is 64 and is
    // refused. Zero would pass the bit test, so the lower bound refuses it; LoadGrainTable divides
    // by this value.
    if (h.GrainSize < 1 || h.GrainSize > 2048 || (h.GrainSize & (h.GrainSize - 1)) != 0) {
        Error = "grain size " + std::to_string(h.GrainSize) + " is not a power of two from 1 to 2048";
        return false;
    }
    // LoadGrainTable divides by this number and allocates one table of this length, so zero is
    // refused and the buffer is held to 256 KB.
    if (h.NumGTEsPerGT < 1 || h.NumGTEsPerGT > 65536) {
        Error = "grain table length " + std::to_string(h.NumGTEsPerGT) + " is out of range";
        return false;
    }
    // Compared as unsigned, before any caller casts the capacity to int64_t, so a value with the
    // top bit set cannot turn negative.
    if (h.Capacity > uint64_t(kMaxSectors)) {
        Error = "capacity " + std::to_string(h.Capacity) + " is out of range";
        return false;
    }
    // In a file of 65536 bytes, which is 128 sectors, 127 is the last directory position accepted.
    // LoadGrainTable relies on this: the bytes left after the directory's start are then more than
    // zero.
    if (h.GdOffset == 0 || h.GdOffset >= uint64_t(FileSize) / kSector) {
        Error = "grain directory at sector " + std::to_string(h.GdOffset) + " lies outside the file (" +
                std::to_string(FileSize) + " bytes)";
        return false;
    }
    // Out is written only after all the tests, so a refused header leaves the caller's structure
    // unchanged.
    Out = h;
    return true;
}

// Skips lines up to the one that holds "Extent description", then reads one extent per line until
// a blank line. A line that does not parse is passed over and reported nowhere, so the caller sees
// only the extents that were understood. For example, RW 1000 FLAT "d.vmdk" 128 gives access RW,
// 1000 sectors, type FLAT, name d.vmdk and offset 128.
std::vector<TVMwareExtentLine> ParseVMwareDescriptor(const std::string& Text) {
    std::vector<TVMwareExtentLine> out;
    bool inExtents = false;
    size_t pos = 0;
    // A last line without a newline sets eol to the text's size and pos one past it, which ends
    // the loop. If the text ends in a newline, one more empty line is looked at.
    while (pos <= Text.size()) {
        size_t eol = Text.find('\n', pos);
        if (eol == std::string::npos) eol = Text.size();
        const std::string line = davensil::TrimSpace(Text.substr(pos, eol - pos));
        pos = eol + 1;
        if (!inExtents) {
            inExtents = line.find("Extent description") != std::string::npos;
            continue;
        }
        if (line.empty()) break;
        // A zero extent names no file: "RW 2048 ZERO".
        const size_t q1 = std::min(line.find('"'), line.size());
        // Without an opening quote, q1 is the line's length and q2 is npos, so the whole line is
        // split into words and no offset is looked for. With an opening quote but no closing one,
        // the name runs to the line's end.
        const size_t q2 = q1 < line.size() ? line.find('"', q1 + 1) : std::string::npos;
        TVMwareExtentLine e;
        if (q1 < line.size())
            e.FileName = davensil::TrimSpace(line.substr(q1 + 1, (q2 == std::string::npos ? line.size() : q2) - q1 - 1));
        // access, size and type before the name, separated by blanks
        std::vector<std::string> words;
        const std::string head = line.substr(0, q1);
        for (size_t i = 0; i < head.size();) {
            while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
            size_t j = i;
            while (j < head.size() && !std::isspace(static_cast<unsigned char>(head[j]))) ++j;
            if (j > i) words.push_back(head.substr(i, j - i));
            i = j;
        }
        // A comment line inside the list fails here too, unless its second word is a number.
        if (words.size() < 2 || !ParseCount(words[1], e.SectorsCount)) continue;
        if (e.SectorsCount > kMaxSectors) continue;
        e.Access = words[0];
        e.Type = words.size() > 2 ? words[2] : "SPARSE";
        // AddVMwareInfo compares the type with upper-case words, so "sparse" and "SPARSE" mean the
        // same.
        for (char& c : e.Type) c = char(std::toupper(static_cast<unsigned char>(c)));
        // Only a ZERO extent may go without a name, and then without quotes as well: RW 2048 ZERO
        // "" is dropped.
        if (e.FileName.empty() && (e.Type != "ZERO" || q1 < line.size())) continue;
        if (q2 != std::string::npos) {
            int64_t offset = 0;
            // All the text after the closing quote must be one number. Otherwise the extent is
            // kept and its offset stays as the structure initialises it.
            if (ParseCount(line.substr(q2 + 1), offset) && offset <= kMaxSectors) e.Offset = offset;
        }
        out.push_back(e);
    }
    return out;
}

// Turns an extent's name into a real path that must lie below the descriptor's folder. The name's
// text is tested first, then the path with its symbolic links resolved, because a link inside the
// folder can lead out of it. True with Missing set means that there is no such file; the caller
// must look at Missing before it uses Resolved.
bool ResolveExtentPath(const std::string& Folder, const std::string& Name, std::string& Resolved, bool& Missing,
                       std::string& Error) {
    Missing = false;
    // The system calls below stop at a zero byte, so they would open a shorter name than the one
    // tested here.
    if (Name.empty() || Name.find('\0') != std::string::npos) {
        Error = Fmt(Txt(e_Opening, 12), LtrRunText(Name));
        return false;
    }
    if (Name[0] == '/') {
        Error = Fmt(Txt(e_Opening, 5), LtrRunText(Name));
        return false;
    }
    // Looks at each part between slashes, the last one included: "a/../b" is refused, while "a..b"
    // is an ordinary name and passes.
    for (size_t i = 0; i <= Name.size();) {
        size_t j = Name.find('/', i);
        if (j == std::string::npos) j = Name.size();
        if (Name.compare(i, j - i, "..") == 0 && j - i == 2) {
            Error = Fmt(Txt(e_Opening, 6), LtrRunText(Name));
            return false;
        }
        i = j + 1;
    }
    char folderReal[PATH_MAX];
    if (!::realpath(Folder.c_str(), folderReal)) {
        Error = Fmt(Txt(e_Opening, 13), LtrRunText(Name), SystemErrorText(errno));
        return false;
    }
    const std::string joined = std::string(folderReal) + "/" + Name;
    char real[PATH_MAX];
    if (!::realpath(joined.c_str(), real)) {
        if (errno == ENOENT) {
            // A dangling symbolic link is refused like an escaping one; a plain missing
            // file leaves its extent unmapped.
            struct stat lst {};
            // lstat looks at the link itself, so it succeeds for a link whose target does not
            // exist and fails when there is nothing at that path.
            if (::lstat(joined.c_str(), &lst) == 0) {
                Error = Fmt(Txt(e_Opening, 11), LtrRunText(Name));
                return false;
            }
            Missing = true;
            Resolved = joined;
            return true;
        }
        Error = Fmt(Txt(e_Opening, 13), LtrRunText(Name), SystemErrorText(errno));
        return false;
    }
    // The slash at the end makes the comparison stop at a whole folder name: for folder /vm/a the
    // prefix is "/vm/a/", which "/vm/ab/x" does not match. The root already ends in a slash and
    // must not get a second one.
    const std::string base = std::string(folderReal) == "/" ? "/" : std::string(folderReal) + "/";
    if (std::string(real).compare(0, base.size(), base) != 0) {
        Error = Fmt(Txt(e_Opening, 6), LtrRunText(Name));
        return false;
    }
    struct stat st {};
    if (::stat(real, &st) != 0) {
        Error = Fmt(Txt(e_Opening, 13), LtrRunText(Name), SystemErrorText(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // Picks the message by kind: a FIFO, a device, a folder, or 12 for the rest, such as a
        // socket.
        const size_t why = S_ISFIFO(st.st_mode)                         ? 7
                           : S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) ? 8
                           : S_ISDIR(st.st_mode)                        ? 9
                                                                        : 12;
        Error = Fmt(Txt(e_Opening, why), LtrRunText(Name));
        return false;
    }
    Resolved = real;
    return true;
}

// Packs table entries into runs: a run is added only where an entry does not follow on from the
// one before. With a grain size of 128, the entries 0, 0, 256, 384, 0, 1024 from grain 0 give the
// runs {2, 256}, {4, 0} and {5, 1024}. Grains before the first run have none and are holes.
// Previous lives with the caller, so that a run can go on from one table into the next; it must
// start at 0 and the tables must come in order.
void AppendGrainRuns(std::vector<TVMwareGrain>& Runs, uint64_t& Previous, uint64_t FirstGrain, const uint32_t* Entries,
                     size_t Count, int64_t GrainSize) {
    for (size_t i = 0; i < Count; ++i) {
        const uint64_t e = Entries[i] == 1 ? 0 : Entries[i];  // 1 marks a zeroed grain
        // Inside a hole only an allocated grain starts a run. After an allocated grain the next
        // one must lie exactly GrainSize sectors further on; a hole never does, so it closes the
        // run with a location of 0.
        const bool starts = Previous == 0 ? e != 0 : e != Previous + uint64_t(GrainSize);
        if (starts) Runs.push_back({uint32_t(FirstGrain + i), e});
        Previous = e;
    }
}

bool LoadGrainTable(TVMwareFile& File, int64_t GrainSize, std::string& Error) {
    File.Grains.clear();
    if (File.Flat || File.strPath.empty() || File.SectorsCount <= 0) return true;
    if (GrainSize <= 0) {
        Error = "no grain size";
        return false;
    }
    int fd = -1;
    int64_t size = 0;
    std::vector<uint8_t> head;
    if (!OpenExtent(File.strPath, fd, size, head, Error)) {
        // OpenExtent can fail with the file open, and closer does not exist yet at this point.
        if (fd >= 0) ::close(fd);
        return false;
    }
    FileCloser closer{fd};
    TVMwareSparseHeader h;
    if (!ParseVMwareSparseHeader(head.data(), head.size(), size, h, Error)) return false;
    // A disk has one grain size for all its extents, and the runs are later turned into sectors
    // with it.
    if (int64_t(h.GrainSize) != GrainSize) {
        Error = "extents with different grain sizes";
        return false;
    }
    const int64_t perTable = int64_t(h.NumGTEsPerGT);
    // Grains past the header's capacity have no table entries: they read as zeros.
    const int64_t mapped = std::min<int64_t>(File.SectorsCount, int64_t(h.Capacity));
    // Rounded up, so that a last partial grain counts: 1000 sectors at 128 per grain are 8 grains.
    const int64_t grains = (mapped + GrainSize - 1) / GrainSize;
    // A run stores its grain number in 32 bits, so a larger count would wrap in AppendGrainRuns.
    if (grains > int64_t(UINT32_MAX)) {
        Error = "too many grains in one extent";
        return false;
    }
    const int64_t tables = (grains + perTable - 1) / perTable;
    const int64_t gdPos = int64_t(h.GdOffset) * kSector;
    // Tested before the directory is allocated, so its size in memory is bounded by the file's.
    // Dividing the bytes left avoids multiplying the table count.
    if (tables > (size - gdPos) / 4) {
        Error = "grain directory of " + std::to_string(tables) + " entries runs past the end of " + File.strPath;
        return false;
    }
    std::vector<uint32_t> gd(static_cast<size_t>(tables));
    if (PreadAll(fd, gd.data(), gd.size() * 4, gdPos) != gd.size() * 4) {
        Error = "cannot read the grain directory of " + File.strPath;
        return false;
    }
    for (uint32_t& e : gd) e = le32toh(e);
    const int64_t fileSectors = size / kSector;
    // Every allocated grain takes GrainSize sectors of its own in the extent file: tables
    // that name more grains than the file holds (all naming the same ones) are forged, and
    // the map they would make is bounded by the file's size.
    const int64_t maxAllocated = fileSectors / GrainSize;
    int64_t allocated = 0;
    std::vector<uint32_t> gt(static_cast<size_t>(perTable));
    uint64_t previous = 0;
    for (int64_t t = 0; t < tables; ++t) {
        const int64_t first = t * perTable;
        // The last table may be used in part: with 1000 grains and 512 per table, the second one
        // supplies 488 entries.
        const size_t count = size_t(std::min(perTable, grains - first));
        // A directory entry of 0 means that the whole table is absent. The zeros set here then
        // stand for its grains, in place of the entries left from the table before.
        std::fill(gt.begin(), gt.end(), 0);
        if (gd[size_t(t)] != 0) {
            const int64_t gtPos = int64_t(gd[size_t(t)]) * kSector;
            if (gtPos > size - int64_t(count) * 4) {
                Error = "grain table " + std::to_string(t) + " lies past the end of " + File.strPath;
                File.Grains.clear();
                return false;
            }
            if (PreadAll(fd, gt.data(), count * 4, gtPos) != count * 4) {
                Error = "cannot read grain table " + std::to_string(t) + " of " + File.strPath;
                File.Grains.clear();
                return false;
            }
            for (size_t i = 0; i < count; ++i) {
                gt[i] = le32toh(gt[i]);
                // Entries 0 and 1 are holes and name no place in the file, so the bounds and the
                // count apply from 2 up.
                if (gt[i] > 1 && int64_t(gt[i]) >= fileSectors) {
                    Error = "grain " + std::to_string(first + int64_t(i)) + " lies past the end of " + File.strPath;
                    File.Grains.clear();
                    return false;
                }
                if (gt[i] > 1 && ++allocated > maxAllocated) {
                    Error = "the grain tables of " + File.strPath + " name more grains than the file holds";
                    File.Grains.clear();
                    return false;
                }
            }
        }
        // Absent tables are passed on too, since their zeros must close a run that is still open.
        AppendGrainRuns(File.Grains, previous, uint64_t(first), gt.data(), count, GrainSize);
        if (t % 64 == 63) ProcessMessages();
    }
    // A last run has no end of its own and would reach to the end of the extent. With a capacity
    // of 1024 sectors, an extent of 2048 and grains of 128, the run {8, 0} ends it after grain 7.
    if (grains * GrainSize < File.SectorsCount && !File.Grains.empty() && File.Grains.back().Location != 0)
        File.Grains.push_back({uint32_t(grains), 0});
    return true;
}

// Loads the maps again for the entry that has this drive's path. A drive that is no VMware disk
// has nothing to load and succeeds.
bool FillVMwareStructure(int aDriveNumber) {
    try {
        if (Drives.IsWrongNumber(aDriveNumber)) return false;
        const std::string drive = Drives.List[size_t(aDriveNumber)].Drive;
        for (TVMwareInfo& vm : Drives.VMwares) {
            if (vm.Drive != drive) continue;
            // The maps are cleared and refilled in place in the shared list, and KnownZeroSectors
            // reads them under the same mutex.
            std::lock_guard lock(SectorReaderMutex());
            return LoadVMwareMaps(vm, Drives.ImageError);
        }
        return true;
    } catch (...) {
        NoteCaughtException("VMware disk structure");
        return false;
    }
}

// ---------------------------------------------------------------------------
// TDrives

void TDrives::DeleteVMwareInfo(const std::string& Drive) {
    // One hold of the lock covers both the removal and CloseDrive, so whoever takes the mutex next
    // finds both done.
    std::lock_guard lock(SectorReaderMutex());
    VMwares.erase(std::remove_if(VMwares.begin(), VMwares.end(), [&](const TVMwareInfo& v) { return v.Drive == Drive; }),
                  VMwares.end());
    CloseDrive();
}

// Builds the disk in a local structure and adds it to VMwares only when every extent and map has
// been read. An earlier entry for the same path is dropped at the start, so after a failure the
// path has no entry. Size is set only on success; on failure ImageError holds the reason, and
// ImageUnreadable marks an extent that could not be opened or is too short.
bool TDrives::AddVMwareInfo(const std::string& Drive, int64_t& Size) {
    ImageError.clear();
    ImageUnreadable = false;
    try {
        DeleteVMwareInfo(Drive);
        TVMwareInfo vm;
        vm.Drive = Drive;
        // Stands when no sparse extent supplies a grain size, as on a disk of flat extents only.
        vm.GrainSize = 128;

        int fd = -1;
        int64_t fileSize = 0;
        std::vector<uint8_t> head;
        if (!OpenExtent(Drive, fd, fileSize, head, ImageError)) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        FileCloser closer{fd};
        int64_t total = 0;
        if (davensil::ByteView(head.data(), head.size()).u32(0) == kSparseMagic) {
            // A monolithic sparse file: one extent, the file itself.
            TVMwareSparseHeader h;
            if (!ParseVMwareSparseHeader(head.data(), head.size(), fileSize, h, ImageError)) return false;
            vm.GrainSize = int64_t(h.GrainSize);
            TVMwareFile f;
            f.StartingSector = 0;
            f.SectorsCount = int64_t(h.Capacity);
            f.strPath = Drive;
            vm.Files.push_back(f);
            total = f.SectorsCount;
        } else if (fileSize < kVMwareDescriptorLimit) {
            std::string text(size_t(fileSize), '\0');
            // The text is cut to the bytes that were really read, so a short read leaves no zero
            // bytes at its end.
            text.resize(PreadAll(fd, text.data(), text.size(), 0));
            const std::vector<TVMwareExtentLine> lines = ParseVMwareDescriptor(text);
            // Without the line that opens the extent list the disk has no extent: it is
            // an empty disk, and the user is told why.
            if (lines.empty() && text.find("Extent description") == std::string::npos) {
                const size_t slash = Drive.find_last_of('/');
                Prompt(TPromptKind::Information, TPromptButtons::Ok,
                       Fmt(Txt(e_Opening, 15), slash == std::string::npos ? Drive : Drive.substr(slash + 1)));
            }
            const std::string folder = FolderOf(Drive);
            // The first sparse extent sets the disk's grain size, and the later ones must agree
            // with it.
            bool grainSizeKnown = false;
            for (const TVMwareExtentLine& line : lines) {
                TVMwareFile f;
                // Extents follow each other in the order of their lines: lengths of 2048 and 4096
                // sectors start at 0 and 2048, and total ends at 6144.
                f.StartingSector = total;
                f.SectorsCount = line.SectorsCount;
                // total never passes kMaxSectors, so the subtraction cannot go below zero, and the
                // addition after it cannot overflow.
                if (line.SectorsCount > kMaxSectors - total) {
                    ImageError = "the extents add up to more sectors than a disk can hold";
                    return false;
                }
                total += line.SectorsCount;
                if (line.Type == "ZERO") {
                    // With no path and no runs, LoadGrainTable passes over this extent and
                    // KnownZeroSectors counts it as zeros.
                    vm.Files.push_back(f);
                    continue;
                }
                const bool flat = line.Type == "FLAT" || line.Type == "VMFS";
                if (!flat && line.Type != "SPARSE") {
                    ImageError = "extent type " + line.Type + " is not supported";
                    return false;
                }
                bool missing = false;
                std::string path;
                if (!ResolveExtentPath(folder, line.FileName, path, missing, ImageError)) return false;
                if (missing) {  // a missing extent reads as zeros, named as unread
                    // The extent keeps its place in the disk, so those after it do not move. Its
                    // path stays empty, and the name kept here stops KnownZeroSectors from
                    // counting it as zeros.
                    f.Missing = line.FileName;
                    vm.Files.push_back(f);
                    continue;
                }
                // The descriptor is text, never an extent of itself.
                struct stat self {}, named {};
                // Device and inode identify the file itself, so a hard link to the descriptor
                // under another name is found too.
                if (::fstat(fd, &self) == 0 && ::stat(path.c_str(), &named) == 0 && self.st_dev == named.st_dev &&
                    self.st_ino == named.st_ino) {
                    ImageError = Fmt(Txt(e_Opening, 10), LtrRunText(line.FileName));
                    return false;
                }
                int efd = -1;
                int64_t esize = 0;
                std::vector<uint8_t> ehead;
                const bool opened = OpenExtent(path, efd, esize, ehead, ImageError);
                // Made before the result is tested, because a failed OpenExtent may still have
                // left the file open.
                FileCloser ecloser{efd};
                if (!opened) {
                    if (efd < 0) {
                        ImageError = Fmt(Txt(e_Opening, 13), LtrRunText(line.FileName), SystemErrorText(errno));
                        ImageUnreadable = true;
                    }
                    return false;
                }
                if (flat) {
                    // The offset is tested first, so the subtraction cannot go below zero. A file
                    // of 1048576 bytes holds 2048 sectors; with an offset of 128, at most 1920 can
                    // belong to the extent.
                    if (line.Offset > esize / kSector || line.SectorsCount > esize / kSector - line.Offset) {
                        ImageError = "flat extent " + line.FileName + " is shorter than the descriptor says";
                        ImageUnreadable = true;
                        return false;
                    }
                    f.Flat = true;
                    f.FlatOffset = line.Offset;
                } else {
                    TVMwareSparseHeader h;
                    if (!ParseVMwareSparseHeader(ehead.data(), ehead.size(), esize, h, ImageError)) {
                        ImageError = line.FileName + ": " + ImageError;
                        return false;
                    }
                    if (grainSizeKnown && int64_t(h.GrainSize) != vm.GrainSize) {
                        ImageError = "extents with different grain sizes";
                        return false;
                    }
                    vm.GrainSize = int64_t(h.GrainSize);
                    grainSizeKnown = true;
                }
                f.strPath = path;
                vm.Files.push_back(f);
            }
        } else {
            ImageError = "neither a VMware descriptor nor a sparse extent";
            return false;
        }
        // The maps are loaded now, so that the file system is recognised as soon as the
        // disk is mounted.
        if (!LoadVMwareMaps(vm, ImageError)) return false;
        {
            // The files were read without this lock; it is held only while the finished entry
            // joins the list.
            std::lock_guard lock(SectorReaderMutex());
            VMwares.push_back(std::move(vm));
        }
        // kMaxSectors bounds total, so the size in bytes fits in int64_t.
        Size = total * kSector;
        return true;
    } catch (...) {
        // ImageError tells the user why the VMware disk could not be opened.
        if (ImageError.empty()) ImageError = "reading the VMware disk failed";
        return false;
    }
}

// Tells how many sectors from Sector on are zeros by the maps alone, without reading a file, and
// at most Limit. 0 means that nothing is known to be zero there. The answer can be shorter than
// the real hole, since the number of steps is limited, so a caller may ask again from where it
// ends.
int64_t TDrives::KnownZeroSectors(const std::string& Drive, int64_t Sector, int64_t Limit) const {
    if (Sector < 0 || Limit <= 0) return 0;
    std::lock_guard lock(SectorReaderMutex());
    const TVMwareInfo* vm = nullptr;
    for (const TVMwareInfo& v : VMwares)
        if (v.Drive == Drive) vm = &v;
    if (!vm) return 0;
    int64_t capacity = 0;
    for (const TVMwareFile& f : vm->Files) capacity = std::max(capacity, f.StartingSector + f.SectorsCount);
    // From s on, the sectors no file holds, up to the first one a file (or a missing file) holds.
    int64_t s = Sector;
    // Sector + Limit is capped where it would overflow. A Sector past the disk's capacity puts end
    // before it, so the loop does not run and the result is 0.
    const int64_t end = std::min(capacity, Sector > INT64_MAX - Limit ? INT64_MAX : Sector + Limit);
    // A few extents or runs at a time: a descriptor of thousands of tiny extents costs a scan
    // no more than reading them would.
    for (int steps = 0; s < end && steps < 64; ++steps) {
        const TVMwareFile* at = nullptr;
        for (const TVMwareFile& f : vm->Files)
            if (s >= f.StartingSector && s < f.StartingSector + f.SectorsCount) {
                at = &f;
                break;
            }
        if (!at) {
            // Between extents: zeros up to the next one.
            int64_t next = end;
            for (const TVMwareFile& f : vm->Files)
                if (f.StartingSector > s) next = std::min(next, f.StartingSector);
            s = next;
            continue;
        }
        const int64_t extentEnd = at->StartingSector + at->SectorsCount;
        // The maps say nothing about what a flat file holds, and a missing extent must show up as
        // unread instead of being skipped as zeros.
        if (at->Flat || !at->Missing.empty()) break;
        if (at->Grains.empty() || vm->GrainSize <= 0) {
            s = extentEnd;  // a zero extent, or a sparse one with no grain written
            continue;
        }
        const int64_t grain = (s - at->StartingSector) / vm->GrainSize;
        // Finds the first run that starts after the grain; the run before it, if there is one,
        // holds the grain. With runs {2, 256}, {4, 0} and {5, 1024} and a grain size of 128, grain
        // 4 lies in a hole that ends at grain 5, sector 640 of the extent. Grain 1 comes before
        // all the runs, so its hole ends at sector 256.
        auto it = std::upper_bound(at->Grains.begin(), at->Grains.end(), grain,
                                   [](int64_t g, const TVMwareGrain& r) { return g < int64_t(r.Number); });
        // A run that holds the sector: not zeros.
        if (it != at->Grains.begin() && std::prev(it)->Location != 0) break;
        // Unallocated up to the next run, or the extent's end.
        const int64_t next = it == at->Grains.end() ? extentEnd
                                                   : std::min(extentEnd, at->StartingSector + int64_t(it->Number) * vm->GrainSize);
        // Every step must move s forward; otherwise the search ends with what it has.
        if (next <= s) break;
        s = next;
    }
    // A step can jump to an extent's end beyond the limit, so s is cut back to end before
    // counting.
    return std::max<int64_t>(0, std::min(s, end) - Sector);
}
