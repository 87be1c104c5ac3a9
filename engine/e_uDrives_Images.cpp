// Disk images of the program's own format and virtual partitions: saving a sector range to
// a .dsk, mounting an image file as a drive, defining a drive over a range of another.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/e_uLanguage.h"
#include "common/uFunctions.h"
#include "common/uSafeFormat.h"
#include "engine/e_uBootSector.h"
#include "engine/e_uDrives.h"
#include "engine/e_uEngineLock.h"
#include "platform/pVolumes.h"
#include "engine/e_uGeneral.h"
#include "engine/e_uImageNames.h"
#include "engine/e_uImages.h"
#include "engine/e_uSectorReader.h"
#include "platform/pByteView.h"
#include "platform/pDevices.h"
#include "platform/pReadFaults.h"
#include "engine/e_uFailures.h"

namespace {

using TDev = std::pair<unsigned, unsigned>;  // major, minor

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        const char a = s[s.size() - tail.size() + i];
        if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(tail[i]))) return false;
    }
    return true;
}

// Writes everything or fails: a short write is a failure. errno is kept for the caller.
bool PwriteAll(int fd, const void* buf, size_t count, int64_t offset) {
    size_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buf);
    while (done < count) {
        const ssize_t n = ::pwrite(fd, p + done, count - done, static_cast<off_t>(offset + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The block device numbers a file system device stands on: itself, the disk of a
// partition, and the devices below a device-mapper or md device, read from sysfs.
void CollectUnderlyingDevices(TDev dev, std::set<TDev>& out, int depth) {
    if (depth > 8 || !out.insert(dev).second) return;
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", dev.first, dev.second);
    char real[4096];
    if (!::realpath(link, real)) return;
    const std::string dir = real;
    auto readDev = [](const std::string& file, TDev& d) {
        std::ifstream in(file);
        char colon = 0;
        return bool(in >> d.first >> colon >> d.second) && colon == ':';
    };
    struct stat st {};
    if (::stat((dir + "/partition").c_str(), &st) == 0) {
        TDev parent;
        if (readDev(FolderOf(dir) + "/dev", parent)) CollectUnderlyingDevices(parent, out, depth + 1);
    }
    const std::string slaves = dir + "/slaves";
    if (auto* d = ::opendir(slaves.c_str())) {
        while (auto* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            TDev s;
            if (readDev(slaves + "/" + e->d_name + "/dev", s)) CollectUnderlyingDevices(s, out, depth + 1);
        }
        ::closedir(d);
    }
}

// True when writing the file Target would write onto a file or device being read: the
// target is one of the source files, or its folder's file system lives on a source device.
bool TargetHitsSource(const std::string& target, const std::vector<std::string>& sources) {
    struct stat tst {};
    const bool targetExists = ::stat(target.c_str(), &tst) == 0;
    struct stat fst {};
    if (::stat(FolderOf(target).c_str(), &fst) != 0) return false;
    std::set<TDev> below;
    CollectUnderlyingDevices({major(fst.st_dev), minor(fst.st_dev)}, below, 0);
    for (const std::string& s : sources) {
        struct stat sst {};
        if (s.empty() || ::stat(s.c_str(), &sst) != 0) continue;
        if (targetExists && sst.st_dev == tst.st_dev && sst.st_ino == tst.st_ino) return true;
        if (S_ISBLK(sst.st_mode)) {
            if (targetExists && S_ISBLK(tst.st_mode) && tst.st_rdev == sst.st_rdev) return true;
            if (below.count({major(sst.st_rdev), minor(sst.st_rdev)})) return true;
        }
    }
    return false;
}

TDrives::TImageSaveResult Failed(TDrives::TImageSaveStatus status, const std::string& file, int err = 0) {
    TDrives::TImageSaveResult r;
    r.Status = status;
    r.FileName = file;
    r.Error = err;
    return r;
}

// A drive on the sectors First to First + Count - 1 of the whole-disk image Src (a partition
// or an unallocated area), with the file system whose boot sector begins there, if any, or
// the FAT32 volume whose copy of it is found when that first sector is none or cannot be read.
TDriveInfo ImageAreaDrive(const TDriveInfo& Src, int64_t First, int64_t Count, int DriveNumber) {
    TDriveInfo d;
    TDrives::ClearInfo(d);
    d.Drive = Src.Drive;
    d.DriveLetter = Src.DriveLetter;
    d.DriveType = dtPartitionImage;
    d.DiskImage = Src.DiskImage;
    d.FirstSector = d.DefaultFirstSector = First;
    d.SectorsCount = d.DefaultSectorsCount = Count;
    d.BytesPerSector = d.DefaultBytesPerSector = kImageSectorSize;
    d.DriveSystem = dsUnknown;
    std::vector<uint8_t> sector(kImageSectorSize, 0);
    if (ReadSectors(d.Drive, uint64_t(First), 1, sector.data(), kImageSectorSize, DriveNumber) != 0 &&
        IsImageBootSector(sector.data()))
        d.DriveSystem = ImageBootSectorSystem(sector.data());
    else
        d.DriveSystem = SystemByFAT32Copy(d.Drive, First, Count, DriveNumber);
    d.DefaultSystem = d.DriveSystem;
    return d;
}

// Whether Sector, read at byte At of a source, is the copy of the boot sector of an NTFS
// volume that starts at the source's first byte: the copy lies right after the volume's last
// sector, in the volume's own Unit-byte sectors.
bool IsNTFSCopyAt(const uint8_t* Sector, int Unit, int64_t At) {
    if (!IsImageBootSector(Sector) || ImageBootSectorSystem(Sector) != dsNTFS) return false;
    const davensil::ByteView v(Sector, kImageSectorSize);
    return v.u16(bootsector::kBytesPerSector) == Unit && v.u64(bootsector::kNTFSTotalSectors) == uint64_t(At / Unit);
}

// The sector size of the NTFS volume that starts at FileName's first byte (Size bytes) by the
// copy of its boot sector in the source's last sector, for each common sector size; 0 when
// no copy is there. A sector that cannot be read is not noted here: the volume's reader
// names the sectors it needs.
int NTFSCopyUnitAtEnd(const std::string& FileName, int64_t Size) {
    std::vector<uint8_t> buf(kImageSectorSize, 0);
    TFailureReport passed;
    TFailureScope quiet(passed, TFailureScope::LastResort);
    for (int u : {512, 1024, 2048, 4096}) {
        const int64_t at = (Size / u - 1) * u;
        if (Size / u < 2) continue;
        if (ReadSectors(FileName, uint64_t(at / kImageSectorSize), 1, buf.data(), kImageSectorSize) == uint32_t(kImageSectorSize) &&
            IsNTFSCopyAt(buf.data(), u, at))
            return u;
    }
    return 0;
}

// The first sector of FileName (Size bytes) could not be read. Looks where a volume keeps a
// copy of its boot sector, for each common sector size: a FAT32 volume six sectors on, an
// NTFS volume in its last sector. Sector gets the copy found (FromBackup set, Unit its
// sector size), else zeros. True when the source gives any sector looked at (also at 1 MiB,
// where partitions begin, and halfway): only a source that gives none is refused. The first
// sector is read again through the sector reader, so that it is named among what the command
// could not read.
bool ProbeAroundFirstSector(const std::string& FileName, int64_t Size, std::vector<uint8_t>& Sector, bool& FromBackup,
                            int& Unit) {
    FromBackup = false;
    Unit = kImageSectorSize;
    std::vector<uint8_t> buf(kImageSectorSize, 0);
    bool anyRead = false;
    auto read = [&](int64_t byte) {
        if (byte < 0 || byte % kImageSectorSize != 0 || byte + kImageSectorSize > Size) return false;
        const bool got = ReadSectors(FileName, uint64_t(byte / kImageSectorSize), 1, buf.data(), kImageSectorSize) ==
                         uint32_t(kImageSectorSize);
        anyRead = anyRead || got;
        return got;
    };
    // The places looked at beside the first sector: a failure there is no loss (they are
    // read again where they matter), and the account names only what the source lacks.
    auto look = [&](int64_t byte) {
        TFailureReport passed;
        TFailureScope quiet(passed, TFailureScope::LastResort);
        return read(byte);
    };
    // The copy of the boot sector of a volume that starts at the source's first byte: a FAT32
    // copy that says it lies six sectors on, an NTFS copy right after the volume's last
    // sector (the copy at the end of a disk whose last partition is NTFS is that
    // partition's, not the disk's).
    auto copyOf = [&](TDriveSystem system, int unit, int64_t at) {
        if (!IsImageBootSector(buf.data()) || ImageBootSectorSystem(buf.data()) != system) return false;
        const davensil::ByteView v(buf.data(), buf.size());
        if (v.u16(bootsector::kBytesPerSector) != unit) return false;
        if (system == dsFAT32) return v.u16(50) == 6 || v.u16(50) == 0;
        return IsNTFSCopyAt(buf.data(), unit, at);
    };
    // A block device fails every sector of a cached page round a bad one: the reader reads
    // it past the cache, and the first sector may read after all.
    if (read(0)) {
        Sector = buf;
        return true;
    }
    const int units[] = {512, 1024, 2048, 4096};
    for (int u : units) {
        if (look(6 * int64_t(u)) && copyOf(dsFAT32, u, 6 * int64_t(u))) {
            Sector = buf;
            FromBackup = true;
            Unit = u;
            return true;
        }
    }
    for (int u : units) {
        if (Size / u < 2) continue;
        if (look((Size / u - 1) * u) && copyOf(dsNTFS, u, (Size / u - 1) * int64_t(u))) {
            Sector = buf;
            FromBackup = true;
            Unit = u;
            return true;
        }
    }
    std::fill(Sector.begin(), Sector.end(), uint8_t(0));
    if (!anyRead) look(2048 * int64_t(kImageSectorSize));
    if (!anyRead) look(Size / kImageSectorSize / 2 * kImageSectorSize);
    return anyRead;
}

}  // namespace

TDriveSystem SystemByFAT32Copy(const std::string& Drive, int64_t First, int64_t Count, int DriveNumber) {
    std::vector<uint8_t> sector(kImageSectorSize, 0);
    for (const int64_t unit : {512, 1024, 2048, 4096}) {
        const int64_t perUnit = unit / kImageSectorSize;
        const int64_t at = First + 6 * perUnit;
        if (First % perUnit != 0 || at >= First + Count) continue;
        if (ReadSectors(Drive, uint64_t(at), 1, sector.data(), kImageSectorSize, DriveNumber) == 0) continue;
        if (!IsImageBootSector(sector.data()) || ImageBootSectorSystem(sector.data()) != dsFAT32) continue;
        const davensil::ByteView v(sector.data(), sector.size());
        if (v.u16(bootsector::kBytesPerSector) != unit || v.u16(50) != 6) continue;
        return dsFAT32;
    }
    return dsUnknown;
}


// ---------------------------------------------------------------------------
// Pure parts of the .dsk format

std::string ImageFileName(const std::string& FileName) {
    const size_t slash = FileName.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = FileName.find_last_of('.');
    if (dot != std::string::npos && dot > nameStart) return FileName.substr(0, dot) + ".dsk";
    return FileName + ".dsk";
}

bool ParseImageHeader(const uint8_t* Header, int64_t FileSize, int64_t& Length, int64_t& Blocks, std::string& Error) {
    const davensil::ByteView v(Header, size_t(kDskHeaderSize));
    if (std::memcmp(Header, kDskSignature, 8) != 0) {
        Error = "no DSK FILE signature";
        return false;
    }
    const uint64_t l = v.u64(8), n = v.u64(16);
    const uint64_t maxBlocks = FileSize > kDskHeaderSize ? uint64_t(FileSize - kDskHeaderSize) / 2 : 0;
    if (n > maxBlocks) {
        Error = "block count " + std::to_string(n) + " does not fit a file of " + std::to_string(FileSize) + " bytes";
        return false;
    }
    const uint64_t needed = l / uint64_t(kDskBlockSize) + (l % uint64_t(kDskBlockSize) != 0 ? 1 : 0);
    if (needed != n || l > uint64_t(INT64_MAX)) {
        Error = "range length " + std::to_string(l) + " does not match " + std::to_string(n) + " blocks";
        return false;
    }
    Length = int64_t(l);
    Blocks = int64_t(n);
    return true;
}

bool BuildImageTable(const uint8_t* SizeFields, int64_t Blocks, int64_t Length, int64_t FileSize,
                     std::vector<int64_t>& Table, std::string& Error) {
    Table.clear();
    if (Blocks < 0 || Blocks > (FileSize - kDskHeaderSize) / 2) {
        Error = "size table does not fit the file";
        return false;
    }
    Table.reserve(size_t(Blocks));
    int64_t pos = kDskHeaderSize + 2 * Blocks;
    for (int64_t k = 0; k < Blocks; ++k) {
        const uint16_t field = uint16_t(SizeFields[2 * k] | (SizeFields[2 * k + 1] << 8));
        const bool raw = field == kDskStoredBlock;
        const int64_t blockBytes = std::min<int64_t>(kDskBlockSize, Length - k * kDskBlockSize);
        const int64_t stored = raw ? blockBytes : field;
        if (pos + stored > FileSize) {
            Error = "block " + std::to_string(k) + " ends at byte " + std::to_string(pos + stored) +
                    ", past the end of the file (" + std::to_string(FileSize) + ")";
            Table.clear();
            return false;
        }
        Table.push_back(raw ? -pos : pos);
        // The reader takes an uncompressed block's bytes up to the next entry: a full block.
        pos += raw ? kDskBlockSize : stored;
    }
    return true;
}

namespace {

// The kind of VHD whose footer (or its copy) starts at Footer, Size bytes being there.
TForeignImage VhdKindAt(const uint8_t* Footer, size_t Size) {
    constexpr size_t kTypeAt = 60;
    if (!Footer || Size < kTypeAt + 4 || std::memcmp(Footer, "conectix", 8) != 0) return TForeignImage::None;
    const uint32_t type = uint32_t(Footer[kTypeAt]) << 24 | uint32_t(Footer[kTypeAt + 1]) << 16 |
                          uint32_t(Footer[kTypeAt + 2]) << 8 | uint32_t(Footer[kTypeAt + 3]);
    if (type == 3) return TForeignImage::DynamicVhd;
    if (type == 4) return TForeignImage::DifferencingVhd;
    return TForeignImage::None;
}

// True when the HeadSize bytes at Head begin with the Size bytes of Signature.
bool StartsWith(const uint8_t* Head, size_t HeadSize, const char* Signature, size_t Size) {
    return Head && HeadSize >= Size && std::memcmp(Head, Signature, Size) == 0;
}

// QEMU's own formats, by their headers: QCOW, QCOW2 (an overlay when it names a backing
// file) and QED (an overlay when its features say a backing file).
TForeignImage QemuKindAt(const uint8_t* Head, size_t HeadSize) {
    constexpr size_t kHeader = 64;
    if (!Head || HeadSize < kHeader) return TForeignImage::None;
    const auto be = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int k = 0; k < bytes; ++k) v = v << 8 | Head[at + size_t(k)];
        return v;
    };
    if (StartsWith(Head, HeadSize, "QFI\xfb", 4)) {
        const uint64_t version = be(4, 4);
        const bool backing = be(8, 8) != 0 && be(16, 4) != 0;
        if (version == 1) return TForeignImage::Qcow;
        if (version == 2 || version == 3) return backing ? TForeignImage::Qcow2Overlay : TForeignImage::Qcow2;
        return TForeignImage::None;
    }
    if (StartsWith(Head, HeadSize, "QED\0", 4)) {
        constexpr uint64_t kBackingFile = 1;
        const uint64_t features = davensil::ByteView(Head, HeadSize).u64(16);
        return features & kBackingFile ? TForeignImage::QedOverlay : TForeignImage::Qed;
    }
    return TForeignImage::None;
}

}  // namespace

TForeignImage ForeignImageKind(const uint8_t* Head, size_t HeadSize, const uint8_t* Tail, size_t TailSize) {
    if (StartsWith(Head, HeadSize, "vhdxfile", 8)) return TForeignImage::Vhdx;
    if (const TForeignImage k = QemuKindAt(Head, HeadSize); k != TForeignImage::None) return k;
    if (StartsWith(Head, HeadSize, "WithoutFreeSpace", 16) || StartsWith(Head, HeadSize, "WithouFreSpacExt", 16))
        return TForeignImage::Parallels;
    if (StartsWith(Head, HeadSize, "Bochs Virtual HD Image", 23)) return TForeignImage::Bochs;
    constexpr char kCloop[] = "#!/bin/sh\n#V2.0 Format\nmodprobe cloop";
    if (StartsWith(Head, HeadSize, kCloop, sizeof kCloop - 1)) return TForeignImage::Cloop;
    constexpr size_t kVdiSignatureAt = 0x40;
    if (Head && HeadSize >= kVdiSignatureAt + 4 && std::memcmp(Head, "<<< ", 4) == 0 &&
        Head[kVdiSignatureAt] == 0x7F && Head[kVdiSignatureAt + 1] == 0x10 && Head[kVdiSignatureAt + 2] == 0xDA &&
        Head[kVdiSignatureAt + 3] == 0xBE)
        return TForeignImage::Vdi;
    if (const TForeignImage k = VhdKindAt(Head, HeadSize); k != TForeignImage::None) return k;
    // The footer takes the last 512 bytes, or the last 511.
    constexpr size_t kFooter = 512;
    if (Tail && TailSize >= kFooter) {
        const uint8_t* footer = Tail + (TailSize - kFooter);
        if (const TForeignImage k = VhdKindAt(footer, kFooter); k != TForeignImage::None) return k;
        if (const TForeignImage k = VhdKindAt(footer + 1, kFooter - 1); k != TForeignImage::None) return k;
    }
    return TForeignImage::None;
}

bool IsImageBootSector(const uint8_t* s) {
    using namespace bootsector;
    const davensil::ByteView v(s, kSize);
    if (!HasBootShape(v) || v.u16(kBytesPerSector) > 4096) return false;
    const TDriveSystem system = SystemOf(v);
    if (system == dsNTFS) return std::memcmp(s + kOEMName, "NTFS", 4) == 0 && v.u64(kNTFSTotalSectors) > 0;
    const uint8_t fats = v.u8(kFATCount);
    return v.u16(kReservedSectors) > 0 && fats >= 1 && fats <= 3 &&
           (v.u16(kTotalSectors16) > 0 || v.u32(kTotalSectors32) > 0);
}

TDriveSystem ImageBootSectorSystem(const uint8_t* s) {
    return bootsector::SystemOf(davensil::ByteView(s, bootsector::kSize));
}

// ---------------------------------------------------------------------------
// TDrives: files

int64_t TDrives::GetFileSizeByName(const std::string& Path) {
    struct stat st {};
    if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_size);
}

bool TDrives::WriteImageHeader(int hFile, int64_t TotalLength) {
    if (hFile < 0 || TotalLength < 0) return false;
    const int64_t blocks = (TotalLength + kDskBlockSize - 1) / kDskBlockSize;
    std::vector<uint8_t> head(size_t(kDskHeaderSize + (TotalLength > 0 ? 2 * blocks : 0)), 0);
    std::memcpy(head.data(), kDskSignature, 8);
    WriteUnsignedLE(head, 8, 8, TotalLength);
    WriteUnsignedLE(head, 16, 8, blocks);
    return PwriteAll(hFile, head.data(), head.size(), 0);
}

// ---------------------------------------------------------------------------
// Saving

std::vector<std::string> TDrives::SourceFiles(int aDriveNumber) const {
    if (IsWrongNumber(aDriveNumber)) return {};
    const std::string& drive = List[size_t(aDriveNumber)].Drive;
    if (drive.empty()) return {};
    std::vector<std::string> sources = {drive};
    for (const TVMwareInfo& vm : VMwares)
        if (vm.Drive == drive)
            for (const TVMwareFile& f : vm.Files) sources.push_back(f.strPath);
    struct stat st {};
    if (::stat(drive.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        const std::string backing = davensil::platform::LoopBackingFile(st.st_rdev);
        if (!backing.empty()) sources.push_back(backing);
    }
    return sources;
}

TDrives::TImageSaveResult TDrives::Save(int aDriveNumber, int64_t aFirstSector, int64_t SectorsCount,
                                        const std::string& FileName, bool Compressed) {
    ImageError.clear();
    const std::string target = ImageFileName(FileName);
    std::string temp;
    int fd = -1;
    TBadSectorMemory badSectors;
    try {
        if (IsWrongNumber(aDriveNumber) || aFirstSector < 0 || SectorsCount < 0 ||
            SectorsCount > INT64_MAX / kImageSectorSize || FileName.empty()) {
            ImageError = "wrong drive number or range";
            return Failed(TImageSaveStatus::WrongRange, target);
        }
        const TDriveInfo src = List[size_t(aDriveNumber)];

        // Never write onto what is being read: the drive's file or device, or the extent
        // files of a VMware disk.
        if (TargetHitsSource(target, SourceFiles(aDriveNumber))) {
            ImageError = "the image would be written onto the drive being read";
            return Failed(TImageSaveStatus::TargetIsSource, target);
        }

        const int64_t total = SectorsCount * kImageSectorSize;
        const int64_t blocks = (total + kDskBlockSize - 1) / kDskBlockSize;
        const int64_t step = Compressed ? 128 : (src.DriveType == dtFloppy ? 1 : 1024);

        // Free space of the target's file system: the whole range for a plain image, the
        // header and size table for a compressed one (its blocks are checked as written).
        struct statvfs vfs {};
        if (::statvfs(FolderOf(target).c_str(), &vfs) == 0) {
            const long double avail = (long double)vfs.f_bavail * (long double)vfs.f_frsize;
            const int64_t needed = Compressed ? kDskHeaderSize + 2 * blocks : total;
            if (avail < (long double)needed) {
                ImageError = "not enough free space for " + std::to_string(needed) + " bytes";
                return Failed(TImageSaveStatus::NoSpace, target);
            }
        }

        // An existing file is replaced only when the user confirms, and only once the new
        // image is complete: until then it is written beside it under a temporary name.
        if (GetFileSizeByName(target) >= 0) {
            const std::string question = Fmt(Txt(s_CreateImage, 10) + "\r\n" + Txt(s_CreateImage, 11), target);
            if (Prompt(TPromptKind::Question, TPromptButtons::OkCancel, question) != TPromptResult::Ok)
                return Failed(TImageSaveStatus::Declined, target);
        }
        fd = davensil::platform::CreateTempBeside(target, temp);
        if (fd < 0) {
            const int err = errno;
            ImageError = std::string("cannot create the image: ") + std::strerror(err);
            return Failed(TImageSaveStatus::CannotCreate, target, err);
        }

        auto fail = [&](int err) {
            ::close(fd);
            fd = -1;
            ::unlink(temp.c_str());
            ImageError = std::string("writing the image failed: ") + std::strerror(err);
            return Failed(TImageSaveStatus::WriteFailed, target, err);
        };

        if (Compressed && !WriteImageHeader(fd, total)) return fail(errno);
        int64_t end = Compressed ? kDskHeaderSize + (total > 0 ? 2 * blocks : 0) : 0;

        // The drive's first sector in 512-byte sectors.
        const int64_t bps = src.BytesPerSector >= kImageSectorSize ? src.BytesPerSector : kImageSectorSize;
        const int64_t base = src.FirstSector * (bps / kImageSectorSize) + aFirstSector;
        const bool isVMware = std::any_of(VMwares.begin(), VMwares.end(),
                                          [&](const TVMwareInfo& v) { return v.Drive == src.Drive; });
        TImageSaveResult result;
        result.FileName = target;
        result.Status = TImageSaveStatus::Saved;
        std::vector<uint8_t> buf(size_t(step * kImageSectorSize));
        const int64_t steps = (total + step * kImageSectorSize - 1) / (step * kImageSectorSize);
        int64_t written = 0;  // blocks in the file
        for (int64_t i = 0; i < steps; ++i) {
            const int64_t offset = i * step * kImageSectorSize;
            const int64_t u = std::min<int64_t>(step * kImageSectorSize, total - offset);
            const int sectors = int((u + kImageSectorSize - 1) / kImageSectorSize);
            const TSectorRead read = ReadSectorRange(src.Drive, uint64_t(base + i * step), sectors, buf.data(),
                                                     kImageSectorSize, aDriveNumber);
            // A stop during the read: what it did not read is no sector of the drive, and is
            // not written; the image stays as far as it was written.
            if (read.Stopped) {
                result.Status = TImageSaveStatus::Stopped;
                break;
            }
            const uint32_t got = read.Bytes;
            // The sectors that failed are zeros in the image; those that read around them
            // are kept, and past the end of the source nothing could be read. The read
            // counts every sector that reached the buffer, so what it lacks is both.
            if (!isVMware && int64_t(got) < u) {
                result.UnreadableSectors += (u - int64_t(got) + 511) / 512;
            } else if (isVMware) {
                // A VMware disk's unallocated grains read as zeros and count as no loss.
                for (const TSectorRange& r : read.Unreadable) result.UnreadableSectors += int64_t(r.Last - r.First + 1);
            }

            const uint8_t* stored = buf.data();
            size_t storedSize = size_t(u);
            std::vector<uint8_t> packed;
            if (Compressed) {
                packed = CompressBlock(buf.data(), int(u));
                uint16_t field = kDskStoredBlock;
                if (!packed.empty() && int64_t(packed.size()) != u && packed.size() != 65535) {
                    field = uint16_t(packed.size());
                    stored = packed.data();
                    storedSize = packed.size();
                }
                const uint8_t le[2] = {uint8_t(field & 0xFF), uint8_t(field >> 8)};
                if (!PwriteAll(fd, le, 2, kDskHeaderSize + 2 * i)) return fail(errno);
            }
            if (!PwriteAll(fd, stored, storedSize, end)) return fail(errno);
            end += int64_t(storedSize);
            ++written;

            if (OnSaveProgressChanged) OnSaveProgressChanged(double(offset + u) / double(total));
            ProcessMessages();
            if (!CanSave) {
                result.Status = TImageSaveStatus::Stopped;
                break;
            }
        }
        if (total == 0 && OnSaveProgressChanged) OnSaveProgressChanged(1.0);
        if (result.Status == TImageSaveStatus::Stopped && written == 0 && total > 0) {
            // Stopped before one block of the drive was read: there is no image (a file that
            // stood under the name stays as it was).
            ::close(fd);
            fd = -1;
            ::unlink(temp.c_str());
            return result;
        }
        if (::fsync(fd) != 0) return fail(errno);
        if (::close(fd) != 0) {
            fd = -1;
            const int err = errno;
            ::unlink(temp.c_str());
            ImageError = std::string("closing the image failed: ") + std::strerror(err);
            return Failed(TImageSaveStatus::WriteFailed, target, err);
        }
        fd = -1;
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            const int err = errno;
            ::unlink(temp.c_str());
            ImageError = std::string("cannot put the image in place: ") + std::strerror(err);
            return Failed(TImageSaveStatus::CannotCreate, target, err);
        }
        return result;
    } catch (...) {
        // ImageError and the result name the failure to the user; the unfinished file is removed.
        if (fd >= 0) ::close(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
        ImageError = "saving the image failed";
        return Failed(TImageSaveStatus::WriteFailed, target, ENOMEM);
    }
}

// ---------------------------------------------------------------------------
// Mounting

bool TDrives::Mount(const std::string& FileName) {
    ImageError.clear();
    ImageUnreadable = false;
    int fd = -1;
    try {
        struct stat st {};
        if (FileName.empty()) return false;
        const int statError = ::stat(FileName.c_str(), &st) != 0 ? errno : 0;
        const std::string name = BaseName(FileName);
        // Tells the user why the image is not opened: a file too small by its own text, any
        // other cause named in the message.
        auto refuse = [&](const std::string& why, bool tooSmall = false) {
            if (fd >= 0) ::close(fd);
            fd = -1;
            ImageError = why;
            // A block device is called a device, not a disk image.
            const bool device = statError == 0 && S_ISBLK(st.st_mode);
            Prompt(TPromptKind::Information, TPromptButtons::Ok,
                   tooSmall ? Fmt(Txt(e_Message, 8), LtrRunText(name))
                            : Fmt(Txt(e_Opening, device ? 16 : 0), LtrRunText(device ? FileName : name), why));
            return false;
        };
        // Files and block devices only: a FIFO or a character device could block a read for ever,
        // or give bytes for ever (/dev/zero), and none of them holds the sectors of a disk.
        auto fileOrDevice = [](const struct stat& s) { return S_ISREG(s.st_mode) || S_ISBLK(s.st_mode); };
        // Anything else is said to be no disk image, by its kind, and never read.
        auto notImage = [&](const struct stat& s) {
            if (fd >= 0) ::close(fd);
            fd = -1;
            const int kind = S_ISCHR(s.st_mode) ? 17 : S_ISFIFO(s.st_mode) ? 18 : S_ISDIR(s.st_mode) ? 19 : 20;
            ImageError = Fmt(Txt(e_Opening, kind), LtrRunText(FileName));
            Prompt(TPromptKind::Information, TPromptButtons::Ok, ImageError);
            return false;
        };
        // A missing image (or one that cannot be looked at) is named with its cause.
        if (statError != 0) return refuse(Fmt(Txt(e_Opening, 2), SystemErrorText(statError)));
        if (!fileOrDevice(st)) return notImage(st);
        const bool isDevice = S_ISBLK(st.st_mode);
        // A VMware descriptor is a short text and may be smaller than a sector.
        const bool isVMware = !isDevice && EndsWithNoCase(FileName, ".vmdk");

        // Mounted already (by this or another name of the same file or device)? Only the
        // image as a whole counts: one partition or unallocated area of a whole-disk image
        // (loaded from an analysis file, say) leaves the rest of the disk to be mounted.
        for (size_t i = 0; i < List.size(); ++i) {
            const TDriveInfo& d = List[i];
            if (d.DriveType != dtDiskImage && d.DriveType != dtPartitionImage && d.DriveType != dtVMware) continue;
            if (d.DriveType == dtPartitionImage && (d.FirstSector > 0 || d.ReceivedType == rtByUnallocatedSpace)) continue;
            struct stat mst {};
            const bool same = ::stat(d.Drive.c_str(), &mst) == 0 &&
                              (isDevice ? S_ISBLK(mst.st_mode) && mst.st_rdev == st.st_rdev
                                        : mst.st_dev == st.st_dev && mst.st_ino == st.st_ino);
            if (d.Drive == FileName || same) {
                Prompt(TPromptKind::Information, TPromptButtons::Ok,
                       Fmt(Txt(e_Message, 15), d.Caption.empty() ? name : d.Caption));
                if (OnShowMounted) OnShowMounted(int(i));
                return false;
            }
        }

        // Opened the way the sector reader opens it, so that the first read fails as every
        // later one would.
        fd = davensil::platform::OpenForReading(FileName);
        if (fd < 0) return refuse(Fmt(Txt(e_Opening, 2), SystemErrorText(errno)));
        struct stat ost {};
        if (::fstat(fd, &ost) != 0) return refuse(Txt(e_Opening, 1));
        if (!fileOrDevice(ost)) return notImage(ost);
        // A block device's size comes from the device; its directory entry says 0.
        davensil::platform::DeviceSize held;
        if (!davensil::platform::QueryDeviceSizeOf(fd, held)) return refuse(Fmt(Txt(e_Opening, 4), SystemErrorText(errno)));
        int64_t size = int64_t(std::min<uint64_t>(held.bytes, uint64_t(INT64_MAX)));
        if (size < kImageSectorSize && !(isVMware && size > 0)) return refuse("smaller than one sector", true);

        TDriveInfo d;
        ClearInfo(d);
        d.Drive = FileName;
        d.DriveLetter = name.size() > 4 && name.compare(name.size() - 4, 4, ".dsk") == 0 ? name.substr(0, name.size() - 4) : name;
        if (name == ".dsk") d.DriveLetter.clear();
        d.VolumeName = d.Caption = d.DriveLetter;
        d.DriveSystem = dsUnknown;
        d.FirstSector = 0;

        // The image file's own reads go through the engine's requests (beside the window's
        // thread); one left to its source because a run was stopped reads as interrupted.
        bool left = false;
        const auto readImage = [&](void* into, size_t n, uint64_t at, int& error) -> size_t {
            try {
                return LentRequest(FileName, fd, into, n, at, error);
            } catch (const TRequestLeft&) {
                left = true;
                error = EINTR;
                return 0;
            }
        };
        // The user left a request of the mounting to the source (it does not answer): the
        // image is not mounted, and nothing is said of a read the user gave up.
        const auto leave = [&] {
            ::close(fd);
            fd = -1;
            ImageError.clear();
            return false;
        };
        std::vector<uint8_t> sector(kImageSectorSize, 0);
        int readError = 0;
        const size_t head = readImage(sector.data(), sector.size(), 0, readError);
        if (left) return leave();
        // A first sector that cannot be read leaves the rest of the source to read: a disk
        // whose table is lost there, or a volume read from its backup boot sector.
        bool fromBackup = false;
        int backupUnit = kImageSectorSize;
        if (readError != 0 && !isVMware) {
            if (!ProbeAroundFirstSector(FileName, size, sector, fromBackup, backupUnit))
                return refuse(Fmt(Txt(e_Opening, 3), SystemErrorText(readError)));
        } else {
            if (readError != 0) return refuse(Fmt(Txt(e_Opening, 3), SystemErrorText(readError)));
            if (head != sector.size() && !isVMware) return refuse("shorter than one sector", true);
        }

        // Another program's image that keeps the disk's sectors in blocks of its own is said
        // to be one, by its format: read as plain bytes it would look like a small disk
        // holding next to nothing. A fixed VHD (the sectors, then a footer) reads as it is.
        // Whatever the name, .vmdk too: a VMware descriptor or sparse extent begins with bytes
        // none of these formats has.
        if (readError == 0 && head == sector.size() && std::memcmp(sector.data(), kDskSignature, 8) != 0) {
            std::vector<uint8_t> tail(kImageSectorSize, 0);
            int tailError = 0;
            const size_t got = readImage(tail.data(), tail.size(), uint64_t(size - kImageSectorSize), tailError);
            if (left) return leave();
            const TForeignImage foreign = ForeignImageKind(sector.data(), sector.size(), tail.data(),
                                                           tailError == 0 && got == tail.size() ? got : 0);
            if (foreign != TForeignImage::None) {
                static constexpr int kText[] = {0, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
                static_assert(std::size(kText) == size_t(TForeignImage::Cloop) + 1);
                ImageUnreadable = true;
                return refuse(Txt(e_Opening, size_t(kText[int(foreign)])));
            }
        }
        if (head == sector.size() && std::memcmp(sector.data(), kDskSignature, 8) == 0) {
            int64_t length = 0, blocks = 0;
            std::string why;
            if (!ParseImageHeader(sector.data(), size, length, blocks, why)) return refuse(why);
            // The size fields, read in 512 KiB pieces.
            std::vector<uint8_t> fields(size_t(2 * blocks));
            for (size_t at = 0; at < fields.size(); at += 512 * 1024) {
                const size_t n = std::min<size_t>(512 * 1024, fields.size() - at);
                int err = 0;
                if (readImage(fields.data() + at, n, uint64_t(kDskHeaderSize) + at, err) != n)
                    return left ? leave() : refuse(std::string("cannot read the size table: ") + std::strerror(err ? err : EIO));
                ProcessMessages();
            }
            if (!BuildImageTable(fields.data(), blocks, length, size, d.DiskImage.Table, why)) return refuse(why);
            d.DiskImage.Compressed = true;
            d.DiskImage.CompressedFileSize = size;
            size = length;
            // The image's own first sector, through the decompressing reader.
            {
                std::lock_guard lock(SectorReaderMutex());
                List.push_back(d);
            }
            const int number = Count() - 1;
            ReadSectors(FileName, 0, 1, sector.data(), kImageSectorSize, number);
            List.pop_back();
            CloseDrive();
        }
        ::close(fd);
        fd = -1;

        int ntfsCopyUnit = 0;
        if (isVMware) {
            if (!AddVMwareInfo(FileName, size)) {
                const std::string why = ImageError;
                DeleteVMwareInfo(FileName);
                return refuse(why);
            }
            d.DriveType = dtVMware;
        } else if (IsImageBootSector(sector.data())) {
            d.DriveType = dtPartitionImage;
            d.DriveSystem = ImageBootSectorSystem(sector.data());
            // A volume known by the copy at its end is read from there: its reader looks
            // for the copy in the last of the volume's sectors.
            if (fromBackup && d.DriveSystem == dsNTFS) {
                d.BytesPerSector = d.DefaultBytesPerSector = backupUnit;
                d.SectorsCount = d.DefaultSectorsCount = size / backupUnit;
            }
        } else if (!d.DiskImage.Compressed && head == sector.size() &&
                   bootsector::HasBootShape(davensil::ByteView(sector.data(), sector.size())) &&
                   SystemByFAT32Copy(FileName, 0, size / kImageSectorSize, -1) == dsFAT32) {
            // A boot sector whose fields no volume has (a damaged count of tables, say) over
            // a FAT32 volume whose copy of it holds: the volume, not a partition table.
            d.DriveType = dtPartitionImage;
            d.DriveSystem = dsFAT32;
        } else if (!d.DiskImage.Compressed && head == sector.size() &&
                   std::memcmp(sector.data() + bootsector::kOEMName, "NTFS    ", 8) == 0 &&
                   (ntfsCopyUnit = NTFSCopyUnitAtEnd(FileName, size)) > 0) {
            // An NTFS boot sector whose fields no volume has (a sector size or a total of 0)
            // over a volume whose copy of it at its end holds: the volume, read by its copy.
            d.DriveType = dtPartitionImage;
            d.DriveSystem = dsNTFS;
            d.BytesPerSector = d.DefaultBytesPerSector = ntfsCopyUnit;
            d.SectorsCount = d.DefaultSectorsCount = size / ntfsCopyUnit;
        } else {
            d.DriveType = dtDiskImage;
        }
        if (d.DriveType != dtPartitionImage) {
            d.DriveSystem = dsUnknown;
            d.BytesPerSector = kImageSectorSize;
            d.DefaultBytesPerSector = kImageSectorSize;
            d.SectorsCount = size / kImageSectorSize;
        }
        d.DefaultSystem = d.DriveSystem;
        d.DefaultFirstSector = 0;
        NameImagesApart(*this, &d);
        Add(d, true);
        return true;
    } catch (...) {
        NoteCaughtException("opening disk image " + FileName);
        if (fd >= 0) ::close(fd);
        return false;
    }
}

// ---------------------------------------------------------------------------
// Names of images

namespace {

// An image as a whole (not one of its partitions or areas).
bool IsWholeImage(const TDriveInfo& d) {
    return d.DriveType == dtDiskImage || d.DriveType == dtVMware ||
           (d.DriveType == dtPartitionImage && d.FirstSector == 0 && d.ReceivedType != rtByUnallocatedSpace);
}

// The name an image has by its file alone.
std::string ImageOwnName(const TDriveInfo& d) { return d.DriveLetter.empty() ? BaseName(d.Drive) : d.DriveLetter; }

// The folders that hold Path, the nearest first ("/a/b/card.img": b, a).
std::vector<std::string> FoldersUp(const std::string& Path) {
    std::filesystem::path p(Path);
    std::error_code ec;
    if (p.is_relative()) p = std::filesystem::absolute(p, ec);
    std::vector<std::string> up;
    for (const auto& part : p.lexically_normal().parent_path())
        if (!part.empty() && part != "/") up.push_back(part.string());
    std::reverse(up.begin(), up.end());
    return up;
}

// The K nearest folders of Up as a path: the whole folder from the root when they are all
// of it, else the nearest ones after "...".
std::string NearestFolders(const std::vector<std::string>& Up, size_t K) {
    std::string text;
    for (size_t i = std::min(K, Up.size()); i-- > 0;) text += "/" + Up[i];
    if (K >= Up.size()) return text.empty() ? "/" : text;
    return "..." + text;
}

}  // namespace

void NameImagesApart(TDrives& Drives, TDriveInfo* Candidate) {
    auto& List = Drives.List;
    try {
        // The images listed (by number; -1 for the candidate) and the names they should have.
        std::vector<int> images;
        for (int i = 0; i < Drives.Count(); ++i)
            if (IsWholeImage(List[size_t(i)])) images.push_back(i);
        if (Candidate) images.push_back(-1);
        auto drive = [&](int i) -> const TDriveInfo& { return i < 0 ? *Candidate : List[size_t(i)]; };
        std::map<std::string, std::vector<int>> byName;
        for (int i : images) byName[ImageOwnName(drive(i))].push_back(i);
        std::map<int, std::string> wanted;
        for (const auto& [name, group] : byName) {
            if (group.size() == 1) {
                wanted[group[0]] = name;
                continue;
            }
            // The fewest nearest folders that tell every one of them from the others.
            std::vector<std::vector<std::string>> up;
            size_t deepest = 0;
            for (int i : group) {
                up.push_back(FoldersUp(drive(i).Drive));
                deepest = std::max(deepest, up.back().size());
            }
            std::vector<std::string> folders;
            for (size_t k = 1; k <= deepest + 1; ++k) {
                folders.clear();
                for (const auto& u : up) folders.push_back(NearestFolders(u, k));
                if (std::set<std::string>(folders.begin(), folders.end()).size() == folders.size()) break;
            }
            for (size_t g = 0; g < group.size(); ++g) {
                // Files of one folder that differ only by a name the list leaves out (".dsk")
                // are named by their whole path.
                const bool alone = std::count(folders.begin(), folders.end(), folders[g]) == 1;
                wanted[group[g]] = Fmt("%s (%s)", name, alone ? folders[g] : drive(group[g]).Drive);
            }
        }
        if (Candidate) Candidate->Caption = Candidate->VolumeName = wanted[-1];
        std::vector<int> renamed;
        {
            std::lock_guard lock(SectorReaderMutex());
            for (int i : images) {
                if (i < 0) continue;
                TDriveInfo& d = List[size_t(i)];
                const std::string old = d.Caption;
                if (old == wanted[i]) continue;
                if (d.VolumeName == old) d.VolumeName = wanted[i];
                d.Caption = wanted[i];
                renamed.push_back(i);
                // Its partitions and areas carry its name in brackets at their end.
                const std::string oldEnd = "(" + old + ")";
                for (int j = 0; j < Drives.Count(); ++j) {
                    TDriveInfo& e = List[size_t(j)];
                    if (j == i || e.Drive != d.Drive || IsWholeImage(e) || e.DriveType != dtPartitionImage) continue;
                    if (e.Caption.size() < oldEnd.size() ||
                        e.Caption.compare(e.Caption.size() - oldEnd.size(), oldEnd.size(), oldEnd) != 0)
                        continue;
                    const std::string caption = e.Caption.substr(0, e.Caption.size() - oldEnd.size()) + "(" + d.Caption + ")";
                    if (e.VolumeName == e.Caption) e.VolumeName = caption;
                    e.Caption = caption;
                    renamed.push_back(j);
                }
            }
        }
        if (Drives.OnPartRecDriveCaptionChanged)
            for (int i : renamed)
                if (!Drives.IsWrongNumber(i)) Drives.OnPartRecDriveCaptionChanged(i, List[size_t(i)].Caption);
    } catch (...) {
        NoteCaughtException("naming the mounted images");
    }
}

// ---------------------------------------------------------------------------
// Virtual partitions

int TDrives::CreateVirtual(int aDriveNumber, int64_t aFirstSector, int64_t SectorsCount, bool MayEndPastSource) {
    try {
        if (IsWrongNumber(aDriveNumber) || aFirstSector < 0 || SectorsCount <= 0) return -1;
        const TDriveInfo src = List[size_t(aDriveNumber)];
        const int64_t bps = src.BytesPerSector > 0 ? src.BytesPerSector : kImageSectorSize;
        // The range must lie inside what the source's Drive holds, when that is known.
        int64_t limit = -1;
        for (const TVMwareInfo& vm : VMwares)
            if (vm.Drive == src.Drive)
                for (const TVMwareFile& f : vm.Files) limit = std::max(limit, f.StartingSector + f.SectorsCount);
        if (limit < 0 && src.DiskImage.Compressed && !src.DiskImage.Table.empty()) {
            // A compressed image holds its range length in the header.
            limit = src.FirstSector + src.SectorsCount;
        }
        if (limit < 0) {
            davensil::platform::DeviceSize size;
            if (QuerySourceSize(src.Drive, size)) limit = int64_t(size.bytes / uint64_t(bps));
        }
        if (limit > 0 && (aFirstSector >= limit || (!MayEndPastSource && SectorsCount > limit - aFirstSector))) return -1;

        TDriveInfo d;
        ClearInfo(d);
        d.NameText = 19;
        d.NameNumber = VirtualPartitionsCount++;
        d.Caption = MadeName(d);
        d.Drive = src.Drive;
        d.DriveType = dtVirtualPartition;
        d.FirstSector = aFirstSector;
        d.SectorsCount = SectorsCount;
        // A range of a compressed image is read through the image's block table.
        d.DiskImage = src.DiskImage;
        // The file system at the range's start, its sector 6 (FAT32 backup) or its last sector;
        // when the first sector cannot be read, the FAT32 copy of any common sector size.
        std::vector<uint8_t> sector(size_t(bps), 0);
        for (int64_t at : {aFirstSector, aFirstSector + 6, aFirstSector + SectorsCount - 1}) {
            if (at >= aFirstSector + SectorsCount) continue;
            if (ReadSectors(d.Drive, uint64_t(at), 1, sector.data(), int(bps), aDriveNumber) == 0) {
                if (at != aFirstSector || bps % kImageSectorSize != 0) continue;
                const int64_t per512 = bps / kImageSectorSize;
                d.DriveSystem = SystemByFAT32Copy(d.Drive, aFirstSector * per512, SectorsCount * per512, aDriveNumber);
                if (d.DriveSystem != dsUnknown) break;
                continue;
            }
            if (sector.size() >= 512 && IsImageBootSector(sector.data())) {
                d.DriveSystem = ImageBootSectorSystem(sector.data());
                break;
            }
        }
        // A first sector that reads but is no boot sector (zeroed, its mark or its fields
        // damaged): a FAT32 volume of any sector size is known by its copy.
        if (d.DriveSystem == dsUnknown && bps % kImageSectorSize == 0) {
            const int64_t per512 = bps / kImageSectorSize;
            d.DriveSystem = SystemByFAT32Copy(d.Drive, aFirstSector * per512, SectorsCount * per512, aDriveNumber);
        }
        d.BytesPerSector = int32_t(bps);
        return Add(d, true);
    } catch (...) {
        NoteCaughtException("virtual partition of drive " + std::to_string(aDriveNumber));
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Partitions of a whole-disk image

std::vector<TPartInfo> TDrives::ImagePartitions(int aDriveNumber) {
    std::vector<TPartInfo> parts;
    if (IsWrongNumber(aDriveNumber)) return parts;
    const std::string drive = List[size_t(aDriveNumber)].Drive;
    TPartitionNode root;
    bool firstRead = false;
    const bool whole = ReadPartitionTable(drive, root, 512, aDriveNumber, &firstRead);
    if (firstRead) FillPartitions(root, 0, 0, parts);
    // A table that names a partition the source does not reach (an image or a card copied
    // short) says so: that partition is not listed, and must not vanish without a word.
    // One that begins inside is read up to the source's end.
    const int64_t total = List[size_t(aDriveNumber)].SectorsCount;
    int number = 0;
    for (const TPartInfo& p : parts) {
        if (int64_t(p.RelativeSector) <= 0 || p.SectorCount == 0) continue;
        ++number;
        if (total <= 0 || int64_t(p.RelativeSector) < total) continue;
        NoteFailure("partition " + std::to_string(number) + " of " + BaseName(drive),
                    "it begins at sector " + std::to_string(p.RelativeSector) + ", past the end of " + BaseName(drive) +
                        ", which holds " + std::to_string(total) + " sectors (" + FormatFileSize(total * kImageSectorSize) +
                        "): the disk was copied short, and nothing of this partition is in the copy");
    }
    if (whole) return parts;
    // A disk whose table cannot be read (its first sector, or the boot record of an extended
    // partition, is bad) still shows its volumes: what the records that were read name, and
    // the others searched for where partitions begin, from each extended partition on.
    std::vector<int64_t> extended;
    if (firstRead)
        for (const TPartitionTableEntry& e : root.PartitionTable)
            if (IsExtendedType(e.SystemIndicator)) extended.push_back(e.StartingSector);
    const std::vector<TPartInfo> found = SearchPartitionsWithoutTable(aDriveNumber, parts, extended);
    parts.insert(parts.end(), found.begin(), found.end());
    return parts;
}

std::string TDrives::NoFileSystemText(int aDriveNumber, const std::string& Search, const std::string& Carve,
                                      bool Generic) {
    try {
        if (IsWrongNumber(aDriveNumber)) return {};
        const TDriveInfo d = List[size_t(aDriveNumber)];
        const std::string name = !d.Caption.empty() ? d.Caption : BaseName(d.Drive);
        std::vector<uint8_t> sector(kImageSectorSize, 0);
        auto read = [&](int64_t at) {
            return at >= 0 && ReadSectors(d.Drive, uint64_t(at), 1, sector.data(), kImageSectorSize, aDriveNumber) ==
                                  uint32_t(kImageSectorSize);
        };
        auto exFAT = [&] { return std::memcmp(sector.data() + 3, "EXFAT   ", 8) == 0; };
        const int64_t first = FirstByte(aDriveNumber) / kImageSectorSize;
        if (read(first) && exFAT()) return Fmt(Txt(e_Message, 33), name, Carve);
        // The table of the disk the drive lies on.
        if (!read(0) || sector[510] != 0x55 || sector[511] != 0xAA || IsImageBootSector(sector.data()) || exFAT())
            return Generic ? Fmt(Txt(e_Message, 34), name, Search) : std::string();
        const std::vector<uint8_t> table(sector.begin() + 446, sector.begin() + 510);
        bool empty = true, gpt = false;
        std::vector<int64_t> starts;
        for (size_t i = 0; i < 4; ++i) {
            const davensil::ByteView e(table.data() + i * 16, 16);
            if (e.u8(4) == 0xEE) gpt = true;
            if (e.u8(4) != 0 || e.u32(8) != 0 || e.u32(12) != 0) empty = false;
            if (e.u8(4) != 0 && e.u32(8) != 0) starts.push_back(int64_t(e.u32(8)));
        }
        if (gpt) return Fmt(Txt(e_Message, 32), name, Search);
        if (empty) return Fmt(Txt(e_Message, 31), name, Search);
        for (int64_t s : starts)
            if (read(s) && exFAT()) return Fmt(Txt(e_Message, 33), name, Carve);
        return Generic ? Fmt(Txt(e_Message, 34), name, Search) : std::string();
    } catch (...) {
        NoteCaughtException("file system of drive " + std::to_string(aDriveNumber));
        return {};
    }
}

std::string TDrives::UnreadVolumeText(int aDriveNumber, const std::string& Carve) {
    try {
        if (IsWrongNumber(aDriveNumber) || CanBeAnalysed(aDriveNumber)) return {};
        const TDriveInfo& d = List[size_t(aDriveNumber)];
        const std::string name = !d.Caption.empty() ? d.Caption : BaseName(d.Drive);
        std::vector<uint8_t> sector(kImageSectorSize, 0);
        const int64_t first = FirstByte(aDriveNumber) / kImageSectorSize;
        if (ReadSectors(d.Drive, uint64_t(first), 1, sector.data(), kImageSectorSize, aDriveNumber) ==
                uint32_t(kImageSectorSize) &&
            std::memcmp(sector.data() + 3, "EXFAT   ", 8) == 0)
            return Fmt(Txt(e_Message, 33), name, Carve);
        return Fmt(Txt(e_Message, 38), name, Carve);
    } catch (...) {
        NoteCaughtException("file system of drive " + std::to_string(aDriveNumber));
        return {};
    }
}

std::vector<std::string> TDrives::UnreadVolumesBeside(int aDriveNumber, const std::string& Carve) {
    std::vector<std::string> out;
    if (IsWrongNumber(aDriveNumber)) return out;
    const TDriveInfo d = List[size_t(aDriveNumber)];
    if (d.DriveType != dtPartitionImage || d.FirstSector <= 0) return out;
    for (int i = 0; i < Count(); ++i) {
        const TDriveInfo& e = List[size_t(i)];
        if (i == aDriveNumber || e.Drive != d.Drive || e.DriveType != dtPartitionImage || e.FirstSector <= 0 ||
            e.ReceivedType == rtByUnallocatedSpace)
            continue;
        const std::string text = UnreadVolumeText(i, Carve);
        if (!text.empty()) out.push_back(text);
    }
    return out;
}

int TDrives::AddImagePartitions(int aDriveNumber) {
    int added = 0;
    try {
        if (IsWrongNumber(aDriveNumber)) return 0;
        const TDriveInfo src = List[size_t(aDriveNumber)];
        if (src.DriveType != dtDiskImage && src.DriveType != dtVMware) return 0;
        // A partition listed already (an analysis file may have brought it, with its
        // results) stays as it is; the others are added. Unallocated areas listed mean that
        // the image's partitions were added before.
        std::vector<int64_t> listedFirst;
        for (const TDriveInfo& e : List) {
            if (e.DriveType != dtPartitionImage || e.Drive != src.Drive) continue;
            if (e.ReceivedType == rtByUnallocatedSpace) return 0;
            if (e.FirstSector > 0) listedFirst.push_back(e.FirstSector);
        }
        const std::vector<TPartInfo> parts = ImagePartitions(aDriveNumber);
        const int64_t total = src.SectorsCount > 0 ? src.SectorsCount : -1;
        int number = 0;
        for (const TPartInfo& p : parts) {
            const int64_t first = int64_t(p.RelativeSector), count = int64_t(p.SectorCount);
            if (first <= 0 || count <= 0) continue;
            ++number;
            // A partition must begin inside the image (ImagePartitions said why one does not).
            // One that runs past its end (an image copied short) is read up to that end, as
            // a bare volume cut short is: the analysis says what it lacks.
            if (total > 0 && first >= total) continue;
            if (std::find(listedFirst.begin(), listedFirst.end(), first) != listedFirst.end()) continue;
            TDriveInfo d = ImageAreaDrive(src, first, count, aDriveNumber);
            // A mounted partition of its own, named with its image, analysed like any
            // volume; it goes with its image when the image is unmounted.
            d.NameText = 16;
            d.NameNumber = number;
            d.Caption = d.VolumeName = MadeName(d);
            if (Add(d, true) < 0) continue;
            ++added;
        }
        if (total > 0) AddImageUnallocatedAreas(aDriveNumber, total);
    } catch (...) {
        NoteCaughtException("partitions of disk image " + std::to_string(aDriveNumber));
    }
    return added;
}

void TDrives::AddImageUnallocatedAreas(int aDriveNumber, int64_t Total) {
    const TDriveInfo src = List[size_t(aDriveNumber)];
    // What the image's partitions (and anything else listed on it) take up, in order.
    std::vector<std::pair<int64_t, int64_t>> used;
    for (int i = 0; i < Count(); ++i) {
        const TDriveInfo& e = List[size_t(i)];
        if (e.Drive != src.Drive || IsPhysical(i) || e.SectorsCount <= 0) continue;
        used.emplace_back(e.FirstSector, e.FirstSector + e.SectorsCount);
    }
    std::sort(used.begin(), used.end());
    std::vector<std::pair<int64_t, int64_t>> gaps;
    int64_t p = 0;
    for (const auto& [first, end] : used) {
        if (first > p) gaps.emplace_back(p, std::min(first, Total));
        p = std::max(p, end);
        if (p >= Total) break;
    }
    if (p < Total) gaps.emplace_back(p, Total);
    int k = 0;
    for (const auto& [first, end] : gaps) {
        if ((end - first) * kImageSectorSize < kMinUnallocatedBytes) continue;
        // A file system may still begin there (a partition whose entry was lost).
        TDriveInfo d = ImageAreaDrive(src, first, end - first, aDriveNumber);
        d.ReceivedType = rtByUnallocatedSpace;
        d.NameText = 32;
        d.NameNumber = k++;
        d.Caption = d.VolumeName = MadeName(d);
        Add(d, true);
    }
}
